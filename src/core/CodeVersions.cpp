/*
 * Reads, checks and writes the firmware versions chosen for each cabinet, and keeps the ACTVERS.DB
 * task rows of the modules in step with them. The look-ups run in a chain: a version text comes
 * out of CABINET.DB, is cut to eight characters and then picks a row of MVERSION.DB, whose rank,
 * compatible rank or text decides what is built. The second half changes ACTVERS.DB by bound
 * statements or, for the reset, row by row. No state is kept between calls: tables and queries are
 * local or handed in, and the task-row functions work on the session given to them.
 */
#include "core/CodeVersions.h"

#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "core/CabinetSlotRange.h"
#include "core/CabinetWrites.h"
#include "core/FieldText.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Filter.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/VersionText.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace ofield = core::objectfield;

namespace {

namespace mt = moduletype;

std::string Q(std::string_view value) { return db::QuoteFilterText(value); }
std::string Num(std::int64_t n) { return std::to_string(n); }
// MVERSION.DB is matched on the first eight characters, so "12345678-A" looks for "12345678". A
// shorter or empty text passes through whole.
std::string Cut8(std::string_view v) { return std::string(v.substr(0, 8)); }

// The MVERSION.DB rows of the association's application code, limited to one version when given.
std::unique_ptr<db::Table> ApplicationVersions(std::string_view association, std::string_view version) {
    // The caller owns the opened table and finds it on its first row, or at Eof when nothing
    // matched. With no version given, the filter admits every data type 0 row of the association,
    // which is why the callers then move to the last row themselves.
    auto t = std::make_unique<db::Table>(kGlobalAlias, "MVERSION.DB");
    std::string filter = "Association = " + Q(association) + " and [Data Type] = 0";
    if (!version.empty()) filter += " and Version = " + Q(version);
    t->SetFilter(filter);
    t->SetFiltered(true);
    t->Open();
    return t;
}

// The association, data type and cut text of the cabinet's field together form the key looked up
// in MVERSION.DB. The shown name and kind word serve the error message alone.
struct VersionCheck {
    const char* shownName;
    std::string_view association;
    const char* field;
    int dataType;
    const char* kindWord;
};

// The order matters to the user: checking stops at the first unknown version, so a cabinet's
// application codes are reported before its boot codes. The data type of an entry must agree with
// its field, 0 for a Code Version and 2 for a Boot Version, or known versions would be reported as
// errors.
const VersionCheck kVersionChecks[] = {
    {"Q-HEB", mt::kAudioFamily, "ASM Code Version", 0, "Application Code"},
    {"Q-CPU", mt::kCpuFamily, "CCU Code Version", 0, "Application Code"},
    {"Corvel Loop Controller", mt::kCorvelFamily, "LPC Code Version", 0, "Application Code"},
    {"Q-TOLK", mt::kTolkFamily, "ZAS Code Version", 0, "Application Code"},
    {"Q-PARL", mt::kDialerFamily, "PARLON Code Version", 0, "Application Code"},
    {"Q-KEL", mt::kAccessFamily, "KEL Code Version", 0, "Application Code"},
    {"VYRO", mt::kCardReaderFamily, "VYRO Code Version", 0, "Application Code"},
    {"PLAVEX", mt::kKeypadFamily, "PLAVEX Code Version", 0, "Application Code"},
    {"Q-HEB", mt::kAudioFamily, "ASM Boot Version", 2, "Boot Code"},
    {"Q-CPU", mt::kCpuFamily, "CCU Boot Version", 2, "Boot Code"},
    {"Corvel Loop Controller", mt::kCorvelFamily, "LPC Boot Version", 2, "Boot Code"},
    {"Q-TOLK", mt::kTolkFamily, "ZAS Boot Version", 2, "Boot Code"},
    {"Q-PARL", mt::kDialerFamily, "PARLON Boot Version", 2, "Boot Code"},
};

// Module type whose newest market version goes into each cabinet's field.
const std::pair<std::string_view, std::string_view> kRecommendedFields[] = {
    {mt::kAudioSource, cabinetfield::kAsmCodeVersion},
    {mt::kCpu, cabinetfield::kCcuCodeVersion},
    {mt::kFrel, cabinetfield::kLpcCodeVersion},
    {mt::kFrel1, cabinetfield::kQui1CodeVersion},
    {mt::kVunDual, cabinetfield::kVunxCodeVersion},
    {mt::kTolk, cabinetfield::kZasCodeVersion},
    {mt::kTolk1, cabinetfield::kTol1CodeVersion},
    {mt::kDialer, cabinetfield::kParlonCodeVersion},
    {mt::kAccessController, cabinetfield::kKelCodeVersion},
    {mt::kVyroDevice, cabinetfield::kVyroCodeVersion},
    {mt::kPlavex, cabinetfield::kPlavexCodeVersion},
};

// The whole text has to be a decimal number that fits an int. "2" gives 2, while "", " 2", "2x"
// and an overflowing number throw std::invalid_argument, since from_chars skips no blanks and the
// end pointer is compared as well.
int ParseDataType(std::string_view text) {
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size())
        throw std::invalid_argument("not a data type: \"" + std::string(text) + "\"");
    return v;
}

}  // namespace

std::string GetCabinetCodeVersion(db::Table* table, int cabinet, std::string_view databaseName,
                                  std::string_view codeName) {
    // The local table is built only when the caller passes none; the optional keeps it alive until
    // the function returns.
    std::optional<db::Table> own;
    if (table == nullptr) table = &own.emplace();
    table->Close();
    table->SetDatabaseName(databaseName);
    table->SetTableName("CABINET.DB");
    // A filter or index name left by the table's earlier use could hide the cabinet's row or
    // change what FindKey searches, so all three settings are reset before the table is opened.
    table->SetFiltered(false);
    table->SetFilter("");
    table->SetIndexName("");
    table->Open();
    std::string version;
    try {
        if (table->FindKey({db::Value(cabinet)}))
            version = table->FieldByName(std::string(codeName) + " Code Version").AsString();
    } catch (...) {
        // FieldByName may raise, for instance for a code name without such a column. The caller's
        // table is closed on that path too, before the error goes on.
        table->Close();
        throw;
    }
    table->Close();
    return version;
}

namespace {

// A number of the association's row of the version (cut as the cabinets' code versions are read).
std::int64_t MVersionNumberOf(std::string_view versionText, std::string_view fieldName,
                              std::string_view association) {
    const std::string version = Cut8(versionText);
    std::int64_t value = 0;
    {
        // The texts are bound rather than written into the statement. A missing row, and a field
        // name the table does not have, both leave the value at 0.
        db::Query q(kGlobalAlias,
                    "SELECT * FROM \"MVERSION.DB\" WHERE \"Association\" = ?1 AND \"Data Type\" = 0 AND "
                    "\"Version\" = ?2");
        db::BindValues(q, {association, version});
        q.Open();
        if (!q.IsEmpty())
            if (db::Field* f = q.FindField(fieldName)) value = f->AsInteger();
    }
    // A stored 0 is treated like a missing row. For the CPU family every field except "Base
    // Address" falls back to the default rank, so asking for "Compatible with" can answer 32258 as
    // well.
    if (value == 0 && helper::EqualsNoCase(association, mt::kCpuFamily))
        value = helper::EqualsNoCase(fieldName, "Base Address") ? kDefaultCpuBaseAddress : kDefaultCpuRank;
    return value;
}

}  // namespace

std::int64_t GetMVersionNumber(int cabinet, std::string_view databaseName, std::string_view codeName,
                               std::string_view fieldName, std::string_view association) {
    return MVersionNumberOf(GetCabinetCodeVersion(nullptr, cabinet, databaseName, codeName), fieldName,
                            association);
}

std::string GetMVersionText(int cabinet, std::int64_t marketKeyMask, std::string_view databaseName,
                            std::string_view fieldName, std::string_view association,
                            std::string_view codeName) {
    const std::string version = Cut8(GetCabinetCodeVersion(nullptr, cabinet, databaseName, codeName));
    auto t = ApplicationVersions(association, version);
    // Eof is tested first because there is no row to read a market key from otherwise. The mask
    // needs just one bit in common: key 6 with mask 2 passes, key 6 with mask 8 does not, and a
    // mask of 0 never passes.
    if (t->Eof() || (t->FieldByName("Market Key").AsInteger() & marketKeyMask) == 0) return kNoCompatCode;
    // Without a chosen version the association's newest row answers, though the market was tested on
    // its oldest.
    if (version.empty()) t->Last();
    return t->FieldByName(fieldName).AsString();
}

std::string GetMVersionText(int cabinet, std::string_view databaseName, std::string_view fieldName,
                            std::string_view association, std::string_view codeName) {
    const std::string version = Cut8(GetCabinetCodeVersion(nullptr, cabinet, databaseName, codeName));
    auto t = ApplicationVersions(association, version);
    // Only the missing row is handled here. A cabinet without a version still gets an answer, from
    // the association's last row, as long as the association has any.
    if (t->Eof()) return helper::EqualsNoCase(fieldName, "Text Version") ? "010000" : kNoCompatCode;
    if (version.empty()) t->Last();
    return t->FieldByName(fieldName).AsString();
}

std::string GetMVersionByRecommended(std::string_view association, int dataType, std::int64_t recommended,
                                     bool takeLast, bool below) {
    db::Table t(kGlobalAlias, "MVERSION.DB");
    // No index is chosen, so oldest and newest mean first and last in the table's own order. With
    // rows ranked 32900, 33000 and 33100 in that order and a limit of 33000, the first row at or
    // above is 33000, and the last row below is 32900.
    t.SetFilter("Association = " + Q(association) + " and [Data Type] = " + Num(dataType) +
                "  and Recommended " + (below ? "<" : ">=") + " " + Num(recommended));
    t.SetFiltered(true);
    t.Open();
    if (t.Eof()) return "(Unknown)";
    if (takeLast) t.Last();
    return t.FieldByName("Version").AsString();
}

std::int64_t GetCpuCodeVersionNumber(int cabinet) {
    // The version comes from the working project's database; the overload below does the ranking
    // and any message.
    return GetCpuCodeVersionNumber(cabinet, GetCabinetCodeVersion(nullptr, cabinet, kWorkAlias, "CCU"));
}

std::int64_t GetCpuCodeVersionNumber(int cabinet, std::string_view codeVersion) {
    auto inRange = [](std::int64_t n) { return n >= kFirstCpuRank && n <= kLastCpuRank; };
    // The version's own rank is preferred, and the rank it is compatible with is tried only when
    // the first is outside 32257..33555. A rank of 33600 with "Compatible with" 33555 therefore
    // answers 33555.
    const std::int64_t rank = MVersionNumberOf(codeVersion, "Recommended", mt::kCpuFamily);
    if (inRange(rank)) return rank;
    const std::int64_t compatible = MVersionNumberOf(codeVersion, "Compatible with", mt::kCpuFamily);
    if (inRange(compatible)) return compatible;
    // Reached only when both stored numbers are other than 0 and out of range, because a 0 has
    // already become 32258, which is in range. An unknown or empty version thus passes without a
    // message, and callers must be ready for -1 here.
    ui::Prompt().MessageDlg(
        "The Tav is unable to build a database compatible with the selected version of Q-CPU MicroCode in "
        "Cabinet " +
            Num(cabinet),
        ui::MsgKind::Information, ui::MsgButton::OK);
    return -1;
}

std::string GetCpuDataVersion(std::int64_t marketKeyMask, std::string_view databaseName) {
    // Cabinet 1 speaks for the whole project. When the market test fails, the text handed to the
    // compatibility look-up is the "no compatible code" value, not a version of the cabinet.
    const std::string code =
        GetMVersionText(1, marketKeyMask, databaseName, "Version", mt::kCpuFamily, "CCU");
    return helper::VersionFormat(
        TVersionControl().GetCompatibleVersion(mt::kCpuFamily, 0, 13, mt::kCpuFamily, code), 1, 2);
}

std::string GetCpuDataVersion(std::string_view databaseName) {
    // Same path as above, but the version is taken whatever its market key is; only a missing row
    // yields the "no compatible code" value.
    const std::string code = GetMVersionText(1, databaseName, "Version", mt::kCpuFamily, "CCU");
    return helper::VersionFormat(
        TVersionControl().GetCompatibleVersion(mt::kCpuFamily, 0, 13, mt::kCpuFamily, code), 1, 2);
}

bool VerifyCabinetCodeVersions() {
    // All known versions are read once into a set, so each of the checks per cabinet is a look-up
    // in memory instead of a query. The comparison is exact, including letter case.
    std::set<std::tuple<std::string, std::string, std::int64_t>> known;
    {
        db::Query q(kGlobalAlias, "SELECT \"Association\", \"Version\", \"Data Type\" FROM \"MVERSION.DB\"");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            known.emplace(q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsInteger());
    }
    db::Table cabinets(kWorkAlias, "CABINET.DB");
    cabinets.SetReadOnly(true);
    cabinets.Open();
    for (cabinets.First(); !cabinets.Eof(); cabinets.Next()) {
        for (const auto& check : kVersionChecks) {
            const std::string text = cabinets.FieldByName(check.field).AsString();
            // An empty selection is not skipped: it counts as an error unless MVERSION.DB has a
            // row with an empty version for that association and data type.
            if (known.count({std::string(check.association), Cut8(text), check.dataType})) continue;
            // The cabinet number and the version text are copied before the table is closed, as
            // the message needs them afterwards. Closing first keeps CABINET.DB from staying open
            // while the dialog waits for the user.
            const std::string cabinet = cabinets.FieldByName(cabinetfield::kCabinetNumber).AsString();
            cabinets.Close();
            ui::Prompt().MessageDlg(
                std::string("The selected version of ") + check.shownName + " " + check.kindWord + " (" +
                    text + ") in Cabinet " + cabinet + " is in error!" + "\n\r" +
                    "Correct this problem in Cabinet Configuration and verify all of your "
                    "MicroCode selections!",
                ui::MsgKind::Error, ui::MsgButton::OK);
            return true;
        }
    }
    return false;
}

void SetRecommendedCodeVersions(std::int64_t marketKey) {
    TVersionControl control;
    CabinetVersions versions;
    {
        // The three table pointers live across the loop, so what one call puts in them is there
        // for the next. The block ends before the cabinets are written, which releases them first.
        std::unique_ptr<db::Table> mv, dt, ct;
        for (const auto& [dovType, field] : kRecommendedFields)
            versions.emplace_back(field, control.GetNewestMarketVersion(marketKey, dovType, mv, dt, ct));
    }
    WriteCabinetVersions(kWorkAlias, std::nullopt, versions);
}

void SetActiveVersionRow(int cabinet, int slot, int address, std::string_view databaseName,
                         std::string_view dataType, std::string_view dovType, std::string_view functionFlag,
                         db::Session& session) {
    // The row holds views of the caller's texts, which is enough because they are only needed
    // until this call returns.
    SetActiveVersionRows(cabinet, slot, databaseName, functionFlag,
                         {{.address = address, .dataType = dataType, .dovType = dovType}}, session);
}

void SetActiveVersionRows(int cabinet, int slot, std::string_view databaseName, std::string_view functionFlag,
                          const std::vector<ActiveVersionRow>& rows, db::Session& session) {
    // Each row's data type is read before anything is written: a text that is no data type changes nothing.
    std::vector<int> types;
    types.reserve(rows.size());
    for (const ActiveVersionRow& row : rows) types.push_back(ParseDataType(row.dataType));
    namespace f = actversfield;
    // Opened after all data types have been parsed, so a bad text throws before the transaction
    // starts. The read and the three writing passes all lie between here and the Commit.
    db::JoinedTransaction tx(session, {session.ResolveTablePath(databaseName, "ACTVERS.DB")});
    // The row of each device address and data type: the module's first in the table's order (one a model
    // of another type left, too), or one this call makes.
    struct Held {
        // While `made` is empty, rowid names a stored row. Once `made` is set, the row exists only
        // in the list of rows to insert and rowid is an unused 0.
        std::int64_t rowid = 0;
        std::string dovType;
        std::optional<std::size_t> made;  // its place among the rows made
    };
    // Keyed by device address and data type, so the DOV type is what may change under a key.
    std::map<std::pair<int, int>, Held> held;
    {
        auto q = db::OpenBound(databaseName,
                               "SELECT rowid, " + f::kDeviceAddress + ", " + f::kDataType + ", " +
                                   f::kDovType + " FROM \"ACTVERS.DB\" WHERE " + f::kCabinetNumber +
                                   " = ?1 AND " + f::kSlotPosition + " = ?2 ORDER BY " + f::kDovType + ", " +
                                   f::kFunctionFlag + ", rowid",
                               {cabinet, slot}, session);
        // try_emplace ignores a key that is already there, so the first row in the query's order
        // stands for its address and data type. Further stored rows with the same pair are neither
        // updated nor removed by this call.
        for (; !q->Eof(); q->Next())
            held.try_emplace(
                {static_cast<int>(q->Fields(1).AsInteger()), static_cast<int>(q->Fields(2).AsInteger())},
                Held{q->Fields(0).AsInteger(), q->Fields(3).AsString(), std::nullopt});
    }
    // A change between two CPU models keeps what the row knows of the module; any other row starts afresh.
    // Worked out in order, as one row after the other would find the table, then written in three passes:
    // the rows kept, the rows that go, the rows made.
    struct Made {
        // A dropped entry stays in the list for now because `held` refers to the entries by
        // position.
        std::string dovType;
        int address, dataType;
        bool dropped = false;
    };
    std::vector<std::pair<std::int64_t, std::string>> kept;
    std::vector<std::int64_t> removed;
    std::vector<Made> made;
    // Each step updates `held`, so a later row of the list sees the effect of an earlier one. If
    // nothing is stored and the list names address 0, type 0 twice with two non-CPU models, the
    // first makes entry 0, the second drops it and makes entry 1, and one row is inserted. With
    // two CPU models, entry 0 merely takes the second name.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ActiveVersionRow& row = rows[i];
        const auto found = held.find({row.address, types[i]});
        if (found != held.end() && mt::IsCpu(found->second.dovType) && mt::IsCpu(row.dovType)) {
            // A row not yet inserted is renamed in the list; a stored one is noted for the UPDATE.
            // If a stored row is noted twice, the updates run in list order and the last name
            // stays.
            if (found->second.made)
                made[*found->second.made].dovType = std::string(row.dovType);
            else
                kept.emplace_back(found->second.rowid, std::string(row.dovType));
            found->second.dovType = std::string(row.dovType);
            continue;
        }
        // The replaced row goes even when its DOV type equals the new one, unless both are CPU
        // models: the fresh row must not inherit the old row's version, dates or serial numbers.
        if (found != held.end() && found->second.made)
            made[*found->second.made].dropped = true;
        else if (found != held.end())
            removed.push_back(found->second.rowid);
        // made.size() is the position the next line fills, so these two statements have to stay in
        // this order.
        held.insert_or_assign({row.address, types[i]}, Held{0, std::string(row.dovType), made.size()});
        made.push_back({std::string(row.dovType), row.address, types[i]});
    }
    // Erasing shifts the positions stored in `held`, so it has to wait until the loop is done with
    // them.
    std::erase_if(made, [](const Made& m) { return m.dropped; });
    // Only the DOV type, function flag, action and status are written; the other columns keep what
    // the module reported. The updates run before the deletes because a rowid can be in both
    // lists, when a CPU row is first renamed and then replaced by another type, and it must end up
    // deleted.
    db::Query keep(databaseName,
                   "UPDATE \"ACTVERS.DB\" SET " + f::kDovType + " = ?2, " + f::kFunctionFlag + " = ?3, " +
                       f::kAction + " = 0, " + f::kStatus + " = 0 WHERE rowid = ?1",
                   session);
    keep.ExecSQLForEach(kept.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        v = {kept[i].first, kept[i].second, std::string(functionFlag)};
    });
    db::Query remove(databaseName, "DELETE FROM \"ACTVERS.DB\" WHERE rowid = ?1", session);
    remove.ExecSQLForEach(removed.size(),
                          [&](std::size_t i, std::vector<db::Value>& v) { v = {removed[i]}; });
    db::Query insert(databaseName,
                     "INSERT INTO \"ACTVERS.DB\" (" + f::kCabinetNumber + ", " + f::kSlotPosition + ", " +
                         f::kDovType + ", " + f::kFunctionFlag + ", " + f::kDeviceAddress + ", " +
                         f::kDataType + ", " + f::kAction + ", " + f::kStatus +
                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0)",
                     session);
    insert.ExecSQLForEach(made.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        v = {cabinet, slot, made[i].dovType, std::string(functionFlag), made[i].address, made[i].dataType};
    });
    tx.Commit();
}

void DeleteActiveVersionRows(int cabinet, int slot, int address, std::string_view databaseName,
                             db::Session& session) {
    // The device's rows go whatever their data type, DOV type or function flag.
    db::Query q(databaseName,
                "DELETE FROM \"ACTVERS.DB\" WHERE " + actversfield::kCabinetNumber + " = ?1 AND " +
                    actversfield::kSlotPosition + " = ?2 AND " + actversfield::kDeviceAddress + " = ?3",
                session);
    db::BindValues(q, {cabinet, slot, address});
    q.ExecSQL();
}

std::int64_t DeleteCabinetActiveVersionRows(int cabinet, std::optional<int> firstSlot,
                                            std::optional<int> lastSlot, std::string_view databaseName,
                                            db::Session& session) {
    // The condition's text is the same for every range, so an open end has to be expressed in the
    // values; the text and the values must come from this matching pair of helpers.
    return db::ExecBound(databaseName, "DELETE FROM \"ACTVERS.DB\" WHERE " + CabinetSlotRangeWhere(),
                         CabinetSlotRangeValues(cabinet, firstSlot, lastSlot), session);
}

void SetActiveVersionDataType(int cabinet, int slot, std::string_view dovType, int kept, int dropped,
                              int dataType, std::string_view databaseName, db::Session& session) {
    // The parameter numbers mean the same in all three statements: 1 to 3 pick the module, 4 is
    // the kept type and 5 the dropped one. The new type is appended later as 6.
    const std::vector<db::Value> key = {cabinet, slot, std::string(dovType), kept, dropped};
    const std::string where = " WHERE " + actversfield::kCabinetNumber + " = ?1 AND " +
                              actversfield::kSlotPosition + " = ?2 AND " + actversfield::kDovType +
                              " = ?3 AND \"Function "
                              "Flag\" = 'L' AND " +
                              actversfield::kDeviceAddress + " = 0";
    db::JoinedTransaction tx(session, {session.ResolveTablePath(databaseName, "ACTVERS.DB")});
    // A set of types, not a count of rows: size 2 means that both types are present, however many
    // rows each has.
    std::set<std::int64_t> have;
    {
        auto q = db::OpenBound(databaseName,
                               "SELECT " + actversfield::kDataType + " FROM \"ACTVERS.DB\"" + where +
                                   " AND " + actversfield::kDataType + " IN (?4, ?5)",
                               key, session);
        for (; !q->Eof(); q->Next()) have.insert(q->Fields(0).AsInteger());
    }
    // Nothing has been written yet, so there is nothing to commit.
    if (have.empty()) return;
    // The dropped type's row must go before the UPDATE, which takes rows of either type and would
    // otherwise turn both into `dataType`. With kept 0, dropped 1 and new type 1, the old type 1
    // row is deleted and the type 0 row becomes 1.
    if (have.size() == 2)
        db::ExecBound(databaseName,
                      "DELETE FROM \"ACTVERS.DB\"" + where + " AND " + actversfield::kDataType + " = ?5", key,
                      session);
    std::vector<db::Value> values = key;
    values.push_back(dataType);
    db::ExecBound(databaseName,
                  "UPDATE \"ACTVERS.DB\" SET " + actversfield::kDataType + " = ?6" + where + " AND " +
                      actversfield::kDataType + " IN (?4, ?5)",
                  values, session);
    tx.Commit();
}

void SetPowerSupplyPointTypes() {
    // Read without the range check of GetCpuCodeVersionNumber, so no message appears. An unknown
    // version counts as 32258 and so falls on the older side.
    const std::int64_t rank = GetMVersionNumber(1, kWorkAlias, "CCU", "Recommended", mt::kCpuFamily);
    const bool older = rank < 33552;
    // Points in every cabinet are changed, not only those of cabinet 1. The EXISTS part limits
    // them to slots that hold a power-supply module, since other modules may have an object at
    // address 614 too.
    db::Query q(kWorkAlias,
                "UPDATE \"OBJECT.DB\" AS o SET " + ofield::kTavIndex + " = ?1, " + ofield::kCcuIndex +
                    " = ?2 WHERE o." + ofield::kDeviceAddress + " = 614 AND o." + ofield::kFunctionFlag +
                    " = 'L' AND EXISTS (SELECT 1 FROM \"DOV.DB\" AS d WHERE d." + dovfield::kDovType +
                    " = ?3 "
                    "AND d." +
                    dovfield::kCabinetNumber + " = o." + ofield::kCabinetNumber + " AND d." +
                    dovfield::kSlotPosition + " = o." + ofield::kSlotPosition + ")");
    // Both type numbers switch together at rank 33552: 33551 gives 127 and 20, 33552 gives 183 and
    // 52.
    db::BindValues(q, {older ? 127 : 183, older ? 20 : 52, mt::kPowerSupply});
    q.ExecSQL();
}

namespace {

// The statement of a change on the rows a selection takes, with its values in order; empty when the
// change sets nothing. Without `text` only the values: those of a selection of the same shape as one whose
// statement is already made.
std::string TaskRowUpdate(const TaskRowSelection& selection, const TaskRowChange& change,
                          std::vector<db::Value>& values, bool text = true) {
    values.clear();
    std::string set;
    // The value is stored first, so the list's new size is its parameter number. Setting action
    // and status for a given cabinet yields ?1 and ?2 in the SET part and ?3 in the WHERE part. A
    // status that is given but holds NULL is still written; only an absent one is left out.
    auto put = [&](std::string_view field, const auto& v) {
        if (!v) return;
        values.emplace_back(*v);
        if (text)
            set += (set.empty() ? "" : ", ") + db::QuoteIdent(field) + " = ?" +
                   Num(static_cast<std::int64_t>(values.size()));
    };
    put(actversfield::kDovType, change.dovType);
    put(actversfield::kAction, change.action);
    put(actversfield::kStatus, change.status);
    put(actversfield::kVersion, change.version);
    put(actversfield::kDateOfDownload, change.dateOfDownload);
    put(actversfield::kDownloadPgmSerialNo, change.programSerial);
    put(actversfield::kDataCreateSerialNo, change.createSerial);
    put(actversfield::kDatabaseSize, change.databaseSize);
    put(actversfield::kDatabaseStatus, change.databaseStatus);
    put(actversfield::kLoop1Mapping, change.loop1Mapping);
    put(actversfield::kLoop2Mapping, change.loop2Mapping);
    if (text && set.empty()) return {};
    std::string where;
    // Numbering goes on from the SET values, so the conditions must be added after every `put`. A
    // DOV type can occur in both parts, as the new value and as the one looked for, with a
    // parameter of its own each time.
    auto when = [&](std::string_view field, const auto& v) {
        if (!v) return;
        values.emplace_back(*v);
        if (text)
            where += std::string(where.empty() ? " WHERE " : " AND ") + db::QuoteIdent(field) + " = ?" +
                     Num(static_cast<std::int64_t>(values.size()));
    };
    when(actversfield::kCabinetNumber, selection.cabinet);
    when(actversfield::kSlotPosition, selection.slot);
    when(actversfield::kDovType, selection.dovType);
    when(actversfield::kFunctionFlag, selection.functionFlag);
    when(actversfield::kDataType, selection.dataType);
    when(actversfield::kDeviceAddress, selection.deviceAddress);
    // The values are complete by now, and the remaining condition adds text only.
    if (!text) return {};
    if (selection.withAction)
        where += std::string(where.empty() ? " WHERE " : " AND ") +
                 std::string(actversfield::kAction.Quoted()) + " > 0";
    return "UPDATE \"ACTVERS.DB\" SET " + set + where;
}

}  // namespace

std::int64_t ChangeTaskRows(std::string_view databaseName, const TaskRowSelection& selection,
                            const TaskRowChange& change, db::Session& session) {
    std::vector<db::Value> values;
    const std::string sql = TaskRowUpdate(selection, change, values);
    if (sql.empty()) return 0;
    db::Query q(databaseName, sql, session);
    // Parameters count from 1, the list from 0.
    for (std::size_t k = 0; k < values.size(); ++k) q.SetParam(static_cast<int>(k + 1), values[k]);
    return q.ExecSQL();
}

std::int64_t ChangeTaskRowsOfEach(std::string_view databaseName,
                                  const std::vector<TaskRowSelection>& selections,
                                  const TaskRowChange& change, db::Session& session) {
    // Which fields a selection names: the statement's text follows from that alone.
    auto shape = [](const TaskRowSelection& s) {
        return std::array<bool, 7>{s.cabinet.has_value(),
                                   s.slot.has_value(),
                                   s.dovType.has_value(),
                                   s.functionFlag.has_value(),
                                   s.dataType.has_value(),
                                   s.deviceAddress.has_value(),
                                   s.withAction};
    };
    std::int64_t changed = 0;
    std::vector<db::Value> values;
    for (std::size_t i = 0; i < selections.size();) {
        // The selections that follow with the same fields share the statement; thousands of rows marked at
        // once make it once, and bind each row's values as the statement reaches it.
        const std::string sql = TaskRowUpdate(selections[i], change, values);
        // Whether the text is empty depends on the change alone, so this can only happen on the
        // first round, and the 0 is true for all selections.
        if (sql.empty()) return 0;
        // Only neighbours are grouped, which keeps the given order: shapes A, A, B, A make three
        // statements for 2, 1 and 1 selections. The order counts when the change sets a field that
        // a later selection tests.
        std::size_t next = i + 1;
        while (next < selections.size() && shape(selections[next]) == shape(selections[i])) ++next;
        db::Query q(databaseName, sql, session);
        changed += q.ExecSQLForEach(next - i, [&](std::size_t r, std::vector<db::Value>& v) {
            // Refills v from the start for each selection. The change's values are the same every
            // time and come first, so the positions match the shared statement.
            TaskRowUpdate(selections[i + r], change, v, false);
        });
        i = next;
    }
    return changed;
}

void ResetTaskRows(std::string_view databaseName, db::Session& session) {
    db::Table t(databaseName, "ACTVERS.DB", session);
    // Checked before Open, which would raise an error for a missing table.
    if (!t.Exists()) return;
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        // Action has to exist, as FieldByName is used for it, whereas the fields below are looked
        // up with FindField and passed over when absent. They become NULL, not 0, which for the
        // status means that no task has run yet.
        t.FieldByName(actversfield::kAction).SetAsInteger(0);
        // A task list of an older layout lacks some of them.
        for (const std::string_view f :
             {actversfield::kVersion.View(), actversfield::kDateOfDownload.View(),
              actversfield::kDownloadPgmSerialNo.View(), actversfield::kDataCreateSerialNo.View(),
              actversfield::kDatabaseSize.View(), actversfield::kDatabaseStatus.View(),
              actversfield::kLoop1Mapping.View(), actversfield::kLoop2Mapping.View(),
              actversfield::kStatus.View()})
            if (auto* field = t.FindField(f)) field->Clear();
        t.Post();
    }
    t.Close();
}

}  // namespace qor::core
