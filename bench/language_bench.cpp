// The language service's start with the user's language file of 100 MB (a
// file from elsewhere, a mistake, or a hostile one) and of 1 MB (a file at
// the language files' bound): the seconds it takes and the memory it holds
// at its peak, each measured in a process of its own.
//
//   bench_language [--beside <another build's bench_language>]
//
// With --beside, the other build measures the same files in the same run, in
// turn with ours, and the ratio of the medians ours over theirs is printed
// (the build before the gate read every file whole: a minute and gigabytes
// for the large one).
#include "core/config.h"
#include "core/ini_file.h"
#include "core/service.h"
#include "core/text.h"
#include "core/translate_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
    double processor = -1; // seconds of processor time of the whole process, its start included
};

// Processor time (user and system) of the children waited for so far.
double childrenProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Figures run(const std::string& bench, const std::string& folder, const char* name)
{
    Figures f;
    const std::string command = "'" + bench + "' --measure '" + folder + "' " + name;
    const double before = childrenProcessorSeconds();
    if (FILE* p = ::popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%lf %lf %d", &f.seconds, &f.megabytes, &f.enabled) != 3)
            f = Figures{};
        ::pclose(p);
        f.processor = childrenProcessorSeconds() - before;
    }
    return f;
}

// The median of runs (seconds and memory each on their own).
Figures median(std::vector<Figures> runs)
{
    const size_t middle = runs.size() / 2;
    std::vector<double> seconds, megabytes, processor;
    for (const Figures& f : runs) {
        seconds.push_back(f.seconds);
        megabytes.push_back(f.megabytes);
        processor.push_back(f.processor);
    }
    for (std::vector<double>* figure : {&seconds, &megabytes, &processor})
        std::nth_element(figure->begin(), figure->begin() + middle, figure->end());
    return {seconds[middle], megabytes[middle], runs[middle].enabled, processor[middle]};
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
        // A file read in a fraction of a second is measured several times,
        // the two builds in turn, and the medians compared: on a busy machine
        // one run of either may wait for the processor longer than it reads,
        // which the processor time of each run does not count.
        const int runs = file.bytes > (size_t(8) << 20) ? 1 : 9;
        std::vector<Figures> mine, other;
        for (int i = 0; i < runs; ++i) {
            mine.push_back(run(self, folder, file.name));
            if (!beside.empty())
                other.push_back(run(beside, folder, file.name));
        }
        const Figures ours = median(mine);
        std::printf("language file of %zu MB: %.3f s, peak +%.1f MB, %s; processor %.3f s (median of %d)\n",
                    file.bytes >> 20, ours.seconds, ours.megabytes, ours.enabled == 1 ? "read" : "refused",
                    ours.processor, runs);
        if (beside.empty())
            continue;
        const Figures theirs = median(other);
        std::printf("  beside:             %.3f s, peak +%.1f MB, %s; processor %.3f s\n", theirs.seconds,
                    theirs.megabytes, theirs.enabled == 1 ? "read" : "refused", theirs.processor);
        std::printf("  ratio ours/theirs: time %.4f, memory %.4f, processor %.4f\n",
                    theirs.seconds > 0 ? ours.seconds / theirs.seconds : 0.0,
                    theirs.megabytes > 0 ? ours.megabytes / theirs.megabytes : 0.0,
                    theirs.processor > 0 ? ours.processor / theirs.processor : 0.0);
    }
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return 0;
}
