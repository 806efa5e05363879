// The directory of a cabinet's CPU image: section layout, addresses and header.
#include "paneldb/cpuimage/MainDirectory.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BuildInfo.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/Preferences.h"
#include "core/SharedTableFields.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FsError.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/ByteOrder.h"
#include "platform/helper/TextRoutines.h"
#include "platform/helper/VersionText.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::paneldb {

namespace cabinetfield = core::cabinetfield;
namespace asmfield = core::asmfield;

namespace {

// The newer header is the older one plus the two port bytes at offsets 154 and 155; all earlier
// offsets are the same in both.
constexpr std::size_t kOldHeaderSize = 154;
constexpr std::size_t kNewHeaderSize = 156;
// Stands in for an empty version text in an existing audio row. A cabinet without an audio row
// gets 0 in the header instead.
constexpr const char* kDefaultAudioVersion = "01.00.00";

// Six digits of a dotted version text as packed BCD.
std::uint32_t VersionBcd(std::string_view text) {
    // The dots go first so that only digits are converted: "01.02.03" is passed on as "010203".
    return helper::VerToBCD(helper::RemoveSubStrings(text, "."), 6);
}

}  // namespace

// What the directories of every cabinet read alike, read once for all of them: the project's market
// definition, settings and version, each cabinet's row, audio version and loop controllers' versions, and
// the base address of each CPU code version. A run of the image builder keeps one for all its cabinets;
// a directory built alone reads its own.
struct TDirectoryRunValues {
    // The constructor fills this by position from a braced list, so the member order must match
    // that list. Swapping the two port types would still compile and exchange their values.
    struct Cabinet {
        std::string ccuVersion;
        bool accessLevelOverride = false;
        std::int64_t port1Type = 0, port2Type = 0;
    };
    // Null until Marketplace() is first called.
    std::unique_ptr<core::TMarketPlaceDefinition> marketplace;
    bool lowBattery = false;
    // Tells a missing project row from a project whose version converts to 0. Without a row, the
    // header and the build context keep their initial project values.
    bool haveProject = false;
    std::uint32_t projectVersion = 0;
    bool ccAccessLevelOverride = false;
    std::map<int, Cabinet> cabinets;
    std::map<int, std::uint32_t> audioVersions;
    // Each list is capped while it is read, and ReadHeaderValues relies on that cap when it copies
    // the list into the header's fixed array.
    std::map<int, std::vector<std::uint32_t>> loopControllerVersions;
    std::map<std::string, std::uint32_t> baseAddresses;  // by CPU code version
    // The largest image of the run so far: the next image's room, so it is not copied while it grows.
    std::size_t largestImage = 0;

    explicit TDirectoryRunValues(db::Session& session);
    std::uint32_t BaseAddress(int cabinet);
    // Loaded when first asked for: only once an image's file could be created.
    core::TMarketPlaceDefinition& Marketplace();
};

// The definition is loaded into a local and kept only afterwards. If loading throws, the member
// stays null and the next call starts afresh instead of returning a half-loaded definition.
core::TMarketPlaceDefinition& TDirectoryRunValues::Marketplace() {
    if (!marketplace) {
        auto loaded = core::TMarketPlaceDefinition::CreateDefault();
        loaded->LoadForProject();
        marketplace = std::move(loaded);
    }
    return *marketplace;
}

// Each table lives in its own block, so it is gone before the next one is opened. A table that
// does not exist leaves its map or values at their defaults, which the lookups for each cabinet
// later allow for.
TDirectoryRunValues::TDirectoryRunValues(db::Session& session) {
    lowBattery = core::TPreference(session).GetBoolPreference("LowBattery");
    db::ReadScope reads(session);
    {
        // Rows are assigned by cabinet number, so if a number occurs twice the last row wins,
        // unlike the audio versions below, where the first one stays.
        db::Table cabinetRows("TAV_WORK", "CABINET.DB", session);
        if (cabinetRows.OpenReadOnlyIfExists())
            for (cabinetRows.First(); !cabinetRows.Eof(); cabinetRows.Next())
                cabinets[static_cast<int>(
                    cabinetRows.FieldByName(cabinetfield::kCabinetNumber).AsInteger())] = {
                    cabinetRows.FieldByName(cabinetfield::kCcuCodeVersion).AsString(),
                    cabinetRows.FieldByName(cabinetfield::kAccessLevelOverride).AsBoolean(),
                    cabinetRows.FieldByName(cabinetfield::kPort1Type).AsInteger(),
                    cabinetRows.FieldByName(cabinetfield::kPort2Type).AsInteger()};
    }
    {
        // The first row of each cabinet in key order.
        db::Table audio("TAV_WORK", "ASM.DB", session);
        if (audio.OpenReadOnlyIfExists())
            for (audio.First(); !audio.Eof(); audio.Next()) {
                const std::string text = audio.FieldByName(asmfield::kAudioDBVersion).AsString();
                // try_emplace leaves an existing entry alone, which is what keeps the first row.
                audioVersions.try_emplace(
                    static_cast<int>(audio.FieldByName(asmfield::kCabinetNumber).AsInteger()),
                    VersionBcd(text.empty() ? kDefaultAudioVersion : text));
            }
    }
    {
        // The loop controllers without hardwired outputs, in key order, at most the header's places.
        db::Table lpc("TAV_WORK", "LPC.DB", session);
        // The filter is in place before the table is opened, so the walk below meets only matching
        // rows and the others use up none of a cabinet's places.
        lpc.SetFilter("[Hardwired Outputs] = 'FALSE'");
        lpc.SetFiltered(true);
        if (lpc.OpenReadOnlyIfExists())
            for (lpc.First(); !lpc.Eof(); lpc.Next()) {
                auto& versions =
                    loopControllerVersions[static_cast<int>(lpc.FieldByName("Cabinet Number").AsInteger())];
                // Further controllers are passed over without an error. Dropping this limit would
                // let the later copy run past the end of the header's array.
                if (versions.size() < static_cast<std::size_t>(kLoopControllerVersions))
                    versions.push_back(VersionBcd(lpc.FieldByName("Version").AsString()));
            }
    }
    {
        db::Table project("TAV_WORK", "PV_PROJ.DB", session);
        if (project.OpenReadOnlyIfExists()) {
            // Only the first project row counts.
            project.First();
            if (!project.Eof()) {
                haveProject = true;
                projectVersion = VersionBcd(project.FieldByName("Version Number").AsString());
                // FindField is used because the column may be absent from the table; the override
                // then stays false.
                if (auto* f = project.FindField("CC Access Level Override"))
                    ccAccessLevelOverride = f->AsBoolean();
            }
        }
    }
}

// The address is looked up through one cabinet but kept by version, so cabinets with the same
// version share the first one's result. Only the first eight characters form the key: "03.01.02a"
// and "03.01.02b" count as one version. Cabinets without a row share the empty key.
std::uint32_t TDirectoryRunValues::BaseAddress(int cabinet) {
    auto row = cabinets.find(cabinet);
    const std::string version = row == cabinets.end() ? std::string() : row->second.ccuVersion.substr(0, 8);
    auto it = baseAddresses.find(version);
    if (it == baseAddresses.end())
        it = baseAddresses
                 .emplace(version,
                          static_cast<std::uint32_t>(core::GetMVersionNumber(
                              cabinet, "TAV_WORK", "CCU", "Base Address", core::moduletype::kCpuFamily)))
                 .first;
    return it->second;
}

// BuildSections reserves this many bytes and Bytes() fills as many. Both must use the same
// version, or the header would overlap the first section or leave a gap before it.
std::size_t HeaderSize(std::int32_t cpuDbVersion) {
    return cpuDbVersion >= kPortTypeVersion ? kNewHeaderSize : kOldHeaderSize;
}

// The buffer starts as zeros and fields are put at fixed offsets, so places no field covers, such
// as 72..75, 90..91 and 100..103, go out as zero. The offsets are part of the image format; a new
// field must not move the others.
std::vector<std::uint8_t> TDirectoryHeader::Bytes(std::int32_t version) const {
    std::vector<std::uint8_t> b(HeaderSize(version), 0);
    auto u32 = [&](std::size_t at, std::uint32_t v) { helper::PutU32BE(b, at, v); };
    auto u16 = [&](std::size_t at, std::uint16_t v) { helper::PutU16BE(b, at, v); };
    u32(0, programVersion);
    u32(4, audioVersion);
    // Offsets 8 to 27 hold five versions of four bytes; a sixth would run into the project version
    // at 28.
    for (std::size_t i = 0; i < dlcVersions.size(); ++i) u32(8 + 4 * i, dlcVersions[i]);
    u32(28, projectVersion);
    u32(kBuildStampOffset, buildStamp);
    u32(36, buildDate);
    u32(40, labelsAddress);
    u32(44, portBytesAddress);
    u32(48, topologyAddress);
    u32(52, marketplaceAddress);
    u32(56, globalDataAddress);
    u32(60, localDataAddress);
    u32(64, devicePointerAddress);
    u32(68, timeControlsAddress);
    u32(76, sourceCodeAddress);
    u32(80, secondCodeAddress);
    // The flag takes two bytes, which is why the font address after it starts at 86 and not on a
    // multiple of four.
    u16(84, fontFlag);
    u32(86, fontAddress);
    u32(92, statusAddress);
    u32(96, contactAddress);
    u32(104, routingAddress);
    u16(108, cpuDbVersion);
    // Offsets 110 to 149 have room for ten versions before the gateway address at 150.
    for (std::size_t i = 0; i < slcVersions.size(); ++i) u32(110 + 4 * i, slcVersions[i]);
    u32(150, gatewayAddress);
    // The condition must match HeaderSize: in the older header these two offsets lie beyond the
    // end of the buffer.
    if (version >= kPortTypeVersion) {
        b[154] = port1Gateway;
        b[155] = port2Gateway;
    }
    return b;
}

// Prepares the build context and creates the file, but builds nothing yet. When the file cannot be
// created the user is told and the object is still constructed, with file_ null; BuildSections and
// WriteHeader then throw.
TMainDirectory::TMainDirectory(int cabinet, std::string uiVersion, std::int32_t cpuDbVersion,
                               const TCpuSectionSet& sections, Options options)
    : cabinet_(cabinet),
      sections_(sections),
      options_(std::move(options)),
      session_(options_.session ? *options_.session : db::Session::Default()) {
    build_.cabinet = cabinet;
    build_.cpuDbVersion = cpuDbVersion;
    build_.uiVersion = std::move(uiVersion);
    build_.progress = options_.progress;
    build_.runStore = options_.runStore;
    build_.session = &session_;
    // With a run store the values belong to the store and are made by the first directory that
    // asks, so the store must outlive this object. Without one, ownValues_ keeps them and values_
    // merely points there.
    if (options_.runStore) {
        values_ = &options_.runStore->GetOrMake<TDirectoryRunValues>(
            "directory values", [&] { return std::make_shared<TDirectoryRunValues>(session_); });
    } else {
        ownValues_ = std::make_unique<TDirectoryRunValues>(session_);
        values_ = ownValues_.get();
    }
    build_.lowBattery = values_->lowBattery;
    // Needed before any section runs, since RunSection adds it to the stream offset to form each
    // address.
    build_.baseAddress = values_->BaseAddress(cabinet);

    // Declared outside the try so that the message can name the file. It is still empty there if
    // the failure came before the path was known.
    std::filesystem::path path;
    try {
        // A missing alias is thrown as an error so that it takes the same way out as a file that
        // cannot be created.
        if (core::GetAliasPath("TAV", session_).empty()) throw fs::FsError("no installation", "TAV");
        path = CabinetImagePath(cabinet, session_);
        file_ = std::make_unique<fs::AtomicFile>(path);
    } catch (const std::exception& e) {
        log::Error(std::string("A cabinet image cannot be created: ") + e.what());
        ui::Prompt().MessageDlg("Unable to proceed. The Tav is unable to create file: \r" + path.string(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
        // The marketplace definition is not loaded and the masks below are not set on this path.
        return;
    }

    core::TMarketPlaceDefinition& market = values_->Marketplace();
    build_.marketplace = &market;
    build_.binMask74 = market.GetTypeBinMask(74);
    build_.binMask30 = market.GetTypeBinMask(30);
    build_.binMask12 = market.GetTypeBinMask(12);
    build_.binMask31 = market.GetTypeBinMask(31);
    // The union of two types' masks: 0x01 and 0x04 would give 0x05.
    build_.binMask12or127 = static_cast<std::uint8_t>(build_.binMask12 | market.GetTypeBinMask(127));
    // Group and index are packed into one number, eight indices to a group: group 2, index 3 gives
    // 19.
    build_.physicalCfgSelector = market.GetPhysicalCfgGroup() * 8 + market.GetPhysicalCfgIndex();
}

// Defined here because destroying ownValues_ needs the full definition of TDirectoryRunValues,
// which this source file holds.
TMainDirectory::~TMainDirectory() = default;

// Ownership passes to the caller and file_ becomes null, so this belongs after WriteHeader; a
// later build or header write on this object throws.
std::unique_ptr<fs::AtomicFile> TMainDirectory::TakeFile() { return std::move(file_); }

// Fills the header fields that do not depend on section addresses, and also the override flags in
// build_. It must run before the first section, because builders receive build_.
void TMainDirectory::ReadHeaderValues() {
    const std::string program = options_.programVersion.empty()
                                    ? core::NormalizeVersionText(core::kFileVersion)
                                    : options_.programVersion;
    header_.programVersion = helper::VerToBCD(helper::VersionFormat(program, 1, 3), 6);

    const TDirectoryRunValues& v = *values_;
    auto audio = v.audioVersions.find(cabinet_);
    // No audio row means version 0, not the default version, which is for rows with an empty text.
    header_.audioVersion = audio == v.audioVersions.end() ? 0 : audio->second;
    if (auto loops = v.loopControllerVersions.find(cabinet_); loops != v.loopControllerVersions.end())
        std::copy(loops->second.begin(), loops->second.end(), header_.slcVersions.begin());
    if (v.haveProject) {
        header_.projectVersion = v.projectVersion;
        build_.ccAccessLevelOverride = v.ccAccessLevelOverride;
    }

    // A clock given in the options replaces the system time, which makes the build date
    // repeatable.
    const db::TimeStamp now = options_.now ? options_.now() : db::TimeStamp::Now();
    char date[16];
    // Month, day and two-digit year: 7 March 2024 gives "030724".
    std::snprintf(date, sizeof date, "%02d%02d%02d", now.date.month, now.date.day, now.date.year % 100);
    header_.buildDate = helper::VerToBCD(date, 6);
    header_.buildStamp = 0;

    // A cabinet without a row keeps the initial override and port values.
    if (auto row = v.cabinets.find(cabinet_); row != v.cabinets.end()) {
        build_.accessLevelOverride = row->second.accessLevelOverride;
        header_.port1Gateway = row->second.port1Type == kGatewayPortType ? 1 : 0;
        header_.port2Gateway = row->second.port2Type == kGatewayPortType ? 1 : 0;
    }
}

// Appends one section and records its address and size. The returned value is the builder's own:
// an address inside the section for those that have one to report, which is not the section's
// start kept in addresses_.
std::uint32_t TMainDirectory::RunSection(CpuSection section) {
    ICpuSection* builder = sections_.Find(section);
    if (!builder)
        throw std::logic_error("The CPU image section " + std::string(SectionName(section)) +
                               " has no builder.");
    stream_.SeekToEnd();
    const std::size_t start = stream_.Size();
    // With a base address of 0x10000 and a 156-byte header, the first section starts at 0x1009C.
    const auto address = static_cast<std::uint32_t>(build_.baseAddress + start);
    const std::uint32_t inner = builder->Build(build_, address, stream_);
    // A builder may leave the position elsewhere, for instance after going back to fill in a
    // value. The size is taken from the growth of the stream, not from the position.
    stream_.SeekToEnd();
    addresses_[static_cast<int>(section)] = address;
    sizes_[static_cast<int>(section)] = static_cast<std::uint32_t>(stream_.Size() - start);
    return inner;
}

// Runs the sections in the order they lie in the image and collects their addresses for the
// header. The order is part of the result: several addresses below are sums of earlier sizes, so a
// section moved or inserted there would make them wrong.
void TMainDirectory::BuildSections(const core::T_UICommonData* commonData) {
    if (!file_) throw std::logic_error("The cabinet image was not created.");
    const std::int32_t version = build_.cpuDbVersion;
    Step();
    build_.commonData = commonData;
    ReadHeaderValues();
    Step();

    stream_.Reserve(values_->largestImage);
    stream_.Seek(0);
    // Zeros hold the header's place, because its addresses are known only after the sections are
    // built. WriteHeader later overwrites exactly these bytes.
    stream_.WriteZeros(HeaderSize(version));
    header_.labelsAddress = build_.baseAddress + static_cast<std::uint32_t>(HeaderSize(version));
    RunSection(CpuSection::Labels);
    Step();
    // The header wants the address the builder returns here, not the start of the section; the
    // same goes for the device pointers of the responses section below.
    header_.portBytesAddress = RunSection(CpuSection::PhysicalConfiguration);
    Step();
    RunSection(CpuSection::Topology);
    header_.topologyAddress = SectionAddress(CpuSection::Topology);
    RunSection(CpuSection::Marketplace);
    header_.marketplaceAddress = SectionAddress(CpuSection::Marketplace);
    RunSection(CpuSection::GlobalData);
    header_.globalDataAddress = SectionAddress(CpuSection::GlobalData);
    Step();
    RunSection(CpuSection::LocalData);
    header_.localDataAddress = SectionAddress(CpuSection::LocalData);
    Step();
    header_.devicePointerAddress = RunSection(CpuSection::Responses);
    Step();
    RunSection(CpuSection::TimeControls);
    header_.timeControlsAddress = SectionAddress(CpuSection::TimeControls);
    Step();
    const std::uint32_t secondCode = RunSection(CpuSection::SourceCode);
    // An empty section still has an address, that of whatever follows it. Both code addresses are
    // therefore set to 0 when there is no code.
    const bool noCode = SectionSize(CpuSection::SourceCode) == 0;
    header_.sourceCodeAddress = noCode ? 0 : SectionAddress(CpuSection::SourceCode);
    header_.secondCodeAddress = noCode ? 0 : secondCode;
    Step();

    stream_.SeekToEnd();
    // Pads the stream to a multiple of four, so 1001 bytes get three zeros. It is the offset in
    // the image that is aligned, not the sum with the base address.
    stream_.WriteZeros(helper::SetToDWORDBoundary(stream_.Size()) - stream_.Size());
    // Taken after the padding and before the section runs, so it equals the section's own address.
    header_.fontAddress = build_.baseAddress + static_cast<std::uint32_t>(stream_.Size());
    const bool newLayout = version >= kUserInterfaceVersion;
    const CpuSection fontSection = newLayout ? CpuSection::UserInterfaceConfiguration : CpuSection::FontText;
    RunSection(fontSection);
    // Read after the font section has run, since the builder is handed build_ and can set the flag
    // there.
    header_.fontFlag = newLayout ? 0 : build_.fontFlag;
    Step();
    // These stay 0 in the older layout, so the status, contact and routing addresses coincide. A
    // font section of 100 bytes at 0x2000 puts all three at 0x2064.
    std::uint32_t statusSize = 0, contactSize = 0;
    if (newLayout) {
        RunSection(CpuSection::StatusProfiles);
        RunSection(CpuSection::ContactStates);
        statusSize = SectionSize(CpuSection::StatusProfiles);
        contactSize = SectionSize(CpuSection::ContactStates);
    }
    // Each address from here on is the previous one plus the previous size. This holds only while
    // the sections follow each other without padding, in just this order.
    header_.statusAddress = header_.fontAddress + SectionSize(fontSection);
    header_.contactAddress = header_.statusAddress + statusSize;
    // Only the newer layout has this step's sections, and only its cabinets are planned a step for it.
    if (newLayout) Step();
    header_.routingAddress = header_.contactAddress + contactSize;
    RunSection(CpuSection::RoutingPatterns);
    Step();
    header_.gatewayAddress = header_.routingAddress + SectionSize(CpuSection::RoutingPatterns);
    RunSection(CpuSection::GatewayPorts);
    Step();
    // The header has two bytes for the version, hence the narrowing; the sections were built with
    // the full number.
    header_.cpuDbVersion = static_cast<std::uint16_t>(version);
}

// Must follow BuildSections, which supplies the addresses and reserves the room at the front.
// Writing at position 0 replaces the reserved zeros and leaves the sections as they are.
void TMainDirectory::WriteHeader() {
    if (!file_) throw std::logic_error("The cabinet image was not created.");
    const auto bytes = header_.Bytes(build_.cpuDbVersion);
    stream_.Seek(0);
    stream_.WriteBytes(bytes);
    stream_.SeekToEnd();
    // The complete image goes to the file in this one write; until now it existed only in the
    // stream.
    file_->Write(stream_.Bytes());
    // Kept in the run's shared values, so the next cabinet can reserve this much before it starts.
    values_->largestImage = std::max(values_->largestImage, stream_.Size());
}

}  // namespace qor::paneldb
