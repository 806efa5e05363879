// What the CPU image's data sections share.
#include "paneldb/cpuimage/DataSectionSupport.h"

#include <algorithm>
#include <cstdint>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/PanelDisplayData.h"
#include "core/ProjectData.h"
#include "core/VersionCompatibility.h"
#include "core/market/Languages.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

// Gives the data sections their common means: texts in the code page of the project's language,
// sets of cabinets as bits, files and version folders of the installation, and sections whose
// bytes are made once and reused. A text encoder settles code page, writing direction and font
// layout when constructed, and each later encoding relies on them. Settings that cannot be read
// fall back to defaults, while a lacking root folder or library file raises an error.
int InstallationEdition() { return core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0; }

void ThrowNoProjectParameters() { throw db::EDatabaseError("PV_PROJ.DB", "the project has no parameters"); }

bool TableExists(std::string_view alias, std::string_view table, db::Session& session) {
    return db::Table(alias, table, session).Exists();
}

// Members count from 0, so cabinet 1 is member 0 and the message adds one back. A shift by 64 or
// more would be undefined, hence the range check first; adding a member twice changes nothing.
void TCabinetBits::Add(int member) {
    if (member < 0 || member > 63)
        throw ECpuLayoutError(what_ + ": cabinet " + std::to_string(member + 1) +
                              " has no place in a set of 64 cabinets");
    bits_ |= std::uint64_t{1} << member;
}

// Highest byte first: member 0 gives 0x01 in the last byte, member 8 gives 0x01 in the one before,
// member 63 gives 0x80 in the first.
std::array<std::uint8_t, 8> TCabinetBits::Bytes() const {
    std::array<std::uint8_t, 8> b{};
    for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits_ >> (56 - 8 * i));
    return b;
}

// Each table is tested before it is queried, so a missing table or row leaves the language IDs and
// code page at 0 rather than stopping the build.
TPanelTexts::TPanelTexts(const TCpuBuild& build, db::Session& session) {
    std::int64_t primary = 0, secondary = 0;
    if (TableExists("TAV_WORK", "PV_PROJ.DB", session)) {
        db::Query q("TAV_WORK", "SELECT \"Primary LGID\", \"Secondary LGID\" FROM \"PV_PROJ.DB\" LIMIT 1",
                    session);
        q.Open();
        if (!q.IsEmpty()) {
            primary = q.Fields(0).AsInteger();
            secondary = q.Fields(1).AsInteger();
        }
    }
    std::int64_t codePage = 0;
    if (TableExists("TAV_MLS", "LANGINFO.DB", session)) {
        db::Query q("TAV_MLS", "SELECT \"CodePage\" FROM \"LANGINFO.DB\" WHERE \"LGID\" = ?1", session);
        q.SetParam(1, primary);
        q.Open();
        if (!q.IsEmpty()) codePage = q.Fields(0).AsInteger();
    }
    // Only the primary language decides the code page; 0 or less selects the default.
    codePage_ = helper::IconvCodePageName(
        static_cast<unsigned>(codePage > 0 ? codePage : std::int64_t{core::kDefaultCodePageID}));
    if (TableExists("TAV_GLOBAL", "FONT.DB", session)) {
        db::Query q("TAV_GLOBAL", "SELECT \"BiDi\" FROM \"FONT.DB\" WHERE \"LGID\" IN (?1, ?2)", session);
        db::BindValues(q, {primary, secondary});
        q.Open();
        // One right-to-left language of the two is enough.
        for (q.First(); !q.Eof(); q.Next()) rightToLeft_ = rightToLeft_ || q.Fields(0).AsBoolean();
    }
    // The layout is a plain pointer into the common data, which must outlive this object; below
    // version 0x8100 it is not set here.
    if (build.cpuDbVersion >= kUserInterfaceVersion && build.commonData &&
        !build.commonData->DisplayDataList().empty())
        layout_ = build.commonData->DisplayDataList().front().get();
}

std::string TPanelTexts::Encode(std::string_view utf8, bool remap) {
    // Every code page the panels use keeps ASCII as it is; only other text needs the converter.
    std::string bytes =
        helper::IsAsciiText(utf8) ? std::string(utf8) : helper::EncodeToCodePage(utf8, codePage_);
    // Remapping works on the encoded bytes, so it follows the conversion; without a layout the
    // remap flag has no effect.
    if (remap && layout_) layout_->MutableFontTable().RemapText(bytes, layout_->MutableUsedChars());
    return bytes;
}

// Fitting takes the UTF-8 text and the code page, so it has to come before encoding and remapping.
std::string TPanelTexts::Encode(std::string_view utf8, std::size_t size, bool remap) {
    return Encode(helper::FitText(utf8, size, codePage_), remap);
}

// The bytes are kept under section name and CPU database version, for example 33540 for 0x8304, so
// cabinets of one version share them. Make must therefore depend on nothing else that differs
// between cabinets, and two sections must not share a name. The address goes unused: the content
// cannot hold panel addresses of its own place.
std::uint32_t TCabinetIndependentSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    std::shared_ptr<std::vector<std::uint8_t>> own;
    const auto& bytes = RunValue<std::vector<std::uint8_t>>(
        build, "data section " + name_ + " " + std::to_string(build.cpuDbVersion),
        [&] {
            db::Session& session = SessionOf(build);
            db::ReadScope reads(session);
            // A stream of its own, so offsets seen by Make start at the section, not at the image.
            TSectionStream made;
            Make(build, session, made);
            return std::make_shared<std::vector<std::uint8_t>>(made.Bytes());
        },
        own);
    stream.WriteBytes(bytes);
    return 0;
}

// Cuts at size bytes or fills up with zeros: "ABC" in 5 gives 41 42 43 00 00. A text that fills
// the field has no closing zero.
std::vector<std::uint8_t> FixedText(std::string_view text, std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    std::copy_n(text.begin(), std::min(size, text.size()), b.begin());
    return b;
}

std::filesystem::path InstallationRoot(db::Session& session) {
    const std::string root = core::GetAliasPath("TAV", session);
    if (root.empty()) throw fs::FsError("The installation has no root folder", "TAV");
    return root;
}

std::vector<std::uint8_t> ReadLibraryFile(db::Session& session, std::string_view relative) {
    const std::filesystem::path file = fs::ResolvePathNoCase(InstallationRoot(session), relative);
    // A folder of that name is refused like a missing file.
    if (!std::filesystem::is_regular_file(file)) throw fs::FsError("Cannot open the library file", file);
    return fs::ReadFileBytes(file);
}

// Looks up the cabinet's CPU code version first, then the version of the data type that goes with
// it. With no project open the market mask has all 32 bits set.
std::string CpuDataVersionFolder(int cabinet, int dataType) {
    const std::int64_t mask = core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 0xFFFFFFFF;
    const std::string code =
        core::GetMVersionText(cabinet, mask, "TAV_WORK", "Version", core::moduletype::kCpuFamily, "CCU");
    const std::string version = core::TVersionControl().GetCompatibleVersion(
        core::moduletype::kCpuFamily, 0, dataType, core::moduletype::kCpuFamily, code);
    return helper::VersionFormat(version, 1, 2);
}

}  // namespace qor::paneldb
