// The logic of the project store's four dialogs (new project, open or delete, save, save as), the way
// the store shows them, and the rules for project names and versions.
//
// Names and versions that build paths are checked first: a name is 1 to 8 letters, digits or "_",
// a version three two-digit groups, so nothing typed can lead out of PROJECT.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"
#include "workspace/PasswordChange.h"
#include "workspace/ProjectExportScreen.h"
#include "workspace/ProjectImportScreen.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectRows.h"

namespace qor::workspace {

// ------------------------------------------------------------------------------------ dialog models

class NewProjectModel : public ui::IModalForm {
  public:
    NewProjectModel(db::Session& session, PasswordAsker askPassword)
        : session_(session), askPassword_(std::move(askPassword)) {}
    std::string FormName() const override { return "TfmNewProject"; }

    void SetName(std::string_view typed) { name_ = FilterTypedName(typed); }
    void SetPassword(std::string_view typed) { password_ = FilterTypedName(typed); }
    const std::string& Name() const { return name_; }
    const std::string& Password() const { return password_; }
    // The OK button: the checks, then the confirmation; true when the form closes with OK.
    bool OkClick();
    // The version the new project replaces once confirmed (DeclinedUnsavedVersion): its name is free.
    void SetReplaced(std::optional<ProjectVersionKey> replaced) { replaced_ = std::move(replaced); }

  private:
    db::Session& session_;
    PasswordAsker askPassword_;
    std::string name_, password_;
    std::optional<ProjectVersionKey> replaced_;
};

// The line under a saved version's conversion stamp when the version holds the mark of a DB Conversion that
// did not run to its end.
inline constexpr const char* kVersionBuildUnfinished =
    "The last DB Conversion failed or was cancelled: build again before a download.";

class OpenDeleteModel : public ui::IModalForm {
  public:
    enum Mode { kOpen = 0, kDelete = 1 };  // 2..5: open the recent entry Proj1..Proj4
    // `apart`: a version that is not offered (the project the user chose not to save, which exists nowhere).
    // `projectsDirectory`: where the versions are saved, so that the details tell a version saved while a
    // DB Conversion had not run to its end.
    OpenDeleteModel(int mode, db::Session& session, std::optional<ProjectVersionKey> apart = std::nullopt,
                    std::filesystem::path projectsDirectory = {});
    std::string FormName() const override { return "TfmOpenDeleteProject"; }

    int Mode() const { return mode_; }
    std::string Caption() const { return mode_ == kDelete ? "Delete Project" : "Open Project"; }
    bool OffersRepair() const { return mode_ != kDelete; }
    const std::vector<std::string>& Names() const { return names_; }
    const std::vector<std::string>& Versions() const { return versions_; }
    const std::string& SelectedName() const { return name_; }
    const std::string& SelectedVersion() const { return version_; }
    void SelectName(std::string_view name);
    void SelectVersion(std::string_view version);
    // "NAME\01.00.00"
    void SelectEntry(std::string_view entry);
    // The details of the selected version; the conversion's line says so on a line of its own when the
    // version was saved with the mark of a DB Conversion that did not run to its end.
    const std::vector<std::string>& Description() const { return description_; }
    std::string RevisionText() const { return revision_; }
    std::string ConversionText() const { return conversion_; }
    bool ConversionEnabled() const { return conversionEnabled_; }

    void SetPassword(std::string_view typed) { password_ = std::string(typed); }
    const std::string& Password() const { return password_; }
    void SetRepair(bool repair) { repair_ = repair; }
    bool Repair() const { return repair_; }

    // OK: the password check, then (delete) the question. Returns the result the dialog closes with,
    // None while it stays open.
    ui::ModalResult OkClick();
    // "Delete All Versions": closes with All or No; None (the dialog stays open) after a wrong password.
    ui::ModalResult DeleteAllClick();

  private:
    void LoadNames();
    void LoadVersions();
    void LoadDetails();

    int mode_;
    db::Session& session_;
    std::optional<ProjectVersionKey> apart_;
    std::filesystem::path projectsDirectory_;
    std::vector<std::string> names_, versions_, description_;
    std::string name_, version_, revision_, conversion_, password_;
    bool conversionEnabled_ = false;
    bool repair_ = false;
};

class SaveModel : public ui::IModalForm {
  public:
    SaveModel(std::string name, std::string version, std::int64_t nextRevision)
        : name_(std::move(name)), version_(std::move(version)), nextRevision_(nextRevision) {}
    std::string FormName() const override { return "TfmSaveProject"; }
    const std::string& Name() const { return name_; }
    const std::string& Version() const { return version_; }
    std::int64_t NextRevision() const { return nextRevision_; }
    void SetDescription(std::vector<std::string> lines) { description_ = std::move(lines); }
    const std::vector<std::string>& Description() const { return description_; }
    bool OkClick();

  private:
    std::string name_, version_;
    std::int64_t nextRevision_;
    std::vector<std::string> description_;
};

class SaveAsModel : public ui::IModalForm {
  public:
    SaveAsModel(std::string openName, std::string openVersion, std::filesystem::path workDirectory,
                std::string appTitle, db::Session& session);
    std::string FormName() const override { return "TfmSaveAs"; }

    // The name field (typed text passes the key substitution and turns upper case).
    void SetName(std::string_view typed);
    const std::string& Name() const { return name_; }
    bool NameChanged() const { return nameChanged_; }
    // Entering the name field: the access-control warning when the project has such modules.
    void EnterNameField();
    int Part(int i) const { return parts_[i]; }
    int Minimum(int i) const { return minimum_[i]; }
    void SetPart(int i, int value);
    std::string NewVersion() const;
    void SetDescription(std::vector<std::string> lines) { description_ = std::move(lines); }
    const std::vector<std::string>& Description() const { return description_; }
    bool OkClick();

  private:
    void LoadReference(std::string_view name);
    std::string openName_, openVersion_;
    std::filesystem::path work_;
    std::string appTitle_;
    db::Session& session_;
    std::string name_;
    bool nameChanged_ = false;
    int parts_[3] = {1, 0, 0};
    int minimum_[3] = {1, 0, 0};
    int lowest_[3] = {1, 0, 0};
    std::vector<std::string> description_;
};

// How the store shows its dialogs. The default runs the models themselves through the prompt service
// (tests play the user on them); the Qt program installs its dialogs (forms/ProjectStoreForms.h).
class IProjectStoreForms {
  public:
    virtual ~IProjectStoreForms() = default;
    virtual ui::ModalResult ShowNewProject(NewProjectModel& model) { return ui::Prompt().RunModal(model); }
    virtual ui::ModalResult ShowOpenDelete(OpenDeleteModel& model) { return ui::Prompt().RunModal(model); }
    virtual ui::ModalResult ShowSave(SaveModel& model) { return ui::Prompt().RunModal(model); }
    virtual ui::ModalResult ShowSaveAs(SaveAsModel& model) { return ui::Prompt().RunModal(model); }
    virtual ui::ModalResult ShowExport(TavExportScreenModel& model) { return ui::Prompt().RunModal(model); }
    virtual ui::ModalResult ShowImport(TavImportScreenModel& model) { return ui::Prompt().RunModal(model); }
    virtual ui::ModalResult ShowPasswordChange(PasswordChangeModel& model) {
        return ui::Prompt().RunModal(model);
    }
    virtual std::optional<std::string> AskProjectPassword();
};

}  // namespace qor::workspace
