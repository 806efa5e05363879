// The main-menu entries the workspace runs itself beyond the Project menu: Compare, Ulodesk, Edit Rules,
// Customize, About, Help Topics and the database commands of Tools. They reach the main window through
// the MDI host.
#pragma once

#include "core/Subsystems.h"

namespace qor::workspace {

// The built-in rules editor is another subsystem's window; it registers it under this form class
// (SubsystemRegistry::AddWindow) and Edit Rules opens it when the user chose no outside editor.
inline constexpr const char* kBuiltInRulesEditor = "TfmRulesEditor";

void RegisterWorkspaceCommands(core::SubsystemRegistry& registry);

}  // namespace qor::workspace
