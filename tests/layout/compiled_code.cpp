/*
 * Runs nm and readelf through the shell and turns their text into maps of which symbols compiled
 * code uses, per archive member or per function. Shell text enters through one helper, and the
 * parsers above it skip lines that don't have the expected shape. Symbol names stay mangled in
 * these maps, and demangling is a separate step for the caller. No state is kept between calls, so
 * each query runs its tool again.
 */
#include "compiled_code.h"

#include <cxxabi.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace CompiledCode {

// The exit status is dropped, so a command that fails or can't start looks the same as one that
// printed little or nothing.
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

std::string demangled(const std::string& symbol)
{
    int status = 0;
    // The demangler returns malloc'd memory, hence free as the deleter. A name it rejects, such as
    // a plain C symbol, comes back unchanged.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? name.get() : symbol;
}

std::string withoutDataPrefix(std::string name)
{
    for (const char* data : {"vtable for ", "VTT for ", "typeinfo for ", "typeinfo name for ", "construction vtable for ",
                             "guard variable for "})
        if (name.rfind(data, 0) == 0)
            return name.substr(std::string(data).size());
    return name;
}

std::vector<Symbol> archiveSymbols(const std::string& archive)
{
    std::vector<Symbol> symbols;
    std::stringstream lines(output("nm -A -P '" + archive + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        // A line "libx.a[y.o]: _Z1fv T 0 10" gives object "libx.a[y.o]", name "_Z1fv" and type
        // "T".
        const size_t colon = line.find("]: ");
        if (colon == std::string::npos)
            continue;
        Symbol symbol;
        symbol.object = line.substr(0, colon + 1);
        std::stringstream fields(line.substr(colon + 3));
        fields >> symbol.name >> symbol.type;
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}

std::map<std::string, std::set<std::string>> usedByObject(const std::vector<std::string>& archives)
{
    std::map<std::string, std::set<std::string>> used;
    for (const std::string& archive : archives)
        for (const Symbol& symbol : archiveSymbols(archive))
            if (symbol.type == "U" || symbol.type == "w")
                used[symbol.object].insert(symbol.name);
    return used;
}

std::map<std::string, std::vector<Relocation>> relocationsBySection(const std::string& object)
{
    std::map<std::string, std::vector<Relocation>> sections;
    std::stringstream lines(output("readelf -rW '" + object + "' 2>/dev/null"));
    const std::string heading = "Relocation section '.rela";
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(heading, 0) == 0) {
            // "'.rela.text._Z1fv'" is stored as ".text._Z1fv", the section the relocations apply
            // to.
            section = line.substr(heading.size(), line.find('\'', heading.size()) - heading.size());
            continue;
        }
        std::stringstream fields(line);
        std::string offset, info, type, value, name;
        // The R_ test drops the column titles, and rows with fewer than five fields have no symbol
        // to record.
        if (!section.empty() && (fields >> offset >> info >> type >> value >> name) && type.rfind("R_", 0) == 0)
            sections[section].push_back({std::strtoul(offset.c_str(), nullptr, 16), type, name});
    }
    return sections;
}

std::map<std::string, std::set<std::string>> usedByFunction(const std::string& object)
{
    std::map<std::string, std::set<std::string>> direct;
    for (const auto& [section, relocations] : relocationsBySection(object)) {
        if (section.rfind(".text.", 0) != 0)
            continue;
        // Names starting with a dot are sections, not functions or data.
        for (const Relocation& relocation : relocations)
            if (relocation.name[0] != '.')
                direct[section.substr(6)].insert(relocation.name);
    }
    // Follows calls through functions of this object only. A name is queued just when first
    // inserted, so recursion ends.
    std::map<std::string, std::set<std::string>> all;
    for (const auto& [function, names] : direct) {
        std::set<std::string> reached = names;
        std::vector<std::string> next(names.begin(), names.end());
        while (!next.empty()) {
            const std::string name = next.back();
            next.pop_back();
            if (auto it = direct.find(name); it != direct.end())
                for (const std::string& more : it->second)
                    if (reached.insert(more).second)
                        next.push_back(more);
        }
        all[function] = reached;
    }
    return all;
}

std::vector<std::vector<std::string>> gateFiles(const char* path, size_t parts)
{
    std::vector<std::vector<std::string>> files(1);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line == "--")
            files.emplace_back();
        else if (!line.empty())
            files.back().push_back(line);
    }
    // Pads with empty groups and never cuts: lines a, --, b with parts 3 give {a}, {b}, {}. An
    // unreadable file gives only empty groups.
    files.resize(std::max(files.size(), parts));
    return files;
}

} // namespace CompiledCode
