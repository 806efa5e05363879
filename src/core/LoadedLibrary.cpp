// Shared libraries loaded by absolute path.
#include "core/LoadedLibrary.h"

#include <dlfcn.h>

namespace qor::core {

LoadedLibrary::~LoadedLibrary() { Unload(); }

bool LoadedLibrary::Load(const std::filesystem::path& file) {
    // The old library goes before the path is checked, so a failed load leaves nothing loaded.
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
    // A cleared handle keeps the destructor from closing it a second time.
    handle_ = nullptr;
}

void* LoadedLibrary::Entry(const char* name) {
    if (!handle_) return nullptr;
    // Drops any earlier error, so the text read below belongs to this look-up.
    dlerror();
    void* entry = dlsym(handle_, name);
    if (!entry) {
        const char* why = dlerror();
        error_ = why ? why : std::string("no entry ") + name;
        return nullptr;
    }
    return entry;
}

// RTLD_NOLOAD finds the library only if it is already in the process; the extra handle can be
// closed at once because the flag stays with the library.
void LoadedLibrary::KeepUntilExit() {
    // RTLD_NODELETE on the loaded object: every later dlclose leaves it mapped.
    if (handle_)
        if (void* kept = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(kept);
}

}  // namespace qor::core
