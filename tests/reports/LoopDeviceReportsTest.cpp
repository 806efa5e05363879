// The Corvel and Q-KEL worksheets, the Corvel detectors/modules report and their criteria lists.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "reports/Barcode.h"
#include "reports/LoopDeviceCommon.h"
#include "reports/LoopDeviceReports.h"
#include "reports/SerialNumberEntry.h"

namespace qor::reports::test {
namespace {

// Runs the loop device reports and their choice lists against one small project and checks
// headers, groups, columns and page starts. The fixture gives cabinet 1 one Corvel controller with
// two loops, and cabinet 2 another one next to a Q-KEL module; its devices lie around the loop
// limit at address 250. Barcodes printed by a worksheet are entered into the serial number tool,
// so the two sides must agree on the digits. The model list declared here decides which
// controllers count as Corvel in all these tests.
const auto kNames = core::moduletype::CorvelModels(0);

class LoopDeviceReportsTest : public ReportsFixture {
  protected:
    // Addresses 125 and 251 put a detector in each loop, and modules 126, 250 and 376 do the same
    // for modules. The object at 501 has no device row and must not appear in any list.
    LoopDeviceReportsTest() {
        AddCabinet(1, "Lobby");
        AddCabinet(2, "Garage");
        AddModule(1, 4, "Q-QUIL", "Loop A", {{"DOV Address", 2}});
        AddModule(2, 4, "Q-FREL", "Loop B", {{"DOV Address", 7}});
        AddModule(2, 6, "Q-KEL", "Doors", {{"DOV Address", 5}});
        Add("TAV_WORK", "LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 4}, {"Hardwired Outputs", false}});
        Add("TAV_WORK", "LPC.DB",
            {{"Cabinet Number", 2}, {"Slot Position", 4}, {"Hardwired Outputs", false}});
        for (int address : {125, 251})
            Device("SENSOR.DB", 1, 4, 2, address, {{"Sensitivity", 1}, {"Base", 1}});
        // Modules 126 and 250 form a pair through the same dual address. The primary one, 126,
        // prints S=0250 for its partner, and 250 prints P=0126 in return.
        Device("MODULE.DB", 1, 4, 2, 126,
               {{"Dual Address", 4},
                {"Dual Primary", true},
                {"Personality Code", 3},
                {"Standalone Alarm", false}});
        Device("MODULE.DB", 1, 4, 2, 250, {{"Dual Address", 4}, {"Dual Primary", false}});
        Device("MODULE.DB", 1, 4, 2, 376, {});
        Device("SENSOR.DB", 2, 4, 7, 1, {});
        AddObject(1, 4, 501, "L", 2, 10, "Beyond the loops");
        // The Q-KEL devices hang on the sequence number 7, not on cabinet and slot; this row joins
        // the two. The number happens to equal the DOV address of Loop B but is independent of it,
        // and the module's own DOV address is 5.
        Add("TAV_WORK", "KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 6}, {"DOV_SEQ_NO", 7}});
        // Device 2 has type 0, which means that no type was set for it, and the worksheet leaves
        // it out.
        for (auto [index, type] : {std::pair{1, 4}, {2, 0}, {3, 6}})
            Add("TAV_WORK", "KEL_DEVICE.DB",
                {{"DOV_SEQ_NO", 7},
                 {"DEV_INDEX_NO", index},
                 {"DEV_TYPE_CD", type},
                 {"DEV_LABEL_STR", "Kel device"}});
    }
    // Adds the device row and its object together, since a report line uses both. Addresses above
    // 250 go to loop 2. The object has type 1 for modules too, so the split into detectors and
    // modules has to come from the table the row is in.
    static void Device(const std::string& table, int cab, int slot, int dov, int address, Row extra) {
        Row row{{"Cabinet Number", cab},
                {"Slot Position", slot},
                {"Device Address", address},
                {"Loop Number", address > 250 ? 2 : 1},
                {"Function Flag", "L"},
                {"Model", "CRVA-X"},
                {"Tav Index", 1}};
        row.insert(row.end(), extra.begin(), extra.end());
        Add("TAV_WORK", table, row);
        AddObject(cab, slot, address, "L", dov, 1, "Device " + std::to_string(address),
                  {{"Message", MessageBlob({"", "Floor " + std::to_string(address) + "\r\n", "", ""})}});
    }
    // Collects the first cell of each group header, in print order.
    static std::vector<std::string> Captions(const ReportDocument& d) {
        std::vector<std::string> texts;
        for (const auto& b : d.bands)
            if (b.kind == BandKind::GroupHeader) texts.push_back(b.cells[0].text);
        return texts;
    }
};

TEST_F(LoopDeviceReportsTest, WorksheetGroupsTheDevicesAndItsBarcodesScanBackIntoTheEntryTool) {
    const ReportDocument d = CorvelBarcodeWorksheet(context_, {1, 4, "All Devices"}, kNames);
    EXPECT_EQ(d.headerLabel, "Project: DEMO   Version: V1   Cabinet: Lobby   Q-QUIL: Loop A");
    // Groups go by loop first and by detectors before modules within a loop, which is why the
    // addresses below still run upwards.
    EXPECT_EQ(Captions(d), (std::vector<std::string>{"Detectors (Loop 1)", "Modules (Loop 1)",
                                                     "Detectors (Loop 2)", "Modules (Loop 2)"}));
    EXPECT_EQ(Column(d, 4),
              (std::vector<std::string>{"01020125", "01020126", "01020250", "01020251", "01020376"}));
    EXPECT_EQ(Column(d, 1)[0], "Floor 125");
    EXPECT_EQ(Column(d, 2)[1], "CRVA-X\nControl output");
    EXPECT_TRUE(d.bands[2].cells[3].barcode);
    // Every address barcode, scanned, selects its device in the entry tool.
    TfrmSeriaNoEntryLogic tool(0);
    // The digits hold cabinet and DOV address in two places each and the device in three, so the
    // device starts at position 4. Converting it to a number and back removes leading zeros,
    // because the tool shows 3 and not 003.
    for (const std::string& digits : Column(d, 3)) {
        ASSERT_EQ(digits, AddressBarcodeDigits(1, 2, std::stoi(digits.substr(4, 3))));
        ASSERT_TRUE(tool.Enter(digits));
        EXPECT_EQ(tool.Rows()[static_cast<std::size_t>(tool.SelectedRow())].address,
                  std::to_string(std::stoi(digits.substr(4, 3))));
    }
}

TEST_F(LoopDeviceReportsTest, DetectorsOnlyStillHeadsEveryDetectorGroup) {
    const ReportDocument d = CorvelBarcodeWorksheet(context_, {1, 4, "Detectors"}, kNames);
    // The module groups vanish with their captions, and the second detector group keeps its own
    // header even though nothing stands between the two any more.
    EXPECT_EQ(Captions(d), (std::vector<std::string>{"Detectors (Loop 1)", "Detectors (Loop 2)"}));
    EXPECT_EQ(Column(d, 4), (std::vector<std::string>{"01020125", "01020251"}));
    // The first row of a group is shaded, the rows after it alternate.
    const ReportDocument all = CorvelDetectorsModulesReport(context_, {1, 4, "All Devices"}, kNames);
    std::vector<bool> shading;
    for (const auto& b : all.bands)
        if (b.kind == BandKind::Detail) shading.push_back(b.shaded);
    // The groups have one, two, one and one rows. Shading starts again in each of them, so the
    // single unshaded row is the second module of loop 1.
    EXPECT_EQ(shading, (std::vector<bool>{true, true, false, true, true}));
}

TEST_F(LoopDeviceReportsTest, AllCabinetsStartsEachControllerOnItsOwnPage) {
    // Slot 0 stands for all controllers of the selection, and cabinet 0 for all cabinets. The
    // first controller uses the header of the document; the following one brings a new page with
    // its own label. With cabinet 2 alone there is one Corvel controller, so the document header
    // names it and no page break is left.
    for (const CorvelSelection& s :
         {CorvelSelection{0, 0, "All Devices"}, CorvelSelection{2, 0, "All Devices"}}) {
        const ReportDocument d = CorvelDetectorsModulesReport(context_, s, kNames);
        std::vector<std::string> pages;
        for (const auto& b : d.bands)
            if (b.newPage) pages.push_back(b.pageHeaderLabel);
        if (s.cabinet == 0) {
            EXPECT_EQ(d.headerLabel, "Project: DEMO   Version: V1   Cabinet: Lobby   Q-QUIL: Loop A");
            EXPECT_EQ(
                pages,
                (std::vector<std::string>{"Project: DEMO   Version: V1   Cabinet: Garage   Q-FREL: Loop B"}));
            // The last band belongs to the second controller, so looking up its page label must
            // give the label set at the page break, not that of the document.
            EXPECT_EQ(PageHeaderLabel(d, d.bands.size() - 1), pages[0]);
        } else {
            EXPECT_EQ(d.headerLabel, "Project: DEMO   Version: V1   Cabinet: Garage   Q-FREL: Loop B");
            EXPECT_TRUE(pages.empty());
            EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"02070001"}));
        }
    }
}

TEST_F(LoopDeviceReportsTest, DetectorsModulesReportTexts) {
    const ReportDocument d = CorvelDetectorsModulesReport(context_, {1, 4, "All Devices"}, kNames);
    const auto rows = d.Rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], "01020125");
    EXPECT_EQ(rows[0][3], "CRVA-X\nRelay Base");
    EXPECT_EQ(rows[0][4], "Most \n");  // the description up to its "Sens"; none without a value
    EXPECT_EQ(rows[1][0], "01020126\nS=0250");
    EXPECT_EQ(rows[2][0], "01020250\nP=0126");
    // A module without a partner keeps the line break with nothing after it, while the detector in
    // the first row has none.
    EXPECT_EQ(rows[4][0], "01020376\n");
    // For a module this column shows its standalone alarm setting, where a detector has its
    // sensitivity.
    EXPECT_EQ(rows[1][4], "False");
}

TEST_F(LoopDeviceReportsTest, CriteriaLists) {
    // The entry for all cabinets comes first, then the labels in cabinet order.
    EXPECT_EQ(CorvelCabinetChoices(context_), (std::vector<std::string>{kAllCabinets, "Lobby", "Garage"}));
    EXPECT_EQ(CorvelLoopChoices(context_, 2, kNames), (std::vector<std::string>{kAllLoops, "Loop B"}));
    EXPECT_EQ(CorvelLoopChoices(context_, 0, kNames),
              (std::vector<std::string>{kAllLoops, "Loop A", "Loop B"}));
    // The result says which sorts of device exist. It is 1 for detectors alone, and then the
    // choice is just Detectors. Cabinet 1 has both sorts and offers three choices, and cabinet 3,
    // which does not exist, gives 0.
    EXPECT_EQ(CorvelDeviceKinds(context_, 2, 4), 1);
    EXPECT_EQ(CorvelDeviceTypeChoices(CorvelDeviceKinds(context_, 2, 4)),
              (std::vector<std::string>{"Detectors"}));
    EXPECT_EQ(CorvelDeviceTypeChoices(CorvelDeviceKinds(context_, 1, 0)).size(), 3u);
    EXPECT_EQ(CorvelDeviceKinds(context_, 3, 0), 0);
    const ControllerRef ref = ControllerByLabel(context_, "Loop B");
    // A label is resolved to cabinet 2, slot 4 and DOV address 7, the three numbers that identify
    // the controller elsewhere.
    EXPECT_EQ(std::tie(ref.cabinet, ref.slot, ref.dovAddress), std::make_tuple(2, 4, 7));
    EXPECT_EQ(KelCabinetChoices(context_), (std::vector<std::string>{"Garage"}));
    EXPECT_EQ(KelModuleChoices(context_, "Garage"), (std::vector<std::string>{"Doors"}));
    // Cabinet Lobby has no Q-KEL module, so the list is empty and has no entry for all modules.
    EXPECT_TRUE(KelModuleChoices(context_, "Lobby").empty());
}

TEST_F(LoopDeviceReportsTest, KelWorksheetListsTypedDevicesWithTheirAddresses) {
    // The selection carries cabinet, slot and DOV address, followed by the two names that appear
    // in the header.
    const ReportDocument d = KelBarcodeWorksheet(context_, {2, 6, 5, "Garage", "Doors"});
    EXPECT_EQ(d.headerLabel, "Project: DEMO   Version: V1   Cabinet: Garage   Q-KEL: Doors");
    EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Column(d, 3),
              (std::vector<std::string>{AddressBarcodeDigits(2, 5, 1), AddressBarcodeDigits(2, 5, 3)}));
    EXPECT_EQ(Column(d, 3)[1].substr(0, 7), "0205003");
    // The printed address differs from that of a Corvel device: the device number takes two digits
    // and 00 follows, so device 3 is 02050300, while the barcode above has it as 003.
    EXPECT_EQ(Column(d, 4), (std::vector<std::string>{"02050100", "02050300"}));
    // Outside the cabinets and slots a Q-KEL can have, no device is listed.
    EXPECT_FALSE(KelBarcodeWorksheet(context_, {65, 6, 5, "", ""}).HasDetail());
    EXPECT_FALSE(KelBarcodeWorksheet(context_, {2, 22, 5, "", ""}).HasDetail());
    // And the tool takes the scanned barcode as the device's address.
    TfrmSeriaNoEntryLogic tool(0);
    ASSERT_TRUE(tool.Enter(Column(d, 3)[1]));
    EXPECT_EQ(tool.Rows()[static_cast<std::size_t>(tool.SelectedRow())].address, "3");
}

// Each part of a logical address is padded to its width; a wider number and a sign stay whole.
TEST(LogicalAddressTest, EachPartIsPaddedAndAWiderNumberOrASignStaysWhole) {
    struct Case {
        long long cabinet, dov, device;
        const char* address;
    };
    // The widths are 2, 2 and 4. Cabinet 255 keeps its three digits and gives 255010012, nine
    // characters, so the parts of such an address cannot be found by fixed positions. A minus sign
    // stands before the padded digits of its own part, as in -0102-0030.
    for (const Case& c : {Case{1, 3, 5, "01030005"}, Case{0, 0, 0, "00000000"}, Case{255, 1, 12, "255010012"},
                          Case{12, 34, 65535, "123465535"}, Case{-1, 2, -30, "-0102-0030"}})
        EXPECT_EQ(loopreports::LogicalAddress(c.cabinet, c.dov, c.device), c.address);
    EXPECT_EQ(Padded(7, 0), "7");
    // The sign is not counted in the width: 7 is padded to three digits and the minus is put in
    // front.
    EXPECT_EQ(Padded(-7, 3), "-007");
}

}  // namespace
}  // namespace qor::reports::test
