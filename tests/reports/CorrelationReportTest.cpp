// The input/output correlation report: its output pieces and lines, responses, picks and endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ReportsFixture.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "reports/CorrelationReport.h"

namespace qor::reports::test {
namespace {

// Builds a small library and one cabinet with two picked smoke inputs and three outputs, to which
// each test adds its rules. PrepareCorrelation turns these into device, response and detail rows
// in the TAV_TEMP scratch tables, which Details and Responses read back and CorrelationReport
// prints. A CorrelationScratch must be created before the preparation and stay alive while its
// rows are read, since the tables exist only as long as it does.
class CorrelationTest : public ReportsFixture {
  protected:
    CorrelationTest() {
        // Library rows of the fixture only: the tests name every event and command they use.
        for (const char* t : {"INPSTATE.DB", "OCOMMAND.DB", "DEV_TYPE.DB"})
            db::ExecBound("TAV_GLOBAL", std::string("DELETE FROM \"") + t + "\"", {});
        // Only the smoke type may serve as an input; the other three are used as outputs.
        AddDeviceType(1, "SMOKE", true);
        AddDeviceType(33, "SIGNAL", false);
        AddDeviceType(43, "LED", false);
        AddDeviceType(60, "VALUE", false);
        // The number is the Map Response that a rule input carries: 2 stands for alarm, 1 for
        // trouble and 4 for monitor.
        AddState(1, 2, "ALARM");
        AddState(1, 1, "TROUBLE");
        AddState(1, 4, "MONITOR");
        AddState(1, 5, "SPRINKLERSUPERVISORY");
        // Output commands: (Object Command, Object Index, Tav Index, syntax, word, device type).
        AddCommand(1, 5, 33, 1, "ON", "SIGNAL");
        AddCommand(1, 5, 33, 1, "ACTIVATE", "SIGNAL");  // not the ON/OFF word: left out
        AddCommand(3, 5, 33, 2, "PLAY", "SIGNAL");
        AddCommand(1, 7, 43, 1, "SLOWBLINK", "LED");
        AddCommand(1, 7, 43, 1, "STEADY", "LED");
        AddCommand(3, 9, 60, 8, "SETVALUE", "VALUE");
        AddCommand(4, 40, 33, 11, "SEND", "SIGNAL");
        // Pattern commands have Tav Index 0, because they belong to a rule as a whole and not to a
        // device type.
        AddCommand(6, 1, 0, 4, "SHIFT", "PATTERN");
        AddCommand(6, 2, 0, 5, "MASK", "PATTERN");
        AddCommand(6, 3, 0, 7, "DISABLE", "PATTERN");
        AddCommand(6, 4, 0, 0, "NOTHING", "PATTERN");

        AddCabinet(1, "Main");
        // The flag marks the two smokes as picked. The outputs below do not have it, since the
        // picks concern only the inputs.
        AddObject(1, 2, 1, "L", 3, 1, "Lobby Smoke", {{"Is Selected Flag", true}});
        AddObject(1, 2, 2, "L", 3, 1, "Hall Smoke", {{"Is Selected Flag", true}});
        // The address printed for an object is its cabinet, function and device number, here 01,
        // 04 and 0005, giving "01040005". The slot is not part of it.
        AddObject(1, 6, 5, "L", 4, 33, "Bell");
        AddObject(1, 7, 1, "L", 4, 43, "Led1");
        AddObject(1, 8, 4660, "L", 5, 60, "Val");
        // This label belongs to the Bell's slot. An output with Attribute 2 on that slot prints it
        // as the channel's name.
        Add("TAV_WORK", "ASM.DB", {{"Cabinet Number", 1}, {"Slot Position", 6}, {"Channel2 Label", "EVAC"}});
    }

    static void AddDeviceType(int tav, const std::string& type, bool input) {
        Add("TAV_GLOBAL", "DEV_TYPE.DB",
            {{"Tav Index", tav},
             {"CCU Index", tav},
             {"Device Type", type},
             {"Device Class", "Alarm"},
             {"Use As Input", input}});
    }
    static void AddState(int tav, int map, const std::string& event) {
        Add("TAV_GLOBAL", "INPSTATE.DB", {{"Tav Index", tav}, {"Map Response", map}, {"Event Type", event}});
    }
    static void AddCommand(int command, int index, int tav, int syntax, const std::string& word,
                           const std::string& type) {
        Add("TAV_GLOBAL", "OCOMMAND.DB",
            {{"Object Command", command},
             {"Object Index", index},
             {"Tav Index", tav},
             {"Command Syntax", syntax},
             {"Tav Command", word},
             {"Device Type", type}});
    }
    // The device is always in cabinet 1, slot 2, function 3, so 1 means Lobby Smoke and 2 means
    // Hall Smoke.
    static void Input(int rule, int device, int map) {
        AddRuleObject("RULE_IN.DB", rule, 1, 2, device, "L", 3, {{"Map Response", map}});
    }
    // The slot, device and function have to match an object made in the constructor, or the output
    // has no label to print. The extra columns are appended to the command and index that select
    // the command word.
    static void Output(int rule, int command, int index, int slot, int device, int dov, Row extra = {}) {
        Row row{{"Object Command", command}, {"Object Index", index}};
        row.insert(row.end(), extra.begin(), extra.end());
        AddRuleObject("RO_DEV.DB", rule, 1, slot, device, "L", dov, row);
    }
    // A pattern row carries no device, only the rule, the command and eight bytes whose reading
    // depends on the command's syntax.
    static void Pattern(int rule, int command, int index, int modifier, db::Bytes pattern) {
        Add("TAV_WORK", "RO_PATRN.DB",
            {{"Rule Sequence", rule},
             {"Rule ID", rule},
             {"Object Command", command},
             {"Object Index", index},
             {"OUT_MODIFIER_FLAG", modifier},
             {"Pattern", pattern}});
    }

    // (CorResID, Output) of every detail row, in order.
    static std::vector<std::pair<int, std::string>> Details() {
        std::vector<std::pair<int, std::string>> rows;
        db::Query q("TAV_TEMP", "SELECT \"CorResID\", \"Output\" FROM \"CorDet$$.DB\" ORDER BY \"CorDetID\"");
        q.OpenForEach(
            [&] { rows.emplace_back(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()); });
        return rows;
    }
    // Gives each response as "device:event", so "1:ALARM" is the alarm response of the first
    // device listed. The order is that of the response numbers.
    static std::vector<std::string> Responses() {
        std::vector<std::string> rows;
        db::Query q("TAV_TEMP",
                    "SELECT \"CorDevID\", \"ResponseFor\" FROM \"CorRes$$.DB\" ORDER BY \"CorResID\"");
        q.OpenForEach([&] { rows.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString()); });
        return rows;
    }

    // Makes every character one unit wide, so the band widths passed to PrepareCorrelation can be
    // read as numbers of characters.
    FixedTextMeasure measure_{1};
};

TEST_F(CorrelationTest, EachOutputKindPrintsItsPieceByteForByte) {
    Input(1, 1, 2);
    Output(1, 1, 5, 6, 5, 4);                      // a non-LED ON: no command word
    Output(1, 1, 7, 7, 1, 4, {{"Attribute", 2}});  // an LED: its blink word
    // 4660 is 0x1234. The high byte 0x12 is printed as device 0018 in the address and the low byte
    // 0x34 as the value 52.
    Output(1, 3, 9, 8, 4660, 5);                   // syntax 8: address high byte, value low byte
    Output(1, 3, 5, 6, 5, 4, {{"Attribute", 2}});  // syntax 2: the channel's label
    Output(1, 4, 40, 6, 5, 4, {{"OUT_MODIFIER_FLAG", 1}, {"SEND_MSG_STR", db::Bytes{'F', 'I', 'R', 'E'}}});
    // The range is taken from the third and fourth bytes. The two nines in front of them show that
    // the leading bytes are ignored.
    Pattern(1, 6, 1, 0, db::Bytes{9, 9, 1, 2, 0, 0, 0, 0});  // Shift range 1*256+2
    // Each byte is printed in hexadecimal without a leading zero, so 0a, 00 and ff become "a", "0"
    // and "ff", and the whole is "a0ff12345".
    Pattern(1, 6, 2, 0, db::Bytes{0x0a, 0, 0xff, 1, 2, 3, 4, 5});
    // Modifier 2 puts a minus sign before the command word, as modifier 1 puts a plus sign before
    // SEND.
    Pattern(1, 6, 3, 2, db::Bytes{0, 0, 0, 0, 0, 0, 0, 0});
    CorrelationScratch scratch;
    // The default choices include the alarm response. A width of 1000 holds every piece, so one
    // detail row carries the whole text.
    ASSERT_EQ(PrepareCorrelation({}, measure_, 1000), CorrelationEnd::Done);
    const std::string sep = "    ";
    const auto details = Details();
    ASSERT_EQ(details.size(), 1u);
    // The pattern pieces come before the device outputs although they were added last. Within each
    // group the order is the one in which the rows were added.
    EXPECT_EQ(details[0].second, "[SHIFT]/258\\" + sep + "[MASK]{a0ff12345}" + sep + "[-DISABLE]" + sep +
                                     "Bell(01040005)" + sep + "Led1(01040001)[SLOWBLINK]" + sep +
                                     "Val(01050018)[SETVALUE]|52|" + sep + "Bell(01040005)[PLAY]<EVAC>" +
                                     sep + "Bell(01040005)[+SEND][+SEND]\"FIRE\"");
    EXPECT_EQ(Responses(), (std::vector<std::string>{"1:ALARM"}));
}

TEST_F(CorrelationTest, OutputsSplitIntoLinesThatFitTheBandAndEachRuleStartsANewLine) {
    Input(1, 1, 2);
    Input(2, 1, 2);  // a second rule for the same response
    Input(3, 1, 1);  // a second response of the device
    for (int rule : {1, 2, 3}) {
        Output(rule, 1, 5, 6, 5, 4);
        Output(rule, 1, 7, 7, 1, 4, {{"Attribute", 2}});
    }
    CorrelationScratch scratch;
    // "Bell(01040005)" is 14 wide, the LED piece 26 and the separator 4: 14 + 30 = 44 does not fit 40.
    ASSERT_EQ(PrepareCorrelation({true, true, false, false}, measure_, 40), CorrelationEnd::Done);
    // Rule 3 belongs to the trouble response and gives the first two lines. Rules 1 and 2 share
    // the alarm response and give two lines each, even though their outputs are the same: only
    // repeats within one rule are to be dropped.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Bell(01040005)"}, {1, "Led1(01040001)[SLOWBLINK]"},
        {2, "Bell(01040005)"}, {2, "Led1(01040001)[SLOWBLINK]"},
        {2, "Bell(01040005)"}, {2, "Led1(01040001)[SLOWBLINK]"}};
    // Map Response 1 (trouble) sorts before 2 (alarm).
    EXPECT_EQ(Responses(), (std::vector<std::string>{"1:TROUBLE", "1:ALARM"}));
    EXPECT_EQ(Details(), expected);

    // The report takes no choices of its own. It prints what the last preparation left in the
    // scratch tables, so it has to run while the scratch object is alive.
    const ReportDocument d = CorrelationReport(context_);
    const auto lines = d.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Response: TROUBLE"), lines.end());
}

// Two event words of one response (ALARM and LOCALALARM share Map Response 2): one response, and each of
// its rules' outputs listed once.
TEST_F(CorrelationTest, TwoEventWordsOfOneResponseListEachRulesOutputsOnce) {
    // Joining inputs to states by Map Response alone now finds two state rows for each input,
    // which would double the response and its outputs.
    AddState(1, 2, "LOCALALARM");
    Input(1, 1, 2);
    Input(2, 1, 2);
    // The two rules have different outputs, so a repeated line or a lost rule would each show in
    // the details.
    Output(1, 1, 5, 6, 5, 4);
    Output(2, 1, 7, 7, 1, 4, {{"Attribute", 2}});
    CorrelationScratch scratch;
    ASSERT_EQ(PrepareCorrelation({false, true, false, false}, measure_, 1000), CorrelationEnd::Done);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"1:ALARM"}));
    EXPECT_EQ(Details(), (std::vector<std::pair<int, std::string>>{{1, "Bell(01040005)"},
                                                                   {1, "Led1(01040001)[SLOWBLINK]"}}));
}

// A rule whose input the compile listed twice: the device, its response and the rule's outputs once.
TEST_F(CorrelationTest, AnInputListedTwiceListsItsOutputsOnce) {
    Input(1, 1, 2);
    // The same rule, device and response again, so the input table holds two equal rows.
    Input(1, 1, 2);
    Output(1, 1, 5, 6, 5, 4);
    std::vector<int> progress;
    CorrelationScratch scratch;
    // Only the progress callback is given. The cancel callback stays empty, and the preparation
    // has to run without it.
    ASSERT_EQ(PrepareCorrelation({false, true, false, false}, measure_, 1000,
                                 {.progress = [&](int percent) { progress.push_back(percent); }}),
              CorrelationEnd::Done);
    EXPECT_EQ(Responses(), (std::vector<std::string>{"1:ALARM"}));
    EXPECT_EQ(Details(), (std::vector<std::pair<int, std::string>>{{1, "Bell(01040005)"}}));
    // One device meets a rule, so progress goes straight to 100. Neither the repeated input nor
    // the picked smoke without a rule adds a step.
    EXPECT_EQ(progress, (std::vector<int>{100}));
}

// The devices follow their keys (cabinet, slot, function flag before the address) and a response's rules
// their numbers, whatever the order the rows were made in; an input without a response meets nothing.
TEST_F(CorrelationTest, DevicesAndRulesFollowTheirKeysNotTheOrderTheyWereMadeIn) {
    // Every new device is picked, so a device missing from the result was left out for lack of a
    // response or a rule.
    const Row picked{{"Is Selected Flag", true}};
    AddObject(2, 1, 1, "L", 3, 1, "Annex", picked);
    AddObject(1, 3, 1, "L", 5, 1, "Slot Three", picked);
    AddObject(1, 2, 9, "L", 3, 1, "Nine", picked);
    AddObject(1, 2, 20, "K", 3, 1, "Twenty K", picked);
    AddObject(1, 2, 30, "L", 3, 1, "No Response", picked);
    // The slot decides the rest of the key: slot 1 stands for cabinet 2, and slot 3 for function
    // 5. The entry {3, 1, "L"} thus becomes cabinet 1, slot 3, function 5, the key of "Slot
    // Three".
    for (const auto& [slot, device, flag] :
         std::vector<std::tuple<int, int, std::string>>{{1, 1, "L"}, {3, 1, "L"}, {2, 9, "L"}, {2, 20, "K"}})
        AddRuleObject("RULE_IN.DB", 9, slot == 1 ? 2 : 1, slot, device, flag, slot == 3 ? 5 : 3,
                      {{"Map Response", 2}});
    AddRuleObject("RULE_IN.DB", 9, 1, 2, 30, "L", 3);  // no Map Response
    // Rule 7 is added before rule 5, and its output too, so the details can only come out right if
    // they are ordered by rule number.
    Input(7, 2, 2);
    Input(5, 2, 2);
    Output(7, 1, 5, 6, 5, 4);
    Output(5, 1, 7, 7, 1, 4, {{"Attribute", 2}});
    CorrelationScratch scratch;
    ASSERT_EQ(PrepareCorrelation({false, true, false, false}, measure_, 1000), CorrelationEnd::Done);

    std::vector<std::string> devices;
    db::Query q("TAV_TEMP",
                "SELECT \"Logical Address\", \"Label Text\" FROM \"CorDev$$.DB\" ORDER BY \"CorDevID\"");
    q.OpenForEach([&] { devices.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString()); });
    // "Twenty K" comes first because flag K sorts before L ahead of the device number. Slot 3
    // follows slot 2, and cabinet 2 is last although its object was added first. Lobby Smoke has
    // no rule here and "No Response" has no Map Response, so neither appears.
    EXPECT_EQ(devices, (std::vector<std::string>{"01030020 Twenty K", "01030002 Hall Smoke", "01030009 Nine",
                                                 "01050001 Slot Three", "02030001 Annex"}));
    // Hall Smoke is the second device, hence response 2. Rule 9 has no outputs, so the other
    // devices add no detail rows.
    EXPECT_EQ(Details(), (std::vector<std::pair<int, std::string>>{{2, "Led1(01040001)[SLOWBLINK]"},
                                                                   {2, "Bell(01040005)"}}));
}

TEST_F(CorrelationTest, ResponseTypesChooseTheEventsListed) {
    Input(1, 1, 2);
    Input(2, 1, 1);
    Input(3, 1, 4);
    Input(4, 1, 5);  // sprinkler supervisory: never listed
    // Pairs a set of choices with the responses it must give. The first three flags are trouble,
    // alarm and monitor; the fourth adds the common outputs.
    struct Case {
        CorrelationChoices choices;
        std::vector<std::string> responses;
    };
    for (const Case& c :
         {Case{{false, false, true, false}, {"1:MONITOR"}}, Case{{true, false, false, false}, {"1:TROUBLE"}},
          Case{{true, true, true, false}, {"1:TROUBLE", "1:ALARM", "1:MONITOR"}}}) {
        // A new scratch object in each round starts with empty tables, so rows of the previous
        // choice cannot mix with the next.
        CorrelationScratch scratch;
        ASSERT_EQ(PrepareCorrelation(c.choices, measure_, 1000), CorrelationEnd::Done);
        EXPECT_EQ(Responses(), c.responses);
    }
    // The parentheses keep the OR inside the condition. Without them it would combine with the
    // rest of the WHERE clause and let in inputs that fail the other tests.
    EXPECT_EQ(ResponseTypeCondition({true, true, false, false}),
              "AND (I.\"Map Response\" = 2 OR I.\"Map Response\" = 1)");
}

TEST_F(CorrelationTest, NothingPickedOrNoRuleGivesNoRules) {
    CorrelationScratch scratch;
    // The two smokes are picked, but no rule names them, so the preparation ends with its own
    // result and not with an empty success.
    EXPECT_EQ(PrepareCorrelation({}, measure_, 1000), CorrelationEnd::NoRules);
}

TEST_F(CorrelationTest, CancelLeavesNoScratchTableNoIndexAndNoNewFileInWork) {
    Input(1, 1, 2);
    Input(2, 2, 2);
    Output(1, 1, 5, 6, 5, 4);
    // The routing row lets the run include common outputs, so the cancelled preparation is one
    // with that choice switched on too.
    Add("TAV_WORK", "ROUTING.DB", {{"Routing ID", 1}, {"Routing Matrix", db::Bytes{0, 0, 0, 0, 0, 0, 0, 1}}});
    db::ExecBound("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Net State Index\" = 1", {});
    // Collects the file names in the work directory as a set, so the comparison does not depend on
    // the order in which the directory is read.
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(installation_->Work()))
            names.insert(e.path().filename().string());
        return names;
    };
    // Taken after all rows are added, because adding to a table may create its file. Any later
    // difference then comes from the preparation.
    const auto before = files();
    // Opens the table afresh for each count and closes it on return, so the count is current and
    // no open table gets in the way of the preparation.
    const auto indexCount = [] {
        db::Table t("TAV_GLOBAL", "OCOMMAND.DB");
        t.Open();
        return t.Def().indexes.size();
    };
    const auto indexes = indexCount();
    {
        CorrelationScratch scratch;
        EXPECT_TRUE(CorrelationScratch::AnyExists());
        int rows = 0;
        // The callback answers true only on its first call. A preparation that asked again before
        // stopping would get false and carry on to the end, so it has to obey at once.
        CorrelationProgress run{[&] { return ++rows == 1; }, {}};
        EXPECT_EQ(PrepareCorrelation({false, true, false, true}, measure_, 1000, run),
                  CorrelationEnd::Cancelled);
    }
    // Leaving the block destroyed the scratch object, and the tables have to go with it even
    // though the run did not finish.
    EXPECT_FALSE(CorrelationScratch::AnyExists());
    EXPECT_EQ(indexCount(), indexes);
    EXPECT_EQ(files(), before);
}

TEST_F(CorrelationTest, CommonOutputsListTheRoutedCabinetsSignalsOfTheEvent) {
    AddCabinet(2, "Annex");
    // The two alarm signals differ only in cabinet, while the trouble signal has another device
    // type. It must be left out, because the only response is an alarm.
    AddObject(1, 9, 1, "L", 6, 51, "Common Alarm");
    AddObject(2, 9, 1, "L", 6, 51, "Annex Alarm");
    AddObject(2, 9, 2, "L", 6, 53, "Annex Trouble");
    // Cabinet row 1 routes to cabinets 1 and 2 (bits 0 and 1 of the last byte).
    Add("TAV_WORK", "ROUTING.DB", {{"Routing ID", 1}, {"Routing Matrix", db::Bytes{0, 0, 0, 0, 0, 0, 0, 3}}});
    // There is no WHERE clause, so both cabinets get index 1 and point to the routing row just
    // added.
    db::ExecBound("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Net State Index\" = 1", {});
    // The rule has no output of its own, so whatever the detail row holds comes from the common
    // outputs.
    Input(1, 1, 2);
    CorrelationScratch scratch;
    ASSERT_EQ(PrepareCorrelation({false, true, false, true}, measure_, 1000), CorrelationEnd::Done);
    const auto details = Details();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0].second, "Common Alarm(01060001)    Annex Alarm(02060001)");
}

TEST_F(CorrelationTest, PicksFollowTheFilterAndTheShiftRangeStopsAtTheAnchor) {
    // With Lobby Smoke and Hall Smoke this makes six smokes, devices 1 to 6, all in the same slot.
    for (int d = 3; d <= 6; ++d) AddObject(1, 2, d, "L", 3, 1, "Smoke " + std::to_string(d));
    CorrelationFilter all;
    SetAllPicks(all, false);
    EXPECT_FALSE(AnyPicked());
    // Draws the picks as one character per smoke in list order, X for picked, so the third
    // character is device 3. The other device types are skipped.
    const auto picked = [&] {
        std::string s;
        for (const auto& o : FilteredObjects(all))
            if (o.tavIndex == 1) s += o.picked ? "X" : ".";
        return s;
    };
    const ObjectKey anchor{1, 2, 2, "L", 3}, clicked{1, 2, 5, "L", 3};
    // A range whose anchor is also the clicked row changes nothing, not even that row. The anchor
    // has to be picked separately with SetPick.
    RangePick(all, anchor, anchor, true);
    EXPECT_EQ(picked(), "......");
    SetPick(anchor, true);
    // The anchor, device 2, is already picked; the range adds devices 3 to 5 and stops there.
    RangePick(all, anchor, clicked, true);
    EXPECT_EQ(picked(), ".XXXX.");
    // Backwards from the clicked row: the anchor below it is reached from the other side.
    RangePick(all, ObjectKey{1, 2, 6, "L", 3}, ObjectKey{1, 2, 3, "L", 3}, false);
    EXPECT_EQ(picked(), ".X....");

    CorrelationFilter none;
    none.types = CorrelationFilter::Types::Nothing;
    EXPECT_TRUE(FilteredObjects(none).empty());
    CorrelationFilter bells;
    bells.types = CorrelationFilter::Types::One;
    bells.tavIndex = 33;
    // The size is asserted first because reading element 0 of an empty vector is undefined.
    ASSERT_EQ(FilteredObjects(bells).size(), 1u);
    EXPECT_EQ(FilteredObjects(bells)[0].address, "01040005");
    // The two group entries come before the single types, so a position in this list is not a Tav
    // Index.
    const auto types = DeviceTypeChoices(1, std::nullopt);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0].text, "All Device Types");
    EXPECT_EQ(types[1].text, "All Alarm Types");
    EXPECT_EQ(types[2].text, "SMOKE");
}

TEST_F(CorrelationTest, ANetworkPseudoPointOfCabinet255PrintsAndExportsWithEveryLine) {
    // The network's pseudo points live in cabinet 255: their logical address has nine characters.
    AddObject(255, 0, 12, "N", 1, 1, "NETWORK FAULT", {{"Is Selected Flag", true}});
    AddRuleObject("RULE_IN.DB", 1, 255, 0, 12, "N", 1, {{"Map Response", 2}});
    Output(1, 1, 5, 6, 5, 4);
    Input(2, 1, 2);
    Output(2, 1, 7, 7, 1, 4, {{"Attribute", 2}});
    CorrelationScratch scratch;
    ASSERT_EQ(PrepareCorrelation({}, measure_, 1000), CorrelationEnd::Done);
    const ReportDocument d = CorrelationReport(context_);
    // Each device on a silver band, the footer naming report, project and version.
    ASSERT_FALSE(d.bands.empty());
    EXPECT_TRUE(d.bands[0].framed);
    EXPECT_TRUE(d.headerOnFirstPageOnly);
    EXPECT_EQ(d.footerLabel, "Correlation Report   Project: DEMO   Version: V1");

    // The CSV holds the device, response and output lines, in the order the report prints them.
    EXPECT_EQ(ExportCsv(d),
              "Logical Address:,01030001,Device Type:,SMOKE,Label:,Lobby Smoke\r\n"
              "Response:,ALARM\r\n"
              ",Led1(01040001)[SLOWBLINK]\r\n"
              "Logical Address:,255010012,Device Type:,SMOKE,Label:,NETWORK FAULT\r\n"
              "Response:,ALARM\r\n"
              ",Bell(01040005)\r\n");
    // The text export prints the same lines, each text whole.
    const std::string text = ExportText(d);
    // Each search starts just past the previous hit, so the texts must appear in this order. The
    // second "Response:" and "ALARM" therefore have to be found after the network point, not
    // matched again in the first device.
    std::size_t at = 0;
    for (const char* expected :
         {"Logical Address:", "01030001", "Lobby Smoke", "Response:", "ALARM", "Led1(01040001)[SLOWBLINK]",
          "Logical Address:", "255010012", "NETWORK FAULT", "Response:", "ALARM", "Bell(01040005)",
          "Correlation Report   Project: DEMO   Version: V1  Page 1"}) {
        const std::size_t found = text.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << "\n" << text;
        at = found + 1;
    }
}

}  // namespace
}  // namespace qor::reports::test
