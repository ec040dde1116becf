/*
 * Fills the edit menu and supplies the commands and enable rules behind it. initialize() pairs
 * item texts with a command, a shortcut code and, for some, a rule that greys the item. Commands
 * and rules keep no state here: they look up the running service and its current scene at the
 * moment they run, and do nothing or answer false when it is absent. Cursor, focus, selection and
 * frame range are read from that scene, while changes go out through the edit service, the edit
 * commands, the timeline host or the undo service.
 */
#include "ui/menus/menubar/edit_menu.h"

#include "effect/effect_base.h"
#include "effect/effect_service.h"
#include "io/input/input_service.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_menu.h"

#include <algorithm>

namespace Menu {

namespace {
namespace Command = Edit::EditCommand;
using ObjectPtr = std::shared_ptr<Edit::Object>;

// The common guard of this menu: a non-null result means that currentScene is set too, so callers
// dereference it without a test of their own.
Edit::EditService* editService()
{
    Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit : nullptr;
}

// A rule over the current scene; false without one.
std::function<bool()> rule(bool (*test)(const Edit::Scene&))
{
    // Captures the test and not the scene, so the answer follows a change of scene after the menu
    // was built. The test is a plain function pointer, which is why lambdas handed to rule()
    // capture nothing and read the cursor inside.
    return [test] {
        const Edit::EditService* edit = editService();
        return edit && test(*edit->currentScene);
    };
}

bool placedFocus(const Edit::Scene& scene)
{
    // A focus object with a negative layer counts as not placed. The focus moves below pass the
    // layer straight to getLayer(), so they rely on this test first.
    return scene.focusObject && scene.focusObject->layer >= 0;
}

int cursorOf(const Edit::Scene& scene)
{
    return scene.cursorFrame;
}

void setCursor(int frame)
{
    // Looks the service up again instead of taking it from the caller, so callers need only a
    // frame number. Bounds are the caller's work; nothing is clamped here.
    if (Edit::EditService* edit = editService())
        edit->setCursorFrame(frame);
}

int lastFrameOf(const Edit::Scene& scene)
{
    // A negative lastFrame gives frame 0, so the result is a usable cursor position even then.
    return std::max(scene.lastFrame, 0);
}

void copyFrame(bool alpha)
{
    if (Component::PreviewEditComponent* preview = Component::PreviewEditComponent::Get())
        preview->copyImageToClipboard(alpha);
}
} // namespace

// ---- cursor ----

void EditMenu::moveNextFrame()
{
    if (const Edit::EditService* edit = editService()) {
        const Edit::Scene& s = *edit->currentScene;
        // The lower bound is applied last and wins: with lastFrame -1 and the cursor at 0, min
        // gives -1 and max brings it back to 0. On the last frame, say 99 of 99, the cursor stays
        // where it is.
        setCursor(std::max(std::min(s.cursorFrame + 1, s.lastFrame), 0));
    }
}

void EditMenu::movePrevFrame()
{
    if (const Edit::EditService* edit = editService()) {
        const Edit::Scene& s = *edit->currentScene;
        // The last frame wins when the two bounds cross.
        setCursor(std::min(std::max(s.cursorFrame - 1, 0), s.lastFrame));
    }
}

void EditMenu::moveFirstFrame()
{
    if (editService())
        setCursor(0);
}

void EditMenu::moveLastFrame()
{
    if (const Edit::EditService* edit = editService())
        setCursor(lastFrameOf(*edit->currentScene));
}

void EditMenu::moveSelectionStart()
{
    if (const Edit::EditService* edit = editService()) {
        const Edit::Scene& s = *edit->currentScene;
        // Without a complete range this acts like the move to the first frame, as
        // moveSelectionEnd() then acts like the move to the last.
        setCursor(rangeSet(s) ? s.frameSelectionStart : 0);
    }
}

void EditMenu::moveSelectionEnd()
{
    if (const Edit::EditService* edit = editService()) {
        const Edit::Scene& s = *edit->currentScene;
        // The range may reach past the last frame, so its end is held to it: an end of 500 with
        // lastFrame 300 moves the cursor to 300.
        setCursor(rangeSet(s) ? std::max(std::min(s.frameSelectionEnd, s.lastFrame), 0) : lastFrameOf(s));
    }
}

void EditMenu::moveCustom(wchar_t letter, int direction)
{
    Edit::EditService* edit = editService();
    if (!edit)
        return;
    // Points at the service's own text instead of copying it. The text is handed on unparsed, and
    // the direction, 1 or -1 from the menu, tells forward from back. Any other letter leaves
    // before the pointer is used.
    const std::wstring* amount = nullptr;
    switch (letter) {
    case L'A': amount = &edit->customMoveFrameA; break;
    case L'B': amount = &edit->customMoveFrameB; break;
    case L'C': amount = &edit->customMoveFrameC; break;
    case L'D': amount = &edit->customMoveFrameD; break;
    default: return;
    }
    edit->moveCursorFrame(*amount, direction);
}

// ---- focus object ----

void EditMenu::focusObjectAtCursor()
{
    Edit::EditService* edit = editService();
    if (!edit)
        return;
    const Edit::Scene& s = *edit->currentScene;
    const int cursor = cursorOf(s);
    // With lastLayer at -1, n is 0 and the loop does not run, which also keeps the modulo below
    // from dividing by zero.
    const int n = s.lastLayer + 1;
    int first = 0;
    // A focus object already under the cursor moves the start to the layer after it, so repeated
    // calls walk through the stack. With five layers and the focus on layer 3 the order is 4, 0,
    // 1, 2, 3; its own layer comes last, so a lone object keeps the focus. From layer 4, first is
    // 5 and the modulo wraps it to 0.
    if (placedFocus(s) && s.focusObject->start <= cursor && cursor <= s.focusObject->end)
        first = s.focusObject->layer + 1;
    for (int i = 0; i < n; ++i) {
        const Edit::LayerObjectList& list = s.getLayer((first + i) % n);
        const auto it = list.lowerBoundEnd(cursor);
        // The search goes by end frames alone, so the start must be tested as well: with objects
        // at 0..10 and 20..30 and the cursor at 15, it finds the second, which has not begun yet,
        // and the layer is passed over.
        if (it != list.objects.end() && (*it)->start <= cursor) {
            // A copy of the shared pointer, so the object stays alive and the argument valid
            // whatever setFocusObject() does to the scene or the list.
            const ObjectPtr object = *it;
            edit->setFocusObject(object);
            return;
        }
    }
}

void EditMenu::focusNextObject()
{
    Edit::EditService* edit = editService();
    if (!edit || !placedFocus(*edit->currentScene))
        return;
    // Held by value because setFocusObject() below replaces the scene's focus while this function
    // still works from the old one.
    const ObjectPtr focus = edit->currentScene->focusObject;
    const Edit::LayerObjectList& list = edit->currentScene->getLayer(focus->layer);
    // Searching from end + 1 leaves the focus object itself out: one that ends at 10 is searched
    // past from 11. At the last object of the layer nothing is found, and focus and cursor stay.
    const auto it = list.lowerBoundEnd(focus->end + 1);
    if (it == list.objects.end())
        return;
    const ObjectPtr next = *it;
    edit->setFocusObject(next);
    edit->setCursorFrame(next->start);
}

void EditMenu::focusPrevObject()
{
    Edit::EditService* edit = editService();
    if (!edit || !placedFocus(*edit->currentScene))
        return;
    const ObjectPtr focus = edit->currentScene->focusObject;
    const Edit::LayerObjectList& list = edit->currentScene->getLayer(focus->layer);
    // Asking for starts above start - 1 lands on the focus object itself, so the object one step
    // back is its predecessor. At begin() there is none, and stepping back from there would be
    // undefined.
    auto it = list.upperBoundStart(focus->start - 1);
    if (it == list.objects.begin())
        return;
    const ObjectPtr previous = *--it;
    edit->setFocusObject(previous);
    edit->setCursorFrame(previous->start);
}

// ---- objects ----

void EditMenu::toggleShowObject()
{
    Edit::EditService* edit = editService();
    if (!edit)
        return;
    // Only this flag leaves the block. The target list and the reference into it end there, before
    // the command changes the objects.
    bool enable = false;
    {
        const Command::Targets targets(*edit->currentScene);
        if (targets.empty())
            return;
        const ObjectPtr& first = targets.targets().front();
        if (first->effects.empty() || !first->effects.front())
            return;
        // The first effect's disable flag is used directly as the new enable state, which makes
        // the toggle: disabled gives true and shows, enabled gives false and hides. Targets in a
        // mixed state therefore all end up alike.
        enable = first->effects.front()->disable;
    }
    Command::setEnableObject(enable);
}

void EditMenu::undo()
{
    // Undo and redo ask the undo service directly, so unlike the cursor and focus commands they do
    // not require a current scene here.
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->undo();
}

void EditMenu::redo()
{
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->redo();
}

void EditMenu::discardCaches()
{
    Edit::EditService* edit = editService();
    if (!edit)
        return;
    Effect::EffectService* effects = Effect::EffectService::Get();
    // Script files new since the start are asked about before the edit that
    // registers them: a question must not hold the project.
    if (effects)
        effects->confirmNewScripts();
    // Declared outside the block so that the answer of reviveKeptEffects() outlives the update
    // section; the question is put to the user after that section has closed.
    Edit::EditService::CodeQuestion question;
    {
        Edit::UpdateSection update(*edit);
        update.updateSettingList = true;
        update.updateTimeSetting = true;
        update.updateColorSetting = true;
        update.updateTextSetting = true;
        update.notifyEdit = true;
        // The caches empty without waiting for the loads under way (the
        // edit holds the project): what those read before is not kept.
        if (Cache::CacheService* cache = Cache::CacheService::Get())
            cache->discardAll();
        // Closes the open files and advances the media generation, so every media
        // object reads its file's information again.
        if (Plugin::InputService* input = Plugin::InputService::Get())
            input->clearFileCache();
        if (effects)
            effects->registerScript();
        // An effect kept because its script was refused or missing comes to life
        // once the reload registered the script, as opening the file again would;
        // its code is held before any frame is drawn.
        question = edit->reviveKeptEffects();
    }
    edit->askFileCode(question);
}

// ---- rules ----

bool EditMenu::targetsExist(const Edit::Scene& scene)
{
    // A selection is enough by itself; the focus object counts only when nothing is selected, and
    // then it must be placed on a layer.
    return !scene.selection.objects.empty() || placedFocus(scene);
}

bool EditMenu::rangeSet(const Edit::Scene& scene)
{
    // Frame 0 is a valid bound, so 0 and 0 is a set range. A single negative bound makes the range
    // incomplete, and the trim command and the clearing of the range stay greyed.
    return scene.frameSelectionStart >= 0 && scene.frameSelectionEnd >= 0;
}

bool EditMenu::canDeleteSectionAtCursor(const Edit::Scene& scene)
{
    const int cursor = scene.cursorFrame;
    return scene.checkTargetObject([cursor](const ObjectPtr& object) {
        const int section = object->getSectionIndex(cursor);
        // The cursor must stand exactly on a section's start. With sections starting at 0 and 50,
        // cursor 50 passes this half of the test, while cursor 60 finds the section start 50 and
        // fails.
        return object->getSectionStart(section) == cursor && object->canSplitSection(cursor);
    });
}

bool EditMenu::canClearGroup(const Edit::Scene& scene)
{
    // With a selection the focus object is ignored, and a single ungrouped or null entry is enough
    // to grey the item.
    if (!scene.selection.objects.empty())
        return std::all_of(scene.selection.objects.begin(), scene.selection.objects.end(),
                           [](const ObjectPtr& object) { return object && object->group != nullptr; });
    return placedFocus(scene) && scene.focusObject->group != nullptr;
}

// ---- the menu ----

void EditMenu::initialize()
{
    Window::WindowMenu& m = *menu;
    // Gives a shortcut but no enable rule. Items added this way rely on their command to do
    // nothing when there is nothing to act on.
    const auto always = [](Window::MenuItem item, int code) { item.setShortcut(code); };
    const auto ruled = [](Window::MenuItem item, int code, std::function<bool()> enable) {
        item.setShortcut(code).setEnable(std::move(enable));
    };
    // Built once and copied into the items that need a target, so they share one condition.
    const std::function<bool()> targets = rule(targetsExist);

    // Items of a sub-menu carry the menu's title in their shortcut names.
    const auto in = [&m](Window::BaseMenu& sub, const wchar_t* text, std::function<void()> command) {
        Window::MenuItem item = sub.insertItem(text, std::move(command));
        item.menuTitle = m.title;
        return item;
    };

    Window::BaseMenu move(m, L"移動");
    always(in(move, L"次のフレームに移動", moveNextFrame), 0x27);
    always(in(move, L"前のフレームに移動", movePrevFrame), 0x25);
    always(in(move, L"次のセクションに移動", Command::moveToNextSection), 0x28);
    always(in(move, L"前のセクションに移動", Command::moveToPrevSection), 0x26);
    always(in(move, L"先頭のフレームに移動", moveFirstFrame), 0x24);
    always(in(move, L"最後のフレームに移動", moveLastFrame), 0x23);
    always(in(move, L"選択開始フレームに移動", moveSelectionStart), 0);
    always(in(move, L"選択終了フレームに移動", moveSelectionEnd), 0);
    move.insertSeparator();
    always(in(move, L"カスタムフレーム次移動A", [] { moveCustom(L'A', 1); }), 0x22);
    always(in(move, L"カスタムフレーム前移動A", [] { moveCustom(L'A', -1); }), 0x21);
    always(in(move, L"カスタムフレーム次移動B", [] { moveCustom(L'B', 1); }), 0);
    always(in(move, L"カスタムフレーム前移動B", [] { moveCustom(L'B', -1); }), 0);
    always(in(move, L"カスタムフレーム次移動C", [] { moveCustom(L'C', 1); }), 0);
    always(in(move, L"カスタムフレーム前移動C", [] { moveCustom(L'C', -1); }), 0);
    always(in(move, L"カスタムフレーム次移動D", [] { moveCustom(L'D', 1); }), 0);
    always(in(move, L"カスタムフレーム前移動D", [] { moveCustom(L'D', -1); }), 0);
    move.insertSeparator();
    always(in(move, L"指定時間に移動", Command::moveToTime), 0);
    m.insertSeparator();

    ruled(m.insertItem(L"オブジェクトを切り取り", [] { Command::cutObject(false); }), 0x4058, targets);
    ruled(m.insertItem(L"オブジェクトをコピー", Command::copyObject), 0x4043, targets);
    // Pasting needs no target object, only a filled clipboard. That belongs to the service and not
    // to the scene, so the check is written out instead of going through rule().
    ruled(m.insertItem(L"オブジェクトを貼り付け", [] { Command::pasteObject(); }), 0x4056, [] {
        const Edit::EditService* edit = editService();
        return edit && !edit->objectClipboard.empty();
    });
    ruled(m.insertItem(L"オブジェクトを削除", Command::deleteObject), 0x2E, targets);
    ruled(m.insertItem(L"オブジェクトを複製", Command::duplicateObject), 0x4044, targets);
    ruled(m.insertItem(L"オブジェクトを分割",
                       [] {
                           if (const Edit::EditService* edit = editService())
                               Command::splitObject(edit->currentScene->cursorFrame);
                       }),
          0x53, rule([](const Edit::Scene& s) {
              const int cursor = s.cursorFrame;
              // The start is excluded and the end included: an object at 10..20 can be split at 11
              // to 20. At 10 nothing would be left before the cut.
              return s.checkTargetObject([cursor](const ObjectPtr& o) { return o->start < cursor && cursor <= o->end; });
          }));
    m.insertSeparator();

    ruled(m.insertItem(L"オブジェクトを左側に詰める", Command::removeObjectLeftGap), 0, targets);
    ruled(m.insertItem(L"オブジェクトを切り取りして詰める", [] { Command::cutObject(true); }), 0x6058, targets);
    // Trimming needs both an object and a complete frame range, so the two rules are joined here.
    ruled(m.insertItem(L"オブジェクトを切り出し", Command::trimObject), 0x4054,
          rule([](const Edit::Scene& s) { return targetsExist(s) && rangeSet(s); }));
    ruled(m.insertItem(L"オブジェクトの長さを変更", Command::changeObjectLength), 0, targets);
    m.insertSeparator();

    always(m.insertItem(L"クリップボードにイメージをコピー", [] { copyFrame(false); }), 0);
    always(m.insertItem(L"クリップボードにイメージをコピー(背景透過)", [] { copyFrame(true); }), 0);
    m.insertSeparator();

    ruled(m.insertItem(L"オブジェクトの中間点を追加",
                       [] {
                           if (const Edit::EditService* edit = editService())
                               Command::createSection(edit->currentScene->cursorFrame);
                       }),
          0x50, rule([](const Edit::Scene& s) {
              const int cursor = s.cursorFrame;
              return s.checkTargetObject([cursor](const ObjectPtr& o) { return o->canAddSectionAt(cursor); });
          }));
    ruled(m.insertItem(L"オブジェクトの中間点を削除",
                       [] {
                           if (const Edit::EditService* edit = editService())
                               Command::deleteSection(edit->currentScene->cursorFrame);
                       }),
          0, rule(canDeleteSectionAtCursor));
    m.insertSeparator();

    // Counts the selection alone: a focus object without a selection does not enable grouping,
    // though it is enough for ungrouping.
    ruled(m.insertItem(L"オブジェクトのグループ化", Command::setGroup), 0x4047,
          rule([](const Edit::Scene& s) { return s.selection.objects.size() >= 2; }));
    ruled(m.insertItem(L"オブジェクトのグループ解除", Command::clearGroup), 0x6047, rule(canClearGroup));
    m.insertSeparator();

    ruled(m.insertItem(L"オブジェクトの表示・非表示", toggleShowObject), 0, targets);
    m.insertSeparator();

    Window::BaseMenu range(m, L"フレーム範囲選択");
    always(in(range, L"現在のフレームを選択開始フレームにする",
              [] {
                  // The -1 stands in for the bound this item does not set; its partner below
                  // passes it in the other place.
                  if (const Edit::EditService* edit = editService())
                      Edit::TimelineHost::get().setFrameSelection(edit->currentScene->cursorFrame, -1);
              }),
           0xDB);
    always(in(range, L"現在のフレームを選択終了フレームにする",
              [] {
                  if (const Edit::EditService* edit = editService())
                      Edit::TimelineHost::get().setFrameSelection(-1, edit->currentScene->cursorFrame);
              }),
           0xDD);
    ruled(in(range, L"フレーム範囲選択を解除",
             [] {
                 // Passing -1 for both bounds clears the range, matching rangeSet(), which reads
                 // negative bounds as unset.
                 if (editService())
                     Edit::TimelineHost::get().setFrameSelection(-1, -1);
             }),
          0, rule(rangeSet));
    m.insertSeparator();

    always(m.insertItem(L"現在のフレームのオブジェクトを選択", focusObjectAtCursor), 0x09);
    always(m.insertItem(L"次のオブジェクトを選択", focusNextObject), 0xBE);
    always(m.insertItem(L"前のオブジェクトを選択", focusPrevObject), 0xBC);
    m.insertSeparator();

    ruled(m.insertItem(L"元に戻す", undo), 0x405A, [] {
        const Undo::UndoService* u = Undo::UndoService::Get();
        // The position counts steps already undone: with three steps, 0 allows undo but not redo,
        // 1 allows both, and 3 allows only redo. A missing service or history greys both items.
        return u && u->history && u->history->position < int(u->history->steps.size());
    });
    ruled(m.insertItem(L"やり直し", redo), 0x605A, [] {
        const Undo::UndoService* u = Undo::UndoService::Get();
        return u && u->history && u->history->position != 0;
    });
    m.insertSeparator();

    always(m.insertItem(L"キャッシュを破棄", discardCaches), 0x74);
}

} // namespace Menu
