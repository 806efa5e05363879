// The rule compiler's window registration.
#include "rules/forms/FormsRegistration.h"

#include "platform/db/MemoryRelease.h"
#include "rules/CompileMessages.h"
#include "rules/RuleCompileRun.h"
#include "rules/forms/RulesEditorForm.h"
#include "rules/forms/RulesForms.h"

namespace qor::rules {

void RegisterRulesForms(core::SubsystemRegistry& registry) {
    // A compile that ends with Yes builds the CPU images, with All every database, through the main
    // window's database commands.
    registry.AddMenuCommand("Compile1", [&registry] {
        const int result = RunCompileCommand();
        // What the compile read and built (tens of megabytes on a large project, freed by now) goes back
        // to the system rather than staying with the process until the project is closed.
        db::TrimMemory();
        const char* next = result == kResultBuildCpu   ? "muCreateQCPUDatabases"
                           : result == kResultBuildAll ? "muCreateAllDatabases"
                                                       : nullptr;
        if (!next) return;
        if (const auto* command = registry.MenuCommand(next)) (*command)();
    });
    // A build that found the rules changed since their compile compiles them first and goes on itself.
    registry.SetRuleCompile([] {
        const int result = RunCompileCommand(false);
        db::TrimMemory();
        return result == kResultCompiled;
    });
    // Edit Rules belongs to the main window, which knows whether the user chose an outside editor; it
    // opens this window otherwise.
    registry.AddWindow("TfmRulesEditor", [] { OpenRulesEditor(); });
    registry.AddHelpContext("TfmCompile", kCompileMessagesHelpContext);
}

}  // namespace qor::rules
