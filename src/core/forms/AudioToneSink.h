// The tone sink that sounds through the machine's audio output: a square wave of the tone's frequency
// for its duration. A tone waits in a local event loop, so the window that plays it stays responsive and
// its Stop button ends the tone at once. On a machine without an audio output every tone passes as a pause
// of its length, so a played sequence still takes its time and can be followed and stopped.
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
    bool Sounds() const override { return audible_; }

  private:
    QEventLoop* playing_ = nullptr;
    bool audible_ = false;
};

}  // namespace qor::core
