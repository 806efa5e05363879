// The analog loop-device reports: the criteria tree and its lists, the analog addressable sensor/module
// report with its value-list texts, and the analog loop-family device report.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/TolkModel.h"
#include "reports/AnalogReports.h"

namespace qor::reports::test {
namespace {

// Builds the projects that the reports read. The constructor adds three cabinets, the third of
// which never gets a card; each test then calls TolkProject or VunProject for the cards and
// devices it needs.
class AnalogReportsTest : public ReportsFixture {
  protected:
    AnalogReportsTest() {
        // This call and FreeTolkGlobals in the destructor act on state held outside the fixture.
        // Without them, one test could see what another left behind in the same process.
        loopdevices::ResetCCUIndexMap();
        AddCabinet(1, "Lobby");
        AddCabinet(2, "Garage");
        AddCabinet(3, "Empty");
    }
    ~AnalogReportsTest() override { loopdevices::FreeTolkGlobals(); }

    // Writes a card in two places that must agree on cabinet and slot: the module entry, which
    // carries the DOV address, and the LPC.DB row with the loop settings.
    static void Card(int cab, int slot, const std::string& type, const std::string& label, int dov,
                     bool hardwired, int protocol, bool dual) {
        AddModule(cab, slot, type, label, {{"DOV Address", dov}});
        Add("TAV_WORK", "LPC.DB",
            {{"Cabinet Number", cab},
             {"Slot Position", slot},
             {"Hardwired Outputs", hardwired},
             {"Protocol", protocol},
             {"Dual Loop Flag", dual},
             {"Loop1 Class", "A"},
             {"Loop2 Class", "A"},
             {"XMLProperty", "<CONTROLLER><STYLE>3</STYLE></CONTROLLER>"}});
    }
    // Stores a device twice, as a row in the given table and as an object under the same address.
    // `extra` adds the columns that differ between sensors and modules.
    static void Tolk(const std::string& table, int cab, int slot, int dov, int address, Row extra) {
        Row row{{"Cabinet Number", cab}, {"Slot Position", slot}, {"Device Address", address},
                {"Loop Number", 1},      {"Function Flag", "L"},  {"Tav Index", 10}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", table, row);
        AddObject(cab, slot, address, "L", dov, 10, "Tolk " + std::to_string(address));
    }
    // Two analog addressable cards in cabinet 1, one of them holding only an object at address 99.
    void TolkProject() {
        Card(1, 4, "Q-TOLK", "Tolk A", 2, true, 1, false);
        Card(1, 5, "Q-TOLK1", "Tolk B", 3, true, 1, false);
        Tolk("SENSOR.DB", 1, 4, 2, 1,
             {{"Model", "VS-PHOTO"},
              {"Sensitivity", 2},
              {"Alt Sensitivity", 3},
              {"Pre Alarm", 5},
              {"Alarm Verification", 1},
              {"Fast Polling", true}});
        Tolk("SENSOR.DB", 1, 4, 2, 100, {{"Model", "OTHER"}, {"Sensitivity", 2}, {"Alarm Verification", 1}});
        Tolk("MODULE.DB", 1, 4, 2, 101,
             {{"Model", "VS-MON"},
              {"Personality Code", 8},
              {"Max Delta Count", 0},
              {"Delays", 1},
              {"Soft Short", true},
              {"Fast Polling", false}});
        Tolk("MODULE.DB", 1, 4, 2, 150,
             {{"Model", "VS-MON"}, {"Personality Code", 4}, {"Max Delta Count", 2}, {"Delays", 2}});
        // Past the end of the card's address range, so this row must be missing from the report.
        Tolk("MODULE.DB", 1, 4, 2, 201, {{"Model", "VS-MON"}});
        AddObject(1, 5, 99, "L", 3, 10, "Only at 99");
    }
    // Two analog loop-family controllers: a two-loop one in cabinet 1 and a one-loop one in cabinet 2.
    void VunProject() {
        Card(1, 6, "Q-VUND", "Vun A", 4, false, 2, true);
        Card(2, 3, "Q-VUNS", "Vun B", 9, false, 2, false);
        loopdevices::MarketSettings market{1, false};
        {
            // The inner scope ends the first controller's life after SaveAll and before the second
            // one is created.
            loopdevices::TVunLoopController a(1, 6, "", "", market);
            a.LoadAll();
            // Loop 1, first address 1001, two devices: the report lists them as 01041001 and
            // 01041002. The fourth argument comes back in the third column, as 2001 for the first
            // device.
            a.AddDevicesFromDefault(1, 1001, 2, 2001, 10);
            a.ChangeDeviceType(1, 1001, 2001, 12);
            // Only device 1001 is customised. 1002 keeps its defaults, which gives the report a
            // filled row and a plain one to compare.
            a.SetDeviceLabel(1, 1001, "Hall photo");
            a.SetDeviceProperty(1, 1001, "SensorFlag", "1");
            a.SetDeviceProperty(1, 1001, "FlagMode", "5");
            a.AddDevicesFromDefault(2, 2001, 1, 2103, 55);
            a.SaveAll();
        }
        loopdevices::TVunLoopController b(2, 3, "", "", market);
        b.LoadAll();
        b.AddDevicesFromDefault(1, 1003, 1, 2001, 10);
        b.SaveAll();
    }
    // Flattens the group headers into one string each, so that order, page breaks and changes of
    // page heading can be compared at once. The part after the slash appears only where a header
    // sets a new page label.
    static std::vector<std::string> Captions(const ReportDocument& d) {
        std::vector<std::string> texts;
        for (const auto& b : d.bands) {
            if (b.kind != BandKind::GroupHeader) continue;
            texts.push_back((b.newPage ? "new page: " : "") + b.cells[0].text +
                            (b.pageHeaderLabel.empty() ? "" : " / " + b.pageHeaderLabel));
        }
        return texts;
    }
};

TEST_F(AnalogReportsTest, CriteriaOfTheAnalogAddressableControllers) {
    // Built before the project has any cards, so there is nothing to choose from and Show()
    // reports false. A second object is made once the data exists.
    TfmCritTolkLogic empty(context_, 0);
    EXPECT_FALSE(empty.Show());
    TolkProject();
    TfmCritTolkLogic crit(context_, 0);
    ASSERT_TRUE(crit.Show());
    EXPECT_EQ(crit.Caption(), "Tolk Sensors/Modules");
    // Garage and Empty hold no card of this family and are not offered.
    EXPECT_EQ(crit.Cabinets(), (std::vector<std::string>{"All Cabinets", "Lobby"}));
    EXPECT_EQ(crit.Controllers(), (std::vector<std::string>{"All Tolks"}));
    EXPECT_EQ(crit.DeviceTypeText(), "All Devices");
    // The argument is a position in the list, not a cabinet number: 0 is "All Cabinets" and 1 is
    // "Lobby". ControllerChanged counts the same way.
    crit.CabinetChanged(1);
    EXPECT_EQ(crit.Controllers(),
              (std::vector<std::string>{"All DOVs", "Tolk A"}));  // Tolk B: only address 99
    crit.ControllerChanged(1);
    EXPECT_EQ(crit.DeviceTypes(), (std::vector<std::string>{"All Devices", "Sensors", "Modules"}));
    // The choice is given as real numbers, cabinet 1 and slot 4, although both lists stood at
    // position 1. Zero, as checked below, means no restriction.
    EXPECT_EQ(std::make_tuple(crit.ChosenCabinet(), crit.ChosenSlot()), std::make_tuple(1, 4));
    crit.CabinetChanged(0);
    EXPECT_EQ(crit.Controllers(), (std::vector<std::string>{"All Tolks"}));
    EXPECT_EQ(crit.DeviceTypes(), (std::vector<std::string>{"Sensors", "Modules", "All Devices"}));
    EXPECT_EQ(std::make_tuple(crit.ChosenCabinet(), crit.ChosenSlot()), std::make_tuple(0, 0));
}

TEST_F(AnalogReportsTest, CriteriaOfTheLoopFamilyOfferLoopsByCard) {
    VunProject();
    // The second argument picks the device family: 2 gives the loop controllers, 0 the addressable
    // cards of the test above.
    TfmCritTolkLogic crit(context_, 2);
    ASSERT_TRUE(crit.Show());
    EXPECT_EQ(crit.Controllers(), (std::vector<std::string>{"All VUNXs"}));
    EXPECT_EQ(crit.DeviceTypes(), (std::vector<std::string>{"Loop 1", "Loop 2", "Both"}));
    crit.CabinetChanged(2);
    crit.ControllerChanged(1);
    // A one-loop card offers a single entry, spelled without the space that "Loop 1" has on a
    // two-loop card.
    EXPECT_EQ(crit.DeviceTypes(), (std::vector<std::string>{"Loop1"}));
    EXPECT_EQ(crit.DeviceTypeCaption(), "           Loop");
    crit.CabinetChanged(1);
    crit.ControllerChanged(1);  // a second controller directly after the first refreshes the list
    EXPECT_EQ(crit.DeviceTypes(), (std::vector<std::string>{"Loop 1", "Loop 2", "Both"}));
    EXPECT_EQ(crit.DeviceTypeText(), "Both");
}

TEST_F(AnalogReportsTest, SensorModuleReportTexts) {
    TolkProject();
    const ReportDocument d = TolkSensorModuleReport(context_, {1, 4, "All Devices"}, false, 0);
    EXPECT_EQ(d.headerLabel, "Project: DEMO   Version: V1   Cabinet: Lobby   Q-TOLK: Tolk A");
    const auto rows = d.Rows();
    ASSERT_EQ(rows.size(), 4u);  // 201 is beyond the card's addresses
    // An address is made of two digits for the cabinet, two for the DOV and four for the device:
    // cabinet 1, DOV 2, device 150 gives 01020150.
    EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"01020001", "01020100", "01020101", "01020150"}));
    // A sensor of a catalogue model reads its lists; one of an unknown model keeps the looked-up texts.
    EXPECT_EQ(rows[0][3], "Normal Sensitivity\nHigh Sensitivity");
    // Both sensors store Alarm Verification 1. The catalogue model turns it into "Verify 30 s"
    // from its own list, while the unknown model below ends up with "4 Seconds".
    EXPECT_EQ(rows[0][4], "Verify 30 s\nNone");
    EXPECT_EQ(rows[0][5], "Pre Alarm 50%\nNone");
    EXPECT_EQ(rows[0][7], "True");
    EXPECT_EQ(rows[1][3], "\n");
    EXPECT_EQ(rows[1][4], "4 Seconds\n");
    // Modules: no soft short in this market, personality from the lists 9, 11 and 10 in turn, no delay
    // text without a delta count.
    EXPECT_EQ(rows[2][5], "False");
    EXPECT_EQ(rows[2][6], "Relay output");
    // The stored delay of 1 is left out because the delta count is 0. The next module has count 2
    // and delay 2, so its text appears.
    EXPECT_EQ(rows[2][7], "0\n");
    EXPECT_EQ(rows[3][6], "Supervisory");
    EXPECT_EQ(rows[3][7], "2\nFollower");
    // With the flag set, the same module prints soft short above fast polling, "True" over
    // "False". Without it, only the fast polling line remains.
    EXPECT_EQ(TolkSensorModuleReport(context_, {1, 4, "All Devices"}, true, 0).Rows()[2][5], "True\nFalse");
    EXPECT_EQ(loopdevices::TolkPropertyLists(), nullptr);  // the report's own value lists are freed

    EXPECT_EQ(Column(TolkSensorModuleReport(context_, {1, 4, "Modules"}, false, 0), 0),
              (std::vector<std::string>{"01020101", "01020150"}));
    // No qualifying controller: an empty report.
    const ReportDocument none = TolkSensorModuleReport(context_, {2, 0, "All Devices"}, false, 0);
    EXPECT_FALSE(none.HasDetail());
    EXPECT_TRUE(none.Prints());
}

TEST_F(AnalogReportsTest, LoopFamilyReportPrintsEachControllerAndLoopOnItsOwnPage) {
    VunProject();
    const ReportDocument d = VunDeviceReport(context_, {0, 0, "Both"});
    EXPECT_EQ(d.headerLabel, "Project: DEMO   Version: V1   Cabinet: Lobby   Q-VUND: Vun A");
    // The first header starts no new page, being on the first one already. Loop 2 breaks the page
    // but keeps the heading; only the change of controller brings a new label.
    EXPECT_EQ(Captions(d),
              (std::vector<std::string>{
                  "Devices on (Loop 1)", "new page: Devices on (Loop 2)",
                  "new page: Devices on (Loop 1) / Project: DEMO   Version: V1   Cabinet: Garage   "
                  "Q-VUNS: Vun B"}));
    // Each loop's caption and column headings form the running heading of the pages its devices fill.
    std::vector<std::string> running;
    for (const auto& b : d.bands)
        if (b.repeatOnPages) running.push_back(b.cells.at(0).text);
    // Two repeating bands for each loop, its caption and then its column headings, so three loops
    // give six entries.
    EXPECT_EQ(running,
              (std::vector<std::string>{"Devices on (Loop 1)", "Device\nAddress", "Devices on (Loop 2)",
                                        "Device\nAddress", "Devices on (Loop 1)", "Device\nAddress"}));
    const auto rows = d.Rows();
    ASSERT_EQ(rows.size(), 4u);
    // The second pair of digits is the DOV address and not the slot: Vun A sits in slot 6 but
    // prints 04, and Vun B in slot 3 prints 09.
    EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"01041001", "01041002", "01042001", "02091003"}));
    EXPECT_EQ(rows[0][1], "Hall photo\nSMOKE");
    EXPECT_EQ(rows[0][2], "2001\nOn");
    // The cell has three lines. This device fills the first and the last, and the middle one stays
    // blank so that the lines keep their places.
    EXPECT_EQ(rows[0][7], "Local Alarm\n\nVerification");
    EXPECT_EQ(rows[0][3], "N/A\nN/A");
    EXPECT_EQ(rows[2][2], "2103\nN/A");  // a module model has no base
    EXPECT_EQ(rows[1][7], "\n\n");

    EXPECT_EQ(Column(VunDeviceReport(context_, {1, 6, "Loop 2"}), 0), (std::vector<std::string>{"01042001"}));
    // "Loop1" is the one-loop spelling and matches neither loop name of this card, so the filter
    // falls back to all three of its devices.
    EXPECT_EQ(Column(VunDeviceReport(context_, {1, 6, "Loop1"}), 0).size(), 3u);  // neither loop: both
    // Nothing selected: an empty report instead of an index error.
    const ReportDocument none = VunDeviceReport(context_, {3, 0, "Both"});
    EXPECT_FALSE(none.HasDetail());
    TExtendedLoopControllersColl coll;
    // A null controller is turned away with false and not stored, so the collection is still empty
    // when GetItem is asked for an entry.
    EXPECT_FALSE(coll.Add(nullptr, 1));
    EXPECT_THROW(coll.GetItem(1), std::out_of_range);
}

}  // namespace
}  // namespace qor::reports::test
