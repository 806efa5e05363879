// The message layer of the loop-controller diagnostics: each request as its payload, sent through the
// diagnostics link and written again when its reply does not come, and each reply decoded into an event.
// Numbers are big-endian on the wire; the events hand the data bytes over as received.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comms/diagnostics/AsyncProtocol.h"

namespace qor::comms::diag {

enum RequestKind : std::uint8_t {
    kReqNone = 0,
    kReqAutobaud = 1,
    kReqConnect = 2,
    kReqDisconnect = 3,
    kReqUploadBlock = 4,
    kReqWhoAreYou = 5,
    kReqTimeDelayConfirmation = 6,
    kReqVersion = 7,
    kReqDownloadHeader = 8,
    kReqParcelHeader = 9,
    kReqBody = 10,
    kReqParcelConfirmation = 11,
};
// The name of a request kind in the time-out and NACK messages; "UNDEFINED" for any other.
std::string RequestKindText(int kind);

using Bytes = std::vector<std::uint8_t>;

// The payloads, command byte first. Numbers are given as values and written big-endian.
Bytes ConnectPayload(char mode, const std::string& code, std::uint8_t cabinet, std::uint8_t address);
Bytes DisconnectPayload();
Bytes VersionRequestPayload();
// The 33 bytes after the command of a download header.
struct DownloadHeader {
    std::uint32_t version = 0;  // BCD, high byte zero
    std::uint32_t date = 0;     // BCD 0, month, day, year
    std::uint32_t programNumber = 0;
    std::uint32_t projectSerial = 0;
    std::uint32_t totalSize = 0;
    std::uint16_t tableCount = 0;
    std::string code = "7364";
};
Bytes DownloadHeaderPayload(const DownloadHeader& h);
Bytes ParcelHeaderPayload(std::uint16_t tableIndex, std::uint32_t tableSize);
// Throws std::length_error when `data` is over 65,535 bytes (N is 16 bits).
Bytes BodyPayload(std::uint32_t blockNumber, std::span<const std::uint8_t> data);
Bytes ParcelConfirmationPayload(std::uint32_t blockNumber, std::uint16_t checksum);
Bytes UploadBlockPayload(std::uint16_t tableIndex, std::uint32_t blockNumber);
Bytes WhoAreYouPayload();
Bytes TimeDelayConfirmationPayload(std::uint16_t delay);

// The data bytes a reply code carries after the code; -1 for a code the diagnostics do not act on.
int ReplyDataLength(std::uint8_t code);

class TXCP {
  public:
    explicit TXCP(rpc::EventLoop& loop, serial::PortMap ports = serial::LoadPortMap());

    // Events; an unset one makes its reply a no-op.
    std::function<void()> OnPortReady;
    std::function<void(std::span<const std::uint8_t, 2>)> OnConnectReply;
    std::function<void(std::uint8_t code, int kind)> OnNack;
    std::function<void(std::span<const std::uint8_t, 2>, int kind)> OnBusy;
    std::function<void()> OnDisconnectReply;
    std::function<void(int kind)> OnTimeout;
    // The 6 data bytes, then the table bytes of the block (N of them).
    std::function<void(std::span<const std::uint8_t, 6>, std::span<const std::uint8_t> table)>
        OnUploadBlockReply;
    std::function<void()> OnTimeDelayConfirmed;
    std::function<void(std::span<const std::uint8_t, 3>)> OnWhoAreYouReply;
    std::function<void(std::span<const std::uint8_t, 21>)> OnVersionReply;
    std::function<void(std::span<const std::uint8_t, 6>)> OnDownloadHeaderReply;
    std::function<void(std::span<const std::uint8_t, 4>)> OnParcelHeaderReply;
    std::function<void(std::span<const std::uint8_t, 6>)> OnBodyReply;
    std::function<void(std::span<const std::uint8_t, 4>)> OnParcelConfirmationReply;

    std::uint16_t ComNumber = 0;
    std::string PortName;  // "Com3" or a device path; when empty, port ComNumber
    std::int32_t Baud = 0;
    // Lit while a request is written and while a reply is dispatched (optional).
    std::function<void(bool)> RxLight, TxLight;

    void Open();
    void Close() { protocol_.ClosePort(); }

    void SendConnect(char mode, const std::string& code, std::uint8_t cabinet, std::uint8_t address);
    void SendDisconnect();
    void SendVersionRequest();
    void SendDownloadHeader(const DownloadHeader& h);
    void SendDownloadParcelHeader(std::uint16_t tableIndex, std::uint32_t tableSize);
    void SendDownloadBody(std::uint32_t blockNumber, std::span<const std::uint8_t> data);
    void SendDownloadParcelConfirmation(std::uint32_t blockNumber, std::uint16_t checksum);
    void SendUploadBlock(std::uint16_t tableIndex, std::uint32_t blockNumber);
    void SendWhoAreYou();
    void SendTimeDelayConfirmation(std::uint16_t delay);
    // Any request as a ready payload (its first byte the command of `kind`).
    void SendRequest(int kind, Bytes payload) { Send(kind, std::move(payload)); }
    // The last request again, unchanged.
    void Resend();

    int Kind() const { return requestKind_; }
    int Attempts() const { return attempts_; }
    const Bytes& LastRequest() const { return request_; }
    TAsyncProtocol& Protocol() { return protocol_; }
    void SetTrace(std::filesystem::path dir, bool on) { protocol_.SetTrace(std::move(dir), on); }

  private:
    void Send(int kind, Bytes payload);
    bool HandleReply(std::span<const std::uint8_t> payload);
    void HandleTimeout();

    TAsyncProtocol protocol_;
    int requestKind_ = kReqNone;
    Bytes request_;
    int attempts_ = 0;
};

}  // namespace qor::comms::diag
