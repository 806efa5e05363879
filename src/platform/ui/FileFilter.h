// File-dialog filters are written in the old "Description|pattern;pattern|..." form throughout the
// program; Qt wants one "Description (pattern pattern)" entry per choice. The conversion lives here,
// free of Qt, so it is tested on its own and the scripted service records the same filters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor::ui {

struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;  // never empty; "*" matches every file

    bool operator==(const FileFilter&) const = default;
};

// The choices of an old-form filter. "*.*" becomes "*" (on Linux "*.*" would skip names without a
// dot); a lone trailing wildcard entry is a choice without description.
std::vector<FileFilter> ParseFileFilter(std::string_view filter);

// "Text files (*.txt)". A parenthesised pattern list that ends the description is replaced by the
// patterns that really apply, since Qt reads them from there.
std::string QtNameFilter(const FileFilter& filter);
std::vector<std::string> QtNameFilters(std::string_view filter);

// A default extension as callers write it ("EXE", ".txt", "*.wav") without dot or wildcard; empty
// when it names no single extension ("*.*").
std::string NormalizeExtension(std::string_view defaultExt);
// What a file dialog returns for a typed name: the default extension added when the name has none.
std::filesystem::path ApplyDefaultExtension(const std::filesystem::path& file, std::string_view defaultExt);

}  // namespace qor::ui
