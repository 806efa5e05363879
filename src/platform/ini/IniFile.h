// Settings files of the form
//
//   ; comment            # comment
//   [Section Name]
//   Key=value
//
// Section and key names compare without regard to ASCII letter case; values are text, trimmed of
// surrounding blanks, never quoted. Writing back keeps every line it did not change (comments, blank
// lines, order, unknown lines) and the file's line ending (CR LF or LF). When a name occurs twice, the
// first section and the first key win for reading, as they always did on the old platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::ini {

class IniFile {
  public:
    // An empty settings text with no file behind it.
    IniFile() = default;
    // Reads `file`; a missing file gives empty settings (it is created by UpdateFile). Throws
    // fs::FsError when an existing file cannot be read.
    explicit IniFile(std::filesystem::path file);
    // Settings from a text, with no file behind them.
    static IniFile FromText(std::string_view text);

    const std::filesystem::path& FileName() const { return file_; }

    // With write-through on, every change is written to the file at once (as the old platform's
    // settings calls did); otherwise changes stay in memory until UpdateFile.
    void SetWriteThrough(bool on) { writeThrough_ = on; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Decimal, with an optional sign; "0x" or "$" introduce hexadecimal. Anything else, or a number
    // outside the range of int, gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // "1"/"0" as written by WriteBool; also any other integer (non-zero is true) and true/false, yes/no,
    // on/off. Anything else gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Section and key names must be non-empty after trimming and may not hold line breaks; keys may not
    // hold '=' nor begin with ';', '#' or '['; section names may not hold ']'; values may not hold line
    // breaks. A name that breaks these rules throws std::invalid_argument (it would rewrite the file's
    // structure). Values are stored trimmed, as they will read back.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order, each once, in its first spelling.
    std::vector<std::string> SectionNames() const;
    // Key names of a section in file order, each once, in their first spelling.
    std::vector<std::string> KeyNames(std::string_view section) const;
    // The key/value pairs of a section in file order (first occurrence of each key).
    std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;

    // Removes every section of that name with all its lines.
    void EraseSection(std::string_view section);
    // Removes every occurrence of the key in the section.
    void DeleteKey(std::string_view section, std::string_view key);

    // The text as it would be written.
    std::string ToText() const;
    // Writes the text to the file atomically (0600); no-op for settings without a file.
    void UpdateFile() const;
    // Re-reads the file, dropping unsaved changes.
    void Reload();

  private:
    enum class LineKind { kOther, kEntry };
    struct Line {
        LineKind kind = LineKind::kOther;
        std::string raw;  // as read, without the line ending; rebuilt when an entry changes
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;  // empty for the lines before the first section header
        std::string header;
        std::vector<Line> lines;
    };

    void Parse(std::string_view text);
    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    const Line* FindEntry(std::string_view section, std::string_view key) const;
    void Changed();

    std::filesystem::path file_;
    std::vector<Section> sections_ = std::vector<Section>(1);  // [0]: the lines before the first header
    std::string lineEnding_ = "\n";
    bool byteOrderMark_ = false;
    bool writeThrough_ = false;
};

}  // namespace qor::ini
