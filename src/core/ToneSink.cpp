// The program's tone sink.
#include "core/ToneSink.h"

namespace qor::core {

namespace {

class SilentSink final : public IToneSink {
  public:
    void Tone(int, int) override {}
    void Stop() override {}
    void Beep(BeepKind) override {}
    bool Sounds() const override { return false; }
};

SilentSink g_silent;
// Null stands for the silent sink, so ToneSink() has an object to return at all times. An
// installed sink is not owned and must outlive its installation.
IToneSink* g_sink = nullptr;

}  // namespace

IToneSink& ToneSink() { return g_sink ? *g_sink : g_silent; }

IToneSink* SetToneSink(IToneSink* sink) {
    IToneSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

}  // namespace qor::core
