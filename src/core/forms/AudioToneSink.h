// The tone sink that sounds through the machine's audio output: a square wave of the tone's frequency
// for its duration. A tone waits in a local event loop, so the window that plays it stays responsive and
// its Stop button ends the tone at once.
#pragma once

#include <memory>

#include "core/ToneSink.h"

class QEventLoop;

namespace qor::core {

class AudioToneSink final : public IToneSink {
  public:
    AudioToneSink();
    ~AudioToneSink() override;
    // Whether the machine has an audio output to sound on.
    static bool OutputAvailable();

    void Tone(int frequency, int durationMs) override;
    void Stop() override;
    void Beep(BeepKind kind) override;

  private:
    QEventLoop* playing_ = nullptr;
};

}  // namespace qor::core
