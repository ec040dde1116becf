/*
 * Passes tooltips, popup menus and error messages to callbacks set at run time, and applies a
 * change to the focused object as one undoable edit. The callbacks sit in one store behind one
 * mutex: a show or post call copies its callback out under the lock, calls the copy, and reports
 * to System::Wiring if it is empty. refuseFile finishes through postError, so it depends on the
 * error callback too.
 */
#include "effects/objects/source_ui.h"

#include "core/wiring.h"
#include "effect/effect_base.h"
#include "platform/os/waits.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"


namespace Effect::SourceUi {

namespace {
Platform::Os::Mutex mutex{"the source objects' window hooks (Effect::SourceUi)"};
struct Hooks {
    ToolTipHook toolTip;
    PopupMenuHook popupMenu;
    ErrorHook error;
};
Hooks& hooks()
{
    // Built on the first call. The returned reference carries no lock, so callers hold the mutex
    // while they use it.
    static Hooks installed;
    return installed;
}
// A copy taken under the lock: a hook runs without it.
template <class Hook>
Hook current(Hook Hooks::*member)
{
    std::lock_guard lock(mutex);
    return hooks().*member;
}
} // namespace

void installHooks(ToolTipHook toolTip, PopupMenuHook popupMenu)
{
    std::lock_guard lock(mutex);
    hooks().toolTip = std::move(toolTip);
    hooks().popupMenu = std::move(popupMenu);
}

void installErrorHook(ErrorHook error)
{
    std::lock_guard lock(mutex);
    hooks().error = std::move(error);
}

bool hooksInstalled()
{
    std::lock_guard lock(mutex);
    return hooks().toolTip && hooks().popupMenu && hooks().error;
}

void showToolTip(const std::wstring& text)
{
    if (ToolTipHook hook = current(&Hooks::toolTip))
        hook(text);
    else
        System::Wiring::missing("Effect::SourceUi tooltip");
}

bool showPopupMenu(const std::vector<MenuEntry>& menu)
{
    if (PopupMenuHook hook = current(&Hooks::popupMenu))
        return hook(menu);
    System::Wiring::missing("Effect::SourceUi popup menu");
    return false;
}

void postError(const wchar_t* message)
{
    if (ErrorHook hook = current(&Hooks::error))
        hook(message);
    else
        System::Wiring::missing("Effect::SourceUi error");
}

void refuseFile(const ItemEvent& event, EffectItem& file, const std::function<void()>& clear)
{
    // A previous copy that is the item itself holds nothing older to restore, so that case is
    // treated as having no copy.
    if (event.previous && event.previous != &file)
        file.setData(*event.previous);
    else if (clear)
        clear();
    else
        file.setFilePath(L"");
    postError(L"このファイルには対応していません");
}

void editFocusEffect(EffectBase* effect, const std::function<void()>& change)
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return;
    Edit::UpdateSection update(*edit);
    std::shared_ptr<Edit::Object> focus = update.scene ? update.scene->focusObject : nullptr;
    if (!focus)
        return;
    // The raw pointer is compared, not dereferenced; the matching entry supplies the shared_ptr
    // for the undo service.
    for (const std::shared_ptr<EffectBase>& entry : focus->effects) {
        if (entry.get() != effect)
            continue;
        // The undo step is opened and given the effect before change runs, while the effect still
        // has its old values.
        update.openUndoStep();
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(entry);
        update.notifyEdit = true;
        update.updateSettingValue = true;
        update.updateColorSetting = true;
        update.targetObject = focus;
        change();
        return;
    }
}

} // namespace Effect::SourceUi
