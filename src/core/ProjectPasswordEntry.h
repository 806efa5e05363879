// The key substitution shared by every edit of a project name, a project password or a group or route
// name, and the logic of the small "Enter Project Password" entry dialog that uses it. Characters
// that the tables, the archive names or the panel cannot take are turned into harmless ones as they
// are typed: a blank into '_', an apostrophe or back-quote into '.', '*' into '@', '<' '[' '{' into
// '(', '>' ']' '}' into ')', and '#' into '@' unless the edit allows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qor::core {

// The character an edit shows for a typed key.
char ProjectPWKeyFilter(char key, bool allowHash);
// The same substitution over a whole text (pasted or preset).
std::string ProjectPWFilterText(std::string_view text, bool allowHash);

// What the dialog holds, apart from its widgets: set up by the caller, then OK or Cancel.
class TProjectPWDlgModel {
  public:
    void Setup(std::string caption, std::string text, std::int32_t maxLength, bool masked, bool allowHash);

    const std::string& Caption() const { return caption_; }
    // The text the edit starts with.
    const std::string& InitialText() const { return initialText_; }
    std::int32_t MaxLength() const { return maxLength_; }
    // The edit shows '*' for each character.
    bool Masked() const { return masked_; }
    bool AllowHash() const { return allowHash_; }
    char FilterKey(char key) const { return ProjectPWKeyFilter(key, allowHash_); }

    // OK keeps the edit's text, Cancel empties it.
    void Accept(const std::string& editText) { text_ = editText; }
    void Cancel() { text_.clear(); }
    const std::string& Text() const { return text_; }

  private:
    std::string caption_;
    std::string initialText_;
    std::int32_t maxLength_ = 0;
    bool masked_ = false;
    bool allowHash_ = false;
    std::string text_;
};

}  // namespace qor::core
