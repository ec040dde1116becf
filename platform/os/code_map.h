#pragma once
// Which loaded object's code holds an address, answered inside a signal
// handler: the code ranges of the loaded objects are read when the program
// starts and whenever a module is loaded or freed, never in the handler.
// The plug-in modules among them are known by name, with the texts their
// guarded calls name them by, and the one a thread is loading is known while
// it loads. Everything below but refresh, beginLoad, endLoad, forget and
// nameOwnerText is async-signal-safe.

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

// What the return addresses on a thread's stack say, read from the stack
// pointer up to the end of the stack: the innermost caller outside the C
// library and the run time (where an abort() or a fault in the library was
// called from), and whether the outermost caller among the program and the
// plug-in modules (whoever started the thread) is a plug-in module.
struct Callers {
    Owner innermost; // Kind::None when none was found
    Owner outermost; // the program's or a plug-in module's, Kind::None when none
};
void findCallers(const void* stackPointer, Callers& callers);

} // namespace Platform::Os::CodeMap
