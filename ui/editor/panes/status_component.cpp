/*
 * Keeps the footer's two texts and the window title in step with the current scene, and passes
 * failure reports to the footer as notices. Scene values are first formatted into cached strings
 * by updateSceneInfo and updateTimes; updateFooterText then expands the templates from those
 * strings, so it must run after them. Scene changes and startup refresh everything, while cursor
 * moves and edits refresh just the times, and only when the cursor or last frame differs from the
 * cached one. The notices take a separate path: each listener builds its text and hands it
 * straight to the footer.
 */
#include "ui/editor/panes/status_component.h"

#include "core/event_service.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/script_stops.h"
#include "io/input/unopened_file.h"
#include "media/picture_memory.h"
#include "media/sound_left_out.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/model/frame_rate.h"
#include "project/model/scene.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <cstdio>

namespace Component {

namespace {
constexpr size_t ValueMax = 15; // the short values are cut here

// Keeps the first 15 characters: "1920x1080" passes whole, while a longer value loses its end,
// unit included.
std::wstring cut(std::wstring text)
{
    if (text.size() > ValueMax)
        text.resize(ValueMax);
    return text;
}

std::wstring timeText(double seconds)
{
    wchar_t buffer[32];
    System::formatTime(buffer, seconds);
    return cut(buffer);
}

// Without the setting service the template is empty, and that footer side stays blank. The
// constructor reads both templates once, so a later change of the setting is not picked up here.
std::wstring readTemplate(const char* key)
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings ? settings->format.get(key).toString(L"") : std::wstring();
}
} // namespace

StatusComponent::StatusComponent() : footerLeft(readTemplate("FooterLeft")), footerRight(readTemplate("FooterRight"))
{
    // A script stopped for its limit is told in the footer until the next click.
    listeners_.add(Effect::ScriptStops::listeners(), [](const Effect::ScriptStops::Stop& stop) {
        // The footer is looked up when the report arrives, not when the listener is added, so a
        // report that comes while there is no footer is dropped.
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
            window->footer->setNotice(scriptStopNotice(stop));
    });
    // So is a picture not drawn for the budget of pictures in use.
    listeners_.add(Media::PictureMemory::refusals(), [](const Media::PictureMemory::Refusal& refusal) {
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
            window->footer->setNotice(pictureMemoryNotice(refusal));
    });
    // So is a picture a frame needs that could not be drawn (its data is
    // damaged, ...), once for the file: not again after a box or the footer
    // told that the file cannot be opened.
    listeners_.add(Media::PictureMemory::notDrawn(), [](const Media::PictureMemory::NotDrawn& notDrawn) {
        if (Plugin::UnopenedFile::told(notDrawn.path))
            return;
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
            window->footer->setNotice(notDrawnNotice(notDrawn));
    });
    // So is a sound a frame goes without (its file's once).
    listeners_.add(Media::SoundLeftOut::notRead(), [](const Media::SoundLeftOut::NotRead& notRead) {
        if (Plugin::UnopenedFile::told(notRead.path))
            return;
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
            window->footer->setNotice(std::wstring(Translate::translate(Translate::Table::Message, L"音声を読み込めません")) +
                                      L": " + titleOf(notRead.path));
    });
    // So is a file shorter than its header says, as it opens.
    listeners_.add(Plugin::UnopenedFile::cutShortListeners(), [](const std::wstring& path) {
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
            window->footer->setNotice(
                std::wstring(Translate::translate(Translate::Table::Message, Plugin::UnopenedFile::CutShort)) + L": " +
                titleOf(path));
    });
    // So is a media file an object names that could not be opened (once,
    // until it opens again).
    listeners_.add(Plugin::UnopenedFile::listeners(), [](const Plugin::UnopenedFile::Unopened& unopened) {
        if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
            window->footer->setNotice(unopenedNotice(unopened));
    });
    // The report listeners above do not depend on the event service, so notices still work when it
    // is absent; only the scene, cursor and edit updates are then left out.
    Event::EventService* events = Event::EventService::Get();
    if (!events)
        return;
    // The order matters: the footer text is expanded from the strings that the first two calls
    // refresh, and would otherwise show the previous scene's values.
    auto sceneChanged = [this] {
        updateSceneInfo();
        updateTimes();
        updateFooterText();
        updateWindowTitle();
    };
    listeners_.add(events->sceneChanged, [sceneChanged](int) { sceneChanged(); });
    listeners_.add(events->startup, sceneChanged);
    // Shared by cursor moves and edits. The event arguments are ignored and the numbers read from
    // the current scene, so both events lead to the same comparison.
    auto timesChanged = [this] {
        Edit::EditService* edit = Edit::EditService::Get();
        if (!edit || !edit->currentScene)
            return;
        const Edit::Scene& scene = *edit->currentScene;
        const int last = scene.lastFrame;
        // An edit that changes neither number costs no formatting: with 10 and 299 cached,
        // recolouring an object stops here, while lengthening the scene to 320 goes on. The name,
        // size and rates are not compared; they are refreshed on a scene change.
        if (scene.cursorFrame == cursorFrame && last == lastFrame)
            return;
        cursorFrame = scene.cursorFrame;
        lastFrame = last;
        updateTimes();
        updateFooterText();
    };
    listeners_.add(events->cursorFrameChanged, [timesChanged](int) { timesChanged(); });
    listeners_.add(events->editChanged, [timesChanged](std::shared_ptr<Edit::Object>&) { timesChanged(); });
}

StatusComponent::~StatusComponent() = default;

// "%f" gives six decimals: 30 becomes "30.000000" and then "30", and 30000/1001 becomes
// "29.970030" and then "29.97003".
std::wstring StatusComponent::formatDecimal(double value)
{
    std::wstring text = System::formatString(L"%f", value);
    // Zeros are stripped only when there is a decimal point. The loop halts at the point, so 100
    // keeps its own zeros, and text without a point, such as "inf", is returned as it is.
    if (text.find(L'.') != std::wstring::npos) {
        while (!text.empty() && text.back() == L'0')
            text.pop_back();
        if (!text.empty() && text.back() == L'.')
            text.pop_back();
    }
    return text;
}

// Accepts both separators: "D:/work/intro.mp4" gives "intro.mp4". An empty path or one that ends
// in a separator gives the default title, in the notices too, since they use this for their file
// names.
std::wstring StatusComponent::titleOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    std::wstring title = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return title.empty() ? std::wstring(L"Velmora Tessel2") : title;
}

std::wstring StatusComponent::scriptStopNotice(const Effect::ScriptStops::Stop& stop)
{
    // A limit other than Memory and Elapsed is reported as the RunTimeLimit. The fixed sentence is
    // the translation key, so the script and object names are added after translating.
    const wchar_t* text = stop.limit == Effect::ScriptStops::Limit::Memory
                              ? L"スクリプトが [Script] MemoryLimit を超えたため停止しました"
                          : stop.limit == Effect::ScriptStops::Limit::Elapsed
                              ? L"スクリプトが [Script] RunElapsedLimit を超えたため停止しました"
                              : L"スクリプトが [Script] RunTimeLimit を超えたため停止しました";
    std::wstring notice = Translate::translate(Translate::Table::Message, text);
    notice += L": " + titleOf(stop.script);
    // The parentheses appear only when the stop names an object.
    if (!stop.object.empty())
        notice += L" (" + stop.object + L")";
    return notice;
}

std::wstring StatusComponent::pictureMemoryNotice(const Media::PictureMemory::Refusal& refusal)
{
    std::wstring notice = Translate::translate(Translate::Table::Message,
                                               L"使用中の画像がメモリーの上限 [Cache] PictureMemorySize を超えるため描画しません");
    return notice + L": " + titleOf(refusal.path);
}

std::wstring StatusComponent::notDrawnNotice(const Media::PictureMemory::NotDrawn& notDrawn)
{
    return std::wstring(Translate::translate(Translate::Table::Message, L"画像を描画できません")) + L": " +
           titleOf(notDrawn.path);
}

// The reason is translated on its own, separately from the sentence, and follows the file name in
// parentheses.
std::wstring StatusComponent::unopenedNotice(const Plugin::UnopenedFile::Unopened& unopened)
{
    return std::wstring(Translate::translate(Translate::Table::Message, L"メディアファイルを開けません")) + L": " +
           titleOf(unopened.path) + L" (" + Translate::translate(Translate::Table::Message, unopened.why) + L")";
}

// Without a current scene the cached strings keep their former values. The project and scene names
// are stored whole; only the size and the rates are cut.
void StatusComponent::updateSceneInfo()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return;
    std::wstring path = edit->project.path;
    // Works on a copy, so the project keeps its path with the variables unexpanded.
    System::FileName::expandVariable(path);
    const size_t slash = path.find_last_of(L"/\\");
    projectName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Drops just the last extension: "demo.v2.abc" becomes "demo.v2".
    if (const size_t dot = projectName.rfind(L'.'); dot != std::wstring::npos)
        projectName.resize(dot);
    const Edit::Scene& scene = *edit->currentScene;
    sceneName = scene.name;
    resolution = cut(System::formatString(L"%dx%d", scene.width, scene.height));
    frameRate = cut(formatDecimal(Edit::getFrameRateValue(scene.videoRate, scene.videoScale)) + L"fps");
    // The rate is stored in hertz; dividing by 1000.0 rather than 1000 keeps the fraction, so
    // 44100 gives "44.1khz".
    samplingRate = cut(formatDecimal(scene.audioRate / 1000.0) + L"khz");
}

void StatusComponent::updateTimes()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return;
    const Edit::Scene& scene = *edit->currentScene;
    const int last = scene.lastFrame;
    // The length of one frame: a rate of 30000 and a scale of 1001 put frame 300 at 10.01 seconds.
    // A rate of 0 would divide by zero, so both times then come from 0 seconds.
    const double secondsPerFrame = scene.videoRate > 0 ? double(scene.videoScale) / scene.videoRate : 0.0;
    currentTime = timeText(scene.cursorFrame * secondsPerFrame);
    // The time at which the last frame starts, so the current and total times are equal when the
    // cursor stands on that frame.
    totalTime = timeText(last * secondsPerFrame);
    // Shown from 1: one past a frame the type holds at its end.
    currentFrame = cut(std::to_wstring(int64_t(scene.cursorFrame) + 1));
    totalFrame = cut(std::to_wstring(int64_t(last) + 1));
    // Remembered as numbers for timesChanged, which skips its work while both still match.
    cursorFrame = scene.cursorFrame;
    lastFrame = last;
}

// Names are matched exactly, including case. The values are the cached strings, so a new variable
// needs a member that is filled before updateFooterText runs.
std::wstring StatusComponent::expandStatusVariable(const std::wstring& name) const
{
    if (name == L"ProjectName") return projectName;
    if (name == L"SceneName") return sceneName;
    if (name == L"Resolution") return resolution;
    if (name == L"FrameRate") return frameRate;
    if (name == L"SamplingRate") return samplingRate;
    if (name == L"CurrentTime") return currentTime;
    if (name == L"TotalTime") return totalTime;
    if (name == L"CurrentFrame") return currentFrame;
    if (name == L"TotalFrame") return totalFrame;
    System::Log::warn("Component::StatusComponent::expandStatusVariable", "invalid footer text variable. {%s}",
                      System::wideToUtf8(name).c_str());
    return {};
}

void StatusComponent::updateFooterText()
{
    // Holds the value whose c_str() the inner callback returns. It must outlive that callback,
    // since a string local to it would be gone before the pointer is read.
    std::wstring value;
    // Takes the template by value, because the expansion rewrites the text in place and footerLeft
    // and footerRight must keep their variables for the next update.
    auto expand = [this, &value](std::wstring text) {
        System::expandBraceVariable(text, [this, &value](const std::wstring& name) {
            value = expandStatusVariable(name);
            return value.c_str();
        });
        return text;
    };
    leftText = expand(footerLeft);
    rightText = expand(footerRight);
    if (Window::WindowService* window = Window::WindowService::Get(); window && window->footer)
        window->footer->setText(leftText.c_str(), rightText.c_str());
}

void StatusComponent::updateWindowTitle()
{
    Edit::EditService* edit = Edit::EditService::Get();
    Window::WindowService* window = Window::WindowService::Get();
    if (!edit || !window)
        return;
    std::wstring path = edit->project.path;
    System::FileName::expandVariable(path);
    // A project read from a file that is not its path (an opened backup) is named after that file.
    const std::wstring title = titleOf(path.empty() ? edit->project.sourceName : path);
    // The surface is touched only when the title really changes, as scene changes within one
    // project leave it the same.
    if (title == window->title)
        return;
    window->title = title;
    if (window->surface)
        window->surface->setTitle(title);
}

} // namespace Component
