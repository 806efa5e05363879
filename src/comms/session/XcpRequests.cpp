// Request payloads, reply readers, download parcels and upload tables of the direct serial link.
#include "comms/session/XcpRequests.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "comms/ByteReads.h"
#include "comms/session/XcpLink.h"
#include "core/CodeVersions.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/log/Log.h"
#include "platform/serial/LineFrame.h"

namespace qor::comms {

namespace actversfield = core::actversfield;

namespace {

// High byte first. Bits above the low 16 are dropped, so a caller with a wider value has to split
// it, as Put32 does.
void Put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Gives 0 unless both characters at `at` are digits. Short text, "5." (parsing stops early) and
// "-5" (parsed, but negative) all end as 0, so a bad part can't be told from a real "00".
int ParseTwoDigits(std::string_view text, std::size_t at) {
    if (text.size() < at + 2) return 0;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, v);
    return ec == std::errc{} && end == text.data() + at + 2 && v >= 0 ? v : 0;
}

// Pads with zeros to six digits, so 1234 becomes "001234"; a longer number is not cut.
std::string SixDigits(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%6.6d", static_cast<int>(v));
    return b;
}

}  // namespace

// One decimal digit per half byte: 0x25 gives 2 * 10 + 5 = 25. Halves above 9 are not rejected, so
// 0x1A gives 20.
int BcdToInt(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

std::string BcdText(std::uint8_t b) {
    char s[8];
    std::snprintf(s, sizeof s, "%2.2d", BcdToInt(b));
    return s;
}

// The inverse of BcdToInt for 0 to 99: 25 gives 2 * 16 + 5 = 0x25. A larger value does not fit two
// digits.
std::uint8_t IntToBcd(int value) { return static_cast<std::uint8_t>((value / 10) * 16 + value % 10); }

// Reads the digits at fixed positions 0, 3 and 6 and ignores the separators: "05.10.02" gives 00
// 05 10 02. Parts must have two digits; "5.10.02" shifts the positions and gives all zeros.
std::array<std::uint8_t, 4> VersionToBcd(std::string_view text) {
    return {0, IntToBcd(ParseTwoDigits(text, 0)), IntToBcd(ParseTwoDigits(text, 3)),
            IntToBcd(ParseTwoDigits(text, 6))};
}

Bytes WhoAreYouRequest() { return {'K'}; }
Bytes DisconnectRequest() { return {'B'}; }
Bytes FinishRequest() { return {'M'}; }

Bytes HeaderRequest(std::uint16_t tableIndex, std::uint32_t tableSize) {
    Bytes b{'E'};
    Put16(b, tableIndex);
    Put32(b, tableSize);
    return b;
}

Bytes ConfirmRequest(std::uint32_t lastParcel, std::uint16_t tableSum) {
    Bytes b{'G'};
    Put32(b, lastParcel);
    Put16(b, tableSum);
    return b;
}

// The same layout as UploadParcelRequest with table index 0x1B and parcel 0, which is why
// LoopStatusText insists on parcel number 0 in the reply.
Bytes LoopStatusRequest() { return {'I', 0x00, 0x1B, 0x00, 0x00, 0x00, 0x00}; }

Bytes UploadParcelRequest(std::uint16_t tableIndex, std::uint32_t parcel) {
    Bytes b{'I'};
    Put16(b, tableIndex);
    Put32(b, parcel);
    return b;
}

Bytes DelayAcknowledgement(std::uint16_t seconds) {
    Bytes b{0x40};
    Put16(b, seconds);
    return b;
}

// As long as TimeSetting's request; the second byte, 0 here and 1 there, tells reading from
// setting.
Bytes TimeRequest() { return {'T', 0, 0, 0, 0, 0}; }

Bytes TimeSetting(std::uint32_t seconds) {
    Bytes b{'T', 0x01};
    Put32(b, seconds);
    return b;
}

// The fields have no separators or tags, so their order and widths are the format. Version and
// date each take four bytes with a leading 0, the layout ParseVersionReply reads back.
Bytes BuildDownloadRequest(const DownloadRequestFields& f) {
    Bytes b{'D'};
    for (std::uint8_t v : VersionToBcd(f.downloadVersion)) b.push_back(v);
    b.push_back(0);
    b.push_back(IntToBcd(f.month));
    b.push_back(IntToBcd(f.day));
    b.push_back(IntToBcd(f.year % 100));
    Put32(b, f.programNumber);
    Put32(b, f.projectSerial);
    Put32(b, f.moduleSize);
    b.insert(b.end(), f.baseAddress.begin(), f.baseAddress.end());
    Put16(b, f.itemCount);
    // Exactly four characters go out whatever the code's length: "73" is sent as "7300", and
    // anything past the fourth is dropped.
    for (std::size_t i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(i < f.connectCode.size() ? f.connectCode[i] : '0'));
    b.push_back(static_cast<std::uint8_t>(f.downloadKind));
    b.push_back(f.moduleTypeCode);
    b.push_back(static_cast<std::uint8_t>(f.databaseFlag));
    return b;
}

// Gives 0 whenever there is no usable number: no table, field or row, a database error, or text
// that is not wholly an unsigned 32-bit number, such as "12a".
std::uint32_t ProjectSerialNumber(std::string_view projectName, std::string_view versionNumber,
                                  db::Session& session) {
    try {
        db::Table t("TAV_WORK", "PV_PROJ.DB", session);
        if (!t.OpenReadOnlyIfExists()) return 0;
        auto* field = t.FindField("Serial Number");  // older projects have none
        if (!field || !t.FindKey({std::string(projectName), std::string(versionNumber)})) return 0;
        const std::string text = field->AsString();
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        return ec == std::errc{} && end == text.data() + text.size() ? v : 0;
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("The project's serial number cannot be read: ") + e.what());
        return 0;
    }
}

// The 22 bytes are the code, four of version, four of date, three 32-bit numbers and the state.
// The first byte of the version and of the date is skipped. An invalid date or state is left unset
// without failing the reply.
std::optional<VersionReply> ParseVersionReply(std::span<const std::uint8_t> p) {
    if (p.size() != 22 || p[0] != 'c') return std::nullopt;
    VersionReply r;
    r.version = BcdText(p[2]) + "." + BcdText(p[3]) + "." + BcdText(p[4]);
    const int month = BcdToInt(p[6]);
    const int day = BcdToInt(p[7]);
    const int yy = BcdToInt(p[8]);
    // Two-digit years turn at 70: 70 is 1970, 69 is 2069.
    const int year = (yy > 69 ? 1900 : 2000) + yy;
    // A date only when there is such a day: a reply's 31 February is no date the task list may keep.
    if (const db::Date date{year, month, day}; date.Valid()) r.date = date;
    r.programSerial = SixDigits(Be32(p, 9));
    r.createSerial = SixDigits(Be32(p, 13));
    r.databaseSize = static_cast<std::int32_t>(Be32(p, 17));
    // The state is a letter (STATTYPE.DB); a byte that is no printable character is no state, and would
    // be no text in the task list.
    if (p[21] >= 0x20 && p[21] < 0x7F) r.databaseStatus = std::string(1, static_cast<char>(p[21]));
    return r;
}

bool StoreVersionReply(int cabinet, int slot, std::string_view dovType, std::string_view functionFlag,
                       int dataType, const VersionReply& reply, db::Session& session) {
    try {
        core::ChangeTaskRows("TAV_WORK",
                             {.cabinet = cabinet,
                              .slot = slot,
                              .dovType = std::string(dovType),
                              .functionFlag = std::string(functionFlag),
                              .dataType = dataType,
                              .deviceAddress = 0},
                             {.version = reply.version,
                              .dateOfDownload = reply.date,
                              .programSerial = reply.programSerial,
                              .createSerial = reply.createSerial,
                              .databaseSize = reply.databaseSize,
                              .databaseStatus = reply.databaseStatus},
                             session);
        // Reached only when the rows were changed without an exception, so a failed store does not
        // mark the project as modified.
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("The version reply cannot be stored: ") + e.what());
        return false;
    }
}

// No value means that none of the tested bits is set; a malformed reply comes back as text too,
// not as an empty result.
std::optional<std::string> LoopStatusText(std::span<const std::uint8_t> p, int loop) {
    if (p.size() < 7 || p[0] != 'i') return "Invalid message length or block id.";
    const std::size_t n = Be16(p, 1);
    // The size check together with n > 5 guarantees that p[8] and p[11] exist, since the data
    // starts at p[7].
    if (Be32(p, 3) != 0 || p.size() != n + 7 || n <= 5) return "Invalid message length or block id.";
    std::optional<std::string> text;
    if (p[11] & 0x10) text = "Device New Starts in Progress";
    if (p[11] & 0x60) text = "Mapping Pending, Loop " + std::to_string(loop);
    // The tests run from weakest to strongest and each overwrites the text before it, so a mapping
    // in progress wins over a pending one, and that over new starts.
    if (p[8] & 0x30) text = "Mapping In Progress, Loop " + std::to_string(loop);
    return text;
}

ParcelTransfer::ParcelTransfer(TransferSource& source, std::uint32_t tableSize)
    : source_(source), size_(tableSize) {}

// Shows the next byte without consuming it; the caller advances readPos_ once it has taken the
// byte. The buffer is refilled only after its last byte was consumed.
bool ParcelTransfer::PeekByte(std::uint8_t& b) {
    if (readPos_ >= fill_) {
        if (ended_) return false;
        fill_ = source_.Fill(std::span(buffer_).first(kParcelBufferSize));
        readPos_ = 0;
        if (fill_ == 0) {
            ended_ = true;  // a refill that yields nothing ends the data
            return false;
        }
    }
    b = buffer_[readPos_];
    return true;
}

// Each call builds the next parcel: the number, the source position and the table sum move on, so
// calling it again does not rebuild the same parcel. The result is the byte count to send from the
// link's transmit buffer.
std::size_t ParcelTransfer::BuildParcelFrame(TfmCFXCP& link, std::uint16_t largestParcel) {
    if (!first_) ++number_;
    first_ = false;
    Bytes header{'F', 0, 0};
    Put32(header, number_);
    // Start and CR, the length and the sum at their worst (every byte escaped), then the header.
    std::size_t budget = kMaxParcelFrame - 2 - 4 - 4 - 1 - 4;  // 'F' and the parcel length at worst
    for (std::size_t i = 3; i < header.size(); ++i) budget -= serial::EscapedSize(header[i]);
    // The inner min keeps the unsigned subtraction from wrapping once everything is sent. With
    // size 1000, 900 accepted and a largest parcel of 256, the limit is 100; with all accepted it
    // is 0 and the parcel is empty.
    const std::uint32_t limit = std::min<std::uint32_t>(largestParcel, size_ - std::min(sent_, size_));
    Bytes data;
    data.reserve(limit);
    std::uint8_t b = 0;
    while (data.size() < limit && PeekByte(b)) {
        const std::size_t cost = serial::EscapedSize(b);
        // The byte that does not fit has not been consumed, so it opens the next parcel.
        if (cost > budget) break;
        budget -= cost;
        data.push_back(b);
        ++readPos_;
        tableSum_ += b;
    }
    parcelLength_ = static_cast<std::uint16_t>(data.size());
    // The length is known only now; its two bytes were budgeted at their worst, so filling them in
    // can't outgrow the frame.
    header[1] = static_cast<std::uint8_t>(parcelLength_ >> 8);
    header[2] = static_cast<std::uint8_t>(parcelLength_);
    header.insert(header.end(), data.begin(), data.end());
    const Bytes frame = serial::EncodeLineFrame(header);
    // The copy checks no bounds: it relies on the budget above, and on kMaxParcelFrame not
    // exceeding the transmit buffer.
    std::copy(frame.begin(), frame.end(), link.TransmitBuffer().begin());
    pending_ = true;
    return frame.size();
}

// Only the parcel built last counts, and only once: a repeated or stale number gives false and
// leaves sent_ alone. Accepting an empty parcel ends the transfer.
bool ParcelTransfer::Accept(std::uint32_t number) {
    if (!pending_ || number != number_) return false;
    pending_ = false;
    sent_ += parcelLength_;
    if (parcelLength_ == 0) ended_ = true;
    return true;
}

UploadTable::UploadTable(std::filesystem::path target, std::uint16_t tableIndex)
    : target_(std::move(target)), tableIndex_(tableIndex) {}

UploadTable::~UploadTable() = default;

// Opens the file on first use, even with nothing buffered, so that an empty table still has a file
// to commit.
void UploadTable::SaveUploadedTable() {
    if (!file_) {
        std::filesystem::create_directories(target_.parent_path());
        file_ = std::make_unique<fs::AtomicFile>(target_);
    }
    if (bufferPos_ > 0) {
        file_->Write(std::span(buffer_).first(bufferPos_));
        writes_.push_back(bufferPos_);
    }
    bufferPos_ = 0;
}

// Parcels must come in order. All checks precede the first stored byte, so a refused parcel leaves
// number, sum and buffer unchanged. A length of 0 marks the closing parcel, whose 9 bytes are the
// code, length, number and a 16-bit sum of all data bytes.
UploadTable::Result UploadTable::TakeUploadParcel(std::span<const std::uint8_t> p) {
    if (p.size() < 7 || p[0] != 'i' || Be32(p, 3) != number_) return Result::BadLength;
    const std::size_t n = Be16(p, 1);
    if (n == 0) {
        if (p.size() != 9) return Result::BadLength;
        if (Be16(p, 7) != static_cast<std::uint16_t>(sum_)) {
            if (file_) file_->Discard();
            return Result::BadSum;
        }
        // Writes what is still buffered; without it the commit would miss the table's tail.
        SaveUploadedTable();
        file_->Commit();
        return Result::Done;
    }
    if (p.size() != n + 7) return Result::BadLength;
    for (std::size_t i = 7; i < p.size(); ++i) {
        // A full buffer is written only when another byte arrives, so the last block, full or not,
        // waits for the closing parcel.
        if (bufferPos_ == kParcelBufferSize) SaveUploadedTable();
        buffer_[bufferPos_++] = p[i];
        sum_ += p[i];
    }
    received_ += static_cast<std::uint32_t>(n);
    ++number_;
    return Result::More;
}

}  // namespace qor::comms
