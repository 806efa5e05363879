// The diagnostics road of the whole program: a new project with a Corvel, a Velsor and a Vun loop
// controller placed in its cabinet, each diagnosed from its family's Status / Diagnostics entry of the
// main window against the panel stand-in as that controller (connect, upload, the trouble page), and the
// Corvel controller sent new loop settings; the Configure entries of the analog families open their
// editors on the chosen controller. The stand-in is on a pseudo-terminal and the loop on a manual
// clock; the user is the scripted prompt.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <chrono>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "comms/diagnostics/XcpManager.h"
#include "comms/forms/CommsDialogForms.h"
#include "comms/forms/LoopStatusForm.h"
#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectQueries.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/db/Query.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/SerialLine.h"
#include "support/panelsim/XcpPanel.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

using namespace road;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct Family {
    int kind;
    const char* entry;  // the main menu's Status / Diagnostics entry of the family
    const char* type;   // the module placed for it
    int slot;
};
constexpr Family kFamilies[] = {{7, "muDiagnostics", "Q-FREL", 4},
                                {9, "ssDiagnostics", "Q-TOLK", 5},
                                {12, "VUNDiagnostics", "Q-VUNS", 6}};

class DiagnosticsRoadTest : public ProgramTest {
  protected:
    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 120s, 5ms); }

    static int DovAddress(int slot) {
        db::Query q(
            "TAV_WORK",
            "SELECT \"DOV Address\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = ?");
        q.SetParam(1, db::Value(static_cast<std::int64_t>(slot)));
        q.Open();
        return q.Eof() ? -1 : static_cast<int>(q.Fields(0).AsInteger());
    }

    // The catalogue's rows of a database type, by table name: index and size.
    static std::map<std::string, std::pair<std::uint16_t, std::size_t>> Catalogue(const std::string& type,
                                                                                  const char* flag) {
        std::map<std::string, std::pair<std::uint16_t, std::size_t>> rows;
        db::Query q("TAV_GLOBAL",
                    std::string("SELECT \"Table Name\", \"Bab Table Index\", \"Table Size\" FROM "
                                "\"BAB.DB\" WHERE \"Database Type\" = ? AND \"") +
                        flag + "\" = 1");
        q.SetParam(1, db::Value(type));
        q.OpenForEach([&] {
            rows[q.Fields(0).AsString()] = {static_cast<std::uint16_t>(q.Fields(1).AsInteger()),
                                            static_cast<std::size_t>(q.Fields(2).AsInteger())};
        });
        return rows;
    }

    // The stand-in as the family's controller, holding every diagnostic table of its type: zeros, except
    // two devices, the second with an open fault.
    void Become(const Family& f, int level) {
        panel.typeCode = static_cast<std::uint8_t>(f.kind);
        panel.cabinet = 1;
        panel.address = static_cast<std::uint8_t>(DovAddress(f.slot));
        panel.uploadTables.clear();
        panel.uploadTables[static_cast<std::uint16_t>(comms::diag::TXcpManager::StatusTableOf(f.kind))] =
            Bytes(9, 0);
        panel.uploadTables[29] = Bytes(18, 0);
        const std::string type = f.kind == 12 ? "VUN" : f.kind == 9 ? "TOLK" : level == 0 ? "LPC10" : "LPC20";
        auto tables = Catalogue(type, "Upload Diagnostic");
        ASSERT_FALSE(tables.empty()) << type;
        auto put = [&](const std::string& name, std::size_t at, std::uint8_t value) {
            ASSERT_EQ(tables.count(name), 1u) << type << " " << name;
            auto& bytes = panel.uploadTables[tables[name].first];
            ASSERT_LT(at, bytes.size());
            bytes[at] = value;
        };
        for (const auto& [name, row] : tables) panel.uploadTables[row.first] = Bytes(row.second, 0);
        if (f.kind == 7) {
            // The module runs the code its cabinet names, and says so in its version reply.
            const std::string code = core::GetCabinetCodeVersion(nullptr, 1, "TAV_WORK", "LPC");
            ASSERT_EQ(code.size(), 8u) << code;
            for (std::size_t i = 0; i < 3; ++i)
                panel.versionReply[2 + i] =
                    static_cast<std::uint8_t>((code[3 * i] - '0') << 4 | (code[3 * i + 1] - '0'));
            put("EECRDINF", 30, static_cast<std::uint8_t>(level == 0 ? 0 : level + 1));
            // Device indexes 0 and 5 with serial numbers; index 5 open.
            for (std::size_t index : {0u, 5u}) {
                put("SERIALSA", index * 4, 0x12);
                put("SERIALSA", index * 4 + 3, static_cast<std::uint8_t>(index + 1));
                put("SATODA", index * 2 + 1, static_cast<std::uint8_t>(index + 10));
            }
            put("OPENFLT", 0, 0x04);
        } else if (f.kind == 9) {
            // Device indexes 0 and 3 at addresses 5 and 7; index 3 open.
            put("SATODA", 1, 5);
            put("SATODA", 7, 7);
            put("OPENFLT", 0, 0x10);
        } else {
            // Every position of loop 1 is a row; position 3 open, position 5 ready to communicate.
            put("OPENFLT", 0, 0x10);
            put("READYCOM", 0, 0x04);
        }
    }

    static int Column(const QTableWidget* grid, const std::string& title) {
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c) && grid->horizontalHeaderItem(c)->text().toStdString() == title)
                return c;
        ADD_FAILURE() << "no column " << title;
        return 0;
    }

    static void ShowPage(QTabWidget* t, const QString& name) {
        for (int i = 0; i < t->count(); ++i)
            if (t->tabText(i) == name) return t->setCurrentIndex(i);
        ADD_FAILURE() << "no page " << name.toStdString();
    }

    // A new project, in a market of the Vun family, with the three controllers placed in its cabinet through
    // the cabinet window.
    void PlaceControllers(Program& p) {
        NewProject(prompt, p, "DIAG", "Diag1");
        AcceptParameters(prompt, p, kVunMarket);
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        EXPECT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        for (const auto& f : kFamilies) {
            Place(*cabinets, f.slot, f.type, std::string("LOOP_") + f.type);
            prompt.VerifyDone();
            EXPECT_EQ(SlotType(*cabinets, f.slot), f.type);
        }
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
    }

    // A new project with the controllers placed, the stand-in as its Corvel controller on a line the
    // program does not know of: the user types its device path in the window.
    const Family& CorvelOnAnUnknownLine(Program& p) {
        PlaceControllers(p);
        comms::SetDiagnosticsEnvironment(&loop, std::nullopt);
        const Family& corvel = kFamilies[0];
        Become(corvel,
               static_cast<int>(core::GetCabinetVersionRank(1, "LPC", core::moduletype::kCorvelFamily)));
        return corvel;
    }

    // The window shown, the stand-in's device path typed as its port, not networked.
    void TypeTheStandInsLine(comms::TfmLPC_Stat& form) {
        form.show();
        auto* port = form.findChild<QComboBox*>("cbCommPort");
        EXPECT_NE(port, nullptr);
        if (port) TypePort(*port, pty.slavePath.string());
        form.Networked()->setChecked(false);
    }

    // The user's session in the family's window: connect, upload, look at the troubles, disconnect, and
    // for the Corvel controller send its settings.
    void Diagnose(comms::TfmLPC_Stat& form, const Family& f, int level) {
        form.show();
        ASSERT_EQ(form.Cabinets()->count(), 1);
        ASSERT_EQ(form.Controllers()->currentText().toStdString(), std::string("LOOP_") + f.type);
        form.Networked()->setChecked(false);

        form.ConnectButton()->click();
        ASSERT_TRUE(Run([&] { return form.ConnectButton()->text() == "Disconnect"; }));
        ShowPage(form.Pages(), "Trouble Tables");
        form.UploadButton()->click();
        ASSERT_TRUE(Run([&] { return form.UploadButton()->isEnabled(); }));

        const QTableWidget* grid = form.TroubleGrid();
        const int address = Column(grid, "Device Address"), open = Column(grid, "Open Fault");
        std::map<std::string, std::string> faults;  // open fault by device address
        for (int r = 0; r < grid->rowCount(); ++r)
            faults[grid->item(r, address)->text().toStdString()] = grid->item(r, open)->text().toStdString();
        if (f.kind == 7) {
            EXPECT_EQ(faults, (std::map<std::string, std::string>{{"10", ""}, {"15", "X"}}));
        } else if (f.kind == 9) {
            EXPECT_EQ(faults, (std::map<std::string, std::string>{{"5", ""}, {"7", "X"}}));
        } else {
            EXPECT_EQ(faults.size(), 127u);
            EXPECT_EQ(faults["1003"], "X");
            EXPECT_EQ(faults["1004"], "");
            ASSERT_EQ(form.ReadyComm()->count(), 1);
            EXPECT_EQ(form.ReadyComm()->item(0)->text().toStdString(), "1005");
        }

        form.ConnectButton()->click();
        ASSERT_TRUE(Run([&] { return form.ConnectButton()->text() == "Connect"; }));

        if (f.kind == 7) {
            // New settings: both loops unmapped (the project's choice), sent over a connection of
            // their own; the map and end-of-line tables go out emptied.
            ShowPage(form.Pages(), "Functions / Settings");
            form.SettingsButton()->click();
            ASSERT_TRUE(Run([&] { return form.Cabinets()->isEnabled(); }));
            EXPECT_EQ(form.Rebuilds(), 1);
            const auto sent = Catalogue(level == 0 ? "LPC10" : "LPC20", "Download Mapping Disabled");
            std::map<std::uint16_t, Bytes> received;
            for (const auto& d : panel.Downloads()) {
                received[d.index] = d.data;
                EXPECT_EQ(d.announced, d.data.size()) << d.index;
                ASSERT_TRUE(d.confirmedSum) << d.index;
                EXPECT_EQ(*d.confirmedSum,
                          static_cast<std::uint16_t>(std::accumulate(d.data.begin(), d.data.end(), 0u)));
            }
            EXPECT_EQ(received.size(), panel.Downloads().size()) << "a table was sent twice";
            EXPECT_FALSE(received.empty());
            for (const char* mapping : {"CNFGMAP", "EOLDA"}) {
                ASSERT_EQ(sent.count(mapping), 1u) << mapping;
                const auto [index, size] = sent.at(mapping);
                EXPECT_EQ(received[index], Bytes(size, 0)) << mapping;
            }
        }
    }

    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    test::XcpPanel panel{loop, pty.master.Get()};
};

TEST_F(DiagnosticsRoadTest, EachFamilyIsDiagnosedFromTheMainWindowAndTheCorvelControllerTakesNewSettings) {
    ProgramInstallation installation;
    Program p(installation);
    PlaceControllers(p);

    // Whatever port the project names leads to the stand-in.
    serial::PortMap ports;
    for (int n = 1; n <= 8; ++n) ports[n] = pty.slavePath;
    comms::SetDiagnosticsEnvironment(&loop, ports);
    const int corvelLevel =
        static_cast<int>(core::GetCabinetVersionRank(1, "LPC", core::moduletype::kCorvelFamily));
    ASSERT_GE(corvelLevel, 0);
    ASSERT_LE(corvelLevel, 5);

    for (const auto& f : kFamilies) {
        SCOPED_TRACE(f.type);
        // The Corvel controller is at the level of the project's code version; the analog ones report the
        // newest code.
        const int level = f.kind == 7 ? corvelLevel : 2;
        Become(f, level);
        prompt.ExpectModal("TfmLPC_Stat", [&](ui::IModalForm& m) {
            auto& form = dynamic_cast<comms::TfmLPC_Stat&>(m);
            Diagnose(form, f, level);
            form.close();
            return ui::ModalResult::Cancel;
        });
        p.Pick(f.entry);
        prompt.VerifyDone();
    }
    comms::SetDiagnosticsEnvironment(nullptr, std::nullopt);
}

// Options > Customize "Trace On": the Corvel controller connected and disconnected from its Status /
// Diagnostics window, over the line whose device path the user types there, leaves the link's trace in the
// project's work folder (the connect code masked); with "Trace On" cleared it leaves none.
TEST_F(DiagnosticsRoadTest, TraceOnTracesTheLinkInTheWorkFolderAndOffTracesNothing) {
    ProgramInstallation installation;
    Program p(installation);
    const Family& corvel = CorvelOnAnUnknownLine(p);
    const fsys::path work = core::GetAliasPath("TAV_WORK");
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "Trace On" : "Trace Off");
        SetTraceOn(prompt, p, on);
        prompt.ExpectModal("TfmLPC_Stat", [&](ui::IModalForm& m) {
            auto& form = dynamic_cast<comms::TfmLPC_Stat&>(m);
            TypeTheStandInsLine(form);
            form.ConnectButton()->click();
            EXPECT_TRUE(Run([&] { return form.ConnectButton()->text() == "Disconnect"; }));
            form.ConnectButton()->click();
            EXPECT_TRUE(Run([&] { return form.ConnectButton()->text() == "Connect"; }));
            form.close();
            return ui::ModalResult::Cancel;
        });
        p.Pick(corvel.entry);
        prompt.VerifyDone();
        const std::map<std::string, std::string> traces = LinkTraces(work);
        if (!on) {
            EXPECT_TRUE(traces.empty()) << traces.begin()->first;
            continue;
        }
        EXPECT_EQ(traces.count("XCP.TRC"), 1u);
        EXPECT_EQ(traces.count("XCP.LOG"), 1u);
        if (traces.count("XCP.TRC")) {
            const std::string& trace = traces.at("XCP.TRC");
            EXPECT_NE(trace.find(pty.slavePath.string()), std::string::npos) << trace;
            EXPECT_NE(trace.find(" out "), std::string::npos) << trace;
            EXPECT_EQ(trace.find("37 33 36 34"), std::string::npos) << trace;
        }
    }
    comms::SetDiagnosticsEnvironment(nullptr, std::nullopt);
}

// The line leads to a loop controller at another address than the one chosen: the mismatch window shows
// both, and "Force operation." connects to it; "Abort communications." leaves the window ready to connect.
TEST_F(DiagnosticsRoadTest, AControllerAtAnotherAddressIsShownInTheMismatchWindowAndForcedOrLeft) {
    ProgramInstallation installation;
    Program p(installation);
    const Family& corvel = CorvelOnAnUnknownLine(p);
    const int chosen = DovAddress(corvel.slot);
    panel.address = static_cast<std::uint8_t>(chosen + 1);
    for (const int option : {3, 1}) {
        SCOPED_TRACE(option == 1 ? "Force" : "Abort");
        std::vector<std::string> shown;
        prompt.ExpectModal("TfmLPC_Stat", [&](ui::IModalForm& m) {
            auto& form = dynamic_cast<comms::TfmLPC_Stat&>(m);
            TypeTheStandInsLine(form);
            prompt.ExpectModal("TdlgWhoRU", [&](ui::IModalForm& f) {
                auto* dialog = dynamic_cast<comms::TdlgWhoRU*>(&f);
                EXPECT_NE(dialog, nullptr) << "no mismatch window";
                if (!dialog) return ModalResult::Cancel;
                dialog->show();
                for (const QLabel* label : dialog->findChildren<QLabel*>())
                    if (label->isVisible()) shown.push_back(label->text().toStdString());
                dialog->Option(option)->setChecked(true);
                dialog->accept();
                return ModalResult::OK;
            });
            form.ConnectButton()->click();
            if (option == 1) {
                EXPECT_TRUE(Run([&] { return form.ConnectButton()->text() == "Disconnect"; }));
                form.ConnectButton()->click();
            }
            EXPECT_TRUE(Run(
                [&] { return form.ConnectButton()->text() == "Connect" && form.Cabinets()->isEnabled(); }));
            form.close();
            return ui::ModalResult::Cancel;
        });
        p.Pick(corvel.entry);
        prompt.VerifyDone();
        EXPECT_EQ(shown, (std::vector<std::string>{
                             "Selected and actual modules do not match.", "Type: Q-FREL", "Cabinet No: 1",
                             "Address: " + std::to_string(chosen), "Type: Q-QUIL/Q-FREL", "Cabinet No: 1",
                             "Address: " + std::to_string(chosen + 1)}));
    }
    comms::SetDiagnosticsEnvironment(nullptr, std::nullopt);
}

TEST_F(DiagnosticsRoadTest, TheConfigureEntriesOpenTheEditorOfTheChosenController) {
    ProgramInstallation installation;
    Program p(installation);
    PlaceControllers(p);
    struct Editor {
        const char* entry;
        const char* window;
        int slot;
    } editors[] = {{"ConfigureTOLK", "TfmVelsor", 5}, {"ConfigureVUN", "TfmVunSensor", 6}};
    for (const auto& e : editors) {
        SCOPED_TRACE(e.entry);
        std::string opened;
        prompt.ExpectModal("TfmSelectLC", [](ui::IModalForm& m) {
            auto& chooser = dynamic_cast<comms::TfmSelectLC&>(m);
            chooser.OkButton()->click();
            return ui::ModalResult::OK;
        });
        prompt.ExpectModal(e.window, [&](ui::IModalForm& m) {
            // Shown, the editor loads its controller.
            auto& editor = dynamic_cast<QDialog&>(m);
            editor.show();
            QApplication::processEvents();
            if (auto* velsor = dynamic_cast<loopdevices::TfmVelsor*>(&m))
                opened = velsor->lblSlot->text().toStdString();
            if (auto* vun = dynamic_cast<loopdevices::TfmVunSensor*>(&m))
                opened = vun->lblSlot->text().toStdString();
            editor.close();
            return ui::ModalResult::Cancel;
        });
        p.Pick(e.entry);
        prompt.VerifyDone();
        EXPECT_EQ(opened, "Slot: " + std::to_string(e.slot));
    }
}

}  // namespace
}  // namespace qor::apps
