// The keypad-display files.
#include "paneldb/access/KeypadDisplayDatabase.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/BuildInfo.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/ObjectRows.h"
#include "core/ProgramException.h"
#include "core/ProjectData.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"
#include "core/TextOutsideCodePage.h"
#include "core/market/Languages.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/PanelDbInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/ByteOrder.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

constexpr const char* kKuiSource = "Plavex dB Conversion";
constexpr std::int32_t kKuiErrorNumber = 450;
constexpr std::size_t kType2BinBytes = 128;
constexpr std::size_t kDisplayLine = 21;
// Partition pseudo points are stored under cabinet 0, slot 0 and flag G, with this number as their
// DOV address.
constexpr std::int64_t kPartitionKind = 23;
// Offsets within a device's block of point addresses. The messages of these two points supply the
// display's text table.
constexpr std::int32_t kTextEntry15 = 15, kTextEntry16 = 16;
constexpr std::uint8_t kAlwaysDisplayStatus = 0x02, kAutoDisarmOnEntry = 0x01;

// Each condition that fails falls through to the default: no project, no primary language, or a
// language whose code page is 0.
std::int32_t PanelCodePage() {
    if (core::ProjectDataExists())
        if (const core::TLanguage* primary = core::ProjectData().Marketplace().PrimaryLanguage())
            if (primary->CodePageID != 0) return primary->CodePageID;
    return core::kDefaultCodePageID;
}

// A line of the display in the code page's bytes: as much of the text as its 21 bytes hold, cut between two
// characters, blanks after it. A character the code page cannot hold raises core::ETextOutsideCodePage
// naming `holder`.
std::string DisplayLine(std::string_view utf8, const core::TextHolder& holder) {
    std::string line = core::FittedTextInCodePage(
        utf8, kDisplayLine, helper::IconvCodePageName(static_cast<unsigned>(PanelCodePage())),
        [&] { return holder; });
    line.resize(kDisplayLine, ' ');
    return line;
}

// A matrix field's bytes in reverse order, `size` of them (missing bytes zero).
std::vector<std::uint8_t> Reversed(const db::Bytes& matrix, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    // Three bytes AA BB CC put into a size of 8 become 00 00 00 00 00 CC BB AA: the first byte
    // always goes last. Bytes of the matrix beyond the size are dropped.
    for (std::size_t i = 0; i < size && i < matrix.size(); ++i) bytes[size - 1 - i] = matrix[i];
    return bytes;
}

// An id without a row gives empty bytes, which Reversed turns into an all-zero matrix, so an unset
// routing is no error. Table and field names go into the statement as they are and the id alone is
// bound; the callers pass fixed names.
db::Bytes MatrixOf(db::Session& session, const char* table, const char* idField, const char* matrixField,
                   std::int64_t id) {
    db::Query q(
        "TAV_WORK",
        std::string("SELECT \"") + matrixField + "\" FROM \"" + table + "\" WHERE \"" + idField + "\" = ?1",
        session);
    q.SetParam(1, id);
    q.Open();
    return q.Eof() ? db::Bytes{} : q.Fields(0).AsBytes();
}

// The tone lists laid end to end. The lengths are kept beside them because the settings block
// needs the start address of every list, which BuildPlxDatabases finds by adding them up.
struct TToneLists {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> lengths;  // per list, in file order
};

// Collects the steps per tone, then writes one list for each tone of kKeypadToneOrder. A step
// takes four bytes, timer and duration, and a closing pair of words ends the list, so two steps
// make 12 bytes.
TToneLists ReadToneLists(db::Session& session) {
    std::map<std::int64_t, std::vector<std::pair<std::uint16_t, std::uint16_t>>> steps;
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"tone\", \"timer\", \"duration\" FROM \"KEL_PLX_TONES.DB\" ORDER BY \"tone\", \"step\"",
            session);
        q.Open();
        // The rows arrive sorted by step, so appending keeps the order in which a tone's steps are
        // played out in the list.
        for (q.First(); !q.Eof(); q.Next())
            steps[q.Fields(0).AsInteger()].emplace_back(LowWord(q.Fields(1).AsInteger()),
                                                        LowWord(q.Fields(2).AsInteger()));
    }
    std::map<std::int64_t, std::int64_t> toneTypes;
    {
        db::Query q("TAV_GLOBAL", "SELECT \"Tone ID\", \"Tone Type\" FROM \"Plavex_TONE_INFO.DB\"", session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) toneTypes[q.Fields(0).AsInteger()] = q.Fields(1).AsInteger();
    }
    TToneLists lists;
    for (int tone : kKeypadToneOrder) {
        const std::size_t before = lists.bytes.size();
        // A tone without steps gets an empty entry from the map and a list of just the four
        // closing bytes. It still needs that list, since the addresses in the settings block go by
        // position.
        for (const auto& [timer, duration] : steps[tone]) {
            helper::AppendU16BE(lists.bytes, timer);
            helper::AppendU16BE(lists.bytes, duration);
        }
        helper::AppendU16BE(lists.bytes, 0);
        // The second closing word depends on the tone's type: 0 for type 0 or for a tone without a
        // type row, FFFF for any other type.
        helper::AppendU16BE(lists.bytes, toneTypes[tone] == 0 ? 0 : 0xFFFF);
        lists.lengths.push_back(static_cast<std::uint32_t>(lists.bytes.size() - before));
    }
    return lists;
}

// The two-line messages of the partition pseudo points, one entry per address 1 .. the last.
std::vector<std::uint8_t> ReadMessageEntries(db::Session& session) {
    std::vector<std::uint8_t> entries;
    db::Query q("TAV_WORK",
                "SELECT " + ofield::kDeviceAddress + ", " + ofield::kMessage + ", " + ofield::kLabelText +
                    " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = 0 AND " +
                    ofield::kSlotPosition + " = 0 AND " + ofield::kFunctionFlag + " = ?1 AND " +
                    ofield::kDovAddress + " = ?2 ORDER BY " + ofield::kDeviceAddress,
                session);
    db::BindValues(q, {"G", kPartitionKind});
    q.Open();
    helper::MsgStringList message;
    for (q.First(); !q.Eof(); q.Next()) {
        const std::int64_t address = q.Fields(0).AsInteger();
        // Addresses below 1 have no entry. Skipping them also keeps the unsigned offset computed
        // from address - 1 from wrapping.
        if (address < 1) continue;
        if (address > kKeypadMessageEntries)
            throw std::runtime_error(
                "The partition " + std::to_string(address) +
                " has no room in the keypad displays' messages, which hold partitions 1 to " +
                std::to_string(kKeypadMessageEntries) + ".");
        // An entry's place comes from its address, not from its row, so a gap keeps its room: with
        // partitions 1 and 3, entry 2 is all zeros.
        const auto at = static_cast<std::size_t>(address - 1) * kKeypadMessageEntrySize;
        // Relies on the ascending address order of the query. With a lower address after a higher
        // one, the resize would cut off entries already written.
        entries.resize(at + kKeypadMessageEntrySize, 0);
        helper::LoadQTavMsgStringList(message, q.Fields(1).AsBytes());
        std::string line1, line2;
        helper::FormatLocationText(line1, line2, message[helper::kLocationTextEntry]);
        const core::TextHolder holder{
            helper::MessageEntryName(helper::kLocationTextEntry),
            "the message of " + core::ObjectOwner(0, 0, address, q.Fields(2).AsString())};
        // Two fixed bytes lead a filled entry and the two lines of 21 bytes follow, 44 bytes in
        // all, which the entry size has to hold. An entry left out by a gap has zeros here too.
        entries[at] = 0x10;
        entries[at + 1] = 0x2A;
        const std::string lines = DisplayLine(line1, holder) + DisplayLine(line2, holder);
        std::copy(lines.begin(), lines.end(), entries.begin() + static_cast<std::ptrdiff_t>(at + 2));
    }
    return entries;
}

}  // namespace

// Fills the block from two sources: bytes 0 to 127 come from the market's keypad type file, and
// the bytes from 128 on from the market definition loaded for the project.
TKeypadMarketBlock ReadKeypadMarketBlock(db::Session&) {
    TKeypadMarketBlock block;
    auto definition = core::TMarketPlaceDefinition::CreateDefault();
    definition->LoadForProject();
    // Without the market's keypad type file the first 128 bytes stay zero.
    if (!definition->PlavexType2BinFile().empty() && !definition->MarketDirectory().empty()) {
        const std::filesystem::path file =
            fs::ResolveNoCase(definition->MarketDirectory(), definition->PlavexType2BinFile() + ".T2B");
        std::error_code ec;
        // With the error code overload, a file that cannot be examined counts as absent instead of
        // raising.
        if (std::filesystem::is_regular_file(file, ec)) {
            const std::vector<std::uint8_t> bytes = fs::ReadFileBytes(file);
            // A longer file is cut at 128 bytes, so it cannot run into the fields set below; a
            // shorter one leaves the rest of its area as it was.
            std::copy_n(bytes.begin(), std::min(bytes.size(), kType2BinBytes), block.bytes.begin());
        }
    }
    block.bytes[128] = LowByte(definition->GetDateFormat());
    std::uint8_t flagsA = 0, flagsB = 0;
    // Flag n becomes bit n: flags 0 and 3 alone give 09 hex. The second byte has four flags, so
    // its upper half stays zero.
    for (int bit = 0; bit < 8; ++bit)
        if (definition->GetPanelFlagA(bit)) flagsA = static_cast<std::uint8_t>(flagsA | (1 << bit));
    for (int bit = 0; bit < 4; ++bit)
        if (definition->GetPanelFlagB(bit)) flagsB = static_cast<std::uint8_t>(flagsB | (1 << bit));
    block.bytes[130] = flagsA;
    block.bytes[131] = flagsB;
    block.bytes[132] = definition->Image()[core::TMarketPlaceDefinition::kImageSize - 1];
    return block;
}

TKeypadDisplayDatabases::TKeypadDisplayDatabases(db::Session& session, Options options)
    : session_(session), options_(std::move(options)) {}

// Drops the text table kept between calls. BuildPlxDatabases recognizes it by the module's
// sequence number alone, so without this call a second run over the same module would write the
// texts of the first run, even if the messages had changed.
void TKeypadDisplayDatabases::PreparePlxBuild() {
    texts_.reset();
    textsOf_ = -1;
}

// Writes one file per keypad display of the module. Tones, messages, market block and keypad image
// are prepared once, while header and settings are made anew for each row. A file consists of
// header, market block, settings, tones, messages, fill bytes, keypad image and texts, and the
// addresses in it are offsets into that sequence plus the base address. A display that fails
// raises, and the files written before it stay.
std::vector<std::filesystem::path> TKeypadDisplayDatabases::BuildPlxDatabases(
    std::int64_t dovSeqNo, bool firstBuild, const std::function<void()>& written) {
    std::vector<std::filesystem::path> files;
    const auto base = static_cast<std::uint32_t>(
        core::GetMVersionNumber(1, "TAV_WORK", "Plavex", "Base Address", core::moduletype::kKeypadFamily));
    const std::int64_t dbVersion =
        core::GetMVersionNumber(1, "TAV_WORK", "Plavex", "Recommended", core::moduletype::kKeypadFamily);
    // When this holds, the device's key size and keys are not read and their header fields stay
    // zero.
    const bool keysElsewhere = core::GetMVersionNumber(1, "TAV_WORK", "Plavex", "Matrix Offset",
                                                       core::moduletype::kKeypadFamily) == 2;

    const TToneLists tones = ReadToneLists(session_);
    const std::vector<std::uint8_t> messages = ReadMessageEntries(session_);
    // A caller can supply the market block itself; otherwise it is read from the market's data.
    const TKeypadMarketBlock market =
        options_.marketBlock ? options_.marketBlock() : ReadKeypadMarketBlock(session_);
    const auto t = static_cast<std::uint32_t>(tones.bytes.size() & 0xFFFF);
    // Here c is the offset just behind the messages, a the same offset after the fill bytes, where
    // the keypad image starts.
    const std::uint32_t c =
        static_cast<std::uint32_t>(kKeypadFixedPart) + t + static_cast<std::uint32_t>(messages.size());
    // Brings the address of the keypad image to a multiple of 4. If base + c leaves a remainder of
    // 2, two bytes are added; if it leaves none, the outer remainder turns 4 into 0.
    const std::uint32_t fill = (4 - (base + c) % 4) % 4;
    const std::uint32_t a = c + fill;

    // The keypad image, shared by every keypad display of the run.
    const std::filesystem::path kuiPath = KuiImagePath(session_);
    // The image is built for the address base + a. It can serve other modules because tones and
    // messages do not depend on the module, so the address stays the same as long as those tables
    // and the base address do.
    if (firstBuild || !std::filesystem::exists(kuiPath)) {
        const bool built = options_.buildKui ? options_.buildKui(base + a)
                                             : BuildKuiImage(base + a, options_.kuiProgress, session_);
        // A build that reports false ends the call without an error: the list is empty and no
        // display file has been touched.
        if (!built) return files;
    }
    std::vector<std::uint8_t> kui;
    // An absent file leaves the vector empty, so it ends in the same error as an empty file.
    if (std::filesystem::exists(KuiImagePath(session_))) kui = fs::ReadFileBytes(KuiImagePath(session_));
    if (kui.empty())
        throw core::EGeneralTavError(kKuiMissing, kKuiSource, kKuiErrorNumber,
                                     core::EGeneralTavError::kLogAndShow);
    // The text table follows the keypad image, so it starts at offset a + k.
    const auto k = static_cast<std::uint32_t>(kui.size());

    const std::string program = options_.programVersion.empty()
                                    ? core::NormalizeVersionText(core::kFileVersion)
                                    : options_.programVersion;
    const std::string projectVersion = ProjectVersionText(session_);
    std::int64_t cabinetCount = 0, swInhibit = 0;
    {
        db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
        q.Open();
        cabinetCount = q.Fields(0).AsInteger();
        db::Table project("TAV_WORK", "PV_PROJ.DB", session_);
        // The value stays 0 if the table, its first row or the field is not there.
        if (project.OpenReadOnlyIfExists()) {
            project.First();
            if (!project.Eof())
                if (db::Field* f = project.FindField("SW Inhibit")) swInhibit = f->AsInteger();
        }
    }
    core::TMsgAnnunciationGroupToRouteTranslate annunciation("TAV_WORK", session_);

    std::int32_t cabinet = 0, slot = 0;
    {
        db::Query q("TAV_WORK",
                    "SELECT \"CABINET_NO\", \"SLOT_NO\" FROM \"KEL_3.DB\" WHERE \"DOV_SEQ_NO\" = ?1",
                    session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        // Cabinet and slot determine the folder, the texts and the header, so nothing can be
        // written without this row. The two lookups after it are optional and fall back to 0.
        if (q.Eof())
            throw std::runtime_error("The keypad displays' access-control module is not configured.");
        cabinet = static_cast<std::int32_t>(q.Fields(0).AsInteger());
        slot = static_cast<std::int32_t>(q.Fields(1).AsInteger());
    }
    std::int64_t dovAddress = 0, drillIndex = 0;
    {
        db::Query q("TAV_WORK",
                    "SELECT " + dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                        " = ?1 AND " + dovfield::kSlotPosition +
                        " = ?2 "
                        "AND " +
                        dovfield::kFunctionFlag + " = ?3",
                    session_);
        db::BindValues(q, {cabinet, slot, "L"});
        q.Open();
        if (!q.Eof()) dovAddress = q.Fields(0).AsInteger();
        db::Query d("TAV_WORK",
                    "SELECT " + cabinetfield::kNetDrillIndex + " FROM \"CABINET.DB\" WHERE " +
                        cabinetfield::kCabinetNumber + " = ?1",
                    session_);
        d.SetParam(1, cabinet);
        d.Open();
        if (!d.Eof()) drillIndex = d.Fields(0).AsInteger();
    }

    db::Query rows("TAV_WORK",
                   "SELECT * FROM \"KEL_PLX_DTL.DB\" WHERE \"DOV_SEQ_NO\" = ?1 ORDER BY \"DEV_INDEX_NO\"",
                   session_);
    rows.SetParam(1, dovSeqNo);
    rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const auto index = static_cast<std::int32_t>(rows.FieldByName("DEV_INDEX_NO").AsInteger());

        // The texts of the module's first keypad display serve every keypad display of the module.
        if (!texts_ || textsOf_ != dovSeqNo) {
            texts_ = std::make_unique<core::T_TextStringTable>();
            textsOf_ = dovSeqNo;
            db::Table objects("TAV_WORK", "OBJECT.DB", session_);
            objects.SetReadOnly(true);
            // A device's points start at its index times kDevicePointBlock. The range takes in the
            // two addresses at offsets 15 and 16, and the filter then keeps the module's own
            // points among them.
            objects.SetRange(
                {db::Value(cabinet), db::Value(slot), db::Value(index * kDevicePointBlock + kTextEntry15)},
                {db::Value(cabinet), db::Value(slot), db::Value(index * kDevicePointBlock + kTextEntry16)});
            objects.SetFilter("[" + std::string(ofield::kFunctionFlag) + "] = 'L'");
            objects.SetFiltered(true);
            objects.Open();
            objects.First();
            texts_->AddTableTexts(objects, ofield::kMessage, core::kLocationTextsTag, PanelCodePage());
        }

        std::int64_t partition = 0, keySize = 0;
        std::array<std::uint8_t, 8> master{}, working{};
        {
            db::Query d("TAV_WORK",
                        "SELECT * FROM \"KEL_DEVICE.DB\" WHERE \"DOV_SEQ_NO\" = ?1 AND \"DEV_INDEX_NO\" = ?2",
                        session_);
            db::BindValues(d, {dovSeqNo, index});
            d.Open();
            // Without a device row, partition, key size and keys stay zero, and the header is
            // written with them.
            if (!d.Eof()) {
                partition = d.FieldByName("DEV_PARTITION_INDEX_NO").AsInteger();
                if (!keysElsewhere) {
                    keySize = d.FieldByName("DEV_KEY_SIZE").AsInteger();
                    master = ParseKeyText(d.FieldByName("DEV_MASTER_KEY").AsString(), "DEV_MASTER_KEY");
                    working = ParseKeyText(d.FieldByName("DEV_WORKING_KEY").AsString(), "DEV_WORKING_KEY");
                }
            }
        }

        // Settings block.
        std::vector<std::uint8_t> s(kKeypadSettingsSize, 0);
        s[0] = LowByte(rows.FieldByName("PLX_DEBOUNCE_TIME").AsInteger());
        s[1] = LowByte(rows.FieldByName("PLX_LOGIN_RETRIES").AsInteger());
        helper::PutU16BE(s, 2, LowWord(rows.FieldByName("PLX_USER_TIMEOUT_PERIOD").AsInteger()));
        helper::PutU16BE(s, 4, LowWord(rows.FieldByName("PLX_USER_LOGIN_PERIOD").AsInteger()));
        helper::PutU16BE(s, 6, LowWord(rows.FieldByName("PLX_USER_LOCKOUT_PERIOD").AsInteger()));
        // Named as the access controller's window names them.
        const std::string keypad = core::KeypadDisplayOwner(cabinet, slot, index * kDevicePointBlock);
        const std::string label1 =
            DisplayLine(rows.FieldByName("PLX_KEYPAD_LBL1").AsString(), {"Label 1", keypad});
        const std::string label2 =
            DisplayLine(rows.FieldByName("PLX_KEYPAD_LBL2").AsString(), {"Label 2", keypad});
        // Each label is exactly 21 bytes: the first fills bytes 8 to 28, the second 29 to 49,
        // right before the reminder time at 50.
        std::copy(label1.begin(), label1.end(), s.begin() + 8);
        std::copy(label2.begin(), label2.end(), s.begin() + 29);
        helper::PutU32BE(s, 50,
                         static_cast<std::uint32_t>(rows.FieldByName("PLX_ANNUN_REMINDER_TIME").AsInteger()));
        helper::PutU16BE(s, 54, LowWord(rows.FieldByName("PLX_BELL_INSTRUCTION_NUM").AsInteger()));
        // The tone lists follow the settings block, so kKeypadFixedPart has to equal the sizes of
        // header, market block and settings together. Lists of 12 and 4 bytes starting at address
        // X give X, X + 12 and X + 16.
        std::uint32_t toneAddress = base + static_cast<std::uint32_t>(kKeypadFixedPart);
        for (std::size_t i = 0; i < tones.lengths.size(); ++i) {
            // The addresses run from byte 56 up to the priority mask at 112, which leaves room for
            // 14 lists. A longer kKeypadToneOrder would run into the mask.
            helper::PutU32BE(s, 56 + 4 * i, toneAddress);
            toneAddress += tones.lengths[i];
        }
        s[112] = LowByte(rows.FieldByName("PLX_ROUTE_PRIORITY_MASK").AsInteger());
        // Places one 8-byte routing matrix, last byte first. The four calls below fill bytes 114
        // to 145 without a gap.
        auto putRouting = [&](std::size_t at, std::int64_t id) {
            const auto bytes =
                Reversed(MatrixOf(session_, "ROUTING.DB", "Routing ID", "Routing Matrix", id), 8);
            std::copy(bytes.begin(), bytes.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
        };
        putRouting(114, rows.FieldByName("PLX_RESET_ROUTING").AsInteger());
        putRouting(122, rows.FieldByName("PLX_PANEL_SILENCE_ROUTING").AsInteger());
        putRouting(130, rows.FieldByName("PLX_ALARM_SILENCE_ROUTING").AsInteger());
        // This matrix belongs to the cabinet rather than to the display, so it is the same in all
        // files of the module.
        putRouting(138, drillIndex);
        {
            db::Table routing("TAV_WORK", "ROUTING.DB", session_);
            const auto panel = core::ReadNetworkRoutingMatrix(
                routing, static_cast<std::int32_t>(rows.FieldByName("PLX_PANEL_ROUTING").AsInteger()));
            std::copy(panel.begin(), panel.end(), s.begin() + 146);
            // The lowest bit of the first byte is set whatever the stored matrix says, and it has
            // to be set after the copy, which would overwrite it.
            s[146] |= 0x01;
        }
        const auto partitions =
            Reversed(MatrixOf(session_, "PART_ROUTING.DB", "PRouting ID", "PRouting Matrix",
                              rows.FieldByName("PLX_PROUTING").AsInteger()),
                     32);
        // The 32 bytes end at 187, right before the annunciation mask.
        std::copy(partitions.begin(), partitions.end(), s.begin() + 156);
        const auto mask = annunciation.GetGroupRouteMask(
            static_cast<int>(rows.FieldByName("AnnunciationGroupID").AsInteger()));
        std::copy(mask.begin(), mask.end(), s.begin() + 188);

        // Header.
        std::vector<std::uint8_t> h(kKeypadHeaderSize, 0);
        helper::PutU32BE(h, 6, helper::VerToBCD(helper::VersionFormat(program, 1, 3), 6));
        helper::PutU32BE(h, 10, ProjectVersionBcd(projectVersion));
        helper::PutU32BE(h, 18, BuildDateBcd(BuildNow(options_.clock).date));
        helper::PutU32BE(h, 22, base + static_cast<std::uint32_t>(kKeypadHeaderSize));
        helper::PutU32BE(h, 26,
                         base + static_cast<std::uint32_t>(kKeypadHeaderSize + kKeypadMarketBlockSize));
        // The address of the messages, which follow the tone lists.
        helper::PutU32BE(h, 30, base + static_cast<std::uint32_t>(kKeypadFixedPart) + t);
        h[34] = LowByte(cabinet);
        h[35] = LowByte(dovAddress);
        // The address of the device's first point: its index times the size of a device's block of
        // addresses.
        helper::PutU16BE(h, 36, LowWord(index * kDevicePointBlock));
        h[38] = LowByte(cabinetCount);
        // The two display options are written just for a device that has a partition; with
        // partition 0 the byte stays zero whatever the row says.
        if (partition != 0) {
            if (rows.FieldByName("AlwaysDisplayStatus").AsBoolean()) h[39] |= kAlwaysDisplayStatus;
            if (rows.FieldByName("AutoDisarmOnEntry").AsBoolean()) h[39] |= kAutoDisarmOnEntry;
        }
        h[40] = LowByte(partition);
        h[41] = LowByte(keySize);
        std::copy(master.begin(), master.end(), h.begin() + 42);
        std::copy(working.begin(), working.end(), h.begin() + 50);
        helper::PutU16BE(h, 58, LowWord(dbVersion));
        // The keypad image's address, then that of the texts behind it. Both hold just as long as
        // the parts are put into the stream below in the order used to compute a and k.
        helper::PutU32BE(h, 60, base + a);
        helper::PutU32BE(h, 64, base + a + k);
        helper::PutU16BE(h, 68, LowWord(swInhibit));

        std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
        auto put = [&](const std::vector<std::uint8_t>& bytes) {
            stream.write(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<std::streamsize>(bytes.size()));
        };
        put(h);
        put(market.bytes);
        put(s);
        put(tones.bytes);
        put(messages);
        put(std::vector<std::uint8_t>(fill, 0));
        put(kui);
        // The table is told its own offset in the file and the base address. At this point a + k
        // bytes are in the stream, so the offset matches the place where the texts are written.
        texts_->WriteToStream(static_cast<std::int64_t>(a + k), base, stream);
        const std::string whole = stream.str();
        std::vector<std::uint8_t> file(whole.begin(), whole.end());
        // The length has to go in before the checksum, which covers everything from byte 2 on and
        // thus the length field as well.
        helper::PutU32BE(file, 2, static_cast<std::uint32_t>(file.size()));
        helper::PutU16BE(file, 0, ByteChecksum(file, 2));

        const std::filesystem::path folder = PrepareAccessModuleFolder(cabinet, slot, session_);
        const std::filesystem::path path = fs::ResolveNoCase(folder, KeypadDisplayFileName(index));
        WriteModuleFile(path, file);
        files.push_back(path);
        // Called after each file is in place, so a caller can follow the progress display by
        // display.
        if (written) written();
    }
    return files;
}

}  // namespace qor::paneldb
