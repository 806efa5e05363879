// The Sonvic library's entries: ShowSoundForm, the audio message recorder shown modally over the caller's
// window, and SonvicUsePrompt, with which a host hands the library its own prompt service.
#include <dlfcn.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "audio/forms/AudioForms.h"
#include "core/BuildInfo.h"
#include "core/CompanionEntryEnd.h"
#include "platform/paths/Paths.h"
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

extern "C" [[gnu::visibility("default")]] void SonvicUsePrompt(qor::ui::IPrompt* prompt) {
    hostPrompt = prompt;
}

extern "C" [[gnu::visibility("default")]] void ShowSoundForm(QWidget* owner, const char* suffix) {
    // The voice messages' tables are let go when the window closes: the program keeps the library loaded.
    qor::core::CompanionEntryEnd release("ShowSoundForm");
    // The library has its own prompt service: nothing but the call's arguments is shared with the caller,
    // unless the host handed it one.
    qor::ui::QtPrompt own(std::string(qor::core::kProductTitle), owner);
    qor::ui::ScopedPrompt scoped(hostPrompt ? *hostPrompt : own);
    try {
        qor::audio::RunSoundForm(owner, suffix ? suffix : "", qor::paths::ConfigFile("TAV.INI"), OwnFile());
    } catch (...) {
        // Nothing may cross the C boundary; RunSoundForm has shown what it could.
    }
}
