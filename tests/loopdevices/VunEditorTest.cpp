#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "loopdevices/LoopPickers.h"
#include "loopdevices/VunEditor.h"

namespace qor::loopdevices::test {
namespace {

constexpr int kCab = 1;
constexpr int kSlot = 3;
using ui::ModalResult;

class VunEditorTest : public LoopFixture {
  protected:
    std::unique_ptr<TVunEditor> Open(MarketSettings m = kMarket10, bool dual = true) {
        AddController(kCab, kSlot, dual);
        auto e = std::make_unique<TVunEditor>(kCab, kSlot, m);
        e->Load();
        return e;
    }
    // Model and position of each key of loop 1 in the range, "-" for an empty key.
    static std::string Keys(TVunEditor& e, int from, int to) {
        std::string out;
        for (int k = from; k <= to; ++k) {
            const TDeviceObj* d = e.Controller().FindDevice(1, k);
            out += (out.empty() ? "" : " ") + (d ? std::to_string(d->ModelID % 10000) : std::string("-"));
        }
        return out;
    }
};

// The room check before adding: the model must fit before the loop's end, a run that does not fit is
// moved to a free run only when the user agrees, and devices in the way go only on Yes.
TEST_F(VunEditorTest, RoomForNewDevices) {
    struct Case {
        const char* name;
        std::vector<int> singles;  // keys holding a VPH-1 first
        bool fillAll = false;      // every first-bank key holds a VPH-1 except the target's
        const char* model;
        int key, count;
        std::vector<std::pair<std::string, ModalResult>> prompts;
        int firstKey;  // where the copies went, 0 when refused
        int checkFrom, checkTo;
        const char* keys;
    };
    const std::string noRoom =
        "There is not enough room to add these devices\r\nat the selected address!\r\n\r\n";
    const std::string overlap =
        "Adding this device(s) at the selected address will result in the removal of the following "
        "device(s):\r\n\r\nVPH-1 : 1003 - 1003\r\n\r\n Press \"Yes\" to add the new device and delete the "
        "devices "
        "above.";
    const std::vector<Case> cases = {
        {"a six-address model fits at row 122",
         {},
         false,
         "VCM-6",
         1122,
         1,
         {},
         1122,
         1121,
         1127,
         "- 5004 5005 5006 5007 5008 5009"},
        {"and exceeds the addresses left at row 123",
         {},
         false,
         "VCM-6",
         1123,
         1,
         {{"This Model exceeds addresses left!", ModalResult::OK}},
         0,
         1123,
         1127,
         "- - - - -"},
        {"copies past the end with no free run",
         {},
         true,
         "ZP086",
         1126,
         2,
         {{noRoom, ModalResult::OK}},
         0,
         1126,
         1127,
         "- 2001"},
        {"copies past the end go to the free run on Yes",
         {1001},
         false,
         "ZP086",
         1126,
         2,
         {{noRoom + "\r\n Press \"Yes\" to add the new device at address 1002 instead.", ModalResult::Yes}},
         1002,
         1001,
         1006,
         "2001 5040 5041 5040 5041 -"},
        {"and nowhere on No",
         {},
         false,
         "ZP086",
         1126,
         2,
         {{noRoom + "\r\n Press \"Yes\" to add the new device at address 1001 instead.", ModalResult::No}},
         0,
         1126,
         1127,
         "- -"},
        {"five two-address copies over one device, Yes",
         {1003},
         false,
         "ZP086",
         1001,
         5,
         {{overlap + "\r\n Press \"Retry\" to add the new device at address 1004 instead.",
           ModalResult::Yes}},
         1001,
         1001,
         1011,
         "5040 5041 5040 5041 5040 5041 5040 5041 5040 5041 -"},
        {"the same, Retry",
         {1003},
         false,
         "ZP086",
         1001,
         5,
         {{overlap + "\r\n Press \"Retry\" to add the new device at address 1004 instead.",
           ModalResult::Retry}},
         1004,
         1001,
         1005,
         "- - 2001 5040 5041"},
        {"the same, No",
         {1003},
         false,
         "ZP086",
         1001,
         5,
         {{overlap + "\r\n Press \"Retry\" to add the new device at address 1004 instead.", ModalResult::No}},
         0,
         1001,
         1004,
         "- - 2001 -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Query("TAV_WORK", "DELETE FROM \"LPC.DB\"").ExecSQL();
        auto e = Open();
        for (int k : c.singles) e->Controller().AddDevicesFromDefault(1, k, 1, 2001, 10);
        if (c.fillAll)
            for (int k = 1001; k <= 1127; ++k)
                if (k != 1126) e->Controller().AddDevicesFromDefault(1, k, 1, 2001, 10);
        for (const auto& [text, answer] : c.prompts) prompt_.ExpectMessage(text, answer);
        const auto r = e->AddModel(1, c.key, c.model, c.count);
        EXPECT_EQ(r.firstKey, c.firstKey);
        EXPECT_EQ(Keys(*e, c.checkFrom, c.checkTo), c.keys);
        EXPECT_TRUE(prompt_.Pending().empty());
    }
}

TEST_F(VunEditorTest, OverlapListsWholeGroupsAndLinkCodesTieThemTogether) {
    auto e = Open();
    ASSERT_EQ(e->AddModel(1, 1010, "VCM-6", 1).firstKey, 1010);
    // Two addresses inside the six-address group list the whole group, from its first key on.
    const auto o = e->ListOverlappedDevices(1, 1012, 2);
    EXPECT_EQ(o.lines, std::vector<std::string>{"VCM-6 : 1010 - 1015"});
    EXPECT_EQ(o.start, 1010);
    EXPECT_EQ(o.stop, 1015);
    std::vector<LinkCode> links;
    for (int k = 1009; k <= 1016; ++k) links.push_back(e->Link(k));
    EXPECT_EQ(links,
              (std::vector<LinkCode>{LinkCode::None, LinkCode::First, LinkCode::Middle, LinkCode::Middle,
                                     LinkCode::Middle, LinkCode::Middle, LinkCode::Last, LinkCode::None}));
    // The placed module's switch setting follows its default device type (19: none of the switches).
    EXPECT_EQ(e->Controller().GetDeviceProperty(1, 1010, "DipType"), "0");
    // Only the first address may be deleted or moved, and never from the second bank.
    EXPECT_TRUE(e->CanDeleteOrMove(1, 10));
    EXPECT_FALSE(e->CanDeleteOrMove(1, 11));
    EXPECT_FALSE(e->CanDeleteOrMove(1, 20));
}

TEST_F(VunEditorTest, SixInputConfigurationsSetTheTavIndexesAndSwitches) {
    auto e = Open();
    ASSERT_EQ(e->AddModel(1, 1001, "VCM-6", 1).firstKey, 1001);
    struct Case {
        int configuration;
        std::array<std::int32_t, 6> tav;
        std::array<bool, 4> switches;
    };
    for (const Case& c : {Case{0, {19, 19, 19, 19, 19, 19}, {false, false, false, false}},
                          Case{2, {11, 11, 11, 11, 11, 11}, {false, true, false, false}},
                          Case{9, {19, 19, 19, 17, 17, 11}, {true, false, false, true}},
                          Case{15, {19, 19, 17, 11, 11, 11}, {true, true, true, true}}}) {
        e->ApplySixInputConfiguration(1, 1001, c.configuration);
        std::array<std::int32_t, 6> tav{};
        for (int i = 0; i < 6; ++i)
            tav[static_cast<std::size_t>(i)] = e->Controller().GetTavIndex(1, 1001 + i);
        EXPECT_EQ(tav, c.tav) << c.configuration;
        EXPECT_EQ(DipSwitches(c.configuration), c.switches) << c.configuration;
    }
    // The other five addresses' type lists lose their third and (then) fifth entries.
    int index = 4;
    EXPECT_EQ(TVunEditor::VisibleTypeChoices(3225006, 6, index), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(index, 3);
    index = 5;
    TVunEditor::VisibleTypeChoices(3225006, 6, index);
    EXPECT_EQ(index, -1);
    index = 5;
    EXPECT_EQ(TVunEditor::VisibleTypeChoices(2001, 6, index).size(), 6u);
}

TEST_F(VunEditorTest, PersonalityModuleKeepsItsCompanionsWhole) {
    auto e = Open(kMarket10);
    ASSERT_EQ(e->AddModel(1, 1005, "VPM-2", 1).firstKey, 1005);
    auto& c = e->Controller();
    EXPECT_EQ(c.FindDevice(1, 1005)->PersonalityCode, 1);
    EXPECT_EQ(c.FindDevice(1, 1006)->PersonalityCode, 1);
    EXPECT_EQ(c.GetDeviceProperty(1, 1005, "PersonalityCode"), "1");
    EXPECT_EQ(c.GetDeviceProperty(1, 1005, "ModeSwitch"), "0");
    for (int k : {1132, 1133}) {
        ASSERT_TRUE(c.DeviceExists(1, k)) << k;
        EXPECT_EQ(c.GetTavIndex(1, k), 44);
        EXPECT_EQ(c.FindDevice(1, k)->PersonalityCode, 0);
    }
    EXPECT_EQ(*PersonalityCaption(1), "AS1668 Module with Affect Area Relay");
    EXPECT_FALSE(PersonalityCaption(7));

    // Labels follow to the companion only when asked (its row was empty when the cell was chosen).
    e->SetDeviceLabel(1, 1005, "Plant room", true);
    e->SetDeviceLabel(1, 1006, "Plant room 2", false);
    EXPECT_EQ(c.GetDeviceLabel(1, 1132), "vPlant room");
    EXPECT_EQ(c.GetDeviceLabel(1, 1133), "");
    // A full label loses its last character to the "v", whole: é is one byte of the panel's forty but
    // two of UTF-8, and a cut by UTF-8 bytes would leave half of it.
    e->SetDeviceLabel(1, 1005, std::string(38, 'a') + "\xC3\xA9" + "b", true);
    EXPECT_EQ(c.GetDeviceLabel(1, 1132), "v" + std::string(38, 'a') + "\xC3\xA9");
    e->SetDeviceLabel(1, 1005, "Plant room", true);

    // The configuration choice: the first keeps the key's parity, the others go by key mod 4.
    struct Case {
        int key, choice, personality;
    };
    for (const Case& p : {Case{1005, 0, 1}, Case{1006, 0, 2}, Case{1005, 1, 3}, Case{1006, 1, 4},
                          Case{1007, 1, 5}, Case{1008, 1, 6}})
        EXPECT_EQ(PersonalityFor(p.key, p.choice), p.personality) << p.key << "/" << p.choice;

    // A move takes the companions along and recomputes the personality for the new key.
    ASSERT_EQ(e->ChangeDeviceAddress(1, 1005, 1010), 1010);
    EXPECT_EQ(Keys(*e, 1005, 1011), "- - - - - 5024 5025");
    EXPECT_FALSE(c.DeviceExists(1, 1132));
    EXPECT_EQ(c.GetDeviceLabel(1, 1137), "vPlant room");
    EXPECT_EQ(c.FindDevice(1, 1010)->PersonalityCode, 2);

    // Deleting the module deletes its companions.
    auto question = e->DeleteSelectedQuestion(1, 1010);
    ASSERT_TRUE(question);
    EXPECT_EQ(
        question->first,
        "Delete Model: VPM-2\r\n  at address: 1010 labelled: Plant room\r\n  at address: 1011 labelled: "
        "Plant room 2\r\n\r\nSelect OK to Delete!");
    e->DeleteDeviceRange(1, 1010, question->second);
    EXPECT_EQ(c.GetDeviceCount(1), 0);
}

TEST_F(VunEditorTest, MovesSwapWholeGroupsAndRefuseToSplitOne) {
    auto e = Open();
    auto& c = e->Controller();
    c.AddDevicesFromDefault(1, 1001, 1, 2001, 10);
    c.AddDevicesFromDefault(1, 1002, 1, 2103, 55);
    ASSERT_EQ(e->AddModel(1, 1010, "ZP086", 1).firstKey, 1010);
    ASSERT_EQ(e->AddModel(1, 1020, "ZP086", 1).firstKey, 1020);
    e->SetDeviceLabel(1, 1010, "A", false);
    e->SetDeviceLabel(1, 1020, "B", false);
    c.Modified = false;

    // A single device onto another swaps them.
    ASSERT_EQ(e->ChangeDeviceAddress(1, 1001, 1002), 1002);
    EXPECT_EQ(Keys(*e, 1001, 1002), "2103 2001");
    EXPECT_TRUE(c.Modified);
    // A two-address group onto another swaps the groups.
    ASSERT_EQ(e->ChangeDeviceAddress(1, 1010, 1020), 1020);
    EXPECT_EQ(Keys(*e, 1010, 1011) + " / " + Keys(*e, 1020, 1021), "5040 5041 / 5040 5041");
    EXPECT_EQ(c.GetDeviceLabel(1, 1010) + c.GetDeviceLabel(1, 1020), "BA");
    // A single device onto a group's first address, or a group onto a single and the next group's first
    // address, would split a model.
    for (auto [from, to] : {std::pair{1002, 1020}, std::pair{1020, 1009}, std::pair{1010, 1021}}) {
        prompt_.ExpectMessage("The target devices are outside the space for a swap!");
        EXPECT_FALSE(e->ChangeDeviceAddress(1, from, to)) << from << "->" << to;
    }
    EXPECT_EQ(Keys(*e, 1001, 1002) + " / " + Keys(*e, 1020, 1021), "2103 2001 / 5040 5041");
    // A group asked to start at the loop's last key ends there instead.
    ASSERT_EQ(e->ChangeDeviceAddress(1, 1020, 1127), 1126);
    EXPECT_EQ(Keys(*e, 1125, 1127), "- 5040 5041");
    EXPECT_EQ(e->Link(1126), LinkCode::First);
    EXPECT_EQ(e->Link(1020), LinkCode::None);
    // One that would end exactly at the last key ends at the chosen key too, one key earlier; further
    // from the end a group starts where it is asked to.
    ASSERT_EQ(e->ChangeDeviceAddress(1, 1126, 1100), 1100);
    ASSERT_EQ(e->ChangeDeviceAddress(1, 1010, 1126), 1125);
    EXPECT_EQ(Keys(*e, 1124, 1127), "- 5040 5041 -");
    EXPECT_EQ(c.GetDeviceLabel(1, 1125) + c.GetDeviceLabel(1, 1100), "BA");
}

TEST_F(VunEditorTest, LabelTyping) {
    struct Case {
        LabelField field;
        std::string typed, label;
    };
    for (const Case& c : {Case{LabelField::DeviceGrid, "a b#%*'`<{>}[]", "a_b@@@..(())[]"},
                          Case{LabelField::ObjectLabel, "a b#%*'`<{>}[]", "a_b@%@..(())()"}}) {
        std::string label;
        for (char ch : c.typed) EXPECT_TRUE(TypeLabelKey(label, ch, c.field));
        EXPECT_EQ(label, c.label);
    }
    std::string full(40, 'x');
    EXPECT_FALSE(TypeLabelKey(full, 'y', LabelField::DeviceGrid));
    EXPECT_TRUE(TypeLabelKey(full, 'y', LabelField::DeviceGrid, true));
    EXPECT_TRUE(TypeLabelKey(full, '\b', LabelField::DeviceGrid));
    EXPECT_EQ(full, std::string(40, 'x'));
}

TEST_F(VunEditorTest, SecondBankRowsShowThreeAndFourThousand) {
    struct Case {
        int loop, row;
        const char* text;
    };
    for (const Case& c :
         {Case{1, 1, "1001"}, Case{1, 127, "1127"}, Case{1, 128, "3001"}, Case{2, 254, "4127"}})
        EXPECT_EQ(TVunEditor::AddressText(c.loop, c.row), c.text);
}

// Copying another card's defaults replaces this card's stored ones only when the copy is saved.
TEST_F(VunEditorTest, CopiedDefaultsReplaceTheStoredOnesOnlyAtSave) {
    auto e = Open();
    e->Controller().DeviceDefaults().SetDefaultLabel(2001, "Mine");
    e->Controller().DeviceDefaults().SetDefaultLabel(2002, "Mine too");
    e->Save(0);
    AddController(kCab, 5, false);
    {
        TVunEditor other(kCab, 5, kMarket10);
        other.Load();
        other.Controller().DeviceDefaults().SetDefaultLabel(2001, "Theirs");
        other.Save(0);
    }
    const std::string stored =
        "SELECT ModelID, DeviceLabel FROM \"LoopDeviceDefault.DB\" WHERE SlotPosition = 3 ORDER BY ModelID";
    {
        auto again = std::make_unique<TVunEditor>(kCab, kSlot, kMarket10);
        again->Load();
        again->CopyDefaultsFrom(kCab, 5);
        EXPECT_EQ(again->Controller().DeviceDefaults().GetDefaultLabel(2001), "Theirs");
        // Not saved: the stored defaults are untouched.
        EXPECT_EQ(Rows(stored), (std::vector<std::string>{"2001|Mine", "2002|Mine too"}));
        again->Save(0);
    }
    EXPECT_EQ(Rows(stored), std::vector<std::string>{"2001|Theirs"});
}

TEST_F(VunEditorTest, PickLoopOffersEveryCardOfTheFamilyButTheCaller) {
    for (int cab : {1, 2}) {
        AddWork("CABINET.DB", {{"Cabinet Number", cab}, {"Cabinet Label", "Main"}});
    }
    struct Card {
        int cab, slot;
        const char* type;
        const char* label;
    };
    for (const Card& c : {Card{1, 3, "Q-VUNS", "Loop's card"}, Card{1, 5, "Q-VUND", ""},
                          Card{2, 4, "Q-VUND", "Loop's card"}, Card{2, 6, "Q-TOLK", "Other family"}}) {
        AddWork("DOV.DB", {{"Cabinet Number", c.cab},
                           {"Slot Position", c.slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", c.type},
                           {"DOV Label", c.label}});
        if (std::string(c.type) != "Q-TOLK")
            AddWork("LPC.DB", {{"Cabinet Number", c.cab}, {"Slot Position", c.slot}, {"Protocol", 2}});
    }
    TPickLoop pick(kPickAnalogLoopFamily, 1, 1, 3);
    EXPECT_EQ(pick.Caption(), " Pick a Q-VUNS Card");
    ASSERT_EQ(pick.Cabinets().size(), 2u);
    EXPECT_EQ(pick.InitialCabinet(), 0);
    // Two cabinets with one label stay apart by number, and a quote in a label changes nothing.
    EXPECT_EQ(pick.Cabinets()[1].cabinet, 2);
    auto own = pick.Controllers(1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].text, "<Unlabeled - Slot 05>");
    EXPECT_EQ(own[0].slot, 5);
    auto other = pick.Controllers(2);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].text, "Loop's card");
    EXPECT_EQ(other[0].slot, 4);

    // A caller alone in its cabinet does not see that cabinet.
    TPickLoop fromTwo(kPickAnalogLoopFamily, 2, 2, 4);
    ASSERT_EQ(fromTwo.Cabinets().size(), 1u);
    EXPECT_EQ(fromTwo.Cabinets()[0].cabinet, 1);
    EXPECT_EQ(fromTwo.Controllers(1).size(), 2u);
}

TEST_F(VunEditorTest, DeviceAddressPickerShowsTheRangeOfALoopAndKind) {
    std::array<std::uint8_t, 509> used{};
    used[376] = used[377] = 1;
    TAvailDevAddrs pick;
    pick.Setup(0, 2, 2, used);
    EXPECT_EQ(pick.FirstKey(), 376);
    EXPECT_EQ(pick.KeyAt(0, 0), 376);
    EXPECT_EQ(pick.KeyAt(12, 4), 500);
    EXPECT_EQ(pick.KeyAt(12, 5), 0);  // the five cells after the range are empty
    EXPECT_EQ(pick.InitialCell(), std::make_pair(0, 2));
    EXPECT_TRUE(pick.InUse(377));
    EXPECT_EQ(pick.Choose(0, 1), 377);  // a key in use may be chosen
    pick.Setup(130, 1, 2, used);
    EXPECT_EQ(pick.InitialCell(), std::make_pair(0, 4));
    pick.Setup(0, 1, 1, used);
    EXPECT_EQ(pick.KeyAt(0, 0), 1);
}

}  // namespace
}  // namespace qor::loopdevices::test
