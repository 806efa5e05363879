// Status, mapping progress and the uploaded device tables of a loop controller.
#include "comms/diagnostics/DiagnosticTables.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "comms/ByteReads.h"
#include "core/DeviceSerialNumbers.h"
#include "core/PanelConversions.h"
#include "platform/fs/UniqueFd.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/VersionText.h"

namespace qor::comms::diag {

namespace {

// "%3.3d": at least three digits.
std::string Format3(int v) {
    // Values from 0 to 999 are spelled out digit by digit, so 7 gives "007". Four-digit addresses
    // such as 1001 come out unshortened through snprintf, and -5 gives "-005".
    if (v >= 0 && v < 1000)
        return {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                static_cast<char>('0' + v % 10)};
    char s[16];
    std::snprintf(s, sizeof s, "%3.3d", v);
    return s;
}

// Cuts one loop's share out of a table that holds the loops one after another; the loop number
// counts from 0. A table that ends early gives a shorter or empty part instead of an error: with
// 512 bytes per loop, loop 1 of a 600-byte table is the 88 bytes from 512 on.
ByteSpan LoopPart(ByteSpan table, std::size_t perLoop, int loop) {
    const std::size_t from = perLoop * static_cast<std::size_t>(loop);
    if (from >= table.size()) return {};
    return table.subspan(from, std::min(perLoop, table.size() - from));
}

}  // namespace

// Returns at most limit bytes from the start of the file. A file that cannot be opened gives the
// same empty result as an empty file, and a read error returns what had arrived by then, so
// callers judge a table by its size alone.
std::vector<std::uint8_t> ReadReceiveBytes(const std::filesystem::path& path, std::size_t limit) {
    const fs::UniqueFd fd = fs::OpenFd(path, O_RDONLY);
    if (!fd) return {};
    std::vector<std::uint8_t> bytes(limit);
    std::size_t got = 0;
    // One read may deliver less than was asked for, so the loop goes on until the limit, the end
    // of the file or an error.
    while (got < limit) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + got, limit - got);
        // A signal can interrupt the call before any data arrives; that is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // The buffer was allocated at full size and zero-filled. Without this cut, a short file would
    // look like a complete table padded with zeros.
    bytes.resize(got);
    return bytes;
}

// --- status texts ---

StatusMessages::StatusMessages(std::vector<StatusMessage> rows) : rows_(std::move(rows)) {
    // Both indexes store positions in rows_, not pointers. Since emplace leaves an existing key
    // alone, the earliest of several rows with the same key is the one found, and firstOf_ holds
    // the earliest row of a type and byte whatever its bit.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto& r = rows_[i];
        byKey_.emplace(std::make_tuple(r.type, r.byte, r.bit), i);
        firstOf_.emplace(std::make_pair(r.type, r.byte), i);
    }
}

// Gives null when the table has no such row. The pointer leads into rows_, so it is good only as
// long as this object lives and its rows stay put.
const StatusMessage* StatusMessages::Find(int type, int byte, int bit) const {
    const auto it = byKey_.find({type, byte, bit});
    return it == byKey_.end() ? nullptr : &rows_[it->second];
}

// Serves the tables whose byte field acts as a plain code: MapErrors looks up an error code this
// way and MessageCounters a record number, neither having a bit to ask for.
const StatusMessage* StatusMessages::FindFirst(int type, int byte) const {
    const auto it = firstOf_.find({type, byte});
    return it == firstOf_.end() ? nullptr : &rows_[it->second];
}

// Scans the rows in their given order and returns pointers into rows_. The order matters to
// StatusDisplay::Load, where a later row replaces an earlier one that claims the same place.
std::vector<const StatusMessage*> StatusMessages::OfType(int type) const {
    std::vector<const StatusMessage*> out;
    for (const auto& r : rows_)
        if (r.type == type) out.push_back(&r);
    return out;
}

// Maps a controller kind to the type number under which its status rows are filed. An unlisted
// kind gets 0, so Load then takes whatever rows have type 0.
int StatusTypeOf(int kind) {
    switch (kind) {
        case 7:
            return 27;
        case 9:
            return 115;
        case 12:
            return 120000;
        default:
            return 0;
    }
}

// --- status ---

void StatusDisplay::Load(const StatusMessages& messages, int kind) {
    // Only the address is kept. The messages must outlive this display, because Decode looks up
    // rows through the pointer each time a bit changes.
    messages_ = &messages;
    type_ = StatusTypeOf(kind);
    texts_.fill("");
    // A bit for which no row is found keeps place 71, so Decode writes its state there.
    bitPositions_.fill(71);
    for (const StatusMessage* r : messages.OfType(type_)) {
        // A place outside 0 to 71 gets no text. The position is still recorded for the bit below,
        // and a value such as -1 makes Decode leave that bit out of the states.
        if (r->displayPosition != -1 && r->displayPosition >= 0 && r->displayPosition < 72)
            texts_[static_cast<std::size_t>(r->displayPosition)] = helper::FitText(r->displayMsg, 40);
        // Numbers the 72 status bits with the lowest bit of each byte first: byte 4, bit 6 is 38.
        // Decode undoes this with n / 8 and n % 8, so the two must stay in step.
        const int bit = r->byte * 8 + r->bit;
        if (bit >= 0 && bit <= 71)
            bitPositions_[static_cast<std::size_t>(bit)] = static_cast<std::int16_t>(r->displayPosition);
    }
}

// With the previous bytes cleared, the next Decode logs an ON line for each set bit that has a
// row, as if all had just come on. Texts and bit positions from Load are kept.
void StatusDisplay::Reset() {
    previous_.fill(0);
    states_.fill(false);
    map1_ = map2_ = "Mapping: Complete";
}

// Each line names a status byte and the bit in it for loop 1 and for loop 2. If byte 4 is 0x40,
// bit 6 is set and loop 1 is pending, while loop 2 looks at bit 5 and is not.
std::string MappingLabel(const std::array<std::uint8_t, 9>& s, int loop) {
    struct Line {
        int byte, bit1, bit2;
        const char* text;
    } static const kLines[] = {{2, 3, 2, "Mapping: Initializing"}, {4, 6, 5, "Mapping: Pending"},
                               {1, 5, 4, "Mapping: In Progress"},  {1, 3, 2, "Mapping: Disabled"},
                               {1, 7, 6, "Mapping: Fault"},        {6, 4, 3, "Mapping: Determining Status"}};
    // The order of the table is the priority: the first set bit decides. A loop that is both
    // initializing and at fault therefore reads as initializing, and reordering the lines changes
    // what is shown.
    for (const auto& l : kLines) {
        const int bit = loop == 1 ? l.bit1 : l.bit2;
        if (s[static_cast<std::size_t>(l.byte)] >> bit & 1) return l.text;
    }
    return "Mapping: Complete";
}

// Compares the nine status bytes with those of the last call and returns one log line for each
// changed bit that has a message. It also refreshes the mapping labels and the state of each
// display place, so a call changes the object even when no lines come back.
std::vector<StatusLogLine> StatusDisplay::Decode(ByteSpan status) {
    std::array<std::uint8_t, 9> now{};
    for (std::size_t i = 0; i < 9; ++i) now[i] = ByteAt(status, i);
    std::vector<StatusLogLine> lines;
    for (int i = 0; i < 9; ++i) {
        // The exclusive or leaves just the bits that differ. From 0x05 to 0x06 it gives 0x03: bit
        // 0 is logged as OFF and bit 1 as ON, while bit 2 stays silent.
        const std::uint8_t changed =
            now[static_cast<std::size_t>(i)] ^ previous_[static_cast<std::size_t>(i)];
        for (int j = 0; j < 8; ++j) {
            if (!(changed >> j & 1)) continue;
            const StatusMessage* r = messages_ ? messages_->Find(type_, i, j) : nullptr;
            if (!r) continue;
            const bool on = now[static_cast<std::size_t>(i)] >> j & 1;
            // The two flags say which loop's log gets the line. A row with loop 0 belongs to both,
            // so it sets both.
            lines.push_back({r->loop == 0 || r->loop == 1, r->loop == 0 || r->loop == 2,
                             std::string(on ? " ON  " : " OFF ") + r->msg});
        }
    }
    map1_ = MappingLabel(now, 1);
    map2_ = MappingLabel(now, 2);
    // Must come after the comparison above; stored earlier, it would hide each change.
    previous_ = now;
    // Runs over all bits, not just the changed ones. Where several bits share a place, the
    // highest-numbered one is written last and decides the state.
    for (int n = 0; n < 72; ++n) {
        const int p = bitPositions_[static_cast<std::size_t>(n)];
        if (p < 0 || p > 71) continue;
        states_[static_cast<std::size_t>(p)] = now[static_cast<std::size_t>(n / 8)] >> (n % 8) & 1;
    }
    return lines;
}

// Each loop has nine counter bytes, from which five stages are made. The loops lie directly behind
// each other, so loop 2 starts at byte 9.
std::vector<std::array<MappingStage, 5>> MappingProgress(ByteSpan table, bool dualLoop) {
    std::vector<std::array<MappingStage, 5>> loops;
    for (int loop = 0; loop < (dualLoop ? 2 : 1); ++loop) {
        std::array<int, 9> v{};
        for (std::size_t i = 0; i < 9; ++i) v[i] = ByteAt(table, static_cast<std::size_t>(loop) * 9 + i);
        // Counter 4 is the actual and counter 3 the expected number of the mapping stage. Raising
        // the expected one keeps the stage from showing more done than planned.
        if (v[4] > v[3]) v[3] = v[4];
        static const char* const kLabels[] = {"(1)  Serial Numbers Found", "(2)  Communicating",
                                              "(3)  Mapping", "(4)  Checking EOL", "(5)  Programming"};
        // Positions of the expected and actual counters, stage by stage. The first two stages
        // share counter 0 as their expectation: with 50 there, 48 in counter 2 and 53 in counter
        // 1, they have 2 and 0 left.
        static const int kExpected[] = {0, 0, 3, 5, 7}, kActual[] = {2, 1, 4, 6, 8};
        std::array<MappingStage, 5> stages;
        for (std::size_t x = 0; x < 5; ++x) {
            const int e = v[static_cast<std::size_t>(kExpected[x])],
                      a = v[static_cast<std::size_t>(kActual[x])];
            // Outside the mapping stage the actual count can still exceed the expected one, so the
            // remainder is held at zero.
            stages[x] = {kLabels[x], e, a, std::max(0, e - a)};
        }
        loops.push_back(stages);
    }
    return loops;
}

// --- identity and faults ---

std::vector<LoopIdentity> ReadIdentity(ByteSpan addresses, ByteSpan serialIndex, ByteSpan serialNumbers,
                                       bool dualLoop) {
    // There is one entry per loop even if the tables are empty, so callers can index by loop
    // without regard to what was uploaded.
    std::vector<LoopIdentity> loops(dualLoop ? 2 : 1);
    for (int l = 0; l < static_cast<int>(loops.size()); ++l) {
        auto& loop = loops[static_cast<std::size_t>(l)];
        // The sizes per loop are 256 two-byte addresses, 251 one-byte serial indexes and 256
        // four-byte serial numbers.
        const ByteSpan a = LoopPart(addresses, 512, l), s = LoopPart(serialIndex, 251, l),
                       n = LoopPart(serialNumbers, 1024, l);
        for (std::size_t i = 0; i < 256; ++i) loop.addresses[i] = Be16(a, i * 2);
        for (std::size_t i = 0; i < 251; ++i) loop.serialIndex[i] = ByteAt(s, i);
        // The second condition stops at the first serial number that is not complete, so no number
        // is put together from part of a record.
        for (std::size_t i = 0; i < 256 && i * 4 + 3 < n.size(); ++i) {
            int family = ByteAt(n, i * 4);
            const int high = ByteAt(n, i * 4 + 1), mid = ByteAt(n, i * 4 + 2), low = ByteAt(n, i * 4 + 3);
            // Four zero bytes mark an unused slot, which keeps the value LoopIdentity gave it at
            // creation.
            if (family == 0 && high == 0 && mid == 0 && low == 0) continue;
            loop.serials[i] = core::MakeDeviceSerialNumber(family, high, mid, low);
        }
    }
    return loops;
}

// Pairs each fault file with the column it fills. LoadUploadedView reads the files by this list
// and BuildTroubleRows looks them up by it, so both must pass the same kind and level.
std::vector<FaultSlot> FaultSlotsOf(int kind, int level) {
    if (kind == 12)
        return {{"DINTRFLT", "Internal Fault"},
                {"DTYPEFLT", "Type Fault"},
                {"UNEXPFLT", "Unexpected Fault"},
                {"DUPDEVFL", "Duplicate Fault"},
                {"DCOMMFLT", "Communications Fault"},
                {"OPENFLT", "Open Fault"},
                {"SHORTFLT", "Short Fault"},
                {"DIRTYALT", "Maint Alert"},
                {"DIRTYFLT", "Dirty Head"}};
    // This list serves the kinds other than 12. Kind 9 has a duplicate fault where the rest have a
    // personality fault.
    std::vector<FaultSlot> slots{
        {"DINTRFLT", "Internal Fault"},
        {"DTYPEFLT", "Type Fault"},
        kind == 9 ? FaultSlot{"DUPDEVFL", "Duplicate Fault"} : FaultSlot{"PERSNFLT", "Personality Fault"},
        {"UNEXPFLT", "Unexpected Fault"},
        {"DCOMMFLT", "Communications Fault"},
        {"OPENFLT", "Open Fault"},
        {"GRNDFLT", "Ground Fault"},
        {"SHORTFLT", "Short Fault"},
        {"BRNDCMPF", "Compatibility Fault"},
        {"DIRTYFLT", "Dirty Head"}};
    // TroubleColumns offers "Maint Alert" under the same limits, there written as level >= 103 for
    // kind 9. Change both together, or a column and its data no longer match.
    if ((kind == 7 && level > 0) || (kind == 9 && level > 102)) slots.push_back({"DIRTYALT", "Maint Alert"});
    return slots;
}

// The position of a name here is its index in Set and Get, and FaultFooters sizes its arrays for
// these twelve. The spelling must match the columns in FaultSlotsOf, since IndexOf throws on any
// other.
const std::array<std::string, 12>& FaultFlags::Columns() {
    static const std::array<std::string, 12> columns{
        "Internal Fault",   "Type Fault",           "Personality Fault", "Duplicate Fault",
        "Unexpected Fault", "Communications Fault", "Open Fault",        "Ground Fault",
        "Short Fault",      "Compatibility Fault",  "Dirty Head",        "Maint Alert"};
    return columns;
}

std::size_t FaultFlags::IndexOf(std::string_view column) {
    const auto& columns = Columns();
    const auto it = std::find(columns.begin(), columns.end(), column);
    if (it == columns.end())
        throw std::invalid_argument("\"" + std::string(column) +
                                    "\" is not a fault column of the trouble table.");
    return static_cast<std::size_t>(it - columns.begin());
}

// Columns left out of the list stay without a state, which is different from being false: at
// throws for them and count gives 0.
FaultFlags::FaultFlags(std::initializer_list<std::pair<std::string, bool>> columns) {
    for (const auto& [column, set] : columns) Set(IndexOf(column), set);
}

// Two errors are kept apart: a name that is no fault column throws invalid_argument from IndexOf,
// while a known column that this row lacks throws out_of_range.
bool FaultFlags::at(std::string_view column) const {
    const auto state = Get(IndexOf(column));
    if (!state) throw std::out_of_range("The row has no column \"" + std::string(column) + "\".");
    return *state;
}

// Tests whether the row has the column, not whether the fault is set: a column stored as false
// still counts 1. Unlike at, it answers 0 for an unknown name instead of throwing.
std::size_t FaultFlags::count(std::string_view column) const {
    const auto& columns = Columns();
    const auto it = std::find(columns.begin(), columns.end(), column);
    return it != columns.end() && Get(static_cast<std::size_t>(it - columns.begin())) ? 1 : 0;
}

// Device bitmaps count from the highest bit of each byte, the reverse of the status bytes. Index
// 10 is byte 1, bit 5. An index outside the bitmap reads as false, so a short or absent file means
// no device is flagged.
bool DeviceBit(ByteSpan bitmap, int index) {
    if (index < 0 || static_cast<std::size_t>(index / 8) >= bitmap.size()) return false;
    return bitmap[static_cast<std::size_t>(index / 8)] >> (7 - index % 8) & 1;
}

// Turns the uploaded tables into one row per device, in the controller's own order; sorting is
// left to the caller. Kind 12 takes its devices from bit positions, the others from the identity
// tables.
std::vector<TroubleRow> BuildTroubleRows(const TroubleInputs& in) {
    const auto slots = FaultSlotsOf(in.kind, in.level);
    // Each fault file is looked up once, not once per device.
    std::vector<ByteSpan> slotBytes;
    // The spans point into in.faults rather than copying it. A file that was not supplied becomes
    // an empty span, so its column is present in each row with the value false.
    for (const auto& s : slots) {
        const auto it = in.faults.find(s.file);
        slotBytes.push_back(it == in.faults.end() ? ByteSpan{} : ByteSpan(it->second));
    }
    std::vector<std::size_t> slotColumns;
    for (const auto& s : slots) slotColumns.push_back(FaultFlags::IndexOf(s.column));
    // The loop counts from 0 here and picks a 32-byte map, one bit for each of 256 devices.
    auto faultsOf = [&](int loop, int bit) {
        FaultFlags f;
        for (std::size_t i = 0; i < slots.size(); ++i)
            f.Set(slotColumns[i], DeviceBit(LoopPart(slotBytes[i], 32, loop), bit));
        return f;
    };
    std::vector<TroubleRow> rows;
    rows.reserve(in.kind == 12 ? 256 : 256 * in.identity.size());
    if (in.kind == 12) {
        for (int pos = 0; pos < 256; ++pos) {
            // Positions 0 to 127 are loop 1 and 128 to 255 loop 2. Position 130 is device 2 of
            // loop 2 and gets address 2002.
            const int loop = pos < 128 ? 1 : 2, device = pos % 128;
            // Positions 0 and 128 would be device 0, which gets no row.
            if (device == 0 || (loop == 2 && !in.dualLoop)) continue;
            TroubleRow r;
            r.address = 1000 * loop + device;
            r.loop = loop;
            r.label = in.objectLabel ? in.objectLabel(r.address) : "";
            r.faults = faultsOf(0, pos);  // one 256-bit map holds both loops
            r.percentDirty = ByteAt(in.dirty, static_cast<std::size_t>(pos));
            r.calibration = Be32(in.caltime, static_cast<std::size_t>(pos) * 4);
            rows.push_back(std::move(r));
        }
        return rows;
    }
    // Kind 9 is read as a single loop whatever dualLoop says. For the others the count is also
    // held to the identity entries that exist.
    const int loops =
        in.kind == 9 ? 1 : std::min<int>(in.dualLoop ? 2 : 1, static_cast<int>(in.identity.size()));
    for (int l = 0; l < loops && l < static_cast<int>(in.identity.size()); ++l) {
        const LoopIdentity& id = in.identity[static_cast<std::size_t>(l)];
        for (int i = 0; i < 256; ++i) {
            // What marks an empty slot depends on the kind: an all-zero serial number for kind 7,
            // address 0 for kind 9.
            if (in.kind == 7 && id.serials[static_cast<std::size_t>(i)] == "0000000000") continue;
            if (in.kind == 9 && id.addresses[static_cast<std::size_t>(i)] == 0) continue;
            TroubleRow r;
            if (in.kind == 7) r.serial = id.serials[static_cast<std::size_t>(i)];
            r.address = id.addresses[static_cast<std::size_t>(i)];
            r.loop = l + 1;
            r.label = in.deviceLabel ? in.deviceLabel(l + 1, i) : "";
            r.faults = faultsOf(l, i);
            if (in.kind == 7 && in.level > 0) {
                const std::size_t n = static_cast<std::size_t>(i);
                // The dirt and maintenance tables cover just the first 128 positions of a loop,
                // with 32 and 2 bytes each. Higher positions keep the row's initial values.
                if (i < 128) {
                    // Byte 7 of the device's 32-byte record; device 3 is found at offset 103 of
                    // its loop's part.
                    r.percentDirty = ByteAt(LoopPart(in.devdate, 128 * 32, l), n * 32 + 7);
                    r.maintenanceDate =
                        core::PackedDateToDateTime(Le16(LoopPart(in.mandatsa, 256, l), n * 2));
                }
                // Production dates exist for all 256 positions. Like the maintenance dates they
                // are stored low byte first, whereas the addresses are high byte first.
                r.productionDate = core::PackedDateToDateTime(Le16(LoopPart(in.pdasa, 512, l), n * 2));
            }
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

// Counts the set faults per column. A column that some row carries but none has set appears with
// 0, while one that no row carries is left out, so the result shows which columns apply.
std::map<std::string, int> FaultFooters(const std::vector<TroubleRow>& rows) {
    std::array<int, 12> set{};
    std::array<bool, 12> present{};
    for (const auto& r : rows)
        for (std::size_t c = 0; c < 12; ++c)
            if (const auto state = r.faults.Get(c)) {
                present[c] = true;
                set[c] += *state ? 1 : 0;
            }
    std::map<std::string, int> counts;
    for (std::size_t c = 0; c < 12; ++c)
        if (present[c]) counts.emplace(FaultFlags::Columns()[c], set[c]);
    return counts;
}

// Gives the columns in display order, which TroubleQuery also selects them in. An unlisted kind
// yields an empty list, and TroubleQuery then rejects any sort column.
std::vector<std::string> TroubleColumns(int kind, int level) {
    switch (kind) {
        case 7: {
            std::vector<std::string> c{"Serial Number",
                                       "Device Address",
                                       "Loop",
                                       "Label",
                                       "Internal Fault",
                                       "Type Fault",
                                       "Personality Fault",
                                       "Unexpected Fault",
                                       "Communications Fault",
                                       "Open Fault",
                                       "Ground Fault",
                                       "Short Fault",
                                       "Compatibility Fault",
                                       "Dirty Head"};
            if (level > 0)
                c.insert(c.end(), {"Maint Alert", "Percent Dirty", "Production Date", "Maintenance Date"});
            return c;
        }
        case 9: {
            std::vector<std::string> c{"Device Address",
                                       "Loop",
                                       "Label",
                                       "Internal Fault",
                                       "Type Fault",
                                       "Duplicate Fault",
                                       "Unexpected Fault",
                                       "Communications Fault",
                                       "Open Fault",
                                       "Ground Fault",
                                       "Short Fault",
                                       "Compatibility Fault",
                                       "Dirty Head"};
            if (level >= 103) c.push_back("Maint Alert");
            return c;
        }
        case 12:
            return {"Device Address",  "Loop",
                    "Label",           "Internal Fault",
                    "Type Fault",      "Unexpected Fault",
                    "Duplicate Fault", "Communications Fault",
                    "Open Fault",      "Short Fault",
                    "Maint Alert",     "Dirty Head",
                    "Percent Dirty",   "Calibration Date",
                    "Calibration Time"};
        default:
            return {};
    }
}

bool IsFaultColumn(const std::string& column) {
    const auto& columns = FaultFlags::Columns();
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Builds the SELECT for the trouble table, with each column quoted because the names contain
// spaces. The from text goes in unchanged and has to name something with a rowid, which the ORDER
// BY uses.
std::string TroubleQuery(int kind, int level, const std::string& sortColumn, bool ascending,
                         const std::string& from) {
    const auto columns = TroubleColumns(kind, level);
    // The sort column is pasted into the query text, so a name outside this kind's list is refused
    // first.
    if (std::find(columns.begin(), columns.end(), sortColumn) == columns.end())
        throw std::invalid_argument("The trouble table cannot be sorted by \"" + sortColumn + "\".");
    std::string q = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) q += (i ? ", a.\"" : "a.\"") + columns[i] + "\"";
    // Equal keys keep the order the rows were written in, so a sort on a fault column lists the devices
    // of each group as the controller numbers them.
    q += " FROM " + from + " a ORDER BY a.\"" + sortColumn + "\" " + (ascending ? "ASC" : "DESC") +
         ", a.rowid";
    return q;
}

// Works out the order after a column is chosen. A leading '@' is stripped and forces ascending, so
// "@Loop" gives Loop ascending; choosing the current column again flips the direction; a new
// column starts ascending, or descending if it is a fault column.
std::pair<std::string, bool> NextSort(const std::string& column, const std::string& current, bool ascending) {
    if (!column.empty() && column[0] == '@') return {column.substr(1), true};
    if (column == current) return {column, !ascending};
    return {column, !IsFaultColumn(column)};
}

std::vector<TroubleOutline> DeviceTroubles(ByteSpan t, bool dualLoop, bool bySerial,
                                           const std::vector<LoopIdentity>& identity,
                                           const StatusMessages& messages) {
    std::vector<TroubleOutline> out;
    // The line of each bit, for detectors and for modules, worked out once rather than per device.
    std::array<std::array<std::string, 32>, 2> lines;
    for (std::size_t module = 0; module < 2; ++module)
        for (int j = 0; j < 32; ++j) {
            // The 32-bit word is read high byte first, so its lowest bits lie in byte 3. Bit 10 of
            // the word is bit 2 of byte 2, the form in which the message rows are keyed.
            const int byte = 3 - j / 8, bit = j % 8;
            // Index 1 is for modules, with rows of type 7, and index 0 for detectors, with type 8.
            // A bit without a row gets a line that names its position instead.
            const StatusMessage* r = messages.Find(module ? 7 : 8, byte, bit);
            if (r) {
                lines[module][static_cast<std::size_t>(j)] = " " + r->msg;
            } else {
                char s[64];
                std::snprintf(s, sizeof s, " Bit %2.2d (Bit %d of Byte %d)", j, bit, byte);
                lines[module][static_cast<std::size_t>(j)] = s;
            }
        }
    // Each loop has 251 words, and the second loop's follow directly. Word 0 is passed over.
    const std::size_t words = dualLoop ? 502 : 251;
    for (std::size_t i = 1; i < words; ++i) {
        const std::uint32_t w = Be32(t, i * 4);
        if (w == 0) continue;
        TroubleOutline o;
        if (bySerial) {
            // Word 300 is position 49 of the second loop. The serial index there leads to the
            // entry in serials; 0 means no device is known, and a loop without identity is treated
            // the same way.
            const std::size_t loop = i / 251, pos = i % 251;
            const int index = loop < identity.size() ? identity[loop].serialIndex[pos] : 0;
            o.device = index == 0 ? "0000000000" : identity[loop].serials[static_cast<std::size_t>(index)];
        } else {
            o.device = Format3(static_cast<int>(i));
        }
        // In each loop the detectors come first: words 1 to 125 and 251 to 375. The remaining
        // words belong to modules, whose bits have other meanings.
        const bool detector = i < 126 || (i >= 251 && i <= 375);
        o.bits.reserve(static_cast<std::size_t>(std::popcount(w)));
        for (std::size_t j = 0; j < 32; ++j)
            if (w >> j & 1) o.bits.push_back(lines[detector ? 0 : 1][j]);
        out.push_back(std::move(o));
    }
    return out;
}

// --- lists ---

std::string DeviceName(const LoopIdentity& loop, int index, bool bySerial) {
    // The clamp keeps any index inside the 256 entries of both arrays. The suffix below still goes
    // by the index as passed.
    const std::size_t i = static_cast<std::size_t>(std::clamp(index, 0, 255));
    const std::string name = bySerial ? loop.serials[i] : Format3(loop.addresses[i]);
    return name + (index < 128 ? " (D)" : " (M)");
}

// Writes eight lines per loop, one per three-byte record of code, device and offset. A record with
// nothing to say still adds an empty line, so that line numbers agree with those of MapErrorTips.
std::vector<std::vector<std::string>> MapErrors(ByteSpan table, bool dualLoop, bool bySerial,
                                                const std::vector<LoopIdentity>& identity,
                                                const StatusMessages& messages) {
    std::vector<std::vector<std::string>> loops;
    for (int l = 0; l < (dualLoop ? 2 : 1) && l < static_cast<int>(identity.size()); ++l) {
        const ByteSpan part = LoopPart(table, 24, l);
        // A loop without data ends the list, so the result can have fewer entries than there are
        // loops.
        if (part.empty()) break;
        std::vector<std::string> lines;
        for (std::size_t e = 0; e < 8; ++e) {
            const int code = ByteAt(part, e * 3), device = ByteAt(part, e * 3 + 1),
                      offset = ByteAt(part, e * 3 + 2);
            const StatusMessage* r = messages.FindFirst(17, code);
            std::string line = r ? r->displayMsg + ";" : "";
            static const int kWithDevice[] = {1, 2, 3, 6, 8, 9, 10, 15, 19, 20};
            // Only for these codes is the device byte used. It is an index into the identity
            // arrays, not an address: device 5 with address 17 prints " Addr 017". A byte cannot
            // exceed 255, so it fits their 256 entries.
            if (std::find(std::begin(kWithDevice), std::end(kWithDevice), code) != std::end(kWithDevice)) {
                const auto& id = identity[static_cast<std::size_t>(l)];
                line += bySerial ? " S/N " + id.serials[static_cast<std::size_t>(device)]
                                 : " Addr " + Format3(id.addresses[static_cast<std::size_t>(device)]);
            }
            if (code == 19 || code == 20) line += " Ofs " + std::to_string(offset);
            lines.push_back(line);
        }
        loops.push_back(std::move(lines));
    }
    return loops;
}

// Gives the longer text for each line of MapErrors. The loop limits and the early break must stay
// the same as there, with loops being the size of the identity list, or tips would end up beside
// the wrong lines.
std::vector<std::vector<std::string>> MapErrorTips(ByteSpan table, bool dualLoop, std::size_t loops,
                                                   const StatusMessages& messages) {
    std::vector<std::vector<std::string>> out;
    for (int l = 0; l < (dualLoop ? 2 : 1) && l < static_cast<int>(loops); ++l) {
        const ByteSpan part = LoopPart(table, 24, l);
        if (part.empty()) break;
        std::vector<std::string> tips;
        for (std::size_t e = 0; e < 8; ++e) {
            const StatusMessage* r = messages.FindFirst(17, ByteAt(part, e * 3));
            tips.push_back(r ? r->msg : std::string());
        }
        out.push_back(std::move(tips));
    }
    return out;
}

// The match is case-sensitive. An empty text matches the first item, and -1 means that nothing
// matched.
int FirstStartingWith(const std::vector<std::string>& items, const std::string& text) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].compare(0, text.size(), text) == 0) return static_cast<int>(i);
    return -1;
}

// Lists the devices in the order of the chain table. A zero entry is shown as "0" to keep the
// later ones in position, but does not add to the total. Unlike MapErrors, a loop without data
// still gets an empty list.
std::vector<DeviceList> CurrentChain(ByteSpan table, bool dualLoop, bool bySerial,
                                     const std::vector<LoopIdentity>& identity) {
    std::vector<DeviceList> out;
    for (int l = 0; l < (dualLoop ? 2 : 1) && l < static_cast<int>(identity.size()); ++l) {
        const ByteSpan part = LoopPart(table, 256, l);
        DeviceList list;
        for (std::uint8_t d : part) {
            if (d == 0) {
                list.items.push_back("0");
                continue;
            }
            list.items.push_back(DeviceName(identity[static_cast<std::size_t>(l)], d, bySerial));
            ++list.total;
        }
        out.push_back(std::move(list));
    }
    return out;
}

// Each set bit of a loop's 32-byte map becomes a named device, in index order. The number of loops
// is passed in because kind 9 asks for one regardless of its wiring.
std::vector<DeviceList> BitmapLists(ByteSpan table, int loops, bool bySerial,
                                    const std::vector<LoopIdentity>& identity) {
    std::vector<DeviceList> out;
    for (int l = 0; l < loops && l < static_cast<int>(identity.size()); ++l) {
        const ByteSpan part = LoopPart(table, 32, l);
        DeviceList list;
        for (int i = 0; i < 256; ++i) {
            if (!DeviceBit(part, i)) continue;
            list.items.push_back(DeviceName(identity[static_cast<std::size_t>(l)], i, bySerial));
            ++list.total;
        }
        out.push_back(std::move(list));
    }
    return out;
}

DeviceList VunReadyComm(ByteSpan bitmap) {
    DeviceList list;
    std::vector<int> addresses;
    // Turns bit positions into addresses as BuildTroubleRows does for kind 12: bit 5 is 1005 and
    // bit 133 is 2005, since 133 + 1872 = 2005.
    for (int n = 0; n < 256; ++n)
        if (DeviceBit(bitmap, n)) addresses.push_back(n < 128 ? n + 1000 : n + 1872);
    std::vector<std::string> items;
    for (int a : addresses) items.push_back(Format3(a));
    // All these addresses have four digits, so sorting them as text also sorts them by number.
    std::sort(items.begin(), items.end());
    list.items = std::move(items);
    list.total = static_cast<int>(addresses.size());
    return list;
}

std::vector<std::pair<std::string, std::string>> LoopInfo(ByteSpan isolators, std::size_t isolatorTableSize,
                                                          ByteSpan loopData, std::size_t loopTableSize,
                                                          bool dualLoop) {
    std::vector<std::pair<std::string, std::string>> rows;
    // The text is used as a printf format and must hold exactly one %d, for the loop number.
    auto label = [](const char* text, int loop, bool indent) {
        char s[96];
        std::snprintf(s, sizeof s, text, loop);
        return std::string(indent ? "      " : "") + s;
    };
    // Taking more than a span holds is undefined, so the size is bounded by the data as well as by
    // the stated table size and the two bytes used.
    const ByteSpan iso = isolators.first(std::min({isolators.size(), isolatorTableSize, std::size_t{2}}));
    if (!iso.empty()) {
        rows.push_back({label("Number of Isolators (Loop %d)", 1, false), std::to_string(ByteAt(iso, 0))});
        if (dualLoop)
            rows.push_back(
                {label("Number of Isolators (Loop %d)", 2, false), std::to_string(ByteAt(iso, 1))});
    }
    const ByteSpan data = loopData.first(std::min({loopData.size(), loopTableSize, std::size_t{10}}));
    if (data.empty()) return rows;
    static const char* const kLim[] = {"Ground Fault", "Code Checksum Fault",         "RAM Fault",
                                       "A/D Fault",    "Watchdog Timer Expiry Fault", "Internal Code Fault",
                                       "Voltage Fault"};
    for (int loop = 1; loop <= (dualLoop ? 2 : 1); ++loop) {
        // Each loop has five bytes: two voltages, a status byte and a two-byte firmware version.
        const std::size_t b = static_cast<std::size_t>(loop - 1) * 5;
        char v[32];
        // One step of the raw byte stands for 0.1037 volts: 200 becomes 20.74 and is shown as
        // 20.7.
        std::snprintf(v, sizeof v, "%3.1f", ByteAt(data, b) * 0.1037);
        rows.push_back({label("Primary Terminal Loop Voltage (Loop %d)", loop, false), v});
        std::snprintf(v, sizeof v, "%3.1f", ByteAt(data, b + 1) * 0.1037);
        rows.push_back({label("Secondary Terminal Loop Voltage (Loop %d)", loop, false), v});
        // Faults are listed from the highest bit down, one row for each set bit. A status of 0x41
        // gives "Voltage Fault" and then "Ground Fault"; bit 7 has no text and is ignored.
        for (int bit = 6; bit >= 0; --bit)
            if (ByteAt(data, b + 2) >> bit & 1)
                rows.push_back({label("LIM Status (Loop %d)", loop, true), kLim[bit]});
        // The number is padded to six digits before it is formatted as a version, so 1203 goes in
        // as "001203". If the formatting fails, these digits are shown as they are.
        std::snprintf(v, sizeof v, "%6.6d", Be16(data, b + 3));
        std::string version;
        if (!helper::VersionFormat(v, 3, 1, version)) version = v;
        rows.push_back({label("LIM Firmware Version (Loop %d)", loop, false), version});
    }
    return rows;
}

std::vector<CounterRow> MessageCounters(ByteSpan m, int kind, const StatusMessages& messages) {
    std::vector<CounterRow> rows;
    const int records = kind == 12 ? 4 : 76, type = kind == 12 ? 120021 : 21;
    // A record is six bytes, a four-byte count followed by two bytes of errors. The loop ends at
    // the first record that is not complete, and records without a message row are skipped.
    for (int r = 0; r < records && static_cast<std::size_t>(r) * 6 + 6 <= m.size(); ++r) {
        const StatusMessage* row = messages.FindFirst(type, r);
        if (!row) continue;
        CounterRow c{row->msg, Be32(m, static_cast<std::size_t>(r) * 6),
                     Be16(m, static_cast<std::size_t>(r) * 6 + 4), "0"};
        // With no messages counted there is nothing to divide by, and the percentage stays "0".
        if (c.count != 0) {
            char s[32];
            // The share of messages without errors: 200 with 3 errors gives 98.5. The count is
            // made a double before the subtraction, so more errors than messages gives a negative
            // figure instead of wrapping round.
            std::snprintf(s, sizeof s, "%.1f", (static_cast<double>(c.count) - c.errors) / c.count * 100.0);
            c.percent = s;
        }
        rows.push_back(std::move(c));
    }
    return rows;
}

UploadedView LoadUploadedView(const UploadSource& src) {
    UploadedView v;
    static const StatusMessages kNone;
    const StatusMessages& messages = src.messages ? *src.messages : kNone;
    // An empty name, a missing file callback and an empty path all end as an empty table, so the
    // builders below need no separate case for a table that was not uploaded.
    auto read = [&](const std::string& name, std::size_t limit) {
        if (name.empty() || !src.file) return std::vector<std::uint8_t>{};
        const auto path = src.file(name);
        return path.empty() ? std::vector<std::uint8_t>{} : ReadReceiveBytes(path, limit);
    };
    auto bab = [&](int index) { return src.babName ? src.babName(index) : std::string(); };
    // This file decides whether an upload exists at all. Without it the view goes back with
    // present unset and no other table is read.
    if (read("EECRDINF", 64).empty()) return v;
    v.present = true;
    const int kind = src.kind;
    const bool dual = src.dualLoop;
    const std::size_t loops = dual ? 2 : 1;
    // The Vun family names its devices by bit position and the Velsor controller by address alone: only
    // the tables a page uses are read.
    if (kind != 12) {
        const auto addresses = read(bab(1), 512 * loops);
        std::vector<std::uint8_t> serialIndex, serials;
        if (kind == 7) {
            serialIndex = read(bab(2), 251 * loops);
            serials = read(bab(3), 1024 * loops);
        }
        v.identity = ReadIdentity(addresses, serialIndex, serials, dual);
    }
    // Serial numbers are read for kind 7 alone, so the other kinds are named by address even if
    // the source asks for serials.
    const bool bySerial = kind == 7 && src.bySerial;
    if (kind == 7) {
        const auto mapErrors = read(bab(18), 24 * loops);
        v.mapErrors = MapErrors(mapErrors, dual, bySerial, v.identity, messages);
        // The size of v.identity is the same bound that MapErrors applies, which keeps tips and
        // lines paired.
        v.mapErrorTips = MapErrorTips(mapErrors, dual, v.identity.size(), messages);
        v.chains = CurrentChain(read(bab(19), 256 * loops), dual, bySerial, v.identity);
        const int n = static_cast<int>(loops);
        v.chainResponse = BitmapLists(read(bab(20), 32 * loops), n, bySerial, v.identity);
        v.deviceResponse = BitmapLists(read(bab(21), 32 * loops), n, bySerial, v.identity);
        v.communicating = BitmapLists(read(bab(32), 32 * loops), n, bySerial, v.identity);
        v.troubles = DeviceTroubles(read("TRBBITDA", 1004 * loops), dual, bySerial, v.identity, messages);
    } else if (kind == 9) {
        const auto lists = BitmapLists(read(bab(32), 32), 1, false, v.identity);
        if (!lists.empty()) v.readyComm = lists[0];
    } else if (kind == 12) {
        v.readyComm = VunReadyComm(read(bab(16), 32));
        const auto iso = read(bab(37), 2);
        const auto data = read(bab(40), 10);
        v.loopInfo = LoopInfo(iso, iso.size(), data, data.size(), dual);
    }
    if (kind != 9) v.counters = MessageCounters(read("MSGCNTRS", 76 * 6), kind, messages);

    TroubleInputs in;
    in.kind = kind;
    in.level = src.level;
    in.dualLoop = dual;
    // Lent to the rows and taken back: the arrays hold a string per device.
    in.identity = std::move(v.identity);
    // Each bitmap is stored under its file name, the key by which BuildTroubleRows finds it.
    for (const auto& slot : FaultSlotsOf(kind, src.level)) in.faults[slot.file] = read(slot.file, 32 * loops);
    if (kind == 12) {
        in.dirty = read("Dirty", 256);
        in.caltime = read("CALTIME", 1024);
    }
    if (kind == 7 && src.level > 0) {
        in.devdate = read("DEVDATE", 128 * 32 * loops);
        in.pdasa = read("PDASA", 512 * loops);
        in.mandatsa = read("MANDATSA", 256 * loops);
    }
    auto labelOf = [&](int address) {
        if (!src.label) return std::string("[No Match]");
        auto l = src.label(address);
        return l ? *l : std::string("[No Match]");
    };
    // The loop counts from 1 here. The callback refers to in and other locals, so it is only valid
    // during this call and must run before the identity is moved back.
    in.deviceLabel = [&](int loop, int index) {
        const auto& id = in.identity[static_cast<std::size_t>(loop - 1)];
        // By serial number the project's own record of the device decides, not the controller's address.
        const int address =
            bySerial
                ? (src.serialAddress
                       ? src.serialAddress(loop, id.serials[static_cast<std::size_t>(index)], index >= 128)
                       : 0)
                : id.addresses[static_cast<std::size_t>(index)];
        // Only addresses 1 to 500 are looked up; 0 also stands for a serial number with no way to
        // find its address.
        return address <= 0 || address > 500 ? std::string("[No Match]") : labelOf(address);
    };
    // Kind 12 passes addresses such as 2002, so its callback skips the 500 limit above.
    in.objectLabel = labelOf;
    v.rows = BuildTroubleRows(in);
    v.identity = std::move(in.identity);
    // Kind 7 is shown by serial number, the others by address. Their places are sorted and each row moved
    // once, rather than the rows themselves moved at every step of the sort.
    std::vector<std::size_t> order(v.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A stable sort leaves rows with equal keys in the controller's order, for example devices
    // that share an address. The references to v.rows hold because the rows are not moved until
    // the sort is done.
    std::stable_sort(order.begin(), order.end(), [&rows = v.rows, kind](std::size_t a, std::size_t b) {
        return kind == 7 ? rows[a].serial < rows[b].serial : rows[a].address < rows[b].address;
    });
    std::vector<TroubleRow> sorted;
    sorted.reserve(v.rows.size());
    // Each index occurs once in order, so no row is moved from twice.
    for (const std::size_t i : order) sorted.push_back(std::move(v.rows[i]));
    v.rows = std::move(sorted);
    return v;
}

}  // namespace qor::comms::diag
