// Shared libraries loaded by absolute path.
#include "audio/LoadedLibrary.h"

namespace qor::audio {

// Binds the audio kit's resampling entry at run time and wraps it in a callable, which returns
// code 8 when no entry was bound.
bool AudioKit::Load(const std::filesystem::path& binFolder) {
    resample_ = nullptr;
    if (!library_.Load(binFolder / kAudioKitFile)) return false;
    resample_ = reinterpret_cast<ResampleProc>(library_.Entry(kResampleEntry));
    return resample_ != nullptr;
}

Resampler AudioKit::ResampleFunction() const {
    // Copied into the lambda, so a later Load does not change a resampler already handed out.
    ResampleProc proc = resample_;
    return [proc](const std::filesystem::path& source, const std::filesystem::path& target, int rate,
                  int algorithm) {
        constexpr int kInvalidSequence = 8;
        return proc ? proc(source.c_str(), target.c_str(), rate, algorithm) : kInvalidSequence;
    };
}

}  // namespace qor::audio
