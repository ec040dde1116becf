// File reads planted for the layout test of the file gate (file_gate_test.cpp):
// compiled as a library of the program would be, one function a form
// (plant_*), each of which the gate must refuse, and a few that read through
// the reader of outside text or only write (allowed_*), which it must let
// pass. Never linked: only what the compiler makes of each form is read.
#include "core/file.h"
#include "core/file_text.h"
#include "core/ini_file.h"
#include "platform/os/file.h"
#include "platform/os/file_mapping.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Toolkit calls, declared as their headers would (only the platform layer
// may include those headers).
class QString;
class QIODevice {
public:
    virtual ~QIODevice();
};
class QFile {
public:
    explicit QFile(const QString& name);
    bool open(int mode);
};
class QImageReader {
public:
    explicit QImageReader(const QString& fileName, const char* format = nullptr);
};
class QImage {
public:
    bool load(const QString& fileName, const char* format = nullptr);
};
class QSettings {
public:
    QSettings(const QString& fileName, int format, void* parent = nullptr);
};

#define PLANT extern "C" __attribute__((noinline, used))

PLANT int plant_open(const char* path) { return ::open(path, O_RDONLY); }
PLANT int plant_openat(const char* path) { return ::openat(AT_FDCWD, path, O_RDONLY); }
PLANT int plant_creat(const char* path) { return ::creat(path, 0644); }
PLANT std::FILE* plant_fopen(const char* path) { return std::fopen(path, "rb"); }
PLANT std::FILE* plant_freopen(const char* path) { return std::freopen(path, "rb", stdin); }
PLANT void* plant_mmap(int fd) { return ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0); }
PLANT void* plant_dlopen(const char* path) { return ::dlopen(path, RTLD_NOW); }
PLANT std::size_t plant_ifstream(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str().size();
}
PLANT bool plant_fstream(const std::string& path) { return std::fstream(path).good(); }
PLANT bool plant_ofstream(const std::string& path) { return bool(std::ofstream(path) << "x"); }
PLANT bool plant_filebuf(const char* path)
{
    std::filebuf buffer;
    return buffer.open(path, std::ios::in) != nullptr;
}
PLANT bool plant_qfile(const QString& path) { return QFile(path).open(1); }
PLANT void plant_qimagereader(const QString& path) { QImageReader reader(path); }
PLANT bool plant_qimage_load(QImage& image, const QString& path) { return image.load(path); }
PLANT void plant_qsettings(const QString& path) { QSettings settings(path, 1); }
PLANT int plant_read_whole_file(const std::string& path, std::string& bytes)
{
    return Platform::Os::readWholeFile(path, bytes);
}
PLANT int plant_read_plain_file(const std::string& path, std::string& bytes)
{
    return Platform::Os::readPlainFile(path, 1024, bytes);
}
PLANT int plant_os_file_open(const std::string& path)
{
    Platform::Os::File file;
    return file.open(path, Platform::Os::OpenMode::Read);
}
PLANT void plant_file_read_block(const wchar_t* path, char* buffer)
{
    System::File file;
    file.open(path, System::File::ModeRead);
    file.readBlock(buffer, 16);
}
PLANT bool plant_file_map(const System::File& file, Platform::Os::FileMapping& view) { return file.map(view, 0, 16); }

PLANT int allowed_read_file_bytes(const std::wstring& path, std::string& bytes)
{
    return int(System::readFileBytes(path, 1024, bytes));
}
PLANT int allowed_read_file_text(const std::wstring& path, std::string& text)
{
    return int(System::readFileText(path, 1024, text));
}
PLANT int allowed_read_wide_text(const std::wstring& path, std::wstring& text)
{
    return int(System::readFileWideText(path, 1024, text));
}
PLANT bool allowed_ini_file(const wchar_t* path)
{
    System::IniFile ini;
    ini.loadFile(path, false);
    return ini.readWhole();
}
PLANT void allowed_write(const wchar_t* path)
{
    System::File file;
    file.open(path, System::File::ModeWrite);
    file.write("x", 1);
    file.close();
}
PLANT std::size_t allowed_string_stream(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    return word.size();
}
