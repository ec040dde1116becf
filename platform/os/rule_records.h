#pragma once
// The rules a test's programs find broken, carried to the test. A test
// program names a file for them in the environment (VELMORA_RULE_RECORDS,
// "<its pid>:<path>"); every process that inherits it and is not that test
// program (a program the test started, a fork of it, a program those start)
// appends each rule it finds broken there, a line each, and the test program
// fails the test that was running on them (tests/support/test_main.cpp).
#include <string>
#include <vector>

namespace Platform::Os::RuleRecords {

// Appends "<pid> <program>: what" when a test program named a file and the
// calling process is not that program; otherwise does nothing.
void append(const std::string& what);
// Makes the calling process the test program that takes the records, in a
// new file at path. Does nothing when the process inherited the name of a
// file: its records go on to the test that started it.
void takeHere(const std::string& path);
// The records appended since the last call (by the test program).
std::vector<std::string> take();

} // namespace Platform::Os::RuleRecords
