// The reports road of the whole program: a project made through its windows (a cabinet with a Corvel loop
// controller and two labelled detectors), rules typed in the rules editor and compiled by the program,
// then the reports opened from the Reports menu as a user opens them: the input/output correlation of
// every input object, previewed and saved from its preview as PDF, text and CSV; the object report of the
// cabinet; and the building-inspection file from the Options menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/BandedReportExport.h"
#include "core/ProjectData.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "reports/ObjectReports.h"
#include "reports/ReportFrame.h"
#include "reports/forms/CorrelationForms.h"
#include "reports/forms/CriteriaForms.h"
#include "reports/forms/LoopDeviceForms.h"
#include "reports/forms/ReportPreview.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/TempDir.h"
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
            AddLabelledDetectors(prompt, *loops, "CRVA-PD", {{"SMOKE_1", Serial(1)}, {"SMOKE_2", ""}});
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
