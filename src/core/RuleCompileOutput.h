// Whether the rule compiler's output tables in a project directory (RULE.DB, RULE_IN.DB, RO_DEV.DB,
// RO_PATRN.DB) are whole.
//
// A compile empties those tables and fills them again over many transactions; one that stops half way
// (killed, or ended by an error) leaves new rows in some and old rows or none in others, and nothing may
// be built from that. So a compile marks the directory before it empties the first table and clears the
// mark once its last row is written and checked. The mark is a file, so it goes wherever the directory is
// copied (a saved version keeps it too).
#pragma once

#include <filesystem>
#include <string_view>

namespace qor::core {

inline constexpr std::string_view kCompileUnderWayFile = "RULECOMP.RUN";

// The highest Rule ID a CPU database holds: the compiler refuses rules that need more, the builders any
// row past it.
inline constexpr int kMaxRuleId = 10000;

// What a build, a download or an export of the databases says while the mark is there.
inline constexpr std::string_view kCompileUnfinishedMessage =
    "The last Rules Compilation of this project did not finish, so its compiled rules are incomplete.\r\n"
    "Rules Compilation must be performed again before databases are built, downloaded or exported.";

// Writes the mark (flushed to the disk before it returns); throws fs::FsError when it cannot.
void MarkRuleCompileStarted(const std::filesystem::path& directory);
// Removes the mark.
void MarkRuleCompileFinished(const std::filesystem::path& directory);
// False while a compile's mark is in the directory.
bool RuleCompileOutputWhole(const std::filesystem::path& directory);

}  // namespace qor::core
