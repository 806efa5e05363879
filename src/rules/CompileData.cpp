// The compiler's tables in keyed memory.
#include "rules/CompileData.h"

#include <algorithm>

#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::rules {

namespace {

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Opens a table read-only; false when the file is missing (a scratch copy the project never needed).
bool OpenIfExists(db::Table& t) {
    if (!t.Exists()) return false;
    t.SetReadOnly(true);
    t.Open();
    return true;
}

int Int(db::Table& t, std::string_view field) { return static_cast<int>(t.FieldByName(field).AsInteger()); }
std::string Upper(db::Table& t, std::string_view field) {
    return helper::UpperAscii(t.FieldByName(field).AsString());
}

}  // namespace

bool LabelMatches(std::string_view pattern, std::string_view label) {
    // Greedy match with one back-track point: linear in practice, no recursion on hostile patterns.
    std::size_t p = 0, l = 0, starP = std::string_view::npos, starL = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starL = l;
        } else if (p < pattern.size() && Fold(pattern[p]) == Fold(label[l])) {
            ++p;
            ++l;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            l = ++starL;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    return p == pattern.size();
}

bool KeywordMatches(std::string_view word, std::string_view full, std::string_view abbreviation) {
    if (word == full) return true;
    return word.size() <= 15 && !abbreviation.empty() && word == abbreviation;
}

void ObjectIndex::Load(std::string_view tempDatabase, db::Session& session) {
    rows_.clear();
    indexed_ = false;
    db::Table t(tempDatabase, "OBJECT.DB", session);
    t.SetReadOnly(true);
    t.Open();
    auto& cab = t.FieldByName("Cabinet Number");
    auto& slot = t.FieldByName("Slot Position");
    auto& addr = t.FieldByName("Device Address");
    auto& flag = t.FieldByName("Function Flag");
    auto& dov = t.FieldByName("DOV Address");
    auto& tav = t.FieldByName("Tav Index");
    auto& label = t.FieldByName("Label Text");
    // The flags are read when the table has them (the scratch table of the pre-compile run does).
    const char* flagNames[] = {"Is Alarm",     "Is Sup",           "Is Trouble",     "Is Output",
                               "CAO Coverage", "Activates Signal", "Gets Activated", "Alarm Account",
                               "Sup Account",  "Trouble Account",  "Account Is Used"};
    db::Field* flags[11];
    for (int i = 0; i < 11; ++i) flags[i] = t.FindField(flagNames[i]);
    auto on = [&](int i) { return flags[i] && flags[i]->AsBoolean(); };
    rows_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(t.RecordCount(), 0)));
    for (t.First(); !t.Eof(); t.Next()) {
        ObjectRow r{static_cast<int>(cab.AsInteger()),
                    static_cast<int>(slot.AsInteger()),
                    static_cast<int>(addr.AsInteger()),
                    flag.AsString(),
                    static_cast<int>(dov.AsInteger()),
                    static_cast<int>(tav.AsInteger()),
                    label.AsString()};
        r.isAlarm = on(0);
        r.isSup = on(1);
        r.isTrouble = on(2);
        r.isOutput = on(3);
        r.caoCoverage = on(4);
        for (int i = 0; i < 6; ++i) r.marks[static_cast<std::size_t>(i)] = on(5 + i);
        r.rowId = t.GetBookmark();
        rows_.push_back(std::move(r));
    }
    // The table engine reads in key order already; sorting keeps the promise for any source.
    const auto byKey = [](const ObjectRow& a, const ObjectRow& b) { return a.Key() < b.Key(); };
    if (!std::is_sorted(rows_.begin(), rows_.end(), byKey))
        std::stable_sort(rows_.begin(), rows_.end(), byKey);
}

void ObjectIndex::Add(ObjectRow row) {
    rows_.push_back(std::move(row));
    indexed_ = false;
}

void ObjectIndex::BuildIndex() const {
    if (indexed_) return;
    byLabel_.clear();
    byTav_.clear();
    byLabel_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        byLabel_.emplace_back(helper::UpperAscii(rows_[i].label), i);
        byTav_[rows_[i].tavIndex].push_back(i);
    }
    std::sort(byLabel_.begin(), byLabel_.end());
    indexed_ = true;
}

std::vector<std::size_t> ObjectIndex::Like(std::string_view pattern) const {
    BuildIndex();
    const std::string upper = helper::UpperAscii(pattern);
    const std::string prefix = upper.substr(0, upper.find('%'));
    std::vector<std::size_t> found;
    auto it = std::lower_bound(byLabel_.begin(), byLabel_.end(), prefix,
                               [](const auto& e, const std::string& p) { return e.first < p; });
    for (; it != byLabel_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
        if (LabelMatches(upper, it->first)) found.push_back(it->second);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::size_t> ObjectIndex::Exact(std::string_view label) const {
    BuildIndex();
    const std::string upper = helper::UpperAscii(label);
    std::vector<std::size_t> found;
    auto it = std::lower_bound(byLabel_.begin(), byLabel_.end(), upper,
                               [](const auto& e, const std::string& p) { return e.first < p; });
    for (; it != byLabel_.end() && it->first == upper; ++it) found.push_back(it->second);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::size_t> ObjectIndex::ByTavIndex(const std::vector<int>& tavIndexes) const {
    BuildIndex();
    std::vector<std::size_t> found;
    for (int t : tavIndexes)
        if (auto it = byTav_.find(t); it != byTav_.end())
            found.insert(found.end(), it->second.begin(), it->second.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void CompileData::Load(std::string_view globalDatabase, std::string_view tempDatabase, db::Session& session) {
    objects.Load(tempDatabase, session);

    inpState.clear();
    {
        db::Table t(globalDatabase, "INPSTATE.DB", session);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            inpState.push_back(InpStateRow{
                Upper(t, "Event Type"), Upper(t, "Device Type"), Upper(t, "Event Abbr"),
                Upper(t, "Device Abbr"), Int(t, "Tav Index"), Int(t, "Type2Bin"), Int(t, "Map Response"),
                Int(t, "Profile Event Type"), Int(t, "Input Syntax"), Int(t, "Restrictions")});
    }
    oCommand.clear();
    {
        db::Table t(globalDatabase, "OCOMMAND.DB", session);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            oCommand.push_back(OCommandRow{Upper(t, "Device Type"), Upper(t, "Tav Command"),
                                           Upper(t, "Device Abbr"), Upper(t, "Tav Abbr"), Int(t, "Tav Index"),
                                           Int(t, "Object Command"), Int(t, "Object Index"),
                                           Int(t, "Command Syntax"), Int(t, "Restrictions"),
                                           t.FieldByName("Output Device").AsBoolean()});
    }
    channels.clear();
    if (db::Table t(tempDatabase, "CHANNEL.DB", session); OpenIfExists(t))
        for (t.First(); !t.Eof(); t.Next())
            channels.push_back(ChannelRow{Int(t, "Cabinet Number"), Int(t, "Channel Number"),
                                          Int(t, "Channel Type"), t.FieldByName("Channel Label").AsString()});
    routings.clear();
    if (db::Table t(tempDatabase, "ROUTING.DB", session); OpenIfExists(t))
        for (t.First(); !t.Eof(); t.Next())
            routings.push_back(RoutingRow{t.FieldByName("Routing Label").AsString(),
                                          t.FieldByName("Routing Matrix").AsBytes()});
    cabinets.clear();
    if (db::Table t(tempDatabase, "CABINET.DB", session); OpenIfExists(t))
        for (t.First(); !t.Eof(); t.Next())
            cabinets.push_back(
                CabinetRow{Int(t, "Cabinet Number"), t.FieldByName("Cabinet Label").AsString()});
    dovParam2.clear();
    if (db::Table t(tempDatabase, "DOV.DB", session); OpenIfExists(t))
        for (t.First(); !t.Eof(); t.Next())
            dovParam2.try_emplace(std::make_tuple(Int(t, "Cabinet Number"), Int(t, "Slot Position"),
                                                  t.FieldByName("Function Flag").AsString()),
                                  Int(t, "Param 2"));
}

}  // namespace qor::rules
