// Device serial numbers (ten digits, the tenth a check digit over the first nine), the checker the
// Corvel grids use for typed or scanned serials, the market's alarm-verification timing, tones through
// the program's tone sink, and two table utilities of the conversion and export code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/ToneSink.h"
#include "platform/db/TableOwners.h"

namespace qor::loopdevices {

// --- tones (through the program's tone sink, core/ToneSink.h) ---

using core::BeepKind;
using core::IToneSink;
using core::SetToneSink;
using core::ToneSink;

// A tone sounded on its own thread: set Frequency and Duration, Start, and Wait (or let it go: the
// object waits for the thread when it is destroyed). A frequency of 0 stops a sounding tone.
class TWowThread {
  public:
    ~TWowThread();
    void Start();
    void Wait();
    void Execute();
    static void StopTone();

    int Frequency = 0;
    std::uint16_t Duration = 0;

  private:
    std::thread thread_;
};

// --- serial numbers ---

inline constexpr std::size_t kSerialLength = 10;

// The check digit of the digits before the last character: weights 3 at odd positions and 1 at even
// ones, (10 - sum mod 10) mod 10. Non-digits count as 0.
int SerialCheckDigit(std::string_view serial);
// The check digit of a ten-character serial's first nine digits as text; "0" for a text of fewer than
// nine characters.
std::string GetSerialCheckDigit(std::string_view serial);

// The two corrected forms offered for an entry of the wrong length: the entry with leading zeros to
// ten characters (empty when its tenth character is not its check digit, or when it is longer than
// ten), and the entry with leading zeros to nine characters and its check digit appended (empty when
// the entry is longer than nine). Entries with other characters than digits get neither.
struct SerialCorrections {
    std::string padded;
    std::string withCheckDigit;
};
SerialCorrections ProposeSerialCorrections(std::string_view entered);

// The checker's constructor failed; the message starts with the step that failed.
class ESNCheckerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A device row of SENSOR.DB or MODULE.DB whose serial is entered.
struct SerialRow {
    std::string table;  // "SENSOR.DB" or "MODULE.DB"
    int cabinet = 0, slot = 0, address = 0, loop = 0;
};

class TSNChecker {
  public:
    // For the loop card being edited. Raises ESNCheckerError when the device tables cannot be read.
    TSNChecker(int cabinet, int slot, int dovAddress);

    // A scanned address label (eight characters): characters 5 to 7 are the device's key. The key, or
    // -1 when the text holds no number there or the table has no such device of the card.
    int LocateScannedAddress(std::string_view scanText, const std::string& table) const;

    // Checks, completes and de-duplicates `entered` and stores it in the row. True when rejected (the
    // row is unchanged and Message says why). A valid number already used by another device asks
    // whether to move it here: Yes clears the other device (both rows of a dual module) and stores it
    // here in one change; No stores an empty serial here.
    bool CheckSerialNoOkay(const SerialRow& row, std::string entered);
    // CheckSerialNoOkay with the beep of an accepted number and the refusal told as a notice (whose beep is
    // the refusal's); true when accepted.
    bool ValidateSerialNumber(const SerialRow& row, const std::string& entered);
    static int CheckDigit(std::string_view serial) { return SerialCheckDigit(serial); }

    std::string Message;
    bool Busy = false;
    int Cabinet() const { return cabinet_; }
    int Slot() const { return slot_; }
    int DovAddress() const { return dovAddress_; }

  private:
    int cabinet_, slot_, dovAddress_;
};

// --- verification timing ---

// The alarm-verification times of the project's market (MARKET.DB row named by PV_PROJ.DB).
struct TVfyInfo {
    TVfyInfo();
    std::int32_t R1Time2Wire = 0, R2Time2Wire = 0, R3Time2Wire = 0;
    std::int32_t R1Time = 0, R2Time = 0, R3Time = 0;
    std::int32_t ResetTime = 0, RetardTime = 0, MaxVfyTime = 0;
    // Retard Time in the high four bits, Reset Time in the low four, as the loop databases hold them.
    std::uint8_t PackedRetardReset() const {
        return static_cast<std::uint8_t>(((RetardTime & 0x0F) << 4) | (ResetTime & 0x0F));
    }
};

// --- table utilities ---

// Copies a table file; a name without a directory is taken beside the program. True when copied or
// when source and destination are the same text; false when the copy failed. A missing source raises.
// The copy is made for the caller (`site`), as the engine holds a shared table's file (TableOwners.h).
bool CopyBdeTable(const std::filesystem::path& source, const std::filesystem::path& dest,
                  db::WriterSite site = QOR_WRITER_SITE);
// The directory of an alias (or a database name that is a directory); empty when unknown.
std::string GetAliasOrDatabasePath(std::string_view name);

}  // namespace qor::loopdevices
