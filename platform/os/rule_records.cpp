#include "platform/os/rule_records.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Platform::Os::RuleRecords {

namespace {
constexpr const char* Variable = "VELMORA_RULE_RECORDS";

struct Named {
    pid_t taker = 0; // the test program that reads the file
    std::string path;
};

// Read once (a fork keeps what its parent read, and so the taker's pid), or
// set by takeHere before any record.
Named& named()
{
    static Named value = [] {
        Named n;
        const char* text = std::getenv(Variable);
        if (!text)
            return n;
        char* end = nullptr;
        const long pid = std::strtol(text, &end, 10);
        if (pid > 0 && end && *end == ':' && end[1]) {
            n.taker = static_cast<pid_t>(pid);
            n.path = end + 1;
        }
        return n;
    }();
    return value;
}

std::mutex takeMutex;
off_t taken = 0;
} // namespace

void append(const std::string& what)
{
    const Named& n = named();
    if (n.taker <= 0 || n.taker == ::getpid())
        return;
    const std::string line = std::to_string(::getpid()) + " " + program_invocation_short_name + ": " + what + "\n";
    const int fd = ::open(n.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write of an appended file: lines of several processes never mix.
    while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

void takeHere(const std::string& path)
{
    if (named().taker > 0)
        return;
    ::unlink(path.c_str());
    const std::string value = std::to_string(::getpid()) + ":" + path;
    ::setenv(Variable, value.c_str(), 1);
    named() = Named{::getpid(), path};
}

std::vector<std::string> take()
{
    std::vector<std::string> records;
    const Named& n = named();
    if (n.taker != ::getpid())
        return records;
    std::lock_guard lock(takeMutex);
    FILE* file = std::fopen(n.path.c_str(), "r");
    if (!file)
        return records;
    std::fseek(file, taken, SEEK_SET);
    std::string text;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, got);
    std::fclose(file);
    // Only whole lines: a record still being written is taken next time.
    const size_t end = text.rfind('\n');
    if (end == std::string::npos)
        return records;
    taken += static_cast<off_t>(end + 1);
    for (size_t start = 0; start <= end;) {
        const size_t stop = text.find('\n', start);
        records.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return records;
}

} // namespace Platform::Os::RuleRecords
