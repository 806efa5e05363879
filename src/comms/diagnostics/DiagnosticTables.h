// What the loop-controller status window shows, worked out from the bytes a controller sent: the status
// lights and log lines, the mapping stages, and the uploaded device tables (identity, faults, troubles,
// mapping errors, chains, communicating devices, message counters, loop information).
//
// Every reader takes the bytes of a receive file as they are: a file shorter than its table leaves the
// rest zero, and nothing is read past the bytes given.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Value.h"

namespace qor::comms::diag {

using ByteSpan = std::span<const std::uint8_t>;

// The bytes of a receive file, at most `limit` of them; empty when the file is missing or unreadable.
std::vector<std::uint8_t> ReadReceiveBytes(const std::filesystem::path& path, std::size_t limit);

// --- status texts ("STATSMSG.DB") ---

struct StatusMessage {
    std::int32_t type = 0, byte = 0, bit = 0;
    std::int32_t displayPosition = -1;
    std::string displayMsg;
    std::int32_t loop = 0;
    std::string msg;
};

class StatusMessages {
  public:
    StatusMessages() = default;
    explicit StatusMessages(std::vector<StatusMessage> rows);
    const StatusMessage* Find(int type, int byte, int bit) const;
    // The first row of (type, byte) in table order, whatever its bit.
    const StatusMessage* FindFirst(int type, int byte) const;
    std::vector<const StatusMessage*> OfType(int type) const;

  private:
    std::vector<StatusMessage> rows_;
    std::map<std::tuple<int, int, int>, std::size_t> byKey_;
    std::map<std::pair<int, int>, std::size_t> firstOf_;
};

// The status family of a controller kind: 27, 115, 120000; 0 for another kind.
int StatusTypeOf(int kind);

// --- current status and status log ---

struct StatusLogLine {
    bool loop1 = false, loop2 = false;  // which memos receive it
    std::string text;                   // " ON  " or " OFF " and the message (the time is the window's)
};

class StatusDisplay {
  public:
    void Load(const StatusMessages& messages, int kind);
    // Decodes a status (missing bytes are 0): the log lines of every changed bit with a text, the two
    // mapping labels, then the new light states.
    std::vector<StatusLogLine> Decode(ByteSpan status);
    const std::array<std::string, 72>& Texts() const { return texts_; }
    const std::array<std::int16_t, 72>& BitPositions() const { return bitPositions_; }
    const std::array<bool, 72>& PositionStates() const { return states_; }
    const std::array<std::uint8_t, 9>& Previous() const { return previous_; }
    const std::string& MapLabel(int loop) const { return loop == 1 ? map1_ : map2_; }
    void Reset();

  private:
    const StatusMessages* messages_ = nullptr;
    int type_ = 0;
    std::array<std::string, 72> texts_{};
    std::array<std::int16_t, 72> bitPositions_{};
    std::array<bool, 72> states_{};
    std::array<std::uint8_t, 9> previous_{};
    std::string map1_ = "Mapping: Complete", map2_ = "Mapping: Complete";
};

// The mapping label of a loop (1 or 2) for a 9-byte status.
std::string MappingLabel(const std::array<std::uint8_t, 9>& status, int loop);

// One stage of the mapping chart: the stacked bar is `actual` and above it `expectedRest`.
struct MappingStage {
    std::string label;
    int expected = 0, actual = 0, expectedRest = 0;
};
// The five stages of each loop (one loop, or two with `dualLoop`).
std::vector<std::array<MappingStage, 5>> MappingProgress(ByteSpan table, bool dualLoop);

// --- uploaded device tables ---

struct LoopIdentity {
    std::array<std::uint16_t, 256> addresses{};
    std::array<std::uint8_t, 251> serialIndex{};
    std::array<std::string, 256> serials;  // "0000000000" for an empty position
    LoopIdentity() { serials.fill("0000000000"); }
};
// Loop 2 follows loop 1 in each table when the controller has two loops.
std::vector<LoopIdentity> ReadIdentity(ByteSpan addresses, ByteSpan serialIndex, ByteSpan serialNumbers,
                                       bool dualLoop);

// The fault files of a kind, by slot (the trouble table's columns); empty names for unused slots.
struct FaultSlot {
    const char* file;
    const char* column;
};
std::vector<FaultSlot> FaultSlotsOf(int kind, int level);
// Device index n of a 32-byte bitmap: bit 7 - n mod 8 of byte n div 8.
bool DeviceBit(ByteSpan bitmap, int index);

// The trouble table's twelve logical columns of one row, each set, clear or not among its kind's
// columns; read like a map by column name. Held in place: a refresh makes one per device.
class FaultFlags {
  public:
    // The columns in the table's order.
    static const std::array<std::string, 12>& Columns();
    // The place of a column in Columns(); std::invalid_argument for another name.
    static std::size_t IndexOf(std::string_view column);

    FaultFlags() = default;
    FaultFlags(std::initializer_list<std::pair<std::string, bool>> columns);
    void Set(std::size_t column, bool set) { states_[column] = set ? kSet : kClear; }
    std::optional<bool> Get(std::size_t column) const {
        if (states_[column] == kAbsent) return std::nullopt;
        return states_[column] == kSet;
    }
    // std::out_of_range when the row has no such column.
    bool at(std::string_view column) const;
    std::size_t count(std::string_view column) const;

    // The columns the row has, in the table's order, as (column, set).
    class const_iterator {
      public:
        std::pair<const std::string&, bool> operator*() const {
            return {Columns()[at_], flags_->states_[at_] == kSet};
        }
        const_iterator& operator++() {
            at_ = flags_->Next(at_ + 1);
            return *this;
        }
        bool operator==(const const_iterator& o) const { return at_ == o.at_; }

      private:
        friend class FaultFlags;
        const_iterator(const FaultFlags* flags, std::size_t at) : flags_(flags), at_(at) {}
        const FaultFlags* flags_;
        std::size_t at_;
    };
    const_iterator begin() const { return {this, Next(0)}; }
    const_iterator end() const { return {this, 12}; }

  private:
    static constexpr std::uint8_t kAbsent = 0, kClear = 1, kSet = 2;
    std::size_t Next(std::size_t from) const {
        while (from < 12 && states_[from] == kAbsent) ++from;
        return from;
    }
    std::array<std::uint8_t, 12> states_{};
};

struct TroubleRow {
    std::string serial;
    std::int32_t address = 0, loop = 0;
    std::string label;
    FaultFlags faults;
    std::optional<std::int32_t> percentDirty;
    std::optional<db::Date> productionDate, maintenanceDate;
    std::optional<std::int64_t> calibration;  // seconds since 1970; 0 shows nothing
};

struct TroubleInputs {
    int kind = 7, level = 0;
    bool dualLoop = false;
    std::vector<LoopIdentity> identity;
    // Fault file bytes by file name (each 32 bytes per loop).
    std::map<std::string, std::vector<std::uint8_t>> faults;
    std::vector<std::uint8_t> devdate, pdasa, mandatsa;  // kind 7 with a level
    std::vector<std::uint8_t> dirty, caltime;            // kind 12
    // The label of a device: (loop, device index) for kinds 7 and 9; an address for kind 12.
    std::function<std::string(int loop, int index)> deviceLabel;
    std::function<std::string(int address)> objectLabel;
};
std::vector<TroubleRow> BuildTroubleRows(const TroubleInputs& in);
// How many rows have each fault column set.
std::map<std::string, int> FaultFooters(const std::vector<TroubleRow>& rows);

// The trouble table's columns for a kind and level, in the grid's order.
std::vector<std::string> TroubleColumns(int kind, int level);
// The logical (fault) columns of the trouble table.
bool IsFaultColumn(const std::string& column);
// The query of the trouble grid over "trbltbl.db" (or the quoted table `from`), sorted by `sortColumn`:
// the column must be one of the kind's columns, else std::invalid_argument (a column name reaches the
// query only from that list).
std::string TroubleQuery(int kind, int level, const std::string& sortColumn, bool ascending,
                         const std::string& from = "\"trbltbl.db\"");
// The next sort after a click on `column` while `current` is sorted `ascending`.
std::pair<std::string, bool> NextSort(const std::string& column, const std::string& current, bool ascending);

// "Device Troubles": one line per device with latching bits, then one per set bit.
struct TroubleOutline {
    std::string device;
    std::vector<std::string> bits;
};
std::vector<TroubleOutline> DeviceTroubles(ByteSpan trbbitda, bool dualLoop, bool bySerial,
                                           const std::vector<LoopIdentity>& identity,
                                           const StatusMessages& messages);

// --- mapping errors, chains, communicating devices, counters, loop information ---

// A device as the lists name it: its serial number or address ("%3.3d"), then " (D)" or " (M)".
std::string DeviceName(const LoopIdentity& loop, int index, bool bySerial);
std::vector<std::vector<std::string>> MapErrors(ByteSpan table, bool dualLoop, bool bySerial,
                                                const std::vector<LoopIdentity>& identity,
                                                const StatusMessages& messages);
// The troubleshooting tips of each mapping error (the lines of its message), in the order of MapErrors.
std::vector<std::vector<std::string>> MapErrorTips(ByteSpan table, bool dualLoop, std::size_t loops,
                                                   const StatusMessages& messages);
// The first item that begins with `text`, or -1: the chain lists' search.
int FirstStartingWith(const std::vector<std::string>& items, const std::string& text);
// Per loop: the list items and the count of devices.
struct DeviceList {
    std::vector<std::string> items;
    int total = 0;
};
std::vector<DeviceList> CurrentChain(ByteSpan table, bool dualLoop, bool bySerial,
                                     const std::vector<LoopIdentity>& identity);
std::vector<DeviceList> BitmapLists(ByteSpan table, int loops, bool bySerial,
                                    const std::vector<LoopIdentity>& identity);
DeviceList VunReadyComm(ByteSpan bitmap);
std::vector<std::pair<std::string, std::string>> LoopInfo(ByteSpan isolators, std::size_t isolatorTableSize,
                                                          ByteSpan loopData, std::size_t loopTableSize,
                                                          bool dualLoop);
struct CounterRow {
    std::string command;
    std::uint32_t count = 0;
    std::uint16_t errors = 0;
    std::string percent;
};
std::vector<CounterRow> MessageCounters(ByteSpan msgcntrs, int kind, const StatusMessages& messages);

// --- one refresh of every page after an upload ---

struct UploadSource {
    int kind = 7, level = 0;
    bool dualLoop = false;
    // Devices named by serial number rather than address (kind 7 only).
    bool bySerial = true;
    // The project's address of a Corvel device by its loop and serial number (a detector's in the
    // expected detectors, a module's in the expected modules); 0 when the project has none. Used for the
    // labels while devices are named by serial number.
    std::function<int(int loop, const std::string& serial, bool module)> serialAddress;
    // The receive file of a table name; an empty name or path is a missing file.
    std::function<std::filesystem::path(const std::string& table)> file;
    // The name of the table with a catalogue index (LPC10 or LPC20 by the level, TOLK, VUN); "" when none.
    std::function<std::string(int index)> babName;
    // The "Label Text" of the controller's object at an address; nullopt when there is none.
    std::function<std::optional<std::string>(int address)> label;
    const StatusMessages* messages = nullptr;
};

struct UploadedView {
    bool present = false;  // the card information table was uploaded
    std::vector<LoopIdentity> identity;
    std::vector<std::vector<std::string>> mapErrors, mapErrorTips;
    std::vector<DeviceList> chains, chainResponse, deviceResponse, communicating;
    DeviceList readyComm;
    std::vector<TroubleOutline> troubles;
    std::vector<TroubleRow> rows;
    std::vector<CounterRow> counters;
    std::vector<std::pair<std::string, std::string>> loopInfo;
};
// Reads every receive file once, no further than its table's size, and works out every page.
UploadedView LoadUploadedView(const UploadSource& source);

}  // namespace qor::comms::diag
