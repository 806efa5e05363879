// The project side of the diagnostic conversations.
#include "comms/diagnostics/ProjectDiagnosticsStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>

#include "comms/session/ModuleKinds.h"
#include "comms/session/XcpRequests.h"
#include "core/DeviceSerialNumbers.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "paneldb/BabTable.h"
#include "platform/db/Durability.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"

namespace qor::comms::diag {

ProjectDiagnosticsStore::ProjectDiagnosticsStore(db::Session& session) : session_(session) {}

std::vector<TBABItem> ProjectDiagnosticsStore::SelectTables(const std::string& filter) {
    std::vector<TBABItem> out;
    for (const auto& r : paneldb::ReadBabRows(filter, session_))
        out.push_back({r.tableIndex, r.tableSize, r.tableName});
    return out;
}

std::string PageTableName(int kind, std::int32_t level, int index, db::Session& session) {
    std::string type;
    if (kind == 12)
        type = "VUN";
    else if (kind == 9)
        type = "TOLK";  // the type its upload fetches
    else if (level == 0)
        type = "LPC10";
    else if (level >= 1 && level <= 5)
        type = "LPC20";
    if (type.empty()) return "";
    try {
        db::Query q(
            "TAV_GLOBAL",
            "SELECT \"Table Name\" FROM \"BAB.DB\" WHERE \"Database Type\" = ? AND \"Bab Table Index\" = ?",
            session);
        q.SetParam(1, db::Value(type));
        q.SetParam(2, db::Value(static_cast<std::int64_t>(index)));
        q.Open();
        if (!q.Eof()) return q.Fields(0).AsString();
    } catch (const std::exception& e) {
        // The page stays empty, as for a missing file.
        log::Warning(std::string("BAB.DB: ") + e.what());
    }
    return "";
}

std::string ProjectDiagnosticsStore::StoreVersion(int cabinet, int slot,
                                                  std::span<const std::uint8_t, 21> reply) {
    std::string dovType, functionFlag;
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"DOV Type\", \"Function Flag\" FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = ? AND "
            "\"Slot Position\" = ? AND \"Data Type\" = 0",
            session_);
        q.SetParam(1, db::Value(static_cast<std::int64_t>(cabinet)));
        q.SetParam(2, db::Value(static_cast<std::int64_t>(slot)));
        q.Open();
        if (q.Eof()) {
            log::Warning("The task list has no row for the loop controller in cabinet " +
                         std::to_string(cabinet) + ", slot " + std::to_string(slot) +
                         "; its version is not recorded.");
            return "";
        }
        dovType = q.Fields(0).AsString();
        functionFlag = q.Fields(1).AsString();
    }
    std::vector<std::uint8_t> payload{'c'};
    payload.insert(payload.end(), reply.begin(), reply.end());
    if (auto parsed = ParseVersionReply(payload)) {
        // The diagnostics record both serial numbers with eight digits; the task list's fields hold eight
        // characters, so a number that needs more keeps its last eight rather than failing the post.
        auto eight = [&](std::size_t at) {
            const std::uint32_t v = static_cast<std::uint32_t>(reply[at]) << 24 |
                                    static_cast<std::uint32_t>(reply[at + 1]) << 16 |
                                    static_cast<std::uint32_t>(reply[at + 2]) << 8 | reply[at + 3];
            char text[16];
            std::snprintf(text, sizeof text, "%8.8u", v % 100000000u);
            return std::string(text);
        };
        parsed->programSerial = eight(8);
        parsed->createSerial = eight(12);
        StoreVersionReply(cabinet, slot, dovType, functionFlag, 0, *parsed, session_);
    }
    return dovType;
}

std::int64_t ProjectDiagnosticsStore::CabinetVersionRank(int cabinet, const std::string& codeName) {
    return core::GetCabinetVersionRank(cabinet, codeName, core::moduletype::kCorvelFamily);
}

int ProjectDiagnosticsStore::KindOfDovType(const std::string& dovType) {
    return KindOfModuleType(dovType, CurrentSingleLoopNames());
}

std::string ProjectDiagnosticsStore::NackDescription(int code) {
    try {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"XCP NACK Description\" FROM \"XCPNACK.DB\" WHERE \"XCP NACK Code\" = ?",
                    session_);
        q.SetParam(1, db::Value(static_cast<std::int64_t>(code)));
        q.Open();
        if (!q.Eof()) return q.Fields(0).AsString();
    } catch (const std::exception& e) {
        log::Warning(std::string("XCPNACK.DB: ") + e.what());
    }
    return "UNDEFINED ERROR";
}

DownloadHeader ProjectDiagnosticsStore::DownloadHeaderFields(int cabinet, int slot) {
    DownloadHeader h;
    db::Query q("TAV_WORK",
                "SELECT \"Version\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ?",
                session_);
    q.SetParam(1, db::Value(static_cast<std::int64_t>(cabinet)));
    q.SetParam(2, db::Value(static_cast<std::int64_t>(slot)));
    q.Open();
    if (!q.Eof()) h.version = core::VersionStrToBCD(q.Fields(0).AsString());
    const auto today =
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    h.date = core::DateTimeToBCDDate(db::Date{static_cast<int>(today.year()),
                                              static_cast<int>(unsigned(today.month())),
                                              static_cast<int>(unsigned(today.day()))});
    if (core::ProjectDataExists()) {
        const auto& project = core::ProjectData();
        h.programNumber = project.DownloadProgramNumber;
        h.projectSerial = ProjectSerialNumber(project.ProjectName, project.VersionNumber, session_);
    }
    return h;
}

std::filesystem::path ProjectDiagnosticsStore::TransmitFile(int cabinet, int slot, const std::string& table) {
    return core::GetLoopCardTransmitFile(cabinet, slot, table, session_);
}

std::filesystem::path ProjectDiagnosticsStore::ReceiveFile(int cabinet, int slot, const std::string& table) {
    const auto path = core::GetLoopCardReceiveFile(cabinet, slot, table, session_);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return path;
}

// --- the trouble table ---

namespace {

constexpr const char* kTroubleTable = "trbltbl.db";

const std::vector<std::string>& FaultColumnsInOrder() {
    static const std::vector<std::string> columns{
        "Internal Fault",   "Type Fault",           "Personality Fault", "Duplicate Fault",
        "Unexpected Fault", "Communications Fault", "Open Fault",        "Ground Fault",
        "Short Fault",      "Compatibility Fault",  "Dirty Head",        "Maint Alert"};
    return columns;
}

void WriteTroubleRows(const std::vector<TroubleRow>& rows, db::Session& session,
                      const std::function<void()>& beforeCommit);
std::vector<std::vector<std::string>> ReadTroubleRows(int kind, int level, const std::string& sortColumn,
                                                      bool ascending, db::Session& session);

db::Date CalibrationDate(std::int64_t seconds, db::Time& time) {
    const auto at = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss hms(at - day);
    time = db::Time{static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                    static_cast<int>(hms.seconds().count()), 0};
    return db::Date{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                    static_cast<int>(unsigned(ymd.day()))};
}

}  // namespace

db::TableDef TroubleTableDef() {
    std::vector<db::FieldDef> fields{db::Alpha("Serial Number", 10), db::Short("Device Address"),
                                     db::Short("Loop"), db::Alpha("Label", 40)};
    for (const auto& c : FaultColumnsInOrder()) fields.push_back(db::Logical(c));
    fields.push_back(db::Short("Percent Dirty"));
    for (const char* date : {"Production Date", "Maintenance Date"})
        fields.push_back(db::MakeField(date, db::FieldType::Date));
    fields.push_back(db::MakeField("Maintenance Time", db::FieldType::Time));
    fields.push_back(db::MakeField("Calibration Date", db::FieldType::Date));
    fields.push_back(db::MakeField("Calibration Time", db::FieldType::Time));
    return db::MakeTable(kTroubleTable, std::move(fields));
}

void WriteTroubleTable(const std::vector<TroubleRow>& rows, db::Session& session) {
    WriteTroubleRows(rows, session, nullptr);
}

namespace {

void WriteTroubleRows(const std::vector<TroubleRow>& rows, db::Session& session,
                      const std::function<void()>& beforeCommit) {
    const db::TableDef def = TroubleTableDef();
    const auto dir = session.ResolveDirectory("TAV_TEMP");
    const std::filesystem::path file = db::Table("TAV_TEMP", kTroubleTable, session).FilePath();
    // The table is rebuilt from every upload: a power cut that loses it loses nothing, so its commits
    // need not wait for the disk. One that leaves it damaged has it made anew, like a wrong layout.
    if (db::DurabilityOf(file) != db::Durability::Scratch) db::SetDurability(file, db::Durability::Scratch);
    auto makeAnew = [&] {
        session.ReleaseFile(file);
        std::filesystem::create_directories(dir);
        db::CreateTable(dir, def, true, session);
    };
    // A table left by another layout is made anew rather than half filled; once a file was found right,
    // later refreshes need not look again.
    static std::set<std::filesystem::path> checked;
    bool fresh = !std::filesystem::exists(file);
    if (!fresh && !checked.count(file)) {
        try {
            db::Table table("TAV_TEMP", kTroubleTable, session);
            table.Open();
            for (const auto& f : def.fields) fresh = fresh || !table.FindField(f.name);
            table.Close();
        } catch (const db::EDamagedTable&) {
            fresh = true;
        }
    }
    if (fresh) makeAnew();
    checked.insert(file);
    const auto& faults = FaultColumnsInOrder();
    auto fill = [&] {
        // Emptied and filled in one commit: the grid never reads a half-written table.
        db::Transaction tx(session, {file});
        db::Table table("TAV_TEMP", kTroubleTable, session);
        table.Open();
        table.EmptyTable();
        table.AppendRows(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            const TroubleRow& r = rows[i];
            v.assign(def.fields.size(), db::Value());
            v[0] = db::Value(r.serial);
            v[1] = db::Value(r.address);
            v[2] = db::Value(r.loop);
            v[3] = db::Value(r.label.substr(0, 40));
            for (std::size_t f = 0; f < faults.size(); ++f) {
                const auto it = r.faults.find(faults[f]);
                if (it != r.faults.end()) v[4 + f] = db::Value(it->second);
            }
            std::size_t at = 4 + faults.size();
            if (r.percentDirty) v[at] = db::Value(*r.percentDirty);
            if (r.productionDate) v[at + 1] = db::Value(*r.productionDate);
            if (r.maintenanceDate) v[at + 2] = db::Value(*r.maintenanceDate);
            if (r.calibration) {
                db::Time time;
                v[at + 4] = db::Value(CalibrationDate(*r.calibration, time));
                v[at + 5] = db::Value(time);
            }
        });
        table.Close();
        // Read back before the commit lets go of the file: the rows are still at hand.
        if (beforeCommit) beforeCommit();
        tx.Commit();
    };
    try {
        fill();
    } catch (const db::EDamagedTable&) {
        // Damaged since it was last found right.
        makeAnew();
        fill();
    }
}

}  // namespace

std::vector<std::vector<std::string>> ReadTroubleTable(int kind, int level, const std::string& sortColumn,
                                                       bool ascending, db::Session& session) {
    if (!db::Table("TAV_TEMP", kTroubleTable, session).Exists()) return {};
    return ReadTroubleRows(kind, level, sortColumn, ascending, session);
}

std::vector<std::vector<std::string>> ReplaceTroubleTable(const std::vector<TroubleRow>& rows, int kind,
                                                          int level, const std::string& sortColumn,
                                                          bool ascending, db::Session& session) {
    std::vector<std::vector<std::string>> shown;
    WriteTroubleRows(rows, session,
                     [&] { shown = ReadTroubleRows(kind, level, sortColumn, ascending, session); });
    return shown;
}

namespace {

std::vector<std::vector<std::string>> ReadTroubleRows(int kind, int level, const std::string& sortColumn,
                                                      bool ascending, db::Session& session) {
    const auto columns = TroubleColumns(kind, level);
    std::vector<std::vector<std::string>> out;
    db::Query q("TAV_TEMP", TroubleQuery(kind, level, sortColumn, ascending), session);
    const int calibrationDate =
        static_cast<int>(std::find(columns.begin(), columns.end(), "Calibration Date") - columns.begin());
    const int calibrationTime =
        static_cast<int>(std::find(columns.begin(), columns.end(), "Calibration Time") - columns.begin());
    enum class Shown { Text, Fault, Time };
    std::vector<Shown> shown;
    for (const auto& c : columns)
        shown.push_back(IsFaultColumn(c)          ? Shown::Fault
                        : c == "Calibration Time" ? Shown::Time
                                                  : Shown::Text);
    q.OpenForEach([&] {
        std::vector<std::string> row(columns.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const db::Field& f = q.Fields(static_cast<int>(c));
            if (f.IsNull()) continue;
            if (shown[c] == Shown::Fault)
                row[c] = f.AsBoolean() ? "X" : "";
            else if (shown[c] == Shown::Time)
                row[c] = f.AsString().substr(0, 8);
            else
                row[c] = f.AsString();
        }
        // The controller's empty calibration is the first second of 1970: it shows nothing.
        if (calibrationDate < static_cast<int>(columns.size()) &&
            row[static_cast<std::size_t>(calibrationDate)] == "1970-01-01" &&
            row[static_cast<std::size_t>(calibrationTime)] == "00:00:00") {
            row[static_cast<std::size_t>(calibrationDate)].clear();
            row[static_cast<std::size_t>(calibrationTime)].clear();
        }
        out.push_back(std::move(row));
    });
    return out;
}

}  // namespace

}  // namespace qor::comms::diag
