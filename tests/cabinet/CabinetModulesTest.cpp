/*
 * Tests how cabinets, rails and slots are filled, changed and emptied, and how the checks over
 * them report. The CabinetRules cases call free or static functions and need no project. The
 * fixture cases run CabinetModules on the TAV_WORK tables, then read the result back both through
 * its own methods and by direct SQL, so that rows a change forgot are seen. TwoRails must run, or
 * modules_ be set by hand, before Place. Several tests are one long sequence in which later steps
 * rely on the slots filled by earlier ones.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "CabinetFixture.h"
#include "cabinet/CabinetChecks.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/Dialer.h"
#include "cabinet/ModuleDispatch.h"
#include "cabinet/Registration.h"
#include "core/PseudoPoints.h"
#include "core/Registration.h"
#include "core/Subsystems.h"
#include "platform/helper/MessageList.h"

namespace qor::cabinet::test {
namespace {

// Slots are numbered through the whole cabinet, seven to a rail: rail 3, position 7 gives 2 * 7 +
// 7 = 21. A type's size is the number its name ends in, except that "Q-ANN Series" counts as 1. A
// name without a number, such as "Q-X" or "Q-CABXY", gives 0 instead of failing.
TEST(CabinetRules, SlotNumbersAndCabinetSizes) {
    EXPECT_EQ(SlotNumber(1, 1), 1);
    EXPECT_EQ(SlotNumber(2, 1), 8);
    EXPECT_EQ(SlotNumber(3, 7), 21);
    const std::pair<const char*, int> sizes[] = {{"Q-CAB5", 5},       {"Q-CAB14", 14}, {"Q-RCC21", 21},
                                                 {"Q-ANN Series", 1}, {"Q-X", 0},      {"Q-CABXY", 0}};
    for (const auto& [type, size] : sizes) EXPECT_EQ(CabinetTypeSize(type), size) << type;
}

// The third argument withdraws the choice to keep data: Q-CHAS4 to Q-CHAS7 asks KeepOrDelete with
// false and DeleteOnly with true. An unchanged type asks nothing, and a rail that was "None" has
// nothing to lose, so it only leads to a rebuild.
TEST(CabinetRules, RailChangeAsksByTheTypesInvolved) {
    EXPECT_EQ(RailChangeQuestion("Q-CHAS7", "Q-CHAS7", false), RailQuestion::None);
    EXPECT_EQ(RailChangeQuestion("None", "Q-CHAS7", false), RailQuestion::Rebuild);
    EXPECT_EQ(RailChangeQuestion("Q-CHAS4", "Q-CHAS7", false), RailQuestion::KeepOrDelete);
    EXPECT_EQ(RailChangeQuestion("Q-CHAS4", "Q-HEBFT", false), RailQuestion::DeleteOnly);
    EXPECT_EQ(RailChangeQuestion("Q-CHAS4", "Q-CHAS7", true), RailQuestion::DeleteOnly);
    EXPECT_EQ(RailChangeQuestion("Q-CHAS4", "None", false), RailQuestion::ClearRail);
    // The text is compared whole, with its leading space, its padding and its \r\n breaks, so any
    // edit to the wording has to be made in both places.
    EXPECT_EQ(
        KeepOrDeleteText(2),
        " What would you like to do with Rail (2)'s DOV data?.\r\n      YES = change rail type and keep what "
        "data you can.\r\n        NO = change rail type and delete all data on rail.\r\nCANCEL = cancel rail "
        "type change.\r\n");
}

// A key is 16 upper-case hex digits, that is eight bytes, and may not begin with 81 or 82. Among
// 200 draws from so large a range a repeat is practically impossible, so a set smaller than 200
// points to a generator that repeats itself.
TEST(CabinetRules, DeviceKeysAreRandomHexInThePanelsForm) {
    std::set<std::string> keys;
    for (int i = 0; i < 200; ++i) {
        const std::string k = RandomDeviceKey();
        ASSERT_EQ(k.size(), 16u);
        EXPECT_EQ(k.find_first_not_of("0123456789ABCDEF"), std::string::npos) << k;
        EXPECT_FALSE(k.starts_with("81") || k.starts_with("82")) << k;
        keys.insert(k);
    }
    EXPECT_EQ(keys.size(), 200u);
}

TEST(CabinetRules, ConfigButtonFollowsTheModuleType) {
    for (const char* off : {"None", "Q-PS/M", "Q-MULQ", "XTR-QA90", "Q-ANNSM", "Q-CPU3", "Q-LCDXL"})
        EXPECT_FALSE(CabinetModules::HasConfigButton(off)) << off;
    for (const char* on : {"Q-ZA50", "Q-HEB", "XTR-QAU95", "Q-KEL", "Q-FREL"})
        EXPECT_TRUE(CabinetModules::HasConfigButton(on)) << on;
}

TEST(CabinetRules, RegistrationAddsTheTablesAndHelpTopic) {
    core::SubsystemRegistry registry;
    core::RegisterCore(registry);
    RegisterCabinet(registry);
    db::TableRegistry tables;
    registry.RegisterTables(tables);
    for (const char* t : {"CABTYPE.DB", "RAILTYPE.DB", "ASM.DB", "SOUNDMSG.DB", "FIREPHON.DB"})
        EXPECT_NE(tables.Find(t), nullptr) << t;
    EXPECT_EQ(registry.HelpContext("TfmMainCabCfg"), 40);
}

// The two loop controller names come from the caller. With Q-BEMR and Q-BEMR1 passed in, Q-BEMR1
// opens the CorvelEditor window, while Q-QUIL is not in the table at all.
TEST(CabinetRules, DispatchOpensByTypeModeAndPreference) {
    const LoopControllerNames names{"Q-BEMR", "Q-BEMR1"};
    struct Case {
        const char* type;
        ModuleWindow window;
        const char* preference;
    };
    const Case cases[] = {
        {"Q-ZA90/25", ModuleWindow::Amplifier, "AutoConfigAMP"},
        {"Q-HEB", ModuleWindow::AudioUnit, ""},
        {"Q-GROD", ModuleWindow::FirePhone, ""},
        {"Q-BEMR1", ModuleWindow::CorvelEditor, "AutoConfigBEMR"},
        {"Q-QUIL", ModuleWindow::None, ""},
        {"Q-VUND", ModuleWindow::VunEditor, "AutoConfigVUND"},
        {"Q-TOLK1", ModuleWindow::TolkEditor, "AutoConfigTOLK"},
        {"Q-ANNSM", ModuleWindow::FixedParam, ""},
        {"Q-OPS", ModuleWindow::OutputModule, "AutoConfigOPS"},
        {"12SW/24LED", ModuleWindow::Display, "AutoConfigDisplay"},
        {"Q-PARLONP", ModuleWindow::Dialer, "AUTOCONFIGPARLON"},
        {"Q-KEL", ModuleWindow::AccessControl, "AutoConfigKEL"},
        {"XTR-QAU95", ModuleWindow::None, ""},
    };
    for (const auto& c : cases) {
        const auto e = DispatchFor(c.type, names);
        EXPECT_EQ(e.window, c.window) << c.type;
        EXPECT_EQ(e.preference, c.preference) << c.type;
    }
    // Known types without settings, and types the table does not know.
    for (const char* none : {"Q-CPU3", "Q-PS/M", "Q-LCDXL", "XTR-QAU95", "VYRO", "Plavex"}) {
        EXPECT_EQ(DispatchFor(none, names).window, ModuleWindow::None) << none;
        EXPECT_TRUE(DispatchFor(none, names).listed) << none;
    }
    for (const char* unknown : {"Q-QUIL", "Q-NEW", ""}) {
        EXPECT_EQ(DispatchFor(unknown, names).window, ModuleWindow::None) << unknown;
        EXPECT_FALSE(DispatchFor(unknown, names).listed) << unknown;
    }
    // Q-HEB names no preference, so it opens automatically even with the last argument false.
    // Q-ZA50 names one and opens automatically only when that argument is true. On request the
    // preference does not matter for it, whereas Q-ANNSM stays shut on request even with true.
    const auto heb = DispatchFor("Q-HEB", names), amp = DispatchFor("Q-ZA50", names);
    EXPECT_TRUE(OpensIn(heb, DispatchMode::Automatic, false));
    EXPECT_FALSE(OpensIn(amp, DispatchMode::Automatic, false));
    EXPECT_TRUE(OpensIn(amp, DispatchMode::Automatic, true));
    EXPECT_TRUE(OpensIn(amp, DispatchMode::OnRequest, false));
    EXPECT_FALSE(OpensIn(DispatchFor("Q-ANNSM", names), DispatchMode::OnRequest, true));
    // Each special character is replaced by exactly one other, so the label keeps its length:
    // space to _, # to @, ' to a dot, < and > to round brackets.
    EXPECT_EQ(FilterLabel("a b#c'd<e>f"), "a_b@c.d(e)f");
}

// Holds one CabinetModules for the test and the shortcuts to fill it. The object works on the
// fixture's tables, so SQL run by a test between two calls is seen by the next call.
class CabinetModulesTest : public CabinetFixture {
  protected:
    // Cabinet 1 of a new project, two seven-slot rails.
    CabinetModules& TwoRails(int market = 1) {
        modules_ = std::make_unique<CabinetModules>(Settings(market));
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a reference can't do. Q-CAB21 has room for three rails: rail 1 comes with the
        // cabinet, rail 2 gets slots 8 to 14 here, and rail 3, from slot 15, is left to the tests
        // that need it.
        EXPECT_TRUE(modules_->EnsureFirstCabinet("Q-CAB21"));
        modules_->SetRailType(1, 2, "Q-CHAS7", false);
        return *modules_;
    }
    // Goes straight to ChangeModule, which does not hold a caller to the list LegalTypes offers.
    // The flag picks the layer: "L" for the hardware row of a slot, "A" for its operator row. A
    // refusal ends Place but not the calling test, which goes on with the slot unchanged.
    void Place(int slot, const char* type, const char* flag = "L") {
        auto r = modules_->ChangeModule(1, slot, flag, type);
        ASSERT_TRUE(r.applied) << type << ": " << r.refusal;
    }
    // Counts both layers of the slot, and only in cabinet 1. It suits tables whose columns are
    // spelled "Cabinet Number" and "Slot Position"; LOOPDEVICE.DB, LoopDeviceDefault.DB, KEL_3.DB
    // and the MC_ tables spell theirs differently and need their own queries.
    static std::int64_t SlotRows(const char* table, int slot) {
        return Count(std::string("SELECT COUNT(*) FROM \"") + table +
                         "\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = ?1",
                     {slot});
    }
    // Empty until TwoRails or the test itself sets it. Place dereferences it without a check.
    std::unique_ptr<CabinetModules> modules_;
};

TEST_F(CabinetModulesTest, NewProjectGetsCabinetOneWithItsRailAndDefaultModules) {
    CabinetModules m(Settings());
    ASSERT_TRUE(m.EnsureFirstCabinet("Q-CAB7"));
    // The return value tells whether a cabinet was created. The second call finds cabinet 1 there
    // and must neither add another nor report success.
    EXPECT_FALSE(m.EnsureFirstCabinet("Q-CAB7"));
    EXPECT_EQ(Text("SELECT \"Cabinet Label\" FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = 1"), "Cab1");
    EXPECT_EQ(Text("SELECT \"Rail1 Type\" FROM \"CABINET.DB\""), "Q-CHAS7");
    // Rail 1 never has slot 2 (the CPU spans it); the display's single slot keeps operator rows 3 to 7.
    std::vector<int> hardware;
    for (const auto& r : m.Slots(1, "L")) hardware.push_back(r.slot);
    EXPECT_EQ(hardware, (std::vector<int>{1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m.Slot(1, 1, "L")->type, "Q-CPU3");
    EXPECT_EQ(m.Slot(1, 1, "L")->label, "Q-CPU3_1");
    EXPECT_EQ(m.Slot(1, 1, "L")->param1, 1);
    EXPECT_EQ(m.Slot(1, 1, "A")->type, "Q-LCD");
    EXPECT_EQ(m.Slot(1, 1, "A")->param1, 65);
    EXPECT_EQ(m.Slot(1, 3, "L")->type, "Q-PS/M");
    EXPECT_EQ(m.Slot(1, 3, "L")->label, "Q-PS/M_1");
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Slot Position\" = 1 AND \"DOV Type\" = 'Q-CPU3'"),
        3);
    // Device address 0 is the module's own point. Three modules come by default, the CPU, the
    // display and the power supply, hence three rows.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Device Address\" = 0"), 3);
    // The point's label is not a copy of the module's: the module is "Q-PS/M_1", its point
    // "PSM_1".
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 3"), "PSM_1");
    EXPECT_EQ(CabinetChecks(m).DisplayLayerMessage(), "");
}

// A CPU placed in the slot the rail's own left carries the same flag as the rail's: the CPU image's build
// reads the module's memory from it.
TEST_F(CabinetModulesTest, ACpuPlacedAnewCarriesItsFlag) {
    CabinetModules m(Settings());
    ASSERT_TRUE(m.EnsureFirstCabinet("Q-CAB7"));
    // Emptying the slot first makes the second step a real placement. Setting Q-CPU3 over Q-CPU3
    // would not show that the flag is written anew.
    for (const char* type : {"None", "Q-CPU3"}) {
        const auto change = m.ChangeModule(1, 1, "L", type);
        ASSERT_TRUE(change.applied) << type << ": " << change.refusal;
    }
    EXPECT_EQ(m.Slot(1, 1, "L")->type, "Q-CPU3");
    EXPECT_EQ(m.Slot(1, 1, "L")->param1, 1);
}

// A module replaced by a smaller one gives back the slots it covered as empty slots: whatever a row
// there still held is cleared, and no slot ends with two rows.
TEST_F(CabinetModulesTest, ASmallerModuleGivesBackItsSlotsEmpty) {
    TwoRails();
    // Q-HEB covers three slots, here 8 to 10, so removing it has to give back 9 and 10.
    Place(8, "Q-HEB");
    db::Query("TAV_WORK",
              "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'XTR-QA90', \"Param 1\" = 5 WHERE \"Cabinet Number\" = 1 "
              "AND \"Slot Position\" = 9 AND \"Function Flag\" = 'L'")
        .ExecSQL();
    Place(8, "None");
    for (int slot : {9, 10}) {
        EXPECT_EQ(
            Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = "
                  "?1 AND \"Function Flag\" = 'L'",
                  {slot}),
            1)
            << slot;
        // COALESCE turns a null into "-", so "None/-" means that Param 1 was truly cleared. A
        // leftover 5 would read "None/5" and a zero "None/0".
        EXPECT_EQ(Text("SELECT \"DOV Type\" || '/' || COALESCE(\"Param 1\", '-') FROM \"DOV.DB\" WHERE "
                       "\"Cabinet Number\" = 1 AND \"Slot Position\" = ?1 AND \"Function Flag\" = 'L'",
                       {slot}),
                  "None/-")
            << slot;
    }
}

TEST_F(CabinetModulesTest, TheFirstCabinetGetsItsCommunicationFaultPoint) {
    // The library row is the pattern for the cabinet's own point. Cabinet 1 gets device address
    // 100 + 1 = 101 and the label with its number in two digits, "PanelCommFault01". These points
    // are filed under cabinet number 255.
    Add("TAV_GLOBAL", "Pseudo.DB",
        {{"DOV Type", db::Value(std::string("PANELCOMMFAULT"))},
         {"Pseudo Point ID", db::Value(std::int64_t{100})},
         {"Label", db::Value(std::string("PanelCommFault"))},
         {"CCU Index", db::Value(std::int64_t{7})},
         {"Tav Index", db::Value(std::int64_t{8})}});
    core::TPseudoManager pseudo("TAV_GLOBAL", "TAV_WORK", 1, 1033, false);
    CabinetSettings settings = Settings();
    // The settings hold a plain pointer, so the manager has to outlive the CabinetModules that
    // uses it. Declaring it before m ensures that, since locals are destroyed in reverse order.
    settings.pseudo = &pseudo;
    CabinetModules m(settings);
    ASSERT_TRUE(m.EnsureFirstCabinet("Q-CAB7"));
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 255 AND \"Device "
                   "Address\" = 101"),
              "PanelCommFault01");
}

// One sequence over a single cabinet: the audio unit on rail 3 first, then modules in slots 8 to
// 12 of rail 2. The order counts, because an amplifier is refused without an audio unit and takes
// its assignment from the one in its cabinet.
TEST_F(CabinetModulesTest, EachModuleKindWritesItsCompanionRows) {
    auto& m = TwoRails();
    std::set<std::string> keys;
    // Settings() gives a reference, so the generator can be swapped on a live object. The slot
    // check holds because, of the modules placed here, only the Q-KEL in slot 8 asks for keys. The
    // lambda refers to the local set and may be called only while this test body runs.
    m.Settings().deviceKey = [&](int kind, int c, int s, int d) {
        EXPECT_EQ(c, 1);
        EXPECT_EQ(s, 8);
        EXPECT_TRUE(d >= 1 && d <= 62);
        std::string k = RandomDeviceKey();
        // The kind goes in front of the key, so that the two kinds drawn for a device are counted
        // apart.
        keys.insert(std::to_string(kind) + k);
        return k;
    };
    // An amplifier of the cabinet that another cabinet's unit feeds.
    db::Query(
        "TAV_WORK",
        "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'Q-ZA50', \"Param 2\" = 2 WHERE \"Cabinet Number\" = 1 AND "
        "\"Slot Position\" = 11 AND \"Function Flag\" = 'L'")
        .ExecSQL();
    // Drops what the setup may have left, so that the comparison below sees the notice of the rail
    // change alone.
    m.TakeNotices();
    // The audio unit comes with its rail: three slots from 15, the telephone-free audio chassis; the
    // cabinet's amplifiers move to it, and the user is told.
    m.SetRailType(1, 3, "Q-HEB/Q-CHAS4", false);
    EXPECT_EQ(m.TakeNotices(),
              std::vector<std::string>{"All amplifiers from the current cabinet were reassigned "
                                       "from the HEB inside the cabinet 2 to the new HEB inside "
                                       "the current cabinet."});
    EXPECT_EQ(Count("SELECT \"Param 2\" FROM \"DOV.DB\" WHERE \"DOV Type\" = 'Q-ZA50'"), 1);
    // Slot 11 is emptied again so that the later Place of a Q-ZA50 there is a full placement with
    // its companion rows. The UPDATE above had written only the slot row.
    db::Query("TAV_WORK",
              "UPDATE \"DOV.DB\" SET \"DOV Type\" = 'None', \"Param 2\" = 0 WHERE \"DOV Type\" = 'Q-ZA50'")
        .ExecSQL();
    EXPECT_EQ(m.Slot(1, 15, "L")->type, "Q-HEB");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ASM.DB\" WHERE \"Slot Position\" = 15"), 1);
    // Labels and file names carry the cabinet and the slot in two digits each. A message file adds
    // its number in three, so cabinet 1, slot 15, message 1 gives "01_15001".
    EXPECT_EQ(Text("SELECT \"Channel1 Label\" FROM \"ASM.DB\""), "Ch_Evac_01_15");
    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(\"FileName\", ',') FROM (SELECT \"FileName\" FROM \"SOUNDMSG.DB\" ORDER BY "
             "\"MSG Number\")"),
        "01_15001,01_15002,01_15003,01_15004");
    // As every new message's row starts: nothing recorded or converted yet.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SOUNDMSG.DB\" WHERE \"Size WAV\" = 0 AND \"Size ADPCM\" = 0 AND "
                    "\"Convert WAV\" = 0"),
              4);
    // The inner SELECT puts the rows in address order before GROUP_CONCAT joins them, as the
    // joined order is not fixed otherwise. Address 0, the unit's own point, is left out.
    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(\"Label Text\", ',') FROM (SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE "
             "\"Slot Position\" = 15 AND \"Device Address\" > 0 ORDER BY \"Device Address\")"),
        "Default_Normal_01_15,Default_Alert_01_15,Default_Evac_01_15,Default_Pre_01_15");
    EXPECT_FALSE(m.Slot(1, 16, "L").has_value());  // taken by the unit
    // The unit covers 15 to 17, so 16 has no row at all, which differs from a row of type "None".
    // Slot 18 is the first of the four slots left on the rail.
    EXPECT_TRUE(m.Slot(1, 18, "L").has_value());

    Place(8, "Q-KEL");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_3.DB\" WHERE \"DOV_SEQ_NO\" = 1 AND \"BAUD_RATE_CD\" = 4"),
              1);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE \"DOV_SEQ_NO\" = 1 AND \"DEV_KEY_SIZE\" = 64"),
        62);
    // Adding the two distinct counts gives 62 + 62 = 124 only if neither column repeats a key. The
    // set filled by the generator reaches the same 124, so each key drawn was also stored.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT \"DEV_MASTER_KEY\") + COUNT(DISTINCT \"DEV_WORKING_KEY\") FROM "
                    "\"KEL_DEVICE.DB\""),
              124);
    EXPECT_EQ(keys.size(), 124u);
    EXPECT_EQ(SlotRows("ACTVERS.DB", 8), 2);

    Place(9, "Q-FREL");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LPC.DB\" WHERE \"Slot Position\" = 9 AND \"Protocol\" = 1 AND "
                    "\"Dual Loop Flag\" = 1 AND \"IPHS Sensitivity\" = 5 AND \"Loop1 Class\" = 'B'"),
              1);
    EXPECT_EQ(SlotRows("ACTVERS.DB", 9), 3);

    Place(10, "Q-IDC8/4");
    EXPECT_EQ(SlotRows("HARDZONE.DB", 10), 8);
    // Eight zones give eight points, and the module's own point makes nine.
    EXPECT_EQ(SlotRows("OBJECT.DB", 10), 9);
    EXPECT_EQ(m.Slot(1, 10, "L")->param2, 1);

    Place(11, "Q-ZA50");  // one hard zone with its point at address 1
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"HARDZONE.DB\" WHERE \"Slot Position\" = 11 AND \"Tav Index\" = 8"), 1);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 11 AND \"Device Address\" = 1"),
        1);
    EXPECT_EQ(m.Slot(1, 11, "L")->param2, 1);  // the cabinet has an audio unit

    Place(12, "Q-ZA90");
    // Q-ZA90 needs two slots. Its second one, 13, keeps a row of its own under the type XTR-QA90,
    // labelled with cabinet and slot as "0113", and has its own object.
    EXPECT_EQ(m.Slot(1, 13, "L")->type, "XTR-QA90");
    EXPECT_EQ(m.Slot(1, 13, "L")->label, "XTR-QA90_0113");
    EXPECT_EQ(SlotRows("OBJECT.DB", 13), 1);

    // The operator card shares slot 12 with the amplifier below it, so the queries must name the
    // function flag to keep the two apart. Its points lie in two ranges: 1 to 12, and 129 to 152,
    // which is 152 - 129 + 1 = 24 addresses.
    Place(12, "12SW/24LED", "A");
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 12 AND \"Function Flag\" = 'A' AND "
            "\"Device Address\" BETWEEN 1 AND 12 AND \"Tav Index\" = 115"),
        12);
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 12 AND \"Function Flag\" = 'A' AND "
            "\"Device Address\" BETWEEN 129 AND 152 AND \"Tav Index\" = 43"),
        24);
    EXPECT_EQ(m.Slot(1, 12, "A")->param1, 255);
    // An empty text means that no problem was found, so the labels given by default to all the
    // modules above are present and do not clash.
    EXPECT_EQ(CabinetChecks(m).ValidateDovLabels(1), "");
}

TEST_F(CabinetModulesTest, LimitsRefuseWithTheirMessages) {
    auto& m = TwoRails();
    Place(8, "Q-KEL");
    Place(9, "Q-KEL");
    auto third = m.ChangeModule(1, 10, "L", "Q-KEL");
    EXPECT_FALSE(third.applied);
    EXPECT_EQ(third.refusal, "The maximum number of Q-KEL (2) s for this cabinet has been reached.");
    // A refused change writes nothing: the slot is still empty.
    EXPECT_EQ(m.Slot(1, 10, "L")->type, "None");
    // The limit is read from the settings at the time of the call, so the same object accepts the
    // third Q-KEL at once.
    m.Settings().kelLimitOff = true;
    Place(10, "Q-KEL");

    // The limit check can be asked on its own, without changing a slot. TwoRails brings no audio
    // unit, so the amplifier is turned down.
    auto amp = CabinetModules(Settings()).CheckModuleLimits(1, "Q-ZA50", "None");
    EXPECT_EQ(amp, "Amplifiers require at least one Q-HEB in cabinet network.");

    // Four two-loop controllers and a single loop: nine loops; another two-loop one is refused, but
    // replacing a two-loop controller by another is not.
    for (int s : {4, 5, 6, 7}) Place(s, "Q-FREL");
    // The limit counts loops, not modules: 4 * 2 + 1 = 9. Q-VUND would make 11 and is refused,
    // while another Q-QUIL makes exactly 10 and still fits.
    Place(11, "Q-QUIL");
    auto over = m.ChangeModule(1, 12, "L", "Q-VUND");
    EXPECT_EQ(over.refusal,
              "The maximum number of Q-QUIL/Q-FREL/Q-TOLK/Q-TOLK1/Q-VUNS/Q-VUND/Q-QUIL1/Q-FREL1 (10) has "
              "been reached.");
    Place(12, "Q-QUIL");
    // With the limit already reached, the loops of the module being replaced are taken off first:
    // 10 - 2 + 2 = 10.
    EXPECT_TRUE(m.ChangeModule(1, 4, "L", "Q-VUND").applied);
}

TEST_F(CabinetModulesTest, ReplacingATwoLoopCorvelBySingleKeepsLoopOne) {
    TwoRails();
    Place(8, "Q-FREL");
    // Two devices are given to each loop. In these rows the address and the Loop Number agree, 5
    // and 130 on loop 1, 260 and 400 on loop 2, so the test holds whichever of the two the
    // deletion goes by.
    for (int a : {5, 130, 260, 400})
        AddWork("SENSOR.DB", {{"Cabinet Number", 1},
                              {"Slot Position", 8},
                              {"Device Address", a},
                              {"Function Flag", "L"},
                              {"Loop Number", a > 250 ? 2 : 1}});
    for (int loop : {1, 2})
        AddWork("CorvelGroups.DB",
                {{"Cabinet Number", 1}, {"Slot Position", 8}, {"Loop", loop}, {"Group_Index_no", 1}});
    Place(8, "Q-QUIL");
    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(\"Device Address\", ',') FROM \"SENSOR.DB\" WHERE \"Slot Position\" = 8"),
        "5,130");
    EXPECT_EQ(Count("SELECT \"Dual Loop Flag\" FROM \"LPC.DB\" WHERE \"Slot Position\" = 8"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CorvelGroups.DB\" WHERE \"Loop\" = 2"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CorvelGroups.DB\" WHERE \"Loop\" = 1"), 1);
    // The version rows are replaced along with the module and name the new type, and the module's
    // own point takes the new type's index. What is kept is loop 1's data, not the old
    // controller's description.
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Slot Position\" = 8 AND \"DOV Type\" = 'Q-QUIL'"),
        3);
    EXPECT_EQ(
        Text(
            "SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 8 AND \"Device Address\" = 0"),
        "34");
}

TEST_F(CabinetModulesTest, RemovingAModuleLeavesNothingOfItAndTheNextModuleStartsClean) {
    auto& m = TwoRails();
    Place(8, "Q-VUND");
    // These tables get rows when a user edits devices, so they are added by hand here. They show
    // that removal reaches beyond the rows written by the placement itself.
    AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"DeviceAddress", 1001}});
    AddWork("LoopDeviceDefault.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"ModelID", 7}});
    AddWork("InterLockGps.DB", {{"Cabinet Number", 1}, {"Slot Position", 8}, {"Device Address", 1001}});
    Place(8, "None");
    // LOOPDEVICE.DB and LoopDeviceDefault.DB spell their slot column without a space, so the whole
    // table is counted. No other slot has rows in them here.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOOPDEVICE.DB\""), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LoopDeviceDefault.DB\""), 0);
    EXPECT_EQ(SlotRows("InterLockGps.DB", 8), 0);
    EXPECT_EQ(SlotRows("LPC.DB", 8), 0);
    EXPECT_EQ(SlotRows("OBJECT.DB", 8), 0);
    EXPECT_EQ(SlotRows("ACTVERS.DB", 8), 0);
    EXPECT_EQ(m.Slot(1, 8, "L")->label, "");
}

// Every module type of the library that a free slot takes is placed and removed again: the project is as it
// was before, so a new type whose rows its removal forgets stops here.
TEST_F(CabinetModulesTest, EveryLibraryModuleTypePlacedAndRemovedLeavesTheProjectAsItWas) {
    auto& m = TwoRails();
    // The amplifiers need an audio unit in the cabinet network: it comes with its rail.
    m.SetRailType(1, 3, "Q-HEB/Q-CHAS4", false);
    m.TakeNotices();
    const auto types = m.LegalTypes(1, 8, "L");
    // A list holding nothing but "None" would let the loop below pass without trying a single
    // module.
    ASSERT_GT(types.size(), 1u);
    // Every row of the project but the change counter; an emptied slot's own row is checked by its type.
    auto withoutCounters = [this] {
        // The snapshot maps table names to their contents, so erasing a name takes that table out
        // of the comparison. DOV.DB can't be compared because the slot's own row may differ after
        // a round trip; the Empty() check in the loop covers it.
        auto all = Snapshot();
        all.erase("PV_PROJ.DB");
        all.erase("DOV.DB");
        return all;
    };
    const auto before = withoutCounters();
    for (const auto& type : types) {
        if (type == "None") continue;
        SCOPED_TRACE(type);
        const auto placed = m.ChangeModule(1, 8, "L", type);
        if (!placed.applied) {
            // Records the refusal and moves on, so one type that can't be placed does not hide the
            // results of those after it.
            ADD_FAILURE() << "not placed: " << placed.refusal;
            continue;
        }
        Place(8, "None");
        // Each type is compared with the same starting state. Rows forgotten by one type therefore
        // make the later ones fail too; the first type named in the output is the one to look at.
        EXPECT_EQ(withoutCounters(), before);
        EXPECT_TRUE(m.Slot(1, 8, "L")->Empty());
    }
}

TEST_F(CabinetModulesTest, ClearingARailWithLoopAndAccessControlModulesLeavesNoRowBehind) {
    auto& m = TwoRails();
    // Fills rail 2 with modules of different families and then adds the rows that device editing
    // would bring, so that many kinds of companion table hold something to delete.
    Place(8, "Q-VUND");
    Place(9, "Q-KEL");
    Place(10, "Q-FREL");
    Place(10, "12SW/24LED", "A");
    AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"DeviceAddress", 2005}});
    AddWork("LoopDeviceDefault.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"ModelID", 7}});
    AddWork("SENSOR.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 10}, {"Device Address", 3}, {"Function Flag", "L"}});
    AddWork("CorvelGroups.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 10}, {"Loop", 1}, {"Group_Index_no", 28}});
    AddWork("InterLockGps.DB", {{"Cabinet Number", 1}, {"Slot Position", 10}, {"Device Address", 3}});
    AddWork("LOGICDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 10},
                            {"Device Address", 3},
                            {"Function Flag", "L"},
                            {"Group Address", 1},
                            {"Group DOV", 25}});
    // Guards the zero expected at the end: without device rows to start with, that count would
    // prove nothing.
    ASSERT_GT(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\""), 0);

    m.SetRailType(1, 2, "None", false);

    // Goes through the tables found in the snapshot instead of a fixed list, so a new table with a
    // slot column is checked without being named here. Tables without such a column are skipped.
    for (const auto& [table, rows] : Snapshot()) {
        db::Table t("TAV_WORK", table);
        // The lambda runs at once, and only if the table exists. The table has to be open for its
        // fields to be looked up, and it is closed again before the count below queries it.
        const bool bySlot = t.Exists() && [&] {
            t.Open();
            bool has = t.FindField("Slot Position") || t.FindField("SlotPosition") || t.FindField("SLOT_NO");
            t.Close();
            return has;
        }();
        if (!bySlot) continue;
        // A new table that spells its column "SlotPosition" or "SLOT_NO" must be added to this
        // choice. Otherwise the query falls back to "Slot Position", a column that table does not
        // have.
        const char* slotField = table == "LOOPDEVICE.DB" || table == "LoopDeviceDefault.DB" ? "SlotPosition"
                                : table == "KEL_3.DB" || table == "MC_DOV_SEQ.DB"           ? "SLOT_NO"
                                                                                            : "Slot Position";
        EXPECT_EQ(
            Count("SELECT COUNT(*) FROM \"" + table + "\" WHERE \"" + slotField + "\" BETWEEN 8 AND 14"), 0)
            << table;
    }
    // The device rows hang on the module's DOV_SEQ_NO, so they are counted apart from the search
    // by slot.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\""), 0);
    EXPECT_EQ(Text("SELECT \"Rail2 Type\" FROM \"CABINET.DB\""), "None");
    // Rail 1 keeps its modules.
    EXPECT_EQ(m.Slot(1, 1, "L")->type, "Q-CPU3");
}

TEST_F(CabinetModulesTest, AFailureHalfWayThroughPlacingLeavesEveryTableAsItWas) {
    auto& m = TwoRails();
    Place(8, "Q-FREL");
    AddWork("SENSOR.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 8},
                          {"Device Address", 300},
                          {"Function Flag", "L"},
                          {"Loop Number", 2}});
    // The random generator fails at the thirtieth device: the slot row, the version rows, the object,
    // the module row and 29 devices are written by then.
    int drawn = 0;
    m.Settings().deviceKey = [&](int, int, int, int device) {
        if (device == 30) throw std::runtime_error("The system's random generator failed.");
        ++drawn;
        return RandomDeviceKey();
    };
    // The full snapshot is compared here, with the slot rows and the change counter, because a
    // failed change has to undo those as well.
    const auto before = Snapshot();
    EXPECT_THROW(m.ChangeModule(1, 9, "L", "Q-KEL"), std::runtime_error);
    // Two keys for each of the 29 completed devices make 58 draws. More than 50 shows that the
    // failure came deep inside the work and not before the first write.
    EXPECT_GT(drawn, 50);
    EXPECT_EQ(Snapshot(), before);
    // A replacement: the old controller's rows are deleted first and come back whole.
    EXPECT_THROW(m.ChangeModule(1, 8, "L", "Q-KEL"), std::runtime_error);
    EXPECT_EQ(Snapshot(), before);
    // Asked of the same object that failed, so it must agree with the restored tables and not
    // remember the type it was about to set.
    EXPECT_EQ(m.Slot(1, 8, "L")->type, "Q-FREL");
}

TEST_F(CabinetModulesTest, SecondBankLoopDevicesGoInMarketTen) {
    TwoRails(10);
    Place(8, "Q-VUND");
    for (int a : {1001, 2001, 2127, 3001, 4001, 4127})
        AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"DeviceAddress", a}});
    Place(8, "Q-VUNS");
    // Q-VUNS keeps the addresses in the 1000s and 3000s and drops those in the 2000s and 4000s: of
    // the six, 1001 and 3001 stay. Changing to Q-FREL, which is of another family, then removes
    // even these.
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"DeviceAddress\", ',') FROM \"LOOPDEVICE.DB\""), "1001,3001");
    Place(8, "Q-FREL");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOOPDEVICE.DB\""), 0);
}

TEST_F(CabinetModulesTest, ChangingARailKeepingDataKeepsWhatFitsAndCleansWhatGoes) {
    auto& m = TwoRails();
    // The last argument decides about the data on the rail: false starts it afresh, true keeps
    // what still has a slot.
    m.SetRailType(1, 2, "Q-CHAS4", false);  // slots 8 to 11
    EXPECT_FALSE(m.Slot(1, 12, "L").has_value());
    Place(8, "Q-FREL");
    m.SetRailType(1, 2, "Q-CHAS7", true);
    EXPECT_EQ(m.Slot(1, 8, "L")->type, "Q-FREL");
    EXPECT_TRUE(m.Slot(1, 14, "A").has_value());
    Place(11, "Q-KEL");
    Place(12, "Q-IDC8/4");
    // Back to four slots, 8 to 11: the module in 12 goes with its zones and points, while the one
    // in 11, the last slot left, stays.
    m.SetRailType(1, 2, "Q-CHAS4", true);
    EXPECT_FALSE(m.Slot(1, 12, "L").has_value());
    EXPECT_EQ(SlotRows("HARDZONE.DB", 12), 0);
    EXPECT_EQ(SlotRows("OBJECT.DB", 12), 0);
    EXPECT_EQ(m.Slot(1, 11, "L")->type, "Q-KEL");
    // Turning the rail into the audio chassis removes the controller of its first slot with its rows.
    m.SetRailType(1, 2, "Q-HEB/Q-CHAS4", true);
    EXPECT_EQ(m.Slot(1, 8, "L")->type, "Q-HEB");
    EXPECT_EQ(SlotRows("LPC.DB", 8), 0);
    EXPECT_EQ(SlotRows("ASM.DB", 8), 1);
    EXPECT_FALSE(m.Slot(1, 9, "L").has_value());
    EXPECT_EQ(m.Slot(1, 11, "L")->type, "Q-KEL");
}

TEST_F(CabinetModulesTest, ShrinkingTheCabinetTypeAsksAndClearsTheRailsItHasNoRoomFor) {
    auto& m = TwoRails();
    m.SetRailType(1, 3, "Q-CHAS7", false);
    Place(16, "Q-FREL");
    // Staying with Q-CAB21 costs nothing and asks nothing. Q-CAB14 has room for 14 slots, so rail
    // 3, from slot 15, would be lost. ChangeCabinetType itself does not ask: the caller has to put
    // the question first.
    EXPECT_FALSE(m.CabinetTypeChangeAsks(1, "Q-CAB21"));
    EXPECT_TRUE(m.CabinetTypeChangeAsks(1, "Q-CAB14"));
    m.ChangeCabinetType(1, "Q-CAB14");
    EXPECT_EQ(m.CabinetField(1, "Cabinet Type"), "Q-CAB14");
    EXPECT_EQ(m.CabinetField(1, "Rail3 Type"), "None");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Slot Position\" >= 15"), 0);
    EXPECT_EQ(SlotRows("LPC.DB", 16), 0);
    EXPECT_EQ(m.Slot(1, 8, "L")->type, "None");  // rail 2 stays
    m.ChangeCabinetType(1, "Q-CAB7");
    EXPECT_EQ(m.CabinetField(1, "Rail2 Type"), "None");
    // A slot of a removed rail has no row, whereas an empty slot of a rail that stays has a row of
    // type "None", as slot 8 had just before.
    EXPECT_FALSE(m.Slot(1, 8, "L").has_value());
    EXPECT_EQ(m.Slot(1, 1, "L")->type, "Q-CPU3");
}

TEST_F(CabinetModulesTest, AnnunciatorCabinetsFillTheirRailFromSlotFourWithoutGaps) {
    // TwoRails is not used because it would create a Q-CAB21 first, and only the first call
    // creates a cabinet. The object still goes into modules_, since Place works on that.
    modules_ = std::make_unique<CabinetModules>(Settings());
    auto& m = *modules_;
    ASSERT_TRUE(m.EnsureFirstCabinet("Q-ANN Series"));
    std::vector<int> hardware;
    for (const auto& r : m.Slots(1, "L")) hardware.push_back(r.slot);
    EXPECT_EQ(hardware, (std::vector<int>{1, 4, 5, 6}));  // five positions: one more than the rail's slots
    EXPECT_EQ(m.Slot(1, 1, "L")->type, "Q-ANNCPU");
    EXPECT_EQ(m.LegalTypes(1, 1, "L"), (std::vector<std::string>{"Q-ANNCPU"}));
    EXPECT_EQ(m.LegalTypes(1, 4, "L"), (std::vector<std::string>{"Q-ANNSM", "None"}));
    // Slot 5 can't be filled while slot 4 is empty. Once 4 holds a Q-ANNSM, slot 5 offers one too,
    // so the modules go in from the left without a gap.
    EXPECT_EQ(m.LegalTypes(1, 5, "L"), (std::vector<std::string>{"None"}));
    Place(4, "Q-ANNSM");
    EXPECT_EQ(m.Slot(1, 4, "L")->param1, 2);
    EXPECT_EQ(m.LegalTypes(1, 5, "L"), (std::vector<std::string>{"Q-ANNSM", "None"}));
    Place(5, "Q-ANNSM");
    // A module with a neighbour after it cannot be taken out of the middle.
    EXPECT_EQ(m.LegalTypes(1, 4, "L"), (std::vector<std::string>{"Q-ANNSM"}));
    EXPECT_EQ(RailChangeQuestion("Q-4ANN", "Q-6ANN", true), RailQuestion::DeleteOnly);
}

TEST_F(CabinetModulesTest, DeletingACabinetShiftsTheAmplifierAssignments) {
    TwoRails();
    // Three amplifiers of cabinet 7, fed from the units of cabinets 3, 5 and 2. The rows are
    // written directly, as only the renumbering is tested and cabinet 7 needs no record for it.
    const std::pair<int, int> rows[] = {{8, 3}, {9, 5}, {10, 2}};
    for (const auto& [slot, unit] : rows)
        AddWork("DOV.DB", {{"Cabinet Number", 7},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 2},
                           {"DOV Type", "Q-ZA50"},
                           {"Param 2", unit}});
    // This row is not an amplifier, so its Param 2 means something else and must not be shifted,
    // although 5 lies above the deleted number.
    AddWork("DOV.DB", {{"Cabinet Number", 7},
                       {"Slot Position", 11},
                       {"Function Flag", "L"},
                       {"Rail Segment", 2},
                       {"DOV Type", "Q-IDC8/4"},
                       {"Param 2", 5}});
    // With cabinet 3 gone, an assignment to 3 becomes 0, unassigned; 5 moves down to 4 and 2
    // stays. In slot order that gives 0, 4, 2 and the untouched 5.
    modules_->ShiftAmplifierAssignments(3);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"Param 2\", ',') FROM (SELECT \"Param 2\" FROM \"DOV.DB\" WHERE "
                   "\"Cabinet Number\" = 7 ORDER BY \"Slot Position\")"),
              "0,4,2,5");
}

TEST_F(CabinetModulesTest, LegalTypesFollowTheSlot) {
    auto& m = TwoRails();
    auto has = [](const std::vector<std::string>& v, const char* t) {
        return std::find(v.begin(), v.end(), t) != v.end();
    };
    const auto cpu = m.LegalTypes(1, 1, "L");
    EXPECT_EQ(cpu, (std::vector<std::string>{"Q-CPU3"}));  // the library has no Q-CPU or Q-CPU1
    const auto ps = m.LegalTypes(1, 3, "L");
    EXPECT_TRUE(has(ps, "Q-PS/M"));
    EXPECT_TRUE(has(ps, "None"));
    EXPECT_FALSE(has(ps, "Q-FREL"));
    const auto free = m.LegalTypes(1, 8, "L");
    EXPECT_TRUE(has(free, "Q-FREL"));
    EXPECT_TRUE(has(free, "None"));  // the slot may be left empty: how a module is removed
    // The offered list is narrower than what ChangeModule accepts. Q-HEB normally comes with its
    // rail type, and XTR-QA90 is written as the second half of a Q-ZA90, so neither is offered for
    // a free slot.
    EXPECT_TRUE(has(free, "Q-HEB") == false);
    EXPECT_FALSE(has(free, "XTR-QA90"));
    // A two-slot type needs two free slots: slot 14 is the rail's last.
    EXPECT_FALSE(has(m.LegalTypes(1, 14, "L"), "Q-ZA90"));
    EXPECT_TRUE(has(m.LegalTypes(1, 13, "L"), "Q-ZA90"));
    Place(9, "Q-FREL");
    // With slot 9 taken, only one free slot is left at 8, so a two-slot type is no longer offered
    // there.
    EXPECT_FALSE(has(m.LegalTypes(1, 8, "L"), "Q-ZA90"));
    EXPECT_TRUE(has(m.LegalTypes(1, 9, "L"), "None"));
    // Operator layer: slot 1 offers displays; another slot a card only above a module.
    const auto op1 = m.LegalTypes(1, 1, "A");
    EXPECT_TRUE(has(op1, "Q-LCDXL"));
    EXPECT_FALSE(has(op1, "12SW/24LED"));
    EXPECT_EQ(m.LegalTypes(1, 8, "A"), (std::vector<std::string>{"None"}));
    EXPECT_EQ(m.LegalTypes(1, 9, "A"), (std::vector<std::string>{"12SW/24LED"}));
}

TEST_F(CabinetModulesTest, ChecksReportWithTheirTexts) {
    auto& m = TwoRails();
    Place(8, "Q-FREL");
    Place(9, "Q-QUIL");
    db::Query q("TAV_WORK",
                "UPDATE \"DOV.DB\" SET \"DOV Label\" = 'SAME' WHERE \"Slot Position\" IN (8, 9) AND "
                "\"Function Flag\" = 'L'");
    q.ExecSQL();
    // Removing the message makes the check build a default one, so the label read below can't be
    // left over from the placement.
    q.SetSQL("UPDATE \"OBJECT.DB\" SET \"Message\" = NULL WHERE \"Slot Position\" = 8");
    q.ExecSQL();
    // The check does not only read: it also writes the labels into the messages of the module
    // points, which the next lines look at.
    EXPECT_EQ(CabinetChecks(m).ValidateDovLabels(1), "The DOV label \"SAME\" is assigned more than once.");
    // The check gave the module points their labels, and a default message to a point without one.
    q.SetSQL("SELECT \"Message\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 8 AND \"Device Address\" = 0");
    q.Open();
    q.First();
    helper::MsgStringList lines;
    ASSERT_TRUE(helper::LoadQTavMsgStringList(lines, q.Fields(0).AsBytes()));
    ASSERT_GE(lines.size(), 2u);
    // The label stands on the second line of the message, so at least two lines must be there
    // before it is read.
    EXPECT_EQ(lines[1], "SAME");
    q.Close();
    q.SetSQL(
        "UPDATE \"DOV.DB\" SET \"DOV Label\" = '' WHERE \"Slot Position\" = 9 AND \"Function Flag\" = 'L'");
    q.ExecSQL();
    EXPECT_EQ(CabinetChecks(m).ValidateDovLabels(1),
              "The hardware slot number 9 of cabinet 1 (Q-QUIL) must have a label: type it in the \"DOV "
              "Label\" column of its row on the Modules page.");

    // An empty text means that there is nothing to ask, as here, where the cabinet has no
    // amplifiers yet.
    EXPECT_EQ(CabinetChecks(m).UnassignedAmplifierQuestion(), "");
    m.SetRailType(1, 3, "Q-HEB/Q-CHAS4", false);
    Place(10, "Q-ZA50");
    Place(11, "Q-ZA50");
    // Placing an amplifier assigns it to the cabinet's audio unit, so the assignment is taken away
    // by hand. Zero in Param 2 means unassigned.
    q.SetSQL("UPDATE \"DOV.DB\" SET \"Param 2\" = 0 WHERE \"DOV Type\" = 'Q-ZA50'");
    q.ExecSQL();
    EXPECT_EQ(CabinetChecks(m).UnassignedAmplifierQuestion(),
              "Amplifiers for cabinet 1 were not assigned to any HEB. Do you want delete these amplifiers?");
    m.DeleteUnassignedAmplifiers();
    EXPECT_EQ(m.Slot(1, 10, "L")->type, "None");
    EXPECT_EQ(SlotRows("HARDZONE.DB", 11), 0);
    EXPECT_EQ(CabinetChecks(m).UnassignedAmplifierQuestion(), "");

    // The operator row of slot 1 holds the only display of the project, so emptying it is enough
    // to bring up the message.
    Place(1, "None", "A");
    EXPECT_EQ(
        CabinetChecks(m).DisplayLayerMessage(),
        "There are no Q-LCDx's present on the Display Layer!\r\nAt least one cabinet must have a Q-LCD.");
}

// A dialer module's records: its sequence row, options, one receiver with a message, one account with
// its point and company assignment.
void AddDialerRecords(int cabinet, int slot, int seq, int protocol = 1) {
    db::Query q("TAV_WORK", "");
    auto run = [&](const std::string& sql, const std::vector<db::Value>& params) {
        q.SetSQL(sql);
        // Parameters are counted from 1, the vector from 0. They are bound after SetSQL, as they
        // belong to the statement just set.
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.ExecSQL();
    };
    run("INSERT INTO \"MC_DOV_SEQ.DB\" (\"CABINET_NO\", \"SLOT_NO\", \"DOV_SEQ_NO\") VALUES (?1, ?2, ?3)",
        {cabinet, slot, seq});
    run("INSERT INTO \"MC_OPTIONS.DB\" (\"DOV_SEQ_NO\") VALUES (?1)", {seq});
    run("INSERT INTO \"MC_RECEIVER.DB\" (\"DOV_SEQ_NO\", \"MC_RECVR_SEQ_NO\", \"MC_RECVR_PROTOCOL\") VALUES "
        "(?1, 1, ?2)",
        {seq, protocol});
    run("INSERT INTO \"MC_DEF_MSG.DB\" (\"DOV_SEQ_NO\", \"MC_RECVR_SEQ_NO\", \"DEF_MSG_TYPE\") VALUES (?1, "
        "1, 1)",
        {seq});
    run("INSERT INTO \"MC_ACCOUNT.DB\" (\"DOV_SEQ_NO\", \"MC_ACCT_SEQ_NO\", \"MC_RECVR_SEQ_NO\") VALUES (?1, "
        "1, 1)",
        {seq});
    // No columns are named here or in the next statement, so the values follow the column order of
    // the two tables.
    run("INSERT INTO \"MC_CO_ACCT.DB\" VALUES (1, ?1, 1)", {seq});
    run("INSERT INTO \"TAV_COMPANY_PARLON.DB\" VALUES (1, ?1)", {seq});
    run("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
        "Flag\", \"Tav Index\") VALUES (?1, ?2, 1, 'L', 96)",
        {cabinet, slot});
}

// Reads the first field of the first row, which suits a COUNT, as that gives one row even for an
// empty table.
std::int64_t WorkCount(const std::string& sql) {
    db::Query q("TAV_WORK", sql);
    q.Open();
    q.First();
    return q.Fields(0).AsInteger();
}

// Sums over all dialers in the project, not one slot. Points are recognised by Tav Index 96, the
// value AddDialerRecords gives them.
std::int64_t DialerRows() {
    std::int64_t n = 0;
    for (const char* t : {"MC_DOV_SEQ.DB", "MC_OPTIONS.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB",
                          "MC_ACCOUNT.DB", "MC_CO_ACCT.DB", "TAV_COMPANY_PARLON.DB"})
        n += WorkCount(std::string("SELECT COUNT(*) FROM \"") + t + "\"");
    return n + WorkCount("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 96");
}

TEST_F(CabinetModulesTest, ADialerModuleTakesItsReceiversAndAccountsWithIt) {
    auto& m = TwoRails();
    Place(8, "Q-PARLON");
    Place(9, "Q-PARLONP");
    AddDialerRecords(1, 8, 1);
    AddDialerRecords(1, 9, 2);
    // Half of 16 is 8, which also shows that placing the two dialers adds no row of its own to the
    // tables counted here.
    const std::int64_t perModule = DialerRows() / 2;
    ASSERT_EQ(perModule, 8);

    // Asked first; removal then takes every record of that module only.
    EXPECT_EQ(
        m.DialerQuestion(1, 8, "None"),
        "Removing this PARLON will result in the removal of all Receiver and Account information for this "
        "PARLON.\r\nDo you want to remove the PARLON?");
    EXPECT_EQ(m.DialerQuestion(1, 8, "Q-PARLONP"), "");
    // ChangeModule deletes without asking. DialerQuestion only supplies the text, so the caller
    // has to show it and get the answer before making the change.
    Place(8, "None");
    EXPECT_EQ(DialerRows(), perModule);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_DOV_SEQ.DB\" WHERE \"SLOT_NO\" = 9"), 1);

    // A dialer swapped for another dialer keeps everything; replaced by another kind it goes.
    Place(8, "Q-PARLON");
    // A new sequence number, because 2 still belongs to the dialer in slot 9.
    AddDialerRecords(1, 8, 3);
    Place(8, "Q-PARLONP");
    EXPECT_EQ(DialerRows(), 2 * perModule);
    EXPECT_FALSE(m.DialerQuestion(1, 8, "Q-FREL").empty());
    Place(8, "Q-FREL");
    EXPECT_EQ(DialerRows(), perModule);

    // Clearing the rail takes the remaining module's records.
    m.SetRailType(1, 2, "None", false);
    EXPECT_EQ(DialerRows(), 0);
}

TEST_F(CabinetModulesTest, APagingDialerReplacedByThePlainModelLosesOnlyItsPagingReceivers) {
    auto& m = TwoRails();
    Place(8, "Q-PARLONP");
    // The module's only receiver uses the TAP protocol, which the plain model does not support, so
    // that receiver and its account go. The sequence row and the options belong to the module
    // itself and stay.
    AddDialerRecords(1, 8, 1, kTapProtocol);
    EXPECT_EQ(m.DialerQuestion(1, 8, "Q-PARLON"),
              "Replacing the Q-PARLONP will result in the removal of all TAP Receivers and their associated "
              "Accounts.\r\nDo you want to replace the Q-PARLONP?");
    Place(8, "Q-PARLON");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_RECEIVER.DB\""), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_ACCOUNT.DB\""), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_DOV_SEQ.DB\""), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_OPTIONS.DB\""), 1);
}

TEST_F(CabinetModulesTest, AFailureAfterTheDialerRowsWentBringsThemBack) {
    auto& m = TwoRails();
    Place(8, "Q-PARLON");
    AddDialerRecords(1, 8, 1);
    // Failing at device 10 lets the old dialer's deletion and part of the new module's rows happen
    // first, so both have to be undone.
    m.Settings().deviceKey = [&](int, int, int, int device) -> std::string {
        if (device == 10) throw std::runtime_error("The system's random generator failed.");
        return RandomDeviceKey();
    };
    const auto before = Snapshot();
    // The dialer's records are deleted first, then the access-control module fails half-way.
    EXPECT_THROW(m.ChangeModule(1, 8, "L", "Q-KEL"), std::runtime_error);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(m.Slot(1, 8, "L")->type, "Q-PARLON");
}

TEST_F(CabinetModulesTest, SwappingTheAnalogControllerModelDropsTheDevicesTheNewModelLacks) {
    auto& m = TwoRails();
    m.Settings().editionNumber = 0;
    Place(8, "Q-TOLK");
    // A model of the other product line: not supported once the controller reads its devices anew.
    Add("TAV_GLOBAL", "SENSTYPE.DB", {{"Model", "OTHER"}, {"Velsor", "X"}, {"Qor Product", false}});
    AddWork("SENSOR.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 8},
                          {"Device Address", 5},
                          {"Function Flag", "L"},
                          {"Model", "OTHER"}});
    // Unlike the swap between two dialers, this one within a family is not free of loss: the
    // devices are checked against the model table again, and the one whose model is not supported
    // goes.
    Place(8, "Q-TOLK1");
    EXPECT_EQ(SlotRows("SENSOR.DB", 8), 0);
    EXPECT_EQ(
        Text(
            "SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 8 AND \"Device Address\" = 0"),
        "79");
}

// A module's built files (its loop or dialer tables, its access-control databases) go with it from the
// cabinet window, whether it is removed, replaced by a module of another family or loses its rail: left
// behind they would be sent to the next module of the slot. A module that stays, in another model of its
// family, keeps them, and so does every other module.
TEST_F(CabinetModulesTest, AModuleLeavingItsSlotTakesItsBuiltFilesWithIt) {
    auto& m = TwoRails();
    const auto work = installation_->Work();
    // Both kinds of folder are made whatever the module is, so a case also notices files of a kind
    // its module would not have built. For slot 8 the names are L01081 and S0108.
    const auto built = [&](int slot) {
        for (const char* folder : {"L01%02d1", "S01%02d"}) {
            char name[16];
            std::snprintf(name, sizeof name, folder, slot);
            std::filesystem::create_directories(work / name);
            std::ofstream(work / name / "TABLE.TRN") << "tables";
        }
    };
    // Either folder is enough to count as present, so a false result means that both are gone.
    const auto has = [&](int slot) {
        char loop[16], access[16];
        std::snprintf(loop, sizeof loop, "L01%02d1", slot);
        std::snprintf(access, sizeof access, "S01%02d", slot);
        return std::filesystem::exists(work / loop) || std::filesystem::exists(work / access);
    };
    struct Case {
        const char* what;
        int slot;
        const char* before;
        std::function<void()> leave;
        bool kept;
    };
    // The order matters. The last case removes the whole of rail 2, on which all five cases place
    // their modules, so it has to come at the end. The Q-KEL in slot 10 is the second of the
    // cabinet, after the one left in slot 9, which is as many as the limit allows.
    const Case cases[] = {
        {"removed", 8, "Q-VUND", [&] { Place(8, "None"); }, false},
        {"replaced by another family", 9, "Q-FREL", [&] { Place(9, "Q-KEL"); }, false},
        {"replaced by a dialer", 10, "Q-KEL", [&] { Place(10, "Q-PARLON"); }, false},
        {"another model of its family", 11, "Q-QUIL", [&] { Place(11, "Q-FREL"); }, true},
        {"its rail removed", 12, "Q-TOLK", [&] { m.SetRailType(1, 2, "None", false); }, false},
    };
    // Slot 4 lies on rail 1, so it outlives even the case that removes rail 2.
    built(4);  // a slot no case touches
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(c.slot, c.before);
        built(c.slot);
        c.leave();
        EXPECT_EQ(has(c.slot), c.kept);
        EXPECT_TRUE(has(4));
    }
}

TEST_F(CabinetModulesTest, TheSoundFolderGoesWithTheLastAudioUnit) {
    auto& m = TwoRails();
    m.SetRailType(1, 3, "Q-HEB/Q-CHAS4", false);
    const auto sound = installation_->Work() / "SOUND";
    ASSERT_TRUE(std::filesystem::is_directory(sound));
    // Stands for a recording of the user: it must survive a change to another rail, and goes with
    // the folder when the last unit leaves.
    std::ofstream(sound / "01_15001.WAV") << "RIFF";
    m.SetRailType(1, 2, "None", false);  // another rail: the unit stays
    EXPECT_TRUE(std::filesystem::exists(sound / "01_15001.WAV"));
    m.SetRailType(1, 3, "None", false);
    EXPECT_FALSE(std::filesystem::exists(sound));
}

TEST_F(CabinetModulesTest, TheSlotProfileOfAModulePicksTheRailsFirstSlotRow) {
    auto& m = TwoRails();
    EXPECT_EQ(m.DovType("Q-ZA90")->slotProfile, 2);
    EXPECT_EQ(m.DovType("Q-FREL")->slotProfile, 0);
}

TEST_F(CabinetModulesTest, CloseChecksAskForACMonitorsAndSetTheNetworkCards) {
    auto& m = TwoRails(12);
    EXPECT_FALSE(
        CabinetChecks(m).MissingAcMonitor().has_value());  // cabinet 1 has its power supply in slot 3
    // Without the power supply nothing in the cabinet watches the AC power. The label is set next
    // because the message names the cabinet by it.
    m.ChangeModule(1, 3, "L", "None");
    m.SetCabinetLabel(1, "Main");
    auto problem = CabinetChecks(m).MissingAcMonitor();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->cabinet, 1);
    EXPECT_EQ(problem->message, "There is no Device assigned to monitor AC Power Fail\rfor Cabinet: Main");
    // A row naming the monitored cabinet settles the check, even though slot 5, which it points
    // to, is empty here.
    AddWork("ACMONITORS.DB", {{"Monitored Cabinet", 1}, {"Cabinet Number", 1}, {"Slot Position", 5}});
    EXPECT_FALSE(CabinetChecks(m).MissingAcMonitor().has_value());
    m.Settings().marketId = 1;
    db::Query q("TAV_WORK", "DELETE FROM \"ACMONITORS.DB\"");
    q.ExecSQL();
    EXPECT_FALSE(CabinetChecks(m).MissingAcMonitor().has_value());  // other markets do not monitor

    q.SetSQL("UPDATE \"CABINET.DB\" SET \"Network Card\" = 1, \"Audio Class Wiring\" = 1");
    q.ExecSQL();
    CabinetChecks(m).ApplyNetworkCardFlags();
    // With a single cabinet there is no network, so both flags are cleared: the sum goes from 2 to
    // 0.
    EXPECT_EQ(Count("SELECT \"Network Card\" + \"Audio Class Wiring\" FROM \"CABINET.DB\""), 0);
    // A second cabinet makes a network, so both cabinets get the card flag. This one starts with
    // class wiring on, to show that audio class "B" switches it off.
    AddWork("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Cab2"}, {"Audio Class Wiring", true}});
    // The project parameters belong to the workspace; a table of the one field read here stands in.
    db::CreateTable(installation_->Work() / "PV_PROJ.DB",
                    db::MakeTable("PV_PROJ.DB", {db::Alpha("Audio Class", 1), db::Long("AutoInc")}, {}));
    AddWork("PV_PROJ.DB", {{"Audio Class", "B"}});
    CabinetChecks(m).ApplyNetworkCardFlags();
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"CABINET.DB\" WHERE \"Network Card\" = 1 AND \"Audio Class Wiring\" = 0"),
        2);
}

}  // namespace
}  // namespace qor::cabinet::test
