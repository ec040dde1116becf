// What the program holds after a person's work, in the real program on an X
// display (run it under tests/ui/on_xvfb.sh): its resident memory after each
// step of a person's session at a person's sizes (tests/app/memory_steps.h):
// a project of twenty 6000x4000 photos, a 4K movie and a glow opened and
// stepped over, then "プロジェクトを新規作成"; a 4K movie with its sound opened
// and played three times 3 s; a project of the movie and a script of a tenth
// of a second a frame opened and its range exported. Each step's reading is
// taken once the program rests (its frame shown, 3 s after the step).
//
// Then ten 6000x4000 photos dropped at once on the timeline of a new 1080p
// project (case drop): when the drop landed, when the first frame came, the
// memory then, and where the time went (the decodes of the photos, the
// frames asked and drawn, those that gave way to an edit).
//
// Each case runs the program in a process of its own. Arguments: the cases
// (default: steps drop). With --beside <bench>, each case runs next with
// that bench of another build of the program (the one to compare with), and
// each figure is printed beside its own with the ratio ours over theirs.
#include "app/entry.h"
#include "bench/beside.h"
#include "platform/os/stop_request.h"
#include "platform/os/timeline.h"
#include "tests/app/memory_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
using namespace MemorySteps;

// A fresh home for this process's program, with the case's settings.
std::string freshHome(const std::string& settings)
{
    char pattern[] = "/tmp/velmora_memory_bench_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir)
        return "";
    ::setenv("HOME", dir, 1);
    ::setenv("XDG_DATA_HOME", dir, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    shell("mkdir -p '" + std::string(dir) + "/velmora2'");
    writeFile(std::string(dir) + "/velmora2/velmora2.ini",
              "[Window]\r\nx=0\r\ny=0\r\nw=1500\r\nh=940\r\n" + settings);
    return dir;
}

// Runs the steps in the program once it has started and shown its first
// frame, its dialogs driven as the steps say, then closes it.
bool inProgram(const Sizes& sizes, const std::string& accept, const std::string& exported,
               const std::function<void(std::string& accept)>& steps)
{
    std::string chosen = accept;
    bool leaving = false, ran = false;
    Ui::setAnswerer(Ui::ModalKind::MessageBox,
                    [&](Ui::ModalPoint& point) { return leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer; });
    App::setStartedHook([&] {
        Ui::setDialogDriver([&](Ui::DialogHandle d) { driveDialog(d, sizes, chosen, exported); });
        if (Input::activate() && frameShown()) {
            steps(chosen);
            ran = true;
        }
        leaving = true;
        Ui::setDialogDriver(nullptr);
        Window::WindowService::Get()->surface->requestClose();
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    return status == 0 && ran;
}

// The reading once the program rests after a step, printed as a line the
// parent reads: "<step>: <MB> MB resident" and what the pools hold.
void settledLine(const std::string& step)
{
    frameShown(600000);
    rest(3000);
    std::printf("  %s\n  %s\n", describe(read(step)).c_str(), whereResident().c_str());
    std::fflush(stdout);
}

int runSteps()
{
    const Sizes sizes = personSizes();
    const std::string home = freshHome("");
    const Files f = build(sizes, home);
    if (!f.ok) {
        std::printf("steps: ImageMagick's convert or ffmpeg failed: not run\n");
        return 1;
    }
    writeFile(home + "/velmora2/velmora2.ini", "[Window]\r\nx=0\r\ny=0\r\nw=1500\r\nh=940\r\n" + f.settings);
    std::printf("steps (20 photos of %dx%d with a %dx%d movie and a glow, the movie played 3 x %.0f s, its range "
                "exported under a script):\n",
                sizes.photoWidth, sizes.photoHeight, sizes.movieWidth, sizes.movieHeight, 3.0);
    std::fflush(stdout);
    const bool ran = inProgram(sizes, "", home + "/range.avi", [&](std::string& accept) {
        settledLine("start");
        if (!openProject(f.photosProject, accept))
            return;
        settledLine("photos opened");
        stepFrames(5);
        settledLine("photos stepped over");
        if (!newProject(sizes.sceneWidth))
            return;
        settledLine("after New");
        if (!openProject(f.movieProject, accept))
            return;
        settledLine("movie opened");
        for (int i = 1; i <= 3; ++i) {
            if (!playFor(3))
                return;
            settledLine("played " + std::to_string(i));
        }
        if (!openProject(f.scriptProject, accept))
            return;
        settledLine("script opened");
        if (!exportRange(600000))
            return;
        settledLine("exported");
    });
    if (!ran)
        std::printf("steps: the program did not start or a step failed\n");
    return ran ? 0 : 1;
}

// Where the drop's time went, from the timeline's marks: per thread, the
// decodes and the time in them; the frames planned, drawn, given way.
void printWhere(const std::vector<Platform::Timeline::Mark>& marks, int64_t t0)
{
    std::map<int, std::pair<int, int64_t>> decodes; // thread: count, ns
    std::map<int, int64_t> began;
    std::map<std::string, int> counts;
    int64_t firstDecode = -1, lastDecoded = -1;
    for (const Platform::Timeline::Mark& m : marks) {
        const std::string what = m.what;
        ++counts[what];
        if (what == "decode") {
            began[m.thread] = m.ns;
            if (firstDecode < 0)
                firstDecode = m.ns;
        } else if (what == "decoded" && began.count(m.thread)) {
            decodes[m.thread].first++;
            decodes[m.thread].second += m.ns - began[m.thread];
            lastDecoded = m.ns;
        }
    }
    int64_t decodeNs = 0;
    int decoded = 0;
    for (const auto& [thread, d] : decodes) {
        decoded += d.first;
        decodeNs += d.second;
    }
    std::printf("  where the time went: %d photo decodes (%.1f s of decoding on %zu threads, from %.1f s to %.1f s "
                "after the drop); frames planned %d, drawn %d, gave way %d, short of loads %d\n",
                decoded, double(decodeNs) * 1e-9, decodes.size(),
                firstDecode < 0 ? 0.0 : double(firstDecode / 1000000 - t0) * 1e-3,
                lastDecoded < 0 ? 0.0 : double(lastDecoded / 1000000 - t0) * 1e-3, counts["plan"], counts["drawn"],
                counts["gave way"], counts["short of loads"]);
}

int runDrop()
{
    constexpr int Count = 10;
    const Sizes sizes = personSizes();
    const std::string home = freshHome("[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n");
    std::vector<std::wstring> photos;
    const std::string first = home + "/p0.jpg";
    if (shell("convert -size 600x400 plasma:fractal -resize 6000x4000! -quality 90 '" + first + "' 2>/dev/null") != 0)
        return 1;
    for (int i = 0; i < Count; ++i) {
        const std::string file = home + "/p" + std::to_string(i) + ".jpg";
        if (i > 0 && shell("convert '" + first + "' -fill '#" + std::to_string(100000 + i) +
                           "' -draw 'point 0,0' '" + file + "' 2>/dev/null") != 0)
            return 1;
        photos.push_back(System::utf8ToWide(file));
    }
    int64_t landed = -1, shown = -1;
    const bool ran = inProgram(sizes, "", "", [&](std::string&) {
        if (!newProject(sizes.sceneWidth))
            return;
        settledLine("new project");
        int x = 0, y = 0;
        ProgramTest::layerPoint(0, 0, x, y);
        Platform::Timeline::start();
        const int64_t t0 = Platform::Os::steadyMilliseconds();
        Input::dragFiles(photos, x, y);
        Input::dropFiles(photos, x, y);
        Edit::EditService* edit = Edit::EditService::Get();
        const bool dropped = waitFor([&] {
            int n = 0;
            for (int l = 0; l < 100; ++l)
                n += int(edit->currentScene->getLayer(l).objects.size());
            return n == Count;
        }, 120000);
        landed = dropped ? Platform::Os::steadyMilliseconds() - t0 : -1;
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        waitFor([&] { return preview.frameInFlight(); }, 5000);
        if (dropped && frameShown(600000))
            shown = Platform::Os::steadyMilliseconds() - t0;
        const std::vector<Platform::Timeline::Mark> marks = Platform::Timeline::stop();
        std::printf("drop (ten %dx%d photos dropped at once on a new %dx%d project): drop landed %lld ms, first frame "
                    "%lld ms after the drop\n",
                    sizes.photoWidth, sizes.photoHeight, sizes.sceneWidth, sizes.sceneHeight, (long long)landed,
                    (long long)shown);
        std::printf("  %s\n", describe(read("first frame shown")).c_str());
        printWhere(marks, t0);
        std::fflush(stdout);
    });
    return ran && shown >= 0 ? 0 : 1;
}

// The figures of one run of a case: its lines, and each step's resident
// megabytes and each timed figure, by name.
struct CaseRun {
    std::string text;
    std::vector<std::pair<std::string, double>> figures;
};

CaseRun runCase(const std::string& bench, const std::string& key)
{
    CaseRun run;
    const std::string command = "timeout -s KILL 2400 '" + bench + "' --case " + key + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        run.text = key + ": could not be started\n";
        return run;
    }
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        run.text += line;
        const std::string text = line;
        double mb = 0;
        if (const size_t at = text.find(" MB resident"); at != std::string::npos) {
            const size_t start = text.find_first_not_of(' ');
            const size_t number = text.find_last_of(' ', text.find_last_not_of(' ', at - 1));
            if (std::sscanf(text.c_str() + number, " %lf", &mb) == 1) {
                std::string name = text.substr(start, number - start);
                name.erase(name.find_last_not_of(' ') + 1);
                run.figures.push_back({name + " (MB resident)", mb});
            }
        }
        long long a = 0, b = 0;
        if (const size_t at = text.find("drop landed "); at != std::string::npos &&
            std::sscanf(text.c_str() + at, "drop landed %lld ms, first frame %lld ms", &a, &b) == 2) {
            run.figures.push_back({"drop landed (ms)", double(a)});
            run.figures.push_back({"first frame (ms)", double(b)});
        }
    }
    const int status = ::pclose(pipe);
    if (status != 0)
        run.text += key + ": ended with status " + std::to_string(status) + "\n";
    return run;
}

void printBeside(const CaseRun& ours, const CaseRun& theirs)
{
    for (const auto& [name, figure] : ours.figures)
        for (const auto& [otherName, other] : theirs.figures)
            if (name == otherName) {
                std::printf("  %-40s %9.0f / %9.0f (x%.3f)\n", name.c_str(), figure, other,
                            other > 0 ? figure / other : 0.0);
                break;
            }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "memory bench: no display; run under tests/ui/on_xvfb.sh\n");
        return 1;
    }
    if (argc > 2 && std::strcmp(argv[1], "--case") == 0) {
        if (std::string(argv[2]) == "steps")
            return runSteps();
        if (std::string(argv[2]) == "drop")
            return runDrop();
        std::fprintf(stderr, "no case %s\n", argv[2]);
        return 1;
    }
    const Bench::BesideArgs args = Bench::besideArgs(argc, argv);
    std::vector<std::string> chosen = args.rest;
    if (chosen.empty())
        chosen = {"steps", "drop"};
    Bench::runEach(chosen, args.beside, runCase, printBeside);
    return 0;
}
