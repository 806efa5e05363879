// The Mek library's entries: Compare, the compare dialog over the installation the caller names, and
// CompareUsePrompt, with which a host hands the library its own prompt service.
#include <dlfcn.h>

#include <QApplication>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "compare/engine/ErrorHandler.h"
#include "compare/run/forms/CompareForm.h"
#include "core/BuildInfo.h"
#include "core/CompanionEntryEnd.h"
#include "core/CompanionLibraries.h"
#include "platform/log/Log.h"
#include "platform/ui/QtPrompt.h"

QOR_EMBED_FILE_VERSION();

namespace {

// The library's own file, for the version label.
std::filesystem::path OwnFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFile), &info) && info.dli_fname) return info.dli_fname;
    return {};
}

// The host's prompt service, when it gave one; nullptr: the library shows its own windows.
qor::ui::IPrompt* hostPrompt = nullptr;

}  // namespace

extern "C" [[gnu::visibility("default")]] void CompareUsePrompt(qor::ui::IPrompt* prompt) {
    hostPrompt = prompt;
}

extern "C" [[gnu::visibility("default")]] bool Compare(const qor::core::CompareRoot* root) {
    static_assert(std::is_same_v<decltype(&Compare), qor::core::CompareProc>);
    // Nothing but the call's argument is shared with the caller: the library's windows answer through
    // its own prompt service unless the host handed it one.
    std::unique_ptr<qor::ui::QtPrompt> own;
    if (!hostPrompt)
        own = std::make_unique<qor::ui::QtPrompt>(std::string(qor::core::kProductTitle),
                                                  QApplication::activeWindow());
    qor::ui::ScopedPrompt scoped(hostPrompt ? *hostPrompt : *own);
    // The files of both versions the library's tables session attached (each mapped into memory) and
    // their caches go when the comparison ends: the program keeps the library loaded.
    qor::core::CompanionEntryEnd release("Compare");
    // Nothing may cross the C boundary: what RunCompare did not report itself is reported here, logged and
    // shown through the prompt service (the host's, when it gave one), and the caller told by False.
    try {
        // The argument is copied before use.
        return qor::compare::RunCompare(qor::core::CompareRootText(root), OwnFile());
    } catch (const std::exception& e) {
        qor::compare::ReportError("Compare", e.what(), true);
    } catch (...) {
        qor::compare::ReportError("Compare", "an unknown error ended the comparison", true);
    }
    return false;
}
