// Where the program's tones and message beeps go. The program has no speaker of its own; the default
// sink is silent, a host may install one that plays through the sound system, and tests install a
// recording fake. One sink serves every window, as one speaker would.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace qor::core {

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
    // Whether a tone is heard at all (the silent sink of a machine without a sound device is not).
    virtual bool Sounds() const { return true; }
};

IToneSink& ToneSink();
// Installs `sink` (not owned; nullptr is the silent one) and returns the previous one.
IToneSink* SetToneSink(IToneSink* sink);

// Keeps what was asked of it, in order, for tests. `onTone` runs inside each tone (a test presses Stop
// there, as a user would while the tone sounds).
class RecordingToneSink : public IToneSink {
  public:
    struct Event {
        enum Kind { Tone, Stop, Beep } kind = Tone;
        int frequency = 0;
        int durationMs = 0;
        bool operator==(const Event&) const = default;
    };
    void Tone(int frequency, int durationMs) override {
        events.push_back({Event::Tone, frequency, durationMs});
        if (onTone) onTone();
    }
    void Stop() override { events.push_back({Event::Stop, 0, 0}); }
    void Beep(BeepKind) override { events.push_back({Event::Beep, 0, 0}); }
    std::vector<std::pair<int, int>> Tones() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& e : events)
            if (e.kind == Event::Tone) out.emplace_back(e.frequency, e.durationMs);
        return out;
    }
    std::vector<Event> events;
    std::function<void()> onTone;
};

// Installs a sink for the lifetime of the object and puts the previous one back.
class ScopedToneSink {
  public:
    explicit ScopedToneSink(IToneSink& sink) : previous_(SetToneSink(&sink)) {}
    ~ScopedToneSink() { SetToneSink(previous_); }
    ScopedToneSink(const ScopedToneSink&) = delete;
    ScopedToneSink& operator=(const ScopedToneSink&) = delete;

  private:
    IToneSink* previous_;
};

}  // namespace qor::core
