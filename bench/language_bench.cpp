// The language service's start with the user's language file of 100 MB (a
// file from elsewhere, a mistake, or a hostile one) and of 1 MB (a file at
// the language files' bound): the seconds it takes and the memory it holds
// at its peak, each measured in a process of its own.
//
//   bench_language [--beside <another build's bench_language>]
//
// With --beside, the other build measures the same files in the same run and
// the ratio ours over theirs is printed (the build before the gate read every
// file whole: a minute and gigabytes for the large one).
#include "core/config.h"
#include "core/ini_file.h"
#include "core/service.h"
#include "core/text.h"
#include "core/translate_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Makes "<folder>/velmora2/Language/<name>.vml2" of about `bytes`: one
// translation per line, each key its own, as a full table grows.
void makeLanguageFile(const std::string& folder, const char* name, size_t bytes)
{
    const std::string dir = folder + "/velmora2/Language";
    std::system(("mkdir -p '" + dir + "'").c_str());
    FILE* f = std::fopen((dir + "/" + name + ".vml2").c_str(), "wb");
    if (!f)
        std::exit(1);
    std::fputs("[Message]\r\n", f);
    size_t written = 11;
    char line[128];
    for (long n = 0; written < bytes; ++n) {
        const int length = std::snprintf(line, sizeof line, "テキスト番号 %ld の原文=The text number %ld\r\n", n, n);
        std::fwrite(line, 1, size_t(length), f);
        written += size_t(length);
    }
    std::fclose(f);
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The service started with the language `name` of the data folder: prints
// "<seconds> <peak MB grown> <enabled>".
int measure(const std::string& folder, const char* name)
{
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    System::Config::iniFile = std::make_shared<System::IniFile>();
    System::Config::iniFile->loadText(std::string("[Translate]\r\nLanguage=") + name + "\r\n", L"bench", false);
    const long before = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    {
        System::ServiceReference<Translate::TranslateService> service;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.3f %.1f %d\n", seconds, double(peakKilobytes() - before) / 1024.0,
                    Translate::TranslateService::enabled ? 1 : 0);
    }
    System::Config::iniFile.reset();
    return 0;
}

struct Figures {
    double seconds = -1, megabytes = -1;
    int enabled = -1;
};

Figures run(const std::string& bench, const std::string& folder, const char* name)
{
    Figures f;
    const std::string command = "'" + bench + "' --measure '" + folder + "' " + name;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%lf %lf %d", &f.seconds, &f.megabytes, &f.enabled) != 3)
            f = Figures{};
        ::pclose(p);
    }
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3]);
    std::string beside;
    if (argc == 3 && std::string(argv[1]) == "--beside")
        beside = argv[2];
    char folder[] = "/tmp/velmora-language-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = 0;
    const struct {
        const char* name;
        size_t bytes;
    } files[] = {{"Large", size_t(100) << 20}, {"AtTheBound", size_t(1) << 20}};
    for (const auto& file : files) {
        makeLanguageFile(folder, file.name, file.bytes - 64);
        const Figures ours = run(self, folder, file.name);
        std::printf("language file of %zu MB: %.3f s, peak +%.1f MB, %s\n", file.bytes >> 20, ours.seconds,
                    ours.megabytes, ours.enabled == 1 ? "read" : "refused");
        if (beside.empty())
            continue;
        const Figures theirs = run(beside, folder, file.name);
        std::printf("  beside:             %.3f s, peak +%.1f MB, %s; ratio ours/theirs: time %.4f, memory %.4f\n",
                    theirs.seconds, theirs.megabytes, theirs.enabled == 1 ? "read" : "refused",
                    theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0,
                    theirs.megabytes > 0 ? ours.megabytes / theirs.megabytes : 0.0);
    }
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return 0;
}
