// How the rule compiler's windows plug into the program: the main-menu entry "Compile1" (Rules,
// Compile...), the built-in rules editor as the window "TfmRulesEditor" (Edit Rules is the main
// window's, which opens it when the user chose no outside editor) and the help of the messages window.
#pragma once

#include "core/Subsystems.h"

namespace qor::rules {

void RegisterRulesForms(core::SubsystemRegistry& registry);

}  // namespace qor::rules
