// The code trust of a project whose effect this build does not know holds one
// large value (20 and 50 MB of Lua-like text, as a script's string parameter
// would hold): the milliseconds of reading the file's bytes (the floor), of
// the project's load, and of holding its code (what the open asks about and
// keeps refused), with the peak memory the process reached. Each size runs in
// a process of its own; with --beside <this bench of another build> each also
// runs there, and the ratio of the code trust is printed.
#include "bench/beside.h"
#include "core/file.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_service.h"
#include "effects/objects/script_trust.h"
#include "project/edit/file_code.h"
#include "project/model/project.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long long peakKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return 0;
}

// A project of one object: a figure, an effect of a name no build registers
// holding the value, and an output.
std::string projectText(size_t bytes)
{
    const std::string unit = "local v = obj.track0 * 2 + math.sin(obj.time) ; obj.effect(\"blur\", \"size\", v) ";
    std::string value;
    value.reserve(bytes + unit.size());
    while (value.size() < bytes)
        value += unit;
    value.resize(bytes);
    return "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\nvideo.rate=30\r\n"
           "video.scale=1\r\naudio.rate=44100\r\n[0]\r\nlayer=0\r\nframe=0,99\r\n[0.0]\r\neffect.name=図形\r\n"
           "[0.1]\r\neffect.name=まだ無い効果\r\nvalue=" +
           value + "\r\n[0.2]\r\neffect.name=標準描画\r\n";
}

// One size in this process: prints "read R ms, load L ms, trust T ms, peak P MB".
int runOne(size_t megabytes)
{
    // A data folder of its own, so the user's is never touched.
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (const char* home = ::mkdtemp(pattern))
        ::setenv("XDG_DATA_HOME", home, 1);
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    services.acquire<Effect::EffectService>();
    const std::string path = "/tmp/velmora_bench_kept_value_" + std::to_string(getpid()) + ".vmp2";
    {
        const std::string text = projectText(megabytes * 1000 * 1000);
        std::ofstream(path, std::ios::binary) << text;
    }
    const std::wstring wide = System::utf8ToWide(path);
    Clock::time_point start = Clock::now();
    {
        System::File file;
        file.open(wide.c_str(), System::File::ModeRead);
        std::string bytes(size_t(file.getSize()), '\0');
        file.readBlock(bytes.data(), static_cast<int>(bytes.size()));
    }
    const double read = msSince(start);
    Edit::Project project;
    start = Clock::now();
    project.loadProjectFile(wide.c_str());
    const double load = msSince(start);
    const long long before = peakKb();
    start = Clock::now();
    const auto question = Effect::ScriptTrust::hold(Edit::effectsOf(project), wide, true);
    const double trust = msSince(start);
    unlink(path.c_str());
    std::filesystem::remove_all(pattern);
    std::printf("read %.1f ms, load %.1f ms, trust %.1f ms, peak %.0f MB (+%.0f MB in the trust)%s\n", read, load,
                trust, peakKb() / 1024.0, (peakKb() - before) / 1024.0, question ? "" : ", NOT ASKED");
    return question ? 0 : 1;
}

struct Figure {
    std::string text;
    double trust = -1;
};

Figure runCase(const std::string& exe, const std::string& key)
{
    Figure figure;
    figure.text = "code trust of a large unknown value, " + key + " MB: ";
    FILE* p = ::popen(("'" + exe + "' --case " + key + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[512];
    while (p && std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    const int status = p ? ::pclose(p) : -1;
    if (const size_t at = out.find("trust "); at != std::string::npos)
        figure.trust = std::atof(out.c_str() + at + 6);
    figure.text += (out.empty() ? std::string("(no output)\n") : out);
    if (status != 0)
        figure.text += "  (ended with status " + std::to_string(status) + ")\n";
    return figure;
}

} // namespace

int main(int argc, char** argv)
{
    const Bench::BesideArgs args = Bench::besideArgs(argc, argv);
    if (args.rest.size() == 2 && args.rest[0] == "--case")
        return runOne(size_t(std::atoi(args.rest[1].c_str())));
    Bench::runEach({"20", "50"}, args.beside, runCase, [](const Figure& ours, const Figure& theirs) {
        if (ours.trust > 0 && theirs.trust > 0)
            std::printf("  code trust ours / theirs: %.1f / %.1f ms (%.3fx)\n", ours.trust, theirs.trust,
                        ours.trust / theirs.trust);
    });
    return 0;
}
