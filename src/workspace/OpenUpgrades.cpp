#include "workspace/OpenUpgrades.h"

#include <array>
#include <set>

#include "cabinet/ModuleModels.h"
#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/PrefabDeviceTypes.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "platform/db/Errors.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"
#include "workspace/InstallationSettings.h"
#include "workspace/MicroCodeUpgrades.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectParameters.h"
#include "workspace/ProjectTableCheck.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
namespace asmfield = core::asmfield;

namespace {

std::function<void(TProjectConversion&)>& ConversionWindow() {
    static std::function<void(TProjectConversion&)> show;
    return show;
}

}  // namespace

void SetConversionWindow(std::function<void(TProjectConversion&)> show) {
    ConversionWindow() = std::move(show);
}

namespace {
std::function<void(bool)>& OpenBusyCursor() {
    static std::function<void(bool)> busy;
    return busy;
}
}  // namespace

void SetOpenBusyCursor(std::function<void(bool)> busy) { OpenBusyCursor() = std::move(busy); }

OpenEnvironment ProgramOpenEnvironment(db::Session& session) {
    OpenEnvironment env;
    env.appDirectory = session.AliasPath("TAV").value_or(fsys::path{});
    env.workDirectory = session.AliasPath("TAV_WORK").value_or(fsys::path{});
    env.projectName = FirstRowText(env.workDirectory, "PV_PROJ.DB", "Project Name", session);
    env.projectVersion = FirstRowText(env.workDirectory, "PV_PROJ.DB", "Version Number", session);
    env.targetVersion =
        FirstRowText(env.appDirectory / "GLOBAL", "ULCER.DB", "DB Version Number", session).substr(0, 10);
    try {
        ini::IniFile tavIni(paths::ConfigFile("TAV.INI"));
        env.editionNumber = EditionNumber(tavIni);
    } catch (const std::exception& e) {
        log::Warning(std::string("open upgrades: TAV.INI: ") + e.what());
    }
    env.markModified = [] {
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    };
    // The name and version are the table's word: only ones a project may have make a folder's name.
    if (const auto temp = session.AliasPath("TAV_TEMP");
        temp && IsValidProjectName(env.projectName) && IsValidVersionText(env.projectVersion))
        env.setAsideDirectory =
            *temp / "Set aside" / (env.projectName + "_" + VersionDirectoryName(env.projectVersion));
    env.showConversion = ConversionWindow();
    env.busyCursor = OpenBusyCursor();
    return env;
}

std::string ReadProjectDBVersion(const fsys::path& workDirectory, db::Session& session) {
    const std::string version =
        FirstRowText(workDirectory, "PV_PROJ.DB", "DB Version Number", session).substr(0, 10);
    return version.size() < 8 ? std::string(kOldestStampedVersion) : version;
}

ConversionOutcome RunProjectConversion(const OpenEnvironment& env, db::Session& session,
                                       ConversionRoutineRegistry& routines) {
    ConversionOutcome out;
    // Without its stamp field, or its one row, or the table itself, the project's version is unknown:
    // converting it as the oldest stamped version could rewrite a current project's tables.
    std::string why;
    if (db::Table pv(env.workDirectory.string(), "PV_PROJ.DB", session); pv.Exists()) {
        pv.SetReadOnly(true);
        pv.Open();
        const db::TableDef layout = pv.Def();
        pv.Close();
        if (const auto missing = MissingParameterFields(layout); !missing.empty()) {
            why = "it has no field \"" + missing.front() + "\"";
        } else {
            // Whether the row is there, without reading its fields.
            db::Query row(env.workDirectory.string(),
                          "SELECT 1 FROM " + db::QuoteIdent(pv.FilePath().filename().string()) + " LIMIT 1",
                          session);
            row.Open();
            if (row.Eof()) why = "it holds no row";
        }
    } else {
        why = "it is missing";
    }
    if (!why.empty()) {
        out.damaged = true;
        // Verify and repair makes the table and its row again from what the project still holds.
        ui::Prompt().MessageDlg(
            "The project table PV_PROJ.DB is damaged: " + why +
                ".\r\nThe project has not been converted.\r\nOpen it with \"Verify project "
                "and repair\" ticked to make it again.",
            ui::MsgKind::Error, ui::MsgButton::OK);
        return out;
    }
    out.startVersion = ReadProjectDBVersion(env.workDirectory, session);
    TProjectConversion conversion(session, routines);
    conversion.SetEditionNumber(env.editionNumber);
    conversion.SetSetAsideDirectory(env.setAsideDirectory);
    conversion.Prepare(env.appDirectory, env.projectName, env.projectVersion, env.workDirectory,
                       out.startVersion, env.targetVersion);
    out.start = conversion.Start();
    out.reachedVersion = out.startVersion;

    switch (out.start) {
        case ConversionStart::Malformed:
            ui::Prompt().MessageDlg("The installation's database version \"" + env.targetVersion +
                                        "\" is not valid!\r\nThe project has not been converted.",
                                    ui::MsgKind::Error, ui::MsgButton::OK);
            return out;
        case ConversionStart::Newer:
            ui::Prompt().MessageDlg("This project's database version " + out.startVersion +
                                        " is newer than this installation's database version " +
                                        env.targetVersion +
                                        "!\r\nThe project cannot be opened with this installation.",
                                    ui::MsgKind::Error, ui::MsgButton::OK);
            return out;
        case ConversionStart::NoPath:
            ui::Prompt().MessageDlg("There is no conversion path from database version " + out.startVersion +
                                        " to " + env.targetVersion +
                                        "!\r\nThe project has not been converted.",
                                    ui::MsgKind::Error, ui::MsgButton::OK);
            return out;
        case ConversionStart::Convert:
            // The steps read and rewrite every table of the project's older release: each value is first
            // held to its field, as an import holds a table from outside, so no step reads one past it
            // (the open checked every page already). A copy taken from outside was held to all of it as it
            // was taken.
            if (!env.tablesFromOutside)
                if (auto refused = FirstRefusedTableFile(env.workDirectory, ForeignCheck::Values)) {
                    log::Warning("conversion refused: " + *refused);
                    out.refusedTable = std::move(*refused);
                    return out;
                }
            if (env.showConversion)
                env.showConversion(conversion);
            else
                conversion.Run();
            if (!conversion.Finished()) conversion.Run();  // a window closed before its first tick
            out.reachedVersion = conversion.TargetVersion();
            out.failed = conversion.ErrorFlag();
            out.status = conversion.StatusLines();
            out.setAside = conversion.SetAsideLines();
            if (fsys::exists(env.appDirectory / "GLOBAL") &&
                db::Table((env.appDirectory / "GLOBAL").string(), "PREFABDEVICETYPES.DB", session).Exists())
                FillPrefabDeviceTypes(env.appDirectory, session);
            break;
        case ConversionStart::Current:
            out.reachedVersion = env.targetVersion;
            break;
    }

    // The steps restructure the tables they change; a table none of them touched may still hold what an
    // older release, or whoever sent the project, gave it besides the installation's layout. The skeleton
    // holds the layouts of the installation's own version only.
    const fsys::path globalDirectory = env.appDirectory / "GLOBAL";
    const std::string installed =
        FirstRowText(globalDirectory, "ULCER.DB", "DB Version Number", session).substr(0, 8);
    const bool atInstalled = !installed.empty() && out.reachedVersion.substr(0, 8) == installed;
    const bool converted = out.start == ConversionStart::Convert && !out.failed;
    if (atInstalled && (converted || (out.start == ConversionStart::Current && env.tablesFromOutside))) {
        const std::size_t statusBefore = conversion.StatusLines().size();
        try {
            // Every value was held to its field before the steps ran (a copy from outside as it was taken,
            // an older project's tables above), and the steps write only what they read or their own. The
            // rows of an older project's tables that the layouts cannot take are set aside and named, as
            // the steps' restructures set theirs aside, table by table: a project the store holds is
            // opened without them rather than never. A current copy from outside was taken whole or not at
            // all, and is refused here in the same way.
            KeepRowsSetAside keep;
            if (converted)
                keep = [&](const std::string& table, const db::RowsSetAside& rows) {
                    conversion.KeepRowsSetAside(table, rows);
                };
            out.dropped = ConformProjectTables(env.workDirectory, globalDirectory, session,
                                               db::ConformValues::HeldAlready, keep);
        } catch (const db::EDatabaseError& e) {
            log::Warning("conversion: " + std::string(e.what()));
            out.refusedTable = e.Table() + ": " + e.Detail();
        }
        for (const DroppedFields& d : out.dropped)
            out.status.push_back("  Fields dropped from " + d.table +
                                 ", with their values: " + FieldList(d.fields));
        const std::vector<std::string>& status = conversion.StatusLines();
        out.status.insert(out.status.end(), status.begin() + static_cast<std::ptrdiff_t>(statusBefore),
                          status.end());
        out.setAside = conversion.SetAsideLines();
    }

    // The stamp is read alone, and the row written only when the stamp changes.
    db::Table t(env.workDirectory.string(), "PV_PROJ.DB", session);
    if (t.Exists() &&
        FirstRowText(env.workDirectory, "PV_PROJ.DB", "DB Version Number", session) != out.reachedVersion) {
        t.Open();
        t.First();
        db::Field* f = t.FindField("DB Version Number");
        if (f && !t.Eof() && f->AsString() != out.reachedVersion) {
            t.Edit();
            f->SetAsString(out.reachedVersion);
            t.Post();
            out.stamped = true;
        }
        t.Close();
    }
    if (out.stamped && env.markModified) env.markModified();
    return out;
}

void FillPrefabDeviceTypes(const fsys::path& appDirectory, db::Session& session) {
    const fsys::path global = appDirectory / "GLOBAL";
    std::set<std::int64_t> known;
    db::Table prefab(global.string(), "PREFABDEVICETYPES.DB", session);
    prefab.Open();
    for (prefab.First(); !prefab.Eof(); prefab.Next())
        known.insert(prefab.FieldByName("Tav_Index").AsInteger());
    db::Table types(global.string(), "DEV_TYPE.DB", session);
    types.SetReadOnly(true);
    types.Open();
    // All the missing types land in one commit: a library of several hundred types would otherwise flush the
    // disk once per row, and an interrupted fill would leave the list half done.
    db::InJoinedTransaction(session, {session.ResolveTablePath(global.string(), "PREFABDEVICETYPES.DB")},
                            [&] {
                                for (types.First(); !types.Eof(); types.Next()) {
                                    const std::int64_t index = types.FieldByName("Tav Index").AsInteger();
                                    if (!known.insert(index).second) continue;
                                    prefab.Append();
                                    prefab.FieldByName("Tav_Index").SetAsInteger(index);
                                    prefab.Post();
                                }
                            });
    types.Close();
    prefab.Close();
}

void RenameLoopControllerTypes(int editionNumber, const fsys::path& workDirectory, db::Session& session) {
    namespace mt = core::moduletype;
    // The names the edition does not use become the ones it does.
    auto names = [](const mt::CorvelModelNames& n) {
        return std::array{n.first, n.second, n.third, n.fourth};
    };
    const auto current = names(mt::CorvelModels(editionNumber));
    const auto other = names(mt::CorvelModels(editionNumber == mt::kBemrEdition ? 0 : mt::kBemrEdition));
    // The task list and the rail modules are renamed by their owners, the task list first.
    const std::string work = workDirectory.string();
    for (const char* table : {"ACTVERS.DB", "DOV.DB"}) {
        if (!db::Table(work, table, session).Exists()) continue;
        const bool tasks = std::string_view(table) == "ACTVERS.DB";
        for (int i = 0; i < 4; ++i) {
            if (current[i] == other[i]) continue;
            const std::string from(other[i]), to(current[i]);
            if (tasks)
                core::ChangeTaskRows(work, {.dovType = from}, {.dovType = to}, session);
            else
                cabinet::RenameModuleModel(work, from, to, session);
        }
    }
}

void CheckAudioSourceChannels(const fsys::path& workDirectory, db::Session& session) {
    db::Table t(workDirectory.string(), "ASM.DB", session);
    if (!t.OpenReadOnlyIfExists()) return;
    for (t.First(); !t.Eof(); t.Next()) {
        std::set<std::int64_t> types;
        for (int n = 1; n <= 8; ++n)
            if (db::Field* f = t.FindField("Channel" + std::to_string(n) + " Type"))
                types.insert(f->AsInteger());
        if (types.count(1) && types.count(2) && types.count(3) && types.count(5)) continue;
        const std::string indent(16, ' ');
        ui::Prompt().MessageDlg(
            "The Q-HEB in cabinet " + t.FieldByName(asmfield::kCabinetNumber).AsString() +
                " is in error!\r\nA Q-HEB must have at least one of each of the following "
                "channels:\r\n" +
                indent + "Evacuation\r\n" + indent + "Alert\r\n" + indent + "Page\r\n" + indent + "General",
            ui::MsgKind::Error, ui::MsgButton::OK);
    }
    t.Close();
}

void RunOpenUpgrades(const OpenEnvironment& env, db::Session& session) {
    ConversionOutcome outcome = RunProjectConversion(env, session);
    if (outcome.damaged)
        throw ProjectConversionError("PV_PROJ.DB is damaged: the project's version is unknown");
    switch (outcome.start) {
        case ConversionStart::Newer:
            throw ProjectConversionError("project database version " + outcome.startVersion +
                                         " is newer than the installation's " + env.targetVersion);
        case ConversionStart::NoPath:
            throw ProjectConversionError("no conversion path from database version " + outcome.startVersion);
        default:
            break;  // an installation without a valid version converts nothing and stamps nothing
    }
    if (!outcome.refusedTable.empty()) {
        ui::Prompt().MessageDlg("Project " + env.projectName + " version " + env.projectVersion +
                                    " cannot be opened: its table " + outcome.refusedTable +
                                    ".\r\nIt cannot be brought to this installation's table layouts.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        throw ProjectConversionError("table " + outcome.refusedTable);
    }
    if (!outcome.dropped.empty())
        ui::Prompt().MessageDlg(
            "Project " + env.projectName + " version " + env.projectVersion +
                " was brought to this installation's table layouts. These fields of its "
                "tables are not part of them and were dropped, with their values:\r\n\r\n" +
                DroppedFieldLines(outcome.dropped),
            ui::MsgKind::Warning, ui::MsgButton::OK);
    if (!outcome.setAside.empty()) {
        std::string lines;
        for (const std::string& line : outcome.setAside) lines += line + "\r\n";
        ui::Prompt().MessageDlg("Project " + env.projectName + " version " + env.projectVersion +
                                    " was converted without these rows of its tables, which its new layouts "
                                    "cannot take; they were set aside:\r\n\r\n" +
                                    lines,
                                ui::MsgKind::Warning, ui::MsgButton::OK);
    }
    if (outcome.failed)
        ui::Prompt().MessageDlg(
            "An error has occurred during project conversion!\r\nThe project has been "
            "converted up to database version " +
                outcome.reachedVersion + " only; it will be converted again when it is next opened.",
            ui::MsgKind::Error, ui::MsgButton::OK);
    RenameLoopControllerTypes(env.editionNumber, env.workDirectory, session);
    if (db::Table(env.workDirectory.string(), "CABINET.DB", session).Exists()) {
        core::TPreference prefs(session);
        MicroCodeEnvironment micro{env.workDirectory, env.markModified,
                                   prefs.GetIntPreference("AfterMicroCodeUpdate"), env.busyCursor};
        UpdateMicroCode(prefs.GetIntPreference("UpdateMicroCode"), micro, session);
        CompleteBootVersions(micro, session);
    }
    UpgradeGrownTables(env.workDirectory.string(), session);
    CheckAudioSourceChannels(env.workDirectory, session);
}

void RegisterConversion(core::SubsystemRegistry& registry) {
    RegisterConversionRoutines(ConversionRoutineRegistry::Program());
    registry.AddTables([](db::TableRegistry& tables) {
        RegisterConversionTables(tables);
        tables.Add(db::TableHome::Global, core::PrefabDeviceTypesTableDef());
    });
    core::ProjectHooks hooks;
    hooks.afterOpen = [] { RunOpenUpgrades(ProgramOpenEnvironment()); };
    registry.AddProjectHooks("conversion", std::move(hooks));
}

}  // namespace qor::workspace
