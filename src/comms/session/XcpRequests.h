// The payloads of the direct serial link's download road: the requests a session sends, the replies it
// reads, the parcels of a download (prepared as escaped frames) and of an upload (written aside and
// renamed in only when the table's end sum holds). Every number is big-endian on the wire.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::fs {
class AtomicFile;
}

namespace qor::comms {

class TfmCFXCP;

using Bytes = std::vector<std::uint8_t>;

int BcdToInt(std::uint8_t b);
std::string BcdText(std::uint8_t b);
std::uint8_t IntToBcd(int value);
// 0x00, then BCD of the groups at characters 1-2, 4-5, 7-8 of "aa.bb.cc" (a group that is no number
// counts 0).
std::array<std::uint8_t, 4> VersionToBcd(std::string_view text);

// The requests without a body worth a builder of their own.
Bytes WhoAreYouRequest();                                                   // "K"
Bytes DisconnectRequest();                                                  // "B"
Bytes FinishRequest();                                                      // "M"
Bytes HeaderRequest(std::uint16_t tableIndex, std::uint32_t tableSize);     // "E"
Bytes ConfirmRequest(std::uint32_t lastParcel, std::uint16_t tableSum);     // "G"
Bytes LoopStatusRequest();                                                  // "I", table 27, parcel 0
Bytes UploadParcelRequest(std::uint16_t tableIndex, std::uint32_t parcel);  // "I"
Bytes DelayAcknowledgement(std::uint16_t seconds);                          // 0x40
Bytes TimeRequest();                                                        // "T" 0 0 0 0 0
Bytes TimeSetting(std::uint32_t secondsSince1970);                          // "T" 1 + time

// What the download request carries, from the work item and the session.
struct DownloadRequestFields {
    std::string downloadVersion;       // "aa.bb.cc"
    int year = 0, month = 0, day = 0;  // the PC's date
    std::uint32_t programNumber = 0;   // identifies the downloading installation
    std::uint32_t projectSerial = 0;   // "Serial Number" of PV_PROJ.DB, 0 without one
    std::uint32_t moduleSize = 0;
    std::array<std::uint8_t, 4> baseAddress{};
    std::uint16_t itemCount = 0;
    std::string connectCode = "7364";
    char downloadKind = '0';
    std::uint8_t moduleTypeCode = 0;
    char databaseFlag = '0';
};
Bytes BuildDownloadRequest(const DownloadRequestFields& f);

// The project's serial number for the download request: "Serial Number" of the PV_PROJ.DB row of the
// project (TAV_WORK) as a decimal number; 0 when the row or the value is missing or no number.
std::uint32_t ProjectSerialNumber(std::string_view projectName, std::string_view versionNumber,
                                  db::Session& session = db::Session::Default());

// A version reply "c" read.
struct VersionReply {
    std::string version;           // "03.10.00"
    std::optional<db::Date> date;  // none when the month or day is out of range
    std::string programSerial;     // "%6.6d"
    std::string createSerial;
    std::int32_t databaseSize = 0;
    std::string databaseStatus;  // one character
};
std::optional<VersionReply> ParseVersionReply(std::span<const std::uint8_t> payload);

// Writes a version reply into the ACTVERS.DB row (cabinet, slot, DOV type, function flag, data type,
// device address 0) of TAV_WORK; nothing without the row. False on a table error (the session then
// shows "Unable to update version request information.").
bool StoreVersionReply(int cabinet, int slot, std::string_view dovType, std::string_view functionFlag,
                       int dataType, const VersionReply& reply,
                       db::Session& session = db::Session::Default());

// The status text of a loop controller's status reply (table 27), or none when it is ready; `loop` names
// the loop in the texts. A reply that is not such a parcel gives "Invalid message length or block id.".
std::optional<std::string> LoopStatusText(std::span<const std::uint8_t> payload, int loop);

// Where the bytes of one file, table or message come from: each call hands the next bytes (at most the
// buffer's size); 0 at the end.
class TransferSource {
  public:
    virtual ~TransferSource() = default;
    virtual std::size_t Fill(std::span<std::uint8_t> buffer) = 0;
};

inline constexpr std::size_t kParcelBufferSize = 8000;
// The escaped frame of a parcel must fit the transmit buffer: start, escaped length (4 at most), escaped
// header and data, escaped sum (4 at most), CR.
inline constexpr std::size_t kMaxParcelFrame = 4096;

// The download of one table: parcels numbered from 0, each prepared once as an escaped frame so a
// resend repeats the same bytes; the confirmation carries the last parcel's number and the 16-bit sum of
// the data sent.
class ParcelTransfer {
  public:
    ParcelTransfer(TransferSource& source, std::uint32_t tableSize);

    // Prepares the next parcel in the link's transmit buffer: at most `largestParcel` bytes (the module's
    // limit) and never more than fit an escaped frame of kMaxParcelFrame bytes. The frame's length.
    std::size_t BuildParcelFrame(TfmCFXCP& link, std::uint16_t largestParcel);
    // An "f" reply for parcel `number`: true when it is the parcel sent (the sent count then grows);
    // another number is no error, the session waits for the next frame.
    bool Accept(std::uint32_t number);
    bool Finished() const { return sent_ >= size_ || ended_; }
    std::uint32_t ParcelNumber() const { return number_; }
    std::uint32_t Sent() const { return sent_; }
    std::uint16_t TableSum() const { return static_cast<std::uint16_t>(tableSum_); }
    std::uint16_t LastParcelLength() const { return parcelLength_; }
    Bytes Confirmation() const { return ConfirmRequest(number_, TableSum()); }

  private:
    bool PeekByte(std::uint8_t& b);

    TransferSource& source_;
    std::uint32_t size_;
    std::array<std::uint8_t, kParcelBufferSize + 2> buffer_{};
    std::size_t readPos_ = 0;
    std::size_t fill_ = 0;
    bool ended_ = false;
    std::uint32_t sent_ = 0;
    std::uint32_t number_ = 0;
    bool first_ = true;
    bool pending_ = false;
    std::uint16_t parcelLength_ = 0;
    std::uint32_t tableSum_ = 0;
};

// The upload of one table into its .RCV file: the data of each parcel is buffered 8000 bytes at a time
// and written to a file aside; the end parcel (no data) must carry the sum of everything received, and
// only then is the file renamed into place. A bad end sum, a wrong parcel number or length leaves any
// earlier .RCV file as it was.
class UploadTable {
  public:
    enum class Result { More, Done, BadLength, BadSum };

    UploadTable(std::filesystem::path target, std::uint16_t tableIndex);
    ~UploadTable();
    Bytes NextRequest() const { return UploadParcelRequest(tableIndex_, number_); }
    Result TakeUploadParcel(std::span<const std::uint8_t> payload);
    std::uint32_t Received() const { return received_; }
    // The sizes of the writes to the file so far (tests: 8000 bytes go as one write).
    const std::vector<std::size_t>& Writes() const { return writes_; }

  private:
    void SaveUploadedTable();

    std::filesystem::path target_;
    std::uint16_t tableIndex_;
    std::uint32_t number_ = 0;
    std::uint32_t received_ = 0;
    std::uint32_t sum_ = 0;
    std::array<std::uint8_t, kParcelBufferSize> buffer_{};
    std::size_t bufferPos_ = 0;
    std::unique_ptr<fs::AtomicFile> file_;
    std::vector<std::size_t> writes_;
};

}  // namespace qor::comms
