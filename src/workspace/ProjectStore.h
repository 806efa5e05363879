// The project store: new, open, save, save as and delete of project versions. The logic of their
// dialogs is in ProjectStoreDialogs.h (the Qt dialogs in forms/ProjectStoreForms bind to those models),
// the PROJECT.DB rows in ProjectRows.h.
//
// Versions live in PROJECT/<name>/<version directory>; PROJECT.DB (TAV_GLOBAL) lists them with the
// salted hash of their password (ProjectPasswords.h), revision and project identifier. Every step is
// written to the history (ProjectHistory.h) through the main window.
//
// Names and versions that build paths are checked first: a name is 1 to 8 letters, digits or "_",
// a version three two-digit groups, so nothing typed can lead out of PROJECT.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProjectData.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/Prompt.h"
#include "workspace/CopyEngine.h"
#include "workspace/ForeignTables.h"
#include "workspace/MainFormLogic.h"
#include "workspace/ProjectStoreDialogs.h"

namespace qor::workspace {

// What the user is told when the work folder cannot be emptied for a project to come into it.
inline constexpr std::string_view kWorkNotEmptied =
    "The work folder could not be emptied. Close any program that uses its files, then try again.";

// ROUTING.DB, the network routes (a skeleton table).
db::TableDef RoutingTableDef();
void RegisterProjectStoreTables(db::TableRegistry& registry);

// ------------------------------------------------------------------------------------ the open project

// The open project as the store and the main window see it. Its fields are those of the program's
// project settings (TProjectData), the one state every window reads: a name, version, identifier,
// revision or modified mark set here is the one the other subsystems see, and a mark a form sets there
// is seen here. Without the program's settings (tests) the session keeps its own and reads no market
// or language data. The password field
// holds the stored hash, never the clear text.
struct ProjectSession : IProjectSettings {
    ProjectSession();
    ~ProjectSession() override;
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    core::TProjectData& Data() const { return *data_; }

  private:
    std::unique_ptr<core::TProjectData> own_;
    core::TProjectData* data_;

  public:
    std::string& projectName;
    std::string& versionNumber;
    bool& modified;
    bool& conversionFlag;
    bool& allowDBConversion;
    std::string& passwordHash;  // the stored value of its PROJECT.DB row
    std::int32_t& revision;
    std::string& projectDir;
    std::string& projectIdentifier;
    bool& compileRequired;
    std::string panelPassword;
    bool orvaneMarket = false;

    std::string ProjectName() const override { return projectName; }
    std::string VersionNumber() const override { return versionNumber; }
    bool Modified() const override { return modified; }
    void SetModified(bool value) override { modified = value; }
    bool ConversionFlag() const override { return conversionFlag; }
    bool AllowDBConversion() const override { return allowDBConversion; }
    bool IsOrvaneMarket() const override { return orvaneMarket; }
    void Clear() override;
    // The market's reference data is freed with the project.
    void FreeCollections() override;
    // The settings read from the work directory after an open; the name and version stay those the
    // store opened (the parameter row of an older project may name another).
    void LoadFromProject(const std::filesystem::path& appDirectory,
                         const std::filesystem::path& workDirectory) override;
};

inline constexpr int kVerifyAbandoned = -1;

// Work of other windows that the store calls where they exist; an empty one is skipped.
struct ProjectStoreHooks {
    // The project parameters' default row (PV_PROJ.DB) of a new project.
    std::function<void(const std::string& name, const std::string& version)> initProjectParameters{};
    // The project-wide pseudo points of a new project.
    std::function<void()> addProjectPseudoPoints{};
    // The project parameters form after New.
    std::function<void()> showProjectParameters{};
    // The database verify and repair: pass 0 (integrity and rebuild), pass 1 (structures);
    // kVerifyAbandoned when the open failed between the two passes (the verify's window goes).
    std::function<void(int pass)> verifyProject{};
    // The upgrades after an open are the subsystems' after-open hooks (core/Subsystems.h), run between
    // the two verify passes.
};

class ProjectStore : public IProjectStore {
  public:
    // `project` must be the settings the main window reads (SetProjectSettings).
    ProjectStore(MainFormLogic& main, IMainFormView& view, ProjectSession& project,
                 db::Session& session = db::Session::Default());
    ~ProjectStore() override;

    void SetForms(IProjectStoreForms* forms) { forms_ = forms ? forms : &defaultForms_; }
    void SetHooks(ProjectStoreHooks hooks) { hooks_ = std::move(hooks); }
    void SetFileCopier(ProjectCopyEngine::FileCopier copier) { copier_ = std::move(copier); }

    bool Offers(Operation operation) const override;
    bool NewProject() override;
    void OpenProject(int mode) override;
    void SaveProject() override;
    bool SaveProjectAs(const std::string& projectName) override;
    void DeleteProject() override;
    // Import shows the "Project Import" window and opens the imported version when its box asks for it
    // (after the save question of a modified open project), true when it opened it; export
    // shows the "Project Export" window over every stored version, the open one selected.
    bool ImportProject() override;
    void ExportProject() override;
    // The password change of the open project; the changed versions are listed afterwards.
    void ChangePassword() override;

    // Opens a version without dialog or password (after an import).
    void ReopenCurrent();

  private:
    bool OpenVersion(const std::string& name, const std::string& version, bool repair);
    // Deletes the first row of KEL_PLX_DTL.DB when its "DOV_SEQ_NO" is blank; false when the table could
    // not be read.
    bool DropBlankKeypadDisplayRow();
    // The open once the version's files are in the work directory; raises what the open's steps raise.
    void OpenCopiedVersion(const std::string& name, const std::string& version,
                           const std::filesystem::path& source, bool repair);
    // A failed open: no project is left open, the verify's window goes, the menus are those of no project.
    void AbandonOpen(bool verifying);
    // An open or a new project refused because the work folder kept files it could not remove.
    void ShowWorkNotEmptied();
    CopyResult Copy(CopyOperation operation, const std::filesystem::path& source,
                    const std::filesystem::path& destination, const std::string& caption,
                    const std::function<void(const std::filesystem::path&)>& finish = {});
    void AddRecent();
    void RemoveRecent(const std::string& name, const std::string& version);
    void SetProjectCaption();
    void AddRoutingRows();
    void AddPartitionRoutingRows();
    void SetUserTimeoutPeriod();
    void ResetTaskList(const std::string& databaseName);
    void SetPvProjNameAndVersion(const std::string& databaseName, const std::string& name,
                                 const std::string& version);
    bool ProveOtherVersion(const std::string& name, const std::string& version, const std::string& typed);
    const InstallationDirectories& Dirs() const { return main_.Directories(); }

    MainFormLogic& main_;
    IMainFormView& view_;
    ProjectSession& project_;
    db::Session& session_;
    IProjectStoreForms defaultForms_;
    IProjectStoreForms* forms_ = &defaultForms_;
    ProjectStoreHooks hooks_;
    ProjectCopyEngine::FileCopier copier_;
    int listener_ = 0;
    int quiet_ = 0;  // the store's own table writes do not mark the project modified
    // The open project's tables an import takes as they are, for the check after Open and Save As.
    ImportableTables importable_;
};

}  // namespace qor::workspace
