// The objects subsystem's window registration.
#include "objects/forms/FormsRegistration.h"

#include <exception>

#include "objects/forms/ObjectCfgForm.h"
#include "objects/forms/SimpleGroupForms.h"
#include "objects/forms/TimeControlForms.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

void RegisterObjectsForms(core::SubsystemRegistry& registry) {
    RegisterTimeControlForms(registry);
    RegisterSimpleGroupForms(registry);
    registry.AddHelpContext("TfmObjectCfg", kObjectPageHelpContext);
    registry.AddMenuCommand(kObjectsMenuEntry, [] {
        ui::IMdiHost* host = ui::MdiHost();
        if (host && host->ShowExistingChild(TfmObjectCfg::staticMetaObject)) return;
        TfmObjectCfg* form = nullptr;
        try {
            TObjectGrid().EnsureIndexes();
            form = new TfmObjectCfg(host ? host->Window() : nullptr);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
            return;
        }
        if (host)
            host->AddChild(form);
        else
            form->show();
    });
}

}  // namespace qor::objects
