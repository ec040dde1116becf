/*
 * Keeps lists of file paths with the latest in front, for recently used projects and for project
 * backups. Adding a path moves it to the front and trims the list to its maximum, calling a
 * removal hook for each dropped entry and a save hook after a change. The project list lives in an
 * ini file and is rewritten on each save. The backup list is rebuilt from the backup folder,
 * ordered by the time in the file names, and its removal hook deletes the file itself. A timer
 * drives the automatic backups, which enter the list only once their file exists.
 */
#include "project/files/file_history.h"

#include "core/file.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/text.h"
#include "project/edit/edit_service.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <exception>
#include <iterator>
#include <string>

namespace Edit {

namespace {

constexpr const wchar_t* HistoryFile = L"%AppData%/history.ini";
// Loading asks for the keys "1" to "50" and ignores higher ones.
constexpr int HistoryKeyMax = 50;

bool isSeparator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

// The decimal number of count digits at text[at].
bool readDigits(const std::wstring& text, size_t at, size_t count, int64_t& value)
{
    // Too short a text fails before value is touched; a character that is no digit fails with
    // value partly built, so callers use it only on success.
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        value = value * 10 + (text[i] - L'0');
    }
    return true;
}

// A file's modification time in the form of a name's time stamp (local time).
int64_t fileTimeKey(int64_t nanoseconds)
{
    const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
    std::tm t{};
    // A time that cannot be converted gets key 0 and so sorts as older than any dated file.
    if (!localtime_r(&seconds, &t))
        return 0;
    const int64_t millisecond = (nanoseconds / 1000000) % 1000;
    // Each part is appended as decimal digits: 2024-03-05 14:07:09.250 becomes 20240305140709250.
    // timeStampOf builds the same form, so keys from names and from file times compare directly.
    int64_t key = t.tm_year + 1900;
    for (int64_t part : {int64_t(t.tm_mon + 1), int64_t(t.tm_mday), int64_t(t.tm_hour), int64_t(t.tm_min),
                         int64_t(t.tm_sec)})
        key = key * 100 + part;
    return key * 1000 + millisecond;
}

} // namespace

// ---- the list ----

FileHistory::~FileHistory() = default;

// The hooks of the plain list do nothing: it is held in memory, and dropping an entry touches no
// file.
void FileHistory::loadFileList() {}

void FileHistory::saveFileList() {}

void FileHistory::removeFile(const std::wstring&) {}

bool FileHistory::staysListed(const std::wstring&) const
{
    // With no entry exempt, each one counts against maxCount.
    return false;
}

void FileHistory::addFile(const std::wstring& path)
{
    // A path ending in a separator names a folder and is ignored. A path already in front changes
    // nothing, so no save is made.
    if (path.empty() || isSeparator(path.back()) || (!files.empty() && files.front() == path))
        return;
    // An older entry of the same path is taken out first, so the path moves up instead of
    // appearing twice. The comparison is exact: another spelling of the path is another entry.
    files.remove(path);
    files.push_front(path);
    // trim saves by itself when it drops something; saving only in the other case writes the list
    // once.
    if (!trim())
        saveFileList();
}

void FileHistory::trimFileList()
{
    trim();
}

// Returns whether entries were dropped, in which case the list has been saved too. A negative
// maxCount counts as 0.
bool FileHistory::trim()
{
    const int limit = std::max(maxCount, 0);
    if (static_cast<int>(files.size()) <= limit)
        return false;
    int counted = 0;
    bool changed = false;
    for (auto it = files.begin(); it != files.end();) {
        // Entries that stay listed are not counted, as the test short-circuits. With a limit of 2
        // and the list A, kept, B, C, the entries A and B use up the limit and C goes, leaving
        // three.
        if (staysListed(*it) || ++counted <= limit) {
            ++it;
            continue;
        }
        // The hook needs the path, so it runs before erase destroys the string.
        removeFile(*it);
        it = files.erase(it);
        changed = true;
    }
    if (changed)
        saveFileList();
    return changed;
}

std::vector<const std::wstring*> FileHistory::getFileList() const
{
    // The pointers lead into the list's own strings. Adding or dropping other entries leaves them
    // valid, but loading the list again or dropping their entry does not.
    std::vector<const std::wstring*> list;
    list.reserve(files.size());
    for (const std::wstring& file : files)
        list.push_back(&file);
    return list;
}

std::wstring FileHistory::getFileName(int index) const
{
    // Index 0 is the latest entry; an index out of range gives an empty name, not an error.
    if (index < 0 || index >= static_cast<int>(files.size()))
        return {};
    auto it = files.begin();
    std::advance(it, index);
    return *it;
}

std::vector<System::FileName::FileInfo> getFolderFileList(const std::wstring& pattern)
{
    const std::wstring folder = System::FileName::getDirectory(pattern);
    return System::FileName::findFiles(pattern, folder.c_str());
}

// ---- recent projects ----

void ProjectHistory::loadFileList()
{
    // Cleared before reading, so after a failure the list holds only what was read until then.
    files.clear();
    try {
        const std::wstring path = System::FileName::expand(HistoryFile);
        System::IniFile ini;
        ini.loadFile(path.c_str(), false);
        const System::IniFile::SectionRef section = ini.getSection("project");
        bool whole = true;
        for (int key = 1; key <= HistoryKeyMax; ++key) {
            if (const System::IniFile::VALUE* value = section.section().find(std::to_string(key))) {
                // Text that is not valid UTF-8 may not survive being written back, so one such
                // value is enough to have the old file kept.
                whole = whole && System::isValidUtf8(value->text);
                std::wstring file = value->toString();
                // Gaps and empty values are skipped, and the next save numbers the entries afresh:
                // keys 1 and 3 become 1 and 2.
                if (!file.empty())
                    files.push_back(std::move(file));
            }
        }
        // The list is written from what was taken: a file with more is kept first.
        if (!ini.keepUnlessReadWhole(System::IniFile::Losses::LinesAndKeys) || !whole)
            System::File::keepBeforeReplacing(path);
    } catch (const std::exception& e) {
        System::Log::warn("Edit::ProjectHistory::loadFileList", "%s", e.what());
    }
}

void ProjectHistory::saveFileList()
{
    // A failed write is only logged; the list in memory stays as it is.
    try {
        const std::wstring path = System::FileName::expand(HistoryFile);
        System::Log::verbose("System::IniFile::Save::Save", L"saveFile : %s", path.c_str());
        System::File file;
        // A replacement file: a failed write leaves the old list whole.
        file.open(path.c_str(), System::File::ModeWrite);
        static constexpr char Section[] = "[project]\r\n";
        // The size includes the closing NUL, which must not reach the file.
        file.write(Section, static_cast<int>(sizeof Section - 1));
        // The front entry gets key 1. Loading appends in key order, which restores the same order.
        int key = 1;
        for (const std::wstring& entry : files)
            System::IniFile::writeKeyValue(file, std::to_string(key++).c_str(), entry.c_str());
        file.close();
    } catch (const std::exception& e) {
        System::Log::warn("Edit::ProjectHistory::saveFileList", "%s", e.what());
    }
}

// ---- backups ----

BackupHistory::~BackupHistory() = default;

// Matches from the end of the name, so the prefix may be anything:
// "AutoBackup_2024-03-05_14-07-09-250" gives 20240305140709250. Returns false for a name of
// another form, and loadFileList then falls back on the file's time.
bool BackupHistory::timeStampOf(const std::wstring& path, int64_t& key)
{
    // "_" year "-" MM "-" DD "_" hh "-" mm "-" ss "-" mmm before the extension.
    const std::wstring name = System::FileName::getBaseName(path);
    static constexpr wchar_t Pattern[] = L"-00-00_00-00-00-000"; // after the year; 0 stands for a digit
    constexpr size_t PatternLength = sizeof Pattern / sizeof Pattern[0] - 1;
    if (name.size() < PatternLength + 2) // "_" and one year digit before it
        return false;
    const size_t tail = name.size() - PatternLength;
    for (size_t i = 0; i < PatternLength; ++i) {
        const wchar_t c = name[tail + i];
        const bool digit = c >= L'0' && c <= L'9';
        if (Pattern[i] == L'0' ? !digit : c != Pattern[i])
            return false;
    }
    // The year has no fixed width, so its digits are collected backwards from the pattern up to
    // the "_" that must stand before them.
    size_t yearStart = tail;
    while (yearStart > 0 && name[yearStart - 1] >= L'0' && name[yearStart - 1] <= L'9')
        --yearStart;
    const size_t yearDigits = tail - yearStart;
    if (yearDigits == 0 || yearDigits > 6 || yearStart == 0 || name[yearStart - 1] != L'_')
        return false;
    int64_t value = 0;
    if (!readDigits(name, yearStart, yearDigits, value))
        return false;
    key = value;
    // Offsets of month, day, hour, minute and second within the 19-character pattern; the
    // milliseconds follow at 16.
    for (size_t at : {1u, 4u, 7u, 10u, 13u}) {
        if (!readDigits(name, tail + at, 2, value))
            return false;
        key = key * 100 + value;
    }
    if (!readDigits(name, tail + 16, 3, value))
        return false;
    key = key * 1000 + value;
    return true;
}

void BackupHistory::loadFileList()
{
    files.clear();
    std::vector<System::FileName::FileInfo> found;
    try {
        found = getFolderFileList(System::FileName::expand(L"%Backup%/*.vmp2"));
    } catch (const std::exception& e) {
        System::Log::warn("Edit::BackupHistory::loadFileList", "%s", e.what());
        return;
    }
    // Oldest first by the time each backup was made, whatever its name's prefix,
    // so that trimming drops the oldest backups of either kind.
    struct Entry {
        int64_t key;
        std::wstring path;
    };
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (System::FileName::FileInfo& file : found) {
        int64_t key = 0;
        if (!timeStampOf(file.path, key))
            key = fileTimeKey(file.lastWriteTime);
        // The path is moved away only after the key has been taken from it.
        entries.push_back({key, std::move(file.path)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    // Pushing to the front turns the order round: keys 1, 2, 3 end up as 3, 2, 1, the latest in
    // front, where trim starts counting.
    for (Entry& entry : entries)
        files.push_front(std::move(entry.path));
}

void BackupHistory::removeFile(const std::wstring& path)
{
    // Dropping a backup from the list deletes it from the disk.
    System::File::remove(path.c_str());
}

bool BackupHistory::staysListed(const std::wstring& path) const
{
    const size_t slash = path.find_last_of(L"/\\");
    // Compares the first 16 characters of the bare file name, the length of the prefix. Such
    // backups are neither counted nor deleted by trim.
    return path.compare(slash == std::wstring::npos ? 0 : slash + 1, 16, L"ExceptionBackup_") == 0;
}

void BackupHistory::updateAutoBackupTimer()
{
    const EditService* edit = EditService::Get();
    try {
        // Any one of these settings being off or not positive stops a running timer.
        if (!edit || !edit->autoBackup || edit->autoBackupInterval <= 0 || edit->autoBackupFileMax <= 0) {
            timer.clear();
            return;
        }
        // Minutes to milliseconds, held to what the timer takes.
        const unsigned long long elapse = static_cast<unsigned long long>(edit->autoBackupInterval) * 60000ull;
        // The product is formed in 64 bits and then capped: 10 minutes give 600000, while 40000
        // minutes would give 2400000000 and are held to INT_MAX.
        timer.set(static_cast<unsigned>(std::min<unsigned long long>(elapse, INT_MAX)),
                  [this] { autoBackupProject(); });
    } catch (const std::exception& e) {
        System::Log::error("Edit::BackupHistory::updateAutoBackupTimer", "%s", e.what());
    }
}

// Runs on each timer tick. The addFile at its end also trims, so a successful backup can delete
// older ones.
void BackupHistory::autoBackupProject()
{
    EditService* edit = EditService::Get();
    if (!edit)
        return;
    const std::wstring path = System::FileName::makeTimeStampFileName(L"%Backup%/", L"AutoBackup", L"vmp2");
    System::Log::info("Edit::BackupHistory::autoBackupProject", L"auto backup : %s", path.c_str());
    // Only a backup that exists joins the list and makes room: a failed save
    // (disk full, folder gone) must not delete the good backups one by one.
    if (edit->saveProject(path, true) && System::File::exists(path.c_str()))
        addFile(path);
}

} // namespace Edit
