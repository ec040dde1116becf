#include "tests/support/test_support.h"

#include "core/log.h"
#include "core/report.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TestKit {

namespace {
// Removes the tree as far as this user may: a folder a test took the rights
// of is given them back first; symbolic links are not followed, and nothing
// mounted below it is entered.
void removeTree(const std::string& path, dev_t device)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || st.st_dev != device)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir))
                if (std::string name = entry->d_name; name != "." && name != "..")
                    names.push_back(std::move(name));
            ::closedir(dir);
            for (const std::string& name : names)
                removeTree(path + "/" + name, device);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// The folder made and the process that made it: a child that exits through
// the C library's exit (a fork) leaves it to its parent.
std::string madeDir;
pid_t madeBy = 0;

// The folder the children a test starts of this program make theirs in:
// such a child often ends as the program ends, without its exit handlers,
// and its parent removes what it left there.
constexpr const char* ChildrenVariable = "VELMORA_TEST_CHILDREN_DIR";

std::string childrenDir()
{
    return madeDir + ".children";
}

void removeMadeDir()
{
    if (::getpid() != madeBy || std::getenv("VELMORA_KEEP_TEMP"))
        return;
    for (const std::string& dir : {madeDir, childrenDir()})
        if (struct stat st; ::lstat(dir.c_str(), &st) == 0)
            removeTree(dir, st.st_dev);
}

// In the parent's folder for its children when a test started this process;
// else under TMPDIR when a folder can be made there (a test may point its
// children's TMPDIR at a drive full or read-only), else under /tmp.
std::string makeTempDir()
{
    std::vector<std::string> bases;
    if (const char* base = std::getenv(ChildrenVariable); base && *base == '/')
        bases.emplace_back(base);
    if (const char* base = std::getenv("TMPDIR"); base && *base == '/')
        bases.emplace_back(base);
    bases.emplace_back("/tmp");
    const char* dir = nullptr;
    std::string pattern;
    for (std::string base : bases) {
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        pattern = base + "/velmora-test-XXXXXX";
        if ((dir = ::mkdtemp(pattern.data())))
            break;
    }
    if (!dir)
        throw std::runtime_error("mkdtemp failed");
    madeDir = dir;
    madeBy = ::getpid();
    if (::mkdir(childrenDir().c_str(), 0700) == 0)
        ::setenv(ChildrenVariable, childrenDir().c_str(), 1);
    std::atexit(removeMadeDir);
    return madeDir;
}
} // namespace

void useSoftwareGpu()
{
    if (!std::getenv("VK_ICD_FILENAMES")) {
        for (const char* icd : {"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", "/usr/share/vulkan/icd.d/lvp_icd.aarch64.json",
                                "/usr/share/vulkan/icd.d/lvp_icd.json"}) {
            if (::access(icd, R_OK) == 0) {
                ::setenv("VK_ICD_FILENAMES", icd, 1);
                break;
            }
        }
    }
    ::setenv("VELMORA_GPU_VALIDATION", "1", 1);
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers the driver and the validation layer stay loaded to the
    // end, so that what they still hold at exit is reported under their library
    // names (and suppressed there) rather than as an unknown module.
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        ::dlopen(library, RTLD_NOW | RTLD_NODELETE);
#endif
}

bool inFreshProcess()
{
    if (std::getenv("VELMORA_FRESH_PROCESS"))
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    std::string output;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string program(exe, n > 0 ? static_cast<size_t>(n) : 0);
    const int status =
        runCommand("VELMORA_FRESH_PROCESS=1 '" + program + "' --gtest_filter='" + filter + "' 2>&1", &output);
    EXPECT_EQ(status, 0) << output;
    return false;
}

const std::string& tempDir()
{
    static const std::string dir = makeTempDir();
    return dir;
}

std::string binDir()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string exe(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.find_last_of('/'));
}

std::string artefactDir()
{
    std::string dir = binDir() + "/../test-artefacts";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string errorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

long peakResidentKilobytes()
{
    rusage usage{};
    EXPECT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    return usage.ru_maxrss;
}

MemoryHeavyTurn::MemoryHeavyTurn()
{
    // One lock file for every test process of the machine's user, not this process's folder.
    const std::string path = "/tmp/velmora-test-memory-heavy-" + std::to_string(::getuid()) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0) << path;
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0)
        EXPECT_EQ(errno, EINTR) << path;
}

MemoryHeavyTurn::~MemoryHeavyTurn()
{
    if (fd_ >= 0)
        ::close(fd_); // lets go of the lock
}

int runCommand(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 4096> buffer;
    std::string out;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void finishWithin(int ms, const std::function<void()>& fn, const char* what)
{
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    std::thread running([state, &fn] {
        fn();
        std::lock_guard lock(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    std::unique_lock lock(state->mutex);
    if (!state->done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state->finished; })) {
        std::fprintf(stderr, "FAILED: %s did not finish within %d ms\n", what, ms);
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    // Ended before the test goes on: no thread is still ending at the exit.
    running.join();
}

namespace {
std::mutex captureMutex;
}

LogCapture::LogCapture()
{
    System::Log::setOutput([this](const System::Log::Type& type, const char* place, const char* message) {
        std::lock_guard lock(captureMutex);
        lines_.push_back(std::string(type.name) + "|" + place + "|" + message);
    });
}

LogCapture::~LogCapture()
{
    System::Log::setOutput(System::Log::discardOutput);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(captureMutex);
    return lines_;
}

bool LogCapture::contains(const std::string& fragment) const
{
    std::lock_guard lock(captureMutex);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

ReportCapture::ReportCapture()
{
    System::Report::Sink sink;
    sink.exception = [this](const std::exception& e) { messages_.push_back(e.what()); };
    sink.error = [this](const std::string& message) {
        messages_.push_back(message);
        return 0;
    };
    sink.wideError = [this](const std::wstring& message) {
        messages_.push_back(System::wideToUtf8(message));
        return 0;
    };
    System::Report::setSink(std::move(sink));
}

ReportCapture::~ReportCapture()
{
    System::Report::setSink({});
}

int descriptorsOn(const std::string& path)
{
    int count = 0;
    for (const std::string& fd : listFolder("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        count += n > 0 && std::string(target, size_t(n)) == path;
    }
    return count;
}

bool lockFree(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

SilentInput::SilentInput()
{
    saved_ = ::dup(0);
    if (::pipe(ends_) == 0)
        ::dup2(ends_[0], 0);
}

SilentInput::~SilentInput()
{
    ::dup2(saved_, 0);
    ::close(saved_);
    ::close(ends_[0]);
    ::close(ends_[1]);
}

} // namespace TestKit
