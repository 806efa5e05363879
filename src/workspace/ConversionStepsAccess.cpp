// The conversion steps from 01.50.51 to 03.40.00: the access-control, dialer and command-list tables,
// the Corvel relay and sounder base groups, device keys, orphan rows and obsolete loop-device types.
#include <map>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/CorvelLoopGroups.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Schema.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ConversionRoutines.h"
#include "workspace/ProjectIdentifiers.h"

namespace qor::workspace::conversion {

namespace fsys = std::filesystem;

namespace {

// The pairs of cabinet and slot that a query on the work directory gives in its first two columns.
std::vector<std::pair<int, int>> Slots(TProjectConversion& c, const std::string& sql,
                                       const std::vector<db::Value>& params = {}) {
    // Binds the parameters before opening, since the statement runs on Open. No matching row gives
    // an empty vector, which makes the callers' loops do nothing.
    db::Query q(WorkDb(c), sql, c.GetSession());
    db::BindValues(q, params);
    q.Open();
    std::vector<std::pair<int, int>> slots;
    for (q.First(); !q.Eof(); q.Next())
        slots.emplace_back(static_cast<int>(q.Fields(0).AsInteger()),
                           static_cast<int>(q.Fields(1).AsInteger()));
    return slots;
}

// --- V030000 -------------------------------------------------------------------------------------------

fsys::path UloDirectory(TProjectConversion& c) {
    // The error code overload makes a folder that cannot be opened look like an empty one, so the
    // caller gets the empty path, just as when there is no ULO folder.
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(c.WorkDirectory(), ec))
        if (e.is_directory() && helper::EqualsNoCase(e.path().filename().string(), "ULO")) return e.path();
    return {};
}

// Brings the ULO tables up to date in three stages: copy the two tables that may be absent,
// restructure the twelve listed ones, then replace the export database. A project without a ULO
// folder counts as success. A false result stops the restructure chain in Access030000 before its
// first table.
bool UloTables(TProjectConversion& c) {
    const fsys::path ulo = UloDirectory(c);
    if (ulo.empty()) return true;
    const fsys::path skeleton = c.SkeletonDirectory() / "ULO";
    for (const char* name : {"ULO_COMPANY_PARLON.DB", "ULO_OVER.DB"}) {
        // A table that is already there keeps its rows; the skeleton copy fills a gap and does not
        // overwrite data.
        if (fsys::exists(c.GetSession().ResolveTablePath(ulo.string(), name))) continue;
        c.AddStatus(std::string("  Adding table: ") + name);
        try {
            db::CopyTable(c.GetSession().ResolveTablePath(skeleton.string(), name), ulo / name,
                          c.GetSession());
        } catch (const std::exception& e) {
            log::Warning(std::string("conversion: copy of ") + name + ": " + e.what());
            c.AddStatus(std::string("Error Copying ") + name + " Table!");
            return false;
        }
    }
    // This runs after the copying above because ULO_COMPANY_PARLON.DB may have just arrived from
    // the skeleton. The first failure returns at once, so the tables further down the list keep
    // their old layout.
    for (const char* name :
         {"ULO_BUILDING.DB", "ULO_INFO.DB", "ULO_COMPANY_PARLON.DB", "ULO_CMDLIST.DB", "ULO_COMPANY.DB",
          "ULO_MC_ACCOUNT.DB", "ULO_MC_RECEIVER.DB", "ULO_KEL_DEVICE.DB", "ULO_KEL_DEV_TYPE.DB",
          "ULO_KEL_DEV_OUTPUT_TYPE.DB", "ULO_KEL_DEV_LOOP_TYPE.DB", "ULO_KEL_3.DB"})
        if (!c.RestructureUloTable(name)) return false;
    std::error_code ec;
    // The export database comes with the resource allocation's own installation; without it the
    // project's copy stays.
    if (!fsys::exists(skeleton / "ULODB.MDB")) {
        log::Warning("conversion: no ULODB.MDB in the skeleton; the project's export database stays");
        return true;
    }
    // The overwrite option is needed because a project normally has a copy already, and without it
    // the existing file would be an error. A failed copy makes the step fail, whereas an absent
    // skeleton file above does not.
    fsys::copy_file(skeleton / "ULODB.MDB", ulo / "ULODB.MDB", fsys::copy_options::overwrite_existing, ec);
    if (ec) log::Warning("conversion: ULODB.MDB: " + ec.message());
    return !ec;
}

// Handles the cards first and the detectors second, each in its own try block. A failure in the
// card part is remembered in the result but does not keep the detector update from running.
bool CorvelDetectors(TProjectConversion& c) {
    c.AddStatus("  Updating Corvel Detectors for Relay/Sounder Base Group support");
    bool result = true;
    try {
        // The slots are those of loop cards with the value 1793 or 1794. They are read completely
        // into a vector before the update starts, so no query on DOV.DB is open while the cards
        // are changed.
        UpdateCorvelCards(c, Slots(c,
                                   "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"DOV.DB\" WHERE "
                                   "\"Function Flag\" = 'L' AND "
                                   "(\"CCU DOV Value\" = 1793 OR \"CCU DOV Value\" = 1794)"));
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: Corvel groups: ") + e.what());
        result = false;
    }
    try {
        // One statement over every detector: a relay base (1) joins its loop's group "None" and follows the
        // local alarm; a sounder base (3) joins it and follows everything; bases 0 and 2 follow nothing.
        const std::string none =
            "(SELECT g.\"UniqueIndex\" FROM \"CorvelGroups.DB\" g WHERE g.\"Cabinet Number\" = "
            "\"SENSOR.DB\".\"Cabinet "
            "Number\" AND g.\"Slot Position\" = \"SENSOR.DB\".\"Slot Position\" AND g.\"Loop\" = "
            "\"SENSOR.DB\".\"Loop "
            "Number\" AND g.\"Group_Index_no\" = 0)";
        // An empty group number marks a detector that has not been assigned yet. A detector that
        // already has a group, or a base outside 0 to 3, falls to the ELSE branch and keeps its
        // settings. Bases 0 and 2 stay without a group, so running this again sets their flags to
        // 0 again.
        const std::string open = "WHEN \"group_number\" IS NULL AND \"Base\" IN (0, 1, 2, 3) THEN ";
        // Builds one assignment whose value is a comparison result, 1 or 0. With relay true, bases
        // 1 and 3 give 1; with relay false, only base 3 does. A detector on base 1 therefore gets
        // follow_local_alarm = 1 and follow_alarm_verification = 0.
        auto flag = [&](const char* name, bool relay) {
            return std::string("\"") + name + "\" = CASE " + open + "(\"Base\" = 3" +
                   (relay ? " OR \"Base\" = 1" : "") + ") ELSE \"" + name + "\" END";
        };
        // All right-hand sides of an UPDATE see the row as it was before the statement. The flags
        // can therefore test for an empty group number although the same statement fills it.
        // Splitting this up with the group first would leave the flags unset. If the loop has no
        // group with index 0, the subquery gives NULL and the detector stays unassigned.
        Exec(c,
             "UPDATE \"SENSOR.DB\" SET \"supervisory_duct_detector\" = "
             "coalesce(\"supervisory_duct_detector\", 0), " +
                 flag("follow_local_alarm", true) + ", " + flag("follow_alarm_verification", false) + ", " +
                 flag("follow_local_prealarm", false) + ", " + flag("device_alarm_overrides", false) + ", " +
                 flag("sa_local_alarm", true) + ", " + flag("sa_alarm_verification", false) + ", " +
                 flag("sa_local_prealarm", false) +
                 ", \"group_number\" = CASE WHEN \"group_number\" IS NULL AND \"Base\" IN (1, 3) THEN " +
                 none + " ELSE \"group_number\" END");
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: Corvel detectors: ") + e.what());
        result = false;
    }
    return result;
}

// Turns a waiting time in seconds into a code from 1 to 3: 15 to 90 becomes 1, 91 to 150 becomes
// 2, and the rest, including NULL, becomes 3. So 120 turns into 2 and 10 into 3. Values already
// from 1 to 3 are excluded by the WHERE clause, which lets the step run again without changing
// them.
bool LineCutMonitor(TProjectConversion& c) {
    try {
        // An empty options table has nothing to convert, so the step succeeds without showing its
        // status line.
        if (Scalar(c, "SELECT 1 FROM \"MC_OPTIONS.DB\" LIMIT 1").IsNull()) return true;
        c.AddStatus("  Updating Parlon Line Cut Monitor Settings...");
        Exec(c,
             "UPDATE \"MC_OPTIONS.DB\" SET \"CUT_MON_WAIT_SECS\" = CASE WHEN \"CUT_MON_WAIT_SECS\" BETWEEN "
             "15 AND 90 "
             "THEN 1 WHEN \"CUT_MON_WAIT_SECS\" BETWEEN 91 AND 150 THEN 2 ELSE 3 END WHERE "
             "\"CUT_MON_WAIT_SECS\" IS "
             "NULL OR \"CUT_MON_WAIT_SECS\" NOT BETWEEN 1 AND 3");
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: line cut monitor: ") + e.what());
        return false;
    }
}

// Works on the cards with the value 1793 in four tables: it corrects the module objects that
// exist, adds the absent ones, then writes the new model name into ACTVERS.DB and DOV.DB. The
// cards are selected by their numeric value and not by their type name, so the renaming does not
// change which rows match.
bool OlderLoopControllers(TProjectConversion& c) {
    c.AddStatus("  Updating older Q-BEMRs to Q-QUILs!");
    try {
        const std::string name = LoopControllerModelName(93, c.EditionNumber());
        // The text ends at an open comparison on purpose. Each statement that uses it appends its
        // own table's cabinet and slot columns and the closing bracket.
        const std::string card =
            "SELECT 1 FROM \"DOV.DB\" d WHERE d.\"CCU DOV Value\" = 1793 AND d.\"Cabinet Number\" = ";
        Exec(c,
             "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 93 WHERE \"Device Address\" = 0 AND \"Function Flag\" "
             "= 'L' AND "
             "EXISTS (" +
                 card +
                 "\"OBJECT.DB\".\"Cabinet Number\" AND d.\"Slot Position\" = \"OBJECT.DB\".\"Slot "
                 "Position\")");
        // Every card without its module object gets one.
        std::vector<core::NewObjectRow> objects;
        {
            // The query looks for cards without an object in OBJECT.DB, the very table that the
            // rows are inserted into. It therefore collects them first, and the inner block ends
            // the query before the writer starts. DISTINCT drops repeated rows that agree in all
            // four columns.
            const auto cards = db::OpenBound(c.WorkDirectory().string(),
                                             "SELECT DISTINCT d.\"Cabinet Number\", d.\"Slot Position\", "
                                             "d.\"DOV Address\", d.\"DOV Label\" "
                                             "FROM \"DOV.DB\" d WHERE d.\"CCU DOV Value\" = 1793 AND NOT "
                                             "EXISTS (SELECT 1 FROM \"OBJECT.DB\" o "
                                             "WHERE o.\"Cabinet Number\" = d.\"Cabinet Number\" AND o.\"Slot "
                                             "Position\" = d.\"Slot Position\" "
                                             "AND o.\"Device Address\" = 0 AND o.\"Function Flag\" = 'L')",
                                             {}, c.GetSession());
            for (; !cards->Eof(); cards->Next()) {
                core::NewObjectRow o(db::IntOr(cards->Fields(0)), db::IntOr(cards->Fields(1)), 0, 127, 93,
                                     cards->Fields(3).AsString());
                o.dovAddress = db::IntOr(cards->Fields(2));
                o.labelEdit = false;
                objects.push_back(std::move(o));
            }
        }
        core::ObjectRowWriter writer(c.WorkDirectory().string(), c.GetSession());
        for (const auto& o : objects) writer.Insert(o);
        // The name is a bound parameter, while the card condition is spliced in as fixed text.
        // Rows of ACTVERS.DB whose cabinet and slot hold no 1793 card keep their type.
        Exec(c,
             "UPDATE \"ACTVERS.DB\" SET \"DOV Type\" = ?1 WHERE EXISTS (" + card +
                 "\"ACTVERS.DB\".\"Cabinet Number\" AND d.\"Slot Position\" = \"ACTVERS.DB\".\"Slot "
                 "Position\")",
             {name});
        Exec(c, "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?1 WHERE \"CCU DOV Value\" = 1793", {name});
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: older loop controllers: ") + e.what());
        return false;
    }
}

// The model names of a purpose of the library table ConvertModels.DB (for one edition, or every edition
// with -1), in order: old and new names paired.
void ReadModelPairs(TProjectConversion& c, const char* purpose, int edition,
                    std::vector<std::string>& oldModels, std::vector<std::string>& newModels) {
    // Appends to both lists in step, so the same position in each belongs to one row. An edition
    // of -1 makes the second half of the condition true for all rows. The lists are not cleared,
    // so a caller that wants one purpose passes empty ones.
    db::Query q((c.AppDirectory() / "GLOBAL").string(),
                "SELECT \"Old Model\", \"New Model\" FROM \"ConvertModels.DB\" WHERE \"Purpose\" = ?1 AND "
                "(\"Edition\" = ?2 OR ?2 = -1) ORDER BY \"Seq\"",
                c.GetSession());
    db::BindValues(q, {std::string(purpose), edition});
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        oldModels.push_back(q.Fields(0).AsString());
        newModels.push_back(q.Fields(1).AsString());
    }
}

// Makes several independent data corrections: group output types, dual address codes, cabinet
// audio wiring, and the objects of certain modules. They expect the new layout, which is why
// Access030000 calls this last in its chain.
bool GroupTypesAndModules(TProjectConversion& c) {
    if (!Scalar(c, "SELECT 1 FROM \"CorvelGroups.DB\" LIMIT 1").IsNull()) {
        c.AddStatus("  Updating Corvel Relay/Sounder Base Group types");
        // The old codes 1 to 7 map to codes that all lie above 7, for example 2 to 151. A second
        // run therefore finds nothing left in the range. The WHERE clause also matters for the
        // CASE, which has no ELSE and would turn other values into NULL.
        Exec(c,
             "UPDATE \"CorvelGroups.DB\" SET \"Output_Type\" = CASE \"Output_Type\" WHEN 1 THEN 44 WHEN 2 "
             "THEN 151 "
             "WHEN 3 THEN 135 WHEN 4 THEN 136 WHEN 5 THEN 153 WHEN 6 THEN 152 WHEN 7 THEN 154 END WHERE "
             "\"Output_Type\" BETWEEN 1 AND 7");
    }
    c.AddStatus("  Enabling existing Q-TOLK modules for security support.");
    // Each purpose in the library table lists the models that get one dual address code. The
    // edition is passed as -1 because the code does not depend on it, and the new model names are
    // read but not needed.
    for (auto [purpose, code] : {std::pair{"DUAL ADDRESS 7", 7}, std::pair{"DUAL ADDRESS 8", 8}}) {
        std::vector<std::string> models, unused;
        ReadModelPairs(c, purpose, -1, models, unused);
        for (const auto& model : models)
            Exec(c, "UPDATE \"MODULE.DB\" SET \"Dual Address\" = ?1 WHERE \"Model\" = ?2", {code, model});
    }
    try {
        c.AddStatus("  Updating Audio configuration!");
        const std::string audioClass =
            Scalar(c, "SELECT \"Audio Class\" FROM \"PV_PROJ.DB\" LIMIT 1").AsText();
        db::Query q(WorkDb(c),
                    "SELECT \"Cabinet Number\" FROM \"CABINET.DB\" WHERE \"Audio Class Wiring\" IS NULL",
                    c.GetSession());
        q.Open();
        // Only cabinets whose wiring value is still NULL are visited, so a choice already stored
        // in the project is kept.
        for (q.First(); !q.Eof(); q.Next()) {
            const int cab = static_cast<int>(q.Fields(0).AsInteger());
            // True needs both the project's audio class A and a wiring kind of 1 for the cabinet.
            // In the other cases false is written, so the value does not stay NULL. The cabinet is
            // not looked up unless the project is of class A.
            const bool wiring =
                audioClass == "A" && core::GetCabinetAudioWiringKind(cab, c.GetSession()) == 1;
            Exec(c, "UPDATE \"CABINET.DB\" SET \"Audio Class Wiring\" = ?1 WHERE \"Cabinet Number\" = ?2",
                 {wiring, cab});
        }
        // Dialer accounts, companies and command lists that cannot be edited: reported only.
        if (!Scalar(c,
                    "SELECT 1 FROM \"OBJECT.DB\" WHERE \"Tav Index\" IN (96, 97, 98) AND \"Label Edit\" = 0 "
                    "LIMIT 1")
                 .IsNull())
            c.AddStatus("  Making Accounts and Companies editable from Object Config.");
        Exec(c,
             "UPDATE \"OBJECT.DB\" SET \"Function Flag\" = 'G' WHERE \"Function Flag\" = 'C' AND \"DOV "
             "Address\" = 22");
        c.AddStatus("  Searching for Q-TOLKs");
        const auto tolks = Slots(
            c, "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"DOV.DB\" WHERE \"DOV Type\" = 'Q-TOLK'");
        if (!tolks.empty()) c.AddStatus("  Updating Q-TOLK Pseudo Points");
        // IS NOT treats NULL as a different value, where <> would give NULL and pass over a row
        // with an empty index. Rows that already hold 126 and 32 are left alone instead of being
        // rewritten.
        for (auto [cab, slot] : tolks)
            Exec(c,
                 "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 126, \"CCU Index\" = 32 WHERE \"Cabinet Number\" "
                 "= ?1 AND "
                 "\"Slot Position\" = ?2 AND \"Device Address\" = 678 AND \"Function Flag\" = 'L' AND "
                 "(\"Tav Index\" IS NOT 126 OR \"CCU Index\" IS NOT 32)",
                 {cab, slot});
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: group types and modules: ") + e.what());
        return false;
    }
}

// Fills in device keys that are too short and clears leftover loop settings. The loaded project
// data takes precedence for name and version, with the values of the conversion as fallback when
// they are empty. Password and language have no fallback and stay empty without project data.
// There is no result: an exception passes through to the caller.
void DeviceKeysAndLoopPartitions(TProjectConversion& c) {
    std::string projectName = c.ProjectName(), password, language, version = c.ProjectVersion();
    if (core::ProjectDataExists()) {
        const auto& pd = core::ProjectData();
        if (!pd.ProjectName.empty()) projectName = pd.ProjectName;
        password = pd.Password;
        language = pd.PrimaryLanguage.Name;
        if (!pd.VersionNumber.empty()) version = pd.VersionNumber;
    }
    // Maps each module number to its cabinet and slot, read once so that the device loop needs no
    // query per device. If a number occurs twice, the later row replaces the earlier one.
    std::map<std::int64_t, std::pair<int, int>> modules;
    {
        db::Query q(WorkDb(c), "SELECT \"DOV_SEQ_NO\", \"CABINET_NO\", \"SLOT_NO\" FROM \"KEL_3.DB\"",
                    c.GetSession());
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            modules[q.Fields(0).AsInteger()] = {static_cast<int>(q.Fields(1).AsInteger()),
                                                static_cast<int>(q.Fields(2).AsInteger())};
    }
    auto d = OpenWork(c, "KEL_DEVICE.DB");
    for (; !d->Eof(); d->Next()) {
        const auto m = modules.find(d->FieldByName("DOV_SEQ_NO").AsInteger());
        // The keys depend on cabinet and slot, so a device whose module is not in KEL_3.DB cannot
        // get one and is left as it is.
        if (m == modules.end()) continue;
        const auto [cab, slot] = m->second;
        const int index = static_cast<int>(d->FieldByName("DEV_INDEX_NO").AsInteger());
        bool changed = false;
        // The row is opened for editing before it is known whether anything changes. Each pass
        // must therefore end in Post or Cancel, which the branch at the end of the loop ensures.
        d->Edit();
        // A key of 16 or more characters is kept, since replacing it would change the key of a
        // device that already has one. The two keys are tested separately, so one may be generated
        // while the other stays.
        if (d->FieldByName("DEV_MASTER_KEY").AsString().size() < 16) {
            d->FieldByName("DEV_MASTER_KEY")
                .SetAsString(GenerateDeviceKey(kMasterKeyText, projectName, password, cab, slot, index));
            changed = true;
        }
        if (d->FieldByName("DEV_WORKING_KEY").AsString().size() < 16) {
            // Differs from the master key in its first two inputs: the language and the version
            // take the place of the fixed text and the project name. The same inputs with the same
            // device position go into it on each run.
            d->FieldByName("DEV_WORKING_KEY")
                .SetAsString(GenerateDeviceKey(language, version, password, cab, slot, index));
            changed = true;
        }
        if (changed) {
            d->FieldByName("DEV_KEY_SIZE").SetAsInteger(64);
            d->Post();
        } else {
            d->Cancel();
        }
    }
    d->Close();
    // The prefix opens a quoted column name and leaves it open; the literals below finish it. For
    // loop 1 the first name becomes \"LOOP_1_RESTORE_COUNT\".
    for (const char* loop : {"1", "2"}) {
        const std::string p = std::string("\"LOOP_") + loop + "_";
        // Loops with partition index 0 get both settings reset to 0. The last condition picks out
        // rows where at least one of them differs, with NULL counting as different, so rows that
        // are already right are not written.
        Exec(c, "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET " + p + "RESTORE_COUNT\" = 0, " + p +
                    "DELAYS_TYPE\" = 0 WHERE " + p + "PARTITION_INDEX_NO\" = 0 AND (" + p +
                    "RESTORE_COUNT\" IS NOT 0 OR " + p + "DELAYS_TYPE\" IS NOT 0)");
    }
}

// Aligns the rows of ACTVERS.DB with the devices, depending on the device type. Type 0 has its
// rows deleted, types 4 to 6 get two rows set, and other types are not touched.
bool TaskListCheck(TProjectConversion& c) {
    try {
        // Comes first because an address of NULL is equal to nothing, so a search by address would
        // miss these rows.
        Exec(c, "UPDATE \"ACTVERS.DB\" SET \"Device Address\" = 0 WHERE \"Device Address\" IS NULL");
        db::Query q(WorkDb(c),
                    "SELECT k.\"CABINET_NO\", k.\"SLOT_NO\", d.\"DEV_INDEX_NO\", d.\"DEV_TYPE_CD\" FROM "
                    "\"KEL_DEVICE.DB\" d "
                    "JOIN \"KEL_3.DB\" k ON k.\"DOV_SEQ_NO\" = d.\"DOV_SEQ_NO\"",
                    c.GetSession());
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int cab = static_cast<int>(q.Fields(0).AsInteger()),
                      slot = static_cast<int>(q.Fields(1).AsInteger());
            // The device index is scaled by 100 to form its address: index 3 becomes address 300.
            const int address = static_cast<int>(q.Fields(2).AsInteger()) * 100;
            const std::int64_t type = q.Fields(3).AsInteger();
            if (type == 0) {
                core::DeleteActiveVersionRows(cab, slot, address, WorkDb(c));
            } else if (type >= 4 && type <= 6) {
                // Type 6 uses one module type name, types 4 and 5 share the other. The two calls
                // below differ in a single argument, \"0\" and \"1\", so both data types are set
                // for the same address.
                const std::string dov(type == 6 ? core::moduletype::kPlavex : core::moduletype::kVyroDevice);
                core::SetActiveVersionRow(cab, slot, address, WorkDb(c), "0", dov, "L");
                core::SetActiveVersionRow(cab, slot, address, WorkDb(c), "1", dov, "L");
            }
        }
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: task list: ") + e.what());
        return false;
    }
}

// Runs the whole step in a fixed order: drop old tables, add the new ones, restructure, correct
// the data, then generate keys and check ACTVERS.DB. Missing tables that cannot be added end the
// step at once. A failure in the chain does not: the index replacement, the reload and the key
// generation still take place, and the failure is returned at the end.
bool Access030000(TProjectConversion& c) {
    for (const char* old : {"CRI", "VYRO", "KEL"}) {
        if (!WorkTableExists(c, std::string(old) + ".DB")) continue;
        c.AddStatus(std::string("  Deleting table: ") + old);
        core::DeleteTableFiles(c.WorkDirectory(), old, c.GetSession());
    }
    // The tables must exist before the chain below, which restructures many of them and then
    // updates their rows.
    if (!c.AddMissingTables(
            {"CL_CMDLIST.DB",       "MC_ACCOUNT.DB",   "MC_ACCT_TAP_DTL.DB",     "MC_DEF_MSG.DB",
             "MC_DOV_SEQ.DB",       "MC_OPTIONS.DB",   "MC_CO_ACCT.DB",          "MC_RECEIVER.DB",
             "PARTITION.DB",        "KEL_3.DB",        "TAV_COMPANY.DB",         "KEL_VYRO_LOOP_DTL.DB",
             "KEL_VYRO_CMDLIST.DB", "KEL_VYRO_DTL.DB", "KEL_DEVICE.DB",          "CL_CMDLIST.DB",
             "KEL_PLX_DTL.DB",      "PART_ROUTING.DB", "TAV_COMPANY_CONTACT.DB", "TAV_COMPANY_PARLON.DB",
             "TAV_CONTACT.DB",      "CorvelGroups.DB", "BaseLoopDefs.DB",        "KEL_PLX_TONES.DB"}))
        return false;
    // Kept apart from the chain so that the view can process its messages between the two long
    // stretches of work.
    const bool ulo = UloTables(c);
    c.View().ProcessMessages();
    // The operators stop at the first failure, so the order is a dependency list. The tables get
    // their new layout first, then the corrections write to them: CorvelDetectors to SENSOR.DB,
    // LineCutMonitor to MC_OPTIONS.DB and OlderLoopControllers to OBJECT.DB. Moving a correction
    // forward could make it name a column that does not exist yet.
    const bool chain =
        ulo && RestructureChain(c, {"OBJECT.DB", "ACTMOD.DB", "ACTVERS.DB", "CABINET.DB", "ECP.DB"}) &&
        c.ConvertLogicDevices() &&
        RestructureChain(c, {"MODULE.DB", "SENSOR.DB", "RO_DEV.DB", "RO_PATRN.DB", "RULE_IN.DB",
                             "MC_ACCOUNT.DB", "MC_OPTIONS.DB", "MC_DOV_SEQ.DB", "KEL_VYRO_DTL.DB",
                             "KEL_VYRO_LOOP_DTL.DB", "KEL_PLX_DTL.DB", "KEL_DEVICE.DB", "KEL_3.DB",
                             "CORVELGROUPS.DB", "CL_CMDLIST.DB", "TAV_COMPANY.DB", "MC_RECEIVER.DB"}) &&
        c.UpgradeProjectParameters() && CorvelDetectors(c) && LineCutMonitor(c) && OlderLoopControllers(c) &&
        GroupTypesAndModules(c);
    // The old indexes 165 to 170 and the new ones 200 to 205 do not overlap. No replacement can
    // catch the result of another, so the order of the pairs is free and a repeat finds nothing.
    for (const char* table : {"OBJECT.DB", "MODULE.DB"})
        for (auto [from, to] :
             {std::pair{165, 201}, {166, 202}, {167, 200}, {168, 203}, {169, 204}, {170, 205}})
            c.ReplaceFieldValue(table, "Tav Index", from, to);
    // The reload comes before the key generation, which reads the project name, password, language
    // and version from the project data.
    ReloadProjectSettings(c);
    DeviceKeysAndLoopPartitions(c);
    c.AddStatus("  Verifying Actual Version (ACTVERS) Information");
    // The check is skipped when the chain has failed, because it relies on the restructured
    // ACTVERS.DB and device tables.
    return chain && TaskListCheck(c);
}

// --- V032000, V033000 ----------------------------------------------------------------------------------

bool Layout032000(TProjectConversion& c) {
    return RestructureChain(c, {"CABINET.DB", "OBJECT.DB", "ECP.DB"}) && c.UpgradeProjectParameters();
}

// Restructures first, then renames models for edition 2, then deletes rows that have lost their
// counterpart. The deletions do not depend on the result so far, so they also run after a failed
// restructure or rename.
bool Rules033000(TProjectConversion& c) {
    try {
        bool result = c.UpgradeProjectParameters() &&
                      RestructureChain(c, {"RULE_IN.DB", "RO_DEV.DB", "GUARDDEV.DB", "CHECKDEV.DB",
                                           "LOGICDEV.DB", "MATRXDEV.DB", "OBJECT.DB"});
        if (c.EditionNumber() == 2) {
            c.AddStatus("Updating Q-TOLK Model Names!");
            for (auto [purpose, table] :
                 {std::pair{"MODULE RENAME", "MODULE.DB"}, std::pair{"SENSOR RENAME", "SENSOR.DB"}}) {
                // Stops the renaming after an earlier failure, be it the restructure or the module
                // pass, so the sensor names are not touched in that case.
                if (!result) break;
                std::vector<std::string> from, to;
                ReadModelPairs(c, purpose, 2, from, to);
                result = c.ReplaceModels(table, from, to);
            }
        }
        // Removes company rows whose sequence number has no row in MC_DOV_SEQ.DB. A row with a
        // NULL number goes as well, since NULL matches no row in the subquery.
        Exec(
            c,
            "DELETE FROM \"TAV_COMPANY_PARLON.DB\" WHERE NOT EXISTS (SELECT 1 FROM \"MC_DOV_SEQ.DB\" m WHERE "
            "m.\"DOV_SEQ_NO\" = \"TAV_COMPANY_PARLON.DB\".\"MC_DOV_SEQ_NO\")");
        Exec(c,
             "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 0 AND \"Slot Position\" = 0 AND \"Tav "
             "Index\" = 97");
        return result;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: 03.30.00: ") + e.what());
        return false;
    }
}

// --- V034000 -------------------------------------------------------------------------------------------

// Set-based: the module rows, then the detector rows, then the object rows, each in one statement, so a
// project of many objects is not read one device at a time. Model names are bound, never spliced.
bool UpdateObsoleteDeviceTypes(TProjectConversion& c, int oldTav, int newTav,
                               const std::vector<std::string>& models, const std::vector<int>& dualCodes,
                               int newCcu, int ccuFilter) {
    try {
        // ?1 old Tav Index, ?2 CCU filter, ?3 new Tav Index, ?4 new CCU Index, then the models and codes.
        std::vector<db::Value> params = {oldTav, ccuFilter, newTav, newCcu};
        // Each list is bound after the values before it; the SQL holds only their parameter marks.
        auto bindAll = [&](auto const& values) {
            // Numbers continue after the values already stored. With four fixed values, nine
            // models take ?5 to ?13 and two codes then take ?14 and ?15.
            const int first = static_cast<int>(params.size()) + 1;
            params.insert(params.end(), values.begin(), values.end());
            return db::ParameterMarks(first, values.size());
        };
        // The two calls must stay in this order and ahead of the first Exec, because each takes
        // its numbers from the current length of the list. The numbered marks may appear several
        // times in one statement while the values are bound once.
        const std::string modelList = bindAll(models);
        const std::string codeList = bindAll(dualCodes);
        // Another open-ended piece: the caller adds the comparison for the card value. It refers
        // to the alias o, so a statement using it has to give OBJECT.DB that name.
        const std::string controller =
            "SELECT 1 FROM \"DOV.DB\" d WHERE d.\"Cabinet Number\" = o.\"Cabinet Number\" AND d.\"Slot "
            "Position\" = "
            "o.\"Slot Position\" AND d.\"Function Flag\" = o.\"Function Flag\" AND d.\"CCU DOV Value\" ";
        // An object qualifies when it has the old index, passes the CCU filter, and sits on a card
        // with one of three values. A filter of -1 accepts any CCU Index.
        const std::string candidate =
            "o.\"Tav Index\" = ?1 AND (?2 = -1 OR o.\"CCU Index\" = ?2) AND EXISTS (" + controller +
            "IN (1793, 1794, 2305))";
        // `ownFields`: only what the device's own fields must show for a match, which the engine tests
        // before it looks the device's object up (most devices are of neither the models nor the codes).
        auto match = [&](const std::string& row, bool withDual, bool ownFields = false) {
            // Joins the model test and the dual address test with OR. In the full form the dual
            // address counts only on a card with the value 2305. With neither list in use the
            // result is \"1\", which is true for all rows.
            std::string terms;
            if (!models.empty()) terms = row + ".\"Model\" IN (" + modelList + ")";
            if (withDual && !dualCodes.empty())
                terms += (terms.empty() ? "" : " OR ") +
                         (ownFields ? "" : std::string("(EXISTS (") + controller + "= 2305) AND ") + row +
                         ".\"Dual Address\" IN (" + codeList + ")" + (ownFields ? "" : ")");
            return terms.empty() ? std::string("1") : "(" + terms + ")";
        };
        // This form leaves out the card test and is therefore weaker than the full match. Each
        // device that passes the full match passes this one too, so putting it in front saves
        // look-ups without losing a row.
        auto mayMatch = [&](const std::string& row, bool withDual) { return match(row, withDual, true); };
        auto same = [](const std::string& row) {
            return row + ".\"Cabinet Number\" = o.\"Cabinet Number\" AND " + row +
                   ".\"Slot Position\" = o.\"Slot Position\" AND " + row +
                   ".\"Device Address\" = o.\"Device Address\"";
        };
        // SENSOR.DB may lack this column. A statement naming it would then fail as a whole, so the
        // dual address test is left out for detectors in that case.
        const bool sensorDual = HasField(c, "SENSOR.DB", "Dual Address");
        // True when a module at the object's address matches. The detector update negates it, so
        // that a module takes precedence over a detector at the same address.
        const std::string moduleMatches =
            "EXISTS (SELECT 1 FROM \"MODULE.DB\" m WHERE " + same("m") + " AND " + match("m", true) + ")";
        const std::string set = " SET \"Tav Index\" = ?3, \"CCU Index\" = ?4 WHERE ";
        std::vector<fsys::path> files;
        for (const char* t : {"MODULE.DB", "SENSOR.DB", "OBJECT.DB", "DOV.DB"})
            files.push_back(c.GetSession().ResolveTablePath(WorkDb(c), t));
        db::Transaction tx(c.GetSession(), files);
        // Devices are updated before objects because the candidate test looks for the old Tav
        // Index in OBJECT.DB. Were the objects changed first, no device would find its object any
        // more. The match itself uses model and dual address, which these updates do not alter.
        Exec(c,
             "UPDATE \"MODULE.DB\"" + set + mayMatch("\"MODULE.DB\"", true) +
                 " AND EXISTS (SELECT 1 FROM \"OBJECT.DB\" o WHERE " + same("\"MODULE.DB\"") + " AND " +
                 candidate + " AND " + match("\"MODULE.DB\"", true) + ")",
             params);
        Exec(c,
             "UPDATE \"SENSOR.DB\"" + set + mayMatch("\"SENSOR.DB\"", sensorDual) +
                 " AND EXISTS (SELECT 1 FROM \"OBJECT.DB\" o WHERE " + same("\"SENSOR.DB\"") + " AND " +
                 candidate + " AND " + match("\"SENSOR.DB\"", sensorDual) + " AND NOT " + moduleMatches + ")",
             params);
        // The objects are found from the devices whose model matches, each device a look-up in the
        // object table's key, instead of three look-ups for every object of the old type.
        auto devicesOf = [&](const char* table, const char* row, bool withDual) {
            // The device table stands first in the join, which is the look-up order described
            // above. The cheap test on the device's own fields and the full match are both applied
            // here.
            return std::string("SELECT o.rowid FROM \"") + table + "\" " + row +
                   " CROSS JOIN \"OBJECT.DB\" o ON " + same(row) + " WHERE " + mayMatch(row, withDual) +
                   " AND " + match(row, withDual);
        };
        // UNION merges the two lists, so an object found through a module and a detector appears
        // once. The candidate condition is repeated on the outer row because a matching device
        // alone does not show that the object has the old index.
        Exec(c,
             "UPDATE \"OBJECT.DB\" AS o" + set + "o.rowid IN (" + devicesOf("MODULE.DB", "m", true) +
                 " UNION " + devicesOf("SENSOR.DB", "s", sensorDual) + ") AND " + candidate,
             params);
        tx.Commit();
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: obsolete device types: ") + e.what());
        c.AddStatus("Error updating Obsolete Device Types!");
        return false;
    }
}

// Restructures, fills empty values with defaults and then converts the obsolete device types in
// two passes. Missing tables that cannot be added end the step before the passes.
bool Defaults034000(TProjectConversion& c) {
    const bool chain =
        RestructureChain(c, {"ACTSENS.DB", "OBJECT.DB", "SENSOR.DB", "CABINET.DB", "RULE_IN.DB", "RO_DEV.DB",
                             "LPC.DB", "GUARDDEV.DB", "CHECKDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB"}) &&
        c.UpgradeProjectParameters();
    c.AddStatus("  Setting default Detectors Personality Codes...");
    // 03.60.00 goes over the detectors anyway; when it follows in this run it sets the codes in that pass.
    if (!c.RunsLater("V036000"))
        Exec(c, std::string("UPDATE \"SENSOR.DB\" SET \"Personality Code\" = 1 WHERE ") + kNoPersonalityCode);
    c.AddStatus("  Updating Object Table...");
    // The pseudo-point rebuild of 03.60.00 gives every object its mark anew; when it follows in this run,
    // filling the empty marks first would only rewrite every object once more.
    if (!c.RunsLater("V036000"))
        Exec(c, "UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = 0 WHERE \"Is Selected Flag\" IS NULL");
    c.AddStatus("  Updating ECP Table...");
    Exec(c, "UPDATE \"ECP.DB\" SET \"Control Center\" = 0 WHERE \"Control Center\" IS NULL");
    if (!c.AddMissingTables({"LoopDevice.DB", "LoopDeviceDefault.DB"})) return false;
    c.AddStatus("  Updating Obsolete Loop Controller Device Types");
    // Objects with index 36 and CCU Index 76 become 56 with CCU Index 66 when their device has one
    // of these models or dual address code 5 or 9. This pass needs the restructured tables and is
    // skipped if the chain failed.
    const bool first =
        chain && UpdateObsoleteDeviceTypes(c, 36, 56,
                                           {"CRVA-CC1", "CRVA-CC1S", "CRVA-CC2", "CRVA-MAB", "CRVA-MCC1",
                                            "CRVA-MCC1S", "CRVA-MCC2", "CRVA-REL", "CRVA-UM"},
                                           {5, 9}, 66, 76);
    // Takes the remaining objects with index 36 to index 44 and CCU Index 67. What the first pass
    // converted now has index 56 and is no longer a candidate, so a device that fits both passes
    // keeps the result of the first.
    const bool second = UpdateObsoleteDeviceTypes(
        c, 36, 44, {"CRVA-CR", "CRVA-CRR", "CRVA-IO", "CRVA-MCR", "CRVA-MCRR", "CRVA-MIO"}, {6}, 67, 76);
    return first && second;
}

}  // namespace

// The names are the keys under which the conversion finds a step, in the same form as the one
// Defaults034000 passes to RunsLater. Changing a name here would detach the routine from its
// version.
void RegisterAccessSteps(ConversionRoutineRegistry& routines) {
    routines.Set("V030000", Access030000);
    routines.Set("V032000", Layout032000);
    routines.Set("V033000", Rules033000);
    routines.Set("V034000", Defaults034000);
}

}  // namespace qor::workspace::conversion
