// The explorer control over a temporary folder tree: navigation stores the
// folder and tells the owner, view settings follow from folder to folder and
// reach the main ini as property-key strings, broken stored columns fall back
// to the defaults, a vanished folder shows the desktop, an empty rectangle
// hides the view, and a save that fails is logged instead of ending the program.
#include "core/config.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "platform/ui/explorer_view.h"
#include "platform/ui/surface.h"
#include "tests/ui/controls_fixture.h"
#include "ui/window/controls/explorer_control.h"

#include <cstdlib>
#include <filesystem>

using namespace ControlsTest;
using Control::ExplorerControl;
using View = Platform::Ui::ExplorerView;
namespace fs = std::filesystem;

namespace {
// Each test writes settings into one ini section, builds the control on that section and drives
// its view, then looks at the view or at what the section holds. The order matters: store() has to
// run before make(), since the control starts from the stored values, and stored() is read after
// the control is destroyed, because its destructor saves. The folder tree is rebuilt for each
// test, and the desktop is redirected into it so that fallback paths are known.
const char* const Section = "Window.explorer:1";

class Explorer : public ControlsFixture {
protected:
    void SetUp() override
    {
        root = fs::path(TestKit::tempDir()) / "explorer_tree";
        // Clearing the tree first keeps files left by an earlier run from changing what a test
        // sees.
        fs::remove_all(root);
        for (const char* folder : {"a/inner", "b", "desktop"})
            fs::create_directories(root / folder);
        TestKit::writeFile((root / "a" / "clip.txt").string(), "text");
        ::setenv("XDG_DESKTOP_DIR", (root / "desktop").c_str(), 1);
        // The environment variable is set before the base fixture starts, so whatever asks for the
        // desktop from then on gets the test's own folder.
        ControlsFixture::SetUp();
    }
    void TearDown() override
    {
        ::unsetenv("XDG_DESKTOP_DIR");
        ControlsFixture::TearDown();
    }
    // Puts a value into the section as if an earlier session had saved it. Each wide character is
    // cut to one char, so this works only for ASCII text; the keys, numbers and folder names used
    // here keep to that.
    void store(const char* key, const std::wstring& value)
    {
        System::IniFile& ini = *System::Config::iniFile;
        std::string text;
        for (wchar_t c : value)
            text += char(c);
        ini.addSection(Section).add(key, nullptr).text = text;
    }
    std::string stored(const char* key)
    {
        const System::IniFile::VALUE* v = System::Config::iniFile->getSection(Section).section().find(key);
        // The marker tells a key that was never written from one stored with an empty text.
        return v ? v->text : std::string("(none)");
    }
    // Builds the control and lays it out. The callback is attached before show(), because the
    // first navigation happens there and has to land in navigated as its first entry.
    std::unique_ptr<ExplorerControl> make()
    {
        auto explorer = std::make_unique<ExplorerControl>(box(), Section);
        explorer->onNavigate = [this](ExplorerControl& e) { navigated.push_back(e.folderPath); };
        show();
        return explorer;
    }
    std::vector<View::ColumnInfo> columns(ExplorerControl& e)
    {
        std::vector<View::ColumnInfo> list;
        EXPECT_TRUE(e.browser->getColumns(list));
        return list;
    }
    fs::path root;
    std::vector<std::wstring> navigated;
};
} // namespace

TEST_F(Explorer, NavigationStoresTheFolderAndTellsTheOwner)
{
    store("FolderPath", (root / "a").wstring());
    auto explorer = make();
    ASSERT_TRUE(explorer->initialized);
    ASSERT_TRUE(explorer->browser->isShown());
    EXPECT_EQ(explorer->folderPath, (root / "a").wstring());
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_TRUE(explorer->browser->open(L"inner")) << "a double click on a folder";
    EXPECT_EQ(explorer->folderPath, (root / "a" / "inner").wstring());
    EXPECT_EQ(navigated.back(), (root / "a" / "inner").wstring());
    EXPECT_FALSE(explorer->browser->open(L"clip.txt")) << "a file is no folder";
    // The destructor's save has to run before the section is read.
    explorer.reset();
    EXPECT_EQ(stored("FolderPath"), (root / "a" / "inner").string());
}

TEST_F(Explorer, AVanishedFolderShowsTheDesktop)
{
    store("FolderPath", (root / "gone").wstring());
    auto explorer = make();
    EXPECT_EQ(explorer->folderPath, (root / "desktop").wstring());
    EXPECT_EQ(ExplorerControl::desktopPath(), (root / "desktop").wstring());
    ::unsetenv("XDG_DESKTOP_DIR");
    EXPECT_FALSE(ExplorerControl::desktopPath().empty()) << "else the home folder";
}

TEST_F(Explorer, BrokenColumnListsGiveTheDefaultColumns)
{
    const std::wstring name = ExplorerControl::columnKey(View::Name), size = ExplorerControl::columnKey(View::Size),
                       type = ExplorerControl::columnKey(View::Type);
    // One stored column setup: the claimed count, the keys and the widths, and whether the view
    // should take it or fall back.
    struct Case {
        int count;
        std::wstring list, widths;
        bool stored;
    };
    // Each of the first three setups has one flaw: three columns with only two widths, a key that
    // names no known column, and a width that is not a number. One flaw discards the whole list,
    // not just the bad entry. The last setup is sound and comes back in its stored order, type
    // before name.
    for (const Case& c : {Case{3, name + L"," + size + L"," + type, L"200,80", false},
                          Case{2, name + L",{00000000-0000-0000-0000-000000000000} 3", L"200,80", false},
                          Case{2, name + L"," + type, L"200,x", false}, Case{2, type + L"," + name, L"90,210", true}}) {
        SCOPED_TRACE(std::string(c.list.begin(), c.list.end()));
        store("FolderPath", root.wstring());
        store("ColumnNum", std::to_wstring(c.count));
        store("ColumnList", c.list);
        store("ColumnWidth", c.widths);
        auto explorer = make();
        const std::vector<View::ColumnInfo> shown = columns(*explorer);
        if (c.stored) {
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[0].column, View::Type);
            EXPECT_EQ(shown[0].width, 90);
            EXPECT_EQ(shown[1].column, View::Name);
            EXPECT_EQ(shown[1].width, 210);
        } else {
            ASSERT_EQ(shown.size(), 3u);
            EXPECT_EQ(shown[0].column, View::Name);
            EXPECT_EQ(shown[1].column, View::Size);
            // No stored list names the modification date, so finding it here proves that the
            // defaults are shown and not a repaired version of the stored list.
            EXPECT_EQ(shown[2].column, View::DateModified);
            // The control's own count follows the fallback too: the second and third setups stored
            // 2, yet it ends at 3.
            EXPECT_EQ(explorer->columnNum, 3);
        }
    }
}

// In a narrow pane the heads and the dates show whole: columns without
// stored widths fit their contents (the name takes the rest of the pane)
// instead of opening at the view's own 100 pixels each, and a stored width
// narrower than its head is widened to it.
TEST_F(Explorer, HeadsAndDatesShowWholeInANarrowPane)
{
    const std::wstring keys = ExplorerControl::columnKey(View::Name) + L"," +
                              ExplorerControl::columnKey(View::Size) + L"," +
                              ExplorerControl::columnKey(View::DateModified);
    // The first round has no stored columns; the second stores widths of which the two of 10
    // pixels are meant to be too small for their heads.
    for (const std::wstring widths : {L"", L"40,10,10"}) {
        SCOPED_TRACE(std::string(widths.begin(), widths.end()));
        store("FolderPath", (root / "a").wstring());
        store("ColumnNum", widths.empty() ? L"0" : L"3");
        store("ColumnList", widths.empty() ? L"" : keys);
        store("ColumnWidth", widths);
        auto explorer = make();
        // The view is put straight into a rectangle 320 pixels wide, so the result does not hang
        // on the size of the fixture's panel.
        ASSERT_TRUE(explorer->browser->setRect(0, 0, 320, 300));
        const std::vector<Input::ExplorerHead> heads = Input::explorerHeads();
        ASSERT_EQ(heads.size(), 3u);
        for (const Input::ExplorerHead& head : heads) {
            const std::string title = System::wideToUtf8(head.title);
            // A needed width of 0 would let the next check pass without proving anything.
            EXPECT_GT(head.headNeeded, 0) << title;
            EXPECT_GE(head.width, head.headNeeded) << title << ": the head is cut by its own width";
            // Only fitted columns have to end inside the pane.
            if (widths.empty()) {
                EXPECT_LE(head.right, head.viewWidth) << title << ": the column runs past the pane";
            }
        }
        if (widths.empty()) {
            // The loop starts at 1 because the name column takes whatever is left and may be
            // narrower than its contents.
            for (size_t c = 1; c < heads.size(); ++c)
                EXPECT_GE(heads[c].width, heads[c].cellsNeeded) << System::wideToUtf8(heads[c].title);
        }
    }
}

TEST_F(Explorer, ViewSettingsFollowNavigationAndReachTheIniAsPropertyKeys)
{
    store("FolderPath", (root / "a").wstring());
    auto explorer = make();
    // The person switches to icons, sorts by size descending and shows type beside name.
    explorer->browser->setViewMode(1, 64);
    explorer->browser->setSort(View::Size, -1);
    explorer->browser->setColumns({{View::Name, 150}, {View::Type, 70}});
    EXPECT_TRUE(explorer->browseToPath((root / "b").wstring()));
    int mode = 0, icon = 0;
    ASSERT_TRUE(explorer->browser->getViewMode(mode, icon));
    EXPECT_EQ(mode, 1) << "the mode survives the navigation";
    EXPECT_EQ(icon, 64);
    explorer.reset();
    EXPECT_EQ(stored("FolderViewMode"), "1");
    EXPECT_EQ(stored("FolderIconSize"), "64");
    // A property key is written as a format id in braces, a space and a number. These three
    // columns share the id and differ in the number: 12 is size, 10 is name and 4 is type. The
    // list below joins such keys with commas in display order, and the widths follow the same
    // order, so 150 belongs to name and 70 to type.
    EXPECT_EQ(stored("SortColumn"), "{B725F130-47EF-101A-A5F1-02608C9EEBAC} 12");
    EXPECT_EQ(stored("SortDirection"), "-1");
    EXPECT_EQ(stored("ColumnNum"), "2");
    EXPECT_EQ(stored("ColumnList"), "{B725F130-47EF-101A-A5F1-02608C9EEBAC} 10,{B725F130-47EF-101A-A5F1-02608C9EEBAC} 4");
    EXPECT_EQ(stored("ColumnWidth"), "150,70");
    EXPECT_EQ(stored("FolderPath"), (root / "b").string());
}

TEST_F(Explorer, AnEmptyRectangleHidesTheViewWithoutDestroyingIt)
{
    store("FolderPath", root.wstring());
    auto explorer = make();
    // The raw pointer is kept for comparison: the view found after hiding and showing must be the
    // same object, not a new one.
    View* view = explorer->browser.get();
    ASSERT_TRUE(view->isShown());
    explorer->placeHeight = -100000; // the pane collapsed: no height left below the header
    show();
    EXPECT_EQ(explorer->visibleRect.height, 0);
    EXPECT_FALSE(view->isShown());
    EXPECT_EQ(explorer->browser.get(), view);
    // The height is restored before the visible flag is cleared, so the flag alone has to hide the
    // view this time.
    explorer->placeHeight = 0;
    explorer->visible = false;
    show();
    EXPECT_FALSE(view->isShown()) << "hidden pane";
    explorer->visible = true;
    show();
    EXPECT_TRUE(view->isShown());
    EXPECT_EQ(explorer->browser.get(), view) << "made once";
}

TEST_F(Explorer, ASaveThatFailsIsLoggedAndTheProgramGoesOn)
{
    TestKit::LogCapture log;
    store("FolderPath", root.wstring());
    // The view lives on the newest window, which goes first (a shut-down out of order).
    std::unique_ptr<Platform::Ui::Surface> other = Platform::Ui::Surface::create(L"other", "other");
    // The newest surface counts as the main one, so the view made next will live on it and die
    // with it.
    ASSERT_EQ(Platform::Ui::Surface::main(), other.get());
    auto explorer = make();
    ASSERT_TRUE(explorer->initialized);
    // The mode is set on the control only, never on the view, so a stored 6 can only have come
    // from the control's own field.
    explorer->folderViewMode = 6;
    other.reset();
    // Waiting lets the window's destruction be processed; the view must be gone before the control
    // tries to save from it.
    Input::wait();
    ASSERT_FALSE(explorer->browser->exists());
    // The destructor now asks a dead view for its state. An exception that left a destructor would
    // end the program through std::terminate, so the failure has to be caught and logged inside,
    // and the section is written all the same.
    explorer.reset();
    EXPECT_TRUE(log.contains("ERROR|Control::ExplorerControl::~ExplorerControl|")) << "logged, not thrown";
    EXPECT_EQ(stored("FolderViewMode"), "6") << "the section is still stored";
}
