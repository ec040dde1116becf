#pragma once
// What a person does that makes the program take memory, in the real
// program on an X display, and what it holds after each: a project of large
// photos, a movie and a glow opened and worked over, then a new project;
// playbacks of a movie; an export of a range with a script. The memory test
// and bench_memory share them. Every step runs on the main thread inside the
// program's started hook, with real input into the window.
#include "core/memory_pools.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/os/process.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "render/render_service.h"
#include "tests/app/program_steps.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace MemorySteps {

namespace Input = Platform::Ui::TestInput;

inline int shell(const std::string& command)
{
    return std::system(command.c_str());
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline double megabytes(uint64_t bytes)
{
    return double(bytes) / (1 << 20);
}

// The sizes of a run: the bench's are a person's (photos of 6000 x 4000, a
// 4K movie, a 1080p scene); the test's are smaller where the point holds.
struct Sizes {
    int sceneWidth, sceneHeight;
    int photos, photoWidth, photoHeight;
    int movieWidth, movieHeight;
    double movieSeconds;
    int imageCacheMegabytes; // 0: the program's default
};

inline Sizes personSizes()
{
    return {1920, 1080, 20, 6000, 4000, 3840, 2160, 4, 0};
}

inline Sizes testSizes()
{
    return {1280, 720, 8, 3000, 2000, 3840, 2160, 4, 0};
}

struct Files {
    std::string photosProject; // the photos, the movie and a glow
    std::string movieProject;  // the movie with its sound
    std::string scriptProject; // a figure under a script of a tenth of a second a frame
    std::string emptyProject;  // a scene with nothing in it
    std::string settings;      // the main ini's text
    bool ok = false;
};

inline std::string sceneHead(const Sizes& s, int frames)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=" + std::to_string(s.sceneWidth) +
           "\r\nvideo.height=" + std::to_string(s.sceneHeight) +
           "\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=48000\r\ncursor.frame=0\r\ndisplay.frame=0\r\n"
           "display.layer=0\r\nframe.selection=0," + std::to_string(frames - 1) + "\r\n";
}

inline std::string object(int& index, int layer, int frames, const std::vector<std::string>& effects)
{
    const std::string n = std::to_string(index++);
    std::string text = "[" + n + "]\r\nlayer=" + std::to_string(layer) + "\r\nscene=0\r\nframe=0," +
                       std::to_string(frames - 1) + "\r\n";
    for (size_t e = 0; e < effects.size(); ++e)
        text += "[" + n + "." + std::to_string(e) + "]\r\neffect.name=" + effects[e];
    return text;
}

// The photos (ImageMagick, each its own file), the movie with a tone
// (H.264 in AVI, as cameras and phones give them) and the three projects.
inline Files build(const Sizes& s, const std::string& dir)
{
    Files f;
    const std::string first = dir + "/photo0.jpg";
    if (shell("convert -size " + std::to_string(s.photoWidth / 10) + "x" + std::to_string(s.photoHeight / 10) +
              " plasma:fractal -resize " + std::to_string(s.photoWidth) + "x" + std::to_string(s.photoHeight) +
              "! -quality 90 '" + first + "' 2>/dev/null") != 0)
        return f;
    const int frames = int(s.movieSeconds * 30);
    const std::string movie = dir + "/movie.avi";
    if (shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=" + std::to_string(s.movieWidth) + "x" +
              std::to_string(s.movieHeight) + ":r=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
              std::to_string(s.movieSeconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le '" +
              movie + "'") != 0)
        return f;
    int index = 0;
    std::string photos = sceneHead(s, frames);
    for (int i = 0; i < s.photos; ++i) {
        const std::string file = dir + "/photo" + std::to_string(i) + ".jpg";
        // Each photo its own file, as a person's are: a copy with one pixel changed.
        if (i > 0 && shell("convert '" + first + "' -fill '#" + std::to_string(100000 + i) + "' -draw 'point 0,0' '" +
                           file + "' 2>/dev/null") != 0)
            return f;
        const int x = (i % 5) * s.sceneWidth / 5 - s.sceneWidth * 2 / 5;
        const int y = (i / 5) * s.sceneHeight / 4 - s.sceneHeight * 3 / 8;
        photos += object(index, i, frames,
                         {"画像ファイル\r\nファイル=" + file + "\r\n",
                          "標準描画\r\nX=" + std::to_string(x) + "\r\nY=" + std::to_string(y) + "\r\n拡大率=" +
                              std::to_string(100 * s.sceneWidth / 5 / s.photoWidth + 1) + "\r\n"});
    }
    photos += object(index, s.photos, frames,
                     {"動画ファイル\r\nファイル=" + movie + "\r\n", "発光\r\n強さ=60\r\n", "標準描画\r\n拡大率=50\r\n"});
    f.photosProject = dir + "/photos.vmp2";
    writeFile(f.photosProject, photos);

    index = 0;
    f.movieProject = dir + "/movie.vmp2";
    writeFile(f.movieProject, sceneHead(s, frames) +
                                  object(index, 0, frames, {"動画ファイル\r\nファイル=" + movie + "\r\n", "標準描画\r\n"}) +
                                  object(index, 1, frames, {"音声ファイル\r\nファイル=" + movie + "\r\n", "音声再生\r\n"}));

    index = 0;
    f.scriptProject = dir + "/script.vmp2";
    writeFile(f.scriptProject,
              sceneHead(s, frames) +
                  object(index, 0, frames, {"動画ファイル\r\nファイル=" + movie + "\r\n", "標準描画\r\n"}) +
                  object(index, 1, frames,
                         {"図形\r\nサイズ=300\r\n",
                          "スクリプト制御\r\nスクリプト=local t = os.clock() local n = 0 while os.clock() - t < 0.1 "
                          "do n = n + 1 end\r\n",
                          "標準描画\r\n"}));
    f.emptyProject = dir + "/empty.vmp2";
    writeFile(f.emptyProject, sceneHead(s, frames));
    f.settings = "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n";
    if (s.imageCacheMegabytes > 0)
        f.settings += "[Cache]\r\nImageCacheSize=" + std::to_string(s.imageCacheMegabytes) + "\r\n";
    f.ok = true;
    return f;
}

// Handles the program's events until the condition holds (at most ms).
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    return Platform::Ui::processMessagesUntil(done, ms);
}

inline void rest(int ms)
{
    waitFor([] { return false; }, ms);
}

// The preview's frame of the cursor shown, none in flight.
inline bool frameShown(int ms = 120000)
{
    Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
    return waitFor([&] { return !preview.frameInFlight(); }, ms);
}

// The process's resident memory in bytes (the second field of statm, in
// pages); 0 when unknown.
inline uint64_t residentBytes()
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    return read ? resident * uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// What the program holds after a step: resident memory and the pools'.
struct Reading {
    std::string step;
    uint64_t resident = 0;
    std::vector<System::MemoryPools::Holding> pools;
};

inline Reading read(const std::string& step)
{
    return {step, residentBytes(), System::MemoryPools::holdings()};
}

inline std::string describe(const Reading& r)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-34s %8.0f MB resident", r.step.c_str(), megabytes(r.resident));
    std::string text = line;
    for (const System::MemoryPools::Holding& h : r.pools)
        if (h.bytes > 0) {
            std::snprintf(line, sizeof line, "; %s %.0f MB", h.name.c_str(), megabytes(uint64_t(h.bytes)));
            text += line;
        }
    return text;
}

// Where the resident memory lies, from /proc/self/smaps, by kind of
// mapping: the main heap, anonymous memory (the heap's other arenas, its
// large blocks, the device's pictures and buffers, thread stacks), anonymous
// executable memory (code compiled at run time: the device's shaders),
// shared memory, files; and the heap's own count of the bytes it hands out
// and those it keeps free (mallinfo2, all arenas).
inline std::string whereResident()
{
    std::ifstream smaps("/proc/self/smaps");
    uint64_t heap = 0, anon = 0, anonCode = 0, shared = 0, files = 0, largestAnon = 0;
    int anonMaps = 0;
    std::string line, name, perms;
    while (std::getline(smaps, line)) {
        // A mapping's header: "start-end perms offset dev inode [name]".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            std::istringstream header(line);
            std::string range, offset, dev, inode;
            header >> range >> perms >> offset >> dev >> inode;
            name.clear();
            std::getline(header >> std::ws, name);
            continue;
        }
        if (line.rfind("Rss:", 0) != 0)
            continue;
        const uint64_t bytes = std::strtoull(line.c_str() + 4, nullptr, 10) << 10;
        if (name == "[heap]") {
            heap += bytes;
        } else if (name.empty() || name.rfind("[anon", 0) == 0) {
            if (perms.find('x') != std::string::npos) {
                anonCode += bytes;
            } else {
                anon += bytes;
                largestAnon = std::max(largestAnon, bytes);
                anonMaps += bytes > 0;
            }
        } else if (name.rfind("/memfd:", 0) == 0 || name.rfind("/dev/", 0) == 0 || name.rfind("/SYSV", 0) == 0) {
            shared += bytes;
        } else if (name[0] == '/') {
            files += bytes;
        }
    }
    const struct mallinfo2 m = ::mallinfo2();
    char text[400];
    std::snprintf(text, sizeof text,
                  "    resident: main heap %.0f MB, anonymous %.0f MB (%d maps, largest %.0f MB), run-time code %.0f MB, "
                  "shared %.0f MB, files %.0f MB; the heap hands out %.0f MB (%.0f MB of it in large blocks of their "
                  "own), keeps %.0f MB free",
                  megabytes(heap), megabytes(anon), anonMaps, megabytes(largestAnon), megabytes(anonCode),
                  megabytes(shared), megabytes(files), megabytes(m.uordblks + m.hblkhd), megabytes(m.hblkhd),
                  megabytes(m.fordblks));
    return text;
}

// Resident memory once it has come down to within bound of base, waited
// for up to ms (the release runs once the work under way has ended); the
// last reading either way.
inline uint64_t residentWithin(uint64_t base, uint64_t bound, int ms)
{
    uint64_t now = residentBytes();
    waitFor([&] {
        now = residentBytes();
        return now <= base + bound;
    }, ms);
    return now;
}

// The project opened through the File menu's open dialog, as a person does,
// and its cursor frame shown.
inline bool openProject(const std::string& path, std::string& accept)
{
    accept = path;
    if (!ProgramTest::openFromFileMenu())
        return false;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!waitFor([&] { return edit->project.path == System::utf8ToWide(path); }, 30000))
        return false;
    return frameShown();
}

// The cursor moved over the frames as a person steps through them (Right
// held, then Left), each step's frame drawn.
inline void stepFrames(int count)
{
    for (int i = 0; i < count; ++i) {
        Input::keyClick(0x27); // Right
        frameShown();
    }
}

// "プロジェクトを新規作成" (Ctrl+N), its dialog answered by the driver.
inline bool newProject(int width)
{
    Input::keyClick('N', Input::Control);
    Edit::EditService* edit = Edit::EditService::Get();
    return waitFor([&] { return edit->project.path.empty() && edit->currentScene->width == width &&
                                edit->currentScene->getLayer(0).objects.empty(); },
                   30000) &&
           frameShown();
}

// Waits ms, handling the program's events; the most resident memory seen
// meanwhile raises *most.
inline void restNoting(int ms, uint64_t* most)
{
    waitFor([&] {
        if (most)
            *most = std::max(*most, residentBytes());
        return false;
    }, ms);
}

// A playback from the cursor of about seconds, started and stopped with the
// player bar's button; the most resident memory seen meanwhile raises *most.
// Given enough, the playback goes on (up to four times as long) until *most
// passes it: a loaded machine decodes fewer frames in the time.
// fromStart: from the first frame, once it is shown; else at once from the
// cursor.
inline bool playFor(double seconds, uint64_t* most = nullptr, uint64_t enough = 0, bool fromStart = true)
{
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    Control::IconButtonControl& play = *Component::PreviewEditComponent::Get()->playerBar.buttons[0];
    const int x = play.rect.x + play.rect.width / 2, y = play.rect.y + play.rect.height / 2;
    if (fromStart) {
        Edit::EditService::Get()->setCursorFrame(0);
        frameShown();
    }
    Input::click(x, y);
    if (!waitFor([&] { return player.isPlaying(); }, 10000))
        return false;
    restNoting(int(seconds * 1000), most);
    if (most && enough)
        waitFor([&] {
            *most = std::max(*most, residentBytes());
            return *most > enough;
        }, int(seconds * 4000));
    if (player.isPlaying())
        Input::click(x, y);
    return waitFor([&] { return !player.isPlaying(); }, 10000);
}

// The selected range exported through File > export > AVI, its file box
// answered by the driver; true once it ended. The most resident memory seen
// meanwhile raises *most.
inline bool exportRange(int limitMs, uint64_t* most = nullptr)
{
    Window::WindowService& window = *Window::WindowService::Get();
    window.initMenuPopup();
    if (!ProgramTest::runMenuItem(*window.menus[0], L"AVI", true))
        return false;
    restNoting(500, most);
    return waitFor([&] {
        if (most)
            *most = std::max(*most, residentBytes());
        return !Plugin::OutputService::isExporting();
    }, limitMs);
}

// The dialogs of the steps: the open dialog takes `accept`, the new
// project's dialog the scene's size, the export's file box `exported`, the
// question about a project's code is answered yes; any other is closed.
inline void driveDialog(Platform::Ui::DialogHandle d, const Sizes& s, const std::string& accept,
                        const std::string& exported)
{
    namespace Drive = Platform::Ui::TestDialog;
    const std::string name = Platform::Ui::dialogName(d);
    if (name == "OpenFileDialog")
        ProgramTest::acceptFile(d, accept);
    else if (name == "SceneDialog")
        ProgramTest::submitScene(d, s.sceneWidth, s.sceneHeight);
    else if (name == "SaveFileDialog")
        Drive::acceptFile(d, System::utf8ToWide(exported));
    else if (name == "ConfirmTrustFile")
        Drive::click(Platform::Ui::findControl(d, Dialog::IdSubmit));
    else
        Drive::keyToDialog(d, Platform::Ui::Key::Escape);
}

} // namespace MemorySteps
