/*
 * Checks how a cabinet's port, gateway, baud rate, control centre, AC monitor and code version
 * settings are offered, changed and stored. The tests built on the fixture start from two cabinets
 * sharing one module object, add the rows they need to the work or library tables, call the port
 * or option methods, and then read the result back through those methods or by SQL. The order
 * inside a test matters, since later expectations build on rows and settings left by earlier
 * calls. The filter box test needs no cabinet and works on plain bit masks.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>

#include "CabinetFixture.h"
#include "cabinet/CabinetChecks.h"
#include "cabinet/CabinetList.h"
#include "cabinet/CabinetOptions.h"
#include "cabinet/CabinetPorts.h"
#include "platform/db/BoundStatements.h"

namespace qor::cabinet::test {
namespace {

// Member order matters here: modules is handed to the constructors of ports and options, and C++
// builds members in declaration order, so it has to stay declared ahead of them. Cabinets 1 and 2
// both exist before a test body starts, which is why many expected strings hold two values.
class CabinetPortsTest : public CabinetFixture {
  protected:
    CabinetPortsTest() : modules(Settings()), ports(modules), options(modules) {
        modules.EnsureFirstCabinet("Q-CAB7");
        CabinetList(modules).AddCabinet({"Q-CAB7", false});
    }
    // Keeps the order of the rows, so comparing the result with a vector checks the sequence of
    // the choices as well as their codes.
    static std::vector<int> Codes(const std::vector<LibraryRow>& rows) {
        std::vector<int> v;
        for (const auto& r : rows) v.push_back(r.code);
        return v;
    }
    CabinetModules modules;
    CabinetPorts ports;
    CabinetOptions options;
};

TEST_F(CabinetPortsTest, EachPortTypeOffersItsBaudRates) {
    EXPECT_EQ(ports.PortTypes().front().text, "None");
    EXPECT_EQ(Codes(ports.BaudChoices(0)), (std::vector<int>{0}));
    EXPECT_EQ(Codes(ports.BaudChoices(1)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Codes(ports.BaudChoices(4)), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(Codes(ports.BaudChoices(6)), (std::vector<int>{4, 5}));
    EXPECT_EQ(Codes(ports.BaudChoices(13)).size(), 6u);
    EXPECT_EQ(DefaultFilterBits(12), kAllFilterBits & ~(kCommandsBit | kAcknowledgementsBit));
    // No default at all is a different answer from a default of 0, which is what changing a port
    // to type 4 returns in the gateway test.
    EXPECT_EQ(DefaultFilterBits(13), std::nullopt);
}

// Tick all and untick all: "Acknowledgements" only with the market option, "Restorations" untouched
// without restoration events; which boxes may be changed follows the same two.
TEST(PortFilterBoxes, TickAllFollowsTheMarketOptionAndTheRestorations) {
    // The boxes that depend on neither rule; the two bits left out are added back case by case
    // below.
    const int plain = kAllFilterBits & ~(kAcknowledgementsBit | kRestorationsBit);
    struct Case {
        // The filter before the click; ticked is true for tick all and false for untick all, and
        // the rules give the market option first, then the restorations.
        int bits;
        bool ticked;
        FilterBoxRules rules;
        int after;
    };
    // The two special bits behave differently when their rule is off. Acknowledgements is forced
    // off, so ticking all from that bit alone ends at plain. Restorations keeps its old state, so
    // unticking all from a full mask leaves just that bit.
    for (const Case& c : std::initializer_list<Case>{
             {0, true, {false, false}, plain},
             {0, true, {true, true}, kAllFilterBits},
             {kAllFilterBits, false, {false, false}, kRestorationsBit},
             {kAllFilterBits, false, {true, true}, 0},
             {kAcknowledgementsBit, true, {false, false}, plain},
             {kRestorationsBit, false, {true, false}, kRestorationsBit},
         })
        EXPECT_EQ(CheckedFilterBits(c.bits, c.ticked, c.rules), c.after)
            << c.bits << " " << c.ticked << " " << c.rules.marketOption << c.rules.restorations;
    EXPECT_EQ(EditableFilterBits(true, {false, false}), plain);
    EXPECT_EQ(EditableFilterBits(true, {true, false}), plain | kAcknowledgementsBit);
    EXPECT_EQ(EditableFilterBits(true, {false, true}), plain | kRestorationsBit);
    // A false first argument locks every box, even with both rules on.
    EXPECT_EQ(EditableFilterBits(false, {true, true}), 0);
    EXPECT_FALSE(RestorationsSupported(1));
}

TEST_F(CabinetPortsTest, GatewayRowsComeAndGoWithTheirTypes) {
    AddWork("CABINET.DB", {{"Cabinet Number", 3}, {"Cabinet Label", "x"}});  // a neighbour left alone
    // A point in slot 1 of cabinet 1 at address 614, there so that the last step of the test has
    // something to remove.
    AddWork("OBJECT.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 1}, {"Device Address", 614}, {"Function Flag", "L"}});
    // With no WHERE clause this gives every cabinet group 4, including the one just added. The
    // later 0 in cabinet 1 therefore comes from the type change, and the 4 in cabinet 3 shows that
    // the change stayed in its own cabinet.
    db::Query q("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Port1AnnunciationGroupID\" = 4");
    q.ExecSQL();

    EXPECT_EQ(ports.ChangePortType(1, 1, 4), std::optional<int>(0));
    auto g = ports.Gateway(1, 1);
    // Stops the test here if no gateway row was created, because the next lines dereference the
    // optional.
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->primary, 0);
    EXPECT_EQ(g->caEvents, 0);
    EXPECT_FALSE(g->controlCenter);
    EXPECT_EQ(ports.ReadPort(1, 1).annunciationGroup, 0);  // gateways carry no annunciation group
    EXPECT_EQ(ports.ReadPort(3, 1).annunciationGroup, 4);
    // The third value comes back as caEvents and the fourth as controlCenter.
    ports.SaveGateway(1, 1, 4, {2, 3, 1, true, 2});
    EXPECT_TRUE(ports.Gateway(1, 1)->controlCenter);
    EXPECT_EQ(ports.Gateway(1, 1)->caEvents, 1);

    // Type 6 keeps gateway settings but never a control centre; market 10 has none either.
    ports.ChangePortType(1, 2, 6);
    // Asks for a control centre on purpose: the flag reads back false while the caEvents value of
    // 2 from the same call is kept.
    ports.SaveGateway(1, 2, 6, {0, 0, 2, true, 0});
    EXPECT_FALSE(ports.Gateway(1, 2)->controlCenter);
    EXPECT_EQ(ports.Gateway(1, 2)->caEvents, 2);

    // A printer again: the gateway row and the port's control-centre point go, every box is ticked.
    EXPECT_EQ(ports.ChangePortType(1, 1, 1), std::optional<int>(kAllFilterBits));
    EXPECT_FALSE(ports.Gateway(1, 1).has_value());
    EXPECT_FALSE(ports.HasCabinetPoint(1, 614));
}

TEST_F(CabinetPortsTest, ATextMissingFromTheLibraryKeepsThePreviousCode) {
    // An empty list of notices means that both texts were found in the library.
    EXPECT_TRUE(ports.SavePort(1, 1, "Printer", "4800 Baud", kAllFilterBits | (1 << 7)).empty());
    auto p = ports.ReadPort(1, 1);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.baud, 3);
    EXPECT_EQ(p.filter, kAllFilterBits);  // bit 7 is never stored; the commands bit survives
    EXPECT_TRUE(p.filter & kCommandsBit);

    // Each part of the save is judged separately: the unknown type and baud rate each add a
    // notice, type first, and keep their old codes, while the new filter is still stored.
    const auto notices = ports.SavePort(1, 1, "Teletype", "110 Baud", kAlarmBit);
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "The port type \"Teletype\" is not in the library; port 1 keeps its type.",
                           "The baud rate \"110 Baud\" is not in the library; port 1 keeps its baud rate."}));
    p = ports.ReadPort(1, 1);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.baud, 3);
    EXPECT_EQ(p.filter, kAlarmBit);
}

TEST_F(CabinetPortsTest, RailBaudsAndAccessControlSpeeds) {
    // The mapping can't be reversed: 38.4 and 57.6 Kbaud share code 4, and a text that isn't
    // recognised, such as "fast", gives 4 as well.
    const std::pair<const char*, int> codes[] = {{"9600 baud", 0},  {"14.4 Kbaud", 1},  {"19.2 Kbaud", 2},
                                                 {"28.8 Kbaud", 3}, {"38.4 Kbaud", 4},  {"57.6 Kbaud", 4},
                                                 {"76.8 Kbaud", 5}, {"115.2 Kbaud", 6}, {"fast", 4}};
    for (const auto& [text, code] : codes) EXPECT_EQ(KelBaudRateCode(text), code) << text;
    // One row below and one above the code that is about to be applied: 2 for the first, 6 for the
    // second.
    for (int c : {1, 2})
        AddWork("KEL_3.DB",
                {{"CABINET_NO", 1}, {"SLOT_NO", 8 + c}, {"DOV_SEQ_NO", c}, {"BAUD_RATE_CD", c == 1 ? 2 : 6}});
    // 57.6 Kbaud is code 4, so the 2 rises to 4 and the 6 stays. Raising never lowers a faster
    // row.
    options.RaiseKelBaudRates("57.6 Kbaud");
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"BAUD_RATE_CD\", ',') FROM \"KEL_3.DB\""), "4,6");

    // The comparison yields 1 or 0, so level verify is on in cabinet 1 and off in cabinet 2, and
    // both start at rail baud 2.
    db::Query q(
        "TAV_WORK",
        "UPDATE \"CABINET.DB\" SET \"DOV Level Verify\" = (\"Cabinet Number\" = 1), \"Rail Baud\" = 2");
    q.ExecSQL();
    // Only the cabinet with level verify on takes the new code, giving 3 and 2.
    options.UpdateAllRailBauds(3, true);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"Rail Baud\", ',') FROM \"CABINET.DB\""), "3,2");
    // A lower code changes nothing: cabinet 1 keeps its 3.
    options.UpdateAllRailBauds(1, true);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"Rail Baud\", ',') FROM \"CABINET.DB\""), "3,2");
    // The call names cabinet 2, yet cabinet 1 loses its flag too and its rail baud falls from 3
    // back to 2.
    options.SetLevelVerify(2, false, true);
    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(\"Rail Baud\" || '/' || \"DOV Level Verify\", ',') FROM \"CABINET.DB\""),
        "2/0,2/0");
}

TEST_F(CabinetPortsTest, OneMasterPanelAndTheControlCentrePoint) {
    options.SetControlCenter(1, false, true);
    // Making cabinet 2 the control centre takes the role away from cabinet 1, so at most one of
    // them holds it.
    options.SetControlCenter(2, false, true);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"Cabinet Options\", ',') FROM \"CABINET.DB\""), "0,1");
    AddWork("OBJECT.DB",
            {{"Cabinet Number", 2}, {"Slot Position", 1}, {"Device Address", 613}, {"Function Flag", "L"}});
    // Clearing the option also deletes the point at address 613 that was added for this cabinet.
    options.SetControlCenter(2, false, false);
    EXPECT_FALSE(ports.HasCabinetPoint(2, 613));
    EXPECT_TRUE(options.HasOperatorDisplay(1));
}

TEST_F(CabinetPortsTest, AcMonitorsAreChosenByTheirPointsLabel) {
    modules.Settings().marketId = 12;
    EXPECT_FALSE(options.ShowsAcMonitor(1));  // its own power supply
    // Emptying slot 3 is what makes the AC monitor choice appear for cabinet 1.
    modules.ChangeModule(1, 3, "L", "None");
    EXPECT_TRUE(options.ShowsAcMonitor(1));
    // The point sits in cabinet 2 but will watch cabinet 1. Its cabinet, slot, DOV address and
    // device address are all different numbers, so a mix-up of columns would show in the "2/4/7/9"
    // expected below.
    AddWork("OBJECT.DB", {{"Cabinet Number", 2},
                          {"Slot Position", 4},
                          {"Device Address", 9},
                          {"Function Flag", "L"},
                          {"DOV Address", 7},
                          {"Tav Index", kAcMonitorTavIndex},
                          {"Label Text", "AC_Main"}});
    EXPECT_EQ(options.AcMonitorChoices(), (std::vector<std::string>{kNotMonitored, "AC_Main"}));
    // The user picks a label, but the stored row holds the location of the point found by that
    // label, filed under the monitored cabinet.
    options.ChooseAcMonitor(1, "AC_Main");
    EXPECT_EQ(options.AcMonitor(1), "AC_Main");
    EXPECT_EQ(
        Text("SELECT \"Cabinet Number\" || '/' || \"Slot Position\" || '/' || \"DOV Address\" || '/' || "
             "\"Device Address\" FROM \"ACMONITORS.DB\" WHERE \"Monitored Cabinet\" = 1"),
        "2/4/7/9");
    // Another cabinet may still lack a monitor, so the check only rules out cabinet 1. The && also
    // keeps an empty result from being dereferenced.
    EXPECT_FALSE(CabinetChecks(modules).MissingAcMonitor().has_value() &&
                 CabinetChecks(modules).MissingAcMonitor()->cabinet == 1);
    // Choosing the "not monitored" entry deletes the row instead of storing that text.
    options.ChooseAcMonitor(1, kNotMonitored);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACMONITORS.DB\""), 0);
}

// The keypad display's and the card reader's versions are the library's "PLAVEX" and "VYRO" rows, as the
// builders and the task list name them: the CPU and keypad check finds them and names their versions.
TEST_F(CabinetPortsTest, CpuAndKeypadCodeVersionsAreCheckedAgainstTheLibrarysRows) {
    // The Recommended number ranks the versions within an association. The CPU and Plavex rows
    // give one older and one newer version each, so the warning has a version to suggest on either
    // side.
    for (const auto& [association, version, rank] :
         std::vector<std::tuple<std::string, std::string, int>>{{"Q-CPU", "08.00.00", 33000},
                                                                {"Q-CPU", "09.00.00", 33542},
                                                                {"PLAVEX", "01.00.00", 256},
                                                                {"PLAVEX", "02.00.00", 257},
                                                                {"VYRO", "03.00.00", 1}})
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", association}, {"Version", version}, {"Data Type", 0}, {"Recommended", rank}});
    db::ExecBound("TAV_WORK",
                  "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = '09.00.00', \"Plavex Code Version\" = "
                  "'01.00.00' WHERE \"Cabinet Number\" = 1",
                  {});
    EXPECT_EQ(
        options.CpuPlavexWarning(),
        "The selected version of Plavex application code is not compatible with the selected version of "
        "Q-CPU application code.\r\nSelect Plavex Application Code Version 02.00.00 or higher or change "
        "the Q-CPU Application Code to Verison 08.00.00or lower.");
    // Moves Plavex from rank 256 to 257 while the CPU stays at 09.00.00, which is enough to end
    // the conflict.
    db::ExecBound("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Plavex Code Version\" = '02.00.00'", {});
    EXPECT_EQ(options.CpuPlavexWarning(), "");
    EXPECT_STREQ(FindVersionFamily("Plavex")->association, "PLAVEX");
    EXPECT_STREQ(FindVersionFamily("Vyro")->association, "VYRO");
}

TEST_F(CabinetPortsTest, AnalogControllerCodeBelowRankThreeWarnsAndClearsPreAlarms) {
    const VersionFamily& zas = *FindVersionFamily("ZAS");
    EXPECT_FALSE(options.CodeChangeWarning(1, zas, "01.00.00", false).has_value());  // no such controller
    modules.SetRailType(1, 1, "Q-CHAS7", false);
    // The rest of the test needs this controller in cabinet 2, so a refused change ends it here.
    ASSERT_TRUE(modules.ChangeModule(2, 4, "L", "Q-TOLK").applied);
    // Ranks 2 and 5 lie on either side of the limit of 3: 01.00.00 loses pre-alarms, 02.00.00 does
    // not.
    Add("TAV_GLOBAL", "MVERSION.DB",
        {{"Association", "Q-TOLK"}, {"Version", "01.00.00"}, {"Data Type", 0}, {"Recommended", 2}});
    Add("TAV_GLOBAL", "MVERSION.DB",
        {{"Association", "Q-TOLK"}, {"Version", "02.00.00"}, {"Data Type", 0}, {"Recommended", 5}});
    EXPECT_FALSE(options.CodeChangeWarning(1, zas, "01.00.00", false).has_value());  // only in cabinet 2
    // With the last argument true the check looks beyond cabinet 1 and finds the controller in
    // cabinet 2.
    auto warning = options.CodeChangeWarning(1, zas, "01.00.00", true);
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(
        warning->text,
        "Changing the Application Code will result in: \r\n\r\n- Loss of Pre Alarm functionality for Q-TOLK "
        "Sensors.\r\n- The removal of devices that are no longer compatible.\r\n\r\nAre you sure that you "
        "want "
        "to change the Application Code?");
    // A warning is still returned for the higher version, only without the pre-alarm loss.
    EXPECT_FALSE(options.CodeChangeWarning(2, zas, "02.00.00", false)->preAlarmLoss);

    // The two sensors differ only in address and Base. After the change to 01.00.00, address 5,
    // which has no Base value, goes from 3/44 to 0/12, while address 6 with Base 1 keeps 3/44.
    for (int a : {5, 6})
        AddWork("SENSOR.DB", {{"Cabinet Number", 2},
                              {"Slot Position", 4},
                              {"Device Address", a},
                              {"Function Flag", "L"},
                              {"Pre Alarm", 3},
                              {"Tav Index", 44},
                              {"Base", a == 6 ? db::Value(1) : db::Value()}});
    // The object row for address 5 repeats the index 44 and has to move to 12 together with its
    // sensor row.
    AddWork("OBJECT.DB", {{"Cabinet Number", 2},
                          {"Slot Position", 4},
                          {"Device Address", 5},
                          {"Function Flag", "L"},
                          {"Tav Index", 44}});
    options.SetCodeVersion(1, zas, "01.00.00", true, warning);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"ZAS Code Version\", ',') FROM \"CABINET.DB\""),
              "01.00.00,01.00.00");
    // The inner ORDER BY puts address 5 ahead of address 6 in the joined text.
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"Pre Alarm\" || '/' || \"Tav Index\", ',') FROM (SELECT * FROM "
                   "\"SENSOR.DB\" "
                   "ORDER BY \"Device Address\")"),
              "0/12,3/44");
    EXPECT_EQ(
        Text(
            "SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 4 AND \"Device Address\" = 5"),
        "12");
    // Without "update all" only the cabinet's own field changes.
    options.SetCodeVersion(2, zas, "02.00.00", false, std::nullopt);
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"ZAS Code Version\", ',') FROM \"CABINET.DB\""),
              "01.00.00,02.00.00");
    EXPECT_TRUE(options.VersionExists("Q-TOLK", "02.00.00", 0));
    EXPECT_FALSE(options.VersionExists("Q-TOLK", "09.00.00", 0));
}

TEST_F(CabinetPortsTest, VersionFieldsAreWrittenIntoTheirCabinetOnlyAndNoOtherFieldIsTaken) {
    CabinetList(modules).AddCabinet({"Q-CAB7", false});
    // The unknown "NOSUCH Code Version" is passed over without an exception, and the two real
    // fields beside it are still written.
    SetCabinetVersionFields("TAV_WORK", 2,
                            {{"CCU Code Version", "09.00.00"},
                             {"CCU Boot Version", "01.02.00"},
                             {"NOSUCH Code Version", "01.00.00"}});
    // A column name can't be bound as a statement parameter, so it is joined into the SQL and must
    // come from a literal in this test; the cabinet number is bound.
    auto version = [](int cabinet, const char* field) {
        return db::OpenBound(
                   "TAV_WORK",
                   std::string("SELECT \"") + field + "\" FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = ?1",
                   {cabinet})
            ->Fields(0)
            .AsString();
    };
    EXPECT_EQ(version(2, "CCU Code Version"), "09.00.00");
    EXPECT_EQ(version(2, "CCU Boot Version"), "01.02.00");
    EXPECT_NE(version(1, "CCU Code Version"), "09.00.00");
    // A field that isn't a version field is refused outright, unlike the unknown version name
    // above.
    EXPECT_THROW(SetCabinetVersionFields("TAV_WORK", 2, {{"Cabinet Label", "X"}}), std::invalid_argument);
    EXPECT_THROW(SetCabinetVersionFields("TAV_WORK", 2, {{"CCU Code Version", "0123456789ABCDEF"}}),
                 std::exception);  // longer than its field
    // The rejected 16-character value left the earlier one in place.
    EXPECT_EQ(version(2, "CCU Code Version"), "09.00.00");
}

}  // namespace
}  // namespace qor::cabinet::test
