// The rule rows of one project directory, read once.
#include "compare/engine/RuleRows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "core/ObjectRows.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Schema.h"
#include "platform/helper/MessageList.h"

namespace qor::compare {

namespace ofield = core::objectfield;

namespace {

// SQLite's NOCASE: ASCII letters only.
char FoldedAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A deferred cell's payload is its row's rowid.
enum CellTag : std::uint8_t { kNullCell, kIntCell, kRealCell, kTextCell, kBytesCell, kDeferredCell };

// A number of a key: in four bytes where it fits, a length in one: the keys of a large version are kept.
void AppendIntPart(std::string& out, std::int64_t n) {
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max()) {
        const auto small = static_cast<std::int32_t>(n);
        out += 'j';
        out.append(reinterpret_cast<const char*>(&small), sizeof small);
        return;
    }
    out += 'i';
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

// A text ('t') or bytes ('b') of a key: its length, then its bytes, folded as NOCASE folds them when asked.
void AppendBytesPart(std::string& out, char tag, std::string_view bytes, bool fold) {
    const std::size_t n = bytes.size();
    if (n <= 0xff) {
        out += tag;
        out += static_cast<char>(n);
    } else {
        out += static_cast<char>(tag - 'a' + 'A');  // the long form: its length in eight bytes
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
    }
    const std::size_t at = out.size();
    out += bytes;
    if (fold)
        for (std::size_t i = at; i < out.size(); ++i) out[i] = FoldedAscii(out[i]);
}

// One value of a key as the cursor's "IS ?" sees it: a tag for its kind, then its bytes. Whole reals
// equal to an integer match it, as they do in SQLite; text and bytes never match each other.
void AppendKeyPart(std::string& out, const db::Value& v, bool noCase) {
    const auto& raw = v.Raw();
    auto appendInt = [&](std::int64_t n) { AppendIntPart(out, n); };
    auto appendBytes = [&](char tag, std::string_view bytes, bool fold) {
        AppendBytesPart(out, tag, bytes, fold);
    };
    switch (raw.index()) {
        case 0:
            out += 'n';
            break;
        case 1:
            appendInt(std::get<std::int64_t>(raw));
            break;
        case 2: {
            const double d = std::get<double>(raw);
            const auto n = static_cast<std::int64_t>(d);
            if (static_cast<double>(n) == d) {
                appendInt(n);
            } else {
                out += 'r';
                out.append(reinterpret_cast<const char*>(&d), sizeof d);
            }
            break;
        }
        case 3:
            appendBytes('t', std::get<std::string>(raw), noCase);
            break;
        default: {
            const db::Bytes& b = std::get<db::Bytes>(raw);
            appendBytes('b', {reinterpret_cast<const char*>(b.data()), b.size()}, false);
            break;
        }
    }
}

// A cell of the row a statement stands on, read in place (its bytes valid until the next step).
struct StatementCell {
    db::DatabaseFile::Statement::Kind kind = db::DatabaseFile::Statement::Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
};

StatementCell ReadStatementCell(const db::DatabaseFile::Statement& st, int column) {
    using Kind = db::DatabaseFile::Statement::Kind;
    StatementCell cell;
    cell.kind = st.ColumnKind(column);
    switch (cell.kind) {
        case Kind::Null:
            break;
        case Kind::Integer:
            cell.integer = st.ColumnInt(column);
            break;
        case Kind::Float:
            cell.real = st.ColumnFloat(column);
            break;
        case Kind::Text:
        case Kind::Bytes:
            cell.bytes = st.ColumnView(column);
            break;
    }
    return cell;
}

// AppendKeyPart for a cell so read.
void AppendCellKeyPart(std::string& out, const StatementCell& cell, bool noCase) {
    using Kind = db::DatabaseFile::Statement::Kind;
    switch (cell.kind) {
        case Kind::Null:
            out += 'n';
            break;
        case Kind::Integer:
            AppendIntPart(out, cell.integer);
            break;
        case Kind::Float: {
            const double d = cell.real;
            const auto n = static_cast<std::int64_t>(d);
            if (static_cast<double>(n) == d) {
                AppendIntPart(out, n);
            } else {
                out += 'r';
                out.append(reinterpret_cast<const char*>(&d), sizeof d);
            }
            break;
        }
        case Kind::Text:
            AppendBytesPart(out, 't', cell.bytes, noCase);
            break;
        case Kind::Bytes:
            AppendBytesPart(out, 'b', cell.bytes, false);
            break;
    }
}

std::uint64_t KeyHash(std::string_view key) { return std::hash<std::string_view>()(key); }

// The key of a look-up, with room for the longest keys of the tables compared. A string of the call's own:
// one the look-ups of a thread shared would keep the library loaded once the program lets it go (what a
// thread keeps with a destructor holds its library until the thread ends, the window's thread with the
// program).
std::string KeyBuffer() {
    std::string key;
    key.reserve(64);
    return key;
}

// A text or bytes value among the row texts: its length in one byte below 255, else 255 and four bytes.
void AppendStoredBytes(std::string& texts, std::string_view bytes) {
    if (bytes.size() < 0xff) {
        texts += static_cast<char>(bytes.size());
    } else {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        texts += static_cast<char>(0xff);
        texts.append(reinterpret_cast<const char*>(&length), sizeof length);
    }
    texts.append(bytes);
}

std::string_view StoredBytes(const std::string& texts, std::int64_t at) {
    auto place = static_cast<std::size_t>(at);
    std::uint32_t length = static_cast<std::uint8_t>(texts[place++]);
    if (length == 0xff) {
        std::memcpy(&length, texts.data() + place, sizeof length);
        place += sizeof length;
    }
    return std::string_view(texts).substr(place, length);
}

const db::Value kNoValue;

}  // namespace

// One kept field of every row: its kind, and its number or the place of its bytes among the row texts.
// A column of a large version holds some 10^5 values, mostly small numbers of one kind: the kind is kept
// once until a row holds another, and the values in as few bytes (1, 2, 4 or 8) as the widest needs.
struct TCachedRows::Column {
    std::uint8_t only = kNullCell;   // the kind of every row while `tags` is empty
    std::vector<std::uint8_t> tags;  // each row's kind, once the rows differ
    std::vector<std::uint8_t> payloads;
    std::size_t width = 1;
    std::size_t rows = 0;
    // The places of texts this column stored, to store a text again as the same place: a flag, an empty
    // message or a short name repeats over most rows.
    std::vector<std::int64_t> recent;

    static std::size_t WidthOf(std::int64_t n) {
        if (n >= std::numeric_limits<std::int8_t>::min() && n <= std::numeric_limits<std::int8_t>::max())
            return 1;
        if (n >= std::numeric_limits<std::int16_t>::min() && n <= std::numeric_limits<std::int16_t>::max())
            return 2;
        if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
            return 4;
        return 8;
    }
    static void Put(std::uint8_t* at, std::size_t width, std::int64_t n) {
        switch (width) {
            case 1: {
                const auto v = static_cast<std::int8_t>(n);
                std::memcpy(at, &v, sizeof v);
                break;
            }
            case 2: {
                const auto v = static_cast<std::int16_t>(n);
                std::memcpy(at, &v, sizeof v);
                break;
            }
            case 4: {
                const auto v = static_cast<std::int32_t>(n);
                std::memcpy(at, &v, sizeof v);
                break;
            }
            default:
                std::memcpy(at, &n, sizeof n);
                break;
        }
    }

    void Push(CellTag tag, std::int64_t payload) {
        if (tags.empty() && rows > 0 && tag != only) tags.assign(rows, only);
        if (rows == 0) only = tag;
        if (!tags.empty()) tags.push_back(tag);
        if (const std::size_t need = WidthOf(payload); need > width) {
            std::vector<std::uint8_t> wider(rows * need);
            for (std::size_t r = 0; r < rows; ++r) Put(wider.data() + r * need, need, Payload(r));
            payloads = std::move(wider);
            width = need;
        }
        payloads.resize(payloads.size() + width);
        Put(payloads.data() + rows * width, width, payload);
        ++rows;
    }
    CellTag Tag(std::size_t row) const { return static_cast<CellTag>(tags.empty() ? only : tags[row]); }
    std::int64_t Payload(std::size_t row) const {
        const std::uint8_t* at = payloads.data() + row * width;
        switch (width) {
            case 1: {
                std::int8_t v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
            case 2: {
                std::int16_t v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
            case 4: {
                std::int32_t v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
            default: {
                std::int64_t v;
                std::memcpy(&v, at, sizeof v);
                return v;
            }
        }
    }
    // Stores a text or bytes value, as the place of an equal one this column stored not long ago where
    // there is one.
    void PushBytes(CellTag tag, std::string_view bytes, std::string& texts) {
        constexpr std::size_t kRecent = 8;
        for (const std::int64_t at : recent)
            if (StoredBytes(texts, at) == bytes) {
                Push(tag, at);
                return;
            }
        const auto at = static_cast<std::int64_t>(texts.size());
        AppendStoredBytes(texts, bytes);
        Push(tag, at);
        if (recent.size() < kRecent)
            recent.push_back(at);
        else
            recent[rows % kRecent] = at;
    }
    void Trim() {
        tags.shrink_to_fit();
        payloads.shrink_to_fit();
        std::vector<std::int64_t>().swap(recent);
    }
};

void TKeyHashSet::Insert(std::uint64_t hash) {
    if (hash == 0) {
        zero_ = true;
        return;
    }
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : 2 * old.size(), 0);
        count_ = 0;
        for (std::uint64_t h : old)
            if (h != 0) Insert(h);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    for (; slots_[at] != 0; at = (at + 1) & mask)
        if (slots_[at] == hash) return;
    slots_[at] = hash;
    ++count_;
}

bool TKeyHashSet::Contains(std::uint64_t hash) const {
    if (hash == 0) return zero_;
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask)
        if (slots_[at] == hash) return true;
    return false;
}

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
    std::string key = KeyBuffer();
    for (const db::Value& v : values) AppendKeyPart(key, v, noCase);
    return KeyHash(key);
}

db::Value TCachedRows::Cell(const Column& column, std::size_t row) const {
    const std::int64_t payload = column.Payload(row);
    switch (column.Tag(row)) {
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
        case kDeferredCell: {
            db::DatabaseFile::Statement& st = *deferredSelect_;
            st.Reset();
            st.BindInt(1, payload);
            db::Value value;
            if (st.Step()) value = st.Column(0);
            st.Reset();
            return value;
        }
        default:
            return db::Value();
    }
}

struct TCachedRows::Packed {
    static constexpr std::size_t kParts = kKeyParts;
    std::array<std::uint32_t, kParts> words{};
};

struct TCachedRows::PackedSlot : Packed {
    std::uint32_t group = 0;
};

namespace {

// A key spelt by AppendKeyPart as fixed-width words, and the tag of each part in `shape`: false when a
// part is neither a four-byte number nor a text of at most three bytes, or there are too many. Two keys
// of one shape are equal exactly when their words are.
// A four-byte number of a key as its word: the numbers' order, the words compared unsigned.
std::uint32_t NumberWord(std::uint32_t bits) { return bits ^ 0x80000000u; }

// A text of at most three bytes as its word: the bytes from the top, the length below them, so that the
// words are in the texts' order and a text comes before those it begins.
std::uint32_t TextWord(std::string_view bytes) {
    auto word = static_cast<std::uint32_t>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * (3 - i));
    return word;
}

template <typename Words>
bool PackKey(std::string_view key, std::string& shape, Words& words) {
    shape.clear();
    words = {};
    std::size_t at = 0;
    while (at < key.size()) {
        if (shape.size() == words.size()) return false;
        const char tag = key[at];
        std::uint32_t word = 0;
        if (tag == 'j' && key.size() - at >= 1 + sizeof word) {
            std::memcpy(&word, key.data() + at + 1, sizeof word);
            word = NumberWord(word);
            at += 1 + sizeof word;
        } else if (tag == 't' && key.size() - at >= 2) {
            const auto n = static_cast<std::uint8_t>(key[at + 1]);
            if (n > 3 || key.size() - at - 2 < n) return false;
            word = TextWord(key.substr(at + 2, n));
            at += 2 + n;
        } else {
            return false;
        }
        shape += tag;
        words[shape.size() - 1] = word;
    }
    return true;
}

}  // namespace

bool TCachedRows::PackKeys() {
    packedShape_.clear();
    packed_.clear();
    codes_.clear();
    coded_ = false;
    const std::size_t groups = groups_.size();
    if (groups == 0) return false;
    std::string shape, first;
    std::vector<PackedSlot> table(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view k =
            std::string_view(keys_).substr(keyStart_[g], keyStart_[g + 1] - keyStart_[g]);
        if (!PackKey(k, shape, table[g].words)) return false;
        if (g == 0)
            first = shape;
        else if (shape != first)
            return false;
        table[g].group = static_cast<std::uint32_t>(g);
    }
    // The rows of most tables were entered in the order of their keys.
    const auto byWords = [](const PackedSlot& a, const PackedSlot& b) { return a.words < b.words; };
    if (!std::is_sorted(table.begin(), table.end(), byWords)) std::sort(table.begin(), table.end(), byWords);
    // The groups and their rows laid out in the keys' order too, so that look-ups in that order read
    // them one after another.
    std::vector<std::int32_t> order(order_.size());
    std::vector<TRowGroup> sorted(groups);
    for (std::size_t i = 0, start = 0; i < groups; ++i) {
        const TRowGroup& g = groups_[table[i].group];
        std::copy(g.begin(), g.end(), order.begin() + static_cast<std::ptrdiff_t>(start));
        sorted[i] = TRowGroup(order.data() + start, g.size());
        table[i].group = static_cast<std::uint32_t>(i);
        start += g.size();
    }
    order_ = std::move(order);
    groups_ = std::move(sorted);
    packedShape_ = first;
    // The group of the key at i is group i now.
    std::size_t bits = 0;
    for (std::size_t part = 0; part < first.size(); ++part) {
        std::vector<std::uint32_t>& words = partWords_[part];
        words.clear();
        // A part mostly holds the same word over many keys one after another (a cabinet, a slot, a flag).
        for (const PackedSlot& slot : table)
            if (words.empty() || words.back() != slot.words[part]) words.push_back(slot.words[part]);
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        words.shrink_to_fit();
        partBits_[part] = 0;
        while ((std::size_t{1} << partBits_[part]) < words.size()) ++partBits_[part];
        bits += partBits_[part];
    }
    coded_ = bits <= 64;
    if (coded_) {
        codes_.resize(groups);
        for (std::size_t i = 0; i < groups; ++i) CodeOf(table[i], codes_[i]);
    } else {
        for (auto& words : partWords_) std::vector<std::uint32_t>().swap(words);
        packed_.resize(groups);
        for (std::size_t i = 0; i < groups; ++i) packed_[i].words = table[i].words;
    }
    // The texts are no longer looked at.
    std::string().swap(keys_);
    std::vector<std::size_t>().swap(keyStart_);
    std::vector<std::uint64_t>().swap(slots_);
    return true;
}

bool TCachedRows::CodeOf(const Packed& key, std::uint64_t& code) const {
    code = 0;
    for (std::size_t part = 0; part < packedShape_.size(); ++part) {
        const std::vector<std::uint32_t>& words = partWords_[part];
        const std::uint32_t word = key.words[part];
        // Keys asked for one after another mostly share most of their parts' words.
        std::uint32_t& place = lastPlace_[part];
        if (place >= words.size() || words[place] != word) {
            const auto at = std::lower_bound(words.begin(), words.end(), word);
            if (at == words.end() || *at != word) return false;
            place = static_cast<std::uint32_t>(at - words.begin());
        }
        code = (code << partBits_[part]) | place;
    }
    return true;
}

const TRowGroup* TCachedRows::LookupPacked(std::string_view key) const {
    std::string shape;  // a tag for each of a few parts: held in the string itself
    Packed p;
    // A key of another shape spells differently from every key kept.
    if (!PackKey(key, shape, p.words) || shape != packedShape_) return nullptr;
    return FindPacked(p);
}

TCachedRows::Packed TCachedRows::KeyAt(std::size_t group) const {
    Packed key;
    std::uint64_t code = codes_[group];
    for (std::size_t part = packedShape_.size(); part-- > 0;) {
        const std::uint64_t place = code & ((std::uint64_t{1} << partBits_[part]) - 1);
        code >>= partBits_[part];
        key.words[part] = partWords_[part][static_cast<std::size_t>(place)];
    }
    return key;
}

const TRowGroup* TCachedRows::FindPacked(const Packed& p) const {
    if (coded_) {
        // The keys are mostly asked for in their order: the key found last and the one after it tell
        // most answers, found or not, without working out the key's number.
        const std::size_t groups = codes_.size();
        if (finger_ < groups) {
            const Packed at = KeyAt(finger_);
            if (at.words == p.words) return &groups_[finger_];
            if (at.words < p.words) {
                if (finger_ + 1 == groups) return nullptr;
                const Packed next = KeyAt(finger_ + 1);
                if (next.words == p.words) return &groups_[++finger_];
                if (p.words < next.words) return nullptr;
            }
        }
        std::uint64_t code = 0;
        if (!CodeOf(p, code)) return nullptr;
        const auto at = std::lower_bound(codes_.begin(), codes_.end(), code);
        const auto place = static_cast<std::size_t>(at - codes_.begin());
        finger_ = place == 0 ? 0 : place - (at == codes_.end() || *at != code ? 1 : 0);
        return at != codes_.end() && *at == code ? &groups_[place] : nullptr;
    }
    const auto at = std::lower_bound(packed_.begin(), packed_.end(), p.words,
                                     [](const Packed& s, const auto& words) { return s.words < words; });
    return at != packed_.end() && at->words == p.words
               ? &groups_[static_cast<std::size_t>(at - packed_.begin())]
               : nullptr;
}

const TRowGroup* TCachedRows::Lookup(std::string_view key) const {
    if (!packedShape_.empty()) return LookupPacked(key);
    if (slots_.empty()) return nullptr;
    const std::uint64_t hash = KeyHash(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (static_cast<std::uint32_t>(slot >> 32) != tag) continue;
        const std::size_t g = static_cast<std::uint32_t>(slot) - 1;
        if (std::string_view(keys_).substr(keyStart_[g], keyStart_[g + 1] - keyStart_[g]) == key)
            return &groups_[g];
    }
    return nullptr;
}

void TCachedRows::Load(db::Table& table, const std::vector<std::string>& fields,
                       const std::vector<std::string>& keyFields, bool noCase, const TKeyHashSet* keep,
                       const Deferred* deferred) {
    Prepare(table, fields, keyFields, noCase, deferred);
    Read(keep);
}

void TCachedRows::Prepare(db::Table& table, const std::vector<std::string>& fields,
                          const std::vector<std::string>& keyFields, bool noCase, const Deferred* deferred) {
    name_ = table.Name();
    noCase_ = noCase;
    std::vector<db::FieldDef> defs;
    std::vector<int> stored;  // the table's field of each kept column
    // A column the file lacks is left out: asked for, it raises as the cursor's would.
    for (const std::string& f : fields) {
        const db::Field* field = table.FindField(f);
        if (!field) continue;
        defs.push_back(field->Def());
        stored.push_back(field->Index());
    }
    const db::Field* deferredField = deferred ? table.FindField(deferred->field) : nullptr;
    if (deferredField) defs.push_back(deferredField->Def());
    BuildFields(defs);
    // One statement of its own over the file, in the order the rows were entered: the rows of one key
    // then come in the cursor's order, which sorts equal keys by that order too. The cursor would read
    // them window by window in key order, at several times the cost.
    const db::TableDef& def = table.Def();
    auto column = [&](int c) { return db::QuoteIdent(def.fields[static_cast<std::size_t>(c)].name); };
    plan_ = std::make_unique<Plan>();
    std::string select;
    std::vector<int> keyIndexes;
    for (const std::string& f : keyFields) {
        keyIndexes.push_back(table.FieldByName(f).Index());
        select += (select.empty() ? "" : ", ") + column(keyIndexes.back());
    }
    // A kept field of the key is taken from the key's cell rather than read again.
    int width = static_cast<int>(keyIndexes.size());
    for (int c : stored) {
        const auto inKey = std::find(keyIndexes.begin(), keyIndexes.end(), c);
        if (inKey != keyIndexes.end()) {
            plan_->from.push_back(static_cast<int>(inKey - keyIndexes.begin()));
        } else {
            select += ", " + column(c);
            plan_->from.push_back(width++);
        }
    }
    if (deferredField) select += ", rowid, " + column(deferredField->Index());
    plan_->file = table.FilePath();
    plan_->select = "SELECT " + select + " FROM " + db::QuoteIdent(def.TableName()) + " ORDER BY rowid";
    plan_->keys = static_cast<int>(keyFields.size());
    plan_->width = width;
    if (deferredField) {
        plan_->deferred = *deferred;
        plan_->deferredSelect = "SELECT " + column(deferredField->Index()) + " FROM " +
                                db::QuoteIdent(def.TableName()) + " WHERE rowid = ?";
    }
}

void TCachedRows::Read(const TKeyHashSet* keep) {
    if (!plan_) throw std::logic_error("the rows of " + name_ + " were read before they were prepared");
    const std::unique_ptr<Plan> plan = std::move(plan_);
    columns_.clear();
    texts_.clear();
    checks_.clear();
    deferredSelect_.reset();
    file_.reset();
    rowCount_ = 0;
    order_.clear();
    groups_.clear();
    keys_.clear();
    keyStart_.assign(1, 0);
    slots_.clear();
    packedShape_.clear();
    packed_.clear();
    codes_.clear();
    coded_ = false;
    finger_ = 0;
    lastPlace_ = {};
    current_ = -1;
    columns_.resize(static_cast<std::size_t>(FieldCount()));
    const Deferred* deferred = plan->deferred ? &*plan->deferred : nullptr;
    file_ = std::make_unique<db::DatabaseFile>(plan->file, true);
    db::DatabaseFile& file = *file_;
    // Read once through in the file's order: no page is read twice.
    KeepFewPages(file, 256);
    const int keys = plan->keys;
    const int width = plan->width;
    // The groups: each key's rows in their order, found through an open-addressed table of the keys'
    // hashes (its upper half kept beside each group's place, so that most slots need not be followed).
    std::vector<std::uint32_t> groupOf, counts;
    std::size_t capacity = 0;
    auto grow = [&] {
        capacity = capacity == 0 ? 1024 : 2 * capacity;
        slots_.assign(capacity, 0);
        for (std::size_t g = 0; g < counts.size(); ++g) {
            const std::string_view k =
                std::string_view(keys_).substr(keyStart_[g], keyStart_[g + 1] - keyStart_[g]);
            const std::uint64_t h = KeyHash(k);
            std::size_t at = h & (capacity - 1);
            while (slots_[at] != 0) at = (at + 1) & (capacity - 1);
            slots_[at] = (h >> 32 << 32) | (g + 1);
        }
    };
    grow();
    std::string key;
    std::vector<StatementCell> keyCells(static_cast<std::size_t>(keys));
    using Kind = db::DatabaseFile::Statement::Kind;
    // The cells are read in place, as the statement holds them: no value is made of each.
    file.ForEach(plan->select, {}, [&](db::DatabaseFile::Statement& st) {
        key.clear();
        for (int k = 0; k < keys; ++k) {
            keyCells[static_cast<std::size_t>(k)] = ReadStatementCell(st, k);
            AppendCellKeyPart(key, keyCells[static_cast<std::size_t>(k)], noCase_);
        }
        const std::uint64_t h = KeyHash(key);
        if (keep && !keep->Contains(h)) return;
        for (std::size_t c = 0; c < plan->from.size(); ++c) {
            const int from = plan->from[c];
            const StatementCell cell =
                from < keys ? keyCells[static_cast<std::size_t>(from)] : ReadStatementCell(st, from);
            Column& into = columns_[c];
            switch (cell.kind) {
                case Kind::Null:
                    into.Push(kNullCell, 0);
                    break;
                case Kind::Integer:
                    into.Push(kIntCell, cell.integer);
                    break;
                case Kind::Float: {
                    std::int64_t bits;
                    std::memcpy(&bits, &cell.real, sizeof bits);
                    into.Push(kRealCell, bits);
                    break;
                }
                case Kind::Text:
                    into.PushBytes(kTextCell, cell.bytes, texts_);
                    break;
                case Kind::Bytes:
                    into.PushBytes(kBytesCell, cell.bytes, texts_);
                    break;
            }
        }
        if (deferred) {
            Column& into = columns_.back();
            std::uint8_t state = 0;
            switch (st.ColumnKind(width + 1)) {
                case Kind::Null:
                    into.Push(kNullCell, 0);
                    break;
                case Kind::Bytes: {
                    const std::string_view b = st.ColumnView(width + 1);
                    state =
                        deferred->check({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}) ? 1 : 2;
                    break;
                }
                default:
                    try {
                        state = deferred->check(st.Column(width + 1).AsBytes()) ? 1 : 2;
                    } catch (const std::exception&) {
                        state = 2;
                    }
                    break;
            }
            if (state != 0) into.Push(kDeferredCell, st.ColumnInt(width));
            checks_.push_back(state);
        }
        // The rows of one key mostly follow one another (a rule's outputs): the group of the
        // row before is asked first.
        std::uint32_t g = 0;
        bool known = false;
        if (!groupOf.empty()) {
            const std::uint32_t last = groupOf.back();
            known =
                std::string_view(keys_).substr(keyStart_[last], keyStart_[last + 1] - keyStart_[last]) == key;
            if (known) g = last;
        }
        if (!known) {
            if (const TRowGroup* found = Lookup(key)) {
                g = static_cast<std::uint32_t>(found - groups_.data());
            } else {
                g = static_cast<std::uint32_t>(counts.size());
                counts.push_back(0);
                groups_.emplace_back();
                keys_ += key;
                keyStart_.push_back(keys_.size());
                if (2 * counts.size() > capacity) {
                    grow();
                } else {
                    std::size_t at = h & (capacity - 1);
                    while (slots_[at] != 0) at = (at + 1) & (capacity - 1);
                    slots_[at] = (h >> 32 << 32) | (g + 1);
                }
            }
        }
        groupOf.push_back(g);
        ++counts[g];
        ++rowCount_;
    });
    texts_.shrink_to_fit();
    checks_.shrink_to_fit();
    if (deferred) {
        deferredSelect_.emplace(file.Prepare(plan->deferredSelect));
        // One read transaction for all the values read later: each read would otherwise take the file's
        // lock and look for its journal anew, several times the cost of finding the row.
        file.Begin();
    } else {
        file_.reset();
    }
    keys_.shrink_to_fit();
    keyStart_.shrink_to_fit();
    for (Column& c : columns_) c.Trim();
    order_.resize(rowCount_);
    std::vector<std::size_t> next(counts.size());
    for (std::size_t g = 0, start = 0; g < counts.size(); start += counts[g], ++g) {
        next[g] = start;
        groups_[g] = TRowGroup(order_.data() + start, counts[g]);
    }
    groups_.shrink_to_fit();
    for (std::size_t r = 0; r < rowCount_; ++r) order_[next[groupOf[r]]++] = static_cast<std::int32_t>(r);
    PackKeys();
    shown_.assign(static_cast<std::size_t>(FieldCount()), db::Value());
    shownRow_.assign(static_cast<std::size_t>(FieldCount()), -1);
}

const TRowGroup* TCachedRows::Find(const std::vector<db::Value>& values) const {
    std::string key = KeyBuffer();
    for (const db::Value& v : values) AppendKeyPart(key, v, noCase_);
    return Lookup(key);
}

const TRowGroup* TCachedRows::FindObject(const TObjectKey& k) const {
    // Asked for every object: where the keys are packed as an object's and matched byte for byte, its
    // words are made straight from its values rather than from its key spelt first. A longer flag spells
    // another shape.
    if (!noCase_ && packedShape_ == "jjjtj") {
        if (k.Flag.size() > 3) return nullptr;
        Packed p;
        p.words = {NumberWord(static_cast<std::uint32_t>(k.Cabinet)),
                   NumberWord(static_cast<std::uint32_t>(k.Slot)),
                   NumberWord(static_cast<std::uint32_t>(k.Address)), TextWord(k.Flag),
                   NumberWord(static_cast<std::uint32_t>(k.Dov))};
        return FindPacked(p);
    }
    std::string key = KeyBuffer();
    AppendIntPart(key, k.Cabinet);
    AppendIntPart(key, k.Slot);
    AppendIntPart(key, k.Address);
    AppendBytesPart(key, 't', k.Flag, noCase_);
    AppendIntPart(key, k.Dov);
    return Lookup(key);
}

const TRowGroup* TCachedRows::FindBy(db::RecordSource& master, const std::vector<int>& fields) const {
    std::string key = KeyBuffer();
    for (int f : fields) AppendKeyPart(key, master.Fields(f).AsValue(), noCase_);
    return Lookup(key);
}

void TCachedRows::AppendShownKey(std::string& key, const std::vector<int>& fields, bool noCase) const {
    const bool shown = current_ >= 0 && static_cast<std::size_t>(current_) < rowCount_;
    for (int f : fields) {
        if (!shown) {
            key += 'n';
            continue;
        }
        const Column& column = columns_[static_cast<std::size_t>(f)];
        const auto row = static_cast<std::size_t>(current_);
        const std::int64_t payload = column.Payload(row);
        switch (column.Tag(row)) {
            case kIntCell:
                AppendIntPart(key, payload);
                break;
            case kRealCell: {
                double d;
                std::memcpy(&d, &payload, sizeof d);
                AppendKeyPart(key, db::Value(d), noCase);
                break;
            }
            case kTextCell:
                AppendBytesPart(key, 't', StoredBytes(texts_, payload), noCase);
                break;
            case kBytesCell:
                AppendBytesPart(key, 'b', StoredBytes(texts_, payload), false);
                break;
            case kDeferredCell:
                AppendKeyPart(key, CurrentValue(f), noCase);
                break;
            default:
                key += 'n';
                break;
        }
    }
}

const TRowGroup* TCachedRows::FindByShown(const TCachedRows& master, const std::vector<int>& fields) const {
    std::string key = KeyBuffer();
    master.AppendShownKey(key, fields, noCase_);
    return Lookup(key);
}

std::uint64_t TCachedRows::HashOfShown(const std::vector<int>& fields, bool noCase) const {
    std::string key = KeyBuffer();
    AppendShownKey(key, fields, noCase);
    return KeyHash(key);
}

bool TCachedRows::NullAt(int index) const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= rowCount_) return true;
    return columns_[static_cast<std::size_t>(index)].Tag(static_cast<std::size_t>(current_)) == kNullCell;
}

std::optional<bool> TCachedRows::CheckedAt() const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= checks_.size()) return std::nullopt;
    const std::uint8_t state = checks_[static_cast<std::size_t>(current_)];
    if (state == 0) return std::nullopt;
    return state == 1;
}

std::optional<std::int64_t> TCachedRows::IntegerAt(int index) const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= rowCount_) return std::nullopt;
    const Column& column = columns_[static_cast<std::size_t>(index)];
    const auto row = static_cast<std::size_t>(current_);
    if (column.Tag(row) != kIntCell) return std::nullopt;
    return column.Payload(row);
}

std::optional<std::string_view> TCachedRows::BytesAt(int index) const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= rowCount_) return std::nullopt;
    const Column& column = columns_[static_cast<std::size_t>(index)];
    const auto row = static_cast<std::size_t>(current_);
    const CellTag tag = column.Tag(row);
    if (tag == kDeferredCell) {
        const auto& raw = CurrentValue(index).Raw();
        if (const auto* text = std::get_if<std::string>(&raw)) return std::string_view(*text);
        if (const auto* bytes = std::get_if<db::Bytes>(&raw))
            return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        return std::nullopt;
    }
    if (tag != kTextCell && tag != kBytesCell) return std::nullopt;
    return StoredBytes(texts_, column.Payload(row));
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

namespace {

std::uint64_t NewRuleOutputsSerial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TRuleOutputs::TRuleOutputs() : serial_(NewRuleOutputsSerial()) {}

bool TRuleOutputs::SameAs(const TRuleOutputs& other) const {
    if (sameAs_ == other.serial_) return true;
    if (count_ != other.count_ || bytes_ != other.bytes_) return false;
    sameAs_ = other.serial_;
    return true;
}

void TRuleOutputs::Add(const TResponseOutput& o) {
    serial_ = NewRuleOutputsSerial();
    sameAs_ = 0;
    // Each number as its zigzag form seven bits a byte, the high bit marking a byte that follows: one
    // spelling for each value, so equal bytes mean equal fields.
    auto number = [&](std::int64_t n) {
        auto u = (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
        for (; u >= 0x80; u >>= 7) bytes_ += static_cast<char>(u | 0x80);
        bytes_ += static_cast<char>(u);
    };
    auto text = [&](const std::string& t) {
        number(static_cast<std::int64_t>(t.size()));
        bytes_ += t;
    };
    bytes_ += static_cast<char>(o.OutputKind);
    bytes_ += static_cast<char>(o.FunctionFlag);
    for (const std::int32_t n :
         {o.CabinetNumber, o.SlotPosition, o.DeviceAddress, o.DovAddress, o.TavIndex, o.ObjectCommand,
          o.ObjectIndex, o.Priority, o.Attribute, o.OutModifierFlag, o.ConfirmCmdListNo})
        number(n);
    // Most outputs (every device output) have no pattern: a byte says whether its eight follow.
    const bool pattern = o.Pattern != decltype(o.Pattern){};
    bytes_ += static_cast<char>(pattern);
    if (pattern) bytes_.append(reinterpret_cast<const char*>(o.Pattern.data()), o.Pattern.size());
    text(o.LabelText);
    text(o.SendMsgStr);
    ++count_;
}

void KeepFewPages(db::DatabaseFile& file, int cacheKiB) {
    file.Exec("PRAGMA mmap_size = 0");
    file.Exec("PRAGMA cache_size = " + std::to_string(-cacheKiB));
}

void TRuleRows::Load(const std::filesystem::path& directory) {
    Prepare(directory);
    Read();
}

void TRuleRows::Prepare(const std::filesystem::path& directory) {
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
        // The input's object key is its group's: only its event and its rule are read from it.
        Inputs.Prepare(t, with({"Profile Event Response"}, ruleKey), objectKey, noCase);
    }
    {
        db::Table t(dir, "RO_DEV.DB");
        t.SetReadOnly(true);
        t.Open();
        t.SetIndexFieldNames(joined(ruleKey));
        Devices.Prepare(t,
                        with({"Sequence Number", "Object Command", "Object Index", "Priority", "Attribute",
                              "OUT_MODIFIER_FLAG", "CONFIRM_CMDLIST_NO", "SEND_MSG_STR"},
                             objectKey),
                        ruleKey, false);
    }
    {
        db::Table t(dir, "RO_PATRN.DB");
        t.SetReadOnly(true);
        t.Open();
        t.SetIndexFieldNames(joined(ruleKey));
        Patterns.Prepare(
            t, {"Sequence Number", "Pattern", "Object Command", "Object Index", "OUT_MODIFIER_FLAG"}, ruleKey,
            false);
    }
    {
        db::Table t(dir, "OBJECT.DB");
        t.SetReadOnly(true);
        t.Open();
        t.SetIndexFieldNames(joined(objectKey));
        // Each object's message decoded once as it is read, for the responses that only ask whether it
        // decodes: only those that load read it whole. The check keeps its own room for the entries, on
        // whichever thread reads.
        const TCachedRows::Deferred message{
            ofield::kMessage,
            [entries = std::vector<std::string_view>()](std::span<const std::uint8_t> bytes) mutable {
                return helper::LoadQTavMsgEntries(entries, bytes);
            }};
        Objects.Prepare(t, with({ofield::kTavIndex, ofield::kLabelText}, objectKey), objectKey, false,
                        &message);
    }
}

void TRuleRows::Read() {
    // The inputs and the patterns are read beside the device outputs and the objects they name, which
    // take longer: no table's rows are shared with another's reading.
    std::exception_ptr inputsFailure, patternsFailure;
    std::thread beside;
    auto readBeside = [&] {
        try {
            Inputs.Read();
        } catch (...) {
            inputsFailure = std::current_exception();
            return;
        }
        try {
            Patterns.Read();
        } catch (...) {
            patternsFailure = std::current_exception();
        }
    };
    try {
        beside = std::thread(readBeside);
    } catch (const std::system_error&) {
        readBeside();  // no thread to be had: read here first
    }
    // Raised in the order the tables would be read one after another.
    std::exception_ptr devicesFailure, objectsFailure;
    try {
        ReadDevicesAndObjects(objectsFailure);
    } catch (...) {
        devicesFailure = std::current_exception();
    }
    if (beside.joinable()) beside.join();
    for (const std::exception_ptr& failure : {inputsFailure, devicesFailure, patternsFailure, objectsFailure})
        if (failure) std::rethrow_exception(failure);
    PlacesKnown = false;
    InputEntries.assign(Inputs.RowCount(), {});
    RuleOfNumbers.clear();
    InputsSwept = false;
    EventsRead = false;
    RuleOutputs.clear();
    RuleOfGroups.clear();
}

void TRuleRows::ReadDevicesAndObjects(std::exception_ptr& objectsFailure) {
    Devices.Read();
    // Only the objects a device output names are kept, matched byte for byte as their cursor matches them.
    TKeyHashSet named;
    {
        std::vector<int> keyFields;
        for (const std::string& f : ObjectKeyFieldList()) keyFields.push_back(Devices.FieldByName(f).Index());
        auto nameShown = [&] { named.Insert(Devices.HashOfShown(keyFields, false)); };
        for (std::size_t r = 0; r < Devices.RowCount(); ++r) {
            Devices.Show(static_cast<int>(r));
            nameShown();
        }
        Devices.Show(-1);
        // The object cursor follows a device cursor standing on no row too.
        nameShown();
    }
    try {
        Objects.Read(&named);
    } catch (...) {
        objectsFailure = std::current_exception();
    }
}

}  // namespace qor::compare
