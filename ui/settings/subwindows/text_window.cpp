/*
 * Keeps one large editor bound to the text item of the focused object and carries text both ways
 * between them. Focus and scene events reach focusChanged, and followObject then binds the editor
 * or detaches it; a hidden window holds no target. Typing, tags and dropped files change the
 * editor's text and end in applyText, which writes it to the item inside an undo step. Edits made
 * elsewhere come back through update, which reloads the text or drops a target whose effect has
 * left its object. The title's colour in the header shows whether something is bound.
 */
#include "ui/settings/subwindows/text_window.h"

#include "core/color.h"
#include "core/event_service.h"
#include "core/file_text.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item_simple.h"
#include "effect/palette.h"
#include "effects/objects/script_trust.h"
#include "media/font_manager.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/menus/dialog.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <regex>

namespace Component {

namespace {

// Set by the constructor and cleared by the destructor; the event handlers reach the window
// through it and do nothing while it is null.
EffectTextSettingComponent* instance = nullptr;

// A layout height of zero or less falls back to 20, so the header row and the editor area below it
// keep a usable size.
int layoutRow()
{
    return Setting::Layout::SettingItemHeight > 0 ? Setting::Layout::SettingItemHeight : 20;
}

int scrollBarWidth()
{
    return Setting::Layout::ScrollBarSize > 0 ? Setting::Layout::ScrollBarSize : 20;
}

// Null without an edit service, without a current scene or without a focus object; followObject
// gets the result as it is.
std::shared_ptr<Edit::Object> focusObject()
{
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit->currentScene->focusObject : nullptr;
}

// The target's shared pointers keep a removed object or effect alive, so being non-null does not
// show that it is still in use. It counts as placed while the object has a layer other than -1 and
// its effect list still holds this very effect.
bool placedInChain(const EffectItemTarget& t)
{
    if (!t.object || t.object->layer == -1)
        return false;
    return std::any_of(t.object->effects.begin(), t.object->effects.end(),
                       [&](const auto& e) { return e == t.effect; });
}

// Gives the part after the last dot in lower case: "C:\x\Note.TXT" gives "txt". A dot in front of
// the last separator belongs to a folder name, so "a.b\c" gives an empty string, as does a path
// without a dot.
std::wstring lowerExtension(const std::wstring& path)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    std::wstring ext = path.substr(dot + 1);
    for (wchar_t& c : ext)
        c = wchar_t(std::towlower(c));
    return ext;
}

const std::vector<Control::IconLine> crossLines{{0.25f, 0.25f, 0.75f, 0.75f, 0.1f}, {0.75f, 0.25f, 0.25f, 0.75f, 0.1f}};
const Control::IconSet crossIcon{nullptr, nullptr, &crossLines};

} // namespace

// An empty closing marks a tag that stands at a point of the text instead of enclosing a span;
// insertTag then puts in the opening alone, even with a selection.
const EffectTextSettingControl::Tag EffectTextSettingControl::tags[7] = {
    {L"色変更(&C)", L"<#ffffff>", L"<#>"},    {L"サイズ変更(&S)", L"<s40>", L"<s>"},
    {L"フォント変更(&F)",
     L"<@メイリオ>", // untranslated: a font name the tag puts into the user's own text
     L"<@>"},
    {L"表示速度変更(&R)", L"<r8>", L"<r>"},
    {L"表示ウェイト(&W)", L"<w2>", L""},      {L"表示クリア(&E)", L"<c2>", L""},
    {L"座標指定(&P)", L"<p+0,+0>", L""},
};

// ---- the editor ----

EffectTextSettingControl::EffectTextSettingControl(EffectTextSettingComponent& owner, Window::WindowControl& parent)
    : EditControl(&parent, 0, -scrollBarWidth()), window(owner)
{
    if (textFormatList)
        textFormat = textFormatList->get(Resource::TextFormatList::TextEdit);
    acceptDrop = true;
    // The pattern matches a character outside U+FE00 to U+FE0F, the Unicode variation selectors.
    charFilter = L"[^\uFE00-\uFE0F]";
    // Without a target there is nowhere to write, so the editor stays disabled until setTarget
    // binds an item.
    enabled = false;
    onChange = [this](Control::EditControl&) { applyText(); };
    keyHook = [this](int key) { return textKey(key); };
    // Tells where a span of the editor's text came from, as the bound item recorded it. An unbound
    // editor, or an item that is no text item, answers with an empty origin.
    originOf = [this](size_t from, size_t to) {
        auto* textItem = dynamic_cast<Effect::EffectItemText*>(target.item);
        return textItem ? textItem->origin.part(text, from, to) : Effect::TextOrigin();
    };
    updateTextLayout();
}

// The three parts are compared by identity. Binding the same target again returns before anything
// is touched, so repeated focus events keep the caret, the selection and the scroll position.
bool EffectTextSettingControl::setTarget(std::shared_ptr<Edit::Object> object, std::shared_ptr<Effect::EffectBase> effect,
                                         Effect::EffectItem* item)
{
    if (target.object == object && target.effect == effect && target.item == item)
        return false;
    target = {std::move(object), std::move(effect), item};
    auto* textItem = dynamic_cast<Effect::EffectItemText*>(item);
    // An item of another type shows as empty text; applyText makes the same cast and writes
    // nothing into it.
    text = textItem ? textItem->text : std::wstring();
    updateTextLayout();
    // Positions from the previous text may lie beyond the end of the new one, so they go to zero
    // before the scroll position is worked out.
    caret = anchor = 0;
    selectionStart = selectionEnd = 0;
    updateScroll();
    enabled = true;
    procPaint();
    return true;
}

// The result lets the callers dim the header just when something was really detached.
bool EffectTextSettingControl::clearTarget()
{
    if (!target)
        return false;
    target = {};
    text.clear();
    updateTextLayout();
    enabled = false;
    procPaint();
    return true;
}

// After typing, the item already holds the editor's text, so the comparison ends the call there
// and the layout and scroll position are left alone. Other text means an edit from elsewhere, such
// as an undo.
void EffectTextSettingControl::reloadText()
{
    auto* textItem = dynamic_cast<Effect::EffectItemText*>(target.item);
    if (!textItem || textItem->text == text)
        return;
    text = textItem->text;
    updateTextLayout();
    updateScroll();
    procPaint();
}

void EffectTextSettingControl::applyText(const DroppedText* dropped)
{
    auto* textItem = dynamic_cast<Effect::EffectItemText*>(target.item);
    if (!textItem)
        return;
    const EffectItemTarget bound = target; // the transaction's end may rebind
    // Filled inside the transaction but put to the user after the block below has closed it, so
    // the question is not asked in the middle of an open edit.
    Edit::EditService::CodeQuestion question;
    {
        Edit::UpdateSection update;
        update.notifyEdit = true;
        update.targetObject = bound.object;
        // The undo step is opened and the effect recorded before setText runs; recorded later, the
        // step would hold the new text and undo would have nothing to go back to.
        update.openUndoStep();
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(bound.effect);
        // Taken before the text changes, because both setText and holdInserted can alter which
        // files the effect holds refused. The settings list is rebuilt just when the two lists
        // differ, not for every typed character.
        const std::vector<std::wstring> refusedBefore = Effect::ScriptTrust::refusedFiles(*bound.effect);
        textItem->setText(text, pasted());
        // Held before the preview hears of the change.
        if (dropped)
            question = Effect::ScriptTrust::holdInserted(*textItem, dropped->from, dropped->to, dropped->path);
        sendItemChangedEvent(update, bound.object, bound.effect, *textItem);
        // The effect's panel tells of code it holds refused, and offers to allow it.
        if (refusedBefore != Effect::ScriptTrust::refusedFiles(*bound.effect))
            update.updateSettingList = true;
    }
    if (Edit::EditService* edit = Edit::EditService::Get(); edit && question)
        edit->askFileCode(question);
}

// The layout comes first, since the caret, scroll and input method positions are worked out from
// it. The single applyText at the end writes the result of the insertText calls made before it, so
// an opening and a closing tag land in the item together.
void EffectTextSettingControl::insertionDone(const DroppedText* dropped)
{
    updateTextLayout();
    showCaret();
    updateScroll();
    updateImePosition();
    procPaint();
    if (mouseService)
        mouseService->setCursor(mouseService->mouseCursor.defaultCursor);
    applyText(dropped);
}

// With characters 3 to 6 selected, "<s40>" and "<s>" enclose them and the caret returns to 3. The
// value is then selected from 3 + 2 = 5 to 3 + 5 - 1 = 7, which is the "40", ready to be
// overwritten.
void EffectTextSettingControl::insertTag(const std::wstring& opening, const std::wstring& closing)
{
    if (hasSelection()) {
        const int a = selectionStart, b = selectionEnd;
        if (!closing.empty()) {
            // The closing goes in first, at the later position. Inserting the opening first would
            // move the selection's end and put the closing in the wrong place.
            caret = b;
            insertText(closing);
        }
        caret = a;
        insertText(opening);
        caret = a;
    } else {
        insertText(opening);
        // insertText leaves the caret behind what it inserted; stepping back by the opening's
        // length gives its first character, as in the branch above.
        caret -= int(opening.size());
    }
    const int at = caret;
    // Tells a whole tag from a bare value. A tag gets just its value selected, while a value such
    // as "ff8000", passed by valueMenu, gets selected from end to end.
    static const std::wregex tagPattern(L"^<[#@srwcp?].*>$");
    if (std::regex_match(opening, tagPattern)) {
        selectionStart = at + 2;
        selectionEnd = at + int(opening.size()) - 1;
    } else {
        selectionStart = at;
        selectionEnd = at + int(opening.size());
    }
    anchor = selectionStart;
    caret = selectionEnd;
    insertionDone();
}

// In "a<s40>b" a caret at 2 to 5 lies in the tag and gives open 1 and close 5. At 1 it stands
// before the '<' and at 6 behind the '>', so neither counts. Open and close can be trusted only
// when the result is true.
bool EffectTextSettingControl::tagUnderCaret(int& open, int& close) const
{
    const int n = int(text.size());
    // This also rejects empty text and a caret at the very end, so the indexing below stays within
    // the text.
    if (caret >= n || (caret < n && text[size_t(caret)] == L'<'))
        return false;
    int i = caret;
    for (; i > 0; --i) {
        const wchar_t c = text[size_t(i)];
        // Control characters, line breaks among them, end the search, so a tag has to stand on one
        // line. A '>' ends it too, except the one right at the caret, which may close the tag
        // being looked for.
        if (c < 32 || c == L'<' || (c == L'>' && i != caret))
            break;
    }
    // The loop can also run down to 0 without having looked at that character, so the test is made
    // here for every way out of it.
    if (text[size_t(i)] != L'<')
        return false;
    open = i;
    int j = caret;
    // Stops at the last character at the latest, which keeps j a valid index for the test that
    // follows.
    for (; j < n - 1; ++j) {
        const wchar_t c = text[size_t(j)];
        if (c < 32 || c == L'>')
            break;
    }
    if (text[size_t(j)] != L'>')
        return false;
    close = j;
    return true;
}

// Finds the comma-separated field of the value that holds the caret. In "<s40,abc>" with the caret
// at 6, the comma at 4 makes it field 1, from 5 up to the '>' at 8, so "abc" is selected and fonts
// are offered. False leaves the selection as it was, and openTagMenu goes on to the tag menu.
bool EffectTextSettingControl::valueMenu(int open, int close)
{
    // "<>" has no character that could name the kind of tag.
    if (close - open < 2)
        return false;
    const wchar_t kind = text[size_t(open + 1)];
    // The fields of the value: from the third character to the one before '>'.
    const int first = open + 2;
    int field = 0, fieldStart = first;
    // Counts the commas in front of the caret; a caret standing right on a comma still belongs to
    // the field before it.
    for (int i = first; i < caret && i < close; ++i)
        if (text[size_t(i)] == L',') {
            ++field;
            fieldStart = i + 1;
        }
    int fieldEnd = fieldStart;
    while (fieldEnd < close && text[size_t(fieldEnd)] != L',')
        ++fieldEnd;
    // A '#' tag takes colours in its first two fields. A font name is the first field of '@' but
    // the second of 's', whose first field gets no menu here.
    const bool colour = kind == L'#' && (field == 0 || field == 1);
    const bool font = (kind == L'@' && field == 0) || (kind == L's' && field == 1);
    if (!colour && !font)
        return false;
    // The selection shows the user which field a choice will replace, and the replace handler
    // below reads its bounds from here.
    selectionStart = fieldStart;
    selectionEnd = fieldEnd;
    anchor = fieldStart;
    caret = fieldEnd;
    procPaint();
    auto replace = [this](const std::wstring& value) {
        caret = selectionStart;
        eraseText(selectionStart, selectionEnd);
        // insertTag asks hasSelection, so the bounds of the erased field must be collapsed first;
        // otherwise it would try to wrap text that is gone.
        selectionStart = selectionEnd = caret;
        insertTag(value, L"");
    };
    Window::PopupMenu menu;
    if (colour) {
        Menu::insertPresetColorMenu(menu, [replace](Effect::PresetColorDefine* preset) {
            const ColorBytes bytes = colorToBytes(preset->color.r, preset->color.g, preset->color.b);
            // Six hex digits and the terminator need seven characters.
            wchar_t hex[8];
            System::formatWide(hex, 8, L"%02x%02x%02x", bytes.r, bytes.g, bytes.b);
            replace(hex);
        });
    } else {
        Menu::insertFontMenu(
            menu, [replace](Media::FontDefine* font) { replace(font->getName()); }, Media::defaultFontFamily());
    }
    menu.show();
    return true;
}

void EffectTextSettingControl::openTagMenu()
{
    int open = 0, close = 0;
    if (tagUnderCaret(open, close) && valueMenu(open, close))
        return;
    Window::PopupMenu menu;
    for (const Tag& tag : tags) {
        const std::wstring opening = tag.opening, closing = tag.closing;
        menu.insertItem(std::wstring(tag.label) + L"\t" + tag.opening, [this, opening, closing] { insertTag(opening, closing); });
    }
    menu.show();
}

// Installed as the key hook: true means the key was used up here. Without a target nothing is
// claimed.
bool EffectTextSettingControl::textKey(int virtualKey)
{
    if (!target)
        return false;
    if (virtualKey == 0x20 && Window::WindowMouseService::isKeyDown(0x11)) {
        // Set before the menu opens: the same key press also sends a space character, which
        // procChar then swallows instead of typing it over the selection.
        dropSpace_ = true;
        openTagMenu();
        return true;
    }
    Window::ShortcutManager* shortcuts = Window::ShortcutManager::Get();
    Undo::UndoService* undo = Undo::UndoService::Get();
    if (!shortcuts || !undo)
        return false;
    const int code = shortcuts->getCommandCode(virtualKey);
    // Undo and redo are limited to the bound item by passing it along, and the key counts as
    // handled whatever the call achieved.
    if (code == 16474) {
        undo->undoText(target.item);
        return true;
    }
    if (code == 24666) {
        undo->redoText(target.item);
        return true;
    }
    return false;
}

bool EffectTextSettingControl::procChar(wchar_t character)
{
    if (dropSpace_) {
        // The flag falls with the next character, whatever it is; one that is not a space goes on
        // to the base editor as usual.
        dropSpace_ = false;
        if (character == L' ')
            return true;
    }
    return EditControl::procChar(character);
}

bool EffectTextSettingControl::insertFile(const std::wstring& path)
{
    // Within what the field holds, through the reader of outside text.
    std::wstring content;
    if (const System::FileTextState state = System::readFileWideText(path, maxLength, content);
        state != System::FileTextState::Read) {
        Dialog::postError(L"%s", System::notReadText(path, state, L"文字列が長すぎます").c_str());
        return false;
    }
    // The start is clamped because it marks a span in the text that applyText hands on to
    // holdInserted.
    DroppedText dropped{path, size_t(std::clamp(caret, 0, int(text.size())))};
    insertText(content);
    // The end is read from the caret, not computed from the content's length, so the span matches
    // what insertText really put in.
    dropped.to = size_t(caret);
    insertionDone(&dropped);
    return true;
}

// The first file alone decides, by its extension in any case. procDrop runs the same test, so what
// is refused while hovering is refused on release as well.
bool EffectTextSettingControl::procDragOver(int, int, Window::DropInfo& info)
{
    if (!target || info.files.empty() || lowerExtension(info.files.front()) != L"txt")
        return false;
    Window::ToolTips::get().showAtCursor(L"テキストを追加");
    return true;
}

bool EffectTextSettingControl::procDrop(int x, int y, Window::DropInfo& info)
{
    if (!procDragOver(x, y, info))
        return false;
    // The drop counts as taken even when reading fails, since insertFile has told the user about
    // the failure by then.
    insertFile(info.files.front());
    return true;
}

// ---- the header ----

EffectTextSettingHeader::EffectTextSettingHeader(EffectTextSettingComponent& owner, Window::ControlContainer& container,
                                                 int r)
    : WindowControlRenderTarget(container, 0, 0, 0, r), window(owner), children(0, 0, priority, &visibleRect, &rect),
      icon(children, 2, 2, r - 4, r - 4),
      title(children, r + 2, -2 * r, Translate::translate(Translate::Table::Menu, L"テキスト編集")),
      closeBox(children, -r, 2, 0, -2), close(closeBox, 0, r - 4, &crossIcon, false)
{
    icon.bitmap = themeBitmap(ThemeIcon::Text);
    icon.enabled = false;
    icon.visible = true;
    close.onClick = [this](Control::ButtonControl&) { Window::WindowService::hideClient(window); };
    // Nothing is bound at the start, so the title begins dimmed.
    setActive(false);
}

void EffectTextSettingHeader::setActive(bool active)
{
    title.textBrush = Control::brushOf(*this, active ? Window::ColorBrushList::Text : Window::ColorBrushList::TextDisable);
    title.procPaint();
}

void EffectTextSettingHeader::procPaint()
{
    Control::PaintSection section;
    if (!target || !Control::openPaint(*this, section))
        return;
    fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Window::ColorBrushList::Grouping));
    // Iterates over a copy of the list, so a control added or removed while painting cannot
    // invalidate the loop.
    for (Window::WindowControl* c : std::vector<Window::WindowControl*>(children.controls))
        c->procPaint();
}

void EffectTextSettingHeader::procMove()
{
    children.updateLayout();
}

// ---- the window ----

EffectTextSettingComponent* EffectTextSettingComponent::Get()
{
    return instance;
}

// The members are built in the order the header declares them: the container first, then the
// header and editor area inside it, then the editor in that area, and the scroll bar last because
// it needs the editor.
EffectTextSettingComponent::EffectTextSettingComponent()
    : WindowClientRenderTarget(L"テキスト編集", "Window.setting.text", defaultPlacement(Tables::PaneTextSetting)),
      rowHeight(layoutRow()), container(0, 0, 200, &clientRect, &clientRect), header(*this, container, rowHeight),
      editorArea(container, 8, rowHeight + 8, -8, -8), control(*this, editorArea),
      scrollBar(editorArea, -scrollBarWidth(), 0, scrollBarWidth(), 0, control)
{
    instance = this;
    acceptContextMenu = true;
    acceptWheel = true;
    if (System::Config::iniFile)
        options_.load(*System::Config::iniFile);
    if (Event::EventService* events = Event::EventService::Get()) {
        // These handlers are not taken out again when the window goes, so they capture no pointer
        // to it and ask Get() at each call.
        events->focusObjectChanged.push_back([](std::shared_ptr<Edit::Object>& object) {
            if (EffectTextSettingComponent* w = Get())
                w->focusChanged(object);
        });
        events->sceneChanged.push_back([](int) {
            if (EffectTextSettingComponent* w = Get())
                w->focusChanged(focusObject());
        });
    }
}

EffectTextSettingComponent::~EffectTextSettingComponent()
{
    // Another window may have registered itself since; its pointer must stay.
    if (instance == this)
        instance = nullptr;
}

// A hidden window is given an empty target, which detaches the editor. The header is dimmed only
// when clearTarget reports a change, so moving between objects without text repaints nothing.
void EffectTextSettingComponent::followObject(const std::shared_ptr<Edit::Object>& object)
{
    const EffectItemTarget found = isVisible() ? textTarget(object) : EffectItemTarget{};
    if (found) {
        control.setTarget(found.object, found.effect, found.item);
        header.setActive(true);
    } else if (control.clearTarget()) {
        header.setActive(false);
    }
}

void EffectTextSettingComponent::focusChanged(const std::shared_ptr<Edit::Object>& object)
{
    if (isVisible()) {
        followObject(object);
        return;
    }
    if (showWindowFocusTextObject && textTarget(object)) {
        Window::WindowService* service = Window::WindowService::Get();
        if (service)
            service->makeRoomForClient(this);
        // Binding happens inside setVisible, which looks up the focus object itself instead of
        // using the argument. Room is made before the window shows, and the layout follows once it
        // is visible.
        setVisible(true);
        if (service)
            service->updateWindowLayout();
    }
}

// The chain test must come before reloadText, which would otherwise go on showing the text of an
// effect that is no longer part of its object.
void EffectTextSettingComponent::update()
{
    if (!control.hasTarget())
        return;
    if (!placedInChain(control.target)) {
        if (control.clearTarget())
            header.setActive(false);
        return;
    }
    control.reloadText();
}

void EffectTextSettingComponent::setVisible(bool visible)
{
    // The base call comes first because followObject asks isVisible() and would find no target
    // while the window still counts as hidden.
    WindowClientRenderTarget::setVisible(visible);
    if (visible)
        followObject(focusObject());
    else if (control.clearTarget())
        header.setActive(false);
}

void EffectTextSettingComponent::procMouseWheel(int x, int y, int delta)
{
    // Turns a point relative to the client area into one relative to the scroll bar: with the
    // client area at 10 and the bar at 200, x = 50 becomes -140. The wheel thus scrolls wherever
    // in the window the pointer is.
    scrollBar.procMouseWheel(x + clientRect.x - scrollBar.rect.x, y + clientRect.y - scrollBar.rect.y, delta);
}

void EffectTextSettingComponent::procPaint()
{
    const Window::Rect& r = clientRect;
    if (!target || !isVisible() || r.width <= 0 || r.height <= 0)
        return;
    // The section covers the client area, and drawing inside it starts again at 0, 0.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillRect(0, 0, r.width, r.height, colorBrushList->get(Window::ColorBrushList::Background));
    container.paint();
}

void EffectTextSettingComponent::procMove()
{
    container.updateLayout();
}

void EffectTextSettingComponent::procWindowMenu(Window::BaseMenu& menu)
{
    Window::BaseMenu options(menu, L"オプション");
    options.insertItem(L"テキストオブジェクトのフォーカス時にウィンドウを表示", [this] {
        showWindowFocusTextObject = showWindowFocusTextObject ? 0 : 1;
    }).setCheck(showWindowFocusTextObject != 0);
    // The base adds its own entries after the option, so its call has to stay last to keep that
    // order.
    WindowClientRenderTarget::procWindowMenu(menu);
}

} // namespace Component
