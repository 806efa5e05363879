// The communications road of the whole program as a user walks it: a new project with a Corvel loop
// controller placed in its cabinet, its tables marked for upload in the task list, tracing on, and the
// session run against the panel stand-in on a pseudo-terminal that the port settings name. The stand-in
// behaves as a real line may: it echoes a request, sends the start bytes inside its replies unescaped,
// refuses a request with a bad-checksum reply six times and spoils a table's end sum twice. The loop is
// on a manual clock; the user is the scripted prompt.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "SessionWindowRoad.h"
#include "cabinet/forms/CabinetForm.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/CommsDialogForms.h"
#include "comms/forms/TaskListForm.h"
#include "comms/session/CommSession.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectQueries.h"
#include "loopdevices/forms/ChooseLoopForm.h"
#include "loopdevices/forms/UploadConversionForm.h"
#include "loopdevices/forms/WiringDiagram.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/PortNames.h"
#include "platform/serial/SerialLine.h"
#include "support/panelsim/XcpPanel.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

using namespace road;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kSlot = 4;

class DownloadRoadTest : public ProgramTest {
  protected:
    // A new project with a module of `type` (the Corvel loop controller unless said) placed in the slot
    // through the cabinet window, which `more` may go on with.
    void PlaceController(Program& p, const std::string& type = "Q-FREL", const std::string& label = "LOOP_1",
                         const std::function<void(cabinet::TfmMainCabCfg&)>& more = {}) {
        NewProject(prompt, p, "LINE", "Line1");
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        Place(*cabinets, kSlot, type, label);
        prompt.VerifyDone();
        if (more) more(*cabinets);
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
    }

    // The tables the controller's upload asks for at the project's level, as the module holds them, by
    // index with their names.
    struct Table {
        std::string name;
        Bytes bytes;
    };
    static std::map<std::uint16_t, Table> ControllerTables() {
        const int level =
            static_cast<int>(core::GetCabinetVersionRank(1, "LPC", core::moduletype::kCorvelFamily));
        std::string filter;
        core::GetLoopCardDatabaseTypeSQL(level, filter);
        db::Table bab("TAV_GLOBAL", "BAB.DB");
        bab.SetReadOnly(true);
        bab.Open();
        bab.SetFilter("(" + filter + ") AND [Upload Configuration] = 'TRUE'");
        bab.SetFiltered(true);
        std::map<std::uint16_t, Table> tables;
        for (bab.First(); !bab.Eof(); bab.Next()) {
            const auto index = static_cast<std::uint16_t>(bab.FieldByName("Bab Table Index").AsInteger());
            Bytes bytes(static_cast<std::size_t>(bab.FieldByName("Table Size").AsInteger()));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 5 + index);
            tables[index] = {bab.FieldByName("Table Name").AsString(), bytes};
        }
        return tables;
    }

    // Mapping's chooser: the controller with "Upload Loop" ticked, over the network mode, through the port
    // `port` picked from the list or, when `typed`, the device path typed into it.
    void ExpectLoopUploadChosen(const std::string& port, bool typed) {
        prompt.ExpectModal("TfmChooseBemr", [port, typed](ui::IModalForm& f) {
            auto& d = dynamic_cast<loopdevices::TfmChooseBemr&>(f);
            d.show();
            d.cbCabinet->setCurrentIndex(0);
            d.cbBEMR->setCurrentIndex(d.cbBEMR->findText("LOOP_1"));
            if (!d.cbUploadLoop->isChecked()) d.cbUploadLoop->click();
            if (typed)
                TypePort(*d.cbCommPort, port);
            else
                ChooseFrom(*d.cbCommPort, port);
            d.rbNetwork->setChecked(true);
            d.btbnOK->click();
            return static_cast<ModalResult>(d.result());
        });
    }

    // The recovery question answered with Retry; its second line is kept.
    void RetryWhenAsked(std::vector<std::string>& asked) {
        prompt.ExpectModal("TdlgCFXCP", [&asked](ui::IModalForm& f) {
            auto& d = dynamic_cast<comms::TdlgCFXCP&>(f);
            asked.push_back(d.findChild<QLabel*>("lbXCPMsg2")->text().toStdString());
            d.Option(0)->setChecked(true);
            d.accept();
            return ui::ModalResult::OK;
        });
    }

    static std::string FileText(const fsys::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    test::XcpPanel panel{loop, pty.master.Get()};
};

TEST_F(DownloadRoadTest, AnUploadOverALineThatEchoesAndSendsItsStartBytesPlainIsWrittenAfterRetries) {
    ProgramInstallation installation;
    // The port the task list offers as Com1 is the stand-in's line (the settings' port map).
    {
        ini::IniFile ports(installation.config / std::string(serial::kPortSettingsFile));
        ports.WriteString(std::string(serial::kPortSection), "1", pty.slavePath.string());
        ports.UpdateFile();
    }
    Program p(installation);
    PlaceController(p);

    const std::map<std::uint16_t, Table> tables = ControllerTables();
    ASSERT_FALSE(tables.empty());
    for (const auto& [index, table] : tables) panel.uploadTables[index] = table.bytes;
    panel.uploadTables[27] = Bytes(8, 0);  // the controller's status: ready
    panel.escapeStart = false;
    panel.badUploadSums = 2;  // the first end sum, and the first after the item's own restart
    using test::XcpFault;
    // Who are you; the connect request echoed, then answered; the version request refused six times.
    std::vector<test::XcpStep> steps = {{}, {XcpFault::kEcho}, {}};
    steps.insert(steps.end(), 6, {XcpFault::kNack, '8'});
    panel.Script(steps);
    comms::SetSessionEventLoop(&loop);

    p.Pick("muDownload");
    auto* list = p.Child<comms::TfmXCPUI>();
    ASSERT_NE(list, nullptr);
    ChooseFrom(*list->Ports(), "Com1");
    list->Network()->click();
    list->Tracing()->setChecked(true);
    list->BulkButton(comms::BulkAction::AllUpload)->click();
    Settle();
    ASSERT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 3 AND \"Slot Position\" = " +
                    std::to_string(kSlot)),
              1);

    std::vector<std::string> asked;
    SessionOutcome outcome;
    bool converted = false;
    ExpectSessionWindow(prompt, loop, outcome, [&] {
        RetryWhenAsked(asked);  // the sixth refusal
        RetryWhenAsked(asked);  // the spoilt end sum after the item's restart
        // The upload goes on into the project through the conversion window, as every finished upload.
        prompt.ExpectModal("TfmLPCConversion", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<loopdevices::TfmLPCConversion&>(f);
            w.ConvertUpload();
            converted = w.result() == QDialog::Accepted;
            return converted ? ModalResult::OK : ModalResult::Abort;
        });
    });
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    comms::SetSessionEventLoop(nullptr);

    EXPECT_EQ(outcome.status, "Communication completed. Select Close to leave form.");
    EXPECT_EQ(asked, (std::vector<std::string>{"Bad CheckSum Error", "Invalid parcel checksum."}));
    EXPECT_TRUE(converted);
    EXPECT_EQ(std::count(outcome.history.begin(), outcome.history.end(), "Bad Checksum --> Resending"), 5);
    // The task is done and every table is in the module folder as the module holds it.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Slot Position\" = " + std::to_string(kSlot) +
                    " AND \"Data Type\" = 1 AND \"Action\" = 0 AND \"Status\" = 0"),
              1);
    const fsys::path work = core::GetAliasPath("TAV_WORK");
    const fsys::path folder = work / core::FormatLoopCardFolderName(1, kSlot);
    for (const auto& [index, table] : tables)
        EXPECT_EQ(FileText(fs::ResolveNoCase(folder, table.name + ".RCV")),
                  std::string(table.bytes.begin(), table.bytes.end()))
            << table.name;
    // The traces of both openings of the port, the echoed request among their lines, never hold the code.
    const std::string trace = FileText(work / "XCP.TRC");
    EXPECT_NE(trace.find("RX "), std::string::npos);
    EXPECT_EQ(trace.find("37 33 36 34"), std::string::npos);
    EXPECT_EQ(FileText(work / "XCP1.TRC").find("37 33 36 34"), std::string::npos);
    list->close();
    Settle();
}

// Options > Customize "Trace On", then Mapping with "Upload Loop" over the line whose device path the user
// types in the chooser: the link's traces (the session's and its clock check's) are in the project's work
// folder, the connect code masked; with "Trace On" cleared the same upload writes none.
TEST_F(DownloadRoadTest, TraceOnTracesALoopUploadInTheWorkFolderAndOffTracesNothing) {
    ProgramInstallation installation;
    Program p(installation);
    PlaceController(p);
    for (const auto& [index, table] : ControllerTables()) panel.uploadTables[index] = table.bytes;
    panel.uploadTables[27] = Bytes(8, 0);  // the controller's status: ready
    comms::SetSessionEventLoop(&loop);
    const fsys::path work = core::GetAliasPath("TAV_WORK");
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "Trace On" : "Trace Off");
        SetTraceOn(prompt, p, on);
        ExpectLoopUploadChosen(pty.slavePath.string(), true);
        SessionOutcome outcome;
        ExpectSessionWindow(prompt, loop, outcome, [&] {
            prompt.ExpectModal("TfmLPCConversion", [](ui::IModalForm& f) {
                auto& w = dynamic_cast<loopdevices::TfmLPCConversion&>(f);
                w.ConvertUpload();
                return w.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Abort;
            });
        });
        p.Pick("muMapping");
        Settle();
        prompt.VerifyDone();
        EXPECT_EQ(outcome.status, "Communication completed. Select Close to leave form.");
        if (auto* wiring = p.Child<loopdevices::TfmWireTree>()) {
            wiring->close();
            Settle();
        }
        const std::map<std::string, std::string> traces = LinkTraces(work);
        if (!on) {
            EXPECT_TRUE(traces.empty()) << traces.begin()->first;
            continue;
        }
        for (const char* name : {"XCP.TRC", "XCP.LOG", "XCP1.TRC", "XCP1.LOG"})
            EXPECT_EQ(traces.count(name), 1u) << name;
        if (traces.count("XCP.TRC")) {
            EXPECT_NE(traces.at("XCP.TRC").find("TX "), std::string::npos);
        }
        for (const auto& [name, text] : traces)
            EXPECT_EQ(text.find("37 33 36 34"), std::string::npos) << name;
    }
    comms::SetSessionEventLoop(nullptr);
}

// Mapping with "Upload Loop" while the controller sends every loop table back empty: the task fails, the
// session's headline says so, the short tables are named in one message, and no wiring diagram opens to
// show the card's earlier actual data as if they were this upload's.
TEST_F(DownloadRoadTest, AFailedLoopUploadSaysSoOnceAndOpensNoActualDataView) {
    ProgramInstallation installation;
    {
        ini::IniFile ports(installation.config / std::string(serial::kPortSettingsFile));
        ports.WriteString(std::string(serial::kPortSection), "1", pty.slavePath.string());
        ports.UpdateFile();
    }
    Program p(installation);
    PlaceController(p);
    // The tables the upload asks for, the controller's status among them or not.
    std::size_t tables = 0;
    for (const auto& entry : ControllerTables()) tables += entry.first != 27;
    ASSERT_GT(tables, 2u);
    panel.uploadTables[27] = Bytes(8, 0);  // the controller's status: ready; no other table has a byte
    comms::SetSessionEventLoop(&loop);

    ExpectLoopUploadChosen("Com1", false);
    SessionOutcome outcome;
    std::vector<std::pair<std::string, std::string>> messages;
    ExpectSessionWindow(prompt, loop, outcome, [&] {
        prompt.ExpectModal("TdlgCFStd", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<comms::TdlgCFStd&>(f);
            messages.emplace_back(d.Logic().Line1(), d.Logic().Line2());
            return ModalResult::OK;
        });
    });
    p.Pick("muMapping");
    Settle();
    prompt.VerifyDone();
    comms::SetSessionEventLoop(nullptr);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, "Parcel Size Discrepancies.");
    const std::string& detail = messages[0].second;
    EXPECT_EQ(detail.rfind("Actual data tables cannot be loaded.", 0), 0u) << detail;
    std::size_t named = 0;
    for (std::size_t at = detail.find("Parcel: "); at != std::string::npos;
         at = detail.find("Parcel: ", at + 1))
        ++named;
    EXPECT_EQ(named, tables) << detail;
    EXPECT_NE(detail.find("Received 0 bytes."), std::string::npos) << detail;
    EXPECT_EQ(outcome.status,
              "Communication completed, but 1 task FAILED (see the history). Select Close to leave form.");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Slot Position\" = " + std::to_string(kSlot) +
                    " AND \"Data Type\" = 1 AND \"Status\" = " + std::to_string(comms::kResultFailed)),
              1);
    EXPECT_EQ(p.Child<loopdevices::TfmWireTree>(), nullptr);
}

// The card reader's database, never built, marked for the network road: the missing file is said and its
// task left out, as on the direct link; with nothing else to do the session's headline says that the one
// task marked was left out, and the history names it. The task keeps its mark for when the file is there.
TEST_F(DownloadRoadTest, AMissingNetworkFileIsSaidAndOnlyItsTaskIsLeftOut) {
    ProgramInstallation installation;
    Program p(installation);
    PlaceController(p, "Q-KEL", "ACCESS_1", [this](cabinet::TfmMainCabCfg& cabinets) {
        AddReaderAndKeypad(prompt, cabinets, kSlot);
    });

    p.Pick("muDownload");
    auto* list = p.Child<comms::TfmXCPUI>();
    ASSERT_NE(list, nullptr);
    list->Ports()->lineEdit()->setText(QString::fromStdString(pty.slavePath.string()));
    emit list->Ports()->lineEdit()->editingFinished();
    list->Network()->click();
    list->CheckOnly(list->TypeBox(9));
    ASSERT_EQ(list->TypeBox(9)->text().toStdString(), "VYRO(XM)");
    list->CheckOnly(list->DataTypeBox(2));
    list->BulkButton(comms::BulkAction::AllDownload)->click();
    Settle();
    ASSERT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 1"), 1);
    const std::string missing =
        (fsys::path(core::GetAliasPath("TAV_WORK")) / core::moduletype::AccessModuleFolderName(1, kSlot) /
         core::moduletype::CardReaderFileName(100))
            .string();
    prompt.ExpectMessage("File not found -" + missing);
    std::string status;
    std::vector<std::string> history;
    prompt.ExpectModal("TfmCFStat", [&](ui::IModalForm& f) {
        auto& window = dynamic_cast<comms::TfmCFStat&>(f);
        status = window.Status()->text().toStdString();
        history.assign(window.Logic().History().begin(), window.Logic().History().end());
        window.CloseButton()->click();
        return ModalResult::Cancel;
    });
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(status,
              "No task can be carried out: 1 task was left out (see the history). Select Close to exit.");
    EXPECT_NE(std::find(history.begin(), history.end(),
                        "Left out: Vyro 100 (cabinet 1, slot " + std::to_string(kSlot) +
                            "): File not found -" + missing),
              history.end());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 1"), 1);
    list->close();
    Settle();
}

// A serial device this machine does not have, typed in the task list and in the mapping chooser, is named
// in an error that says what to choose instead, and no communications window opens for nothing.
TEST_F(DownloadRoadTest, AMissingDeviceIsNamedAndNoSessionWindowOpens) {
    alsoShown = {"The serial port /dev/ttyUSB97 is not on this computer"};  // the user's error, logged too
    ProgramInstallation installation;
    Program p(installation);
    PlaceController(p);
    const std::string missing = "/dev/ttyUSB97";
    ASSERT_FALSE(fsys::exists(missing));
    const std::string said = "The serial port " + missing +
                             " is not on this computer. Choose one of the ports listed, or type the path of "
                             "the serial device (/dev/ttyUSB0).";

    p.Pick("muDownload");
    auto* list = p.Child<comms::TfmXCPUI>();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->Ports()->lineEdit(), nullptr);
    list->Ports()->lineEdit()->setText(QString::fromStdString(missing));
    emit list->Ports()->lineEdit()->editingFinished();
    list->BulkButton(comms::BulkAction::AllUpload)->click();
    Settle();
    prompt.ExpectMessage(said).Kind(ui::MsgKind::Error);
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    // The task keeps its mark for when the device is there.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 3 AND \"Slot Position\" = " +
                    std::to_string(kSlot)),
              1);
    list->close();
    Settle();

    // Mapping with "Upload Loop": the chooser names the device and stays open.
    prompt.ExpectModal("TfmChooseBemr", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmChooseBemr&>(f);
        d.show();
        d.cbCabinet->setCurrentIndex(0);
        d.cbBEMR->setCurrentIndex(d.cbBEMR->findText("LOOP_1"));
        if (!d.cbUploadLoop->isChecked()) d.cbUploadLoop->click();
        EXPECT_EQ(d.cbCommPort->currentText().toStdString(), missing);  // the port the user typed before
        prompt.ExpectMessage(said).Kind(ui::MsgKind::Error);
        d.btbnOK->click();
        EXPECT_TRUE(d.isVisible());
        d.btbnCancel->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("muMapping");
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::apps
