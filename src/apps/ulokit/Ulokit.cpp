// The Ulokit library's entries: Start_Ulo, the allocation window run modally on the caller's thread, and
// UloUsePrompt, with which a host hands the library its own prompt service.
#include <memory>
#include <string>

#include "core/BuildInfo.h"
#include "core/CompanionEntryEnd.h"
#include "core/CompanionLibraries.h"
#include "platform/log/Log.h"
#include "platform/ui/QtPrompt.h"
#include "resources/forms/MainUloWindow.h"

QOR_EMBED_FILE_VERSION();

namespace {

// The host's prompt service, when it gave one; nullptr: the library shows its own windows.
qor::ui::IPrompt* hostPrompt = nullptr;

}  // namespace

extern "C" [[gnu::visibility("default")]] void UloUsePrompt(qor::ui::IPrompt* prompt) { hostPrompt = prompt; }

extern "C" [[gnu::visibility("default")]] void Start_Ulo(const char* appDirectory, const char* caller,
                                                         int projectKind) {
    static_assert(std::is_same_v<decltype(&Start_Ulo), qor::core::StartUloProc>);
    // The project's and the allocation's tables are let go when the window closes: the program keeps the
    // library loaded, and works on those files meanwhile.
    qor::core::CompanionEntryEnd release("Start_Ulo");
    // The library has its own prompt service: nothing but the call's arguments is shared with the caller,
    // unless the host handed it one.
    std::unique_ptr<qor::ui::QtPrompt> own;
    if (!hostPrompt) own = std::make_unique<qor::ui::QtPrompt>("Ulodesk", nullptr);
    qor::ui::IPrompt& prompt = hostPrompt ? *hostPrompt : *own;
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
        try {
            prompt.MessageDlg(e.what(), qor::ui::MsgKind::Error, qor::ui::MsgButton::OK);
        } catch (...) {
            qor::log::Warning("Ulodesk: the error could not be shown");
        }
    } catch (...) {
        qor::log::Warning("Ulodesk: an unknown error ended the allocation window");
    }
}
