// The program as its main runs it: the objects the subsystems keep for the whole run, the main window
// with the project settings and the project store wired to it, and the store's windows. The tests of
// the whole program build the same object, so they walk the windows a user walks.
#pragma once

#include <filesystem>
#include <memory>

#include "core/Subsystems.h"
#include "workspace/ProjectStore.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::workspace {

class TavProgram {
  public:
    // The main window's: TAV.INI, the program file and the registry the subsystems registered in
    // (apps/tav/ProductForms.h); nullptr the program's.
    using Options = MainFormLogic::Options;

    // Creates the global project settings (when none exist) and the subsystems' program objects, then the
    // main window (not yet initialised nor shown).
    explicit TavProgram(Options options);
    // The window first, then the program objects, then the project settings it created.
    ~TavProgram();
    TavProgram(const TavProgram&) = delete;
    TavProgram& operator=(const TavProgram&) = delete;

    TMainForm& Window() { return *window_; }
    ProjectStore& Store() { return *store_; }
    ProjectSession& Project() { return *project_; }

  private:
    struct ProgramObjects;
    core::SubsystemRegistry& registry_;
    std::unique_ptr<ProgramObjects> objects_;
    std::unique_ptr<TMainForm> window_;
    std::unique_ptr<ProjectSession> project_;
    std::unique_ptr<QtProjectStoreForms> storeForms_;
    std::unique_ptr<ProjectStore> store_;
};

}  // namespace qor::workspace
