// The outside rules editor's choice and its command line.
#include "workspace/OutsideEditor.h"

#include <unistd.h>

#include <system_error>

namespace qor::workspace {

// Keeps the user's choice of an outside rules editor in an ini file and turns it into a program
// path with an argument list. BuildEditorLaunch first has IsUsableEditorProgram judge the path,
// then has SplitParameters cut the parameters, and appends the rules file last. The choice is
// stored as given; it is checked when a launch is built.
RulesEditorChoice ReadRulesEditorChoice(const ini::IniFile& userIni) {
    return {userIni.ReadString(kUserPreferencesSection, kRulesEditorKey, ""),
            userIni.ReadString(kUserPreferencesSection, kRulesEditorParametersKey, "")};
}

void WriteRulesEditorChoice(ini::IniFile& userIni, const RulesEditorChoice& choice) {
    userIni.WriteString(kUserPreferencesSection, kRulesEditorKey, choice.program);
    userIni.WriteString(kUserPreferencesSection, kRulesEditorParametersKey, choice.parameters);
    userIni.UpdateFile();
}

bool IsUsableEditorProgram(const std::filesystem::path& program) {
    if (program.empty() || !program.is_absolute()) return false;
    std::error_code ec;
    // The error_code overload turns a path that cannot be examined into false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(program, ec)) return false;
    return ::access(program.c_str(), X_OK) == 0;
}

std::optional<std::vector<std::string>> SplitParameters(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool inArgument = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Tested before the backslash, so inside single quotes a backslash is plain text.
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                current += c;
            continue;
        }
        // Outside quotes only \" is an escape, so C:\dir and a double backslash keep their
        // backslashes; inside double quotes "a\\" gives a\.
        if (c == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '"' || (quote == '"' && text[i + 1] == '\\'))) {
            current += text[++i];
            inArgument = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                current += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            // An opening quote alone starts an argument, so "" yields an empty one, and -x"a b"
            // yields the single argument -xa b.
            inArgument = true;
        } else if (c == ' ' || c == '\t') {
            if (inArgument) out.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quote) return std::nullopt;
    if (inArgument) out.push_back(std::move(current));
    return out;
}

EditorLaunchError BuildEditorLaunch(const RulesEditorChoice& choice,
                                    const std::filesystem::path& workDirectory, ProgramLaunch& launch) {
    if (!IsUsableEditorProgram(choice.program)) return EditorLaunchError::BuiltIn;
    auto arguments = SplitParameters(choice.parameters);
    if (!arguments) return EditorLaunchError::BadParameters;
    launch.program = choice.program;
    launch.arguments = std::move(*arguments);
    // Added after the split, so blanks or quotes in the directory's name cannot break the path
    // apart. `launch` is untouched on the error returns above.
    launch.arguments.push_back((workDirectory / kRulesFileName).string());
    return EditorLaunchError::None;
}

}  // namespace qor::workspace
