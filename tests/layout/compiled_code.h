#pragma once
// What the compiler made of the program, read for the layout gates (the wait
// gate and the file gate): the symbols of each object of a library (nm), and
// the relocations of an object compiled with a section a function (readelf),
// from which each function's references are read.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace CompiledCode {

// What the command wrote on its standard output (empty when it could not run).
std::string output(const std::string& command);

std::string demangled(const std::string& symbol);

// The demangled name of a class's data ("vtable for X", "typeinfo for X",
// "guard variable for X" and the like) without its prefix: X.
std::string withoutDataPrefix(std::string name);

// One line of nm: the object ("archive[object]"), the symbol and nm's type
// letter (U undefined, T code, W weak, ...).
struct Symbol {
    std::string object;
    std::string name;
    std::string type;
};
std::vector<Symbol> archiveSymbols(const std::string& archive);

// The symbols each object of the archives refers to without defining them.
std::map<std::string, std::set<std::string>> usedByObject(const std::vector<std::string>& archives);

// The relocations of an object: for each section that has some (".text.f",
// ".data.rel.ro.x", ...), the relocation's place in it, its type and the name
// it points at (a symbol, or a section's name for a reference into a section).
struct Relocation {
    unsigned long offset = 0; // in the section
    std::string type;
    std::string name;
};
std::map<std::string, std::vector<Relocation>> relocationsBySection(const std::string& object);

// What each function of an object compiled with a section a function refers
// to, itself and through the copies of templates and inline functions of the
// same object it calls, by the names of the symbols.
std::map<std::string, std::set<std::string>> usedByFunction(const std::string& object);

// The build's list of files (tests/layout/CMakeLists.txt): a path a line, in
// parts split by "--"; parts of them at least.
std::vector<std::vector<std::string>> gateFiles(const char* path, size_t parts);

} // namespace CompiledCode
