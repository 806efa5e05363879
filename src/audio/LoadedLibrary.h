// The audio kit of the recorder, loaded by absolute path from the installation's BIN. No Qt.
#pragma once

#include <filesystem>
#include <string>

#include "audio/WaveFile.h"
#include "core/CompanionLibraries.h"
#include "core/LoadedLibrary.h"

namespace qor::audio {

using core::LoadedLibrary;

// The audio kit of an installation: libawhil.so in its BIN folder.
inline constexpr const char* kAudioKitFile = core::kAwhilFile;
// Its resampling entry.
inline constexpr const char* kResampleEntry = "awWAVResampleAlgowRC";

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
