// What the find dialog of the object window does without its widgets: the search history kept in
// SEARCH.DAT (at most 30 items, newest first) and one "Find Next" over the object grid.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "objects/ObjectGrid.h"

namespace qor::objects {

inline constexpr std::size_t kSearchHistoryItems = 30;
inline constexpr const char* kNoSearchText = "No search text has been specified!";
inline constexpr const char* kSearchNotFound = "Search item not found!";

// The history file: SEARCH.DAT in the user's configuration directory.
std::filesystem::path SearchHistoryPath();

class TSearchHistory {
  public:
    // Reads the file when it exists (a missing or unreadable file is an empty history).
    void Load(const std::filesystem::path& file);
    // Written aside and swapped in whole; raises fs::FsError when that fails.
    void Save(const std::filesystem::path& file) const;
    // A non-empty text matching an item without regard to case moves that item to the top; any other
    // is put on top, and the oldest item goes when there are more than 30.
    void Add(const std::string& text);
    const std::vector<std::string>& Items() const { return items_; }

  private:
    std::vector<std::string> items_;
};

enum class SearchFrom { Top, Cursor };

struct FindOutcome {
    enum Kind { Found, NotFound, Cancelled, NoText } kind = NotFound;
    std::size_t row = 0;  // Found: the row; Cancelled: the row reached; NotFound: the row it began on
};

// One search session of the dialog (from its showing to its closing).
class TFindSearch {
  public:
    explicit TFindSearch(TObjectGrid& grid) : grid_(grid) {}
    // Appends the field names (those the grid cannot search are ignored).
    void SetupFind(const std::vector<std::string>& fieldNames);
    const std::vector<ObjectColumn>& Columns() const { return columns_; }
    // The dialog was shown: the next search from the cursor includes the current row.
    void Shown() { firstSearch_ = true; }
    // "Find Next" from `current` (the grid's current row). From Top the search starts at the first row
    // and `from` becomes Cursor; not found sets `from` back to Top.
    FindOutcome FindNext(const std::string& text, bool matchCase, SearchFrom& from, std::size_t current,
                         const std::function<bool()>& cancelled = {});

  private:
    TObjectGrid& grid_;
    std::vector<ObjectColumn> columns_;
    bool firstSearch_ = true;
};

}  // namespace qor::objects
