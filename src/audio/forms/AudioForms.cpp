// The recorder as the main program and the Sonvic library reach it.
#include "audio/forms/AudioForms.h"

#include <cxxabi.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "audio/LoadedLibrary.h"
#include "audio/forms/AudioRecorderForm.h"
#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "platform/db/Session.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::audio {

namespace {

// Gives the exception's actual class, not std::exception, because typeid looks through the
// reference. The demangled text is allocated with malloc, so it is copied before being freed; when
// demangling fails the raw name is used.
std::string ClassName(const std::exception& e) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    return name;
}

}  // namespace

bool OpenSonvic(const std::filesystem::path& root, QWidget* owner, const std::string& suffix) {
    const std::filesystem::path file = root / "BIN" / kSonvicFile;
    LoadedLibrary library;
    // A relative root, such as the "ERROR" of ReadInstallationRoot, is refused before loading, so
    // the library is never looked up from the current folder.
    if (!root.is_absolute() || !library.Load(file)) {
        ui::Prompt().MessageDlg("Unable to load " + file.string(), ui::MsgKind::Information,
                                ui::MsgButton::OK);
        return false;
    }
    auto entry = reinterpret_cast<ShowSoundFormProc>(library.Entry(kShowSoundFormEntry));
    if (!entry) {
        ui::Prompt().MessageDlg(
            "Unable to load " + file.string() + ": it has no entry " + kShowSoundFormEntry + ".",
            ui::MsgKind::Information, ui::MsgButton::OK);
        return false;
    }
    // Its windows leave things with the application that outlive the run (core/LoadedLibrary.h).
    library.KeepUntilExit();
    // The suffix is passed as a pointer into the caller's string, which is valid only for the
    // length of this call.
    entry(owner, suffix.c_str());
    return true;
}

void RunSoundForm(QWidget* owner, const std::string& suffix, const std::filesystem::path& tavIni,
                  const std::filesystem::path& libraryFile) {
    // Building and starting the form lie inside the try as well, so their failures are also shown
    // as a message and end the run quietly.
    try {
        TfmAudioRecorder form({.tavIni = tavIni, .suffix = suffix.substr(0, 10), .libraryFile = libraryFile},
                              owner);
        form.Start();
        ui::Prompt().RunModal(form);
    } catch (const ui::UnexpectedPrompt&) {
        throw;
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg("An " + ClassName(e) + " occured in Sonvic.DLL\r\n" + e.what(),
                                ui::MsgKind::Warning, ui::MsgButton::OK);
    }
}

}  // namespace qor::audio
