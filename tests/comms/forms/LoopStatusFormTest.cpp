// The loop-controller status window and the controller chooser offscreen, against the module stand-in as
// a loop controller on a pseudo-terminal with the loop on a manual clock: the pages of each family, the
// choice of a controller by its cabinet and slot when two cabinets share a label, the status lights and
// log, and the request delay's lower limit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "comms/CommsFixture.h"
#include "comms/Hex.h"
#include "comms/forms/LoopStatusForm.h"
#include "core/Subsystems.h"
#include "platform/serial/SerialLine.h"
#include "support/QtApp.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::test {
namespace {

using namespace std::chrono_literals;

class LoopStatusForms : public CommsFixture {
  protected:
    LoopStatusForms() {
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
    ~LoopStatusForms() override { SetDiagnosticsEnvironment(nullptr, std::nullopt); }

    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 30s, 5ms); }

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

}  // namespace
}  // namespace qor::comms::test
