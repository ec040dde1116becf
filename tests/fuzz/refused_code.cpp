// The file of refused code and the code looked for in it. The first byte
// says how much of the rest is the file (8 bytes a unit), the others are
// code: whatever the file holds, its reading ends and keeps what it can
// read; code of MinimumTokens tokens or more, once kept, is held in itself,
// also after the file is written and read again at the next start; shorter
// code is not kept.
#include "core/text.h"
#include "effect/refused_code.h"
#include "tests/fuzz/fuzz_target.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <stdlib.h>
#include <unistd.h>

FUZZ_TARGET(refused_code)
{
    static const std::string path = [] {
        char name[] = "/tmp/velmora-fuzz-refused-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name) + ".txt";
    }();
    Fuzz::Input in(data, size);
    const size_t units = in.byte();
    const std::string_view rest = in.restText();
    const size_t fileLength = std::min(units * 8, rest.size());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rest.data(), 1, fileLength, f);
        std::fclose(f);
    }
    const std::wstring code = System::utf8ToWide(std::string(rest.substr(fileLength)));
    const std::wstring file = System::utf8ToWide(path);

    namespace Refused = Effect::RefusedCode;
    Refused::clear();
    Refused::keepIn(file);
    (void)Refused::heldIn(code);
    const bool kept = Refused::tokensOf(code).size() >= Refused::MinimumTokens;
    const auto source = std::make_shared<Effect::CodeSource>(L"/fuzz/sent.vmp2", 1);
    Refused::keep({code}, source);
    const std::vector<Effect::CodeSourcePtr> held = Refused::heldIn(code);
    if (kept && std::find(held.begin(), held.end(), source) == held.end())
        Fuzz::fail("kept code is not held in itself: " + System::wideToUtf8(code));
    if (!kept && std::find(held.begin(), held.end(), source) != held.end())
        Fuzz::fail("short code was kept: " + System::wideToUtf8(code));
    // The next start.
    Refused::clear();
    Refused::keepIn(file);
    if (kept && !Refused::holds(code))
        Fuzz::fail("kept code was lost in its file: " + System::wideToUtf8(code));
    Refused::clear();
}
