// The network work list and the packages built from it: records, passes, files and the TLVs of each
// transaction, byte for byte.
#include <gtest/gtest.h>

#include "comms/NetworkFixture.h"
#include "comms/network/NetworkPackages.h"
#include "comms/network/PackageList.h"
#include "core/ModuleTypes.h"

namespace qor::comms::test {
namespace {

using network::BuildNLPPackages;
using network::TNLPDataPackets;

// Device rows and task actions are written to the work tables, the builder turns them into a
// packet list, and the tests compare the packets, their shared connections and the totals with
// worked values. Device adds a device and its task rows with action 0, Mark then gives single
// tasks an action, and files are put where the builder looks for them before Build runs. A second
// fixture further down skips the tables and checks the request bytes built for single
// transactions.
class NetworkPackages : public NetworkFixture {
  protected:
    // Baud rate and folders are fixed, so the port name is the one option a test varies. The
    // installation root leads to the code files under MICRO, the work folder to the device
    // databases, such as S0104/C0100.BIN for reader 100 in cabinet 1, slot 4.
    network::BuildTotals Build(TNLPDataPackets& packets, const std::string& port = "Com3") {
        network::BuildOptions o;
        o.baud = 19200;
        o.portName = port;
        o.installationRoot = Inst().Root();
        o.workDir = Inst().Work();
        return BuildNLPPackages(packets, o);
    }
};

// Data type 1 stays at action 0 and gives nothing. Since no data go to the device, the version
// request of the first pass is not followed by a second one.
TEST_F(NetworkPackages, VersionRequestOnlyGivesOnePacketAndNoClosingRequest) {
    Device(1, 4, "VYRO", 100, {0, 1});
    Mark("VYRO", 100, 0, 2);
    TNLPDataPackets packets;
    const auto totals = Build(packets);
    ASSERT_EQ(packets.Packets().size(), 1u);
    EXPECT_EQ(packets.Packets()[0].TransactionType, network::kTrnVersion);
    EXPECT_EQ(packets.Packets()[0].Size, 3);
    EXPECT_TRUE(packets.Packets()[0].FileName.empty());
    EXPECT_EQ(totals.totalBytes, 3);
    // Index 0 counts the work of the first pass, index 1 the closing requests, which is why the
    // second is 0 here.
    EXPECT_EQ(totals.cardReaders[0], 1);
    EXPECT_EQ(totals.cardReaders[1], 0);
}

TEST_F(NetworkPackages, DatabaseDownloadCarriesTheRecordsAndEndsWithAVersionRequest) {
    // The project data are global and the session takes its UPID from them, so this must be set
    // before Build.
    core::ProjectData().ProjectIdentifier = "UPID-0001";
    Device(1, 4, "VYRO", 100, {0, 1}, 8);
    // Data type 1 with action 1 is a database download; data type 0 with action 1 would be
    // application code.
    Mark("VYRO", 100, 1, 1);
    const auto file = DatabaseFile(1, 4, "C", 100, Pattern(10));
    TNLPDataPackets packets;
    const auto totals = Build(packets);
    ASSERT_EQ(packets.Packets().size(), 2u);
    const auto& db = packets.Packets()[0];
    const auto& closing = packets.Packets()[1];
    EXPECT_EQ(db.TransactionType, network::kTrnDatabase);
    EXPECT_EQ(db.DeviceKind, network::kDeviceCardReader);
    EXPECT_EQ(db.FileName, file);
    EXPECT_EQ(db.Size, 10);
    EXPECT_EQ(closing.TransactionType, network::kTrnVersion);
    EXPECT_EQ(closing.Size, 3);
    // 10 bytes of database and 3 for the closing version request.
    EXPECT_EQ(totals.totalBytes, 13);

    ASSERT_EQ(packets.Connections().Count(), 1u);
    // A packet holds an index into the connection list, not a connection of its own.
    const auto& c = packets.Connections().At(db.ConnectionIndex);
    EXPECT_TRUE(c.Machine.empty());
    EXPECT_EQ(c.ConnectionType, 1);
    EXPECT_TRUE(c.PhoneNumber.empty());
    EXPECT_EQ(c.ComNumber, 3);
    EXPECT_EQ(c.BaudRate, 19200);
    EXPECT_EQ(c.TerminationType, 0);
    EXPECT_EQ(c.Tracing, 0);
    EXPECT_EQ(c.MaxRetry, 8);
    EXPECT_EQ(c.Timeout, 40);
    EXPECT_EQ(c.MaxMsgLen, 960);
    // The connection names no panel. The address travels in each packet's Dest, which lets devices
    // of different cabinets use the same connection.
    EXPECT_EQ(c.Qor3System + c.Panel + c.Card + c.SubAddr, 0);
    EXPECT_TRUE(c.TAPIDevice.empty());
    EXPECT_EQ(c.MaxCardCount, 0);

    // Panel is the cabinet, Card the DOV address of the access controller (12 in the fixture), and
    // SubAddr the device address in hundreds: 100 gives 1.
    EXPECT_EQ(db.Dest.Qor3System, 1);
    EXPECT_EQ(db.Dest.Panel, 1);
    EXPECT_EQ(db.Dest.Card, 12);
    EXPECT_EQ(db.Dest.SubAddr, 1);
    EXPECT_TRUE(db.Dest.ExFirmwareVers.empty());
    // Both keys come from the device row. They are filled in because the key size is 8 and the
    // cabinet's VYRO code version is 02.00.00; the next test shows the cases that leave them
    // empty.
    EXPECT_EQ(db.Dest.MasterEncrypt, "00112233445566AA");
    EXPECT_EQ(db.Dest.WorkingEncrypt, "8899AABBCCDDEEFF");
    EXPECT_EQ(db.Dest.SerialNumber, "1234567890");

    EXPECT_TRUE(db.Sess.Password.empty());
    EXPECT_EQ(db.Sess.UPID, "UPID-0001");
    EXPECT_EQ(db.Sess.Encrypt, 1);
    EXPECT_EQ(db.Sess.Compress, 0);
    EXPECT_EQ(db.Sess.CompanyIdx, 254);
    EXPECT_EQ(db.Sess.PayloadType, 7);
    EXPECT_EQ(db.Sess.PayloadPriority, 128);
    EXPECT_EQ(db.Sess.AccessLevel, 65535);
}

// Encryption needs both a key size and a code version that supports it: 02.00.00 with size 8 is
// encrypted, 01.00.00 with size 8 and 02.00.00 with size 0 are not. Without it both keys stay
// empty, but the serial number is still sent.
TEST_F(NetworkPackages, EncryptionFollowsKeySizeAndTheFamilysMatrixOffset) {
    struct Case {
        const char* version;
        int keySize;
        bool encrypted;
    } cases[] = {{"02.00.00", 8, true}, {"01.00.00", 8, false}, {"02.00.00", 0, false}};
    int address = 100;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.version) + " key size " + std::to_string(k.keySize));
        // The cases share one database. Removing the device rows and setting the actions back to 0
        // keeps the device of the case before from adding a packet, so exactly one is expected
        // each time.
        Exec("TAV_WORK", "delete from \"KEL_DEVICE.DB\"");
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0");
        Exec("TAV_WORK",
             std::string("update \"CABINET.DB\" set \"VYRO Code Version\" = '") + k.version + "'");
        Device(1, 4, "VYRO", address, {0}, k.keySize);
        Mark("VYRO", address, 0, 2);
        TNLPDataPackets packets;
        Build(packets);
        ASSERT_EQ(packets.Packets().size(), 1u);
        const auto& p = packets.Packets()[0];
        EXPECT_EQ(p.Sess.Encrypt, k.encrypted ? 1 : 0);
        EXPECT_EQ(p.Dest.MasterEncrypt.empty(), !k.encrypted);
        EXPECT_EQ(p.Dest.WorkingEncrypt.empty(), !k.encrypted);
        EXPECT_EQ(p.Dest.SerialNumber, "1234567890");
        // Mark selects by type, address and data type, so an address used again would also match
        // the task row left by the case before.
        address += 100;
    }
}

// One port means one connection, though the devices sit behind two access controllers. Panel and
// Card still follow each device's own cabinet: 1 and 12 for the keypad, 2 and 14 for the reader.
TEST_F(NetworkPackages, DevicesOfTwoCabinetsShareOneConnection) {
    Module(2, 4, "Q-KEL", {1}, 0, 14);
    // 78 is the sequence number Device writes for a device outside cabinet 1, slot 4. The two must
    // agree, as this number ties the device to its controller.
    Add("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 78}});
    Device(1, 4, "PLAVEX", 300, {0});
    Device(2, 4, "VYRO", 200, {0});
    Mark("PLAVEX", 300, 0, 2);
    Mark("VYRO", 200, 0, 2);
    TNLPDataPackets packets;
    Build(packets, "Com1");
    ASSERT_EQ(packets.Packets().size(), 2u);
    EXPECT_EQ(packets.Connections().Count(), 1u);
    EXPECT_EQ(packets.Connections().At(0).ComNumber, 1);
    EXPECT_EQ(packets.Packets()[0].ConnectionIndex, packets.Packets()[1].ConnectionIndex);
    EXPECT_EQ(packets.Packets()[0].Dest.Panel, 1);
    EXPECT_EQ(packets.Packets()[0].Dest.Card, 12);
    EXPECT_EQ(packets.Packets()[0].DeviceKind, network::kDeviceKeypad);
    EXPECT_EQ(packets.Packets()[1].Dest.Panel, 2);
    EXPECT_EQ(packets.Packets()[1].Dest.Card, 14);
    EXPECT_EQ(packets.Packets()[1].Dest.SubAddr, 2);
}

// Action and data type together choose the transaction: action 1 gives code for data type 0 and a
// database for data type 1, action 4 gives a removal. Even the removed device is asked for its
// version at the end.
TEST_F(NetworkPackages, EachActionGivesItsTransactionAndFile) {
    Device(1, 4, "VYRO", 100, {0});
    Device(1, 4, "PLAVEX", 200, {0, 1});
    Device(1, 4, "VYRO", 300, {1});
    Mark("VYRO", 100, 0, 1);    // application code
    Mark("PLAVEX", 200, 1, 1);  // keypad database
    Mark("VYRO", 300, 1, 4);    // removal
    FirmwareSpec spec;
    spec.association = "VYRO";
    spec.data = Pattern(500);
    // The file name is the cabinet's code version with underscores, 02.00.00 becoming
    // 02_00_00.APP, in the folder of the device type.
    WriteFile(Inst().Root() / "MICRO" / "VYRO" / "02_00_00.APP", MakeFirmware(spec));
    const auto keypadFile = DatabaseFile(1, 4, "K", 200, Pattern(77));
    TNLPDataPackets packets;
    const auto totals = Build(packets);
    // Pass 1 ordered by action, data type, ..., device; then one closing request per device.
    ASSERT_EQ(packets.Packets().size(), 6u);
    const auto& p = packets.Packets();
    EXPECT_EQ(p[0].TransactionType, network::kTrnCode);
    EXPECT_EQ(p[0].FileName, Inst().Root() / "MICRO" / "VYRO" / "02_00_00.APP");
    // Size counts the firmware's data without the file header.
    EXPECT_EQ(p[0].Size, 500);
    EXPECT_EQ(p[1].TransactionType, network::kTrnDatabase);
    EXPECT_EQ(p[1].DeviceKind, network::kDeviceKeypad);
    EXPECT_EQ(p[1].FileName, keypadFile);
    EXPECT_EQ(p[1].Size, 77);
    EXPECT_EQ(p[2].TransactionType, network::kTrnRemoval);
    EXPECT_EQ(p[2].Size, 4);
    EXPECT_TRUE(p[2].FileName.empty());
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(p[i].TransactionType, network::kTrnVersion) << i;
    // The 9 is three closing version requests of 3 bytes each.
    EXPECT_EQ(totals.totalBytes, 500 + 77 + 4 + 9);
    EXPECT_EQ(totals.keypads[0], 1);
    EXPECT_EQ(totals.cardReaders[0], 2);
    // Readers 100 and 300 are each closed once; the third closing request is the keypad's and is
    // counted apart.
    EXPECT_EQ(totals.cardReaders[1], 2);
}

// Tasks of devices in two cabinets, marked in no order: the data go first by action, data type and place,
// then one closing request for each device that had any (a device with code and a database is asked once,
// a version request alone closes nothing), and a cabinet whose CPU code goes down is named whatever the
// letter case of its module's type.
TEST_F(NetworkPackages, TasksGoInTheTaskListsOrderAndEachDeviceIsClosedOnce) {
    Module(2, 4, "Q-KEL", {1}, 0, 14);
    Add("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 78}});
    // The type is in lower case on purpose. The CPU's code task adds no packet to this list; it
    // shows up only as cabinet 2 in the totals.
    Module(2, 1, "q-cpu", {0}, 0, 1);
    Device(2, 4, "VYRO", 200, {0, 1});
    Device(1, 4, "VYRO", 300, {1});
    Device(1, 4, "PLAVEX", 200, {0});
    Device(1, 4, "VYRO", 100, {1});
    // The marks are set out of order so that the expected order can come only from the builder's
    // sorting, not from the order of the updates.
    Mark("VYRO", 300, 1, 4);
    Mark("VYRO", 200, 1, 1);
    Mark("PLAVEX", 200, 0, 2);
    Mark("VYRO", 100, 1, 1);
    Mark("VYRO", 200, 0, 1);
    Mark("q-cpu", 0, 0, 1);
    FirmwareSpec spec;
    spec.association = "VYRO";
    spec.data = Pattern(50);
    WriteFile(Inst().Root() / "MICRO" / "VYRO" / "02_00_00.APP", MakeFirmware(spec));
    DatabaseFile(1, 4, "C", 100, Pattern(11));
    DatabaseFile(2, 4, "C", 200, Pattern(22));
    TNLPDataPackets packets;
    const auto totals = Build(packets);
    // Panel and sub-address together name the device: the keypad at address 200 is 1/2 and the
    // reader at address 200 is 2/2, so neither number alone would tell them apart.
    struct Expected {
        int type, panel, subAddress;
    };
    // Action 1 comes first, and within it data type 0 before 1, so the code for cabinet 2 precedes
    // the database for cabinet 1. Then follow action 2 (the keypad's version request) and action 4
    // (the removal). The last three close 1/1, 1/3 and 2/2 by place; 1/2 had only a version
    // request and is not closed.
    const std::vector<Expected> expected = {
        {network::kTrnCode, 2, 2},    {network::kTrnDatabase, 1, 1}, {network::kTrnDatabase, 2, 2},
        {network::kTrnVersion, 1, 2}, {network::kTrnRemoval, 1, 3},  {network::kTrnVersion, 1, 1},
        {network::kTrnVersion, 1, 3}, {network::kTrnVersion, 2, 2},
    };
    const auto& p = packets.Packets();
    ASSERT_EQ(p.size(), expected.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].TransactionType, expected[i].type) << i;
        EXPECT_EQ(p[i].Dest.Panel, expected[i].panel) << i;
        EXPECT_EQ(p[i].Dest.SubAddr, expected[i].subAddress) << i;
    }
    EXPECT_EQ(totals.cabinetsWithCpuDownload, std::vector<int>{2});
}

// The cabinet window writes a card reader's and a keypad display's task rows as "Vyro" and "Plavex", the
// database builder its files as c0100.BIN and k0200.BIN: each device is still a card reader or a keypad
// display, and its file is found.
TEST_F(NetworkPackages, RowsAndFilesAsTheCabinetWindowAndTheBuilderSpellThemAreFound) {
    Device(1, 4, "Vyro", 100, {0, 1});
    Device(1, 4, "Plavex", 200, {0, 1});
    Mark("Vyro", 100, 1, 1);
    Mark("Plavex", 200, 1, 1);
    // The paths come from the naming functions in core instead of DatabaseFile, whose names have a
    // capital letter, so the test follows the spelling these functions give.
    const auto folder = Inst().Work() / core::moduletype::AccessModuleFolderName(1, 4);
    const auto reader = folder / core::moduletype::CardReaderFileName(100);
    const auto keypad = folder / core::moduletype::KeypadDisplayFileName(200);
    EXPECT_EQ(reader.filename(), "c0100.BIN");
    WriteFile(reader, Pattern(11));
    WriteFile(keypad, Pattern(22));
    TNLPDataPackets packets;
    const auto totals = Build(packets);
    // Two databases, then a closing request for each of the two devices.
    ASSERT_EQ(packets.Packets().size(), 4u);
    const auto& p = packets.Packets();  // by type: "Plavex" before "Vyro"
    EXPECT_EQ(p[0].DeviceKind, network::kDeviceKeypad);
    EXPECT_EQ(p[0].TransactionType, network::kTrnDatabase);
    EXPECT_EQ(p[0].FileName, keypad);
    EXPECT_EQ(p[0].Size, 22);
    EXPECT_EQ(p[1].DeviceKind, network::kDeviceCardReader);
    EXPECT_EQ(p[1].TransactionType, network::kTrnDatabase);
    EXPECT_EQ(p[1].FileName, reader);
    EXPECT_EQ(p[1].Size, 11);
    EXPECT_EQ(totals.cardReaders[0], 1);
    EXPECT_EQ(totals.keypads[0], 1);

    // Written in another letter case, the file is still found and sent; a folder standing in a file's place
    // is a missing file, said and left out like one.
    std::filesystem::remove(reader);
    // The packet must carry the name as it stands on disk, C0100.bin, because where letter case
    // counts the usual name would not open it.
    const auto other = folder / "C0100.bin";
    WriteFile(other, Pattern(33));
    std::filesystem::remove(keypad);
    std::filesystem::create_directories(keypad);
    // The message is announced before Build, which is the call that raises it.
    prompt.ExpectMessage("File not found -" + keypad.string());
    TNLPDataPackets again;
    const auto left = Build(again);
    // The reader's database and its closing request. The keypad got no data, so it is not closed
    // either.
    ASSERT_EQ(again.Packets().size(), 2u);
    EXPECT_EQ(again.Packets()[0].FileName, other);
    EXPECT_EQ(again.Packets()[0].Size, 33);
    EXPECT_EQ(again.Packets()[1].TransactionType, network::kTrnVersion);
    ASSERT_EQ(left.leftOut.size(), 1u);
    EXPECT_EQ(left.leftOut[0], "Plavex 200 (cabinet 1, slot 4): File not found -" + keypad.string());
}

// The two failures differ. A damaged file keeps its packet, with the reason in Refused and size 0,
// and the device is still closed, so the total is 0 + 3. A missing file gives no packet at all.
TEST_F(NetworkPackages, AFileFailingItsCheckIsRefusedAndAMissingFileLeavesOutOnlyItsTask) {
    Device(1, 4, "VYRO", 100, {0});
    Mark("VYRO", 100, 0, 1);
    FirmwareSpec spec;
    spec.goodCrc = false;
    WriteFile(Inst().Root() / "MICRO" / "VYRO" / "02_00_00.APP", MakeFirmware(spec));
    prompt.ExpectMessage("CRC Error.  File may be corrupt!");
    TNLPDataPackets packets;
    const auto totals = Build(packets);
    ASSERT_EQ(packets.Packets().size(), 2u);
    EXPECT_EQ(packets.Packets()[0].Refused, "CRC Error.  File may be corrupt!");
    EXPECT_EQ(packets.Packets()[0].Size, 0);
    EXPECT_EQ(totals.totalBytes, 3);

    // The code file gone: it is said once, its task is left out and named, and with nothing sent to the
    // device its closing version request stays out too.
    std::filesystem::remove(Inst().Root() / "MICRO" / "VYRO" / "02_00_00.APP");
    prompt.ExpectMessageContaining("Download file not found -");
    TNLPDataPackets again;
    const auto left = Build(again);
    EXPECT_TRUE(again.Empty());
    EXPECT_EQ(left.cardReaders[0], 0);
    EXPECT_EQ(left.cardReaders[1], 0);
    ASSERT_EQ(left.leftOut.size(), 1u);
    // A result of 0 from rfind searching at position 0 means the text starts with this; the path
    // that follows is not compared.
    EXPECT_EQ(left.leftOut[0].rfind("VYRO 100 (cabinet 1, slot 4): Download file not found -", 0), 0u)
        << left.leftOut[0];
}

// The word is taken in either letter case and the whole number after it is read. 0 means the name
// gives no Com number.
TEST(ComNumberOfPort, IsThePortsNumber) {
    EXPECT_EQ(network::ComNumberOfPort("Com1"), 1);
    EXPECT_EQ(network::ComNumberOfPort("COM7"), 7);
    // Com12 is not Com1.
    EXPECT_EQ(network::ComNumberOfPort("Com12"), 12);
    EXPECT_EQ(network::ComNumberOfPort("Com"), 0);
    EXPECT_EQ(network::ComNumberOfPort("/dev/ttyUSB0"), 0);
}

// A connection names its port in one of two ways: a device path gives ComNumber 0 and the path in
// ComDevice, a Com name gives the number and an empty ComDevice.
TEST_F(NetworkPackages, APortChosenByItsDevicePathTravelsAsThatDevice) {
    Device(1, 4, "VYRO", 100, {0});
    Mark("VYRO", 100, 0, 2);
    TNLPDataPackets packets;
    Build(packets, "/dev/ttyUSB0");
    ASSERT_EQ(packets.Connections().Count(), 1u);
    const auto& c = packets.Connections().At(0);
    EXPECT_EQ(c.ComNumber, 0);
    EXPECT_EQ(c.ComDevice, "/dev/ttyUSB0");
    TNLPDataPackets named;
    Build(named, "Com3");
    EXPECT_EQ(named.Connections().At(0).ComNumber, 3);
    EXPECT_EQ(named.Connections().At(0).ComDevice, "");
}

// --- packages ---

std::vector<std::uint8_t> DataPayload(int type, const std::vector<std::uint8_t>& data) {
    // The request as it should be, built apart from the code under test. The 06 counts the six
    // bytes after it: 00, the flag (0 for code, 1 for a database) and the data size in four bytes,
    // high byte first. 70000 is written as 00 01 11 70.
    std::vector<std::uint8_t> out = {0x04, 0x06, 0x00, static_cast<std::uint8_t>(type == 4 ? 0 : 1)};
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    // Each chunk is 84, a two-byte length with the high byte first, a 00 and the data. The length
    // counts that 00 too, so 10 bytes of data give 84 00 0B 00 and then the data. As n + 1 must
    // fit in two bytes, kChunkSize may not exceed 65534. With no data the loop does not run and
    // only the eight leading bytes remain.
    for (std::size_t at = 0; at < data.size(); at += network::kChunkSize) {
        const std::size_t n = std::min(network::kChunkSize, data.size() - at);
        out.push_back(0x84);
        out.push_back(static_cast<std::uint8_t>((n + 1) >> 8));
        out.push_back(static_cast<std::uint8_t>(n + 1));
        out.push_back(0);
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

// Builds single packages straight from a file and a transaction type, without tables or a work
// list. The packages of one test gather in the same list, so their ids go on rising from Build to
// Build.
class NetworkTransactions : public NetworkFixture {
  protected:
    // Connection and session keep their defaults and the device kind is a keypad throughout; of
    // the destination only the serial number is set, which the removal needs. The result is the id
    // under which the list holds the new package.
    std::uint32_t Build(int type, const std::filesystem::path& file, const std::string& serial = "1") {
        dax::rDestProperties dest;
        dest.SerialNumber = serial;
        network::TTransactionMgr m(list, dax::rConnectProperties{}, dest, dax::rSessProperties{}, file, type,
                                   network::kDeviceKeypad);
        return m.BuildPackages();
    }
    // The id must be one the list holds, as the pointer found is used without a test.
    network::TACPackage& Package(std::uint32_t id) { return *list.FindByIdLocked(id); }
    network::TACPackageList list;
};

TEST_F(NetworkTransactions, DataTransactionsSplitIntoChunksAfterTheHeader) {
    // The sizes stand at the edges of the splitting: no data, part of a chunk, exactly one chunk,
    // one byte more, and two full chunks with a rest of 5.
    const std::size_t sizes[] = {0, 10, network::kChunkSize, network::kChunkSize + 1,
                                 2 * network::kChunkSize + 5};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        // Each round writes the same file again. The seed follows the size so that the content
        // changes along with the length.
        const auto data = Pattern(size, static_cast<unsigned>(size));
        const auto file = DatabaseFile(1, 4, "K", 200, data);
        const auto id = Build(network::kTrnDatabase, file);
        ASSERT_NE(id, 0u);
        const auto& p = Package(id);
        EXPECT_EQ(p.Request, DataPayload(5, data));
        // Rounded up: no data give 0 chunks, 10 bytes give 1, and one byte over a full chunk gives
        // 2.
        const std::size_t chunks = (size + network::kChunkSize - 1) / network::kChunkSize;
        // Total counts the data and the 00 in front of each chunk's data, but not the tags, the
        // lengths or the eight leading bytes. For 10 bytes it is 11.
        EXPECT_EQ(p.Total, static_cast<std::int64_t>(size + chunks));
        EXPECT_EQ(p.State, network::kReady);
        EXPECT_EQ(p.Trans.DoubleBuffer, 0);
    }
    // An application code file: the header is not data.
    FirmwareSpec spec;
    spec.association = "PLAVEX";
    // More than two bytes can count, so the size field is tested beyond its lower half.
    spec.data = Pattern(70000);
    const auto app = Inst().Root() / "MICRO" / "PLAVEX" / "X.APP";
    WriteFile(app, MakeFirmware(spec));
    EXPECT_EQ(Package(Build(network::kTrnCode, app)).Request, DataPayload(4, spec.data));
}

TEST_F(NetworkTransactions, AFileServingTwoPackagesIsSentWholeByEach) {
    // A code file read once for two devices: the first package must leave the bytes to the second.
    const auto data = Pattern(100);
    const auto file = DatabaseFile(1, 4, "K", 200, data);
    // Both pointers share one object; the file is read a single time.
    std::shared_ptr<network::TFileData> first = network::ReadCheckedFile(file), second = first;
    std::vector<std::uint32_t> ids;
    // Moving hands over a pointer, not the bytes. The first manager is gone at the end of its
    // round, while the second pointer still keeps the data alive for the next one.
    for (auto* packet : {&first, &second}) {
        network::TTransactionMgr m(list, {}, {}, {}, file, network::kTrnCode, network::kDeviceKeypad);
        m.SetData(std::move(*packet));
        ids.push_back(m.BuildPackages());
    }
    for (const auto id : ids) EXPECT_EQ(Package(id).Request, DataPayload(4, data));
}

// Neither transaction reads a file. In the removal, 00 08 counts the eight bytes after it, and the
// serial number stands at the end as a binary number with the high byte first, so 42 ends in 2A. A
// serial that is empty, has letters after its digits or is too long throws instead of being sent
// in part.
TEST_F(NetworkTransactions, VersionRequestAndRemovalHaveTheirFixedValues) {
    EXPECT_EQ(Package(Build(network::kTrnVersion, {})).Request, (std::vector<std::uint8_t>{0x01, 0x00}));
    EXPECT_EQ(Package(Build(network::kTrnRemoval, {}, "1234567890")).Request,
              (std::vector<std::uint8_t>{0xA7, 0x00, 0x08, 0x01, 0x00, 0x04, 0x00, 0x07, 0x5B, 0xCD, 0x15}));
    EXPECT_EQ(Package(Build(network::kTrnRemoval, {}, "42")).Request,
              (std::vector<std::uint8_t>{0xA7, 0x00, 0x08, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x2A}));
    for (const char* bad : {"", "12AB", "99999999999"})
        EXPECT_THROW(Build(network::kTrnRemoval, {}, bad), std::runtime_error) << bad;
}

// Ids start at 1 in a new list. A package with an id already present is turned down and the list
// stays as it was, with two entries.
TEST_F(NetworkTransactions, IdsAreUniqueAndTheListRefusesADuplicate) {
    const auto a = Build(network::kTrnVersion, {});
    const auto b = Build(network::kTrnVersion, {});
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    auto dup = std::make_unique<network::TACPackage>();
    dup->Id = a;
    EXPECT_FALSE(list.AddPackage(std::move(dup), {}, {}, {}));
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.CountReady(), 2);
    list.SetState(b, network::kCompleted);
    // Only packages still waiting count as ready, so completing b leaves a alone.
    EXPECT_EQ(list.CountReady(), 1);
    list.CancelAll();
    EXPECT_EQ(list.GetState(a), network::kCancelRequested);
    // An id the list does not hold has state 0; asking for it is no error.
    EXPECT_EQ(list.GetState(99), 0);
}

// Here a bad file throws, where the work list would mark its packet as refused or leave the task
// out. The file is checked before the package joins the list, so the count stays 0 after both
// failures.
TEST_F(NetworkTransactions, ADamagedOrMissingFileBuildsNothing) {
    FirmwareSpec spec;
    spec.goodCrc = false;
    const auto bad = Inst().Root() / "MICRO" / "VYRO" / "BAD.APP";
    WriteFile(bad, MakeFirmware(spec));
    prompt.ExpectMessage("CRC Error.  File may be corrupt!");
    EXPECT_THROW(Build(network::kTrnCode, bad), std::runtime_error);
    EXPECT_THROW(Build(network::kTrnDatabase, Inst().Work() / "none.BIN"), std::runtime_error);
    EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace qor::comms::test
