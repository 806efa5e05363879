// The device pointer table of the response section.
#include "paneldb/cpuimage/DevicePointers.h"

#include <stdexcept>
#include <string>

#include "core/CorvelLoopGroups.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/ObjectKinds.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/LogicWords.h"
#include "paneldb/cpuimage/ObjectHeaders.h"
#include "paneldb/cpuimage/ResponseSources.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

namespace {

// The thresholds rise in this order, so the gates nest: a version that passes a later one has
// passed every earlier one. Version 0x8200 itself has the Corvel rule but still the layout of
// separate fields, as the packed word starts one version later.
constexpr std::int32_t kActivationVersion = 0x8000;
constexpr std::int32_t kProfileVersion = 0x8100;
constexpr std::int32_t kCorvelVersion = 0x8200;
constexpr std::int32_t kWordVersion = 0x8201;

}  // namespace

// Starts from an empty list, so a repeated call replaces the table. The version is kept because
// Write picks the layout by it. The headers' list must already hold one address per object, in the
// object list's order, since both are read with the same index.
void TDevicePTRList::Build(std::uint32_t address, TCpuBuild& build) {
    address_ = address;
    version_ = build.cpuDbVersion;
    entries_.clear();
    const auto& objects = objects_.Entries();
    // Write puts the entry count in 16 bits, so 65535 objects are the most it can state.
    if (objects.size() > 0xFFFF)
        throw std::runtime_error("Cabinet " + std::to_string(cabinet_) + " has " +
                                 std::to_string(objects.size()) +
                                 " objects, more than its device pointer table holds.");
    entries_.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const TDevAddrInfo& o = objects[i];
        TDevicePTR p;
        // Module 3, device 5 gives 3 x 1024 + 5 = 3077. The device address must stay below 1024,
        // or it would run into the module's bits.
        p.Key = static_cast<std::uint16_t>(o.DovAddress << 10 | o.DeviceAddress);
        p.Module = o.DovAddress;
        p.Address = o.DeviceAddress;
        std::int32_t ccu = o.CcuIndex;
        if (version_ >= kActivationVersion && (ccu == 40 || ccu == 41)) {
            // The group's activation event: "Activation Event" + 1 of its AND or matrix row.
            std::int32_t event = 0;
            // A point on any other module keeps event 0, which fails the range test below and
            // leaves its CCU Index as it is.
            if (o.DovAddress == kAndDov || o.DovAddress == kMatrixDov)
                if (const TGroupRow* g = sources_.GroupRow(o.DovAddress, o.DeviceAddress))
                    event = g->activationEvent + 1;
            // The range test must come before the Queue calls, which take the event as their
            // number. A row with activation event 4 asks for queue 5; one with -1 gives 0 and
            // changes nothing.
            if (event != build.marketplace->GetTypeBin(ccu == 40 ? 70 : 73) && event >= 1 &&
                event <= core::TMarketPlaceDefinition::kQueueCount &&
                build.marketplace->Queue(event).ValidActivationEvent)
                ccu = build.marketplace->Queue(event).CCUIndex;
        }
        p.CCUIndex = ccu;
        p.Display = o.TavIndex == core::objectkind::kDisplay;
        if (version_ >= kProfileVersion) {
            // Looked up by the object's own type index, so a CCU Index taken from a queue above
            // does not alter the profile or the output usage.
            p.Profile = sources_.DeviceTypes().GetProfile(o.TavIndex);
            p.OutputUsage = sources_.DeviceTypes().GetOutputUsage(o.TavIndex);
            if (version_ >= kCorvelVersion) {
                const std::uint16_t code =
                    sources_.CorvelCodes().Code(cabinet_, o.Slot, o.DeviceAddress, "L");
                // Either bit is enough. With neither set, the device type's output usage stays.
                if (code & (core::kCodeOutputBase | core::kCodeGroupObject)) p.OutputUsage = 1;
            }
        }
        p.HeaderAddress = headers_.HeaderAddresses()[i];
        entries_.push_back(p);
    }
}

// Must follow Build, which sets the entries and the version. Both layouts take 8 bytes per entry,
// which Size relies on.
void TDevicePTRList::Write(TSectionStream& s) const {
    s.WriteU16(static_cast<std::uint16_t>(entries_.size()));
    for (const TDevicePTR& p : entries_) {
        if (version_ >= kWordVersion) {
            // The word of TDevPtrArray, packed here without a bit array: a table has an entry for every
            // object of the project's network in every cabinet.
            std::uint64_t word = 0;
            // `formatsZero`: the field has no room for the value in any project, so its 0 is the format's
            // and is only noted; any other value that does not fit is warned of.
            auto put = [&](std::int64_t value, const int(&bits)[2], const char* field,
                           bool formatsZero = false) {
                // The word starts at zero and fields are or-ed in, so a value that is refused
                // leaves zero bits and cannot spill into its neighbours.
                if (FitsField(value, bits[0], bits[1])) {
                    word |= static_cast<std::uint64_t>(value) << bits[0];
                    return;
                }
                const std::string text = "CPU image of cabinet " + std::to_string(cabinet_) +
                                         ": the device pointer of " + std::to_string(p.Module) + "/" +
                                         std::to_string(p.Address) + ": the value " + std::to_string(value) +
                                         " does not fit the field " + field + " and is written as 0.";
                if (formatsZero)
                    log::Info(text);
                else
                    log::Warning(text);
            };
            // The catalogue numbers some display models (383, 639) past the CCU Index's eight bits.
            put(p.CCUIndex, TDevPtrArray::kCCUIndex, "CCU Index", p.Display);
            put(p.Module, TDevPtrArray::kModule, "module");
            put(p.Address, TDevPtrArray::kAddress, "device address");
            put(p.OutputUsage, TDevPtrArray::kOutputUsage, "output usage");
            put(p.Profile, TDevPtrArray::kProfile, "profile");
            put(p.HeaderAddress, TDevPtrArray::kHeaderAddress, "header address");
            // The high half goes first, so the two writes together form one big-endian 64-bit
            // number.
            s.WriteU32(static_cast<std::uint32_t>(word >> 32));
            s.WriteU32(static_cast<std::uint32_t>(word));
            continue;
        }
        s.WriteU16(p.Key);
        if (version_ >= kProfileVersion) {
            // Usage 1 with profile 5 gives 69: the profile has the low six bits and the usage the
            // two above them.
            s.WriteU8(static_cast<std::uint8_t>(p.OutputUsage * 64 + p.Profile));
            s.WriteU8(static_cast<std::uint8_t>(p.CCUIndex));
        } else {
            // Build leaves profile and output usage at 0 for these versions, and the CCU Index has
            // both bytes to itself.
            s.WriteU16(static_cast<std::uint16_t>(p.CCUIndex));
        }
        s.WriteU32(p.HeaderAddress);
    }
}

}  // namespace qor::paneldb
