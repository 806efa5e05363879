// A shared library loaded by its absolute path (never through a search path), with entries bound by
// name: the audio kit of the recorder, and the recorder library itself for the main program. No Qt.
#pragma once

#include <filesystem>
#include <string>

#include "audio/WaveFile.h"

namespace qor::audio {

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
    // The entry's address; nullptr when the library lacks it.
    void* Entry(const char* name) const;
    const std::string& Error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::string error_;
};

// The audio kit of an installation: libawhil.so in its BIN folder.
inline constexpr const char* kAudioKitFile = "libawhil.so";

class AudioKit {
  public:
    // False when the library or its resampling entry is missing.
    bool Load(const std::filesystem::path& binFolder);
    bool CanResample() const { return resample_ != nullptr; }
    // The kit's resampler; calling it without a loaded kit answers the kit's "Invalid operation
    // sequence" code.
    Resampler ResampleFunction() const;

  private:
    using ResampleProc = int (*)(const char*, const char*, int, int);
    LoadedLibrary library_;
    ResampleProc resample_ = nullptr;
};

}  // namespace qor::audio
