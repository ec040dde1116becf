// The trust list: what is asked, what is remembered in module.ini and when the
// file is written.
#include "core/file_name.h"
#include "core/module_trust_list.h"
#include "core/service.h"
#include "core/text.h"
#include "core/wiring.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

using Plugin::ModuleTrustList;

namespace {

class TrustList : public ::testing::Test {
protected:
    TrustList()
    {
        ModuleTrustList::prompt = [this](const std::wstring& key) {
            asked.push_back(key);
            return accept.count(key) != 0;
        };
        ModuleTrustList::endedPrompt = [this](const std::wstring& key) {
            askedEnded.push_back(key);
            return accept.count(key) != 0;
        };
    }
    ~TrustList() override
    {
        ModuleTrustList::prompt = nullptr;
        ModuleTrustList::endedPrompt = nullptr;
    }

    // One start of the program: the list is loaded, consulted and saved once.
    void start(const std::vector<std::pair<std::wstring, const wchar_t*>>& files)
    {
        System::ServiceStack stack;
        ModuleTrustList* list = stack.acquire<ModuleTrustList>();
        results.clear();
        for (const auto& [name, folder] : files)
            results.push_back(list->confirmTrustModule(name, folder));
        list->saveTrustList();
    }
    std::string file() const { return System::toLocalPath(System::FileName::expand(L"%AppData%/module.ini")); }
    std::string text() const { return TestKit::readFile(file()); }
    std::string endedFile() const
    {
        return System::toLocalPath(System::FileName::expand(L"%AppData%/module_ended.ini"));
    }

    std::set<std::wstring> accept;
    std::vector<std::wstring> asked;
    std::vector<std::wstring> askedEnded;
    std::vector<bool> results;
};

} // namespace

TEST_F(TrustList, AnAcceptedFileIsNotAskedAgainAndTheFileIsWrittenOnlyWhenSomethingChanged)
{
    accept = {L"a.anm2", L"grp\\b.obj"};
    start({{L"a.anm2", nullptr}, {L"b.obj", L"grp"}});
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], L"grp\\b.obj");
    EXPECT_EQ(text(), "[a.anm2]\r\ntrust=1\r\n[grp\\b.obj]\r\ntrust=1\r\n");

    // The same files again: nobody is asked and the file is not rewritten (the
    // line ends written by hand stay as they are).
    asked.clear();
    TestKit::writeFile(file(), "[a.anm2]\ntrust=1\n[grp\\b.obj]\ntrust=1\n");
    start({{L"a.anm2", nullptr}, {L"b.obj", L"grp"}});
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(text(), "[a.anm2]\ntrust=1\n[grp\\b.obj]\ntrust=1\n");

    // A file gone from the folders is forgotten.
    start({{L"a.anm2", nullptr}});
    EXPECT_EQ(text(), "[a.anm2]\r\ntrust=1\r\n");
}

TEST_F(TrustList, ARefusedFileIsAskedAgainAndAnUntrustedEntryStays)
{
    TestKit::writeFile(file(), "[zero.anm2]\r\ntrust=\r\n[ok.anm2]\r\ntrust=1\r\n");
    accept = {L"yes.anm2"};
    start({{L"new.anm2", nullptr}, {L"zero.anm2", nullptr}, {L"ok.anm2", nullptr}, {L"yes.anm2", nullptr}});
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(asked.size(), 3u);
    // The refused file is not stored; the entry of trust 0 was looked up, so it stays.
    EXPECT_EQ(text(), "[ok.anm2]\r\ntrust=1\r\n[yes.anm2]\r\ntrust=1\r\n[zero.anm2]\r\ntrust=0\r\n");
    start({{L"new.anm2", nullptr}});
    EXPECT_EQ(asked.size(), 4u);

    // The same name in two sub-folders is two files.
    accept = {L"x\\s.tra", L"y\\s.tra"};
    start({{L"s.tra", L"x"}, {L"s.tra", L"y"}});
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(asked.size(), 6u);
}

TEST_F(TrustList, AModuleThatEndedTheProgramIsAskedAboutAndNotUsedUntilAllowedAgain)
{
    TestKit::writeFile(file(), "[ended.vmi2]\r\ntrust=1\r\n[fine.vmi2]\r\ntrust=1\r\n");
    // As the fault road writes it: a section appended for each end, the same module twice.
    TestKit::writeFile(endedFile(), "[ended.vmi2]\r\nended=table.func_open\r\n[gone.vmi2]\r\nended=load\r\n"
                                    "[ended.vmi2]\r\nended=thread\r\n[new.vmi2]\r\nended=load\r\n");
    const std::vector<std::pair<std::wstring, const wchar_t*>> folder = {
        {L"ended.vmi2", nullptr}, {L"fine.vmi2", nullptr}, {L"new.vmi2", nullptr}};

    // Declined: refused whatever module.ini says, and asked again the next time;
    // a module gone from the folder is forgotten.
    start(folder);
    EXPECT_EQ(results, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(askedEnded, (std::vector<std::wstring>{L"ended.vmi2", L"new.vmi2"}));
    EXPECT_TRUE(asked.empty()) << "the ended question takes the place of the trust question";
    EXPECT_EQ(TestKit::readFile(endedFile()), "[ended.vmi2]\r\nended=1\r\n[new.vmi2]\r\nended=1\r\n");
    EXPECT_EQ(text(), "[ended.vmi2]\r\ntrust=1\r\n[fine.vmi2]\r\ntrust=1\r\n");

    // Allowed again: used and trusted from then on, no longer recorded.
    askedEnded.clear();
    accept = {L"ended.vmi2", L"new.vmi2"};
    start(folder);
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(askedEnded, (std::vector<std::wstring>{L"ended.vmi2", L"new.vmi2"}));
    EXPECT_FALSE(std::filesystem::exists(endedFile()));
    EXPECT_EQ(text(), "[ended.vmi2]\r\ntrust=1\r\n[fine.vmi2]\r\ntrust=1\r\n[new.vmi2]\r\ntrust=1\r\n");

    askedEnded.clear();
    accept.clear();
    start(folder);
    EXPECT_EQ(results, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(askedEnded.empty() && asked.empty());

    // Without asking, and without the question installed, an ended module is refused.
    TestKit::writeFile(endedFile(), "[fine.vmi2]\r\nended=exit\r\n");
    {
        System::ServiceStack stack;
        ModuleTrustList* list = stack.acquire<ModuleTrustList>();
        EXPECT_FALSE(list->confirmTrustModule(L"fine.vmi2", nullptr, false));
        ModuleTrustList::endedPrompt = nullptr;
        EXPECT_FALSE(list->confirmTrustModule(L"fine.vmi2", nullptr));
        const std::vector<std::string> missed = System::Wiring::missed();
        EXPECT_NE(std::find(missed.begin(), missed.end(), "Plugin::ModuleTrustList::endedPrompt"), missed.end());
    }
}

TEST_F(TrustList, WithoutAskingAnUntrustedFileIsRefused)
{
    System::ServiceStack stack;
    ModuleTrustList* list = stack.acquire<ModuleTrustList>();
    accept = {L"a.anm2"};
    EXPECT_FALSE(list->confirmTrustModule(L"a.anm2", nullptr, false));
    EXPECT_TRUE(asked.empty());
    System::FileName::FileInfo found;
    found.path = L"/somewhere/Script/grp/a.anm2";
    accept = {L"grp\\a.anm2"};
    EXPECT_TRUE(list->confirmTrustFile(found, L"grp"));
    EXPECT_TRUE(list->confirmTrustFile(found, L"grp", false));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(TrustList, ReadingStopsAtAMalformedSection)
{
    TestKit::writeFile(file(), "[one]\r\ntrust=1\r\n[two]\r\nother=1\r\n[three]\r\ntrust=1\r\n");
    System::ServiceStack stack;
    ModuleTrustList* list = stack.acquire<ModuleTrustList>();
    EXPECT_EQ(list->entries.size(), 1u);
    EXPECT_EQ(list->entries.count(L"one"), 1u);
    TestKit::writeFile(file(), "[one]\r\ntrust=1\r\n[two]\r\ntrust=yes\r\n");
    list->loadTrustList();
    EXPECT_EQ(list->entries.size(), 1u);
}

TEST(TrustPrompt, WithoutAnInstalledPromptTheKeyIsRefusedAndTheMissingPromptReported)
{
    ASSERT_FALSE(ModuleTrustList::prompt);
    EXPECT_FALSE(ModuleTrustList::askTrust(L"a.anm2"));
    const std::vector<std::string> missed = System::Wiring::missed();
    EXPECT_NE(std::find(missed.begin(), missed.end(), "Plugin::ModuleTrustList::prompt"), missed.end());
}
