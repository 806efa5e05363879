// The response section of a cabinet's CPU image, from rule and object rows written as the compiler and the
// object forms leave them: the records, call blocks, response lists, object headers and device pointers,
// byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "PanelDbFixture.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/ResponseSection.h"
#include "paneldb/run/ConversionProgress.h"
#include "platform/db/Query.h"
#include "platform/log/Log.h"

namespace qor::paneldb::test {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from = 0, std::size_t count = SIZE_MAX) {
    std::string s;
    char b[4];
    for (std::size_t i = from; i < bytes.size() && i - from < count; ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        s += (s.empty() ? "" : " ") + std::string(b);
    }
    return s;
}

struct Out {
    int rule, block = 0, command = 1, index = 7, cabinet = 1, dov = 3, device = 1;
    int priority = 2, attribute = 3, modifier = 0;
    std::string text{};
    int confirm = 0;
};

class ResponseSectionTest : public PanelDbFixture {
  protected:
    ResponseSectionTest() {
        AddCabinet(1);
        AddCabinet(2);
        market_ = std::make_unique<core::TMarketPlaceDefinition>(installation_->Root().string());
        build_.marketplace = market_.get();
        build_.binMask74 = 0x1;
        build_.binMask30 = 0x2;
        build_.binMask12 = 0x4;
        build_.binMask12or127 = 0xC;
        build_.binMask31 = 0x8;
    }

    static void Input(int rule, int cabinet, int dov, int device, int value = 1) {
        AddWork("RULE_IN.DB", {{"Rule ID", rule},
                               {"Cabinet Number", cabinet},
                               {"DOV Address", dov},
                               {"Device Address", device},
                               {"Map Response", value},
                               {"Profile Event Response", value}});
    }
    static void Output(const Out& o) {
        AddWork("RO_DEV.DB", {{"Rule ID", o.rule},
                              {"Block Number", o.block},
                              {"Object Command", o.command},
                              {"Object Index", o.index},
                              {"Cabinet Number", o.cabinet},
                              {"DOV Address", o.dov},
                              {"Device Address", o.device},
                              {"Sequence Number", 1},
                              {"Priority", o.priority},
                              {"Attribute", o.attribute},
                              {"OUT_MODIFIER_FLAG", o.modifier},
                              {"SEND_MSG_STR", db::Bytes(o.text.begin(), o.text.end())},
                              {"CONFIRM_CMDLIST_NO", o.confirm}});
    }
    static void Pattern(int rule, int command, int index, std::size_t bytes) {
        AddWork("RO_PATRN.DB", {{"Rule ID", rule},
                                {"Block Number", 0},
                                {"Object Command", command},
                                {"Object Index", index},
                                {"Sequence Number", 1},
                                {"OUT_MODIFIER_FLAG", 0},
                                {"Pattern", db::Bytes(bytes, 0x5A)}});
    }
    static void Object(int cabinet, int dov, int device, int tav = 10, int ccu = 5,
                       const std::string& label = "", int slot = 1) {
        AddWork("OBJECT.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", slot},
                              {"Device Address", device},
                              {"Function Flag", "L"},
                              {"DOV Address", dov},
                              {"CCU Index", ccu},
                              {"Tav Index", tav},
                              {"Label Text", label}});
    }
    static void Member(const char* table, int cabinet, int dov, int device, int group, Row more = {}) {
        Row row = {{"Cabinet Number", cabinet}, {"Slot Position", 1}, {"Device Address", device},
                   {"Function Flag", "L"},      {"DOV Address", dov}, {"Group Address", group}};
        row.insert(row.end(), more.begin(), more.end());
        AddWork(table, row);
    }

    // The section of `cabinet` at address 0x1000.
    std::unique_ptr<TRespControlObj> Build(int cabinet, std::int32_t version) {
        build_.cabinet = cabinet;
        build_.cpuDbVersion = version;
        sources_ = std::make_unique<TResponseSources>(db::Session::Default());
        auto control = std::make_unique<TRespControlObj>(cabinet, 0x1000, build_, *sources_);
        control->Build();
        TSectionStream s;
        control->Write(s);
        image_ = s.Bytes();
        EXPECT_EQ(image_.size(), control->Size());
        return control;
    }
    std::vector<std::string> RecordsOf(const TRespControlObj& c, int rule) {
        std::vector<std::string> out;
        for (const auto& r : c.Records().RecordsOfRule(rule)) out.push_back(Hex(r->Bytes()));
        return out;
    }
    std::string HeaderBytes(const TRespControlObj& c, int dov, int device) {
        for (const auto& h : c.Headers().Headers())
            if (h->Object.DovAddress == dov && h->Object.DeviceAddress == device) {
                TSectionStream s;
                h->WriteHeader(s);
                EXPECT_EQ(s.Size(), static_cast<std::size_t>(h->Size));
                return Hex(s.Bytes());
            }
        return "no header";
    }

    std::unique_ptr<core::TMarketPlaceDefinition> market_;
    TCpuBuild build_;
    std::unique_ptr<TResponseSources> sources_;
    std::vector<std::uint8_t> image_;
};

TEST_F(ResponseSectionTest, RecordsKeepThePanelsByteFormat) {
    for (int rule = 1; rule <= 8; ++rule) Input(rule, 1, 1, rule);
    Input(9, 2, 1, 9);  // an input of another cabinet only
    for (int d = 1; d <= 256; ++d) Output({.rule = 1, .device = d});
    Output({.rule = 2, .index = 40, .device = 7, .text = "ABC", .confirm = 9});
    Output({.rule = 2, .index = 40, .device = 7, .text = "ABCD", .confirm = 9});
    Output({.rule = 3, .cabinet = 0, .dov = 21, .device = 5});
    Output({.rule = 4, .cabinet = 1, .dov = 21, .device = 5});
    Output({.rule = 5, .command = 7, .index = 5, .cabinet = 2, .dov = 0, .device = 9});
    Output({.rule = 5, .command = 7, .index = 3, .cabinet = 255, .dov = 0, .device = 9, .modifier = 2});
    Output({.rule = 6, .command = 13, .index = 12, .cabinet = 0, .dov = 0, .device = 300});
    Output({.rule = 9, .cabinet = 1});
    Output({.rule = 9, .command = 7, .index = 3, .cabinet = 1, .dov = 0});
    Output({.rule = 9, .command = 13, .index = 12, .cabinet = 0, .dov = 0, .device = 1});
    Pattern(7, 9, 20, 3);
    Pattern(9, 9, 20, 3);
    auto c = Build(1, 0x8201);

    auto rule1 = RecordsOf(*c, 1);
    ASSERT_EQ(rule1.size(), 2u);
    EXPECT_EQ(rule1[0].size(), (6 + 255 * 4 + 2) * 3 - 1);
    EXPECT_EQ(rule1[1], "01 07 01 03 00 01 01 00 02 03 00 0A");
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        // Two account rows: two records without entry count; a text of 3 bytes, of 4 with its pad byte.
        {2, {"01 28 01 03 02 07 00 09 03 41 42 43 00 0C", "01 28 01 03 02 07 00 09 04 41 42 43 44 00 00 0E"}},
        // A logical output filed under cabinet 0 acts here and elsewhere; both write cabinet 0.
        {3, {"01 07 00 15 00 01 00 05 02 03 00 0A", "01 07 00 15 00 01 00 05 02 03 00 0A"}},
        // Filed under this cabinet both passes join one record.
        {4, {"01 07 00 15 00 02 00 05 02 03 00 05 02 03 00 0E"}},
        // Cabinet commands: no value for object index 5; the modifier in the command byte.
        {5, {"87 03 01 00 00 09 00 06", "07 05 02 00 00 04"}},  // local (rank 0) before remote
        {6, {"0D 0C 01 2C 00 04"}},
        {7, {"09 14 5A 5A 5A 00 05"}},
        // A rule without an input here keeps only its indexed commands.
        {9, {"0D 0C 00 01 00 04"}},
    };
    for (const auto& [rule, records] : cases) {
        SCOPED_TRACE(rule);
        EXPECT_EQ(RecordsOf(*c, rule), records);
    }
    const auto& r3 = c->Records().RecordsOfRule(3);
    EXPECT_TRUE(r3[0]->Local && !r3[0]->Remote);
    EXPECT_TRUE(r3[1]->Remote && !r3[1]->Local);
}

TEST_F(ResponseSectionTest, RecordsOutsideTheirLimitsAreBuildErrors) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    };
    const std::vector<Case> cases = {
        // More rules than a database holds: compiling again cannot mend that, so the message says what can.
        {"a Rule ID above 10000", [] { Input(10001, 1, 1, 1); },
         "Rule 10001 has a Rule ID above 10000, the most a CPU database holds: remove or combine rules"},
        {"a Rule ID below 1", [] { Input(0, 1, 1, 1); },
         "Rule 0 has a Rule ID outside 1 to 10000: the rules must be compiled again."},
        {"a message over 255 bytes",
         [] {
             Input(1, 1, 1, 1);
             Output({.rule = 1, .index = 40, .text = std::string(256, 'X')});
         },
         "Rule 1 sends a message of 256 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::Query("TAV_WORK", "DELETE FROM \"RULE_IN.DB\"").ExecSQL();
        db::Query("TAV_WORK", "DELETE FROM \"RO_DEV.DB\"").ExecSQL();
        c.arrange();
        try {
            Build(1, 0x8201);
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(ResponseSectionTest, SharedRecordsGoIntoCallBlocksInternalFirst) {
    // Rule 20: records shared internally only (class 3), externally only (4) and both ways (5).
    Input(20, 1, 1, 1, 4);
    Input(20, 1, 1, 2);
    Output({.rule = 20, .cabinet = 1, .device = 1});
    Output({.rule = 20, .cabinet = 1, .device = 2});
    Output({.rule = 20, .cabinet = 2, .device = 3});
    Output({.rule = 20, .cabinet = 3, .device = 4});
    Output({.rule = 20, .command = 13, .index = 12, .cabinet = 0, .dov = 0, .device = 7});
    Pattern(20, 21, 20, 1);  // a delay: never shared
    // Rule 21: classes 4 and 5 only; the records shared both ways get an internal block too.
    Input(21, 1, 1, 3);
    Input(21, 1, 1, 4);
    Output({.rule = 21, .cabinet = 2, .device = 3});
    Output({.rule = 21, .cabinet = 3, .device = 4});
    Output({.rule = 21, .command = 13, .index = 12, .cabinet = 0, .dov = 0, .device = 7});
    Output({.rule = 21, .command = 13, .index = 12, .cabinet = 0, .dov = 0, .device = 8});
    // Rule 22: one input, nothing shared.
    Input(22, 1, 1, 1);
    Output({.rule = 22, .cabinet = 1, .device = 9});
    Output({.rule = 22, .cabinet = 1, .device = 10});
    Object(1, 1, 1);
    auto c = Build(1, 0x8201);

    const auto& blocks = c->CallBlocks().Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    const std::string local = "01 07 01 03 00 02 00 01 02 03 00 02 02 03 00 0E";
    const std::string indexed = "0D 0C 00 07 00 04";
    // The internal block of rule 20: its class-3 record, then the class-5 record.
    EXPECT_TRUE(blocks[0].Internal && !blocks[0].External);
    EXPECT_EQ(blocks[0].Address, 0x1000u);
    TSectionStream s;
    c->CallBlocks().WriteCallBlocks(s);
    EXPECT_EQ(Hex(s.Bytes(), 0, 30), "00 1A 00 00 " + local + " " + indexed + " 14 00 00 02");
    // The external block follows at the first one's address + size, with classes 4 and 5.
    EXPECT_TRUE(blocks[1].External && !blocks[1].Internal);
    EXPECT_EQ(blocks[1].Address, 0x1000u + 30);
    EXPECT_EQ(blocks[1].Records.size(), 3u);
    // Rule 21: an internal block of its class-5 records, then the external block of all.
    EXPECT_TRUE(blocks[2].Internal && !blocks[2].External);
    EXPECT_EQ(blocks[2].Records.size(), 2u);
    EXPECT_TRUE(blocks[3].External && !blocks[3].Internal);
    EXPECT_EQ(blocks[3].Records.size(), 4u);
    EXPECT_EQ(c->CallBlocks().TotalSize(),
              static_cast<std::uint32_t>(blocks[0].Size + blocks[1].Size + blocks[2].Size + blocks[3].Size));

    // Object 1/1: response value 1 (rules 20 and 22) before value 4 (rule 20); calls come first.
    const auto& lists = c->ResponseLists().Lists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].Responses.size(), 2u);
    const TDeviceRespObj& one = lists[0].Responses[0];
    EXPECT_EQ(one.Rules.Response, 1);
    EXPECT_EQ(lists[0].Responses[1].Rules.Response, 4);
    EXPECT_EQ(one.Address, c->CallBlocks().SectionAddress() + c->CallBlocks().TotalSize());
    EXPECT_EQ(lists[0].Responses[1].Address, one.Address + static_cast<std::uint32_t>(one.Size));
    TSectionStream l;
    c->ResponseLists().WriteResponseLists(l);
    const std::string rule22 = "01 07 01 03 00 02 00 09 02 03 00 0A 02 03 00 0E";
    // Value 1: rule 22 inline, nothing external. Value 4: in both lists the call of the rule's block,
    // then its delay pattern, which is not shared.
    EXPECT_EQ(Hex(l.Bytes()), "00 14 00 00 " + rule22 +
                                  " FE 00 00 04 FF 00"
                                  " 00 11 00 00 13 13 00 00 10 00 00 06 15 14 5A 00 03 FE 00"
                                  " 00 11 13 13 00 00 10 1E 00 06 15 14 5A 00 03 FF 00");
    // The pointer map of the object's header: mask 1 | 4 and the two lists.
    EXPECT_EQ(c->Headers().Headers()[0]->PointerMap.Mask, 5);
    EXPECT_EQ(c->Headers().Headers()[0]->PointerMap.Pointers.size(), 2u);
}

TEST_F(ResponseSectionTest, AnExternalListOfMoreThan3000BytesEndsTheBuild) {
    Object(1, 1, 1, 10, 5, "Smoke 1");
    Input(1, 1, 1, 1);
    Pattern(1, 9, 20, 2996);  // 2 + 2996 bytes and the length word: 3000
    EXPECT_NO_THROW(Build(1, 0x8201));
    db::Query("TAV_WORK", "DELETE FROM \"RO_PATRN.DB\"").ExecSQL();
    Pattern(1, 9, 20, 2997);
    prompt_
        .ExpectMessage(
            "External response longer than 3000 bytes for device - \"Smoke 1\" (Cabinet: 1, Slot: 1, "
            "Device: 1).")
        .Kind(ui::MsgKind::Information);
    EXPECT_THROW(Build(1, 0x8201), EConversionAborted);
}

TEST_F(ResponseSectionTest, ListsOfGroupsPseudoPointsAndCommandListsHaveTheirExternalPartsOrNot) {
    Object(0, 25, 5, 100, 30);   // a zone
    Object(255, 0, 20, 60, 60);  // pseudo points of the CPU
    Object(255, 0, 30, 60, 60);
    Object(0, 22, 7, 150, 151);  // a command list
    for (auto [cab, dov, dev] : {std::tuple{0, 25, 5}, {255, 0, 20}, {255, 0, 30}, {0, 22, 7}})
        Input(1, cab, dov, dev);
    Output({.rule = 1, .cabinet = 2, .device = 9});
    auto c = Build(1, 0x8201);
    std::map<std::pair<int, int>, const TDeviceRespObj*> byObject;
    for (const auto& one : c->ResponseLists().Lists())
        for (const auto& r : one.Responses)
            byObject[std::pair{one.Object.DovAddress, one.Object.DeviceAddress}] = &r;
    ASSERT_EQ(byObject.size(), 4u);
    auto At = [&](int dov, int device) { return byObject.at({dov, device}); };
    EXPECT_FALSE(At(25, 5)->HasExternal);
    EXPECT_EQ(At(25, 5)->Size, 8);  // 00 04 00 00 FE 00 FF 00
    EXPECT_TRUE(At(0, 20)->HasExternal);
    EXPECT_EQ(At(0, 20)->Size, 4 + 4 + 12 + 2);  // the remote device list, 10 + 2 bytes
    EXPECT_FALSE(At(0, 30)->HasExternal);
    // A command list builds its external list for its header's flag but writes none.
    EXPECT_TRUE(At(22, 7)->HasExternal);
    EXPECT_EQ(At(22, 7)->Size, 8);
}

TEST_F(ResponseSectionTest, GroupHeaders) {
    // A trouble-enabled zone of three members; its row's queue bytes give way to types 12 and 127.
    Object(0, 25, 5, 100, 30);
    AddWork("ZONE.DB", {{"Group Address", 5}, {"Trouble Enabled", true}});
    for (int d = 1; d <= 3; ++d)
        Member("LOGICDEV.DB", 1, 1, d, 5, {{"Group DOV", 25}, {"Queue Type", db::Bytes{0x01}}});
    // A guard patrol whose routes stand 3, 1, 2 in the table; its stored station count is stale.
    Object(0, 31, 4, 100, 30);
    AddWork("GUARD.DB", {{"Group Address", 4}, {"Number of Routes", 3}, {"Number of Stations", 9}});
    Member("GUARDDEV.DB", 1, 1, 1, 4,
           {{"Route ID", 3}, {"Station Number", 1}, {"Min Time", 30}, {"Max Time", 50}});
    Member("GUARDDEV.DB", 1, 1, 2, 4,
           {{"Route ID", 1}, {"Station Number", 1}, {"Min Time", 10}, {"Max Time", 15}});
    Member("GUARDDEV.DB", 1, 1, 3, 4,
           {{"Route ID", 2}, {"Station Number", 1}, {"Min Time", 20}, {"Max Time", 40}});
    Member("GUARDDEV.DB", 1, 1, 4, 4,
           {{"Route ID", 1}, {"Station Number", 2}, {"Min Time", 5}, {"Max Time", 6}});
    // A command list with a response.
    Object(0, 22, 7, 150, 151);
    Input(1, 0, 22, 7);
    Output({.rule = 1, .cabinet = 2});

    auto c = Build(1, 0x8200);
    const auto& zone = *c->Headers().Headers()[1];
    const std::string empty = "00 00 00 04 00 00 00 00";  // a row without message text
    char address[16];
    std::snprintf(address, sizeof address, "%08X", zone.MessageAddress);
    std::string a(address);
    EXPECT_EQ(HeaderBytes(*c, 25, 5), a.substr(0, 2) + " " + a.substr(2, 2) + " " + a.substr(4, 2) + " " +
                                          a.substr(6, 2) + " 80 03 01 01 C0 01 01 01 C0 02 01 01 C0 03 " +
                                          empty + " 00 00");
    EXPECT_EQ(zone.MessageAddress, zone.Address + 18);
    EXPECT_EQ(zone.Size, 18 + 8 + 2);
    // Guard: 3 routes, 2 stations on route 1, first stations in route order, members of route 1.
    const std::string guard = HeaderBytes(*c, 31, 4);
    EXPECT_EQ(guard.substr(12),
              "03 02 00 0A 00 05 00 14 00 14 00 1E 00 14 00 02 01 01 80 02 01 01 80 04 " + empty + " 00 00");
    db::Query q("TAV_WORK", "SELECT \"Number of Stations\" FROM \"GUARD.DB\"");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 2);
    // Below 0x8300 a command list is its flag word and its pointer map.
    const auto& lists = c->ResponseLists().Lists();
    const auto* commandList = &*std::find_if(lists.begin(), lists.end(),
                                             [](const auto& one) { return one.Object.DovAddress == 22; });
    ASSERT_EQ(commandList->Object.DovAddress, 22);
    char pointer[16];
    std::snprintf(pointer, sizeof pointer, "%08X", commandList->Responses[0].Address);
    std::string p(pointer);
    EXPECT_EQ(HeaderBytes(*c, 22, 7), "00 01 00 01 " + p.substr(0, 2) + " " + p.substr(2, 2) + " " +
                                          p.substr(4, 2) + " " + p.substr(6, 2));
    // From 0x8300 it has its message address and message too.
    c = Build(1, 0x8300);
    const auto& headers = c->Headers().Headers();
    EXPECT_EQ(
        (*std::find_if(headers.begin(), headers.end(), [](const auto& h) { return h->Kind == 22; }))->Size,
        4 + 2 + 8 + 6);

    // A group kind whose own row is missing is an error naming the group.
    Object(0, 27, 6, 100, 30);
    try {
        Build(1, 0x8200);
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The AND group 6 has no row in AND.DB.");
    }
}

TEST_F(ResponseSectionTest, DeviceHeaders) {
    Object(1, 1, 1, 10, 5);
    Object(1, 1, 2, 10, 5);
    // Device 2 is the third row of check-in group 7 (after two of cabinet 0) and a station of route 16
    // of guard patrol 4.
    Member("CHECKDEV.DB", 1, 1, 2, 7);
    Member("CHECKDEV.DB", 0, 1, 5, 7);
    Member("CHECKDEV.DB", 0, 1, 6, 7);
    AddWork("GUARD.DB", {{"Group Address", 4}, {"Number of Routes", 16}});
    Member("GUARDDEV.DB", 1, 1, 2, 4,
           {{"Route ID", 16}, {"Station Number", 1}, {"Min Time", 1}, {"Max Time", 2}});
    log::CaptureSink capture;
    auto c = Build(1, 0x8250);
    // A device in no group: message address, device kind, message, pointer map.
    EXPECT_EQ(c->Headers().Headers()[0]->Size, 6 + 8 + 2);
    // Kind 5: queue of type 30, group 7, third place; kind 4: route 16 does not fit its 4 bits, station
    // 1 of no further station: window and minimum 0.
    const std::string two = HeaderBytes(*c, 1, 2);
    EXPECT_EQ(two.substr(12), "00 00 52 00 70 03 48 00 40 04 00 00 00 00 00 00 00 04 00 00 00 00 00 00");
    bool logged = false;
    for (const auto& e : capture.Entries())
        logged = logged || e.text.find("field route") != std::string::npos;
    EXPECT_TRUE(logged);

    // Below 0x8000 a device has room for one instruction-text group.
    Member("LOGICDEV.DB", 1, 1, 1, 8, {{"Group DOV", 24}});
    Member("LOGICDEV.DB", 1, 1, 1, 9, {{"Group DOV", 24}});
    try {
        Build(1, 0x7F50);
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is in 2 instruction-text groups"), std::string::npos)
            << e.what();
    }
}

TEST_F(ResponseSectionTest, DevicePointerTableLayouts) {
    Object(1, 3, 17, 10, 41);
    Object(0, 27, 2, 100, 40);  // an AND group whose activation event has no valid queue
    AddWork("AND.DB", {{"Group Address", 2}, {"Activation Event", 1}, {"Activation Number", 1}});
    struct Case {
        std::int32_t version;
        std::string first;  // the entry of 3/17
    };
    const std::vector<Case> cases = {
        {0x7F50, "0C 11 00 29"},
        {0x8100, "0C 11 00 29"},
        {0x8200, "0C 11 00 29"},
        {0x8201, "29 03 00 11 00 00 10 00"},  // the header at the section's start
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        auto c = Build(1, k.version);
        const auto& table = c->DevicePointers();
        EXPECT_EQ(table.Address(), c->Headers().StartAddress() + c->Headers().TotalSize());
        EXPECT_EQ(table.Size(), 2u + 8 * 2);
        const std::size_t at = image_.size() - table.Size();
        EXPECT_EQ(Hex(image_, at, 2), "00 02");
        // 3/17 comes before the group 27/2.
        EXPECT_EQ(Hex(image_, at + 2, k.first.size() / 3 + 1), k.first);
        EXPECT_EQ(table.Entries()[1].CCUIndex, 40);
        EXPECT_EQ(table.Entries()[0].HeaderAddress, c->Headers().HeaderAddresses()[0]);
    }
}

// The rows are read as they lie in the file and put in their table's order after: the key (a missing
// function flag before any, an upper-case one before a lower-case one), rows of one key in the order they
// were entered, whatever order they were typed in and whichever rows were deleted in between. Rows whose
// messages are the same byte for byte share one.
TEST_F(ResponseSectionTest, TheSourcesTakeTheRowsInTheirTablesOrder) {
    auto object = [](int cabinet, int device, db::Value flag, int dov, const std::string& label,
                     const std::string& message) {
        AddWork("OBJECT.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", 1},
                              {"Device Address", device},
                              {"Function Flag", std::move(flag)},
                              {"DOV Address", dov},
                              {"Label Text", label},
                              {"Message", db::Bytes(message.begin(), message.end())}});
    };
    object(2, 5, "L", 3, "a", "one");
    object(1, 9, "L", 3, "b", "two");
    object(1, 9, "l", 3, "c", "one");
    object(1, 9, db::Value(), 3, "d", "");
    object(0, 4, "G", 25, "gone", "three");
    object(1, 9, db::Value(), 3, "e", "two");
    object(1, 2, "L", 4, "f", "three");
    object(1, 2, "L", 3, "g", "");
    object(255, 1, "L", 0, "gone too", "four");
    object(0, 4, "G", 23, "h", "four");
    db::Query("TAV_WORK", "DELETE FROM \"OBJECT.DB\" WHERE \"Label Text\" LIKE 'gone%'").ExecSQL();
    AddWork("LOGICDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 1},
                            {"Device Address", 9},
                            {"Function Flag", "L"},
                            {"DOV Address", 3},
                            {"Group DOV", 25},
                            {"Group Address", 2}});
    AddWork("LOGICDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 1},
                            {"Device Address", 2},
                            {"Function Flag", "L"},
                            {"DOV Address", 3},
                            {"Group DOV", 25},
                            {"Group Address", 7}});

    const TResponseSources sources(db::Session::Default());
    std::vector<std::string> labels;
    for (const TObjectRow& o : sources.Objects()) labels.emplace_back(o.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"h", "g", "f", "d", "e", "b", "c", "a"}));
    std::vector<std::string> messages;
    for (const TObjectRow& o : sources.Objects()) {
        const auto m = sources.Message(o.message);
        messages.emplace_back(m.begin(), m.end());
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"four", "", "three", "", "two", "two", "one", "one"}));
    const auto& objects = sources.Objects();
    EXPECT_EQ(objects[4].message, objects[5].message);
    EXPECT_EQ(objects[1].message, 0u);
    EXPECT_EQ(sources.MessageCount(), 5u);  // none and four texts
    ASSERT_EQ(sources.Logic().size(), 2u);
    EXPECT_EQ(sources.Logic()[0].device, 2);
    EXPECT_EQ(sources.Logic()[1].group, 2);
}

// A run shares what every cabinet lists again (the network's groups, their messages and common header
// bytes) among its cabinets, whatever CPU database version each is built at: each cabinet still gets the
// section a build of its own would give it, a group that a cabinet also has a row of its own for included.
TEST_F(ResponseSectionTest, ARunBuildsEveryCabinetsSectionAsABuildOfItsOwnWould) {
    auto object = [](int cabinet, int dov, int device, int routing) {
        AddWork("OBJECT.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", cabinet == 0 ? 0 : 1},
                              {"Device Address", device},
                              {"Function Flag", dov >= 21 ? "G" : "L"},
                              {"DOV Address", dov},
                              {"CCU Index", dov >= 21 ? 30 : 5},
                              {"Tav Index", dov >= 21 ? 100 : 10},
                              {"Routing Index", routing},
                              {"Alt Routing Index", routing + 1}});
    };
    for (int z = 1; z <= 3; ++z) {
        object(0, 25, z, 10 + z);
        AddWork("ZONE.DB", {{"Group Address", z}, {"Trouble Enabled", z == 2}});
        Member("LOGICDEV.DB", 1, 1, z, z, {{"Group DOV", 25}, {"Queue Type", db::Bytes{0x01}}});
        Member("LOGICDEV.DB", 2, 1, z, z, {{"Group DOV", 25}, {"Queue Type", db::Bytes{0x02}}});
    }
    object(2, 25, 2, 40);  // cabinet 2's own row of zone 2, with another routing
    object(0, 26, 1, 20);  // a service group
    for (int c = 1; c <= 2; ++c)
        for (int d = 1; d <= 3; ++d) object(c, 1, d, 30 + d);
    // The zones' rules act in both cabinets; a device's rule in its own.
    Input(1, 0, 25, 1);
    Output({.rule = 1, .cabinet = 1});
    Output({.rule = 1, .cabinet = 2, .device = 2});
    Input(2, 0, 25, 2, 2);
    Output({.rule = 2, .cabinet = 2, .device = 3});
    Input(3, 2, 1, 1);
    Output({.rule = 3, .cabinet = 2, .device = 2});

    auto section = [&](int cabinet, std::int32_t version, TCpuRunStore* run) {
        TCpuBuild b = build_;
        b.cabinet = cabinet;
        b.cpuDbVersion = version;
        b.runStore = run;
        TSectionStream s;
        TResponseSection().Build(b, 0x2000, s);
        return Hex(s.Bytes());
    };
    TCpuRunStore run;
    const std::pair<int, std::int32_t> builds[] = {{1, 0x8201}, {2, 0x8201}, {1, 0x8313}, {2, 0x8200},
                                                   {2, 0x8313}, {1, 0x8201}, {2, 0x8201}};
    for (const auto& [cabinet, version] : builds)
        EXPECT_EQ(section(cabinet, version, &run), section(cabinet, version, nullptr))
            << "cabinet " << cabinet << " at " << std::hex << version;
    // A group's message is its network row's, also in the cabinet with a row of its own for it; a
    // device's is its cabinet's.
    for (int cabinet = 1; cabinet <= 2; ++cabinet) {
        auto c = Build(cabinet, 0x8201);
        std::map<std::pair<int, int>, int> routing;
        for (const auto& h : c->Headers().Headers())
            if (h->Message) routing[{h->Object.DovAddress, h->Object.DeviceAddress}] = h->Message->Routing;
        EXPECT_EQ(routing, (std::map<std::pair<int, int>, int>{{{1, 1}, 31},
                                                               {{1, 2}, 32},
                                                               {{1, 3}, 33},
                                                               {{25, 1}, 11},
                                                               {{25, 2}, 12},
                                                               {{25, 3}, 13},
                                                               {{26, 1}, 20}}))
            << "cabinet " << cabinet;
    }
}

}  // namespace
}  // namespace qor::paneldb::test
