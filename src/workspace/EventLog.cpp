#include "workspace/EventLog.h"

#include <string>

#include "core/DamagedTableText.h"
#include "core/ProgramException.h"
#include "platform/db/Table.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::workspace {

void WriteEventRow(int priority, std::string_view message, std::string_view source,
                   std::int32_t messageNumber, db::Session& session) {
    db::TimeStamp now = db::TimeStamp::Now();
    db::Table table(kEventAlias, kEventTable, session);
    table.Open();
    try {
        table.Append();
        table.FieldByName("Date").SetAsDate(now.date);
        table.FieldByName("Time").SetAsTime(now.time);
        table.FieldByName("Priority").SetAsInteger(priority);
        table.FieldByName("Type").SetAsString(
            helper::FitText(source, core::EGeneralTavError::kMaxSourceLength));
        table.FieldByName("Description").SetAsString(message);
        table.FieldByName("Message Number").SetAsInteger(messageNumber);
        table.Post();
    } catch (...) {
        table.Cancel();
        table.Close();
        throw;
    }
    table.Close();
}

namespace {

// Logs the error `line()` makes. The handlers below must not raise: when the log itself fails (no memory
// for the line, a sink that throws) there is nowhere left to tell it, and it is dropped.
template <typename Line>
void LogOrDrop(Line&& line) noexcept {
    try {
        log::Error(line());
    } catch (...) {
        // The log was the last place to say it.
    }
}

}  // namespace

ApplicationExceptionHandler::ApplicationExceptionHandler(Hooks hooks, db::Session& session)
    : hooks_(std::move(hooks)), session_(session) {}

void ApplicationExceptionHandler::Log(int priority, std::string_view message, std::string_view source,
                                      std::int32_t number) noexcept {
    std::string why;
    try {
        bool open = hooks_.projectOpen && hooks_.projectOpen();
        if (open && db::Table(kEventAlias, kEventTable, session_).Exists()) {
            WriteEventRow(priority, message, source, number, session_);
            return;
        }
        why = "no project is open";
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown failure";
    }
    LogOrDrop([&] {
        return std::string(source) + " #" + std::to_string(number) + ": " + std::string(message) +
               " (not written to " + std::string(kEventTable) + ": " + why + ")";
    });
}

void ApplicationExceptionHandler::Show(std::string_view message) noexcept {
    try {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg(std::string(message), ui::MsgKind::Error, ui::MsgButton::OK);
    } catch (const std::exception& e) {
        LogOrDrop(
            [&] { return std::string("Error box not shown: ") + e.what() + ": " + std::string(message); });
    } catch (...) {
        LogOrDrop(
            [&] { return "Error box not shown (a failure of no known kind): " + std::string(message); });
    }
}

void ApplicationExceptionHandler::Handle(std::exception_ptr error, std::string_view asked) noexcept {
    if (!error) return;
    // The error is handled whether or not the cursor comes back.
    try {
        if (hooks_.restoreCursor) hooks_.restoreCursor();
    } catch (const std::exception& e) {
        LogOrDrop([&] { return std::string("The cursor was not restored: ") + e.what(); });
    } catch (...) {
        LogOrDrop([] { return std::string("The cursor was not restored (a failure of no known kind)"); });
    }
    try {
        std::rethrow_exception(error);
    } catch (const core::EGeneralTavError& e) {
        if (e.ShouldLog()) Log(1, e.what(), e.GetSource(), e.GetErrorNumber());
        if (e.ShouldShow()) Show(e.what());
    } catch (const std::exception& e) {
        const std::string failed =
            asked.empty() ? std::string("A command failed") : std::string(asked) + " failed";
        // A table or a file is told in the user's words and logged by ErrorText; any other error is a fault
        // of the program, which the log keeps too.
        if (!core::IsEngineOrFileError(e)) LogOrDrop([&] { return failed + ": " + e.what(); });
        Show(core::ErrorText(e, failed, session_));
    } catch (...) {
        Show("An unknown error occurred.");
    }
}

}  // namespace qor::workspace
