// The rule compiler's window registration.
#include "rules/forms/FormsRegistration.h"

#include "rules/CompileMessages.h"
#include "rules/forms/RulesEditorForm.h"
#include "rules/forms/RulesForms.h"

namespace qor::rules {

void RegisterRulesForms(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand("Compile1", [] { RunCompileCommand(); });
    // Edit Rules belongs to the main window, which knows whether the user chose an outside editor; it
    // opens this window otherwise.
    registry.AddWindow("TfmRulesEditor", [] { OpenRulesEditor(); });
    registry.AddHelpContext("TfmCompile", kCompileMessagesHelpContext);
}

}  // namespace qor::rules
