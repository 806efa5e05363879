// The conversion of a project's tables from the database version it was saved with to the installation's,
// one step at a time along the rows of the library table Convert.DB, and the operations the steps share
// (ConversionSteps.cpp).
//
// The conversion works on the work directory only: the saved version stays as it was until the user saves.
// A run takes a copy of the work directory's table files before its first step and shares it between its
// steps; a step that fails has every table of the run put back and the steps before it are done again one
// by one (each on a copy taken just before it), so the project is left exactly at the version of the last
// step that succeeded and the next opening repeats the failed step from a clean start.
//
// Versions are "NN.NN.NN" texts and compare as plain texts. A run never stamps a version it did not reach:
// a start version without a row in Convert.DB (and not already the target) is "no conversion path", and a
// project newer than the installation is refused; in both cases nothing is converted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/Prompt.h"
#include "workspace/TableFileStamp.h"

namespace qor::workspace {

// Convert.DB, the chain of conversion steps (GLOBAL, library rows in data/).
db::TableDef ConvertTableDef();
// ConvertModels.DB (GLOBAL): model names some steps need, by purpose ("DUAL ADDRESS 7", "DUAL ADDRESS 8":
// modules that get that dual-address code; "MODULE RENAME", "SENSOR RENAME": an edition's model renames,
// old and new paired), in "Seq" order.
db::TableDef ConvertModelsTableDef();
void RegisterConversionTables(db::TableRegistry& registry);

class TProjectConversion;

// The names a row of Convert.DB may give, in the registry's order; a name is matched without regard to
// case. JUSTBUMP is the step without work.
inline constexpr std::string_view kConversionRoutineNames[] = {
    "V000601TOV000602", "V000602TOV000603", "V000603TOV000604", "RELEASE010000",    "V010000TOV010003",
    "V010003TOV013000", "V013000TOV014000", "V014000TOV015000", "V015000TOV015051", "JUSTBUMP",
    "V030000",          "V032000",          "V033000",          "V034000",          "V035000",
    "V036000",          "V037000",          "V038000",          "V038200",          "V038300"};

using ConversionRoutine = std::function<bool(TProjectConversion&)>;

// The routines behind the registry's names. The steps register themselves here; a name of the list above
// without a routine yet, like a name outside it, is an invalid routine.
class ConversionRoutineRegistry {
  public:
    static ConversionRoutineRegistry& Program();
    // Raises std::invalid_argument for a name that is not one of kConversionRoutineNames.
    void Set(std::string_view name, ConversionRoutine routine);
    // The routine of a name (without regard to case); nullptr when none.
    const ConversionRoutine* Find(std::string_view name) const;
    void Clear() { routines_.clear(); }

  private:
    std::map<std::string, ConversionRoutine, std::less<>> routines_;  // upper-case names
};

// What a window shows of a run; the headless default shows nothing.
class IConversionView {
  public:
    virtual ~IConversionView() = default;
    virtual void StatusAdded(const std::string& /*line*/) {}
    virtual void VersionsShown(const std::string& /*current*/, const std::string& /*end*/) {}
    // The status label under the list: what a long step (the pseudo-point rebuild) is doing now.
    virtual void StepStatusShown(const std::string& /*text*/) {}
    virtual void StepStatusHidden() {}
    // Between steps and tables: the window repaints.
    virtual void ProcessMessages() {}
};

enum class ConversionStart {
    Current,    // start equals the target: nothing to convert
    Convert,    // Convert.DB has a row for the start version
    NoPath,     // start is older than the target but no row leads on from it
    Newer,      // start is above the target: the project comes from a newer installation
    Malformed,  // the target is not a version text
};

class TProjectConversion {
  public:
    explicit TProjectConversion(db::Session& session = db::Session::Default(),
                                ConversionRoutineRegistry& routines = ConversionRoutineRegistry::Program());

    // Stores the arguments and looks the start version up in Convert.DB (GLOBAL under appDir).
    void Prepare(const std::filesystem::path& appDir, std::string projectName, std::string projectVersion,
                 const std::filesystem::path& workDir, std::string currentVersion, std::string targetVersion);
    bool HasConversion() const { return start_ == ConversionStart::Convert; }
    ConversionStart Start() const { return start_; }

    // The installation's edition (TAV.INI): its model names are used by some steps.
    void SetEditionNumber(int edition) { editionNumber_ = edition; }
    int EditionNumber() const { return editionNumber_; }

    void SetView(IConversionView* view) { view_ = view ? view : &nullView_; }
    // Whether a restructure that only adds empty fields at a table's end alters the table where it is
    // (the default) instead of copying every row into the new layout; both give the same rows.
    void SetInPlaceRestructure(bool inPlace) { inPlaceRestructure_ = inPlace; }
    // Where the rows a restructure cannot keep (they repeat the key of another row, or leave a required
    // field empty) are set aside, a file for each table and cause ("PV_PROJ KEYVIOL.DB"), instead of
    // staying in the work directory, whose files a save stores in the version. Empty (the default): beside
    // the table, under the same names.
    void SetSetAsideDirectory(std::filesystem::path directory) { setAsideDir_ = std::move(directory); }
    // The rows set aside, a line for each table and cause: "PV_PROJ.DB: 1 row that repeats the key of
    // another row was set aside in /.../PV_PROJ KEYVIOL.DB".
    std::vector<std::string> SetAsideLines() const;
    // Moves the tables of rows that a restructure, or the making of a table into the installation's layout
    // after the steps (ConformToLayouts), set aside from `tableName` to where they are kept, and says so
    // in the status and in SetAsideLines.
    void KeepRowsSetAside(std::string_view tableName, const db::RowsSetAside& rows);
    // Whether the steps of a run share one copy of the tables (the default) instead of each taking its
    // own. Sharing lets a step leave to a later one what that one does over again (RunsLater); a failed
    // step puts back the whole run and the steps before it are done again one by one, so both ways end
    // with the same tables.
    void SetSharedCopy(bool shared) { shareCopy_ = shared; }
    // True while a step runs on the run's shared copy and a later step of the same run calls the routine
    // (any letter case): what that routine sets anew need not be set here first.
    bool RunsLater(std::string_view routine) const;
    // True while a step runs on the run's shared copy and an earlier step of the same run called the
    // routine: what that step left to a later one is this step's to do.
    bool RanBefore(std::string_view routine) const;

    // The whole run (the window's first timer tick). Afterwards TargetVersion() is the version reached.
    void Run();
    bool RunConversionRoutine(std::string_view name);

    // One line of the status list.
    void AddStatus(const std::string& text);
    const std::vector<std::string>& StatusLines() const { return status_; }

    const std::string& CurrentVersion() const { return current_; }
    const std::string& TargetVersion() const { return target_; }
    const std::string& ProjectName() const { return projectName_; }
    const std::string& ProjectVersion() const { return projectVersion_; }
    bool ErrorFlag() const { return error_; }
    bool Finished() const { return finished_; }

    // The OK button after the run: "OK" with modal result OK, or "ERROR" with No.
    std::string OkCaption() const { return error_ ? "ERROR" : "OK"; }
    ui::ModalResult OkResult() const { return error_ ? ui::ModalResult::No : ui::ModalResult::OK; }
    // The automatic close: 30 seconds after a run without error, none after an error.
    int Countdown() const { return countdown_; }
    bool CountdownRunning() const { return countdownRunning_; }
    // One second of the countdown; true when it reached 0 (the window closes with Cancel).
    bool CountdownTick();

    const std::filesystem::path& AppDirectory() const { return appDir_; }
    const std::filesystem::path& WorkDirectory() const { return workDir_; }
    std::filesystem::path SkeletonDirectory() const { return appDir_ / "GLOBAL" / "SKELETON"; }
    db::Session& GetSession() { return session_; }
    IConversionView& View() { return *view_; }

    // --- the operations the steps share (ConversionSteps.cpp) ---

    // Brings a work table to the skeleton's layout; a table the project lacks is copied from the skeleton.
    bool RestructureTable(std::string_view tableName);
    // The same in the ULO subdirectory; true at once when the project has none.
    bool RestructureUloTable(std::string_view tableName);
    // Copies each skeleton table the project lacks, in order; stops at the first copy that fails.
    bool AddMissingTables(const std::vector<std::string>& names);
    bool PackTable(std::string_view tableName);
    // Every row of the table whose field holds oldValue gets newValue. Errors reach the caller.
    void ReplaceFieldValue(std::string_view tableName, std::string_view fieldName, std::int64_t oldValue,
                           std::int64_t newValue);
    // Each "name=value" of defaults fills the field where it is NULL. `directory` is an alias or directory.
    bool FillNullFields(std::string_view directory, std::string_view tableName,
                        const std::vector<std::string>& defaults);
    bool ReplaceModels(std::string_view tableName, const std::vector<std::string>& oldModels,
                       const std::vector<std::string>& newModels);
    // OBJECT.DB gets its secondary index "FixAnnoyance" on the five fields. Errors reach the caller.
    void EnsureObjectIndex();
    // PV_PROJ.DB to the skeleton layout, with the fields the new layout adds filled.
    bool UpgradeProjectParameters();
    // The time-synchronisation defaults of the current row of a table on PV_PROJ.DB.
    static bool ApplyTimeSyncDefaults(db::Table& table);
    // The old-layout LOGICDEV.DB (with "Logic Type") into the new one, built aside and swapped in whole.
    bool ConvertLogicDevices();
    // Written beside LOGICTMP.DB once that copy of the old rows is complete: only a copy so marked is
    // resumed from; any other LOGICTMP.DB is somebody else's file and LOGICDEV.DB is converted instead.
    static constexpr const char* kLogicScratchMark = "LOGICTMP.MRK";

    // The language id of a language name (primary: unknown names 1033; secondary: 0).
    static int LanguageId(std::string_view name, bool primary);

  private:
    std::filesystem::path WorkTable(std::string_view name) const;
    bool RestructureIn(const std::filesystem::path& dir, const std::filesystem::path& skeletonDir,
                       std::string_view tableName);
    // Moves a table of rows a restructure of `tableName` set aside to where they are kept, and says so.
    void KeepSetAside(std::string_view tableName, std::int64_t rows,
                      const std::optional<std::filesystem::path>& file, const char* one, const char* many);
    bool ReadStep(const std::string& version, std::string& function, std::string& newVersion);
    struct PlannedStep {
        std::string from, function, next;
    };
    std::vector<PlannedStep> PlanSteps(PlannedStep& stop);
    bool RunSteps(std::size_t first, std::size_t last, std::size_t& done);
    // The table files of the work directory before a step, and putting them back after a failed one.
    void TakeSnapshot();
    // False when the tables could not be put back (their copy is then left where it is).
    bool RestoreSnapshot();
    void DropSnapshot();
    // Puts what the run wrote on the disk: its steps run without flushing their commits.
    void FlushRun();
    static void FlushDirectories(const std::filesystem::path& dir);

    db::Session& session_;
    ConversionRoutineRegistry& routines_;
    IConversionView nullView_;
    IConversionView* view_ = &nullView_;
    using FileStamp = TableFileStamp;
    static std::optional<FileStamp> StampOf(const std::filesystem::path& file) {
        return StampOfTableFile(file);
    }
    // The layout of a table file, read again only when the file's stamp changed: a chain of steps
    // restructures the same tables to the same skeleton layouts over and over.
    db::TableDef LayoutOf(const std::filesystem::path& file);

    std::filesystem::path appDir_, workDir_, snapshotDir_;
    // What each file of the copy was copied from, by name ("ULO/NAME.DB" for the subdirectory's).
    std::map<std::string, FileStamp> snapshotStamps_;
    // The stamps of the files when the run took its first copy: what differs is flushed at its end.
    std::map<std::string, FileStamp> runStartStamps_;
    std::vector<PlannedStep> plan_;
    std::size_t stepIndex_ = 0;
    bool shareCopy_ = true, sharedCopy_ = false, replaying_ = false, runStampsTaken_ = false,
         putBack_ = false;
    std::map<std::string, std::pair<FileStamp, db::TableDef>> layouts_;  // by path
    std::string projectName_, projectVersion_, current_, target_;
    ConversionStart start_ = ConversionStart::Current;
    std::vector<std::string> status_;
    bool error_ = false, finished_ = false, countdownRunning_ = false;
    int countdown_ = 0;
    int editionNumber_ = 0;
    bool inPlaceRestructure_ = true;
    std::filesystem::path setAsideDir_;
    std::map<std::filesystem::path, std::string> setAside_;  // the line for each file kept
};

// Gives the registry the routines of every step from the oldest layout to the current one.
void RegisterConversionRoutines(ConversionRoutineRegistry& routines);

// True for "NN.NN.NN".
bool IsDatabaseVersion(std::string_view text);

}  // namespace qor::workspace
