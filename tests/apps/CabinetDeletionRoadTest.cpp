// Deleting the middle one of three cabinets in the cabinet window: the third cabinet's rows, which the
// program made itself (its rail modules and their task rows, a loop controller's detectors with their
// points, an audio unit's settings, voice messages and channel points), all end up under number 2 in
// every table, nothing of the deleted cabinet stays behind, and every table is written by its owner.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::apps {
namespace {

using namespace road;

class CabinetDeletionRoadTest : public ProgramTest {};

// The rows of a table as "cabinet:text", in order.
std::string Rows(const std::string& table, const std::string& text, const std::string& where = "1 = 1") {
    db::Query q("TAV_WORK", "SELECT GROUP_CONCAT(x, ',') FROM (SELECT \"Cabinet Number\" || ':' || " + text +
                                " AS x FROM \"" + table + "\" WHERE " + where + " ORDER BY 1)");
    q.Open();
    return q.Fields(0).AsString();
}

TEST_F(CabinetDeletionRoadTest, TheCabinetAboveADeletedOneTakesItsNumberInEveryTable) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = NewProjectModulesPage(prompt, p, "THREECAB", "Three1");
    ASSERT_NE(cabinets, nullptr);
    // Cabinets 2 and 3 of fourteen slots, the audio unit's rail second, a loop controller in slot 4 with two
    // detectors of its own.
    for (int c : {2, 3}) {
        SCOPED_TRACE("cabinet " + std::to_string(c));
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
        cabinets->btnAdd->click();
        ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), c);
        cabinets->dbgdCabinet->setCurrentCell(c - 1, 1);
        ASSERT_EQ(cabinets->SelectedCabinet(), c);
        ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB14");
        ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
        prompt.VerifyDone();
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        ASSERT_EQ(SlotType(*cabinets, 8), "Q-HEB");
        const std::string n = std::to_string(c);
        Place(*cabinets, 4, "Q-FREL", "LOOPS_" + n);
        prompt.VerifyDone();
        WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
            AddLabelledDetectors(
                prompt, loops, "CRVA-PD",
                {{"SMOKE_" + n + "A", Serial(2 * c - 3)}, {"SMOKE_" + n + "B", Serial(2 * c - 2)}});
        });
    }
    const auto taskRowsOf3 = Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = 3");
    ASSERT_GT(taskRowsOf3, 0);
    const auto slotsOf3 = Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 3");

    // The cabinets page: cabinet 2 chosen and deleted, the question answered OK.
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets->dbgdCabinet->setCurrentCell(1, 1);
    ASSERT_EQ(cabinets->SelectedCabinet(), 2);
    prompt.ExpectMessage("Delete cabinet number 2?", ModalResult::OK);
    cabinets->btnDelete->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);

    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CABINET.DB\""), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 2"), slotsOf3);
    EXPECT_EQ(Rows("DOV.DB", "\"DOV Label\"", "\"DOV Type\" = 'Q-FREL'"), "2:LOOPS_3");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = 2"), taskRowsOf3);
    for (const char* table : {"DOV.DB", "ACTVERS.DB", "SENSOR.DB", "ASM.DB", "SOUNDMSG.DB", "OBJECT.DB"})
        EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM \"") + table +
                        "\" WHERE \"Cabinet Number\" BETWEEN 3 AND 64"),
                  0)
            << table;
    // The detectors with their serial numbers, and their points with the labels the user gave.
    EXPECT_EQ(Rows("SENSOR.DB", "\"Serial Number\""), "2:" + Serial(3) + ",2:" + Serial(4));
    EXPECT_EQ(Rows("OBJECT.DB", "\"Label Text\"", "\"Label Text\" LIKE 'SMOKE%'"), "2:SMOKE_3A,2:SMOKE_3B");
    // The audio unit: its settings, its messages (each keeping its recording's name) and its four channel
    // points, whose default labels take the new number.
    EXPECT_EQ(Rows("ASM.DB", "\"Slot Position\""), "2:8");
    EXPECT_EQ(Rows("SOUNDMSG.DB", "\"FileName\""), "2:03_08001,2:03_08002,2:03_08003,2:03_08004");
    EXPECT_EQ(
        Rows("OBJECT.DB", "\"Label Text\"",
             "\"Slot Position\" = 8 AND \"Device Address\" BETWEEN 1 AND 4 AND \"Function Flag\" = 'L'"),
        "2:Default_Alert_02_08,2:Default_Evac_02_08,2:Default_Normal_02_08,2:Default_Pre_02_08");

    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::apps
