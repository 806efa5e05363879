/*
 * Runs typed keys and whole texts through one substitution, so both come out alike. Each character
 * becomes exactly one other, so lengths hold, and filtering a text twice changes nothing more.
 */
#include "core/ProjectPasswordEntry.h"

namespace qor::core {

char ProjectPWKeyFilter(char key, bool allowHash) {
    switch (key) {
        case ' ':
            return '_';
        case '\'':
        case '`':
            return '.';
        case '*':
            return '@';
        case '<':
        case '[':
        case '{':
            return '(';
        case '>':
        case ']':
        case '}':
            return ')';
        case '#':
            return allowHash ? '#' : '@';
        default:
            return key;
    }
}

std::string ProjectPWFilterText(std::string_view text, bool allowHash) {
    std::string result(text);
    for (char& c : result) c = ProjectPWKeyFilter(c, allowHash);
    return result;
}

// Leaves the result text alone: a model set up again still returns its previous Text() until
// Accept or Cancel.
void TProjectPWDlgModel::Setup(std::string caption, std::string text, std::int32_t maxLength, bool masked,
                               bool allowHash) {
    caption_ = std::move(caption);
    initialText_ = std::move(text);
    maxLength_ = maxLength;
    masked_ = masked;
    allowHash_ = allowHash;
}

}  // namespace qor::core
