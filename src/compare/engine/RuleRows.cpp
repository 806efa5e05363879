// The rule rows of one project directory, read once.
#include "compare/engine/RuleRows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/ObjectRows.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Schema.h"

namespace qor::compare {

namespace ofield = core::objectfield;

namespace {

// SQLite's NOCASE: ASCII letters only.
char FoldedAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

enum CellTag : std::uint8_t { kNullCell, kIntCell, kRealCell, kTextCell, kBytesCell };

// One value of a key as the cursor's "IS ?" sees it: its kind, and its number or its bytes. Whole reals
// equal to an integer match it, as they do in SQLite; text and bytes never match each other.
struct KeyPart {
    CellTag kind = kNullCell;
    std::int64_t number = 0;  // an integer, or a real's bits
    std::string_view bytes;
};

KeyPart NumberPart(std::int64_t n) { return {kIntCell, n, {}}; }

KeyPart RealPart(double d) {
    const auto n = static_cast<std::int64_t>(d);
    if (static_cast<double>(n) == d) return NumberPart(n);
    std::int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return {kRealCell, bits, {}};
}

KeyPart PartOf(const db::Value& v) {
    const auto& raw = v.Raw();
    switch (raw.index()) {
        case 0:
            return {};
        case 1:
            return NumberPart(std::get<std::int64_t>(raw));
        case 2:
            return RealPart(std::get<double>(raw));
        case 3:
            return {kTextCell, 0, std::get<std::string>(raw)};
        default: {
            const db::Bytes& b = std::get<db::Bytes>(raw);
            return {kBytesCell, 0, {reinterpret_cast<const char*>(b.data()), b.size()}};
        }
    }
}

bool SameParts(const KeyPart& a, const KeyPart& b, bool noCase) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case kNullCell:
            return true;
        case kIntCell:
        case kRealCell:
            return a.number == b.number;
        case kTextCell:
            if (noCase)
                return a.bytes.size() == b.bytes.size() &&
                       std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin(),
                                  [](char x, char y) { return FoldedAscii(x) == FoldedAscii(y); });
            return a.bytes == b.bytes;
        default:
            return a.bytes == b.bytes;
    }
}

std::uint64_t Mixed(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t Finished(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

std::uint64_t HashedPart(std::uint64_t h, const KeyPart& p, bool noCase) {
    h = Mixed(h, p.kind);
    if (p.kind == kIntCell || p.kind == kRealCell) return Mixed(h, static_cast<std::uint64_t>(p.number));
    std::uint64_t bytes = 0xcbf29ce484222325ULL;
    const bool fold = noCase && p.kind == kTextCell;
    for (char c : p.bytes) {
        bytes ^= static_cast<unsigned char>(fold ? FoldedAscii(c) : c);
        bytes *= 0x100000001b3ULL;
    }
    return Mixed(h, Mixed(bytes, p.bytes.size()));
}

const db::Value kNoValue;

}  // namespace

// One kept field of every row: its kind, and its number or the place of its bytes among the row texts,
// in four bytes each until a value needs eight.
struct TCachedRows::Column {
    std::vector<std::uint8_t> tags;
    std::vector<std::int32_t> narrow;
    std::vector<std::int64_t> wide;
    bool isWide = false;

    void Push(CellTag tag, std::int64_t payload) {
        tags.push_back(tag);
        if (!isWide && payload >= std::numeric_limits<std::int32_t>::min() &&
            payload <= std::numeric_limits<std::int32_t>::max()) {
            narrow.push_back(static_cast<std::int32_t>(payload));
            return;
        }
        if (!isWide) {
            wide.assign(narrow.begin(), narrow.end());
            narrow = {};
            isWide = true;
        }
        wide.push_back(payload);
    }
    std::int64_t Payload(std::size_t row) const { return isWide ? wide[row] : narrow[row]; }
};

namespace {

std::string_view StoredBytes(const std::string& texts, std::int64_t at) {
    std::uint32_t length;
    std::memcpy(&length, texts.data() + at, sizeof length);
    return std::string_view(texts).substr(static_cast<std::size_t>(at) + sizeof length, length);
}

}  // namespace

TCachedRows::TCachedRows() = default;
TCachedRows::~TCachedRows() = default;

const std::vector<std::string>& ObjectKeyFieldList() {
    static const std::vector<std::string> fields = {ofield::kCabinetNumber, ofield::kSlotPosition,
                                                    ofield::kDeviceAddress, ofield::kFunctionFlag,
                                                    ofield::kDovAddress};
    return fields;
}

const std::vector<std::string>& RuleKeyFieldList() {
    static const std::vector<std::string> fields = {"Rule Sequence", "Rule ID"};
    return fields;
}

std::uint64_t TCachedRows::HashOf(const std::vector<db::Value>& values, bool noCase) {
    std::uint64_t h = values.size();
    for (const db::Value& v : values) h = HashedPart(h, PartOf(v), noCase);
    return Finished(h);
}

db::Value TCachedRows::Cell(const Column& column, std::size_t row) const {
    const std::int64_t payload = column.Payload(row);
    switch (column.tags[row]) {
        case kIntCell:
            return db::Value(payload);
        case kRealCell: {
            double d;
            std::memcpy(&d, &payload, sizeof d);
            return db::Value(d);
        }
        case kTextCell:
            return db::Value(std::string(StoredBytes(texts_, payload)));
        case kBytesCell: {
            const std::string_view b = StoredBytes(texts_, payload);
            return db::Value(db::Bytes(b.begin(), b.end()));
        }
        default:
            return db::Value();
    }
}

namespace {

// The key part of stored cell `row` of `column`, its bytes viewed where they are kept.
template <typename ColumnT>
KeyPart StoredPart(const ColumnT& column, std::size_t row, const std::string& texts) {
    const std::int64_t payload = column.Payload(row);
    switch (column.tags[row]) {
        case kIntCell:
            return NumberPart(payload);
        case kRealCell: {
            double d;
            std::memcpy(&d, &payload, sizeof d);
            return RealPart(d);
        }
        case kTextCell:
            return {kTextCell, 0, StoredBytes(texts, payload)};
        case kBytesCell:
            return {kBytesCell, 0, StoredBytes(texts, payload)};
        default:
            return {};
    }
}

}  // namespace

bool TCachedRows::KeyMatches(std::size_t row, const db::Value* const* values) const {
    for (std::size_t k = 0; k < keyAt_.size(); ++k)
        if (!SameParts(StoredPart(columns_[keyAt_[k]], row, texts_), PartOf(*values[k]), noCase_))
            return false;
    return true;
}

const TRowGroup* TCachedRows::Lookup(std::uint64_t hash, const db::Value* const* values) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const std::uint32_t g = slots_[at] - 1;
        if (groupHash_[g] == hash && KeyMatches(static_cast<std::size_t>(groups_[g].front()), values))
            return &groups_[g];
    }
    return nullptr;
}

void TCachedRows::Load(db::Table& table, const std::vector<std::string>& fields,
                       const std::vector<std::string>& keyFields, bool noCase,
                       const std::unordered_set<std::uint64_t>* keep) {
    name_ = table.Name();
    noCase_ = noCase;
    columns_.clear();
    keyAt_.clear();
    texts_.clear();
    rowCount_ = 0;
    order_.clear();
    groups_.clear();
    groupHash_.clear();
    slots_.clear();
    current_ = -1;
    std::vector<db::FieldDef> defs;
    std::vector<int> stored;  // the table's field of each column
    // A column the file lacks is left out: asked for, it raises as the cursor's would.
    for (const std::string& f : fields) {
        const db::Field* field = table.FindField(f);
        if (!field) continue;
        defs.push_back(field->Def());
        stored.push_back(field->Index());
    }
    BuildFields(defs);
    for (const std::string& f : keyFields) {
        const int index = table.FieldByName(f).Index();
        const auto at = std::find(stored.begin(), stored.end(), index);
        keyAt_.push_back(static_cast<std::size_t>(at - stored.begin()));
        if (at == stored.end()) stored.push_back(index);
    }
    columns_.resize(stored.size());
    // One statement of its own over the file, in the order the rows were entered: the rows of one key
    // then come in the cursor's order, which sorts equal keys by that order too. The cursor would read
    // them window by window in key order, at several times the cost.
    const db::TableDef& def = table.Def();
    std::string select;
    for (int c : stored)
        select += (select.empty() ? "" : ", ") + db::QuoteIdent(def.fields[static_cast<std::size_t>(c)].name);
    db::DatabaseFile file(table.FilePath(), true);
    const std::size_t width = stored.size(), keys = keyAt_.size();
    std::vector<db::Value> row(width);
    std::vector<const db::Value*> key(keys);
    for (std::size_t k = 0; k < keys; ++k) key[k] = &row[keyAt_[k]];
    std::vector<std::uint64_t> rowHash;
    file.ForEach("SELECT " + select + " FROM " + db::QuoteIdent(def.TableName()) + " ORDER BY rowid", {},
                 [&](db::DatabaseFile::Statement& st) {
                     for (std::size_t c = 0; c < width; ++c) row[c] = st.Column(static_cast<int>(c));
                     std::uint64_t h = keys;
                     for (const db::Value* v : key) h = HashedPart(h, PartOf(*v), noCase_);
                     h = Finished(h);
                     if (keep && !keep->count(h)) return;
                     for (std::size_t c = 0; c < width; ++c) {
                         const KeyPart p = PartOf(row[c]);
                         Column& column = columns_[c];
                         if (p.kind == kTextCell || p.kind == kBytesCell) {
                             const auto length = static_cast<std::uint32_t>(p.bytes.size());
                             column.Push(p.kind, static_cast<std::int64_t>(texts_.size()));
                             texts_.append(reinterpret_cast<const char*>(&length), sizeof length);
                             texts_.append(p.bytes);
                         } else if (row[c].IsFloat()) {
                             const double d = row[c].AsFloat();
                             std::int64_t bits;
                             std::memcpy(&bits, &d, sizeof bits);
                             column.Push(kRealCell, bits);
                         } else {
                             column.Push(p.kind, p.number);
                         }
                     }
                     rowHash.push_back(h);
                     ++rowCount_;
                 });
    texts_.shrink_to_fit();
    for (Column& c : columns_) {
        c.tags.shrink_to_fit();
        c.narrow.shrink_to_fit();
        c.wide.shrink_to_fit();
    }

    // The groups: each key's rows in their order, found through an open-addressed table of the keys'
    // hashes.
    std::size_t capacity = 16;
    while (capacity < 2 * rowCount_) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    std::vector<std::uint32_t> groupOf(rowCount_), first, counts;
    std::vector<db::Value> keyValues(keys);
    std::vector<const db::Value*> keyPointers(keys);
    for (std::size_t r = 0; r < rowCount_; ++r) {
        const std::uint64_t h = rowHash[r];
        std::size_t at = h & mask;
        for (; slots_[at] != 0; at = (at + 1) & mask) {
            const std::uint32_t g = slots_[at] - 1;
            if (groupHash_[g] != h) continue;
            bool same = true;
            for (std::size_t k = 0; k < keys && same; ++k)
                same = SameParts(StoredPart(columns_[keyAt_[k]], r, texts_),
                                 StoredPart(columns_[keyAt_[k]], first[g], texts_), noCase_);
            if (same) break;
        }
        if (slots_[at] == 0) {
            slots_[at] = static_cast<std::uint32_t>(groupHash_.size() + 1);
            groupHash_.push_back(h);
            first.push_back(static_cast<std::uint32_t>(r));
            counts.push_back(0);
        }
        const std::uint32_t g = slots_[at] - 1;
        groupOf[r] = g;
        ++counts[g];
    }
    order_.resize(rowCount_);
    std::vector<std::size_t> next(counts.size());
    groups_.reserve(counts.size());
    for (std::size_t g = 0, start = 0; g < counts.size(); start += counts[g], ++g) {
        next[g] = start;
        groups_.emplace_back(order_.data() + start, counts[g]);
    }
    for (std::size_t r = 0; r < rowCount_; ++r) order_[next[groupOf[r]]++] = static_cast<std::int32_t>(r);
    groupHash_.shrink_to_fit();
    shown_.assign(static_cast<std::size_t>(FieldCount()), db::Value());
    shownRow_.assign(static_cast<std::size_t>(FieldCount()), -1);
}

const TRowGroup* TCachedRows::Find(const std::vector<db::Value>& values) const {
    if (values.size() != keyAt_.size()) return nullptr;
    std::uint64_t h = values.size();
    thread_local std::vector<const db::Value*> pointers;
    pointers.clear();
    for (const db::Value& v : values) {
        h = HashedPart(h, PartOf(v), noCase_);
        pointers.push_back(&v);
    }
    return Lookup(Finished(h), pointers.data());
}

const TRowGroup* TCachedRows::FindBy(db::RecordSource& master, const std::vector<int>& fields) const {
    if (fields.size() != keyAt_.size()) return nullptr;
    std::uint64_t h = fields.size();
    thread_local std::vector<const db::Value*> pointers;
    pointers.clear();
    for (int f : fields) {
        const db::Value& v = master.Fields(f).AsValue();
        h = HashedPart(h, PartOf(v), noCase_);
        pointers.push_back(&v);
    }
    return Lookup(Finished(h), pointers.data());
}

const db::Value& TCachedRows::CurrentValue(int index) const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= rowCount_) return kNoValue;
    const auto i = static_cast<std::size_t>(index);
    if (shownRow_[i] != current_) {
        shown_[i] = Cell(columns_[i], static_cast<std::size_t>(current_));
        shownRow_[i] = current_;
    }
    return shown_[i];
}

void TRuleRows::Load(const std::filesystem::path& directory) {
    const std::string dir = directory.string();
    const std::vector<std::string>& objectKey = ObjectKeyFieldList();
    const std::vector<std::string>& ruleKey = RuleKeyFieldList();
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto joined = [](const std::vector<std::string>& names) {
        std::string s;
        for (const auto& n : names) s += (s.empty() ? "" : ";") + n;
        return s;
    };
    {
        db::Table t(dir, "RULE_IN.DB");
        t.SetReadOnly(true);
        t.Open();
        // The order and the matching of the rule-input cursors, which read through this index.
        bool noCase = false;
        if (const db::IndexDef* ix = t.Def().FindIndex("ByDevice")) {
            t.SetIndexName("ByDevice");
            noCase = ix->caseInsensitive;
        } else {
            t.SetIndexFieldNames(joined(objectKey));
        }
        Inputs.Load(t, with(with({"Profile Event Response"}, objectKey), ruleKey), objectKey, noCase);
    }
    std::unordered_set<std::uint64_t> named;
    {
        db::Table t(dir, "RO_DEV.DB");
        t.SetReadOnly(true);
        t.Open();
        t.SetIndexFieldNames(joined(ruleKey));
        Devices.Load(t,
                     with(with({"Sequence Number", "Object Command", "Object Index", "Priority", "Attribute",
                                "OUT_MODIFIER_FLAG", "CONFIRM_CMDLIST_NO", "SEND_MSG_STR"},
                               objectKey),
                          ruleKey),
                     ruleKey, false);
        // The objects are matched byte for byte, as their cursor matches them.
        auto nameShown = [&] {
            std::vector<db::Value> key;
            for (const std::string& f : objectKey) key.push_back(Devices.FieldByName(f).AsValue());
            named.insert(TCachedRows::HashOf(key, false));
        };
        for (std::size_t r = 0; r < Devices.RowCount(); ++r) {
            Devices.Show(static_cast<int>(r));
            nameShown();
        }
        Devices.Show(-1);
        // The object cursor follows a device cursor standing on no row too.
        nameShown();
    }
    {
        db::Table t(dir, "RO_PATRN.DB");
        t.SetReadOnly(true);
        t.Open();
        t.SetIndexFieldNames(joined(ruleKey));
        Patterns.Load(
            t,
            with({"Sequence Number", "Pattern", "Object Command", "Object Index", "OUT_MODIFIER_FLAG"},
                 ruleKey),
            ruleKey, false);
    }
    {
        db::Table t(dir, "OBJECT.DB");
        t.SetReadOnly(true);
        t.Open();
        t.SetIndexFieldNames(joined(objectKey));
        Objects.Load(t, with({ofield::kTavIndex, ofield::kLabelText, ofield::kMessage}, objectKey), objectKey,
                     false, &named);
    }
    OutputsOfInput.assign(Inputs.RowCount(), -1);
    RuleOutputs.clear();
    RuleOfGroups.clear();
}

}  // namespace qor::compare
