// A bench's project as a user has one: an installation made by the program's installer from the shipped
// library, a new project BENCH 01.00.00 in WORK (the skeleton tables, the parameters row and the pseudo
// points New Project writes) filled by the large-project generator through the
// program's own routines. The whole folder goes when the object does.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "LargeProject.h"
#include "platform/ui/Prompt.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleCompiler.h"

namespace qor::bench {

class InstalledLargeProject {
  public:
    explicit InstalledLargeProject(const LargeProjectShape& shape);
    ~InstalledLargeProject();
    InstalledLargeProject(const InstalledLargeProject&) = delete;
    InstalledLargeProject& operator=(const InstalledLargeProject&) = delete;

    const std::filesystem::path& Base() const { return base_; }  // scratch room beside the installation
    const std::filesystem::path& Root() const { return root_; }  // the installation
    std::filesystem::path Work() const { return root_ / "WORK"; }
    const LargeProjectMade& Made() const { return made_; }
    // Points the session's installation aliases and TAV_WORK at this installation (a bench that keeps
    // several projects switches between them).
    void Use() const;

  private:
    std::filesystem::path base_, root_;
    LargeProjectMade made_;
};

// Every question of a run answered as a user who goes on would answer it: Yes, and no window opened.
class GoOnPrompt final : public ui::IPrompt {
  public:
    ui::ModalResult MessageDlg(const std::string&, ui::MsgKind, ui::MsgButton, ui::MsgButton) override {
        return ui::ModalResult::Yes;
    }
    ui::ModalResult MessageBox(const std::string&, const std::string&, ui::MsgKind, ui::MsgButton) override {
        return ui::ModalResult::Yes;
    }
    void ShowMessage(const std::string&) override {}
    void Beep() override {}
    void Notice(const std::string&, ui::MsgKind) override {}
    bool InputQuery(const std::string&, const std::string&, std::string&, bool) override { return false; }
    std::optional<std::filesystem::path> OpenFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<std::filesystem::path> SaveFileName(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<std::filesystem::path> SelectDirectory(const std::string&,
                                                         const std::filesystem::path&) override {
        return std::nullopt;
    }
    std::unique_ptr<ui::IProgress> CreateProgress(const std::string&, const std::string&, int,
                                                  bool) override {
        return nullptr;
    }
    ui::ModalResult RunModal(ui::IModalForm&) override { return ui::ModalResult::Cancel; }
};

// The compile window's questions, answered as a user who goes on, with nothing shown: no database built
// after it.
class GoOnCompileUi final : public rules::ICompileUi {
  public:
    int QorMessage(const std::string&, ui::MsgKind, ui::MsgButton, int) override {
        return static_cast<int>(ui::ModalResult::No);
    }
    ui::ModalResult MessageDlg(const std::string&, ui::MsgKind, ui::MsgButton) override {
        return ui::ModalResult::OK;
    }
    int ShowWarning(const std::string&) override { return rules::kWarnQuietForCompile; }
    void Beep() override {}
    void ShowCompileMessages(const std::string&, const std::string&, const std::string&) override {}
    void PreviewCompilerReport() override {}
};

// The rule compiler's settings of a project in the first market, conversion allowed and no type entry.
rules::RuleCompilerSettings GoOnCompilerSettings();

// Rules > Compile on the project in TAV_WORK, as the menu runs it without its windows: the pre-compile
// run, then the compile of PROJRULE.TXT against the shipped command table, every question answered as a
// user who goes on would answer it. Throws when the pre-compile run finds errors or the rules do not
// compile.
void CompileProjectRules();

// Detectors and modules added to one loop of the Corvel controller in that cabinet and slot through the
// loop editor's bulk-add dialogs ("Add Detectors to Loop", "Add Modules To Loop"): photoelectric
// detectors on standard bases and relay modules. Throws when the dialogs refuse.
void AddCorvelDevices(int cabinet, int slot, int loop, int detectors, int modules);

// The shape of a project of about `objects` objects over `cabinets` cabinets, a rule for every ten of them.
LargeProjectShape ShapeOfObjects(int objects, int cabinets = 64);

}  // namespace qor::bench
