#include "workspace/EventLog.h"

#include <string>

#include "core/DamagedTableText.h"
#include "core/ProgramException.h"
#include "platform/db/Table.h"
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
        table.FieldByName("Type").SetAsString(source.substr(0, core::EGeneralTavError::kMaxSourceLength));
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
    try {
        log::Error(std::string(source) + " #" + std::to_string(number) + ": " + std::string(message) +
                   " (not written to " + std::string(kEventTable) + ": " + why + ")");
    } catch (...) {
    }
}

void ApplicationExceptionHandler::Show(std::string_view message) noexcept {
    try {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg(std::string(message), ui::MsgKind::Error, ui::MsgButton::OK);
    } catch (const std::exception& e) {
        try {
            log::Error(std::string("Error box not shown: ") + e.what() + ": " + std::string(message));
        } catch (...) {
        }
    } catch (...) {
    }
}

void ApplicationExceptionHandler::Handle(std::exception_ptr error) noexcept {
    if (!error) return;
    try {
        if (hooks_.restoreCursor) hooks_.restoreCursor();
    } catch (...) {
    }
    try {
        std::rethrow_exception(error);
    } catch (const core::EGeneralTavError& e) {
        if (e.ShouldLog()) Log(1, e.what(), e.GetSource(), e.GetErrorNumber());
        if (e.ShouldShow()) Show(e.what());
    } catch (const std::exception& e) {
        Show(core::ErrorText(e, "Unhandled", session_));
    } catch (...) {
        Show("An unknown error occurred.");
    }
}

}  // namespace qor::workspace
