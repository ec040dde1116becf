#pragma once
// Folders and their listings. Paths are UTF-8; errors are errno values.
#include <cstdint>
#include <string>
#include <vector>

typedef struct __dirstream DIR;

namespace Platform::Os {

struct FolderEntry {
    std::string name;
    bool isFolder = false;
    uint64_t size = 0;
    int64_t lastWriteNs = 0; // nanoseconds since the Unix epoch
};

// Entries of a folder other than "." and "..", sorted by name (byte order).
int listFolder(const std::string& folder, std::vector<FolderEntry>& out);
// Opens a folder's listing (readdir, closedir; null and errno when it
// cannot). Its descriptor is opened first: the thread checker sees a
// listing's descriptor closed but, through opendir, never made, so a listing
// that took the number of a descriptor another thread had closed looked like
// a race with that close.
DIR* openListing(const std::string& folder);
bool isFolder(const std::string& path);
bool pathExists(const std::string& path);
// A path relative to the folder the process is in now, made absolute (an
// absolute path, an empty one, or one when the folder cannot be told, as it is).
std::string absolutePath(const std::string& path);
// Creates the folder and its missing parents; an existing folder is success.
int createFolders(const std::string& path);
int removeFile(const std::string& path);
// Shell-style wildcard ("*", "?") matched without regard to ASCII case.
bool matchWildcard(const std::string& pattern, const std::string& name);

} // namespace Platform::Os
