// The rule rows of one project directory, read once.
#include "compare/engine/RuleRows.h"

#include <cstring>

#include "core/ObjectRows.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Schema.h"

namespace qor::compare {

namespace ofield = core::objectfield;

namespace {

// SQLite's NOCASE: ASCII letters only.
void FoldAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// One value of a key as the cursor's "IS ?" sees it: a tag for its kind, then its bytes. Whole reals
// equal to an integer match it, as they do in SQLite.
void AppendKeyPart(std::string& out, const db::Value& v, bool noCase) {
    const auto& raw = v.Raw();
    auto appendInt = [&](std::int64_t n) {
        out += 'i';
        char bytes[sizeof n];
        std::memcpy(bytes, &n, sizeof n);
        out.append(bytes, sizeof n);
    };
    auto appendLength = [&](std::size_t n) {
        char bytes[sizeof n];
        std::memcpy(bytes, &n, sizeof n);
        out.append(bytes, sizeof n);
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
                char bytes[sizeof d];
                std::memcpy(bytes, &d, sizeof d);
                out.append(bytes, sizeof d);
            }
            break;
        }
        case 3: {
            std::string text = std::get<std::string>(raw);
            if (noCase) FoldAscii(text);
            out += 't';
            appendLength(text.size());
            out += text;
            break;
        }
        default: {
            const db::Bytes& b = std::get<db::Bytes>(raw);
            out += 'b';
            appendLength(b.size());
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
            break;
        }
    }
}

const db::Value kNoValue;

// The key of a look-up, built in the one buffer the look-ups of a thread share rather than in a string of
// its own each time.
std::string& KeyBuffer() {
    thread_local std::string key;
    key.clear();
    return key;
}

}  // namespace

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

std::string TCachedRows::KeyOf(const std::vector<db::Value>& values) const {
    std::string key;
    for (const db::Value& v : values) AppendKeyPart(key, v, noCase_);
    return key;
}

std::string TCachedRows::KeyOf(db::RecordSource& master, const std::vector<std::string>& fields) const {
    std::string key;
    for (const std::string& f : fields) AppendKeyPart(key, master.FieldByName(f).AsValue(), noCase_);
    return key;
}

void TCachedRows::Load(db::Table& table, const std::vector<std::string>& fields,
                       const std::vector<std::string>& keyFields, bool noCase,
                       const std::unordered_set<std::string>* keep) {
    name_ = table.Name();
    noCase_ = noCase;
    values_.clear();
    rowCount_ = 0;
    groups_.clear();
    current_ = -1;
    std::vector<db::FieldDef> defs;
    std::vector<int> columns;
    // A column the file lacks is left out: asked for, it raises as the cursor's would.
    for (const std::string& f : fields) {
        const db::Field* field = table.FindField(f);
        if (!field) continue;
        defs.push_back(field->Def());
        columns.push_back(field->Index());
    }
    BuildFields(defs);
    std::vector<int> keyColumns;
    for (const std::string& f : keyFields) keyColumns.push_back(table.FieldByName(f).Index());
    // One statement of its own over the file, in the order the rows were entered: the rows of one key
    // then come in the cursor's order, which sorts equal keys by that order too. The cursor would read
    // them window by window in key order, at several times the cost.
    const db::TableDef& def = table.Def();
    auto column = [&](int c) { return db::QuoteIdent(def.fields[static_cast<std::size_t>(c)].name); };
    std::string select;
    for (int c : keyColumns) select += (select.empty() ? "" : ", ") + column(c);
    for (int c : columns) select += ", " + column(c);
    db::DatabaseFile file(table.FilePath(), true);
    const int keys = static_cast<int>(keyColumns.size());
    const int width = keys + static_cast<int>(columns.size());
    width_ = columns.size();
    std::string key;
    file.ForEach("SELECT " + select + " FROM " + db::QuoteIdent(def.TableName()) + " ORDER BY rowid", {},
                 [&](db::DatabaseFile::Statement& st) {
                     key.clear();
                     for (int k = 0; k < keys; ++k) AppendKeyPart(key, st.Column(k), noCase_);
                     if (keep && !keep->count(key)) return;
                     for (int c = keys; c < width; ++c) values_.push_back(st.Column(c));
                     groups_[key].push_back(static_cast<int>(rowCount_++));
                 });
}

const std::vector<int>* TCachedRows::Find(const std::vector<db::Value>& values) const {
    std::string& key = KeyBuffer();
    for (const db::Value& v : values) AppendKeyPart(key, v, noCase_);
    auto it = groups_.find(key);
    return it == groups_.end() ? nullptr : &it->second;
}

const std::vector<int>* TCachedRows::FindBy(db::RecordSource& master, const std::vector<int>& fields) const {
    std::string& key = KeyBuffer();
    for (int f : fields) AppendKeyPart(key, master.Fields(f).AsValue(), noCase_);
    auto it = groups_.find(key);
    return it == groups_.end() ? nullptr : &it->second;
}

const db::Value& TCachedRows::CurrentValue(int index) const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= rowCount_) return kNoValue;
    return values_[static_cast<std::size_t>(current_) * width_ + static_cast<std::size_t>(index)];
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
    std::unordered_set<std::string> named;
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
        for (std::size_t r = 0; r < Devices.RowCount(); ++r) {
            Devices.Show(static_cast<int>(r));
            named.insert(Objects.KeyOf(Devices, objectKey));
        }
        Devices.Show(-1);
        // The object cursor follows a device cursor standing on no row too.
        named.insert(Objects.KeyOf(Devices, objectKey));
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
