/*
 * Keeps the settings of the open project in one global object and fills them from the project's
 * and the installation's tables. LoadFromProject reads in a fixed order, because later steps use
 * earlier results: the language numbers select names and fonts, the market name leads to the
 * device bit and the reference data, and the project name and version find the revision. The
 * marketplace is replaced as a whole, so a reference obtained from it earlier does not survive a
 * load of another market. Changing the time-synchronisation port updates both this object and the
 * project's table.
 */
#include "core/ProjectData.h"

#include <stdexcept>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// Owns the instance; the references given out by CreateProjectData and ProjectData end with
// FreeProjectData.
std::unique_ptr<TProjectData> globalInstance;

// Changes a to z only. The bytes of other UTF-8 characters lie outside that range and pass through
// unchanged.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::int32_t Int32(db::Field& field) { return static_cast<std::int32_t>(field.AsInteger()); }

// A table of an installation or project directory, opened read-only.
std::unique_ptr<db::Table> OpenReadOnly(const std::filesystem::path& dir, const char* name) {
    auto t = std::make_unique<db::Table>(dir.string(), name);
    t->SetReadOnly(true);
    t->Open();
    return t;
}

}  // namespace

bool TProjectData::IsTimeNeutralPortType(std::int32_t portType) {
    return portType == 4 || portType == 5 || portType == 7 || portType == 10 || portType == 11;
}

TProjectData::TProjectData() : marketplace_(std::make_unique<TMarketplace>()) {
    EditionNumber = 0;
    Clear();
}

TProjectData::~TProjectData() = default;

void TProjectData::Clear() {
    // Goes through the setter so that the bit and the key mask derived from it are reset together.
    SetDeviceBit(1);
    AllowSoftShort = false;
    LOID = 0;
    Bilingual = false;
    Modified = false;
    CompileRequired = false;
    PrecompileRequired = true;
    ConversionFlag = false;
    AutoTroubleZones = false;
    PostCommTimeCheck = false;
    MarketOption = false;
    ProjectName.clear();
    VersionNumber.clear();
    ProjectDir.clear();
    Password.clear();
    TimeZoneName.clear();
    SystemTimeSource = 0;
    FeedbackResponse = 10;
    TimeZoneBias = 0;
    TimePortAddress = 0;
    IgnoreTimeDifference = 10;
    Revision = 1;
    TimeDifferenceFound = false;
    SkipTimeSynch = false;
}

void TProjectData::SetDeviceBit(std::int32_t bit) {
    if (bit <= 0) bit = 1;
    deviceBit_ = bit;
    // Bit 3 gives mask 4, and bit 33 wraps round to mask 1. The modulo keeps the shift below 32,
    // beyond which it would be undefined for a 32-bit value.
    marketKeyMask_ = 1u << static_cast<unsigned>((bit - 1) % 32);
}

// The new marketplace takes the old one's place before Load runs, so an exception from Load does
// not bring the old one back. PrimaryLanguage and SecondaryLanguage must already hold the LGIDs of
// the project, since they are handed on here.
void TProjectData::LoadMarketplace(std::int32_t marketID) {
    marketplace_ = std::make_unique<TMarketplace>();
    marketplace_->MarketplaceID = marketID == 0 ? 1 : marketID;
    marketplace_->Load();
    marketplace_->SetPrimaryLanguage(PrimaryLanguage.LGID);
    marketplace_->SetSecondaryLanguage(SecondaryLanguage.LGID);
}

void TProjectData::FreeCollections() { marketplace_ = std::make_unique<TMarketplace>(); }

void TProjectData::LoadFromProject(const std::filesystem::path& rootDir,
                                   const std::filesystem::path& projectDir, bool reportMissing) {
    if (!std::filesystem::exists(fs::ResolveNoCase(projectDir, "PV_PROJ.DB"))) return;
    const std::filesystem::path globalDir = fs::ResolveNoCase(rootDir, "GLOBAL");

    std::string marketName;
    {
        // Opened before any setting is assigned, so if this table is missing the exception leaves
        // the settings as they were.
        auto langInfo = OpenReadOnly(fs::ResolvePathNoCase(rootDir, "GLOBAL/TEXT/MLS"), "LANGINFO.DB");
        // The settings kept here are read alone: the row's other fields may hold far more. A field the
        // table lacks is refused as a look at it by name is.
        static const char* const kKept[] = {
            "Market Place Name",    "Bilingual",           "Primary LGID",     "Secondary LGID",
            "Project Name",         "Version Number",      "SystemTimeSource", "PostCommTimeCheck",
            "IgnoreTimeDifference", "FeedbackResponse",    "TimePortAddress",  "TimeZoneName",
            "TimeZoneBias",         "Allow DB Conversion", "VunTestTime",      "OtherOptions"};
        std::string fields, order;
        std::string table;
        {
            auto parameters = OpenReadOnly(projectDir, "PV_PROJ.DB");
            // FieldByName raises for a field the table lacks, which happens here before the first
            // setting changes. The query then uses the field name as the table itself spells it.
            for (const char* name : kKept)
                fields +=
                    (fields.empty() ? "" : ", ") + db::QuoteIdent(parameters->FieldByName(name).FieldName());
            // The primary key fields come first and rowid last, so LIMIT 1 picks the first row in
            // key order, or the first by rowid if the table has no primary key.
            for (const std::string& key : parameters->Def().primaryKey) order += db::QuoteIdent(key) + ", ";
            table = parameters->FilePath().filename().string();
        }
        db::Query project(projectDir.string(), "SELECT " + fields + " FROM " + db::QuoteIdent(table) +
                                                   " ORDER BY " + order + "rowid LIMIT 1");
        project.Open();
        // A parameter table without its row is a project without parameters: nothing to take.
        if (project.Eof()) return;
        marketName = project.FieldByName("Market Place Name").AsString();
        Bilingual = project.FieldByName("Bilingual").AsBoolean();
        PrimaryLanguage.LGID = Int32(project.FieldByName("Primary LGID"));
        SecondaryLanguage.LGID = Int32(project.FieldByName("Secondary LGID"));
        // The upper-case form is also what the PROJECT.DB lookup at the end and the filter in
        // ConfirmTimePortChange search for.
        ProjectName = Upper(project.FieldByName("Project Name").AsString());
        VersionNumber = project.FieldByName("Version Number").AsString();
        SystemTimeSource = static_cast<std::uint8_t>(project.FieldByName("SystemTimeSource").AsInteger());
        PostCommTimeCheck = project.FieldByName("PostCommTimeCheck").AsBoolean();
        IgnoreTimeDifference = Int32(project.FieldByName("IgnoreTimeDifference"));
        FeedbackResponse = Int32(project.FieldByName("FeedbackResponse"));
        TimePortAddress = Int32(project.FieldByName("TimePortAddress"));
        TimeZoneName = project.FieldByName("TimeZoneName").AsString();
        TimeZoneBias = Int32(project.FieldByName("TimeZoneBias"));
        AllowDBConversion = project.FieldByName("Allow DB Conversion").AsBoolean();
        VunTestTime = Int32(project.FieldByName("VunTestTime"));
        // The bit with value 2 forbids disables: 2 or 3 in OtherOptions gives false, while 0, 1 or
        // 4 gives true.
        AllowDisables = (project.FieldByName("OtherOptions").AsInteger() & 2) == 0;

        for (TProjectLanguage* language : {&PrimaryLanguage, &SecondaryLanguage}) {
            const bool found = langInfo->Locate("LGID", {db::Value(std::int64_t{language->LGID})});
            // A language that is not found gets an empty name, so the previous project's name does
            // not linger, unlike the font settings below.
            language->Name = found ? langInfo->FieldByName("LanguageName").AsString() : std::string();
        }
    }

    {
        auto fonts = OpenReadOnly(globalDir, "FONT.DB");
        for (TProjectLanguage* language : {&PrimaryLanguage, &SecondaryLanguage}) {
            // A language without a row keeps the font of the project loaded before.
            if (!fonts->FindKey({db::Value(std::int64_t{language->LGID})})) continue;
            language->Font.Name = fonts->FieldByName("Font Name").AsString();
            language->Font.Size = Int32(fonts->FieldByName("Font Size"));
            language->Font.Charset = Int32(fonts->FieldByName("Font Charset"));
            language->BiDi = fonts->FieldByName("BiDi").AsBoolean();
            language->PrependAddress = fonts->FieldByName("Prepend Address").AsBoolean();
        }
    }

    {
        auto market = OpenReadOnly(globalDir, "MARKET.DB");
        // With an unknown market name this whole step is skipped: the device bit, the market
        // options and the marketplace keep their earlier values.
        if (market->FindKey({db::Value(marketName)})) {
            const std::int32_t marketID = Int32(market->FieldByName("Market Place ID"));
            AutoTroubleZones = market->FieldByName("AutoTroubleZones").AsBoolean();
            LOID = Int32(market->FieldByName("LOID"));
            // Has to come before the definition file is chosen and loaded, since both steps use
            // the key mask set here.
            SetDeviceBit(Int32(market->FieldByName("Device Bit")));
            AllowSoftShort = market->FieldByName("Allow Soft Short").AsBoolean();
            const std::string directory = market->FieldByName("Directory").AsString();
            const std::string fileName = market->FieldByName("File Name").AsString();
            market->Close();

            // Two projects of one market in a row share the reference data.
            if (marketplace_->MarketplaceName != marketName) LoadMarketplace(marketID);

            // The file depends on the project as well as the market: the CPU data version found
            // for this key mask goes into its path.
            const std::filesystem::path file = MarketDefinitionFile(
                rootDir, directory, GetCpuDataVersion(marketKeyMask_, projectDir.string()), fileName);
            TMarketPlaceDefinition definition(rootDir.string());
            // Runs after the marketplace is settled, because its name and ID are passed on; the
            // panel flag below is read from what this loads.
            definition.LoadFile(file.string(), marketplace_->MarketplaceName, marketplace_->MarketplaceID,
                                marketKeyMask_, reportMissing);
            MarketOption = definition.GetPanelFlagA3();
        }
    }

    // Reached even when the market was not found, so each load that gets past the parameter row
    // starts with both marks cleared.
    TimeDifferenceFound = false;
    SkipTimeSynch = false;

    auto projects = OpenReadOnly(globalDir, "PROJECT.DB");
    // Both key parts were read from the parameter row above. Without a matching row,
    // ProjectIdentifier and Revision keep their earlier values.
    if (projects->FindKey({db::Value(ProjectName), db::Value(VersionNumber)})) {
        ProjectIdentifier = projects->FieldByName("UPID_SEQ_NUM_STR").AsString();
        Revision = Int32(projects->FieldByName("Revision"));
    }
}

bool TProjectData::SetMarketplace(std::int32_t marketID) {
    try {
        LoadMarketplace(marketID);
        // Needs the marketplace just loaded, as the marks are set on its LCD models. A failure
        // here also returns false, though the new marketplace stays in place.
        marketplace_->LCDs()->MarkUsedLCDs("TAV_WORK");
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TProjectData::SetMarketplace failed: ") + e.what());
        return false;
    }
}

// False lets the change go ahead, either because this port does not matter for time
// synchronisation or because the user agreed. With TimePortAddress 203, for example, only a change
// at cabinet 2, port 3 asks the question.
bool TProjectData::ConfirmTimePortChange(std::int32_t portType, std::int32_t portAddress) {
    if (IsTimeNeutralPortType(portType)) return false;
    if (portAddress != TimePortAddress) return false;
    const ui::ModalResult answer = ui::Prompt().MessageDlg(
        "The Project has this Port configured for Time Synchronization.\r\n\r\n"
        "Changing the configuration will result in the Project Time Source\r\n"
        "being set to the Q-LCD for Time Synchronization.\r\n"
        "Do you still want to change the configuriation of this Port?",
        ui::MsgKind::Warning, ui::MsgButton::YesNo);
    // Any answer other than Yes counts as a refusal, and nothing has been changed by then.
    if (answer != ui::ModalResult::Yes) return true;

    TimePortAddress = 0;
    SystemTimeSource = 0;
    PostCommTimeCheck = true;
    db::Table project("TAV_WORK", "PV_PROJ.DB");
    // Limits the edit to the row of this project and version. If none matches, the table stays as
    // it is and only the settings in memory have changed.
    project.SetFilter("[Project Name] = " + db::QuoteFilterText(ProjectName) +
                      " AND [Version Number] = " + db::QuoteFilterText(VersionNumber));
    project.SetFiltered(true);
    project.Open();
    project.First();
    if (!project.Eof()) {
        project.Edit();
        project.FieldByName("TimePortAddress").SetAsInteger(0);
        project.FieldByName("SystemTimeSource").SetAsInteger(0);
        project.FieldByName("PostCommTimeCheck").SetAsBoolean(true);
        project.Post();
    }
    project.Close();
    return false;
}

TProjectData& CreateProjectData() {
    // A second instance is refused rather than swapped in, since replacing the first would leave
    // the references already given out dangling.
    if (globalInstance) throw std::logic_error("The project settings exist already");
    globalInstance = std::make_unique<TProjectData>();
    return *globalInstance;
}

// Does nothing when there is no instance, so it may be called more than once.
void FreeProjectData() { globalInstance.reset(); }

bool ProjectDataExists() { return globalInstance != nullptr; }

// Code that can run without a project instance has to ask ProjectDataExists first, as
// ProjectCodePageName does.
TProjectData& ProjectData() {
    if (!globalInstance) throw std::logic_error("The project settings do not exist yet");
    return *globalInstance;
}

}  // namespace qor::core
