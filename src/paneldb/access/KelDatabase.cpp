// The access-controller module's database.
#include "paneldb/access/KelDatabase.h"

#include <algorithm>
#include <stdexcept>

#include "core/CodeVersions.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "paneldb/cpuimage/SectionStream.h"
#include "paneldb/cpuimage/StatusProfiles.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/ByteOrder.h"

namespace qor::paneldb {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;

namespace {

// The offsets below have to agree with the writes in MakeImage. The header takes 98 bytes; the
// device block takes 1 + 1 + 62 * 4 = 250 and ends at 348; four parameters and two zeros end at
// 354, where the profile table starts.
constexpr std::size_t kHeaderSize = 98;
constexpr std::uint32_t kDeviceBlockOffset = 98;
constexpr std::uint32_t kFixedParametersOffset = 348;
constexpr std::uint32_t kProfilesOffset = 354;
constexpr std::uint32_t kArraySize = kMaxKelDevices;
// Counted from the first device type: 62 type bytes and 62 partition bytes lie before the point
// count, so the distance is 124.
constexpr std::uint32_t kObjectTableDistance = 2 * kArraySize;
// The file without its profile table and points: 98 + 250 + 6 + 124 + 2 for the point count = 480.
constexpr std::size_t kFixedSize = 480;
constexpr std::uint8_t kFixedParameters[4] = {3, 10, 5, 15};
constexpr std::uint8_t kAntiPassbackOrMuster = 0x80, kSendsNormal = 0x40, kSendsAbnormal = 0x20;
// Points of the second kind are numbered apart from the module's own: they move next to them.
constexpr std::int64_t kSecondKindFrom = 20;
// A second-kind point at address 5 moves to 25, one at 110 moves to 22.
constexpr std::int64_t kLowSecondKindShift = 20, kHighSecondKindShift = -88;

// One record of the point table. It takes four bytes in the file, hence the 4 * entries.size() in
// the length field.
struct Entry {
    std::uint16_t address = 0;
    std::uint8_t profile = 0;
    std::uint8_t event = 0;
};

std::string Where(std::int32_t cabinet, std::int32_t slot) {
    return "the Q-KEL in cabinet " + std::to_string(cabinet) + ", slot " + std::to_string(slot);
}

// A row counts when its anti-passback value is positive, or when that value is zero, negative or
// NULL and its muster value is not zero. COALESCE is needed for the NULL case: a bare comparison
// with NULL would drop a row that has muster set.
bool HasAntiPassbackOrMuster(std::int64_t dovSeqNo, db::Session& session) {
    db::Query q("TAV_WORK",
                "SELECT COUNT(*) FROM \"KEL_VYRO_DTL.DB\" WHERE \"DOV_SEQ_NO\" = ?1 AND "
                "(\"VYRO_ANTI_PASSBACK\" > 0 OR (COALESCE(\"VYRO_ANTI_PASSBACK\", 0) <= 0 AND "
                "\"VYRO_MUSTER\" <> 0))",
                session);
    q.SetParam(1, dovSeqNo);
    q.Open();
    return q.Fields(0).AsInteger() > 0;
}

}  // namespace

// Gathers all table data first and serializes it afterwards, because the header holds addresses
// and a length that depend on the size of the profile table and the number of points. The checksum
// comes last, over the finished bytes. It also leaves dovSeqNo_ and versionText_ behind, which
// Build uses after the call.
std::vector<std::uint8_t> TKelDatabase::MakeImage(std::int32_t cabinet, std::int32_t slot) {
    // The module's rail address.
    std::int64_t dovAddress = 0;
    {
        db::Query q("TAV_WORK",
                    "SELECT " + dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                        " = ?1 AND " + dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag +
                        " = ?3",
                    session_);
        db::BindValues(q, {cabinet, slot, "L"});
        q.Open();
        // Without a row the address stays 0 and the build goes on, whereas a module without a
        // KEL_3 row raises below.
        if (!q.Eof()) dovAddress = q.Fields(0).AsInteger();
    }
    const TGatewayEventOptions gateway = ReadGatewayEventOptions(session_);
    const auto base = static_cast<std::uint32_t>(
        core::GetMVersionNumber(cabinet, "TAV_WORK", "KEL", "Base Address", core::moduletype::kAccessFamily));

    // The device block.
    std::uint8_t communication = 0;
    {
        db::Query q("TAV_WORK",
                    "SELECT \"DOV_SEQ_NO\", \"COMM_CLASS_CD\", \"BAUD_RATE_CD\" FROM \"KEL_3.DB\" WHERE "
                    "\"CABINET_NO\" = ?1 AND \"SLOT_NO\" = ?2",
                    session_);
        db::BindValues(q, {cabinet, slot});
        q.Open();
        if (q.Eof()) throw std::runtime_error("No access-control settings for " + Where(cabinet, slot) + ".");
        // Kept in the member because the device queries below, the clean-up in Build and
        // DovSeqNo() all work with it.
        dovSeqNo_ = q.Fields(0).AsInteger();
        // The class code lands in bit 7 and the baud rate code starts at bit 4: class 1 with rate
        // 3 gives 128 + 48 = 176.
        communication =
            static_cast<std::uint8_t>((q.Fields(1).AsInteger() * 128 + q.Fields(2).AsInteger() * 16) & 0xFF);
    }
    std::uint8_t options = 0;
    if (HasAntiPassbackOrMuster(dovSeqNo_, session_)) options |= kAntiPassbackOrMuster;
    if (gateway.sendNormal) options |= kSendsNormal;
    if (gateway.sendAbnormal) options |= kSendsAbnormal;

    std::vector<std::uint32_t> serials(kArraySize, 0);
    std::vector<std::uint8_t> types(kArraySize, 0), partitions(kArraySize, 0);
    int serialCount = 0;
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"DEV_SERIAL_NO\", \"DEV_TYPE_CD\", \"DEV_PARTITION_INDEX_NO\" FROM \"KEL_DEVICE.DB\" "
            "WHERE \"DOV_SEQ_NO\" = ?1 ORDER BY \"DEV_INDEX_NO\"",
            session_);
        q.SetParam(1, dovSeqNo_);
        q.Open();
        // The check has to come before the loop: the three vectors have exactly 62 elements and
        // the loop indexes them without a bound of its own.
        if (q.RecordCount() > kMaxKelDevices)
            throw std::runtime_error(Where(cabinet, slot) + " has " + std::to_string(q.RecordCount()) +
                                     " devices; its database holds at most " +
                                     std::to_string(kMaxKelDevices) + ".");
        std::size_t d = 0;
        // Devices fill the arrays in the order of their index, not at their index: devices 1 and 3
        // take elements 0 and 1. Unused elements stay zero, so the block keeps its size.
        for (q.First(); !q.Eof(); q.Next(), ++d) {
            const std::string serial = q.Fields(0).AsString();
            serials[d] = SerialTextToNumber(serial);
            // A device without a serial number still takes its element, but is left out of the
            // count written in the device block.
            if (!serial.empty()) ++serialCount;
            types[d] = static_cast<std::uint8_t>(q.Fields(1).AsInteger() & 0xFF);
            partitions[d] = static_cast<std::uint8_t>(q.Fields(2).AsInteger() & 0xFF);
        }
    }

    TStatusProfileList profiles(session_);
    profiles.Load();
    const std::vector<std::uint8_t> profileTable = profiles.EventBytes();
    const auto p = static_cast<std::uint32_t>(profileTable.size());

    // The point table: the module's own points in address order, the second kind slipped in before the
    // first own point above address 20.
    std::vector<Entry> entries;
    {
        const core::TDeviceTypeDefinitions deviceTypes(session_);
        db::Query q("TAV_WORK",
                    "SELECT " + ofield::kDeviceAddress + ", " + ofield::kTavIndex + ", " + ofield::kCcuIndex +
                        " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                        ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = ?3 AND " +
                        ofield::kDeviceAddress + " > 0 ORDER BY " + ofield::kDeviceAddress,
                    session_);
        // Runs the one prepared query again for another function flag. The query is closed first
        // so that new values can be bound, and the points come back in address order.
        auto readPoints = [&](const char* flag) {
            std::vector<Entry> points;
            q.Close();
            db::BindValues(q, {cabinet, slot, flag});
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                const auto tavIndex = static_cast<int>(q.Fields(1).AsInteger());
                Entry e;
                e.address = static_cast<std::uint16_t>(q.Fields(0).AsInteger() & 0xFFFF);
                // The output usage sits above the six low bits of the profile: usage 2 with
                // profile 5 gives 2 * 64 + 5 = 133.
                e.profile = static_cast<std::uint8_t>(
                    (deviceTypes.GetOutputUsage(tavIndex) * 64 + deviceTypes.GetProfile(tavIndex)) & 0xFF);
                e.event = static_cast<std::uint8_t>(q.Fields(2).AsInteger() & 0xFF);
                points.push_back(e);
            }
            return points;
        };
        const std::vector<Entry> own = readPoints("L");
        // The second kind is read just when an own point lies above 20, since such a point marks
        // the place where they are inserted. Without one, the file holds the own points alone.
        const bool anyHigh =
            std::any_of(own.begin(), own.end(), [](const Entry& e) { return e.address > kSecondKindFrom; });
        const std::vector<Entry> second = anyHigh ? readPoints("A") : std::vector<Entry>{};
        bool secondAdded = false;
        for (const Entry& e : own) {
            // The flag lets the insertion happen once, at the first own point above 20. With own
            // points 3 and 30 and second-kind points 5 and 6, the table reads 3, 25, 26, 30.
            if (e.address > kSecondKindFrom && !secondAdded) {
                secondAdded = true;
                for (Entry s : second) {
                    const std::int64_t shift =
                        s.address < kSecondKindFrom ? kLowSecondKindShift : kHighSecondKindShift;
                    s.address = static_cast<std::uint16_t>((s.address + shift) & 0xFFFF);
                    entries.push_back(s);
                }
            }
            entries.push_back(e);
        }
        // Checked after the merge, so both kinds count towards the limit.
        if (entries.size() > static_cast<std::size_t>(kMaxKelObjects))
            throw std::runtime_error(Where(cabinet, slot) + " has " + std::to_string(entries.size()) +
                                     " points; its database holds at most " + std::to_string(kMaxKelObjects) +
                                     ".");
    }

    versionText_ = ProjectVersionText(session_);
    const db::TimeStamp now = BuildNow(clock_);
    // The profile table has a variable length, so what follows it is addressed from its end. With
    // p = 32 the types start at base + 386, the partitions at base + 448 and the point count at
    // base + 510.
    const std::uint32_t typesAddress = base + kProfilesOffset + (p % 65536);

    TSectionStream s;
    s.WriteU16(0);  // checksum, below
    // The file's length, cut to 16 bits. With p = 32 and 10 points it is 480 + 32 + 40 = 552.
    s.WriteU16(static_cast<std::uint16_t>((kFixedSize + p + 4 * entries.size()) & 0xFFFF));
    s.WriteU16(static_cast<std::uint16_t>(
        core::GetMVersionNumber(cabinet, "TAV_WORK", "KEL", "Recommended", core::moduletype::kAccessFamily) &
        0xFFFF));
    s.WriteU32(ProjectVersionBcd(versionText_));
    s.WriteU32(BuildDateBcd(now.date));
    s.WriteU32(0);
    s.WriteU32(base + kDeviceBlockOffset);
    s.WriteU32(base + kFixedParametersOffset);
    s.WriteZeros(40);
    s.WriteU32(base + kProfilesOffset);
    s.WriteU8(static_cast<std::uint8_t>(cabinet & 0xFF));
    s.WriteU8(static_cast<std::uint8_t>(dovAddress & 0xFF));
    s.WriteU8(options);
    s.WriteU8(0);
    s.WriteU32(typesAddress);
    s.WriteU32(typesAddress + kArraySize);
    s.WriteZeros(12);
    s.WriteU32(typesAddress + kObjectTableDistance);
    // Guards the header against a field added or resized without its offsets: the addresses
    // written above assume that the device block starts right here.
    if (s.Size() != kHeaderSize) throw std::logic_error("KEL.BIN header size");

    s.WriteU8(communication);
    s.WriteU8(static_cast<std::uint8_t>(serialCount));
    for (std::uint32_t serial : serials) s.WriteU32(serial);
    s.WriteBytes(kFixedParameters);
    s.WriteZeros(2);
    s.WriteBytes(profileTable);
    s.WriteBytes(types);
    s.WriteBytes(partitions);
    s.WriteU16(static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        s.WriteU16(e.address);
        s.WriteU8(e.profile);
        s.WriteU8(e.event);
    }

    std::vector<std::uint8_t> image = s.Bytes();
    const std::int64_t mask = core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 0xFFFFFFFF;
    const std::string moduleVersion =
        core::GetMVersionText(1, mask, "TAV_WORK", "Version", core::moduletype::kAccessFamily, "KEL");
    // The versions are compared as text, which follows their numeric order as long as the parts
    // are padded to two digits, as in 00.00.13. Both sums start at byte 2, behind the checksum's
    // own field.
    const std::uint16_t sum =
        moduleVersion < kFirstByteChecksumVersion ? WordChecksum(image, 2) : ByteChecksum(image, 2);
    helper::PutU16BE(image, 0, sum);
    return image;
}

// The image is made before the folder is touched, so a table error or an exceeded limit leaves the
// module's files alone. MakeImage also has to run first because it sets the dovSeqNo_ and
// versionText_ used below.
std::filesystem::path TKelDatabase::Build(std::int32_t cabinet, std::int32_t slot) {
    const std::vector<std::uint8_t> image = MakeImage(cabinet, slot);
    // Asked before the folder is prepared, because afterwards a folder that was already there
    // could not be told from a new one. Old device files are looked for just in the former.
    const bool existed = std::filesystem::is_directory(AccessModuleFolder(cabinet, slot, session_));
    const std::filesystem::path folder = PrepareAccessModuleFolder(cabinet, slot, session_);
    if (existed) DeleteKelDeviceFiles(dovSeqNo_, folder, session_);
    const std::filesystem::path file = fs::ResolveNoCase(folder, kKelFileName);
    WriteModuleFile(file, image);
    // The module's version is recorded once its file is in place.
    db::Query q("TAV_WORK",
                "UPDATE \"KEL_3.DB\" SET \"VERSION\" = ?1 WHERE \"CABINET_NO\" = ?2 AND \"SLOT_NO\" = ?3",
                session_);
    // This is the text MakeImage read for the header, so the table and the file carry the same
    // project version.
    db::BindValues(q, {versionText_, cabinet, slot});
    q.ExecSQL();
    return file;
}

}  // namespace qor::paneldb
