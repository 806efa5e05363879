// Project archives: one version of a project, with its rows of PROJECT.DB and PREVENT.DB, packed into
// a zip file for another installation, and the import that brings such a file in.
//
// The archive comment names the database version, the project and the version:
//
//   "\r\nTAV " <DB version, 8> "\r\n" <name> " " <version> [ "\r\nRqd H" <salted password hash> ]
//
// Older archives carried the password itself, scrambled, after "Rqd P"; those are still read. New ones
// carry only the hash of PROJECT.DB, so the password never travels in a reversible form.
//
// An archive is outside input. Before anything is written every member is checked: a relative name
// (backslashes read as separators) without "." or ".." parts, at most one subdirectory deep, a plain
// file or directory (no links, devices or encryption), and caps on the member count, each member's
// size, its packing ratio and the total, which is bounded by the archive's own size as well. While a
// member is extracted its bytes are counted against the size the archive announced for it and against
// those bounds, so one that unpacks to more is refused at once; each refusal tells the user its cause. A
// member that is no file of a project (NoProjectFile: a table the installation does not lay out, a file
// or folder no version holds, a device's name), or whose bytes are not what the program writes under its
// name (a recording that is no wave file, a built module file or CPU image that does not hold its own
// header, a link trace that is no text), is left in the archive, and the user is told which. The
// members are extracted into a fresh directory beside the target; every table file among them must hold its
// table and indexes and nothing else (a trigger or view would run when the import or the program touches the
// table), and the directory is swapped in whole only when everything (global rows included) has been written.
//
// Adding a version to a project that is already stored takes that project's password: the password of
// the version replaced, or, for a new version, the password of one of its stored versions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::workspace {

inline constexpr std::string_view kArchiveHashMarker = "Rqd H";
inline constexpr std::string_view kArchiveScrambledMarker = "Rqd P";

// "ALPHA_01_02_00_3.TAV"; name and version cut to 25 characters.
std::string ArchiveFileName(std::string_view name, std::string_view version, std::int64_t revision);

// The comment of a new archive; `passwordHash` empty: no password line.
std::string ArchiveComment(std::string_view dbVersion, std::string_view name, std::string_view version,
                           std::string_view passwordHash);

struct ParsedArchiveComment {
    enum class Password { kNone, kScrambled, kHashed };
    std::string name;     // upper case
    std::string version;  // "NN.NN.NN"
    Password password = Password::kNone;
    std::string secret;  // the unscrambled password or the hash
};
// nullopt unless the comment has the layout above and its name and version pass the rules of a new
// project (so they can build a path under PROJECT).
std::optional<ParsedArchiveComment> ParseArchiveComment(std::string_view comment);

// The longest name of a file or folder a member may give: the file systems' own limit.
inline constexpr std::size_t kMaxMemberNamePart = 255;

struct CheckedName {
    std::string name;     // made safe: backslashes become "/", a trailing "/" marks a directory
    std::string problem;  // why the member can be no file of a project's folder, for the user; empty: none
};
// A member's name made safe, or why it cannot be: an absolute name, a drive, "." or "..", an empty part,
// a control character, a part longer than kMaxMemberNamePart or more than one subdirectory.
CheckedName CheckMemberName(std::string_view raw);
// The safe name, nullopt where CheckMemberName finds a problem.
std::optional<std::string> CheckedMemberName(std::string_view raw);
// A member's name as a message quotes it: escaped (helper::VisibleText), and cut short after 60 bytes.
std::string ShownMemberName(std::string_view name);

// The library tables an export of the library edition carries beside the project's own.
inline constexpr const char* kEditionLibraryTables[] = {"DEV_TYPE.DB", "MARKET.DB", "OCOMMAND.DB"};

// The tables a version of a project holds, by upper-case file name: at its top and in its ULO folder.
struct ProjectTableNames {
    std::set<std::string> top, ulo;
};
// Those of the installation whose GLOBAL directory is `globalDirectory`: its skeleton's, the project
// list's rows an archive carries (PROJECT.DB, PREVENT.DB) and kEditionLibraryTables.
ProjectTableNames InstalledProjectTables(const std::filesystem::path& globalDirectory);
// Why the member `name` (as CheckMemberName made it) is no file of a project's version, in a few words for
// the user ("no table of a project", "the name of a device"); empty when it may be one. A version holds
// `tables`, the files its rules, compile, builds and links write, recordings, and the folders of its
// recordings, resource allocation, reports and built modules; a table only where it keeps one.
std::string NoProjectFile(std::string_view name, const ProjectTableNames& tables);

struct ArchiveLimits {
    std::uint64_t maxMembers = 20000;
    std::uint64_t maxMemberBytes = 1ull << 30;
    std::uint64_t maxTotalBytes = 4ull << 30;
    // A member that would unpack to more than `ratioFloorBytes` may be at most `maxRatio` times its
    // packed size: project tables pack a few times over, a decompression bomb thousands of times.
    std::uint64_t maxRatio = 100;
    std::uint64_t ratioFloorBytes = 4ull << 20;
    // All members together may unpack to `totalFloorBytes`, beyond that to at most `maxRatio` times the
    // archive's size: many members each just under the member floor are no way around the ratio.
    std::uint64_t totalFloorBytes = 64ull << 20;
};
// The most an archive of `archiveBytes` may unpack to under `limits`.
std::uint64_t UnpackedBound(const ArchiveLimits& limits, std::uint64_t archiveBytes);

struct ExportRequest {
    std::string name, version;
    std::filesystem::path destinationDir;
    bool passwordRequired = true;
    bool withAudio = false;  // *.WAV files go into the archive only when asked for
    // The installation's edition (TProjectData::EditionNumber): edition 2 carries its own copies of
    // DEV_TYPE.DB, MARKET.DB, OCOMMAND.DB and the version's market definition file, so the receiving
    // installation can read the project with the library it was made with.
    std::int32_t editionNumber = 0;
};

inline constexpr std::int32_t kEditionWithLibraryCopies = 2;

// What a window shows of a running export, and how it asks for a stop. Every member may be empty.
struct ArchiveObserver {
    std::function<void(const std::string& status)> status{};
    // The archive is being written or read: the member at hand and the share done (0 to 100).
    std::function<void(int percent, const std::string& member)> progress{};
    // Asked between the steps and while the archive is written or read; true stops the export (the
    // archive is then not written at all) or the import (nothing is then stored).
    std::function<bool()> cancelPending{};
    // The import's password entry (masked) and version entry (at least `minimum`); false on Cancel.
    // Empty: the prompt service's plain input.
    std::function<bool(std::string& password)> askPassword{};
    std::function<bool(const std::string& minimum, std::string& version)> askVersion{};
};

// The directory an export goes to when the user has chosen none: the user's documents directory
// (XDG_DOCUMENTS_DIR's usual place), else the home directory.
std::filesystem::path DefaultExportDirectory();

class ProjectArchive {
  public:
    // Global tables through alias TAV_GLOBAL of `session`; versions below `projectsDirectory`.
    ProjectArchive(std::filesystem::path projectsDirectory, db::Session& session = db::Session::Default());

    void SetLimits(const ArchiveLimits& limits) { limits_ = limits; }
    // The status line of the last step ("Project exported successfully", "Last import attempt failed").
    const std::string& Status() const { return status_; }

    void SetObserver(ArchiveObserver observer) { observer_ = std::move(observer); }

    // Refuses (with the error box) a destination that is not an existing directory.
    static bool CheckExportTarget(const std::filesystem::path& destinationDir);

    // The single export: the destination check, the archive of the version, the success box. Every
    // failure is reported through the prompt service. Returns the archive's path, nullopt on failure,
    // when the user declined or after a cancel (Cancelled() tells).
    std::optional<std::filesystem::path> Export(const ExportRequest& request);
    // The archive of one version without the destination check and the success box (what an export of
    // every version runs per row).
    std::optional<std::filesystem::path> ExportVersion(const ExportRequest& request);
    // The last export or import stopped because the observer asked for it.
    bool Cancelled() const { return cancelled_; }

    // Imports an archive, asking for passwords and versions through the prompt service; true when the
    // version was stored. ImportedName/ImportedVersion name it afterwards.
    bool Import(const std::filesystem::path& archive);
    const std::string& ImportedName() const { return importedName_; }
    const std::string& ImportedVersion() const { return importedVersion_; }

  private:
    bool RunExport(const ExportRequest& request, const std::filesystem::path& archive);
    bool CopyEditionTables(const ExportRequest& request, const std::filesystem::path& versionDir);
    void SetStatus(const std::string& text);
    bool CancelPending();
    // The import's steps, in their order. A step that refuses the archive raises (OpenArchive, ListMembers,
    // and those run on the staging directory) or has told the user why and returns false.
    struct ImportRun;
    bool RunImport(const std::filesystem::path& archive);
    bool RefuseArchive(const ImportRun& run, const std::string& why, bool shown);
    void OpenArchive(ImportRun& run);
    void ListMembers(ImportRun& run);
    bool ProveArchivePassword(ImportRun& run);
    bool ChooseVersion(const ImportRun& run);
    bool ProveStoredPassword(const ImportRun& run);
    void ExtractMembers(ImportRun& run, const std::filesystem::path& staging);
    void CheckTableFiles(const ImportRun& run, const std::filesystem::path& staging);
    void ConformTables(ImportRun& run, const std::filesystem::path& staging);
    void StoreGlobalRows(ImportRun& run, const std::filesystem::path& staging);
    bool AskPassword(const std::function<bool(const std::string&)>& matches, std::string& typed);

    std::filesystem::path projectsDirectory_;
    db::Session& session_;
    ArchiveLimits limits_;
    ArchiveObserver observer_;
    bool cancelled_ = false;
    std::string status_;
    std::string importedName_, importedVersion_;
};

}  // namespace qor::workspace
