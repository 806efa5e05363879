// The main window's commands that reach beyond the project store: the compiled check, the compare and
// allocation libraries, and the outside rules editor.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/CompanionLibraries.h"
#include "core/HelpContext.h"
#include "core/LoadedLibrary.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/MainFormLogic.h"
#include "workspace/WorkspaceInternal.h"

namespace qor::workspace {

namespace {

constexpr std::string_view kCompareUncompiledMessage =
    "Rules Compilation must be performed prior performing a Project Comparision!";
constexpr std::string_view kUloUncompiledMessage =
    "Rules Compilation must be performed prior to running Ulodesk!";
constexpr std::string_view kMekName = "Mek.DLL";
constexpr const char* kCallerName = "Q-Tav";

// LibraryRunning is true while a library's window is up, also when the library throws.
class LibraryRun {
  public:
    explicit LibraryRun(MainFormLogic& main) : main_(main) { main_.SetLibraryRunning(true); }
    ~LibraryRun() { main_.SetLibraryRunning(false); }
    LibraryRun(const LibraryRun&) = delete;
    LibraryRun& operator=(const LibraryRun&) = delete;

  private:
    MainFormLogic& main_;
};

// Loads a companion library of BIN and binds its entry; nullptr (after the message naming `shownName`)
// when the file or the entry is missing.
void* LoadCompanion(core::LoadedLibrary& library, const std::filesystem::path& file, const char* entryName,
                    const std::string& shownName) {
    if (!library.Load(file)) {
        log::Warning("The library " + file.string() + " cannot be loaded: " + library.Error());
        // A library that is not installed is named, so it can be put back.
        std::error_code ec;
        Inform(std::filesystem::exists(file, ec) || shownName == file.string()
                   ? "Unable to load " + shownName
                   : "Unable to load " + shownName + "\r\n" + core::CompanionProblem(file, library.Error()));
        return nullptr;
    }
    void* entry = library.Entry(entryName);
    if (!entry) {
        Inform("Unable to load " + shownName + " (" + library.Error() + ")");
        return nullptr;
    }
    // Its windows leave things with the application that outlive the run (core/LoadedLibrary.h).
    library.KeepUntilExit();
    return entry;
}

// What a folder holds, file by file (its path below the folder, its size and the time of its last
// change): equal for two looks between which nothing in the folder was written, added or removed.
using FolderState = std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;

FolderState StateOfFolder(const std::filesystem::path& folder) {
    FolderState state;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const std::uintmax_t size = it->file_size(fileEc);
        const auto time = it->last_write_time(fileEc);
        state[it->path().lexically_relative(folder).string()] = {size, time};
    }
    return state;
}

}  // namespace

void MainFormLogic::MarkModified() {
    settings_->SetModified(true);
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

bool MainFormLogic::CompiledOrRefuse(std::string_view message) {
    if (!hooks_.hasUnassignedModuleAddresses || !hooks_.hasUnassignedModuleAddresses()) return true;
    ui::Prompt().Beep();
    SetPrecompileRequired(true);
    ui::Prompt().MessageDlg(std::string(message), ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

void MainFormLogic::CompareCommand() {
    if (!CompiledOrRefuse(kCompareUncompiledMessage)) return;
    const std::optional<core::CompareRoot> root = core::MakeCompareRoot(dirs_.appDirectory.string());
    if (!root) {
        Inform("The installation directory " + dirs_.appDirectory.string() + " is longer than the " +
               std::to_string(core::kCompareRootMax) + " characters the comparison can be given.");
        return;
    }
    core::LoadedLibrary library;
    core::CompareProc compare = nullptr;
    {
        ScopedBusyCursor busy(view_);
        compare = reinterpret_cast<core::CompareProc>(
            LoadCompanion(library, dirs_.appDirectory / core::kCompanionDirectory / core::kMekFile,
                          core::kCompareEntry, std::string(kMekName)));
        if (!compare) return;
    }
    // The comparison reads the open project and writes only its saved reports into it: the project
    // changed when the run left the work folder otherwise than it found it (a report saved or deleted),
    // and not merely because a comparison ran.
    const FolderState before = StateOfFolder(dirs_.workDirectory);
    {
        LibraryRun run(*this);
        // False: an error ended the library's run, which it showed and logged; the log says where it came.
        if (!compare(&*root)) log::Warning("The comparison library ended with an error.");
    }
    library.Unload();
    if (StateOfFolder(dirs_.workDirectory) != before) MarkModified();
}

void MainFormLogic::UlodeskCommand() {
    if (!CompiledOrRefuse(kUloUncompiledMessage)) return;
    core::CopyKelDeviceLabels(session_);
    core::LoadedLibrary library;
    core::StartUloProc startUlo = nullptr;
    {
        ScopedBusyCursor busy(view_);
        const auto file = dirs_.appDirectory / core::kCompanionDirectory / core::kUlokitFile;
        startUlo = reinterpret_cast<core::StartUloProc>(
            LoadCompanion(library, file, core::kStartUloEntry, file.string()));
        if (!startUlo) return;
    }
    {
        LibraryRun run(*this);
        const std::string appDirectory = dirs_.appDirectory.string();
        startUlo(appDirectory.c_str(), kCallerName, editionNumber_);
    }
    library.Unload();
    MarkModified();
    core::CurrentHelpContext = core::kNoHelpContext;
}

std::optional<ProgramLaunch> MainFormLogic::PrepareOutsideRulesEditor(bool& refused) {
    refused = false;
    ProgramLaunch launch;
    switch (BuildEditorLaunch(ReadRulesEditorChoice(*tavIni_), dirs_.workDirectory, launch)) {
        case EditorLaunchError::BuiltIn:
            return std::nullopt;
        case EditorLaunchError::BadParameters:
            refused = true;
            ui::Prompt().MessageDlg(std::string(kBadEditorParametersMessage), ui::MsgKind::Error,
                                    ui::MsgButton::OK);
            return std::nullopt;
        case EditorLaunchError::None:
            break;
    }
    const auto rules = dirs_.workDirectory / kRulesFileName;
    std::error_code ec;
    if (!std::filesystem::exists(rules, ec)) std::ofstream(rules, std::ios::binary).flush();
    MarkModified();
    return launch;
}

}  // namespace qor::workspace
