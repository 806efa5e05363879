// The reports road of the whole program: a project made through its windows (a cabinet with a Corvel loop
// controller and two labelled detectors), rules typed in the rules editor and compiled by the program,
// then the reports opened from the Reports menu as a user opens them: the input/output correlation of
// every input object, previewed and saved from its preview as PDF, text and CSV; the object report of the
// cabinet; and the building-inspection file from the Options menu. Then every entry of the Reports menu on
// a compiled project of every family (groups and a partition made in the objects window, a queue mark of
// a member clicked), each preview with rows, and the worksheet's barcodes scanned into Tools > Barcode
// Entry Tool through the keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/DialerForms.h"
#include "comms/forms/LoopStatusForm.h"
#include "core/BandedReportExport.h"
#include "core/ProjectData.h"
#include "core/controls/BandedReportPrinter.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "objects/ObjectGrid.h"
#include "objects/ObjectTables.h"
#include "objects/forms/GroupPagesForm.h"
#include "objects/forms/MsgAnnunciationForms.h"
#include "objects/forms/ObjectCfgForm.h"
#include "paneldb/forms/ModulePickerForm.h"
#include "reports/ObjectReports.h"
#include "reports/ReportFrame.h"
#include "reports/SerialNumberEntry.h"
#include "reports/forms/CorrelationForms.h"
#include "reports/forms/CriteriaForms.h"
#include "reports/forms/LoopDeviceForms.h"
#include "reports/forms/ReportPages.h"
#include "reports/forms/ReportPreview.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/TempDir.h"
#include "workspace/MainMenu.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

using namespace road;

// A system input of the project's own pseudo points (cabinet 255) and a detector, each driving an output.
constexpr const char* kReportRules =
    "[R1] SYSTEMRESET: SILENCE;\n"
    "[R2] ALARM SMOKE 'SMOKE_1': DISABLE GENSMOKE 'SMOKE_2';\n";

std::string SavedBytes(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> SavedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The column headings a report's preview prints cut short, whichever of the program's two kinds of report
// it shows (the banded reports of the message-annunciation routing and the allocation measured at a
// printer's resolution); none for another window.
std::vector<std::string> CutHeadings(ui::IModalForm& form) {
    if (auto* preview = dynamic_cast<reports::TReportPreview*>(&form))
        return reports::TReportPages(preview->Document()).CutHeadings();
    if (auto* preview = dynamic_cast<core::TReportPreview*>(&form))
        return core::CutHeadings(preview->Report(), 1200);
    return {};
}

// The user of the reports road: every criteria window answered with its OK (every input picked, every
// group kind ticked, every dialer ticked) and left, each preview looked at and closed. Questions and
// messages go to the scripted user behind, who refuses what the test does not expect.
class ReportUser final : public ForwardingPrompt {
  public:
    explicit ReportUser(ui::IPrompt& inner) : ForwardingPrompt(inner), inner_(inner) {}
    ModalResult RunModal(ui::IModalForm& form) override {
        auto* window = dynamic_cast<QWidget*>(&form);
        if (!window) return inner_.RunModal(form);
        for (std::string& fault : test::OpenedWindowFaults(*window, form.FormName()))
            faults.push_back(std::move(fault));
        opened.push_back(form.FormName());
        for (const std::string& heading : CutHeadings(form))
            faults.push_back(form.FormName() + ": the heading \"" + heading + "\" prints cut short");
        if (auto* preview = dynamic_cast<reports::TReportPreview*>(&form)) {
            documents.push_back(preview->Document());
            previews.push_back({preview->Document().title, preview->Document().Rows()});
            return ModalResult::Cancel;
        }
        if (auto* preview = dynamic_cast<core::TReportPreview*>(&form)) {
            Shown shown{preview->Report().title, {}};
            for (const auto& line : preview->Report().lines)
                if (line.kind == core::ReportLineKind::Detail) shown.rows.push_back(line.cells);
            previews.push_back(std::move(shown));
            return ModalResult::Cancel;
        }
        if (auto* annunciation = dynamic_cast<objects::TfmCrit_AnnunciatorCorrelate*>(&form)) {
            annunciation->PickAll(true);
        } else if (auto* correlate = dynamic_cast<reports::TfmCritCorrelate*>(&form)) {
            correlate->SetAllPicks(true);
            for (QCheckBox* type : {correlate->Trouble(), correlate->Active(), correlate->Other()})
                type->setChecked(true);
        } else if (auto* label = dynamic_cast<reports::TfmCritLabel*>(&form)) {
            // The label of a detector the rules use, typed.
            QTest::keyClicks(label->Label(), "SMOKE_1");
        } else if (auto* logic = dynamic_cast<reports::TfmCritLogic*>(&form)) {
            logic->CheckAllButton()->click();
        } else if (auto* picker = dynamic_cast<paneldb::TfmModulePicker*>(&form)) {
            picker->btnCheck1Click();
            picker->ConvertButton()->click();
            QApplication::processEvents();
            return static_cast<ModalResult>(picker->result());
        }
        QAbstractButton* ok = Button(*window, "OK");
        if (!ok) {
            faults.push_back(form.FormName() + " has no OK");
            return ModalResult::Cancel;
        }
        ok->click();
        QApplication::processEvents();
        // A criteria window stays open after its preview for the next choice: the user leaves it.
        if (window->isVisible()) {
            QAbstractButton* leave = Button(*window, "Cancel");
            if (!leave) leave = Button(*window, "Close");
            if (leave) leave->click();
        }
        auto* dialog = qobject_cast<QDialog*>(window);
        return dialog ? static_cast<ModalResult>(dialog->result()) : ModalResult::OK;
    }

    // A preview as the user saw it: its title and the texts of its rows.
    struct Shown {
        std::string title;
        std::vector<std::vector<std::string>> rows;
    };
    std::vector<std::string> opened;
    std::vector<Shown> previews;
    std::vector<reports::ReportDocument> documents;  // the previews of the reports' own window
    std::vector<std::string> faults;

  private:
    static QAbstractButton* Button(QWidget& window, const QString& caption) {
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
            if (!b->isHidden() && b->isEnabled() &&
                b->text().remove('&').compare(caption, Qt::CaseInsensitive) == 0)
                return b;
        return nullptr;
    }
    ui::IPrompt& inner_;
};

// The entries of a menu of the main window and of its submenus, in menu order.
std::vector<std::string> MenuCommands(std::string_view menu) {
    std::vector<std::string> entries;
    for (const workspace::MenuEntry& e : workspace::MainMenuEntries()) {
        if (e.parent != menu) continue;
        if (e.isMenu)
            for (std::string& inner : MenuCommands(e.name)) entries.push_back(std::move(inner));
        else
            entries.emplace_back(e.name);
    }
    return entries;
}

class ReportsRoadTest : public ProgramTest {
  protected:
    // The project of this road, made through the windows and compiled by Rules > Compile.
    void MakeCompiledProject(Program& p) {
        NewProject(prompt, p, "REPORTS", "Reports1");
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
        prompt.VerifyDone();
        WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& editor) {
            auto* loops = &editor;
            // The second detector is left without a serial number.
            AddLabelledDetectors(prompt, *loops, "CRVA-PS", {{"SMOKE_1", Serial(1)}, {"SMOKE_2", ""}});
        });
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();

        p.Pick("EditRule1");
        auto* editor = p.Child<rules::TfmRulesEditor>();
        ASSERT_NE(editor, nullptr);
        editor->Memo1->setPlainText(kReportRules);
        editor->btnOK->click();
        Settle();

        CompileRules(prompt, p);
        ASSERT_GT(Count("SELECT COUNT(*) FROM \"RULE_IN.DB\" WHERE \"Cabinet Number\" = 255"), 0)
            << "the system input is one of the project's pseudo points";
    }
};

// A project with a loop controller of every family, each holding labelled devices, an access controller
// with a card reader and a keypad display, a dialer, a zone card and an amplifier, made through the windows,
// its rules typed and compiled.
void MakeEveryFamilyProject(ui::ScriptedPrompt& prompt, Program& p) {
    NewProject(prompt, p, "EVERYREP", "Reports1");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    // A market whose modules include the Vun controllers.
    ChooseFrom(*parameters->cbMarketPlace, "European");
    prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                   ModalResult::Yes);
    parameters->btnOk->click();
    Settle();
    prompt.VerifyDone();

    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnAdd->click();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
    cabinets->dbgdCabinet->setCurrentCell(1, 1);
    ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB14");
    ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
    prompt.VerifyDone();

    // Cabinet 1: the loop controllers of every family.
    ShowCabinet(*cabinets, 0);
    Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
    Place(*cabinets, 6, "Q-TOLK", "ANALOG_1");
    Place(*cabinets, 7, "Q-VUNS", "VUN_1");
    prompt.VerifyDone();
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& editor) {
        AddLabelledDetectors(prompt, editor, "CRVA-PS", {{"SMOKE_1", Serial(1)}, {"SMOKE_2", ""}});
        // A duct detector, whose model has a sensitivity of its own.
        AddDetectors(prompt, editor, 1, "CRVA-SD");
        ASSERT_EQ(editor.Grid(1)->rowCount(), 4);
        editor.Grid(1)->SetCell(editor.Column(1, "Label Text"), 3, "DUCT_1");
    });
    // The analog addressable controller: a sensor of the first model offered, labelled.
    SelectSlot(*cabinets, 6);
    prompt.ExpectModal("TfmVelsor", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmVelsor&>(f);
        d.show();
        const auto grid = loopdevices::TolkGrid::Sensors;
        d.ShowPage(1);
        d.SelectCell(grid, 1, loopdevices::tolkcol::kModel);
        QComboBox* models = d.CellList(grid);
        EXPECT_NE(models, nullptr);
        if (models)
            for (int i = 0; i < models->count(); ++i)
                if (!models->itemText(i).trimmed().isEmpty()) {
                    d.ChooseInCell(grid, models->itemText(i).toStdString());
                    break;
                }
        d.TypeLabel(grid, 1, "ANALOG_SMOKE");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    // The Vun controller: a device of the first model offered, labelled.
    SelectSlot(*cabinets, 7);
    prompt.ExpectModal("TfmVunSensor", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmVunSensor&>(f);
        d.show();
        d.ShowPage(1);
        d.SelectCell(1, 1, 3);
        ChooseFirstOfferedVunModel(d);
        d.SelectCell(1, 1, 2);
        d.TypeLabel(1, "VUN_DEVICE");
        d.btbnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();

    // Cabinet 2: the dialer, the access controller, the zone card and an amplifier beside the audio unit.
    ShowCabinet(*cabinets, 1);
    Place(*cabinets, 6, "Q-PARLONPV", "DIALER_1");
    Place(*cabinets, 4, "Q-KEL", "ACCESS_1");
    Place(*cabinets, 5, "Q-IDC8/4", "ZONES_1");
    Place(*cabinets, 11, "Q-ZA50", "AMP_1");
    prompt.VerifyDone();
    AddReaderAndKeypad(prompt, *cabinets, 4);
    // The dialer's window: a central station's receiver with its default messages, and an account at it.
    SelectSlot(*cabinets, 6);
    prompt.ExpectModal("TdlgMainParlon", [&](ui::IModalForm& f) {
        auto& dialer = dynamic_cast<cabinet::TdlgMainParlon&>(f);
        AddCentralReceiver(prompt, dialer);
        prompt.ExpectModal("TdlgAccounttProperties", [](ui::IModalForm& a) {
            auto& account = dynamic_cast<cabinet::TdlgAccounttProperties&>(a);
            account.Label()->setText("ACCOUNT_1");
            account.Number()->setText("1234");
            return account.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        dialer.AccountPage()->Insert();
        EXPECT_EQ(dialer.AccountPage()->Grid()->rowCount(), 1);
        return dialer.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    // Configure > Objects: an AND group of the first detector, picked on the objects page. A click on
    // each queue mark of the member leaves the mark showing what is stored, refused or not.
    p.Pick("Groups");
    auto* objects = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(objects, nullptr);
    objects->resize(1000, 700);
    QAbstractItemModel& model = *objects->grdObjects->model();
    const int labelColumn = static_cast<int>(objects::ObjectColumn::LabelText);
    int smoke = -1;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, labelColumn).data().toString() == "SMOKE_1") smoke = row;
    ASSERT_GE(smoke, 0);
    objects->TogglePick(smoke);
    objects::TGroupPage* andPage = nullptr;
    for (int i = 0; i < objects->pcObjectConfiguration->count(); ++i)
        if (auto* page = qobject_cast<objects::TGroupPage*>(objects->pcObjectConfiguration->widget(i));
            page && page->Kind().code == objects::kAndCode) {
            objects->pcObjectConfiguration->setCurrentIndex(i);
            andPage = page;
        }
    ASSERT_NE(andPage, nullptr);
    Settle();
    andPage->btnNewGroup->click();
    andPage->btnAddDevices->click();
    Settle();
    ASSERT_EQ(andPage->grdMembers->rowCount(), 1);
    const std::uint8_t bits[] = {0, 8, 4, 2, 1, 16};
    // "Active Low Check All" from the member grid's menu first: no click below leaves the member without
    // a queue.
    andPage->QueueMenu(objects::TGroupMembers::QueueOp::Check, 5);
    for (int column : {4, 3, 2, 1}) {
        SCOPED_TRACE("queue column " + std::to_string(column));
        QTableWidget* grid = andPage->grdMembers;
        const QRect cell = grid->visualItemRect(grid->item(0, column));
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const int box = grid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + margin + box / 2, cell.center().y()));
        Settle();
        const std::uint8_t stored = andPage->MemberRows()[0].queueType.value_or(0);
        for (int c = 1; c <= 5; ++c)
            EXPECT_EQ(grid->item(0, c)->checkState() == Qt::Checked, (stored & bits[c]) != 0)
                << "column " << c;
        prompt.VerifyDone();
    }
    // A partition of the same detector: the access controller's devices stay outside every partition.
    for (int i = 0; i < objects->pcObjectConfiguration->count(); ++i)
        if (auto* page = qobject_cast<objects::TGroupPage*>(objects->pcObjectConfiguration->widget(i));
            page && page->Kind().code == objects::kPartitionCode) {
            objects->pcObjectConfiguration->setCurrentIndex(i);
            Settle();
            page->btnNewGroup->click();
            page->btnAddDevices->click();
            Settle();
            EXPECT_EQ(page->grdMembers->rowCount(), 1);
        }
    prompt.VerifyDone();
    objects->btnClose->click();
    Settle();
    prompt.VerifyDone();

    TypeRules(prompt, p, kReportRules);
    // The pre-compile checks warn of what a new project leaves unset (devices without messages): the
    // user goes on.
    prompt.ExpectMessageContaining("0 error messages found.", ModalResult::Yes);
    CompileRules(prompt, p);
}

// Every entry of the Reports menu opened as a user opens it, on a compiled project of every family: each
// shows its preview, and every preview has rows. The Cabinets report among them (its statement joins the
// library's lookup tables under many names).
TEST_F(ReportsRoadTest, EveryReportOfTheMenuOpensWithRowsOnACompiledProjectOfEveryFamily) {
    ProgramInstallation installation;
    Program p(installation);
    MakeEveryFamilyProject(prompt, p);
    if (HasFatalFailure()) return;

    ReportUser user(looking);
    auto scopedUser = std::make_unique<ui::ScopedPrompt>(user);
    const auto entries = MenuCommands(workspace::kReportsMenu);
    ASSERT_GE(entries.size(), 20u);
    std::map<std::string, std::vector<reports::ReportDocument>> seen;
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        user.previews.clear();
        user.documents.clear();
        p.Pick(entry.c_str());
        prompt.VerifyDone();
        EXPECT_FALSE(user.previews.empty()) << entry << " showed no preview";
        for (const auto& shown : user.previews)
            EXPECT_FALSE(shown.rows.empty()) << entry << ": " << shown.title << " has no rows";
        seen[entry] = user.documents;
    }
    EXPECT_EQ(user.faults, std::vector<std::string>{});
    scopedUser.reset();

    // Tools > Barcode Entry Tool: the worksheet's address barcodes scanned top to bottom through the
    // keyboard, each followed by the serial label stuck beside it; every serial lands on its device.
    std::vector<std::string> barcodes;
    ASSERT_EQ(seen["BarcodeWork"].size(), 1u);
    for (const auto& b : seen["BarcodeWork"][0].bands)
        for (const auto& c : b.cells)
            if (c.barcode) barcodes.push_back(c.text);
    ASSERT_EQ(barcodes.size(), 3u);
    prompt.ExpectModal("TfrmSeriaNoEntry", [&](ui::IModalForm& f) {
        auto& tool = dynamic_cast<reports::TfrmSeriaNoEntry&>(f);
        const std::size_t toldBefore = prompt.Notices().size();
        tool.show();
        QHeaderView* header = tool.List()->horizontalHeader();
        for (int c = 0; c < 4; ++c) EXPECT_GE(tool.List()->columnWidth(c), header->sectionSizeHint(c)) << c;
        for (std::size_t i = 0; i < barcodes.size(); ++i) {
            const std::string serial = Serial(static_cast<int>(i) + 4);
            std::vector<std::string> scans = {barcodes[i], serial};
            // A label scanned crooked first, its check digit read wrong, and the right one at once after
            // it: the refusal is told beside the field without a box, which would take the keys of the scan
            // after it.
            if (i == 0) scans.insert(scans.begin() + 1, "0100000017");
            for (const std::string& scan : scans) {
                QTest::keyClicks(tool.Entry(), QString::fromStdString(scan));
                QTest::keyClick(tool.Entry(), Qt::Key_Return);
            }
            EXPECT_EQ(tool.List()->currentRow(), static_cast<int>(i));
        }
        const std::vector<std::string> notices = prompt.Notices();
        EXPECT_EQ(std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(toldBefore),
                                           notices.end()),
                  std::vector<std::string>{reports::kBadCheckDigit});
        tool.OkButton()->click();
        return static_cast<ModalResult>(tool.result());
    });
    p.Pick("muBarcodeEntry");
    prompt.VerifyDone();
    db::Query serials("TAV_WORK",
                      "SELECT \"Serial Number\" FROM \"SENSOR.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot "
                      "Position\" = 4 ORDER BY \"Device Address\"");
    std::vector<std::string> stored;
    serials.OpenForEach([&] { stored.push_back(serials.Fields(0).AsString()); });
    EXPECT_EQ(stored, (std::vector<std::string>{Serial(4), Serial(5), Serial(6)}));

    // The object report: each object's logical address is its eight digits alone, apart from its message.
    ASSERT_FALSE(seen["Objects"].empty());
    for (const auto& d : seen["Objects"]) {
        const std::string text = reports::ExportText(d);
        for (const auto& row : d.Rows()) {
            ASSERT_GE(row.size(), 5u);
            EXPECT_EQ(row[0].size(), 8u) << row[0];
            EXPECT_EQ(row[0].find_first_not_of("0123456789"), std::string::npos) << row[0];
            // Saved as text, a blank stands between the address and what follows it.
            const std::size_t at = text.find(row[0]);
            ASSERT_NE(at, std::string::npos) << row[0];
            EXPECT_EQ(text[at + row[0].size()], ' ') << text.substr(at, 40);
        }
    }
    // The detectors/modules report: the duct detector's sensitivity, its description up to "Sens".
    bool duct = false;
    for (const auto& d : seen["DetectorsModules1"])
        for (const auto& row : d.Rows())
            if (row.size() > 4 && row[2].rfind("DUCT_1", 0) == 0) {
                duct = true;
                EXPECT_EQ(row[4].rfind("Least ", 0), 0u) << row[4];
            }
    EXPECT_TRUE(duct);

    // The cabinet report: a block for each cabinet, its network routing read from the routing table.
    ASSERT_EQ(seen["CabinetsReport"].size(), 1u);
    const auto cabinetRows = seen["CabinetsReport"][0].Rows();
    EXPECT_EQ(std::count_if(cabinetRows.begin(), cabinetRows.end(),
                            [](const auto& row) { return row.size() == 2 && row[0] == "Number"; }),
              2);
}

// Every entry of the Tools menu that opens a window, on a compiled project of every family: each database
// build opens the conversion window and runs to its end, each "Selected Databases" entry first offers the
// project's modules of its family, the Corvel family's Configure opens the editor of the chosen controller.
// Walked by other roads and left out here: All Databases (the every-family road), the Configure and
// Status / Diagnostics entries of the analog and Vun families and the Corvel Status / Diagnostics (the
// diagnostics road, against a panel stand-in), Corvel Mapping (the every-family and download roads),
// Barcode Entry Tool (the reports road above), Ulodesk (the allocation road), Communications (the download
// road) and Audio (the every-family road).
TEST_F(ReportsRoadTest, EveryToolsEntryOpensItsWindowOnACompiledProjectOfEveryFamily) {
    ProgramInstallation installation;
    Program p(installation);
    MakeEveryFamilyProject(prompt, p);
    if (HasFatalFailure()) return;

    std::vector<std::string> walked;
    const auto build = [&](const char* entry) {
        SCOPED_TRACE(entry);
        std::string status;
        ExpectConversionWindow(prompt, status);
        p.Pick(entry);
        prompt.VerifyDone();
        EXPECT_EQ(status, "Conversion Complete");
        walked.emplace_back(entry);
    };
    for (const char* entry :
         {"muCreateQCPUDatabases", "muCreateAllLoopControllerDatabases", "miParlonCreateDbAll", "CreateQKEL1",
          "muConversion", "ssConversion", "VUNConversion"})
        build(entry);

    // The pickers: each lists the project's modules of its family by their labels; all ticked, Convert.
    const struct {
        const char* entry;
        const char* picker;
        std::vector<std::string> labels;
    } picks[] = {
        {"muCreateSelectedLoopControllerDatabases",
         "TfmSelectMultipleLoopControllers",
         {"LOOPS_1", "ANALOG_1", "VUN_1"}},
        {"miParlonCreateDbSelected", "TfrmMultipleParlonSelect", {"DIALER_1"}},
        {"CreateSelectedQKELDatabases1", "TfrmMultipleKELSelect", {"ACCESS_1"}},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.entry);
        std::vector<std::string> offered;
        std::string status;
        prompt.ExpectModal(pick.picker, [&](ui::IModalForm& f) {
            auto& picker = dynamic_cast<paneldb::TfmModulePicker&>(f);
            for (int r = 1; r < picker.Grid()->rowCount(); ++r) {
                const std::string module = picker.Grid()->Cell(2, r);
                offered.push_back(module.substr(0, module.find(" (")));
            }
            picker.btnCheck1Click();
            picker.ConvertButton()->click();
            return static_cast<ModalResult>(picker.result());
        });
        ExpectConversionWindow(prompt, status);
        p.Pick(pick.entry);
        prompt.VerifyDone();
        std::sort(offered.begin(), offered.end());
        std::vector<std::string> expected = pick.labels;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(status, "Conversion Complete");
        walked.emplace_back(pick.entry);
    }

    // Corvel Series > Configure: the loop controller chosen, its editor on that controller.
    std::string slot;
    prompt.ExpectModal("TfmSelectLC", [](ui::IModalForm& f) {
        auto& chooser = dynamic_cast<comms::TfmSelectLC&>(f);
        chooser.OkButton()->click();
        return ModalResult::OK;
    });
    prompt.ExpectModal("TfmLPCCfg", [&](ui::IModalForm& f) {
        auto& editor = dynamic_cast<loopdevices::TfmLPCCfg&>(f);
        editor.show();
        QApplication::processEvents();
        slot = editor.lblSlot->text().toStdString();
        editor.btnClose->click();
        return ModalResult::Cancel;
    });
    p.Pick("ConfigureBEMR");
    prompt.VerifyDone();
    EXPECT_EQ(slot, "Slot: 4");
    walked.emplace_back("ConfigureBEMR");

    // Every entry of the menu is walked here or by the road named above.
    const std::set<std::string> elsewhere = {"muCreateAllDatabases",
                                             "ConfigureTOLK",
                                             "ssDiagnostics",
                                             "ConfigureVUN",
                                             "VUNDiagnostics",
                                             "muDiagnostics",
                                             "muMapping",
                                             "muBarcodeEntry",
                                             "muUlo",
                                             "muDownload",
                                             "Audio1"};
    for (const std::string& entry : MenuCommands(workspace::kToolsMenu))
        EXPECT_TRUE(elsewhere.count(entry) || std::find(walked.begin(), walked.end(), entry) != walked.end())
            << entry << " is walked by no road";
}

TEST_F(ReportsRoadTest, ACompiledProjectsReportsReadRightInThePreviewAndInEveryExport) {
    ProgramInstallation installation;
    Program p(installation);
    MakeCompiledProject(p);
    test::TempDir saved;

    // Reports > Rule Related > Input/Output Correlation: every input picked, OK, the preview.
    reports::ReportDocument correlation;
    prompt.ExpectModal("TfmCritCorrelate", [&](ui::IModalForm& f) {
        auto& criteria = dynamic_cast<reports::TfmCritCorrelate&>(f);
        criteria.SetAllPicks(true);
        for (QCheckBox* type : {criteria.Trouble(), criteria.Active(), criteria.Other()})
            type->setChecked(true);
        prompt.ExpectModal("TQRPreview", [&](ui::IModalForm& pf) {
            auto& preview = dynamic_cast<reports::TReportPreview&>(pf);
            correlation = preview.Document();
            EXPECT_FALSE(preview.PageImage().isNull());
            for (const char* name : {"correlation.pdf", "correlation.txt", "correlation.csv"}) {
                prompt.AnswerSaveFile(saved.Path() / name);
                preview.SaveAction()->trigger();
            }
            return ModalResult::Cancel;
        });
        criteria.OkButton()->click();
        criteria.CancelButton()->click();
        return ModalResult::Cancel;
    });
    p.Pick("miIOCorrelation");
    prompt.VerifyDone();

    // The devices: the detector of the rule typed, and the inputs of the project's own pseudo points
    // (cabinet 255, nine-character logical addresses) that the compiled rules use.
    std::vector<std::string> devices;
    for (const auto& b : correlation.bands)
        if (b.framed) devices.push_back(b.cells.at(1).text + " " + b.cells.at(5).text);
    EXPECT_NE(std::find_if(devices.begin(), devices.end(),
                           [](const std::string& d) { return d.substr(d.size() - 8) == " SMOKE_1"; }),
              devices.end());
    EXPECT_NE(std::find_if(devices.begin(), devices.end(),
                           [](const std::string& d) {
                               return d.size() > 10 && d.substr(0, 3) == "255" && d[9] == ' ';
                           }),
              devices.end())
        << devices.front();
    EXPECT_EQ(correlation.footerLabel,
              "Correlation Report   Project: REPORTS   Version: " + core::ProjectData().VersionNumber);

    // Each response lists an output line once, though the library's ALARM and LOCALALARM both lead to the
    // detector's alarm response: the rule's DISABLE of SMOKE_2 shows once under SMOKE_1's alarm.
    std::vector<std::string> repeated;
    std::set<std::string> listed;
    int disables = 0;
    for (const auto& b : correlation.bands) {
        if (b.kind != reports::BandKind::Detail) {
            listed.clear();
            continue;
        }
        const std::string& output = b.cells.at(1).text;
        if (!listed.insert(output).second) repeated.push_back(output);
        if (output.find("SMOKE_2") != std::string::npos) ++disables;
    }
    EXPECT_EQ(repeated, std::vector<std::string>{});
    EXPECT_EQ(disables, 1);

    // The CSV export: every line of the report, the device and response lines too, in the preview's order.
    const auto csv = SavedLines(SavedBytes(saved.Path() / "correlation.csv"));
    std::vector<std::string> printed;
    for (const auto& b : correlation.bands) {
        std::string line;
        for (std::size_t i = 0; i < b.cells.size(); ++i)
            line += (i ? "," : "") + core::CsvField(b.cells[i].text);
        printed.push_back(line);
    }
    EXPECT_EQ(csv, printed);
    ASSERT_GE(csv.size(), 6u);
    EXPECT_EQ(csv[1].rfind("Response:,", 0), 0u) << csv[1];
    // The text export: each text of every line, whole and in order.
    const std::string text = SavedBytes(saved.Path() / "correlation.txt");
    std::size_t at = 0;
    for (const auto& b : correlation.bands)
        for (const auto& c : b.cells) {
            if (c.text.empty()) continue;
            const std::size_t found = text.find(c.text, at);
            ASSERT_NE(found, std::string::npos) << c.text << "\n" << text;
            at = found + c.text.size();
        }
    EXPECT_EQ(SavedBytes(saved.Path() / "correlation.pdf").rfind("%PDF", 0), 0u);

    // Reports > Objects: the cabinet's objects, the two detectors among them with their device type.
    reports::ReportDocument objects;
    prompt.ExpectModal("TfmObjectReportCriteria", [&](ui::IModalForm& f) {
        auto& criteria = dynamic_cast<reports::TfmObjectReportCriteria&>(f);
        // The project's one cabinet, by its label (the other entry is the logic groups').
        for (int i = 0; i < criteria.Cabinets()->count(); ++i)
            if (criteria.Cabinets()->itemText(i).toStdString() != reports::kLogicGroupsEntry)
                ChooseFrom(*criteria.Cabinets(), criteria.Cabinets()->itemText(i).toStdString());
        prompt.ExpectModal("TQRPreview", [&](ui::IModalForm& pf) {
            objects = dynamic_cast<reports::TReportPreview&>(pf).Document();
            return ModalResult::Cancel;
        });
        criteria.OkButton()->click();
        criteria.CancelButton()->click();
        return ModalResult::Cancel;
    });
    p.Pick("Objects");
    prompt.VerifyDone();
    std::vector<std::string> smokes;
    for (const auto& row : objects.Rows())
        if (row.at(1).rfind("SMOKE_", 0) == 0) smokes.push_back(row.at(1) + "/" + row.at(2));
    EXPECT_EQ(smokes.size(), 2u);
    for (const auto& s : smokes) EXPECT_NE(s.find("/") + 1, s.size()) << s << " has no device type";

    // Reports > Objects not in Rules: the labelled objects no compiled rule reads or drives; both detectors
    // are in a rule, and the count in the header is that of the rows.
    reports::ReportDocument unused;
    prompt.ExpectModal("TQRPreview", [&](ui::IModalForm& pf) {
        unused = dynamic_cast<reports::TReportPreview&>(pf).Document();
        return ModalResult::Cancel;
    });
    p.Pick("miObjectsNotInRules");
    prompt.VerifyDone();
    EXPECT_EQ(unused.title, "Unused Object Labels");
    const auto unusedRows = unused.Rows();
    EXPECT_FALSE(unusedRows.empty());
    for (const auto& row : unusedRows)
        EXPECT_EQ(row.at(0).rfind("SMOKE_", 0), std::string::npos) << row.at(0);
    EXPECT_NE(unused.headerLabel.find("    " + std::to_string(unusedRows.size()) + " Objects Unused"),
              std::string::npos)
        << unused.headerLabel;

    // Options > the inspection file: stamped with the time of the export.
    const fsys::path inspection = saved.Path() / "REPORTS.BRC";
    std::time_t before = 0, after = 0;
    prompt.ExpectModal("TfmBrevantExport", [&](ui::IModalForm& f) {
        auto& exporter = dynamic_cast<reports::TfmBrevantExport&>(f);
        EXPECT_TRUE(exporter.ExportButton()->isEnabled());
        prompt.AnswerSaveFile(inspection);
        before = std::time(nullptr);
        exporter.ExportButton()->click();
        after = std::time(nullptr);
        return ModalResult::OK;
    });
    p.Pick("ExportBrevantFile1");
    prompt.VerifyDone();
    const auto lines = SavedLines(SavedBytes(inspection));
    ASSERT_GE(lines.size(), 8u);
    bool stamped = false;
    for (std::time_t t = before; t <= after; ++t) stamped = stamped || lines[4] == reports::ReportTimeText(t);
    EXPECT_TRUE(stamped) << lines[4];
    EXPECT_EQ(lines[5], "<START DATA>");
    EXPECT_NE(lines[6].find(Serial(1) + "*01*"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7].rfind(std::string(reports::kNoSerial) + "*01*", 0), 0u) << lines[7];
}

}  // namespace
}  // namespace qor::apps
