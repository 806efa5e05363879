// The logic of the "Project Import" window: the archive to read, the import with its status line, and
// whether the imported version is opened afterwards. The Qt window (forms/ProjectImportForm.h) binds to
// it; tests play the user on it through the prompt service.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

namespace qor::workspace {

inline constexpr const char* kImportScreenSection = "TTavImportScreen";
inline constexpr const char* kImportDirectorySetting = "ImportDirectory";

class TavImportScreenModel : public ui::IModalForm {
  public:
    struct Options {
        std::filesystem::path projectsDirectory{};
        std::filesystem::path formsIni{};  // empty: the program's FORMS.INI
    };
    explicit TavImportScreenModel(Options options, db::Session& session = db::Session::Default());
    std::string FormName() const override { return "TTavImportScreen"; }

    const std::string& ImportFile() const { return importFile_; }
    void SetImportFile(std::string path);
    // OK is offered only for an existing file.
    bool OkEnabled() const;
    bool autoOpenProject = false;  // "Open project after import."

    // The file button: the open dialog for TAV files.
    void SelectFileClick();
    // OK: imports the archive; true when the window closes with OK. On failure it stays open for another
    // attempt.
    bool OkClick();
    // Cancel: sets the cancel mark (a running import stops with nothing stored); the window closes.
    void CancelClick() { cancelMark_ = true; }

    const std::string& Status() const { return status_; }
    int Progress() const { return progress_; }
    // Upper case; empty until an import succeeded.
    const std::string& ImportedName() const { return importedName_; }
    const std::string& ImportedVersion() const { return importedVersion_; }

    std::function<void()> onChanged{};
    // Called while the archive is read, so the window can serve a Cancel click.
    std::function<void()> onYield{};
    // The window's password and version dialogs (see ArchiveObserver); empty: the plain input.
    std::function<bool(std::string& password)> askPassword{};
    std::function<bool(const std::string& minimum, std::string& version)> askVersion{};

  private:
    void Changed();
    Options options_;
    db::Session& session_;
    std::string importFile_;
    std::string status_;
    int progress_ = 0;
    bool cancelMark_ = false;
    std::string importedName_, importedVersion_;
};

}  // namespace qor::workspace
