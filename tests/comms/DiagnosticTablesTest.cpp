// What the loop-controller status window makes of a controller's bytes: status lights, log lines and
// mapping labels, the mapping stages, and the uploaded device tables with their trouble rows, query,
// sorting, device troubles, mapping errors, chains, communicating devices, counters and loop data.
#include <gtest/gtest.h>

#include <fstream>

#include "comms/Hex.h"
#include "comms/diagnostics/DiagnosticTables.h"
#include "support/TempDir.h"

namespace qor::comms::diag {
namespace {

using comms::test::Hex;
using Bytes = std::vector<std::uint8_t>;

// Rows shared by these tests. In table 27 the numbers after the table are byte, bit and display
// cell, with -1 for no cell; the number after the cell text is the loop, where 0 stands for both.
// Tables 17 and 21 are looked up by an error code or a record number, table 8 by byte and bit.
// Changing a row shifts expected values in several tests.
StatusMessages Messages() {
    return StatusMessages({
        {27, 1, 3, 5, "Loop 1 mapping disabled", 1, "Mapping disabled on loop 1"},
        {27, 0, 0, 25, "General trouble", 0, "Trouble"},
        {27, 8, 7, -1, "", 2, "Loop 2 hidden bit"},
        {17, 19, 0, 0, "Offset error", 0, "Check the wiring\r\nat the offset"},
        {17, 4, 0, 0, "Chain broken", 0, "Look for an open"},
        {8, 3, 1, 0, "", 0, "Detector trouble"},
        {21, 0, 0, 0, "", 0, "Poll"},
        {21, 2, 0, 0, "", 0, "Alarm"},
    });
}

TEST(DiagStatus, ChangedBitsAreLoggedOnceAndSetTheLightsAndMappingLabels) {
    const auto messages = Messages();
    StatusDisplay d;
    d.Load(messages, 7);
    // Texts is indexed by display cell, but BitPositions by status bit, counted as byte * 8 + bit.
    // Byte 1 bit 3 is therefore entry 11 and leads to cell 5, and byte 8 bit 7 is entry 71.
    EXPECT_EQ(d.Texts()[5], "Loop 1 mapping disabled");
    EXPECT_EQ(d.BitPositions()[11], 5);
    EXPECT_EQ(d.BitPositions()[71], -1);  // byte 8 bit 7 has a row that says no cell
    EXPECT_EQ(d.BitPositions()[12], 71);  // no row

    // 01 sets byte 0 bit 0 and 08 sets byte 1 bit 3. The lines come in byte order, so the general
    // trouble is first although its row stands second in the table.
    auto lines = d.Decode(Hex("01 08"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, " ON  Trouble");
    EXPECT_TRUE(lines[0].loop1 && lines[0].loop2);
    EXPECT_EQ(lines[1].text, " ON  Mapping disabled on loop 1");
    EXPECT_TRUE(lines[1].loop1);
    EXPECT_FALSE(lines[1].loop2);
    // The label of loop 1 follows byte 1 bit 3. Loop 2 has no mapping bit set and falls through to
    // Complete.
    EXPECT_EQ(d.MapLabel(1), "Mapping: Disabled");
    EXPECT_EQ(d.MapLabel(2), "Mapping: Complete");
    EXPECT_TRUE(d.PositionStates()[5]);
    EXPECT_TRUE(d.PositionStates()[25]);

    // Decode compares with the status it was given last, so the same bytes again log nothing.
    EXPECT_TRUE(d.Decode(Hex("01 08")).empty());
    // The missing second byte counts as zero, which turns byte 1 bit 3 off. Byte 0 is unchanged
    // and adds no line.
    lines = d.Decode(Hex("01"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, " OFF Mapping disabled on loop 1");
    EXPECT_FALSE(d.PositionStates()[5]);
}

TEST(DiagStatus, TheFirstMatchingMappingLineWins) {
    // Unlisted status bytes are zero. The second case keeps the 0x08 that gives Disabled in the
    // first, yet reads Initializing, so Initializing has to be tested before Disabled. Both loops
    // are checked in each case, to show that a bit of one loop leaves the label of the other at
    // Complete.
    struct Case {
        std::array<std::uint8_t, 9> status;
        const char* loop1;
        const char* loop2;
    } cases[] = {
        {{0, 0x08}, "Mapping: Disabled", "Mapping: Complete"},
        {{0, 0x28, 0x08}, "Mapping: Initializing", "Mapping: Complete"},
        {{0, 0x10, 0, 0, 0x20}, "Mapping: Complete", "Mapping: Pending"},
        {{0, 0x40, 0, 0, 0, 0, 0x08}, "Mapping: Complete", "Mapping: Fault"},
        {{0, 0, 0, 0, 0, 0, 0x10}, "Mapping: Determining Status", "Mapping: Complete"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MappingLabel(c.status, 1), c.loop1);
        EXPECT_EQ(MappingLabel(c.status, 2), c.loop2);
    }
}

TEST(DiagStatus, MappingStagesStackActualUnderTheRestOfTheExpected) {
    const auto loops = MappingProgress(Hex("28 26 27 0A 0C 05 05 00 00"), false);
    ASSERT_EQ(loops.size(), 1u);
    const auto& s = loops[0];
    EXPECT_EQ(s[0].label, "(1)  Serial Numbers Found");
    // 0x28 is 40 expected, 0x27 is 39 serial numbers found, leaving 1. The second stage has 0x26,
    // or 38, against the same 40 and leaves 2. The third expects 0x0A (10) but has 0x0C (12)
    // mapped, so a plain subtraction would give -2.
    EXPECT_EQ(std::make_pair(s[0].actual, s[0].expectedRest), std::make_pair(39, 1));
    EXPECT_EQ(std::make_pair(s[1].actual, s[1].expectedRest), std::make_pair(38, 2));
    // More mapped than expected: the mapped count stands for both.
    EXPECT_EQ(std::make_tuple(s[2].expected, s[2].actual, s[2].expectedRest), std::make_tuple(12, 12, 0));
    EXPECT_EQ(MappingProgress(Hex("01"), true).size(), 2u);  // a short table reads as zero
}

// One loop with devices at indexes 0, 5 and 130, the last one a module. The low bytes of the
// serial numbers (0x30, 0x10, 0x20) run in another order than the indexes, so a list sorted by
// serial number can be told from one in index order.
std::vector<LoopIdentity> ThreeDevices() {
    Bytes addresses(512, 0), serials(1024, 0);
    // An address takes two bytes per index and a serial number four, high byte first. The
    // addresses here stay below 256, so writing the low byte is enough.
    auto put = [&](int index, int address, std::uint8_t low) {
        addresses[static_cast<std::size_t>(index) * 2 + 1] = static_cast<std::uint8_t>(address);
        serials[static_cast<std::size_t>(index) * 4] = 0x12;
        serials[static_cast<std::size_t>(index) * 4 + 3] = low;
    };
    put(0, 1, 0x30);
    put(5, 7, 0x10);
    put(130, 131, 0x20);
    Bytes index(251, 0);
    // Device number 3 stands at index 5. Tables kept by device number need this step to reach a
    // serial number; the other entries stay zero.
    index[3] = 5;
    return ReadIdentity(addresses, index, serials, false);
}

TEST(DiagDeviceTables, AKindSevenLoopListsEachDeviceWithASerialNumberAndItsFaults) {
    TroubleInputs in;
    in.kind = 7;
    in.identity = ThreeDevices();
    // A fault table has one bit per device index, 32 bytes for 256 indexes, with the highest bit
    // of a byte first. 0x84 is 1000 0100 and so marks indexes 0 and 5.
    Bytes type(32, 0), open(32, 0);
    type[0] = 0x80;  // device index 0 only
    open[0] = 0x84;  // indexes 0 and 5
    in.faults = {{"DTYPEFLT", type}, {"OPENFLT", open}};
    in.deviceLabel = [](int loop, int index) {
        return "L" + std::to_string(loop) + "-" + std::to_string(index);
    };
    const auto rows = BuildTroubleRows(in);
    // The 253 indexes whose serial number is zero give no row. The rows keep index order: 0, 5,
    // 130.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, 1);
    EXPECT_EQ(rows[1].label, "L1-5");
    EXPECT_EQ(rows[2].address, 131);
    EXPECT_NE(rows[0].serial, "0000000000");
    EXPECT_TRUE(rows[0].faults.at("Type Fault"));
    EXPECT_FALSE(rows[1].faults.at("Type Fault"));
    EXPECT_EQ(rows[0].faults.count("Maint Alert"), 0u);  // level 0 has no maintenance alert
    // A footer counts the rows that have the fault: Open Fault is set at indexes 0 and 5, Type
    // Fault at index 0.
    const auto footers = FaultFooters(rows);
    EXPECT_EQ(footers.at("Open Fault"), 2);
    EXPECT_EQ(footers.at("Type Fault"), 1);
    EXPECT_FALSE(rows[0].productionDate);  // level 0 reads no dates

    // From level 1 the dates are read low byte first; a module (index 130) has no maintenance date.
    in.level = 1;
    in.pdasa = Bytes(512, 0);
    in.mandatsa = Bytes(256, 0);
    // Both samples fit one split of the 16 bits: month in the top four, day in the low five, and
    // the year after 1990 with its high part in bits 7 to 5 and its low part in bits 11 to 8.
    // 0x734F gives month 7, day 15 and year parts 2 and 3, so 0x23 or 35. 0x1401 gives 1, 1 and 4.
    in.pdasa[0] = 0x4F, in.pdasa[1] = 0x73;        // 0x734F: July 15, 1990 + 0x23 (2025)
    in.mandatsa[0] = 0x01, in.mandatsa[1] = 0x14;  // 0x1401: January 1, 1994 (index 0)
    // Dates take two bytes per index, so index 130 starts at byte 260. The maintenance table has
    // 256 bytes, room for indexes 0 to 127, and index 130 would lie past its end.
    in.pdasa[260] = 0x4F, in.pdasa[261] = 0x73;    // index 130
    const auto dated = BuildTroubleRows(in);
    ASSERT_EQ(dated.size(), 3u);
    ASSERT_TRUE(dated[0].productionDate && dated[0].maintenanceDate);
    EXPECT_EQ(dated[0].productionDate->ToText(), "2025-07-15");
    EXPECT_EQ(dated[0].maintenanceDate->ToText(), "1994-01-01");
    EXPECT_TRUE(dated[2].productionDate);
    EXPECT_FALSE(dated[2].maintenanceDate);
}

TEST(DiagDeviceTables, AKindTwelveLoopNumbersItsDevicesFromAThousand) {
    TroubleInputs in;
    in.kind = 12;
    // Four bytes per position, high byte first, so byte 7 is the low byte of position 1. Position
    // 0 gives no row, which is why the addresses start at 1001 and a loop has 127 rows.
    in.caltime = Bytes(1024, 0);
    in.caltime[7] = 60;  // position 1: one minute after 1970
    in.objectLabel = [](int address) { return std::to_string(address); };
    auto rows = BuildTroubleRows(in);
    ASSERT_EQ(rows.size(), 127u);
    EXPECT_EQ(rows.front().address, 1001);
    EXPECT_EQ(rows.back().address, 1127);
    EXPECT_EQ(rows.front().calibration, 60);
    EXPECT_EQ(rows[1].calibration, 0);
    // The second loop adds another 127 rows numbered from 2001. No identity is given in this test:
    // a kind 12 loop lists its positions without looking for serial numbers.
    in.dualLoop = true;
    rows = BuildTroubleRows(in);
    ASSERT_EQ(rows.size(), 254u);
    EXPECT_EQ(rows.back().address, 2127);
}

TEST(DiagDeviceTables, TheQueryIsSortedOnlyByOneOfTheKindsColumns) {
    // Column names are quoted because they contain spaces. The closing a.rowid settles ties, so
    // rows with equal sort values come out in a fixed order.
    EXPECT_EQ(TroubleQuery(9, 0, "Device Address", true),
              "SELECT a.\"Device Address\", a.\"Loop\", a.\"Label\", a.\"Internal Fault\", a.\"Type Fault\", "
              "a.\"Duplicate Fault\", a.\"Unexpected Fault\", a.\"Communications Fault\", a.\"Open Fault\", "
              "a.\"Ground Fault\", a.\"Short Fault\", a.\"Compatibility Fault\", a.\"Dirty Head\" FROM "
              "\"trbltbl.db\" a ORDER BY a.\"Device Address\" ASC, a.rowid");
    // The column name becomes part of the SQL text, so anything outside the columns of that kind
    // and level must throw before a query is built. Maint Alert is refused for kind 7 at level 0
    // and accepted at level 1 below; the last case is no column name.
    struct Case {
        int kind, level;
        std::string column;
    } refused[] = {{9, 0, "Serial Number"},
                   {7, 0, "Maint Alert"},
                   {12, 0, "Ground Fault"},
                   {7, 1, "Label' ; delete from trbltbl --"}};
    for (const auto& c : refused)
        EXPECT_THROW(TroubleQuery(c.kind, c.level, c.column, true), std::invalid_argument) << c.column;
    EXPECT_NO_THROW(TroubleQuery(7, 1, "Maint Alert", false));
    // NextSort takes the clicked heading, the current sort column and its direction, true being
    // ascending. A leading @ is dropped. Clicking the current column flips the direction; a new
    // column starts ascending for Label and Serial Number but descending for Dirty Head.
    EXPECT_EQ(NextSort("@Serial Number", "", true), std::make_pair(std::string("Serial Number"), true));
    EXPECT_EQ(NextSort("Dirty Head", "Serial Number", true),
              std::make_pair(std::string("Dirty Head"), false));
    EXPECT_EQ(NextSort("Dirty Head", "Dirty Head", false), std::make_pair(std::string("Dirty Head"), true));
    EXPECT_EQ(NextSort("Label", "Dirty Head", false), std::make_pair(std::string("Label"), true));
}

TEST(DiagDeviceTables, DeviceTroublesNameEachSetBit) {
    const auto messages = Messages();
    const auto identity = ThreeDevices();
    // Four bytes per device number, for numbers 0 to 250. They form one word with the high byte
    // first, so bit number = (3 - byte) * 8 + bit: byte 0 bit 1 is bit 25, and byte 2 bit 1 is bit
    // 9.
    Bytes t(1004, 0);
    t[3 * 4 + 3] = 0x01;    // device 3: bit 0, byte 3, no row
    t[3 * 4 + 0] = 0x02;    // bit 25: byte 0 bit 1 ... no row either
    t[200 * 4 + 2] = 0x02;  // device 200, a module: bit 9 = byte 2 bit 1
    t[10 * 4 + 3] = 0x02;   // device 10, a detector: byte 3 bit 1 has a row
    // Devices come in number order and their bits from the lowest up, whatever order the bytes
    // were set in. A bit without a message row is still listed, under its number and place.
    const auto out = DeviceTroubles(t, false, false, identity, messages);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].device, "003");
    EXPECT_EQ(out[0].bits,
              (std::vector<std::string>{" Bit 00 (Bit 0 of Byte 3)", " Bit 25 (Bit 1 of Byte 0)"}));
    EXPECT_EQ(out[1].bits, (std::vector<std::string>{" Detector trouble"}));
    EXPECT_EQ(out[2].bits, (std::vector<std::string>{" Bit 09 (Bit 1 of Byte 2)"}));
    const auto bySerial = DeviceTroubles(t, false, true, identity, messages);
    EXPECT_EQ(bySerial[0].device, identity[0].serials[5]);  // device number 3 is index 5
    // Device 10 has a zero entry in the index table. It shows ten zeros and not the serial number
    // stored at index 0.
    EXPECT_EQ(bySerial[1].device, "0000000000");
    EXPECT_TRUE(DeviceTroubles(Hex("00 00"), true, false, identity, messages).empty());
}

TEST(DiagDeviceTables, ChainsBitmapsAndMappingErrorsNameTheirDevices) {
    const auto messages = Messages();
    const auto identity = ThreeDevices();
    // A chain holds one device index per byte. Index 5 is shown by its address 7 and index 130 by
    // 131, with (D) or (M) telling detector from module. Zero bytes stay in the list as "0" but
    // are left out of the total, hence 256 items and a total of 2.
    Bytes chain(256, 0);
    chain[0] = 5;
    chain[1] = 130;
    const auto lists = CurrentChain(chain, false, false, identity);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(lists[0].items.begin(), lists[0].items.begin() + 3),
              (std::vector<std::string>{"007 (D)", "131 (M)", "0"}));
    EXPECT_EQ(lists[0].total, 2);
    EXPECT_EQ(lists[0].items.size(), 256u);

    // Unlike the chain, a bitmap lists just the devices whose bit is set; the highest bit of byte
    // 0 is index 0. With the flag true the device is named by serial number.
    Bytes bitmap(32, 0);
    bitmap[0] = 0x80;
    const auto b = BitmapLists(bitmap, 1, true, identity);
    EXPECT_EQ(b[0].items, (std::vector<std::string>{identity[0].serials[0] + " (D)"}));

    // An error record is three bytes: code, device index, offset. 19, 5, 9 becomes address 007
    // with offset 9. Code 4 prints its text alone, although its record also carries index 5.
    Bytes errors(24, 0);
    errors[0] = 19, errors[1] = 5, errors[2] = 9;
    errors[3] = 4, errors[4] = 5;
    const auto e = MapErrors(errors, false, false, identity, messages);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0][0], "Offset error; Addr 007 Ofs 9");
    EXPECT_EQ(e[0][1], "Chain broken;");
    EXPECT_EQ(e[0][2], "");  // code 0 without a row
    // Each error's tips are the lines of its message; an error without a row has none.
    const auto tips = MapErrorTips(errors, false, identity.size(), messages);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0][0], "Check the wiring\r\nat the offset");
    EXPECT_EQ(tips[0][1], "Look for an open");
    EXPECT_EQ(tips[0][2], "");

    // The chain search: the first item beginning with the text, or none.
    const std::vector<std::string> items{"0", "1200012345 (D)", "1200012399 (M)", "1200012345 (M)"};
    // A prefix shared by several items finds the first of them. The full text with (M) has to pass
    // over item 1, which differs in its suffix. Empty text matches at item 0, since any string
    // begins with it.
    struct Case {
        const char* text;
        int found;
    } cases[] = {{"12000123", 1}, {"1200012399", 2}, {"9", -1}, {"1200012345 (M)", 3}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(FirstStartingWith(items, c.text), c.found) << c.text;
}

TEST(DiagDeviceTables, VunReadyCommCountersAndLoopData) {
    Bytes bitmap(32, 0);
    // These devices sit in the upper half of the bitmap, and bit 128 is shown as 2000. 0x20 in
    // byte 16 is bit 130, shown as 2002.
    bitmap[16] = 0x80;
    EXPECT_EQ(VunReadyComm(bitmap).items, (std::vector<std::string>{"2000"}));
    bitmap[16] = 0x20;
    EXPECT_EQ(VunReadyComm(bitmap).items, (std::vector<std::string>{"2002"}));

    // Six bytes make a record, and the record number selects the table 21 text. Record 0 holds
    // 0xC8 (200) and 1, which give 99.5. Record 2 is all zeros and must give "0" without a
    // division by zero.
    const auto rows =
        MessageCounters(Hex("00 00 00 C8 00 01  00 00 00 05 00 00  00 00 00 00 00 00"), 7, Messages());
    ASSERT_EQ(rows.size(), 2u);  // record 1 has no text
    EXPECT_EQ(rows[0].command, "Poll");
    EXPECT_EQ(rows[0].percent, "99.5");
    EXPECT_EQ(rows[1].percent, "0");
    EXPECT_TRUE(MessageCounters(Hex("00 00 00"), 7, Messages()).empty());  // short of one record

    // One loop gives six label and value pairs in a fixed order. The labels are compared with
    // their leading spaces.
    const auto info = LoopInfo(Hex("03 04"), 2, Hex("64 0A 41 01 02"), 10, false);
    ASSERT_EQ(info.size(), 6u);
    EXPECT_EQ(info[0], std::make_pair(std::string("Number of Isolators (Loop 1)"), std::string("3")));
    EXPECT_EQ(info[1].second, "10.4");
    EXPECT_EQ(info[3],
              std::make_pair(std::string("      LIM Status (Loop 1)"), std::string("Voltage Fault")));
    EXPECT_EQ(info[4].second, "Ground Fault");
    EXPECT_EQ(info[5].first, "LIM Firmware Version (Loop 1)");
}

TEST(DiagUploadedView, EveryPageIsWorkedOutFromTheReceiveFilesWithLabelsByAddress) {
    qor::test::TempDir dir;
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a later load reads it.
    auto write = [&](const std::string& name, const Bytes& b) {
        std::ofstream(dir.Path() / (name + ".RCV"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    const auto messages = Messages();
    UploadSource src;
    src.kind = 7;
    src.level = 1;
    src.dualLoop = true;
    src.bySerial = false;
    src.file = [&](const std::string& t) { return dir.Path() / (t + ".RCV"); };
    src.babName = [](int index) { return "T" + std::to_string(index); };
    src.label = [](int address) -> std::optional<std::string> {
        if (address == 7) return std::string("Lobby");
        return std::nullopt;
    };
    // The source holds a pointer, so messages must outlive src.
    src.messages = &messages;
    EXPECT_FALSE(LoadUploadedView(src).present);  // nothing uploaded yet

    write("EECRDINF", Bytes(60, 2));
    // Two loops of 256 indexes: two bytes each for addresses, four each for serial numbers. The
    // second loop starts halfway through each table.
    Bytes addresses(1024, 0), serials(2048, 0);
    auto put = [&](int loop, int index, int address, std::uint8_t low) {
        // Loop 1 index 0 is entry 256, so its address starts at byte 512 and its serial number at
        // byte 1024. Address 600 is 0x0258 and needs both bytes.
        const std::size_t a = static_cast<std::size_t>(loop * 256 + index), n = a * 4;
        addresses[a * 2] = static_cast<std::uint8_t>(address >> 8);
        addresses[a * 2 + 1] = static_cast<std::uint8_t>(address);
        serials[n] = 0x12;
        serials[n + 3] = low;
    };
    put(0, 0, 7, 0x30);
    put(0, 1, 8, 0x10);
    put(1, 0, 600, 0x20);  // out of range: no label
    write("T1", addresses);
    write("T3", serials);
    write("T2", Bytes(10, 0));  // short: the rest reads as zero
    // 32 bytes per loop, so byte 32 opens the part of the second loop.
    Bytes open(64, 0);
    open[32] = 0x80;  // loop 2, index 0
    write("OPENFLT", open);
    write("MSGCNTRS", Hex("00 00 00 C8 00 01"));
    const auto v = LoadUploadedView(src);
    ASSERT_TRUE(v.present);
    ASSERT_EQ(v.rows.size(), 3u);
    // Sorted by serial number.
    EXPECT_TRUE(std::is_sorted(v.rows.begin(), v.rows.end(),
                               [](const TroubleRow& a, const TroubleRow& b) { return a.serial < b.serial; }));
    // The map points into v.rows, so v must stay alive and unchanged while it is used.
    std::map<int, const TroubleRow*> byAddress;
    for (const auto& r : v.rows) byAddress[r.address] = &r;
    EXPECT_EQ(byAddress.at(7)->label, "Lobby");
    EXPECT_EQ(byAddress.at(8)->label, "[No Match]");
    EXPECT_EQ(byAddress.at(600)->label, "[No Match]");
    EXPECT_TRUE(byAddress.at(600)->faults.at("Open Fault"));
    EXPECT_EQ(byAddress.at(600)->loop, 2);
    EXPECT_TRUE(byAddress.at(7)->faults.count("Maint Alert"));  // level 1
    ASSERT_EQ(v.counters.size(), 1u);
    EXPECT_EQ(v.counters[0].percent, "99.5");
    // No chain or response file was written, yet both loops still get their list.
    EXPECT_EQ(v.chains.size(), 2u);
    EXPECT_EQ(v.chainResponse.size(), 2u);
    EXPECT_EQ(v.deviceResponse.size(), 2u);

    // By serial number the project's own address of the serial number names the device, whatever address
    // the controller reports; a serial number the project does not know is "[No Match]".
    src.bySerial = true;
    // Zero means the project does not know the serial number. For the device reported at 600 the
    // project answers 7, so it takes the label of address 7; the one really reported at 7 gets
    // zero and no label.
    src.serialAddress = [&](int loop, const std::string& serial, bool module) {
        return loop == 2 && !module && serial == v.identity[1].serials[0] ? 7 : 0;
    };
    std::map<int, std::string> labels;
    for (const auto& r : LoadUploadedView(src).rows) labels[r.address] = r.label;
    EXPECT_EQ(labels.at(600), "Lobby");
    EXPECT_EQ(labels.at(7), "[No Match]");
}

}  // namespace
}  // namespace qor::comms::diag
