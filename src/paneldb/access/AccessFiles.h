// What the access-controller, card-reader and keypad-display databases share: the module folder under
// the WORK folder, the device files' names and their clean-up, the device keys and serial numbers as
// the module reads them, the version and date stamps, and the whole-file write.
//
// The device keys must reach the modules in the clear, so the module folders are private (0700), the
// files 0600, and every file is written aside and swapped in whole. A key's text never reaches a
// message or a log line.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::paneldb {

// A device key that is not 16 hex digits. The message names the field, never the key.
class EKeyFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The device-type codes of KEL_DEVICE.DB.
inline constexpr std::int64_t kNoDeviceType = 0;
inline constexpr std::int64_t kCardReaderType1 = 4;
inline constexpr std::int64_t kCardReaderType2 = 5;
inline constexpr std::int64_t kKeypadDisplayType = 6;
inline bool IsCardReaderType(std::int64_t type) {
    return type == kCardReaderType1 || type == kCardReaderType2;
}

// Each device of an access controller owns the point block DEV_INDEX_NO × 100 .. × 100 + 99.
inline constexpr std::int32_t kDevicePointBlock = 100;

// A 16-hex-digit key text as 8 bytes, most significant first. A shorter text is right-aligned in 16
// characters first (and so fails), a longer one is cut after 16. `field` names the key in the error.
std::array<std::uint8_t, 8> ParseKeyText(std::string_view text, std::string_view field);

// A device serial text as the module's 32-bit number: empty, not a number or out of the signed 32-bit
// range gives FFFFFFFF; a 10-character text other than "4294967295" loses its check digit first.
std::uint32_t SerialTextToNumber(std::string_view text);

// "WORK" of the installation (the alias TAV), found without regard to case; raises without one.
std::filesystem::path AccessWorkFolder(db::Session& session = db::Session::Default());
// WORK/S<cc><ss> of a module (S0103 for cabinet 1, slot 3), spelt as on disk when it exists.
std::filesystem::path AccessModuleFolder(std::int32_t cabinet, std::int32_t slot,
                                         db::Session& session = db::Session::Default());
// The module folder, created private when missing (an existing one is made private).
std::filesystem::path PrepareAccessModuleFolder(std::int32_t cabinet, std::int32_t slot,
                                                db::Session& session = db::Session::Default());

// "c0300.BIN" / "k0300.BIN" of a device index: the module-type catalogue's names of its files.
std::string CardReaderFileName(std::int32_t deviceIndex);
std::string KeypadDisplayFileName(std::int32_t deviceIndex);

// Deletes the device files of the module that no longer match their device's kind: a slot without a
// device loses both files, a card reader its keypad file, a keypad display its card-reader file. Names
// are matched without regard to case; a missing file is no error.
void DeleteKelDeviceFiles(std::int64_t dovSeqNo, const std::filesystem::path& folder,
                          db::Session& session = db::Session::Default());

// Writes a module file whole: aside, then swapped in, readable by this user only.
void WriteModuleFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The build date as the modules read it: bytes 0, month, day, year mod 100, each two BCD digits.
std::uint32_t BuildDateBcd(const db::Date& date);
// The project's "Version Number" (PV_PROJ.DB) and its six BCD digits.
std::string ProjectVersionText(db::Session& session = db::Session::Default());
std::uint32_t ProjectVersionBcd(std::string_view versionText);

// 65535 minus the sum of the bytes from `from` to the end, modulo 65536.
std::uint16_t ByteChecksum(std::span<const std::uint8_t> bytes, std::size_t from);
// The same over big-endian 16-bit words (an odd last byte counts as the high byte of a word).
std::uint16_t WordChecksum(std::span<const std::uint8_t> bytes, std::size_t from);

// Whether some gateway port (ECP.DB) sends normal, or abnormal, access-control events.
struct TGatewayEventOptions {
    bool sendNormal = false;
    bool sendAbnormal = false;
};
TGatewayEventOptions ReadGatewayEventOptions(db::Session& session = db::Session::Default());

// The clock of the builds (tests fix it).
using BuildClock = std::function<db::TimeStamp()>;
db::TimeStamp BuildNow(const BuildClock& clock);

}  // namespace qor::paneldb
