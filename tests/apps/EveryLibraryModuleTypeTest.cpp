// Every module type of the installation's library (each row of DOVTYPE.DB) held against what adding a
// module type asks of the program: a line of the module dispatcher, the settings window that line names
// registered by the program, the cabinet window's settings button where there is a window, the rows placing
// it brings, a removal that leaves the project as it was, and, for a module the panel takes a download for,
// its database built and downloaded, with every file the builds and downloads leave in the work folder one
// an archive of the version brings. The list is the library's own, so a type added to it is held to the
// same without a line here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CabinetStandIn.h"
#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "RecorderUser.h"
#include "cabinet/ModuleDispatch.h"
#include "comms/session/CommSession.h"
#include "comms/session/ModuleKinds.h"
#include "core/Subsystems.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "workspace/ProjectArchive.h"

namespace qor::apps {
namespace {

using namespace road;

struct LibraryModuleType {
    std::string type, flag;
    int slotCount = 0, tavIndex = 0;
};

std::vector<LibraryModuleType> LibraryModuleTypes() {
    std::vector<LibraryModuleType> types;
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"DOV Type\", \"Function Flag\", \"Number of Slots\", \"Tav Index\" FROM \"DOVTYPE.DB\" "
        "ORDER BY \"DOV Type\", \"Function Flag\"");
    q.OpenForEach([&] {
        types.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(),
                         static_cast<int>(q.Fields(2).AsInteger()),
                         static_cast<int>(q.Fields(3).AsInteger())});
    });
    return types;
}

// Every row of every table of the open project, as text, by table; the project's change counter and the
// slots' own rows (held by type below) left out.
std::map<std::string, std::vector<std::string>> ProjectRows() {
    std::map<std::string, std::vector<std::string>> all;
    const auto work = db::Session::Default().AliasPath("TAV_WORK");
    EXPECT_TRUE(work.has_value());
    if (!work) return all;
    for (const auto& e : std::filesystem::directory_iterator(*work)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".DB" || name == "PV_PROJ.DB" || name == "DOV.DB") continue;
        db::Query q("TAV_WORK", "SELECT * FROM \"" + name + "\"");
        auto& rows = all[name];
        q.OpenForEach([&] {
            std::string r;
            for (int i = 0; i < q.FieldCount(); ++i) r += q.Fields(i).AsString() + "|";
            rows.push_back(std::move(r));
        });
        std::sort(rows.begin(), rows.end());
    }
    return all;
}

class EveryLibraryModuleTypeTest : public ProgramTest {};

// Each row of the library has its line in the dispatcher, and the window that line names is one the program
// registers; the cabinet window offers the settings button exactly for the types with a window.
TEST_F(EveryLibraryModuleTypeTest, EveryRowHasItsDispatcherLineAndItsSettingsWindow) {
    ProgramInstallation installation;
    Program p(installation);
    auto* form = NewProjectModulesPage(prompt, p, "DISPATCH", "Lib1");
    ASSERT_NE(form, nullptr);
    const cabinet::LoopControllerNames& names = form->Modules().Settings().names;
    const auto types = LibraryModuleTypes();
    ASSERT_FALSE(types.empty());
    std::vector<std::string> faults;
    for (const LibraryModuleType& t : types) {
        const cabinet::DispatchEntry entry = cabinet::DispatchFor(t.type, names);
        if (!entry.listed) {
            faults.push_back("DOVTYPE.DB row " + t.type + " (" + t.flag +
                             ") has no line in the module dispatcher");
            continue;
        }
        const std::string_view window = cabinet::ModuleWindowName(entry.window);
        if (!window.empty() && core::SubsystemRegistry::Program().ModuleSettingsWindow(window) == nullptr)
            faults.push_back(t.type + ": the program registers no " + std::string(window) +
                             " settings window");
        const bool opens = cabinet::OpensIn(entry, cabinet::DispatchMode::OnRequest, false);
        if (t.slotCount > 0 && cabinet::CabinetModules::HasConfigButton(t.type) != opens)
            faults.push_back(t.type + (opens ? ": a settings window without the settings button"
                                             : ": the settings button without a settings window"));
    }
    EXPECT_EQ(faults, std::vector<std::string>{});
}

// The modules of the project (DOV.DB) without their own object, and the types of those that have it, which
// `seen` gains. (A rail's own CPU is given the object of the plain CPU whatever its type: the Tav Index a
// placed module's object takes is held where it is placed.)
std::vector<std::string> ModulesWithoutTheirObject(std::set<std::string>& seen) {
    std::vector<std::string> faults;
    db::Query q(
        "TAV_WORK",
        "SELECT v.\"DOV Type\", v.\"Function Flag\", v.\"Cabinet Number\", v.\"Slot Position\", "
        "t.\"Tav Index\", o.\"Tav Index\" FROM \"DOV.DB\" v JOIN \":TAV_GLOBAL:DOVTYPE.DB\" t ON "
        "t.\"DOV Type\" = v.\"DOV Type\" AND t.\"Function Flag\" = v.\"Function Flag\" LEFT JOIN "
        "\"OBJECT.DB\" o ON o.\"Cabinet Number\" = v.\"Cabinet Number\" AND o.\"Slot Position\" = "
        "v.\"Slot Position\" AND o.\"Device Address\" = 0 AND o.\"Function Flag\" = v.\"Function Flag\" "
        "WHERE v.\"DOV Type\" <> 'None'");
    q.OpenForEach([&] {
        const std::string type = q.Fields(0).AsString() + " (" + q.Fields(1).AsString() + ")";
        if (!q.Fields(5).IsNull())
            seen.insert(type);
        else
            faults.push_back(type + " in cabinet " + q.Fields(2).AsString() + " slot " +
                             q.Fields(3).AsString() + ": no object of its own");
    });
    return faults;
}

// The objects of a slot whose Tav Index and CCU Index are no device type of the library.
std::vector<std::string> ObjectsOfNoDeviceType(int cabinet, int slot, const std::string& where) {
    std::vector<std::string> faults;
    db::Query kinds("TAV_WORK",
                    "SELECT o.\"Device Address\", o.\"Tav Index\", o.\"CCU Index\" FROM \"OBJECT.DB\" o "
                    "WHERE o.\"Cabinet Number\" = ?1 AND o.\"Slot Position\" = ?2 AND NOT EXISTS "
                    "(SELECT 1 FROM \":TAV_GLOBAL:DEV_TYPE.DB\" d WHERE d.\"Tav Index\" = "
                    "o.\"Tav Index\" AND d.\"CCU Index\" = o.\"CCU Index\")");
    db::BindValues(kinds, {cabinet, slot});
    kinds.OpenForEach([&] {
        faults.push_back(where + "the object at " + kinds.Fields(0).AsString() + " is of Tav Index " +
                         kinds.Fields(1).AsString() + " with CCU Index " + kinds.Fields(2).AsString() +
                         ", no device type of the library");
    });
    return faults;
}

// Each row of the library that takes a slot, in the cabinets of the project of every module type: placed in
// a free slot that offers it and taken out again, which leaves every table as it was; a type that only
// takes the place of another (the CPUs, the displays of a rail's first slot) placed there and the slot's
// module put back; a type that comes with its rail or its module (the audio source unit, the second half of
// an amplifier) seen where it came. Every module of the project has its own object of the library's Tav
// Index, and every object a placed module brings is of a device type of the library.
TEST_F(EveryLibraryModuleTypeTest, EveryRowPlacedBringsItsRowsAndItsRemovalLeavesTheProjectAsItWas) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "EVERYROW", "Lib1");
    AcceptParameters(prompt, p, kVunMarket);  // a market that takes every row
    auto* form = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(form, nullptr);
    const int cabinets = AddEveryModuleCabinets(*form, prompt);
    cabinet::CabinetModules& modules = form->Modules();
    std::set<std::string> seen;
    std::set<std::string> faults;
    auto note = [&faults](const std::vector<std::string>& more) { faults.insert(more.begin(), more.end()); };
    note(ModulesWithoutTheirObject(seen));
    const auto types = LibraryModuleTypes();
    std::set<std::string> removed;  // the types placed in a free slot and taken out again
    for (const LibraryModuleType& t : types) {
        if (t.slotCount == 0) continue;  // placed by the access controller's window, never in a slot
        SCOPED_TRACE(t.type + " (" + t.flag + ")");
        const std::string name = t.type + " (" + t.flag + ")";
        // A free slot first; a slot of another module when no free slot offers it.
        bool done = false;
        for (const bool free : {true, false}) {
            for (int c = 1; c <= cabinets && !done; ++c)
                for (const cabinet::SlotRow& slot : modules.Slots(c, t.flag)) {
                    if (slot.Empty() != free || slot.type == t.type) continue;
                    const auto legal = modules.LegalTypes(c, slot.slot, t.flag);
                    if (std::find(legal.begin(), legal.end(), t.type) == legal.end()) continue;
                    const auto before = ProjectRows();
                    if (!modules.ChangeModule(c, slot.slot, t.flag, t.type).applied) continue;
                    const std::string where = name + " in cabinet " + std::to_string(c) + " slot " +
                                              std::to_string(slot.slot) + ": ";
                    note(ModulesWithoutTheirObject(seen));
                    note(ObjectsOfNoDeviceType(c, slot.slot, where));
                    db::Query own(
                        "TAV_WORK",
                        "SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                        "\"Slot Position\" = ?2 AND \"Device Address\" = 0 AND \"Function Flag\" = ?3");
                    db::BindValues(own, {c, slot.slot, t.flag});
                    own.Open();
                    if (own.IsEmpty() || own.Fields(0).AsInteger() != t.tavIndex)
                        faults.insert(where + "no object of its Tav Index " + std::to_string(t.tavIndex));
                    own.Close();
                    const auto back = modules.ChangeModule(c, slot.slot, t.flag, slot.type);
                    EXPECT_TRUE(back.applied) << back.refusal;
                    EXPECT_EQ(modules.Slot(c, slot.slot, t.flag)->type, slot.type);
                    done = true;
                    if (!free) break;
                    removed.insert(name);
                    for (const auto& [table, rows] : ProjectRows())
                        if (before.count(table) == 0 || before.at(table) != rows)
                            faults.insert(where + "its removal leaves " + table + " changed");
                    break;
                }
            if (done || seen.count(name)) break;
        }
        if (!seen.count(name)) faults.insert(name + ": no slot took it and nothing brought it");
    }
    // A free slot takes most types; the removal is held for each of those.
    EXPECT_GT(removed.size(), types.size() / 2);
    prompt.VerifyDone();
    EXPECT_EQ(faults, std::set<std::string>{});
}

// The module types of the library whose family has a release of application code (MVERSION.DB): the
// modules the panel takes a download for, by type.
struct DownloadedType {
    std::string family;  // "Association"
    int slotCount = 0;   // 0: a device behind a module, not a rail module
};
std::map<std::string, DownloadedType> DownloadedLibraryTypes() {
    std::map<std::string, DownloadedType> types;
    db::Query q(
        "TAV_GLOBAL",
        "SELECT DISTINCT t.\"DOV Type\", t.\"Association\", t.\"Number of Slots\" FROM \"DOVTYPE.DB\" t "
        "JOIN \"MVERSION.DB\" m ON m.\"Association\" = t.\"Association\" AND m.\"Data Type\" = 0");
    q.OpenForEach([&] {
        types[q.Fields(0).AsString()] = {q.Fields(1).AsString(), static_cast<int>(q.Fields(2).AsInteger())};
    });
    return types;
}

// What the task list holds of one module (its place, or for a device behind a module its type): a fault
// when it has no task, and one for each of its database tasks (every data type but the application and boot
// code, which a fresh installation holds no file of) that did not end in success.
std::vector<std::string> DownloadFaults(const std::string& where, const std::string& condition,
                                        const std::vector<db::Value>& values) {
    std::vector<std::string> faults;
    db::Query tasks("TAV_WORK", "SELECT \"Data Type\", \"Status\" FROM \"ACTVERS.DB\" WHERE " + condition);
    db::BindValues(tasks, values);
    int count = 0;
    tasks.OpenForEach([&] {
        ++count;
        const std::int64_t dataType = tasks.Fields(0).AsInteger();
        if (dataType != 0 && dataType != 2 && tasks.Fields(1).AsInteger() != comms::kResultSuccess)
            faults.push_back(where + ": its database of data type " + std::to_string(dataType) +
                             " was not downloaded (status " + tasks.Fields(1).AsString() + ")");
    });
    if (count == 0) faults.push_back(where + ": placed, but the task list has nothing of it to download");
    return faults;
}

// Each row of the library the panel takes a download for, placed in the project of every module type (the
// access controller given its card reader and keypad display), is built and downloaded: it has its tasks in
// the task list, the communications give it the module kind whose firmware folder is its family, and after
// Build > All Databases and a download of every database to the panel stand-in each of its database tasks
// succeeded. A type added to the library without its builder, its work items or its module kind is named
// here, with no line to add for it.
TEST_F(EveryLibraryModuleTypeTest, EveryRowThePanelTakesADownloadForIsBuiltAndDownloaded) {
    ProgramInstallation installation;
    Program p(installation);
    const EveryModuleProject made = MakeEveryModuleProject(p, prompt, looking, "EVERYDL", "Every1");
    EXPECT_EQ(made.notPlaced, std::vector<std::string>{});
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    const auto [kelCabinet, kelSlot] = WhereIs("Q-KEL");
    ASSERT_GT(kelCabinet, 0);
    ShowCabinet(*cabinets, kelCabinet - 1);
    ShowModuleLayer(*cabinets, "L");
    AddReaderAndKeypad(prompt, *cabinets, kelSlot);
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    // The audio unit's default messages get the user's recording, which their download needs.
    ImportToneIntoAudioUnit(prompt, p, 4);

    CompileAndBuildEveryDatabase(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");

    CabinetStandIn cabinet;
    cabinet.Start();
    auto* list = OpenTaskListOn(p, cabinet.Device());
    ASSERT_NE(list, nullptr);
    MarkVersionsAndDatabases(*list);
    std::string status, history;
    ExpectRealTimeSession(prompt, status, history);
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    cabinet.Stop();
    EXPECT_EQ(status, "Communication completed. Select Close to leave form.") << history;
    list->close();
    Settle();

    std::vector<std::string> faults;
    const auto downloaded = DownloadedLibraryTypes();
    ASSERT_FALSE(downloaded.empty());
    const comms::SingleLoopNames names = comms::CurrentSingleLoopNames();
    std::set<std::string> held;
    // A rail module's tasks are those of its place: their type names its family's model where the family
    // shares one download (the dialers, the annunciator's CPU).
    db::Query modules("TAV_WORK",
                      "SELECT \"DOV Type\", \"Cabinet Number\", \"Slot Position\" FROM \"DOV.DB\" WHERE "
                      "\"Function Flag\" = 'L' ORDER BY 2, 3");
    modules.OpenForEach([&] {
        const std::string type = modules.Fields(0).AsString();
        const auto it = downloaded.find(type);
        if (it == downloaded.end()) return;
        held.insert(type);
        const std::string where =
            type + " in cabinet " + modules.Fields(1).AsString() + " slot " + modules.Fields(2).AsString();
        const auto more = DownloadFaults(
            where, "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" = 0",
            {modules.Fields(1).AsValue(), modules.Fields(2).AsValue()});
        faults.insert(faults.end(), more.begin(), more.end());
        // The session finds the module's firmware in the folder of the kind it gives the type.
        const std::string_view folder = comms::FirmwareFolderOfKind(comms::KindOfModuleType(type, names));
        if (folder != it->second.family)
            faults.push_back(where + ": the communications take it for a module of " + std::string(folder) +
                             ", not of its family " + it->second.family);
    });
    // A device behind a module has no slot: its tasks carry its type.
    for (const auto& [type, d] : downloaded) {
        if (d.slotCount > 0) {
            if (!held.count(type)) faults.push_back(type + ": no module of it in the project");
            continue;
        }
        const auto more =
            DownloadFaults(type, "UPPER(\"DOV Type\") = UPPER(?1) AND \"Device Address\" > 0", {type});
        faults.insert(faults.end(), more.begin(), more.end());
    }
    EXPECT_EQ(faults, std::vector<std::string>{}) << history;

    // Whatever every build and download left in the work folder an archive of the version brings along.
    const workspace::ProjectTableNames tables =
        workspace::InstalledProjectTables(installation.inst.Root() / "GLOBAL");
    const std::filesystem::path work = installation.inst.Work();
    std::vector<std::string> leftOut;
    for (const auto& e : std::filesystem::recursive_directory_iterator(work)) {
        const std::string name =
            e.path().lexically_relative(work).generic_string() + (e.is_directory() ? "/" : "");
        if (const std::string why = workspace::NoProjectFile(name, tables); !why.empty())
            leftOut.push_back(name + ": " + why);
    }
    EXPECT_EQ(leftOut, std::vector<std::string>{});
}

}  // namespace
}  // namespace qor::apps
