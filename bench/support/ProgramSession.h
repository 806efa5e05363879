// The main program as a user starts it, for the benches that time a command from its menu: a fresh
// installation made by the program's installer in a configuration of its own, every subsystem registered
// as main registers them, the main window offscreen and the user played by the scripted prompt. The
// large-project generator fills a project made through the New form, and the rules compile from the menu.
#pragma once

#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "LargeProject.h"
#include "core/Subsystems.h"
#include "platform/ui/ForwardingPrompt.h"
#include "platform/ui/QtPrompt.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::workspace {
class TavProgram;
class TMainForm;
}  // namespace qor::workspace

namespace qor::bench {

// Lets the pending events through, deferred deletions included.
void Settle();

// A box of the program's message dialog answered with the button of that caption; a box of another text
// is said on stderr and answered alike.
void ExpectBoxPress(ui::ScriptedPrompt& prompt, const std::string& part, const std::string& caption);

// The scripted user, whose progress windows are the program's own, shown as the program shows them (the
// offscreen platform draws them): what the user waits for includes them.
class ShownProgressPrompt final : public ui::ForwardingPrompt {
  public:
    explicit ShownProgressPrompt(ui::IPrompt& user) : ForwardingPrompt(user) {}
    std::unique_ptr<ui::IProgress> CreateProgress(const std::string& caption, const std::string& text,
                                                  int max, bool cancellable) override {
        return windows_.CreateProgress(caption, text, max, cancellable);
    }

  private:
    ui::QtPrompt windows_;
};

class ProgramSession {
  public:
    // `name` names the temporary folder; `program` is the program file whose version keys TAV.INI.
    ProgramSession(int& argc, char** argv, const char* name, const std::filesystem::path& program);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    const std::filesystem::path& Root() const { return root_; }  // the installation
    std::filesystem::path Work() const { return root_ / "WORK"; }
    const std::filesystem::path& Base() const { return base_; }  // scratch room beside it
    workspace::TMainForm& Window();
    core::SubsystemRegistry& Registry() { return registry_; }
    ui::ScriptedPrompt& Prompt() { return prompt_; }

    // Picks the menu entry (it must be enabled) and lets its events through.
    void Pick(const char* entry);
    // Project > New with that name and password, its parameters window confirmed and the cabinet window
    // closed, then filled by the large-project generator.
    LargeProjectMade NewLargeProject(const std::string& name, const std::string& password,
                                     const LargeProjectShape& shape);
    // Rules > Compile to its end, the offer to build answered No: the pre-compile window and the compile
    // window shown and run by their own event loops, as the user waits for them. Seconds from the pick of
    // the menu entry to its end.
    double CompileFromMenu();
    // Project > Compare... against the version the compare dialog offers, through the comparison library
    // loaded as the program loads it: the dialog and the status window shown and drawn, Start compare
    // pressed, `run` given the status window just shown to start the comparison in at once (its
    // MainTimer), then the window left (asked whether its data may go when no report was viewed). Throws when
    // the library cannot be loaded.
    void CompareFromMenu(const std::function<void(QWidget& status)>& run);
    // "View Report" pressed in the comparison's status window once its run has ended: the layout's status
    // window runs its job, the preview is shown and drawn, `shown` is told when its first page is, and
    // the preview is closed. False when the report cannot be asked for (the run did not complete).
    bool ViewCompareReport(QWidget& status, const std::function<void()>& shown = {});
    // Tools > DB Conversion > All Databases, its conversion window shown as it runs and closed with Done.
    // Whether the build completed.
    bool BuildEveryDatabase();
    // The Save As form of the next pick of Project > Save As... filled: the same name, version 01.<minor>.00
    // (the other parts as offered) and `description`, then OK.
    void ExpectSaveAs(int minor, const std::string& description);
    // Project > Close, the offer to save answered No.
    void CloseWithoutSaving(const std::string& name, const std::string& version = "01.00.00");

  private:
    std::filesystem::path base_, root_;
    std::unique_ptr<QApplication> app_;
    ui::ScriptedPrompt prompt_;
    ShownProgressPrompt shown_{prompt_};
    std::unique_ptr<ui::ScopedPrompt> scoped_;
    core::SubsystemRegistry& registry_ = core::SubsystemRegistry::Program();
    std::unique_ptr<workspace::TavProgram> program_;
};

// The main of a google-benchmark bench whose projects are made in the program: the program started, the
// benchmarks run with it at hand (RunningProgram), the program ended; the bench's exit status (Bounds.h).
int RunBenchmarksInProgram(int argc, char** argv, const char* name, const std::filesystem::path& program);
ProgramSession& RunningProgram();

// A large project made in the program (Project > New, then the generator) and compiled from the menu, for
// a bench that times a builder on it; closed without saving when destroyed. Its name tells the shape.
class CompiledLargeProject {
  public:
    CompiledLargeProject(ProgramSession& session, const LargeProjectShape& shape);
    ~CompiledLargeProject();
    CompiledLargeProject(const CompiledLargeProject&) = delete;
    CompiledLargeProject& operator=(const CompiledLargeProject&) = delete;

    const LargeProjectMade& Made() const { return made_; }
    const std::string& Name() const { return name_; }
    double MakingSeconds() const { return making_; }
    double CompilingSeconds() const { return compiling_; }

  private:
    ProgramSession& session_;
    std::string name_;
    LargeProjectMade made_;
    double making_ = 0, compiling_ = 0;
};

}  // namespace qor::bench
