// Routing matrices, Corvel loop groups and the conversion between network and message-annunciation
// routing: byte and bit orders on small vectors, the default groups and group codes, groups built from
// network routes and the route masks of a cabinet.
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "RowOwnersAboveCore.h"
#include "core/CorvelLoopGroups.h"
#include "core/FeatureRequirements.h"
#include "core/HelperLibraryBinding.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/Registration.h"
#include "core/RoutingMatrices.h"
#include "core/Subsystems.h"

namespace qor::core::test {
namespace {

// Builds the stored form of a network route, in which cabinet 1 is the lowest bit of the last
// byte. Cabinet 9 is bit 0 of byte 6 and cabinet 64 is bit 7 of byte 0. The numbers must lie
// between 1 and 64, or the index or the shift leaves its range.
db::Bytes Matrix8(std::initializer_list<int> cabinets) {
    db::Bytes m(8, 0);
    for (int c : cabinets) m[7 - (c - 1) / 8] |= static_cast<std::uint8_t>(1u << ((c - 1) % 8));
    return m;
}

class RoutingTest : public ProjectFixture {
  protected:
    RoutingTest() { qor::test::RegisterRowOwnersAboveCore(); }
    static void AddRoute(int id, const std::string& label, std::initializer_list<int> cabinets) {
        AddWork("ROUTING.DB",
                {{"Routing ID", id}, {"Routing Label", label}, {"Routing Matrix", Matrix8(cabinets)}});
    }
    // The net state is the Routing ID of the route that belongs to the cabinet, as the cabinet
    // pairs test shows.
    static void AddCabinet(int number, int netState = 0) {
        AddWork("CABINET.DB", {{"Cabinet Number", number}, {"Net State Index", netState}});
    }
    // Returns the three annunciation group IDs of a cabinet in one string, display first and then
    // the two ports, so that "2/2/2" checks them together.
    static std::string Cabinet(int number) {
        db::Query q(
            "TAV_WORK",
            "SELECT \"LCDAnnunciationGroupID\", \"Port1AnnunciationGroupID\", \"Port2AnnunciationGroupID\" "
            "FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = ?1");
        q.SetParam(1, number);
        q.Open();
        return q.Fields(0).AsString() + "/" + q.Fields(1).AsString() + "/" + q.Fields(2).AsString();
    }
};

TEST_F(RoutingTest, NetworkMatrixCountsCabinetsFromTheLastByte) {
    AddRoute(2, "One", {1});
    AddRoute(3, "Far", {9, 64});
    db::Table t("TAV_WORK", "ROUTING.DB");
    t.Open();
    ASSERT_TRUE(t.FindKey({2}));
    TRoutingArray route;
    route.LoadFromDataSet(t);
    EXPECT_EQ(route.Matrix, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
    // IsCabinetSet counts from 0, so 0 asks for cabinet 1.
    EXPECT_TRUE(route.IsCabinetSet(0));
    EXPECT_FALSE(route.IsCabinetSet(1));
    t.Close();
    // Closed first because ReadNetworkRoutingMatrix works on the table it is given and sets a
    // filter on it. The result has another order than the stored matrix: cabinet c is bit c % 8 of
    // byte c / 8, so 64 lands in byte 8 and nine bytes are needed.
    auto m = ReadNetworkRoutingMatrix(t, 2);
    EXPECT_EQ(m[0], 2);  // cabinet 1 is bit 1 of byte 0
    m = ReadNetworkRoutingMatrix(t, 3);
    EXPECT_EQ(m[1], 2);  // cabinet 9
    EXPECT_EQ(m[8], 1);  // cabinet 64
    // The filter is left set on the table, so a caller who goes on using it sees just that route.
    EXPECT_EQ(t.Filter(), "[Routing ID] = 3");
    // A missing route reads as a matrix without cabinets, not as an error.
    EXPECT_EQ(ReadNetworkRoutingMatrix(t, 40), (std::array<std::uint8_t, 9>{}));
}

TEST_F(RoutingTest, AnnunciationMatrixHoldsGroupZeroInTheLastByte) {
    TMARoutingArray route;
    route.AddGroup(0);
    route.AddGroup(255);
    // With 256 groups in 32 bytes, group g is bit g % 8 of byte 31 - g / 8. Group 255 is therefore
    // the top bit of byte 0, and group 0 the lowest bit of byte 31.
    EXPECT_EQ(route.Matrix[0], 0x80);
    EXPECT_EQ(route.Matrix[31], 0x01);
    TMARoutingArray same = route;
    // Group 17 was not in the route, and removing it must not disturb the other bits.
    RemoveGroupFromRoute(same, 17);
    EXPECT_EQ(same.Matrix, route.Matrix);
    RemoveGroupFromRoute(same, 255);
    EXPECT_FALSE(same.IsGroupSet(255));
    EXPECT_TRUE(same.IsGroupSet(0));
}

TEST_F(RoutingTest, CabinetPairsFollowTheJoinAndStopAtTheLastCabinet) {
    AddRoute(2, "A", {1, 2});
    AddRoute(3, "B", {2, 3});  // cabinet 3 is beyond the two cabinets of the join
    // Cabinet 1 takes route 2 and cabinet 2 takes route 3, which is how the pairs below come
    // about.
    AddCabinet(1, 2);
    AddCabinet(2, 3);
    auto table = BuildCabinetRoutingTable();
    table->Open();
    std::vector<std::string> pairs;
    for (table->First(); !table->Eof(); table->Next())
        pairs.push_back(table->FieldByName("CabinetFrom").AsString() + ">" +
                        table->FieldByName("CabinetTo").AsString());
    // Route 2 holds cabinets 1 and 2 and gives two pairs from cabinet 1. Route 3 gives 2>2, while
    // 2>3 is dropped because no cabinet 3 exists.
    EXPECT_EQ(pairs, (std::vector<std::string>{"1>1", "1>2", "2>2"}));
    std::vector<std::string> labels;
    LoadRoutingLabels(labels, 1);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B"}));
}

// The addresses lie at the edges of the ranges: 1 to 125 is class 1, 251 to 375 class 2 and 501 to
// 558 class 3, with 0 outside. The same test then follows the groups of one loop card from
// creation through their codes to cleanup.
TEST_F(RoutingTest, AddressPlanAndGroupCodes) {
    for (auto [address, cls] : std::vector<std::pair<int, int>>{{0, 0},
                                                                {1, 1},
                                                                {125, 1},
                                                                {126, 0},
                                                                {250, 0},
                                                                {251, 2},
                                                                {375, 2},
                                                                {500, 0},
                                                                {501, 3},
                                                                {558, 3},
                                                                {559, 0}})
        EXPECT_EQ(GetAddressClass(address), cls) << address;
    EXPECT_EQ(CorvelGroupLabel("RSG_Nonsupervised_Audible", 1, 3, 1), "RSG_Nonsupervised_Audible_01_03_1");

    AddWork("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 3}});
    // Passing 0 as the loop covers both loops: five groups and three objects for each, which makes
    // the 10 and 6 below.
    CreateDefaultCorvelGroups(1, 3, 0);
    CreateDefaultCorvelGroups(1, 3, 0);  // edits, adds nothing
    EXPECT_EQ(CountWork("CorvelGroups.DB"), 10);
    EXPECT_EQ(CountWork("OBJECT.DB"), 6);
    db::Table o("TAV_WORK", "OBJECT.DB");
    o.Open();
    ASSERT_TRUE(o.Locate("Device Address", {557}));
    EXPECT_EQ(o.FieldByName("Label Text").AsString(), "RSG_Nonsupervised_Audible_01_03_2");
    EXPECT_EQ(o.FieldByName("CCU Index").AsInteger(), 64);
    helper::MsgStringList message;
    LoadQTavMsgStringList(message, o, "Message");
    ASSERT_EQ(message.size(), 4u);
    EXPECT_EQ(message[1], "RSG Nonsupervised    Audible_01_03_2");
    o.Close();

    AddWork("CorvelGroups.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 3},
                                {"Loop", 1},
                                {"Group_Index_no", 5},
                                {"Group_name", "Stair"},
                                {"Output_Type", 151}});
    // Detectors refer to a group by its UniqueIndex, which is assigned when the row is stored, so
    // it has to be looked up rather than written as a constant.
    const auto unique = [](int index) {
        db::Query q("TAV_WORK",
                    "SELECT \"UniqueIndex\" FROM \"CorvelGroups.DB\" WHERE \"Loop\" = 1 AND "
                    "\"Group_Index_no\" = ?1");
        q.SetParam(1, index);
        q.Open();
        return q.Fields(0).AsInteger();
    };
    auto detector = [&](int address, int base, bool follows, db::Value group) {
        AddWork("SENSOR.DB", {{"Cabinet Number", 1},
                              {"Slot Position", 3},
                              {"Device Address", address},
                              {"Loop Number", 1},
                              {"Function Flag", "L"},
                              {"Base", base},
                              {"Follow_local_alarm", follows},
                              {"Group_Number", group}});
    };
    detector(1, 3, true, unique(5));
    // No group has this number; the detector then shows what a dangling reference yields.
    detector(2, 1, false, 9999);
    detector(3, 2, false, unique(5));
    detector(4, 3, false, unique(0));
    struct Case {
        int cabinet, address;
        const char* flag;
        int code;
    };
    // Address 4 has base 3 and default group 0, and its code is 1 + 4 + 8 = 13. Address 2 has base
    // 1 and the unknown group, and still gets 1 + 2 + 8 = 11. Base 2 and the flag "G" both give 0.
    const Case cases[] = {{1, 1, "L", 725},   {1, 2, "L", 11},    {1, 3, "L", 0},     {1, 4, "L", 1 + 4 + 8},
                          {1, 1, "G", 0},     {1, 528, "L", 272}, {1, 556, "L", 304}, {1, 504, "L", 304},
                          {1, 510, "L", 256}, {2, 528, "L", 0} /* no loop card row */};
    // The project read once answers as each look-up does.
    const TCorvelGroupCodes project;
    for (const auto& c : cases) {
        // The single look-up and the preloaded project must agree, so a change to the rules of one
        // has to be made in the other.
        EXPECT_EQ(GetCorvelGroupCode(c.cabinet, 3, c.address, c.flag), c.code) << c.address << c.flag;
        EXPECT_EQ(project.Code(c.cabinet, 3, c.address, c.flag), c.code) << c.address << c.flag;
    }

    // Loop 2 has no base devices: its groups (the user groups too) and objects go; loop 1 keeps its own.
    EXPECT_EQ(CountBaseDevices(1, 3, 1), 3);
    UpdateCorvelGroupObjects(1, 3);
    EXPECT_EQ(CountWork("CorvelGroups.DB", "[Loop] = 2"), 0);
    // The five default groups of loop 1 plus the user's "Stair".
    EXPECT_EQ(CountWork("CorvelGroups.DB", "[Loop] = 1"), 6);
    EXPECT_EQ(CountWork("OBJECT.DB"), 3);
}

TEST_F(RoutingTest, NetworkRoutesBecomeGroupsAndRoutes) {
    for (int c : {1, 2, 3}) AddCabinet(c);
    // Cabinets 1 and 3 are in the same routes, 2 and 5, so they end up sharing one group; cabinet
    // 2, in routes 4 and 5, gets its own.
    AddRoute(2, "North", {1, 3});
    AddRoute(4, "South", {2});
    AddRoute(5, "All", {1, 2, 3});
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 0},
                          {"Device Address", 1},
                          {"Function Flag", "L"},
                          {"DOV Address", 0},
                          {"Routing Index", 4},
                          {"Alt Routing Index", 5}});
    // The sequence number 7 links this keypad display to cabinet 2, so it must receive that
    // cabinet's group.
    AddWork("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 7}});
    AddWork("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", 7}, {"DEV_INDEX_NO", 1}});

    TNetworkToMsgAnnunciationRouteChange change("TAV_WORK");
    EXPECT_EQ(change.CheckVersion("03.40.00"), 0);  // too old, nothing to remove
    ASSERT_EQ(change.CheckVersion("03.50.00"), 2);
    // The number is the one CheckVersion has just returned; it tells Apply which change to make.
    change.Apply(2);
    EXPECT_EQ(change.MaxRouteID(), 5);
    // One more than the two groups that the cabinets hold.
    EXPECT_EQ(change.GroupCount(), 3);
    EXPECT_EQ(Cabinet(1), "1/1/1");
    EXPECT_EQ(Cabinet(2), "2/2/2");
    EXPECT_EQ(Cabinet(3), "1/1/1");
    EXPECT_EQ(CountWork("MSGANNUNCIATIONGROUPS.DB", "[Label] = 'MA_Group_003'"), 1);
    EXPECT_EQ(CountWork("KEL_PLX_DTL.DB", "[AnnunciationGroupID] = 2"), 1);
    // Route IDs are carried over unchanged, so an object's routing indexes 4 and 5 become
    // annunciation routes 4 and 5.
    EXPECT_EQ(CountWork("OBJECT.DB", "[AnnunciationRouteID] = 4 and [AltAnnunciationRouteID] = 5"), 1);
    db::Table routes("TAV_WORK", "MSGANNUNCIATIONROUTING.DB");
    routes.Open();
    EXPECT_EQ(routes.RecordCount(), 4);  // 2..5, route 3 without a network route
    ASSERT_TRUE(routes.FindKey({3}));
    // The gap at ID 3 is filled with a row whose label is the bare prefix, as there is no network
    // label to add to it.
    EXPECT_EQ(routes.FieldByName("Routing Label").AsString(), "MA_");
    ASSERT_TRUE(routes.FindKey({5}));
    TMARoutingArray all;
    all.LoadFromDataSet(routes);
    // Group 1 is bit 1 and group 2 is bit 2 of the last byte, together 0x02 + 0x04.
    EXPECT_EQ(all.Matrix[31], 0x06);  // groups 1 and 2
    routes.Close();

    // Masks: group 1 is in the routes 2 and 5 and 9; group 2 (the keypad's) in 4 and 5.
    db::Bytes group1(32, 0);
    group1[31] = 0x02;
    AddWork("MSGANNUNCIATIONROUTING.DB",
            {{"Routing ID", 9}, {"Routing Label", "Extra"}, {"Routing Matrix", group1}});
    // Created after route 9 has been added, so that the masks can include it.
    TMsgAnnunciationGroupToRouteTranslate translate;
    const auto masks = translate.GetCabinetRouteMasks(1);
    // Masks run the other way from the stored matrices: route r is bit r % 8 of byte r / 8. Routes
    // 2 and 5 give 0x04 + 0x20, and route 9 is bit 1 of byte 1.
    EXPECT_EQ(masks[0], 0x24);  // routes 2 and 5
    EXPECT_EQ(masks[1], 0x02);  // route 9
    // Each mask takes 32 bytes, so this is byte 1 of the second one, again route 9. The fourth
    // starts at 96 and belongs to the keypad display; it is empty for cabinet 1, which has none.
    EXPECT_EQ(masks[33], 0x02);
    EXPECT_EQ(masks[96], 0);
    EXPECT_EQ(translate.GetCabinetRouteMasks(2)[96], 0x30);  // the keypad display's group 2: routes 4, 5

    // A CPU version too old for annunciation routing asks first; Cancel keeps everything, OK removes it.
    AddWork("LogicalOutputs.DB", {{"INDEX", 1}, {"DESCRIPTION", "Out"}});
    // The expected prompt and its answer are queued before the call that shows it.
    prompt_.ExpectMessageContaining("( 03.40.00 ) is not compatible", ui::ModalResult::Cancel);
    EXPECT_FALSE(ConfirmMsgAnnunciationVersionChange("TAV_WORK", "03.50.00", "03.40.00"));
    EXPECT_EQ(CountWork("MSGANNUNCIATIONGROUPS.DB"), 3);
    prompt_.ExpectMessageContaining("revert to Application Code 03.50.00", ui::ModalResult::OK);
    EXPECT_TRUE(ConfirmMsgAnnunciationVersionChange("TAV_WORK", "03.50.00", "03.40.00"));
    EXPECT_EQ(CountWork("MSGANNUNCIATIONGROUPS.DB"), 0);
    EXPECT_EQ(CountWork("MSGANNUNCIATIONROUTING.DB"), 0);
    // Accepting the older version also empties the logical outputs and sets the group IDs of the
    // cabinets back to 0.
    EXPECT_EQ(CountWork("LogicalOutputs.DB"), 0);
    EXPECT_EQ(Cabinet(2), "0/0/0");
}

// Runs the change through the registered hook instead of calling the conversion directly, so it
// fails if the registration no longer connects the two.
TEST_F(RoutingTest, TheProgramsRegistrationMakesEveryCpuVersionChangeOfCabinetOneRebuildTheRouting) {
    for (int c : {1, 2}) AddCabinet(c);
    AddRoute(2, "North", {1, 2});
    SubsystemRegistry registry;
    RegisterCore(registry);
    cabinet::RegisterCabinet(registry);
    // Another cabinet's CPU does not decide the routing; cabinet 1's going to a version that needs it
    // builds it, and going back removes it after asking.
    NotifyCpuVersionChange(2, "03.40.00", "03.50.00");
    EXPECT_EQ(CountWork("MSGANNUNCIATIONGROUPS.DB"), 0);
    NotifyCpuVersionChange(1, "03.40.00", "03.50.00");
    // Going to the newer version builds the groups without a prompt; the question comes with the
    // way back.
    EXPECT_GT(CountWork("MSGANNUNCIATIONGROUPS.DB", "[ID] > 0"), 0);
    prompt_.ExpectMessageContaining("revert to Application Code 03.50.00", ui::ModalResult::OK);
    NotifyCpuVersionChange(1, "03.50.00", "03.40.00");
    EXPECT_EQ(CountWork("MSGANNUNCIATIONGROUPS.DB", "[ID] > 0"), 0);
    // The hook is not tied to this fixture, so it is replaced by an empty one; otherwise later
    // tests in the same process would still trigger it.
    SetCpuVersionChangeHook({});
}

}  // namespace
}  // namespace qor::core::test
