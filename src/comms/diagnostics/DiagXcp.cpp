// Diagnostic requests and replies.
#include "comms/diagnostics/DiagXcp.h"

#include <stdexcept>

#include "comms/session/XcpRequests.h"

namespace qor::comms::diag {

namespace {

// High byte first. Only the low 16 bits of the value are written: 0x1234 becomes 12 34.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// The high half goes first, so 0x00012345 becomes 00 01 23 45.
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Writes exactly four characters, so that the fields behind the code keep their places: "73" is
// filled up to "7300", and anything after the fourth character is dropped.
void PutCode(Bytes& out, const std::string& code) {
    for (std::size_t i = 0; i < 4; ++i)
        out.push_back(i < code.size() ? static_cast<std::uint8_t>(code[i]) : '0');
}

// Skips the code byte and views the N bytes after it without copying, so the view lasts no longer
// than the payload. The payload must hold at least 1 + N bytes; HandleReply checks that through
// ReplyDataLength before it calls this.
template <std::size_t N>
std::span<const std::uint8_t, N> Data(std::span<const std::uint8_t> payload) {
    return payload.subspan(1).first<N>();
}

}  // namespace

// The table follows the order of RequestKind from kReqAutobaud on, shifted by one: kind 8 reads
// entry 7, "Download Header". A new kind needs its text at the same place and a higher bound
// below.
std::string RequestKindText(int kind) {
    static const char* const kTexts[] = {"Autobaud",
                                         "Connect",
                                         "Disconnect",
                                         "Upload Block",
                                         "Who Are You",
                                         "Time Delay Confirmation",
                                         "Version Request",
                                         "Download Header",
                                         "Download Parcel Header",
                                         "Download Body",
                                         "Download Parcel Confirmation"};
    if (kind < 1 || kind > 11) return "UNDEFINED";
    return kTexts[kind - 1];
}

// Always 8 bytes: the command, the mode, four code characters, the cabinet and the address.
Bytes ConnectPayload(char mode, const std::string& code, std::uint8_t cabinet, std::uint8_t address) {
    Bytes p{'A', static_cast<std::uint8_t>(mode)};
    PutCode(p, code);
    p.push_back(cabinet);
    p.push_back(address);
    return p;
}

Bytes DisconnectPayload() { return DisconnectRequest(); }
Bytes VersionRequestPayload() { return {'C', '0'}; }

// The bytes after the command are six 32-bit numbers (24), the table count (2), the code (4) and
// three closing bytes, 33 in all.
Bytes DownloadHeaderPayload(const DownloadHeader& h) {
    Bytes p{'D'};
    // The mask keeps the high byte zero in version and date, whatever the caller put there.
    Put32(p, h.version & 0x00FFFFFF);
    Put32(p, h.date & 0x00FFFFFF);
    Put32(p, h.programNumber);
    Put32(p, h.projectSerial);
    Put32(p, h.totalSize);
    Put32(p, 0);
    Put16(p, h.tableCount);
    PutCode(p, h.code);
    p.push_back('1');
    p.push_back(7);
    p.push_back('0');
    return p;
}

// The requests the download road sends the same way are its own.
Bytes ParcelHeaderPayload(std::uint16_t tableIndex, std::uint32_t tableSize) {
    return HeaderRequest(tableIndex, tableSize);
}

// The size goes out before the block number, and 7 bytes precede the data. The link takes payloads
// of at most kMaxDiagPayload (4091) bytes, so a body that is to be sent can carry 4084 data bytes.
Bytes BodyPayload(std::uint32_t blockNumber, std::span<const std::uint8_t> data) {
    if (data.size() > 0xFFFF) throw std::length_error("A download body holds at most 65,535 bytes.");
    Bytes p{'F'};
    Put16(p, static_cast<std::uint32_t>(data.size()));
    Put32(p, blockNumber);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes ParcelConfirmationPayload(std::uint32_t blockNumber, std::uint16_t checksum) {
    return ConfirmRequest(blockNumber, checksum);
}

Bytes UploadBlockPayload(std::uint16_t tableIndex, std::uint32_t blockNumber) {
    return UploadParcelRequest(tableIndex, blockNumber);
}

Bytes WhoAreYouPayload() { return WhoAreYouRequest(); }

Bytes TimeDelayConfirmationPayload(std::uint16_t delay) { return DelayAcknowledgement(delay); }

// These lengths must agree with the Data<N> calls in HandleReply, which rely on them. For 'i' the
// 6 bytes are only the fixed part, and the block's own length is checked there. 0 means a known
// code without data, unlike -1.
int ReplyDataLength(std::uint8_t code) {
    switch (code) {
        case 0x60:
        case 'q':
            return 0;
        case 'a':
        case 's':
            return 2;
        case 'c':
            return 21;
        case 'd':
        case 'f':
        case 'i':
            return 6;
        case 'e':
        case 'g':
            return 4;
        case 'k':
            return 3;
        case 'r':
            return 1;
        default:
            return -1;
    }
}

// The handlers capture this object, so it must stay where it was built; the link member cannot be
// copied, which rules out copying or moving TXCP too. OnPortReady is looked up at the time of the
// event, so the owner may set it after construction.
TXCP::TXCP(rpc::EventLoop& loop, serial::PortMap ports) : protocol_(loop, std::move(ports)) {
    protocol_.OnData = [this](std::span<const std::uint8_t> p) { return HandleReply(p); };
    protocol_.OnTimeout = [this] { HandleTimeout(); };
    protocol_.OnPortReady = [this] {
        if (OnPortReady) OnPortReady();
    };
}

// Baud, ComNumber and PortName must be set before this call. They overwrite the link's own values,
// so the 0 that Baud starts with would replace the link's 38400.
void TXCP::Open() {
    // Set before the port opens, so that a time-out before the first request is reported as
    // autobaud and not as a request left from an earlier session.
    requestKind_ = kReqAutobaud;
    attempts_ = 0;
    protocol_.Baud = Baud;
    protocol_.ComNumber = ComNumber;
    protocol_.PortName = PortName;
    protocol_.AutobaudInterval = 400;
    protocol_.AutobaudTries = 50;
    protocol_.ResponseTimeout = 5;
    protocol_.OpenPort();
}

// Kind and payload are kept before writing because later steps need them: Resend writes request_
// again, and the kind goes into the time-out, NACK and busy events and decides whether a 'q' reply
// is accepted. Only the latest request is remembered, so a second Send replaces the first.
void TXCP::Send(int kind, Bytes payload) {
    if (TxLight) TxLight(true);
    requestKind_ = kind;
    request_ = std::move(payload);
    protocol_.SendFrame(request_);
    if (TxLight) TxLight(false);
}

// This and the senders below pair a payload with its kind; a wrong pairing would make the events
// name another request.
void TXCP::SendConnect(char mode, const std::string& code, std::uint8_t cabinet, std::uint8_t address) {
    Send(kReqConnect, ConnectPayload(mode, code, cabinet, address));
}
void TXCP::SendDisconnect() { Send(kReqDisconnect, DisconnectPayload()); }
void TXCP::SendVersionRequest() { Send(kReqVersion, VersionRequestPayload()); }
void TXCP::SendDownloadHeader(const DownloadHeader& h) { Send(kReqDownloadHeader, DownloadHeaderPayload(h)); }
void TXCP::SendDownloadParcelHeader(std::uint16_t tableIndex, std::uint32_t tableSize) {
    Send(kReqParcelHeader, ParcelHeaderPayload(tableIndex, tableSize));
}
void TXCP::SendDownloadBody(std::uint32_t blockNumber, std::span<const std::uint8_t> data) {
    Send(kReqBody, BodyPayload(blockNumber, data));
}
void TXCP::SendDownloadParcelConfirmation(std::uint32_t blockNumber, std::uint16_t checksum) {
    Send(kReqParcelConfirmation, ParcelConfirmationPayload(blockNumber, checksum));
}
void TXCP::SendUploadBlock(std::uint16_t tableIndex, std::uint32_t blockNumber) {
    Send(kReqUploadBlock, UploadBlockPayload(tableIndex, blockNumber));
}
void TXCP::SendWhoAreYou() { Send(kReqWhoAreYou, WhoAreYouPayload()); }
void TXCP::SendTimeDelayConfirmation(std::uint16_t delay) {
    Send(kReqTimeDelayConfirmation, TimeDelayConfirmationPayload(delay));
}

// Leaves the attempt count alone, since HandleTimeout counts across repeats. Before the first Send
// request_ is empty, and SendFrame throws std::length_error for that.
void TXCP::Resend() {
    if (TxLight) TxLight(true);
    protocol_.SendFrame(request_);
    if (TxLight) TxLight(false);
}

// Checks the whole reply before any light, counter or event is touched, so a refused one leaves no
// trace here. The payload must not be empty, as its first byte is read at once. A reply with no
// handler set still counts as taken.
bool TXCP::HandleReply(std::span<const std::uint8_t> p) {
    const std::uint8_t code = p[0];
    const int need = ReplyDataLength(code);
    // A code we do not know, a reply shorter than its code's data, a block shorter than its N, or a
    // disconnect reply to another request answers nothing: it counts as a data error, so the response
    // timer keeps running and the request is written again.
    if (need < 0 || p.size() < static_cast<std::size_t>(1 + need)) return false;
    if (code == 'q' && requestKind_ != kReqDisconnect) return false;
    std::size_t blockLength = 0;
    if (code == 'i') {
        // The length is big-endian: bytes 01 2C give 300, so the payload must have at least 307
        // bytes, made up of the code, 6 data bytes and the block. Surplus bytes are not passed on.
        blockLength = static_cast<std::size_t>(p[1] << 8 | p[2]);
        if (p.size() < 7 + blockLength) return false;
    }
    if (RxLight) RxLight(true);
    // Reset before the event, because a handler may send the next request from inside it.
    attempts_ = 0;
    switch (code) {
        case 0x60:
            if (OnTimeDelayConfirmed) OnTimeDelayConfirmed();
            break;
        case 'a':
            if (OnConnectReply) OnConnectReply(Data<2>(p));
            break;
        case 'c':
            if (OnVersionReply) OnVersionReply(Data<21>(p));
            break;
        case 'd':
            if (OnDownloadHeaderReply) OnDownloadHeaderReply(Data<6>(p));
            break;
        case 'e':
            if (OnParcelHeaderReply) OnParcelHeaderReply(Data<4>(p));
            break;
        case 'f':
            if (OnBodyReply) OnBodyReply(Data<6>(p));
            break;
        case 'g':
            if (OnParcelConfirmationReply) OnParcelConfirmationReply(Data<4>(p));
            break;
        case 'i':
            if (OnUploadBlockReply) OnUploadBlockReply(Data<6>(p), p.subspan(7, blockLength));
            break;
        case 'k':
            if (OnWhoAreYouReply) OnWhoAreYouReply(Data<3>(p));
            break;
        case 'q':
            if (OnDisconnectReply) OnDisconnectReply();
            break;
        case 'r':
            if (OnNack) OnNack(p[1], requestKind_);
            break;
        case 's':
            if (OnBusy) OnBusy(Data<2>(p), requestKind_);
            break;
        default:
            break;
    }
    if (RxLight) RxLight(false);
    return true;
}

// A request is written three times in all: the first two time-outs repeat it, the third clears the
// count and reports the kind. With the 5 s set in Open, that report comes about 15 s after the
// first write.
void TXCP::HandleTimeout() {
    ++attempts_;
    // While the module is being woken there is no request to repeat, so each time-out goes
    // straight to the owner.
    if (requestKind_ == kReqAutobaud) {
        attempts_ = 0;
        if (OnTimeout) OnTimeout(kReqAutobaud);
        return;
    }
    if (attempts_ < 3) {
        Resend();
        return;
    }
    attempts_ = 0;
    if (OnTimeout) OnTimeout(requestKind_);
}

}  // namespace qor::comms::diag
