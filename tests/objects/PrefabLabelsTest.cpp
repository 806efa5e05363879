// Pre-fabricated texts: pattern expansion as a table, application to picked objects (counter, widths,
// "#" kept, locked labels, Before/After on two-line messages, Blank), the length estimate, the settings,
// and the device types' substitution table rebuilt with the user's texts, also when the rebuild fails.
#include <gtest/gtest.h>

#include "core/HelperLibraryBinding.h"
#include "core/LoopCardRoutines.h"
#include "core/PrefabDeviceTypes.h"
#include "objects/ObjectRows.h"
#include "objects/ObjectsFixture.h"
#include "objects/PrefabLabels.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"

namespace qor::objects {
namespace {

// Checks how text patterns become labels, messages and abbreviations, from the bare expansion up
// to the stored rows. The tests add OBJECT rows, build a PrefabResult with a target, pattern and
// action, pass it with the row ids to ApplyPrefab, and read the stored text back by rowid. Steps
// within one test build on the text left by the step before, so their order matters. The last test
// works on the GLOBAL tables instead, and rebuilds the device type texts from DEV_TYPE.DB.
class PrefabLabelsTest : public test::ObjectsFixture {
  protected:
    static std::int64_t AddObject(int cabinet, int slot, int address, const std::string& label,
                                  bool labelEdit = true, const helper::MsgStringList& message = {}) {
        return test::AddObjectRow({cabinet, slot, address, 2, 2, label, labelEdit, message});
    }
    static std::string LabelOf(std::int64_t rowid) {
        db::Query q("TAV_WORK", "SELECT \"Label Text\" FROM OBJECT WHERE rowid = ?1");
        q.SetParam(1, rowid);
        q.Open();
        return q.Fields(0).AsString();
    }
    // Decodes the stored blob back into its list, so a test can compare the entries a change must
    // leave alone as well as the one it writes.
    static helper::MsgStringList MessageOf(std::int64_t rowid) {
        db::Query q("TAV_WORK", "SELECT \"Message\" FROM OBJECT WHERE rowid = ?1");
        q.SetParam(1, rowid);
        q.Open();
        const db::Bytes blob = q.Fields(0).AsBytes();
        helper::MsgStringList list;
        helper::LoadQTavMsgStringList(list, std::span<const std::uint8_t>(blob));
        return list;
    }
    static PrefabResult Result(PrefabTarget target, std::string pattern,
                               PrefabAction action = PrefabAction::Replace) {
        PrefabResult r;
        r.action = action;
        r.target = target;
        r.pattern = std::move(pattern);
        return r;
    }
};

// With cabinet 1, slot 4 and address 17, "L%>-#" at widths 2, 2 and 3 gives 01, 04 and 017. A
// width is a minimum: 12345 at width 3 keeps all five digits. It counts digits without the sign,
// so -1 at width 2 becomes -01.
TEST(PrefabPatternTest, PatternsExpandOnceWithTheirWidths) {
    struct Case {
        const char* pattern;
        int counter, counterWidth, cabinetWidth, slotWidth, addressWidth;
        bool substituteAddress;
        const char* prefabName;
        const char* expected;
    } cases[] = {
        {"DET_*", 5, 3, 0, 0, 0, true, "", "DET_005"},
        {"DET_*", 12345, 3, 0, 0, 0, true, "", "DET_12345"},
        {"L%>-#", 0, 0, 2, 2, 3, true, "", "L0104-017"},
        {"L%>-#", 0, 0, 2, 2, 3, false, "", "L0104-#"},
        // A substitution text is never scanned again, whatever it holds.
        {"<_*", 2, 1, 0, 0, 0, true, "S<*#", "S<*#_2"},
        {"<<", 0, 0, 0, 0, 0, true, "<", "<<"},
        {"*", -1, 2, 0, 0, 0, true, "", "-01"},
    };
    for (const Case& c : cases) {
        core::LabelWildcards v;
        v.cabinet = 1;
        v.slot = 4;
        v.address = 17;
        v.counter = c.counter;
        v.counterWidth = c.counterWidth;
        v.cabinetWidth = c.cabinetWidth;
        v.slotWidth = c.slotWidth;
        v.addressWidth = c.addressWidth;
        v.substituteAddress = c.substituteAddress;
        v.prefabName = c.prefabName;
        EXPECT_EQ(core::ExpandLabelWildcards(c.pattern, v), c.expected) << c.pattern;
    }
    // The precision of 3 pads the digits, which is why a minus sign comes on top of the width.
    EXPECT_EQ(PrefabNumberFormat(3), "%03.3d");
}

TEST_F(PrefabLabelsTest, ApplyingCountsOnlyTheObjectsWrittenAndKeepsLockedLabels) {
    // The second object has label editing off. It must keep its text and must not use up a number,
    // so the third object gets 006 and not 007.
    const std::vector<std::int64_t> rows = {AddObject(1, 4, 17, "A"), AddObject(1, 4, 18, "B", false),
                                            AddObject(1, 4, 19, "C"), AddObject(1, 4, 20, "D")};
    PrefabResult r = Result(PrefabTarget::Label, "DET_*");
    r.settings.start = 5;
    r.settings.starWidth = 3;
    EXPECT_EQ(ApplyPrefab(r, rows), 3);
    EXPECT_EQ(LabelOf(rows[0]), "DET_005");
    EXPECT_EQ(LabelOf(rows[1]), "B");
    EXPECT_EQ(LabelOf(rows[2]), "DET_006");
    EXPECT_EQ(LabelOf(rows[3]), "DET_007");
    // With increment off the counter runs down from start: the first object gets 005, the third
    // 004 and the fourth 003. The first label therefore still reads DET_005 when the next step
    // appends to it.
    r.settings.increment = false;
    ApplyPrefab(r, rows);
    EXPECT_EQ(LabelOf(rows[3]), "DET_003");

    // Labels: "#" always takes the address; the safe form and the 40 characters hold.
    PrefabResult l = Result(PrefabTarget::Label, "L%>-# x", PrefabAction::After);
    // Cabinet 1, slot 4 and address 17 expand to "L0104-017 x", and the space is stored as "_".
    // The address goes in although substituteNumber is off here; for messages that setting does
    // count.
    l.settings.percentWidth = 2;
    l.settings.greaterWidth = 2;
    l.settings.numberWidth = 3;
    l.settings.substituteNumber = false;
    ApplyPrefab(l, {rows[0]});
    EXPECT_EQ(LabelOf(rows[0]), "DET_005L0104-017_x");
    // The 45 characters go in front, and the cut at 40 then drops the old label entirely along
    // with the last five of them.
    ApplyPrefab(Result(PrefabTarget::Label, std::string(45, 'y'), PrefabAction::Before), {rows[0]});
    EXPECT_EQ(LabelOf(rows[0]), std::string(40, 'y'));
}

TEST_F(PrefabLabelsTest, MessagesAndAbbreviations) {
    // The message is the second entry of the list and the abbreviation the third. The first and
    // last entries are there to show that they stay untouched.
    const auto row = AddObject(1, 4, 17, "A", true, {"ext", "Hall\r\nNorth", "HL", "12"});
    PrefabResult m = Result(PrefabTarget::Message, "L%>-#");
    m.settings.percentWidth = 2;
    m.settings.greaterWidth = 2;
    m.settings.substituteNumber = false;
    // Before and After work line by line on a message: "Main_" goes in front of "Hall" and "Up_"
    // in front of "North", instead of both lines going before the whole text.
    PrefabResult before = Result(PrefabTarget::Message, "Main_\r\nUp_", PrefabAction::Before);
    PrefabResult after = Result(PrefabTarget::Abbreviation, "-*", PrefabAction::After);
    PrefabResult blank = Result(PrefabTarget::Abbreviation, "");
    blank.blank = true;

    // Each call changes what the previous one stored. The abbreviation grows from "HL" to "HL-1"
    // with the default start of 1 and is blanked last, while the replaced message keeps its "#"
    // because substituteNumber is off.
    ApplyPrefab(before, {row});
    EXPECT_EQ(MessageOf(row), (helper::MsgStringList{"ext", "Main_Hall\r\nUp_North", "HL", "12"}));
    ApplyPrefab(after, {row});
    EXPECT_EQ(MessageOf(row)[2], "HL-1");
    ApplyPrefab(m, {row});
    EXPECT_EQ(MessageOf(row)[1], "L0104-#");
    ApplyPrefab(blank, {row});
    EXPECT_EQ(MessageOf(row), (helper::MsgStringList{"ext", "L0104-#", "", "12"}));
}

TEST_F(PrefabLabelsTest, EstimateAndSettings) {
    PrefabSettings s;
    s.start = 250;  // three digits: two more than the "*"
    s.numberWidth = 4;
    s.percentWidth = 2;
    // The estimate adds up what each wildcard needs beyond its own character: 3 - 1 for "*", 4 - 1
    // for "#" and 2 - 1 for "%". With the last argument false the "#" stays as it is and adds
    // nothing.
    EXPECT_EQ(PrefabExtraLength("*#%><", s, true), 2 + 3 + 1);
    EXPECT_EQ(PrefabExtraLength("*#%><", s, false), 2 + 1);
    s.starWidth = 5;
    // The width of 5 now exceeds the three digits of 250, so each "*" adds 4.
    EXPECT_EQ(PrefabExtraLength("**", s, true), 8);

    // Nothing has been saved yet at this point, so these are the built-in values; the save has to
    // come after this block.
    const PrefabSettings defaults = LoadPrefabSettings();
    EXPECT_EQ(defaults.start, 1);
    EXPECT_EQ(defaults.starWidth, 1);
    EXPECT_TRUE(defaults.increment);
    EXPECT_TRUE(defaults.substituteNumber);
    // Both values differ from the defaults or from zero, so a setting that was not stored would
    // show up when loaded back.
    s.increment = false;
    s.pageIndex = 2;
    SavePrefabSettings(s);
    const PrefabSettings back = LoadPrefabSettings();
    EXPECT_EQ(back.start, 250);
    EXPECT_EQ(back.starWidth, 5);
    EXPECT_EQ(back.pageIndex, 2);
    EXPECT_FALSE(back.increment);
}

TEST_F(PrefabLabelsTest, RefreshKeepsTheUsersTextsAndSurvivesAFailure) {
    const auto global = installation_->Global();
    auto addType = [&](int tav, int ccu, const char* name, const char* abbr) {
        AddTo("TAV_GLOBAL", "DEV_TYPE.DB",
              {{"Tav Index", tav}, {"CCU Index", ccu}, {"Device Type", name}, {"Abbr", abbr}});
    };
    addType(2, 2, "SMOKE", "SMK");
    addType(3, 3, "HEAT", "HT");
    // The first refresh fills the table with each type's Abbr, which is why the untouched HEAT
    // later reads "HT".
    ASSERT_TRUE(core::RefreshPrefabDeviceTypes(global));
    // Stands for a text the user has changed. The next refresh must carry it over while adding the
    // new type 4.
    db::Query("TAV_GLOBAL",
              "UPDATE \"PREFABDEVICETYPES.DB\" SET \"Prefab_Device\" = 'Rauch' WHERE \"Tav_Index\" = 2")
        .ExecSQL();
    addType(4, 4, "BELL", "BL");
    {
        // Another library table of GLOBAL held open meanwhile, as the open project holds its market's glyph
        // sets: only the refreshed file is let go, and nothing goes wrong to log.
        db::Table held("TAV_GLOBAL", "DEV_TYPE.DB");
        held.Open();
        log::CaptureSink logged;
        ASSERT_TRUE(core::RefreshPrefabDeviceTypes(global));
        EXPECT_TRUE(logged.Entries().empty());
    }
    auto texts = [] {
        std::string out;
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Tav_Index\", \"Prefab_Device\" FROM \"PREFABDEVICETYPES.DB\" ORDER BY 1");
        q.OpenForEach(
            [&] { out += std::to_string(q.Fields(0).AsInteger()) + "=" + q.Fields(1).AsString() + " "; });
        return out;
    };
    EXPECT_EQ(texts(), "2=Rauch 3=HT 4=BL ");

    // A catalogue the rebuild cannot read: logged, and the table stays as it was.
    db::Session::Default().ReleaseIdleFiles();
    // The new catalogue has only the index column, so the rebuild cannot get at the type names and
    // abbreviations. The idle files are released beforehand because the table is replaced on disk.
    db::CreateTable(global, db::MakeTable("DEV_TYPE.DB", {db::Short("Tav Index")}), true);
    EXPECT_FALSE(core::RefreshPrefabDeviceTypes(global));
    EXPECT_EQ(texts(), "2=Rauch 3=HT 4=BL ");
    // A failed rebuild must not leave its working directory behind in GLOBAL.
    EXPECT_FALSE(std::filesystem::exists(global / "~PREFAB"));
}

}  // namespace
}  // namespace qor::objects
