// What a Save As leaves in the new version's folder until the version is registered.
//
// The new version's folder is swapped in whole (fs::ReplaceDirectory), and its PROJECT.DB row and history
// rows are written after it; a program that ends between the two leaves a version on disk that Open does
// not list. So the folder carries, from the moment it appears, the record of what its registration needs
// (a hidden file, which no copy of the project takes along), and the record goes once the rows are
// stored. The next start registers a version whose record it finds without a row, removes one whose
// record cannot be read, and says which.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::workspace {

inline constexpr std::string_view kPendingVersionFile = ".SAVEAS";

struct PendingVersion {
    std::string projectName;  // the new version
    std::string versionNumber;
    std::string fromName;     // the version it was saved from: its CLOSE row goes with the new one's rows,
    std::string fromVersion;  // and its row gives the password (kept nowhere else)
    std::string projectIdentifier;
    std::vector<std::string> description;  // the lines the user typed
    friend bool operator==(const PendingVersion&, const PendingVersion&) = default;
};

// Writes the record into `versionFolder` (whole, or not at all).
void WritePendingVersion(const std::filesystem::path& versionFolder, const PendingVersion& pending);
// The record of `versionFolder`; nothing when it has none. Throws std::runtime_error when it has one
// that cannot be read or does not name a version.
std::optional<PendingVersion> ReadPendingVersion(const std::filesystem::path& versionFolder);
bool HasPendingVersion(const std::filesystem::path& versionFolder);
// Removes the record; a failure is logged (the next start sees the version registered and removes it).
void RemovePendingVersion(const std::filesystem::path& versionFolder);

}  // namespace qor::workspace
