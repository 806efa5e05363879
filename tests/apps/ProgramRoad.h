// The program as a whole test drives it: every subsystem registered as the program registers them, the
// main window and project store as the program builds them, the user played by the scripted prompt
// service and the widgets' own signals. Shared by the whole-program tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "apps/tav/ProductForms.h"
#include "apps/tav/Startup.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/CompanyForms.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "cabinet/modules/AccessControlModule.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/Subsystems.h"
#include "core/controls/MessageDlg.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "loopdevices/SerialNumbers.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableOwners.h"
#include "platform/fs/FileNames.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/ui/ForwardingPrompt.h"
#include "platform/ui/ScriptedPrompt.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/OpeningFaults.h"
#include "support/OutsideSql.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "workspace/InstallationSettings.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectExportForm.h"
#include "workspace/forms/ProjectImportForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavProgram.h"

namespace qor::apps::road {

namespace fsys = std::filesystem;
using ui::ModalResult;
using workspace::TMainForm;

// Lets the event loop take what the windows left for it: queued calls and windows freed later.
inline void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

using test::ExecOutside;
using test::OpeningFaults;

using ui::ForwardingPrompt;

// The scripted user, who also looks at every modal window as it opens. The scripted service never shows
// a window, so each is prepared here as the program prepares it when it shows (core::PrepareWindow, run by
// the program's show filter), at the size it would open with.
class LookingPrompt final : public ForwardingPrompt {
  public:
    explicit LookingPrompt(ui::ScriptedPrompt& user) : ForwardingPrompt(user), user_(user) {}
    ModalResult RunModal(ui::IModalForm& form) override {
        if (auto* window = dynamic_cast<QWidget*>(&form)) {
            looked.insert(window);
            for (std::string& fault : test::OpenedWindowFaults(*window, form.FormName()))
                faults.push_back(std::move(fault));
        }
        // The program's own prompt shows a dialog and nothing else: any other request ends in an error box
        // instead of the window the user should have had.
        if (!dynamic_cast<QDialog*>(&form))
            faults.push_back(form.FormName() + " was asked of the user as a request no window shows");
        return user_.RunModal(form);
    }
    std::vector<std::string> faults;
    // The modal windows looked at before the user saw them.
    std::set<const QWidget*> looked;

  private:
    ui::ScriptedPrompt& user_;
};

inline db::TableRegistry ProductTables() {
    db::TableRegistry tables;
    RegisterProductTables(tables);
    return tables;
}

// The directories of an installation, as a test looks into them.
struct InstallationTree {
    fsys::path root;
    const fsys::path& Root() const { return root; }
    fsys::path Global() const { return root / "GLOBAL"; }
    fsys::path Skeleton() const { return root / "GLOBAL" / "SKELETON"; }
    fsys::path Mls() const { return root / "GLOBAL" / "TEXT" / "MLS"; }
    fsys::path Work() const { return root / "WORK"; }
    fsys::path Temp() const { return root / "TEMP"; }
    fsys::path Bin() const { return root / "BIN"; }
};

// A fresh installation as the program makes it on its first start: the user's configuration, data and
// runtime directories empty, then the routine main runs before its first window
// (apps::PrepareProgramInstallation, as the program file QOR_TAV_PROGRAM would), which generates the
// installation, records it in TAV.INI and installs the companions in its BIN. Nothing of it is written by the
// test.
struct ProgramInstallation {
    db::TableRegistry tables = ProductTables();
    test::TempDir config;
    test::TempDir data;
    test::TempDir runtime;
    fsys::path tavIni = config / "TAV.INI";
    std::string versionKey = core::GetFileVersionText(QOR_TAV_PROGRAM);
    PreparedInstallation prepared;
    InstallationTree inst;

    ProgramInstallation() { Prepare(); }
    // The user's settings and installation in `kept`, made there by the first start and found there by
    // the next ones, which start the program again as its user does (on another screen, say).
    explicit ProgramInstallation(const fsys::path& kept) : config(kept / "config"), data(kept / "data") {
        Prepare();
    }
    ~ProgramInstallation() {
        try {
            db::Session::Default().ReleaseIdleFiles();
        } catch (...) {
            // A test that leaves a table open has failed already; the tree goes anyway.
        }
        for (const auto& [alias, path] : savedAliases_) {
            if (path)
                db::Session::Default().SetAlias(alias, *path);
            else
                db::Session::Default().RemoveAlias(alias);
        }
        unsetenv("TAV_CONFIG_DIR");
        for (const auto& [name, saved] :
             {std::pair{"XDG_DATA_HOME", savedDataHome_}, std::pair{"XDG_RUNTIME_DIR", savedRuntime_}}) {
            if (saved)
                setenv(name, saved->c_str(), 1);
            else
                unsetenv(name);
        }
    }

  private:
    void Prepare() {
        setenv("TAV_CONFIG_DIR", config.Path().c_str(), 1);
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        if (dataHome) savedDataHome_ = dataHome;
        setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
        // The user's own runtime directory: the serial-port server the program starts listens there.
        if (const char* run = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = run;
        fsys::permissions(runtime.Path(), fsys::perms::owner_all, fsys::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        for (const char* alias : {"TAV", "TAV_GLOBAL", "TAV_WORK", "TAV_TEMP", "TAV_MLS"})
            savedAliases_.emplace_back(alias, db::Session::Default().AliasPath(alias));
        prepared = PrepareProgramInstallation(tavIni, versionKey, QOR_TAV_PROGRAM);
        inst.root = prepared.root;
        EXPECT_EQ(prepared.companions.missing, std::vector<std::string>{});
    }
    std::optional<std::string> savedDataHome_, savedRuntime_;
    std::vector<std::pair<std::string, std::optional<fsys::path>>> savedAliases_;
};

// The program as main builds it, over one installation, with the program's registry (the subsystems'
// windows reach each other's through it).
struct Program {
    explicit Program(const ProgramInstallation& installation) {
        program = std::make_unique<workspace::TavProgram>(workspace::TavProgram::Options{
            .tavIniPath = installation.tavIni, .programFile = QOR_TAV_PROGRAM, .registry = &registry});
        EXPECT_TRUE(Window().Initialize());
        Window().resize(1024, 768);
        Window().show();
        QApplication::processEvents();
    }
    ~Program() {
        EXPECT_EQ(childFaults, std::vector<std::string>{});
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
        // The MDI children are shown for real: the program's show filter prepared them.
        for (QMdiSubWindow* sub : Window().MdiArea()->subWindowList())
            if (QWidget* form = sub->widget())
                for (std::string& fault : OpeningFaults(*form, form->metaObject()->className()))
                    childFaults.push_back(std::move(fault));
    }
    std::vector<std::string> childFaults;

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

inline std::int64_t Count(const std::string& sql) {
    db::Query q("TAV_WORK", sql);
    q.Open();
    return q.Fields(0).AsInteger();
}

// The type shown for a slot on the modules page.
inline std::string SlotType(cabinet::TfmMainCabCfg& form, int slot) {
    for (int r = 0; r < form.gdHardware->rowCount(); ++r)
        if (form.gdHardware->item(r, 1)->text().toInt() == slot)
            return form.gdHardware->item(r, 2)->text().toStdString();
    return "<no slot " + std::to_string(slot) + ">";
}

// The user picks an entry of a combo box: its text, or the code a described entry stands for.
inline void ChooseFrom(QComboBox& combo, const std::string& text) {
    int index = combo.findText(QString::fromStdString(text));
    if (index < 0) index = combo.findData(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text << " is not offered";
    combo.setCurrentIndex(index);
    emit combo.activated(index);
    QApplication::processEvents();
}

// The user types the path of a serial device into a port list and finishes the entry.
inline void TypePort(QComboBox& ports, const std::string& device) {
    ASSERT_NE(ports.lineEdit(), nullptr) << ports.objectName().toStdString() << " takes no typed port";
    ports.lineEdit()->setText(QString::fromStdString(device));
    emit ports.lineEdit()->editingFinished();
    QApplication::processEvents();
}

inline void SelectSlot(cabinet::TfmMainCabCfg& form, int slot) {
    for (int r = 0; r < form.gdHardware->rowCount(); ++r)
        if (form.gdHardware->item(r, 1)->text().toInt() == slot) return form.gdHardware->setCurrentCell(r, 2);
    ADD_FAILURE() << "no row for slot " << slot;
}

// The entry of a popup choice list.
inline void PickChoice(QMenu* menu, const std::string& text) {
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions())
        if (a->text().toStdString() == text) return a->trigger();
    FAIL() << "no choice " << text;
}

// A valid serial number: nine digits and their check digit.
inline std::string Serial(int n) {
    const std::string nine = "12000000" + std::to_string(n);
    return nine + std::to_string(loopdevices::SerialCheckDigit(nine + "0"));
}

// The user selects the slot's row, picks the type from the module combo and types the module's label.
inline void Place(cabinet::TfmMainCabCfg& form, int slot, const std::string& type, const std::string& label) {
    SelectSlot(form, slot);
    ChooseFrom(*form.cbDOVType, type);
    const int row = form.gdHardware->currentRow();
    ASSERT_NE(form.gdHardware->item(row, 3), nullptr);
    form.gdHardware->item(row, 3)->setText(QString::fromStdString(label));
}

// The access controller's window, from the settings button of its slot: a card reader on its first
// device (address 100) and a keypad display on its second (200).
inline void AddReaderAndKeypad(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& cabinets, int slot) {
    SelectSlot(cabinets, slot);
    prompt.ExpectModal("TfmVrinConfig", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
        auto pick = [&d](int device, int type) {
            d.SelectDevice(device);
            const int index = d.lcbDeviceType->findData(type);
            EXPECT_GE(index, 0) << type;
            d.lcbDeviceType->setCurrentIndex(index);
            emit d.lcbDeviceType->activated(index);
        };
        pick(1, cabinet::kKelVyro);
        pick(2, cabinet::kKelPlavex);
        d.bnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets.btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
}

// The new project's password typed again where the program asks for it.
inline void ExpectPasswordRepeated(ui::ScriptedPrompt& prompt, const std::string& password) {
    prompt.ExpectModal("TProjectPWDlg", [password](ui::IModalForm& f) {
        auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
        d.eMultiMeaningEdit->setText(QString::fromStdString(password));
        d.btbnOK->click();
        return ModalResult::OK;
    });
}

// New project `name` with the password typed twice; it opens the project parameters window.
inline void NewProject(ui::ScriptedPrompt& prompt, Program& p, const std::string& name,
                       const std::string& password) {
    prompt.ExpectModal("TfmNewProject", [name, password](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
        d.ebProjectName->setText(QString::fromStdString(name));
        d.ebPassword->setText(QString::fromStdString(password));
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    ExpectPasswordRepeated(prompt, password);
    p.Pick("New1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    ASSERT_NE(p.Child<workspace::TfmProjectParameters>(), nullptr);
}

// Configure > Company: the companies `names` added, each with its label, and the list kept.
inline void AddCompanies(ui::ScriptedPrompt& prompt, Program& p, const std::vector<std::string>& names) {
    prompt.ExpectModal("TdlgMainCompany", [&prompt, names](ui::IModalForm& form) {
        auto& list = dynamic_cast<cabinet::TdlgMainCompany&>(form);
        for (const std::string& name : names) {
            prompt.ExpectModal("TdlgCompanyProperties", [name](ui::IModalForm& f) {
                auto& d = dynamic_cast<cabinet::TdlgCompanyProperties&>(f);
                d.Label()->setText(QString::fromStdString(name));
                return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
            });
            list.Insert();
        }
        return list.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    p.Pick("miCompanies");
    prompt.VerifyDone();
}

// Fields another program gives a table of a saved version beside the program's own, named after SQL's
// words and functions, or so as to disguise a message that lists them (a line break that starts a line of
// its own, a right-to-left override), each with a value in every row: name, declared type, value, and the
// name as a message shows it.
inline const std::vector<std::array<const char*, 4>> kSendersFields = {
    {"CHECK", "SHORT INTEGER", "7", "CHECK"},
    {"WHERE", "ALPHA TEXT(20)", "'x'", "WHERE"},
    {"LENGTH", "LONG INTEGER", "100000000", "LENGTH"},
    {"HEX", "MEMO TEXT(1)", "'h'", "HEX"},
    {"ZEROBLOB", "BYTES BLOB(4)", "x'00'", "ZEROBLOB"},
    {"MIN", "LOGICAL INTEGER", "1", "MIN"},
    {"Label\r\nOBJECT.DB: none", "SHORT INTEGER", "1", "Label\\r\\nOBJECT.DB: none"},
    {"Note\xE2\x80\xAEtxt.exe", "ALPHA TEXT(8)", "'n'", "Note\\u202Etxt.exe"}};
// Gives table `table` of `file` the sender's fields.
inline void AddSendersFields(const fsys::path& file, const std::string& table) {
    std::string sql;
    for (const auto& [name, type, value, shown] : kSendersFields)
        sql += "ALTER TABLE \"" + table + "\" ADD COLUMN \"" + name + "\" " + type + "; UPDATE \"" + table +
               "\" SET \"" + name + "\" = " + value + "; ";
    ExecOutside(file, sql);
}
// The sender's fields as a message of the program lists a table's dropped fields.
inline std::string SendersFieldList() {
    std::string list;
    for (const auto& field : kSendersFields)
        list += (list.empty() ? "\"" : ", \"") + std::string(field[3]) + "\"";
    return list;
}

// Makes the parameters of a saved version those of an older release (03.40.00) that repeat their key: the
// table is made again without its key, as that release's file could be, holding its row twice.
inline void PlantRepeatedParametersKey(const fsys::path& version) {
    db::Session::Default().ReleaseIdleFiles(version);
    const fsys::path file = fs::ResolveNoCase(version, "PV_PROJ.DB");
    const db::TableDef layout = db::ReadLayout(file);
    std::string fields;
    for (const db::FieldDef& f : layout.fields)
        fields += (fields.empty() ? "" : ", ") + db::QuoteIdent(f.name) + " " + db::DeclaredType(f);
    ExecOutside(
        file,
        "UPDATE \"PV_PROJ\" SET \"DB Version Number\" = '03.40.00'; ALTER TABLE \"PV_PROJ\" RENAME TO "
        "\"SENT\"; CREATE TABLE \"PV_PROJ\" (" +
            fields +
            "); INSERT INTO \"PV_PROJ\" SELECT * FROM \"SENT\"; INSERT INTO \"PV_PROJ\" SELECT * FROM "
            "\"SENT\"; DROP TABLE \"SENT\"");
}

// The older project's conversion window run to its end; `status` takes what it said, and it is closed with
// OK when it offers one.
inline void ExpectProjectConversion(ui::ScriptedPrompt& prompt, std::string& status) {
    prompt.ExpectModal("TfmProjectConversion", [&status](ui::IModalForm& f) {
        auto& w = dynamic_cast<workspace::ProjectConversionForm&>(f);
        w.TimerTimer();
        status = w.Status()->toPlainText().toStdString();
        return w.OkButton()->text() == "OK" ? ModalResult::OK : ModalResult::Cancel;
    });
}

// Project > Open of the version the dialog shows with `password`, "Verify project and repair" ticked when
// `verify`, then the messages `expect` sets up; the verify window, when one runs, is closed once its checks
// are done. Its log.
inline std::string OpenVerifying(ui::ScriptedPrompt& prompt, Program& p, const std::string& password,
                                 bool verify, const std::function<void()>& expect = {}) {
    prompt.ExpectModal("TfmOpenDeleteProject", [password, verify](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
        d.EditBoxUserPassword->setText(QString::fromStdString(password));
        if (verify) d.cbRepairData->setChecked(true);
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    if (expect) expect();
    std::string log;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<workspace::ProjectVerifyForm*>(w))
                if (form->CloseButton()->isEnabled()) {
                    log = form->Log()->toPlainText().toStdString();
                    form->CloseButton()->click();
                }
    });
    user.start(5);
    p.Pick("Open1");
    user.stop();
    prompt.VerifyDone();
    return log;
}

// Project > Export of the version the window selects into `directory`, `password` proven since the archive
// carries it; the archive, empty when none was written.
inline fsys::path ExportVersion(ui::ScriptedPrompt& prompt, Program& p, const fsys::path& directory,
                                const std::string& password) {
    prompt.ExpectModal("TTavExportScreen", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TTavExportScreen&>(f);
        d.DestDir->setText(QString::fromStdString(directory.string()));
        d.OKBtn->click();
        EXPECT_EQ(d.StatusMessage->text().toStdString(), "Project exported successfully");
        return static_cast<ModalResult>(d.result());
    });
    prompt.AnswerInput(password);
    prompt.ExpectMessageContaining("has been exported successfully.");
    p.Pick("miExport");
    prompt.VerifyDone();
    for (const auto& e : fsys::directory_iterator(directory))
        if (e.path().extension() == ".TAV") return e.path();
    return {};
}

// The import's password dialog, answered with the text.
inline void AnswerPasswordDialog(ui::ScriptedPrompt& prompt, const std::string& password) {
    prompt.ExpectModal("TPasswordDlg", [password](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TPasswordDlg&>(f);
        d.Password->setText(QString::fromStdString(password));
        d.OKBtn->click();
        return static_cast<ModalResult>(d.result());
    });
}

// The import window with the archive chosen and the imported version to be opened.
inline void ExpectImportOf(ui::ScriptedPrompt& prompt, const fsys::path& archive) {
    prompt.ExpectModal("TTavImportScreen", [archive](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TTavImportScreen&>(f);
        d.ImportFile->setText(QString::fromStdString(archive.string()));
        if (!d.cbAutoOpenProject->isChecked()) d.cbAutoOpenProject->click();
        d.OKBtn->click();
        return static_cast<ModalResult>(d.result());
    });
}

// Project > Save of the open version, described.
inline void SaveDescribed(ui::ScriptedPrompt& prompt, Program& p, const std::string& description) {
    prompt.ExpectModal("TfmSaveProject", [description](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
        d.moDescription->setPlainText(QString::fromStdString(description));
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("Save1");
    prompt.VerifyDone();
}

// Project > Save As of the open version as 01.<minor>.00, described.
inline void SaveAsMinorVersion(ui::ScriptedPrompt& prompt, Program& p, const std::string& description,
                               int minor) {
    prompt.ExpectModal("TfmSaveAs", [description, minor](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
        d.SpinEdit2->SetValue(minor);
        d.moDescription->setPlainText(QString::fromStdString(description));
        d.btnOk->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("SaveAs1");
    prompt.VerifyDone();
    ASSERT_EQ(p.Logic().Settings().VersionNumber(),
              (minor < 10 ? "01.0" : "01.") + std::to_string(minor) + ".00");
}
// Project > Save As of the open version 01.00.00 as 01.01.00, described.
inline void SaveAsNextVersion(ui::ScriptedPrompt& prompt, Program& p, const std::string& description) {
    SaveAsMinorVersion(prompt, p, description, 1);
}

// A market whose cabinets take every module type of the catalogue: the Vun loop controllers are offered
// only in the markets of device bit 3.
inline constexpr const char* kVunMarket = "European";

// In the project parameters window: `market` chosen (when it is not the one shown) and the change confirmed.
inline void ChooseMarket(ui::ScriptedPrompt& prompt, workspace::TfmProjectParameters& parameters,
                         const std::string& market) {
    if (parameters.cbMarketPlace->currentText().toStdString() == market) return;
    ChooseFrom(*parameters.cbMarketPlace, market);
    prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                   ModalResult::Yes);
}

// The parameters window of a new project taken with OK, in `market` when one is named.
inline void AcceptParameters(ui::ScriptedPrompt& prompt, Program& p, const std::string& market = {}) {
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    if (!market.empty()) ChooseMarket(prompt, *parameters, market);
    parameters->btnOk->click();
    Settle();
}

// A new project `name` whose parameters are taken as they come (in `market` when one is named), its first
// cabinet made a Q-CAB14 with a Q-CHAS7 on its first rail: the cabinet window on its modules page, or null
// when it did not open.
inline cabinet::TfmMainCabCfg* NewProjectModulesPage(ui::ScriptedPrompt& prompt, Program& p,
                                                     const std::string& name, const std::string& password,
                                                     const std::string& market = {}) {
    NewProject(prompt, p, name, password);
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    if (parameters == nullptr) return nullptr;
    if (!market.empty()) ChooseMarket(prompt, *parameters, market);
    parameters->btnOk->click();
    Settle();
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    if (cabinets == nullptr) return nullptr;
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB14");
    ChooseFrom(*cabinets->cbRail[1], "Q-CHAS7");
    prompt.VerifyDone();
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    return cabinets;
}

// On the cabinets page of the cabinet window: cabinet `c` added after the last, a Q-CAB14 with `rail` on its
// first rail; the window left on the modules page with the new cabinet chosen.
inline void AddCabinet(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& cabinets, int c,
                       const std::string& rail = "Q-CHAS7") {
    cabinets.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets.btnAdd->click();
    ASSERT_EQ(cabinets.dbgdCabinet->rowCount(), c);
    cabinets.dbgdCabinet->setCurrentCell(c - 1, 1);
    ASSERT_EQ(cabinets.SelectedCabinet(), c);
    ChooseFrom(*cabinets.cbCabTypes_N, "Q-CAB14");
    ChooseFrom(*cabinets.cbRail[1], rail);
    prompt.VerifyDone();
    cabinets.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
}

// On the cabinets page of the cabinet window: cabinet `c` chosen and deleted, the question answered OK.
inline void DeleteCabinet(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& cabinets, int c) {
    cabinets.nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets.dbgdCabinet->setCurrentCell(c - 1, 1);
    ASSERT_EQ(cabinets.SelectedCabinet(), c);
    prompt.ExpectMessage("Delete cabinet number " + std::to_string(c) + "?", ui::ModalResult::OK);
    cabinets.btnDelete->click();
    Settle();
    prompt.VerifyDone();
}

// The cabinet window of a new project `name` on its modules page, with the modules of `placed` (slot, type)
// chosen in the first cabinet's module lists; a project with a Vun controller is of a market of that
// family. Null when a window did not open.
inline cabinet::TfmMainCabCfg* NewProjectWithModules(ui::ScriptedPrompt& prompt, Program& p,
                                                     const std::string& name, const std::string& password,
                                                     const std::vector<std::pair<int, std::string>>& placed) {
    NewProject(prompt, p, name, password);
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    if (!parameters) return nullptr;
    if (std::any_of(placed.begin(), placed.end(),
                    [](const auto& module) { return core::moduletype::IsVun(module.second); }))
        ChooseMarket(prompt, *parameters, kVunMarket);
    parameters->btnOk->click();
    Settle();
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    if (!cabinets) return nullptr;
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    for (const auto& [slot, type] : placed) {
        SelectSlot(*cabinets, slot);
        ChooseFrom(*cabinets->cbDOVType, type);
    }
    prompt.VerifyDone();
    return cabinets;
}

// A new project `name` whose parameters are taken as they come (in `market` when one is named) and whose
// cabinet holds a two-loop Corvel controller in slot 4, as the user places it: the cabinet window on its
// modules page, or null when it did not open.
inline cabinet::TfmMainCabCfg* NewProjectWithLoops(ui::ScriptedPrompt& prompt, Program& p,
                                                   const std::string& name, const std::string& password,
                                                   const std::string& market = {}) {
    NewProject(prompt, p, name, password);
    AcceptParameters(prompt, p, market);
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    if (!cabinets) return nullptr;
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
    prompt.VerifyDone();
    return cabinets;
}

// The settings window of a slot's module, from the slot's settings button: `act` plays the user in the modal
// window `form` and says how it ended.
inline void WithModuleWindow(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& cabinets, int slot,
                             const char* form, std::function<ModalResult(ui::IModalForm&)> act) {
    SelectSlot(cabinets, slot);
    prompt.ExpectModal(form, std::move(act));
    cabinets.btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
}

// The loop controller's editor of a slot, from the slot's settings button: a modal window, shown on its
// detectors page while `act` plays the user in it, then closed.
inline void WithDetectors(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& cabinets, int slot,
                          const std::function<void(loopdevices::TfmLPCCfg&)>& act) {
    SelectSlot(cabinets, slot);
    prompt.ExpectModal("TfmLPCCfg", [&act](ui::IModalForm& f) {
        auto& loops = dynamic_cast<loopdevices::TfmLPCCfg&>(f);
        loops.show();
        loops.ShowPage(1);
        act(loops);
        loops.btnClose->click();
        return ModalResult::OK;
    });
    cabinets.btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
}

// Add on the detectors page, answered: `count` detectors of `model` on the first loop.
inline void AddDetectors(ui::ScriptedPrompt& prompt, loopdevices::TfmLPCCfg& loops, int count,
                         const std::string& model) {
    prompt.ExpectModal("TAddSensors", [count, model](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
        d.seQuantity->SetValue(count);
        d.CellClick(1, 2);
        PickChoice(d.choiceMenu, model);
        d.btnOK->click();
        return d.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
    });
    loops.btnAdd->click();
    prompt.VerifyDone();
}

// A second of 8 kHz 16-bit mono tone as the bytes of a WAV file.
inline std::vector<std::uint8_t> ToneWave() {
    std::vector<std::uint8_t> wav;
    auto put = [&wav](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const std::uint32_t samples = 8000;
    wav = {'R', 'I', 'F', 'F'};
    put(36 + samples * 2, 4);
    for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<std::uint8_t>(c));
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    for (char c : std::string("data")) wav.push_back(static_cast<std::uint8_t>(c));
    put(samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i) put(static_cast<std::uint16_t>(i % 16 < 8 ? 6000 : -6000), 2);
    return wav;
}

// A question of the program's message dialog: its text contains `part`; the user presses `caption`.
inline void ExpectMessageBox(ui::ScriptedPrompt& prompt, std::string part, std::string caption) {
    prompt.ExpectModal("TfMsgDlg", [part, caption](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
        EXPECT_NE(dlg.Text().find(part), std::string::npos) << dlg.Text();
        dlg.LayOut();
        for (QPushButton* b : dlg.Buttons())
            if (b->text().toStdString() == caption) b->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
}

// The compile window run to its end; the questions it asks on the way are the caller's to expect.
inline void ExpectCompileRun(ui::ScriptedPrompt& prompt) {
    prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        form.Timer1Timer();
        return static_cast<ui::ModalResult>(form.result());
    });
}

// The compile window run to its end, the correlation warnings (when the project has some) not looked at
// and no database built.
inline void ExpectCompileWindow(ui::ScriptedPrompt& prompt, bool correlationWarnings = true) {
    ExpectCompileRun(prompt);
    if (correlationWarnings) ExpectMessageBox(prompt, "Input/Output Correlation Warnings were found.", "&No");
    ExpectMessageBox(prompt, "Rule Compilation has completed successfully!", "&No");
}

// The conversion window of a build run to its end; `status` receives its last status line.
inline void ExpectConversionWindow(ui::ScriptedPrompt& prompt, std::string& status) {
    prompt.ExpectModal("TfmConversionProgress", [&status](ui::IModalForm& f) {
        auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
        w.show();
        w.KickOffTimerTimer();
        status = w.Status()->text().toStdString();
        w.DoneButton()->click();
        return static_cast<ui::ModalResult>(w.result());
    });
}

// Build > All Databases run through its conversion window: the window's last status line.
inline std::string BuildEveryDatabase(ui::ScriptedPrompt& prompt, Program& p) {
    std::string status;
    ExpectConversionWindow(prompt, status);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    return status;
}

// Edit Rules: the rules typed in the rules editor it opens, kept with OK.
inline void TypeRules(ui::ScriptedPrompt& prompt, Program& p, const std::string& rules) {
    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText(QString::fromStdString(rules));
    editor->btnOK->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(p.Child<rules::TfmRulesEditor>(), nullptr);
}

// Edit Rules with `rules` typed in, then Rules > Compile of a project whose checks find nothing, to its end.
inline void TypeAndCompileRules(ui::ScriptedPrompt& prompt, Program& p, const std::string& rules) {
    TypeRules(prompt, p, rules);
    ExpectCompileWindow(prompt, false);
    p.Pick("Compile1");
    prompt.VerifyDone();
}

// Rules typed and compiled to their end (the pre-compile checks' warnings gone past, no database built by
// the compile), then Build > All Databases run to its end.
inline void CompileAndBuildEveryDatabase(ui::ScriptedPrompt& prompt, Program& p, const std::string& rules,
                                         bool correlationWarnings = true) {
    TypeRules(prompt, p, rules);
    prompt.ExpectMessageContaining("0 error messages found.", ui::ModalResult::Yes);
    ExpectCompileWindow(prompt, correlationWarnings);
    p.Pick("Compile1");
    prompt.VerifyDone();
    EXPECT_EQ(BuildEveryDatabase(prompt, p), "Conversion Complete");
}

// The clock check at the end of a session finds the CPU's clock, never set, out of step: the user sets it.
inline void ExpectClockSet(ui::ScriptedPrompt& prompt) {
    prompt.ExpectModal("TfmTimeDateSync", [](ui::IModalForm& t) {
        dynamic_cast<comms::TfmTimeDateSync&>(t).SynchronizeButton()->click();
        return ui::ModalResult::OK;
    });
}

// The task list's marks for a fresh installation, which holds no module code: the network mode (it reaches
// every module through the cabinet's CPU), every module's versions asked, and every database the build
// made downloaded.
inline void MarkVersionsAndDatabases(comms::TfmXCPUI& list) {
    list.Network()->click();
    list.BulkButton(comms::BulkAction::AllVersionRequest)->click();
    list.CheckOnly(list.DataTypeBox(2));
    ASSERT_EQ(list.DataTypeBox(2)->text().toStdString(), "Database");
    list.BulkButton(comms::BulkAction::AllDownload)->click();
    Settle();
}

// Every other window the program shows by itself (a search box, a tool window, a dialog it shows without
// asking the user to answer it) looked at once it has shown, when the program's show filter has prepared
// it and the window system has activated it.
class ShownWindowWatcher final : public QObject {
  public:
    explicit ShownWindowWatcher(LookingPrompt& looking) : looking_(looking) {
        test::QtApp().installEventFilter(this);
    }
    ~ShownWindowWatcher() override { test::QtApp().removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        if (!w->isWindow() || qobject_cast<QMainWindow*>(w) || qobject_cast<QMenu*>(w) ||
            (type != Qt::Dialog && type != Qt::Window && type != Qt::Tool && type != Qt::Sheet))
            return false;
        if (looking_.looked.count(w) || !seen_.insert(w).second) return false;
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(w)] {
            if (!window || !window->isVisible() || looking_.looked.count(window)) return;
            for (std::string& fault : OpeningFaults(*window, window->metaObject()->className()))
                looking_.faults.push_back(std::move(fault));
        });
        return false;
    }

  private:
    LookingPrompt& looking_;
    std::set<const QWidget*> seen_;
};

// A test of the whole program: its subsystems registered as the program registers them, the user scripted,
// and every window looked at as it opens: modal ones before the user answers them, the others once shown.
class ProgramTest : public ::testing::Test {
  protected:
    ProgramTest() {
        test::QtApp();
        RegisterProgram(core::SubsystemRegistry::Program());
    }
    ~ProgramTest() override {
        core::SubsystemRegistry::Program().Clear();
        CheckWhatTheUserSaw();
    }

    // `road` walked in a process of its own, started afresh from the test program, which then ends as the
    // program's main ends once the user has closed its window (Project > Exit, or the window's close): the
    // road's program object destroyed when `road` returns, then the application object, then the process's
    // exit handlers, those of the companion libraries the program loaded among them. The test passes when
    // that process exits with status 0: the road passed, and nothing on the way out ended it otherwise.
    template <class Road>
    void RoadEndsAsMainEnds(Road road) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(EndAsMainEnds(road), ::testing::ExitedWithCode(0), "");
    }

    log::CaptureSink logged;
    // Log entries holding one of these the test has seen the user told of (the log keeps the details, such
    // as paths, that the message leaves out).
    std::vector<std::string> alsoShown;
    ui::ScriptedPrompt prompt;
    LookingPrompt looking{prompt};
    ui::ScopedPrompt scoped{looking};
    ShownWindowWatcher watcher{looking};

  private:
    template <class Road>
    [[noreturn]] void EndAsMainEnds(Road& road) {
        road();
        delete QCoreApplication::instance();
        CheckWhatTheUserSaw();
        for (const std::string& why : db::TakeRecordedRefusals())
            ADD_FAILURE() << "the engine refused a write of a shared table during this road: " << why;
        // What failed is told where the test program that waits for this process shows it.
        const ::testing::TestResult& result =
            *::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (part.failed())
                std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?",
                             part.line_number(), part.message());
        }
        std::fflush(nullptr);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }

    void CheckWhatTheUserSaw() {
        if (prompt.Failure().size()) ADD_FAILURE() << prompt.Failure();
        EXPECT_EQ(looking.faults, std::vector<std::string>{});
        // Whatever went wrong was the user's to see: nothing of warning weight went only to the log.
        std::vector<std::string> unseen;
        for (const auto& e : logged.Entries()) {
            if (e.level != log::Level::kError && e.level != log::Level::kWarning) continue;
            bool told = false;
            for (const std::string& fragment : alsoShown)
                told = told || e.text.find(fragment) != std::string::npos;
            if (!told) unseen.push_back(e.text);
        }
        EXPECT_EQ(unseen, std::vector<std::string>{});
    }
};

}  // namespace qor::apps::road
