// The record of a run gone, as the next start reads it from the data folder:
// any bytes under a record's name give at most one run, of the identity its
// name gives, whose texts are whole (within their fields, valid once widened)
// and whose file is gone once the run is told.
#include "core/text.h"
#include "platform/os/run_record.h"
#include "tests/fuzz/fuzz_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A run's identity no running program has: nobody holds its record's lock, so it counts as a run gone.
constexpr const char* GoneIdentity = "0123456789abcdef0123456789abcdef";

const std::string& folder()
{
    static const std::string made = [] {
        char pattern[] = "/tmp/fuzz-run-record-XXXXXX";
        if (!::mkdtemp(pattern))
            Fuzz::fail("no temporary folder");
        return std::string(pattern);
    }();
    return made;
}

} // namespace

FUZZ_TARGET(run_record)
{
    namespace RunRecord = Platform::Os::RunRecord;
    const std::string path = folder() + "/.run-" + GoneIdentity;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fuzz::fail("the record could not be written");
    // Laid over a record's bytes: a longer input cut to its size, a shorter
    // one followed by zeros (a file of another size is no record at all).
    std::vector<uint8_t> bytes(data, data + size);
    bytes.resize(RunRecord::recordSize(), 0);
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    if (!written)
        Fuzz::fail("the record could not be written");

    const std::vector<RunRecord::Ended> runs = RunRecord::collect({folder()});
    for (const auto& run : runs)
        RunRecord::release(run.identity);
    if (::access(path.c_str(), F_OK) == 0)
        Fuzz::fail("a record read is left in the folder once told");
    if (runs.size() > 1)
        Fuzz::fail("one record gave several runs");
    if (!runs.empty())
        Fuzz::reached();
    for (const auto& run : runs) {
        if (run.identity != GoneIdentity)
            Fuzz::fail("the run's identity is not the record's name");
        const RunRecord::Ready& ready = run.ready;
        for (const std::string* place : {&run.keptIn, &run.notKeptIn, &ready.path, &ready.project, &ready.missed})
            if (place->size() > 1024)
                Fuzz::fail("a place longer than its field");
        std::wstring shown = System::utf8ToWide(run.keptIn) + System::utf8ToWide(run.notKeptIn) +
                             System::utf8ToWide(ready.path) + System::utf8ToWide(ready.project) +
                             System::utf8ToWide(ready.missed);
        for (const auto& work : run.running) {
            if (work.what.size() > 240 || work.detail.size() > 240)
                Fuzz::fail("a work's text longer than its field");
            shown += System::utf8ToWide(work.what) + System::utf8ToWide(work.detail);
        }
        for (wchar_t c : shown)
            if (c == 0)
                Fuzz::fail("a text holds a zero");
    }
}
