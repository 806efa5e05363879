// The comparison library's library-wide values, its progress reporter and its message pump, kept by one
// owner (MekLibrary) for the life of the loaded library.
//
// Directories are paths as the installation spells them: never upper-cased, since the file system tells
// letter case apart. Every path below the installation is built by appending to AppDir, so an
// installation directory given with or without a trailing separator gives the same names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/paths/Paths.h"

namespace qor::compare {

class TMekErrorHandler;
class TDataUtility;
class TProjectTables;

// The progress reporter of a running comparison: the three labels and two bars of its status window.
// The window implements it; the engine only calls it. Callers set the bars' maxima and positions and
// the label texts; nothing here processes pending window messages.
class TMekStatusBar {
  public:
    virtual ~TMekStatusBar() = default;
    virtual void SetMainLabel(const std::string& text) = 0;
    virtual void SetSubLabel(const std::string& text) = 0;
    virtual void SetItemLabel(const std::string& text) = 0;
    virtual void SetProjectStatus(int position) = 0;
    virtual void SetSubStatus(int position) = 0;
    virtual void SetProjectMax(int max) = 0;
    virtual void SetSubMax(int max) = 0;
};

// The values every part of the library reads, set once per call of the entry (directories), by the
// compare dialog (names, versions, markets) and by the comparison run (the flags).
struct MekValues {
    std::filesystem::path AppDir;
    std::filesystem::path GlobalDir;
    std::filesystem::path WorkDir;
    std::filesystem::path OutputDBPath;
    std::filesystem::path ReportsDir;
    std::filesystem::path ConvertDir;

    std::string ProjectName;
    std::string MasterVersion;
    std::string MasterMarket;
    std::string CompareVersion = "None Available";
    std::filesystem::path CompareProjectDir;
    std::string CompareMarket;
    // The market ID of the open project's settings as the compare dialog loads them (0 before).
    std::int32_t ProjectMarketID = 0;

    bool CompareCancelled = false;
    bool CompareWithResponses = false;
    int LoadCounter = 0;
    bool ComparingComparePass = false;

    // The directories of an installation rooted at `appDir`; clears LoadCounter as the entry does.
    void SetAppDir(const std::filesystem::path& appDir);
    // CompareProjectDir of the chosen saved version: PROJECT/<ProjectName>/<version with "." as "_">.
    // A project name or version that would leave the project directory raises std::invalid_argument.
    void SetCompareVersion(std::string_view version);
};

inline constexpr std::string_view kConvertDirName = paths::kConvertDir;
inline constexpr std::string_view kReportsDirName = "REPORTS";
inline constexpr std::string_view kOutputDBName = "compareoutput.mdb";
inline constexpr std::string_view kNoVersion = "None Available";

// The one owner of the library's state. A comparison runs on one thread.
class MekLibrary {
  public:
    MekLibrary();
    ~MekLibrary();
    MekLibrary(const MekLibrary&) = delete;
    MekLibrary& operator=(const MekLibrary&) = delete;

    MekValues values;

    // The one error handler and the one writer of the result database.
    TMekErrorHandler& ErrorHandler() { return *errorHandler_; }
    TDataUtility& DataUtility() { return *dataUtility_; }

    // The opened tables of the two projects (owned by their projects; nullptr while none is open).
    TProjectTables* masterTables = nullptr;
    TProjectTables* compareTables = nullptr;
    TProjectTables* TablesFor(std::uint8_t syncMode) const {
        return syncMode == 0 ? masterTables : compareTables;
    }

    // The progress reporter of the running comparison (not owned; nullptr between comparisons). Status()
    // answers a reporter that ignores everything while none is set.
    void SetStatusBar(TMekStatusBar* bar) { statusBar_ = bar; }
    TMekStatusBar& Status();

    // Lets the user interface handle pending events (a Cancel click sets CompareCancelled), called by the
    // long loops once per member. The window side installs it; nothing by default.
    void SetMessagePump(std::function<void()> pump) { pump_ = std::move(pump); }
    void ProcessMessages() const {
        if (pump_) pump_();
    }

  private:
    std::unique_ptr<TMekErrorHandler> errorHandler_;
    std::unique_ptr<TDataUtility> dataUtility_;
    TMekStatusBar* statusBar_ = nullptr;
    std::function<void()> pump_;
};

// The one library object; every compared object asks for it several times, so it is reached inline.
inline MekLibrary& Library() {
    static MekLibrary library;
    return library;
}
inline MekValues& Values() { return Library().values; }
inline void ProcessMessages() { Library().ProcessMessages(); }

}  // namespace qor::compare
