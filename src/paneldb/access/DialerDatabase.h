// The dialer module's database: six fixed-size table files in the module's folder L<cc><ss>1 of the
// work folder (receivers with their default messages, the card information, accounts, company
// passwords, keypad passwords and options), written from the module's dialer tables.
//
// Each writer adds its own words to a failure's message before it passes it on, so the message names
// every layer it went through. The company password is a setting (kCompanyPasswordSetting) and never
// appears in a message or a log line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "paneldb/access/AccessFiles.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

inline constexpr int kDialerReceiverRecords = 81, kDialerReceiverRecordSize = 352;
inline constexpr int kDialerAccountRecords = 256, kDialerAccountRecordSize = 22;
inline constexpr int kDialerCompanyRecords = 256, kDialerCompanyRecordSize = 6;
inline constexpr int kDialerCardInfoSize = 66, kDialerKeypadFileSize = 1024, kDialerOptionsSize = 16;
inline constexpr int kDefaultMessageSlotSize = 50, kDefaultMessageTextLength = 47;
// The preference holding the company password (8 hex digits); the modules' default when it is unset.
inline constexpr const char* kCompanyPasswordSetting = "ParlonCompanyPassword";
inline constexpr std::uint32_t kDefaultCompanyPassword = 0x5A17C3E9;

// One file of the module: its name and bytes.
struct TDialerFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// "$(CR)" in any letter case becomes one carriage return.
std::string ExpandCarriageReturns(std::string_view text);
// The dial-test interval (minutes) and time of day (minutes after midnight, or FFFFFFFF) of an account.
struct TDialTest {
    std::uint32_t interval = 0;
    std::uint32_t timeOfDay = 0xFFFFFFFF;
};
TDialTest DialTestOf(bool enabled, bool useTimeOfDay, const db::Time& atTime, std::int64_t days,
                     std::int64_t hours, std::int64_t minutes);

class TParlonConvert {
  public:
    explicit TParlonConvert(db::Session& session = db::Session::Default(), BuildClock clock = {})
        : session_(session), clock_(std::move(clock)) {}

    // The six files of the module (cabinet, slot), in the order they are written. Records nothing.
    std::vector<TDialerFile> MakeFiles(std::int32_t cabinet, std::int32_t slot);
    // Writes the six files, each whole, then records the project's version as the module's; returns the
    // folder.
    std::filesystem::path Convert(std::int32_t cabinet, std::int32_t slot);

  private:
    TDialerFile Receivers(std::int64_t dovSeqNo);
    TDialerFile CardInfo(std::int32_t cabinet, std::int32_t slot);
    TDialerFile Accounts(std::int64_t dovSeqNo);
    TDialerFile Companies();
    TDialerFile KeypadPasswords();
    TDialerFile Options(std::int64_t dovSeqNo);

    db::Session& session_;
    BuildClock clock_;
    std::string versionText_;
    std::string dialer_;  // the module in the user's words, for a text its files cannot take
};

}  // namespace qor::paneldb
