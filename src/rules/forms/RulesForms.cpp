// The rule compiler's windows in the program.
#include "rules/forms/RulesForms.h"

#include <QApplication>

#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "rules/CompileMessages.h"
#include "rules/PreCompilePreparation.h"
#include "rules/RuleCompiler.h"
#include "rules/forms/RuleCompileForm.h"

namespace qor::rules {

int RunCompileCommand() {
    PreparationSettings settings;
    if (core::ProjectDataExists())
        settings.prependAddress = core::ProjectData().PrimaryLanguage.PrependAddress;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        PreCompilePreparation prep(settings);
        prep.DeleteBlankKeyRows();
        prep.AssignDovAddresses();
        prep.PropagateDovAddresses();
        prep.CopyObjectsToTemp();
        prep.SetObjectFlags();
        prep.UpdateAddressTexts();
        prep.CopyDovChannelsAndAsm();
        prep.CopyCabinetsToTemp();
        prep.CopyRoutingsToTemp();
    }
    ui::IMdiHost* host = ui::MdiHost();
    RuleCompiler compiler;
    TfmRuleCompile form(compiler.Stages(), {}, host ? host->Window() : nullptr);
    return static_cast<int>(ui::Prompt().RunModal(form));
}

void RegisterRulesForms(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand("Compile1", [] { RunCompileCommand(); });
    registry.AddHelpContext("TfmCompile", kCompileMessagesHelpContext);
}

}  // namespace qor::rules
