// The responses of a paired object: paired by place, written as rule text under the master object, and
// left alone while the responses are not compared; and the one object counter of a whole run.
#include <gtest/gtest.h>

#include <algorithm>

#include "ObjectsFixture.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::kZoneDov;
using Table = std::vector<std::vector<std::string>>;

void AddOutput(const fs::path& dir, int sequence, int address, int priority) {
    test::Exec(
        dir,
        "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object Command\", "
        "\"Object Index\", \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Priority\", \"Attribute\") VALUES (1, 1, ?, 1, 1, 1, 3, ?, 'L', 1, ?, 0)",
        {sequence, address, priority});
}

// A zone whose alarm triggers rule (sequence, id).
void AddZone(const fs::path& dir, int zone, int sequence, int id) {
    test::AddObject(dir, test::Object(0, 0, zone, "G", kZoneDov, 75, "Zone " + std::to_string(zone)));
    test::Exec(dir, "INSERT INTO ZONE (\"Group Address\") VALUES (?)", {zone});
    test::Exec(dir,
               "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
               "\"Device Address\", \"Function Flag\", \"DOV Address\", \"Profile Event Response\") VALUES "
               "(?, ?, 0, 0, ?, 'G', ?, 1)",
               {sequence, id, zone, kZoneDov});
}

class ResponsesTest : public test::ObjectsTest {
  protected:
    ResponsesTest() {
        // The library's keywords with one status profile, so that the zone's alarm input has its name.
        decompilerLibrary = temp / "LIBRARY";
        fs::create_directories(decompilerLibrary);
        for (const char* name : {"MARKET.DB", "QUEUES.DB", "DEV_TYPE.DB", "OCOMMAND.DB", "INPSTATE.DB",
                                 "PROFILE.DB", "MC_SUBST_STR.DB"})
            fs::copy_file(test::Installation().Global() / name, decompilerLibrary / name);
        test::Exec(decompilerLibrary,
                   "INSERT INTO PROFILE (\"Profile\", \"Event Type\", \"Response Bit\") VALUES (8, 1, 0)");
        for (const fs::path& dir : {master, compare}) {
            for (int n = 1; n <= 3; ++n) {
                test::ObjectRow horn = test::Object(1, 3, n, "L", 1, 8, "Horn " + std::to_string(n));
                horn.message = {"", "Lobby"};
                test::AddObject(dir, horn);
            }
            test::AddObject(dir, test::Object(0, 0, 7, "G", kZoneDov, 75, "Zone 7"));
            test::Exec(dir, "INSERT INTO ZONE (\"Group Address\") VALUES (7)");
            // The zone's alarm (response bit 0) triggers its outputs.
            test::Exec(
                dir,
                "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
                "\"Device Address\", \"Function Flag\", \"DOV Address\", \"Profile Event Response\") VALUES "
                "(1, 1, 0, 0, 7, 'G', ?, 1)",
                {kZoneDov});
        }
        // Horn 1's priority changed; horn 2's output is the same; horn 3's was removed; the timer was added.
        AddOutput(master, 1, 1, 1);
        AddOutput(master, 2, 2, 0);
        test::Exec(
            master,
            "INSERT INTO RO_PATRN (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object Command\", "
            "\"Object Index\", \"Pattern\") VALUES (1, 1, 3, 13, 23, ?)",
            {db::Bytes{17, 5, 9, 0, 0, 0, 0, 0}});
        AddOutput(compare, 1, 1, 2);
        AddOutput(compare, 2, 2, 0);
        AddOutput(compare, 3, 3, 0);
    }
};

TEST_F(ResponsesTest, ChangedAddedAndDeletedResponsesAreRuleTextUnderTheMasterObject) {
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    EXPECT_EQ(
        test::Rows("SELECT d.LabelText, d.DifferenceType, r.Action, r.DifferenceType, r.MasterValue, "
                   "r.CompareValue FROM MekResponses r JOIN MekDevices d ON d.ID = r.DeviceID ORDER BY r.ID"),
        (Table{{"Zone 7", "2", "ALARM", "0", "TIMER  17:05:09", ""},
               {"Zone 7", "2", "ALARM", "2", "ON -LATCH VISIBLE 01010001 'Horn 1' \"Lobby\"",
                "ON -LOW VISIBLE 01010001 'Horn 1' \"Lobby\""},
               {"Zone 7", "2", "ALARM", "1", "", "ON -SET VISIBLE 01010003 'Horn 3' \"Lobby\""}}));
    // The object's row is numbered before its responses.
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekResponses r JOIN MekDevices d ON d.ID = r.DeviceID "
                         "WHERE r.ID < d.ID"),
              (Table{{"0"}}));
}

// Objects whose responses are alike in both versions are told so from the rule rows without loading
// their responses; the run must still write what loading them writes, with the same IDs, since each
// compared response draws one whether or not it is written.
TEST_F(ResponsesTest, ResponsesAlikeInBothVersionsLeaveTheSameRowsAsLoadingThem) {
    // Zones 5 and 9 with the same outputs in both versions (one of them a pattern output), around zone 7.
    for (const fs::path& dir : {master, compare}) {
        for (int zone : {5, 9}) {
            AddZone(dir, zone, zone, zone);
            for (int n = 1; n <= 3; ++n)
                test::Exec(
                    dir,
                    "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object "
                    "Command\", \"Object Index\", \"Cabinet Number\", \"Slot Position\", \"Device "
                    "Address\", \"Function Flag\", \"DOV Address\", \"Priority\", \"Attribute\") VALUES "
                    "(?, ?, ?, 1, 1, 1, 3, ?, 'L', 1, 0, 0)",
                    {zone, zone, n, n});
            test::Exec(dir,
                       "INSERT INTO RO_PATRN (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object "
                       "Command\", \"Object Index\", \"Pattern\") VALUES (?, ?, 4, 13, 23, ?)",
                       {zone, zone, db::Bytes{1, 2, 3, 0, 0, 0, 0, 0}});
        }
    }
    const std::string everything =
        "SELECT 'D', ID, LabelText, DifferenceType, '', '' FROM MekDevices UNION ALL SELECT 'R', r.ID, "
        "d.LabelText, r.DifferenceType, r.MasterValue, r.CompareValue FROM MekResponses r JOIN MekDevices d "
        "ON d.ID = r.DeviceID UNION ALL SELECT 'C', ID, DeviceID, PropertyID, MasterValue, CompareValue FROM "
        "MekChanges ORDER BY 1, 2";
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    const Table told = test::Rows(everything);
    // Only zone 7 differs.
    EXPECT_EQ(test::Rows("SELECT DISTINCT LabelText FROM MekDevices"), (Table{{"Zone 7"}}));
    DataUtility().CloseOutputDB();
    // A traced run loads every object's responses.
    ErrorHandler().SetTraceMask(kTraceAll);
    const bool ok = RunComparison();
    ErrorHandler().SetTraceMask(0);
    ASSERT_TRUE(ok) << testing::PrintToString(test::Events(log));
    EXPECT_EQ(test::Rows(everything), told);
}

// A zone whose alarm triggers rule (sequence, id), whose one output sounds horn 1 at `priority`.
void AddZoneRule(const fs::path& dir, int zone, int sequence, int id, int priority) {
    AddZone(dir, zone, sequence, id);
    test::Exec(
        dir,
        "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object Command\", "
        "\"Object Index\", \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
        "Flag\", \"DOV Address\", \"Priority\", \"Attribute\") VALUES (?, ?, 1, 1, 1, 1, 3, 1, 'L', 1, ?, 0)",
        {sequence, id, priority});
}

// The rules that several inputs name are worked out once and found again by their two numbers: a rule
// whose numbers share one with, or swap, those of a rule found before is a rule of its own.
TEST_F(ResponsesTest, EachInputIsToldAlikeByTheOutputsOfItsOwnRule) {
    struct ZoneRule {
        int zone, sequence, id;
        bool changed;
    };
    // Zone 5's rule is worked out first and is alike; every other zone's rule changed.
    const ZoneRule zones[] = {{5, 5, 9, false}, {6, 5, 5, true}, {8, 7, 9, true}, {9, 9, 5, true}};
    for (const ZoneRule& z : zones) {
        AddZoneRule(master, z.zone, z.sequence, z.id, 0);
        AddZoneRule(compare, z.zone, z.sequence, z.id, z.changed ? 1 : 0);
    }
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    EXPECT_EQ(test::Rows("SELECT DISTINCT d.LabelText FROM MekResponses r JOIN MekDevices d ON d.ID = "
                         "r.DeviceID ORDER BY d.ID"),
              (Table{{"Zone 6"}, {"Zone 7"}, {"Zone 8"}, {"Zone 9"}}));
}

// An output whose object's message cannot be decoded is reported when its response loads, so the
// responses of its rule are loaded even where they are alike in both versions.
TEST_F(ResponsesTest, AnOutputMessageThatCannotBeDecodedIsReportedWhereItsResponsesAreAlike) {
    const std::string report = "Could not parse the message BLOB for: Horn 1";
    for (const fs::path& dir : {master, compare}) {
        AddZoneRule(dir, 5, 5, 5, 0);
        test::Exec(dir,
                   "UPDATE OBJECT SET \"Message\" = ? WHERE \"Device Address\" = 1 AND \"Slot Position\" = 3",
                   {db::Bytes{'Q', 'M', 'S', 'G', 9, 9}});
    }
    auto reports = [&] {
        const auto events = test::Events(log);
        return std::count_if(events.begin(), events.end(),
                             [&](const std::string& e) { return e.find(report) != std::string::npos; });
    };
    // Horn 1 as an object of its own, without the responses.
    Values().CompareWithResponses = false;
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    const auto withoutResponses = reports();
    DataUtility().CloseOutputDB();
    Values().CompareWithResponses = true;
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    // Beside the object's own: zone 7's responses and zone 5's, in both versions.
    EXPECT_EQ(reports() - withoutResponses, withoutResponses + 4)
        << testing::PrintToString(test::Events(log));
}

TEST_F(ResponsesTest, WithoutResponsesNothingIsLoadedOrWritten) {
    Values().CompareWithResponses = false;
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    // The zone differs only in its responses, so nothing at all is written.
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekResponses"), (Table{{"0"}}));
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekDevices"), (Table{{"0"}}));
}

TEST_F(ResponsesTest, EveryObjectRowOfARunHasAnIDOfItsOwn) {
    // Beside the responses: a route with a member that entered, a pseudo point and a group member that
    // were added, and a group that was deleted.
    const db::Bytes one(8, 0);
    db::Bytes two(8, 0);
    two[7] = 0x03;
    test::Exec(
        master,
        "INSERT INTO ROUTING (\"Routing ID\", \"Routing Label\", \"Routing Matrix\") VALUES (1, 'R', ?)",
        {two});
    test::Exec(
        compare,
        "INSERT INTO ROUTING (\"Routing ID\", \"Routing Label\", \"Routing Matrix\") VALUES (1, 'R', ?)",
        {one});
    test::AddObject(master, test::Object(255, 0, 4, "L", 0, 30, "Network"));
    test::AddObject(compare, test::Object(0, 0, 9, "G", kZoneDov, 75, "Zone 9"));
    test::Exec(
        master,
        "INSERT INTO LOGICDEV (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
        "\"Function Flag\", \"DOV Address\", \"Group Address\", \"Group DOV\") VALUES (1, 3, 2, 'L', 1, "
        "7, ?)",
        {kZoneDov});
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    const std::string ids =
        "SELECT ID FROM MekDevices UNION ALL SELECT ID FROM MekGroupMembers UNION ALL SELECT ID FROM "
        "MekResponses";
    const Table counts = test::Rows("SELECT COUNT(*), COUNT(DISTINCT ID) FROM (" + ids + ")");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0][0], counts[0][1]);
    // Routes, route members, groups, members, pseudo points and responses all took part.
    EXPECT_EQ(test::Rows("SELECT (SELECT COUNT(*) FROM MekDevices), (SELECT COUNT(*) FROM MekGroupMembers), "
                         "(SELECT COUNT(*) FROM MekResponses)"),
              (Table{{"4", "3", "3"}}));
}

}  // namespace
}  // namespace qor::compare
