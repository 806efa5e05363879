// The analog addressable controller editor's rules over the sample catalogue: opening a card, placing,
// deleting and moving devices, the cell rules, the defaults, saving in one transaction and converting.
#include <gtest/gtest.h>

#include "core/DeviceLinkArray.h"
#include "loopdevices/ConversionSeen.h"
#include "loopdevices/CorvelEditor.h"
#include "loopdevices/TolkEditor.h"
#include "loopdevices/TolkFixture.h"

namespace qor::loopdevices::test {
namespace {

using ui::ModalResult;
using G = TolkGrid;

// Works on one card in cabinet 1, slot 4, which the constructor adds before any editor opens.
// Tests call the editor as its grids would, with a row and a column, and script the questions
// beforehand. Grid rows run from 1, and a module in row n has device address 100 + n, so row 12 is
// address 112.
class TolkEditorTest : public TolkFixture {
  protected:
    TolkEditorTest() { AddCard(4); }
    // Open returns the devices it took off the card, as text. A test that does not care about them
    // leaves the argument out.
    std::unique_ptr<TTolkEditor> OpenEditor(std::vector<std::string>* invalid = nullptr) {
        auto editor = std::make_unique<TTolkEditor>(1, 4);
        auto list = editor->Open();
        if (invalid) *invalid = list;
        return editor;
    }
    // Lists the used rows of a grid as "row:model ", each with a space after it, which is why the
    // expected texts end in one. A device over two addresses appears twice.
    static std::string Models(TTolkEditor& e, G grid) {
        std::string s;
        for (int r = 1; r <= kTolkRows; ++r)
            if (e.InUse(grid, r)) s += std::to_string(r) + ":" + e.Position(grid, r).Model + " ";
        return s;
    }
    // Unpacks the link word of a row and returns the device address it points to, not the grid
    // row: module row 5 linked with row 6 gives 106.
    static std::uint32_t Linked(TTolkEditor& e, G grid, int row) {
        core::TDevLinkArray link;
        link.SetLinkWord(static_cast<std::uint32_t>(e.Position(grid, row).DeviceLink));
        return link.GetLinkedAddress();
    }
};

TEST_F(TolkEditorTest, OpeningTakesOffTheDevicesTheCardMayNotHoldAndSavingRemovesThem) {
    AddDevice("SENSOR.DB", 3, "VS-PHOTO", 10);
    AddDevice("SENSOR.DB", 9, "VS-HEAT", 2);     // of the other project kind
    AddDevice("MODULE.DB", 105, "VS-OLD", 16);   // of older cards
    AddDevice("MODULE.DB", 107, "VS-EXPT", 16);  // of another market
    AddDevice("MODULE.DB", 112, "VS-RLY", 55);
    // Makes the relay a member of something, so that deleting it has a row to clean up in this
    // table too.
    AddWork("LOGICDEV.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 4}, {"Device Address", 112}, {"Function Flag", "L"}});
    std::vector<std::string> invalid;
    auto e = OpenEditor(&invalid);
    // Modules are listed by their grid row, so address 105 reads 05.
    EXPECT_EQ(invalid, (std::vector<std::string>{"VS-HEAT : 09", "VS-OLD : 05", "VS-EXPT : 07"}));
    // The devices are gone from the editor but still in the tables, so the card counts as changed
    // from the moment it opens.
    EXPECT_TRUE(e->Modified);
    EXPECT_EQ(Models(*e, G::Sensors), "3:VS-PHOTO ");
    EXPECT_EQ(e->RowTexts(G::Sensors, 3)[2], "VS-PHOTO 3");
    EXPECT_EQ(e->Card.style, 2);
    // The relay goes too: its row, its object and its memberships.
    e->DeleteSelected(G::Modules, 12);
    e->SaveAll();
    EXPECT_FALSE(e->Modified);
    // Only the detector at address 3 is left: opening dropped one sensor and two modules, and the
    // relay was deleted by hand.
    EXPECT_EQ(Count("SENSOR.DB"), 1);
    EXPECT_EQ(Count("MODULE.DB"), 0);
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" > 0"), 1);
    EXPECT_EQ(Count("LOGICDEV.DB"), 0);
}

TEST_F(TolkEditorTest, ACombinedModelIsPlacedAndDeletedWholeFromEitherGrid) {
    auto e = OpenEditor();
    // All four pairings of grids run on one editor, so each round has to leave both grids empty or
    // the next one would meet a conflict.
    for (G from : {G::Modules, G::Sensors}) {
        for (G del : {G::Modules, G::Sensors}) {
            SCOPED_TRACE(std::string(from == G::Modules ? "placed on modules" : "placed on sensors") +
                         (del == G::Modules ? ", deleted from modules" : ", deleted from sensors"));
            ASSERT_TRUE(e->ChooseCell(from, 5, tolkcol::kModel, "RZB12-6"));
            // The model occupies two module rows but only one sensor row, whichever grid it was
            // placed from.
            EXPECT_EQ(Models(*e, G::Modules), "5:RZB12-6 6:RZB12-6 ");
            EXPECT_EQ(Models(*e, G::Sensors), "5:RZB12-6 ");
            EXPECT_EQ(e->LinkImage(G::Modules, 5), 0);
            EXPECT_EQ(e->LinkImage(G::Modules, 6), 2);
            EXPECT_EQ(e->LinkImage(G::Sensors, 5), 3);
            // The two module rows point at each other, 105 to 106 and back. That is how either of
            // them leads to the whole device.
            EXPECT_EQ(Linked(*e, G::Modules, 5), 106u);
            EXPECT_EQ(Linked(*e, G::Modules, 6), 105u);
            EXPECT_EQ(e->RowTexts(G::Modules, 6)[1], "RZB-S");
            EXPECT_TRUE(e->IsFirstAddress(G::Modules, 5));
            EXPECT_FALSE(e->IsFirstAddress(G::Modules, 6));
            e->DeleteSelected(del, 5);
            EXPECT_EQ(Models(*e, G::Modules), "");
            EXPECT_EQ(Models(*e, G::Sensors), "");
        }
    }
    // A detector in the way of the combined model's rows is listed and, on Yes, removed.
    ASSERT_TRUE(e->ChooseCell(G::Sensors, 6, tolkcol::kModel, "VS-PHOTO"));
    prompt_
        .ExpectMessage(
            "Adding this device at the selected address will result in the removal of the following "
            "device(s):\r\n\r\nVS-PHOTO : 06 - 06\r\n\r\n Press \"Yes\" to add the new device and "
            "delete the devices above.\r\n Press \"Retry\" to add the new device at addresses 1/101 "
            "instead.",
            ModalResult::Yes)
        .Buttons(ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::Retry);
    ASSERT_TRUE(e->ChooseCell(G::Modules, 5, tolkcol::kModel, "RZB12-6"));
    EXPECT_EQ(Models(*e, G::Sensors), "5:RZB12-6 ");
}

TEST_F(TolkEditorTest, ATwoAddressModelAtTheLastRowMovesToAFreePairOrFails) {
    auto e = OpenEditor();
    prompt_.ExpectMessage(
        "There is not enough room to add this device at the selected address!\r\n\r\n\r\n Press "
        "\"Yes\" to add the new device at address 101 instead.",
        ModalResult::Yes);
    // The row is passed by reference and comes back as the place actually used, so 99 turns into 1
    // after the user accepts the other address.
    int row = 99;
    // VS-MON needs two rows, and 99 is the last one.
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "VS-MON"));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(Models(*e, G::Modules), "1:VS-MON 2:VS-MON ");
    // Relays on every odd row from 3 to 99 leave only single gaps between them, so no free pair
    // remains, although many rows are empty.
    for (int r = 3; r <= 99; r += 2) {
        int at = r;
        ASSERT_TRUE(e->AddDevices(G::Modules, at, 1, "VS-RLY"));
    }
    std::string text;
    // 0 means that no place was found; rows count from 1, so it cannot be mistaken for one.
    EXPECT_EQ(e->FindFreeAddress(2, true, false, text), 0);
    prompt_.ExpectMessage("There is not enough room to add this device at the selected address!\r\n\r\n")
        .Kind(ui::MsgKind::Error);
    row = 99;
    EXPECT_FALSE(e->AddDevices(G::Modules, row, 1, "VS-MON"));
    EXPECT_EQ(e->Position(G::Modules, 99).Model, "VS-RLY");
    // The model's second address under a new device: the whole device goes.
    prompt_.ExpectMessageContaining("VS-MON : 101 - 102", ModalResult::Yes);
    // Row 2 is the second half of the VS-MON at 1 and 2. Replacing it removes both halves, so row
    // 1 ends up empty.
    row = 2;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "M500FP"));
    EXPECT_EQ(e->Position(G::Modules, 1).Model, "");
    EXPECT_EQ(e->Position(G::Modules, 2).Model, "M500FP");
}

TEST_F(TolkEditorTest, AddressChangesRefuseSplitsAndSwapAfterTheQuestion) {
    auto e = OpenEditor();
    int row = 10;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "VS-MON"));
    row = 20;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "VS-RLY"));
    const std::string split =
        "The requested Module address change would require a greater number of device addresses to be "
        "relocated "
        "than the number of device addresses being changed due to multi-address devices!\r\n\r\nThe Module "
        "cannot "
        "be moved to this address ( ";
    struct Refused {
        int from, to;
        std::string text;
    };
    // With VS-MON on 10 and 11 and a relay on 20, moving the relay to either half would push two
    // addresses out of the way for one. Moving VS-MON to 99 fails for another reason: its second
    // half would need row 100.
    for (const Refused& c :
         {Refused{20, 11, split + "111 )."}, Refused{20, 10, split + "110 )."},
          Refused{10, 99, "There is not enough room at address 199 for this Module!\r\n\r\n"}}) {
        SCOPED_TRACE(c.text);
        prompt_.ExpectMessage(c.text).Kind(ui::MsgKind::Error);
        EXPECT_FALSE(e->ChangeAddress(G::Modules, c.from, c.to));
    }
    EXPECT_EQ(Models(*e, G::Modules), "10:VS-MON 11:VS-MON 20:VS-RLY ");

    prompt_.ExpectMessage(
        "The following device(s) must be moved to accomodate the requested address change!\r\n"
        "VS-RLY : 120 \r\n\r\nDo you want to change the address of this device?",
        ModalResult::Yes);
    // Two addresses may push out one: the relay moves to row 10, the old start of VS-MON, and row
    // 11 becomes free.
    ASSERT_TRUE(e->ChangeAddress(G::Modules, 10, 20));
    EXPECT_EQ(Models(*e, G::Modules), "10:VS-RLY 20:VS-MON 21:VS-MON ");
    EXPECT_EQ(e->Position(G::Modules, 20).DeviceAddress, 120);
    // The moved device's link words follow it.
    EXPECT_EQ(Linked(*e, G::Modules, 20), 121u);
    EXPECT_EQ(Linked(*e, G::Modules, 21), 120u);
    // A device with a single address links to itself.
    EXPECT_EQ(Linked(*e, G::Modules, 10), 110u);

    // Two detectors swap after the question; No leaves them.
    row = 3;
    ASSERT_TRUE(e->AddDevices(G::Sensors, row, 1, "VS-PHOTO"));
    row = 7;
    ASSERT_TRUE(e->AddDevices(G::Sensors, row, 1, "VS-DUCT"));
    prompt_.ExpectMessageContaining("VS-DUCT : 07\r\n", ModalResult::No);
    // No makes ChangeAddress return false and changes nothing, so the same move can be asked for
    // again below.
    EXPECT_FALSE(e->ChangeAddress(G::Sensors, 3, 7));
    prompt_.ExpectMessageContaining("VS-DUCT : 07\r\n", ModalResult::Yes);
    ASSERT_TRUE(e->ChangeAddress(G::Sensors, 3, 7));
    EXPECT_EQ(Models(*e, G::Sensors), "3:VS-DUCT 7:VS-PHOTO ");
}

TEST_F(TolkEditorTest, CellsFollowTheCatalogueRules) {
    auto e = OpenEditor();
    int row = 1;
    // This model fills three rows, each a device of its own type; the third input is the one whose
    // type can change.
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "VS-MIO3"));
    // Alarm verification of the third input makes it a verifying type and back.
    EXPECT_EQ(e->Position(G::Modules, 3).TavIndex, 12);
    ASSERT_TRUE(e->ToggleCell(G::Modules, 3, tolkcol::kAlarmVfy));
    EXPECT_EQ(e->Position(G::Modules, 3).TavIndex, 14);
    // The CCU index is 0 under the new type, so the toggle changes more than the type index.
    EXPECT_EQ(e->Position(G::Modules, 3).CCUIndex, 0);
    EXPECT_EQ(
        e->RowTexts(G::Modules, 3)[static_cast<std::size_t>(e->ColumnOf(G::Modules, tolkcol::kAlarmVfy))],
        "X");
    ASSERT_TRUE(e->ToggleCell(G::Modules, 3, tolkcol::kAlarmVfy));
    EXPECT_EQ(e->Position(G::Modules, 3).TavIndex, 12);
    // The first input has no verification, so its cell does not toggle.
    EXPECT_FALSE(e->ToggleCell(G::Modules, 1, tolkcol::kAlarmVfy));

    // Personality lists by device type and model.
    struct Case {
        const char* model;
        const char* type;
        int list, code;
    };
    row = 40;
    // Model and type decide together: VS-RLY has list 11 as a relay but none as a control, and
    // M500FP has none even as a relay. A device without a list gets personality code 0.
    for (const Case& c : {Case{"VS-ACC", "ACCESS INPUT 2", 9, 43}, Case{"VS-RLY", "RELAY", 11, 6},
                          Case{"M500FP", "RELAY", 0, 0}, Case{"VS-RLY", "CONTROL", 0, 0}}) {
        SCOPED_TRACE(std::string(c.model) + " " + c.type);
        ++row;
        // AddDevices may change the row it is given, so it gets a copy and the loop's own count
        // stays right.
        int at = row;
        ASSERT_TRUE(e->AddDevices(G::Modules, at, 1, c.model));
        const auto types = e->CellChoices(G::Modules, row, tolkcol::kDeviceType);
        // The type must be on offer before it is chosen; otherwise a wrong name in the table above
        // would only show up later, as a wrong list.
        ASSERT_NE(std::find(types.begin(), types.end(), c.type), types.end());
        ASSERT_TRUE(e->ChooseCell(G::Modules, row, tolkcol::kDeviceType, c.type));
        const auto& m = e->Control().Module(row);
        EXPECT_EQ(TTolkEditor::PersonalityList(m), c.list);
        EXPECT_EQ(m.PersonalityCode, c.code);
        // Of these four cases, only the one with list 9 has delays to choose from.
        EXPECT_EQ(e->CellChoices(G::Modules, row, tolkcol::kDelay).empty(), c.list != 9);
    }

    // A multi-criteria detector's type follows its pre-alarm and verification values.
    row = 8;
    ASSERT_TRUE(e->AddDevices(G::Sensors, row, 1, "VS-MULTI"));
    TTolk_Sensor& s = e->Control().Sensor(8);
    // No choices are offered, since this type is worked out from the values: a pre-alarm level
    // makes it 13, and without one it goes back to 12.
    EXPECT_EQ(e->CellChoices(G::Sensors, 8, tolkcol::kDeviceType), std::vector<std::string>{});
    ASSERT_TRUE(e->ChooseCell(G::Sensors, 8, tolkcol::kSensitivity, "High Sensitivity"));
    ASSERT_TRUE(e->ChooseCell(G::Sensors, 8, tolkcol::kPreAlarm, "Pre Alarm Level 2"));
    EXPECT_EQ(s.TavIndex, 13);
    prompt_.ExpectMessage(
        "Selecting a Alarm Verification value requires that there be no Pre Alarm values!\r\nDo "
        "you want to zero the Pre Alarm values and continue?",
        ModalResult::No);
    // The cell reports success although the user said No; what shows the refusal is that all three
    // values stay as they were.
    ASSERT_TRUE(e->ChooseCell(G::Sensors, 8, tolkcol::kAlarmVerify, "Verify 30 s"));
    EXPECT_EQ(std::tie(s.AlarmVerification, s.PreAlarm, s.TavIndex), std::make_tuple(0, 2, 13));
    // Low sensitivity clears the pre-alarm without asking, and the type follows it back to 12.
    ASSERT_TRUE(e->ChooseCell(G::Sensors, 8, tolkcol::kSensitivity, "Low Sensitivity"));
    EXPECT_EQ(std::tie(s.PreAlarm, s.TavIndex), std::make_tuple(0, 12));
}

TEST_F(TolkEditorTest, TheTwentyFirstFastPollingModuleWarnsOnce) {
    auto e = OpenEditor();
    int row = 1;
    // Twenty is the limit itself and gives no warning, even when all of them are placed in one
    // call.
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 20, "M500FP"));
    EXPECT_FALSE(e->FastPollWarningShown());
    prompt_.ExpectMessage(kTolkFastPollWarning).Kind(ui::MsgKind::Warning);
    row = 30;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "M500FP"));
    // The 22nd module adds nothing to the script: once shown, the warning stays quiet while the
    // count is over the limit.
    row = 31;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "M500FP"));
    EXPECT_EQ(e->UpdateFastPollWarning(), 22);
    e->DeleteSelected(G::Modules, 30);
    e->DeleteSelected(G::Modules, 31);
    // Deleting two brings the count from 22 to 20, which is enough to arm the warning again.
    EXPECT_FALSE(e->FastPollWarningShown());
    // Under the limit the warning is armed again; a toggled cell counts like a placed module.
    ASSERT_TRUE(e->ToggleCell(G::Modules, 1, tolkcol::kFastPolling));
    EXPECT_EQ(e->UpdateFastPollWarning(), 19);
    row = 30;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "M500FP"));
    prompt_.ExpectMessage(kTolkFastPollWarning);
    // Row 30 has brought the count back to 20, so switching row 1 on again makes 21 and warns a
    // second time.
    ASSERT_TRUE(e->ToggleCell(G::Modules, 1, tolkcol::kFastPolling));
    EXPECT_TRUE(e->FastPollWarningShown());
    row = 31;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "M500FP"));
    EXPECT_EQ(e->UpdateFastPollWarning(), 22);
}

TEST_F(TolkEditorTest, DefaultsAreEditedResetCopiedAndSavedWithTheCard) {
    // A second card in slot 5, needed for the copying of defaults at the end.
    AddCard(5, "Loop B");
    auto e = OpenEditor();
    const auto modules = e->DefaultTree(G::Modules);
    auto mio =
        std::find_if(modules.begin(), modules.end(), [](const auto& n) { return n.model == "VS-MIO3"; });
    ASSERT_NE(mio, modules.end());
    ASSERT_EQ(mio->parts.size(), 3u);
    // The parts are indexed from 0 and the device numbers start at 1, so parts[2] is device 3.
    EXPECT_EQ(mio->parts[2]->DeviceNumber, 3);
    EXPECT_EQ(TTolkEditor::DescriptorText(*mio->parts[2]),
              "(VS-MIO3) Velsor two-monitor and smoke zone module [VSMIO-C]");
    TTolk_DeviceDefinition& third = *mio->parts[2];
    EXPECT_TRUE(e->DefaultEnables(third).alarmVfy);
    EXPECT_FALSE(e->DefaultEnables(*mio->parts[0]).alarmVfy);
    // Setting the flag on the default changes its type from 12 to 14, as toggling the cell does
    // for a placed device.
    e->SetDefaultFlag(third, "Alarm Vfy", true);
    EXPECT_EQ(third.ModuleTemplate->TavIndex, 14);
    e->SetDefaultLabel(third, std::string(35, 'x'));
    EXPECT_EQ(third.ModuleTemplate->Label, std::string(30, 'x'));
    // Thirty bytes of the code page, cut between characters: the "é" is one of them, and never halved.
    e->SetDefaultLabel(third, std::string(28, 'x') + "\xC3\xA9yz");
    EXPECT_EQ(third.ModuleTemplate->Label, std::string(28, 'x') + "\xC3\xA9y");
    e->SetDefaultLabel(third, std::string(29, 'x') + "\xC3\xA9y");
    EXPECT_EQ(third.ModuleTemplate->Label, std::string(29, 'x') + "\xC3\xA9");

    TTolk_DeviceDefinition* multi = e->Control().SensorDefinitions().FindDefinition("VS-MULTI", 1);
    ASSERT_NE(multi, nullptr);
    // The sensitivity is chosen first because the pre-alarm depends on it; on a placed device, a
    // low one clears the level.
    e->ChooseDefault(*multi, "Sensitivity", "Normal Sensitivity");
    EXPECT_EQ(e->DefaultChoices(*multi, "Pre Alarm"),
              (std::vector<std::string>{"None", "Pre Alarm Level 1", "Pre Alarm Level 2"}));
    e->ChooseDefault(*multi, "Pre Alarm", "Pre Alarm Level 2");
    EXPECT_EQ(multi->SensorTemplate->TavIndex, 13);
    e->SaveAll();
    // Only the two changed defaults are written.
    EXPECT_EQ(Count("LOOPDEFS.DB"), 2);
    EXPECT_EQ(Count("LOOPDEFS.DB", "\"ModelId\" = 2007 AND \"DeviceNumber\" = 3 AND \"Alarm Vfy\" = 1"), 1);

    // A placed device takes its default; reset marks the editor modified.
    int row = 1;
    ASSERT_TRUE(e->AddDevices(G::Sensors, row, 1, "VS-MULTI"));
    EXPECT_EQ(e->Control().Sensor(1).PreAlarm, 2);
    // Saving clears Modified, so the check after the reset shows that the reset itself sets it.
    e->SaveAll();
    e->ResetDefault(*multi);
    EXPECT_TRUE(e->Modified);
    EXPECT_EQ(multi->SensorTemplate->PreAlarm, 0);

    // The other card has no defaults: every model gets the factory ones.
    e->CopyDefaultsFrom(1, 5);
    // Read through the reference taken at the start: the type is back from 14 to 12 and the edited
    // label is gone.
    EXPECT_EQ(third.ModuleTemplate->TavIndex, 12);
    EXPECT_EQ(third.ModuleTemplate->Label, "");
    EXPECT_TRUE(e->HasOtherCards());
}

TEST_F(TolkEditorTest, SavingIsOneTransactionAndAFailureKeepsEverything) {
    AddDevice("SENSOR.DB", 3, "VS-PHOTO", 10);
    AddDevice("MODULE.DB", 112, "VS-RLY", 55);
    const std::vector<std::string> tables{"LPC.DB", "LOOPDEFS.DB", "MODULE.DB", "SENSOR.DB", "OBJECT.DB"};
    const auto before = Snapshot(tables);
    auto& session = db::Session::Default();
    bool fail = true;
    // Stands in for a disk that fills up when SENSOR.DB is written. The exception leaves the
    // listener in the middle of the save and must take back whatever was written before it.
    const int listener = session.AddChangeListener([&](const std::filesystem::path& file) {
        if (fail && file.filename() == "SENSOR.DB") throw db::EDatabaseError("SENSOR.DB", "disk full");
    });
    auto e = OpenEditor();
    // The changes from here on are spread over the card row, the defaults, the modules and the
    // sensors, so a partial save would show in the snapshot.
    e->Card.classA = true;
    e->SetModified();
    e->SetDefaultLabel(*e->Control().ModuleDefinitions().FindDefinition("VS-RLY", 1), "Relay %");
    e->DeleteSelected(G::Modules, 12);
    int row = 20;
    ASSERT_TRUE(e->AddDevices(G::Modules, row, 1, "VS-MON"));
    e->Control().Sensor(3).Sensitivity = 3;
    EXPECT_THROW(e->SaveAll(), db::EDatabaseError);
    EXPECT_TRUE(e->Modified);
    // Compares the full tables, so rows deleted, added or edited before the failure must all be as
    // they were.
    EXPECT_EQ(Snapshot(tables), before);
    fail = false;
    // The same editor saves again without any change being repeated, which proves that the failed
    // attempt lost nothing it held.
    e->SaveAll();
    session.RemoveChangeListener(listener);
    EXPECT_NE(Snapshot(tables), before);
    EXPECT_EQ(Count("LPC.DB", "\"Loop1 Class\" = 'A' AND XMLProperty LIKE '%<STYLE>2</STYLE>%'"), 1);
    // Both rows belong to the new VS-MON at 120 and 121; the relay at 112 is gone.
    EXPECT_EQ(Count("MODULE.DB"), 2);
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = 120 AND \"Label Text\" = 'VS-MON 120'"), 0);
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" IN (120, 121) AND \"DOV Address\" = 6"), 2);
}

TEST_F(TolkEditorTest, ASeriesIsConfirmedOnceAndNoMarksNothing) {
    auto e = OpenEditor();
    prompt_.ExpectMessage(kTolkASeriesQuestion, ModalResult::No).Buttons(ui::MsgButton::YesNo);
    // After a No, neither the card's setting nor Modified changes, and the question comes again on
    // the next try.
    EXPECT_FALSE(e->ChooseSeries(true));
    EXPECT_FALSE(e->Card.aSeries);
    EXPECT_FALSE(e->Modified);
    prompt_.ExpectMessage(kTolkASeriesQuestion, ModalResult::Yes);
    EXPECT_TRUE(e->ChooseSeries(true));
    EXPECT_TRUE(e->ChooseSeries(true));  // confirmed: no second question
    EXPECT_TRUE(e->Modified);
}

TEST_F(TolkEditorTest, ConvertSavesAndHandsOneItemToTheConversion) {
    auto e = OpenEditor();
    int row = 1;
    ASSERT_TRUE(e->AddDevices(G::Sensors, row, 1, "VS-PHOTO"));
    {
        // Lives only inside this block, so that the Convert after it runs with no conversion in
        // place.
        ConversionSeen conversion;
        // The cabinet's other code versions are not chosen: the card is saved, nothing is converted.
        prompt_.ExpectMessageContaining("is in error!").Kind(ui::MsgKind::Error);
        // False tells that nothing was converted, yet the save has already happened: Modified is
        // clear and the detector is in its table.
        EXPECT_FALSE(e->Convert());
        EXPECT_FALSE(e->Modified);
        EXPECT_EQ(Count("SENSOR.DB"), 1);
        EXPECT_EQ(conversion.runs, 0);
    }
    // Without a cabinet row nothing is left to be in error (the card was read already).
    Exec("DELETE FROM \"CABINET.DB\"");
    // Without the program's conversion (a program without the panel database builder) the user is told.
    prompt_.ExpectMessage(kNoConversionMessage);
    EXPECT_FALSE(e->Convert());
    ConversionSeen conversion;
    EXPECT_TRUE(e->Convert());
    // One run hands over a single item, which names the card by cabinet 1 and slot 4.
    ASSERT_EQ(conversion.items.size(), 1u);
    const auto& item = conversion.items[0];
    EXPECT_EQ(std::tie(item.cabinet, item.kind, item.slot), std::make_tuple(1, 2, 4));
}

TEST_F(TolkEditorTest, TheSharedListsLiveAsLongAsOneEditor) {
    {
        auto e = OpenEditor();
        // The lists are reached through free functions instead of the editor, so their lifetime is
        // checked from outside it.
        ASSERT_NE(TolkLoopDefs(), nullptr);
        EXPECT_EQ(TolkLoopDefs()->Slot(), 4);
    }
    EXPECT_EQ(TolkLoopDefs(), nullptr);
    EXPECT_EQ(TolkModelClasses(), nullptr);
    // An editor that fails to open frees them as well.
    CreateTolkGlobals(1, 9);
    AddCard(5);
    {
        auto e = std::make_unique<TTolkEditor>(1, 5);
        e->Open();
        EXPECT_EQ(TolkLoopDefs()->Slot(), 5);
    }
    EXPECT_EQ(TolkPropertyLists(), nullptr);
}

}  // namespace
}  // namespace qor::loopdevices::test
