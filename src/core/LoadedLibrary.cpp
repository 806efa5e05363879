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
    // Never unmapped before the process ends. A companion with windows leaves things in the program that
    // outlive its run: objects parented to the application (a cache of text widths, an event filter),
    // calls queued on it, types registered with Qt's meta-type system, its statics' exit handlers. Once
    // its code is gone each of those is a crash waiting for the next event or for the application's end,
    // and no list of them stays complete as the windows grow; Qt keeps its own plugins loaded for the
    // same reason. Each entry releases what it holds of the project (tables, memory) before it returns.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + file.string();
        return false;
    }
    error_.clear();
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
    }
    return entry;
}

}  // namespace qor::core
