// The module code versions of a project's cabinets after an open: compared with the newest versions the
// installation's version library offers for the project's market and, on request, updated; blank boot
// versions filled with the compatible ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::workspace {

struct MicroCodeFamily {
    const char* codeField;
    std::string_view application;  // the association whose newest application version is wanted
    const char* bootField;         // nullptr: the family has no boot loader
    std::string_view boot;         // the boot association; empty without a boot loader
    const char* applicationName;
    const char* bootName;
};

extern const MicroCodeFamily kMicroCodeFamilies[11];

// 1 shifted left by ("Device Bit" of the project's market - 1) mod 32.
std::uint32_t GetMarketDeviceMask(const std::filesystem::path& workDirectory, db::Session& session);

struct NewestVersions {
    std::string code;  // "00.00.00" when none qualifies
    std::string boot;
};
// The newest application of each family for the market mask and the boot version compatible with it.
std::vector<NewestVersions> GetNewestMicroCodeVersions(std::uint32_t marketMask);

struct MicroCodeEnvironment {
    std::filesystem::path workDirectory;
    std::function<void()> markModified{};
    // "AfterMicroCodeUpdate" (-1 when missing).
    int afterUpdate = -1;
    // The hourglass while the versions are compared and written; empty: none.
    std::function<void(bool busy)> busyCursor{};
};

inline constexpr std::string_view kMicroCodeReportCaption = "MicroCode Update Information";

// Shows the lines of MSG_LIST.DB (TAV_TEMP) in the message-list window under the caption; without a
// window set (no forms), a message box of the lines.
void ShowMessageListWindow(const std::string& caption, db::Session& session = db::Session::Default());
// Replaces how the message-list window is shown (the program's forms).
void SetMessageListWindow(std::function<void(const std::string& caption)> show);
// The message-list window installed; empty when none is.
const std::function<void(const std::string& caption)>& InstalledMessageListWindow();

// Appends a report line to MSG_LIST.DB.
void AddMicroCodeMessage(const std::string& message, db::Session& session = db::Session::Default());

// mode 0: nothing; 2: update every differing cabinet without a question; anything else: ask first.
// Returns the report lines ("Updated ... MicroCode in Cabinet ...").
std::vector<std::string> UpdateMicroCode(int mode, const MicroCodeEnvironment& env,
                                         db::Session& session = db::Session::Default());
// Fills blank boot versions with the versions compatible with the cabinet's code versions.
void CompleteBootVersions(const MicroCodeEnvironment& env, db::Session& session = db::Session::Default());

}  // namespace qor::workspace
