// A card-reader controller's circuit rules, access rules, delayed egress, partitions and command lists.
#include <gtest/gtest.h>

#include <string>

#include "AccessControlFixture.h"
#include "cabinet/modules/CardReaderSettings.h"

namespace qor::cabinet::test {
namespace {

// Each test starts with a new reader at position 4 of one access control module. The settings
// object works on that module, so a test can change a rule through reader and see its effect
// through module or in the tables.
class CardReaderSettingsTest : public AccessControlFixture {
  protected:
    // Members are built in the order they are declared, so module must stay above reader, which
    // takes it as its argument. The device type is set last because the settings need a card
    // reader at that position.
    CardReaderSettingsTest() : module(Module()), reader(module) {
        module.ChangeDeviceType(kDevice, kKelVyro);
    }

    // Groups sit under cabinet 0 and slot 0, with their number in Device Address. DOV Address
    // tells the kinds apart: 23 is offered as a partition and 22 as a command list.
    static void AddGroup(int dov, int address, const std::string& label) {
        AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(0)},
                              {"Slot Position", db::Value(0)},
                              {"Device Address", db::Value(address)},
                              {"Function Flag", db::Value("G")},
                              {"DOV Address", db::Value(dov)},
                              {"Tav Index", db::Value(dov == 23 ? 78 : 98)},
                              {"Label Text", db::Value(label)}});
    }
    // Writes type and application straight into the row, past the settings class, so a test can
    // store a pair that the rules would not allow. A column name cannot be a bound parameter, so
    // the input number, 1 or 2, is built into the text.
    void SetInput(int input, int type, int application) {
        db::Query q("TAV_WORK", "UPDATE \"KEL_VYRO_LOOP_DTL.DB\" SET LOOP_" + std::to_string(input) +
                                    "_TYPE = ?1, LOOP_" + std::to_string(input) +
                                    "_APPLICATION_TYPE = ?2 WHERE DEV_INDEX_NO = ?3");
        q.SetParam(1, type);
        q.SetParam(2, application);
        q.SetParam(3, kDevice);
        q.ExecSQL();
    }
    // Counts the partition memberships of one point. For device 4 the reader's points are 400 and
    // 403, input 1 is 410 and input 2 is 411.
    static std::int64_t Members(int point) {
        return Count(
            "SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 "
            "AND "
            "\"Device Address\" = ?3 AND \"Group DOV\" = 23",
            {kCab, kSlot, point});
    }

    static constexpr int kDevice = 4;
    AccessControlModule module;
    CardReaderSettings reader;
};

TEST_F(CardReaderSettingsTest, CircuitTypesOfferTheirApplicationsAndReplaceOnlyWhatTheyDoNotAllow) {
    // Each case gives the applications offered, in order, then the stored one and what a change to
    // that type makes of it. Under 200 a stored 13 is allowed and stays, while 4 is not and
    // becomes 1. Type 206 falls back to 6 instead, and keeps 9 although it does not offer it.
    const struct {
        std::optional<int> type;
        std::vector<int> offered;
        int stored, after;
    } cases[] = {
        {200, {0, 13, 1}, 13, 13},
        {200, {0, 13, 1}, 4, 1},
        {201, {4, 5, 1}, 12, 1},
        {201, {4, 5, 1}, 5, 5},
        {202, {1}, 0, 1},
        {203, {2, 1}, 2, 2},
        {203, {2, 1}, 13, 1},
        {204, {12, 1}, 12, 12},
        {205, {1}, 12, 1},
        {206, {6, 7, 8, 10, 11, 12}, 9, 9},
        {206, {6, 7, 8, 10, 11, 12}, 1, 6},
        {206, {6, 7, 8, 10, 11, 12}, 13, 6},
        {std::nullopt, {0, 13, 1}, 4, 4},
    };
    for (const auto& c : cases) {
        std::vector<int> offered;
        for (const auto& item : ApplicationsFor(c.type)) offered.push_back(item.code);
        EXPECT_EQ(offered, c.offered) << c.type.value_or(0);
        // A missing type is passed as 0, which forces nothing: the stored 4 stays 4, although the
        // list offered for it is only 0, 13 and 1.
        EXPECT_EQ(ApplicationAfterType(c.type.value_or(0), c.stored), c.after)
            << c.type.value_or(0) << "/" << c.stored;
    }
    // An item is its text, a tab and its code.
    EXPECT_EQ(ApplicationsFor(200).front().Item(), "Access Door Contact\t0");
    EXPECT_EQ(PersonalitiesFor(206), (std::vector<CodeItem>{{1, "Security Open"}}));
    EXPECT_EQ(PersonalitiesFor(200).back().Item(), "Security Closed with Tamper\t4");
    // An input without a type has its own personality list: code 4 reads "Closed Tamper" here and
    // "Closed with Tamper" under 200.
    EXPECT_EQ(PersonalitiesFor(std::nullopt).back().Item(), "Security Closed Tamper\t4");
}

TEST_F(CardReaderSettingsTest, ANewReaderAndTheTypeRefreshOfItsInputs) {
    const auto d = reader.Detail(kDevice);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->outputCircuit, 4);
    EXPECT_EQ(d->lockType, 0);
    // Both inputs of a new reader start alike, so later tests can rely on type 200 and application
    // 0 without setting them.
    for (int input : {1, 2}) {
        const auto in = reader.Input(kDevice, input);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->type, 200);
        EXPECT_EQ(in->application, 0);
        EXPECT_EQ(in->personality, 0);
        EXPECT_TRUE(in->sendToPanel);
    }
    // A refresh stores what the type forces: 201 cannot keep 12, 206 keeps 9 and gets "Security Open".
    SetInput(1, 201, 12);
    SetInput(2, 206, 9);
    // The pairs were stored directly above, so only this call can correct them. The mapping is the
    // one from the table of cases: 201 with 12 gives 1, and 206 with 9 stays 9.
    reader.ApplyCircuitType(kDevice, 1, 201, false);
    reader.ApplyCircuitType(kDevice, 2, 206, false);
    EXPECT_EQ(reader.Input(kDevice, 1)->application, 1);
    EXPECT_EQ(reader.Input(kDevice, 2)->application, 9);
    EXPECT_EQ(reader.Input(kDevice, 2)->personality, 1);
}

TEST_F(CardReaderSettingsTest, AnInputPartitionSetsItsDefaultsAndMembershipByCircuitType) {
    AddGroup(23, 4, "Lobby");
    // Input 1 still has type 200, so joining a partition gives it restore count 3, delay 1 and
    // queue type 02.
    reader.SetInputPartition(kDevice, 1, 4);
    auto in = reader.Input(kDevice, 1);
    EXPECT_EQ(in->partition, 4);
    EXPECT_EQ(in->restoreCount, 3);
    EXPECT_EQ(in->delays, 1);
    EXPECT_TRUE(InputTimingEnabled(*in));
    EXPECT_EQ(Text("SELECT hex(\"Queue Type\") FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 410"), "02");

    // The type has to be set before the partition, because the partition's defaults depend on it.
    // Under 206 they are restore count 0, no delay and queue type 01, and the timing fields are
    // disabled.
    reader.ApplyCircuitType(kDevice, 2, 206);
    reader.SetInputPartition(kDevice, 2, 4);
    in = reader.Input(kDevice, 2);
    EXPECT_EQ(in->partition, 4);
    EXPECT_EQ(in->restoreCount, 0);
    EXPECT_EQ(in->delays, 0);
    EXPECT_FALSE(InputTimingEnabled(*in));
    EXPECT_EQ(Text("SELECT hex(\"Queue Type\") FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 411"), "01");

    // Partition 0 means none: it removes the membership row and sets the timing values back to 0.
    reader.SetInputPartition(kDevice, 1, 0);
    in = reader.Input(kDevice, 1);
    EXPECT_EQ(in->partition + in->restoreCount + in->delays, 0);
    EXPECT_EQ(Members(410), 0);
}

TEST_F(CardReaderSettingsTest, MusterStationClearsThePartitionAndRulesAndTwoPersonMeansStrict) {
    AddGroup(23, 4, "Lobby");
    reader.SetReaderPartition(kDevice, 4);
    reader.ApplyAccessRules(kDevice, AccessRuleSource::AntiPassback, 3, false, false, false);
    // The partition has enrolled both reader points, so the later count of 0 shows a real removal.
    ASSERT_EQ(Members(400) + Members(403), 2);

    // Asks for anti-passback 3 and two-person along with the muster station. The muster station
    // wins: both are dropped, the rules are locked and the partition goes with its two members.
    const auto r = reader.ApplyAccessRules(kDevice, AccessRuleSource::MusterStation, 3, true, true, true);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->locked);
    EXPECT_EQ(r->antiPassback, 0);
    EXPECT_FALSE(r->twoPerson);
    EXPECT_EQ(module.Device(kDevice)->partition, 0);
    EXPECT_EQ(Members(400) + Members(403), 0);
    const auto d = reader.Detail(kDevice);
    EXPECT_EQ(d->antiPassback, 0);
    EXPECT_TRUE(d->musterStation && d->muster && !d->twoPerson);
    // While it is a muster station the reader keeps no partition.
    reader.SetReaderPartition(kDevice, 4);
    EXPECT_EQ(module.Device(kDevice)->partition, 0);

    // The muster flags are now false, which lifts the lock. Two-person raises the requested
    // anti-passback from 1 to 3, both in the result and in the stored row.
    const auto tp = reader.ApplyAccessRules(kDevice, AccessRuleSource::TwoPerson, 1, false, false, true);
    EXPECT_EQ(tp->antiPassback, 3);
    EXPECT_FALSE(tp->locked);
    EXPECT_EQ(reader.Detail(kDevice)->antiPassback, 3);
    // Not for a keypad, nor a position without a device.
    module.ChangeDeviceType(9, kKelPlavex);
    EXPECT_FALSE(reader.ApplyAccessRules(9, AccessRuleSource::TwoPerson, 0, false, false, true));
}

TEST_F(CardReaderSettingsTest, DelayedEgressFollowsEitherInputsApplication) {
    // Type 204 comes first because the default 200 does not offer this application.
    reader.ApplyCircuitType(kDevice, 2, 204);
    reader.ApplyApplication(kDevice, 2, kDelayedEgressApplication);
    EXPECT_EQ(reader.Detail(kDevice)->egressSeconds, 15);
    // While delayed egress is on, the time is held between 1 and 30 seconds: 0 becomes 1 and 99
    // becomes 30.
    reader.SetEgressSeconds(kDevice, 0);
    EXPECT_EQ(reader.Detail(kDevice)->egressSeconds, 1) << "the lowest time while it is on";
    reader.SetEgressSeconds(kDevice, 99);
    EXPECT_EQ(reader.Detail(kDevice)->egressSeconds, 30);
    // A time already set stays when the other input asks too.
    reader.ApplyCircuitType(kDevice, 1, 206);
    reader.ApplyApplication(kDevice, 1, kDelayedEgressApplication);
    EXPECT_EQ(reader.Detail(kDevice)->egressSeconds, 30);
    // Input 1 no longer asks for delayed egress but input 2 still does, so the 30 seconds stay.
    reader.ApplyApplication(kDevice, 1, 6);
    EXPECT_EQ(reader.Detail(kDevice)->egressSeconds, 30);
    // The last input asking has changed, so the time drops to 0, the value that means off.
    reader.ApplyApplication(kDevice, 2, 1);
    EXPECT_EQ(reader.Detail(kDevice)->egressSeconds, 0);
    EXPECT_FALSE(reader.DelayedEgressWanted(kDevice));
}

TEST_F(CardReaderSettingsTest, SendToPanelIsAskedOnlyOfRequestToExitInputs) {
    // The caption quotes the application's name. Showing the box depends on type and name
    // together: the delayed egress variant hides it even under 206.
    EXPECT_EQ(SendToPanelFor(206, "Request to Exit Button").caption,
              "Send \"Request to Exit Button\" event to Panel");
    EXPECT_TRUE(SendToPanelFor(206, "Request to Exit Button").visible);
    EXPECT_FALSE(SendToPanelFor(206, "Request to Exit with Delayed Egress").visible);
    EXPECT_FALSE(SendToPanelFor(200, "Access Door Contact").visible);

    reader.ApplyCircuitType(kDevice, 1, 206);
    reader.SetInputSendToPanel(kDevice, 1, false);
    reader.ApplyApplication(kDevice, 1, 7);
    EXPECT_FALSE(reader.Input(kDevice, 1)->sendToPanel) << "a shown box keeps the user's choice";
    reader.ApplyApplication(kDevice, 1, 8);
    EXPECT_FALSE(reader.Input(kDevice, 1)->sendToPanel);
    // Application 12 hides the box, so the flag returns to true; a false value would otherwise
    // remain where the user cannot see or change it.
    reader.ApplyApplication(kDevice, 1, 12);
    EXPECT_TRUE(reader.Input(kDevice, 1)->sendToPanel);
    reader.ApplyCircuitType(kDevice, 1, 200);
    EXPECT_TRUE(reader.Input(kDevice, 1)->sendToPanel);
}

TEST_F(CardReaderSettingsTest, ChoicesCarryTheirNumbersAndALeftoverNoneRowIsRemoved) {
    // The groups go in as 7 and then 2, so the expected list cannot simply follow the order of
    // insertion. The apostrophe checks that such a label comes through whole.
    AddGroup(23, 7, "O'Brien_wing");
    AddGroup(23, 2, "Annex");
    AddGroup(22, 3, "Unlock_all");
    // What a crashed earlier run left behind.
    AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(0)},
                          {"Slot Position", db::Value(0)},
                          {"Device Address", db::Value(0)},
                          {"Function Flag", db::Value("G")},
                          {"DOV Address", db::Value(22)},
                          {"CCU Index", db::Value(151)},
                          {"Tav Index", db::Value(98)},
                          {"Label Text", db::Value("NONE")}});
    CardReaderSettings::RemoveLeftoverNoneCommandRow();
    // The list supplies its own NONE entry with number 0, so a stored row of that name would show
    // up twice. The real command list 3 must survive the removal.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'NONE'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"DOV Address\" = 22"), 1);

    EXPECT_EQ(reader.PartitionChoices(),
              (std::vector<NumberedChoice>{{"None", 0}, {"Annex", 2}, {"O'Brien_wing", 7}}));
    EXPECT_EQ(reader.CommandListChoices(), (std::vector<NumberedChoice>{{"NONE", 0}, {"Unlock_all", 3}}));
    // Position 14 of the command lists is stored in the ACC_DENY_ESCORT_INDEX_NO column; the query
    // below ties the two together.
    reader.SetCommandList(kDevice, 14, 3);
    EXPECT_EQ(reader.CommandLists(kDevice)[14], 3);
    EXPECT_EQ(Text("SELECT ACC_DENY_ESCORT_INDEX_NO FROM \"KEL_VYRO_CMDLIST.DB\" WHERE DEV_INDEX_NO = 4"),
              "3");
}

TEST_F(CardReaderSettingsTest, TheSupervisedOutputIsOfferedOnceAnyModuleHasOne) {
    EXPECT_FALSE(reader.AnyModuleHasSupervisedOutput());
    reader.SetOutputCircuit(kDevice, 3);
    // The answers are checked after the module's objects have been updated, as happens on closing.
    module.UpdateObjectsOnClose(true);
    EXPECT_TRUE(reader.AnyModuleHasSupervisedOutput());
    EXPECT_TRUE(reader.ModuleHasSupervisedOutput());
    // A second module tells the two questions apart: the first module's output makes "any" true
    // for it, while its own answer stays false.
    AccessControlModule other(2, 4, 6);
    CardReaderSettings otherReader(other);
    EXPECT_TRUE(otherReader.AnyModuleHasSupervisedOutput());
    EXPECT_FALSE(otherReader.ModuleHasSupervisedOutput());
}

}  // namespace
}  // namespace qor::cabinet::test
