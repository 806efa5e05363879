// The outside rules editor: the program a user chose in place of the built-in rules editor, with its
// parameters. The choice is the user's own (kept in the user's TAV.INI, not in the installation's
// shared preference table), so one user's choice never makes another user's session start a program.
// The program is started directly with an argument list, never through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/IniFile.h"

namespace qor::workspace {

inline constexpr std::string_view kUserPreferencesSection = "User Preferences";
inline constexpr std::string_view kRulesEditorKey = "RulesEditor";
inline constexpr std::string_view kRulesEditorParametersKey = "REditParameters";
inline constexpr std::string_view kRulesFileName = "PROJRULE.TXT";

struct RulesEditorChoice {
    std::string program;     // "" for the built-in editor
    std::string parameters;  // as typed
};

RulesEditorChoice ReadRulesEditorChoice(const ini::IniFile& userIni);
// Writes both values and the file.
void WriteRulesEditorChoice(ini::IniFile& userIni, const RulesEditorChoice& choice);

// True when `program` is an absolute path to an existing regular file this user may execute.
bool IsUsableEditorProgram(const std::filesystem::path& program);

// Splits parameters as a command line is split, without a shell: blanks separate arguments, double or
// single quotes keep blanks inside one argument (and are removed), a backslash before a double quote or
// a backslash inside double quotes stands for that character. Nothing is expanded. nullopt when a quote
// is not closed.
std::optional<std::vector<std::string>> SplitParameters(std::string_view text);

struct ProgramLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

enum class EditorLaunchError { None, BuiltIn, BadParameters };

// The launch of the outside editor for the rules file of `workDirectory`: the program, its parameters
// and the rules file as one argument of its own. BuiltIn when no usable program is chosen;
// BadParameters when the parameters cannot be split.
EditorLaunchError BuildEditorLaunch(const RulesEditorChoice& choice,
                                    const std::filesystem::path& workDirectory, ProgramLaunch& launch);

// The message shown for parameters that cannot be split.
inline constexpr std::string_view kBadEditorParametersMessage =
    "The parameters of the outside rules editor contain a quote that is not closed.\r\nCorrect them under "
    "Options, Customize.";

}  // namespace qor::workspace
