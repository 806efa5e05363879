// The option records of the compared objects.
#include "compare/engine/OptionMasks.h"

#include <exception>
#include <vector>

#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace {

// The first four bytes of a key-list field; fewer than four (or a null field) give four zeros.
bool FillKeyBytes(std::array<std::uint8_t, 4>& entries, const db::Field& field, const char* routine) {
    TraceScope trace(routine, kTraceLoad);
    try {
        // Cleared first, so a null or short field leaves zeros and not the bytes of an earlier
        // record.
        entries.fill(0);
        if (field.IsNull()) return true;
        const std::vector<std::uint8_t> bytes = TDataUtility::ReadPropByteArray(field);
        // Three bytes or fewer are not copied in part: all four entries stay zero and the call
        // still succeeds.
        if (bytes.size() < entries.size()) return true;
        for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = bytes[i];
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace

// The routine name handed on must be a string literal, since the error handler keeps a view of it,
// not a copy.
bool TKeyAssignmentList::FillKeyAccessLevels(const db::Field& field) {
    return FillKeyBytes(AccessLevels, field, "TKeyAssignmentList.FillKeyAccessLevels");
}

bool TKeyAssignmentList::FillKeyAssignments(const db::Field& field) {
    return FillKeyBytes(KeyAssignments, field, "TKeyAssignmentList.FillKeyAssignments");
}

// Bit n of the mask, counted from the lowest, becomes Filters[n]: mask 5 sets entries 0 and 2 and
// clears the others.
bool TKeyPadFilterList::FillKeyPadFilterMask(std::int32_t mask) {
    for (std::size_t n = 0; n < Filters.size(); ++n) Filters[n] = (mask >> n & 1) != 0;
    return true;
}

// Bytes are numbered from 1 at the least significant end, so byte 2 of 0x1234 is 0x12. The range
// test also keeps the shift below 64 bits.
std::uint8_t ExtractByte(std::uint8_t n, std::uint64_t value) {
    if (n < 1 || n > 8) return 0;
    return static_cast<std::uint8_t>(value >> (8 * (n - 1)) & 0xFFu);
}

bool TQueueList::Queue(int n) const {
    switch (n) {
        case 1:
            return Queue1;
        case 2:
            return Queue2;
        case 3:
            return Queue3;
        case 4:
            return Queue4;
        case 5:
            return Queue5;
        default:
            return false;
    }
}

// The lower four bits run against the queue numbers: bit 3 is queue 1 and bit 0 is queue 4, while
// bit 4 is queue 5. A first byte of 0x0A therefore sets queues 1 and 3. A null field succeeds and
// leaves the flags as they were.
bool TQueueList::FillQueueMask(const db::Field& field) {
    constexpr const char* routine = "TQueueList.FillQueueMask";
    TraceScope trace(routine, kTraceLoad);
    try {
        if (field.IsNull()) return true;
        // A field of another type is raised here and caught below, so it is reported to the user
        // and answered with false.
        if (field.DataType() != db::FieldType::Bytes && field.DataType() != db::FieldType::Blob)
            throw db::EDatabaseError(std::string(field.FieldName()), "is not a bytes field");
        const db::Bytes bytes = field.AsBytes();
        // An empty value counts as mask 0 and clears all five queues; bits above the fifth are
        // dropped.
        const unsigned mask = bytes.empty() ? 0u : (bytes[0] & 0x1Fu);
        Queue1 = (mask & 8u) != 0;
        Queue2 = (mask & 4u) != 0;
        Queue3 = (mask & 2u) != 0;
        Queue4 = (mask & 1u) != 0;
        Queue5 = (mask & 16u) != 0;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TDisplayList::FillDisplayMask(std::int32_t mask) {
    for (std::size_t n = 0; n < Flags.size(); ++n) Flags[n] = (mask >> n & 1) != 0;
    return true;
}

// Switches are numbered from 1, and 0 is answered for a number out of range or while nothing has
// been filled.
std::uint8_t TSwitchSettingList::Setting(int n) const {
    return Filled && n >= 1 && n <= 12 ? Settings[static_cast<std::size_t>(n - 1)] : std::uint8_t{0};
}

bool TSwitchSettingList::FillSwitchSettings(const db::Field& field) {
    constexpr const char* routine = "TSwitchSettingList.FillSwitchSettings";
    TraceScope trace(routine, kTraceLoad);
    try {
        // Unlike the other fillers, a null field answers false here, with no report and with
        // Filled unchanged.
        if (field.IsNull()) return false;
        const db::Bytes bytes = field.AsBytes();
        if (bytes.size() < Settings.size()) {
            // Too few bytes give each switch the value 2, and the list still counts as filled.
            Settings.fill(2);
        } else {
            // The panel keeps each group of four switches as one 32-bit word, most significant byte first.
            for (std::size_t n = 0; n < Settings.size(); ++n) {
                // Reverses the order within each group of four: n 0 reads byte 3, n 3 reads byte
                // 0, and n 5 (group 1) reads byte 4 + 2 = 6.
                const std::size_t group = n / 4;
                const std::size_t byte = group * 4 + (3 - n % 4);
                Settings[n] = static_cast<std::uint8_t>(ResolveSwitchConfigurations(bytes[byte]));
            }
        }
        // Set last, so that a first fill that raises leaves Setting answering 0.
        Filled = true;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
