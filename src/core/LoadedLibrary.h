// A shared library loaded by its absolute path (never through a search path), with entries bound by
// name: the companion libraries of the main program and the audio kit of the recorder. Once an entry is
// bound, the library's code stays in the process until it ends: letting go of the handle only ends this
// holder's use of it. No Qt.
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
    // Lets go of the handle; once an entry was bound, the library's code and data stay (see Entry).
    void Unload();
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
