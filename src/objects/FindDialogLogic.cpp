// The find dialog's history file and its search over the object grid.
#include "objects/FindDialogLogic.h"

#include <fstream>

#include "platform/fs/AtomicWrite.h"
#include "platform/helper/AsciiText.h"
#include "platform/paths/Paths.h"

namespace qor::objects {

std::filesystem::path SearchHistoryPath() { return paths::ConfigDirectory() / "SEARCH.DAT"; }

// The old items go first, so a file that can't be opened leaves the list empty. Reading stops once
// kSearchHistoryItems lines are kept, and blank lines don't count toward that limit.
void TSearchHistory::Load(const std::filesystem::path& file) {
    items_.clear();
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (items_.size() < kSearchHistoryItems && std::getline(in, line)) {
        // Save ends lines with CRLF and the stream is binary, so getline removes only the LF and
        // the CR is still attached.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) items_.push_back(line);
    }
}

void TSearchHistory::Save(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    fs::AtomicFile out(file);
    for (const auto& item : items_) out.Write(item + "\r\n");
    out.Commit();
}

void TSearchHistory::Add(const std::string& text) {
    if (text.empty()) return;
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (helper::EqualsNoCase(*it, text)) {
            // Copied out before the erase, which would destroy it. The stored spelling survives:
            // with "Pump" in the list, adding "PUMP" moves "Pump" to the top.
            std::string item = *it;
            items_.erase(it);
            items_.insert(items_.begin(), std::move(item));
            return;
        }
    items_.insert(items_.begin(), text);
    if (items_.size() > kSearchHistoryItems) items_.resize(kSearchHistoryItems);
}

void TFindSearch::SetupFind(const std::vector<std::string>& fieldNames) {
    for (const auto& name : fieldNames)
        if (const auto column = SearchColumnOfField(name)) columns_.push_back(*column);
}

FindOutcome TFindSearch::FindNext(const std::string& text, bool matchCase, SearchFrom& from,
                                  std::size_t current, const std::function<bool()>& cancelled) {
    if (text.empty() || columns_.empty()) return {FindOutcome::NoText, current};
    std::size_t start = 0;
    if (from == SearchFrom::Top) {
        from = SearchFrom::Cursor;
    } else {
        // With current at row 4, the first search after Shown starts at 4; once a hit has been
        // returned, the next one starts at 5, so the same row isn't found again.
        start = firstSearch_ ? current : current + 1;
    }
    std::size_t reached = 0;
    const auto hit = grid_.Find(start, columns_, text, matchCase, cancelled, &reached);
    if (hit) {
        firstSearch_ = false;
        return {FindOutcome::Found, *hit};
    }
    // Without a hit, a scan that ended before the last row was cancelled. `from` then stays at
    // Cursor, so the next call goes on from the grid's current row.
    if (reached < grid_.RowCount()) return {FindOutcome::Cancelled, reached};
    from = SearchFrom::Top;
    return {FindOutcome::NotFound, current};
}

}  // namespace qor::objects
