// The project side of the diagnostic conversations.
#include "comms/diagnostics/ProjectDiagnosticsStore.h"

#include <chrono>
#include <cstdio>

#include "comms/LinkTrace.h"
#include "comms/diagnostics/ControllerChoice.h"
#include "comms/session/ModuleKinds.h"
#include "comms/session/XcpRequests.h"
#include "core/DeviceSerialNumbers.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "paneldb/BabTable.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"

namespace qor::comms::diag {

namespace actversfield = core::actversfield;

// The session is kept by reference and every query here goes through it, so it must outlive the
// store.
ProjectDiagnosticsStore::ProjectDiagnosticsStore(db::Session& session) : session_(session) {}

// Keeps just the index, size and name of each catalogue row that passes the filter, in the order
// ReadBabRows returns them.
std::vector<TBABItem> ProjectDiagnosticsStore::SelectTables(const std::string& filter) {
    std::vector<TBABItem> out;
    for (const auto& r : paneldb::ReadBabRows(filter, session_))
        out.push_back({r.tableIndex, r.tableSize, r.tableName});
    return out;
}

// The cache is keyed by database type, so kinds and levels that BabTypeOf maps to the same type
// share one read. A kind without a type, and an index the catalogue lacks, both give "".
std::string PageTableNames::Name(int kind, std::int32_t level, int index) {
    const std::string type = BabTypeOf(kind, level);
    if (type.empty()) return "";
    auto it = byType_.find(type);
    if (it == byType_.end()) {
        try {
            it = byType_.emplace(type, LoadBabNames(type, session_)).first;
        } catch (const std::exception& e) {
            // The page stays empty, as for a missing file.
            log::Warning(std::string("BAB.DB: ") + e.what());
            // LoadBabNames threw before anything was put in byType_, so the failure is not
            // remembered and the next call reads the catalogue again.
            return "";
        }
    }
    const auto name = it->second.find(index);
    return name == it->second.end() ? "" : name->second;
}

// Takes the module type and function flag from the task list's row with data type 0, then stores
// the parsed reply under them. Without such a row nothing is stored and the result is "".
std::string ProjectDiagnosticsStore::StoreVersion(int cabinet, int slot,
                                                  std::span<const std::uint8_t, 21> reply) {
    std::string dovType, functionFlag;
    {
        // The inner block ends the query's life before StoreVersionReply is called on the same
        // session.
        db::Query q("TAV_WORK",
                    "SELECT " + actversfield::kDovType + ", " + actversfield::kFunctionFlag +
                        " FROM \"ACTVERS.DB\" WHERE " + actversfield::kCabinetNumber + " = ? AND " +
                        actversfield::kSlotPosition + " = ? AND " + actversfield::kDataType + " = 0",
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
    // The parser gets the reply behind a leading 'c', which makes 22 bytes. The offsets 8 and 12
    // used below count in `reply`, not in this payload, where the same bytes sit one place later.
    std::vector<std::uint8_t> payload{'c'};
    payload.insert(payload.end(), reply.begin(), reply.end());
    if (auto parsed = ParseVersionReply(payload)) {
        // The diagnostics record both serial numbers with eight digits; the task list's fields hold eight
        // characters, so a number that needs more keeps its last eight rather than failing the post.
        auto eight = [&](std::size_t at) {
            // Four bytes, highest first: 00 01 E2 40 gives 123456, stored as "00123456". The casts
            // come before the shifts so that a top byte of 0x80 or more does not overflow a signed
            // int.
            const std::uint32_t v = static_cast<std::uint32_t>(reply[at]) << 24 |
                                    static_cast<std::uint32_t>(reply[at + 1]) << 16 |
                                    static_cast<std::uint32_t>(reply[at + 2]) << 8 | reply[at + 3];
            char text[16];
            // The remainder keeps the last eight digits: 4294967295 becomes "94967295".
            std::snprintf(text, sizeof text, "%8.8u", v % 100000000u);
            return std::string(text);
        };
        parsed->programSerial = eight(8);
        parsed->createSerial = eight(12);
        StoreVersionReply(cabinet, slot, dovType, functionFlag, 0, *parsed, session_);
    }
    // The type comes from the task list, not the reply, so it is returned even when the reply did
    // not parse.
    return dovType;
}

std::int64_t ProjectDiagnosticsStore::CabinetVersionRank(int cabinet, const std::string& codeName) {
    return core::GetCabinetVersionRank(cabinet, codeName, core::moduletype::kCorvelFamily);
}

int ProjectDiagnosticsStore::KindOfDovType(const std::string& dovType) {
    return KindOfModuleType(dovType, CurrentSingleLoopNames());
}

// An unknown code and a failed query give the same fallback text. A query failure is logged and
// not passed on to the caller.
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

// Fields without a source keep the defaults of DownloadHeader: the version when LPC.DB has no row
// for the slot, the program number and project serial when no project data exists. Unlike in
// NackDescription, database errors reach the caller.
DownloadHeader ProjectDiagnosticsStore::DownloadHeaderFields(int cabinet, int slot) {
    DownloadHeader h;
    db::Query q("TAV_WORK",
                "SELECT \"Version\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ?",
                session_);
    q.SetParam(1, db::Value(static_cast<std::int64_t>(cabinet)));
    q.SetParam(2, db::Value(static_cast<std::int64_t>(slot)));
    q.Open();
    if (!q.Eof()) h.version = core::VersionStrToBCD(q.Fields(0).AsString());
    // The system clock counts in UTC, so this is the UTC day; flooring to days drops the time.
    const auto today =
        std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    h.date = core::DateTimeToBCDDate(db::Date{static_cast<int>(today.year()),
                                              static_cast<int>(unsigned(today.month())),
                                              static_cast<int>(unsigned(today.day()))});
    // ProjectData() is asked for only once it is known to exist.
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

// Unlike TransmitFile, this also makes the file's folder, so that a caller can create the file
// straight away.
std::filesystem::path ProjectDiagnosticsStore::ReceiveFile(int cabinet, int slot, const std::string& table) {
    const auto path = core::GetLoopCardReceiveFile(cabinet, slot, table, session_);
    std::error_code ec;
    // The error code overload keeps a failure from throwing; the path is returned either way, and
    // a folder that already exists is no error.
    std::filesystem::create_directories(path.parent_path(), ec);
    return path;
}

std::filesystem::path ProjectDiagnosticsStore::TraceDirectory() { return LinkTraceDirectory(session_); }

}  // namespace qor::comms::diag
