// The checks made before rules are compiled: object message lengths and display widths (A), object
// labels and group membership (B), alarm objects routed to no display (C), project parameters (D) and
// cabinet labels (E), each problem a "PRECOMPILE" row of the compiler message log; and the run of the
// pre-compile window around them: the choice between a full run and the counts of the last one, the
// preparation steps, the closing questions and the compile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/Session.h"
#include "rules/PreCompilePreparation.h"

namespace qor::rules {

// The window's results.
inline constexpr int kPreCompileDone = 1;
inline constexpr int kPreCompileStopped = 3;
inline constexpr int kPreCompileCompilerStopped = 5;

// One LCD model in use: the widest location text it shows, and how wide a text is on it.
struct LocationLimit {
    std::string deviceType;
    int limit = 0;
    std::function<int(const std::string&)> width;
};

struct PreCompileSettings {
    std::string workDatabase = "TAV_WORK";
    std::string globalDatabase = "TAV_GLOBAL";
    std::string tempDatabase = "TAV_TEMP";
    // Defaults: the open project's settings.
    std::function<std::string()> projectName;
    std::function<std::string()> projectVersion;
    std::function<bool()> projectModified;
    // The LCD models the project uses with their location width limits; default: the market's.
    std::function<std::vector<LocationLimit>()> locationLimits;
    // The "Recommended" number of cabinet 1's CPU code version; default: MVERSION.DB.
    std::function<int()> cpuRecommended;
    PreparationSettings preparation;
};

class PreCompileChecks {
  public:
    explicit PreCompileChecks(PreCompileSettings settings = {},
                              db::Session& session = db::Session::Default());

    // Called between steps: the window's progress and its Cancel (which throws to stop the run).
    std::function<void()> step;
    // Called every few hundred objects of a check: the window repaints and answers Cancel (by throwing).
    std::function<void()> tick;

    void CheckMessages();           // A (deletes the earlier "PRECOMPILE" rows first)
    void CheckLabels();             // B
    void CheckAlarmRouting();       // C
    void CheckProjectParameters();  // D
    void CheckCabinetLabels();      // E

    int Errors() const { return errors_; }
    int Warnings() const { return warnings_; }
    // The counts of the "PRECOMPILE" rows already in the log.
    void CountLogged();

  private:
    void Log(int priority, int number, const std::string& description);
    void Step() {
        if (step) step();
    }
    void Tick() {
        if (tick) tick();
    }
    std::string ObjectDescription(int cabinet, int slot, int address, const std::string& flag, int tavIndex);

    PreCompileSettings settings_;
    db::Session& session_;
    int errors_ = 0;
    int warnings_ = 0;
    std::vector<std::string> deviceTypes_;  // DEV_TYPE.DB "Device Type" by Tav Index
    bool deviceTypesLoaded_ = false;
};

// Thrown by a step hook when the user cancelled: the run stops there with result 3.
struct PreCompileCancelled {};

// What the pre-compile window asks of its surroundings.
struct PreCompileHooks {
    // Shows the "PRECOMPILE" rows in the messages window.
    std::function<void(const std::string& errors, const std::string& warnings, const std::string& filter)>
        showMessages;
    // Runs the rule compiler; its modal result.
    std::function<int()> runCompiler;
    // Between steps: the progress goes one step on. Both may throw PreCompileCancelled.
    std::function<void()> step;
    // Within a long step, every few hundred rows: repaints and Cancel, the progress where it is.
    std::function<void()> tick;
    // The step about to run, for the window's label.
    std::function<void(const std::string&)> stepText;
};

// The pre-compile window's run; returns its modal result. An exception leaves result 3 and goes on.
int RunPreCompile(PreCompileSettings settings, const PreCompileHooks& hooks, int& errors, int& warnings,
                  db::Session& session = db::Session::Default());

}  // namespace qor::rules
