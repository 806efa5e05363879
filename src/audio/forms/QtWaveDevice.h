// The recorder window's player and recorder on Qt Multimedia: the default output plays a WAV's PCM
// data, the default input records mono 16-bit 11025 Hz PCM that is written as a WAV when the recording
// stops. Level events come every 100 ms.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "audio/WaveDevice.h"

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace qor::audio {

class QtWaveDevice : public QObject, public IWaveDevice {
  public:
    explicit QtWaveDevice(QObject* parent = nullptr);
    ~QtWaveDevice() override;

    bool Play(const std::filesystem::path& file) override;
    bool Record(const std::filesystem::path& file) override;
    void Stop() override;
    void SetPaused(bool paused) override;
    bool Paused() const override { return paused_; }
    bool Playing() const override { return sink_ != nullptr; }
    bool Recording() const override { return source_ != nullptr; }

  private:
    void Tick();
    void ReadInput();
    void FinishPlaying();
    int LevelAt(const QByteArray& pcm, qint64 from, qint64 count) const;

    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    QBuffer playBuffer_;
    QByteArray playData_;
    QByteArray recorded_;
    std::filesystem::path recordFile_;
    int playByteRate_ = 22050;
    int playBytesPerSample_ = 2;
    bool paused_ = false;
    QTimer timer_;
};

}  // namespace qor::audio
