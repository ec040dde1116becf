// No text made at run time becomes a wide printf format: the compiler checks
// narrow formats (-Werror=format-nonliteral) and the formats of the program's
// own wide functions (System::WideFormat), but not those of the C library's
// wide printf family. So that family is called only by the two formatters
// behind those checks; every other wide text is formatted through them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string Root = VELMORA_SOURCE_DIR;
constexpr const char* ProductFolders[] = {"core",    "platform", "media",   "effect", "project", "render",
                                          "io",      "effects",  "script",  "ui",     "app"};
const std::set<std::string> Formatters = {"core/text.cpp", "core/placeholder_text.cpp"};

} // namespace

TEST(WideFormat, OnlyTheFormattersCallTheWidePrintfFamily)
{
    const std::regex call(R"(\b(swprintf|vswprintf|wprintf|vwprintf|fwprintf|vfwprintf)\s*\()");
    std::string found;
    size_t files = 0;
    for (const char* folder : ProductFolders)
        for (const auto& entry : fs::recursive_directory_iterator(Root + "/" + folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            const std::string relative = fs::relative(entry.path(), Root).generic_string();
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string code = line.substr(0, line.find("//"));
                if (std::regex_search(code, call) && !Formatters.count(relative))
                    found += relative + ":" + std::to_string(number) + ": " + line + "\n";
            }
        }
    EXPECT_GT(files, 500u);
    EXPECT_TRUE(found.empty()) << "wide printf outside the formatters (use System::formatWide or Translate::fill):\n"
                               << found;
}
