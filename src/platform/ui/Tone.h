// Where the program's tones and message beeps go. The program has no speaker of its own; the default
// sink is silent, a host may install one that plays through the sound system, and tests install a
// recording fake. One sink serves every window, as one speaker would.
#pragma once

namespace qor::ui {

enum class BeepKind { Default, Exclamation };

class IToneSink {
  public:
    virtual ~IToneSink() = default;
    // A tone of the frequency (Hz) for the duration (ms); returns when it has ended or was stopped.
    virtual void Tone(int frequency, int durationMs) = 0;
    // Ends a tone that is sounding.
    virtual void Stop() = 0;
    // The system's message beeps.
    virtual void Beep(BeepKind kind) = 0;
};

IToneSink& ToneSink();
// Installs `sink` (not owned; nullptr is the silent one) and returns the previous one.
IToneSink* SetToneSink(IToneSink* sink);

}  // namespace qor::ui
