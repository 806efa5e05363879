// Tones through the audio output.
#include "core/forms/AudioToneSink.h"

#include <QApplication>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace qor::core {

namespace {

// Builds a tone as 16-bit mono samples in memory and plays it from a buffer, while a local event
// loop holds the caller until the duration is over. The loop's address in playing_ links the
// methods: it marks a tone as under way and gives Stop something to end.
constexpr int kSampleRate = 22050;
constexpr std::int16_t kAmplitude = 6000;

QByteArray SquareWave(int frequency, int durationMs) {
    // The product is taken in long long because int would overflow past about 97 seconds; 100 ms
    // gives 2205 samples, so 4410 bytes.
    const int samples = static_cast<int>(static_cast<long long>(kSampleRate) * durationMs / 1000);
    QByteArray pcm(samples * 2, '\0');
    auto* out = reinterpret_cast<std::int16_t*>(pcm.data());
    // Half a period in whole samples, so pitch is rounded: 1000 Hz gives 11, which sounds at about
    // 1002 Hz.
    const int half = std::max(1, kSampleRate / (2 * std::max(frequency, 1)));
    for (int i = 0; i < samples; ++i) out[i] = (i / half) % 2 ? -kAmplitude : kAmplitude;
    return pcm;
}

}  // namespace

AudioToneSink::AudioToneSink() : audible_(OutputAvailable()) {}
AudioToneSink::~AudioToneSink() = default;

bool AudioToneSink::OutputAvailable() { return !QMediaDevices::defaultAudioOutput().isNull(); }

void AudioToneSink::Tone(int frequency, int durationMs) {
    // Events run during a tone, so a second call can arrive before the first returns; it is
    // dropped, not queued.
    if (durationMs <= 0 || playing_) return;
    QEventLoop loop;
    playing_ = &loop;
    std::unique_ptr<QAudioSink> sink;
    QBuffer buffer;
    // Frequency 0 is a pause: nothing sounds, the time passes all the same.
    if (audible_ && frequency > 0 && frequency <= kSampleRate / 2) {
        QAudioFormat format;
        format.setSampleRate(kSampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        buffer.setData(SquareWave(frequency, durationMs));
        buffer.open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
        sink->start(&buffer);
    }
    // With the loop as receiver, the timer dies with it when Stop ends the tone early.
    QTimer::singleShot(durationMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The buffer is declared after the sink and so destroyed before it; stopping here ends the
    // reading while the data still exists.
    if (sink) sink->stop();
    playing_ = nullptr;
}

void AudioToneSink::Stop() {
    if (playing_) playing_->quit();
}

void AudioToneSink::Beep(BeepKind) { QApplication::beep(); }

}  // namespace qor::core
