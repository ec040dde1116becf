/*
 * Runs the file-browsing panes: a folder view under a header with back, forward and parent
 * buttons, a path field and a bookmark list. The buttons, the field, the bookmarks and the folder
 * menu all go through explorer.browseToPath; the view answers with onNavigate, which records the
 * history and refreshes the field. The bookmark list is shared by all panes, while each pane has
 * its own history. The first pane loads the list when it is built and saves it when it is
 * destroyed. Whoever changes the list fires bookmarkChanged, so that every pane shows the right
 * name.
 */
#include "ui/editor/panes/explorer_component.h"

#include "core/event_service.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "media/font_manager.h"
#include "platform/ui/surface.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/list_box.h"
#include "ui/window/tool_tips.h"

#include <algorithm>

namespace Component {

namespace {
constexpr const wchar_t* BookmarkFile = L"%AppData%/explorer.ini";

// The triangle of the parent button: pointing up over a bar.
const float upFrame[] = {0.5f, 0.25f, 0.25f, 0.6f, 0.75f, 0.6f};
const float bar[] = {0.25f, 0.68f, 0.75f, 0.75f};
const Control::IconSet ParentIcon{upFrame, bar, nullptr};
const float starPoints[] = {0.5f, 0.2f, 0.22f, 0.8f, 0.78f, 0.8f};
const Control::IconSet BookmarkIcon{starPoints, nullptr, nullptr};

// expandVariable changes its argument in place, so it works on a copy and the caller's path keeps
// its %...% form.
std::wstring expanded(const std::wstring& path)
{
    std::wstring copy = path;
    System::FileName::expandVariable(copy);
    return copy;
}
} // namespace

// The list is created on the first call, so it does not depend on the order in which statics are
// initialised. Its pointers do not own the panes: each pane enters itself when built and takes
// itself out when destroyed.
std::vector<ExplorerComponent*>& explorerPanes()
{
    static std::vector<ExplorerComponent*> panes;
    return panes;
}

ExplorerPanes::ExplorerPanes()
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    // The count is held between 0 and 16: a setting of 40 gives 16 panes and -2 gives none.
    // Without a settings service there is one pane.
    const int count = settings ? std::clamp(settings->layout.get("ExplorerWindowNum").toInt(1), 0, 16) : 1;
    for (int i = 0; i < count; ++i)
        panes.push_back(std::make_unique<ExplorerComponent>(i));
}

// The standard does not fix the order in which a vector destroys its elements, so each pane is
// reset by hand. The first pane thus saves the bookmarks before the others go.
ExplorerPanes::~ExplorerPanes()
{
    // In list order, the first pane first.
    for (std::unique_ptr<ExplorerComponent>& pane : panes)
        pane.reset();
}

// n counts from 0, while the id and the title show n + 1. The id is built twice because the base
// class is constructed before the member windowId exists.
ExplorerComponent::ExplorerComponent(int n)
    : WindowClientRenderTarget(nullptr, ("Window.explorer:" + std::to_string(n + 1)).c_str(),
                               n == 0 ? defaultPlacement(Tables::PaneExplorerFirst) : defaultPlacement(Tables::PaneExplorerOther)),
      instance(n), titleText(L"メディアエクスプローラー:" + std::to_wstring(n + 1)),
      windowId("Window.explorer:" + std::to_string(n + 1)), container(0, 0, priority, &clientRect, &clientRect),
      backButton(container, &Control::Icons::Left), forwardButton(container, &Control::Icons::Right),
      parentButton(container, &ParentIcon),
      pathRow(container, 3 * Setting::Layout::ExplorerHeaderHeight, 0, 0, Setting::Layout::ExplorerHeaderHeight),
      pathField(&pathRow, 0, -Setting::Layout::ExplorerHeaderHeight),
      bookmarkButton(pathRow, -Setting::Layout::ExplorerHeaderHeight, Setting::Layout::ExplorerHeaderHeight,
                     &BookmarkIcon, false),
      explorer(container, windowId)
{
    title = titleText.c_str();
    acceptContextMenu = true;
    const int H = Setting::Layout::ExplorerHeaderHeight;
    // Three squares of side H stand at 0, H and 2H; the path row starts at 3H, right after them.
    for (auto [button, index] : {std::pair{&backButton, 0}, {&forwardButton, 1}, {&parentButton, 2}}) {
        button->placeX = index * H, button->placeY = 0, button->placeWidth = H, button->placeHeight = H;
    }
    for (Control::IconButtonControl* button : {&backButton, &forwardButton, &parentButton, &bookmarkButton}) {
        button->foreground = Control::brushOf(*button, Window::ColorBrushList::Text);
        button->background = Control::brushOf(*button, Window::ColorBrushList::Background);
    }
    backButton.toolTip = L"前に戻る";
    forwardButton.toolTip = L"次に移動";
    parentButton.toolTip = L"親のフォルダに移動";
    bookmarkButton.toolTip = L"ブックマークを表示";
    backButton.onClick = [this](Control::ButtonControl&) { navigate(-1); };
    forwardButton.onClick = [this](Control::ButtonControl&) { navigate(1); };
    parentButton.onClick = [this](Control::ButtonControl&) {
        std::wstring path = currentPath();
        // Trailing slashes go first, or the cut below would only remove the slash: "/home/me/"
        // becomes "/home/me" and then "/home". The size check keeps the root "/" from becoming
        // empty.
        while (path.size() > 1 && path.back() == L'/')
            path.pop_back();
        const size_t slash = path.find_last_of(L'/');
        // A slash at position 0 means the parent is the root, where substr would give an empty
        // path: "/home" leads to "/".
        if (explorer.browser && slash != std::wstring::npos)
            explorer.browseToPath(slash == 0 ? L"/" : path.substr(0, slash));
    };
    bookmarkButton.onClick = [this](Control::ButtonControl&) { showBookmarkList(); };
    pathField.charFilter = L"[^\\x00-\\x1f]";
    pathField.keyHook = [this](int key) {
        // 13 is the Enter key. Returning true marks the key as handled; false leaves every other
        // key to the field.
        if (key != 13)
            return false;
        explorer.browseToPath(pathField.text);
        return true;
    };
    explorer.defaultColumns = {L"{B725F130-47EF-101A-A5F1-02608C9EEBAC} 10", L"{B725F130-47EF-101A-A5F1-02608C9EEBAC} 12",
                               L"{B725F130-47EF-101A-A5F1-02608C9EEBAC} 14"};
    // The folder view's right click opens the pane's menu.
    explorer.onContextMenu = [this](Control::ExplorerControl&) { procContextMenu(0, 0); };
    explorer.onNavigate = [this](Control::ExplorerControl&) {
        const std::wstring path = currentPath();
        // A new folder cuts off the forward part: with A, B, C and the index on B, visiting D
        // leaves A, B, D with the index on D. Arriving at the current entry again adds nothing,
        // and neither does a move made by navigate().
        if (!historyMove && (historyIndex < 0 || history[size_t(historyIndex)] != path)) {
            history.resize(size_t(historyIndex + 1));
            history.push_back(path);
            historyIndex = int(history.size()) - 1;
        }
        // Cleared on every arrival, so the flag covers a single move through the history and the
        // next folder is recorded again.
        historyMove = false;
        updatePathText();
    };
    if (Event::EventService* events = Event::EventService::Get())
        listeners_.add(events->bookmarkChanged, [this] { updatePathText(); });
    // One load is enough for the shared list. loadBookmarks() starts by clearing it, so a load by
    // a later pane would drop what had changed since.
    if (instance == 0)
        loadBookmarks();
    explorerPanes().push_back(this);
}

ExplorerComponent::~ExplorerComponent()
{
    std::erase(explorerPanes(), this);
    if (instance == 0)
        saveBookmarks();
}

std::wstring ExplorerComponent::currentPath() const
{
    return explorer.folderPath;
}

void ExplorerComponent::navigate(int step)
{
    const int target = historyIndex + step;
    if (target < 0 || target >= int(history.size()) || !explorer.browser)
        return;
    // Index and flag are set before the call, because onNavigate reads both and may run before
    // browseToPath returns.
    historyIndex = target;
    historyMove = true;
    explorer.browseToPath(history[size_t(target)]);
}

// Gives the name of the first bookmark whose path is exactly the current one, or the path itself
// when there is none.
std::wstring ExplorerComponent::getBookmarkName() const
{
    const std::wstring path = currentPath();
    for (const Bookmark& bookmark : bookmarkList)
        if (bookmark.path == path)
            return bookmark.name;
    return path;
}

void ExplorerComponent::updatePathText()
{
    pathField.text = getBookmarkName();
    pathField.updateTextLayout();
    pathField.updateScroll();
    pathField.procPaint();
}

void ExplorerComponent::addBookmark(const std::wstring& path)
{
    const std::wstring full = expanded(path);
    const size_t slash = full.find_last_of(L"/\\");
    // Suggests the last part of the path without its extension: "/media/clips.old" gives "clips".
    // A path without a separator is used whole.
    std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos)
        name.resize(dot);
    if (!System::File::exists(full.c_str())) {
        Dialog::showError(L"このフォルダはブックマークに追加できません");
        return;
    }
    Dialog::InputStringDialog dialog;
    dialog.title = L"ブックマークの追加";
    dialog.text = name;
    dialog.required = true;
    if (!dialog.show() || dialog.text.empty())
        return;
    const std::wstring chosen = dialog.text;
    // Names stay unique: a bookmark that already has the chosen name is replaced. The path is
    // stored as it was passed in, not expanded.
    removeBookmarkIf([&chosen](const Bookmark& b) { return b.name == chosen; });
    bookmarkList.push_back({chosen, path});
    if (Event::EventService* events = Event::EventService::Get())
        events->bookmarkChanged();
}

// Fires no event itself, so the caller has to fire bookmarkChanged once its change is complete.
// addBookmark() relies on this to announce the removal and the insertion together.
void ExplorerComponent::removeBookmarkIf(const std::function<bool(const Bookmark&)>& predicate)
{
    std::erase_if(bookmarkList, predicate);
}

void ExplorerComponent::showBookmarkList()
{
    if (bookmarkList.empty()) {
        int x = 0, y = 0;
        Platform::Ui::getCursorPos(x, y);
        Window::ToolTips::get().show({x, y + Window::ToolTips::CursorHeight}, L"ブックマークを追加すると表示されます",
                                     3000);
        return;
    }
    // Sorts the shared list itself and not a copy, so this is also the order in which
    // saveBookmarks() will write it.
    std::sort(bookmarkList.begin(), bookmarkList.end(),
              [](const Bookmark& a, const Bookmark& b) { return Media::compareStringLocale(a.name, b.name) < 0; });
    Window::ListBox::initialize();
    const std::wstring path = currentPath();
    int preselected = -1;
    for (size_t i = 0; i < bookmarkList.size(); ++i)
        if (bookmarkList[i].path == path)
            preselected = int(i);
    for (size_t i = 0; i < bookmarkList.size(); ++i) {
        // The path is copied into the handler, so the entry still leads to the right folder if
        // bookmarkList changes while the list box is open.
        const std::wstring target = bookmarkList[i].path;
        Window::ListBox::addItem(bookmarkList[i].name, [this, target] { explorer.browseToPath(target); },
                                 int(i) == preselected);
    }
    Window::ListBox::show(pathRow.rect.x, pathRow.rect.y, pathRow.rect.width, pathRow.rect.height, this);
}

std::wstring ExplorerComponent::bookmarkFilePath()
{
    return expanded(BookmarkFile);
}

void ExplorerComponent::loadBookmarks()
{
    bookmarkList.clear();
    System::IniFile ini;
    try {
        ini.loadFile(bookmarkFilePath().c_str(), false);
        // Sections are numbered from 0 and reading stops at the first gap, or at an entry with an
        // empty name or path. With sections 0, 1 and 3 only the first two are read.
        for (int i = 0;; ++i) {
            System::IniFile::SectionRef section = ini.getNumberedSection("bookmark", i);
            if (!section.exists())
                break;
            const std::wstring name = section.getValue("name").toString();
            const std::wstring path = section.getValue("path").toString();
            if (name.empty() || path.empty())
                break;
            bookmarkList.push_back({name, path});
        }
    } catch (const std::exception&) {
        // What was read before the fault stays.
    }
    // Written again from the bookmarks read: a file with more is kept first.
    ini.keepUnlessReadWhole(System::IniFile::Losses::LinesAndKeys);
}

void ExplorerComponent::saveBookmarks()
{
    const std::wstring path = bookmarkFilePath();
    System::Log::verbose("System::IniFile::Save::Save", L"saveFile : %ls", path.c_str());
    try {
        System::File file;
        file.open(path.c_str(), System::File::ModeWrite);
        // Numbers the sections afresh from 0 without gaps, which loadBookmarks() needs in order to
        // reach the last one.
        for (size_t i = 0; i < bookmarkList.size(); ++i) {
            const std::string header = "[bookmark." + std::to_string(i) + "]\r\n";
            file.write(header.data(), int(header.size()));
            System::IniFile::writeKeyValue(file, "name", bookmarkList[i].name.c_str());
            System::IniFile::writeKeyValue(file, "path", bookmarkList[i].path.c_str());
        }
        file.close();
    } catch (const std::exception& e) {
        // Logged and not passed on: this runs in the destructor, and an exception leaving a
        // destructor ends the program.
        System::Log::error("Component::ExplorerComponent::saveBookmarks", "bookmarks not saved. %s", e.what());
    }
}

void ExplorerComponent::procContextMenu(int, int)
{
    const std::wstring path = currentPath();
    // Decides which entry is enabled: adding for a folder without a bookmark, removing for one
    // that has it, never both.
    const bool marked = std::any_of(bookmarkList.begin(), bookmarkList.end(),
                                    [&path](const Bookmark& b) { return b.path == path; });
    Window::PopupMenu menu;
    menu.insertItem(L"ブックマークに追加", [this, path] { addBookmark(path); }).setEnable(!marked);
    menu.insertItem(L"ブックマークから削除", [path] {
            // Removes every bookmark of this folder, under whatever name. The path was copied when
            // the menu was built, so moving to another folder does not change the target.
            removeBookmarkIf([&path](const Bookmark& b) { return b.path == path; });
            if (Event::EventService* events = Event::EventService::Get())
                events->bookmarkChanged();
        })
        .setEnable(marked);
    menu.insertSeparator();
    explorer.insertViewMenu(menu);
    menu.insertSeparator();
    Window::BaseMenu data = menu.insertSubMenu(L"アプリケーションデータ");
    static const std::pair<const wchar_t*, const wchar_t*> folders[] = {
        {L"アプリケーションデータフォルダ", L"%AppData%/"}, {L"スクリプトフォルダ", L"%Script%/"},
        {L"プラグインフォルダ", L"%Plugin%/"},             {L"図形ファイルフォルダ", L"%Figure%/"},
        {L"遷移画像ファイルフォルダ", L"%Transition%/"},   {L"エイリアスファイルフォルダ", L"%Alias%/"},
        {L"初期値・プリセットフォルダ", L"%Default%/"},   {L"バックアップファイルフォルダ", L"%Backup%/"},
        {L"ログファイルフォルダ", L"%Log%/"},             {L"言語ファイルフォルダ", L"%Language%/"}};
    for (const auto& [text, folder] : folders) {
        // The variable is expanded only when the entry is chosen, not while the menu is built.
        const std::wstring target = folder;
        data.insertItem(text, [this, target] { explorer.browseToPath(expanded(target)); });
    }
    menu.insertSeparator();
    procWindowMenu(menu);
    menu.show();
}

void ExplorerComponent::procPaint()
{
    if (!isVisible() || clientRect.width <= 0 || clientRect.height <= 0 || !target)
        return;
    // The section lives until the function returns, so all the painting below happens inside it.
    DrawSection section(*this, clientRect.x, clientRect.y, clientRect.x + clientRect.width,
                        clientRect.y + clientRect.height, true);
    container.paint();
    pathField.procPaint();
    bookmarkButton.procPaint();
}

void ExplorerComponent::procMove()
{
    // The container goes first: the path field and the bookmark button are placed relative to
    // pathRow, which needs its new rectangle before theirs are worked out.
    container.updateLayout();
    pathField.updateRect();
    pathField.procMove();
    bookmarkButton.updateRect();
}

} // namespace Component
