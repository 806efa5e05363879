// Every module family of the system walked as a new user walks it, from a fresh installation the program
// made for itself: one module of each family placed through the cabinet window, the access controller
// given a card reader and a keypad display, the loop controllers given detectors and converted from
// their editors, the audio unit's messages imported in the audio recorder, rules typed and compiled,
// every database built, every task downloaded (the direct link and, through Daxserver and the serial-port
// server, the network road) to the panel stand-in on a pseudo-terminal whose device path the user types,
// and a loop uploaded from the mapping command and converted back into the project. Nothing is fed by
// hand: no library row, no hook, no file the program writes; the session keeps real time.
#include <gtest/gtest.h>
#include <poll.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CabinetStandIn.h"
#include "ProgramRoad.h"
#include "RecorderUser.h"
#include "cabinet/forms/CabinetForm.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/TaskListForm.h"
#include "comms/session/CommSession.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectQueries.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/MessageDlg.h"
#include "loopdevices/forms/ChooseLoopForm.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/UploadConversionForm.h"
#include "loopdevices/forms/WiringDiagram.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/SerialLine.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"
#include "servers/nlp/NlpTlv.h"
#include "support/panelsim/PanelSimulator.h"
#include "support/panelsim/XcpPanel.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;
using namespace std::chrono_literals;
using ui::ModalResult;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFamilyPassword = "Every1";
constexpr const char* kFamilyRules =
    "[R1] SYSTEMRESET: SILENCE;\n"
    "[R2] ALARM SMOKE 'SMOKE_1': DISABLE GENSMOKE 'SMOKE_2';\n";

class EveryFamilyRoadTest : public ProgramTest {
  protected:
    // The type chosen in the slot's module list; the types offered are said when it is not among them.
    static void PlaceModule(cabinet::TfmMainCabCfg& form, int slot, const std::string& type,
                            const std::string& label) {
        std::string present;
        for (int r = 0; r < form.gdHardware->rowCount(); ++r)
            present += " " + form.gdHardware->item(r, 1)->text().toStdString() + ":" +
                       form.gdHardware->item(r, 2)->text().toStdString();
        SelectSlot(form, slot);
        if (SlotType(form, slot).starts_with("<no slot")) FAIL() << "slots:" << present;
        if (form.cbDOVType->findData(QString::fromStdString(type)) < 0) {
            std::string offered;
            for (int i = 0; i < form.cbDOVType->count(); ++i)
                offered += " " + form.cbDOVType->itemData(i).toString().toStdString();
            FAIL() << type << " is not offered in slot " << slot << ":" << offered;
        }
        ChooseFrom(*form.cbDOVType, type);
        Settle();
        if (!label.empty()) {
            const int row = form.gdHardware->currentRow();
            ASSERT_NE(form.gdHardware->item(row, 3), nullptr);
            form.gdHardware->item(row, 3)->setText(QString::fromStdString(label));
        }
        EXPECT_EQ(SlotType(form, slot), type);
    }

    // Rules > Compile, to its end without an error. The pre-compile checks warn of what a new project
    // leaves unset (devices without messages, ...): the user goes on.
    void Compile(Program& p) {
        prompt.ExpectMessageContaining("0 error messages found.", ModalResult::Yes);
        ExpectCompileWindow(prompt);
        p.Pick("Compile1");
        prompt.VerifyDone();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"COEVENT.DB\" WHERE \"Priority\" = 1"), 0);
    }
};

TEST_F(EveryFamilyRoadTest, EveryFamilyIsBuiltDownloadedAndALoopUploadedFromAFreshInstallation) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "EVERY", kFamilyPassword);
    // The project parameters: a market whose modules include the Vun controllers.
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ChooseFrom(*parameters->cbMarketPlace, "European");
    prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                   ModalResult::Yes);
    parameters->btnOk->click();
    Settle();
    prompt.VerifyDone();

    // The cabinet window: cabinet 1 with its CPU, a second cabinet of fourteen slots whose second rail is
    // the audio unit's.
    p.Pick("Cabinet1");
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnAdd->click();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
    cabinets->dbgdCabinet->setCurrentCell(1, 1);
    ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB14");
    ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
    prompt.VerifyDone();

    // Cabinet 1: the loop controllers of every family.
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    EXPECT_EQ(SlotType(*cabinets, 1), "Q-CPU3");
    PlaceModule(*cabinets, 4, "Q-FREL", "LOOPS_1");
    PlaceModule(*cabinets, 5, "Q-QUIL1", "LOOP_2");
    PlaceModule(*cabinets, 6, "Q-TOLK", "ANALOG_1");
    PlaceModule(*cabinets, 7, "Q-VUNS", "VUN_1");
    prompt.VerifyDone();

    // Cabinet 2: the dialer, the access controller, the zone card and an amplifier beside the audio unit.
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets->dbgdCabinet->setCurrentCell(1, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    EXPECT_EQ(SlotType(*cabinets, 8), "Q-HEB");
    PlaceModule(*cabinets, 6, "Q-PARLONPV", "DIALER_1");
    PlaceModule(*cabinets, 4, "Q-KEL", "ACCESS_1");
    PlaceModule(*cabinets, 5, "Q-IDC8/4", "ZONES_1");
    PlaceModule(*cabinets, 11, "Q-ZA50", "AMP_1");
    prompt.VerifyDone();
    // A display card on the operator layer, over the access controller.
    cabinets->DOVTabSet->setCurrentIndex(1);
    PlaceModule(*cabinets, 4, "12SW/24LED", "SWITCHES_1");
    cabinets->DOVTabSet->setCurrentIndex(0);
    prompt.VerifyDone();

    AddReaderAndKeypad(prompt, *cabinets, 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE \"DEV_TYPE_CD\" <> 0"), 2);

    // Cabinet 1's Corvel two-loop controller: two detectors on loop 1, each given its serial number and
    // label, then converted from its editor's parameters page.
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& editor) {
        auto* loops = &editor;
        AddDetectors(prompt, *loops, 2, "CRVA-PS");
        core::TQorColorStringGrid* detectors = loops->Grid(1);
        const int serialColumn = loops->Column(1, "Serial Number");
        const int labelColumn = loops->Column(1, "Label Text");
        for (int row = 1; row <= 2; ++row) {
            detectors->SetCell(serialColumn, row, Serial(row));
            detectors->SetCell(labelColumn, row, "SMOKE_" + std::to_string(row));
        }
        loops->ShowPage(0);
        ASSERT_EQ(loops->btnDeleteAll->text().toStdString(), "Convert");
        std::string corvelConversion;
        ExpectConversionWindow(prompt, corvelConversion);
        loops->btnDeleteAll->click();
        prompt.VerifyDone();
        EXPECT_EQ(corvelConversion, "Conversion Complete");
    });

    // The analog addressable controller: its editor converts it from its sensors page.
    SelectSlot(*cabinets, 6);
    std::string tolkConversion;
    prompt.ExpectModal("TfmVelsor", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmVelsor&>(f);
        d.show();  // the program shows it: its card is read then
        d.ShowPage(1);
        ExpectConversionWindow(prompt, tolkConversion);
        d.btnConvert->click();
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(tolkConversion, "Conversion Complete");
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(p.Children(), 0);

    // Tools > Audio: the audio unit's four default messages get the user's recording, imported in the
    // recorder.
    ImportToneIntoAudioUnit(prompt, p, 4);

    // Rules typed in the rules editor and compiled.
    TypeRules(prompt, p, kFamilyRules);
    Compile(p);

    // Build > All Databases: every module's build to its end, the card reader's and the keypad display's
    // files among them.
    std::string conversion;
    ExpectConversionWindow(prompt, conversion);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(conversion, "Conversion Complete");
    const fsys::path work = core::GetAliasPath("TAV_WORK");
    const fsys::path access = fs::ResolveNoCase(work, core::moduletype::AccessModuleFolderName(2, 4));
    EXPECT_TRUE(fsys::is_regular_file(fs::ResolveNoCase(access, core::moduletype::CardReaderFileName(100))));
    EXPECT_TRUE(
        fsys::is_regular_file(fs::ResolveNoCase(access, core::moduletype::KeypadDisplayFileName(200))));

    // Tools > Communications: the user types the device path of the serial line in the port list, asks
    // every module's version and downloads every database the build made. The session carries the
    // direct link's tasks to the cabinet, then the card reader's and the keypad display's through
    // Daxserver and the serial-port server over the same line, then checks the CPU's clock.
    CabinetStandIn cabinet;
    Bytes reply(29, 0);
    reply[1] = 0x03, reply[2] = 0x01, reply[3] = 0x02;  // code 03.01.02
    reply[13] = 0x01, reply[14] = 0x02;                 // database 01.02.00
    nlp::TNLPTLV version('A', 1);
    version.AddBytes(reply);
    cabinet.Network().replyTlvs = {version.ToBytes()};
    cabinet.Start();
    auto* list = OpenTaskListOn(p, cabinet.Device());
    ASSERT_NE(list, nullptr);
    MarkVersionsAndDatabases(*list);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 0"), 0);
    std::string status, history;
    ExpectRealTimeSession(prompt, status, history);
    // The card reader's version differs from what the project knew, but no code went to it: nothing was
    // replaced, and the user is not told so.
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    cabinet.Stop();
    EXPECT_EQ(status, "Communication completed. Select Close to leave form.");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" <> 0"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Status\" <> " +
                    std::to_string(comms::kResultSuccess)),
              0);
    // The card reader's and the keypad display's databases, found under the names the build gave them,
    // went through the network road (their payload is encrypted with the devices' keys on the line).
    for (const std::string& name :
         {core::moduletype::CardReaderFileName(100), core::moduletype::KeypadDisplayFileName(200)})
        EXPECT_NE(history.find("==> " + name), std::string::npos) << name << "\n" << history;
    int dataFrames = 0;
    for (const auto& frame : cabinet.Network().Frames()) dataFrames += frame.type == nlp::kFrameData;
    EXPECT_GE(dataFrames, 4);  // two databases, two version requests at least
    // Their versions went to their own task rows, which the cabinet window wrote as "Vyro" and "Plavex".
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"DOV Type\" IN ('Vyro', 'Plavex') AND "
                    "\"Data Type\" = 0 AND \"Version\" = '03.01.02'"),
              2);
    list->close();
    Settle();

    // Mapping: the chooser with "Upload Loop" uploads the two-loop controller's loop data through the
    // communications window on the port the user typed before, which converts them into the project's
    // installed devices; the wiring diagram of the loop opens. The cabinet holds what the controller
    // found on its loop: the two detectors, by serial number and address.
    {
        int level = static_cast<int>(core::GetCabinetVersionRank(1, "LPC", core::moduletype::kCorvelFamily));
        std::string types = "[Database Type] = 'NONE'";
        core::GetLoopCardDatabaseTypeSQL(level, types);
        db::Table bab("TAV_GLOBAL", "BAB.DB");
        bab.SetReadOnly(true);
        bab.Open();
        bab.SetFilter("(" + types + ") AND [Upload Configuration] = 'TRUE'");
        bab.SetFiltered(true);
        test::XcpPanel& panel = cabinet.Panel();
        panel.uploadTables.clear();
        panel.uploadTables[27] = Bytes(8, 0);  // the controller's status: ready
        for (bab.First(); !bab.Eof(); bab.Next()) {
            const std::string name = bab.FieldByName("Table Name").AsString();
            Bytes table(static_cast<std::size_t>(bab.FieldByName("Table Size").AsInteger()), 0);
            for (std::size_t address : {1u, 2u}) {
                if (name == "SERIALSA")
                    table[address * 4 + 3] = static_cast<std::uint8_t>(address), table[address * 4] = 12;
                if (name == "SATODA") table[address * 2 + 1] = static_cast<std::uint8_t>(address);
            }
            panel.uploadTables[static_cast<std::uint16_t>(bab.FieldByName("Bab Table Index").AsInteger())] =
                table;
        }
        ASSERT_GT(panel.uploadTables.size(), 2u);
    }
    cabinet.Start();
    prompt.ExpectModal("TfmChooseBemr", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmChooseBemr&>(f);
        d.show();
        d.cbCabinet->setCurrentIndex(0);
        d.cbBEMR->setCurrentIndex(d.cbBEMR->findText("LOOPS_1"));
        if (!d.cbUploadLoop->isChecked()) d.cbUploadLoop->click();
        EXPECT_EQ(d.cbCommPort->currentText().toStdString(), cabinet.Device());
        d.rbNetwork->setChecked(true);
        d.btbnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    std::string uploadStatus, uploadHistory;
    ExpectRealTimeSession(prompt, uploadStatus, uploadHistory);
    prompt.ExpectModal("TfmLPCConversion", [](ui::IModalForm& f) {
        auto& w = dynamic_cast<loopdevices::TfmLPCConversion&>(f);
        EXPECT_FALSE(w.btnCancel->isEnabled());  // the communications window's run
        w.ConvertUpload();
        return w.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Abort;
    });
    p.Pick("muMapping");
    prompt.VerifyDone();
    cabinet.Stop();
    EXPECT_EQ(uploadStatus, "Communication completed. Select Close to leave form.");
    EXPECT_NE(p.Child<loopdevices::TfmWireTree>(), nullptr);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"ACTSENS.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 4 "
              "AND \"Serial Number\" IN ('" +
              Serial(1) + "', '" + Serial(2) + "')"),
        2);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 4 "
              "AND \"Data Type\" = 1 AND \"Status\" = " +
              std::to_string(comms::kResultSuccess)),
        1);
}

// All Download on a fresh installation, which holds no module code: each code task is said and left out,
// on the serial road and on the network road alike, and what has its file goes: the CPU's and the access
// controller's databases over the direct link, the card reader's and the keypad display's through the
// network road to the cabinet. The headline counts the tasks left out and the history names each; no code
// went, so none is said to have been replaced, and the network road's packages are built once.
TEST_F(EveryFamilyRoadTest, AllDownloadOnAFreshInstallationSendsEveryDatabaseAndNamesTheCodeLeftOut) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "ALLDOWN", kFamilyPassword);
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (p.Child<cabinet::TfmMainCabCfg>() == nullptr) p.Pick("Cabinet1");
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    PlaceModule(*cabinets, 4, "Q-KEL", "ACCESS_1");
    prompt.VerifyDone();
    AddReaderAndKeypad(prompt, *cabinets, 4);
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    CompileAndBuildEveryDatabase(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n", false);

    CabinetStandIn cabinet;
    Bytes reply(29, 0);
    reply[1] = 0x03, reply[2] = 0x01, reply[3] = 0x02;  // code 03.01.02
    reply[13] = 0x01, reply[14] = 0x02;                 // database 01.02.00
    nlp::TNLPTLV version('A', 1);
    version.AddBytes(reply);
    cabinet.Network().replyTlvs = {version.ToBytes()};
    cabinet.Start();
    auto* list = OpenTaskListOn(p, cabinet.Device());
    ASSERT_NE(list, nullptr);
    list->Network()->click();
    list->BulkButton(comms::BulkAction::AllDownload)->click();
    Settle();
    // Every code task is said as its file is looked for: the direct link's one by one, the network road's
    // once for each file.
    const std::int64_t serialCode = Count(
        "SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 1 AND \"Data Type\" IN (0, 2) AND \"Device "
        "Address\" = 0");
    const std::int64_t networkCode = Count(
        "SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 1 AND \"Data Type\" = 0 AND \"Device "
        "Address\" > 0");
    ASSERT_GT(serialCode, 0);
    ASSERT_EQ(networkCode, 2);
    for (std::int64_t i = 0; i < serialCode + networkCode; ++i)
        prompt.ExpectMessageContaining("Download file not found -");
    std::string status, history;
    ExpectRealTimeSession(prompt, status, history);
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    cabinet.Stop();

    EXPECT_EQ(status, "Communication completed, but " + std::to_string(serialCode + networkCode) +
                          " tasks were left out (see the history). Select Close to leave form.");
    for (const char* line : {"Creating Transaction Manager", "Building Destination Packages"}) {
        const std::size_t first = history.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(history.find(line, first + 1), std::string::npos) << line << "\n" << history;
    }
    std::size_t leftOut = 0;
    for (auto at = history.find("Left out: "); at != std::string::npos;
         at = history.find("Left out: ", at + 1))
        ++leftOut;
    EXPECT_EQ(leftOut, static_cast<std::size_t>(serialCode + networkCode)) << history;
    EXPECT_NE(history.find("Left out: Vyro 100 (cabinet 1, slot 4): Download file not found -"),
              std::string::npos)
        << history;
    // The databases went, the access devices' through the network road to the cabinet.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Data Type\" = 1 AND \"Action\" = 0 AND "
                    "\"Status\" = " +
                    std::to_string(comms::kResultSuccess) + " AND \"DOV Type\" IN ('Vyro', 'Plavex')"),
              2);
    for (const std::string& name :
         {core::moduletype::CardReaderFileName(100), core::moduletype::KeypadDisplayFileName(200)})
        EXPECT_NE(history.find("==> " + name), std::string::npos) << name << "\n" << history;
    int dataFrames = 0;
    for (const auto& frame : cabinet.Network().Frames()) dataFrames += frame.type == nlp::kFrameData;
    EXPECT_GE(dataFrames, 2);
    list->close();
    Settle();
}

}  // namespace
}  // namespace qor::apps
