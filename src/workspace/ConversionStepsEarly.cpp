// The conversion steps of the early database versions, 00.06.01 up to 01.50.51.
#include <cstdio>
#include <map>

#include "core/CommonRoutines.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/TextRoutines.h"
#include "platform/helper/Utf8.h"
#include "platform/log/Log.h"
#include "workspace/ConversionRoutines.h"

namespace qor::workspace::conversion {

namespace {

using db::Value;

// Fills a format that takes exactly two integers. The pattern \"_%2.2d_%2.2d\" with 3 and 7 gives
// \"_03_07\". The buffer holds 31 characters, and snprintf cuts off longer text.
std::string Format2(const char* format, int a, int b) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The row's "Message" := a list of one line, its "Label Text", when the message is empty.
void SetMessageFromLabel(db::Table& t) {
    // The caller must have put the row into edit or append state and has to post it afterwards. An
    // existing message is left as it is.
    if (!t.FieldByName("Message").IsNull()) return;
    core::SaveQTavMsgStringList(helper::MsgStringList{t.FieldByName("Label Text").AsString()}, t, "Message");
}

// Changes one field of the project record, and does nothing if the record or the field does not
// exist, as may happen with older layouts. A condition value restricts the change to a field that
// holds exactly that number; without one the value is always written.
void SetProjectParameter(TProjectConversion& c, const char* field, const db::Value& value,
                         const db::Value& onlyWhen = db::Value()) {
    auto pv = OpenWork(c, "PV_PROJ.DB");
    if (pv->Eof() || !pv->FindField(field)) return;
    db::Field& f = pv->FieldByName(field);
    if (!onlyWhen.IsNull() && (f.IsNull() || f.AsInteger() != onlyWhen.AsInteger())) return;
    pv->Edit();
    f.SetValue(value);
    pv->Post();
}

// Goes on to the cabinets even if the parameter upgrade failed, and keeps that failure in the
// result. In the statement, coalesce preserves the rails that have a type, since a row is selected
// as soon as one of its three is NULL.
bool BlankRails(TProjectConversion& c) {
    bool result = c.UpgradeProjectParameters();
    try {
        Exec(c,
             "UPDATE \"CABINET.DB\" SET \"Rail1 Type\" = coalesce(\"Rail1 Type\", 'None'), "
             "\"Rail2 Type\" = coalesce(\"Rail2 Type\", 'None'), \"Rail3 Type\" = coalesce(\"Rail3 Type\", "
             "'None') "
             "WHERE \"Rail1 Type\" IS NULL OR \"Rail2 Type\" IS NULL OR \"Rail3 Type\" IS NULL");
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: blank rails: ") + e.what());
        c.AddStatus("Error changing blank rails to \"none\"");
        result = false;
    }
    return result;
}

bool RoutingAndMessages(TProjectConversion& c) {
    // A failed restructure leaves the layout behind the version: the step fails.
    if (!RestructureChain(c, {"MODULE.DB", "ACTMOD.DB"})) return false;
    Exec(c,
         "UPDATE \"OBJECT.DB\" SET \"Routing Index\" = 0 WHERE \"Routing Index\" IS NULL OR \"Routing "
         "Index\" = ''");
    // Must follow the statement above: it copies the main routing index, which by then is no
    // longer empty. A row with both fields empty ends up with 0 in both.
    Exec(c,
         "UPDATE \"OBJECT.DB\" SET \"Alt Routing Index\" = \"Routing Index\" WHERE \"Alt Routing Index\" IS "
         "NULL OR "
         "\"Alt Routing Index\" = ''");
    auto o = OpenWork(c, "OBJECT.DB", "[Device Address] = 0 and [Function Flag] <> 'G' and [Message] = NULL");
    // A posted row leaves the filtered view; the count bounds the loop should one not.
    for (auto left = o->RecordCount(); left > 0 && !o->Eof(); --left) {
        o->Edit();
        SetMessageFromLabel(*o);
        o->Post();  // leaves the filtered view
        // Returns to the start instead of moving on, because posting has removed the current row
        // from the view and the next one has taken its place.
        o->First();
    }
    return true;
}

// Adds the relay points that an audio module, an object with Tav Index 80, should have. A failed
// pack of SOUNDMSG.DB is reported and returned at the end, but the points are still created.
bool AudioRelayPoints(TProjectConversion& c) {
    if (!RestructureChain(c, {"MODULE.DB", "CABINET.DB", "ECP.DB"})) return false;
    const bool result = c.PackTable("SOUNDMSG.DB");
    if (!result) c.AddStatus("Error Packing the SOUNDMSG.DB Table!");
    SetProjectParameter(c, "Panel Panel Baud", 3, 2);
    std::vector<std::pair<int, int>> modules;
    {
        // The modules are collected through a filtered table that is closed by the end of this
        // block, before OBJECT.DB is opened again without a filter for searching and appending.
        auto o = OpenWork(c, "OBJECT.DB", "[Tav Index] = 80");
        for (; !o->Eof(); o->Next())
            modules.emplace_back(static_cast<int>(o->FieldByName("Cabinet Number").AsInteger()),
                                 static_cast<int>(o->FieldByName("Slot Position").AsInteger()));
    }
    auto o = OpenWork(c, "OBJECT.DB");
    // FindKey below passes its values in this field order, so the two must be changed together.
    o->SetIndexFieldNames("Cabinet Number;Slot Position;Device Address;Function Flag");
    for (auto [cab, slot] : modules) {
        for (int address = 2; address <= 11; ++address) {
            // Points that exist are kept. This also matters because the routine is registered for
            // two consecutive steps, and the second must not add the points again.
            if (o->FindKey({cab, slot, address, "L"})) continue;
            // Address 2 is the backup, 11 the page select, and 3 to 10 are channels 1 to 8.
            // Address 5 in cabinet 1, slot 4 gets \"Channel_3_Relay_Confirmation_01_04\" once the
            // suffix is added.
            std::string label = address == 2 ? "Amplifier_Backup"
                                : address == 11
                                    ? "Page_Select"
                                    : "Channel_" + std::to_string(address - 2) + "_Relay_Confirmation";
            o->Append();
            o->FieldByName("Cabinet Number").SetAsInteger(cab);
            o->FieldByName("Slot Position").SetAsInteger(slot);
            o->FieldByName("Function Flag").SetAsString("L");
            o->FieldByName("Device Address").SetAsInteger(address);
            o->FieldByName("DOV Address").SetAsInteger(0);
            o->FieldByName("CCU Index").SetAsInteger(67);
            o->FieldByName("Tav Index").SetAsInteger(44);
            o->FieldByName("Label Text").SetAsString(label + Format2("_%2.2d_%2.2d", cab, slot));
            // Fields a layout of this age may not have yet are left to the later restructure.
            for (auto [field, value] : {std::pair<const char*, Value>{"Label Edit", true},
                                        {"Text Edited", 0},
                                        {"Is Selected Flag", false},
                                        {"Routing Index", 0},
                                        {"Alt Routing Index", 0}})
                if (db::Field* f = o->FindField(field)) f->SetValue(value);
            // Has to come after the label is set, since the message is built from it.
            SetMessageFromLabel(*o);
            o->Post();
        }
    }
    return result;
}

// The backup amplifier of each cabinet keeps its mark; the other amplifiers become 0 (one amplifier, or
// none marked as backup) or 1.
void AdjustBackupAmplifiers(TProjectConversion& c) {
    db::Query q(c.WorkDirectory().string(),
                "SELECT \"Cabinet Number\", \"Slot Position\", \"Param 1\" FROM \"DOV.DB\" WHERE "
                "instr(\"DOV Type\", 'Q-ZA') > 0 ORDER BY \"Cabinet Number\", \"Slot Position\", "
                "\"Function Flag\", \"Rail Segment\", \"DOV Type\"",
                c.GetSession());
    q.Open();
    struct Cab {
        int count = 0;
        int backupSlot = -1;
    };
    std::map<int, Cab> cabinets;
    for (q.First(); !q.Eof(); q.Next()) {
        Cab& cab = cabinets[static_cast<int>(q.Fields(0).AsInteger())];
        ++cab.count;
        // The value 2 in Param 1 is the backup mark. Should a cabinet have several, the one in the
        // highest slot counts, because the rows are ordered by slot.
        if (!q.Fields(2).IsNull() && q.Fields(2).AsInteger() == 2)
            cab.backupSlot = static_cast<int>(q.Fields(1).AsInteger());
    }
    // With amplifiers in slots 2, 5 and 7 and the mark on slot 5, slots 2 and 7 get 1 and slot 5
    // keeps its 2. Without a mark the slot stays -1, so the exclusion does not spare a real slot
    // and the amplifiers get 0.
    for (const auto& [number, cab] : cabinets)
        Exec(c,
             "UPDATE \"DOV.DB\" SET \"Param 1\" = ?1 WHERE \"Cabinet Number\" = ?2 AND instr(\"DOV Type\", "
             "'Q-ZA') > 0 "
             "AND \"Slot Position\" <> ?3",
             {cab.count == 1 || cab.backupSlot < 0 ? 0 : 1, number, cab.backupSlot});
}

// A long sequence in which data corrections surround the restructuring. A failed restructure is
// carried in the result while the later corrections still run; an exception, a failed CPU rename
// or a missing TEXT.DB ends the step at once.
bool Integrate014000(TProjectConversion& c) {
    bool result = true;
    try {
        c.AddStatus("  Adjusting amplifier index");
        Exec(
            c,
            "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = 45, \"CCU Index\" = 66 WHERE \"Function Flag\" = 'L' "
            "AND "
            "\"Device Address\" > 1 AND \"Device Address\" < 12 AND EXISTS (SELECT 1 FROM \"DOV.DB\" d WHERE "
            "d.\"Cabinet Number\" = \"OBJECT.DB\".\"Cabinet Number\" AND d.\"Slot Position\" = "
            "\"OBJECT.DB\".\"Slot Position\" AND d.\"CCU DOV Value\" >= 514 AND d.\"CCU DOV Value\" <= 518)");
        c.AddStatus("  Removing errant Pre Alarm settings");
        {
            auto s = OpenWork(c, "SENSOR.DB");
            // A logical Pre Alarm field shows the older layout, so the type is read before
            // SENSOR.DB is restructured below. The indexes 13 and 15 become 12 and 14, in the
            // detectors and the objects alike.
            const bool logical = s->FieldByName("Pre Alarm").DataType() == db::FieldType::Logical;
            s->Close();
            if (logical) {
                Exec(c,
                     "UPDATE \"SENSOR.DB\" SET \"Tav Index\" = \"Tav Index\" - 1, \"Pre Alarm\" = 0 WHERE "
                     "\"Tav Index\" "
                     "IN (13, 15)");
                Exec(c,
                     "UPDATE \"OBJECT.DB\" SET \"Tav Index\" = \"Tav Index\" - 1 WHERE \"Tav Index\" IN (13, "
                     "15)");
            }
        }
        c.AddStatus("  Changing Q-CPUs to Q-CPU1s");
        try {
            // Both tables are renamed before the cross reference further down, which looks for
            // Q-CPU and Q-CPU1 and would pass over a Q-CPUA.
            for (const char* t : {"DOV.DB", "ACTVERS.DB"})
                Exec(c, std::string("UPDATE \"") + t +
                            "\" SET \"DOV Type\" = 'Q-CPU1' WHERE \"DOV Type\" = 'Q-CPUA'");
        } catch (const std::exception& e) {
            log::Warning(std::string("conversion: CPU types: ") + e.what());
            c.AddStatus("Error Converting CPUA to CPU1 in Cabinet Table!");
            return false;
        }
        c.AddStatus("  Adjusting Backup amplifier configuration");
        AdjustBackupAmplifiers(c);
        result = RestructureChain(c, {"ACTSENS.DB", "CABINET.DB", "ECP.DB", "HARDZONE.DB", "MODULE.DB"}) &&
                 c.UpgradeProjectParameters() &&
                 RestructureChain(c, {"RO_DEV.DB", "RO_PATRN.DB", "SENSOR.DB", "ZONE.DB"});
        c.AddStatus("  Deleting table: ACTSYS");
        core::DeleteTableFiles(c.WorkDirectory(), "ACTSYS", c.GetSession());
        if (!WorkTableExists(c, "TEXT.DB") && !c.AddMissingTables({"TEXT.DB"})) return false;
        c.AddStatus("  Updating OBJECT.DB table index");
        c.EnsureObjectIndex();
        // These two type changes precede the restructuring of the same tables, which is skipped if
        // an earlier restructure failed.
        ChangeFieldType(c, "OBJECT.DB", "Message", db::FieldType::Blob, 0);
        ChangeFieldType(c, "ACTVERS.DB", "Data Type", db::FieldType::Short, 0);
        if (result) result = RestructureChain(c, {"OBJECT.DB", "ACTVERS.DB"});
        // Keeps the two indexes paired in three tables: Tav Index 44 goes with CCU Index 67 and 45
        // with 66. IS NOT also catches rows whose CCU Index is NULL.
        for (const char* t : {"OBJECT.DB", "MODULE.DB", "HARDZONE.DB"}) {
            Exec(c, std::string("UPDATE \"") + t +
                        "\" SET \"CCU Index\" = 67 WHERE \"Tav Index\" = 44 AND \"CCU Index\" IS NOT 67");
            Exec(c, std::string("UPDATE \"") + t +
                        "\" SET \"CCU Index\" = 66 WHERE \"Tav Index\" = 45 AND \"CCU Index\" IS NOT 66");
        }
        c.AddStatus("  Clear Actual Version Download Status");
        Exec(c, "UPDATE \"ACTVERS.DB\" SET \"Action\" = 0, \"Status\" = NULL");
        c.AddStatus("  Cross Referencing DOVs and Actual Version Info");
        // The EXISTS clause repeats the subquery's condition for a reason: without it, rows whose
        // slot holds no such CPU would have their type overwritten with NULL.
        Exec(c,
             "UPDATE \"ACTVERS.DB\" SET \"DOV Type\" = (SELECT d.\"DOV Type\" FROM \"DOV.DB\" d WHERE "
             "d.\"Cabinet Number\" "
             "= \"ACTVERS.DB\".\"Cabinet Number\" AND d.\"Slot Position\" = \"ACTVERS.DB\".\"Slot Position\" "
             "AND "
             "d.\"DOV Type\" IN ('Q-CPU', 'Q-CPU1') LIMIT 1) WHERE \"Function Flag\" = 'L' AND EXISTS "
             "(SELECT 1 FROM "
             "\"DOV.DB\" d WHERE d.\"Cabinet Number\" = \"ACTVERS.DB\".\"Cabinet Number\" AND d.\"Slot "
             "Position\" = "
             "\"ACTVERS.DB\".\"Slot Position\" AND d.\"DOV Type\" IN ('Q-CPU', 'Q-CPU1'))");
        SetProjectParameter(c, "Network Download", false);
        c.AddStatus("  Verifying Audio Message Labels");
        bool changed = false;
        auto o = OpenWork(c, "OBJECT.DB", "[Tav Index] = 113");
        for (; !o->Eof(); o->Next()) {
            const std::string label = helper::FitText(o->FieldByName("Label Text").AsString(), 42);
            const int cab = static_cast<int>(o->FieldByName("Cabinet Number").AsInteger());
            const int slot = static_cast<int>(o->FieldByName("Slot Position").AsInteger());
            for (const char* prefix :
                 {"Default_Normal_", "Default_Alert_", "Default_Evac_", "Default_Pre_"}) {
                if (!label.starts_with(prefix)) continue;
                // The expected label is cut to 42 characters like the stored one, so that both are
                // compared in the same form. In cabinet 2, slot 5, \"Default_Evac_01_05\" is
                // replaced by \"Default_Evac_02_05\".
                const std::string expected = helper::FitText(prefix + Format2("%2.2d_%2.2d", cab, slot), 42);
                if (label == expected) continue;
                o->Edit();
                o->FieldByName("Label Text").SetAsString(expected);
                o->Post();
                changed = true;
            }
        }
        // Rules may refer to these labels by their text, so the user is told when at least one was
        // changed.
        if (changed) {
            c.AddStatus("  **** Message labels have been changed ****");
            c.AddStatus("  **** It may be necessary to update Message ****");
            c.AddStatus("  **** Labels in your Rules ****");
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: 01.40.00: ") + e.what());
        c.AddStatus("Error integrating project!");
        return false;
    }
    return result;
}

bool LogicDevicesAndMatrix(TProjectConversion& c) {
    try {
        // Stops at the first failure. The object index is ensured whatever the outcome, but
        // OBJECT.DB is restructured only after a successful chain.
        const bool chain = c.RestructureTable("AND.DB") && c.ConvertLogicDevices() &&
                           RestructureChain(c, {"MATRX.DB", "MATRXDEV.DB", "CABINET.DB"}) &&
                           c.UpgradeProjectParameters();
        c.AddStatus("  Updating OBJECT.DB table index");
        c.EnsureObjectIndex();
        return chain && c.RestructureTable("OBJECT.DB");
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: 01.50.00: ") + e.what());
        c.AddStatus("Error integrating project!");
        return false;
    }
}

}  // namespace

// The old single-text location message into the four entries of a message list.
helper::MsgStringList ConvertLocationMessage(std::string s) {
    // Entry 3 receives the code, entry 1 up to two display lines, and entry 0 the remaining text;
    // entry 2 stays empty. An empty input gives four empty entries.
    helper::MsgStringList entries(4);
    std::size_t l1 = 21;
    // A leading # is followed by four characters of code, accepted if numeric or \"!!!!\". Seven
    // bytes are removed in all, and the first line shrinks by the same amount, from 21 to 14.
    // \"#0123  Lobby\" gives the code 0123 and leaves \"Lobby\".
    if (!s.empty() && s[0] == '#') {
        const std::string code = s.substr(1, 4);
        if (helper::IsNumString(code) || code == "!!!!") {
            entries[3] = code;
            s.erase(0, std::min<std::size_t>(7, s.size()));
            l1 = 14;
        }
    }
    // Gives the position of the first carriage return counted from 1, so that 0 can stand for
    // none.
    auto crPos = [](const std::string& t) {
        return t.find('\r') == std::string::npos ? 0 : t.find('\r') + 1;
    };
    // The lines are counted in characters, the line end's place in bytes.
    const auto charactersTo = [&s](std::size_t bytes) { return helper::Utf8Length(s.substr(0, bytes)); };
    std::size_t p = crPos(s);
    // A line end within the width shortens the line to the text before it. For \"Lobby\\r\\n\" the
    // position is 6, so the length becomes 5.
    if (p > 0 && charactersTo(p) <= l1) l1 = charactersTo(p - 1);
    if (!s.empty() && l1 > 0) {
        const std::string line = helper::FitText(s, l1);
        entries[1] = TrimRight(line);
        // Removes the untrimmed piece, so the spaces taken off the stored line do not reappear at
        // the start of the next one. The size is in bytes, as erase needs it.
        s.erase(0, line.size());
    }
    if (!s.empty() && s[0] == '\r') {
        s.clear();
    } else {
        std::size_t l2 = 21;
        p = crPos(s);
        if (p > 0 && charactersTo(p) <= 21) l2 = charactersTo(p - 1);
        if (!s.empty() && l2 > 0) {
            const std::string line = helper::FitText(s, l2);
            entries[1] += "\r\n" + TrimRight(line);
            s.erase(0, line.size());
        }
    }
    // If the second line ended at a carriage return and line feed, the two bytes skipped are that
    // line end. A remainder of two bytes or fewer gives an empty entry.
    if (!s.empty()) entries[0] = TrimRight(s.size() > 2 ? s.substr(2) : std::string());
    return entries;
}

namespace {

bool LocationMessages(TProjectConversion& c) {
    try {
        const bool result = c.RestructureTable("RO_DEV.DB") && c.RestructureTable("OBJECT.DB");
        c.AddStatus("  Updating Location Messages (could take a while...)!");
        {
            // One transaction spans the loop over all objects, so the rows are committed together
            // instead of one by one. The table is closed before the commit.
            db::Transaction tx(c.GetSession(),
                               {c.GetSession().ResolveTablePath(c.WorkDirectory().string(), "OBJECT.DB")});
            auto o = OpenWork(c, "OBJECT.DB");
            for (; !o->Eof(); o->Next()) {
                const db::Bytes bytes = o->FieldByName("Message").AsBytes();
                helper::MsgStringList already;
                // A message that is a message list already was converted by an earlier run.
                if (!bytes.empty() && helper::LoadQTavMsgStringList(already, bytes)) continue;
                o->Edit();
                core::SaveQTavMsgStringList(ConvertLocationMessage(std::string(bytes.begin(), bytes.end())),
                                            *o, "Message");
                o->Post();
            }
            o->Close();
            tx.Commit();
        }
        Exec(c,
             "UPDATE \"DOV.DB\" SET \"Param 1\" = 65 WHERE \"Param 1\" IS NULL AND \"DOV Type\" IN (?1, ?2, "
             "?3, ?4)",
             {core::moduletype::kDisplay, core::moduletype::kDisplayXl, core::moduletype::kDisplayAu,
              core::moduletype::kDisplayAu2});
        // Called on its own line so that it runs even if a restructure above failed. The settings
        // are reloaded afterwards to pick up the upgraded parameters.
        const bool parameters = c.UpgradeProjectParameters();
        ReloadProjectSettings(c);
        return result && parameters;
    } catch (const std::exception& e) {
        log::Warning(std::string("conversion: 01.50.51: ") + e.what());
        c.AddStatus("Error integrating project!");
        return false;
    }
}

}  // namespace

// Several names share a routine, so one conversion can run it more than once in a row. Those
// shared routines therefore fill what is empty or absent and leave existing values alone.
void RegisterEarlySteps(ConversionRoutineRegistry& routines) {
    routines.Set("V000601TOV000602", BlankRails);
    for (const char* name : {"V000602TOV000603", "V000603TOV000604", "RELEASE010000"})
        routines.Set(name, RoutingAndMessages);
    for (const char* name : {"V010000TOV010003", "V010003TOV013000"}) routines.Set(name, AudioRelayPoints);
    routines.Set("V013000TOV014000", Integrate014000);
    routines.Set("V014000TOV015000", LogicDevicesAndMatrix);
    routines.Set("V015000TOV015051", LocationMessages);
}

}  // namespace qor::workspace::conversion
