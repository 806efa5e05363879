// The logic of the "Project Export" window: the list of stored versions, the destination, the password
// and audio choices, the export of the selected version or of every version, and the cancel question
// while an export runs. The Qt window (forms/ProjectExportForm.h) binds its widgets to this model; tests
// play the user on it through the prompt service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"
#include "workspace/ProjectArchive.h"

namespace qor::workspace {

// The form's FORMS.INI section and its setting of the last destination.
inline constexpr const char* kExportScreenSection = "TTavExportScreen";
inline constexpr const char* kExportDirectorySetting = "ExportDirectory";

class TavExportScreenModel : public ui::IModalForm {
  public:
    enum class RunState { kIdle, kExportingOne, kExportingAll };
    enum class CancelState { kNone, kCancelThis, kCancelAll };

    struct Row {
        std::string name, version;
        std::int64_t revision = 0;
    };
    // The project open in the main window, when there is one.
    struct OpenProject {
        std::string name, version;
        bool modified = false;
    };
    struct Options {
        std::filesystem::path projectsDirectory{};
        OpenProject open{};
        std::int32_t editionNumber = 0;
        std::filesystem::path formsIni{};  // empty: the program's FORMS.INI
    };

    TavExportScreenModel(Options options, db::Session& session = db::Session::Default());
    std::string FormName() const override { return "TTavExportScreen"; }

    // Show: the states reset, the rows read again and the open project's row selected.
    void Show();
    const std::vector<Row>& Rows() const { return rows_; }
    int Selected() const { return selected_; }
    void Select(int row);
    // "&Export 'ALPHA_01_00_00_1.TAV' to..." of the selected row; "" without one.
    std::string DestinationCaption() const;

    bool passwordRequired = false;  // ticked by the main menu before the window is shown
    bool withAudio = false;         // "Export with Audio Files"
    const std::string& DestDir() const { return destDir_; }
    void SetDestDir(std::string dir) { destDir_ = std::move(dir); }
    bool OkEnabled() const { return !destDir_.empty() && runState_ == RunState::kIdle; }
    bool ExportAllEnabled() const { return runState_ == RunState::kIdle; }
    bool SelectDirEnabled() const { return selectDirEnabled_; }

    // The directory button: the directory dialog, starting in the destination when it exists.
    void SelectDirClick();
    // OK: exports the selected version; true when the window closes with OK.
    bool OkClick();
    // "Export All Projects": exports every row and lists the outcome.
    void ExportAllClick();
    // Cancel: idle, it closes at once; during an export it asks whether to stop. True when the window
    // closes (at once when idle, else as soon as the running export has stopped).
    bool CancelClick();
    // The window closes once the running export has stopped.
    bool CloseRequested() const { return closeRequested_; }

    RunState Running() const { return runState_; }
    CancelState Cancelling() const { return cancelState_; }
    const std::string& Status() const { return status_; }
    int Progress() const { return progress_; }
    // What pnlExporting shows while a version is exported (visible only then).
    bool ExportingVisible() const { return exportingVisible_; }
    const std::string& ExportingName() const { return exportingName_; }
    const std::string& ExportingVersion() const { return exportingVersion_; }
    const std::string& ExportingDestination() const { return exportingDestination_; }

    // Called whenever something the window shows changed.
    std::function<void()> onChanged{};
    // Called while an archive is written, so the window can serve a Cancel click.
    std::function<void()> onYield{};

  private:
    // With "Password Required" the archive carries the version's password, so only someone who knows it
    // may export it: the user is asked for it. False (after saying why) when it is not given.
    bool ProvePassword(const Row& row);
    // `next` is the version a Cancel names once this one is written (the next of an Export All).
    std::optional<std::filesystem::path> ExportRow(const Row& row, const Row* next = nullptr);
    void Changed();
    void SetStatus(std::string text);
    void ResetCancel();

    Options options_;
    db::Session& session_;
    std::vector<Row> rows_;
    int selected_ = -1;
    std::string destDir_;
    RunState runState_ = RunState::kIdle;
    CancelState cancelState_ = CancelState::kNone;
    bool closeRequested_ = false;
    bool selectDirEnabled_ = true;
    std::string status_;
    int progress_ = 0;
    bool exportingVisible_ = false;
    std::string exportingName_, exportingVersion_, exportingDestination_;
    const Row* current_ = nullptr;  // the row being exported
};

}  // namespace qor::workspace
