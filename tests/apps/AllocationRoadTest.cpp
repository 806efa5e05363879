// A new user allocates the access-control resources of a project with three companies through
// Tools > Ulodesk: the project made through the program's windows, the allocation library loaded from the
// installation's BIN as the program loads it, its windows answered through the test's prompt service, and
// the export database read back through the ODBC data source the library registered.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CompanionPrompt.h"
#include "ProgramRoad.h"
#include "UloRoad.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/CompanyForms.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "core/CompanionLibraries.h"
#include "objects/ObjectTables.h"
#include "objects/forms/GroupPagesForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "resources/Odbc.h"
#include "rules/forms/CompileMessagesForm.h"
#include "support/TempDir.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kAllocationProjectPassword = "Ulo1";

// An access-control device of the project as the user enters it in the module's window.
struct KelDevice {
    int number;
    int type;
    const char* label;
    const char* partition;  // the partition group of a card reader, or none
};
const KelDevice kDevices[] = {
    {1, cabinet::kKelVyro, "DOOR_LOBBY", "LOBBY"},    {2, cabinet::kKelVyroXm, "DOOR_DOCK", nullptr},
    {3, cabinet::kKelVyro, "DOOR_SIDE", nullptr},     {4, cabinet::kKelPlavex, "KEYPAD_HALL", nullptr},
    {5, cabinet::kKelPlavex, "KEYPAD_HALL", nullptr},
};
const char* const kCompanies[] = {"ACME", "BETA", "CORA"};

class AllocationRoadTest : public ProgramTest {
  protected:
    // The building HQ made by the first company of the tree and added to the others.
    void GiveBuilding(UloWindow& w, const std::vector<const char*>& companies) {
        EXPECT_EQ(w.Tree().topLevelItemCount(), static_cast<int>(companies.size()));
        w.Select({companies.front()});
        w.ExpectFilledIn("TfrmCreateBuildings",
                         {{"DBE_BuildingLabel", "HQ"}, {"DBE_BuildingDesc", "Head office"}});
        w.ExpectList("Building Selection", {"HQ"}, {0});
        w.Trigger("TB_CreateBuilding");
        for (std::size_t i = 1; i < companies.size(); ++i) {
            w.Select({companies[i]});
            w.ExpectList("Building Selection", {"HQ"}, {0});
            w.Trigger("TB_AddBuilding");
        }
    }

    // The user's allocation: a building made and given to the three companies, partitions, readers and
    // keypads given through the lists the commands show, cardholders typed into the grid (one total
    // refused over the reader's limit), the readers' primary company, and a contact edited.
    void Allocate(UloWindow& w) {
        GiveBuilding(w, {std::begin(kCompanies), std::end(kCompanies)});
        prompt.VerifyDone();

        // ACME: the lobby with its door, two readers and a keypad; the building stays selected throughout.
        w.Select({"ACME", "HQ"});
        w.ExpectList("Partition Selection", {"LOBBY", "OFFICES"}, {0});
        w.Trigger("TB_Partition");
        EXPECT_EQ(w.Selected(), "HQ");
        EXPECT_NE(w.Node({"ACME", "HQ", "LOBBY", "DOOR_LOBBY"}), nullptr);
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {0, 1});
        w.Trigger("TB_Vyro");
        // Two keypads share a label: both are offered, each by its own key.
        w.ExpectList("Keypad Display Selection", {"KEYPAD_HALL", "KEYPAD_HALL"}, {0});
        w.ExpectPrivilegesClosed();
        w.Trigger("TB_Plavex");
        // The keypad ACME has is no longer offered to it; the other, of the same label, still is.
        w.ExpectList("Keypad Display Selection", {"KEYPAD_HALL"}, {});
        w.Trigger("TB_Plavex");
        prompt.VerifyDone();
        // BETA shares the side door and has the other keypad; CORA the offices and the dock door.
        w.Select({"BETA", "HQ"});
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {1});
        w.Trigger("TB_Vyro");
        w.ExpectList("Keypad Display Selection", {"KEYPAD_HALL", "KEYPAD_HALL"}, {1});
        w.ExpectPrivilegesClosed();
        w.Trigger("TB_Plavex");
        w.Select({"CORA", "HQ"});
        w.ExpectList("Partition Selection", {"LOBBY", "OFFICES"}, {1});
        w.Trigger("TB_Partition");
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {0});
        w.Trigger("TB_Vyro");
        prompt.VerifyDone();

        // ACME's readers get their primary company from the tree's pop-up.
        for (const std::vector<std::string>& reader :
             {std::vector<std::string>{"ACME", "HQ", "LOBBY", "DOOR_LOBBY"},
              {"ACME", "HQ", "DOOR_DOCK"},
              {"ACME", "HQ", "DOOR_SIDE"}}) {
            w.Select(reader);
            w.Trigger("popUpItemSetPrimaryCompany");
            EXPECT_TRUE(w.Selected().endsWith(" *PRIMARY COMPANY*")) << reader.back();
        }

        // Cardholders typed into the grid of each company.
        w.Select({"ACME"});
        w.Type("DOOR_LOBBY", kCardholders, 100);
        w.Type("KEYPAD_HALL", kCardholders, 50);  // the lobby's keypads
        w.Type("KEYPAD_HALL", kCardholders, 40, 1);
        w.Type("DOOR_DOCK", kCardholders, 500);
        w.Type("DOOR_SIDE", kCardholders, 6000);
        w.Type("DOOR_SIDE", kSchedules, 100);
        // Both keypads serve the lobby: each takes its users, in every building of the company.
        w.Type("KEYPAD_HALL", kCardholders, 50);
        w.Type("KEYPAD_HALL", kCardholders, 40, 1);
        EXPECT_EQ(w.Cell("KEYPAD_HALL", kCardholders, 2), 50);
        EXPECT_EQ(w.Cell("DOOR_SIDE", kSchedules), 100);
        w.Select({"BETA"});
        // The side door takes 8000 over all companies: 3000 more than ACME's 6000 is refused.
        prompt.ExpectNotice("Total CardHolder allocations exceed device limits.");
        w.Type("DOOR_SIDE", kCardholders, 3000);
        EXPECT_EQ(w.Cell("DOOR_SIDE", kCardholders), 0);
        EXPECT_EQ(w.StatusLine(), "Overall Allocations for DOOR_SIDE:  CardHolders = 6000");
        w.Type("DOOR_SIDE", kCardholders, 2000);
        EXPECT_EQ(w.StatusLine(),
                  "Overall Allocations for DOOR_SIDE:  CardHolders = 8000  Schedules = 100  Holidays = 0  "
                  "Access Levels = 0");
        w.Type("KEYPAD_HALL", kCardholders, 60);
        w.Select({"CORA"});
        w.Type("DOOR_DOCK", kCardholders, 1000);
        w.Type("KEYPAD_HALL", kCardholders, 20);  // the keypads serve the offices too
        w.Type("KEYPAD_HALL", kCardholders, 20, 1);
        prompt.VerifyDone();

        // Every company has unexported changes.
        w.ExpectList("Companies to Export Selection", {"ACME", "BETA", "CORA"}, {});
        w.Trigger("ListCompaniesnotexported1");

        // ACME's address and contact, from the Companies menu.
        w.Select({"ACME"});
        w.ExpectFilledIn("TfrmCompanyContact", {{"DBE_Name", "ACME WEST"}, {"DBE_City", "LEEDS"}});
        w.Trigger("AddressandContact1");
        EXPECT_EQ(w.Selected(), "ACME WEST");
        prompt.VerifyDone();
    }

    // The company's share of the export database, read through the data source the library registered:
    // company, city, device, cardholders, primary.
    static std::vector<std::vector<std::string>> ReadExport() {
        resources::OdbcConnection db(std::string("DSN=") + resources::kUloDataSource);
        std::vector<std::vector<std::string>> rows;
        for (const auto& r : db.Select(
                 "SELECT c.COMPANY_LABEL_STR, c.ADDRESS_CITY, k.DEV_LABEL_STR, d.CARDHOLDER_QTY, "
                 "d.PRIMARY_COMPANY FROM RES_BUILDING_DOOR d JOIN RES_COMPANY c ON c.COMPANY_INDEX_NO = "
                 "d.COMPANY_INDEX_NO JOIN RES_KEL_DEVICE k ON k.DOV_SEQ_NO = d.DOV_SEQ_NO AND k.DEV_INDEX_NO "
                 "= "
                 "d.DEV_INDEX_NO ORDER BY k.DEV_LABEL_STR, d.DEV_INDEX_NO, "
                 "d.PARTITION_INDEX_NO")) {
            std::vector<std::string>& row = rows.emplace_back();
            for (const db::Value& v : r) row.push_back(v.IsNull() ? std::string() : v.AsText());
        }
        return rows;
    }

    // Export One of ACME, then Export All; each archive's place chosen in the save dialog.
    void ExportAndReadBack(UloWindow& w, const test::TempDir& out, std::vector<std::vector<std::string>>& one,
                           std::vector<std::vector<std::string>>& all) {
        prompt.AnswerSaveFile(out / "ACME WEST.ZIP");
        prompt.ExpectMessage("Company export complete:\r\nACME WEST: " + (out / "ACME WEST.ZIP").string());
        w.Trigger("TlB_ExportOne");
        prompt.VerifyDone();
        one = ReadExport();
        // ACME's archive is there already: the user agrees to replace it.
        prompt.AnswerSaveFile(out / "ACME WEST.ZIP");
        prompt.ExpectMessage("Overwrite Existing File?", ModalResult::OK);
        for (const char* company : {"BETA", "CORA"})
            prompt.AnswerSaveFile(out / (std::string(company) + ".ZIP"));
        prompt.ExpectMessageContaining("Company export complete:");
        w.Trigger("TB_ExportAll");
        prompt.VerifyDone();
        all = ReadExport();
        // Nothing is left to export.
        w.ExpectList("Companies to Export Selection", {}, {});
        w.Trigger("ListCompaniesnotexported1");
    }

    // A new project whose first cabinet holds the access-control module in slot 4.
    void NewDoorsProject(Program& p) {
        NewProject(prompt, p, "DOORS", kAllocationProjectPassword);
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->dbgdCabinet->setCurrentCell(0, 1);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        Place(*cabinets, 4, "Q-KEL", "DOORS_1");
        prompt.VerifyDone();
        cabinets->btnCabCfgClose->click();
        Settle();
    }

    // The project of the road: two partition groups (Configure > Objects), the access-control module's
    // readers and keypads (its settings window), three companies (Configure > Company), then Rules > Compile.
    void MakeProject(Program& p,
                     std::vector<const char*> companies = {std::begin(kCompanies), std::end(kCompanies)}) {
        p.Pick("Groups");
        auto* objectsWindow = p.Child<objects::TfmObjectCfg>();
        ASSERT_NE(objectsWindow, nullptr);
        objects::TGroupPage* partitions = nullptr;
        for (int i = 0; i < objectsWindow->pcObjectConfiguration->count(); ++i)
            if (auto* page =
                    qobject_cast<objects::TGroupPage*>(objectsWindow->pcObjectConfiguration->widget(i));
                page && page->Kind().code == objects::kPartitionCode) {
                objectsWindow->pcObjectConfiguration->setCurrentIndex(i);
                partitions = page;
            }
        ASSERT_NE(partitions, nullptr);
        for (const char* label : {"LOBBY", "OFFICES"}) {
            partitions->btnNewGroup->click();
            partitions->edGroupLabel->setText(label);
            emit partitions->edGroupLabel->editingFinished();
        }
        objectsWindow->btnClose->click();
        Settle();
        prompt.VerifyDone();

        p.Pick("Cabinet1");
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        SelectSlot(*cabinets, 4);
        prompt.ExpectModal("TfmVrinConfig", [](ui::IModalForm& form) {
            auto& f = dynamic_cast<cabinet::TfmVrinConfig&>(form);
            for (const KelDevice& d : kDevices) {
                f.SelectDevice(d.number);
                ChooseFrom(*f.lcbDeviceType, std::to_string(d.type));
                QLineEdit* label = d.type == cabinet::kKelPlavex ? f.edPlxLabel : f.edVyroLabel;
                label->setText(d.label);
                emit label->editingFinished();
                if (d.partition) ChooseFrom(*f.readerPages->CBCardReaderPartition, d.partition);
            }
            f.bnOK->click();
            return static_cast<ModalResult>(f.result());
        });
        cabinets->btnDOVConfigParams->click();
        Settle();
        prompt.VerifyDone();
        cabinets->btnCabCfgClose->click();
        Settle();

        prompt.ExpectModal("TdlgMainCompany", [this, companies](ui::IModalForm& form) {
            auto& list = dynamic_cast<cabinet::TdlgMainCompany&>(form);
            for (const char* name : companies) {
                prompt.ExpectModal("TdlgCompanyProperties", [name](ui::IModalForm& f) {
                    auto& d = dynamic_cast<cabinet::TdlgCompanyProperties&>(f);
                    d.Label()->setText(name);
                    return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
                });
                list.Insert();
            }
            EXPECT_EQ(list.Grid()->rowCount(), static_cast<int>(companies.size()));
            return list.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        p.Pick("miCompanies");
        prompt.VerifyDone();
        // Rules > Compile: the pre-compile numbers the modules and devices, then stops the compile at the
        // label the two keypads share, which the road keeps (each company's share names it); the user
        // closes the messages window it opened.
        prompt.ExpectMessageContaining("Project has 1 error messages");
        p.Pick("Compile1");
        prompt.VerifyDone();
        auto* messages = p.Child<rules::TfmCompile>();
        ASSERT_NE(messages, nullptr);
        messages->close();
        Settle();
    }
};

TEST_F(AllocationRoadTest, AThreeCompanyProjectIsAllocatedAndExportedFromTheWindow) {
    OdbcHome odbc;
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    NewDoorsProject(p);
    MakeProject(p);

    // Tools > Ulodesk: the first run of a project with three companies asks nothing before the window.
    const test::TempDir out;
    std::vector<std::vector<std::string>> exportedOne, exportedAll;
    CompanionPrompt library(root / core::kCompanionDirectory / core::kUlokitFile, "UloUsePrompt", looking);
    prompt.ExpectModal("TfrmMainUloWindow", [&](ui::IModalForm& f) {
        UloWindow w(prompt, dynamic_cast<QWidget&>(f));
        Allocate(w);
        ExportAndReadBack(w, out, exportedOne, exportedAll);
        w.Trigger("mnMenuFormExit");
        return static_cast<ModalResult>(w.Dialog().result());
    });
    p.Pick("muUlo");
    prompt.VerifyDone();

    // The export database as the access-control database program reads it: through the data source.
    EXPECT_EQ(exportedOne, (std::vector<std::vector<std::string>>{
                               {"ACME WEST", "LEEDS", "DOOR_DOCK", "500", "1"},
                               {"ACME WEST", "LEEDS", "DOOR_LOBBY", "100", "1"},
                               {"ACME WEST", "LEEDS", "DOOR_SIDE", "6000", "1"},
                               {"ACME WEST", "LEEDS", "KEYPAD_HALL", "50", "0"},  // in the lobby
                               {"ACME WEST", "LEEDS", "KEYPAD_HALL", "50", "0"},  // as a keypad item
                               {"ACME WEST", "LEEDS", "KEYPAD_HALL", "40", "0"},  // the other, in the lobby
                           }));
    // Export All leaves the last company's share in the database.
    EXPECT_EQ(exportedAll, (std::vector<std::vector<std::string>>{{"CORA", "", "DOOR_DOCK", "1000", "0"},
                                                                  {"CORA", "", "KEYPAD_HALL", "20", "0"},
                                                                  {"CORA", "", "KEYPAD_HALL", "20", "0"}}));
    for (const char* archive : {"ACME WEST.ZIP", "BETA.ZIP", "CORA.ZIP"})
        EXPECT_GT(fsys::file_size(out / archive), 0u) << archive;
    // Closing the window handed the content version back to the project.
    EXPECT_EQ(Count("SELECT \"ULO Content Version\" FROM \"PV_PROJ.DB\""), 1);
}

// The correction screen as the user meets it: the company's row of the device found, its PRIMARY cell
// clicked with the mouse, then OK or Close pressed.
struct CorrectionScreen {
    QTableWidget* grid;
    int RowOf(const std::string& company, const std::string& device) const {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text().toStdString() == company &&
                grid->item(r, 4)->text().toStdString() == device)
                return r;
        ADD_FAILURE() << "no row of " << company << " " << device;
        return 0;
    }
    void ClickPrimary(const std::string& company, const std::string& device) {
        QTableWidgetItem* cell = grid->item(RowOf(company, device), 5);
        grid->scrollToItem(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(cell).center());
        Settle();
    }
    std::string Primary(const std::string& company, const std::string& device) const {
        return grid->item(RowOf(company, device), 5)->text().toStdString();
    }
    // The number of cardholders of the company's row of the device typed into the cell's editor (F2), then
    // Enter; then Enter on the cell: first another number, then the one it held. Enter in the editor takes
    // the number, Enter on the cell moves on along the row, and neither closes the screen.
    void EnterCardholders(QDialog& d, const std::string& company, const std::string& device) {
        const int row = RowOf(company, device);
        const int cardholders = 6;
        ASSERT_TRUE(grid->item(row, cardholders)->flags() & Qt::ItemIsEditable);
        const QString held = grid->item(row, cardholders)->text();
        const auto keyboard = [this] {
            QWidget* focused = QApplication::focusWidget();
            return focused ? focused : grid;
        };
        d.activateWindow();
        for (const QString& typed : {QString::number(held.toInt() - 1), held}) {
            grid->setFocus();
            grid->setCurrentCell(row, cardholders);
            Settle();
            QTest::keyClick(keyboard(), Qt::Key_F2);
            QTest::keyClick(keyboard(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(keyboard(), typed);
            QTest::keyClick(keyboard(), Qt::Key_Return);
            Settle();
            ASSERT_TRUE(d.isVisible()) << "Enter in the cell's editor closed the correction screen";
            EXPECT_EQ(grid->item(row, cardholders)->text(), typed) << "the cell did not take the number";
            QTest::keyClick(keyboard(), Qt::Key_Return);
            Settle();
            ASSERT_TRUE(d.isVisible()) << "Enter on the cell closed the correction screen";
            EXPECT_EQ(grid->item(row, cardholders)->text(), typed);
        }
    }
    // The screen as the export opens it: shown, with `act` playing the user, who ends with OK or Close.
    static void Expect(ui::ScriptedPrompt& prompt, std::function<void(QDialog&, CorrectionScreen&)> act) {
        prompt.ExpectModal("TfrmUloOverAllocations", [act](ui::IModalForm& form) {
            auto& d = dynamic_cast<QDialog&>(form);
            d.show();
            Settle();
            CorrectionScreen screen{d.findChild<QTableWidget*>("QordbG_Devices")};
            act(d, screen);
            d.hide();
            return static_cast<ModalResult>(d.result());
        });
    }
};

// Two companies share a reader and each types its cardholders (which ticks USER SET on its row), so
// neither is its primary company. Export One opens the correction screen; the PRIMARY click is refused,
// naming the company and what to change; the user closes it, is told the discrepancies remain, does what
// the refusal said for each company, and the next Export One takes the primary click, OK, and writes
// the archive and the export database.
TEST_F(AllocationRoadTest, ExportOneOfATwoCompanyProjectIsFinishedThroughTheCorrectionScreen) {
    OdbcHome odbc;
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    NewDoorsProject(p);
    MakeProject(p, {"ACME", "BETA"});

    const test::TempDir out;
    const fsys::path archive = out / "ACME.ZIP";
    std::vector<std::vector<std::string>> exported;
    std::vector<std::string> refusals;
    CompanionPrompt library(root / core::kCompanionDirectory / core::kUlokitFile, "UloUsePrompt", looking);
    prompt.ExpectModal("TfrmMainUloWindow", [&](ui::IModalForm& f) {
        UloWindow w(prompt, dynamic_cast<QWidget&>(f));
        GiveBuilding(w, {"ACME", "BETA"});
        // ACME has the lobby and its door to itself, as primary company.
        w.Select({"ACME", "HQ"});
        w.ExpectList("Partition Selection", {"LOBBY", "OFFICES"}, {0});
        w.Trigger("TB_Partition");
        w.Select({"ACME", "HQ", "LOBBY", "DOOR_LOBBY"});
        w.Trigger("popUpItemSetPrimaryCompany");
        // Both have the side door; BETA the dock door too.
        w.Select({"ACME", "HQ"});
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {1});
        w.Trigger("TB_Vyro");
        w.Select({"BETA", "HQ"});
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {0, 1});
        w.Trigger("TB_Vyro");
        w.Select({"ACME"});
        w.Type("DOOR_LOBBY", kCardholders, 100);
        w.Type("KEYPAD_HALL", kCardholders, 50);  // the lobby's keypads
        w.Type("KEYPAD_HALL", kCardholders, 40, 1);
        w.Type("DOOR_SIDE", kCardholders, 3000);
        w.Select({"BETA"});
        w.Type("DOOR_SIDE", kCardholders, 2000);
        prompt.VerifyDone();

        // Each Export One that meets a User Set: the click refused, the screen closed, the discrepancy told.
        for (int attempt = 0; attempt < 2; ++attempt) {
            w.Select({"ACME"});
            CorrectionScreen::Expect(prompt, [](QDialog& d, CorrectionScreen& screen) {
                EXPECT_EQ(d.windowTitle().toStdString(), "Correction Screen - Correct highlighted areas.");
                screen.ClickPrimary("ACME", "DOOR_SIDE");
                EXPECT_EQ(screen.Primary("ACME", "DOOR_SIDE"), "False");
                d.findChild<QPushButton*>("BB_Close")->click();
            });
            prompt.ExpectMessageContaining("A company has the User Set checked on this device.");
            prompt.ExpectMessage("Discrepancies still exsist.\rReattempt Company Export to correct.");
            w.Trigger("TlB_ExportOne");
            prompt.VerifyDone();
            const std::vector<std::string> shown = prompt.Messages();
            refusals.push_back(shown.size() >= 2 ? shown[shown.size() - 2] : std::string());
            // The refusal names the company holding the reader: the user does what it says.
            const std::string holder =
                refusals.back().find("ACME holds DOOR_SIDE") != std::string::npos ? "ACME" : "BETA";
            EXPECT_NE(refusals.back().find("choose " + holder + " in the company tree and untick USER SET"),
                      std::string::npos)
                << refusals.back();
            w.Select({holder});
            w.UntickUserSet("DOOR_SIDE");
        }

        // Nothing holds the reader now: ACME is made its primary company and the export is written.
        w.Select({"ACME"});
        CorrectionScreen::Expect(prompt, [](QDialog& d, CorrectionScreen& screen) {
            screen.EnterCardholders(d, "ACME", "DOOR_SIDE");
            screen.ClickPrimary("ACME", "DOOR_SIDE");
            screen.ClickPrimary("BETA", "DOOR_DOCK");
            EXPECT_EQ(screen.Primary("ACME", "DOOR_SIDE"), "True");
            EXPECT_EQ(screen.Primary("BETA", "DOOR_SIDE"), "False");
            EXPECT_EQ(screen.Primary("BETA", "DOOR_DOCK"), "True");
            d.findChild<QPushButton*>("BtBtnOK")->click();
        });
        prompt.AnswerSaveFile(archive);
        prompt.ExpectMessage("Company export complete:\r\nACME: " + archive.string());
        w.Trigger("TlB_ExportOne");
        prompt.VerifyDone();
        exported = ReadExport();
        EXPECT_TRUE(w.Node({"ACME", "HQ", "DOOR_SIDE *PRIMARY COMPANY*"}) != nullptr);
        // ACME is exported; BETA still waits for its own export.
        w.ExpectList("Companies to Export Selection", {"BETA"}, {});
        w.Trigger("ListCompaniesnotexported1");
        w.Trigger("mnMenuFormExit");
        return static_cast<ModalResult>(w.Dialog().result());
    });
    p.Pick("muUlo");
    prompt.VerifyDone();

    // Both companies were named in turn, the first refusal before the second.
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[0].find("ACME holds DOOR_SIDE"), std::string::npos) << refusals[0];
    EXPECT_NE(refusals[1].find("BETA holds DOOR_SIDE"), std::string::npos) << refusals[1];
    EXPECT_EQ(exported, (std::vector<std::vector<std::string>>{{"ACME", "", "DOOR_LOBBY", "100", "1"},
                                                               {"ACME", "", "DOOR_SIDE", "3000", "1"},
                                                               {"ACME", "", "KEYPAD_HALL", "50", "0"},
                                                               {"ACME", "", "KEYPAD_HALL", "40", "0"}}));
    EXPECT_GT(fsys::file_size(archive), 0u);
}

// What a window shows in a cell: nothing where the text is drawn in the colour of its ground.
std::string Shown(const QTableWidgetItem* item) {
    if (!item) return {};
    if (item->foreground().color() == item->background().color() && item->background().style() != Qt::NoBrush)
        return {};
    return item->text().toStdString();
}

// A reader of the lobby partition and a reader outside every partition group (which has a partition of its
// own) read the same in the door grid, the summary, the correction screen and the export: the lobby's
// partition, and no partition. After Export One the grid shows the primary company the correction screen
// chose, without the company being selected again.
TEST_F(AllocationRoadTest, EveryWindowAndTheExportAgreeOnAReadersPartitionAndPrimaryCompany) {
    OdbcHome odbc;
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    NewDoorsProject(p);
    MakeProject(p, {"ACME", "BETA"});

    const test::TempDir out;
    const fsys::path archive = out / "ACME.ZIP";
    using Partitions = std::map<std::string, std::string>;  // device -> partition shown
    Partitions grid, summary, correction, exported;
    bool primaryAfterExport = false;
    CompanionPrompt library(root / core::kCompanionDirectory / core::kUlokitFile, "UloUsePrompt", looking);
    prompt.ExpectModal("TfrmMainUloWindow", [&](ui::IModalForm& f) {
        UloWindow w(prompt, dynamic_cast<QWidget&>(f));
        GiveBuilding(w, {"ACME", "BETA"});
        // ACME: the lobby, with its reader and keypads, and the dock door; BETA the dock and side doors.
        w.Select({"ACME", "HQ"});
        w.ExpectList("Partition Selection", {"LOBBY", "OFFICES"}, {0});
        w.Trigger("TB_Partition");
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {0});
        w.Trigger("TB_Vyro");
        w.Select({"ACME", "HQ", "LOBBY", "DOOR_LOBBY"});
        w.Trigger("popUpItemSetPrimaryCompany");
        w.Select({"BETA", "HQ"});
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_DOCK", "DOOR_SIDE"}, {0, 1});
        w.Trigger("TB_Vyro");
        w.Select({"ACME"});
        w.Type("DOOR_LOBBY", kCardholders, 100);
        w.Type("KEYPAD_HALL", kCardholders, 50);
        w.Type("KEYPAD_HALL", kCardholders, 40, 1);
        prompt.VerifyDone();
        for (const char* device : {"DOOR_LOBBY", "DOOR_DOCK"})
            grid[device] = w.Grid().model()->index(w.GridRow(device), 2).data().toString().toStdString();

        prompt.ExpectModal("TfrmSummary", [&](ui::IModalForm& form) {
            auto& d = dynamic_cast<QDialog&>(form);
            d.show();
            Settle();
            auto* rows = d.findChild<QTableWidget*>("wwDBG_Summary");
            for (int r = 0; rows && r < rows->rowCount(); ++r)
                if (rows->item(r, 0)->text() == "ACME" &&
                    rows->item(r, 3)->text().toUpper().startsWith("VYRO"))
                    summary[rows->item(r, 4)->text().toStdString()] = Shown(rows->item(r, 2));
            d.findChild<QPushButton*>("BB_Close")->click();
            d.hide();
            return static_cast<ModalResult>(d.result());
        });
        w.Trigger("TlB_Summary");
        prompt.VerifyDone();

        // The user opens the dock door's PRIMARY cell and leaves it as it is.
        const QModelIndex primary = w.Grid().model()->index(w.GridRow("DOOR_DOCK"), 5);
        QTest::mouseClick(w.Grid().viewport(), Qt::LeftButton, {}, w.Grid().visualRect(primary).center());
        QTest::mouseDClick(w.Grid().viewport(), Qt::LeftButton, {}, w.Grid().visualRect(primary).center());
        Settle();
        EXPECT_NE(w.Grid().indexWidget(primary), nullptr);
        EXPECT_FALSE(primary.data().toBool());

        // Export One: the dock door, without cardholders of ACME, is advised of; the readers without a
        // primary company are corrected, and the export goes on.
        w.ExpectList("Advisory:  These devices have zero Cardholders Assigned.", {"DOOR_DOCK"}, {});
        CorrectionScreen::Expect(prompt, [&correction](QDialog& d, CorrectionScreen& screen) {
            for (int r = 0; r < screen.grid->rowCount(); ++r)
                if (screen.grid->item(r, 0)->text() == "ACME")
                    correction[screen.grid->item(r, 4)->text().toStdString()] =
                        Shown(screen.grid->item(r, 2));
            screen.ClickPrimary("ACME", "DOOR_DOCK");
            screen.ClickPrimary("BETA", "DOOR_SIDE");
            d.findChild<QPushButton*>("BtBtnOK")->click();
        });
        prompt.AnswerSaveFile(archive);
        prompt.ExpectMessage("Company export complete:\r\nACME: " + archive.string());
        w.Trigger("TlB_ExportOne");
        prompt.VerifyDone();
        // The grid shows the primary company the correction chose, as a tick and not under an editor.
        const QModelIndex shown = w.Grid().model()->index(w.GridRow("DOOR_DOCK"), 5);
        primaryAfterExport = shown.data().toBool() && w.Grid().indexWidget(shown) == nullptr;
        resources::OdbcConnection db(std::string("DSN=") + resources::kUloDataSource);
        for (const auto& r :
             db.Select("SELECT k.DEV_LABEL_STR, p.PARTITION_LABEL_STR FROM RES_BUILDING_DOOR d JOIN "
                       "RES_KEL_DEVICE k "
                       "ON k.DOV_SEQ_NO = d.DOV_SEQ_NO AND k.DEV_INDEX_NO = d.DEV_INDEX_NO LEFT JOIN "
                       "RES_BUILDING_PARTITION p ON p.COMPANY_INDEX_NO = d.COMPANY_INDEX_NO AND "
                       "p.BUILDING_INDEX_NO = "
                       "d.BUILDING_INDEX_NO AND p.PARTITION_INDEX_NO = d.PARTITION_INDEX_NO WHERE "
                       "k.DEV_TYPE_CD IN (4, 5)"))
            exported[r[0].AsText()] = r[1].IsNull() ? std::string() : r[1].AsText();
        w.Trigger("mnMenuFormExit");
        return static_cast<ModalResult>(w.Dialog().result());
    });
    p.Pick("muUlo");
    prompt.VerifyDone();

    const Partitions expected = {{"DOOR_LOBBY", "LOBBY"}, {"DOOR_DOCK", ""}};
    EXPECT_EQ(grid, expected);
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(correction, (Partitions{{"DOOR_DOCK", ""}}));  // the lobby's reader has its primary company
    EXPECT_EQ(exported, expected);
    EXPECT_TRUE(primaryAfterExport);
}

}  // namespace
}  // namespace qor::apps
