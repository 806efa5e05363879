// The rules editor's plain logic: reading the rules file within the editor's size limit, saving it
// whole with the previous file kept as .BAK, the text search, and the outside editor's command line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::rules {

inline constexpr std::size_t kRulesEditorLimit = 64000;
inline constexpr std::string_view kFileTooLargeMessage = "File exceeds maximum size.  Error loading file.";

// What the user is told of rules of `bytes` (as saved) past the limit: as the text grows past it
// (`saving` false), and when OK would save it, which it refuses: the editor could not open the file again.
// Both say how to go on: shorter rules, or the outside editor of the preferences.
std::string RulesPastLimitMessage(std::size_t bytes, bool saving);

// The file's text, or none when the text already held plus the file would exceed the limit.
std::optional<std::string> ReadRulesText(const std::filesystem::path& file, std::size_t heldBytes);

// Saves the text as `file`. The new text is written aside and flushed first; then the previous file is
// copied to <name>.BAK and the new one renamed over it, so a failure at any point leaves either the old
// file or the new one, never neither. An empty text removes the file once its backup is made (the
// compiler then finds no rules file). `afterBackup` runs between the backup and the swap (tests).
void SaveRulesText(const std::filesystem::path& file, std::string_view text,
                   const std::function<void()>& afterBackup = {});

// "Pg: <lines div 60 + 1>  Lines:<lines>".
std::string RulesStatusText(int lineCount);

struct FindOptions {
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
};
// The position of the next hit searching from the selection [selStart, selEnd); none without one.
std::optional<std::size_t> FindInText(std::string_view text, std::string_view find, std::size_t selStart,
                                      std::size_t selEnd, const FindOptions& options);

// The outside editor's argument list: the parameters split at blanks (double quotes keep blanks
// together), then the file. Nothing of it goes through a shell.
std::vector<std::string> OutsideEditorArguments(std::string_view parameters,
                                                const std::filesystem::path& file);

}  // namespace qor::rules
