/*
 * Resolves a leading %name% variable to a real folder, takes paths apart, reads file-dialog filter
 * strings and lists folders. Expansion rests on one table shared by the whole process: the first
 * path that needs it fills it, which also creates the data folders on disk. The filter functions
 * share one route: the string is cut into elements, then the pattern elements are cut into
 * lower-case extensions. Paths are wide strings inside and are converted just where the system is
 * asked, with names converted back on return.
 */
#include "core/file_name.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/fit_name.h"
#include "core/text.h"
#include "platform/os/folder.h"
#include "platform/os/name_bytes.h"
#include "platform/os/process.h"

#include <cerrno>
#include <unordered_map>

namespace System {

namespace {
// A static inside the function is built at the first call, so code that runs during static
// initialisation can use it too. The keys keep both percent signs, as in "%Log%".
std::unordered_map<std::wstring, std::wstring>& variables()
{
    static std::unordered_map<std::wstring, std::wstring> table;
    return table;
}

size_t lastSeparator(const std::wstring& path)
{
    return path.find_last_of(L"/\\");
}

// Splits a filter string into its NUL-ended elements.
std::vector<std::wstring> filterElements(const std::wstring& filter)
{
    // The filter "Text\0*.txt;*.log\0\0" gives {"Text", "*.txt;*.log"}: titles sit at even indexes
    // and pattern lists at odd ones, which the callers count on. A last element without its NUL is
    // still taken.
    std::vector<std::wstring> elements;
    size_t start = 0;
    while (start < filter.size()) {
        size_t end = filter.find(L'\0', start);
        if (end == std::wstring::npos)
            end = filter.size();
        if (end == start)
            break; // the closing empty element
        elements.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}

// Yields the lower-case extensions of a ";" list, without the dot: "*.PNG;*.*;readme" gives only
// "png". Patterns that do not begin with "*." and those whose extension begins with "*" are left
// out, as they name no definite extension.
std::vector<std::wstring> patternExtensions(const std::wstring& patterns)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(L';', start);
        if (end == std::wstring::npos)
            end = patterns.size();
        std::wstring pattern = patterns.substr(start, end - start);
        // rfind with position 0 looks at the start alone, so this is a plain prefix test.
        if (pattern.rfind(L"*.", 0) == 0) {
            std::wstring ext = toLowerAscii(pattern.substr(2));
            if (!ext.empty() && ext[0] != L'*')
                out.push_back(ext);
        }
        // For the last pattern end is the size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return out;
}
} // namespace

std::wstring FileName::chooseDataFolder(const std::wstring& installFolder)
{
    std::wstring candidate = installFolder + L"/data";
    // Only a folder counts: a plain file named "data" leads to the per-user place. Nothing is
    // created here; initializeVariableList does that with the result.
    if (Platform::Os::isFolder(toLocalPath(candidate)))
        return candidate;
    return fromLocalPath(Platform::Os::userDataHome()) + L"/velmora2";
}

void FileName::initializeVariableList()
{
    auto& table = variables();
    std::string exe = Platform::Os::executablePath();
    if (exe.empty())
        throw makeLastErrorException("readlink /proc/self/exe", "System::FileName::initializeVariableList");
    std::wstring install = fromLocalPath(exe.substr(0, exe.find_last_of('/')));
    table[L"%AppInstall%"] = install;

    std::wstring data = chooseDataFolder(install);
    // Creates missing parents as well, and throws when it cannot, so the entry below is set only
    // for a folder that is there.
    File::createDirectory(data.c_str());
    table[L"%AppData%"] = data;

    // Each name serves twice, as the subfolder and as the variable: "Log" makes data/Log and the
    // key "%Log%".
    for (const wchar_t* name : {L"Plugin", L"Script", L"Default", L"Alias", L"Figure", L"Transition",
                                L"Language", L"Backup", L"Log"}) {
        std::wstring folder = data + L"/" + name;
        File::createDirectory(folder.c_str());
        table[L"%" + std::wstring(name) + L"%"] = folder;
    }
}

// With the data folder /d, "%Log%/a.txt" becomes "/d/Log/a.txt". The lookup is case-sensitive, and
// a path with an unknown variable, or with none at its start, is left as it is.
void FileName::expandVariable(std::wstring& path)
{
    if (path.size() < 3 || path[0] != L'%')
        return;
    size_t close = path.find(L'%', 1);
    // No second percent sign, or "%%" with nothing between, is not a variable.
    if (close == std::wstring::npos || close == 1)
        return;
    auto& table = variables();
    if (table.empty())
        initializeVariableList();
    std::wstring variable = path.substr(0, close + 1);
    auto it = table.find(variable);
    if (it == table.end())
        return;
    replaceString(path, variable, it->second);
}

// A null path gives an empty string.
std::wstring FileName::expand(const wchar_t* path)
{
    std::wstring result = path ? path : L"";
    expandVariable(result);
    return result;
}

// The result has no separator at its end. It is empty for a bare name and also for an entry of the
// root, such as "/a".
std::wstring FileName::getDirectory(const std::wstring& path)
{
    size_t slash = lastSeparator(path);
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Only the last extension goes: "dir/a.tar.gz" gives "a.tar". A name whose only dot comes first,
// such as ".conf", gives an empty string.
std::wstring FileName::getBaseName(const std::wstring& path)
{
    size_t slash = lastSeparator(path);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring FileName::getExtension(const wchar_t* path)
{
    std::wstring p = path ? path : L"";
    size_t slash = lastSeparator(p);
    size_t dot = p.rfind(L'.');
    // A dot before the last separator belongs to a folder: "v1.2/readme" has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return {};
    return toLowerAscii(p.substr(dot + 1));
}

std::wstring fitFileName(const std::wstring& name, size_t tailBytes)
{
    const std::string bytes = toLocalPath(name);
    const std::string fitting = Platform::Os::fittingStem(bytes, tailBytes);
    // An equal byte count means nothing was cut, so the caller's name is returned without a trip
    // through the narrow form.
    return fitting.size() == bytes.size() ? name : fromLocalPath(fitting);
}

// The folder is joined as it stands, so it must end with a separator unless it is empty, as
// File::keepCopy passes it. It may begin with a variable, which is expanded after the join.
std::wstring FileName::makeTimeStampFileName(const wchar_t* folder, const wchar_t* name, const wchar_t* extension)
{
    auto t = Platform::Os::localTime();
    // The stamp takes 24 characters with a four-digit year, and the end mark one, which leaves 495
    // for the name.
    wchar_t stamp[520];
    formatWide(stamp, 520, L"%s_%02d-%02d-%02d_%02d-%02d-%02d-%03d", name, t.year, t.month, t.day, t.hour,
               t.minute, t.second, t.millisecond);
    std::wstring result = std::wstring(folder) + stamp + L"." + extension;
    expandVariable(result);
    return result;
}

// Extensions come in filter order, and one listed in two pairs appears twice.
std::vector<std::wstring> FileName::getFilterExtensionList(const std::wstring& filter)
{
    std::vector<std::wstring> out;
    auto elements = filterElements(filter);
    for (size_t i = 1; i < elements.size(); i += 2) {
        for (auto& ext : patternExtensions(elements[i]))
            out.push_back(ext);
    }
    return out;
}

int FileName::getFilterIndex(const std::wstring& filter, const wchar_t* path)
{
    std::wstring ext = getExtension(path);
    if (ext.empty())
        return 0;
    auto elements = filterElements(filter);
    for (size_t i = 1; i < elements.size(); i += 2) {
        for (auto& e : patternExtensions(elements[i])) {
            // Both sides are already in lower case, so ASCII case does not matter. A match in
            // element 3 gives 3 / 2 + 1 = 2, the second pair.
            if (e == ext)
                return static_cast<int>(i / 2) + 1;
        }
    }
    return 0;
}

// The index counts from zero here, while getFilterIndex counts from one: index 1 reads element 3,
// the second pair. A negative index means the first pair, and one past the end gives an empty
// string.
std::wstring FileName::getFilterExtension(const std::wstring& filter, int index)
{
    if (index < 0)
        index = 0;
    auto elements = filterElements(filter);
    size_t patterns = static_cast<size_t>(index) * 2 + 1;
    if (patterns >= elements.size())
        return {};
    auto exts = patternExtensions(elements[patterns]);
    return exts.empty() ? std::wstring() : exts.front();
}

// The folder argument does not choose where to look, which the pattern alone does; it is only put
// before each name found. With null, each path starts from the bare name.
std::vector<FileName::FileInfo> FileName::findFiles(const std::wstring& pattern, const wchar_t* folder)
{
    std::vector<FileInfo> out;
    size_t slash = lastSeparator(pattern);
    std::wstring searchFolder = slash == std::wstring::npos ? L"." : pattern.substr(0, slash);
    std::wstring namePattern = slash == std::wstring::npos ? pattern : pattern.substr(slash + 1);
    size_t dot = namePattern.rfind(L'.');
    if (dot == std::wstring::npos)
        return out;
    std::wstring patternExt = namePattern.substr(dot + 1);
    if (patternExt.empty() || patternExt[0] == L'*')
        return out;

    std::vector<Platform::Os::FolderEntry> entries;
    // A folder that cannot be listed gives an empty result, the same as one without matches.
    if (Platform::Os::listFolder(toLocalPath(searchFolder), entries))
        return out;
    std::string localPattern = toLocalPath(namePattern);
    std::wstring prefix;
    if (folder) {
        prefix = folder;
        expandVariable(prefix);
        prefix += L"/";
    }
    for (auto& e : entries) {
        if (e.isFolder || !Platform::Os::matchWildcard(localPattern, e.name))
            continue;
        std::wstring name = fromLocalPath(e.name);
        size_t nameDot = name.rfind(L'.');
        // The extension must be as long as the pattern's, so a "*" in it counts as one character:
        // "*.t*" takes "a.ts" but passes over "a.txt".
        if (nameDot == std::wstring::npos || name.size() - nameDot - 1 != patternExt.size())
            continue;
        FileInfo info;
        info.path = prefix + name;
        expandVariable(info.path);
        info.size = e.size;
        info.lastWriteTime = e.lastWriteNs;
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<FileName::FileInfo> FileName::findFolders(const std::wstring& pattern)
{
    std::vector<FileInfo> out;
    size_t slash = lastSeparator(pattern);
    std::wstring searchFolder = slash == std::wstring::npos ? L"." : pattern.substr(0, slash);
    std::string namePattern = toLocalPath(slash == std::wstring::npos ? pattern : pattern.substr(slash + 1));
    std::vector<Platform::Os::FolderEntry> entries;
    if (Platform::Os::listFolder(toLocalPath(searchFolder), entries))
        return out;
    for (auto& e : entries) {
        if (!e.isFolder || e.name.empty() || e.name[0] == '.' || !Platform::Os::matchWildcard(namePattern, e.name))
            continue;
        // The size stays 0 for folders.
        FileInfo info;
        info.path = fromLocalPath(e.name);
        info.lastWriteTime = e.lastWriteNs;
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace System
