// A shared library loaded by its absolute path (never through a search path), with entries bound by
// name: the companion libraries of the main program and the audio kit of the recorder. No Qt.
#pragma once

#include <filesystem>
#include <string>

namespace qor::core {

class LoadedLibrary {
  public:
    LoadedLibrary() = default;
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // False (with Error() telling why) when `file` is not an absolute path or cannot be loaded.
    bool Load(const std::filesystem::path& file);
    // Lets go of the handle: the library is unloaded once no one else holds it, unless it is kept.
    void Unload();
    // The library stays in the process until it ends, whoever lets go of it. For a library with windows,
    // called once its entry is bound, before its code runs: such a library leaves things in the program
    // that outlive its run (objects parented to the application, such as a cache of text widths or an
    // event filter; calls queued on it; types registered with Qt's meta-type system; its statics' exit
    // handlers). Once its code is gone each is a crash waiting for the next event or for the application's
    // end, and no list of them stays complete as the windows grow; Qt keeps its own plugins loaded for the
    // same reason. A file refused for a missing entry ran nothing and is not kept, so that a sound one put
    // at its path later is loaded.
    void KeepUntilExit();
    bool Loaded() const { return handle_ != nullptr; }
    // The entry's address; nullptr when the library lacks it (Error() then tells why).
    void* Entry(const char* name);
    const std::string& Error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::filesystem::path file_;
    std::string error_;
};

}  // namespace qor::core
