// The wiring diagram's search and its list of expected devices no reported device matched, without
// widgets: the search parameters with their history, the comparison of a text with a field, the search
// step over the diagram's lines, and the rows of the unmatched list. Qt-free.
#pragma once

#include <string>
#include <vector>

#include "loopdevices/CorvelMatching.h"

namespace qor::loopdevices {

inline constexpr int kSearchDataTypeCount = 10;
extern const char* const kSearchDataTypes[kSearchDataTypeCount];
inline constexpr int kSearchAllTypes = 9;

struct TSearchParams {
    std::vector<std::string> history;  // newest first
    bool caseSensitive = false;
    bool wholeWord = false;
    int startMode = 0;  // 0 "Top", 1 "Current Position"
    int dataGroup = 2;  // 0 actual only, 1 expected only, 2 both
    int dataType = 0;
    std::string dataTypeCaption = kSearchDataTypes[0];

    std::string GetSearchText() const { return history.empty() ? std::string() : history.front(); }
    // False for an empty text; else the text moves (or goes) to the top, an entry equal to it in
    // another letter case dropped.
    bool AddSearchText(const std::string& text);
};

bool TextMatches(const std::string& searchText, const std::string& fieldText, bool caseSensitive,
                 bool wholeWord);

// One search step over the diagram's lines (the short address of each line, in line order) from the
// selected line (0: none). The found line (from 1), or 0 when nothing matched. A search from the top
// goes on from the found line the next time.
int SearchNext(const TCorvelMapping& mapping, const std::vector<int>& lineTags, int selectedLine,
               bool byAddress, TSearchParams& params);
std::string SearchNotFoundText(const TSearchParams& params);

struct UnmatchedRow {
    int address = 0;
    std::string serial, label, model, basePersonality, deviceType;
};
struct UnmatchedList {
    std::string caption, filterText, column4;
    std::vector<UnmatchedRow> rows;
};
// The expected devices of the kind that no reported device matched in the current mode, in list order;
// `onlyModel` keeps those of the model; for modules the pair shape must fit the reported one's.
UnmatchedList BuildUnmatchedList(const TCorvelMapping& mapping, bool byAddress, const std::string& model,
                                 bool dualPrimary, bool isSensor, int dualAddress, bool onlyModel);

}  // namespace qor::loopdevices
