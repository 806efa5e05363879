// The comparison report as one HTML document: the style block, the comparison information and the
// project data, routing, logic group and cabinet sections, nested as deep as the detail level asks. The
// document is written into the reports folder under a name that carries the project, the two versions
// and revisions and the level, and handed to the caller for the preview.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "compare/report/ReportObjects.h"

namespace qor::compare::report {

// The level letter of a report file name: "L" (module level), "C" (cabinet level), "D" for any other.
char LevelLetter(std::uint8_t level);
// `text` with every `oldChar` replaced by `newChar`.
std::string ReplaceAll(std::string_view text, char oldChar, char newChar);
// `path` ending with a separator.
std::string AppendSlash(std::string_view path);
// A name part made safe for a file name in the reports folder: path separators, "..", ";" (which parts a
// saved report's name from its date in the report list), control characters and NUL become "_"; every
// other character stays.
std::string SafeNamePart(std::string_view text);
// The file name of a report: project_open version_open revisionVcompared version_compared revision_level
// letter.HTML, the dots of the versions and revisions written as "_".
std::string ReportFileName(const TCompareInfo& info, std::uint8_t level);

class THTMLOBJ {
  public:
    // Reads the result file; raises db::EDatabaseError when it cannot be read.
    explicit THTMLOBJ(const std::filesystem::path& databasePath);
    ~THTMLOBJ();
    THTMLOBJ(const THTMLOBJ&) = delete;
    THTMLOBJ& operator=(const THTMLOBJ&) = delete;

    // Builds the document of `level` into `text` and writes it into the reports folder. A file that
    // cannot be written is reported to the user and the log; the document is returned all the same.
    void GetHTML(std::uint8_t level, std::string& text);
    // One section (0 project data, 4 routings, 5 logic groups, 1 cabinets); other categories add nothing.
    void Generate(int category, std::string& text);
    static void GenStyle(std::string& text);

    // The document of `level` without writing it.
    std::string Build(std::uint8_t level);
    // The same into `text`, whose storage is reused: a report of hundreds of megabytes is not made twice.
    void Build(std::uint8_t level, std::string& text);
    // Writes a document as the report file of `name` in `folder`; false (reported) when it cannot.
    static bool WriteReport(const std::filesystem::path& folder, const std::string& name,
                            const std::string& text);

  private:
    std::unique_ptr<TResultSet> db_;
    std::uint8_t level_ = 0;
};

// The report of the result file at `outputDatabase` at `level`, kept until the next call.
const std::string& GenHTML(const std::filesystem::path& outputDatabase, std::uint8_t level);
// Gives back the storage of the last report: megabytes on a large project, which the library (loaded for
// the rest of the program's life) would otherwise hold long after the report was shown.
void ReleaseHTML();

}  // namespace qor::compare::report

extern "C" {
// The library's entry for the status window: the report's text (valid until the next call), or nullptr
// when the result file could not be read (reported to the user).
const char* GenHTML(const char* outputDatabase, std::uint8_t level);
}
