/*
 * Checks the helpers that turn old-style filter strings, description and pattern list alternating
 * between bars, into Qt name filters, and the one that completes a file name with a default
 * extension. The conversions are plain tables of input and expected output, so a new rule is one
 * more row. Failure messages name the input, since the rows share one assertion.
 */
#include <gtest/gtest.h>

#include "platform/ui/FileFilter.h"

namespace qor::ui {
namespace {

using Strings = std::vector<std::string>;

TEST(FileFilterTest, ConvertsOldFiltersToQtNameFilters) {
    // The applied pattern replaces the list in the description, and *.* becomes *. Pattern lists
    // lose blanks, empty entries and repeats: "*.bmp; *.png;;*.bmp" gives "*.bmp *.png". A
    // description with no pattern after it matches all files, while a blank filter yields no
    // entries.
    const std::pair<const char*, Strings> cases[] = {
        {"Text files (*.txt)|*.txt", {"Text files (*.txt)"}},
        {"TAV files (*.TAV)|*.TAV|All files (*.*)|*.*", {"TAV files (*.TAV)", "All files (*)"}},
        // The description's own list is wrong here; Qt must get the pattern that applies.
        {"Wav files (wav.*)|*.wav|All files (*.*)|*.*", {"Wav files (*.wav)", "All files (*)"}},
        {"WAV|*.WAV|All Files|*.*", {"WAV (*.WAV)", "All Files (*)"}},
        {"Zipped Files|*.ZIP", {"Zipped Files (*.ZIP)"}},
        {"Executable (*.EXE)|*.EXE", {"Executable (*.EXE)"}},
        {"Pictures|*.bmp; *.png;;*.bmp", {"Pictures (*.bmp *.png)"}},
        {"*.BRC", {"*.BRC"}},
        {"Backups|*.BRC|Anything", {"Backups (*.BRC)", "Anything (*)"}},
        {"Binaries (*.bin)|", {"Binaries (*)"}},
        {"(*.txt)|*.txt", {"*.txt"}},
        {"", {}},
        {"  ", {}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QtNameFilters(in), out) << '"' << in << '"';
}

TEST(FileFilterTest, ParsesDescriptionsAndPatterns) {
    const auto filters = ParseFileFilter("Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    // A wrong count must stop the test here, because the next lines index both entries.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0], (FileFilter{"Text Files (*.txt)", {"*.txt"}}));
    EXPECT_EQ(filters[1], (FileFilter{"All Files (*.*)", {"*"}}));
}

TEST(FileFilterTest, DefaultExtensionIsAddedOnlyToNamesWithoutOne) {
    // The extension may come bare, with a dot or as a pattern. "*.*" names no extension, and a
    // path ending in a slash has no file name to extend.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/tmp/out", "BRC", "/tmp/out.BRC"},   {"/tmp/out", ".txt", "/tmp/out.txt"},
        {"/tmp/out", "*.wav", "/tmp/out.wav"}, {"/tmp/out.zip", "BRC", "/tmp/out.zip"},
        {"/tmp/out", "", "/tmp/out"},          {"/tmp/out", "*.*", "/tmp/out"},
        {"/tmp/dir/", "BRC", "/tmp/dir/"},
    };
    for (const auto& [file, ext, out] : cases) {
        EXPECT_EQ(ApplyDefaultExtension(file, ext), std::filesystem::path(out)) << file << " + " << ext;
    }
}

}  // namespace
}  // namespace qor::ui
