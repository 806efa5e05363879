// The keypad user-interface image KUI.bin.
#include "paneldb/access/KeypadUserInterface.h"

#include <sstream>
#include <stdexcept>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/PanelDisplayData.h"
#include "core/ProjectData.h"
#include "core/VersionCompatibility.h"
#include "core/market/DosTranslations.h"
#include "core/market/Languages.h"
#include "paneldb/cpuimage/UIConfigHeader.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FsError.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/VersionText.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

namespace {

// Produces the keypad interface image and swaps it in for the old file. BuildKuiImage takes its
// settings from the open project and creates a T_KUIStrm, whose constructor fixes the version
// text, opens the output and loads the data; WriteImage then serializes for one start address and
// commits. The version text is shared: it selects the image rows and, without its prefix, becomes
// the version number in the header. The progress callback is polled along the way, and a cancel
// travels up as a flag, then an empty optional, then false, so the commit is not reached.
constexpr std::int64_t kSingleLanguageLayoutMarket = 3;
constexpr std::int64_t kSingleLanguageLayout = 1;
constexpr std::int32_t kKeypadDataType = 18;
constexpr const char* kNoVersion = "00.00.00";
constexpr const char* kFirstVersion = "01.00.00";
constexpr char kVersionPrefix = 'K';

// A code page of 0 means that the language names none, so its texts are loaded with the default
// one.
std::int32_t LanguageCodePage(const core::TLanguage& language) {
    return language.CodePageID != 0 ? language.CodePageID : core::kDefaultCodePageID;
}

// "K02.01.00" becomes "02.01.00", and a text without the prefix passes unchanged. The empty test
// must come first, because front() on an empty string is undefined.
std::string WithoutPrefix(const std::string& versionText) {
    return !versionText.empty() && versionText.front() == kVersionPrefix ? versionText.substr(1)
                                                                         : versionText;
}

}  // namespace

std::string GetKuiVersionText(db::Session&) {
    // Without an open project there is no market to ask, so the lookup gets a mask with all 32
    // bits set.
    const std::int64_t mask = core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 0xFFFFFFFF;
    const std::string code =
        core::GetMVersionText(1, mask, "TAV_WORK", "Version", core::moduletype::kKeypadFamily, "PLAVEX");
    std::string version = core::TVersionControl().GetCompatibleVersion(
        core::moduletype::kKeypadFamily, 0, kKeypadDataType, core::moduletype::kKeypadFamily, code);
    // The comparison has to come before the prefix is added, since kNoVersion is written without
    // it.
    if (version == kNoVersion) version = kFirstVersion;
    return kVersionPrefix + version;
}

std::filesystem::path KuiImagePath(db::Session& session) {
    const std::string root = core::GetAliasPath("TAV", session);
    // Without a root there is no installation folder for WORK to lie in, so the lookup stops
    // before a path is built from an empty string.
    if (root.empty()) throw fs::FsError("no installation", "TAV");
    return fs::ResolveNoCase(fs::ResolvePathNoCase(root, "WORK"), kKuiFileName);
}

// The LGIDs come from the project, but the language objects come from its market. They are held as
// plain pointers, so what they point at must outlive the settings and the common data made from
// them.
KUISettings KUISettingsOf(const core::TProjectData& project) {
    const core::TMarketplace& market = project.Marketplace();
    return {.projectName = project.ProjectName,
            .marketName = market.MarketplaceName,
            .marketID = market.MarketplaceID,
            .bilingual = project.Bilingual,
            .primaryLGID = project.PrimaryLanguage.LGID,
            .secondaryLGID = project.SecondaryLanguage.LGID,
            .loid = project.LOID,
            .primary = market.PrimaryLanguage(),
            .secondary = market.SecondaryLanguage()};
}

// ------------------------------------------------------------------------------------ display data

T_KUIDisplayData::T_KUIDisplayData(std::int64_t layout, bool bilingual, const core::TLanguage& primary,
                                   const core::TLanguage* secondary, const std::string& versionText,
                                   const KuiProgress& progress, db::Session& session)
    : layout_(layout), bilingual_(bilingual && secondary != nullptr) {
    {
        db::Table translat("TAV_MLS", "TRANSLAT.DB", session);
        translat.SetReadOnly(true);
        translat.Open();
        // The texts must be loaded before the font step below, which remaps the filled tables.
        // Each language is read with its own code page; with one language secondaryTexts_ stays
        // empty.
        core::LoadDisplayTexts(primaryTexts_, translat, layout, primary.LGID, std::nullopt,
                               LanguageCodePage(primary), kKeypadTextsMsgType);
        if (bilingual_)
            core::LoadDisplayTexts(secondaryTexts_, translat, layout, secondary->LGID, std::nullopt,
                                   LanguageCodePage(*secondary), kKeypadTextsMsgType);
        translat.Close();
    }
    // One font, chosen by the primary language, serves both languages.
    fontTable_ = core::T_FontTable::Create(primary, kKeypadDisplayModel);
    constexpr std::int32_t kDoubleByte = 2;
    if (fontTable_->CharacterSize() == kDoubleByte) {
        std::vector<core::T_TextStringTable*> tables{&primaryTexts_};
        if (bilingual_) tables.push_back(&secondaryTexts_);
        // Both tables go through one call because they share the single translation_ that is
        // written to the image.
        fontTable_->RemapTextTables(tables, translation_);
    } else if (core::TDOSCodePage* dos = primary.DOSCodePage()) {
        // Without a code page or a map translation_ stays empty, and the image gets a translation
        // count of 0.
        if (std::unique_ptr<core::T_CharArray> map = dos->Translations()->BuildCharMap())
            translation_.AppendArray(map.get());
    }

    db::Query rows("TAV_MLS",
                   "SELECT \"Contents\" FROM \"UICFG.DB\" WHERE \"LOID\" = ?1 AND \"UI Version\" = ?2",
                   session);
    // The version text is bound with its K prefix, as the rows are stored under it.
    db::BindValues(rows, {layout, versionText});
    rows.Open();
    if (rows.IsEmpty())
        throw std::runtime_error("Error: Unable to locate UICFG data for \rLayout    = " +
                                 std::to_string(layout) + "\rKUIVersion = " + versionText);
    const std::int64_t count = rows.RecordCount();
    std::int64_t read = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        images_.push_back(std::make_unique<core::T_RELOCOBJ>(rows.Fields(0).AsBytes()));
        // The order of the tests matters: the row counter rises on each row, while the callback is
        // asked only on the rows picked for progress and only if one was given. A cancel leaves
        // images_ partly filled, so callers must check Cancelled() before using it.
        if (core::IsImageProgressRow(++read, count) && progress && progress()) {
            cancelled_ = true;
            break;
        }
    }
}

// The header only forward-declares T_RELOCOBJ, and a unique_ptr needs the complete type to destroy
// it, so the destructor is defined here. The same holds for the two other defaulted destructors
// below.
T_KUIDisplayData::~T_KUIDisplayData() = default;

// ------------------------------------------------------------------------------------ common data

T_KUICommonData::T_KUICommonData(const KUISettings& settings, const std::string& versionText,
                                 const KuiProgress& progress, db::Session& session)
    : primary_(settings.primary), secondary_(settings.secondary) {
    // The pointer is dereferenced when the display data are created, so a null has to be caught
    // before that.
    if (!primary_) throw std::runtime_error("The project has no primary language for the keypad texts.");
    if (settings.loid == kSingleLanguageLayoutMarket) {
        layout_ = kSingleLanguageLayout;
        bilingual_ = false;
    } else {
        layout_ = settings.loid;
        // Two equal LGIDs, say 2 and 2, give a one-language image even when the project is marked
        // bilingual.
        bilingual_ =
            settings.bilingual && settings.primaryLGID != settings.secondaryLGID && secondary_ != nullptr;
    }
    dataTypes_ = std::make_unique<core::T_UIDATATYPES>("TAV_MLS", session);
    // Layout and bilingual_ must be settled by now: they decide which rows are read and whether a
    // second language is passed on.
    displayData_ = std::make_unique<T_KUIDisplayData>(
        layout_, bilingual_, *primary_, bilingual_ ? secondary_ : nullptr, versionText, progress, session);
    // The callback is asked once more here, but only if reading the images was not already
    // cancelled.
    cancelled_ = displayData_->Cancelled() || (progress && progress());
}

T_KUICommonData::~T_KUICommonData() = default;

// ------------------------------------------------------------------------------------ image

T_KUIConfigHeader::T_KUIConfigHeader(const T_KUICommonData& commonData, const std::string& versionText,
                                     std::uint32_t start)
    : commonData_(commonData),
      version_(helper::VerToBCD(helper::VersionFormat(WithoutPrefix(versionText), 1, 3), 6)),
      start_(start) {}

std::optional<std::vector<std::uint8_t>> T_KUIConfigHeader::WriteToOutput(const KuiProgress& progress) const {
    // This is the last point where a cancel counts; past it the image is produced in full.
    if (progress && progress()) return std::nullopt;
    const T_KUIDisplayData& data = commonData_.DisplayData();
    constexpr std::int32_t kSingleByte = 1;
    // A translation of 128 words is counted as 256 for a single-byte font and as 128 for a
    // double-byte one. The count is stored in 16 bits, so the doubled value must stay below 65536.
    const std::int32_t words = data.Translation().GetCount();
    TUIConfigContent c;
    // The content holds pointers into the common data, which must therefore stay alive until
    // WriteUIConfiguration has returned.
    c.images = &data.Images();
    c.dataTypes = &commonData_.DataTypes();
    c.version = version_;
    c.bilingual = commonData_.Bilingual();
    c.language1 = PanelLanguageName(commonData_.PrimaryLanguage());
    c.language2 = PanelLanguageName(commonData_.SecondaryLanguage());
    c.fontTable = &data.FontTable();
    c.texts1 = &data.PrimaryTexts();
    c.texts2 = &data.SecondaryTexts();
    c.translation = &data.Translation();
    // The keypad reads the single-byte translation as bytes.
    c.translationCount =
        static_cast<std::uint16_t>(data.FontTable().CharacterSize() == kSingleByte ? 2 * words : words);
    // The image is assembled in memory first, so an exception during serialization comes before
    // anything is written to the file.
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    WriteUIConfiguration(c, start_, stream);
    const std::string bytes = stream.str();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// ------------------------------------------------------------------------------------ file

T_KUIStrm::T_KUIStrm(const KUISettings& settings, KuiProgress progress, db::Session& session)
    : progress_(std::move(progress)), versionText_(GetKuiVersionText(session)) {
    std::filesystem::path path;
    try {
        path = KuiImagePath(session);
        file_ = std::make_unique<fs::AtomicFile>(path);
    } catch (const std::exception& e) {
        log::Error(std::string("The keypad user-interface image cannot be created: ") + e.what());
        // The path is still empty when KuiImagePath itself raised; it is then put together only
        // for the message.
        if (path.empty())
            path = std::filesystem::path(core::GetAliasPath("TAV", session)) / "WORK" / kKuiFileName;
        throw std::runtime_error("Unable to proceed. The Tav is unable to create file: \r" + path.string());
    }
    // This stands outside the try block so that missing rows or a missing language keep their own
    // messages instead of being reported as a file error.
    commonData_ = std::make_unique<T_KUICommonData>(settings, versionText_, progress_, session);
}

T_KUIStrm::~T_KUIStrm() = default;

bool T_KUIStrm::WriteImage(std::uint32_t start) {
    // After a cancel the list of images may be incomplete and must not be serialized.
    if (commonData_->Cancelled()) return false;
    const auto bytes = T_KUIConfigHeader(*commonData_, versionText_, start).WriteToOutput(progress_);
    if (!bytes) return false;
    file_->Write(*bytes);
    file_->Commit();
    return true;
}

// False stands for a cancel only; failures leave as exceptions.
bool BuildKuiImage(std::uint32_t start, KuiProgress progress, db::Session& session) {
    T_KUIStrm image(KUISettingsOf(core::ProjectData()), std::move(progress), session);
    return image.WriteImage(start);
}

}  // namespace qor::paneldb
