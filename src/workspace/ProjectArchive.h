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
// size and the total. The members are extracted into a fresh directory beside the target, which is
// swapped in whole only when everything (global rows included) has been written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// A member's name made safe: backslashes become "/", a trailing "/" marks a directory; nullopt for an
// absolute name, a drive, "." or "..", an empty part, a control character or more than one
// subdirectory.
std::optional<std::string> CheckedMemberName(std::string_view raw);

struct ArchiveLimits {
    std::uint64_t maxMembers = 20000;
    std::uint64_t maxMemberBytes = 1ull << 30;
    std::uint64_t maxTotalBytes = 4ull << 30;
};

struct ExportRequest {
    std::string name, version;
    std::filesystem::path destinationDir;
    bool passwordRequired = true;
    bool withAudio = false;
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

    // Writes the archive into request.destinationDir; every failure is reported through the prompt
    // service. Returns the archive's path, nullopt on failure or when the user declined.
    std::optional<std::filesystem::path> Export(const ExportRequest& request);

    // Imports an archive, asking for passwords and versions through the prompt service; true when the
    // version was stored. ImportedName/ImportedVersion name it afterwards.
    bool Import(const std::filesystem::path& archive);
    const std::string& ImportedName() const { return importedName_; }
    const std::string& ImportedVersion() const { return importedVersion_; }

  private:
    bool RunExport(const ExportRequest& request, const std::filesystem::path& archive);
    bool RunImport(const std::filesystem::path& archive);
    bool AskPassword(const std::function<bool(const std::string&)>& matches, std::string& typed);

    std::filesystem::path projectsDirectory_;
    db::Session& session_;
    ArchiveLimits limits_;
    std::string status_;
    std::string importedName_, importedVersion_;
};

}  // namespace qor::workspace
