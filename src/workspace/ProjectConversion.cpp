#include "workspace/ProjectConversion.h"

#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "platform/db/Durability.h"
#include "platform/db/Errors.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/CopyEngine.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
using db::Alpha;
using db::MakeTable;

db::TableDef ConvertTableDef() {
    return MakeTable(
        "Convert.DB",
        {Alpha("Current Version", 10), Alpha("Conversion Function", 20), Alpha("New Version", 10)},
        {"Current Version"});
}

db::TableDef ConvertModelsTableDef() {
    return MakeTable("ConvertModels.DB",
                     {Alpha("Purpose", 20), db::Short("Seq"), db::Short("Edition"), Alpha("Old Model", 20),
                      Alpha("New Model", 20)},
                     {"Purpose", "Seq"});
}

void RegisterConversionTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Global, ConvertTableDef());
    registry.Add(db::TableHome::Global, ConvertModelsTableDef());
}

bool IsDatabaseVersion(std::string_view t) {
    if (t.size() != 8 || t[2] != '.' || t[5] != '.') return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// ------------------------------------------------------------------------------------ routine registry

ConversionRoutineRegistry& ConversionRoutineRegistry::Program() {
    static ConversionRoutineRegistry registry;
    return registry;
}

void ConversionRoutineRegistry::Set(std::string_view name, ConversionRoutine routine) {
    const std::string upper = helper::UpperAscii(name);
    bool known = false;
    for (auto n : kConversionRoutineNames) known = known || n == upper;
    if (!known) throw std::invalid_argument("not a conversion routine name: " + std::string(name));
    routines_[upper] = std::move(routine);
}

const ConversionRoutine* ConversionRoutineRegistry::Find(std::string_view name) const {
    auto it = routines_.find(helper::UpperAscii(name));
    return it == routines_.end() ? nullptr : &it->second;
}

// ------------------------------------------------------------------------------------ the driver

TProjectConversion::TProjectConversion(db::Session& session, ConversionRoutineRegistry& routines)
    : session_(session), routines_(routines) {}

void TProjectConversion::Prepare(const fsys::path& appDir, std::string projectName,
                                 std::string projectVersion, const fsys::path& workDir,
                                 std::string currentVersion, std::string targetVersion) {
    // A trailing separator would make the joined paths differ from the ones the session keeps.
    appDir_ = appDir.has_filename() ? appDir : appDir.parent_path();
    workDir_ = workDir.has_filename() ? workDir : workDir.parent_path();
    projectName_ = std::move(projectName);
    projectVersion_ = std::move(projectVersion);
    current_ = std::move(currentVersion);
    target_ = std::move(targetVersion);
    error_ = finished_ = countdownRunning_ = false;
    countdown_ = 0;
    status_.clear();

    std::string function, next;
    if (!IsDatabaseVersion(target_))
        start_ = ConversionStart::Malformed;
    else if (IsDatabaseVersion(current_) && current_ > target_)
        start_ = ConversionStart::Newer;
    else if (ReadStep(current_, function, next))
        start_ = ConversionStart::Convert;
    else if (current_ == target_)
        start_ = ConversionStart::Current;
    else
        start_ = ConversionStart::NoPath;
}

bool TProjectConversion::ReadStep(const std::string& version, std::string& function,
                                  std::string& newVersion) {
    db::Table t((appDir_ / "GLOBAL").string(), "Convert.DB", session_);
    t.SetReadOnly(true);
    if (!t.Exists()) return false;
    t.Open();
    bool found = t.FindKey({db::Value(version)});
    if (found) {
        function = t.FieldByName("Conversion Function").AsString();
        newVersion = t.FieldByName("New Version").AsString();
    }
    t.Close();
    return found;
}

bool TProjectConversion::RunConversionRoutine(std::string_view name) {
    if (helper::EqualsNoCase(name, "JUSTBUMP")) return true;
    const ConversionRoutine* routine = routines_.Find(name);
    if (!routine || !*routine) {
        AddStatus("Invalid Conversion Routine!");
        return false;
    }
    return (*routine)(*this);
}

void TProjectConversion::AddStatus(const std::string& text) {
    if (replaying_) return;
    status_.push_back(text);
    view_->StatusAdded(text);
}

bool TProjectConversion::RunsLater(std::string_view routine) const {
    if (!sharedCopy_) return false;
    for (std::size_t i = stepIndex_ + 1; i < plan_.size(); ++i)
        if (helper::EqualsNoCase(plan_[i].function, routine)) return true;
    return false;
}

bool TProjectConversion::RanBefore(std::string_view routine) const {
    if (!sharedCopy_) return false;
    for (std::size_t i = 0; i < stepIndex_ && i < plan_.size(); ++i)
        if (helper::EqualsNoCase(plan_[i].function, routine)) return true;
    return false;
}

// The steps of the chain from the current version on, read ahead so that a step may rely on what a later
// one of the same run does. Stops at the target or at the first row that cannot be followed: a version
// without a row, or a row leading back or nowhere (which would loop for ever); `stop` is then that row's
// report, given once the steps before it are done.
std::vector<TProjectConversion::PlannedStep> TProjectConversion::PlanSteps(PlannedStep& stop) {
    std::vector<PlannedStep> plan;
    for (std::string version = current_; version != target_;) {
        PlannedStep step;
        step.from = version;
        if (!ReadStep(version, step.function, step.next)) {
            // A chain that ends before the target would leave the project between versions; the version
            // reached is kept, never the target.
            step.next.clear();
            stop = step;
            break;
        }
        if (!IsDatabaseVersion(step.next) || step.next <= version) {
            stop = step;
            break;
        }
        plan.push_back(step);
        version = step.next;
    }
    return plan;
}

// Runs plan_[first, last); each step on its own copy unless the run shares one. False at the first step
// that fails: its changes, or with a shared copy every change since the copy, are put back. `done` counts
// the steps that succeeded.
bool TProjectConversion::RunSteps(std::size_t first, std::size_t last, std::size_t& done) {
    done = first;
    if (sharedCopy_) TakeSnapshot();
    for (std::size_t i = first; i < last; ++i) {
        const PlannedStep& step = plan_[i];
        if (!replaying_) view_->VersionsShown(current_, step.next);
        AddStatus("Converting project from " + current_ + " to " + step.next);
        stepIndex_ = i;
        if (!sharedCopy_) TakeSnapshot();
        bool ok = false;
        try {
            ok = RunConversionRoutine(step.function);
        } catch (const std::exception& e) {
            // The window keeps to its own lines; the cause is for whoever looks into it.
            log::Error("project conversion: " + step.function + " from " + current_ + ": " + e.what());
        }
        if (!ok) {
            putBack_ = RestoreSnapshot();
            return false;
        }
        // After a step that worked the copy stays: the next step's copy only takes the files this one
        // changed.
        current_ = step.next;
        done = i + 1;
        view_->ProcessMessages();
    }
    return true;
}

void TProjectConversion::Run() {
    finished_ = false;
    bool ok = true;
    // Commits wait for the disk once, at the run's end, and not one by one: a step cut short by a failure
    // is undone from its copy, and a run cut short by a crash is never taken up again (the work directory
    // is filled anew from the saved version when the project is next opened, and the version is stamped
    // only after the run). At the end the tables are on the disk, as they were when every commit was
    // flushed.
    db::DurabilityScope deferred(workDir_, db::Durability::Deferred);
    try {
        PlannedStep stop;
        plan_ = PlanSteps(stop);
        runStartStamps_.clear();
        runStampsTaken_ = false;
        const std::string start = current_;
        std::size_t done = 0;
        // With one copy for the whole run a step may leave to a later one what that one does over again
        // anyway (RunsLater); should any step fail, everything goes back to the copy and the steps before
        // the failed one are done again one by one, so the project ends exactly as a run of single steps
        // leaves it. A run of one step has nothing to share.
        sharedCopy_ = shareCopy_ && plan_.size() > 1;
        ok = RunSteps(0, plan_.size(), done);
        // Tables that could not be put back stay as the failure left them, with their copy beside them.
        if (!ok && sharedCopy_ && done > 0 && putBack_) {
            log::Info("project conversion: the steps before the failed one are done again one by one");
            const std::size_t failed = done;
            sharedCopy_ = false;
            replaying_ = true;
            current_ = start;
            const bool again = RunSteps(0, failed, done);
            replaying_ = false;
            if (!again)
                log::Error(
                    "project conversion: a step that had worked failed when done again; the project "
                    "stays at " +
                    current_);
        }
        if (ok && !stop.from.empty()) {
            if (stop.next.empty()) {
                AddStatus("No conversion path from " + stop.from + " to " + target_ + "!");
            } else {
                view_->VersionsShown(stop.from, stop.next);
                AddStatus("Converting project from " + stop.from + " to " + stop.next);
                AddStatus("Invalid Conversion Routine!");
            }
            ok = false;
        }
        FlushRun();
    } catch (const std::exception& e) {
        replaying_ = false;
        log::Error(std::string("project conversion: ") + e.what());
        ok = false;
    }
    sharedCopy_ = false;
    plan_.clear();
    DropSnapshot();
    error_ = !ok;
    if (error_) {
        ui::Prompt().Beep();
        AddStatus("");
        AddStatus("  An error has occurred during project conversion!");
        AddStatus("  Project files may be corrupt!");
    } else {
        AddStatus("Conversion Complete!");
    }
    target_ = current_;
    finished_ = true;
    if (!error_) {
        countdown_ = 30;
        countdownRunning_ = true;
    }
}

bool TProjectConversion::CountdownTick() {
    if (!countdownRunning_) return false;
    if (countdown_ > 0) --countdown_;
    if (countdown_ == 0) countdownRunning_ = false;
    return countdown_ == 0;
}

// ------------------------------------------------------------------------------------ step snapshots

namespace {

bool IsTableFile(const fsys::path& p) {
    auto ext = helper::UpperAscii(p.extension().string());
    return ext == ".DB";
}

// Puts the copy's tables back over the work folder's, each whole or not at all (a crash during the undo
// leaves every table either as the failed step left it or as it was before): the one write of this file
// onto the shared tables, on its allowance in scripts/owned-tables.txt.
void PutTableFilesBack(const fsys::path& from, const fsys::path& to) {
    qor::fs::EnsureDirectory(to);
    for (const auto& e : fsys::directory_iterator(from)) {
        if (e.is_regular_file() && IsTableFile(e.path()))
            qor::fs::CopyFile(e.path(), to / e.path().filename(), qor::fs::kFileMode);
    }
}

}  // namespace

// The copy of the work directory's table files as they are before a step. The copy of the step before is
// brought up to date instead of taken anew: a file that did not change since it was copied is not copied
// again, which spares the large tables most steps never touch.
void TProjectConversion::TakeSnapshot() {
    // Between steps the files stay attached to the session: no statement or transaction holds them, so
    // what is copied is what the last commit wrote, and the next step finds them in place instead of
    // attaching each again. The first step lets go of what was attached before the run.
    const fsys::path dir = workDir_.parent_path() / (workDir_.filename().string() + ".convert-undo");
    if (snapshotDir_ != dir) {
        session_.ReleaseIdleFiles(workDir_);
        std::error_code ec;
        fsys::remove_all(dir, ec);
        snapshotStamps_.clear();
        snapshotDir_ = dir;
    }
    auto sync = [&](const fsys::path& from, const fsys::path& to, const std::string& prefix) {
        fsys::create_directories(to);
        std::set<std::string> present;
        for (const auto& e : fsys::directory_iterator(from)) {
            if (!e.is_regular_file() || !IsTableFile(e.path())) continue;
            const std::string name = e.path().filename().string();
            const std::string key = prefix + name;
            present.insert(name);
            const auto stamp = StampOf(e.path());
            const auto known = snapshotStamps_.find(key);
            if (stamp && known != snapshotStamps_.end() && known->second == *stamp && fsys::exists(to / name))
                continue;
            snapshotStamps_.erase(key);
            // The copy is the run's own, in a folder of its own, never read as the project's: a plain copy
            // in place, not flushed.
            ProjectCopyEngine::CopyOneFile(e.path(), to / name);
            if (stamp) snapshotStamps_.emplace(key, *stamp);
        }
        // A table the last step deleted is not in the copy either.
        std::vector<fsys::path> gone;
        for (const auto& e : fsys::directory_iterator(to))
            if (e.is_regular_file() && IsTableFile(e.path()) && !present.count(e.path().filename().string()))
                gone.push_back(e.path());
        for (const auto& file : gone) {
            snapshotStamps_.erase(prefix + file.filename().string());
            fsys::remove(file);
        }
    };
    sync(workDir_, snapshotDir_, {});
    std::set<std::string> subdirectories;
    for (const auto& e : fsys::directory_iterator(workDir_))
        if (e.is_directory() && helper::EqualsNoCase(e.path().filename().string(), "ULO")) {
            const std::string name = e.path().filename().string();
            subdirectories.insert(name);
            sync(e.path(), snapshotDir_ / name, name + "/");
        }
    std::vector<fsys::path> goneDirectories;
    for (const auto& e : fsys::directory_iterator(snapshotDir_))
        if (e.is_directory() && !subdirectories.count(e.path().filename().string()))
            goneDirectories.push_back(e.path());
    for (const auto& gone : goneDirectories) {
        const std::string prefix = gone.filename().string() + "/";
        for (auto it = snapshotStamps_.begin(); it != snapshotStamps_.end();)
            it = it->first.rfind(prefix, 0) == 0 ? snapshotStamps_.erase(it) : std::next(it);
        fsys::remove_all(gone);
    }
    if (!runStampsTaken_) {
        runStartStamps_ = snapshotStamps_;
        runStampsTaken_ = true;
    }
    // The copy is not flushed: it is only ever put back within this run. A run that a crash cuts short
    // is never taken up again from the work directory or from the copy (opening a project empties the
    // work directory and fills it from the saved version; the next run deletes a copy left behind), so
    // flushing the whole project's copy here would buy nothing.
}

void TProjectConversion::FlushDirectories(const fsys::path& dir) {
    if (!qor::fs::SyncDirectory(dir))
        throw db::EDatabaseError("", "cannot flush " + dir.string() + " to the disk");
    for (const auto& e : fsys::directory_iterator(dir))
        if (e.is_directory() && helper::EqualsNoCase(e.path().filename().string(), "ULO") &&
            !qor::fs::SyncDirectory(e.path()))
            throw db::EDatabaseError("", "cannot flush " + e.path().string() + " to the disk");
}

// The tables the run wrote (their stamps differ from the ones its first copy was taken at), and the
// directories that name them, onto the disk.
void TProjectConversion::FlushRun() {
    if (!runStampsTaken_) return;  // no step ran
    auto flush = [&](const fsys::path& dir, const std::string& prefix) {
        for (const auto& e : fsys::directory_iterator(dir)) {
            if (!e.is_regular_file() || !IsTableFile(e.path())) continue;
            const auto stamp = StampOf(e.path());
            const auto known = runStartStamps_.find(prefix + e.path().filename().string());
            if (!stamp || known == runStartStamps_.end() || known->second != *stamp) db::FlushFiles(e.path());
        }
    };
    flush(workDir_, {});
    for (const auto& e : fsys::directory_iterator(workDir_))
        if (e.is_directory() && helper::EqualsNoCase(e.path().filename().string(), "ULO"))
            flush(e.path(), e.path().filename().string() + "/");
    FlushDirectories(workDir_);
}

bool TProjectConversion::RestoreSnapshot() {
    if (snapshotDir_.empty()) return false;
    try {
        session_.ReleaseIdleFiles(workDir_);
        auto restore = [&](const fsys::path& saved, const fsys::path& live) {
            // Tables the step added go; the others get their content from before the step.
            for (const auto& e : fsys::directory_iterator(live))
                if (e.is_regular_file() && IsTableFile(e.path()) &&
                    !fsys::exists(saved / e.path().filename()))
                    fsys::remove(e.path());
            PutTableFilesBack(saved, live);
        };
        restore(snapshotDir_, workDir_);
        for (const auto& e : fsys::directory_iterator(snapshotDir_))
            if (e.is_directory()) restore(e.path(), workDir_ / e.path().filename());
        db::FlushFiles(workDir_);
        log::Info("project conversion: the tables were put back as they were before the failed step");
    } catch (const std::exception& e) {
        log::Error("project conversion: the tables could not be put back (their copy stays in " +
                   snapshotDir_.string() + "): " + e.what());
        // The copy stays for the one who mends it.
        snapshotDir_.clear();
        snapshotStamps_.clear();
        return false;
    }
    DropSnapshot();
    return true;
}

void TProjectConversion::DropSnapshot() {
    snapshotStamps_.clear();
    if (snapshotDir_.empty()) return;
    std::error_code ec;
    fsys::remove_all(snapshotDir_, ec);
    snapshotDir_.clear();
}

}  // namespace qor::workspace
