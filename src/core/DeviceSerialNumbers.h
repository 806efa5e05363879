// Device serial numbers (two digits of family, seven of number and a check digit), the look-up of a
// device model by serial or hardware type in the model tables, the transfer folder and files of a loop
// card in the work directory, and two single-bit routines of the same family.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::core {

// Sets bit bitNo - 1 (bitNo 1 to 8) of b when value is 1, clears it otherwise; another bit number
// changes nothing.
void SetByteBit(int bitNo, int value, std::uint8_t& b);
// Whether bit bitNo (0 to 31) of value is set; false for another bit number.
bool IsBitSet(std::int64_t value, int bitNo);

// The characters of a device serial number, as the installed and expected devices' tables hold it.
inline constexpr std::size_t kDeviceSerialLength = 10;

// The check digit of a serial's first nine digits as one character; "0" for a text of fewer than nine
// characters. A non-digit among the nine throws std::invalid_argument.
std::string GetSerialCheckDigit(std::string_view serial);
// Ten digits whose last is the check digit of the first nine.
bool IsValidSerialNumber(std::string_view serial);
// The serial of a device that reports its family and number in bytes: the family loses its top two
// bits (also in the caller's variable), then family (two digits), number high * 65536 + mid * 256 + low
// (seven digits, more when larger) and the check digit.
std::string MakeDeviceSerialNumber(int& family, int high, int mid, int low);

// The loop card's transfer folder and its files under the work directory (alias TAV_WORK).
std::filesystem::path GetLoopCardTransmitFile(int cabinet, int slot, std::string_view name,
                                              db::Session& session = db::Session::Default());
std::filesystem::path GetLoopCardReceiveFile(int cabinet, int slot, std::string_view name,
                                             db::Session& session = db::Session::Default());
// The transmit file's path, ready to be written: an old file of that name is removed, a missing folder
// created with its parents.
std::filesystem::path PrepareLoopCardTransmitFile(int cabinet, int slot, std::string_view name,
                                                  db::Session& session = db::Session::Default());
// The receive file's path; with `warn`, a missing file is reported (a beep and an error box).
std::filesystem::path CheckLoopCardReceiveFile(int cabinet, int slot, std::string_view name, bool warn,
                                               db::Session& session = db::Session::Default());

struct SerialModel {
    std::string model;
    bool dualAddress = false;  // MODTYPE.DB only
};

// The device model of a serial in a model table ("MODTYPE.DB" or "SENSTYPE.DB", TAV_GLOBAL): the row of
// the serial's family and the hardware type (0 or 255: of the family whose serial range holds the
// number, the highest hardware type first) that suits the project's market and the loop card in use;
// failing that, the serial range alone. nullopt when the serial is not valid (ten digits with their check
// digit), the table is not a model table, or no row suits. The serial's parts reach the query as
// bound values only.
std::optional<SerialModel> GetModelBySerial(std::string_view typeTable, std::string_view serial,
                                            int hardwareType, std::int64_t projectMarketKeyMask,
                                            db::Session& session = db::Session::Default());

}  // namespace qor::core
