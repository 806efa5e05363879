// The task list of the communications (ACTVERS.DB of TAV_WORK) as the window "Communication Functions"
// shows and changes it: the rows with their lookups and the version the project expects, the display
// filter, the counters, the action cycle of a row, the bulk actions, the port, baud and mode of the next
// session, and the checks before a session starts. Qt-free; the window binds to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "comms/session/ModuleKinds.h"
#include "platform/db/Session.h"

namespace qor::comms {

// One ACTVERS.DB row with the columns the grid calculates.
struct TaskRow {
    int cabinet = 0, slot = 0;
    std::string dovType, functionFlag;
    int deviceAddress = 0, dataType = 0, action = 0;
    std::optional<int> status;
    std::string version, dateOfDownload, programSerial, createSerial, databaseStatus;
    std::int64_t databaseSize = 0;
    // Calculated
    std::string cabinetLabel, dovLabel, dataTypeLabel, actionDescription, statusDescription,
        databaseStatusDescr, labelText, tavVersion;
    // The module type the user sees: the slot's own, where the task's row keeps its family's CPU type
    // (an annunciator cabinet's CPU is "Q-ANNCPU", though its tasks are those of a "Q-CPU3").
    std::string shownType;

    auto Key() const { return std::tie(cabinet, slot, dovType, functionFlag, dataType, deviceAddress); }
    bool operator==(const TaskRow&) const = default;
};

// The eleven module-type boxes of the display filter, in the window's order.
inline constexpr int kTypeBoxes = 11;
enum TypeBox : int {
    kBoxTolk,
    kBoxTolk1,
    kBoxHeb,
    kBoxCpu,
    kBoxVun,
    kBoxLoop,
    kBoxLoopNewer,
    kBoxParlon,
    kBoxKel,
    kBoxVyro,
    kBoxPlavex
};

struct TaskFilter {
    bool applicationCode = true, bootloaderCode = true, database = true;
    std::array<bool, kTypeBoxes> types{true, true, true, true, true, true, true, true, true, true, true};
    std::string cabinetText = "All Cabinets";  // "All Cabinets" or "%02d - label"
    bool statusView = false;
};

struct TaskCounters {
    int application = 0, bootloader = 0, database = 0;
    std::array<int, kTypeBoxes> types{};
};

enum class BulkAction {
    AllNone,
    AllDownload,
    AllVersionRequest,
    AllUpload,
    AllDiffDownload,
    RemoveAllDevicesFromQKEL
};

// What the last change of actions did to the rows in view: made the view anew (a reload, a filter, or
// an action that moves rows in or out of the status view), or changed the rows named, by their index in
// the view, which kept its rows and their order.
struct ViewChange {
    bool whole = true;
    std::vector<std::size_t> rows;
};

struct CommSettings {
    std::string port;  // "Com1" .. "Com8", or a device path (/dev/ttyUSB0)
    int baud = 9600;
    std::optional<bool> network;  // none when the project has no "Network Download" field
};

// What a session needs to start (handed to the session window).
struct SessionRequest {
    std::string port;
    int operation = 0;
    bool network = true;
    bool tracing = false;
    int baud = 9600;
    int mappingOption = -1;
};

class TfmXCPUILogic {
  public:
    explicit TfmXCPUILogic(db::Session& session = db::Session::Default());

    // The opening: the communication settings (port, baud, mode) with the user's defaults, and, when the
    // preference "ClearCommActions" is set, every task cleared.
    void Open();
    // Reads the rows and their lookups anew (after a session or a bulk action).
    void Reload();

    const CommSettings& Settings() const { return settings_; }
    // Each saves the settings to PV_PROJ.DB when the value differs from the saved one.
    void SetPort(const std::string& port);
    void SetBaud(int baud);
    void SetNetwork(bool network);
    static int BaudOfIndex(int index);  // 1200 .. 38400
    static int IndexOfBaud(int baud);   // -1 for another rate

    // The trace boxes show only when TAV.INI [COM_TRACE] TRACE_ON is set.
    static bool TraceOptionsVisible();

    void SetFilter(const TaskFilter& filter);
    const TaskFilter& Filter() const { return filter_; }
    // A filter narrows the rows (an unset filter shows every row, and a bulk action changes all).
    bool FilterActive() const;
    // The rows in view, in the order cabinet, slot, device address, data type.
    const std::vector<TaskRow>& View() const { return view_; }
    const std::vector<TaskRow>& AllRows() const { return rows_; }
    TaskCounters Counters() const;
    // "%02d - label" per cabinet, after "All Cabinets".
    std::vector<std::string> CabinetItems() const;
    const SingleLoopNames& LoopNames() const { return names_; }

    // The actions the action combo offers for a row: "Action < 4", "< 3" or "< 3 or = 4".
    std::vector<int> OfferedActions(const TaskRow& row) const;
    // A click on the row's "X" cell: the next offered action, wrapping to 0; posted at once.
    void ClickCycle(std::size_t viewIndex);
    void SetAction(std::size_t viewIndex, int action);
    // Sets the action (and the status that goes with it) of every row in view that the command takes;
    // the number of rows it took.
    int ApplyBulkAction(BulkAction action);
    // The rows in view that the last reload, filter or change of actions touched.
    const ViewChange& LastChange() const { return lastChange_; }

    // The version the project expects of a row ("Tav Version").
    std::string ExpectedVersion(const TaskRow& row) const;
    static bool DiffersForColour(const TaskRow& row);  // the first 15 characters differ exactly

    // 0 ready, 1 the user skipped, 2 nothing marked (asks before a single-step session that leaves rows).
    int CountPendingTasks(bool singleStep);
    // Every marked audio-unit database download has its default messages recorded; names those that are not.
    bool CheckDefaultMessages();
    // The Download button: the checks, then the request the session window is opened with (none when the
    // checks stop it). Databases of rules changed since their last compile are named, and the user may
    // compile first (through compileRules) instead.
    std::optional<SessionRequest> PrepareDownload(bool singleStep, bool tracing);
    // Runs Rules > Compile (the window sets it).
    std::function<void()> compileRules;

    // The time-synchronisation box: shown after a session that read the panel's time, checked unless the
    // synchronisation is switched off; a click switches it.
    static bool TimeSynchVisible();
    static bool TimeSynchChecked();
    static void SetTimeSynch(bool checked);

  private:
    void LoadCommSettings();
    // A download of anything but code (data type 0 or 2) is marked.
    bool DatabaseDownloadsMarked();
    void SaveCommSettings();
    void ApplyFilter();
    bool Passes(const TaskRow& row) const;
    // Stores the action in the rows in view named, in one transaction, and changes them in memory as a
    // reload would read them.
    void WriteActions(const std::vector<std::size_t>& viewIndices, int action);
    bool CheckUnitDefaultMessages(int cabinet, int slot, std::vector<std::string>& missing);

    db::Session& session_;
    SingleLoopNames names_;
    CommSettings settings_;
    CommSettings saved_;
    TaskFilter filter_;
    std::vector<TaskRow> rows_;
    std::vector<TaskRow> view_;
    // The index in rows_ of each row in view.
    std::vector<std::size_t> viewRows_;
    ViewChange lastChange_;
    // The texts of the data types, actions, statuses and database states, read with the rows.
    std::map<int, std::string> dataTypeTexts_, actionTexts_, statusTexts_;
    std::map<std::string, std::string> databaseStatusTexts_;
    // Expected-version sources, read with the rows.
    std::map<int, std::map<std::string, std::string>> cabinetVersions_;  // CabinetVersions
    std::map<std::pair<int, int>, std::string> lpcVersion_, asmVersion_, parlonVersion_, kelVersion_;
    std::string projectVersion_;
};

// A recorded WAV file: its format chunk length read at byte 16, the chunk after it has a length other
// than 0. A message "FileName" holding a path separator or ".." is never a file name.
bool IsWaveRecorded(const std::filesystem::path& workDir, std::string_view fileName);

}  // namespace qor::comms
