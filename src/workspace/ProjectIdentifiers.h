// The project identifier (UPID) and the keys of the access-control bus devices.
//
// A UPID is 16 upper-case hexadecimal digits: the installation number followed by the installation's
// sequence number, which grows by one per identifier. Both live in GLOBAL/PROJECTID.INI; the
// installation number is drawn from the system's random generator the first time it is needed, so
// two installations do not hand out the same identifiers.
//
// A device key is a random 32-bit number followed by the CRC-32 of the key's input texts and a time
// stamp, "%08X%08X", never beginning "81" or "82". The inputs of the check half are never secrets
// (callers pass names, versions and the project identifier, not the password): the half is not
// random, and whatever it is made of can be read back from it by trying.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::ini {
class IniFile;
}

namespace qor::workspace {

inline constexpr std::string_view kIdentifierFile = "PROJECTID.INI";

// The published CRC-32 table's update with a caller-given start and final XOR.
std::uint32_t CrcUpdate(std::span<const std::uint8_t> data, std::uint32_t initial, std::uint32_t finalXor);
std::uint32_t CrcOfText(std::string_view text, std::uint32_t initial, std::uint32_t finalXor);

// A 32-bit number from the system's random generator.
std::uint32_t SecureRandom32();

// The first texts of the two kinds of device key: texts of the installation.
inline constexpr std::string_view kMasterKeyText = "Qor3 master key";
inline constexpr std::string_view kWorkingKeyText = "Qor3 working key";

// A new device key. `clock` gives the time stamp's day count (tests fix it); empty: now.
std::string GenerateDeviceKey(std::string_view text1, std::string_view text2, std::string_view text3,
                              int number1, int number2, int number3,
                              const std::function<double()>& clock = {});

class ProjectIdentifiers {
  public:
    explicit ProjectIdentifiers(db::Session& session = db::Session::Default());

    // A new identifier; the sequence number is advanced and stored. Errors carry " In Generate UPID.".
    std::string GenerateUpid();
    // The installation number, drawn and stored the first time: it also identifies the installation to
    // the panel modules it downloads to (TProjectData's download program number).
    std::uint32_t InstallationNumber();
    // Draws identifiers until PROJECT.DB holds none equal, stores it in that version's row.
    std::string GenerateProjectUpid(std::string_view projectName, std::string_view versionNumber);
    // The same without storing it: for a version whose row is yet to be written.
    std::string DrawUnusedUpid();
    void StoreProjectUpid(std::string_view projectName, std::string_view versionNumber,
                          std::string_view upid);
    // Gives every project of PROJECT.DB one identifier for all its versions: its highest version's.
    void AssignProjectIdentifiers();

  private:
    std::filesystem::path IdentifierFile() const;
    static std::uint32_t InstallationNumber(ini::IniFile& ini);
    db::Session& session_;
};

// The master and working keys of one bus device, by its row's key in KEL_DEVICE.DB.
struct DeviceKeys {
    std::int64_t sequence = 0;  // DOV_SEQ_NO
    int index = 0;              // DEV_INDEX_NO
    std::string master, working;
    int cabinet = 0, slot = 0;  // the access-control module's place, whose built databases hold the keys
};

// New keys for every bus device of the access-control modules of `databaseName` (its KEL_3.DB and
// KEL_DEVICE.DB), made from the project's name, version and identifier; nothing is written.
std::vector<DeviceKeys> NewDeviceKeys(std::string_view projectName, std::string_view versionNumber,
                                      std::string_view projectIdentifier, std::string_view databaseName,
                                      db::Session& session = db::Session::Default());
// Writes the keys into the devices' rows of KEL_DEVICE.DB in `databaseName` (a row not there is skipped).
void StoreDeviceKeys(const std::vector<DeviceKeys>& keys, std::string_view databaseName,
                     db::Session& session = db::Session::Default());

}  // namespace qor::workspace
