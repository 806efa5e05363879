// A new user compares the open project with its earlier saved version through Project > Compare...: the
// project made and changed through the program's own windows, the comparison library loaded from the
// installation's BIN as the program loads it, its windows answered through the test's prompt service.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CompanionPrompt.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "apps/tav/ProductForms.h"
#include "cabinet/Dialer.h"
#include "cabinet/forms/DialerForms.h"
#include "core/CompanionLibraries.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "platform/db/DatabaseFile.h"
#include "platform/fs/FileNames.h"
#include "support/OpenFiles.h"
#include "support/PeakMemory.h"
#include "support/QtApp.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kCompareProjectPassword = "Cmp1";

// A module of every kind the comparison knows, placed in the first version and relabelled in the second: each
// must report the change under the device type the comparison knows its kind by.
struct ModuleCase {
    char layer;  // 'L' hardware, 'A' operator
    int slot;
    const char* type;
    int tav;  // the module object's device type
    const char* before;
    const char* after;
};
const ModuleCase kModules[] = {
    {'L', 4, "Q-FREL", 89, "LOOP_A", "LOOP_B"},      {'L', 5, "Q-QUIL1", 68, "LOOP1_A", "LOOP1_B"},
    {'L', 6, "Q-TOLK", 91, "ANALOG_A", "ANALOG_B"},  {'L', 15, "Q-PARLON", 83, "DIALER_A", "DIALER_B"},
    {'L', 16, "Q-KEL", 94, "DOORS_A", "DOORS_B"},    {'L', 17, "Q-VUNS", 170, "VUN_A", "VUN_B"},
    {'L', 18, "Q-IDC8/4", 88, "ZONES_A", "ZONES_B"}, {'L', 19, "Q-OPS", 86, "CITYTIE_A", "CITYTIE_B"},
    {'L', 20, "Q-ZA90", 80, "AMP_A", "AMP_B"},       {'A', 4, "12SW/24LED", 60, "SWITCHES_A", "SWITCHES_B"},
};
// The modules that come with the cabinet, its rails and the amplifier, relabelled in the second version.
const ModuleCase kCameWith[] = {
    {'L', 1, "Q-CPU3", 92, "", "MAIN_CPU"},      {'L', 3, "Q-PS/M", 85, "", "POWER_B"},
    {'L', 8, "Q-HEB", 81, "", "AUDIO_B"},        {'L', 11, "Q-GROD", 84, "", "PHONES_B"},
    {'L', 21, "XTR-QA90", 64, "", "AMP_HALF_B"}, {'A', 1, "Q-LCD", 65, "", "DISPLAY_B"},
};
// A second module of a kind already relabelled, left as it was.
constexpr int kUntouchedSlot = 7;
constexpr const char* kUntouchedType = "Q-TOLK1";
// Placed in the second version only, over the Corvel loop controller of slot 5.
const ModuleCase kAdded = {'A', 5, "12SW/24LED", 60, "", "SWITCHES_NEW"};

// The form's grid shows the layer of `layer`.
void ShowLayer(cabinet::TfmMainCabCfg& form, char layer) {
    form.DOVTabSet->setCurrentIndex(layer == 'A' ? 1 : 0);
    QApplication::processEvents();
}

// The label cell of a slot's row, as the user types it.
void Relabel(cabinet::TfmMainCabCfg& form, int slot, const std::string& label) {
    SelectSlot(form, slot);
    const int row = form.gdHardware->currentRow();
    ASSERT_NE(form.gdHardware->item(row, 3), nullptr);
    form.gdHardware->item(row, 3)->setText(QString::fromStdString(label));
    QApplication::processEvents();
}

std::string FileText(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T* Find(QWidget* w, const char* name) {
    T* child = w ? w->findChild<T*>(name) : nullptr;
    if (!child) ADD_FAILURE() << "no widget " << name;
    return child;
}

QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name) return w;
    return nullptr;
}

// The report's table rows as its reader sees them: the cells of each row, their markup taken off,
// "&nbsp;" read as a blank and the blanks around a cell's text dropped.
using ReportRows = std::vector<std::vector<std::string>>;
ReportRows RowsOf(const std::string& html) {
    const auto plain = [](std::string_view cell) {
        std::string text;
        bool inTag = false;
        for (char c : cell) {
            if (c == '<')
                inTag = true;
            else if (c == '>')
                inTag = false;
            else if (!inTag)
                text += c;
        }
        for (const auto& [entity, c] :
             {std::pair{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
            for (std::size_t at; (at = text.find(entity)) != std::string::npos;)
                text.replace(at, std::string_view(entity).size(), c);
        const auto first = text.find_first_not_of(" \r\n");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
    };
    ReportRows rows;
    for (std::size_t at = html.find("<TR"); at != std::string::npos; at = html.find("<TR", at + 1)) {
        const std::string_view row = std::string_view(html).substr(at, html.find("</TR>", at) - at);
        std::vector<std::string>& cells = rows.emplace_back();
        for (std::size_t c = row.find("<TD"); c != std::string_view::npos; c = row.find("<TD", c + 1))
            cells.push_back(plain(row.substr(c, row.find("</TD>", c) - c)));
    }
    return rows;
}

// The place of `row` among `rows` from `from` on; rows.size() when it is not there.
std::size_t RowAt(const ReportRows& rows, const std::vector<std::string>& row, std::size_t from = 0) {
    for (std::size_t i = from; i < rows.size(); ++i)
        if (rows[i] == row) return i;
    return rows.size();
}

// The caption the installation's library gives a property; empty when it gives none.
std::string Caption(int property) {
    db::Query q("TAV_GLOBAL", "SELECT \"VerbiageText\" FROM \"PropertyVerbiage.DB\" WHERE \"ID\" = ?");
    q.SetParam(1, db::Value(property));
    q.Open();
    return q.Eof() ? std::string() : q.Fields(0).AsString();
}

QPushButton* ButtonOf(QWidget& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

class CompareRoadTest : public ProgramTest {
  protected:
    // One detector on the Corvel loop controller of `slot`, labelled.
    void AddDetector(cabinet::TfmMainCabCfg& cabinets, int slot, const std::string& label) {
        WithDetectors(prompt, cabinets, slot, [&](loopdevices::TfmLPCCfg& loops) {
            AddDetectors(prompt, loops, 1, "CRVA-PS");
            core::TQorColorStringGrid* detectors = loops.Grid(1);
            ASSERT_EQ(detectors->rowCount(), 2);
            detectors->SetCell(loops.Column(1, "Serial Number"), 1, Serial(1));
            detectors->SetCell(loops.Column(1, "Label Text"), 1, label);
        });
    }

    // The new project's cabinet window: its first cabinet made a Q-CAB21 with a Q-HEBFT and a Q-CHAS7
    // rail, on the modules page.
    cabinet::TfmMainCabCfg* FirstCabinet(Program& p) {
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        if (!cabinets) return nullptr;
        cabinets->dbgdCabinet->setCurrentCell(0, 1);
        ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB21");
        ChooseFrom(*cabinets->cbRail[1], "Q-HEBFT");
        ChooseFrom(*cabinets->cbRail[2], "Q-CHAS7");
        prompt.VerifyDone();
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        return cabinets;
    }

    // The status window of a comparison run to its end, its report shown at the device level and closed.
    void ExpectDeviceLevelReport() {
        prompt.ExpectModal("TfrmStatus", [&](ui::IModalForm&) {
            QWidget* status = TopLevel("TfrmStatus");
            QMetaObject::invokeMethod(status, "MainTimer", Qt::DirectConnection);
            Find<QRadioButton>(status, "optDeviceLevel")->click();
            Find<QPushButton>(status, "btnShowReport")->click();
            Find<QPushButton>(status, "btnCancel")->click();
            return ModalResult::Cancel;
        });
        ExpectPreview();
    }

    // The print preview of a report, laid out and closed.
    void ExpectPreview() {
        prompt.ExpectModal("TPrnStatusForm", [](ui::IModalForm&) {
            QCoreApplication::processEvents();
            return ModalResult::OK;
        });
        prompt.ExpectModal("TPreviewForm", ModalResult::Cancel);
    }

    // A new project without devices, compiled and saved as 01.00.00 described `first`, then saved as
    // 01.01.00 described `second`.
    void SavedTwice(Program& p, const std::string& name, const std::string& first,
                    const std::string& second) {
        auto* cabinets = NewProjectModulesPage(prompt, p, name, kCompareProjectPassword);
        ASSERT_NE(cabinets, nullptr);
        cabinets->btnCabCfgClose->click();
        Settle();
        CompileWithoutRules(prompt, p, false);
        SaveDescribed(prompt, p, first);
        SaveAsNextVersion(prompt, p, second);
    }

    // Project > Compare... started with the version offered, its status window run to its end and left,
    // with its report shown at the device level when `showReport`.
    void ExpectComparison(bool showReport) {
        prompt.ExpectModal("TFormCompare", [](ui::IModalForm&) {
            Find<QPushButton>(TopLevel("TFormCompare"), "btbnCompleteCompare")->click();
            return ModalResult::OK;
        });
        prompt.ExpectModal("TfrmStatus", [showReport](ui::IModalForm&) {
            QWidget* status = TopLevel("TfrmStatus");
            QMetaObject::invokeMethod(status, "MainTimer", Qt::DirectConnection);
            if (showReport) {
                Find<QRadioButton>(status, "optDeviceLevel")->click();
                Find<QPushButton>(status, "btnShowReport")->click();
            }
            Find<QPushButton>(status, "btnCancel")->click();
            return ModalResult::Cancel;
        });
    }

    // The detector's label typed anew in the loop editor.
    void RelabelDetector(cabinet::TfmMainCabCfg& cabinets, int slot, const std::string& label) {
        WithDetectors(prompt, cabinets, slot, [&](loopdevices::TfmLPCCfg& loops) {
            loops.Grid(1)->SetCell(loops.Column(1, "Label Text"), 1, label);
        });
    }
};

TEST_F(CompareRoadTest, TheReportListsWhatChangedSinceTheEarlierVersion) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    NewProject(prompt, p, "CMP", kCompareProjectPassword);
    AcceptParameters(prompt, p, kVunMarket);

    // The first version: one cabinet with a module of every kind and a detector on the first loop.
    auto* cabinets = FirstCabinet(p);
    ASSERT_NE(cabinets, nullptr);
    for (const ModuleCase& m : kModules) {
        SCOPED_TRACE(m.type);
        ShowLayer(*cabinets, m.layer);
        Place(*cabinets, m.slot, m.type, m.before);
        prompt.VerifyDone();
        ASSERT_EQ(SlotType(*cabinets, m.slot), m.type);
    }
    ShowLayer(*cabinets, 'L');
    Place(*cabinets, kUntouchedSlot, kUntouchedType, "ANALOG1_A");
    prompt.VerifyDone();
    std::vector<ModuleCase> relabelled(std::begin(kModules), std::end(kModules));
    std::vector<std::string> defaults;
    defaults.reserve(std::size(kCameWith));  // the cases point into it
    for (const ModuleCase& m : kCameWith) {
        ShowLayer(*cabinets, m.layer);
        ASSERT_EQ(SlotType(*cabinets, m.slot), m.type);
        SelectSlot(*cabinets, m.slot);
        defaults.push_back(
            cabinets->gdHardware->item(cabinets->gdHardware->currentRow(), 3)->text().toStdString());
        relabelled.push_back({m.layer, m.slot, m.type, m.tav, defaults.back().c_str(), m.after});
    }
    ShowLayer(*cabinets, 'L');
    AddDetector(*cabinets, 4, "SMOKE_A");
    cabinets->btnCabCfgClose->click();
    Settle();
    CompileWithoutRules(prompt, p);
    SaveDescribed(prompt, p, "as delivered");

    // The second version: every module relabelled, the detector relabelled, a module and a cabinet added.
    p.Pick("Cabinet1");
    cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnAdd->click();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    for (const ModuleCase& m : relabelled) {
        ShowLayer(*cabinets, m.layer);
        Relabel(*cabinets, m.slot, m.after);
    }
    ShowLayer(*cabinets, kAdded.layer);
    Place(*cabinets, kAdded.slot, kAdded.type, kAdded.after);
    prompt.VerifyDone();
    ShowLayer(*cabinets, 'L');
    RelabelDetector(*cabinets, 4, "SMOKE_B");
    cabinets->btnCabCfgClose->click();
    Settle();
    CompileWithoutRules(prompt, p);
    SaveAsNextVersion(prompt, p, "relabelled");

    // Project > Compare... against 01.00.00, the report viewed at each of the three levels, then the saved
    // reports looked at from the dialog.
    const fsys::path mek = root / core::kCompanionDirectory / core::kMekFile;
    std::optional<CompanionPrompt> library(std::in_place, mek, "CompareUsePrompt", looking);
    std::set<std::string> listedLevels;  // the detail levels of the saved reports against 01.00.00
    prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
        QWidget* dialog = TopLevel("TFormCompare");
        EXPECT_EQ(Find<QComboBox>(dialog, "ComboBoxVersion")->currentText().toStdString(), "01.00.00");
        Find<QPushButton>(dialog, "btbnCompleteCompare")->click();
        Find<QPushButton>(dialog, "BitBtnManageReport")->click();
        return ModalResult::OK;
    });
    prompt.ExpectModal("TfrmStatus", [&](ui::IModalForm&) {
        QWidget* status = TopLevel("TfrmStatus");
        QMetaObject::invokeMethod(status, "MainTimer", Qt::DirectConnection);
        EXPECT_TRUE(Find<QPushButton>(status, "btnShowReport")->isEnabled());
        for (const char* level : {"optCabinetLevel", "optDOVLevel", "optDeviceLevel"}) {
            Find<QRadioButton>(status, level)->click();
            Find<QPushButton>(status, "btnShowReport")->click();
        }
        Find<QPushButton>(status, "btnCancel")->click();
        return ModalResult::Cancel;
    });
    for (int level = 0; level < 3; ++level) ExpectPreview();
    prompt.ExpectModal("TformManageReports", [&](ui::IModalForm& f) {
        auto& form = dynamic_cast<QWidget&>(f);
        form.show();
        QApplication::processEvents();
        // The library has its own copy of the grid class: the list is read as the table it is.
        auto* grid = form.findChild<QTableWidget*>();
        EXPECT_NE(grid, nullptr);
        auto cell = [grid](int r, int c) {
            return grid->item(r, c) ? grid->item(r, c)->text().toStdString() : "";
        };
        for (int r = 1; grid && r < grid->rowCount(); ++r)
            if (cell(r, 1) == "01_00_00") listedLevels.insert(cell(r, 3));
        form.hide();
        return ModalResult::Cancel;
    });
    const std::vector<std::string> before = prompt.Messages();  // the market's question among them
    p.Pick("miProject_Compare");
    prompt.VerifyDone();
    EXPECT_EQ(prompt.Messages(), before);
    // The tables the library read (with their memory maps and caches) are let go when the comparison ends:
    // nothing of the earlier version stays held. The library's code stays until the program ends, once the
    // program and the test let it go, for what its windows left with the application.
    EXPECT_EQ(test::OpenFilesUnder(root / "CONVERT"), std::vector<std::string>{});
    library.reset();
    void* stays = dlopen(mek.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stays, nullptr);
    if (stays) dlclose(stays);

    // The result rows: a cabinet, module or point row for each change, with the label's change row.
    using Row = std::tuple<int, int, int, int, int, std::string>;  // category, difference, cabinet, slot,
                                                                   // device type, label
    std::set<Row> devices;
    // (layer, slot, address) -> new, old
    std::map<std::tuple<char, int, int>, std::vector<std::string>> labelChanges;
    {
        db::DatabaseFile result(root / "TEMP" / "compareoutput.mdb", true);
        result.ForEach(
            "SELECT DeviceCategory, DifferenceType, CabinetNumber, SlotPosition, DeviceTypeID, LabelText "
            "FROM "
            "MekDevices",
            {}, [&](db::DatabaseFile::Statement& r) {
                devices.insert({static_cast<int>(r.ColumnInt(0)), static_cast<int>(r.ColumnInt(1)),
                                static_cast<int>(r.ColumnInt(2)), static_cast<int>(r.ColumnInt(3)),
                                static_cast<int>(r.ColumnInt(4)), r.Column(5).AsText()});
            });
        result.ForEach(
            "SELECT d.FunctionFlag, d.SlotPosition, d.DeviceAddress, c.MasterValue, c.CompareValue FROM "
            "MekChanges c JOIN MekDevices d ON d.ID = c.DeviceID WHERE c.PropertyID = 201",
            {}, [&](db::DatabaseFile::Statement& r) {
                const std::string flag = r.Column(0).AsText();
                labelChanges[{flag.empty() ? '?' : flag[0], static_cast<int>(r.ColumnInt(1)),
                              static_cast<int>(r.ColumnInt(2))}] = {r.Column(3).AsText(),
                                                                    r.Column(4).AsText()};
            });
    }
    for (const ModuleCase& m : relabelled) {
        SCOPED_TRACE(m.type);
        EXPECT_TRUE(devices.count({2, 2, 1, m.slot, m.tav, m.after}));
        EXPECT_EQ(labelChanges[std::make_tuple(m.layer, m.slot, 0)],
                  (std::vector<std::string>{m.after, m.before}));
    }
    EXPECT_TRUE(devices.count({2, 0, 1, kAdded.slot, kAdded.tav, kAdded.after}));
    EXPECT_EQ(labelChanges[std::make_tuple('L', 4, 1)], (std::vector<std::string>{"SMOKE_B", "SMOKE_A"}));
    std::string addedCabinet;
    bool detectorChanged = false;
    for (const Row& d : devices) {
        if (std::get<0>(d) == 1 && std::get<1>(d) == 0 && std::get<2>(d) == 2) addedCabinet = std::get<5>(d);
        detectorChanged |= std::get<0>(d) == 3 && std::get<1>(d) == 2 && std::get<3>(d) == 4;
        // The untouched controller writes no row.
        EXPECT_FALSE(std::get<2>(d) == 1 && std::get<0>(d) > 1 && std::get<3>(d) == kUntouchedSlot)
            << std::get<5>(d);
    }
    EXPECT_FALSE(addedCabinet.empty());
    EXPECT_TRUE(detectorChanged);

    // One report per level, each listing the changes it is detailed enough for: the added cabinet at every
    // level, the modules from the module level on, the detector at the device level.
    std::map<char, std::string> reports;  // the level's letter before the extension -> the report
    for (const auto& e : fsys::directory_iterator(root / "WORK" / "REPORTS")) {
        const std::string stem = e.path().stem().string();
        reports[stem.back()] = FileText(e.path());
    }
    ASSERT_EQ(reports.size(), 3u);
    for (const auto& [level, html] : reports) {
        SCOPED_TRACE(level);
        EXPECT_NE(html.find(addedCabinet), std::string::npos);
        if (level == 'C') continue;
        for (const ModuleCase& m : relabelled) EXPECT_NE(html.find(m.after), std::string::npos) << m.after;
        EXPECT_NE(html.find(kAdded.after), std::string::npos);
        EXPECT_EQ(html.find("SMOKE_B") != std::string::npos, level == 'D');
    }
    EXPECT_EQ(listedLevels, (std::set<std::string>{"Cabinet", "DOV", "Device"}));
}

// The earlier version's tables are taken only as the program writes them. A table whose fields are named
// after SQL's words and functions can spell in them an index of some rows that would make and read 300 MB
// at each write of a row; an index in an order of the sender's own cannot even be written; objects without
// their key whose rows repeat it cannot be taken into the installation's layout. Each is refused, naming the
// table and the cause, before anything of it runs, and the comparison stops.
TEST_F(CompareRoadTest, AnEarlierVersionWhoseTablesHoldSqlIsRefusedBeforeAnyOfItRuns) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    NewProject(prompt, p, "CMP", kCompareProjectPassword);
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    CompileWithoutRules(prompt, p, false);
    SaveDescribed(prompt, p, "as delivered");
    SaveAsNextVersion(prompt, p, "next");
    const fsys::path earlier = root / "PROJECT" / "CMP" / "01_00_00";

    std::string words;
    for (const char* word : {"CHECK", "LENGTH", "HEX", "ZEROBLOB", "MIN", "WHERE"})
        words += "ALTER TABLE \"%T\" ADD COLUMN \"" + std::string(word) + "\" SHORT INTEGER; ";
    const std::string costly = "LENGTH(HEX(ZEROBLOB(MIN(100000000, \"%F\"))))";
    // The definition of `name` rewritten once the file's rows are in.
    const auto plant = [](const std::string& name, const std::string& sql) {
        return "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = " + sql + " WHERE name = '" +
               name + "'";
    };
    const std::string refused =
        "; a table file holds only its tables and indexes, as this program writes them";
    struct Case {
        const char* what;
        const char* file;
        const char* table;
        const char* field;  // a field of the table the planted SQL names
        std::string sql;
        std::string why;
    };
    // The objects without their key, each row whose key is whole twice: no definition of the sender's, but
    // rows the installation's layout cannot take.
    const db::TableDef objects = db::ReadLayout(fs::ResolveNoCase(root / "GLOBAL" / "SKELETON", "OBJECT.DB"));
    std::string whole = "1";
    for (const std::string& key : objects.primaryKey) whole += " AND " + db::QuoteIdent(key) + " IS NOT NULL";
    std::string unkeyed = "ALTER TABLE \"OBJECT\" RENAME TO \"SENT\"; CREATE TABLE \"OBJECT\" (";
    for (std::size_t i = 0; i < objects.fields.size(); ++i)
        unkeyed += (i ? ", " : "") + db::QuoteIdent(objects.fields[i].name) + " " +
                   db::DeclaredType(objects.fields[i]);
    unkeyed +=
        "); INSERT INTO \"OBJECT\" SELECT * FROM \"SENT\"; INSERT INTO \"OBJECT\" SELECT * FROM \"SENT\" "
        "WHERE " +
        whole + "; DROP TABLE \"SENT\"";
    const std::int64_t repeated = [&] {
        db::Query q(earlier.string(), "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + whole);
        q.Open();
        return q.Fields(0).AsInteger();
    }();
    ASSERT_GT(repeated, 0);
    db::Session::Default().ReleaseIdleFiles(earlier);
    // The parameters without the first field of their key, made as this program makes a table otherwise.
    const db::TableDef parameters =
        db::ReadLayout(fs::ResolveNoCase(root / "GLOBAL" / "SKELETON", "PV_PROJ.DB"));
    std::string keyless = "ALTER TABLE \"PV_PROJ\" RENAME TO \"SENT\"; CREATE TABLE \"PV_PROJ\" (", kept;
    for (const db::FieldDef& f : parameters.fields) {
        if (f.name == parameters.primaryKey.front()) continue;
        keyless += (kept.empty() ? "" : ", ") + db::QuoteIdent(f.name) + " " + db::DeclaredType(f);
        kept += (kept.empty() ? "" : ", ") + db::QuoteIdent(f.name);
    }
    keyless += ", PRIMARY KEY (\"Version Number\")); INSERT INTO \"PV_PROJ\" SELECT " + kept +
               " FROM \"SENT\"; DROP TABLE \"SENT\"";
    const std::string writable = "PRAGMA writable_schema = ON; ";
    const std::vector<Case> cases = {
        {"objects whose rows repeat their key", "OBJECT.DB", "OBJECT", "Label Text", unkeyed,
         "OBJECT.DB: " + std::to_string(repeated) +
             " rows repeat the key or a unique index of another row: row "},
        // A value past its field, of text and of bytes (every kind goes through Import): none is read, let
        // alone compared.
        {"50 MB in the parameters' one-character field", "PV_PROJ.DB", "PV_PROJ", "Communications Class",
         "UPDATE \"%T\" SET \"%F\" = hex(randomblob(25000000))",
         "PV_PROJ.DB: field \"Communications Class\" of row 1 holds a text of 50000000 bytes; ALPHA(1) takes "
         "at "
         "most 1 character"},
        {"an object's message past what a blob holds", "OBJECT.DB", "OBJECT", "Message",
         "UPDATE \"%T\" SET \"%F\" = randomblob(17000000)",
         "OBJECT.DB: field \"Message\" of row 1 holds 17000000 bytes; BINARY takes at most 16777216"},
        // The key of the parameters, which the comparison reads first: missing, or spelt in look-alike
        // letters (a Cyrillic "j").
        {"the parameters without the first field of their key", "PV_PROJ.DB", "PV_PROJ", "Project Name",
         keyless, "PV_PROJ.DB: the file has no field \"Project Name\""},
        {"the parameters' key field spelt in look-alike letters", "PV_PROJ.DB", "PV_PROJ", "Project Name",
         "ALTER TABLE \"%T\" RENAME COLUMN \"%F\" TO \"Pro\xD1\x98"
         "ect Name\"",
         "PV_PROJ.DB: the file has no field \"Project Name\""},
        // Damage the quick check of an open does not see.
        {"objects read from an index's pages", "OBJECT.DB", "OBJECT", "Tav Index",
         writable + "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master WHERE name = "
                    "'OBJECT.ByTavIndex') WHERE name = 'OBJECT'",
         "OBJECT.DB: the file is damaged (database disk image is malformed)"},
        {"an index of the objects that does not hold their rows", "OBJECT.DB", "OBJECT", "Tav Index",
         writable + "UPDATE sqlite_master SET sql = 'CREATE INDEX \"OBJECT.ByTavIndex\" ON \"OBJECT\" "
                    "(\"Label Text\")' WHERE name = 'OBJECT.ByTavIndex'",
         "OBJECT.DB: the file is damaged (row "},
        {"an index of some rows spelt in the objects' field names", "OBJECT.DB", "OBJECT", "Label Text",
         words + "CREATE INDEX \"OBJECT.w\" ON \"OBJECT\" (\"%F\"); " +
             plant("OBJECT.w", "sql || ' WHERE " + costly + " > 0'"),
         "OBJECT.DB: index \"OBJECT.w\" of table \"OBJECT\" holds only some rows" + refused},
        {"an index in an order of the sender's own", "OBJECT.DB", "OBJECT", "Label Text",
         "CREATE INDEX \"OBJECT.q\" ON \"OBJECT\" (\"%F\" COLLATE \"weird\")",
         "OBJECT.DB: index \"OBJECT.q\" of table \"OBJECT\" is in the order of \"weird\", a collation this "
         "program does not have" +
             refused},
    };
    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = fs::ResolveNoCase(earlier, c.file);
        const std::string original = FileText(file);
        std::string sql = c.sql;
        for (const auto& [mark, value] : {std::pair{"%T", c.table}, std::pair{"%F", c.field}})
            for (std::size_t at; (at = sql.find(mark)) != std::string::npos;) sql.replace(at, 2, value);
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            sqlite3_create_collation(db, "weird", SQLITE_UTF8, nullptr,
                                     [](void*, int a, const void* x, int b, const void* y) {
                                         return std::memcmp(x, y, static_cast<std::size_t>(std::min(a, b)));
                                     });
            char* err = nullptr;
            const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
            const std::string message = err ? err : "";
            sqlite3_free(err);
            sqlite3_close(db);
            ASSERT_EQ(rc, SQLITE_OK) << message;
        }
        const std::string planted = FileText(file);
        prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
            QWidget* dialog = TopLevel("TFormCompare");
            EXPECT_EQ(Find<QComboBox>(dialog, "ComboBoxVersion")->currentText().toStdString(), "01.00.00");
            Find<QPushButton>(dialog, "btbnCompleteCompare")->click();
            return ModalResult::Cancel;
        });
        // A cause that names rows by their number is told up to it.
        if (c.why.ends_with("row "))
            prompt.ExpectMessageContaining("Version 01.00.00 cannot be compared: its table " + c.why)
                .Kind(ui::MsgKind::Error);
        else
            prompt
                .ExpectMessage("Version 01.00.00 cannot be compared: its table " + c.why +
                               ".\r\nThe comparison has been stopped.")
                .Kind(ui::MsgKind::Error);
        // The comparison's log keeps the cause the user was shown.
        alsoShown.push_back(c.why);
        const std::uint64_t grown = test::PeakMemoryGrowthHere([&] { p.Pick("miProject_Compare"); });
        prompt.VerifyDone();
        EXPECT_LT(grown, 64u << 20);
        // Nothing of the copy ran: its file is the planted one, byte for byte.
        EXPECT_TRUE(FileText(fs::ResolveNoCase(root / "CONVERT", c.file)) == planted);
        EXPECT_EQ(test::OpenFilesUnder(root / "CONVERT"), std::vector<std::string>{});
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    }
}

// A comparison reads the open project: only a report it saves into the project's work folder changes the
// project, so Close asks to save after that one and not after a comparison left without its report.
TEST_F(CompareRoadTest, OnlyASavedReportMarksTheProjectChanged) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(SavedTwice(p, "SAME", "first", "second"));
    ASSERT_FALSE(p.Logic().Settings().Modified());

    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    // Project > Compare... run to its end with a report shown at the device level, or left without one.
    const auto compare = [&](bool showReport) {
        ExpectComparison(showReport);
        if (showReport)
            ExpectPreview();
        else
            prompt.ExpectMessageContaining("The compare report has not yet been created.", ModalResult::Yes);
        p.Pick("miProject_Compare");
        prompt.VerifyDone();
    };
    compare(false);
    EXPECT_FALSE(p.Logic().Settings().Modified());
    EXPECT_FALSE(fsys::exists(root / "WORK" / "REPORTS") && !fsys::is_empty(root / "WORK" / "REPORTS"));

    compare(true);
    EXPECT_TRUE(p.Logic().Settings().Modified());
    prompt.ExpectMessage("Do you wish to save the project SAME version 01.01.00?", ModalResult::No);
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    EXPECT_FALSE(p.Logic().ProjectOpen());
}

// A table of the open project damaged as a disk damages it: the comparison stops at the first object that
// meets it, with one box that names the table and the project's repair, neither the engine's words nor its
// statement, and no box per object after it.
TEST_F(CompareRoadTest, ADamagedTableOfTheOpenProjectStopsTheComparisonInTheUsersWords) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(SavedTwice(p, "HURT", "first", "second"));
    p.Logic().CloseProjectTables();
    test::ExecOutside(
        fs::ResolveNoCase(root / "WORK", "OBJECT.DB"),
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM "
        "sqlite_master WHERE name = 'OBJECT.ByTavIndex') WHERE name = 'OBJECT'; PRAGMA "
        "schema_version = 9771;");
    alsoShown.push_back("Tav Mekview::");  // the engine's words, kept in the log
    // The library reads the project's data before it compares, and its log, the program's, keeps the same
    // damage in the engine's words.
    alsoShown.push_back("Table OBJECT.DB: query failed: ");
    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    ExpectComparison(false);
    prompt
        .ExpectMessage(
            "The comparison has been stopped.\r\nThe table OBJECT.DB of the project is damaged.\r\nOpen "
            "the project again with \"Verify project and repair\" ticked (Project > Open) to repair it.")
        .Kind(ui::MsgKind::Error);
    prompt.ExpectMessageContaining("The compare report has not yet been created.", ModalResult::Yes);
    p.Pick("miProject_Compare");
    prompt.VerifyDone();
}

// An earlier version whose tables another program gave fields of its own, named after SQL's words and
// functions: the comparison takes its copy with the installation's layouts, names in one message the fields
// it left out, and compares the fields of ours, so the report shows the label line and the cabinet's label
// as they were.
TEST_F(CompareRoadTest, AnEarlierVersionWhoseTablesAnotherProgramChangedIsComparedWithTheProgramsLayouts) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    NewProject(prompt, p, "CMP", kCompareProjectPassword);
    const auto labelled = [&](const char* line2, const char* cabinet) {
        auto* parameters = p.Child<workspace::TfmProjectParameters>();
        ASSERT_NE(parameters, nullptr);
        parameters->meUserLabel2->setText(line2);
        parameters->btnOk->click();
        Settle();
        if (!p.Child<cabinet::TfmMainCabCfg>()) p.Pick("Cabinet1");
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->dbgdCabinet->item(0, 1)->setText(cabinet);
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
    };
    labelled("LINE2_A", "LOBBY_A");
    CompileWithoutRules(prompt, p, false);
    SaveDescribed(prompt, p, "as delivered");
    p.Pick("Project2");
    labelled("LINE2_B", "LOBBY_B");
    SaveAsNextVersion(prompt, p, "relabelled");
    const fsys::path earlier = root / "PROJECT" / "CMP" / "01_00_00";
    db::Session::Default().ReleaseIdleFiles(earlier);
    const char* changed[] = {"CABINET", "OBJECT", "PV_PROJ"};
    std::string dropped;
    for (const char* table : changed) {
        AddSendersFields(fs::ResolveNoCase(earlier, std::string(table) + ".DB"), table);
        dropped += std::string(table) + ".DB: " + SendersFieldList() + "\r\n";
    }

    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
        QWidget* dialog = TopLevel("TFormCompare");
        EXPECT_EQ(Find<QComboBox>(dialog, "ComboBoxVersion")->currentText().toStdString(), "01.00.00");
        Find<QPushButton>(dialog, "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    prompt
        .ExpectMessage(
            "Version 01.00.00 was brought to this installation's table layouts to be compared. These "
            "fields of its tables are not part of them and were left out, with their values:\r\n\r\n" +
            dropped)
        .Kind(ui::MsgKind::Warning);
    ExpectDeviceLevelReport();
    p.Pick("miProject_Compare");
    prompt.VerifyDone();

    // Nothing of the other program's definitions is left in the copy.
    for (const char* table : changed) {
        SCOPED_TRACE(table);
        const std::string file = std::string(table) + ".DB";
        db::TableDef copy = db::ReadLayout(fs::ResolveNoCase(root / "CONVERT", file));
        const db::TableDef ours = db::ReadLayout(fs::ResolveNoCase(root / "GLOBAL" / "SKELETON", file));
        copy.name = ours.name;
        EXPECT_TRUE(copy == ours);
    }
    std::string report;
    for (const auto& e : fsys::directory_iterator(root / "WORK" / "REPORTS"))
        if (e.path().stem().string().ends_with("_D")) report = FileText(e.path());
    const ReportRows rows = RowsOf(report);
    EXPECT_LT(RowAt(rows, {"User Label 2", "LINE2_B", "LINE2_A"}), rows.size());
    EXPECT_LT(RowAt(rows, {Caption(102), "LOBBY_B", "LOBBY_A"}), rows.size());
}

// An earlier version stored with texts a Western project's code page cannot show (a Han character and an
// emoji in its cabinet's label and its second user label line, as an import of another market's archive
// brings them): the comparison takes them as they are and its report shows each beside the open project's.
TEST_F(CompareRoadTest, TextsTheCodePageCannotShowAreComparedAndShownAsTheyAre) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(SavedTwice(p, "WIDE", "first", "second"));
    const std::string annex = "ANNEX \xE4\xB8\xAD", line2 = "EXIT \xF0\x9F\x94\xA5";
    const fsys::path earlier = root / "PROJECT" / "WIDE" / "01_00_00";
    db::Session::Default().ReleaseIdleFiles(earlier);
    test::ExecOutside(fs::ResolveNoCase(earlier, "CABINET.DB"),
                      "UPDATE \"CABINET\" SET \"Cabinet Label\" = '" + annex + "'");
    test::ExecOutside(fs::ResolveNoCase(earlier, "PV_PROJ.DB"),
                      "UPDATE \"PV_PROJ\" SET \"User Label2\" = '" + line2 + "', \"New User Label2\" = NULL");
    db::Query open("TAV_WORK", "SELECT \"Cabinet Label\" FROM \"CABINET.DB\"");
    open.Open();
    const std::string cabinetNow = open.Fields(0).AsString();
    open.Close();

    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    ExpectComparison(true);
    ExpectPreview();
    p.Pick("miProject_Compare");
    prompt.VerifyDone();
    std::string report;
    for (const auto& e : fsys::directory_iterator(root / "WORK" / "REPORTS"))
        if (e.path().stem().string().ends_with("_D")) report = FileText(e.path());
    const ReportRows rows = RowsOf(report);
    EXPECT_LT(RowAt(rows, {Caption(102), cabinetNow, annex}), rows.size()) << report;
    EXPECT_LT(RowAt(rows, {"User Label 2", "", line2}), rows.size()) << report;
}

// Two versions made through the windows: a project setting and the second user label line changed, the
// cabinet relabelled and the dialer's receiver given a protocol code the library does not list. The report
// places each change in its own section under its own caption, and the saved reports are listed and opened
// by their names, also one holding ";" and one off the pattern.
TEST_F(CompareRoadTest, EachChangeLandsInItsSectionUnderItsCaption) {
    constexpr int kDialerSlot = 15;
    constexpr int kUnlistedProtocol = 9;
    constexpr const char* kDeleteQuestion =
        "You have chosen to delete the selected comparison \r\nreport. This action cannot be "
        "undone.\r\n\r\nOK to "
        "delete?";
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    {
        db::Query listed("TAV_GLOBAL",
                         "SELECT COUNT(*) FROM \"MC_RECVR_PROTOCOL.DB\" WHERE \"PROTOCOL_TYPE\" = ?");
        listed.SetParam(1, db::Value(kUnlistedProtocol));
        listed.Open();
        ASSERT_EQ(listed.Fields(0).AsInteger(), 0);
    }
    // A project name with "_", as the program makes of a blank.
    NewProject(prompt, p, "CMP_SITE", kCompareProjectPassword);
    const auto parameters = [&](const char* line2, bool waterflowSilence) {
        auto* form = p.Child<workspace::TfmProjectParameters>();
        ASSERT_NE(form, nullptr);
        form->meUserLabel1->setText("SITE A");
        form->meUserLabel2->setText(line2);
        form->cbWaterFlowSilence->setChecked(waterflowSilence);
        form->btnOk->click();
        Settle();
        prompt.VerifyDone();
    };
    parameters("LINE2_A", false);

    // The first version: the cabinet labelled, with a dialer and its central-station receiver.
    auto* cabinets = FirstCabinet(p);
    ASSERT_NE(cabinets, nullptr);
    cabinets->dbgdCabinet->item(0, 1)->setText("LOBBY_A");
    ShowLayer(*cabinets, 'L');
    Place(*cabinets, kDialerSlot, "Q-PARLON", "DIALER");
    prompt.VerifyDone();
    std::string protocol;  // the receiver's protocol as the receiver's window names it
    SelectSlot(*cabinets, kDialerSlot);
    prompt.ExpectModal("TdlgMainParlon", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
        prompt.ExpectModal("TdlgRecvrProperties", [&](ui::IModalForm& rf) {
            auto& r = dynamic_cast<cabinet::TdlgRecvrProperties&>(rf);
            r.Label()->setText("CENTRAL");
            r.Phone1()->setText("5551234");
            r.DefaultsButton()->click();
            protocol = r.ProtocolCombo()->currentText().toStdString();
            return r.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        d.ReceiverPage()->Insert();
        return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_FALSE(protocol.empty());
    cabinets->btnCabCfgClose->click();
    Settle();
    CompileWithoutRules(prompt, p, false);
    SaveDescribed(prompt, p, "first");

    // The second version: the second label line and a setting changed, the cabinet relabelled.
    p.Pick("Project2");
    parameters("LINE2_B", true);
    p.Pick("Cabinet1");
    cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->dbgdCabinet->item(0, 1)->setText("LOBBY_B");
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    // No window offers a protocol the library does not list: such a code comes with a project from an
    // installation whose library lists more. The program's own protocol change writes it as it came.
    {
        cabinet::TParlonData dialer;
        dialer.SetCurrentModule(1, kDialerSlot);
        dialer.DbFetchParlon(false);
        const auto receivers = dialer.Receivers();
        ASSERT_EQ(receivers.size(), 1u);
        dialer.DbChangeReceiverProtocol(receivers[0].number, kUnlistedProtocol);
    }
    CompileWithoutRules(prompt, p, false);
    SaveAsNextVersion(prompt, p, "second");
    const auto revision = [](const char* version) {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Revision\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = 'CMP_SITE' AND "
                    "\"Version Number\" = ?");
        q.SetParam(1, db::Value(version));
        q.Open();
        return q.Eof() ? std::string("?") : q.Fields(0).AsString();
    };
    const std::string openRevision = revision("01.01.00"), comparedRevision = revision("01.00.00");
    const std::string saved =
        "CMP_SITE_01_01_00_" + openRevision + "V01_00_00_" + comparedRevision + "_D.HTML";
    // Saved elsewhere under a name holding ";", at the cabinet level.
    const std::string elsewhere =
        "CMP;SITE_01_01_00_" + openRevision + "V01_00_00_" + comparedRevision + "_C.HTML";

    // Project > Compare...: the report at the device level, then the saved reports.
    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    const fsys::path reports = root / "WORK" / "REPORTS";
    prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
        QWidget* dialog = TopLevel("TFormCompare");
        Find<QPushButton>(dialog, "btbnCompleteCompare")->click();
        EXPECT_TRUE(fsys::is_regular_file(reports / saved)) << saved;
        fsys::copy_file(reports / saved, reports / elsewhere);
        fsys::copy_file(reports / saved, reports / "notes.HTML");
        Find<QPushButton>(dialog, "BitBtnManageReport")->click();
        return ModalResult::OK;
    });
    ExpectDeviceLevelReport();
    ReportRows listed;  // the saved reports' rows, before and after one is deleted
    ReportRows afterDeletion;
    prompt.ExpectModal("TformManageReports", [&](ui::IModalForm& f) {
        auto& form = dynamic_cast<QWidget&>(f);
        form.show();
        QApplication::processEvents();
        // The library has its own copy of the grid class: the list is read as the table it is.
        auto* grid = form.findChild<QTableWidget*>();
        if (!grid) return ModalResult::Cancel;
        const auto rows = [grid] {
            ReportRows r;
            for (int row = 1; row < grid->rowCount(); ++row) {
                std::vector<std::string>& cells = r.emplace_back();
                for (int c = 0; c < grid->columnCount(); ++c)
                    cells.push_back(grid->item(row, c) ? grid->item(row, c)->text().toStdString() : "");
            }
            return r;
        };
        listed = rows();
        // The name holding ";" opens its own report, and is the one deleted.
        grid->setCurrentCell(1, 0);
        ExpectPreview();
        ButtonOf(form, "&View report")->click();
        prompt.ExpectMessage(kDeleteQuestion, ModalResult::OK);
        ButtonOf(form, "&Delete report")->click();
        afterDeletion = rows();
        form.hide();
        return ModalResult::Cancel;
    });
    p.Pick("miProject_Compare");
    prompt.VerifyDone();
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{kDeleteQuestion});

    // The list: each name's facts read from the right; the name off the pattern with its date alone.
    ASSERT_GE(listed.size(), 3u);
    const std::vector<std::string> cabinetLevel{openRevision, "01_00_00", comparedRevision, "Cabinet"};
    const std::vector<std::string> deviceLevel{openRevision, "01_00_00", comparedRevision, "Device"};
    const auto facts = [](const std::vector<std::string>& row) {
        return std::vector<std::string>(row.begin(), row.begin() + 4);
    };
    EXPECT_EQ(facts(listed[0]), cabinetLevel);
    EXPECT_EQ(facts(listed[1]), deviceLevel);
    EXPECT_EQ(facts(listed[2]), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_FALSE(listed[2][4].empty());
    EXPECT_FALSE(fsys::exists(reports / elsewhere));
    EXPECT_TRUE(fsys::exists(reports / saved));
    EXPECT_TRUE(fsys::exists(reports / "notes.HTML"));
    ASSERT_GE(afterDeletion.size(), 2u);
    EXPECT_EQ(facts(afterDeletion[0]), deviceLevel);

    // The report: the comparison information with each label line under its caption, the project's
    // settings under "Project Data Change" and nothing else in the project's section, the cabinet under its
    // cabinet type, the receiver's protocol with its code.
    const ReportRows rows = RowsOf(FileText(reports / saved));
    EXPECT_LT(RowAt(rows, {"User Label 1", "SITE A", "SITE A"}), rows.size());
    EXPECT_LT(RowAt(rows, {"User Label 2", "LINE2_B", "LINE2_A"}), rows.size());
    const std::size_t project = RowAt(rows, {"Project Data"});
    const std::size_t cabinetChange = RowAt(rows, {"Cabinet Change"});
    ASSERT_LT(cabinetChange, rows.size());
    ASSERT_LT(project, cabinetChange);
    const ReportRows projectSection(rows.begin() + static_cast<std::ptrdiff_t>(project),
                                    rows.begin() + static_cast<std::ptrdiff_t>(cabinetChange));
    EXPECT_EQ(projectSection, (ReportRows{{"Project Data"},
                                          {"Project Data Change"},
                                          {"Property", "Currently Open", "Compared To"},
                                          {Caption(18), "True", "False"},
                                          {Caption(38), "LINE2_B", "LINE2_A"}}));
    const std::size_t cabinet = RowAt(rows, {"1", "01", "Q-CAB21", "LOBBY_B"}, cabinetChange);
    ASSERT_LT(cabinet, rows.size());
    EXPECT_EQ(rows[cabinet + 1], (std::vector<std::string>{"Property", "Currently Open", "Compared To"}));
    EXPECT_EQ(rows[cabinet + 2], (std::vector<std::string>{Caption(102), "LOBBY_B", "LOBBY_A"}));
    const std::size_t dialer = RowAt(rows, {"DOV Change"}, cabinet);
    ASSERT_LT(dialer, rows.size());
    const std::size_t receiver = RowAt(rows, {"Device Change"}, dialer);
    ASSERT_LT(receiver, rows.size());
    EXPECT_LT(RowAt(rows, {Caption(4512), std::to_string(kUnlistedProtocol), protocol}, receiver),
              rows.size());
}

// A new project saved straight under a later number leaves its first number in the project list with nothing
// stored under it: Project > Compare... offers only the versions the store holds, and with none of them
// opens on "None Available" with nothing to start, instead of failing to open.
TEST_F(CompareRoadTest, OnlyVersionsTheStoreHoldsAreOffered) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "LATER", kCompareProjectPassword);
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnCabCfgClose->click();
    Settle();
    CompileWithoutRules(prompt, p, false);
    SaveAsNextVersion(prompt, p, "stored first");  // 01.01.00; 01.00.00 was never saved
    CompanionPrompt library(installation.inst.Root() / core::kCompanionDirectory / core::kMekFile,
                            "CompareUsePrompt", looking);
    // The versions the dialog offers, and whether its run can start.
    const auto offered = [&] {
        std::vector<std::string> versions;
        bool canStart = false;
        prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
            QWidget* dialog = TopLevel("TFormCompare");
            auto* list = Find<QComboBox>(dialog, "ComboBoxVersion");
            for (int i = 0; list && i < list->count(); ++i)
                versions.push_back(list->itemText(i).toStdString());
            canStart = Find<QPushButton>(dialog, "btbnCompleteCompare")->isEnabled();
            return ModalResult::Cancel;
        });
        p.Pick("miProject_Compare");
        prompt.VerifyDone();
        return std::pair{versions, canStart};
    };
    EXPECT_EQ(offered(), std::pair(std::vector<std::string>{"None Available"}, false));

    SaveAsMinorVersion(prompt, p, "stored second", 2);
    EXPECT_EQ(offered(), std::pair(std::vector<std::string>{"01.01.00"}, true));
}

// An earlier version of an older release whose parameters repeat their key: the comparison's copy is
// converted without the repeated row, says in one message which rows it could not take and where they are
// kept, and compares the rest to its report.
TEST_F(CompareRoadTest, RowsTheCopysConversionCannotTakeAreNamedBeforeTheComparison) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(SavedTwice(p, "CMP", "as delivered", "next"));
    const fsys::path earlier = root / "PROJECT" / "CMP" / "01_00_00";
    PlantRepeatedParametersKey(earlier);

    CompanionPrompt library(root / core::kCompanionDirectory / core::kMekFile, "CompareUsePrompt", looking);
    prompt.ExpectModal("TFormCompare", [&](ui::IModalForm&) {
        QWidget* dialog = TopLevel("TFormCompare");
        EXPECT_EQ(Find<QComboBox>(dialog, "ComboBoxVersion")->currentText().toStdString(), "01.00.00");
        Find<QPushButton>(dialog, "btbnCompleteCompare")->click();
        return ModalResult::OK;
    });
    const fsys::path kept = root / "CONVERT" / "PV_PROJ KEYVIOL.DB";
    std::string status;
    ExpectProjectConversion(prompt, status);
    prompt
        .ExpectMessage(
            "Version 01.00.00 is compared without these rows of its tables, which its conversion to "
            "this installation's layouts could not take:\r\n\r\nPV_PROJ.DB: 1 row that repeats the "
            "key of another row, kept in " +
            kept.string() + "\r\n")
        .Kind(ui::MsgKind::Warning);
    ExpectDeviceLevelReport();
    p.Pick("miProject_Compare");
    prompt.VerifyDone();
    EXPECT_NE(status.find("1 row that repeats the key of another row was set aside in " + kept.string()),
              std::string::npos)
        << status;
    db::Query aside(kept.parent_path().string(), "SELECT COUNT(*) FROM \"PV_PROJ KEYVIOL.DB\"");
    aside.Open();
    EXPECT_EQ(aside.Fields(0).AsInteger(), 1);
    aside.Close();
    db::Query copy((root / "CONVERT").string(), "SELECT COUNT(*) FROM \"PV_PROJ.DB\"");
    copy.Open();
    EXPECT_EQ(copy.Fields(0).AsInteger(), 1);
    copy.Close();
    // The stored version is left as it was sent: the rows are set aside from its copy alone.
    db::Query stored(earlier.string(), "SELECT COUNT(*) FROM \"PV_PROJ.DB\"");
    stored.Open();
    EXPECT_EQ(stored.Fields(0).AsInteger(), 2);
    stored.Close();
    db::Session::Default().ReleaseIdleFiles(root / "CONVERT");
    db::Session::Default().ReleaseIdleFiles(earlier);
}

}  // namespace
}  // namespace qor::apps
