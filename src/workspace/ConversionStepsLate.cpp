// The conversion steps from 03.40.00 to 03.83.00: card-reader loops, Corvel relay and input modules,
// monitor zones, display modules, message-annunciation routing, the loop defaults and device links of the
// analog loop controllers, pseudo points, the version library's market keys, history filters, interlock
// groups and AC monitors.
#include <map>
#include <set>
#include <system_error>

#include "core/CommonRoutines.h"
#include "core/CorvelLoopGroups.h"
#include "core/DeviceLinkArray.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "core/PropertyText.h"
#include "core/PseudoPoints.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ConversionRoutines.h"

namespace qor::workspace::conversion {

namespace fsys = std::filesystem;

namespace {

// The shared model library lives in GLOBAL under the application directory, while WorkDb names the
// project being converted. Passing one where the other belongs would look up or write a different
// set of tables.
std::string GlobalDb(TProjectConversion& c) { return (c.AppDirectory() / "GLOBAL").string(); }

// The rebuild of the pseudo points says which module it is at in the window's status label.
class PseudoRebuildStatus final : public core::PseudoStatus {
  public:
    explicit PseudoRebuildStatus(IConversionView& view) : view_(view) {}
    void Show(const std::string& text) override { view_.StepStatusShown(text); }
    void Hide() override { view_.StepStatusHidden(); }
    void ProcessMessages() override { view_.ProcessMessages(); }

  private:
    // Not owned: the view has to outlive this object, which 03.60.00 creates just for the duration
    // of the rebuild.
    IConversionView& view_;
};

// Runs a pass and turns a std::exception into a logged warning and a false result, so the steps
// can chain passes with &&. It undoes nothing itself: what the body wrote before the exception is
// not taken back here. The optional errorLine goes to the status list as well.
template <typename F>
bool Guarded(TProjectConversion& c, const char* what, F&& body, const char* errorLine = nullptr) {
    try {
        // A false returned by the body passes through as it is, without the log entry or
        // errorLine, so a body that fails this way has to report the reason itself.
        return body();
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: ") + what + ": " + e.what());
        if (errorLine) c.AddStatus(errorLine);
        return false;
    }
}

// Reads the first two columns of each row as cabinet and slot. Duplicates are dropped only where
// the caller's SQL says DISTINCT. The pairs are copied out before returning, so callers can change
// the same tables while they go through the list.
std::vector<std::pair<int, int>> DistinctSlots(TProjectConversion& c, const std::string& sql) {
    db::Query q(WorkDb(c), sql, c.GetSession());
    q.Open();
    std::vector<std::pair<int, int>> slots;
    for (q.First(); !q.Eof(); q.Next())
        slots.emplace_back(static_cast<int>(q.Fields(0).AsInteger()),
                           static_cast<int>(q.Fields(1).AsInteger()));
    return slots;
}

// --- V035000 -------------------------------------------------------------------------------------------

bool RelayModules(TProjectConversion& c) {
    return Guarded(c, "relay modules", [&] {
        // Below, this text is also appended after "m.", so only Model gets the alias. The bare Tav
        // Index still means the module's column, because a subquery searches its own FROM before
        // the outer table.
        const std::string where = "\"Model\" = 'CRVA-REL' AND \"Tav Index\" = 0";
        // This probe ends the pass early when no module qualifies, so the status line appears only
        // when there is something to update.
        if (Scalar(c, "SELECT 1 FROM \"MODULE.DB\" WHERE " + where + " LIMIT 1").IsNull()) return true;
        c.AddStatus("  Updating second address of CRVA-REL modules.");
        // The objects have to go first: the EXISTS finds their modules by Tav Index 0, which the
        // next statement overwrites with 127. In the reverse order no object would match and the
        // two tables would disagree.
        Exec(c,
             "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 127, \"CCU Index\" = 20 WHERE \"Function Flag\" = 'L' "
             "AND EXISTS "
             "(SELECT 1 FROM \"MODULE.DB\" m WHERE m.\"Cabinet Number\" = \"OBJECT.DB\".\"Cabinet Number\" "
             "AND "
             "m.\"Slot Position\" = \"OBJECT.DB\".\"Slot Position\" AND m.\"Device Address\" = "
             "\"OBJECT.DB\".\"Device Address\" AND m." +
                 where + ")");
        Exec(c, "UPDATE \"MODULE.DB\" SET \"Tav Index\" = 127, \"CCU Index\" = 20 WHERE " + where);
        return true;
    });
}

bool InputModules(TProjectConversion& c) {
    return Guarded(c, "input modules", [&] {
        // Rows whose Base is NULL are not selected, since <> yields no match for NULL. The
        // detector check of 03.60.00 uses IS NOT and does include them.
        const std::string where = "\"Model\" = 'CRVA-IM' AND \"Base\" <> 2";
        // The slots are collected before the update, because afterwards every selected row has
        // Base 2 and the same condition finds nothing. UpdateCorvelCards needs this list.
        const auto slots =
            DistinctSlots(c,
                          "SELECT DISTINCT \"Cabinet Number\", \"Slot Position\" FROM \"SENSOR.DB\" "
                          "WHERE " +
                              where + " ORDER BY 1, 2");
        if (slots.empty()) return true;
        c.AddStatus("  Update CRVA-IM modules with invalid bases.");
        Exec(c,
             "UPDATE \"SENSOR.DB\" SET \"Base\" = 2, \"Group_Number\" = -1, \"Follow_local_alarm\" = 0, "
             "\"Follow_alarm_verification\" = 0, \"Follow_local_prealarm\" = 0, \"Device_alarm_overrides\" = "
             "0, "
             "\"SA_local_alarm\" = 0, \"SA_alarm_verification\" = 0, \"SA_local_prealarm\" = 0 WHERE " +
                 where);
        UpdateCorvelCards(c, slots);
        return true;
    });
}

bool MonitorZones(TProjectConversion& c) {
    return Guarded(c, "monitor zones", [&] {
        if (Scalar(c, "SELECT 1 FROM \"HARDZONE.DB\" WHERE \"Tav Index\" = 206 LIMIT 1").IsNull())
            return true;
        c.AddStatus("  Fixing Monitor Zones.");
        // An object belongs to a zone when cabinet and slot agree and its Device Address equals
        // the Hard Zone Number. This runs before the zones are changed, because the EXISTS still
        // looks for zones at 206.
        Exec(c,
             "UPDATE \"OBJECT.DB\" SET \"CCU Index\" = 31, \"Tav Index\" = 32 WHERE \"Tav Index\" = 206 AND "
             "EXISTS "
             "(SELECT 1 FROM \"HARDZONE.DB\" z WHERE z.\"Tav Index\" = 206 AND z.\"Cabinet Number\" = "
             "\"OBJECT.DB\".\"Cabinet Number\" AND z.\"Slot Position\" = \"OBJECT.DB\".\"Slot Position\" AND "
             "z.\"Hard Zone Number\" = \"OBJECT.DB\".\"Device Address\")");
        Exec(c,
             "UPDATE \"HARDZONE.DB\" SET \"CCU Index\" = 31, \"Tav Index\" = 32 WHERE \"Tav Index\" = 206");
        return true;
    });
}

bool DisplayModules(TProjectConversion& c) {
    return Guarded(c, "display modules", [&] {
        if (Scalar(c, "SELECT 1 FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 65 LIMIT 1").IsNull()) return true;
        c.AddStatus("  Updating Display Modules.");
        // The display rows are found through objects at Tav Index 65, matched on cabinet, slot and
        // function flag. Neither statement changes that index, so a second run selects the same
        // rows and writes the same values.
        Exec(c,
             "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'Q-LCD-AU' WHERE EXISTS (SELECT 1 FROM \"OBJECT.DB\" o "
             "WHERE "
             "o.\"Tav Index\" = 65 AND o.\"Cabinet Number\" = \"DOV.DB\".\"Cabinet Number\" AND o.\"Slot "
             "Position\" = "
             "\"DOV.DB\".\"Slot Position\" AND o.\"Function Flag\" = \"DOV.DB\".\"Function Flag\")");
        Exec(c, "UPDATE \"OBJECT.DB\" SET \"CCU Index\" = 383 WHERE \"Tav Index\" = 65");
        return true;
    });
}

// The restructured tables come first because the updates below use their new fields. The module
// passes are joined with &&, so a false result from the restructuring or from one pass skips the
// passes after it.
bool CardReaderLoops(TProjectConversion& c) {
    bool result = c.UpgradeProjectParameters() &&
                  RestructureChain(c, {"FIREPHON.DB", "KEL_VYRO_LOOP_DTL.DB", "ECP.DB", "OBJECT.DB"});
    c.AddStatus("  Initilizing new database fields.");
    Exec(c, "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET \"LOOP_1_SEND_TO_PANEL\" = 1, \"LOOP_2_SEND_TO_PANEL\" = 1");
    c.AddStatus("  Converting 'Request to Unlock with Log'.");
    // Each of the two loops on a row is converted on its own: a row with type 9 for loop 1 and
    // type 3 for loop 2 ends up with 8 and 3.
    for (const char* n : {"1", "2"})
        Exec(c, std::string("UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET \"LOOP_") + n +
                    "_APPLICATION_TYPE\" = 8 WHERE \"LOOP_" + n + "_APPLICATION_TYPE\" = 9");
    // Only an empty Param 1 is filled. This has to come before DisplayModules, which can change a
    // row's type to Q-LCD-AU, after which the 'Q-LCD' condition would no longer find it.
    Exec(c, "UPDATE \"DOV.DB\" SET \"Param 1\" = 65 WHERE \"DOV Type\" = 'Q-LCD' AND \"Param 1\" IS NULL");
    result = result && RelayModules(c) && InputModules(c) && MonitorZones(c);
    // The market test on the next line reads the global project data, so the settings are reloaded
    // before it is asked. With no project data loaded, the display modules are left alone.
    ReloadProjectSettings(c);
    if (core::ProjectDataExists() && core::ProjectData().IsMarket10()) result = result && DisplayModules(c);
    return result;
}

// --- V036000 -------------------------------------------------------------------------------------------

bool LoopProtocols(TProjectConversion& c) {
    // Gives a protocol to the loop controllers that still have a negative one; values of 0 and
    // above are kept. The result matters later in the same step, because TolkDeviceInitialisation
    // picks its controllers by Protocol 0.
    return Guarded(
        c, "loop protocols",
        [&] {
            std::set<std::string> analog;
            // The model names behind these four indexes depend on the edition, so they are looked
            // up at run time and compared as text with the DOV Type of the controller's slot.
            for (int index : {93, 68, 89, 69})
                analog.insert(LoopControllerModelName(index, c.EditionNumber()));
            db::Query q(WorkDb(c),
                        "SELECT l.\"Cabinet Number\", l.\"Slot Position\", (SELECT d.\"DOV Type\" FROM "
                        "\"DOV.DB\" d WHERE "
                        "d.\"Cabinet Number\" = l.\"Cabinet Number\" AND d.\"Slot Position\" = l.\"Slot "
                        "Position\" AND "
                        "d.\"Function Flag\" = 'L' LIMIT 1) FROM \"LPC.DB\" l WHERE l.\"Protocol\" < 0",
                        c.GetSession());
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                const std::string type = q.Fields(2).AsString();
                // The analog set is tested first, so a model that also satisfied IsVun would get
                // 1. A type that matches neither test gets 0.
                const int protocol = analog.count(type) ? 1 : core::moduletype::IsVun(type) ? 2 : 0;
                Exec(c,
                     "UPDATE \"LPC.DB\" SET \"Protocol\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot "
                     "Position\" = ?3",
                     {protocol, q.Fields(0).AsValue(), q.Fields(1).AsValue()});
            }
            return true;
        },
        "Error updating Loop Protocol values!");
}

// `personalityCodes`: 03.40.00 ran before in this run and left its personality codes to this pass over
// the detectors (its values read the row as it was, so setting them together changes nothing else).
bool CorvelDetectorCheck(TProjectConversion& c, bool personalityCodes) {
    // Brings CRVA-SD rows to Sensitivity 5, Alt Sensitivity 5 and Base 1 and, when asked, gives
    // detectors without a personality code the code 1. Both jobs share one UPDATE so that a row
    // needing both is written once.
    return Guarded(c, "CRVA-SD check", [&] {
        const std::string personality = "\"Personality Code\" = CASE WHEN " +
                                        std::string(kNoPersonalityCode) +
                                        " THEN 1 ELSE \"Personality Code\" END";
        // Even without a single CRVA-SD in the project, personality codes left over from 03.40.00
        // still have to be filled, because that job covers detectors of every model.
        if (Scalar(c, "SELECT 1 FROM \"SENSOR.DB\" WHERE \"Model\" = 'CRVA-SD' LIMIT 1").IsNull()) {
            if (personalityCodes)
                Exec(c, "UPDATE \"SENSOR.DB\" SET " + personality + " WHERE " + kNoPersonalityCode);
            return true;
        }
        c.AddStatus("  Checking CRVA-SDs for valid configuration.");
        // Only a changed Base puts a slot on the list for UpdateCorvelCards; a detector with just
        // a wrong sensitivity does not. The list is read before the update, which sets those bases
        // to 1 and would leave nothing to find. IS NOT also catches an empty Base.
        const auto changedBases =
            DistinctSlots(c,
                          "SELECT DISTINCT \"Cabinet Number\", \"Slot Position\" FROM \"SENSOR.DB\" "
                          "WHERE \"Model\" = 'CRVA-SD' AND \"Base\" IS NOT 1 ORDER BY 1, 2");
        const std::string check =
            "\"Model\" = 'CRVA-SD' AND (\"Sensitivity\" IS NOT 5 OR \"Alt Sensitivity\" IS NOT 5 OR "
            "\"Base\" IS NOT 1)";
        // The WHERE also lets in rows that merely lack a personality code, so each CASE repeats
        // the check to keep their other fields. A CRVA-SD at 5, 5 and 1 without a code only gains
        // code 1, while one at 3, 5 and 1 with a code becomes 5, 5 and 1.
        if (personalityCodes)
            Exec(c, "UPDATE \"SENSOR.DB\" SET " + personality + ", \"Sensitivity\" = CASE WHEN " + check +
                        " THEN 5 ELSE \"Sensitivity\" END, \"Alt Sensitivity\" = CASE WHEN " + check +
                        " THEN 5 ELSE \"Alt Sensitivity\" END, \"Base\" = CASE WHEN " + check +
                        " THEN 1 ELSE \"Base\" END WHERE " + kNoPersonalityCode + " OR (" + check + ")");
        else
            Exec(
                c,
                "UPDATE \"SENSOR.DB\" SET \"Sensitivity\" = 5, \"Alt Sensitivity\" = 5, \"Base\" = 1 WHERE " +
                    check);
        UpdateCorvelCards(c, changedBases);
        return true;
    });
}

bool FirephoneModules(TProjectConversion& c) {
    return Guarded(c, "firephone modules", [&] {
        const auto slots =
            DistinctSlots(c,
                          "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"DOV.DB\" WHERE "
                          "\"Function Flag\" = 'L' AND (\"DOV Type\" = 'Q-TOLK' OR \"DOV Type\" = "
                          "'Q-TOLK1')");
        if (slots.empty()) return true;
        c.AddStatus("  Checking Personality settings for Firephone Modules.");
        // Only modules at Tav Index 55 with a personality code below 1 get 6, so a code already
        // chosen stays. The function flag keeps other kinds of device in the same slot out of the
        // update.
        for (auto [cab, slot] : slots)
            Exec(c,
                 "UPDATE \"MODULE.DB\" SET \"Personality Code\" = 6 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                 "Position\" = "
                 "?2 AND \"Personality Code\" < 1 AND \"Tav Index\" = 55 AND \"Function Flag\" = 'L'",
                 {cab, slot});
        return true;
    });
}

// The old value (its position) through a replacement table; values outside it stay.
std::int64_t Replace(const db::Field& f, std::initializer_list<int> table) {
    const std::int64_t v = f.AsInteger();
    // A table of six entries covers the old values 0 to 5. The upper bound check also keeps the
    // index below from running past the table.
    if (f.IsNull() || v < 0 || v >= static_cast<std::int64_t>(table.size())) return v;
    return table.begin()[v];
}

// Converts the devices on controllers with Protocol 0, so LoopProtocols has to run first. An empty
// DeviceLink marks a device as not yet converted, and filling it keeps a second run away. That
// matters because the value tables cannot be applied twice: a sensitivity of 4 becomes 3, and a
// second pass would turn it into 1.
bool TolkDeviceInitialisation(TProjectConversion& c) {
    return Guarded(c, "Q-TOLK devices", [&] {
        // The property text is the same for every controller, so it is built once here and written
        // to each of them at the end of its turn.
        core::TDeviceXMLAgent bag;
        bag.RootName = "CONTROLLER";
        bag.AddProperty("STYLE", 'I');
        bag.SetValue("STYLE", "0");
        const std::string controllerXml = bag.GetXML();

        // Both lookups are read from the library up front, so the loop over the devices needs no
        // query for each row.
        std::map<std::string, std::int64_t> modelClass;
        std::map<std::string, std::int64_t> familyType;
        {
            db::Query q(
                GlobalDb(c),
                "SELECT a.\"Model\", b.\"ModelClassID\" FROM \"MODTYPE.DB\" a, \"TOLKMODELDEFS.DB\" b WHERE "
                "a.\"ModelId\" = b.\"ModelID\" AND a.\"Velsor\" = 'X' UNION SELECT c.\"Model\", "
                "d.\"ModelClassID\" "
                "FROM \"SENSTYPE.DB\" c, \"TOLKMODELDEFS.DB\" d WHERE c.\"ModelId\" = d.\"ModelID\" AND "
                "c.\"Velsor\" = 'X'",
                c.GetSession());
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                if (!modelClass.count(q.Fields(0).AsString()))
                    modelClass[q.Fields(0).AsString()] = q.Fields(1).AsInteger();
            db::Query f(GlobalDb(c), "SELECT \"Model\", \"Family Type\" FROM \"SENSTYPE.DB\"",
                        c.GetSession());
            f.Open();
            for (f.First(); !f.Eof(); f.Next()) familyType[f.Fields(0).AsString()] = f.Fields(1).AsInteger();
        }
        const auto controllers = DistinctSlots(
            c, "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"LPC.DB\" WHERE \"Protocol\" = 0");
        if (!controllers.empty()) c.AddStatus("  Initializing new fields for Q-TOLK(1) devices.");
        for (auto [cab, slot] : controllers) {
            for (const char* table : {"SENSOR.DB", "MODULE.DB"}) {
                const bool detector = std::string_view(table) == "SENSOR.DB";
                auto t = OpenWork(c, table,
                                  "[Cabinet Number] = " + std::to_string(cab) + " and [Slot Position] = " +
                                      std::to_string(slot) + " and [DeviceLink] = NULL");
                // The filter drops a row once its DeviceLink is set, so the loop goes back to the
                // first row instead of moving on. The record count taken at the start bounds it,
                // so it ends even if a row should stay in the view.
                for (auto left = t->RecordCount(); left > 0 && !t->Eof(); --left) {
                    const std::string model = t->FieldByName("Model").AsString();
                    t->Edit();
                    if (detector) {
                        const auto family = familyType.find(model);
                        // Detectors of family 6 keep their sensitivity and pre-alarm values. A
                        // model the library does not know is treated like the other families and
                        // has its values replaced.
                        if (family == familyType.end() || family->second != 6) {
                            // The old value is an index into the table: 3 becomes 1, 4 becomes 3
                            // and 5 stays 5. A stored 6 lies outside the six entries and is kept.
                            for (const char* f : {"Sensitivity", "Alt Sensitivity"})
                                t->FieldByName(f).SetAsInteger(
                                    Replace(t->FieldByName(f), {0, 0, 0, 1, 3, 5}));
                            for (const char* f : {"Pre Alarm", "Alt Pre Alarm"})
                                t->FieldByName(f).SetAsInteger(Replace(t->FieldByName(f), {0, 1, 3, 5}));
                        }
                    } else if (t->FieldByName("Tav Index").AsInteger() == 11) {
                        t->FieldByName("Fast Polling").SetAsBoolean(true);
                    }
                    // Each device starts as a chain of its own: first and last at once, at
                    // position 1, with its own address as the linked address.
                    core::TDevLinkArray link;
                    link.Clear();
                    link.SetFirst(true);
                    link.SetLast(true);
                    link.SetPosition(1);
                    link.SetLinkedAddress(
                        static_cast<std::uint32_t>(t->FieldByName("Device Address").AsInteger()));
                    const auto cls = modelClass.find(model);
                    // A model without a class in the library gets link type 0. The device still
                    // receives a link, so it does not stay in the filtered view.
                    link.SetLinkType(cls == modelClass.end() ? 0 : static_cast<std::uint32_t>(cls->second));
                    t->FieldByName("DeviceLink").SetAsInteger(static_cast<std::int32_t>(link.GetLinkWord()));
                    t->Post();  // leaves the filtered view
                    t->First();
                }
            }
            Exec(c,
                 "UPDATE \"LPC.DB\" SET \"XMLProperty\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot "
                 "Position\" = ?3",
                 {controllerXml, cab, slot});
        }
        return true;
    });
}

// The model's id and kind ('S' detector, 'M' module) in the library; kind 0 when neither knows it.
char FindModelId(TProjectConversion& c, const std::string& model, db::Value& modelId) {
    // Detectors are searched first, so a model found in both tables counts as a detector. A row
    // with an empty ModelId does not end the search; the module table is still tried.
    for (auto [table, kind] : {std::pair{"SENSTYPE.DB", 'S'}, std::pair{"MODTYPE.DB", 'M'}}) {
        db::Query q(GlobalDb(c),
                    std::string("SELECT \"ModelId\" FROM \"") + table + "\" WHERE \"Model\" = ?1",
                    c.GetSession());
        q.SetParam(1, model);
        q.Open();
        if (!q.Eof() && !q.Fields(0).IsNull()) {
            modelId = q.Fields(0).AsValue();
            return kind;
        }
    }
    return 0;
}

// Refills LOOPDEFS.DB, already in its new layout, from the TLOOPDEFS.DB copy made before the
// restructuring. The new rows are keyed by the library's model id and kind, where the old ones
// carried the model name.
bool LoopDefaults(TProjectConversion& c) {
    bool result = true;
    // The conversion looks up each old row by its Model. A copy without that column offers nothing
    // to look up, so the table only goes through the restructuring.
    if (!HasField(c, "TLOOPDEFS.DB", "Model")) {
        c.RestructureTable("LOOPDEFS.DB");
        return result;
    }
    try {
        db::Session& session = c.GetSession();
        // Emptying and refilling belong to one transaction, committed only after the last row is
        // posted and both tables are closed.
        db::Transaction tx(session, {session.ResolveTablePath(WorkDb(c), "LOOPDEFS.DB"),
                                     session.ResolveTablePath(WorkDb(c), "TLOOPDEFS.DB")});
        auto defs = OpenWork(c, "LOOPDEFS.DB");
        defs->EmptyTable();
        auto old = OpenWork(c, "TLOOPDEFS.DB");
        if (!old->Eof()) c.AddStatus("  Updating Q-TOLK(1) Loop Defaults.");
        for (; !old->Eof(); old->Next()) {
            const std::string model = old->FieldByName("Model").AsString();
            // The target was emptied above, so an old row skipped here, or below because neither
            // library table knows its model, has no successor in the new table.
            if (model.empty()) continue;
            db::Value modelId;
            const char kind = FindModelId(c, model, modelId);
            if (kind == 0) continue;
            defs->Append();
            defs->FieldByName("ModelId").SetValue(modelId);
            defs->FieldByName("ModelType").SetAsString(std::string(1, kind));
            defs->FieldByName("DeviceNumber").SetAsInteger(1);
            // Values are carried over by field name, whatever the column order. Old columns that
            // the new layout lacks are passed over.
            for (int i = 0; i < old->FieldCount(); ++i) {
                db::Field& f = old->Fields(i);
                db::Value value = f.AsValue();
                // A detector with an empty default index takes the one from the library. If the
                // library has no such column or no such model, the field stays empty. Modules keep
                // their empty value.
                if (helper::EqualsNoCase(f.FieldName(), "Default Tav Index") && f.IsNull() && kind == 'S') {
                    db::Query q(GlobalDb(c), "SELECT * FROM \"SENSTYPE.DB\" WHERE \"Model\" = ?1", session);
                    q.SetParam(1, model);
                    q.Open();
                    if (db::Field* d = q.FindField("Default Tav Index"); d && !q.Eof()) value = d->AsValue();
                }
                // The three key fields were set above from the library lookup. Without these
                // exclusions, an old column of the same name would overwrite them.
                if (db::Field* target = defs->FindField(f.FieldName());
                    target && !helper::EqualsNoCase(f.FieldName(), "ModelId") &&
                    !helper::EqualsNoCase(f.FieldName(), "ModelType") &&
                    !helper::EqualsNoCase(f.FieldName(), "DeviceNumber"))
                    target->SetValue(value);
            }
            defs->Post();
        }
        old->Close();
        defs->Close();
        tx.Commit();
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: loop defaults: ") + e.what());
        c.AddStatus("Error updating Q-TOLK(1) Loop Defaults!");
        result = false;
    }
    return result;
}

// The order of the passes matters here: restructuring before the fills, protocols before the
// Q-TOLK devices, and the pseudo points last, over the converted data. Missing tables or a failed
// copy end the step at once; most other failures are kept in result, so later fills still run but
// the step reports false.
bool AnnunciationRouting036000(TProjectConversion& c) {
    return Guarded(c, "03.60.00", [&] {
        if (!c.AddMissingTables(
                {"MSGANNUNCIATIONGROUPS.DB", "MSGANNUNCIATIONROUTING.DB", "LogicalOutputs.DB"}))
            return false;
        bool result = RestructureChain(
            c, {"CABINET.DB", "KEL_PLX_DTL.DB", "OBJECT.DB", "MODULE.DB", "SENSOR.DB", "MC_OPTIONS.DB"});
        if (WorkTableExists(c, "PROJECT.DB"))
            core::DeleteTableFiles(c.WorkDirectory(), "PROJECT", c.GetSession());
        if (result) result = LoopProtocols(c);
        // The loop defaults of the earlier layout are read from a copy while the table gets its new layout.
        db::Session& session = c.GetSession();
        const fsys::path tloopdefs = c.WorkDirectory() / "TLOOPDEFS.DB";
        // A project without LOOPDEFS.DB has nothing to copy, and the table is then only
        // restructured.
        if (WorkTableExists(c, "LOOPDEFS.DB")) {
            try {
                db::CopyTable(session.ResolveTablePath(WorkDb(c), "LOOPDEFS.DB"), tloopdefs, session);
            } catch (const std::exception& e) {
                log::Warning(std::string("conversion: copy of LOOPDEFS.DB: ") + e.what());
                c.AddStatus("Error Copying LOOPDEFS.DB Table!");
                // Stopping here keeps RestructureTable away from the old defaults while no copy of
                // them exists.
                return false;
            }
        }
        if (result) result = c.RestructureTable("LOOPDEFS.DB");
        if (result) result = CorvelDetectorCheck(c, c.RanBefore("V034000"));
        c.AddStatus("  Initializing new PLAVEX Routing settings.");
        // Both routes and the edited-text mark in one pass over the object table: each row is rewritten
        // once instead of once per field, and no field reads another one the pass sets. An empty selection
        // mark is filled in the same pass: the pseudo-point rebuild below sets every mark anew, and would
        // otherwise rewrite every object whose mark is still empty (03.40.00 leaves filling them to this
        // step when both run together).
        Exec(c,
             "UPDATE \"OBJECT.DB\" SET \"AnnunciationRouteID\" = COALESCE(\"AnnunciationRouteID\", "
             "\"Routing Index\"), \"AltAnnunciationRouteID\" = COALESCE(\"AltAnnunciationRouteID\", "
             "\"Alt Routing Index\"), \"Text Edited\" = COALESCE(\"Text Edited\", 0), \"Is Selected Flag\" "
             "= COALESCE(\"Is Selected Flag\", 0) WHERE \"AnnunciationRouteID\" IS NULL OR "
             "\"AltAnnunciationRouteID\" IS NULL OR \"Text Edited\" IS NULL OR \"Is Selected Flag\" IS NULL");
        // Empty marks become 1 here, before FillNullFields runs with FALSE for the same field.
        // With the two calls swapped, those rows would end up FALSE.
        Exec(c,
             "UPDATE \"KEL_PLX_DTL.DB\" SET \"AutoDisarmOnEntry\" = 1 WHERE \"AutoDisarmOnEntry\" IS NULL");
        c.FillNullFields(WorkDb(c), "KEL_PLX_DTL.DB",
                         {"AutoDisarmOnEntry=FALSE", "AlwaysDisplayStatus=FALSE", "AnnunciationGroupID=0"});
        c.AddStatus("  Initializing new PARLON settings.");
        // Each option has its own statement and its own NULL test, so a row with one option
        // already set keeps it while the empty ones become 0.
        for (const char* f :
             {"PSTN_1_FORCE_DIAL", "PSTN_2_FORCE_DIAL", "FORCE_DIAL_DELAY", "IGNORE_MONITOR_EVENTS"})
            Exec(c,
                 std::string("UPDATE \"MC_OPTIONS.DB\" SET \"") + f + "\" = 0 WHERE \"" + f + "\" IS NULL");
        // The LCD group decides for all three fields: a row where it is empty gets 0 in each, and
        // a row where it is filled is left as it is.
        Exec(c,
             "UPDATE \"CABINET.DB\" SET \"LCDAnnunciationGroupID\" = 0, \"Port1AnnunciationGroupID\" = 0, "
             "\"Port2AnnunciationGroupID\" = 0 WHERE \"LCDAnnunciationGroupID\" IS NULL");
        c.AddStatus("  Marking Pseudo Points.");
        if (fsys::exists(tloopdefs)) {
            if (!LoopDefaults(c)) result = false;
            // The session has to let go of the copy before its files are deleted. The copy is
            // removed whether or not the defaults could be converted, so a later run does not find
            // an old one.
            session.ReleaseFile(tloopdefs);
            core::DeleteTableFiles(c.WorkDirectory(), "TLOOPDEFS", session);
        }
        if (result) result = FirephoneModules(c);
        if (result) result = TolkDeviceInitialisation(c);
        c.AddStatus("  Updating Pseudo Points... (This could take a while) ");
        // These values stand in when no project data is loaded, so the rebuild can still run.
        int loid = 0, lgid = 1033;
        bool prepend = true;
        if (core::ProjectDataExists()) {
            const auto& pd = core::ProjectData();
            loid = pd.LOID;
            lgid = pd.PrimaryLanguage.LGID;
            prepend = pd.PrimaryLanguage.PrependAddress;
        }
        bool rebuilt = false;
        std::string why;
        {
            core::TPseudoManager pseudo(c.AppDirectory().string(), WorkDb(c), loid, lgid, prepend, session);
            PseudoRebuildStatus status(c.View());
            rebuilt = pseudo.RebuildPseudoPoints(&status);
            // The error text is copied out while the manager exists, because it is destroyed at
            // the end of this block and the text is reported after it.
            why = pseudo.ErrorText();
        }
        if (!rebuilt) {
            log::Warning("conversion: pseudo points: " + why);
            c.AddStatus("Error RePseudoing the Project!");
            if (!why.empty()) c.AddStatus("  " + why);
            result = false;
        }
        return result;
    });
}

// --- V037000 to V038300 --------------------------------------------------------------------------------

bool VoiceMessages037000(TProjectConversion& c) {
    return Guarded(c, "03.70.00", [&] {
        bool result = c.UpgradeProjectParameters() && c.RestructureTable("SOUNDMSG.DB");
        // Only edition 2 renames its detector models. The two lists run in parallel, with from[i]
        // replaced by to[i], and Seq fixes the order in which the pairs are handed over.
        if (c.EditionNumber() == 2) {
            c.AddStatus("Updating Q-TOLK Model Names!");
            std::vector<std::string> from, to;
            db::Query q(
                GlobalDb(c),
                "SELECT \"Old Model\", \"New Model\" FROM \"ConvertModels.DB\" WHERE \"Purpose\" = ?1 AND "
                "\"Edition\" = 2 ORDER BY \"Seq\"",
                c.GetSession());
            q.SetParam(1, std::string("SENSOR RENAME 037"));
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                from.push_back(q.Fields(0).AsString());
                to.push_back(q.Fields(1).AsString());
            }
            result = result && c.ReplaceModels("SENSOR.DB", from, to);
        }
        return result;
    });
}

bool LoopDevices038000(TProjectConversion& c) {
    return Guarded(c, "03.80.00", [&] {
        const bool result = c.RestructureTable("LOOPDEVICE.DB");
        // This changes the shared library, not the project, so it affects more than the project
        // being converted. Only empty or zero keys are filled, and both new values are nonzero, so
        // a later run leaves them alone. A row with an empty Association falls to the ELSE branch
        // and gets 255.
        db::Query q(GlobalDb(c),
                    "UPDATE \"MVERSION.DB\" SET \"Market Key\" = CASE WHEN \"Association\" = 'Q-VUNX' THEN 4 "
                    "ELSE 255 END "
                    "WHERE \"Market Key\" IS NULL OR \"Market Key\" = 0",
                    c.GetSession());
        q.ExecSQL();
        return result;
    });
}

bool HistoryFilters038200(TProjectConversion& c) {
    return Guarded(c, "03.82.00", [&] {
        const bool result = c.UpgradeProjectParameters() && c.RestructureTable("CABINET.DB");
        // This follows the restructuring of the table, and a filter value that is already stored
        // is kept.
        Exec(c, "UPDATE \"CABINET.DB\" SET \"History Filters\" = 4095 WHERE \"History Filters\" IS NULL");
        return result;
    });
}

bool Interlocks038300(TProjectConversion& c) {
    return Guarded(c, "03.83.00", [&] {
        if (!c.AddMissingTables({"InterLockGps.DB", "ACMonitors.DB"})) return false;
        const bool result = c.UpgradeProjectParameters() && c.RestructureTable("CABINET.DB");
        // There is no condition, so a response value already stored is replaced by 10 too.
        Exec(c, "UPDATE \"PV_PROJ.DB\" SET \"FeedbackResponse\" = 10");
        return result;
    });
}

}  // namespace

// Each key names the version its step belongs to, in the same form that 03.60.00 passes to
// RanBefore, so the spelling has to stay consistent between the two.
void RegisterLateSteps(ConversionRoutineRegistry& routines) {
    routines.Set("V035000", CardReaderLoops);
    routines.Set("V036000", AnnunciationRouting036000);
    routines.Set("V037000", VoiceMessages037000);
    routines.Set("V038000", LoopDevices038000);
    routines.Set("V038200", HistoryFilters038200);
    routines.Set("V038300", Interlocks038300);
}

}  // namespace qor::workspace::conversion
