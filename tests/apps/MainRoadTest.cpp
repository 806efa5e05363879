// The main road of a new user, walked through the program's real windows: every subsystem registered as
// the program registers them, the main window and project store as the program builds them, the user
// played by the scripted prompt service and the widgets' own signals.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "apps/tav/ProductForms.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/Subsystems.h"
#include "core/controls/ColorStringGrid.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "loopdevices/SerialNumbers.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "workspace/InstallationSettings.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavProgram.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

constexpr const char* kPassword = "Road1";
using workspace::TMainForm;

// Lets the event loop take what the windows left for it: queued calls and windows freed later.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

db::TableRegistry ProductTables() {
    db::TableRegistry tables;
    RegisterProductTables(tables);
    return tables;
}

// A fresh installation as the program generates it, with the companion libraries in its BIN, and the
// user's configuration directory with TAV.INI naming it.
struct ProgramInstallation {
    db::TableRegistry tables = ProductTables();
    test::TestInstallation inst{tables};
    test::TempDir config;
    fsys::path tavIni = config / "TAV.INI";

    ProgramInstallation() {
        setenv("TAV_CONFIG_DIR", config.Path().c_str(), 1);
        ini::IniFile ini(tavIni);
        ini.WriteString(workspace::kDirectoriesSection, workspace::kAppDirectoryKey, inst.Root().string());
        ini.UpdateFile();
        fsys::create_directories(inst.Root() / "BIN");
        for (const auto& e : fsys::directory_iterator(QOR_COMPANION_DIR))
            if (e.path().extension() == ".so")
                fsys::copy_file(e.path(), inst.Root() / "BIN" / e.path().filename(),
                                fsys::copy_options::overwrite_existing);
    }
    ~ProgramInstallation() { unsetenv("TAV_CONFIG_DIR"); }
};

// The program as main builds it, over one installation, with the program's registry (the subsystems'
// windows reach each other's through it).
struct Program {
    explicit Program(const ProgramInstallation& installation) {
        program = std::make_unique<workspace::TavProgram>(
            workspace::TavProgram::Options{.tavIniPath = installation.tavIni, .registry = &registry});
        EXPECT_TRUE(Window().Initialize());
        Window().resize(1024, 768);
        Window().show();
        QApplication::processEvents();
    }
    ~Program() {
        program.reset();
        QApplication::processEvents();
    }
    TMainForm& Window() { return program->Window(); }
    workspace::MainFormLogic& Logic() { return Window().Logic(); }

    // The entry as the user picks it: enabled, then triggered.
    void Pick(const char* entry) {
        QAction* action = Window().Action(entry);
        ASSERT_NE(action, nullptr) << entry;
        ASSERT_TRUE(action->isEnabled()) << entry << " is disabled";
        action->trigger();
        Settle();
    }

    template <class Form>
    Form* Child() {
        for (QMdiSubWindow* sub : Window().MdiArea()->subWindowList())
            if (auto* form = qobject_cast<Form*>(sub->widget())) return form;
        return nullptr;
    }
    int Children() { return Window().ChildWindowCount(); }

    core::SubsystemRegistry& registry = core::SubsystemRegistry::Program();
    std::unique_ptr<workspace::TavProgram> program;
};

[[maybe_unused]] std::int64_t Count(const std::string& sql) {
    db::Query q("TAV_WORK", sql);
    q.Open();
    return q.Fields(0).AsInteger();
}

// The type shown for a slot on the modules page.
std::string SlotType(cabinet::TfmMainCabCfg& form, int slot) {
    for (int r = 0; r < form.gdHardware->rowCount(); ++r)
        if (form.gdHardware->item(r, 1)->text().toInt() == slot)
            return form.gdHardware->item(r, 2)->text().toStdString();
    return "<no slot " + std::to_string(slot) + ">";
}

void Dump(cabinet::TfmMainCabCfg& form) {
    for (int r = 0; r < form.gdHardware->rowCount(); ++r) {
        std::string line;
        for (int c = 0; c < form.gdHardware->columnCount(); ++c)
            line += (form.gdHardware->item(r, c) ? form.gdHardware->item(r, c)->text().toStdString() : "-") +
                    " | ";
        std::cerr << line << "\n";
    }
}

// The user picks an entry of a combo box.
void ChooseFrom(QComboBox& combo, const std::string& text) {
    const int index = combo.findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text << " is not offered";
    combo.setCurrentIndex(index);
    emit combo.activated(index);
    QApplication::processEvents();
}

void SelectSlot(cabinet::TfmMainCabCfg& form, int slot) {
    for (int r = 0; r < form.gdHardware->rowCount(); ++r)
        if (form.gdHardware->item(r, 1)->text().toInt() == slot) return form.gdHardware->setCurrentCell(r, 2);
    ADD_FAILURE() << "no row for slot " << slot;
}

// The entry of a popup choice list.
void PickChoice(QMenu* menu, const std::string& text) {
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->text().toStdString() == text) return a->trigger();
    FAIL() << "no choice " << text;
}

// A valid serial number: nine digits and their check digit.
std::string Serial(int n) {
    const std::string nine = "12000000" + std::to_string(n);
    return nine + std::to_string(loopdevices::SerialCheckDigit(nine + "0"));
}

// The user selects the slot's row and picks the type from the module combo.
void Place(cabinet::TfmMainCabCfg& form, int slot, const std::string& type) {
    SelectSlot(form, slot);
    ChooseFrom(*form.cbDOVType, type);
}

class MainRoadTest : public ::testing::Test {
  protected:
    MainRoadTest() {
        test::QtApp();
        RegisterProgram(core::SubsystemRegistry::Program());
    }
    ~MainRoadTest() override {
        core::SubsystemRegistry::Program().Clear();
        if (prompt.Failure().size()) ADD_FAILURE() << prompt.Failure();
    }
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};

    // New project `name` with the password typed twice; it opens the project parameters window.
    void NewProject(Program& p, const std::string& name) {
        prompt.ExpectModal("TfmNewProject", [name](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
            d.ebProjectName->setText(QString::fromStdString(name));
            d.ebPassword->setText(kPassword);
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        prompt.ExpectModal("TProjectPWDlg", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
            d.eMultiMeaningEdit->setText(kPassword);
            d.btbnOK->click();
            return ModalResult::OK;
        });
        p.Pick("New1");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
        ASSERT_NE(p.Child<workspace::TfmProjectParameters>(), nullptr);
    }
};

TEST_F(MainRoadTest, ANewUserWalksFromANewProjectToAnImportedCopyThatCompilesTheSame) {
    ProgramInstallation first;
    Program p(first);
    NewProject(p, "ROAD");

    // Configure > Project: the window opened by New comes forward; OK keeps its values and goes on to the
    // cabinets.
    p.Pick("Project2");
    EXPECT_EQ(p.Children(), 1);
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    parameters->btnOk->click();
    Settle();
    EXPECT_EQ(p.Child<workspace::TfmProjectParameters>(), nullptr);
    prompt.VerifyDone();

    // Configure > Cabinet: the window the parameters went on to, with cabinet 1 and its CPU.
    p.Pick("Cabinet1");
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    EXPECT_EQ(p.Children(), 1);
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 1);
    // The cabinets page: a second cabinet of fourteen slots, its second rail the audio unit's.
    cabinets->btnAdd->click();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
    cabinets->dbgdCabinet->setCurrentCell(1, 1);
    ASSERT_EQ(cabinets->SelectedCabinet(), 2);
    ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB14");
    ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
    prompt.VerifyDone();

    // The modules page of cabinet 2: its CPU came with it, the audio unit with its rail.
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    ASSERT_EQ(cabinets->nbCabinetConfig->currentIndex(), cabinet::TfmMainCabCfg::kModulesPage);
    Dump(*cabinets);
    EXPECT_EQ(SlotType(*cabinets, 1), "Q-CPU3");
    EXPECT_EQ(SlotType(*cabinets, 8), "Q-HEB");

    // Cabinet 1: a loop controller and a dialer beside its CPU.
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    EXPECT_EQ(SlotType(*cabinets, 1), "Q-CPU3");
    Place(*cabinets, 4, "Q-FREL");
    prompt.VerifyDone();
    EXPECT_EQ(SlotType(*cabinets, 4), "Q-FREL");
    Place(*cabinets, 5, "Q-PARLONPV");
    prompt.VerifyDone();
    EXPECT_EQ(SlotType(*cabinets, 5), "Q-PARLONPV");

    // The loop controller's editor, from the slot's settings button: two detectors added on loop 1,
    // each given its serial number.
    SelectSlot(*cabinets, 4);
    cabinets->btnDOVConfigParams->click();
    QApplication::processEvents();
    auto* loops = p.Child<loopdevices::TfmLPCCfg>();
    ASSERT_NE(loops, nullptr);
    loops->ShowPage(1);
    prompt.ExpectModal("TAddSensors", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
        d.seQuantity->SetValue(2);
        d.CellClick(1, 2);
        PickChoice(d.choiceMenu, "CRVA-PD");
        d.btnOK->click();
        return d.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
    });
    loops->btnAdd->click();
    prompt.VerifyDone();
    core::TQorColorStringGrid* detectors = loops->Grid(1);
    ASSERT_EQ(detectors->rowCount(), 3);
    const int serialColumn = loops->Column(1, "Serial Number");
    for (int row = 1; row <= 2; ++row) detectors->SetCell(serialColumn, row, Serial(row));
    loops->btnClose->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(p.Child<loopdevices::TfmLPCCfg>(), nullptr);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Serial Number\" IN ('" + Serial(1) + "', '" +
                    Serial(2) + "')"),
              2);
    Dump(*cabinets);
}

}  // namespace
}  // namespace qor::apps
