// Every wait of the platform layer is named for the rule that no thread
// waits while it holds the project. Outside platform/ the program cannot wait
// but through the layer's primitives, which name themselves: the wait gate
// checks that on the compiled libraries (wait_gate_test.cpp). Inside it, where
// the raw forms live, each call that may block (a condition variable, an
// event, a semaphore, a join, a sleep, a poll, a child's end, a file lock, the
// device's fences and semaphores, the sound device's lock, a modal loop) has
// a Platform::Os::ProjectHold::waitPoint just before it, which fails the test
// that reaches it with the project held, or says beside it why it is no wait
// of the rule ("// wait rule: ..."). A look (a wait of 0 ms, a poll of 0 ms,
// a child's end asked without waiting, a file lock tried without waiting)
// blocks nothing, and a function's own declaration is no call of it.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string Root = VELMORA_SOURCE_DIR;
constexpr const char* Layers[] = {"platform"};
// How far above a wait its name may stand (a lock taken, a counter moved between).
constexpr size_t Reach = 15;

const std::regex& blocking()
{
    static const std::regex call(
        R"((\.|->)(wait|wait_for|wait_until)\s*\(|\.join\s*\(\s*\)|\bsleep_(for|until)\s*\(|\b(usleep|nanosleep)\s*\()"
        R"(|\bvk(WaitForFences|QueueWaitIdle|DeviceWaitIdle|WaitSemaphores)\b|\.acquire\s*\(\s*\)|\b(waitHandle|waitAnyHandle)\s*\()"
        R"(|\bstd::(future|async|latch|barrier|counting_semaphore)\b)"
        R"(|::(poll|ppoll|waitpid)\s*\(|\bsem_wait\s*\(|\b(waitChild|pauseMs)\s*\()"
        R"(|->join\s*\(\s*\)|\bpthread_(cond_wait|cond_timedwait|join|barrier_wait)\s*\(|\b(sem_timedwait|flock|lockf|epoll_wait|select|sigwait)\s*\()"
        R"(|\bF_SETLKW\b|\bSDL_(LockAudioDevice|Delay)\s*\(|(\.|->|::)exec\s*\(\s*\))");
    return call;
}

// The waits of one file that have no name above them, "path:line: text" each.
std::string unnamedWaits(const fs::path& file, const std::string& relative, size_t& waits)
{
    static const std::regex look(R"((\.|->)wait\s*\(\s*0\s*\)|::poll\s*\([^;]*,\s*0\s*\)|waitpid\s*\([^;]*WNOHANG|flock\s*\([^;]*LOCK_NB)"
                                 R"(|^\s*(static\s+)?(int|bool|void)\s+\w+\s*\()");
    std::ifstream in(file);
    std::deque<std::string> above;
    std::string found, line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string code = line.substr(0, line.find("//"));
        if (std::regex_search(code, blocking()) && !std::regex_search(code, look)) {
            ++waits;
            bool named = line.find("waitPoint(") != std::string::npos;
            for (const std::string& before : above)
                named = named || before.find("waitPoint(") != std::string::npos ||
                        before.find("// wait rule: ") != std::string::npos;
            if (!named)
                found += relative + ":" + std::to_string(number) + ": " + line + "\n";
        }
        above.push_back(line);
        if (above.size() > Reach)
            above.pop_front();
    }
    return found;
}

std::string unnamedWaitsUnder(const std::string& layer, size_t& files, size_t& waits)
{
    const fs::path path = Root + "/" + layer;
    if (fs::is_regular_file(path)) {
        ++files;
        return unnamedWaits(path, layer, waits);
    }
    std::string found;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        ++files;
        found += unnamedWaits(entry.path(), fs::relative(entry.path(), Root).generic_string(), waits);
    }
    return found;
}

} // namespace

TEST(WaitNames, EveryWaitOfTheProgramIsNamedForTheRule)
{
    size_t files = 0, waits = 0;
    std::string found;
    for (const char* layer : Layers)
        found += unnamedWaitsUnder(layer, files, waits);
    EXPECT_GT(files, 150u);
    EXPECT_GT(waits, 30u) << "the scan no longer sees the waits it checks";
    EXPECT_TRUE(found.empty()) << "waits without Platform::Os::ProjectHold::waitPoint (or a \"// wait rule: \" reason) "
                                  "within "
                               << Reach << " lines above:\n"
                               << found;
}

// The scan sees each kind of blocking call, and takes a look for none.
TEST(WaitNames, TheScanKnowsEachKindOfWait)
{
    struct Case {
        const char* code;
        bool wait;
    };
    const Case cases[] = {
        {"cv.wait(lock, [] { return done; });", true},
        {"ended.wait_for(lock, std::chrono::milliseconds(ms));", true},
        {"event->wait();", true},
        {"rendered->event.wait(ms);", true},
        {"thread_.join();", true},
        {"std::this_thread::sleep_for(std::chrono::microseconds(200));", true},
        {"::usleep(1000);", true},
        {"check(vkWaitForFences(dev, 1, &f, VK_TRUE, UINT64_MAX), \"\");", true},
        {"vkDeviceWaitIdle(device);", true},
        {"vkWaitSemaphores(device, &wi, UINT64_MAX);", true},
        {"semaphore.acquire();", true},
        {"waitHandle(handle, -1);", true},
        {"std::future<int> f;", true},
        {"const int found = ::poll(&ready, 1, 50);", true},
        {"while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {", true},
        {"while (::sem_wait(&noted()) != 0) {", true},
        {"status = Platform::Os::waitChild(pid, [&] {", true},
        {"pauseMs(10);", true},
        {"worker->join();", true},
        {"pthread_cond_wait(&cond, &mutex);", true},
        {"::pthread_join(thread, nullptr);", true},
        {"::flock(fd, LOCK_EX);", true},
        {"::fcntl(fd, F_SETLKW, &lock);", true},
        {"SDL_LockAudioDevice(id);", true},
        {"answer = dialog.exec();", true},
        {"QCoreApplication::exec();", true},
        {"::epoll_wait(epoll, events, 8, -1);", true},
        {"const int polled = ::poll(&ready, 1, 0);", false},
        {"const int done = ::waitpid(pid, &status, WNOHANG);", false},
        {"if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {", false},
        {"int waitHandle(int handle, int timeoutMs)", false},
        {"void pauseMs(int ms);", false},
        {"if (!rendered->event.wait(0)) {", false},
        {"bool waitFor(int ms)", false},
        {"semaphore.release(1);", false},
        {"joinable()", false},
    };
    const fs::path file = fs::temp_directory_path() / ("wait_names_" + std::to_string(::getpid()) + ".cpp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        for (const char* above : {"", "    Platform::Os::ProjectHold::waitPoint(\"w\");\n", "// wait rule: why\n"}) {
            {
                std::ofstream out(file);
                out << above << "    int held = 0;\n    " << c.code << "\n";
            }
            size_t waits = 0;
            const bool unnamed = !unnamedWaits(file, "f.cpp", waits).empty();
            EXPECT_EQ(waits, c.wait ? 1u : 0u);
            EXPECT_EQ(unnamed, c.wait && !*above) << "named above by: " << above;
        }
    }
    fs::remove(file);
}
