/*
 * Gives editing code access to three replaceable hosts: one for dialogs and input, one for the
 * settings display and one for the timeline. Each type's get returns the installed host, or a
 * static base object if there is none, so callers need no null test. The base methods pass the
 * host's name to Wiring::missing through refused, then give a negative or empty answer where one
 * is needed. A host overrides these methods and takes effect once install has been called.
 */
#include "project/edit/edit_host.h"

#include "core/wiring.h"

namespace Edit {

namespace {
// Plain pointers that own nothing: a host must outlive its installation, and installing null
// brings the base object back.
EditHost* installedEditHost = nullptr;
SettingHost* installedSettingHost = nullptr;
TimelineHost* installedTimelineHost = nullptr;

// A call on a base host: none is installed.
bool refused(const char* host)
{
    // The false returned here also serves as the base answer of the methods that return it, so a
    // question nobody can answer counts as declined.
    System::Wiring::missing(host);
    return false;
}
constexpr const char* Editing = "Edit::EditHost";
constexpr const char* Settings = "Edit::SettingHost";
constexpr const char* Timeline = "Edit::TimelineHost";
} // namespace

EditHost::~EditHost() = default;

EditHost& EditHost::get()
{
    // The pointer is tested on each call, so a newly installed host is used from the next get on.
    // A reference kept from earlier still leads to the old object.
    static EditHost base;
    return installedEditHost ? *installedEditHost : base;
}

void EditHost::install(EditHost* host)
{
    installedEditHost = host;
}

EditHost* EditHost::installed()
{
    // Null when nothing is installed, so a caller can find that out without going through a base
    // method.
    return installedEditHost;
}

bool EditHost::showConfirm(const wchar_t*) { return refused(Editing); }
bool EditHost::showSceneDialog(const wchar_t*, SceneSettings&, bool) { return refused(Editing); }
// The base leaves its output arguments untouched, so callers must look at the result before using
// them.
bool EditHost::inputString(const wchar_t*, std::wstring&, size_t) { return refused(Editing); }
bool EditHost::inputFrameLength(const wchar_t*, int&, int, int, int) { return refused(Editing); }
bool EditHost::inputNumber(const wchar_t*, const wchar_t*, double&, double, double) { return refused(Editing); }
bool EditHost::showAliasDialog(const std::wstring&, bool, std::wstring&, std::wstring&) { return refused(Editing); }
bool EditHost::showSaveFileDialog(std::wstring&, const std::wstring&) { return refused(Editing); }
EditHost::SaveAnswer EditHost::askOverwrite(const std::wstring&)
{
    refused(Editing);
    // Cancel rather than a consent: with nobody to ask, nothing gets overwritten.
    return SaveAnswer::Cancel;
}
void EditHost::showApplicationException(const std::wstring&) { refused(Editing); }
void EditHost::setFooterMessage(const std::wstring&, const std::wstring&, float) { refused(Editing); }
void EditHost::setBusyCursor(bool) { refused(Editing); }
void EditHost::setDeniedCursor() { refused(Editing); }
bool EditHost::isControlKeyDown() { return refused(Editing); }
bool EditHost::isMousePending() { return refused(Editing); }
// The false from refused converts to 0 here.
int EditHost::getKeyWatch(Window::WindowControl*) { return refused(Editing); }
void EditHost::setKeyWatch(Window::WindowControl*, int) { refused(Editing); }

SettingHost::~SettingHost() = default;

SettingHost& SettingHost::get()
{
    static SettingHost base;
    return installedSettingHost ? *installedSettingHost : base;
}

void SettingHost::install(SettingHost* host)
{
    installedSettingHost = host;
}

SettingHost* SettingHost::installed()
{
    return installedSettingHost;
}

void SettingHost::resetSettingSection() { refused(Settings); }
void SettingHost::clearSettingList() { refused(Settings); }
void SettingHost::updateSettingValue() { refused(Settings); }
void SettingHost::updateTimeSetting() { refused(Settings); }
void SettingHost::updateColorSetting() { refused(Settings); }
void SettingHost::updateTextSetting() { refused(Settings); }
bool SettingHost::showTimeSettingOnMovement() { return refused(Settings); }
void SettingHost::setTimeSettingTarget(const std::shared_ptr<Object>&, const std::shared_ptr<Effect::EffectBase>&,
                                       Effect::EffectItemNumber*)
{
    refused(Settings);
}
void SettingHost::applyParams(const std::vector<double>&) { refused(Settings); }
void SettingHost::showSectionAtFrame(int) { refused(Settings); }

TimelineHost::~TimelineHost() = default;

TimelineHost& TimelineHost::get()
{
    static TimelineHost base;
    return installedTimelineHost ? *installedTimelineHost : base;
}

void TimelineHost::install(TimelineHost* host)
{
    installedTimelineHost = host;
}

TimelineHost* TimelineHost::installed()
{
    return installedTimelineHost;
}

TimelineHost::TimelineView TimelineHost::getTimelineView()
{
    refused(Timeline);
    // A value-initialised view, so the caller gets defined contents even without a timeline.
    return {};
}

// cutRangeObject and trimObject may end with this call; on the base it changes no selection.
void TimelineHost::setFrameSelection(int, int) { refused(Timeline); }

} // namespace Edit
