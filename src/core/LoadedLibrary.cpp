// Shared libraries loaded by absolute path.
#include "core/LoadedLibrary.h"

#include <dlfcn.h>

namespace qor::core {

LoadedLibrary::~LoadedLibrary() { Unload(); }

bool LoadedLibrary::Load(const std::filesystem::path& file) {
    Unload();
    if (!file.is_absolute()) {
        error_ = "not an absolute path: " + file.string();
        return false;
    }
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + file.string();
        return false;
    }
    error_.clear();
    file_ = file;
    return true;
}

void LoadedLibrary::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* LoadedLibrary::Entry(const char* name) {
    if (!handle_) return nullptr;
    dlerror();
    void* entry = dlsym(handle_, name);
    if (!entry) {
        const char* why = dlerror();
        error_ = why ? why : std::string("no entry ") + name;
        return nullptr;
    }
    // From the first entry bound, whose code the caller is about to run, the library is never unmapped
    // before the process ends. A companion with windows leaves things in the program that outlive its run:
    // objects parented to the application (a cache of text widths, an event filter), calls queued on it,
    // types registered with Qt's meta-type system, its statics' exit handlers. Once its code is gone each
    // of those is a crash waiting for the next event or for the application's end, and no list of them
    // stays complete as the windows grow; Qt keeps its own plugins loaded for the same reason. A file that
    // lacks the entry ran nothing and goes, so that a sound one put at its path later is loaded.
    if (void* kept = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose(kept);
    return entry;
}

}  // namespace qor::core
