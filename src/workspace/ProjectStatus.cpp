// Export readiness of a project directory and its information report.
#include "workspace/ProjectStatus.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/PanelBuildOutput.h"
#include "core/RuleCompileOutput.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "workspace/PasswordChange.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
namespace cabinetfield = core::cabinetfield;

namespace {

// Indexed by the numbers of TProjectStatus::Status, so the two must keep the same order: entry 4
// is the text for kNeedsRulesCompile.
constexpr std::array<std::string_view, 9> kStatusTexts = {
    "OK for Export",
    "ERROR: No ECP/Gateway",
    "ERROR: More than two ECP/Gateways",
    "ERROR: ECP/Gateway Routing is not set to ALL_CABINETS",
    "ERROR: Needs Rules Compile",
    "ERROR: Needs DB Conversion",
    "Project can be exported but, its status is in question.",
    "WARNING: Project has no Rules",
    "PROJECT CANNOT BE EXPORTED!",
};

// The port types of an ECP or gateway.
constexpr const char* kGatewayPortTypes = "(4, 5, 7, 10, 11)";

}  // namespace

// A stamp whose fields are all zero, as GetCreationTime gives for a project without a CREATE row,
// prints as 0000-00-00 00:00:00.
std::string DateTimeText(const db::TimeStamp& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.date.year, s.date.month, s.date.day,
                  s.time.hour, s.time.minute, s.time.second);
    return text;
}

std::string DateTimeText(fsys::file_time_type time) {
    // The file clock may count from another epoch than time_t, so the time goes through the system
    // clock first.
    auto system = std::chrono::file_clock::to_sys(time);
    std::time_t t = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    // Fills the caller's own struct, where localtime would share one static buffer between calls.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TProjectStatus::TProjectStatus(fsys::path projectDir, db::Session& session)
    : projectDir_(std::move(projectDir)), session_(session) {}

std::string_view TProjectStatus::StatusText(int status) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return status >= 0 && status < static_cast<int>(kStatusTexts.size())
               ? kStatusTexts[static_cast<std::size_t>(status)]
               : std::string_view();
}

std::optional<fsys::file_time_type> TProjectStatus::Age(std::string_view fileName) const {
    const fsys::path file = fs::ResolveNoCase(projectDir_, fileName);
    std::error_code ec;
    // The error_code form does not throw: a time that cannot be read, for whatever reason, counts
    // as a missing file.
    auto time = fsys::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

bool TProjectStatus::NotOlder(std::string_view newer, std::string_view older) const {
    // Equal times pass. A missing `newer` fails against a file that exists, but two missing files
    // compare equal and pass, so callers that need the file must also test Age.
    return Age(newer) >= Age(older);  // nullopt compares below every time
}

int TProjectStatus::CheckGateway() const {
    if (!Age("ECP.DB")) return 1;
    if (!Age("CABINET.DB")) return 1;
    // Only constants are joined into the text. One matching cabinet settles the answer, hence
    // LIMIT 1.
    db::Query q(projectDir_.string(),
                std::string("SELECT 1 FROM \"CABINET.DB\" WHERE " + cabinetfield::kPort1Type + " IN ") +
                    kGatewayPortTypes + " OR " + cabinetfield::kPort2Type + " IN " + kGatewayPortTypes +
                    " LIMIT 1",
                session_);
    q.Open();
    bool any = !q.IsEmpty();
    q.Close();
    return any ? 0 : 1;
}

bool TProjectStatus::RulesCompiled() const {
    // A compile that never finished left tables that nothing may be built from.
    if (!core::RuleCompileOutputWhole(projectDir_)) return false;
    // Without a rules text there is nothing to compile; CheckRulesPresent reports that case
    // separately.
    if (!Age("PROJRULE.TXT")) return true;
    // Each file must be at least as new as the one it follows: PROJRULE.TXT, RULE.DB, RULE_IN.DB,
    // RO_DEV.DB. With the text at 10:00, RULE.DB at 10:05 and RULE_IN.DB at 10:04, the second test
    // fails. As the text exists here, the first missing table in the chain fails too.
    return NotOlder("RULE.DB", "PROJRULE.TXT") && NotOlder("RULE_IN.DB", "RULE.DB") &&
           NotOlder("RO_DEV.DB", "RULE_IN.DB");
}

bool TProjectStatus::DatabasesConverted() const {
    // A build that stopped half way left databases of two builds.
    if (!core::PanelBuildWhole(projectDir_)) return false;
    // With no cabinets the loop does not run and the project counts as converted.
    const std::int32_t count = GetCabinetCount();
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::string bin = "CAB" + std::to_string(n) + ".BIN";
        // Age is tested by itself because NotOlder would pass when both the cabinet's file and
        // RO_DEV.DB are missing.
        if (!Age(bin) || !NotOlder(bin, "RO_DEV.DB")) return false;
    }
    return true;
}

int TProjectStatus::CheckRulesPresent() const { return Age("PROJRULE.TXT") ? 0 : kNoRules; }

std::int32_t TProjectStatus::GetCabinetCount() const {
    if (!Age("CABINET.DB")) return 0;
    db::Query q(projectDir_.string(), "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
    q.Open();
    auto n = static_cast<std::int32_t>(q.Fields(0).AsInteger());
    q.Close();
    return n;
}

db::TimeStamp TProjectStatus::GetCreationTime(std::string_view projectName) const {
    db::TimeStamp stamp;
    db::Table events("TAV_GLOBAL", "PREVENT.DB", session_);
    if (!events.Exists()) return stamp;
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"Date\", \"Time\" FROM \"PREVENT.DB\" WHERE \"Project Name\" = ? AND \"Type\" = 'CREATE' "
        "LIMIT 1",
        session_);
    // Parameters count from 1, while the result fields below count from 0.
    q.SetParam(1, db::Value(projectName));
    q.Open();
    if (!q.IsEmpty()) {
        q.First();
        stamp.date = q.Fields(0).AsDate();
        stamp.time = q.Fields(1).AsTime();
    }
    q.Close();
    return stamp;
}

void TProjectStatus::WriteStatusReport(std::string_view projectName) const {
    // The lines are gathered first and handed over in one call at the end, so the old list stays
    // until the whole report is ready.
    std::vector<std::string> lines;
    auto add = [&lines](const std::string& line) { lines.push_back(line); };
    add("Project Created: " + DateTimeText(GetCreationTime(projectName)));
    struct Part {
        const char* file;
        const char* label;
    };
    // A missing file becomes an error line of its own and the report goes on.
    for (Part p : {Part{"ASM.DB", "Q-HEB (Message/Channel) change: "}, Part{"SOUNDMSG.DB", "Audio change: "},
                   Part{"SENSOR.DB", "Sensor change: "}, Part{"MODULE.DB", "Module change: "},
                   Part{"RO_DEV.DB", "Rules Compile: "}}) {
        if (auto age = Age(p.file))
            add(p.label + DateTimeText(*age));
        else
            add(std::string("ERROR:Missing ") + p.file + " file!");
    }
    auto first = Age("CAB1.BIN");
    if (first) add("DB Conversion: " + DateTimeText(*first));
    const std::int32_t n = GetCabinetCount();
    auto last = Age("CAB" + std::to_string(n) + ".BIN");
    // The order matters: both times are known to exist before they are compared. With three
    // cabinets, CAB1.BIN from 10:00 and CAB3.BIN from 09:00 mean that the first was rebuilt and
    // the last was not.
    if (!first)
        add("ERROR:DB Conversion: Never performed!");
    else if (!last)
        add("ERROR:DB Conversion: Never completed or cabinets added!");
    else if (*last < *first || !core::PanelBuildWhole(projectDir_))
        add("ERROR:DB Conversion: Last conversion failed or cancelled");
    ReplaceMessageList(lines, session_);
}

}  // namespace qor::workspace
