// The input service: readers by extension and priority, the dialog filters,
// track prefixes, the open-file cache and the texts of its failures. An
// in-test reader stands for the readers whose behaviour a case needs.
#include "core/config.h"
#include "core/ini_file.h"
#include "core/load_deferral.h"
#include "core/report.h"
#include "core/text.h"
#include "io/input/image_file_reader.h"
#include "io/input/input_file.h"
#include "io/input/input_plugin.h"
#include "io/input/input_service.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "media/image_service.h"
#include "platform/ui/application.h"
#include "tests/io/io_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace IoTest;
using Plugin::InputFile;
using Plugin::InputPlugin;
using Plugin::InputService;

namespace {

// Answers by the file name: "video…" 10 frames, "audio…" sound only, "both…",
// "still…" one frame, "none…" declines, "throw…" fails. Counts its opens.
class ProbeReader : public InputPlugin {
public:
    // Offers one extension for video and sound alike; what a file holds is decided per open by the
    // flags openFile() sets, so one reader can serve every kind of answer.
    ProbeReader()
    {
        name = L"Probe";
        // The length 36 is given because the text has NULs inside: 23 characters of label, a NUL,
        // 11 of patterns and a last NUL. Without it the string would end at the first NUL and lose
        // the patterns.
        fileFilter = std::wstring(L"ProbeFile (*.prb;*.prq)\0*.prb;*.prq\0", 36);
        capability = CapabilityVideo | CapabilityAudio;
    }
    // The open is counted and its thread, path and track are noted before the name is judged, so a
    // declined or a throwing open counts too. The cases rely on that: "/frame/none.prb" is one of
    // the 26 opens they expect.
    std::shared_ptr<InputFile> openFile(const std::wstring& path, int track) override
    {
        ++opens;
        {
            // Opens may come from loading threads while the test's own thread runs, so the list is
            // locked and the counter is atomic.
            std::lock_guard lock(threadsMutex);
            openedOn.push_back(std::this_thread::get_id());
        }
        lastPath = path;
        lastTrack = track;
        // With no slash in the path, npos + 1 wraps to 0 and the whole path is the base name;
        // "/m/none.prb" gives "none.prb".
        const std::wstring base = path.substr(path.find_last_of(L'/') + 1);
        auto file = std::make_shared<InputFile>();
        // Null means "not mine" and lets the service ask the next reader for the extension, while
        // the exception below carries a failure text of its own.
        if (base.starts_with(L"none"))
            return nullptr;
        if (base.starts_with(L"throw"))
            throw std::runtime_error("probe failure");
        // "both" passes this test and the one for sound, so its file gets both flags. Ten frames
        // make it a real video; the one frame of "still" is what keeps a file out of the open-file
        // cache.
        if (base.starts_with(L"video") || base.starts_with(L"both"))
            file->flags |= InputFile::FlagVideo, file->frameCount = 10;
        if (base.starts_with(L"audio") || base.starts_with(L"both"))
            file->flags |= InputFile::FlagAudio;
        if (base.starts_with(L"still"))
            file->flags |= InputFile::FlagVideo, file->frameCount = 1;
        return file;
    }
    std::atomic<int> opens{0};
    std::mutex threadsMutex;
    std::vector<std::thread::id> openedOn; // the thread of each open
    std::wstring lastPath;
    int lastTrack = -1;
};

// The constructor throws, so registration fails before there is a reader to add; openFile() is
// never reached.
struct ThrowingReader : InputPlugin {
    ThrowingReader() { throw std::runtime_error("cannot start"); }
    std::shared_ptr<InputFile> openFile(const std::wstring&, int) override { return nullptr; }
};

class InputServiceTest : public ::testing::Test {
protected:
    // The probe is found as the last reader because it was registered just before, after the
    // readers the service brought along. The extension maps are rebuilt afterwards, so that prb
    // and prq lead to it.
    void SetUp() override
    {
        Platform::Ui::initializeApplication();
        services.acquire<Media::ImageService>();
        input = services.acquire<InputService>();
        input->registerPlugin<ProbeReader>();
        probe = static_cast<ProbeReader*>(input->readers.back().get());
        input->updateExtTypeList();
    }
    // Sets the limit and trims under one hold of the cache's mutex, so that no other thread meets
    // the new limit with the old entries. A limit of 0 keeps nothing.
    void setLimit(int limit)
    {
        std::lock_guard lock(input->fileCache.mutex);
        input->fileCache.limit = limit;
        input->trimFileHandleCache();
    }
    // Goes through openFile(), which throws with the full text, where getInputFile() answers the
    // same failures with null. Type 1 asks for video and type 2 for sound.
    std::string openError(const std::wstring& name, int type)
    {
        return TestKit::errorText([&] { input->openFile(name, type); });
    }
    // Compares the text of the name, not the pointer. The result is borrowed from the list:
    // sorting the readers leaves it valid, clearing them does not. Null when no reader has the
    // name.
    InputPlugin* reader(const wchar_t* name)
    {
        for (auto& r : input->readers)
            if (r->name == name)
                return r.get();
        return nullptr;
    }

    // Members go in reverse order, so the scratch buffers are destroyed before the services. The
    // two pointers below are borrowed and own nothing.
    System::ServiceStack services;
    Cache::ScratchBuffers scratch;
    InputService* input = nullptr;
    ProbeReader* probe = nullptr;
};

// Gives "label (patterns)", a NUL, the patterns and two NULs. The service's own strings hold one
// NUL at the end, the second being the terminator of the string itself, so the cases append one
// before they compare.
std::wstring filter(const std::wstring& label, const std::wstring& patterns)
{
    return label + L" (" + patterns + L")" + std::wstring(1, L'\0') + patterns + std::wstring(2, L'\0');
}

} // namespace

TEST(InputPluginSettings, ARenamedReaderReadsTheSectionOfItsFormerNameUntilItHasItsOwn)
{
    struct Renamed : InputPlugin {
        Renamed()
        {
            name = L"New name";
            formerName = L"Old name";
        }
        std::shared_ptr<InputFile> openFile(const std::wstring&, int) override { return nullptr; }
    };
    // The old section alone gives 7 and png. With both sections the new one's 3 wins over the old
    // 7. With neither, the priority is the 1 handed to attachConfig() and the extension list stays
    // empty.
    struct Case {
        const char* ini;
        int priority;
        const wchar_t* ext;
    } cases[] = {
        {"[Input.Old name]\r\npriority=7\r\next=png\r\n", 7, L"png"},
        {"[Input.Old name]\r\npriority=7\r\n[Input.New name]\r\npriority=3\r\n", 3, L""},
        {"", 1, L""},
    };
    for (const Case& c : cases) {
        // A fresh ini for each case: the section saved by the reader of the case before would
        // otherwise be found under the new name and hide the old one.
        System::Config::iniFile = std::make_shared<System::IniFile>();
        System::Config::iniFile->loadText(c.ini, L"test", false);
        {
            // The inner block ends the reader's life before the section is looked for, since the
            // reader saves when it is destroyed.
            Renamed reader;
            // Called once the constructor has set both names, as they choose the section to read.
            reader.attachConfig(1);
            EXPECT_EQ(reader.priority, c.priority) << c.ini;
            EXPECT_EQ(reader.ext, c.ext) << c.ini;
        }
        // Saved under the new name when the reader goes.
        EXPECT_TRUE(System::Config::iniFile->getSection("Input.New name").exists()) << c.ini;
    }
    // The ini is global, so it is dropped here and does not reach the cases that run later.
    System::Config::iniFile.reset();
}

TEST_F(InputServiceTest, ReadersByExtensionAndPriorityAndTheFilters)
{
    ASSERT_EQ(input->readers.size(), 4u);
    const wchar_t* names[] = {L"Image file reader", L"AVI/AVI2 File Reader", L"Wave File Reader", L"Probe"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(input->readers[size_t(i)]->name, names[i]);
        // Without settings a reader's priority is its place in the order of registration, 0 to 3.
        EXPECT_EQ(input->readers[size_t(i)]->priority, i);
        EXPECT_EQ(input->readers[size_t(i)]->sectionName, "Input." + System::wideToUtf8(names[i]));
    }
    // Built into the filter strings with their own NUL terminator, as dialogs take them.
    EXPECT_EQ(input->videoFilter + L'\0', filter(L"VideoFile", L"*.avi;*.bmp;*.gif;*.jpg;*.png;*.prb;*.prq"));
    // The patterns are sorted and each stands once. Files of the AVI reader and the probe are
    // listed for video and for sound, wav for sound only, and pictures for video and for images.
    EXPECT_EQ(input->audioFilter + L'\0', filter(L"AudioFile", L"*.avi;*.prb;*.prq;*.wav"));
    EXPECT_EQ(input->imageFilter + L'\0', filter(L"ImageFile", L"*.bmp;*.gif;*.jpg;*.png"));
    EXPECT_EQ(input->videoExtMap.at(L"avi").front().get(), reader(L"AVI/AVI2 File Reader"));
    EXPECT_FALSE(input->videoExtMap.count(L"wav"));

    // A reader's own list, the user's list, and a list equal to its own again.
    InputPlugin* image = reader(L"Image file reader");
    EXPECT_EQ(image->getExtList(), (std::vector<std::wstring>{L"png", L"jpg", L"bmp", L"gif"}));
    EXPECT_FALSE(input->imageExtMap.count(L"jpeg"));
    image->setExtList(L"jpg,jpeg,JPE");
    EXPECT_EQ(image->ext, L"jpg,jpeg,JPE");
    // The probe reader comes before the AVI reader for its files.
    probe->setExtList(L"avi");
    // Lower numbers come first, so -1 goes ahead of the image reader's 0. After the rebuild below
    // the readers stand in this order and the maps follow the new lists.
    probe->priority = -1;
    input->updateExtTypeList();
    EXPECT_TRUE(input->imageExtMap.count(L"jpeg"));
    EXPECT_TRUE(input->imageExtMap.count(L"JPE")); // as typed: looked-up extensions are lower-case
    EXPECT_EQ(openError(L"x.JPE", 1).substr(0, 19), "not supported file.");
    EXPECT_EQ(input->readers.front().get(), probe);
    ASSERT_EQ(input->videoExtMap.at(L"avi").size(), 2u);
    EXPECT_EQ(input->videoExtMap.at(L"avi")[0].get(), probe);
    // The probe's new list replaced its own, so prb and prq are gone, and avi is listed once
    // although two readers now take it.
    EXPECT_EQ(input->audioFilter + L'\0', filter(L"AudioFile", L"*.avi;*.wav"));
    // Declined by the probe, the file goes on to the AVI reader (which cannot read it).
    EXPECT_EQ(openError(L"/nowhere/none.avi", 1).substr(0, 18), "can not open file.");
    // One open shows that the probe was asked first and declined, rather than being passed over.
    EXPECT_EQ(probe->opens, 1);
    // An empty ext stands for the reader's own list, so the same four extensions in the same order
    // are stored as nothing, just as an empty list is.
    image->setExtList(L"png,jpg,bmp,gif");
    EXPECT_EQ(image->ext, L"");
    image->setExtList(L"");
    EXPECT_EQ(image->ext, L"");

    // The probe and image pointers must not be used from here on, as their readers are let go.
    input->readers.clear();
    input->updateExtTypeList();
    // With no patterns the string keeps its form: the label with empty brackets, a NUL, nothing,
    // and a NUL.
    EXPECT_EQ(input->videoFilter, std::wstring(L"VideoFile ()") + std::wstring(2, L'\0'));
}

TEST_F(InputServiceTest, TrackPrefixes)
{
    struct Case {
        const wchar_t* name;
        int track; // -1: "invalid track index."
    };
    // The track is the character after the colon minus '0': ':' is 58 - 48 = 10 and 'b' is 98 - 48
    // = 50, the highest allowed. 'c' gives 51 and '/' gives -1, both out of range, and a lone
    // colon has no character to read.
    const Case cases[] = {{L"both.prb", 0}, {L":0both.prb", 0}, {L":1both.prb", 1}, {L"::both.prb", 10},
                          {L":bboth.prb", 50}, {L":cboth.prb", -1}, {L":/both.prb", -1}, {L":", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(System::wideToUtf8(c.name));
        if (c.track < 0) {
            const std::string error = openError(c.name, 1);
            EXPECT_EQ(error.substr(0, 20), "invalid track index.");
            // The note quotes the name as it was asked for, prefix included, though a reader is
            // given the path without it.
            EXPECT_NE(error.find("[Note]\n" + System::wideToUtf8(c.name) + "\n"), std::string::npos);
            EXPECT_FALSE(input->getInputFile(c.name, 1));
            continue;
        }
        ASSERT_TRUE(input->getInputFile(c.name, 1));
        EXPECT_EQ(probe->lastPath, L"both.prb");
        EXPECT_EQ(probe->lastTrack, c.track);
    }
    // A name with its track prefix and without are cache entries of their own.
    EXPECT_EQ(probe->opens, 5);
    // Without this, names opened above would come from the cache and lastTrack would keep the
    // value of an earlier open, such as 50 from ":bboth.prb".
    input->clearFileCache();
    for (unsigned track = 0; track <= 50; ++track) {
        const std::wstring name = InputService::MakeMultiTrackFileName(L"both.prb", track);
        ASSERT_TRUE(input->getInputFile(name, 2));
        EXPECT_EQ(probe->lastTrack, int(track));
    }
    EXPECT_EQ(InputService::MakeMultiTrackFileName(L"a", 10), L"::a");
    // 51 is the first track that no prefix can express, so it is refused when the name is made and
    // not only when it is opened.
    EXPECT_EQ(TestKit::errorText([] { InputService::MakeMultiTrackFileName(L"a", 51); }).substr(0, 19),
              "invalid track index");
}

TEST_F(InputServiceTest, OpenFailuresAreWordedWithThePathAndPlace)
{
    struct Case {
        const wchar_t* name;
        int type;
        const char* message;
    };
    // No reader knows xyz. The wave reader knows wav, but not for video, so the text is the same.
    // "none" has a reader that declines, "audio" and "video" open but lack the kind asked for, and
    // "throw" passes on the reader's own text.
    const Case cases[] = {
        {L"/m/a.xyz", 1, "not supported file."}, {L"/m/a.wav", 1, "not supported file."},
        {L"/m/none.prb", 2, "can not open file."}, {L"/m/audio.prb", 1, "file is no video."},
        {L"/m/video.prb", 2, "file is no audio."},   {L"/m/throw.prb", 1, "probe failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(System::wideToUtf8(c.name));
        const std::string error = openError(c.name, c.type);
        EXPECT_EQ(error.substr(0, std::strlen(c.message)), c.message);
        // The other messages are the service's own and are compared whole; for the reader's
        // exception only the start is checked.
        if (std::string(c.message) != "probe failure") {
            EXPECT_EQ(error, std::string(c.message) + "\n\n[Note]\n" + System::wideToUtf8(c.name) +
                                 "\n\n[Place]\nPlugin::InputService::openFile()");
        }
        // The same failure through getInputFile() is a null and no exception.
        EXPECT_FALSE(input->getInputFile(c.name, c.type));
    }
    EXPECT_FALSE(input->getInputFile(L"", 1));
}

TEST_F(InputServiceTest, AFileThatFailedIsOpenedAgainOnceItChanged)
{
    input->registerPlugin<Plugin::ImageFileReader>();
    input->updateExtTypeList();
    // The picture is made under another name, so that at first nothing exists at the path asked
    // for.
    const std::string away = tempPath("away.png"), path = tempPath("picture.png");
    ASSERT_EQ(TestKit::runCommand("convert -size 4x2 xc:red '" + away + "'"), 0);
    const std::wstring name = widePath(path);
    // Counts the log lines that announce an open of this path. The null results alone could not
    // tell a remembered failure from a second try.
    auto attempts = [&](const TestKit::LogCapture& log) {
        const std::string opening = "open media file [" + path + "]";
        return std::ranges::count_if(log.lines(),
                             [&](const std::string& line) { return line.find(opening) != std::string::npos; });
    };
    {
        // Renamed away: the failure is tried and reported once, however often the file is asked for.
        TestKit::LogCapture log;
        EXPECT_FALSE(input->getInputFile(name, InputService::TypeVideo));
        EXPECT_FALSE(input->getInputFile(name, InputService::TypeVideo));
        EXPECT_EQ(attempts(log), 1);
    }
    // Back under its name: asked for again, it opens.
    ASSERT_EQ(std::rename(away.c_str(), path.c_str()), 0);
    std::shared_ptr<InputFile> file = input->getInputFile(name, InputService::TypeVideo);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->width, 4);
    // Rewritten into something no reader takes and back: each change is tried once.
    IoTest::writeBytes(path, "not a picture");
    // The file opened before is still held here, yet the request fails: what counts is the present
    // content on disk.
    EXPECT_FALSE(input->getInputFile(name, InputService::TypeVideo));
    ASSERT_EQ(TestKit::runCommand("convert -size 6x2 xc:blue '" + path + "'"), 0);
    file = input->getInputFile(name, InputService::TypeVideo);
    ASSERT_TRUE(file);
    // The new width tells this picture from the first, which was 4 wide.
    EXPECT_EQ(file->width, 6);
}

TEST_F(InputServiceTest, OpenFileCacheKeepsTheMostRecentlyUsed)
{
    struct Case {
        int limit;
        int opens; // of the sequence below
    };
    // At limit 1 only the second A is a hit, which leaves 5 opens. At limit 2, A, B and C are
    // opened once each: C pushes out B, because A was used since. Dropping the oldest entry
    // instead would lose A and cost a fourth open.
    const wchar_t* sequence[] = {L"videoA.prb", L"videoA.prb", L"videoB.prb", L"videoA.prb", L"videoC.prb", L"videoA.prb"};
    for (const Case& c : {Case{0, 6}, Case{1, 5}, Case{2, 3}}) {
        SCOPED_TRACE(c.limit);
        input->clearFileCache();
        setLimit(c.limit);
        probe->opens = 0;
        for (const wchar_t* name : sequence)
            EXPECT_TRUE(input->getInputFile(name, 1)); // returned whether kept or not
        EXPECT_EQ(probe->opens, c.opens);
        // Each kept file costs 1, and the sequence has three different names, so the sum is 0, 1
        // and 2 for the three limits.
        EXPECT_EQ(input->fileCache.costSum, std::min(c.limit, 3));
    }
    // Room enough that nothing below is dropped for want of space.
    setLimit(20);
    probe->opens = 0;
    // Still pictures are not kept; sound-only files are, and stay sound-only for video requests.
    input->getInputFile(L"still.prb", 1);
    input->getInputFile(L"still.prb", 1);
    EXPECT_EQ(probe->opens, 2);
    EXPECT_TRUE(input->getInputFile(L"audio.prb", 2));
    EXPECT_FALSE(input->getInputFile(L"audio.prb", 1));
    EXPECT_TRUE(input->getAnyInputFile(L"audio.prb"));
    // Two opens of the still picture and one of the sound file: the refused video request and the
    // one for any kind were answered from the cache.
    EXPECT_EQ(probe->opens, 3);
    // A file dropped by the cache stays open for those who hold it.
    auto held = input->getInputFile(L"videoZ.prb", 1);
    input->clearFileCache();
    EXPECT_EQ(input->fileCache.costSum, 0);
    // A count of 1 shows that the cache gave up its own reference and the caller's is the last. As
    // it is still held, the file opened next cannot take its address, which makes the comparison
    // below sound.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_NE(input->getInputFile(L"videoZ.prb", 1), held);

    // Opens are serialised: threads asking for one name at once open it once.
    probe->opens = 0;
    std::vector<std::thread> threads;
    // The name has not been used before, so the first thread to get through must open it and the
    // other seven must find its result.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { input->getInputFile(L"bothT.prb", 2); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(probe->opens, 1);
}

// A frame of more files than the open-file cache keeps: its attempts never
// open a file where they are (a render attempt holds the project), not even
// its last ones, which wait where they miss for everything else. What an
// attempt was given is held for the attempts after it, so the second finds
// every file, a file that failed included, without opening it again.
TEST_F(InputServiceTest, ARenderAttemptNeverOpensInPlaceAndTheNextFindsWhatItsFrameWasGiven)
{
    // 25 videos and one declined file exceed the limit of 20, so the cache alone could not serve
    // the whole frame a second time.
    setLimit(20);
    std::vector<std::wstring> names;
    for (int i = 0; i < 25; ++i)
        names.push_back(L"/frame/video" + std::to_wstring(i) + L".prb");
    names.push_back(L"/frame/none.prb");
    struct Case {
        int deferring; // attempts that defer their misses before the first that waits where it misses
    };
    // With 4, both expected attempts defer their misses; with 0, the first already waits where it
    // misses. The outcome has to be the same.
    for (const Case c : {Case{4}, Case{0}}) {
        SCOPED_TRACE(c.deferring);
        input->clearFileCache();
        {
            std::lock_guard lock(probe->threadsMutex);
            probe->openedOn.clear();
        }
        probe->opens = 0;
        std::vector<std::unique_ptr<System::LoadDeferral>> attempts;
        int found = 0;
        // The bound of 10 ends the loop if attempts never become complete; the size check after it
        // then fails.
        while (attempts.size() < 10) {
            attempts.push_back(std::make_unique<System::LoadDeferral>(int(attempts.size()) < c.deferring));
            System::LoadDeferral& attempt = *attempts.back();
            // The link is a plain pointer to the attempt before. The vector owns the attempts
            // through unique_ptr, so they stay where they are when it grows, and all live until
            // the case is done.
            attempt.earlier = attempts.size() > 1 ? attempts[attempts.size() - 2].get() : nullptr;
            // Counted anew for each attempt, so that only the last one, which should find
            // everything, is judged.
            found = 0;
            {
                // The attempt applies to requests made inside this block only; waiting for its
                // loads comes after the scope has ended.
                System::LoadDeferral::Scope scope(&attempt);
                for (const std::wstring& name : names)
                    found += input->getInputFile(name, 1) != nullptr;
            }
            if (!attempt.incomplete())
                break;
            ASSERT_TRUE(attempt.waitAll());
        }
        EXPECT_EQ(attempts.size(), 2u) << "the attempt after the first did not find what the first was given";
        EXPECT_EQ(found, 25);
        // One open for each of the 26 names, the declined one included: its failure too was handed
        // on to the second attempt.
        EXPECT_EQ(probe->opens, 26) << "a file was opened again";
        std::lock_guard lock(probe->threadsMutex);
        for (std::thread::id thread : probe->openedOn)
            EXPECT_NE(thread, std::this_thread::get_id()) << "an attempt opened a file where it is";
    }
}

TEST_F(InputServiceTest, RegistrationFailureIsReportedAndTheOthersWork)
{
    std::vector<std::string> shown;
    System::Report::Sink sink;
    // Collects the messages in place of showing them. The lambda refers to a local vector, so the
    // sink is reset before the case returns.
    sink.error = [&](const std::string& message) {
        shown.push_back(message);
        return 0;
    };
    System::Report::setSink(sink);
    input->registerPlugin<ThrowingReader>();
    System::Report::setSink({});
    ASSERT_EQ(shown.size(), 1u);
    // The text names the C++ type, since a reader that was never built has no name to give, and
    // the exception's own words follow after an empty line.
    EXPECT_EQ(shown[0], "failed to register input plugin. [(anonymous namespace)::ThrowingReader]\n\ncannot start");
    EXPECT_EQ(input->readers.size(), 4u);
    // A failed registration does not advance the count either.
    EXPECT_EQ(input->registrationCount, 4);
}

TEST_F(InputServiceTest, TimeToFrameRoundsAndLimits)
{
    InputFile file;
    file.frameCount = 100;
    file.rate = 30000;
    file.scale = 1001;
    struct Case {
        double seconds;
        int frame;
    };
    // At 30000/1001 frames a second, 1.0 s is frame 29.97 and rounds to 30. -0.2 s would be -6 and
    // is raised to 0; 1000 s would be 29970 and is cut to the last frame, 99. Infinity is cut in
    // the same way, and a NaN gives 0.
    for (const Case& c : {Case{0, 0}, Case{1.0, 30}, Case{-0.2, 0}, Case{1000, 99},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0},
                          Case{std::numeric_limits<double>::infinity(), 99}}) {
        EXPECT_EQ(file.timeToFrame(c.seconds), c.frame) << c.seconds;
    }
    file.rate = 2;
    file.scale = 1;
    // Halves go up: rounding to the even number would give 0 here.
    EXPECT_EQ(file.timeToFrame(0.25), 1); // 0.5 frames
    EXPECT_EQ(file.timeToFrame(0.75), 2); // 1.5 frames
    EXPECT_EQ(file.timeToFrame(0.7), 1);
    file.frameCount = 0;
    // With no frames the last index would be -1; the result still does not fall below 0.
    EXPECT_EQ(file.timeToFrame(3), 0);
    // A plain InputFile has no content of its own, so both reads throw until a reader's file class
    // overrides them.
    EXPECT_EQ(TestKit::errorText([&] { file.readVideo(0); }).substr(0, 14), "not implement.");
    EXPECT_EQ(TestKit::errorText([&] { file.readAudio(0); }).substr(0, 14), "not implement.");
}

TEST_F(InputServiceTest, StillPicturesAreOneFrameVideos)
{
    const auto paths = makeMedia("-f lavfi -i testsrc2=s=40x30", {{"still.png", "-frames:v 1"},
                                                                  {"still.bmp", "-frames:v 1"},
                                                                  {"still.gif", "-frames:v 1"},
                                                                  {"still.jpg", "-frames:v 1 -q:v 2"}});
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        auto file = input->getInputFile(widePath(paths[i]), 1);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->flags, InputFile::FlagVideo);
        EXPECT_EQ(file->frameCount, 1);
        EXPECT_EQ(file->rate, 1u);
        EXPECT_EQ(file->scale, 1u);
        EXPECT_EQ(file->pixelFormat, 28);
        EXPECT_EQ(file->width, 40);
        EXPECT_EQ(file->height, 30);
        // At one frame a second 12.7 s would round to 13, but the only frame is 0.
        EXPECT_EQ(file->timeToFrame(12.7), 0);
        // ImageMagick's decode, on the same JPEG library for JPEG.
        ASSERT_EQ(TestKit::runCommand("convert '" + paths[i] + "' -depth 8 'rgba:" + paths[i] + ".rgba'"), 0);
        // Frame 5 lies past the single frame and still gives the picture. All four bytes of a
        // pixel are compared, and a difference of 1 is allowed for rounding between decoders.
        EXPECT_LE(pictureDifference(*file->readVideo(5), readBytes(paths[i] + ".rgba"), 4, 4), 1);
        EXPECT_FALSE(input->getInputFile(widePath(paths[i]), 2));
    }
    // A picture the decoder rejects is no file.
    writeBytes(tempPath("broken.png"), "\x89PNG not really");
    // The extension finds the image reader and the bytes begin like a PNG, so it is the decoding
    // that fails.
    EXPECT_FALSE(input->getInputFile(widePath(tempPath("broken.png")), 1));
    // Sound files are found for any media kind.
    const auto wav = makeMedia(audioSource(1, 8000, 1), {{"tone.wav", ""}});
    // The wave reader serves sound only, so the video request is refused while the request for any
    // kind finds it.
    EXPECT_FALSE(input->getInputFile(widePath(wav[0]), 1));
    auto any = input->getAnyInputFile(widePath(wav[0]));
    ASSERT_TRUE(any);
    EXPECT_EQ(any->flags, InputFile::FlagAudio);
    EXPECT_EQ(any->reader->name, L"Wave File Reader");
}
