// The Ulokit library's one entry: the allocation window, run modally on the caller's thread.
#include <string>

#include "core/BuildInfo.h"
#include "core/CompanionLibraries.h"
#include "platform/log/Log.h"
#include "platform/ui/QtPrompt.h"
#include "resources/forms/MainUloWindow.h"

QOR_EMBED_FILE_VERSION();

extern "C" [[gnu::visibility("default")]] void Start_Ulo(const char* appDirectory, const char* caller,
                                                         int projectKind) {
    static_assert(std::is_same_v<decltype(&Start_Ulo), qor::core::StartUloProc>);
    // The library has its own prompt service: nothing but the call's arguments is shared with the caller.
    qor::ui::QtPrompt prompt("Ulodesk", nullptr);
    qor::ui::ScopedPrompt scoped(prompt);
    try {
        qor::resources::UloContext ctx;
        ctx.appDir = appDirectory ? appDirectory : "";
        ctx.caller = caller ? caller : "";
        ctx.projectKind = projectKind;
        qor::resources::RunUloDesk(ctx);
    } catch (const std::exception& e) {
        // Nothing may cross the C boundary.
        qor::log::Warning(std::string("Ulodesk: ") + e.what());
        prompt.MessageDlg(e.what(), qor::ui::MsgKind::Error, qor::ui::MsgButton::OK);
    } catch (...) {
        qor::log::Warning("Ulodesk: an unknown error ended the allocation window");
    }
}
