// The panel stand-in's line handling, frame decoding and scripted answers.
#include "support/panelsim/PanelSimulator.h"

#include <poll.h>

#include "platform/serial/SerialLine.h"
#include "servers/nlp/NlpFrame.h"

namespace qor::test {

// Plays a panel module towards the code under test: bytes from the line go through a deframer, and
// a whole line frame becomes a recorded protocol frame, a script step and an encoded answer. Bytes
// outside frames serve the autobaud handshake. OnFrame takes the step and applies faults of the
// line itself, while Answer builds the protocol reply and applies faults inside it. SendAnswer may
// hold a finished line back until ReleaseAnswers. Everything runs in callbacks of the event loop,
// so the loop must turn for an answer to appear.
PanelSimulator::PanelSimulator(rpc::EventLoop& loop, int lineFd, SimLink link)
    : loop_(loop), fd_(lineFd), link_(link) {
    deframer_.SetOutsideByteHandler([this](std::uint8_t b) {
        if (b == serial::kFrameEnd && answerAutobaud) {
            ++autobaudAnswers_;
            Write({0x06});
        }
    });
    deframer_.SetFrameHandler([this](std::vector<std::uint8_t> data) { OnFrame(std::move(data)); });
    loop_.WatchFd(fd_, POLLIN, [this](short) { OnReadable(); });
}

// Sets no fd watch and starts with `watching_` false, so the destructor leaves the line owner's
// watch in place.
PanelSimulator::PanelSimulator(rpc::EventLoop& loop, int lineFd, SimLink link, SharedLine)
    : loop_(loop), fd_(lineFd), link_(link), watching_(false) {
    answerAutobaud = false;  // the line's owner answers it
    deframer_.SetFrameHandler([this](std::vector<std::uint8_t> data) { OnFrame(std::move(data)); });
}

PanelSimulator::~PanelSimulator() {
    if (watching_) loop_.UnwatchFd(fd_);
}

void PanelSimulator::Feed(std::span<const std::uint8_t> bytes) {
    wireIn_ += bytes.size();
    deframer_.Feed(bytes);
}

void PanelSimulator::OnReadable() {
    bool hungUp = false;
    const auto bytes = serial::ReadAvailable(fd_, &hungUp);
    wireIn_ += bytes.size();
    deframer_.Feed(bytes);
    // A hung-up descriptor stays ready for poll, so the watch would fire again and again. It is
    // dropped once a read brings nothing, which lets bytes still buffered at the hang-up be
    // handled first.
    if (hungUp && bytes.empty()) loop_.UnwatchFd(fd_);
}

void PanelSimulator::Write(const std::vector<std::uint8_t>& bytes) {
    wireOut_ += bytes.size();
    serial::WriteAll(fd_, bytes);
}

void PanelSimulator::SendAnswer(const std::vector<std::uint8_t>& line) {
    // With `answerLimit` 2 the first two answers go out and the third is held. The count covers
    // the object's whole life and is taken when an answer is sent, so a slow one counts when its
    // timer fires.
    if (answerLimit >= 0 && answered_ >= answerLimit) {
        held_.push_back(line);
        return;
    }
    ++answered_;
    Write(line);
}

void PanelSimulator::ReleaseAnswers() {
    // Lifted before the loop: with the limit still in force SendAnswer would push lines back into
    // `held_` while it is being walked. The limit stays off afterwards.
    answerLimit = -1;
    for (const auto& line : held_) SendAnswer(line);
    held_.clear();
}

void PanelSimulator::OnFrame(std::vector<std::uint8_t> data) {
    data.resize(data.size() - 2);  // the line checksum
    std::size_t start = 0;
    if (link_ == SimLink::kCpu) {
        // A lone "M" on a CPU link is counted as a disconnect; it is not recorded, gets no answer
        // and uses no script step.
        if (data.size() == 1 && data[0] == 'M') {
            ++disconnects_;
            return;
        }
        if (data.size() < 3 || data[0] != 'L') return;
        // Skips the "L" and the two length bytes; the length is not compared with what arrived.
        start = 3;
    }
    Received frame;
    frame.frame.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
    if (frame.frame.size() < nlp::kFrameHeaderSize) return;
    frame.type = frame.frame[0];
    std::size_t index = nlp::kFrameHeaderSize;
    nlp::TNLPTLV tlv;
    // The layers are read in order through one `index`, so the session and presentation reads
    // below are needed to reach the application. A two-byte transport value holds the sequence
    // number second, as Answer writes it.
    if (tlv.ReadFromVariant(frame.frame, index) == nlp::rcSuccess && tlv.ValueSize() == 2)
        frame.sequence = tlv.Value()[1];
    tlv.ReadFromVariant(frame.frame, index);  // session
    tlv.ReadFromVariant(frame.frame, index);  // presentation
    if (tlv.ReadFromVariant(frame.frame, index) == nlp::rcSuccess && tlv.ValueSize() >= 2)
        frame.application.assign(tlv.Value().begin(), tlv.Value().end() - 2);
    // Recorded before the script is consulted, so a frame that gets no answer still shows in
    // Frames().
    frames_.push_back(frame);

    SimStep step;
    if (!script_.empty()) {
        step = script_.front();
        script_.pop_front();
    }
    if (step.fault == SimFault::kNoAnswer) return;
    std::vector<std::uint8_t> line = serial::EncodeLineFrame(Answer(frame, step));
    switch (step.fault) {
        case SimFault::kNoise: {
            const std::uint8_t noise[5] = {0x55, 0xAA, 0x13, 0x1B, 0x7F};
            std::vector<std::uint8_t> noisy(std::begin(noise), std::end(noise));
            for (std::uint8_t b : line) noisy.push_back(b);
            line = std::move(noisy);
            break;
        }
        case SimFault::kBadChecksum:
            // Damaged after encoding, so no checksum is computed again to match the flipped bit.
            line[line.size() - 2] ^= 0x01;
            break;
        case SimFault::kDropBytes:
            line.erase(line.begin() + 4, line.begin() + 7);
            break;
        default:
            break;
    }
    if (step.fault == SimFault::kSlow) {
        // The lambda holds its own copy of `line`, since the local is gone when the timer fires.
        loop_.AddTimer(step.delay, [this, line] { SendAnswer(line); });
        return;
    }
    SendAnswer(line);
    // The second copy goes straight to Write, so it neither counts towards `answerLimit` nor is
    // held by it.
    if (step.fault == SimFault::kDuplicate) loop_.AddTimer(step.delay, [this, line] { Write(line); });
}

std::vector<std::uint8_t> PanelSimulator::Answer(const Received& frame, const SimStep& step) {
    std::vector<std::uint8_t> layers;
    nlp::TNLPTLV transport('A', 1);
    transport.AddByte(0xA0);
    transport.AddByte(frame.sequence);
    transport.WriteToStream(layers);
    if (step.fault == SimFault::kDelays || step.fault == SimFault::kCallback) {
        nlp::TNLPTLV session('A', 2);
        // The continue delay is split over two calls, high byte first: 0x0102 puts 0x01 after the
        // callback delay and then 0x02.
        session.AddWordAndByte(step.callbackDelay, static_cast<std::uint8_t>(step.continueDelay >> 8));
        session.AddByte(static_cast<std::uint8_t>(step.continueDelay & 0xFF));
        session.WriteToStream(layers);
    } else {
        // A single zero byte stands for a layer that is absent; the same is done for the
        // presentation and for an empty application.
        layers.push_back(0);
    }
    layers.push_back(0);  // presentation: none
    std::vector<std::uint8_t> app;
    if (step.fault == SimFault::kNegative) {
        if (step.negativeType != 0) {
            nlp::TNLPTLV reason('A', static_cast<unsigned>(step.negativeType));
            reason.AddByte(1);
            reason.WriteToStream(app);
        }
    } else if ((frame.type == nlp::kFrameData || frame.type == nlp::kFrameLogon) && replyDataLimit != 0) {
        for (const auto& tlv : replyTlvs) app.insert(app.end(), tlv.begin(), tlv.end());
        // A limit of 2 lets two positive answers to data or logon frames carry the TLVs, then
        // stays at 0. A negative limit is never counted down.
        if (replyDataLimit > 0) --replyDataLimit;
    }
    if (!app.empty()) {
        std::uint16_t sum = nlp::AppChecksum(app);
        // Flips the low bit of both sum bytes, so 0x1234 goes out as 0x1335. The line checksum is
        // added later over the damaged bytes, so the fault lies in the application layer alone.
        if (step.fault == SimFault::kCorruptApp) sum ^= 0x0101;
        app.push_back(static_cast<std::uint8_t>(sum >> 8));
        app.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        nlp::TNLPTLV application('B', 1);
        application.AddBytes(app);
        application.WriteToStream(layers);
    } else {
        layers.push_back(0);
    }
    std::vector<std::uint8_t> reply;
    if (link_ == SimLink::kCpu) {
        const std::size_t length = nlp::kFrameHeaderSize + layers.size();
        reply = {'L', static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    }
    const std::uint8_t type = step.fault == SimFault::kNegative   ? nlp::kFrameNegative
                              : step.fault == SimFault::kCallback ? nlp::kFrameCallback
                                                                  : nlp::kFramePositive;
    const auto& f = frame.frame;
    // Bytes 4 to 6 of the request come before its bytes 1 to 3, so the two fields change places in
    // the reply. The layer length follows, high byte first: 300 is 0x01, 0x2C.
    const std::uint8_t head[9] = {type,
                                  f[4],
                                  f[5],
                                  f[6],
                                  f[1],
                                  f[2],
                                  f[3],
                                  static_cast<std::uint8_t>(layers.size() >> 8),
                                  static_cast<std::uint8_t>(layers.size() & 0xFF)};
    for (std::uint8_t b : head) reply.push_back(b);
    reply.insert(reply.end(), layers.begin(), layers.end());
    return reply;
}

}  // namespace qor::test
