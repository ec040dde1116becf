// The media reader dialog, driven for real over the input service with the
// built-in readers and two readers of the test's "*.tone" files: extension
// edits, moves from the context menu, the reader settings entry, and what OK
// applies (priorities, extension lists, emptied caches, reopened files).
#include "core/event_service.h"
#include "core/text.h"
#include "io/input/input_file.h"
#include "project/edit/update_section.h"
#include "tests/render/media_cache_fixture.h"
#include "tests/ui/dialogs/dialog_fixture.h"
#include "ui/menus/dialogs/input_plugin_dialog.h"

#include <condition_variable>
#include <thread>

using namespace DialogTest;
namespace Key = Platform::Ui::Key;
using Dialog::InputPluginDialog;
using Plugin::InputPlugin;
using CacheTest::toneTable;

namespace {

// A second reader of the same files, with settings of its own.
class ToneReaderB : public CacheTest::ToneReader {
public:
    // The capability bit is added to what the base reader already has, so this reader still reads
    // the tone files and is the one reader whose settings entry the dialog leaves enabled.
    ToneReaderB()
    {
        name = L"Tone B";
        capability |= CapabilitySetting;
    }
    // Records the call instead of opening a window; the settings test checks the count and the
    // owner once the dialog has closed.
    void showSetting(void* owner) override
    {
        ++settingShown;
        settingOwner = owner;
    }
    int settingShown = 0;
    void* settingOwner = nullptr;
};

// Fixture with the readers registered and their order noted. The names are taken once in SetUp and
// are not updated by moves, so positions looked up through them are those from before any move.
struct InputPlugins : CacheTest::CacheFixture {
    void SetUp() override
    {
        CacheFixture::SetUp();
        Ui::initializeApplication();
        // Registered after the readers already there, so Tone B stands last and Tone wins the
        // shared extension until a test changes the order or the lists.
        input->registerPlugin<ToneReaderB>();
        // Has to follow the registration, otherwise the extension maps would not take Tone B into
        // account.
        input->updateExtTypeList();
        for (const auto& reader : input->readers)
            names.push_back(reader->name);
        // The cast gives null for a missing name as well as for a wrong class, and the failed
        // assertion then keeps the test body from running.
        toneB = dynamic_cast<ToneReaderB*>(reader(L"Tone B"));
        ASSERT_TRUE(toneB);
    }
    void TearDown() override
    {
        // The driver and the chooser are shared by the whole process and capture locals of the
        // test by reference, so neither may stay installed after the test.
        Ui::setDialogDriver(nullptr);
        Window::PopupMenu::setChooser(nullptr);
        Window::ToolTips::get().release();
        CacheFixture::TearDown();
    }
    // The pointer is borrowed from the service's list. It is null for an unknown name, so callers
    // that dereference it at once must pass a registered one.
    InputPlugin* reader(const std::wstring& name)
    {
        for (const auto& r : input->readers)
            if (r->name == name)
                return r.get();
        return nullptr;
    }
    // Answers from the names noted in SetUp, not from the open list: after Tone B has been moved
    // to the top, this still gives its old line. An unknown name gives names.size(), one past the
    // last line.
    int line(const std::wstring& name) const
    {
        return int(std::find(names.begin(), names.end(), name) - names.begin());
    }
    // The failed assertion leaves just this helper, not the calling test, so the driver goes on
    // with its next step.
    static void clickCell(Dialog::DialogItemListViewBase* list, int line, int column,
                          int button = Ui::TestInput::Left)
    {
        int x = 0, y = 0;
        ASSERT_TRUE(Drive::listCellPoint(list->hwnd, line, column, x, y));
        Drive::listClick(list->hwnd, x, y, button);
    }
    static void clickOk(Ui::DialogHandle d) { Drive::click(Ui::findControl(d, Dialog::IdSubmit)); }
    // Has to be called before show(), because the driver runs while show() holds the dialog open.
    static void drive(Ui::DialogDriver driver) { Ui::setDialogDriver(std::move(driver)); }

    std::vector<std::wstring> names; // the readers in priority order
    // Borrowed; the service's reader list owns the object.
    ToneReaderB* toneB = nullptr;
};

} // namespace

TEST(InputPluginRules, ExtensionTextsKeepLettersDigitsCommasUnderscoresAndHyphens)
{
    // Characters that are not kept are dropped, not turned into commas: "MP4; .Mov" loses the
    // semicolon, the space and the dot and joins up as "mp4mov". Full-width letters and the
    // accented one go too, so "ÄVI" leaves "vi".
    const struct {
        const wchar_t* typed;
        const wchar_t* kept;
    } cases[] = {
        {L"MP4; .Mov", L"mp4mov"},   {L"avi, MKV", L"avi,mkv"}, {L"m2ts_x-1", L"m2ts_x-1"},
        {L"*.ｍｐ４", L""},           {L"", L""},                {L"ÄVI", L"vi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputPluginDialog::filterExt(c.typed, true), c.kept) << System::wideToUtf8(c.typed);
    EXPECT_EQ(InputPluginDialog::filterExt(L"Png,JPG", false), L"Png,JPG") << "shown as stored";
}

TEST_F(InputPlugins, ExtensionsTypedAreFilteredEnterCommitsAndAnEmptyTextRestoresTheFilters)
{
    // Set before the dialog exists, with capitals, to tell a list shown as stored from one run
    // through the typing filter.
    reader(L"Tone")->ext = L"Tone,Snd";
    InputPluginDialog dialog;
    std::vector<std::wstring> shownNames, shownExt, afterEnter, afterErase;
    bool openAfterEnter = false, fieldHiddenAfterEnter = false;
    drive([&](Ui::DialogHandle d) {
        auto* list = dialog.list;
        // The column has one editor control for every line, so the same handle serves the edit of
        // Tone and the later one of the AVI reader.
        Ui::ControlHandle field = list->columns[1].editor->hwnd;
        shownNames = Drive::listTexts(list->hwnd, 0);
        shownExt = Drive::listTexts(list->hwnd, 1);
        clickCell(list, line(L"Tone"), 1);
        Drive::replaceText(field, L"MP4; .Mov");
        Drive::key(field, Key::Return);
        openAfterEnter = Ui::dialogOpen(d);
        fieldHiddenAfterEnter = !Drive::controlVisible(field);
        afterEnter = Drive::listTexts(list->hwnd, 1);
        clickCell(list, line(L"AVI/AVI2 File Reader"), 1);
        // Each of these characters is filtered out, which makes the text as good as empty and
        // brings back the reader's own list.
        Drive::replaceText(field, L" . ;");
        // Clicking another cell ends the edit, as Enter did above.
        clickCell(list, 0, 0);
        afterErase = Drive::listTexts(list->hwnd, 1);
        clickOk(d);
    });
    ASSERT_TRUE(dialog.show());
    EXPECT_EQ(shownNames, names);
    // Readers not set below are expected to show an empty extension text.
    std::vector<std::wstring> expected(names.size());
    expected[size_t(line(L"Tone"))] = L"Tone,Snd"; // the user's list as stored, not lower-cased
    expected[size_t(line(L"Tone B"))] = L"tone";
    expected[size_t(line(L"AVI/AVI2 File Reader"))] = L"avi";
    expected[size_t(line(L"Wave File Reader"))] = L"wav";
    expected[size_t(line(L"Image file reader"))] = L"png,jpg,bmp,gif";
    EXPECT_EQ(shownExt, expected);
    EXPECT_TRUE(openAfterEnter) << "Enter commits the cell, not the dialog";
    EXPECT_TRUE(fieldHiddenAfterEnter);
    EXPECT_EQ(afterEnter[size_t(line(L"Tone"))], L"mp4mov");
    EXPECT_EQ(afterErase[size_t(line(L"AVI/AVI2 File Reader"))], L"avi") << "nothing left: the filter's list";

    EXPECT_EQ(reader(L"Tone")->ext, L"mp4mov");
    EXPECT_EQ(reader(L"AVI/AVI2 File Reader")->ext, L"") << "the filter's own list is stored as none";
    // Asserted first, since at() throws when the key is missing.
    ASSERT_TRUE(input->videoExtMap.count(L"mp4mov"));
    EXPECT_EQ(input->videoExtMap.at(L"mp4mov").front().get(), reader(L"Tone"));
    // The maps are rebuilt from the new lists, not added to, so an extension taken off a reader's
    // list has to disappear.
    EXPECT_FALSE(input->videoExtMap.count(L"snd"));
    EXPECT_EQ(input->videoExtMap.at(L"avi").front().get(), reader(L"AVI/AVI2 File Reader"));
    EXPECT_EQ(input->videoExtMap.at(L"tone").front().get(), toneB) << "Tone no longer lists tone";
}

TEST_F(InputPlugins, AReaderMovedToTheTopOpensItsFilesNextWithEveryCacheEmptied)
{
    const std::wstring path = L"/tmp/input-plugin-dialog.tone";
    addTone(path, {});
    auto opened = input->getInputFile(path, Plugin::InputService::TypeVideo);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->reader, reader(L"Tone"));
    // The test's own reference goes, so it cannot keep the file opened by Tone in use when the
    // path is opened again below.
    opened.reset();
    // An entry put in by hand gives the image cache something to lose: it must still be there
    // after Cancel and be gone after OK.
    caches->imageCache->cache.put(Cache::CacheKey{path, 0}, Media::ImageBuffer::create(Media::Format::B8G8R8A8Unorm, 1, 1),
                                  4);
    // Compared for inequality at the end; how far the number moves does not matter.
    const int generation = Plugin::InputService::mediaInfoGeneration.load();
    int edits = 0;
    // Expected to stay 0 through the cancelled dialog and to reach 1 after OK, although the change
    // of order renumbers several readers.
    Event::EventService::Get()->editChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++edits; });

    // Cancel first: the move is forgotten.
    InputPluginDialog cancelled;
    drive([&](Ui::DialogHandle d) {
        // The chooser stands in for the user: it returns the id of the item to run, here the first
        // one, which moves the line to the top.
        Window::PopupMenu::setChooser([](const Window::PopupMenu& m) { return m.item(0).id; });
        clickCell(cancelled.list, line(L"Tone B"), 0, Ui::TestInput::Right);
        Drive::keyToDialog(d, Key::Escape);
    });
    EXPECT_FALSE(cancelled.show());
    EXPECT_EQ(input->readers.back().get(), toneB);
    EXPECT_EQ(caches->imageCache->cache.size(), 1u);
    EXPECT_EQ(edits, 0);

    // A new dialog starts from the service's order, which Cancel left alone, so the old position
    // of Tone B is valid again.
    InputPluginDialog dialog;
    std::vector<std::wstring> afterTop, afterBottom;
    drive([&](Ui::DialogHandle d) {
        auto* list = dialog.list;
        Window::PopupMenu::setChooser([](const Window::PopupMenu& m) { return m.item(0).id; });
        clickCell(list, line(L"Tone B"), 0, Ui::TestInput::Right);
        afterTop = Drive::listTexts(list->hwnd, 0);
        Window::PopupMenu::setChooser([](const Window::PopupMenu& m) { return m.item(1).id; });
        clickCell(list, 1, 0, Ui::TestInput::Right); // the first reader, now second
        afterBottom = Drive::listTexts(list->hwnd, 0);
        clickOk(d);
    });
    ASSERT_TRUE(dialog.show());
    // The expected order is built in two steps. With readers r0, r1, ... and Tone B last, the move
    // to the top gives B, r0, r1, ...; moving the second line to the bottom then gives B, r1, ...,
    // r0.
    std::vector<std::wstring> expected = names;
    expected.erase(expected.begin() + line(L"Tone B"));
    expected.insert(expected.begin(), L"Tone B");
    EXPECT_EQ(afterTop, expected);
    expected.push_back(expected[1]);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(afterBottom, expected);

    std::vector<std::wstring> order;
    // Priorities are the positions in the new order, counted from 0 without gaps.
    for (size_t i = 0; i < input->readers.size(); ++i) {
        order.push_back(input->readers[i]->name);
        EXPECT_EQ(input->readers[i]->priority, int(i));
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(input->videoExtMap.at(L"tone").front().get(), toneB);
    EXPECT_EQ(caches->imageCache->cache.size(), 0u);
    {
        // The map is shared with the service, so it is read under its mutex, and the block gives
        // the lock up before getInputFile is called below.
        std::lock_guard lock(input->fileCache.mutex);
        EXPECT_TRUE(input->fileCache.map.empty());
    }
    EXPECT_NE(Plugin::InputService::mediaInfoGeneration.load(), generation);
    EXPECT_EQ(edits, 1) << "one transaction";
    auto reopened = input->getInputFile(path, Plugin::InputService::TypeVideo);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->reader, toneB);
}

TEST_F(InputPlugins, ReaderSettingsAreGreyedForReadersWithoutThemAndResetRestoresTheFilter)
{
    // A list that differs from the reader's own, so that the reset has something to undo.
    toneB->ext = L"x,y";
    InputPluginDialog dialog;
    std::map<std::wstring, bool> enabled;
    std::wstring toneBExt;
    void* listControl = nullptr;
    drive([&](Ui::DialogHandle d) {
        auto* list = dialog.list;
        listControl = list->hwnd;
        // Only looks at the item; chooses nothing.
        for (const std::wstring& name : names) {
            // The chooser refers to the loop's name, so it is good for this round's click alone
            // and is replaced before the next one.
            Window::PopupMenu::setChooser([&](const Window::PopupMenu& m) {
                EXPECT_EQ(m.item(InputPluginDialog::SettingItem).text, L"プラグインの設定");
                enabled[name] = m.item(InputPluginDialog::SettingItem).enabled;
                return 0;
            });
            clickCell(list, line(name), 0, Ui::TestInput::Right);
        }
        Window::PopupMenu::setChooser(
            [](const Window::PopupMenu& m) { return m.item(InputPluginDialog::SettingItem).id; });
        clickCell(list, line(L"Tone B"), 0, Ui::TestInput::Right);
        clickCell(list, line(L"Wave File Reader"), 0, Ui::TestInput::Right); // greyed: nothing runs
        // The item at position 3 puts the reader's own extension list back.
        Window::PopupMenu::setChooser([](const Window::PopupMenu& m) { return m.item(3).id; });
        clickCell(list, line(L"Tone B"), 0, Ui::TestInput::Right);
        toneBExt = Drive::listTexts(list->hwnd, 1)[size_t(line(L"Tone B"))];
        clickOk(d);
    });
    ASSERT_TRUE(dialog.show());
    // Holds for exactly one reader, the one that added the setting capability in its constructor.
    for (const std::wstring& name : names)
        EXPECT_EQ(enabled[name], name == L"Tone B") << System::wideToUtf8(name);
    EXPECT_EQ(toneB->settingShown, 1);
    EXPECT_EQ(toneB->settingOwner, listControl) << "the list is the owner";
    EXPECT_EQ(toneBExt, L"tone");
    // The cell shows "tone", but a list equal to the reader's own is stored as an empty text.
    EXPECT_EQ(toneB->ext, L"");
}

TEST_F(InputPlugins, TheApplyAndTheNextEditWaitForNoLoadUnderWayWhoseValueIsNotKept)
{
    const std::wstring path = L"/tmp/input-plugin-dialog-held.tone";
    addTone(path, {});
    const Cache::CacheKey key{path, 0};
    // Shut before the preload starts; with the gate open the read could be over before the dialog
    // is even shown.
    closeGate();
    caches->imageCache->preloadImage(path);
    toneTable().readStarted.wait(); // read by Tone, held in its read
    // Opens the gate if the apply waits for the read: the test then fails
    // instead of hanging.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false, openedByGuard = false;
    // Waits up to 20 seconds for done. The predicate makes a wake-up without done go on waiting,
    // and a wait that runs out opens the gate so that a blocked apply can finish.
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
            openedByGuard = true;
            openGate();
        }
    });

    InputPluginDialog dialog;
    // Moves Tone B to the top and confirms while Tone's read is still held, so the order changes
    // underneath a running load.
    drive([&](Ui::DialogHandle d) {
        Window::PopupMenu::setChooser([](const Window::PopupMenu& m) { return m.item(0).id; });
        clickCell(dialog.list, line(L"Tone B"), 0, Ui::TestInput::Right);
        clickOk(d);
    });
    ASSERT_TRUE(dialog.show());
    {
        // The section ends with the block, so the edit is complete before the running reads are
        // counted.
        Edit::UpdateSection update(*edit);
        update.notifyEdit = true;
    }
    // Has to be taken before the gate opens: 1 means that Tone's read is still held at this point.
    const int stillReading = toneTable().readingVideo.load();
    {
        // Set under the mutex the guard waits with, so the guard cannot miss the change between
        // testing done and going to sleep.
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    // Joined before openedByGuard is read, which therefore needs no lock, and before the locals
    // used by the thread go away.
    guard.join();
    EXPECT_FALSE(openedByGuard) << "the apply waited for the read under way";
    EXPECT_EQ(stillReading, 1) << "the apply and the edit after it ended beside the held read";
    EXPECT_EQ(caches->imageCache->cache.size(), 0u);

    // Now the held read may end. Waiting for the loads first makes sure that its result has been
    // dealt with before the cache is searched.
    openGate();
    caches->imageCache->cache.waitForLoads();
    EXPECT_FALSE(caches->imageCache->cache.find(key)) << "a picture read in the old order is not kept";
    EXPECT_TRUE(caches->imageCache->getImage(path));
    EXPECT_EQ(toneTable().videoReads.load(), 2) << "read again, in the new order";
    auto reopened = input->getInputFile(path, Plugin::InputService::TypeVideo);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->reader, toneB);
}
