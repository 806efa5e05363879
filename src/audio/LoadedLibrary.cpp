// Shared libraries loaded by absolute path.
#include "audio/LoadedLibrary.h"

#include <dlfcn.h>

namespace qor::audio {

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
    return true;
}

void LoadedLibrary::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* LoadedLibrary::Entry(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

bool AudioKit::Load(const std::filesystem::path& binFolder) {
    resample_ = nullptr;
    if (!library_.Load(binFolder / kAudioKitFile)) return false;
    resample_ = reinterpret_cast<ResampleProc>(library_.Entry("awWAVResampleAlgowRC"));
    return resample_ != nullptr;
}

Resampler AudioKit::ResampleFunction() const {
    ResampleProc proc = resample_;
    return [proc](const std::filesystem::path& source, const std::filesystem::path& target, int rate,
                  int algorithm) {
        constexpr int kInvalidSequence = 8;
        return proc ? proc(source.c_str(), target.c_str(), rate, algorithm) : kInvalidSequence;
    };
}

}  // namespace qor::audio
