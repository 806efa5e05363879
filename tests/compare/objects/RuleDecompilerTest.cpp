// The rule decompiler over a small library of its own and a small project: every output syntax, the
// fixed texts of missing rows, the input events of devices and of AND and matrix groups.
#include <gtest/gtest.h>

#include "ObjectsFixture.h"
#include "apps/ProductSubsystems.h"
#include "compare/objects/RuleDecompiler.h"
#include "platform/db/Table.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using db::Value;

// The marker of a stored message that holds protocol texts, as stored (UTF-8).
const std::string kMarker = "\xC3\xBF";

class RuleDecompilerTest : public test::ObjectsTest {
  protected:
    // The library tables are created from the program's registered definitions, so the inserts
    // below have to use the column names of those definitions. Member initialisers run before this
    // body, which is why library already names a folder under temp here.
    RuleDecompilerTest() {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        fs::create_directories(library);
        for (const char* name : {"MARKET.DB", "QUEUES.DB", "DEV_TYPE.DB", "OCOMMAND.DB", "INPSTATE.DB",
                                 "PROFILE.DB", "MC_SUBST_STR.DB"})
            db::CreateTable(library, registry.Find(db::TableHome::Global, name)->def);
        // The two market IDs are 1 and 7 rather than neighbours, so a lookup that took a market's
        // position for its ID would miss Away's queue rows.
        Add("INSERT INTO MARKET (\"Market Place Name\", \"Market Place ID\") VALUES ('Home', 1), ('Away', "
            "7)");
        // Home: queues 1 to 4 are the kinds 0, 11, 20, 32; Away lists them in another order. Rows of a
        // queue outside 1 to 4 or of an unknown kind are not queue codes.
        Add("INSERT INTO QUEUES (\"Market Place ID\", \"Queue\", \"CCU Index\") VALUES (1, 1, 0), (1, 2, "
            "11), "
            "(1, 3, 20), (1, 4, 32), (7, 1, 0), (7, 2, 32), (7, 3, 20), (7, 4, 11), (7, 5, 11), (1, 9, 0), "
            "(3, 1, 99)");
        // Profile links a device type to its PROFILE rows: SMOKE uses profile 2, AND and MATRIX
        // share profile 5. The last two rows serve the limit checks: a name of more than 25
        // characters at Tav Index 255, and a row at 300 whose name and profile must not be
        // returned.
        Add("INSERT INTO DEV_TYPE (\"Tav Index\", \"CCU Index\", \"Device Type\", \"Profile\") VALUES "
            "(3, 1, 'SMOKE', 2), (8, 1, 'VISIBLE', 0), (70, 1, 'AND', 5), (73, 1, 'MATRIX', 5), "
            "(96, 1, 'DIALER ACCOUNT', 0), (113, 1, 'MSG', 0), (80, 1, 'AMPLIFIER', 0), (75, 1, 'ZONE', 0), "
            "(255, 1, 'A DEVICE TYPE NAME LONGER THAN', 0), (300, 1, 'OUT OF RANGE', 9)");
        const char* command =
            "INSERT INTO OCOMMAND (\"Device Type\", \"Tav Command\", \"Tav Index\", \"Object Command\", "
            "\"Object Index\", \"Command Syntax\", \"Restrictions\", \"Decompile\") VALUES (?, ?, ?, ?, ?, "
            "?, 0, ?)";
        for (const auto& row : std::vector<std::vector<Value>>{{"VISIBLE", "ON", 8, 1, 1, 1, 0},
                                                               {"VISIBLE", "FIRST", 8, 2, 1, 1, 1},
                                                               {"VISIBLE", "SECOND", 8, 2, 1, 1, 2},
                                                               {"VISIBLE", "HIDDEN", 8, 3, 1, 1, -1},
                                                               {"MSG", "PLAY", 113, 6, 10, 2, 0},
                                                               {"AMPLIFIER", "AMPON", 80, 7, 11, 3, 0},
                                                               {"NONE", "SETVALUE", 99, 8, 12, 4, 0},
                                                               {"NONE", "NETWORK", 0, 9, 13, 5, 0},
                                                               {"NONE", "SILENCE", 0, 11, 21, 7, 0},
                                                               {"ZONE", "REROUTE", 75, 12, 22, 8, 0},
                                                               {"NONE", "TIMER", 0, 13, 23, 10, 0},
                                                               {"DIALER ACCOUNT", "SEND", 96, 14, 40, 11, 0},
                                                               {"NONE", "SYSCMD", 0, 15, 50, 12, 0}})
            Add(command, row);
        const char* input =
            "INSERT INTO INPSTATE (\"Event Type\", \"Device Type\", \"Tav Index\", \"Profile Event Type\", "
            "\"Restrictions\", \"Decompile\") VALUES (?, ?, ?, ?, 0, ?)";
        for (const auto& row : std::vector<std::vector<Value>>{{"ALARM", "SMOKE", 3, 1, 1},
                                                               {"TROUBLE", "SMOKE", 3, 5, 1},
                                                               {"TRB2", "SMOKE", 3, 5, 1},
                                                               {"MONITOR", "SMOKE", 3, 6, 1},
                                                               {"UNNAMED", "SMOKE", 3, 7, 0},
                                                               {"ALARM", "AND", 70, 1, 12},
                                                               {"SUPV", "AND", 70, 1, 6},
                                                               {"MON", "AND", 70, 1, 32},
                                                               {"MATRIXMON", "MATRIX", 73, 1, 32}})
            Add(input, row);
        // Each row ties a response bit to a profile event type, and INPSTATE then turns that event
        // into a name. For SMOKE, bit 2 leads to event 5 and so to TRB2. Profile 2 has no row for
        // bit 6, which the case with response 64 depends on.
        Add("INSERT INTO PROFILE (\"Profile\", \"Event Type\", \"Response Bit\") VALUES (2, 1, 0), (2, 5, "
            "2), "
            "(2, 6, 3), (2, 7, 4), (5, 1, 0)");
        // USER is its own name in the SIA list (protocol 1 and the default) and "USR31" in protocol 2's.
        Add("INSERT INTO MC_SUBST_STR (\"MACRO_STR\", \"SIA_STR\", \"NON_SIA_STR\", \"USER_SUB_SIA\", "
            "\"USER_SUB_31\", \"USER_SUB_42\", \"USER_SUB_TAP\", \"USER_SUB_CID\") VALUES "
            "('USER', ?, ?, 'USER', 'USR31', 'USR42', 'USRTAP', 'USRCID')",
            {kMarker + "US", kMarker + "U2"});

        test::Exec(
            master,
            "INSERT INTO ASM (\"Cabinet Number\", \"Slot Position\", \"Channel3 Label\") VALUES (1, 2, "
            "'Evac tone')");
        // The syntax 3 cases reach this row by cabinet and slot. Slot 6 resolves through it to the
        // audio label stored above, while slot 7 has no row and must give the invalid amplifier
        // text.
        test::Exec(master,
                   "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", "
                   "\"Rail Segment\", \"DOV Type\", \"Param 2\") VALUES (1, 6, 'L', 1, 'Q-ZAS', 1)");
        test::Exec(master, "INSERT INTO CL_CMDLIST (CL_INDEX_NO, CL_LABEL_STR) VALUES (5, 'Lockdown')");
        // A send output is resolved in steps: cabinet 1 and slot 9 give sequence 77, account 3
        // under 77 gives receiver 2, and receiver 2 under 77 gives protocol 2. Account 4 names
        // receiver 99, which has no row, so its message falls back to the default protocol.
        test::Exec(master, "INSERT INTO MC_DOV_SEQ (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (1, 9, 77)");
        test::Exec(master,
                   "INSERT INTO MC_ACCOUNT (DOV_SEQ_NO, MC_ACCT_SEQ_NO, MC_RECVR_SEQ_NO) VALUES (77, 3, 2), "
                   "(77, 4, 99)");
        test::Exec(
            master,
            "INSERT INTO MC_RECEIVER (DOV_SEQ_NO, MC_RECVR_SEQ_NO, MC_RECVR_PROTOCOL) VALUES (77, 2, 2)");
        // AND is an SQL keyword, so the table name must stay quoted. Activation events count from
        // 0: group 4 holds 1, which is queue 2, and group 5 holds 7, which is beyond the four
        // queues.
        test::Exec(master,
                   "INSERT INTO \"AND\" (\"Group Address\", \"Activation Event\") VALUES (4, 1), (5, 7)");
        test::Exec(master, "INSERT INTO MATRX (\"Group Address\", \"Activation Event\") VALUES (2, 3)");
        for (const char* name :
             {"ASM", "DOV", "CL_CMDLIST", "MC_DOV_SEQ", "MC_ACCOUNT", "MC_RECEIVER", "AND", "MATRX"}) {
            auto& t = project.emplace_back(std::make_unique<db::Table>(master.string(), name));
            t->SetReadOnly(true);
            t->Open();
        }
    }

    // The tables are closed while the project folder still exists, because this body runs before
    // the members and the base fixture are destroyed.
    ~RuleDecompilerTest() override {
        for (auto& t : project) t->Close();
    }

    void Add(const std::string& sql, const std::vector<Value>& params = {}) {
        test::Exec(library, sql, params);
    }
    db::Table* Project(int i) { return project[static_cast<std::size_t>(i)].get(); }

    // An output of the project, with its lookup tables.
    TDecompileOutput Output(int tavIndex, int command, int index) {
        TDecompileOutput o;
        o.TavIndex = tavIndex;
        o.ObjectCommand = command;
        o.ObjectIndex = index;
        o.AsmTable = Project(0);
        o.DovTable = Project(1);
        o.CommandListTable = Project(2);
        o.DovSeqTable = Project(3);
        o.AccountTable = Project(4);
        o.ReceiverTable = Project(5);
        return o;
    }

    fs::path library = temp / "LIBRARY";
    // Holding each table by unique_ptr keeps its address fixed while the vector grows, so the raw
    // pointers that Project hands out stay valid until the fixture ends.
    std::vector<std::unique_ptr<db::Table>> project;
};

TEST_F(RuleDecompilerTest, EveryOutputSyntaxPrintsItsLine) {
    TRuleDecompiler decompiler(library, "Home", "Away");
    struct Case {
        const char* what;
        TDecompileOutput output;
        std::string line;
    };
    // The address parts all differ, so a swapped part shows up in the text: cabinet 1, DOV 2 and
    // device 34 print as 01020034, with two digits for each of the first two and four for the
    // device.
    auto device = [&](int tav, int command, int index, int priority, int modifier, int attribute) {
        TDecompileOutput o = Output(tav, command, index);
        o.CabinetNumber = 1;
        o.DovAddress = 2;
        o.DeviceAddress = 34;
        o.LabelText = "Horn";
        o.LocationText = "Hall";
        o.Priority = priority;
        o.OutModifierFlag = modifier;
        o.Attribute = attribute;
        return o;
    };
    // These outputs name no device and carry their data in eight bytes; bytes left out of the
    // braces are zero. The SETVALUE row has Tav Index 99, yet it prints for this output with Tav
    // Index 0 and not for the device output with 99.
    auto pattern = [&](int command, int index, std::array<std::uint8_t, 8> bytes, int modifier = 0) {
        TDecompileOutput o = Output(0, command, index);
        o.Pattern = bytes;
        o.OutModifierFlag = modifier;
        return o;
    };
    // DovAddress 0 makes the printed address 01000007, which does not show the slot. The slot
    // therefore affects the line only through the DOV lookup of syntax 3.
    auto channel = [&](int tav, int command, int index, int cabinet, int slot, int attribute) {
        TDecompileOutput o = device(tav, command, index, 0, 0, attribute);
        o.CabinetNumber = cabinet;
        o.SlotPosition = slot;
        o.DovAddress = 0;
        o.DeviceAddress = 7;
        o.LabelText = "Msg";
        o.LocationText = "";
        return o;
    };
    // The message holds both spellings of one macro, so the result tells which list was used.
    // Protocol 2 replaces only $(USR31), with the non-SIA text; the default replaces only $(USER),
    // with the SIA text. The unmatched macro stays as written.
    auto send = [&](int account, int confirm) {
        TDecompileOutput o = Output(96, 14, 40);
        o.CabinetNumber = 1;
        o.SlotPosition = 9;
        o.DovAddress = 1;
        o.DeviceAddress = account;
        o.LabelText = "Acct";
        o.Priority = 2;
        o.ConfirmCmdListNo = confirm;
        o.SendMsgStr = kMarker + "FIRE $(USER) $(USR31)";
        return o;
    };
    TDecompileOutput reroute = Output(75, 12, 22);
    // Syntax 8 packs two numbers into the device address: the high byte is the printed address, 3,
    // and the low byte the route, 7.
    reroute.DeviceAddress = (3 << 8) | 7;
    reroute.LabelText = "Zone";
    // Priorities 0, 1 and 5 print as SET, LATCH and ONEWAYSET, while 6 prints as its number.
    // SETVALUE reads its first four bytes highest first as a signed number: 1, 2, 3, 4 is
    // 0x01020304, or 16909060, and a leading 0x80 gives -2147483648. An empty expected line means
    // that nothing may be printed. SYSCMD is stored under index 50, and asking with index 52 has
    // to print 3.
    const std::vector<Case> cases = {
        {"syntax 1", device(8, 1, 1, 1, 0, 0), "ON -LATCH VISIBLE 01020034 'Horn' \"Hall\""},
        {"modifier +", device(8, 1, 1, 0, 1, 0), "+ON -SET VISIBLE 01020034 'Horn' \"Hall\""},
        {"modifier -", device(8, 1, 1, 5, 2, 0), "-ON -ONEWAYSET VISIBLE 01020034 'Horn' \"Hall\""},
        {"modifier 3 is none", device(8, 1, 1, 0, 3, 0), "ON -SET VISIBLE 01020034 'Horn' \"Hall\""},
        {"priority without a name", device(8, 1, 1, 6, 0, 0), "ON -6 VISIBLE 01020034 'Horn' \"Hall\""},
        {"the attribute picks the row", device(8, 2, 1, 0, 0, 2),
         "SECOND -SET VISIBLE 01020034 'Horn' \"Hall\""},
        {"no row of the attribute", device(8, 2, 1, 0, 0, 3), ""},
        {"not to be decompiled", device(8, 3, 1, 0, 0, -1), ""},
        {"syntax 2", channel(113, 6, 10, 1, 0, 3), "PLAY -SET 01000007 'Msg' \"\" to Evac tone"},
        {"syntax 2, channel 9", channel(113, 6, 10, 1, 0, 9),
         "PLAY -SET 01000007 'Msg' \"\" to Invalid Channel Number"},
        {"syntax 2, no unit", channel(113, 6, 10, 2, 0, 3),
         "PLAY -SET 02000007 'Msg' \"\" to Q-Heb does not exist!"},
        {"syntax 3", channel(80, 7, 11, 1, 6, 5), "AMPON -SET 01000007 'Msg' \"\" to Evac tone"},
        {"syntax 3, no amplifier", channel(80, 7, 11, 1, 7, 5),
         "AMPON -SET 01000007 'Msg' \"\" to Invalid Amplifier"},
        {"syntax 4", pattern(8, 12, {1, 2, 3, 4}), "SETVALUE  16909060"},
        {"syntax 4, sign", pattern(8, 12, {0x80, 0, 0, 0}), "SETVALUE  -2147483648"},
        {"syntax 4 with a device", device(99, 8, 12, 0, 0, 0), ""},
        {"syntax 5", pattern(9, 13, {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0xff}),
         "NETWORK  0A0B0C0D0E0F10FF"},
        {"syntax 7", pattern(11, 21, {}, 2), "-SILENCE"},
        {"syntax 8", reroute, "REROUTE 00000003 'Zone' \"\" ROUTE 7"},
        {"syntax 10", pattern(13, 23, {17, 5, 9}), "TIMER  17:05:09"},
        {"syntax 11", send(3, 5),
         "SEND 01010003 'Acct' \"\" [" + kMarker + "FIRE $(USER) " + kMarker +
             "U2] PRIORITY 2 CONFIRM Lockdown"},
        {"account without a receiver", send(4, 0),
         "SEND 01010004 'Acct' \"\" [" + kMarker + "FIRE " + kMarker + "US $(USR31)] PRIORITY 2"},
        {"missing command list", send(3, 6),
         "SEND 01010003 'Acct' \"\" [" + kMarker + "FIRE $(USER) " + kMarker +
             "U2] PRIORITY 2 CONFIRM Command List does not exist!"},
        {"command list out of range", send(3, 70000),
         "SEND 01010003 'Acct' \"\" [" + kMarker + "FIRE $(USER) " + kMarker +
             "U2] PRIORITY 2 CONFIRM Invalid Command List Index"},
        {"syntax 12, index 52", pattern(15, 52, {1, 2, 3, 4, 5, 6, 7, 8}), "SYSCMD  3 0102030405060708"},
    };
    for (const Case& c : cases) EXPECT_EQ(decompiler.DecompileOutput(c.output), c.line) << c.what;
    // A null table stands for a project without command lists and has a text of its own, different
    // from the texts for a missing list and for a number out of range.
    EXPECT_EQ(TRuleDecompiler::CommandListLabel(5, nullptr), "Project does not support Command Lists");
}

TEST_F(RuleDecompilerTest, AnInputIsTheEventOfItsLowestResponseBit) {
    TRuleDecompiler decompiler(library, "Home", "Away");
    // The first four codes are queues 1 to 4 of the master's market, the last four those of the
    // compare version's. Kinds 0, 11, 20 and 32 become 12, 6, 127 and 32, so Away, with its kinds
    // in the order 0, 32, 20, 11, gives 12, 32, 127, 6.
    EXPECT_EQ(decompiler.QueueCodes(), (std::array<std::int32_t, 8>{12, 6, 127, 32, 12, 32, 127, 6}));
    struct Case {
        int tavIndex, address;
        bool masterQueues;
        int profileEventResponse;
        const char* event;
    };
    const Case cases[] = {
        {3, 0, true, 0, "ALARM"},    // no bit set: bit 0
        {3, 0, true, 12, "TRB2"},    // bits 2 and 3: bit 2, the last row of the event
        {3, 0, true, 8, "MONITOR"},  // bit 3
        {3, 0, true, 16, ""},        // a row not to be decompiled
        {3, 0, true, 64, ""},        // a bit the profile lacks
        {70, 4, true, 1, "SUPV"},    // queue 2 of the master's market
        {70, 4, false, 1, "MON"},    // queue 2 of the compare version's market
        {70, 9, true, 1, "ALARM"},   // no group row: queue 1
        {70, 5, true, 1, ""},        // an activation event outside 0 to 3 matches nothing
        {73, 2, true, 1, "MATRIXMON"}, {44, 0, true, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decompiler.DecompileInput(c.tavIndex, c.address, c.masterQueues, Project(7), Project(6),
                                            c.profileEventResponse),
                  c.event)
            << c.tavIndex << " " << c.address << " " << c.profileEventResponse;
    // Names are cut to 25 characters; Tav Indexes outside 1 to 255 have none.
    EXPECT_EQ(decompiler.DeviceTypeName(255), "A DEVICE TYPE NAME LONGER");
    // The library does have a row for 300, so this checks that the range is enforced and not
    // merely that the row is missing.
    for (int tav : {0, 256, 300, -1}) EXPECT_EQ(decompiler.DeviceTypeName(tav), "") << tav;
    EXPECT_EQ(decompiler.DeviceProfile(300), 0);
    // An unknown market name is answered with ID 1, which is also Home's ID, and raises no error.
    EXPECT_EQ(decompiler.GetMarketPlaceID("Nowhere"), 1);
}

TEST_F(RuleDecompilerTest, AMissingLibraryTableFailsTheDecompiler) {
    // The fixture has created every table by now, so OCOMMAND is the only one absent. The error
    // has to come from the constructor itself, before any output is asked for.
    fs::remove(library / "OCOMMAND.DB");
    EXPECT_THROW(TRuleDecompiler(library, "Home", ""), db::EDatabaseError);
}

}  // namespace
}  // namespace qor::compare
