// The keyword tables of the library, read into keyed maps.
#include "rules/RuleKeywords.h"

#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::rules {

namespace {
// Finds the syntax number of a keyword in maps keyed by the upper-case word and by its
// abbreviation. The constructor fills one such pair for events and one for commands, in table row
// order, and later look-ups need the maps alone. The row number kept with an entry settles which
// map wins. Default send priorities come from a fixed list in the code instead.
constexpr std::size_t kAbbreviationWidth = 15;
}

// A row takes a number even when its word is already known, and try_emplace then keeps the earlier
// entry.
void KeywordTable::Add(std::string_view word, std::string_view abbreviation, int syntax) {
    const Entry entry{rows_++, syntax};
    words_.try_emplace(helper::UpperAscii(word), entry);
    if (!abbreviation.empty()) abbreviations_.try_emplace(helper::UpperAscii(abbreviation), entry);
}

// Both maps may hold the key, and the lower row wins: a word in row 7 that is also the
// abbreviation of row 3 gives the syntax of row 3.
int KeywordTable::Lookup(std::string_view word) const {
    const std::string key = helper::UpperAscii(word);
    const Entry* best = nullptr;
    if (auto it = words_.find(key); it != words_.end()) best = &it->second;
    if (key.size() <= kAbbreviationWidth)
        if (auto it = abbreviations_.find(key);
            it != abbreviations_.end() && (!best || it->second.row < best->row))
            best = &it->second;
    return best ? best->syntax : -1;
}

TableRuleKeywords::TableRuleKeywords(std::string_view globalDatabase, db::Session& session) {
    auto read = [&](const char* table, const char* word, const char* abbreviation, const char* syntax,
                    KeywordTable& into) {
        db::Table t(globalDatabase, table, session);
        t.SetReadOnly(true);
        t.Open();
        auto& w = t.FieldByName(word);
        auto& a = t.FieldByName(abbreviation);
        auto& s = t.FieldByName(syntax);
        for (t.First(); !t.Eof(); t.Next())
            into.Add(w.AsString(), a.AsString(), static_cast<int>(s.AsInteger()));
        t.Close();
    };
    read("INPSTATE.DB", "Event Type", "Event Abbr", "Input Syntax", inputs_);
    read("OCOMMAND.DB", "Tav Command", "Tav Abbr", "Command Syntax", commands_);
}

// The whole word must match, in upper case; a word outside the list gets the number at the end.
std::string TableRuleKeywords::DefaultSendPriority(std::string_view eventWord) const {
    struct Row {
        std::initializer_list<std::string_view> words;
        int number;
    };
    static const Row kRows[] = {
        {{"ALARM", "FIRSTALARM", "FA", "LOCALALARM", "LALM"}, 52490},
        {{"SUPERVISORY", "SUP"}, 53790},
        {{"EMERGENCY", "EMER", "GUARDPATROL", "GPG", "SECURITY", "SEC"}, 55090},
        {{"ALARMVERIFY", "AVER", "PREALARM", "PREALM"}, 56400},
        {{"TROUBLE", "TRB"}, 57700},
        {{"MONITOR", "MON", "MAINTENANCEALERT", "MAINT"}, 59030},
    };
    const std::string word = helper::UpperAscii(eventWord);
    for (const Row& row : kRows)
        for (std::string_view w : row.words)
            if (word == w) return std::to_string(row.number);
    return "60360";
}

}  // namespace qor::rules
