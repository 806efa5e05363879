// The player and recorder on Qt Multimedia.
#include "audio/forms/QtWaveDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "audio/WaveFile.h"
#include "platform/fs/AtomicWrite.h"

namespace qor::audio {

// Plays PCM WAV files and records mono 16-bit sound, one at a time: Play and Record both begin
// with Stop, and sink_ or source_ being set tells which is running. Playing reads from playData_
// in memory; recording gathers bytes in recorded_, and the file is written only in Stop. A 100 ms
// timer reports level and position through OnLevel, while OnActivate and OnDeactivate receive true
// for recording and false for playing.
QtWaveDevice::QtWaveDevice(QObject* parent) : QObject(parent) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &QtWaveDevice::Tick);
}

QtWaveDevice::~QtWaveDevice() {
    // Stop calls back through these, so they are cleared first; the owner may already be partly
    // destroyed.
    OnActivate = nullptr;
    OnDeactivate = nullptr;
    OnLevel = nullptr;
    Stop();
}

bool QtWaveDevice::Play(const std::filesystem::path& file) {
    // Runs before the checks, so even a refused file ends the current sound. A running recording
    // is written here, and its write error leaves Play as an exception.
    Stop();
    TWaveHeader header;
    try {
        header = ReadWaveHeader(file);
    } catch (const WaveFileError&) {
        return false;
    }
    if (header.audioFormat != 1 || (header.bitsPerSample != 8 && header.bitsPerSample != 16)) return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(header.dataOffset));
    playData_.resize(static_cast<qsizetype>(header.subchunk2Size));
    in.read(playData_.data(), playData_.size());
    // The header may promise more data than the file holds; only the bytes really read are kept.
    playData_.resize(static_cast<qsizetype>(in.gcount()));
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(header.sampleRate));
    format.setChannelCount(header.numChannels);
    format.setSampleFormat(header.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    playByteRate_ = static_cast<int>(WaveDataRate(header));
    playBytesPerSample_ = header.bitsPerSample / 8;
    sink_ = std::make_unique<QAudioSink>(device, format);
    // Room for about a tenth of a second: at 44100 bytes per second, 4410 bytes.
    sink_->setBufferSize(std::max(1, playByteRate_ / 10));
    connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // FinishPlaying destroys the sink, which must not happen inside the sink's own signal, so
        // it waits for the event loop.
        if (state == QAudio::IdleState) QTimer::singleShot(0, this, [this] { FinishPlaying(); });
    });
    // QBuffer refuses a new array while open, hence the close first.
    playBuffer_.close();
    playBuffer_.setBuffer(&playData_);
    playBuffer_.open(QIODevice::ReadOnly);
    sink_->start(&playBuffer_);
    paused_ = false;
    timer_.start();
    if (OnActivate) OnActivate(false);
    return true;
}

bool QtWaveDevice::Record(const std::filesystem::path& file) {
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return false;
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(kRecordRate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) return false;
    source_ = std::make_unique<QAudioSource>(device, format);
    source_->setBufferSize(static_cast<int>(kRecordRate * 2 / 10));
    recorded_.clear();
    recordFile_ = file;
    input_ = source_->start();
    if (!input_) {
        source_.reset();
        return false;
    }
    connect(input_, &QIODevice::readyRead, this, &QtWaveDevice::ReadInput);
    paused_ = false;
    timer_.start();
    if (OnActivate) OnActivate(true);
    return true;
}

void QtWaveDevice::ReadInput() {
    if (input_) recorded_.append(input_->readAll());
}

int QtWaveDevice::LevelAt(const QByteArray& pcm, qint64 from, qint64 count) const {
    int peak = 0;
    const qint64 end = std::min<qint64>(pcm.size() - 1, from + count);
    for (qint64 i = std::max<qint64>(0, from); i + 1 <= end; i += 2) {
        // Low byte first, as WAV stores it: bytes 00 and 80 hex give -32768.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) |
                                                      (static_cast<std::uint8_t>(pcm[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    // The peak as a percentage of full scale: 16384 gives 50, and 32768 gives 100.
    return std::min(100, peak * 100 / 32768);
}

void QtWaveDevice::Tick() {
    if (!OnLevel) return;
    if (source_) {
        ReadInput();
        const qint64 bytes = recorded_.size();
        OnLevel(LevelAt(recorded_, bytes - 2205, 2205),
                static_cast<std::uint64_t>(bytes) * 1000 / (kRecordRate * 2));
    } else if (sink_) {
        const std::uint64_t ms = static_cast<std::uint64_t>(sink_->processedUSecs() / 1000);
        // Turns the time played into a byte offset: 500 ms at 44100 bytes per second is 22050.
        // 8-bit sound reports level 0, since LevelAt reads 16-bit samples.
        const qint64 at = static_cast<qint64>(ms) * playByteRate_ / 1000;
        OnLevel(playBytesPerSample_ == 2 ? LevelAt(playData_, at, playByteRate_ / 10) : 0, ms);
    }
}

void QtWaveDevice::FinishPlaying() {
    // The deferred call may arrive after Stop has already ended the sound.
    if (!sink_) return;
    timer_.stop();
    sink_->stop();
    sink_.reset();
    playBuffer_.close();
    paused_ = false;
    if (OnDeactivate) OnDeactivate(false);
}

void QtWaveDevice::Stop() {
    if (sink_) {
        FinishPlaying();
        return;
    }
    if (!source_) return;
    timer_.stop();
    // Fetches what arrived since the last read, before the source and its input device go away.
    ReadInput();
    source_->stop();
    source_.reset();
    input_ = nullptr;
    paused_ = false;
    // The recording becomes a WAV of its own whole, written aside and renamed into place.
    const std::vector<std::uint8_t> bytes =
        RecordedWaveBytes({reinterpret_cast<const std::uint8_t*>(recorded_.constData()),
                           static_cast<std::size_t>(recorded_.size())});
    try {
        fs::WriteFileAtomic(recordFile_, bytes);
    } catch (...) {
        // The owner hears of the end even when writing fails, then the error goes on to the
        // caller.
        if (OnDeactivate) OnDeactivate(true);
        throw;
    }
    if (OnDeactivate) OnDeactivate(true);
}

void QtWaveDevice::SetPaused(bool paused) {
    if (sink_) {
        paused ? sink_->suspend() : sink_->resume();
    } else if (source_) {
        paused ? source_->suspend() : source_->resume();
    } else {
        // With nothing running, paused_ keeps its value.
        return;
    }
    paused_ = paused;
}

}  // namespace qor::audio
