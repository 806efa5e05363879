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
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }
    // The entry's address; nullptr when the library lacks it (Error() then tells why).
    void* Entry(const char* name);
    const std::string& Error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace qor::core
