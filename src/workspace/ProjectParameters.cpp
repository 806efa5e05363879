/*
 * Defines the layout of the project parameter table and fills its one row, either outright for a
 * new project or column by column where a value is null. Both paths draw on the same two lists,
 * one of fixed defaults and one built from market values that MarketParameterDefaultsOf has
 * converted to stored units. The outright writers go through ChangeTheRow, which opens, posts and
 * cancels, while FillParameterDefaults works on a table the caller has already positioned.
 * SetUserTimeoutPeriod has to follow WriteNewProjectParameters, which writes the same column.
 * FirstRowText stands apart and reads one field through a query.
 */
#include "workspace/ProjectParameters.h"

#include <functional>
#include <utility>
#include <vector>

#include "core/KeySettings.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/Query.h"

namespace qor::workspace {

namespace {

using db::Alpha;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::Memo;
using db::Short;

db::FieldDef Blob(std::string name) { return MakeField(std::move(name), FieldType::Blob); }

}  // namespace

// Works in two steps: the table object supplies the layout, which gives the key columns and the
// field's stored name, then a one-column query fetches the value.
std::string FirstRowText(const std::filesystem::path& directory, std::string_view table,
                         std::string_view field, db::Session& session) {
    db::Table t(directory.string(), table, session);
    if (!t.Exists()) return {};
    t.SetReadOnly(true);
    t.Open();  // reads the layout, not the rows
    const db::TableDef def = t.Def();
    t.Close();
    const db::FieldDef* f = def.FindField(field);
    if (!f) return {};
    std::string order;
    // Each key column brings its own trailing comma, so the clause is valid with or without a key.
    // For this project table it becomes Project Name, Version Number, rowid; for a table without a
    // key it is rowid alone, the order in which rows are numbered.
    for (const std::string& key : def.primaryKey) order += db::QuoteIdent(key) + ", ";
    db::Query q(directory.string(),
                "SELECT " + db::QuoteIdent(f->name) + " FROM " +
                    db::QuoteIdent(t.FilePath().filename().string()) + " ORDER BY " + order + "rowid LIMIT 1",
                session);
    q.Open();
    return q.Eof() ? std::string() : q.Fields(0).AsString();
}

// The column names are the very strings the default lists and writers below look up, so a renamed
// column has to be renamed there too. Columns that appear in no default list, such as Scroll Rate,
// are left as they are by the functions in this file.
db::TableDef ProjectParameterTableDef() {
    return db::MakeTable(
        kProjectParameterTable,
        {Alpha("Project Name", 8), Alpha("Version Number", 8), Logical("Audio Update Flag"),
         Logical("PreCompile Flag"), Alpha("Communications Class", 1), Short("Panel Panel Baud"),
         Alpha("Market Place Name", 40), Logical("Bilingual"), Short("Alarm Silence Response"),
         Short("Drill Response"), Memo("Description"), Alpha("NetworkBaudRateC", 10), Alpha("Audio Class", 1),
         Long("AC Power Fail Delay"), Short("SW Inhibit"), Logical("Waterflow Silence"),
         Short("Drill Cut Off"), Short("Page Inhibit"), Alpha("User Label1", kUserLabelLength),
         Alpha("User Label2", kUserLabelLength), Short("User Timeout Period"), Long("AutoInc"),
         Alpha("Communications Port", 4), Long("Communications Baud"), Logical("Not Add Code To CCUDB"),
         Short("Date Format"), Short("Zone Resound Inhibit"), Logical("Degraded Mode"),
         Alpha("DB Version Number", 8), Logical("Network Download"), Long("Primary LGID"),
         Alpha("Primary Font Name", 40), Short("Primary Font Size"), Long("Secondary LGID"),
         Alpha("Secondary Font Name", 40), Short("Secondary Font Size"), Long("Two Stage Time"),
         Short("AS Cancel Delay Timer"), Blob("KeyPressures"), Long("Buzzer Reminder Timer"),
         Long("Test Timeout Period"), Long("Buzzer Reminder Def"), Blob("New User Label1"),
         Blob("New User Label2"), Blob("KeyAccessLvls"), Logical("CC Access Level Override"),
         Short("RestoreEventOnDisable"), Short("VunTestTime"), Short("SystemTimeSource"),
         Logical("PostCommTimeCheck"), Short("IgnoreTimeDifference"), Alpha("TimeZoneName", 128),
         Long("TimePortAddress"), Short("DOVOptions"), Short("OtherOptions"), Logical("Allow DB Conversion"),
         Short("FeedbackResponse"), Short("Scroll Rate"), Short("DepletedBatteryDuration"),
         Long("TimeZoneBias"),
         // The allocation library's content version as of its last closing, so an
         // export raises the version at most once between two closings.
         Long("ULO Content Version")},
        {"Project Name", "Version Number"});
}

void RegisterProjectParameterTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Skeleton, ProjectParameterTableDef());
}

namespace {

// One column and the value it takes.
struct Assignment {
    const char* field;
    db::Value value;
};

// Shared by WriteNewProjectParameters, which writes these over whatever the row holds, and
// FillParameterDefaults, which uses them for null columns only. A column added here therefore
// changes both paths.
std::vector<Assignment> FixedDefaults() {
    return {{"Audio Update Flag", false},
            {"PreCompile Flag", true},
            {"Communications Class", kDefaultCommunicationsClass},
            {"Panel Panel Baud", kDefaultPanelPanelBaud},
            {"Market Place Name", kDefaultMarketPlaceName},
            {"Bilingual", false},
            {"Alarm Silence Response", kDefaultAlarmSilenceResponse},
            {"Drill Response", kDefaultDrillResponse},
            {"AC Power Fail Delay", kDefaultACPowerFailDelay},
            {"SW Inhibit", 0},
            {"Waterflow Silence", true},
            {"Drill Cut Off", 0},
            {"Page Inhibit", 0},
            {"User Timeout Period", kDefaultUserTimeoutPeriod},
            {"Not Add Code To CCUDB", true},
            {"Primary LGID", kDefaultPrimaryLGID}};
}

// Covers the six columns a market decides. The key functions, key access levels, market option and
// code version in `m` are not written from here; the key blobs get their defaults from
// core::DefaultKeySettings instead.
std::vector<Assignment> MarketDefaults(const MarketParameterDefaults& m) {
    return {{"Buzzer Reminder Def", m.buzzerReminderDef},
            {"Two Stage Time", m.twoStageTime},
            {"AS Cancel Delay Timer", m.asCancelDelay},
            {"Test Timeout Period", m.testTimeoutMinutes},
            {"Date Format", m.dateFormat},
            {"Zone Resound Inhibit", m.zoneResoundInhibit}};
}

// A blob counts as blank when it is null or has no bytes. For other types only null counts, so a
// stored 0, False or empty text is a value and is kept.
bool IsBlank(db::Field& f) { return f.IsNull() || (f.DataType() == FieldType::Blob && f.AsBytes().empty()); }

// The field name serves twice: it selects which default key settings to build and names the column
// they go into. The table must already be in edit or insert state when the blob is blank.
void FillKeyBlobWhenBlank(db::Table& t, std::string_view field) {
    if (IsBlank(t.FieldByName(field))) core::WriteKeySettingsBlob(core::DefaultKeySettings(field), t, field);
}

// Runs `change` on the one row of the table, appending it when there is none, and posts.
void ChangeTheRow(std::string_view databaseName, db::Session& session,
                  const std::function<void(db::Table&)>& change) {
    // Opening and positioning stay outside the try block, since until Append or Edit has succeeded
    // there is no pending change to cancel.
    db::Table t(databaseName, kProjectParameterTable, session);
    t.Open();
    t.First();
    if (t.Eof())
        t.Append();
    else
        t.Edit();
    try {
        change(t);
        t.Post();
    } catch (...) {
        // Drops the half-written row, so a failure in `change` or in Post leaves none of its
        // columns behind; the caller still gets the original exception.
        t.Cancel();
        throw;
    }
}

}  // namespace

void WriteNewProjectParameters(const NewProjectParameters& values, std::string_view databaseName,
                               db::Session& session) {
    ChangeTheRow(databaseName, session, [&](db::Table& t) {
        t.FieldByName("Project Name").SetAsString(values.projectName);
        t.FieldByName("Version Number").SetAsString(values.versionNumber);
        for (const auto& a : FixedDefaults()) t.FieldByName(a.field).SetValue(a.value);
        // Null here means no secondary language, and FillParameterDefaults has no default for this
        // column, so it stays null there as well.
        t.FieldByName("Secondary LGID").Clear();
        if (values.market)
            for (const auto& a : MarketDefaults(*values.market)) t.FieldByName(a.field).SetValue(a.value);
        t.FieldByName("DB Version Number").SetAsString(values.dbVersionNumber);
        FillKeyBlobWhenBlank(t, core::kKeyPressuresField);
        FillKeyBlobWhenBlank(t, core::kKeyAccessLevelsField);
        // Only null is replaced: a row that already holds 3600 keeps it, and so does one that
        // holds 0.
        if (t.FieldByName("Buzzer Reminder Timer").IsNull())
            t.FieldByName("Buzzer Reminder Timer").SetAsInteger(kDefaultBuzzerReminderTimer);
        t.FieldByName("Allow DB Conversion").SetAsBoolean(true);
        t.FieldByName("SystemTimeSource").SetAsInteger(0);
        t.FieldByName("PostCommTimeCheck").SetAsBoolean(true);
        t.FieldByName("IgnoreTimeDifference").SetAsInteger(kDefaultIgnoreTimeDifference);
        t.FieldByName("TimePortAddress").SetAsInteger(0);
        t.FieldByName("TimeZoneName").SetAsString(values.timeZoneName);
        t.FieldByName("TimeZoneBias").SetAsInteger(values.timeZoneBias);
    });
}

// WriteNewProjectParameters sets this column to 25 through the fixed defaults, so the 300 written
// here survives only when this call comes after it.
void SetUserTimeoutPeriod(std::string_view databaseName, db::Session& session) {
    ChangeTheRow(databaseName, session, [](db::Table& t) {
        t.FieldByName("User Timeout Period").SetAsInteger(kNewProjectUserTimeoutPeriod);
    });
}

// Collects every candidate value first and then tests each column, so the row enters edit state
// only once something really is missing. A complete row is neither edited nor posted.
bool FillParameterDefaults(db::Table& table, std::string_view projectName, std::string_view versionNumber,
                           const std::optional<MarketParameterDefaults>& market) {
    std::vector<Assignment> defaults = {{"Project Name", projectName}, {"Version Number", versionNumber}};
    for (auto& a : FixedDefaults()) defaults.push_back(std::move(a));
    if (market)
        for (auto& a : MarketDefaults(*market)) defaults.push_back(std::move(a));
    defaults.push_back({"Buzzer Reminder Timer", kDefaultBuzzerReminderTimer});
    defaults.push_back({"VunTestTime", kDefaultVunTestTime});
    defaults.push_back({"IgnoreTimeDifference", kDefaultIgnoreTimeDifference});
    defaults.push_back({"TimePortAddress", 0});
    defaults.push_back({"Allow DB Conversion", true});
    defaults.push_back({"FeedbackResponse", kDefaultFeedbackResponse});

    // Taken before the first change, because Edit below alters the state. It records who owns the
    // edit: when the caller had already started one, this function neither starts another nor
    // cancels it.
    const bool wasEditing =
        table.State() == db::DataSetState::Edit || table.State() == db::DataSetState::Insert;
    bool changed = false;
    auto beginChange = [&] {
        // `changed` is set only after Edit has returned, so if Edit throws the handler below does
        // not cancel an edit that never began.
        if (!changed && !wasEditing) table.Edit();
        changed = true;
    };
    try {
        for (const auto& a : defaults) {
            db::Field& f = table.FieldByName(a.field);
            if (!f.IsNull()) continue;
            beginChange();
            f.SetValue(a.value);
        }
        // The blank test is spelt out rather than left to FillKeyBlobWhenBlank, because
        // beginChange has to run between the test and the write.
        for (std::string_view blob : {core::kKeyPressuresField, core::kKeyAccessLevelsField}) {
            if (!IsBlank(table.FieldByName(blob))) continue;
            beginChange();
            core::WriteKeySettingsBlob(core::DefaultKeySettings(blob), table, blob);
        }
        // This also posts an edit the caller had begun, together with the caller's own pending
        // values. When nothing was missing, that edit stays open for the caller to finish.
        if (changed) table.Post();
    } catch (...) {
        // An edit begun by the caller is left pending on failure, so the caller has to cancel it
        // or post it.
        if (changed && !wasEditing) table.Cancel();
        throw;
    }
    return changed;
}

MarketParameterDefaults MarketParameterDefaultsOf(const core::TMarketPlaceDefinition& definition) {
    MarketParameterDefaults m;
    // Packs two bytes into one number: a high byte of 10 and a low byte of 5 give 10 * 256 + 5 =
    // 2565. Dividing by 256 gives back 10, and the remainder is 5.
    m.buzzerReminderDef = definition.GetBuzzerReminderHi() * 256 + definition.GetBuzzerReminderLo();
    m.twoStageTime = definition.GetTwoStageTime();
    m.asCancelDelay = definition.GetASCancelDelay();
    // Whole minutes only; the remainder is dropped, so 1830 seconds become 30 minutes.
    m.testTimeoutMinutes = definition.GetTestTimeout() / 60;
    m.dateFormat = definition.GetDateFormat();
    m.zoneResoundInhibit = definition.GetZoneResoundInhibit() ? 1 : 0;
    // Keys are numbered from 1 and the arrays from 0, so key 7 lands in index 6.
    for (int key = 1; key <= 7; ++key) m.keyFunctions[key - 1] = definition.GetKeyPressure(key);
    // The definition is asked for four access levels only; indexes 4 to 6 keep the 0 from the
    // struct's initialiser.
    for (int key = 1; key <= 4; ++key) m.keyAccessLevels[key - 1] = definition.GetKeyAccessLevel(key);
    m.marketOption = definition.GetPanelFlagA3();
    m.codeVersion = definition.CodeVersion();
    return m;
}

}  // namespace qor::workspace
