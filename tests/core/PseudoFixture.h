// The project fixture with the pseudo-point library tables (Pseudo.DB, TRANSLAT.DB, FirstSlot.DB) and
// their project tables (ECP.DB, AND.DB, MATRX.DB, ACMONITORS.DB) created empty, so each test writes the
// library rows it needs.
#pragma once

#include <filesystem>

#include "core/ProjectFixture.h"
#include "core/PseudoTables.h"
#include "platform/helper/MessageList.h"

namespace qor::core::test {

// The Add helpers write library and project rows, the test runs the code under test, and FindPoint
// with Message reads the outcome back from OBJECT.DB. A library point and its text meet through
// the message number, so AddPseudo and AddText must be given the same one.
class PseudoFixture : public ProjectFixture {
  protected:
    PseudoFixture() {
        db::TableRegistry extra;
        RegisterPseudoPointTables(extra);
        for (const auto& e : extra) {
            const auto dir = installation_->Root() / db::HomeDirectory(e.home);
            std::filesystem::create_directories(dir);
            db::CreateTable(dir, e.def, true);
            // A skeleton table is created a second time in the work directory, because project
            // rows such as those of ECP.DB are written there and not in the table's home
            // directory.
            if (e.home == db::TableHome::Skeleton) db::CreateTable(installation_->Work(), e.def, true);
        }
    }

    // The label is the stem from which a point's label is built: "LCD_TROUBLE" for cabinet 3, slot
    // 1 becomes "LCD_TROUBLE_03_01". A message number without an AddText row stands for a missing
    // translation.
    static void AddPseudo(const char* group, int id, const char* label, int msgId, int routing = 3,
                          int tav = 76) {
        AddGlobal("Pseudo.DB", {{"DOV Type", group},
                                {"Pseudo Point ID", id},
                                {"Label", label},
                                {"Msg ID", msgId},
                                {"Routing", routing},
                                {"CCU Index", 1},
                                {"Tav Index", tav}});
    }

    // A translation of layout 1, language 1033, as plain text lines.
    static void AddText(int msgId, const std::string& text) {
        db::Table t("TAV_MLS", "TRANSLAT.DB");
        t.Open();
        t.Append();
        t.FieldByName("Msg Type").SetAsInteger(0);
        t.FieldByName("Msg ID").SetAsInteger(msgId);
        t.FieldByName("LOID").SetAsInteger(1);
        t.FieldByName("LGID").SetAsInteger(1033);
        // The text goes in as raw bytes, so line breaks inside it are stored unchanged and no
        // terminator is added.
        t.FieldByName("Message").SetAsBytes(db::Bytes(text.begin(), text.end()));
        t.Post();
    }

    static void AddCabinet(int cab, const char* type = "Q-CAB", bool controlCenter = false) {
        AddWork("CABINET.DB", {{"Cabinet Number", cab},
                               {"Cabinet Label", "Cab" + std::to_string(cab)},
                               {"Cabinet Type", type},
                               {"Control Center", controlCenter}});
    }

    // The address is a db::Value rather than an int, so a test is not tied to integers for this
    // field.
    static void AddDov(int cab, int slot, const char* type, db::Value dovAddress = 1,
                       bool labelEdit = false) {
        AddWork("DOV.DB", {{"Cabinet Number", cab},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Label", std::string(type) + " label"},
                           {"DOV Address", dovAddress},
                           {"Label Edit", labelEdit}});
    }

    // The OBJECT.DB row at the key, positioned in `t` (opened here); false when there is none.
    static bool FindPoint(db::Table& t, int cab, int slot, int addr) {
        // An open table is reused, so one table object serves several look-ups. After the caller
        // closes it, the next call opens it again.
        if (!t.Active()) {
            t.SetDatabaseName("TAV_WORK");
            t.SetTableName("OBJECT.DB");
            t.Open();
        }
        // The key has four fields; the function flag is fixed at "L", so a row with another flag
        // is not found.
        return t.FindKey({cab, slot, addr, "L"});
    }

    // A system point (label not the user's) that no library row defines.
    static void AddSystemPoint(int cab, int slot, int addr, int tav = 1) {
        // Label Edit is what separates a system point from a user's object here; the same row with
        // True stands for the user's.
        AddWork("OBJECT.DB", {{"Cabinet Number", cab},
                              {"Slot Position", slot},
                              {"Device Address", addr},
                              {"Function Flag", "L"},
                              {"DOV Address", 1},
                              {"Tav Index", tav},
                              {"Label Edit", false}});
    }

    // Reads the row the table stands on, so call it after FindPoint has succeeded. Entry 1 holds
    // the message and entry 2 the point's eight-digit text.
    static helper::MsgStringList Message(db::Table& t) {
        helper::MsgStringList list;
        helper::LoadQTavMsgStringList(list, t.FieldByName("Message").AsBytes());
        return list;
    }
};

}  // namespace qor::core::test
