// The access-control databases' shared pieces.
#include "paneldb/access/AccessFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Bcd.h"
#include "platform/helper/VersionText.h"

namespace qor::paneldb {

namespace {

// Supplies the helpers the access-control builds draw on: parsing key and serial texts, locating
// and preparing a module's folder, clearing stale device files, and computing stamps and
// checksums. The functions keep no state between calls and work from their arguments, the
// session's tables and the disk. PrepareAccessModuleFolder creates the folder that
// DeleteKelDeviceFiles must be able to read. Bad keys and failed folder steps raise, while
// unusable serials and absent project or gateway tables fall back to a default.
constexpr std::size_t kKeyDigits = 16;
constexpr std::uint32_t kNoSerial = 0xFFFFFFFF;
constexpr std::size_t kSerialWithCheckDigit = 10;

// Gives -1 for a character that is no hex digit, so callers must test the sign before using the
// value as a nibble.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::array<std::uint8_t, 8> ParseKeyText(std::string_view text, std::string_view field) {
    // Right-aligned in 16 characters: a shorter text gets blanks in front, which are no hex digits.
    if (text.size() > kKeyDigits) text = text.substr(0, kKeyDigits);
    std::array<std::uint8_t, 8> bytes{};
    if (text.size() < kKeyDigits)
        throw EKeyFormatError("The device key " + std::string(field) + " is not 16 hexadecimal digits.");
    for (std::size_t i = 0; i < kKeyDigits; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0)
            throw EKeyFormatError("The device key " + std::string(field) + " is not 16 hexadecimal digits.");
        // An even position fills the high nibble and an odd one the low nibble of the same byte:
        // "1F" at the start gives 0x10, then 0x1F in bytes[0].
        bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] | (i % 2 == 0 ? d << 4 : d));
    }
    return bytes;
}

std::uint32_t SerialTextToNumber(std::string_view text) {
    if (text.empty()) return kNoSerial;
    // "1234567890" becomes "123456789". The excepted text stays whole, then exceeds the signed
    // range and ends as kNoSerial.
    if (text.size() == kSerialWithCheckDigit && text != "4294967295") text = text.substr(0, 9);
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but no plus, so a leading plus is skipped here.
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole text must be consumed: "12A" stops at the A and counts as no number.
    if (ec != std::errc() || end != last || first == last) return kNoSerial;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return kNoSerial;
    // Going through the signed type keeps the two's complement bits, so "-2" gives 0xFFFFFFFE.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

std::filesystem::path AccessWorkFolder(db::Session& session) {
    const std::string root = core::GetAliasPath("TAV", session);
    // An empty root would otherwise turn WORK into a path relative to the current directory.
    if (root.empty()) throw fs::FsError("no installation folder", "TAV");
    // The installation's WORK folder, whatever its spelling: never a second "work" beside it.
    return fs::ResolveNoCase(root, "WORK");
}

std::filesystem::path AccessModuleFolder(std::int32_t cabinet, std::int32_t slot, db::Session& session) {
    return fs::ResolveNoCase(AccessWorkFolder(session),
                             core::moduletype::AccessModuleFolderName(cabinet, slot));
}

std::filesystem::path PrepareAccessModuleFolder(std::int32_t cabinet, std::int32_t slot,
                                                db::Session& session) {
    const std::filesystem::path work = AccessWorkFolder(session);
    // The parent comes first, then the module folder inside it.
    fs::EnsureDirectory(work);
    const std::filesystem::path folder = AccessModuleFolder(cabinet, slot, session);
    fs::EnsureDirectory(folder);
    // The folder holds device keys in the clear.
    if (::chmod(folder.c_str(), fs::kDirectoryMode) != 0)
        throw fs::FsError("cannot restrict the module folder", folder, errno);
    // Reached only once the mode is set, so a caller never gets a folder whose access could not be
    // restricted.
    return folder;
}

std::string CardReaderFileName(std::int32_t deviceIndex) {
    // The file is named after the first point of the device's block: index 3 gives point 300.
    return core::moduletype::CardReaderFileName(deviceIndex * kDevicePointBlock);
}
std::string KeypadDisplayFileName(std::int32_t deviceIndex) {
    return core::moduletype::KeypadDisplayFileName(deviceIndex * kDevicePointBlock);
}

void DeleteKelDeviceFiles(std::int64_t dovSeqNo, const std::filesystem::path& folder, db::Session& session) {
    std::set<std::string> stale;  // lower-case names
    {
        // The query lives in its own block, so it is gone before the first file is deleted.
        db::Query q(
            "TAV_WORK",
            "SELECT \"DEV_INDEX_NO\", \"DEV_TYPE_CD\" FROM \"KEL_DEVICE.DB\" WHERE \"DOV_SEQ_NO\" = ?1",
            session);
        q.SetParam(1, dovSeqNo);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const auto index = static_cast<std::int32_t>(q.Fields(0).AsInteger());
            const std::int64_t type = q.Fields(1).AsInteger();
            // The two tests are independent: type 0 adds both names, types 4 and 5 the keypad
            // file, type 6 the card-reader file, and other types nothing.
            if (type == kNoDeviceType || IsCardReaderType(type))
                stale.insert(helper::LowerAscii(KeypadDisplayFileName(index)));
            if (type == kNoDeviceType || type == kKeypadDisplayType)
                stale.insert(helper::LowerAscii(CardReaderFileName(index)));
        }
    }
    if (stale.empty()) return;
    std::error_code ec;
    // Matches are collected first and removed afterwards, because deleting entries during a
    // directory walk can affect what the walk returns.
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (stale.contains(helper::LowerAscii(entry.path().filename().string())))
            doomed.push_back(entry.path());
    if (ec) throw fs::FsError("cannot read the module folder", folder, ec.value());
    for (const auto& path : doomed) {
        // remove does not set ec for a file that is already gone, so the check below raises only
        // on real failures.
        std::filesystem::remove(path, ec);
        if (ec) throw fs::FsError("cannot delete the device file", path, ec.value());
    }
}

void WriteModuleFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    fs::WriteFileAtomic(path, bytes, fs::kFileMode);
}

std::uint32_t BuildDateBcd(const db::Date& date) {
    char text[16];
    // Month, day, year order: 7 March 2024 gives "030724" and so 0x00030724. The remainders hold
    // each part to two digits.
    std::snprintf(text, sizeof text, "%02d%02d%02d", date.month % 100, date.day % 100, date.year % 100);
    return helper::VerToBCD(text, 6);
}

std::string ProjectVersionText(db::Session& session) {
    db::Table project("TAV_WORK", "PV_PROJ.DB", session);
    if (!project.OpenReadOnlyIfExists()) return {};
    project.First();
    // The first row alone counts; a missing table and an empty one both give an empty text.
    return project.Eof() ? std::string() : project.FieldByName("Version Number").AsString();
}

std::uint32_t ProjectVersionBcd(std::string_view versionText) {
    return helper::VerToBCD(helper::VersionFormat(versionText, 1, 3), 6);
}

std::uint16_t ByteChecksum(std::span<const std::uint8_t> bytes, std::size_t from) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i < bytes.size(); ++i) sum += bytes[i];
    // The bytes 01 02 sum to 3 and give 0xFFFC; a `from` at or past the end gives 0xFFFF. Overflow
    // of the 32-bit sum does no harm, as only its low 16 bits are used.
    return static_cast<std::uint16_t>(0xFFFF - (sum & 0xFFFF));
}

std::uint16_t WordChecksum(std::span<const std::uint8_t> bytes, std::size_t from) {
    std::uint32_t sum = 0;
    // Words are paired starting at `from`, not at the start of the buffer. The bytes 01 02 03 add
    // 0x0102 and 0x0300, giving 0xFBFD.
    for (std::size_t i = from; i < bytes.size(); i += 2)
        sum += (bytes[i] << 8) + (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    return static_cast<std::uint16_t>(0xFFFF - (sum & 0xFFFF));
}

TGatewayEventOptions ReadGatewayEventOptions(db::Session& session) {
    TGatewayEventOptions options;
    db::Table ports("TAV_WORK", "ECP.DB", session);
    if (!ports.OpenReadOnlyIfExists()) return options;
    for (ports.First(); !ports.Eof(); ports.Next()) {
        // One port with the flag set is enough, and a later port cannot clear it. Without the
        // table or any rows both options stay false.
        options.sendNormal = options.sendNormal || ports.FieldByName("Send Normal CA Events").AsBoolean();
        options.sendAbnormal =
            options.sendAbnormal || ports.FieldByName("Send Abnormal CA Events").AsBoolean();
    }
    return options;
}

// An empty std::function would throw when called, so it is tested first and stands for the system
// time.
db::TimeStamp BuildNow(const BuildClock& clock) { return clock ? clock() : db::TimeStamp::Now(); }

}  // namespace qor::paneldb
