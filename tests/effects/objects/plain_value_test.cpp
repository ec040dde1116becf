// What the trust calls a plain value, against the real lua5.1 and luajit
// interpreters: every value it calls plain runs nothing when spliced into a
// script's chunk as an item's value is, and the values that do run something
// (a name read, an operator, a call) are code.
#include "effects/objects/script_trust.h"
#include "core/text.h"
#include "tests/support/lua_texts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Plain values; code; code the probe sees run (a name read, a call).
enum Kind { Plain, Code, Runs };
struct Case {
    const char* value;
    Kind kind;
};

// Whether each value ran something in the interpreter ("ran" or "quiet" a line).
std::vector<std::string> probeIn(const std::string& interpreter, const std::vector<Case>& cases)
{
    const std::string dir = TestKit::tempDir();
    std::string values;
    for (const Case& c : cases)
        values += std::string(c.value) + "\n";
    TestKit::writeFile(dir + "/values.txt", values);
    TestKit::writeFile(dir + "/probe.lua", std::string(TestKit::LuaProbe) +
                                               "for line in io.lines(arg[1]) do\n"
                                               "  io.write(probe(line) and 'ran' or 'quiet', '\\n')\n"
                                               "end\n");
    std::string out;
    EXPECT_EQ(TestKit::runCommand(interpreter + " '" + dir + "/probe.lua' '" + dir + "/values.txt'", &out), 0)
        << interpreter;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(PlainValue, WhatIsCalledPlainRunsNothingInEitherInterpreterAndNamesAndOperatorsAreCode)
{
    const std::vector<Case> cases = {
        // Literals and tables of them.
        {"", Plain},
        {"5", Plain},
        {"-5", Plain},
        {"- 2.5e-3", Plain},
        {".5", Plain},
        {"50.", Plain},
        {"5e1", Plain},
        {"0x1F", Plain},
        {"\"abc\"", Plain},
        {"'a\\'b'", Plain},
        {"\"C:\\\\動画\\\\a.lua\"", Plain},
        {"true", Plain},
        {"false", Plain},
        {"nil", Plain},
        {"1,2,3", Plain},
        {"1, 2, 3,", Plain},
        {"{1,2;{x=3,[\"k\"]=true}}", Plain},
        {"x=1,y=\"z\"", Plain},
        {"{}", Plain},
        // Code: names are read as variables, operators may run metamethods.
        {"dofile", Runs},
        {"os.execute", Runs},
        {"loadfile", Runs},
        {"tostring", Runs},
        {"a..b", Runs},
        {"-x", Runs},
        {"a+b", Runs},
        {"1+2", Code},
        {"\"a\"..\"b\"", Code},
        {"f()", Code},
        {"f\"x\"", Code},
        {"1;x=2", Code},
        {"{x=y}", Code},
        {"{[k]=1}", Code},
        {"1},x={2", Code},
        {"{1}}", Code},
        {"1 --", Code},
        {"--1", Code},
        {"[[a]]", Code},
        {"#\"a\"", Code},
        {"not nil", Code},
        {"(1)", Code},
        {"\"a\":rep(2)", Code},
        {"0.0,100.0,直線移動,0", Code},
        {"ffffff", Code},
        {"/tmp/a.lua", Code},
        {"1LL", Code},
        {"0x1p4", Code},
        {"\"open", Code},
        {"nilx", Code},
        {"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{1}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}", Code},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Effect::ScriptTrust::isPlainValue(System::utf8ToWide(c.value)), c.kind == Plain) << c.value;

    for (const char* interpreter : {"lua5.1", "luajit"}) {
        const std::vector<std::string> ran = probeIn(interpreter, cases);
        ASSERT_EQ(ran.size(), cases.size()) << interpreter;
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].kind == Plain) {
                EXPECT_EQ(ran[i], "quiet") << interpreter << " ran the plain value " << cases[i].value;
            } else if (cases[i].kind == Runs) { // the probe sees what runs
                EXPECT_EQ(ran[i], "ran") << interpreter << " did not run " << cases[i].value;
            }
        }
    }
}
