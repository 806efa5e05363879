// The loop-controller status window and the controller chooser offscreen, against the module stand-in as
// a loop controller on a pseudo-terminal with the loop on a manual clock: the pages of each family, the
// choice of a controller by its cabinet and slot when two cabinets share a label, the status lights and
// log, the request delay's lower limit, an upload shown on every page through the trouble table, and the
// controller's tables rebuilt once after a settings download.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

#include "comms/CommsFixture.h"
#include "comms/Hex.h"
#include "comms/diagnostics/ProjectDiagnosticsStore.h"
#include "comms/forms/LoopStatusForm.h"
#include "core/DeviceSerialNumbers.h"
#include "core/HelpContext.h"
#include "core/Subsystems.h"
#include "platform/db/Durability.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"
#include "platform/serial/SerialLine.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class LoopStatusForms : public CommsFixture {
  protected:
    LoopStatusForms() {
        // The windows keep their placement in this test's own settings folder.
        setenv("TAV_CONFIG_DIR", config.Path().c_str(), 1);
        qor::test::QtApp();
        SetDiagnosticsEnvironment(&loop, serial::PortMap{{2, pty.slavePath}});
        // One label in two cabinets: the second cabinet's controller is the one the module answers as.
        for (int cabinet : {1, 2}) {
            Add("CABINET.DB",
                {{"Cabinet Number", cabinet}, {"Cabinet Label", "CAB" + std::to_string(cabinet)}});
            Add("DOV.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", 3 + cabinet},
                           {"Function Flag", "L"},
                           {"DOV Type", "Q-FREL"},
                           {"DOV Label", "LOOPS"},
                           {"DOV Address", 4 + cabinet}});
            Add("LPC.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", 3 + cabinet},
                           {"Protocol", 0},
                           {"Hardwired Outputs", false},
                           {"Dual Loop Flag", false},
                           {"Loop1 Mapping", true},
                           {"Loop1 Class", "B"}});
        }
        panel.typeCode = 7;
        panel.cabinet = 2;
        panel.address = 6;
        panel.uploadTables[27] = {0x01, 0x08, 0, 0, 0, 0, 0, 0, 0};
        panel.uploadTables[29] = {40, 38, 39, 0, 0, 0, 0, 0, 0};
    }
    ~LoopStatusForms() override {
        SetDiagnosticsEnvironment(nullptr, std::nullopt);
        unsetenv("TAV_CONFIG_DIR");
    }

    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 30s, 5ms); }

    // The installed catalogue's index of a single-loop Corvel table: the number the window's upload
    // asks the module for.
    static std::uint16_t IndexOf(const std::string& table) {
        db::Query q("TAV_GLOBAL",
                    "select \"Bab Table Index\" from \"BAB.DB\" where \"Database Type\" = 'LPC10' and "
                    "\"Table Name\" = ?");
        q.SetParam(1, db::Value(table));
        q.Open();
        EXPECT_FALSE(q.Eof()) << table;
        return q.Eof() ? 0 : static_cast<std::uint16_t>(q.Fields(0).AsInteger());
    }

    qor::test::TempDir config;
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
};

std::vector<std::string> Tabs(const QTabWidget* t) {
    std::vector<std::string> out;
    for (int i = 0; i < t->count(); ++i) out.push_back(t->tabText(i).toStdString());
    return out;
}

void ShowPage(QTabWidget* t, const QString& name) {
    for (int i = 0; i < t->count(); ++i)
        if (t->tabText(i) == name) return t->setCurrentIndex(i);
    ADD_FAILURE() << "no page " << name.toStdString();
}

std::string Cell(const QTableWidget* grid, int row, int column) {
    const auto* item = grid->item(row, column);
    return item ? item->text().toStdString() : std::string("<none>");
}

std::vector<std::string> Items(const QListWidget* list, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

Bytes ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Serial(int low) {
    int family = 0x12;
    return core::MakeDeviceSerialNumber(family, 0, 0x01, low);
}

TEST_F(LoopStatusForms, EachFamilyHasItsCaptionAndPages) {
    struct Case {
        int kind;
        const char* caption;
        std::vector<std::string> pages;
    } cases[] = {
        {7,
         "Corvel Series Status / Diagnostics",
         {"Current Status", "Status Log", "Mapping Progress", "Functions / Settings", "Mapping Errors",
          "Device Chains", "Device Troubles", "Trouble Tables", "Message Counters"}},
        {9, "Velsor Status / Diagnostics", {"Current Status", "Status Log", "Trouble Tables", "Ready Comm"}},
        {12,
         "Orvane Analog Sensor Status / Diagnostics",
         {"Current Status", "Status Log", "Trouble Tables", "Ready Comm", "Message Counters", "Loop Info"}},
    };
    for (const auto& c : cases) {
        TfmLPC_Stat form;
        form.SetControllerKind(c.kind);
        EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(Tabs(form.Pages()), c.pages) << c.kind;
        EXPECT_EQ(form.StatusGrid()->rowCount(), c.kind == 12 ? 10 : 20);
    }
    // "Loop Info" has no help topic of its own: the one of the page before stays.
    TfmLPC_Stat vun;
    vun.SetControllerKind(12);
    ShowPage(vun.Pages(), "Ready Comm");
    EXPECT_EQ(core::CurrentHelpContext, 184);
    ShowPage(vun.Pages(), "Loop Info");
    EXPECT_EQ(core::CurrentHelpContext, 184);
    ShowPage(vun.Pages(), "Message Counters");
    EXPECT_EQ(core::CurrentHelpContext, 115);
}

TEST_F(LoopStatusForms, TheWindowComesBackWhereItWasLeft) {
    {
        TfmLPC_Stat form;
        form.SetControllerKind(9);
        form.show();
        form.setGeometry(40, 50, 900, 700);
    }
    TfmLPC_Stat again;
    again.SetControllerKind(9);
    EXPECT_EQ(again.size(), QSize(900, 700));
}

TEST_F(LoopStatusForms, TheChosenCabinetsControllerIsConnectedAndItsStatusShown) {
    TfmLPC_Stat form;
    form.SetControllerKind(7);
    form.show();
    ASSERT_EQ(form.Cabinets()->count(), 2);
    form.Cabinets()->setCurrentIndex(1);
    ASSERT_NE(form.Selected(), nullptr);
    EXPECT_EQ(form.Selected()->entry.cabinet, 2);
    EXPECT_EQ(form.Selected()->entry.slot, 5);
    // The networked road allows no delay under 10 s; the direct one 3 s.
    EXPECT_TRUE(form.Networked()->isChecked());  // the project's download mode
    EXPECT_EQ(form.RequestFrequency()->minimum(), 10);
    form.Networked()->setChecked(true);
    EXPECT_EQ(form.RequestFrequency()->minimum(), 10);
    form.Networked()->setChecked(false);
    EXPECT_EQ(form.RequestFrequency()->minimum(), 3);

    form.ConnectButton()->click();
    EXPECT_EQ(form.Manager().PortText, "Com2");  // the project's port and baud
    EXPECT_EQ(form.Manager().Baud, 19200);
    ASSERT_TRUE(Run([&] { return form.MappingChart().size() == 1; }));
    ASSERT_GE(panel.Requests().size(), 2u);
    EXPECT_EQ(panel.Requests()[1],
              Hex("41 31 37 33 36 34 02 06"));  // cabinet 2, address 6: not the first LOOPS
    EXPECT_EQ(form.ConnectButton()->text().toStdString(), "Disconnect");
    EXPECT_EQ(form.StatusMemo(1)->toPlainText().count("ON  Loop 1 trouble"), 1);
    EXPECT_EQ(form.StatusMemo(1)->toPlainText().count("Mapping disabled on loop 1"), 1);
    EXPECT_EQ(form.MapStatus(1)->text().toStdString(), "Mapping: Disabled");
    EXPECT_EQ(form.MapStatus(2)->text().toStdString(), "Mapping: Complete");
    EXPECT_EQ(form.StatusGrid()->item(0, 0)->text().toStdString(), "Loop 1 Trouble");
    EXPECT_TRUE(form.StatusGrid()->item(0, 0)->data(Qt::UserRole).toBool());
    EXPECT_EQ(form.StatusGrid()->item(0, 1)->text().toStdString(), "");  // a single loop: no loop-2 texts
    const auto& stages = form.MappingChart()[0];
    EXPECT_EQ(std::make_pair(stages[0].actual, stages[0].expectedRest), std::make_pair(39, 1));
    EXPECT_EQ(std::make_pair(stages[1].actual, stages[1].expectedRest), std::make_pair(38, 2));
    // The counters beside the bars: actual, then expected, per stage; the absent second loop shows zeros.
    EXPECT_EQ(form.MappingCounter(0)->text().toStdString(), "39");
    EXPECT_EQ(form.MappingCounter(5)->text().toStdString(), "40");
    EXPECT_EQ(form.MappingCounter(1)->text().toStdString(), "38");
    EXPECT_EQ(form.MappingCounter(6)->text().toStdString(), "40");
    EXPECT_EQ(form.MappingCounter(10)->text().toStdString(), "0");
    EXPECT_EQ(form.MappingCounter(10)->objectName().toStdString(), "num10");
    // "Pattern" hatches the loop's bars: the actual ones upright, the rest of the expected across.
    ASSERT_TRUE(form.MappingBars(1, 0));
    EXPECT_EQ(form.MappingBars(1, 0)->style(), Qt::SolidPattern);
    form.Pattern(1)->setChecked(true);
    EXPECT_EQ(form.MappingBars(1, 0)->style(), Qt::VerPattern);
    EXPECT_EQ(form.MappingBars(1, 1)->style(), Qt::HorPattern);
    EXPECT_EQ(form.MappingBars(1, 0)->color(), QColor(0, 0, 255));
    form.Pattern(1)->setChecked(false);
    EXPECT_EQ(form.MappingBars(1, 1)->style(), Qt::SolidPattern);

    // A fault column sorts descending first, then ascending.
    auto* header = form.TroubleGrid()->horizontalHeader();
    form.TroubleGrid()->setColumnCount(14);
    emit header->sectionClicked(13);  // "Dirty Head"
    EXPECT_EQ(form.TroubleSort(), std::make_pair(std::string("Dirty Head"), false));
    emit header->sectionClicked(13);
    EXPECT_EQ(form.TroubleSort(), std::make_pair(std::string("Dirty Head"), true));
    emit header->sectionClicked(3);  // "Label"
    EXPECT_EQ(form.TroubleSort(), std::make_pair(std::string("Label"), true));

    form.ConnectButton()->click();
    ASSERT_TRUE(Run([&] { return form.ConnectButton()->text() == "Connect"; }));
    EXPECT_EQ(panel.Requests().back(), Hex("42"));
    EXPECT_TRUE(form.Cabinets()->isEnabled());
    prompt.VerifyDone();
}

TEST_F(LoopStatusForms, TheChooserOpensTheControllerOfTheChosenCabinet) {
    std::vector<std::pair<int, int>> opened;
    core::SubsystemRegistry::Program().AddModuleSettings(
        "CorvelEditor", [&](int cabinet, int slot) { opened.emplace_back(cabinet, slot); });
    TfmSelectLC form;
    form.SetControllerKind(7);
    EXPECT_EQ(form.windowTitle().toStdString(), "Select a Corvel Loop Controller for Configuraton");
    ASSERT_EQ(form.Cabinets()->count(), 2);
    form.Cabinets()->setCurrentIndex(1);
    ASSERT_EQ(form.ControllersBox()->currentText().toStdString(), "LOOPS");
    form.OkButton()->click();
    core::SubsystemRegistry::Program().Clear();
    EXPECT_EQ(opened, (std::vector<std::pair<int, int>>{{2, 5}}));

    // A family without controllers: nothing to choose; one whose window is not built says so.
    TfmSelectLC none;
    none.SetControllerKind(12);
    EXPECT_FALSE(none.OkButton()->isEnabled());
    EXPECT_EQ(none.Cabinets()->count(), 0);
    prompt.ExpectMessage("The configuration window of this loop controller family is not built yet.");
    TfmSelectLC again;
    again.SetControllerKind(7);
    again.OkButton()->click();
    prompt.VerifyDone();
}

TEST_F(LoopStatusForms, AnUploadFromTheWindowFillsEveryPageThroughTheTroubleTable) {
    // Version 01.00.00 (level 0), download program 1234, data create serial 56.
    panel.versionReply = {'c',  0,    0x01, 0x00, 0x00, 0,    0x06, 0x15, 0x24, 0, 0,
                          0x04, 0xD2, 0,    0,    0,    0x38, 0,    0,    0,    0, '1'};
    Add("ACTVERS.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 5},
                       {"DOV Type", "Q-FREL"},
                       {"Function Flag", "L"},
                       {"Device Address", 0},
                       {"Data Type", 0},
                       {"Action", 0},
                       {"Status", 0}});
    // Three devices: index 0 at controller address 9, index 5 at 8, module index 130 at 131. The project
    // expects the serial number of index 0 at address 7.
    Bytes card(59, 0), addresses(512, 0), serials(1024, 0), errors(24, 0), chain(256, 0),
        chainResponse(32, 0), open(32, 0), dirty(32, 0);
    card[30] = 1;
    for (auto [index, address] : {std::pair{0, 9}, std::pair{5, 8}, std::pair{130, 131}}) {
        addresses[static_cast<std::size_t>(index) * 2 + 1] = static_cast<std::uint8_t>(address);
        serials[static_cast<std::size_t>(index) * 4] = 0x12;
        serials[static_cast<std::size_t>(index) * 4 + 2] = 0x01;
        serials[static_cast<std::size_t>(index) * 4 + 3] = static_cast<std::uint8_t>(index);
    }
    errors[0] = 19, errors[1] = 0, errors[2] = 9;  // offset error at index 0
    errors[3] = 4;                                 // chain broken
    chain[0] = 5, chain[1] = 130;
    chainResponse[0] = 0x80;  // index 0
    open[0] = 0x84;           // indexes 0 and 5
    dirty[0] = 0x04;          // index 5
    for (auto [table, bytes] : std::vector<std::pair<std::string, Bytes>>{{"EECRDINF", card},
                                                                          {"SATODA", addresses},
                                                                          {"DATOSA", Bytes(251, 0)},
                                                                          {"SERIALSA", serials},
                                                                          {"MAPERR", errors},
                                                                          {"CURCHAIN", chain},
                                                                          {"CHAINRSP", chainResponse},
                                                                          {"DEVRESP", Bytes(32, 0)},
                                                                          {"OPENFLT", open},
                                                                          {"DIRTYFLT", dirty}})
        panel.uploadTables[IndexOf(table)] = bytes;
    const std::string a = Serial(0), b = Serial(5), c = Serial(130);
    Add("SENSOR.DB", {{"Cabinet Number", 2},
                      {"Slot Position", 5},
                      {"Device Address", 7},
                      {"Loop Number", 1},
                      {"Function Flag", "L"},
                      {"Serial Number", a}});
    for (auto [address, label] : {std::pair{7, "Lobby"}, std::pair{9, "Stairs"}, std::pair{8, "Hall"}})
        Add("OBJECT.DB", {{"Cabinet Number", 2},
                          {"Slot Position", 5},
                          {"Device Address", address},
                          {"Function Flag", "L"},
                          {"Label Text", label}});

    TfmLPC_Stat form;
    form.SetControllerKind(7);
    form.show();
    form.Cabinets()->setCurrentIndex(1);
    // The upload and its display choices belong to the pages of uploaded tables, each page its help.
    EXPECT_TRUE(form.DiagControls()->isHidden());
    EXPECT_EQ(core::CurrentHelpContext, 107);
    ShowPage(form.Pages(), "Trouble Tables");
    EXPECT_FALSE(form.DiagControls()->isHidden());
    EXPECT_EQ(core::CurrentHelpContext, 114);
    form.Networked()->setChecked(false);

    form.UploadButton()->click();
    ASSERT_TRUE(Run([&] { return form.ConnectButton()->isEnabled() && form.Cabinets()->isEnabled(); }));
    EXPECT_EQ(panel.Requests().back(), Hex("42"));  // connected for the upload only
    EXPECT_TRUE(std::filesystem::exists(core::GetLoopCardReceiveFile(2, 5, "DIRTYFLT")));
    EXPECT_EQ(Count("TAV_TEMP", "select count(*) from \"trbltbl.db\""), 3);

    // The trouble grid, sorted by serial number; by serial number the project's address names the device.
    const QTableWidget* grid = form.TroubleGrid();
    ASSERT_EQ(grid->rowCount(), 3);
    ASSERT_EQ(grid->columnCount(), 14);
    EXPECT_EQ(Cell(grid, 0, 0), a);
    EXPECT_EQ(Cell(grid, 0, 1), "9");
    EXPECT_EQ(Cell(grid, 0, 3), "Lobby");
    EXPECT_EQ(Cell(grid, 1, 0), b);
    EXPECT_EQ(Cell(grid, 1, 3), "[No Match]");
    EXPECT_EQ(Cell(grid, 0, 9), "X");  // Open Fault
    EXPECT_EQ(Cell(grid, 2, 9), "");
    EXPECT_EQ(Cell(form.TroubleFooter(), 0, 9), "2");
    EXPECT_EQ(Cell(form.TroubleFooter(), 0, 13), "1");  // Dirty Head
    EXPECT_EQ(Cell(form.TroubleFooter(), 0, 3), "");
    emit grid->horizontalHeader()->sectionClicked(13);  // a fault column: its devices first
    EXPECT_EQ(Cell(grid, 0, 0), b);
    EXPECT_EQ(Cell(grid, 1, 0), a);

    // Mapping errors with their tips; the first of the loop is selected.
    ASSERT_EQ(form.MapErrorList(1)->count(), 8);
    EXPECT_EQ(form.MapErrorList(1)->item(0)->text().toStdString(), "Offset Error; S/N " + a + " Ofs 9");
    EXPECT_EQ(form.MapErrorTips(1)->toPlainText().toStdString(), "Check the wiring at the offset shown.");
    form.MapErrorList(1)->setCurrentRow(1);
    EXPECT_EQ(form.MapErrorTips(1)->toPlainText().toStdString(), "Look for an open circuit on the loop.");

    // The chains, and the search over every list of the loop.
    EXPECT_EQ(Items(form.ChainListAt(0), 3), (std::vector<std::string>{b + " (D)", c + " (M)", "0"}));
    EXPECT_EQ(form.ChainTotal(0)->text().toStdString(), "Total:  2");
    EXPECT_EQ(Items(form.ChainListAt(1), 5), (std::vector<std::string>{a + " (D)"}));
    form.ChainFind()->setText(QString::fromStdString(b));
    EXPECT_EQ(form.ChainPosition(0)->text().toStdString(), "Position: 1");
    EXPECT_EQ(form.ChainPosition(1)->text().toStdString(), "Position: 0");
    emit form.ChainListAt(1)->itemDoubleClicked(form.ChainListAt(1)->item(0));
    EXPECT_EQ(form.ChainFind()->text().toStdString(), a + " (D)");
    EXPECT_EQ(form.ChainPosition(0)->text().toStdString(), "Position: 0");
    EXPECT_EQ(form.ChainPosition(1)->text().toStdString(), "Position: 1");

    // The version went into the task list with eight-digit serial numbers.
    db::Query version(
        "TAV_WORK",
        "select \"Download Pgm Serial No.\", \"Data Create Serial No.\" from \"ACTVERS.DB\" where "
        "\"Cabinet Number\" = 2");
    version.Open();
    EXPECT_EQ(version.Fields(0).AsString(), "00001234");
    EXPECT_EQ(version.Fields(1).AsString(), "00000056");

    // Named by address, the controller's addresses decide.
    ASSERT_FALSE(form.ReDisplayButton()->isHidden());
    form.ReDisplayButton()->click();
    form.AsAddress()->setChecked(true);
    EXPECT_EQ(Cell(grid, 0, 0), a);
    EXPECT_EQ(Cell(grid, 0, 3), "Stairs");
    EXPECT_EQ(Cell(grid, 1, 3), "Hall");
    EXPECT_EQ(Items(form.ChainListAt(0), 1), (std::vector<std::string>{"008 (D)"}));
    prompt.VerifyDone();
}

TEST_F(LoopStatusForms, TheTroubleTableIsKeptInTempAndReadBackSortedWithoutEmptyCalibrations) {
    // A table of an older layout is made anew.
    db::CreateTable(Inst().Root() / "TEMP", db::MakeTable("trbltbl.db", {db::Short("Device Address")}), true);
    diag::TroubleRow calibrated, never;
    calibrated.address = 1002;
    calibrated.loop = 1;
    calibrated.label = "Lobby";
    calibrated.faults = {{"Dirty Head", true}};
    calibrated.percentDirty = 9;
    calibrated.calibration = 86400 + 3661;
    never.address = 1001;
    never.loop = 1;
    never.label = std::string(50, 'L');  // longer than the table's label
    never.faults = {{"Dirty Head", false}};
    never.percentDirty = 5;
    never.calibration = 0;
    const auto rows =
        diag::ReplaceTroubleTable({never, calibrated}, 12, 0, "Percent Dirty", false, db::Session::Default());
    EXPECT_EQ(diag::ReadTroubleTable(12, 0, "Percent Dirty", false, db::Session::Default()), rows);
    ASSERT_EQ(rows.size(), 2u);
    // Device Address, ..., Dirty Head (11), Percent Dirty, Calibration Date, Calibration Time.
    EXPECT_EQ(rows[0][0], "1002");
    EXPECT_EQ(rows[0][11], "X");
    EXPECT_EQ(rows[0][13], "1970-01-02");
    EXPECT_EQ(rows[0][14], "01:01:01");
    EXPECT_EQ(rows[1][2], std::string(40, 'L'));
    EXPECT_EQ(rows[1][11], "");
    EXPECT_EQ(rows[1][13], "");
    EXPECT_EQ(rows[1][14], "");
    EXPECT_THROW(diag::ReadTroubleTable(12, 0, "Label\" --", true, db::Session::Default()),
                 std::invalid_argument);
    // Its commits are not flushed, so a power cut may leave it damaged: it is made anew as well.
    const auto file = Inst().Root() / "TEMP" / "trbltbl.db";
    EXPECT_EQ(db::DurabilityOf(file), db::Durability::Scratch);
    ASSERT_TRUE(db::Session::Default().ReleaseFile(file));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    EXPECT_EQ(
        diag::ReplaceTroubleTable({never, calibrated}, 12, 0, "Percent Dirty", false, db::Session::Default()),
        rows);
    diag::WriteTroubleTable({}, db::Session::Default());
    EXPECT_TRUE(diag::ReadTroubleTable(12, 0, "Device Address", true, db::Session::Default()).empty());
}

TEST_F(LoopStatusForms, AfterASettingsDownloadTheControllersTablesAreRebuiltOnce) {
    const auto transmit = core::GetLoopCardTransmitFile(2, 5, "ALMVRFY");
    auto read = [&] { return ReadFile(transmit); };
    auto start = [&](TfmLPC_Stat& form) {
        form.SetControllerKind(7);
        form.show();
        form.Cabinets()->setCurrentIndex(1);
        form.Networked()->setChecked(false);
        ShowPage(form.Pages(), "Functions / Settings");
        form.SettingsButton()->click();
        ASSERT_TRUE(form.SettingsPending());
        EXPECT_EQ(form.Rebuilds(), 0);
    };
    {
        // Closed while the download runs: the tables the download changed are built again on close.
        TfmLPC_Stat form;
        start(form);
        const Bytes built = read();
        ASSERT_FALSE(built.empty());
        WriteFile(transmit, Bytes(built.size(), 0));
        form.close();
        EXPECT_EQ(form.Rebuilds(), 1);
        EXPECT_FALSE(form.SettingsPending());
        EXPECT_EQ(read(), built);
    }
    {
        // Sent over the link with loop 1's mapping off: the module receives every table the download of an
        // unmapped loop takes, byte for byte and confirmed with its sum, the map and end-of-line tables
        // emptied. The rebuild follows the disconnect, and closing afterwards does not build a second time.
        panel.versionReply[2] = 0x01;  // version 01.00.00: the single-loop tables
        panel.versionReply[3] = 0x00;
        panel.largestParcel = 300;
        TfmLPC_Stat form;
        form.SetControllerKind(7);
        form.show();
        form.Cabinets()->setCurrentIndex(1);
        form.Networked()->setChecked(false);
        ShowPage(form.Pages(), "Functions / Settings");
        std::map<std::uint16_t, std::pair<std::string, std::size_t>> expected;
        db::Query q("TAV_GLOBAL",
                    "select \"Bab Table Index\", \"Table Name\", \"Table Size\" from \"BAB.DB\" where "
                    "\"Database Type\" = 'LPC10' and \"Download Mapping Disabled\" = 1");
        q.OpenForEach([&] {
            expected[static_cast<std::uint16_t>(q.Fields(0).AsInteger())] = {
                q.Fields(1).AsString(), static_cast<std::size_t>(q.Fields(2).AsInteger())};
        });
        ASSERT_FALSE(expected.empty());
        form.MappingDisabled(1)->setChecked(true);
        form.SettingsButton()->click();
        // The tables as the settings build left them, before the download empties any.
        std::map<std::string, Bytes> built;
        for (const auto& [index, table] : expected)
            built[table.first] = ReadFile(core::GetLoopCardTransmitFile(2, 5, table.first));
        ASSERT_TRUE(Run([&] { return form.Cabinets()->isEnabled(); }));
        EXPECT_EQ(panel.Requests().back(), Hex("42"));
        EXPECT_EQ(form.Rebuilds(), 1);
        EXPECT_FALSE(form.SettingsPending());

        std::map<std::uint16_t, Bytes> received;
        for (const auto& d : panel.Downloads()) {
            EXPECT_EQ(received.count(d.index), 0u) << "table " << d.index << " sent twice";
            received[d.index] = d.data;
            EXPECT_EQ(d.announced, d.data.size()) << d.index;
            ASSERT_TRUE(d.confirmedSum) << d.index;
            EXPECT_EQ(*d.confirmedSum,
                      static_cast<std::uint16_t>(std::accumulate(d.data.begin(), d.data.end(), 0u)));
            for (std::uint16_t part : d.parcels) EXPECT_LE(part, 300) << d.index;
        }
        ASSERT_EQ(received.size(), expected.size());
        for (const auto& [index, table] : expected) {
            const auto& [name, size] = table;
            ASSERT_EQ(received.count(index), 1u) << name;
            const Bytes& bytes = received[index];
            EXPECT_EQ(bytes.size(), size) << name;
            const Bytes& sent = name == "CNFGMAP" || name == "EOLDA" ? Bytes(size, 0) : built[name];
            EXPECT_EQ(bytes, sent) << name;
        }
        form.close();
        EXPECT_EQ(form.Rebuilds(), 1);
    }
    prompt.VerifyDone();
}

// A port or baud the user picks that the project cannot keep (here a project whose parameters lack the
// baud field) is logged and the user is told; the window goes on with the value picked.
TEST_F(LoopStatusForms, AChosenBaudTheProjectCannotKeepIsLoggedAndTheUserTold) {
    db::Query("TAV_WORK", "ALTER TABLE \"PV_PROJ.DB\" DROP COLUMN \"Communications Baud\"").ExecSQL();
    log::CaptureSink logged;
    TfmLPC_Stat form;
    form.SetControllerKind(7);
    form.show();
    auto* baud = form.findChild<QComboBox*>("cbBaudRate");
    ASSERT_NE(baud, nullptr);
    prompt.ExpectMessageContaining("\"Communications Baud\" of the project could not be saved")
        .Kind(ui::MsgKind::Warning);
    baud->setCurrentText("9600");
    emit baud->activated(baud->currentIndex());
    prompt.VerifyDone();
    EXPECT_TRUE(
        logged.Contains(log::Level::kWarning, "\"Communications Baud\" of the project could not be saved"));
    EXPECT_EQ(baud->currentText().toStdString(), "9600");
}

}  // namespace
}  // namespace qor::comms::test
