// The player and recorder of the recorder window as it sees them: play a WAV file, record one (mono,
// 16-bit, 11025 Hz PCM), pause, continue and stop, with events when one becomes active or inactive and
// level events carrying the level (0-100) and the position in milliseconds. The window uses the Qt
// Multimedia devices; tests drive a fake one. No Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace qor::audio {

class IWaveDevice {
  public:
    virtual ~IWaveDevice() = default;
    // False (nothing started) when the file cannot be played or created.
    virtual bool Play(const std::filesystem::path& file) = 0;
    virtual bool Record(const std::filesystem::path& file) = 0;
    // Stops playing or recording; a recording is complete in its file when this returns.
    virtual void Stop() = 0;
    virtual void SetPaused(bool paused) = 0;
    virtual bool Paused() const = 0;
    virtual bool Playing() const = 0;
    virtual bool Recording() const = 0;

    std::function<void(bool recording)> OnActivate;
    std::function<void(bool recording)> OnDeactivate;
    std::function<void(int level, std::uint64_t positionMs)> OnLevel;
};

}  // namespace qor::audio
