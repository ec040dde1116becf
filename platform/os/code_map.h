#pragma once
// Which loaded object's code holds an address, answered inside a signal
// handler: the code ranges of the loaded objects are read when the program
// starts and whenever a module is loaded or freed, never in the handler.
// The plug-in modules among them are known by name, with the texts their
// guarded calls name them by, and the one a thread is loading is known while
// it loads. Everything below but refresh, beginLoad, endLoad, forget,
// nameOwnerText and setThreadStarter is async-signal-safe.

namespace Platform::Os::CodeMap {

enum class Kind : unsigned char {
    None,    // in no object: code compiled at run time, or nothing mapped
    Program, // the program's own executable
    Runtime, // the C library and the language's run time (the loader, libm,
             // libstdc++, libgcc_s, a sanitizer's run time)
    Library, // any other shared object (toolkits, codecs, script engines)
    Plugin,  // a plug-in module, loaded as one (beginLoad)
};

constexpr int NameSize = 256;

struct Owner {
    Kind kind = Kind::None;
    char name[NameSize] = ""; // the object's file name, without folder; "" for None
};

// Reads the code ranges of the loaded objects again.
void refresh();

// The object whose code holds the address; its kind alone.
Owner find(const void* address);
Kind kindOf(const void* address);

// Around the loading of a module (its constructors run inside): beginLoad
// before it, endLoad after with its handle (null when it did not load).
// Loads happen one at a time.
void beginLoad(const char* path, bool plugin);
void endLoad(void* handle);
// Before a module is freed (refresh after).
void forget(void* handle);
// Whether this thread is loading a module now, and which.
bool loadingHere(Owner& module);

// A text (its address) that guarded calls into the plug-in module name it by;
// forgotten with the module.
void nameOwnerText(void* handle, const void* text);
// The plug-in module a guarded call's owner text names.
bool ownerOfText(const void* text, Owner& module);

// The unwind table (the object's search table of its frame descriptions)
// of the object whose code holds the address; null when it has none.
const unsigned char* unwindTable(const void* address);

// What the chain of frames of a thread says (FrameWalk), walked from a point
// of it: a signal's context, or one getcontext filled (signal false). With
// from, the frames before the one that runs at that address (a return
// address) are skipped: the walk starts at a function's caller.
struct Callers {
    // The innermost frame outside the C library and the run time: the code
    // that called into them (where an abort() or a fault in the library was
    // called from). Kind::None when the chain broke before one.
    Owner innermost;
    // The innermost frame of a plug-in module on the chain; Kind::None when none.
    Owner plugin;
    // Whether the frames of the C library before innermost include its
    // allocator (malloc(), free() and their kin): a check of its heap.
    bool inAllocator = false;
};
void findCallers(const void* context, bool signal, Callers& callers, const void* from = nullptr);

// The plug-in module that started the calling thread (its code, or a library
// it called, made the thread), set when the thread starts; false for none.
void setThreadStarter(const Owner& module);
bool threadStarter(Owner& module);

// The plug-in modules loaded now, up to max of them; their count.
int loadedPlugins(Owner* modules, int max);
bool pluginsLoaded();

} // namespace Platform::Os::CodeMap
