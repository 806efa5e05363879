// A panel module stand-in on the far end of a line (the master side of a pseudo-terminal): it answers
// the autobaud handshake, reads line frames, decodes the network protocol frames in them and answers
// each one, or misbehaves as scripted: no answer, noise, a bad line checksum, dropped bytes, a negative
// reply, a slow answer, a duplicate, a damaged application checksum, a reply with delays, a callback.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/rpc/EventLoop.h"
#include "platform/serial/LineFrame.h"

namespace qor::test {

enum class SimLink { kCpu, kDialer };

enum class SimFault {
    kNone,
    kNoAnswer,
    kNoise,
    kBadChecksum,
    kDropBytes,
    kNegative,
    kSlow,
    kDuplicate,
    kCorruptApp,
    kDelays,
    kCallback
};

struct SimStep {
    SimFault fault = SimFault::kNone;
    int negativeType = 0;  // kNegative: the type of the reply TLV (0: no reply TLV)
    rpc::Millis delay{0};  // kSlow, kDuplicate (the second answer's delay)
    std::uint16_t callbackDelay = 0;
    std::uint16_t continueDelay = 0;
};

class PanelSimulator {
  public:
    PanelSimulator(rpc::EventLoop& loop, int lineFd, SimLink link);
    // A stand-in that shares its line with another (a cabinet CPU that speaks both the direct link and the
    // network protocol): it writes its answers to `lineFd` but reads only what Feed hands it.
    struct SharedLine {};
    PanelSimulator(rpc::EventLoop& loop, int lineFd, SimLink link, SharedLine);
    ~PanelSimulator();
    // Bytes read from the line by the stand-in that owns it.
    void Feed(std::span<const std::uint8_t> bytes);

    // Steps used one per received protocol frame, in order; frames after the last step get plain answers.
    void Script(std::vector<SimStep> steps) { script_.assign(steps.begin(), steps.end()); }
    bool answerAutobaud = true;
    // TLVs (header and value bytes) put into every positive answer to a data frame.
    std::vector<std::vector<std::uint8_t>> replyTlvs;
    // How many answers carry them (a report ends with an answer without data); negative: every answer.
    int replyDataLimit = -1;
    // Answers beyond the first `answerLimit` frames wait for ReleaseAnswers (negative: none wait), so a
    // test can act while the other side still waits for the panel.
    int answerLimit = -1;
    void ReleaseAnswers();

    struct Received {
        std::uint8_t type = 0;
        std::uint8_t sequence = 0;
        std::vector<std::uint8_t> frame;        // the protocol frame
        std::vector<std::uint8_t> application;  // the application value without its checksum
    };
    const std::vector<Received>& Frames() const { return frames_; }
    int Disconnects() const { return disconnects_; }
    int AutobaudAnswers() const { return autobaudAnswers_; }
    std::size_t WireBytesIn() const { return wireIn_; }
    std::size_t WireBytesOut() const { return wireOut_; }

  private:
    void OnReadable();
    void OnFrame(std::vector<std::uint8_t> data);
    std::vector<std::uint8_t> Answer(const Received& frame, const SimStep& step);
    void Write(const std::vector<std::uint8_t>& bytes);
    void SendAnswer(const std::vector<std::uint8_t>& line);

    rpc::EventLoop& loop_;
    int fd_;
    SimLink link_;
    bool watching_ = true;
    serial::LineDeframer deframer_;
    std::deque<SimStep> script_;
    std::vector<Received> frames_;
    int disconnects_ = 0;
    int autobaudAnswers_ = 0;
    std::size_t wireIn_ = 0;
    std::size_t wireOut_ = 0;
    int answered_ = 0;
    std::vector<std::vector<std::uint8_t>> held_;
};

}  // namespace qor::test
