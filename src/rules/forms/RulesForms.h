// The rule compiler's windows in the program: the compile command and the help of its windows.
#pragma once

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::rules {

// Claims the main-menu entry "Compile1" (Rules, Compile...): prepares the scratch tables and runs the
// rules compiler window.
void RegisterRulesForms(core::SubsystemRegistry& registry);

// The compile command: the pre-compile preparation, then the compiler window; its modal result.
int RunCompileCommand();

}  // namespace qor::rules
