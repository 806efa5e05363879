// The physical configuration section: strings, port bytes and card definitions.
#include "paneldb/cpuimage/PhysicalConfig.h"

#include "core/ProjectData.h"

namespace qor::paneldb {

namespace {

constexpr std::int32_t kOldCardCount = 25;
constexpr std::int32_t kCardCount = 20;
constexpr std::int64_t kFirstDialerValue = 2561;
constexpr std::int64_t kLastDialerValue = 2565;
constexpr std::int64_t kDialerValueBase = 2560;
constexpr std::uint8_t kComplianceBits = 0x31;
// A module value above this marks the CPU's own card, which reports whether the cabinet has a display.
constexpr std::int64_t kCpuCardValues = 0xFF00;
constexpr std::uint16_t kCpuDisplay = 0xFFFF;
constexpr std::string_view kNoModule = "None";
constexpr std::string_view kCpuDisplayType = "CCU DISPLAY";

// Both ends count, so a dialer's value less kDialerValueBase is 1 to 5, and the largest, 5 << 5 =
// 0xA0, still fits the flag byte.
bool IsDialer(std::int64_t ccuValue) { return ccuValue >= kFirstDialerValue && ccuValue <= kLastDialerValue; }

}  // namespace

std::int32_t CardDefinitionCount(std::int32_t cpuDbVersion) {
    return cpuDbVersion >= kCardFlagVersion ? kCardCount : kOldCardCount;
}

// Several inputs share a result: 4, 5 and 10 all give 4, so the port type cannot be recovered from
// the byte. Types outside the cases keep only their low eight bits.
std::uint8_t MapPortType(std::int64_t t) {
    switch (t) {
        case 5:
        case 6:
        case 7:
        case 10:
        case 11:
            return 4;
        case 8:
            return 5;
        case 9:
            return 6;
        case 12:
            return 1;
        default:
            return static_cast<std::uint8_t>(t & 0xFF);
    }
}

// ------------------------------------------------------------------------------------ card definitions

std::uint32_t TCardDefinitionList::Size() const {
    // Depends on the version alone, so the size is known before Build: 25 * 8 = 200 bytes below
    // kCardFlagVersion, 20 * 9 = 180 from it.
    const auto n = static_cast<std::uint32_t>(CardDefinitionCount(cpuDbVersion_));
    return cpuDbVersion_ >= kCardFlagVersion ? 9 * n : 8 * n;
}

// Works in passes whose order matters: modules fill their slots, displays are attached to them,
// leftover slots are marked empty, and string addresses are filled in last. The strings must
// already be arranged, as their addresses are copied here.
void TCardDefinitionList::Build(const TCfgStrTables& tables, const TCfgStrList& strings,
                                std::uint32_t address) {
    const std::int32_t n = CardDefinitionCount(cpuDbVersion_);
    address_ = address;
    // Each slot starts with rail address 0, which the later passes read as "not filled yet";
    // starting afresh also lets Build run again.
    definitions_.assign(static_cast<std::size_t>(n), TCardDefinition{});
    const bool withFlags = cpuDbVersion_ >= kCardFlagVersion;

    for (const TDovRow& row : tables.DovRows()) {
        if (row.functionFlag != "L" || row.dovType == kNoModule) continue;
        // Checked before the address is used as an index. With 20 definitions address 19 fits and
        // 20 stops the build, though the older table of 25 would take it.
        if (row.railAddress < 0 || row.railAddress >= n)
            throw ECfgStrError(
                "The module " + DescribeModule(row) + " cannot be configured: a cabinet's CPU " +
                "holds modules at the rail addresses 0 to " + std::to_string(n - 1) + " only.");
        TCardDefinition& d = definitions_[static_cast<std::size_t>(row.railAddress)];
        d.railAddress = row.railAddress;
        d.ccuValue = static_cast<std::uint16_t>(row.ccuValue);
        if (withFlags && IsDialer(row.ccuValue)) {
            const std::int64_t nfpa = tables.Reading().DialerCompliance(row.cabinet, row.slot).value_or(0);
            d.flags =
                static_cast<std::uint8_t>((row.ccuValue - kDialerValueBase) << 5 | (nfpa & kComplianceBits));
        }
    }

    const TDovRow* firstDisplay = nullptr;
    for (const TDovRow& row : tables.DovRows()) {
        if (row.functionFlag != "A") continue;
        // Taken before the next test, so the first "A" row counts even when its type is "None" or
        // the CPU display; the CPU card's display value below depends on it.
        if (!firstDisplay) firstDisplay = &row;
        if (row.dovType == kNoModule || row.dovType == kCpuDisplayType) continue;
        // A display whose module address holds no configured module has no card to tell.
        const std::int32_t module = row.railAddress - kDisplayAddressOffset;
        // Unfilled slots still hold address 0, so a search for module 0 matches several; stopping
        // at the first match picks slot 0.
        for (TCardDefinition& d : definitions_)
            if (d.railAddress == module) {
                d.displayValue = static_cast<std::uint16_t>(row.ccuValue);
                break;
            }
    }

    // Still at rail address 0: the card at address 0 and every address without a module.
    for (TCardDefinition& d : definitions_) {
        if (d.railAddress != 0) continue;
        // Only a slot at address 0 gets here, and 0xFF00 itself is not a CPU card, while 0xFF01
        // is. If the cabinet's first display row is "None", the value is 0 even when other
        // displays follow.
        if (d.ccuValue > kCpuCardValues)
            d.displayValue = firstDisplay && firstDisplay->dovType != kNoModule ? kCpuDisplay : 0;
        else if (d.ccuValue == 0)
            d.railAddress = TCardDefinition::kEmpty;
    }

    // Runs after the empty slots have become kEmpty; before that they would look up address 0 and
    // take the string of the module there. A slot without a string gets 0.
    for (TCardDefinition& d : definitions_) {
        const TCfgStrBase* s = strings.FindByAddress(d.railAddress);
        d.stringAddress = s ? s->address : 0;
    }
}

void TCardDefinitionList::WriteTo(TSectionStream& stream) const {
    for (const TCardDefinition& d : definitions_) {
        stream.WriteU16(d.displayValue);
        stream.WriteU16(d.ccuValue);
        stream.WriteU32(d.stringAddress);
    }
    // The flags follow as a block of their own after the last 8-byte definition, not inside each
    // one.
    if (cpuDbVersion_ >= kCardFlagVersion)
        for (const TCardDefinition& d : definitions_) stream.WriteU8(d.flags);
}

// ------------------------------------------------------------------------------------ section

TPhysicalCfg::TPhysicalCfg(std::uint32_t address, const TCfgStrSettings& settings, db::Session& session)
    : TPhysicalCfg(address, settings, nullptr, session) {}

TPhysicalCfg::TPhysicalCfg(std::uint32_t address, const TCfgStrSettings& settings,
                           std::shared_ptr<const TCfgStrProject> project, db::Session& session)
    : address_(address),
      settings_(settings),
      session_(session),
      project_(std::move(project)),
      cards_(settings.cpuDbVersion) {}

// Strings come first because the port bytes and cards lie behind them. With the section at 0x1000
// and 100 bytes of strings, the ports are at 0x1064 and the cards at 0x106A; from kCardFlagVersion
// the size is 100 + 6 + 180 = 286.
void TPhysicalCfg::Build() {
    // Without a shared project a new one is made for this call and not kept, so a repeated Build
    // reads again.
    const TCfgStrTables tables(settings_,
                               project_ ? project_ : std::make_shared<const TCfgStrProject>(session_));
    ports_ = {};
    ports_[0] = static_cast<std::uint8_t>(tables.Project().panelBaud & 0xFF);
    // A cabinet without port data keeps zeros in bytes 1 to 5; byte 0 comes from the project and
    // is set either way.
    if (const auto p = tables.Reading().Ports(settings_.cabinet)) {
        auto byte = [](std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
        ports_[1] = byte(p->railBaud);
        ports_[2] = MapPortType(p->port1Type);
        ports_[3] = byte(p->port1Baud);
        ports_[4] = MapPortType(p->port2Type);
        ports_[5] = byte(p->port2Baud);
    }
    strings_.Build(tables);
    strings_.Arrange(address_);
    cards_.Build(tables, strings_, PortBytesAddress() + static_cast<std::uint32_t>(ports_.size()));
    size_ = strings_.TotalLength() + static_cast<std::uint32_t>(ports_.size()) + cards_.Size();
}

// Must keep the order Build used for its addresses, or the string addresses in the cards would
// point to the wrong bytes.
void TPhysicalCfg::WriteTo(TSectionStream& stream) const {
    strings_.WriteTo(stream);
    stream.WriteBytes(ports_);
    cards_.WriteTo(stream);
}

std::uint32_t TPhysicalCfgSection::Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) {
    TCfgStrSettings settings;
    settings.cabinet = build.cabinet;
    settings.selector = build.physicalCfgSelector;
    settings.cpuDbVersion = build.cpuDbVersion;
    settings.lowBattery = build.lowBattery;
    // Without project data the edition and market mask keep the defaults of TCfgStrSettings.
    if (core::ProjectDataExists()) {
        settings.edition = core::ProjectData().EditionNumber;
        settings.marketKeyMask = core::ProjectData().MarketKeyMask();
    }
    db::Session& session = build.session ? *build.session : session_;
    // A run reads the project once for all its cabinets.
    std::shared_ptr<const TCfgStrProject> project;
    // The store keeps a shared pointer, and the copy taken here shares its ownership. Without a
    // store the pointer stays null and TPhysicalCfg makes its own project.
    if (build.runStore)
        project =
            build.runStore->GetOrMake<std::shared_ptr<const TCfgStrProject>>("physical configuration", [&] {
                return std::make_shared<std::shared_ptr<const TCfgStrProject>>(
                    std::make_shared<const TCfgStrProject>(session));
            });
    TPhysicalCfg cfg(address, settings, project, session);
    cfg.Build();
    cfg.WriteTo(stream);
    // Not the section's start: the strings' length is included, so this is valid only after Build.
    return cfg.PortBytesAddress();
}

}  // namespace qor::paneldb
