// The application's exception handler and the event rows it writes to COEVENT.DB of the open project.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::workspace {

inline constexpr std::string_view kEventTable = "COEVENT.DB";
inline constexpr std::string_view kEventAlias = "TAV_WORK";

// Appends one COEVENT.DB row: Date and Time from one reading of the clock, the priority, the source
// as "Type", the message as "Description" and the message number. Raises the engine's errors.
void WriteEventRow(int priority, std::string_view message, std::string_view source,
                   std::int32_t messageNumber, db::Session& session = db::Session::Default());

// What AppException does with an exception nobody handled: a program error (core::EGeneralTavError)
// is logged as a COEVENT.DB row unless its report mode says show only, and shown in an error box
// unless it says log only; any other exception is shown. Every box goes through the prompt service.
//
// Without an open project there are no work tables; the row then goes to the system log instead, and
// a row that cannot be written for any other reason does too: the handler itself never throws.
class ApplicationExceptionHandler {
  public:
    struct Hooks {
        std::function<bool()> projectOpen;    // the main window's ProjectOpen
        std::function<void()> restoreCursor;  // back to the normal arrow
    };

    explicit ApplicationExceptionHandler(Hooks hooks, db::Session& session = db::Session::Default());

    // `asked` is what the user asked for ("Build > All Databases"): the log says it with the error.
    void Handle(std::exception_ptr error, std::string_view asked = {}) noexcept;

  private:
    void Log(int priority, std::string_view message, std::string_view source, std::int32_t number) noexcept;
    void Show(std::string_view message) noexcept;

    Hooks hooks_;
    db::Session& session_;
};

}  // namespace qor::workspace
