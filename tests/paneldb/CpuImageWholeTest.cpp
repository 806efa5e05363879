// Whole CPU images of a small project in the product's installation: a run of the CPU item with the
// program's own section builders writes every cabinet's image, and each image holds what its header
// says at the addresses the header gives.
#include <gtest/gtest.h>

#include "CabinetConfigFixture.h"
#include "UserInterfaceFixture.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/access/AccessBuilders.h"
#include "paneldb/access/KeypadUserInterface.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/run/ConversionRun.h"
#include "platform/db/Query.h"
#include "platform/fs/FileOps.h"

namespace qor::paneldb::test {
namespace {

class CpuImageWholeTest : public UserInterfaceFixture {
  protected:
    // Runs once for the suite, not once per test, so rows that a test appends to TAV_WORK are
    // still there for the next one. A test that needs empty tables has to delete their rows first.
    static void SetUpTestSuite() { SetUpProductInstallation(); }
    static void AddWork(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_WORK", table, row);
    }
    // The argument between param1 and flag is fixed at 0. The flag defaults to "L", so the display
    // modules, which sit at addresses from 32 up, have to pass "A" themselves.
    static void AddModule(int cabinet, int slot, const std::string& type, int address, std::int64_t ccu,
                          int param1 = 0, const std::string& flag = "L") {
        AddRailModule(cabinet, slot, type, address, ccu, param1, 0, flag);
    }
};

TEST_F(CpuImageWholeTest, EveryCabinetsImageHoldsItsSectionsWhereTheHeaderSays) {
    db::Query("TAV_WORK", "DELETE FROM \"PV_PROJ.DB\"").ExecSQL();  // the skeleton's row of a new project
    AddWork("PV_PROJ.DB", {{"Project Name", "PLANT"},
                           {"Version Number", "01.00.00"},
                           {"Market Place Name", "US Market Local"},
                           {"Panel Panel Baud", 3},
                           {"Primary LGID", 1033},
                           {"Secondary LGID", 1033}});
    // Both cabinets get the same versions, ports and CPU, so the checks on these can be shared;
    // the rail modules added after the loop differ, which is why the card checks further down
    // branch on the cabinet. The port and baud values are all different so that a swapped byte
    // shows.
    for (int cabinet : {1, 2}) {
        AddWork("CABINET.DB", {{"Cabinet Number", cabinet},
                               {"CCU Code Version", "03.50.00"},
                               {"ASM Code Version", "02.00.00"},
                               {"LPC Code Version", "01.40.00"},
                               {"Rail Baud", 2},
                               {"Port 1 Type", 9},
                               {"Port 1 Baud", 4},
                               {"Port 2 Type", 12},
                               {"Port 2 Baud", 5}});
        AddModule(cabinet, 1, "Q-CPU", 0, 1, 4);  // 4 memory units
        AddModule(cabinet, 1, "Q-LCD", 32, 20, 0, "A");
    }
    AddModule(1, 3, "Q-FREL", 1, 3);
    AddModule(1, 4, "Q-OPS", 2, 30);
    // Address 34 is 32 + 2: this display shares card 2 with the Q-OPS at address 2, just as the
    // Q-LCD at 32 shares card 0 with the CPU.
    AddModule(1, 4, "12SW/24LED", 34, 32, 255, "A");
    AddModule(2, 3, "Q-PS/M", 1, 257, 0x01);

    // The program's own sections, every one of them.
    TCpuSectionSet sections = MakeProductSections();
    // Stops the test before the run if a section has no builder, so that a gap is reported as such
    // and not as a wrong address later.
    ASSERT_TRUE(sections.Missing().empty());
    const auto market = Market(1033, 1033);
    TCpuImageBuilder::Options options;
    options.programVersion = "03.83.00";
    // Captures by reference and hands on market.get(), so market must outlive the run. Each call
    // makes a new object and passes its ownership to the caller; onProgress is moved in, not
    // copied.
    options.makeCommonData = [&](const std::string& uiVersion, std::function<bool()> onProgress) {
        return std::make_unique<core::T_UICommonData>(
            core::UICommonSettings{
                .projectName = "PLANT", .marketplace = market.get(), .primaryLGID = 1033, .loid = 1},
            uiVersion, std::move(onProgress));
    };
    TBuilderSet builders;
    builders.Add(BuilderRole::CpuImages, std::make_shared<TCpuImageBuilder>(sections, options));
    // The list has one item, for cabinet 1 and slot 1, yet the loop below expects a file for
    // cabinet 2 as well: both images have to come from this single item.
    TConversionRun run(MakeWorkList({{1, 1, 5}}, 0), builders);
    run.Execute();
    ASSERT_EQ(run.Display().status, kConversionComplete);

    for (int cabinet : {1, 2}) {
        SCOPED_TRACE(cabinet);
        const Bytes image =
            fs::ReadFileBytes(installation_->Work() / ("Cab" + std::to_string(cabinet) + ".bin"));
        // Guards the header reads that follow. The highest field read is the four-byte address at
        // 150, which ends at byte 153.
        ASSERT_GT(image.size(), 156u);
        EXPECT_EQ(U16At(image, 108), 0x8306);  // the CPU database version of 03.50.00
        // Turns an address from the header into an offset in the image: a field holding
        // kSampleCodeBase + 200 gives 200. An address below the base wraps to a huge unsigned
        // number and so fails the size check too. The checks are EXPECT because a fatal assertion
        // can only be used in a function that returns void.
        auto at = [&](std::size_t field) {
            const std::uint32_t address = U32At(image, field);
            EXPECT_GE(address, kSampleCodeBase);
            EXPECT_LT(address - kSampleCodeBase, image.size()) << "header field " << field;
            return static_cast<std::size_t>(address - kSampleCodeBase);
        };
        // The header's addresses follow the sections' order.
        const std::vector<std::size_t> order = {40, 44, 48, 52, 56, 60, 64, 68, 86, 92, 96, 104, 150};
        // Starts at 1 because each field is compared with the one before it: 13 fields give 12
        // comparisons. Equal addresses are allowed, since a section that writes no bytes leaves
        // the next one at the same place.
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LE(at(order[i - 1]), at(order[i])) << "header fields " << order[i - 1] << ", " << order[i];

        // The physical configuration's strings lie between the labels and its port bytes, which are where
        // the header says.
        const std::size_t ports = at(44);
        // The six bytes mix project and cabinet values: 3 is the project's "Panel Panel Baud" and
        // 2 the "Rail Baud", then come a type and a baud for each port. The bauds 4 and 5 are
        // stored as they are, while the port types 9 and 12 come out as 6 and 1.
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(ports),
                        image.begin() + static_cast<std::ptrdiff_t>(ports + 6)),
                  (Bytes{3, 2, 6, 4, 1, 5}));
        const std::size_t cards = ports + 6;
        // Cards are 8 bytes each and indexed by module address, so card 2 starts 22 bytes after
        // the port bytes begin (6 + 2 * 8). A card holds the display's 16-bit value, the module's
        // 16-bit value and the 32-bit address of its string.
        auto card = [&](int address) { return cards + 8 * static_cast<std::size_t>(address); };
        // The upper half, 0x0014, is the 20 given to the Q-LCD and the lower half is the CPU's 1.
        EXPECT_EQ(U32At(image, card(0)), 0x00140001u);  // the CPU's card with its LCD, without a string
        EXPECT_EQ(U32At(image, card(0) + 4), 0u);
        // Each card's string address leads to its module's string.
        const std::size_t physical = U32At(image, card(1) + 4) - kSampleCodeBase;
        EXPECT_GT(physical, at(40));
        EXPECT_LT(physical, ports);
        if (cabinet == 1) {
            EXPECT_EQ(U16At(image, card(2)), 32);  // the display's value
            const std::size_t ops = U32At(image, card(2) + 4) - kSampleCodeBase;
            EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(ops),
                            image.begin() + static_cast<std::ptrdiff_t>(ops + 6)),
                      (Bytes{3, 0x01, 0x02, 0x03, 11, 0xA0}));
            EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(physical),
                            image.begin() + static_cast<std::ptrdiff_t>(physical + 4)),
                      (Bytes{0, 1, 0, 0}));
        } else {
            // The module's own value is the second half of the card, hence the + 2; the display's
            // value for card 2 is read at + 0 in the other branch.
            EXPECT_EQ(U16At(image, card(1) + 2), 257);
            EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(physical),
                            image.begin() + static_cast<std::ptrdiff_t>(physical + 3)),
                      (Bytes{25, 0x01, 1}));
        }

        // The user-interface configuration at the font address: its version and its linked structures.
        const std::size_t ui = at(86);
        // The structures are reached through stored addresses, so the block has to start on a
        // multiple of 4.
        EXPECT_EQ(ui % 4, 0u);
        EXPECT_EQ(U32At(image, ui + Field("Version")), 0x030000u);
        // Follow reads the address stored in a field and takes off the base, so its result can be
        // compared with ui: the main menu has to lie behind the root structure that points to it.
        const std::size_t menu = Follow(image, kSampleCodeBase, ui + Field("MainMenu"));
        EXPECT_GT(menu, ui);
        EXPECT_EQ(NameAt(image, Follow(image, kSampleCodeBase, ui + Field("Language1"))),
                  "English (United States)");
        EXPECT_EQ(
            TextsAt(image, kSampleCodeBase, Follow(image, kSampleCodeBase, ui + Field("TextStringTable1")))
                .size(),
            6u);
    }
}

// An access controller with a card reader and a keypad display, and a dialer, built in one run with the
// program's own module builders: every file lands in its module's folder.
TEST_F(CpuImageWholeTest, AccessControllerAndDialerFilesOfOneRun) {
    // The suite shares one installation: this project starts afresh.
    for (const char* table : {"PV_PROJ.DB", "CABINET.DB", "DOV.DB", "OBJECT.DB"})
        db::Query("TAV_WORK", std::string("DELETE FROM \"") + table + "\"").ExecSQL();
    AddWork("PV_PROJ.DB", {{"Project Name", "PLANT"},
                           {"Version Number", "01.00.00"},
                           {"Market Place Name", "US Market Local"},
                           {"Primary LGID", 1033},
                           {"Secondary LGID", 1033}});
    AddWork("CABINET.DB", {{"Cabinet Number", 1},
                           {"CCU Code Version", "03.50.00"},
                           {"KEL Code Version", "01.00.00"},
                           {"Vyro Code Version", "02.00.00"},
                           {"Plavex Code Version", "02.00.00"}});
    AddModule(1, 1, "Q-CPU", 0, 1, 4);
    AddModule(1, 6, "Q-KEL", 3, 2816);
    AddModule(1, 7, "Q-PARLON", 4, 2561);
    // DOV_SEQ_NO ties the rows together: 70 for the controller, its devices and their detail rows,
    // 80 for the dialer. Detail rows also carry the device index, 1 for the reader and 2 for the
    // keypad.
    AddWork(
        "KEL_3.DB",
        {{"CABINET_NO", 1}, {"SLOT_NO", 6}, {"DOV_SEQ_NO", 70}, {"COMM_CLASS_CD", 0}, {"BAUD_RATE_CD", 2}});
    const Row keys = {
        {"DEV_KEY_SIZE", 8}, {"DEV_MASTER_KEY", "00112233445566AA"}, {"DEV_WORKING_KEY", "FFEEDDCCBBAA9988"}};
    Row reader = {{"DOV_SEQ_NO", 70}, {"DEV_INDEX_NO", 1}, {"DEV_TYPE_CD", 4}, {"DEV_SERIAL_NO", "1000"}};
    Row keypad = {{"DOV_SEQ_NO", 70}, {"DEV_INDEX_NO", 2}, {"DEV_TYPE_CD", 6}, {"DEV_PARTITION_INDEX_NO", 1}};
    // The key columns are the same for both devices and are appended before the rows are written
    // below.
    reader.insert(reader.end(), keys.begin(), keys.end());
    keypad.insert(keypad.end(), keys.begin(), keys.end());
    AddWork("KEL_DEVICE.DB", reader);
    AddWork("KEL_DEVICE.DB", keypad);
    AddWork("KEL_VYRO_DTL.DB", {{"DOV_SEQ_NO", 70}, {"DEV_INDEX_NO", 1}, {"VYRO_ANTI_PASSBACK", 1}});
    AddWork("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", 70}, {"DEV_INDEX_NO", 2}, {"PLX_KEYPAD_LBL1", "Front"}});
    AddWork("MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 7}, {"DOV_SEQ_NO", 80}});
    AddWork("MC_RECEIVER.DB", {{"DOV_SEQ_NO", 80},
                               {"MC_RECVR_SEQ_NO", 1},
                               {"PHONE_NUM_1_STR", "5550100"},
                               {"MC_RECVR_PROTOCOL", 1}});

    const auto market = Market(1033, 1033);
    TKeypadDisplayDatabases::Options keypadOptions;
    // The image is built for the start address passed in, so it can't be prepared ahead of the
    // run. The lambda uses market by reference, which therefore has to live until Execute has
    // returned.
    keypadOptions.buildKui = [&](std::uint32_t start) {
        T_KUIStrm kui({.projectName = "PLANT",
                       .marketName = "US Market Local",
                       .marketID = 1,
                       .primaryLGID = 1033,
                       .loid = 1,
                       .primary = market->PrimaryLanguage()},
                      {});
        return kui.WriteImage(start);
    };
    TBuilderSet builders;
    builders.Add(BuilderRole::AccessController, std::make_shared<TKelBuilder>());
    builders.Add(BuilderRole::CardReaders, std::make_shared<TCardReaderBuilder>());
    builders.Add(BuilderRole::KeypadDisplays, std::make_shared<TKeypadDisplayBuilder>(keypadOptions));
    builders.Add(BuilderRole::Dialer, std::make_shared<TDialerBuilder>());
    // The items name slots 6 and 7 of cabinet 1. The reader and the keypad have no item of their
    // own: they're converted with their controller in slot 6, and the counts below check that each
    // was counted once.
    TConversionRun run(MakeWorkList({{1, 6, 0}, {1, 7, 1}}, 0), builders);
    run.Execute();
    ASSERT_EQ(run.Display().status, kConversionComplete);
    EXPECT_EQ(run.Display().converted[static_cast<int>(GridRow::CardReaders)], 1);
    EXPECT_EQ(run.Display().converted[static_cast<int>(GridRow::KeypadDisplays)], 1);
    EXPECT_EQ(run.Display().converted[static_cast<int>(GridRow::Dialers)], 1);

    // The folder name carries cabinet 01 and slot 06; the device files in it carry the device
    // index, c0100 for reader 1 and k0200 for keypad 2.
    const auto folder = installation_->Work() / "S0106";
    const Bytes kel = fs::ReadFileBytes(folder / "KEL.BIN");
    // The 16-bit word at offset 2 is the length of the whole file, itself included.
    EXPECT_EQ(U16At(kel, 2), kel.size());
    EXPECT_EQ(kel[70], 1);
    EXPECT_EQ(kel[72] & 0x80, 0x80);  // the reader's anti-passback
    // The serial number is entered as the text "1000" but stored as a 32-bit number.
    EXPECT_EQ(U32At(kel, 100), 1000u);
    EXPECT_EQ(fs::ReadFileBytes(folder / "c0100.BIN").size(), 178u);

    // The keypad's file: the market's keypad type file, then the image at the address the header gives.
    const Bytes k = fs::ReadFileBytes(folder / "k0200.BIN");
    // The path follows from the rows above: the market name selects USLOCAL and the CCU code
    // version 03.50.00 selects 03_50_00.
    const Bytes type = fs::ReadFileBytes(installation_->Root() / "GLOBAL" / "MARKET" / "USLOCAL" /
                                         "03_50_00" / "PLXTYPE.T2B");
    EXPECT_EQ(Bytes(k.begin() + 84, k.begin() + 84 + 128), Bytes(type.begin(), type.begin() + 128));
    const Bytes kui = fs::ReadFileBytes(KuiImagePath());
    // An empty image would make the comparison at the end of this block succeed without comparing
    // a byte.
    ASSERT_FALSE(kui.empty());
    // The address at 22 belongs to the type data at file offset 84, so taking off 84 gives the
    // address of the file's first byte. With 0x1054 there, base is 0x1000, and an address of
    // 0x1100 at 60 means offset 0x100.
    const std::uint32_t base = U32At(k, 22) - 84;
    const std::size_t a = U32At(k, 60) - base;
    // Alignment is a matter of the address, not of the offset in the file, so base is added back
    // before the check.
    EXPECT_EQ((base + a) % 4, 0u);
    EXPECT_EQ(Bytes(k.begin() + static_cast<std::ptrdiff_t>(a),
                    k.begin() + static_cast<std::ptrdiff_t>(a + kui.size())),
              kui);

    const auto dialer = installation_->Work() / "L01071";
    for (const char* f :
         {"MC_RECVR.TRN", "MC_CINFO.TRN", "MC_ACCT.TRN", "MC_COMP.TRN", "MC_KEYP.TRN", "MC_OPTN.TRN"})
        EXPECT_TRUE(std::filesystem::exists(dialer / f)) << f;
    // The phone number is kept as characters, so the byte is the digit '5' of "5550100" and not
    // the number 5.
    EXPECT_EQ(fs::ReadFileBytes(dialer / "MC_RECVR.TRN")[352 + 4], '5');
}

}  // namespace
}  // namespace qor::paneldb::test
