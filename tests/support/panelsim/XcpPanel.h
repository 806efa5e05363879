// The XCP personality of the panel stand-in: a module on the far end of a pseudo-terminal that answers
// the direct serial link's autobaud and requests (who are you, connect, versions, download header,
// parcels and confirmation, uploads, disconnect, time), keeps what it was sent table by table, and
// misbehaves as scripted: a delay, a wait or negative reply, a wrong parcel number, a bad frame sum,
// silence, noise, an echo of the request, a raw reply, another module's identity, a bad upload sum.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "platform/rpc/EventLoop.h"
#include "platform/serial/LineFrame.h"
#include "support/panelsim/PanelSimulator.h"

namespace qor::test {

enum class XcpFault { kNone, kSilence, kNack, kWait, kWrongParcel, kBadSum, kSlow, kEcho, kNoise, kRaw };

struct XcpStep {
    XcpFault fault = XcpFault::kNone;
    std::uint8_t nackCode = 0;        // kNack
    std::uint16_t waitSeconds = 0;    // kWait
    rpc::Millis delay{0};             // kSlow
    std::vector<std::uint8_t> raw{};  // kRaw: the bytes put on the line instead of the answer
};

class XcpPanel {
  public:
    XcpPanel(rpc::EventLoop& loop, int lineFd);
    ~XcpPanel();

    // Steps used one per received request, in order; later requests get plain answers.
    void Script(std::vector<XcpStep> steps) { script_.assign(steps.begin(), steps.end()); }

    // A cabinet CPU also carries the network protocol to the modules behind it: with `network` set, the
    // line's bytes go to it too, and it answers the network frames ("L" frames), which this stand-in
    // leaves alone. It must be made with PanelSimulator::SharedLine on the same line.
    PanelSimulator* network = nullptr;

    // Identity in the who-are-you reply.
    std::uint8_t typeCode = 0, cabinet = 1, address = 0;
    // Autobaud: answer each CR with ACK; `echoAutobaud` returns the CR instead (a loopback line);
    // `silentAutobaudTries` CRs go unanswered first.
    bool answerAutobaud = true;
    bool echoAutobaud = false;
    int silentAutobaudTries = 0;
    // The "d" reply; `startMessages` are taken one per download request before `startMessage`.
    std::uint16_t startMessage = 0, largestParcel = 4000, delaySeconds = 0;
    std::deque<std::uint16_t> startMessages;
    // The "c" reply (22 bytes, code included).
    std::vector<std::uint8_t> versionReply;
    // Tables to upload, by table index, and the data bytes per upload parcel.
    std::map<std::uint16_t, std::vector<std::uint8_t>> uploadTables;
    std::size_t uploadParcel = 512;
    bool badUploadSum = false;
    int badUploadSums = 0;  // end parcels with a wrong sum before the right ones come
    // A module that sends a start byte inside its replies as it is (a length of 2, a parcel number 2)
    // instead of escaping it; the other escapes stay.
    bool escapeStart = true;
    // `frame` with every escaped start byte put back as it is.
    static std::vector<std::uint8_t> WithPlainStarts(const std::vector<std::uint8_t>& frame);
    std::uint32_t panelTime = 0;

    struct Download {
        std::uint16_t index = 0;
        std::uint32_t announced = 0;
        std::vector<std::uint8_t> data;
        std::vector<std::uint16_t> parcels;  // the length of each parcel
        std::optional<std::uint32_t> confirmedParcel;
        std::optional<std::uint16_t> confirmedSum;
    };
    const std::vector<Download>& Downloads() const { return downloads_; }
    const std::vector<std::vector<std::uint8_t>>& Requests() const { return requests_; }
    const std::vector<std::uint8_t>& WireIn() const { return wire_; }
    // Every byte the stand-in put on the line.
    const std::vector<std::uint8_t>& WireOut() const { return wireOut_; }
    int AutobaudCrs() const { return autobaudCrs_; }

  private:
    void OnReadable();
    void OnFrame(std::vector<std::uint8_t> frame);
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request, const XcpStep& step);
    void Write(const std::vector<std::uint8_t>& bytes);

    rpc::EventLoop& loop_;
    int fd_;
    serial::LineDeframer deframer_;
    std::deque<XcpStep> script_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::vector<Download> downloads_;
    std::vector<std::uint8_t> wire_;
    std::vector<std::uint8_t> wireOut_;
    int autobaudCrs_ = 0;
};

}  // namespace qor::test
