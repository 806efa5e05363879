// The module pickers, offscreen, played through the prompt service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/controls/ColorStringGrid.h"
#include "paneldb/PanelDbFixture.h"
#include "paneldb/forms/FormsRegistration.h"
#include "paneldb/forms/ModulePickerForm.h"
#include "platform/db/Query.h"
#include "support/QtApp.h"
#include "workspace/ModulePicking.h"

namespace qor::paneldb::test {
namespace {

// The constructor writes the rows that the tests read back through a picker. Grid rows, captions
// and expected picks below follow from them, so a changed cabinet, slot or value here shifts those
// expectations. Tests add or delete rows on top of this set.
class ModulePickerFormTest : public PanelDbFixture {
  protected:
    ModulePickerFormTest() {
        qor::test::QtApp();
        // The label holds an opening bracket that is never closed, so the caption reads "Main
        // (east (01)". Code that took the cabinet from the first bracket would find "east (01"
        // instead of 1.
        AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Main (east"}});
        AddWork("CABINET.DB", {{"Cabinet Number", 100}, {"Cabinet Label", "Far"}});
        // The last argument decides which picker lists the module. 2561 and 2564 make up the
        // dialers' two rows, while 2565 lies just past them and must stay out. 2816 belongs to the
        // one access controller.
        AddRailModule(1, 5, "Q-PARLON", "Dial (A)", 2561);
        AddRailModule(100, 7, "Q-PARLON2", "Remote", 2564);
        AddRailModule(1, 9, "Q-OTHER", "Other", 2565);
        AddRailModule(1, 3, "Q-KEL", "Doors", 2816);
        AddRailModule(1, 4, "Q-FREL", "Loop", 0);
        AddWork("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 4}});
    }
    static void AddRailModule(int cabinet, int slot, const std::string& type, const std::string& label,
                              int value) {
        // The flag and the segment are the same in each row, so cabinet and slot tell the modules
        // apart.
        AddWork("DOV.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Label", label},
                           {"CCU DOV Value", value}});
    }
    // The picker's form is shown; `play` is the user.
    void ExpectPicker(const std::string& form, std::function<ui::ModalResult(TfmModulePicker&)> play) {
        // The action is captured by value because it runs later, when the form comes up. The cast
        // is to a reference, so a form of another class throws std::bad_cast instead of handing
        // over a null pointer. What the action returns becomes the form's modal result.
        prompt_.ExpectModal(form,
                            [play](ui::IModalForm& f) { return play(dynamic_cast<TfmModulePicker&>(f)); });
    }
};

TEST_F(ModulePickerFormTest, RowsCaptionsAndTheTickedModulesFromTheirRows) {
    TModulePicker picker(PickerFamily::Dialers);
    picker.Load();
    TfmModulePicker form(picker);
    EXPECT_EQ(form.windowTitle().toStdString(), "Select Parlons for Database Conversion");
    auto* grid = form.Grid();
    // Row 0 holds the headings, so three rows mean two modules. Cell takes the column first and
    // the row second.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->Cell(0, 0), "Convert");
    EXPECT_EQ(grid->Cell(1, 0), "Cabinet Label (Number)");
    EXPECT_EQ(grid->Cell(2, 0), "DOV Label (Slot Position)");
    EXPECT_EQ(grid->Cell(3, 0), "DOV Type");
    // Numbers are padded to two digits and never cut: 1 shows as 01, 100 stays 100.
    EXPECT_EQ(grid->Cell(1, 1), "Main (east (01)");
    EXPECT_EQ(grid->Cell(2, 1), "Dial (A) (05)");
    EXPECT_EQ(grid->Cell(1, 2), "Far (100)");
    EXPECT_EQ(grid->Cell(3, 2), "Q-PARLON2");

    form.btnCheck1Click();
    EXPECT_EQ(grid->Cell(0, 1), "X");
    // With the ticks cleared, the picks checked further down come from the single clicks alone.
    form.btnClear1Click();
    EXPECT_EQ(grid->Cell(0, 2), "");
    // Labels holding "(" and a cabinet of three digits still name their own modules.
    form.GridClick(0, 2);
    // A click toggles the tick. Three clicks leave row 1 ticked, where two would leave it clear.
    // Row 2 was clicked first, yet its module comes second in the result, as picks follow the
    // order of the rows.
    form.GridClick(0, 1);
    form.GridClick(0, 1);
    form.GridClick(0, 1);
    form.GridClick(2, 2);  // not the tick column
    form.btbnConvertClick();
    ASSERT_EQ(picker.GetSelectedCount(), 2);
    EXPECT_EQ(picker.GetCabinetNumber(0), 1);
    EXPECT_EQ(picker.GetSlotNumber(0), 5);
    EXPECT_EQ(picker.GetCabinetNumber(1), 100);
    EXPECT_EQ(picker.GetSlotNumber(1), 7);
    // EXPECT_THROW would check the type alone; the catch also pins the message. Index 2 is one
    // past the last of the two picks.
    try {
        picker.GetSlotNumber(2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index Out Of Range In Get Slot Number.");
    }
    EXPECT_THROW(picker.GetCabinetNumber(-1), std::out_of_range);
}

// The labels are the user's: a module labelled as long as labels go leaves the picker's columns, and so the
// size its window opens at, as they are for short labels; the cut label shows whole in the cell's tip.
TEST_F(ModulePickerFormTest, ALongLabelLeavesTheColumnsAsShortOnesDo) {
    // Each call loads a new picker and builds a new form, so the second call sees the row added in
    // between. The widths are copied out because the form dies with the call.
    const auto widths = [] {
        TModulePicker picker(PickerFamily::Dialers);
        picker.Load();
        TfmModulePicker form(picker);
        std::vector<int> columns;
        for (int c = 0; c < form.Grid()->columnCount(); ++c) columns.push_back(form.Grid()->columnWidth(c));
        return columns;
    };
    // This must be measured before the long label is added, since the lambda reads the table at
    // the moment it is called.
    const std::vector<int> shortLabels = widths();
    const std::string longest(40, 'W');
    AddRailModule(1, 6, "Q-PARLON", longest, 2562);
    EXPECT_EQ(widths(), shortLabels);
}

TEST_F(ModulePickerFormTest, PickingThroughThePromptOkNothingTickedCancelAndNoModules) {
    // The expectation has to be queued before PickModules runs, because that call returns only
    // after the form has been played.
    ExpectPicker("TfrmMultipleKELSelect", [](TfmModulePicker& f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Select Q-KELs for Database Conversion");
        f.GridClick(0, 1);
        f.btbnConvertClick();
        return ui::ModalResult::OK;
    });
    EXPECT_EQ(PickModules(PickerFamily::AccessControllers), (std::vector<TModulePick>{{1, 3}}));

    // OK with nothing ticked is a valid answer and gives an empty list.
    ExpectPicker("TfrmMultipleParlonSelect", [](TfmModulePicker& f) {
        f.btbnConvertClick();
        return ui::ModalResult::OK;
    });
    EXPECT_TRUE(PickModules(PickerFamily::Dialers).empty());

    // The module is ticked here, yet the result is empty: Cancel overrules the ticks.
    ExpectPicker("TfmSelectMultipleLoopControllers", [](TfmModulePicker& f) {
        EXPECT_EQ(f.Grid()->Cell(2, 1), "Loop (04)");
        EXPECT_EQ(f.Grid()->Cell(3, 1), "Q-FREL");
        f.btnCheck1Click();
        return ui::ModalResult::Cancel;
    });
    EXPECT_TRUE(PickModules(PickerFamily::LoopControllers).empty());

    // Without access controllers or dialers the form is not shown at all: a message says why.
    db::Query("TAV_WORK", "DELETE FROM \"DOV.DB\" WHERE \"CCU DOV Value\" = 2816").ExecSQL();
    prompt_.ExpectMessage(kNoAccessControllersToConvert).Kind(ui::MsgKind::Information);
    EXPECT_TRUE(PickModules(PickerFamily::AccessControllers).empty());
    // BETWEEN includes both ends, so 2561 and 2564 go. The module with 2565 remains and must not
    // count as a dialer.
    db::Query("TAV_WORK", "DELETE FROM \"DOV.DB\" WHERE \"CCU DOV Value\" BETWEEN 2561 AND 2564").ExecSQL();
    prompt_.ExpectMessage(kNoDialersToConvert).Kind(ui::MsgKind::Information);
    EXPECT_TRUE(PickModules(PickerFamily::Dialers).empty());
}

TEST_F(ModulePickerFormTest, TheProgramsPickerIsTheForms) {
    core::SubsystemRegistry registry;
    RegisterPaneldbForms(registry);
    // An assertion, because the test goes on to call the installed picker, which must be there by
    // then.
    ASSERT_TRUE(workspace::InstalledModulePicker());
    ExpectPicker("TfmSelectMultipleLoopControllers", [](TfmModulePicker& f) {
        f.btnCheck1Click();
        f.btbnConvertClick();
        return ui::ModalResult::OK;
    });
    // The installed picker hands back plain pairs of cabinet and slot, here cabinet 1 and slot 4.
    EXPECT_EQ(workspace::InstalledModulePicker()(workspace::PickedModules::LoopControllers),
              (std::vector<std::pair<int, int>>{{1, 4}}));
    // The installed picker outlives the local registry, so it is emptied here to keep it from
    // reaching later tests.
    workspace::SetModulePicker({});
}

}  // namespace
}  // namespace qor::paneldb::test
