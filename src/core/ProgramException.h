// The program's own exception: a message with the place it was found, a message number and how the
// application's exception handler reports it (shown, logged as a COEVENT.DB row, or both).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qor::core {

class EGeneralTavError : public std::runtime_error {
  public:
    // How the handler reports the error; any value other than 1 and 2 means log and show.
    static constexpr std::int32_t kShowOnly = 1;
    static constexpr std::int32_t kLogOnly = 2;
    static constexpr std::int32_t kLogAndShow = 3;
    // The source lands in the "Type" field of the event log row, which holds 20 characters.
    static constexpr std::size_t kMaxSourceLength = 20;

    EGeneralTavError(const std::string& msg, const std::string& source, std::int32_t errorNumber,
                     std::int32_t reportMode);

    const std::string& GetSource() const { return source_; }
    std::int32_t GetErrorNumber() const { return errorNumber_; }
    std::int32_t GetReportMode() const { return reportMode_; }
    // The report mode asks for a COEVENT.DB row / for an error box.
    bool ShouldLog() const { return reportMode_ != kShowOnly; }
    bool ShouldShow() const { return reportMode_ != kLogOnly; }

  private:
    std::string source_;
    std::int32_t errorNumber_;
    std::int32_t reportMode_;
};

}  // namespace qor::core
