// The card-reader files.
#include "paneldb/access/CardReaderDatabase.h"

#include <stdexcept>
#include <utility>

#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "paneldb/PanelDbInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/ByteOrder.h"

namespace qor::paneldb {

namespace {

// Builds the binary file of each card reader of an access-control module from several project
// tables and writes it into the module's folder. Build lists the module's readers, and MakeImage
// lays out one reader's bytes at fixed offsets, starting from zeros, so a missing detail row
// leaves its fields zero. LoopSupervision and LoopFlags turn a loop's settings into the codes
// stored there. The length and then the checksum go in last, once the other bytes are final.
constexpr std::size_t kRecordSize = 158;
// These 20 bytes follow the 158 bytes of the record and end exactly at the file size of 178; a
// longer mask would be copied past the end of the buffer.
constexpr std::uint8_t kEventMask[20] = {0xFF, 0xFF, 0xF3, 0xF0, 0x07, 0xFF, 0xDF, 0xDB, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x00};
constexpr std::int64_t kSupervisedLoopType = 206;
// The bit has the reverse sense of the setting: it is set when the loop is not sent to the panel.
constexpr std::uint16_t kNotSentToPanel = 0x0100;
// The order of both lists fixes where each index lands in the file, two bytes apiece, so a name
// may not be moved or inserted without shifting those after it.
constexpr const char* kGrantLists[] = {"ACC_GRANT_CL_INDEX_NO", "ACC_GRANT_IRR_INDEX_NO",
                                       "ACC_GRANT_ANTI_INDEX_NO", "ACC_GRANT_MUSTER_INDEX_NO"};
constexpr const char* kDenyLists[] = {
    "ACC_DENY_CL_INDEX_NO",      "ACC_DENY_DISABLE_INDEX_NO", "ACC_DENY_NOT_ACT_INDEX_NO",
    "ACC_DENY_OUT2_INDEX_NO",    "ACC_DENY_OUT1_INDEX_NO",    "ACC_DENY_ARMED_INDEX_NO",
    "ACC_DENY_PIN_ENT_INDEX_NO", "ACC_DENY_PIN_INV_INDEX_NO", "ACC_DENY_2MAN_INDEX_NO",
    "ACC_DENY_ANTI_INDEX_NO",    "ACC_DENY_ESCORT_INDEX_NO"};

// One row of a per-reader table by (DOV_SEQ_NO, DEV_INDEX_NO); Eof when the reader has none.
void OpenReaderRow(db::Query& q, std::int64_t dovSeqNo, std::int32_t deviceIndex) {
    // The binding order must match ?1 and ?2 in ReaderRowSql.
    db::BindValues(q, {dovSeqNo, deviceIndex});
    q.Open();
}

std::string ReaderRowSql(const char* table) {
    // A table name cannot be a bound parameter, so it is joined into the text; the callers pass
    // literals.
    return std::string("SELECT * FROM \"") + table + "\" WHERE \"DOV_SEQ_NO\" = ?1 AND \"DEV_INDEX_NO\" = ?2";
}

}  // namespace

// The personality picks the pair of codes, and the supervised loop type picks the variant.
// Personality 3 with loop type 200 gives 0x80, 0x82 and a stored personality of 1; with type 206
// it gives 0x1F, 0x12 and 1, the same as personality 1. An unknown personality leaves both codes
// zero.
TLoopSupervision LoopSupervision(std::int64_t personality, std::int64_t loopType) {
    const bool supervised = loopType == kSupervisedLoopType;
    TLoopSupervision s;
    switch (personality) {
        case 0:
            s = supervised ? TLoopSupervision{0x1F, 0x1F, 0} : TLoopSupervision{0x80, 0x80, 0};
            break;
        case 1:
        case 3:
            s = supervised ? TLoopSupervision{0x1F, 0x12, 0}
                           : TLoopSupervision{0x80, LowByte(personality == 1 ? 0x81 : 0x82), 0};
            break;
        case 2:
        case 4:
            s = supervised ? TLoopSupervision{0x1F, 0x13, 0}
                           : TLoopSupervision{0x80, LowByte(personality == 2 ? 0x81 : 0x82), 0};
            break;
        default:
            break;
    }
    // Set after the switch, because each case replaces the whole struct. Personalities 3 and 4 are
    // stored as 1 and 2; any other keeps its low byte.
    s.personality = LowByte(personality == 3 ? 1 : personality == 4 ? 2 : personality);
    return s;
}

std::uint16_t LoopFlags(std::int64_t loopType, std::int64_t applicationType, bool sendToPanel) {
    struct Flags {
        std::int64_t type, application;
        std::uint16_t flags;
    };
    static constexpr Flags kFlags[] = {
        {200, 0, 0x10C0}, {200, 1, 0x1000},  {200, 13, 0x10C1}, {201, 1, 0x0400}, {201, 4, 0x0C20},
        {201, 5, 0x0C30}, {202, 1, 0x4400},  {203, 1, 0x4400},  {205, 1, 0x4400}, {203, 2, 0x40C1},
        {204, 1, 0x4400}, {204, 12, 0x4802}, {206, 6, 0x4808},  {206, 7, 0x4818}, {206, 8, 0x0818},
        {206, 9, 0x8818}, {206, 10, 0x480C}, {206, 11, 0x481C}, {206, 12, 0x4802}};
    std::uint16_t flags = 0;
    // The scan does not stop at a match, so if a pair were listed twice the later entry would win.
    // A pair that is not listed keeps 0.
    for (const Flags& f : kFlags)
        if (f.type == loopType && f.application == applicationType) flags = f.flags;
    // Type 200 with application 0 gives 0x10C0 when sent to the panel and 0x11C0 when not. An
    // unlisted pair gives 0 or 0x0100.
    return sendToPanel ? static_cast<std::uint16_t>(flags & ~kNotSentToPanel)
                       : static_cast<std::uint16_t>(flags | kNotSentToPanel);
}

// Only the module's own row is required and raises an error when absent; each reader table is
// optional. The steps write to separate offsets, except that the event flags at 52 and 53 depend
// on byte 54 and the checksum on everything before it.
std::vector<std::uint8_t> TCardReaderDatabases::MakeImage(std::int64_t dovSeqNo, std::int32_t deviceIndex) {
    std::int32_t cabinet = 0;
    {
        db::Query q("TAV_WORK", "SELECT \"CABINET_NO\" FROM \"KEL_3.DB\" WHERE \"DOV_SEQ_NO\" = ?1",
                    session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        if (q.Eof()) throw std::runtime_error("The card reader's access-control module is not configured.");
        cabinet = static_cast<std::int32_t>(q.Fields(0).AsInteger());
    }
    const std::int64_t dbVersion = core::GetMVersionNumber(cabinet, "TAV_WORK", "Vyro", "Recommended",
                                                           core::moduletype::kCardReaderFamily);
    const std::int64_t matrixOffset = core::GetMVersionNumber(cabinet, "TAV_WORK", "Vyro", "Matrix Offset",
                                                              core::moduletype::kCardReaderFamily);

    std::vector<std::uint8_t> r(kCardReaderFileSize, 0);
    // The version is not stored as one plain big-endian number: its low word comes first, then
    // bits 16 to 23, then bits 24 to 31. 0x01020304 becomes 03 04 02 01.
    helper::PutU16BE(r, 4, LowWord(dbVersion));
    r[6] = LowByte(dbVersion >> 16);
    r[7] = LowByte(dbVersion >> 24);

    {
        db::Query q("TAV_WORK", ReaderRowSql("KEL_DEVICE.DB"), session_);
        OpenReaderRow(q, dovSeqNo, deviceIndex);
        if (!q.Eof()) {
            helper::PutU16BE(r, 22, LowWord(q.FieldByName("DEV_PARTITION_INDEX_NO").AsInteger()));
            // With this matrix offset the key columns are not even parsed, so their contents
            // cannot stop the build.
            if (matrixOffset != kKeysElsewhereMatrixOffset) {
                r[127] = LowByte(q.FieldByName("DEV_KEY_SIZE").AsInteger());
                const auto master =
                    ParseKeyText(q.FieldByName("DEV_MASTER_KEY").AsString(), "DEV_MASTER_KEY");
                const auto working =
                    ParseKeyText(q.FieldByName("DEV_WORKING_KEY").AsString(), "DEV_WORKING_KEY");
                // The master key's field runs from byte 128 to 135, and the working key begins at
                // 136.
                std::copy(master.begin(), master.end(), r.begin() + 128);
                std::copy(working.begin(), working.end(), r.begin() + 136);
            }
        }
    }
    // Set for every reader, whether or not it has detail rows.
    r[59] = 1;

    {
        db::Query q("TAV_WORK", ReaderRowSql("KEL_VYRO_DTL.DB"), session_);
        OpenReaderRow(q, dovSeqNo, deviceIndex);
        if (!q.Eof()) {
            const std::int64_t mode = q.FieldByName("VYRO_ANTI_PASSBACK").AsInteger();
            // Byte 54 is set for modes 1 to 3, while 55 marks mode 1 and 56 marks mode 2, so mode
            // 3 sets 54 alone. The time is stored in mode 2 only.
            if (mode == 2) r[30] = LowByte(q.FieldByName("VYRO_ANTI_PASSBACK_TIME").AsInteger());
            if (mode >= 1 && mode <= 3) r[54] = 1;
            if (mode == 1) r[55] = 1;
            if (mode == 2) r[56] = 1;
            r[37] = LowByte(q.FieldByName("VYRO_DELAYED_EGRESS_SECS").AsInteger());
            r[51] = q.FieldByName("VYRO_LOCK_TYPE").AsInteger() == 1 ? 1 : 0;
            const bool twoMan = q.FieldByName("VYRO_2_MAN_RULE").AsBoolean();
            const bool musterStation = q.FieldByName("VYRO_MUSTER_STATION").AsBoolean();
            r[57] = twoMan ? 1 : 0;
            r[60] = musterStation ? 1 : 0;
            // Any of these features forces both event flags on; otherwise the gateway options
            // decide. Byte 54 must already be set here, since it stands for anti-passback.
            if (musterStation || q.FieldByName("VYRO_MUSTER").AsBoolean() || twoMan || r[54] != 0) {
                r[52] = r[53] = 1;
            } else {
                const TGatewayEventOptions gateway = ReadGatewayEventOptions(session_);
                r[52] = gateway.sendNormal ? 1 : 0;
                r[53] = gateway.sendAbnormal ? 1 : 0;
            }
            r[126] = LowByte(q.FieldByName("VYRO_KEYPAD_LINK_ADDR").AsInteger());
            const std::int64_t circuit = q.FieldByName("VYRO_OUTPUT_CIRCUIT").AsInteger();
            // Circuit 4 is stored as 1 and circuit 5 as 3; any other value becomes 0.
            r[146] = circuit == 4 ? 1 : circuit == 5 ? 3 : 0;
        }
    }

    {
        db::Query q("TAV_WORK", ReaderRowSql("KEL_VYRO_LOOP_DTL.DB"), session_);
        OpenReaderRow(q, dovSeqNo, deviceIndex);
        if (!q.Eof()) {
            for (int n = 1; n <= 2; ++n) {
                const std::string p = "LOOP_" + std::to_string(n) + "_";
                const std::int64_t type = q.FieldByName(p + "TYPE").AsInteger();
                const TLoopSupervision s =
                    LoopSupervision(q.FieldByName(p + "PERSONALITY_TYPE").AsInteger(), type);
                const std::uint16_t flags = LoopFlags(type, q.FieldByName(p + "APPLICATION_TYPE").AsInteger(),
                                                      q.FieldByName(p + "SEND_TO_PANEL").AsBoolean());
                // Each loop fills six bytes, 38 to 43 and 44 to 49, while its partition goes
                // separately to 24 or 26.
                const std::size_t block = n == 1 ? 38 : 44;
                r[block] = s.a;
                r[block + 1] = s.b;
                r[block + 2] = s.personality;
                r[block + 3] = LowByte(q.FieldByName(p + "RESTORE_COUNT").AsInteger());
                // The one little-endian field of the file.
                r[block + 4] = LowByte(flags);
                // Flags of 0x4802 are stored as 02 48.
                r[block + 5] = LowByte(flags >> 8);
                helper::PutU16BE(r, n == 1 ? 24 : 26,
                                 LowWord(q.FieldByName(p + "PARTITION_INDEX_NO").AsInteger()));
            }
        }
    }

    {
        db::Query q("TAV_WORK", ReaderRowSql("KEL_VYRO_CMDLIST.DB"), session_);
        OpenReaderRow(q, dovSeqNo, deviceIndex);
        if (!q.Eof()) {
            // The four grant words take bytes 62 to 69, and the eleven deny words take 94 to 115.
            std::size_t at = 62;
            for (const char* f : kGrantLists) {
                helper::PutU16BE(r, at, LowWord(q.FieldByName(f).AsInteger()));
                at += 2;
            }
            at = 94;
            for (const char* f : kDenyLists) {
                helper::PutU16BE(r, at, LowWord(q.FieldByName(f).AsInteger()));
                at += 2;
            }
        }
    }

    const db::TimeStamp now = BuildNow(clock_);
    helper::PutU32BE(r, 8, ProjectVersionBcd(ProjectVersionText(session_)));
    helper::PutU32BE(r, 12, BuildDateBcd(now.date));
    // The time goes in as plain binary, unlike the BCD date: 14:05 gives 0x0E and 0x05. Byte 16
    // stays zero.
    r[17] = LowByte(now.time.hour);
    r[18] = LowByte(now.time.minute);
    r[19] = LowByte(now.time.second);

    std::copy(std::begin(kEventMask), std::end(kEventMask), r.begin() + kRecordSize);
    helper::PutU16BE(r, 2, static_cast<std::uint16_t>(kCardReaderFileSize));
    // Must remain the last write. The checksum's own two bytes are still zero while it is
    // computed, and a later change to the image would no longer match it.
    helper::PutU16BE(r, 0, ByteChecksum(r, 2));
    return r;
}

std::vector<std::filesystem::path> TCardReaderDatabases::Build(std::int64_t dovSeqNo,
                                                               const std::function<void()>& written) {
    // The indexes are collected first, so this query is gone before MakeImage runs its own.
    std::vector<std::int32_t> readers;
    {
        db::Query q("TAV_WORK",
                    "SELECT \"DEV_INDEX_NO\" FROM \"KEL_VYRO_DTL.DB\" WHERE \"DOV_SEQ_NO\" = ?1 ORDER BY "
                    "\"DEV_INDEX_NO\"",
                    session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            readers.push_back(static_cast<std::int32_t>(q.Fields(0).AsInteger()));
    }
    std::vector<std::filesystem::path> files;
    // A module without readers returns here, before the lookup that would raise an error for a
    // missing module row.
    if (readers.empty()) return files;
    std::int32_t cabinet = 0, slot = 0;
    {
        db::Query q("TAV_WORK",
                    "SELECT \"CABINET_NO\", \"SLOT_NO\" FROM \"KEL_3.DB\" WHERE \"DOV_SEQ_NO\" = ?1",
                    session_);
        q.SetParam(1, dovSeqNo);
        q.Open();
        if (q.Eof()) throw std::runtime_error("The card readers' access-control module is not configured.");
        cabinet = static_cast<std::int32_t>(q.Fields(0).AsInteger());
        slot = static_cast<std::int32_t>(q.Fields(1).AsInteger());
    }
    for (std::int32_t index : readers) {
        // The image is complete before the folder is prepared, so a reader that fails here writes
        // nothing. The files of the readers before it stay on disk.
        const std::vector<std::uint8_t> image = MakeImage(dovSeqNo, index);
        const std::filesystem::path folder = PrepareAccessModuleFolder(cabinet, slot, session_);
        const std::filesystem::path file = fs::ResolveNoCase(folder, CardReaderFileName(index));
        WriteModuleFile(file, image);
        files.push_back(file);
        // Called only once the file is written and listed; an empty function is skipped.
        if (written) written();
    }
    return files;
}

}  // namespace qor::paneldb
