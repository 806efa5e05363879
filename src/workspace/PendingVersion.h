// What a Save As leaves in the new version's folder until the version is registered, and a Save in the
// version's folder until its history row is written.
//
// The new version's folder is swapped in whole (fs::ReplaceDirectory), and its PROJECT.DB row and history
// rows are written after it; a program that ends between the two leaves a version on disk that Open does
// not list. So the folder carries, from the moment it appears, the record of what its registration needs
// (a hidden file, which no copy of the project takes along), and the record goes once the rows are
// stored. The next start registers a version whose record it finds without a row, removes one whose
// record cannot be read, and says which.
//
// A Save swaps its copy in the same way, and then writes its SAVE history row with the description typed
// and raises the version's revision (and sets its conversion stamp): its copy carries the record of these,
// and the next start writes them for a record whose revision the version's row has not reached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"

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

inline constexpr std::string_view kPendingSaveFile = ".SAVE";

struct PendingSave {
    std::string projectName;
    std::string versionNumber;
    std::int64_t revision = 0;               // the version's revision once saved
    std::vector<std::string> description{};  // the lines the user typed
    // The conversion stamp the version takes with the save (its databases built since the last one): 0
    // cleared, 1 set to `stampWhen`; none, left as it is.
    std::optional<int> stampMode{};
    db::TimeStamp stampWhen{};
    friend bool operator==(const PendingSave&, const PendingSave&) = default;
};

// As the records of a Save As, for a Save.
void WritePendingSave(const std::filesystem::path& versionFolder, const PendingSave& save);
std::optional<PendingSave> ReadPendingSave(const std::filesystem::path& versionFolder);
bool HasPendingSave(const std::filesystem::path& versionFolder);
void RemovePendingSave(const std::filesystem::path& versionFolder);

}  // namespace qor::workspace
