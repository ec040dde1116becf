// Loads and saves a generated project of 1,000 objects over two scenes (an
// input, an output and two filters with moving parameters each) and prints
// the milliseconds of each, beside only parsing the same file as ini text.
// Then the backup kept ready for a fault, on a project of 10,000 objects: the
// text made in memory and handed to the fault road, the road's write of it
// at a fault beside dd writing the same bytes, and what making it as every
// edit ends costs the main thread, the readers of the frame path and the
// next edit (the text's making gives way to it), and how long the road goes
// without a newer text meanwhile.
#include "core/file.h"
#include "core/ini_file.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "core/worker_thread.h"
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "platform/os/ready_text.h"
#include "platform/os/rwlock.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include "bench/peer_tool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <utility>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Kind {
    const wchar_t* name;
    uint8_t type, media;
    int numbers;
};

// An effect of the given kind with that many number items (and a file for inputs).
template <const Kind& K>
class BenchEffect : public Effect::EffectBase {
public:
    BenchEffect() : EffectBase(K.name, K.type, K.media, K.media, L"bench")
    {
        static const wchar_t* labels[] = {L"X", L"Y", L"Z", L"拡大率", L"透明度", L"回転", L"中心X", L"中心Y",
                                          L"強さ", L"範囲", L"明るさ", L"色相"};
        for (int i = 0; i < K.numbers; ++i)
            numbers.push_back(std::make_unique<Effect::EffectItemNumber>(items, labels[i], 0.0, -100000.0, 100000.0,
                                                                         0.01));
        if (K.type == Effect::EffectType::Input)
            file = std::make_unique<Effect::EffectItemFile>(items, L"ファイル", L"", L"");
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<BenchEffect>(); }
    std::vector<std::unique_ptr<Effect::EffectItemNumber>> numbers;
    std::unique_ptr<Effect::EffectItemFile> file;
};

constexpr Kind Image{L"画像ファイル", 1, 1, 3};
constexpr Kind Output{L"標準描画", 2, 1, 12};
constexpr Kind Blur{L"ぼかし", 3, 1, 3};
constexpr Kind Colour{L"色調補正", 3, 1, 5};

void registerEffects(Effect::EffectService& s)
{
    s.registerEffect<BenchEffect<Image>>();
    s.registerEffect<BenchEffect<Output>>();
    s.registerEffect<BenchEffect<Blur>>();
    s.registerEffect<BenchEffect<Colour>>();
}

void build(Edit::Project& project, int objects)
{
    project.setPath(L"/projects/bench.vmp2");
    for (int i = 0; i < objects; ++i) {
        auto scene = project.getScene(i % 2 ? 1 : 0);
        const int n = i / 2;
        auto& object = scene->createObject(L"画像ファイル", n % 50, (n / 50) * 120, (n / 50) * 120 + 99);
        object->setFilterEffect(Effect::EffectService::Get()->findEffect(L"ぼかし"));
        object->setFilterEffect(Effect::EffectService::Get()->findEffect(L"色調補正"));
        object->addMidPoint(object->start + 40);
        object->effects[0]->items.back()->fromString("/media/clip_" + std::to_string(i) + ".png");
        for (size_t e = 1; e < object->effects.size(); ++e) {
            for (Effect::EffectItem* item : object->effects[e]->items)
                item->fromString(std::to_string(i % 97) + ".25," + std::to_string(i % 13) + ".5," +
                                 std::to_string(e * 10) + ".75,直線移動,0");
        }
    }
    for (auto& [id, scene] : project.scenes)
        scene->updateLayerObject();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double timeMs(int runs, F&& f)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

// Readers of the project as a render thread reads it for a frame (the lock
// held shared, the objects at the frame found on every layer of both
// scenes), for about ms: frames read a second.
double framesPerSecond(const Edit::Project& project, Platform::Os::ReaderWriterLock& lock, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int frames = 0;
    for (int frame = 0; Clock::now() < end; frame = (frame + 7) % 24000, ++frames) {
        lock.lockShared();
        int found = 0;
        for (const auto& [id, scene] : project.scenes)
            for (int layer = 0; layer < 50; ++layer)
                found += scene->findObject(layer, frame, 1) != nullptr;
        lock.unlockShared();
        if (found < 0)
            std::printf("?");
    }
    return frames * 1000.0 / ms;
}

void readyBackup()
{
    constexpr int Objects = 10000, Runs = 9;
    Edit::Project project;
    build(project, Objects);
    std::string text;
    auto viewOf = [](int) { return static_cast<const Edit::SceneView*>(nullptr); };
    const double make = timeMs(Runs, [&] {
        text.clear();
        project.saveProjectText(text, viewOf);
    });
    const double keep = timeMs(Runs, [&] { Platform::Os::keepReadyBackup(text); });
    // With a backups' folder the text is in a file too, which outlives the process.
    const std::string folder = "/tmp/velmora_bench_backup_" + std::to_string(getpid());
    Platform::Os::setFatalBackupFolder(folder);
    const double keepFile = timeMs(Runs, [&] { Platform::Os::keepReadyBackup(text); });
    Platform::Os::dropReadyBackup();
    const std::string path = "/tmp/velmora_bench_ready_" + std::to_string(getpid()) + ".vmp2";
    const std::wstring wide = System::utf8ToWide(path);
    const double save = timeMs(Runs, [&] { project.saveProjectFile(wide.c_str()); });
    std::vector<double> dd;
    for (int r = 0; r < 5; ++r)
        dd.push_back(1000.0 * Bench::timeCommand("dd if='" + path + "' of='" + path + ".copy' bs=1M conv=fsync status=none"));
    unlink((path + ".copy").c_str());
    unlink(path.c_str());
    std::printf("\nready backup of a project of %d objects over 2 scenes, %zu bytes, median of %d runs\n", Objects,
                text.size(), Runs);
    std::printf("text made in memory (its own thread, lock held shared): %8.2f ms\n", make);
    std::printf("handed to the fault road (copied into its memory):      %8.2f ms\n", keep);
    std::printf("the same, and written to its file (not synced):         %8.2f ms\n", keepFile);
    std::printf("the program's save of the same project to disk:         %8.2f ms\n", save);
    std::printf("at a fault, the road writes it with fsync; dd conv=fsync of the same bytes: %8.2f ms\n",
                Bench::median(dd));

    // The frame path beside it, and edits at the pace of a held key (one every
    // 33 ms): each edit's end hands the lock, held shared, to the thread that
    // makes the text, as the program does; the next edit waits for the text's
    // making, not for its copy into the road's memory and its file.
    Platform::Os::ReaderWriterLock lock;
    const double alone = framesPerSecond(project, lock, 2000);
    std::vector<double> handOver, waits;
    std::atomic<int> made{0};
    std::atomic<uint64_t> asked{0};
    std::atomic<int64_t> behindSince{0};
    std::vector<double> keeps; // when each text was kept (ms from the first edit)
    const auto first = Clock::now();
    std::thread edits([&] {
        Worker::WorkerThread maker("ReadyBackup");
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            lock.lockExclusive();
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            lock.unlockExclusive();
            const auto end = Clock::now();
            lock.lockShared();
            const uint64_t number = ++asked;
            int64_t notBehind = 0;
            behindSince.compare_exchange_strong(notBehind, Clock::now().time_since_epoch().count());
            maker.request(1, [&, number] {
                std::string t;
                const Clock::time_point behind{Clock::duration(behindSince.load())};
                if (!Edit::ReadyBackup::makeText(project, viewOf, lock, behind, [&] { return asked.load() != number; }, t))
                    return;
                Platform::Os::keepReadyBackup(t);
                if (asked.load() == number)
                    behindSince = 0;
                keeps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - first).count());
                ++made;
            });
            handOver.push_back(std::chrono::duration<double, std::milli>(Clock::now() - end).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        maker.wait();
    });
    const double beside = framesPerSecond(project, lock, 1500);
    edits.join();
    std::printf("frame-path readers: %.0f frames/s alone, %.0f frames/s while an edit every 33 ms has its text made "
                "(%d made)\n",
                alone, beside, made.load());
    std::printf("an edit's end on the main thread (the lock handed to the text's thread): median %.3f ms, max %.3f ms\n",
                Bench::median(handOver), *std::max_element(handOver.begin(), handOver.end()));
    std::printf("the next edit's wait for the lock (the text of the one before being made): median %.2f ms, "
                "max %.2f ms\n",
                Bench::median(waits), *std::max_element(waits.begin(), waits.end()));
    double gap = keeps.empty() ? 0 : keeps.front();
    for (size_t i = 1; i < keeps.size(); ++i)
        gap = std::max(gap, keeps[i] - keeps[i - 1]);
    std::printf("texts kept while the edits went on: %zu, the longest time without a newer one %.0f ms\n", keeps.size(),
                gap);
    Platform::Os::dropReadyBackup();
    Platform::Os::setFatalBackupFolder("");
    ::rmdir(folder.c_str());
    Bench::printLoad();
}

} // namespace

int main()
{
    Effect::EffectService::builtInEffects = {registerEffects, nullptr};
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    services.acquire<Effect::EffectService>();

    constexpr int Objects = 1000, Runs = 15;
    Edit::Project project;
    build(project, Objects);
    const std::string path = "/tmp/velmora_bench_project_" + std::to_string(getpid()) + ".vmp2";
    const std::wstring wide = System::utf8ToWide(path);

    const double save = timeMs(Runs, [&] { project.saveProjectFile(wide.c_str()); });
    std::string bytes;
    int failed = 0;
    const double load = timeMs(Runs, [&] {
        Edit::Project read;
        failed += read.loadProjectFile(wide.c_str());
    });
    const double parse = timeMs(Runs, [&] {
        System::File file;
        file.open(wide.c_str(), System::File::ModeRead);
        bytes.resize(file.getSize());
        file.readBlock(bytes.data(), static_cast<int>(bytes.size()));
        System::IniFile ini;
        ini.loadText(bytes, wide.c_str(), false);
    });
    unlink(path.c_str());

    std::printf("project of %d objects over 2 scenes, %zu bytes, median of %d runs\n", Objects, bytes.size(), Runs);
    std::printf("load:  %8.2f ms (target under 100)\n", load);
    std::printf("save:  %8.2f ms (target under 50)\n", save);
    std::printf("ini parse of the same file: %8.2f ms\n", parse);
    std::printf("load / parse: %.2fx\n", load / parse);

    // Hostile files: 3,000 object and layer sections naming scenes the file
    // does not declare (each refused with a warning), and 1,000 declared
    // scenes each using layer 9,999. Time and the growth of the peak memory.
    std::string undeclared = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=64\r\nvideo.height=48\r\n"
                             "video.rate=30\r\nvideo.scale=1\r\n";
    std::string highLayers = undeclared;
    for (int i = 0; i < 3000; ++i)
        undeclared += "[" + std::to_string(i) + "]\r\nlayer=9999\r\nscene=" + std::to_string(i + 1) +
                      "\r\nframe=0,9\r\n[" + std::to_string(i) + ".0]\r\neffect.name=画像ファイル\r\n";
    for (int i = 0; i < 1000; ++i)
        highLayers += "[scene." + std::to_string(i + 1) + "]\r\nscene=" + std::to_string(i + 1) +
                      "\r\nvideo.width=64\r\nvideo.height=48\r\nvideo.rate=30\r\nvideo.scale=1\r\n";
    for (int i = 0; i < 1000; ++i)
        highLayers += "[" + std::to_string(i) + "]\r\nlayer=9999\r\nscene=" + std::to_string(i + 1) +
                      "\r\nframe=0,9\r\n[" + std::to_string(i) + ".0]\r\neffect.name=画像ファイル\r\n";
    auto statusKb = [](const char* key) {
        std::string status(8192, '\0');
        FILE* f = std::fopen("/proc/self/status", "r");
        status.resize(f ? std::fread(status.data(), 1, status.size(), f) : 0);
        if (f)
            std::fclose(f);
        const size_t at = status.find(key);
        return at == std::string::npos ? 0LL : std::stoll(status.substr(at + std::strlen(key)));
    };
    for (const auto& [label, text] : {std::pair<const char*, const std::string*>{"3,000 undeclared-scene sections",
                                                                                 &undeclared},
                                      {"1,000 scenes on layer 9,999", &highLayers}}) {
        const long long before = statusKb("VmRSS:");
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const Clock::time_point start = Clock::now();
        int dropped = 0;
        {
            Edit::Project read;
            dropped = read.loadProjectText(*text, L"hostile.vmp2");
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("hostile file, %s (%zu bytes): %.1f ms, peak +%.1f MB, %d losses named (target under 1000 ms "
                    "and 50 MB)\n",
                    label, text->size(), ms, (statusKb("VmHWM:") - before) / 1024.0, dropped);
    }
    readyBackup();
    if (failed)
        std::printf("objects that failed to load: %d\n", failed);
    return failed ? 1 : 0;
}
