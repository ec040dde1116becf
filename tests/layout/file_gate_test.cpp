// The gate of the rule that every file from outside comes in through one
// reader (core/file_text.h): a plain file or a refusal with why, within the
// bound of its kind checked before the read, decoded by the reader.
//
// Checked on what the compiler made, not on how the source spells a read:
// every call of the program's libraries that opens or reads a file (open,
// fopen, mmap, the standard streams, the toolkit's file classes, the file
// layer's own reads) is refused outside the reader itself, unless the
// object that makes it is listed below for that call with why (the media
// readers, the program's own records, writes). The planted forms
// (file_plants.cpp) show each refused.
#include "compiled_code.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using CompiledCode::demangled;
using CompiledCode::withoutDataPrefix;

// Calls of the C library that open a file or map one.
const std::set<std::string>& fileCallNames()
{
    static const std::set<std::string> names = {
        "open",    "open64",   "openat",   "openat64",  "__open_2", "__open64_2",        "__openat_2",
        "__openat64_2", "creat", "creat64", "fopen",   "fopen64",  "freopen",           "freopen64",
        "mmap",    "mmap64",   "dlopen",   "dlmopen",   "name_to_handle_at", "open_by_handle_at",
    };
    return names;
}

// Calls that open or read a file, by the demangled name's start: the
// standard file streams, the toolkit's file classes and readers that take a
// file's name, and the file layer's own opens and reads under the reader.
constexpr const char* FileCallFamilies[] = {
    "std::basic_ifstream<", "std::basic_ofstream<", "std::basic_fstream<", "std::basic_filebuf<", "std::__basic_file<",
    "QFile::", "QFileDevice::", "QSaveFile::", "QTemporaryFile::", "QLockFile::", "QImageReader::", "QImageWriter::",
    "QMovie::", "QImage::load(", "QImage::QImage(QString const&", "QPixmap::load(", "QPixmap::QPixmap(QString const&",
    "QIcon::QIcon(QString const&", "QIcon::addFile(", "QSettings::QSettings(QString const&",
    "QFontDatabase::addApplicationFont(",
    "Platform::Os::readWholeFile(", "Platform::Os::readPlainFile(", "Platform::Os::File::open(",
    "Platform::Os::File::read(", "Platform::Os::FileMapping::map(", "System::File::readBlock(", "System::File::map(",
};

// The call's family (or its C name) when it opens or reads a file, else empty.
std::string fileCall(const std::string& symbol)
{
    if (fileCallNames().count(symbol))
        return symbol;
    const std::string name = withoutDataPrefix(demangled(symbol));
    for (const char* family : FileCallFamilies)
        if (name.rfind(family, 0) == 0)
            return family;
    return "";
}

// The objects that may make such calls, each for the calls listed, and why.
struct Exception {
    const char* object; // "library.a[source.cpp.o]"
    std::vector<std::string> calls;
    const char* why;
};

const std::vector<Exception>& exceptions()
{
    static const std::vector<Exception> list = {
        // The reader itself and what it stands on.
        {"libcore.a[file_text.cpp.o]", {"Platform::Os::readPlainFile("}, "the reader of outside text"},
        {"libplatform_os.a[file.cpp.o]", {"open", "fopen"},
         "the file layer: the reader's plain-file read (readPlainFile), the program's writes and journal; a read "
         "open is of a plain file and never waits (OpenMode::Read); the kernel's table of file locks "
         "(/proc/locks), read for the holders of the project's own file"},
        {"libplatform_os.a[file_mapping.cpp.o]", {"mmap"}, "the file layer's mapping of a file it opened"},
        {"libcore.a[file.cpp.o]",
         {"Platform::Os::File::open(", "Platform::Os::File::read(", "Platform::Os::FileMapping::map(",
          "Platform::Os::readWholeFile("},
         "System::File: the program's writes, the media readers' reads (readBlock, map) and the copy of a file the "
         "reader read with losses, kept before it is written over (keepCopy)"},
        {"libcore.a[translate_service.cpp.o]", {"Platform::Os::readPlainFile(", "Platform::Os::File::open("},
         "a dropped language file copied byte for byte into the Language folder: read as the reader reads (a plain "
         "file within the language file's bound), then the copy's write"},
        // The media readers: pictures, movies and sound, read by their own parsers.
        {"libmodel.a[avi_file_reader.cpp.o]", {"System::File::readBlock("}, "a media reader (AVI)"},
        {"libmodel.a[riff_file.cpp.o]", {"System::File::readBlock("}, "a media reader (RIFF, under AVI)"},
        {"libmodel.a[mpeg_audio_frames.cpp.o]", {"System::File::readBlock("}, "a media reader (MPEG audio)"},
        {"libmodel.a[wave_file_reader.cpp.o]", {"System::File::readBlock(", "System::File::map("},
         "a media reader (WAVE)"},
        {"libplatform_imaging.a[image_codec.cpp.o]",
         {"open", "QFile::", "QImageReader::", "QImageWriter::", "Platform::Os::File::open("},
         "the picture reader and writer (a read opens a plain file without waiting; a write is the file layer's "
         "replacement of the file)"},
        // The program's own records, never named by anyone else.
        {"libplatform_os.a[code_interrupt.cpp.o]", {"open"}, "the kernel's map of this process (/proc/self/maps)"},
        {"libplatform_os.a[waits.cpp.o]", {"open"},
         "with the rule checks on, the kernel's state of a mutex's holder (/proc/self/task/<id>/stat and syscall)"},
        {"libplatform_os.a[process.cpp.o]", {"fopen"}, "the kernel's command line of this process (/proc/self/cmdline)"},
        {"libplatform_os.a[end_lines.cpp.o]", {"open"}, "the program's end lines, appended (a write)"},
        {"libplatform_os.a[fatal_fault.cpp.o]", {"open"}, "the fault record, appended on the fault road (a write)"},
        {"libplatform_os.a[rule_records.cpp.o]", {"open", "fopen"}, "the rule checks' records of a test run"},
        {"libplatform_os.a[run_record.cpp.o]", {"open", "mmap"},
         "the run record: the program's own page, made new (O_EXCL) or read without waiting or following a link"},
        {"libplatform_os.a[ready_text.cpp.o]", {"open", "mmap", "Platform::Os::readWholeFile("},
         "the kept text of unsaved work: written by the program, read back without waiting or following a link; "
         "its memory is anonymous"},
        {"libplatform_os.a[folder.cpp.o]", {"open"}, "a folder opened for its listing (O_DIRECTORY), no file read"},
        {"libplatform_os.a[child_process.cpp.o]", {"mmap"}, "a child's stack (anonymous memory)"},
        {"libplatform_os.a[guarded_thread.cpp.o]", {"mmap"}, "a thread's signal stack (anonymous memory)"},
        {"libplatform_os.a[module.cpp.o]", {"dlopen"}, "a plug-in module: code the loader maps, asked about first"},
        {"libplatform_os.a[code_map.cpp.o]", {"dlopen"}, "the loaded modules looked up by address (no file read)"},
        {"libplatform_gpu.a[vulkan_pipeline.cpp.o]",
         {"Platform::Os::readPlainFile(", "std::basic_ofstream<", "std::basic_filebuf<", "std::__basic_file<"},
         "the pipeline cache: read as the reader reads (a plain file within its bound), written through a stream"},
        // The scripts' own input and output, as their language gives it.
        {"libscript.a[engine_imports.cpp.o]", {"fopen", "fopen64", "freopen", "mmap"},
         "a script's own io library: the user's code, run only when allowed"},
    };
    return list;
}

bool excepted(const std::string& object, const std::string& call)
{
    for (const Exception& e : exceptions()) {
        const std::string suffix = e.object;
        if (object.size() >= suffix.size() && object.compare(object.size() - suffix.size(), suffix.size(), suffix) == 0)
            for (const std::string& allowed : e.calls)
                if (allowed == call)
                    return true;
    }
    return false;
}

// The build's files (tests/layout/CMakeLists.txt): every library of the
// program, then the planted object.
std::vector<std::vector<std::string>> gateFiles()
{
    return CompiledCode::gateFiles(VELMORA_FILE_GATE_FILES, 2);
}

} // namespace

TEST(FileGate, NoLibraryOpensOrReadsAFileAroundTheReader)
{
    const std::vector<std::string> libraries = gateFiles()[0];
    EXPECT_GE(libraries.size(), 20u) << "the program's libraries were not found";
    const auto used = CompiledCode::usedByObject(libraries);
    EXPECT_GT(used.size(), 300u) << "the libraries' objects were not read (nm)";
    std::string found;
    std::set<std::string> exceptionsUsed;
    for (const auto& [object, symbols] : used)
        for (const std::string& symbol : symbols)
            if (const std::string call = fileCall(symbol); !call.empty()) {
                if (excepted(object, call))
                    exceptionsUsed.insert(object.substr(object.rfind('/') + 1) + " " + call);
                else
                    found += object + ": " + demangled(symbol) + "\n";
            }
    EXPECT_TRUE(found.empty())
        << "calls that open or read a file around the reader of outside text (read through core/file_text.h, "
           "System::readFileBytes, readFileText or readFileWideText, or IniFile; or, for a media reader or a file "
           "of the program's own, list the object and the call with why):\n"
        << found;
    // Every exception listed is still needed: one left behind would let a
    // new read of that kind in unseen.
    for (const Exception& e : exceptions())
        for (const std::string& call : e.calls) {
            bool seen = false;
            for (const std::string& u : exceptionsUsed)
                seen |= u.find(e.object) != std::string::npos && u.substr(u.find(' ') + 1) == call;
            EXPECT_TRUE(seen) << e.object << " no longer calls " << call << ": take it off the list";
        }
}

// Every planted form of a read is refused, however it is spelled; the reader
// of outside text, the settings reader and a write pass.
TEST(FileGate, EveryPlantedReadIsRefusedAndTheReaderPasses)
{
    const std::vector<std::string> plantsObject = gateFiles()[1];
    ASSERT_EQ(plantsObject.size(), 1u);
    const auto functions = CompiledCode::usedByFunction(plantsObject[0]);
    size_t plants = 0, allowed = 0;
    for (const auto& [function, used] : functions) {
        const bool plant = function.rfind("plant_", 0) == 0;
        if (!plant && function.rfind("allowed_", 0) != 0)
            continue;
        (plant ? plants : allowed)++;
        std::string calls;
        for (const std::string& symbol : used)
            if (const std::string call = fileCall(symbol); !call.empty())
                calls += " " + call;
        if (plant)
            EXPECT_FALSE(calls.empty()) << function << " passed the gate";
        else
            EXPECT_TRUE(calls.empty()) << function << " was refused:" << calls;
    }
    EXPECT_EQ(plants, 20u) << "the planted object was not read whole (readelf)";
    EXPECT_EQ(allowed, 6u);
}
