// The XCP module stand-in's answers and scripted faults.
#include "support/panelsim/XcpPanel.h"

#include <poll.h>

#include "platform/serial/SerialLine.h"

namespace qor::test {

namespace {

// Plays an XCP module on a serial line: a deframer cuts incoming bytes into requests, OnFrame
// records a request and takes its script step, and Answer builds the reply from the public
// settings. Downloads are gathered over several requests: "E" opens an entry, "F" adds parcels to
// the newest one and "G" stores its confirmation. Uploads keep no position, because the request
// names the parcel it wants. Faults in a reply's content are made in Answer, those on the line in
// OnFrame after encoding. Numbers travel high byte first.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Reads `width` bytes, high byte first, taking bytes past the end as zero, so a short request is
// still decoded: {'I', 0x01} read at 1 with width 2 gives 0x0100.
std::uint32_t Get(const std::vector<std::uint8_t>& p, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | (at + i < p.size() ? p[at + i] : 0);
    return v;
}

}  // namespace

std::vector<std::uint8_t> XcpPanel::WithPlainStarts(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> out;
    out.reserve(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] == serial::kEscape && i + 1 < frame.size()) {
            // Takes the second byte of the pair along with the escape, so it cannot be mistaken
            // for the start of another pair. An escape that ends the frame has no partner and is
            // copied as it is.
            const std::uint8_t next = frame[++i];
            if (next == (serial::kFrameStart | 0x80)) {
                out.push_back(serial::kFrameStart);
            } else {
                out.push_back(serial::kEscape);
                out.push_back(next);
            }
            continue;
        }
        out.push_back(frame[i]);
    }
    return out;
}

XcpPanel::XcpPanel(rpc::EventLoop& loop, int lineFd) : loop_(loop), fd_(lineFd) {
    versionReply = {'c', 0, 0x03, 0x10, 0x00, 0, 0x06, 0x15, 0x24, 0, 0,
                    0,   7, 0,    0,    0,    9, 0,    0,    0x10, 0, 'V'};
    deframer_.SetOutsideByteHandler([this](std::uint8_t b) {
        if (b != serial::kFrameEnd || !answerAutobaud) return;
        // With `silentAutobaudTries` 2 the first two CRs see counts 0 and 1 and go unanswered; the
        // third is answered. Answered CRs are counted too, but none while `answerAutobaud` is off.
        if (autobaudCrs_++ < silentAutobaudTries) return;
        Write({echoAutobaud ? serial::kFrameEnd : std::uint8_t{0x06}});
    });
    deframer_.SetFrameHandler([this](std::vector<std::uint8_t> frame) { OnFrame(std::move(frame)); });
    loop_.WatchFd(fd_, POLLIN, [this](short) { OnReadable(); });
}

XcpPanel::~XcpPanel() { loop_.UnwatchFd(fd_); }

void XcpPanel::OnReadable() {
    bool hungUp = false;
    const auto bytes = serial::ReadAvailable(fd_, &hungUp);
    wire_.insert(wire_.end(), bytes.begin(), bytes.end());
    deframer_.Feed(bytes);
    if (network) network->Feed(bytes);
    if (hungUp && bytes.empty()) loop_.UnwatchFd(fd_);
}

void XcpPanel::Write(const std::vector<std::uint8_t>& bytes) {
    wireOut_.insert(wireOut_.end(), bytes.begin(), bytes.end());
    serial::WriteAll(fd_, bytes);
}

void XcpPanel::OnFrame(std::vector<std::uint8_t> frame) {
    frame.resize(frame.size() - 2);                            // the frame sum
    // Left before the request is recorded and the script read, so network traffic does not use up
    // steps meant for XCP requests.
    if (network && !frame.empty() && frame[0] == 'L') return;  // the network stand-in's
    requests_.push_back(frame);
    XcpStep step;
    if (!script_.empty()) {
        step = script_.front();
        script_.pop_front();
    }
    if (step.fault == XcpFault::kSilence) return;
    std::vector<std::uint8_t> line;
    if (step.fault == XcpFault::kRaw) {
        // Sent without encoding, so the test must supply any framing itself. Answer is not called,
        // so a download request met this way leaves no trace in Downloads().
        line = step.raw;
    } else if (step.fault == XcpFault::kEcho) {
        line = serial::EncodeLineFrame(frame);
    } else {
        const auto answer = Answer(frame, step);
        // A request without a reply has already used up its step here.
        if (answer.empty()) return;
        line = serial::EncodeLineFrame(answer);
        // Must work on the encoded line, where the escapes are, and comes before the faults that
        // damage or extend it.
        if (!escapeStart) line = WithPlainStarts(line);
        if (step.fault == XcpFault::kBadSum) line[line.size() - 2] ^= 0x01;
        if (step.fault == XcpFault::kNoise) line.insert(line.begin(), {0x55, 0xAA});
    }
    if (step.fault == XcpFault::kSlow) {
        loop_.AddTimer(step.delay, [this, line] { Write(line); });
        return;
    }
    Write(line);
}

std::vector<std::uint8_t> XcpPanel::Answer(const std::vector<std::uint8_t>& p, const XcpStep& step) {
    // A negative or wait reply returns before the switch, so the refused request changes nothing:
    // a refused "F" adds no data and can be sent again without doubling it.
    if (step.fault == XcpFault::kNack) return {'r', step.nackCode};
    if (step.fault == XcpFault::kWait) {
        std::vector<std::uint8_t> r{'s'};
        Put16(r, step.waitSeconds);
        return r;
    }
    std::vector<std::uint8_t> r;
    switch (p.empty() ? 0 : p[0]) {
        case 'K':
            return {'k', typeCode, cabinet, address};
        case 'A':
            r = {'a'};
            Put16(r, p.size() > 1 && p[1] == '2' ? 0 : delaySeconds);
            return r;
        case 'C':
            return versionReply;
        case 'D': {
            r = {'d'};
            std::uint16_t start = startMessage;
            if (!startMessages.empty()) {
                start = startMessages.front();
                startMessages.pop_front();
            }
            Put16(r, start);
            Put16(r, delaySeconds);
            Put16(r, largestParcel);
            return r;
        }
        case 'E':
            downloads_.push_back({static_cast<std::uint16_t>(Get(p, 1, 2)), Get(p, 3, 4), {}, {}, {}, {}});
            return {'e', 0, 0, 0, 0};
        case 'F': {
            const std::uint32_t length = Get(p, 1, 2);
            std::uint32_t number = Get(p, 3, 4);
            // Seven bytes precede the data, so a parcel of 512 must come as 519 bytes. One of
            // another size, or without an "E" before it, is not kept but is still answered.
            if (!downloads_.empty() && p.size() == 7 + length) {
                auto& d = downloads_.back();
                d.data.insert(d.data.end(), p.begin() + 7, p.end());
                d.parcels.push_back(static_cast<std::uint16_t>(length));
            }
            // Changed after the data was stored: parcel 3 is kept, but the reply names 4.
            if (step.fault == XcpFault::kWrongParcel) ++number;
            r = {'f'};
            Put32(r, number);
            Put16(r, 0);
            return r;
        }
        case 'G':
            if (!downloads_.empty()) {
                downloads_.back().confirmedParcel = Get(p, 1, 4);
                downloads_.back().confirmedSum = static_cast<std::uint16_t>(Get(p, 5, 2));
            }
            return {'g', 0, 0, 0, 0};
        case 'I': {
            const auto index = static_cast<std::uint16_t>(Get(p, 1, 2));
            const std::uint32_t parcel = Get(p, 3, 4);
            // An index the test did not fill gets an empty table here, so its first upload request
            // is answered with the end parcel and a sum of 0.
            const auto& table = uploadTables[index];
            // Parcels count from 0. With 1000 bytes and parcels of 512, parcel 0 carries 512 bytes
            // and parcel 1 the other 488; parcel 2 starts at the end, has length 0 and carries the
            // sum. The `min` keeps a parcel number far past the end inside the table.
            const std::size_t from = std::min(table.size(), static_cast<std::size_t>(parcel) * uploadParcel);
            const std::size_t n = std::min(uploadParcel, table.size() - from);
            r = {'i'};
            Put16(r, static_cast<std::uint32_t>(n));
            Put32(r, parcel);
            if (n > 0) {
                r.insert(r.end(), table.begin() + static_cast<std::ptrdiff_t>(from),
                         table.begin() + static_cast<std::ptrdiff_t>(from + n));
            } else {
                std::uint32_t sum = 0;
                for (std::uint8_t b : table) sum += b;
                const bool bad = badUploadSum || badUploadSums > 0;
                if (badUploadSums > 0) --badUploadSums;
                // The sum of the table's bytes cut to 16 bits; a bad one is off by one.
                Put16(r, (sum + (bad ? 1 : 0)) & 0xFFFF);
            }
            return r;
        }
        case 'B':
            return {'q'};
        case 'T':
            r = {'t'};
            Put32(r, panelTime);
            return r;
        case 0x40:
            return {0x60};
        default:
            return {};  // "M" and anything unknown get no answer
    }
}

}  // namespace qor::test
