// The audio messages' window registration.
#include "audio/forms/FormsRegistration.h"

#include <QApplication>

#include "audio/forms/AudioForms.h"
#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/ProjectData.h"
#include "platform/db/Session.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::audio {

// Adds the menu command whose handler opens the message library. The "TAV" alias is looked up at
// each click, not at registration, so without an open installation the user gets a message and
// nothing opens. Modified is set only if OpenSonvic returns true and a project exists, checked in
// that order.
void RegisterAudioForms(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand(kSonvicMenuEntry, [] {
        const auto root = db::Session::Default().AliasPath("TAV");
        if (!root) {
            ui::Prompt().MessageDlg(
                "Unable to load " + std::string(kSonvicFile) + ": no installation is open.",
                ui::MsgKind::Information, ui::MsgButton::OK);
            return;
        }
        QWidget* owner = ui::MdiHost() ? ui::MdiHost()->Window() : QApplication::activeWindow();
        const std::string versionKey = core::NormalizeVersionText(core::kFileVersion);
        if (OpenSonvic(*root, owner, versionKey) && core::ProjectDataExists())
            core::ProjectData().Modified = true;
    });
}

}  // namespace qor::audio
