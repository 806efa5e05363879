// A cabinet's options, AC power monitoring and code versions.
#include "cabinet/CabinetOptions.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "cabinet/CabinetInternal.h"
#include "core/CodeVersions.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/PseudoPoints.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;
using detail::kGlobal;
using detail::kWork;

}  // namespace

// The order of the entries is prefix, module type, boot association, association. The struct keeps
// plain char pointers and data() passes no length on, so each constant used here must end in a
// null. An empty third entry, as for KEL, Vyro and Plavex, makes BootVersion answer "Not
// applicable" and SetCodeVersion leave the boot field out. The prefix is also the start of the
// CABINET.DB field names, so changing it changes the columns that are read and written.
const VersionFamily kVersionFamilies[11] = {
    {"ASM", mt::kAudioSource.data(), mt::kAudioFamily.data(), mt::kAudioSource.data()},
    {"CCU", mt::kCpu.data(), mt::kCpuFamily.data(), mt::kCpu.data()},
    {"PARLON", mt::kDialer.data(), mt::kDialerFamily.data(), mt::kDialer.data()},
    {"KEL", mt::kAccessController.data(), "", mt::kAccessController.data()},
    {"Vyro", mt::kCardReaderFamily.data(), "", mt::kCardReaderFamily.data()},
    {"Plavex", mt::kKeypadFamily.data(), "", mt::kKeypadFamily.data()},
    {"ZAS", mt::kTolk.data(), mt::kTolkFamily.data(), mt::kTolk.data()},
    {"TOL1", mt::kTolk1.data(), mt::kTolkFamily.data(), mt::kTolk1.data()},
    {"LPC", mt::kFrel.data(), mt::kCorvelFamily.data(), mt::kCorvelFamily.data()},
    {"QUI1", mt::kFrel1.data(), mt::kCorvelFamily.data(), mt::kCorvelFamily.data()},
    {"VUNX", mt::kVunDual.data(), mt::kVunFamily.data(), mt::kVunFamily.data()},
};

// The comparison is exact, including case. The pointer leads into the static table, so the caller
// must not free it; an unknown prefix gives nullptr.
const VersionFamily* FindVersionFamily(std::string_view prefix) {
    for (const auto& f : kVersionFamilies)
        if (prefix == f.prefix) return &f;
    return nullptr;
}

// A faster text never gets a lower code, which RaiseKelBaudRates needs for its "less than" test.
// 38.4 and 57.6 Kbaud share code 4, the same code an unknown text falls back to.
int KelBaudRateCode(std::string_view t) {
    if (t == "9600 baud") return 0;
    if (t == "14.4 Kbaud") return 1;
    if (t == "19.2 Kbaud") return 2;
    if (t == "28.8 Kbaud") return 3;
    if (t == "38.4 Kbaud" || t == "57.6 Kbaud") return 4;
    if (t == "76.8 Kbaud") return 5;
    if (t == "115.2 Kbaud") return 6;
    return 4;
}

// Both arguments are kept as references, so the modules and the session must outlive this object.
CabinetOptions::CabinetOptions(CabinetModules& modules, db::Session& session)
    : modules_(modules), session_(session) {}

// Runs on the work database and on the same session as the transactions opened in this class. It
// can be const because it changes tables, not the object.
std::int64_t CabinetOptions::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

// --- options ---

void CabinetOptions::FillNullOptions(int c) {
    // COALESCE leaves a value that is already there as it is. The three IS NULL tests keep the
    // statement from rewriting a row that lacks nothing.
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kSecurityCfg + " = COALESCE(" +
             cabinetfield::kSecurityCfg + ", 0), " + cabinetfield::kDovLevelVerify +
             " = "
             "COALESCE(" +
             cabinetfield::kDovLevelVerify + ", 0), " + cabinetfield::kUiPartitionRouting + " = COALESCE(" +
             cabinetfield::kUiPartitionRouting +
             ", 0) "
             "WHERE " +
             cabinetfield::kCabinetNumber + " = ?1 AND (" + cabinetfield::kSecurityCfg + " IS NULL OR " +
             cabinetfield::kDovLevelVerify + " IS NULL OR " + cabinetfield::kUiPartitionRouting + " IS NULL)",
         {c});
}

// Goes from the project's market name to the market's ID and from there to its queue names. A
// missing table, an empty project table or an unknown market name ends the search with nullopt.
std::optional<std::array<std::string, 4>> CabinetOptions::QueueCaptions() const {
    // All three tables are checked before the first query, because each query below names one of
    // them.
    for (const auto& [alias, table] : {std::pair{kWork, "PV_PROJ.DB"}, std::pair{"TAV_GLOBAL", "MARKET.DB"},
                                       std::pair{"TAV_GLOBAL", "QUEUES.DB"}})
        if (!db::Table(alias, table, session_).Exists()) return std::nullopt;
    db::Query market(kWork, "SELECT \"Market Place Name\" FROM \"PV_PROJ.DB\" LIMIT 1", session_);
    market.Open();
    if (market.IsEmpty()) return std::nullopt;
    const std::string name = market.Fields(0).AsString();
    db::Query id("TAV_GLOBAL",
                 "SELECT \"Market Place ID\" FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?", session_);
    id.SetParam(1, name);
    id.Open();
    if (id.IsEmpty()) return std::nullopt;
    // A queue without a row keeps an empty caption; the result as a whole is still returned.
    std::array<std::string, 4> captions;
    db::Query queues("TAV_GLOBAL",
                     "SELECT \"Queue\", \"Name\" FROM \"QUEUES.DB\" WHERE \"Market Place ID\" = ? AND "
                     "\"Queue\" BETWEEN 1 AND 4",
                     session_);
    queues.SetParam(1, id.Fields(0).AsInteger());
    queues.Open();
    // Queue n goes to place n - 1, so queue 3 lands in captions[2]. The BETWEEN 1 AND 4 in the
    // query is what keeps the index inside the array of four.
    for (queues.First(); !queues.Eof(); queues.Next())
        captions[static_cast<std::size_t>(queues.Fields(0).AsInteger() - 1)] = queues.Fields(1).AsString();
    return captions;
}

void CabinetOptions::SaveFilters(int c, int display, int history, bool classAAudio) {
    // Bit 7 is taken out of the display filters and only bits 0 to 10 of the history filters are
    // kept: 255 is stored as 127, and 4095 as 2047. Class A wiring is stored only if the project's
    // audio is not class B, whatever the caller asked for.
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kDisplayFilters + " = ?2, " +
             cabinetfield::kHistoryFilters + " = ?3, " + cabinetfield::kAudioClassWiring + " = ?4 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, display & ~(1 << 7), history & 0x7FF, classAAudio && !ClassBAudio()});
    // The CPU is flagged as configured.
    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam1 + " = 1 WHERE " + dovfield::kCabinetNumber +
             " = ?1 AND " + dovfield::kSlotPosition + " = 1 AND " + dovfield::kFunctionFlag + " = 'L' AND " +
             dovfield::kRailSegment + " = 1 AND " + dovfield::kDovType + " IN (?2, ?3, ?4, ?5)",
         {c, mt::kCpu, mt::kCpu1, mt::kCpu3, mt::kAnnunciatorCpu});
}

// Looks at slot 3 on the "L" layer only, and the power supply must sit on rail 1. A param1 of 1
// gives 1, and any other value, 0 included, gives 2.
int CabinetOptions::Battery(int c) const {
    auto ps = modules_.Slot(c, 3, "L");
    if (!ps || ps->type != mt::kPowerSupply || ps->rail != 1) return 0;
    return ps->param1 == 1 ? 1 : 2;
}

void CabinetOptions::SetBattery(int c, int battery) {
    // Matches by type and not by slot, so each power supply row of the cabinet gets the value.
    // Anything but 1 is stored as 2, in line with how Battery reads it.
    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kParam1 + " = ?2 WHERE " + dovfield::kCabinetNumber +
             " = ?1 AND " + dovfield::kDovType + " = ?3",
         {c, battery == 1 ? 1 : 2, mt::kPowerSupply});
}

bool CabinetOptions::ClassBAudio() const {
    // A project without the table, or with an empty one, counts as not class B. The test comes
    // first because the query needs the table.
    if (!std::filesystem::exists(session_.ResolveTablePath(kWork, "PV_PROJ.DB"))) return false;
    db::Query q(kWork, "SELECT \"Audio Class\" FROM \"PV_PROJ.DB\"", session_);
    q.Open();
    if (q.IsEmpty()) return false;
    q.First();
    return q.Fields(0).AsString() == "B";
}

// Neither the first nor the second case has a WHERE, so they reach every cabinet. Only the third
// one looks at the verification flag: with b = 4, a verifying cabinet goes to 4 and the others
// keep their rate.
void CabinetOptions::UpdateAllRailBauds(int b, bool v) {
    // The CASE keeps each cabinet's own rate when verification goes on. Cabinets at 3 and 4 stay
    // there with v true, and both drop to 2 with v false.
    if (b == 0)
        Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kDovLevelVerify + " = ?1, " +
                 cabinetfield::kRailBaud + " = CASE WHEN ?1 THEN " + cabinetfield::kRailBaud + " ELSE 2 END",
             {v});
    else if (b == 2)
        Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kRailBaud + " = 2", {});
    else if (b >= 3)
        Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kRailBaud + " = ?1 WHERE " +
                 cabinetfield::kDovLevelVerify + " = 1",
             {b});
}

// Stores b as given and leaves the level verification, the other cabinets and the access-control
// modules alone. Those have their own methods, which the caller has to call.
void CabinetOptions::SetRailBaud(int c, int b) {
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kRailBaud + " = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, b});
}

void CabinetOptions::SetLevelVerify(int c, bool on, bool updateAll) {
    // One transaction covers this cabinet and the update of all the others, so the two are stored
    // together or not at all.
    db::Transaction tx(session_);
    // Switching off puts the rate back to 2 in the same statement, so no cabinet is left
    // unverified at a higher rate by this call. Switching on keeps the rate.
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kDovLevelVerify + " = ?2, " + cabinetfield::kRailBaud +
             " = CASE WHEN ?2 THEN " + cabinetfield::kRailBaud + " ELSE 2 END WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, on});
    // The value 0 selects the verification case of UpdateAllRailBauds. It covers this cabinet
    // again with the same values.
    if (updateAll) UpdateAllRailBauds(0, on);
    tx.Commit();
}

void CabinetOptions::RaiseKelBaudRates(std::string_view text) {
    if (!std::filesystem::exists(session_.ResolveTablePath(kWork, "KEL_3.DB"))) return;
    const int code = KelBaudRateCode(text);
    // Rates only go up. For "19.2 Kbaud" the code is 2: rows with 0, 1 or null become 2, and rows
    // with 2 or more stay. For "9600 baud" the code is 0, so a null stays null.
    Exec("UPDATE \"KEL_3.DB\" SET \"BAUD_RATE_CD\" = ?1 WHERE COALESCE(\"BAUD_RATE_CD\", 0) < ?1", {code});
}

// The first of each pair is the code kept as a cabinet's rail baud. KelBaudRateCode works from the
// text instead, so its numbers must not be mixed with these.
std::vector<std::pair<int, std::string>> CabinetOptions::RailBauds() const {
    db::Query q(kGlobal,
                "SELECT \"Baud\", \"Baud Description\" FROM \"BAUD.DB\" WHERE \"Baud\" >= 2 AND \"Baud\" <= "
                "4 ORDER BY "
                "\"Baud\"",
                session_);
    q.Open();
    std::vector<std::pair<int, std::string>> v;
    for (q.First(); !q.Eof(); q.Next())
        v.emplace_back(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString());
    return v;
}

// Changes the cabinet's two settings, the master panel of the other cabinets and the control
// centre's point under one transaction, so the flags and the point do not drift apart.
void CabinetOptions::SetControlCenter(int c, bool controlCenter, bool masterPanel) {
    db::Transaction tx(session_);
    // The options field is written as a whole, as 1 or 0.
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kControlCenter + " = ?2, " +
             cabinetfield::kCabinetOptions + " = ?3 WHERE " + cabinetfield::kCabinetNumber + " = ?1",
         {c, controlCenter, masterPanel ? 1 : 0});
    // Making this cabinet the master panel takes that role from all the others. Switching it off
    // here does not appoint another one.
    if (masterPanel)
        Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kCabinetOptions + " = 0 WHERE " +
                 cabinetfield::kCabinetNumber + " <> ?1",
             {c});
    if (controlCenter) {
        // The settings may carry no pseudo point object; the flag is then stored without adding
        // points.
        if (auto* pseudo = modules_.Settings().pseudo)
            pseudo->AddModulePseudoPoints(c, 1, 0, "L", mt::kCpuCommonControl, false);
    } else {
        // Done whenever the option is off, also when it was off before, so a row may not be there
        // to remove.
        core::ObjectRowWriter(kWork, session_).Remove(c, 1, 613, "L");
    }
    tx.Commit();
}

void CabinetOptions::SetAccessLevelOverride(int c, bool on) {
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kAccessLevelOverride + " = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, on});
}

void CabinetOptions::SetSecurityCfg(int c, bool on) {
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kSecurityCfg + " = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, on});
}

// A slot without a row and a row whose type is kNone both count as having no display.
bool CabinetOptions::HasOperatorDisplay(int c) const {
    auto s = modules_.Slot(c, 1, "A");
    return s && s->type != kNone;
}

// --- AC power monitoring ---

bool CabinetOptions::ShowsAcMonitor(int c) const {
    const int market = modules_.Settings().marketId;
    if (market != 12 && market != 13) return false;
    // Every cabinet the close check asks a monitor of must be able to get one here: an annunciator
    // cabinet, one whose slot 3 of rail 1 holds no power supply (an empty slot or another module), and
    // one that has a monitor row already (even when its point has gone since).
    db::Query q(kWork,
                "SELECT (SELECT " + cabinetfield::kCabinetType + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetNumber +
                    " = ?1) = ?2, "
                    "EXISTS (SELECT 1 FROM \"DOV.DB\" WHERE " +
                    dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " = 3 AND " +
                    dovfield::kRailSegment + " = 1 AND " + dovfield::kFunctionFlag + " = 'L' AND " +
                    dovfield::kDovType +
                    " = ?3), "
                    "EXISTS (SELECT 1 FROM \"ACMONITORS.DB\" WHERE \"Monitored Cabinet\" = ?1)",
                session_);
    // ?1 appears several times in the query but is one parameter, so the cabinet is bound once.
    // The order of this list has to follow the numbers in the text.
    db::BindValues(q, {c, mt::kAnnunciatorSeries, mt::kPowerSupply});
    q.Open();
    // The outer SELECT has no FROM and so gives exactly one row; no test for an empty result is
    // needed.
    q.First();
    // One reason is enough. A cabinet that is no annunciator, has its power supply in place and
    // has no monitor row gives false, false, false and shows nothing. Note the "not" on the second
    // field: it says the supply is there.
    return q.Fields(0).AsBoolean() || !q.Fields(1).AsBoolean() || q.Fields(2).AsBoolean();
}

std::vector<std::string> CabinetOptions::AcMonitorChoices() const {
    db::Query q(kWork,
                "SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex +
                    " = ?1 ORDER BY " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                    ofield::kDeviceAddress + ", " + ofield::kFunctionFlag + ", " + ofield::kDovAddress,
                session_);
    q.SetParam(1, kAcMonitorTavIndex);
    q.Open();
    // The entry for no monitor comes first, even when the project has no monitoring point.
    std::vector<std::string> v{kNotMonitored};
    for (q.First(); !q.Eof(); q.Next()) v.push_back(q.Fields(0).AsString());
    return v;
}

// Finds the point through cabinet, slot and device address. The stored DOV address takes no part
// in the join.
std::string CabinetOptions::AcMonitor(int c) const {
    db::Query q(kWork,
                "SELECT o." + ofield::kLabelText + " FROM \"ACMONITORS.DB\" m JOIN \"OBJECT.DB\" o ON o." +
                    ofield::kCabinetNumber + " = m.\"Cabinet Number\" AND o." + ofield::kSlotPosition +
                    " = m.\"Slot Position\" AND o." + ofield::kDeviceAddress +
                    " = m.\"Device Address\" WHERE m.\"Monitored Cabinet\" = ?1 AND o." + ofield::kTavIndex +
                    " = ?2",
                session_);
    db::BindValues(q, {c, kAcMonitorTavIndex});
    q.Open();
    // Also reached when the monitor row exists but its point is gone. ShowsAcMonitor still answers
    // true for such a cabinet, so the user can choose again.
    if (q.IsEmpty()) return kNotMonitored;
    q.First();
    return q.Fields(0).AsString();
}

// Turns a label from AcMonitorChoices back into a point. If several points share the label, the
// sort and LIMIT 1 take the one with the lowest cabinet, then slot, then device address.
void CabinetOptions::ChooseAcMonitor(int c, std::string_view label) {
    db::Query q(kWork,
                "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                    ofield::kDovAddress + ", " + ofield::kDeviceAddress + " FROM \"OBJECT.DB\" WHERE " +
                    ofield::kTavIndex + " = ?1 AND " + ofield::kLabelText + " = ?2 ORDER BY " +
                    ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " + ofield::kDeviceAddress +
                    " LIMIT 1",
                session_);
    db::BindValues(q, {kAcMonitorTavIndex, Value(label)});
    q.Open();
    // "Not Monitored" has no case of its own: it ends here like any label that no point has, and
    // the cabinet's monitor row is deleted.
    if (q.IsEmpty()) {
        Exec("DELETE FROM \"ACMONITORS.DB\" WHERE \"Monitored Cabinet\" = ?1", {c});
        return;
    }
    q.First();
    // The values follow the order of the SELECT above, where the DOV address is field 2 and the
    // device address field 3. REPLACE removes an old row only on a key conflict, so one row for
    // each monitored cabinet rests on the table's key.
    Exec(
        "INSERT OR REPLACE INTO \"ACMONITORS.DB\" (\"Monitored Cabinet\", \"Cabinet Number\", \"Slot "
        "Position\", "
        "\"DOV Address\", \"Device Address\") VALUES (?1, ?2, ?3, ?4, ?5)",
        {c, q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
         q.Fields(3).AsInteger()});
}

// --- code versions ---

std::vector<VersionRow> CabinetOptions::VersionChoices(const VersionFamily& f) const {
    core::TVersionControl vc;
    // All three tables are handed to the filter call and live until the end of the method, past
    // the loop that reads the versions.
    std::unique_ptr<db::Table> mversion, dovType, compat;
    vc.SetCompatibilityFilter(mversion, f.moduleType, dovType, compat);
    std::vector<VersionRow> v;
    for (mversion->First(); !mversion->Eof(); mversion->Next()) {
        // Releases are stamped to the second: the stored milliseconds are not shown.
        std::string time = mversion->FieldByName("Time").AsString();
        // "10:15:30.000" becomes "10:15:30". Without a point, find gives npos and substr keeps the
        // whole text.
        time = time.substr(0, time.find('.'));
        v.push_back({mversion->FieldByName("Version").AsString(), mversion->FieldByName("Date").AsString(),
                     std::move(time)});
    }
    return v;
}

// The field name is the prefix plus a fixed ending, "ASM Code Version" for ASM. SetCodeVersion and
// FillMissingCodeVersions build the same name, so the three must change together.
std::string CabinetOptions::CodeVersion(int c, const VersionFamily& f) const {
    return modules_.CabinetField(c, std::string(f.prefix) + " Code Version");
}

std::string CabinetOptions::BootVersion(int c, const VersionFamily& f) const {
    // This is a text for display and not a version. Callers must not look it up or store it.
    if (!*f.bootAssociation) return "Not applicable";
    return modules_.CabinetField(c, std::string(f.prefix) + " Boot Version");
}

// Goes through all the families and writes each one by itself, so one without compatible versions
// does not hold up the rest.
void CabinetOptions::FillMissingCodeVersions(int c) {
    for (const auto& f : kVersionFamilies) {
        // A version that was already chosen is never replaced here.
        if (!CodeVersion(c, f).empty()) continue;
        const auto choices = VersionChoices(f);
        // back() on an empty list is undefined, so this test must stay ahead of the update. The
        // field stays empty and a later call can fill it.
        if (choices.empty()) continue;
        // Takes the last row, so the choice depends on the order in which VersionChoices lists
        // them. The column name cannot be a bound value and is put together from the static table;
        // the version itself is bound.
        Exec("UPDATE \"CABINET.DB\" SET \"" + std::string(f.prefix) + " Code Version\" = ?2 WHERE " +
                 cabinetfield::kCabinetNumber + " = ?1",
             {c, Value(choices.back().version)});
    }
}

bool CabinetOptions::VersionExists(std::string_view association, std::string_view version,
                                   int dataType) const {
    db::Query q(kGlobal,
                "SELECT 1 FROM \"MVERSION.DB\" WHERE \"Association\" = ?1 AND \"Version\" = ?2 AND \"Data "
                "Type\" = ?3",
                session_);
    db::BindValues(q, {Value(association), Value(version), dataType});
    q.Open();
    return !q.IsEmpty();
}

std::int64_t CabinetOptions::Recommended(std::string_view association, std::string_view version) const {
    db::Query q(
        kGlobal,
        "SELECT \"Recommended\" FROM \"MVERSION.DB\" WHERE \"Association\" = ?1 AND \"Version\" = ?2 AND "
        "\"Data Type\" = 0",
        session_);
    db::BindValues(q, {Value(association), Value(version)});
    q.Open();
    // A version that is not listed ranks as 0, below every positive rank. CodeChangeWarning
    // therefore treats it as one that loses the pre-alarm.
    if (q.IsEmpty()) return 0;
    q.First();
    return q.Fields(0).AsInteger();
}

// Settles first which module types the family concerns, then whether one of them is present, and
// only then words the question. The result is meant to come back as `confirmed` in SetCodeVersion,
// which reads the types and the pre-alarm flag but not the text.
std::optional<CodeChangeQuestion> CabinetOptions::CodeChangeWarning(int c, const VersionFamily& f,
                                                                    std::string_view version,
                                                                    bool updateAll) const {
    const std::string prefix = f.prefix;
    CodeChangeQuestion q;
    const auto& names = modules_.Settings().names;
    // The loop and analog controller families are the only ones that ask. For all the others a
    // code change brings no question and no deletions.
    if (prefix == "LPC")
        q.moduleTypes = {names.quil, std::string(mt::kFrel)};
    else if (prefix == "QUI1")
        q.moduleTypes = {names.quil1, std::string(mt::kFrel1)};
    else if (prefix == "ZAS" || prefix == "TOL1")
        q.moduleTypes = {f.moduleType};
    else
        return std::nullopt;
    bool present = false;
    for (const auto& t : q.moduleTypes) {
        // With updateAll bound as true, the OR makes the cabinet test moot and a module anywhere
        // in the project counts.
        db::Query d(kWork,
                    "SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " = ?1 AND (?3 OR " +
                        dovfield::kCabinetNumber + " = ?2) LIMIT 1",
                    session_);
        db::BindValues(d, {Value(t), c, updateAll});
        d.Open();
        present = present || !d.IsEmpty();
    }
    if (!present) return std::nullopt;
    // For these two families preAlarmLoss keeps its default of false, so SetCodeVersion leaves the
    // pre-alarm settings alone.
    if (prefix == "LPC" || prefix == "QUI1") {
        q.text =
            "Changing the Application Code will result in the removal of devices that are no longer "
            "compatible.\r\n\r\nAre you sure that you want to change the Application Code?";
        return q;
    }
    // Rank 2 loses the pre-alarm and rank 3 keeps it. The flag decides both the extra line in the
    // text and the clean-up in SetCodeVersion.
    q.preAlarmLoss = Recommended(mt::kTolk, version) < 3;
    q.text = "Changing the Application Code will result in: \r\n\r\n";
    if (q.preAlarmLoss)
        q.text += "- Loss of Pre Alarm functionality for " + std::string(f.moduleType) + " Sensors.\r\n";
    q.text +=
        "- The removal of devices that are no longer compatible.\r\n\r\nAre you sure that you want to change "
        "the "
        "Application Code?";
    return q;
}

void CabinetOptions::SetCodeVersion(int c, const VersionFamily& f, std::string_view version, bool updateAll,
                                    const std::optional<CodeChangeQuestion>& confirmed) {
    const std::string code = std::string(f.prefix) + " Code Version";
    const std::string boot = std::string(f.prefix) + " Boot Version";
    // Stays empty for a family without boot code; the boot field is then left out of the statement
    // below.
    std::string bootVersion;
    if (*f.bootAssociation)
        bootVersion =
            core::TVersionControl().GetCompatibleVersion(f.bootAssociation, 0, 2, f.bootAssociation, version);
    // The tables the device clean-up holds take part from the start.
    std::vector<std::filesystem::path> files;
    // Only files that exist are listed, as a project need not have every one of these tables.
    for (const char* t :
         {"CABINET.DB", "OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "MODULE.DB",
          "SENSOR.DB", "ACTSENS.DB", "ACTMOD.DB", "InterLockGps.DB"}) {
        auto path = session_.ResolveTablePath(kWork, t);
        if (std::filesystem::exists(path)) files.push_back(path);
    }
    // The files are released before the transaction is opened on the same list. The loop's f hides
    // the family parameter; after the loop, f is the family again.
    for (const auto& f : files) session_.ReleaseFile(f);
    db::Transaction tx(session_, files);
    // Every cabinet, or this one: the cabinet number is bound only when it is asked for.
    std::vector<Value> params{Value(version), Value(bootVersion)};
    std::string sql = "UPDATE \"CABINET.DB\" SET \"" + code + "\" = ?1";
    if (*f.bootAssociation) sql += ", \"" + boot + "\" = ?2";
    // Keeps ?2 in the statement when there is no boot field, so the number of parameters matches
    // the two values bound. It also gives the cabinet test a WHERE to add to.
    sql += " WHERE ?2 IS NOT NULL";
    // The condition and its value are added together; one without the other would leave the
    // statement and its parameters out of step.
    if (!updateAll) {
        sql += " AND " + cabinetfield::kCabinetNumber + " = ?3";
        params.emplace_back(c);
    }
    Exec(sql, params);
    // Without a confirmed question only the version fields are written and no device is touched.
    if (confirmed) {
        const auto& s = modules_.Settings();
        // Comes after the version update and before the commit, so the new version and the
        // deletions are stored together.
        for (const auto& t : confirmed->moduleTypes)
            core::DeleteIncompatibleDevicesOfType(t, s.marketKeyMask, s.editionNumber);
        if (confirmed->preAlarmLoss) {
            // The sensors without a base lose their pre-alarm: the new code has none for them.
            loopdevices::DropBaselessPreAlarms(kWork, updateAll ? std::nullopt : std::optional<int>(c),
                                               session_);
        }
    }
    tx.Commit();
    // Runs after the commit, once the new CCU version is stored, and is not part of the
    // transaction.
    if (std::string_view(f.prefix) == "CCU") core::SetPowerSupplyPointTypes();
}

// Compares the ranks of the two versions and not their texts. Plavex from 257 up goes with a CPU
// from 33542 up, and Plavex up to 256 with a CPU up to 33541. The two tests exclude each other, so
// at most one warning is given.
std::string CabinetOptions::CpuPlavexWarning() const {
    const std::int64_t cpu = core::GetMVersionNumber(1, kWork, "CCU", "Recommended", mt::kCpuFamily);
    const std::int64_t plavex = core::GetMVersionNumber(1, kWork, "Plavex", "Recommended", mt::kKeypadFamily);
    // Plavex 257 with CPU 33541 warns here, and with CPU 33542 it passes.
    if (plavex > 256 && cpu < 33542)
        return "The selected version of Q-CPU application code is not compatible with the selected version "
               "of Plavex "
               "application code.\r\nSelect Q-CPU Application Code Version " +
               core::GetMVersionByRecommended(mt::kCpuFamily, 0, 33542, false, false) +
               " or higher or change the Plavex Application Code to Verison " +
               core::GetMVersionByRecommended(mt::kKeypadFamily, 0, 257, true, true) + " or lower.";
    // The reverse case: Plavex 256 with CPU 33542 warns, and with CPU 33541 it passes. The limits
    // here and above must be changed together, along with the numbers passed to the lookups in the
    // texts.
    if (plavex <= 256 && cpu > 33541)
        return "The selected version of Plavex application code is not compatible with the selected version "
               "of Q-CPU "
               "application code.\r\nSelect Plavex Application Code Version " +
               core::GetMVersionByRecommended(mt::kKeypadFamily, 0, 257, false, false) +
               " or higher or change the Q-CPU Application Code to Verison " +
               core::GetMVersionByRecommended(mt::kCpuFamily, 0, 33542, true, true) + "or lower.";
    return "";
}

void SetCabinetVersionFields(std::string_view databaseName, int cabinet,
                             const std::vector<std::pair<std::string, std::string>>& versions,
                             db::Session& session) {
    // All names are checked before anything is written, so one wrong field refuses the whole list
    // and leaves the row as it was. The endings are compared without regard to case.
    for (const auto& [field, version] : versions)
        if (!helper::EndsWithNoCase(field, " Code Version") &&
            !helper::EndsWithNoCase(field, " Boot Version"))
            throw std::invalid_argument("not a version field of a cabinet: " + field);
    // Comes after the check and before the transaction, so an empty list opens nothing.
    if (versions.empty()) return;
    db::JoinedTransaction tx(session, {session.ResolveTablePath(databaseName, "CABINET.DB")});
    {
        // The table lives in a block of its own and is destroyed before the commit below.
        db::Table t(databaseName, "CABINET.DB", session);
        t.SetFilter("[" + std::string(cabinetfield::kCabinetNumber) + "] = " + std::to_string(cabinet));
        t.SetFiltered(true);
        t.Open();
        // A cabinet number without a row is no error: nothing is written and the transaction still
        // commits.
        if (!t.Eof()) {
            t.Edit();
            // All fields go into one edit and one Post, so the row is written once.
            for (const auto& [field, version] : versions)
                if (db::Field* f = t.FindField(field)) f->SetAsString(version);
            t.Post();
        }
    }
    tx.Commit();
}

void ClearControlCenters(std::string_view databaseName, db::Session& session) {
    {
        // Opened only to look at the layout, read-only and in its own block, so that it is gone
        // before the UPDATE runs.
        db::Table t(databaseName, "CABINET.DB", session);
        if (!t.Exists()) return;
        t.SetReadOnly(true);
        t.Open();
        // The UPDATE below would name a column that the table does not have.
        if (!t.FindField(cabinetfield::kControlCenter)) return;
    }
    db::ExecBound(databaseName, "UPDATE \"CABINET.DB\" SET " + cabinetfield::kControlCenter + " = ?1",
                  {false}, session);
}

void ClearMarketPortFilters(std::string_view databaseName, db::Session& session) {
    constexpr int kMarketOptionFilterBit = 2048;
    // The mask has every bit set but bit 11, so only that one goes: 2051 becomes 3, and a filter
    // without the bit keeps its value.
    db::ExecBound(databaseName,
                  "UPDATE \"CABINET.DB\" SET " + cabinetfield::kPort1Filter + " = " +
                      cabinetfield::kPort1Filter + " & ?1, " + cabinetfield::kPort2Filter + " = " +
                      cabinetfield::kPort2Filter + " & ?1",
                  {~kMarketOptionFilterBit}, session);
}

namespace {
// The order must match the values of AnnunciationOutput, which serve as the index: 0 display, 1
// port 1, 2 port 2.
constexpr std::array<std::string_view, 3> kAnnunciationGroupFields = {
    cabinetfield::kLCDAnnunciationGroupID, cabinetfield::kPort1AnnunciationGroupID,
    cabinetfield::kPort2AnnunciationGroupID};
}  // namespace

void SetCabinetAnnunciationGroup(std::string_view databaseName, int cabinet, AnnunciationOutput output,
                                 int group, db::Session& session) {
    // The output picks the column without a range check, so it must be one of the three enum
    // values. A column name cannot be bound, hence the quoting.
    db::ExecBound(databaseName,
                  "UPDATE \"CABINET.DB\" SET " +
                      db::QuoteIdent(kAnnunciationGroupFields[static_cast<std::size_t>(output)]) +
                      " = ?1 WHERE " + cabinetfield::kCabinetNumber + " = ?2",
                  {group, cabinet}, session);
}

void ReplaceCabinetAnnunciationGroup(std::string_view databaseName, int from, int to, db::Session& session) {
    // The three updates are one change: a cabinet may show the group on several outputs, and none
    // should keep the old one if a later update fails.
    db::JoinedTransaction tx(session, {session.ResolveTablePath(databaseName, "CABINET.DB")});
    // Each pass tests and sets the same column, so the order of the passes does not matter. With
    // from = 0, every output that shows no group would get the new one.
    for (std::string_view field : kAnnunciationGroupFields)
        db::ExecBound(databaseName,
                      "UPDATE \"CABINET.DB\" SET " + db::QuoteIdent(field) + " = ?1 WHERE " +
                          db::QuoteIdent(field) + " = ?2",
                      {to, from}, session);
    tx.Commit();
}

}  // namespace qor::cabinet
