// Export readiness: from the file times of a project directory, whether the project has a gateway,
// whether its rules were compiled after the rules text last changed and its panel databases built
// after that, and the "Project Information" list of when each part of the project last changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::workspace {

class TProjectStatus {
  public:
    enum Status {
        kOkForExport = 0,
        kNoGateway = 1,
        kTooManyGateways = 2,
        kGatewayRouting = 3,
        kNeedsRulesCompile = 4,
        kNeedsDbConversion = 5,
        kStatusInQuestion = 6,
        kNoRules = 7,
        kCannotExport = 8,
    };

    explicit TProjectStatus(std::filesystem::path projectDir, db::Session& session = db::Session::Default());

    // The text of a status number ("" outside 0..8).
    static std::string_view StatusText(int status);

    // 1 without ECP.DB or without a cabinet whose port 1 or 2 has a gateway type, else 0.
    int CheckGateway() const;
    bool RulesCompiled() const;
    bool DatabasesConverted() const;
    // 0 when PROJRULE.TXT exists, else 7.
    int CheckRulesPresent() const;
    std::int32_t GetCabinetCount() const;
    // The "Date" and "Time" of the project's CREATE row in PREVENT.DB (alias TAV_GLOBAL); zero without one.
    db::TimeStamp GetCreationTime(std::string_view projectName) const;
    // Empties MSG_LIST.DB of alias TAV_TEMP (creating it when missing) and writes the report lines.
    void WriteStatusReport(std::string_view projectName) const;

    const std::filesystem::path& ProjectDir() const { return projectDir_; }

  private:
    // The last-write time of a file of ProjectDir; nullopt (older than any) when missing.
    std::optional<std::filesystem::file_time_type> Age(std::string_view fileName) const;
    bool NotOlder(std::string_view newer, std::string_view older) const;

    std::filesystem::path projectDir_;
    db::Session& session_;
};

// "YYYY-MM-DD HH:MM:SS" of a time stamp and of a file time (local time).
std::string DateTimeText(const db::TimeStamp& stamp);
std::string DateTimeText(std::filesystem::file_time_type time);

}  // namespace qor::workspace
