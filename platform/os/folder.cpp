/*
 * Wraps POSIX calls that list, test, create and delete paths, handing failures back as errno
 * values or false. listFolder reads errno straight after openListing, so openListing must leave
 * the failed step's errno in place. The tests use stat, which follows symbolic links, so a link to
 * a folder counts as a folder.
 */
#include "platform/os/folder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

DIR* openListing(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // close may overwrite errno, and the caller reads the reason for the failure from it.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return dir;
}

int listFolder(const std::string& folder, std::vector<FolderEntry>& out)
{
    out.clear();
    DIR* dir = openListing(folder);
    if (!dir)
        return errno;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.name = name;
        struct stat st {};
        // Flag 0 follows links, so a link shows its target's type and size. When the call fails,
        // as for a dangling link, the entry keeps its defaults and is still listed.
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) {
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = static_cast<uint64_t>(st.st_size);
            entry.lastWriteNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return 0;
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char here[4096];
    if (!::getcwd(here, sizeof here))
        return path;
    std::string whole = here;
    if (whole.empty() || whole.back() != '/')
        whole += '/';
    return whole + (path.starts_with("./") ? path.substr(2) : path);
}

int createFolders(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    if (isFolder(path))
        return 0;
    // Parents come first, by recursion: "a/b/c" makes "a", then "a/b", then itself. A slash at
    // index 0 is the root.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (int e = createFolders(path.substr(0, slash)))
            return e;
    }
    // Another process may make the folder after the test above, so EEXIST with a folder there is
    // success.
    if (::mkdir(path.c_str(), 0755) != 0 && !(errno == EEXIST && isFolder(path)))
        return errno;
    return 0;
}

int removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

bool matchWildcard(const std::string& pattern, const std::string& name)
{
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

} // namespace Platform::Os
