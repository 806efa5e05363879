// Whether the rule compiler's output tables in a project directory (RULE.DB, RULE_IN.DB, RO_DEV.DB,
// RO_PATRN.DB) are whole.
//
// A compile empties those tables and fills them again over many transactions; one that stops half way
// (killed, or ended by an error) leaves new rows in some and old rows or none in others, and nothing may
// be built from that. So a compile marks the directory before it empties the first table and clears the
// mark once its last row is written and checked. The mark is a file, so it goes wherever the directory is
// copied (a saved version keeps it too).
//
// A whole compile also records the rules text it ran on (its fingerprint, kCompiledRulesFile), so that a
// build or a download can tell that the rules were changed since: the output tables are then those of the
// rules as they were, and the user is asked whether to compile first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qor::db {
class Session;
}  // namespace qor::db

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

inline constexpr std::string_view kRulesTextFile = "PROJRULE.TXT";
inline constexpr std::string_view kCompiledRulesFile = "RULECOMP.SRC";

// The fingerprint of a rules text: its length and a 64-bit FNV-1a hash of its bytes.
std::string RulesTextDigest(std::string_view text);
// Records beside the output the rules text a compile ran on: its digest, or empty when the project had no
// rules file. Throws fs::FsError when it cannot be written.
void RecordCompiledRules(const std::filesystem::path& directory, const std::string& digest);
// True when the directory's rules file is not the text its last recorded compile ran on. Without a record
// (a project compiled before compiles recorded it, or never compiled) the rules count as changed only when
// the rules file holds text and RULE.DB holds no rule.
bool RulesChangedSinceCompile(const std::filesystem::path& directory, db::Session& session);

// The questions of a build and of a download while the rules were changed since their last compile: Yes
// compiles first, No goes on with the output of that compile.
inline constexpr std::string_view kRulesChangedBuildQuestion =
    "The rules were changed after the last Rules Compilation, so the databases would be built from the "
    "rules as they were compiled then.\r\nDo you want to perform Rules Compilation first?";
inline constexpr std::string_view kRulesChangedDownloadQuestion =
    "The rules were changed after the last Rules Compilation, so the databases to download hold the rules "
    "as they were compiled then.\r\nDo you want to perform Rules Compilation first?";

}  // namespace qor::core
