#pragma once
// The cases of a bench of the real program, each run in a process of its own,
// and with --beside <the same bench of another build> each run next in that
// build too, both figures printed with the ratio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace Bench {

struct BesideArgs {
    std::string beside;             // the other build's bench; empty: ours alone
    std::vector<std::string> rest;  // the other arguments, in order
};

inline BesideArgs besideArgs(int argc, char** argv)
{
    BesideArgs args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--beside") == 0 && i + 1 < argc)
            args.beside = argv[++i];
        else
            args.rest.push_back(argv[i]);
    }
    return args;
}

// Prints the machine's load, then for each key what runCase(this bench, key)
// gives (a value with its printed text), and beside it runCase(beside, key)
// and compare(ours, theirs).
template <class RunCase, class Compare>
void runEach(const std::vector<std::string>& keys, const std::string& beside, RunCase runCase, Compare compare)
{
    std::fflush(stdout);
    if (std::system("uptime") != 0)
        std::printf("uptime: (unknown)\n");
    std::fflush(stdout);
    if (!beside.empty())
        std::printf("each case beside %s: figures as ours / theirs (ratio ours over theirs)\n", beside.c_str());
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string self(exe, n > 0 ? size_t(n) : 0);
    for (const std::string& key : keys) {
        const auto ours = runCase(self, key);
        std::printf("%s", ours.text.c_str());
        std::fflush(stdout);
        if (beside.empty())
            continue;
        const auto theirs = runCase(beside, key);
        std::printf("beside: %s", theirs.text.c_str());
        compare(ours, theirs);
        std::fflush(stdout);
    }
}

} // namespace Bench
