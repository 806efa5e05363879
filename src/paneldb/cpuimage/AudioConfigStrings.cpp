// The audio unit, amplifier and fire-fighter telephone configuration strings.
#include "paneldb/cpuimage/AudioConfigStrings.h"

#include <algorithm>

#include "core/ModuleTypes.h"
#include "paneldb/PanelDbInternal.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/TextRoutines.h"

namespace qor::paneldb {

namespace {

// Turns database rows of audio modules into configuration byte strings. Each Build finds the
// module's own point by rail address, reads its values from the shared tables, appends them to a
// local vector and hands that to Frame as the last step. The order of the appends is the record's
// layout, so a moved or added byte shifts those behind it. A missing point or row stops an audio
// unit with ECfgStrError, and so does an amplifier's missing point or zone, while a telephone
// falls back to default values.
constexpr std::size_t kPasswordCharacters = 4;

// Appends the highest byte first: 0x01020304 becomes 01 02 03 04.
void AppendU32BE(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The slot of the module's own point: OBJECT.DB at its rail address, device address 0.
std::optional<std::int32_t> ModuleSlot(const TCfgStrTables& tables, std::int32_t railAddress) {
    if (auto point = tables.Point(railAddress, 0)) return point->slot;
    return std::nullopt;
}

// The class of each channel type 0 to 8.
constexpr std::array<std::uint8_t, 9> kTypeClass = {7, 3, 4, 0, 5, 6, 1, 8, 2};

}  // namespace

std::string InvalidAudioUnitMessage(std::int32_t cabinet) {
    return "Invalid Q-HEB configuration for cabinet " + std::to_string(cabinet) +
           ".\n\rContact technical services.";
}

// ------------------------------------------------------------------------------------ audio unit

void TASMStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    const std::int32_t cabinet = tables.Settings().cabinet;
    const auto slot = ModuleSlot(tables, row.railAddress);
    const auto unit = slot ? tables.AudioUnit(*slot) : std::nullopt;
    // Reached both when the rail address has no point and when its slot has no audio unit; unit is
    // dereferenced below, so the check has to come first.
    if (!unit) throw ECfgStrError(InvalidAudioUnitMessage(cabinet));
    railAddress = row.railAddress;
    const auto& a = *unit;
    std::vector<std::uint8_t> p;
    for (std::int32_t type : a.channelTypes) p.push_back(LowByte(type));
    p.push_back(LowByte(a.memory));
    std::uint8_t flags = 0;
    const std::string_view phone = core::moduletype::kFirePhoneUnit;
    // Only the direct neighbours count: a unit at rail address 5 looks at 6 and 4.
    if (tables.HasTypeAt(phone, row.railAddress + 1) || tables.HasTypeAt(phone, row.railAddress - 1))
        flags |= 0x01;
    if (a.remoteMic) flags |= 0x02;
    if (a.remoteMicAcSupervised) flags |= 0x04;
    // The tone type is not stored as a number: 2 sets 0x08, 1 sets 0x10, and other values leave
    // both bits clear. A neighbouring telephone, a remote microphone without supervision and tone
    // type 1 give 0x01 + 0x02 + 0x10 = 0x13.
    if (a.preAnnounceToneType == 2) flags |= 0x08;
    if (a.preAnnounceToneType == 1) flags |= 0x10;
    p.push_back(flags);
    p.push_back(tables.Project().audioClassA ? 1 : 0);
    p.push_back(LowByte(a.defaultEvacMsg));
    p.push_back(LowByte(a.defaultAlertMsg));
    p.push_back(LowByte(tables.Settings().selector));
    p.push_back(LowByte(a.pageDeactivationTimer));
    p.push_back(LowByte(a.defaultPreAnnounceMsg));
    p.push_back(LowByte(a.pageCancelTimer));
    p.push_back(LowByte(a.defaultQuiescentMsg));
    // The dots are removed first so that the conversion gets the bare digits; the result takes
    // four bytes.
    AppendU32BE(p, helper::VerToBCD(helper::RemoveSubStrings(a.audioDbVersion, "."), 6));
    p.push_back(LowByte(a.pageTroubleTimer));
    p.push_back(LowByte(a.auxPageSourcePower));
    // The panel password's first four characters, right-aligned with spaces in front.
    std::string password = tables.PanelPassword().substr(0, kPasswordCharacters);
    // "12" becomes two spaces and "12", an empty password four spaces, and "12345" was already cut
    // to "1234". That cut also keeps the unsigned subtraction from wrapping, so the field has four
    // bytes in each case.
    password.insert(0, kPasswordCharacters - password.size(), ' ');
    p.insert(p.end(), password.begin(), password.end());
    displayByte = 0;
    Frame(p);
}

// ------------------------------------------------------------------------------------ amplifier

TListOfTypeChann::TListOfTypeChann(const std::array<std::int32_t, 8>& channelTypes) {
    constexpr std::uint8_t kPagingClass = 3, kConvertedClass = 2, kEvacuationClass = 0;
    constexpr std::uint8_t kPagingMarker = 6, kEvacuationMarker = 7;
    const TInfoOfTypeChann closing{0, 7, 0, 0};
    // Types 3, 1, 8 and five zeros on channels 0 to 7 end up as codes 3, 6, 1, 1, 0, 0, 0, 0, 0, 7
    // on channels 0, 2, 2, 1, 3, 4, 5, 6, 7, 0.
    for (std::uint8_t n = 0; n < channelTypes.size(); ++n) {
        const std::int32_t type = channelTypes[n];
        // A type outside the table counts as an unused channel.
        const std::uint8_t typeClass =
            type >= 0 && type <= 8 ? kTypeClass[static_cast<std::size_t>(type)] : 7;
        TInfoOfTypeChann e{n, typeClass, typeClass, LowByte(type >= 0 && type <= 8 ? type : 0)};
        // Type 8 is the one with this class. It is written with the code of type 1 and joins its
        // class but keeps its sort key 2, so it stands ahead of the type 1 channels, whose key is
        // 3.
        if (typeClass == kConvertedClass) {
            e.typeCode = 1;
            e.typeClass = kPagingClass;
        }
        entries_.push_back(e);
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.channel < b.channel;
    });
    // The search relies on the sort above: the first match is the paging channel with the lowest
    // key, and the marker goes directly in front of it with the same channel number. Either branch
    // adds one entry.
    auto paging = std::find_if(entries_.begin(), entries_.end(),
                               [&](const auto& e) { return e.typeClass == kPagingClass; });
    if (paging != entries_.end())
        entries_.insert(paging, TInfoOfTypeChann{paging->channel, 1, 1, kPagingMarker});
    else
        entries_.push_back(closing);
    // This search has to follow the insertion, which may invalidate iterators. One entry is added
    // here too, so the list has 8 + 2 = 10 entries whatever the channel types are.
    auto evacuation = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const auto& e) { return e.typeClass == kEvacuationClass; });
    if (evacuation != entries_.end())
        entries_.push_back(TInfoOfTypeChann{evacuation->channel, 8, 8, kEvacuationMarker});
    else
        entries_.push_back(closing);
}

void TAudioAmpStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    railAddress = row.railAddress;
    const auto slot = ModuleSlot(tables, row.railAddress);
    if (!slot)
        throw ECfgStrError("The amplifier " + DescribeModule(row) + " has no point of its own (OBJECT.DB).");
    // A two-slot amplifier has no zone of its own (placing it writes none): its zone class is 0. A one-slot
    // amplifier without its zone is a damaged project, which is not built on a guess.
    const auto zoneClass = core::moduletype::IsTwoSlotAmplifier(row.dovType) ? std::optional<std::int32_t>(0)
                                                                             : tables.ZoneClassIndex(*slot);
    if (!zoneClass)
        throw ECfgStrError("The amplifier " + DescribeModule(row) + " has no zone (HARDZONE.DB).");
    const TListOfTypeChann list(tables.FeedingChannelTypes(row.param2, row));
    const auto& t = tables.Template(row);
    std::vector<std::uint8_t> p;
    // All ten type codes come first, then the ten channels, so a code and its channel lie ten
    // bytes apart.
    for (const auto& e : list.Entries()) p.push_back(e.typeCode);
    for (const auto& e : list.Entries()) p.push_back(e.channel);
    p.push_back(ByteAt(t, 0));
    p.push_back(LowByte(row.param1));
    // Zone classes 64, 65 and 68 are renumbered 1, 2 and 3. Others keep their low byte, so a
    // two-slot amplifier writes 0.
    switch (*zoneClass) {
        case 64:
            p.push_back(1);
            break;
        case 65:
            p.push_back(2);
            break;
        case 68:
            p.push_back(3);
            break;
        default:
            p.push_back(LowByte(*zoneClass));
    }
    const TCfgProject& project = tables.Project();
    // Two settings share the byte: a drill response of 2 gives 8, otherwise 12, and a silence
    // response of 2 gives 2, otherwise 3. Both at 2 make 10, neither makes 15.
    p.push_back(static_cast<std::uint8_t>((project.drillResponse == 2 ? 8 : 12) |
                                          (project.alarmSilenceResponse == 2 ? 2 : 3)));
    for (std::int64_t v : tables.Market().amplifier) p.push_back(LowByte(v));
    p.push_back(ByteAt(t, 1));
    p.push_back(ByteAt(t, 2));
    ReadDisplayByte(tables, row.railAddress);
    Frame(p);
}

// ------------------------------------------------------------------------------------ fire-fighter telephone

void TFirePhoneStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    railAddress = row.railAddress;
    const auto slot = ModuleSlot(tables, row.railAddress);
    const auto phone = slot ? tables.FirePhone(*slot) : std::nullopt;
    // Without a point or a telephone row the string is still built, from the default values of
    // TFirePhoneRow.
    const TFirePhoneRow f = phone.value_or(TFirePhoneRow{});
    const auto& t = tables.Template(row);
    const TCfgProject& project = tables.Project();
    const bool newer = tables.Settings().cpuDbVersion >= kSecondLanguageVersion;
    // The second text needs both a bilingual project and a CPU database version that has reached
    // kSecondLanguageVersion.
    const bool second = newer && project.bilingual;
    std::vector<std::uint8_t> p{LowByte(f.firephoneClass)};
    for (std::size_t i = 0; i < 6; ++i) p.push_back(ByteAt(t, i));
    const auto primary = tables.FirePhoneText(project.primaryLGID);
    p.insert(p.end(), primary.begin(), primary.end());
    for (std::int32_t timer : {f.offHookTimer, f.scrollTimer, f.hangUpTimer, f.inactivityTimer})
        p.push_back(LowByte(timer));
    if (second) {
        const auto secondary = tables.FirePhoneText(project.secondaryLGID);
        p.insert(p.end(), secondary.begin(), secondary.end());
    }
    displayByte = 0;
    // The last argument is 1 exactly when the secondary text was appended above, so the two
    // conditions must be changed together.
    Frame(p, 1, newer ? (project.bilingual ? 1 : 0) : 0);
}

}  // namespace qor::paneldb
