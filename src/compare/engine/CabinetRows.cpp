// The rows of the cabinet a comparison expands, read at once.
#include "compare/engine/CabinetRows.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "compare/engine/ProjectTables.h"
#include "compare/engine/RuleRows.h"
#include "core/FieldText.h"
#include "core/HelperLibraryBinding.h"
#include "core/ObjectRows.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Filter.h"
#include "platform/helper/AsciiText.h"

namespace qor::compare {

namespace ofield = core::objectfield;

namespace {

const db::Value kNoStoredValue;

// A key value in the cursor's terms: NULL, or a whole number, which SQLite's "IS" matches only with the
// same number. Nothing for any other value, which only SQLite can tell apart.
constexpr std::int64_t kNullKey = std::numeric_limits<std::int64_t>::min();

std::optional<std::int64_t> KeyOf(const db::Value& v) {
    if (v.IsNull()) return kNullKey;
    const auto* n = std::get_if<std::int64_t>(&v.Raw());
    if (!n || *n == kNullKey) return std::nullopt;
    return *n;
}

// Whether the layout's key starts with these fields, which the cursors' masters bind.
bool KeyStartsWith(const db::TableDef& def, std::initializer_list<std::string_view> fields) {
    if (def.primaryKey.size() < fields.size()) return false;
    std::size_t i = 0;
    for (std::string_view f : fields)
        if (!helper::EqualsNoCase(def.primaryKey[i++], f)) return false;
    return true;
}

// The cursor's order over the layout's key, then the rows' place in the file.
// A cabinet's rows lie anywhere in the file (its points entered over time, among the other cabinets'): its
// load reads a page for most of its rows, and a cache of some hundred pages saves a good part of the
// reads for the next cabinet.
constexpr int kCabinetCacheKiB = 2048;

std::string KeyOrder(const db::TableDef& def) {
    std::string order;
    for (const std::string& k : def.primaryKey) {
        const db::FieldDef* f = def.FindField(k);
        order += db::QuoteIdent(f ? f->name : k) + ", ";
    }
    return order + "rowid";
}

std::string FieldList(const db::TableDef& def) {
    std::string list;
    for (const db::FieldDef& f : def.fields) list += (list.empty() ? "" : ", ") + db::QuoteIdent(f.name);
    return list;
}

}  // namespace

db::Value* TStoredRows::AddRow() {
    const std::size_t at = count * width;
    if (cells.size() < at + width) cells.resize(at + width);
    ++count;
    return cells.data() + at;
}

void TStoredRows::Clear() {
    count = 0;
    keys = {};
    passes = {};
    decoded = {};
    messages = {};
}

void TStoredRow::Lay(const std::vector<db::FieldDef>& fields, const std::string& name) {
    name_ = name;
    Show(nullptr, 0);
    BuildFields(fields);
}

void TStoredRow::Show(TStoredRows* rows, std::size_t r) {
    rows_ = rows && r < rows->Count() ? rows : nullptr;
    index_ = r;
    row_ = rows_ ? rows_->Row(r) : nullptr;
}

const db::Value& TStoredRow::CurrentValue(int index) const { return row_ ? row_[index] : kNoStoredValue; }

std::shared_ptr<const helper::MsgStringList> TStoredRow::DecodedMessage(const db::Field& field, bool& ok) {
    auto decode = [&](std::uint8_t& state) {
        auto texts = std::make_shared<helper::MsgStringList>();
        texts->reserve(helper::kObjectMessageEntries);
        state = core::LoadQTavMsgStringList(*texts, field) ? 1 : 2;
        return texts;
    };
    if (!rows_) {
        std::uint8_t state = 0;
        auto texts = decode(state);
        ok = state == 1;
        return texts;
    }
    if (rows_->decoded.size() != rows_->Count()) {
        rows_->decoded.assign(rows_->Count(), 0);
        rows_->messages.assign(rows_->Count(), {});
    }
    std::uint8_t& state = rows_->decoded[index_];
    std::shared_ptr<const helper::MsgStringList>& kept = rows_->messages[index_];
    if (state == 0) kept = decode(state);
    ok = state == 1;
    return kept;
}

// The rows of a table that follows the object cursor by cabinet, slot and device address: the first row of
// each slot and address in the cursor's order.
struct TCabinetRows::Detail {
    db::Table* cursor = nullptr;
    std::unique_ptr<db::DatabaseFile> file;
    std::optional<db::DatabaseFile::Statement> select;
    TStoredRows rows;
    // (slot, address, row) of each slot and address's first row, in key order.
    std::vector<std::array<std::int64_t, 3>> first;

    // Whether the cursor follows the object cursor as expected here; the statement is made at the first
    // load.
    bool Prepare(db::Table* detail) {
        if (cursor == detail && select) return true;
        cursor = detail;
        select.reset();
        file.reset();
        if (!detail || !detail->Active()) return false;
        // The cursor binds the object's cabinet, slot and device address to the first three fields of its
        // key, whatever their names (a hard zone's third is its number).
        const db::TableDef& def = detail->Def();
        if (def.primaryKey.size() < 3 || detail->IndexFields() != def.primaryKey) return false;
        for (std::size_t k = 0; k < 3; ++k)
            if (def.FieldIndex(def.primaryKey[k]) < 0) return false;
        file = std::make_unique<db::DatabaseFile>(detail->FilePath(), true);
        KeepFewPages(*file, kCabinetCacheKiB);
        select.emplace(file->Prepare("SELECT " + FieldList(def) + " FROM " + db::QuoteIdent(def.TableName()) +
                                     " WHERE " + db::QuoteIdent(def.primaryKey[0]) + " IS ? ORDER BY " +
                                     KeyOrder(def)));
        rows.width = def.fields.size();
        return true;
    }

    bool Load(const db::Value& cabinet) {
        rows.count = 0;
        first.clear();
        const db::TableDef& def = cursor->Def();
        const int slot = def.FieldIndex(def.primaryKey[1]);
        const int address = def.FieldIndex(def.primaryKey[2]);
        select->Reset();
        select->Bind(1, cabinet);
        bool told = true;
        while (select->Step()) {
            const std::size_t r = rows.Count();
            db::Value* row = rows.AddRow();
            for (std::size_t c = 0; c < rows.width; ++c) select->ColumnInto(static_cast<int>(c), row[c]);
            const auto s = KeyOf(rows.Row(r)[slot]);
            const auto a = KeyOf(rows.Row(r)[address]);
            if (!s || !a) told = false;
            if (told && (first.empty() || first.back()[0] != *s || first.back()[1] != *a))
                first.push_back({*s, *a, static_cast<std::int64_t>(r)});
        }
        select->Reset();
        return told;
    }

    // The row of the first of this slot and address; -1 for none.
    std::int64_t FirstOf(std::int64_t slot, std::int64_t address) const {
        const std::array<std::int64_t, 3> key{slot, address, std::numeric_limits<std::int64_t>::min()};
        const auto it = std::lower_bound(first.begin(), first.end(), key);
        if (it == first.end() || (*it)[0] != slot || (*it)[1] != address) return -1;
        return (*it)[2];
    }
};

TCabinetRows::TCabinetRows()
    : sensors_(std::make_unique<Detail>()),
      modules_(std::make_unique<Detail>()),
      hardZones_(std::make_unique<Detail>()) {}

TCabinetRows::~TCabinetRows() = default;

std::string TCabinetRows::FlagFilter(char flag) {
    return std::string(core::FilterField(ofield::kFunctionFlag) + " = '") + flag + "'";
}

void TCabinetRows::Clear() {
    loaded_ = false;
    objects_.Clear();
    for (Detail* d : {sensors_.get(), modules_.get(), hardZones_.get()}) {
        d->rows.Clear();
        d->first = {};
    }
    Show(-1);
}

bool TCabinetRows::Holds(const db::Value& cabinet) const {
    const auto key = KeyOf(cabinet);
    return loaded_ && key && *key == cabinet_ && *key != kNullKey;
}

bool TCabinetRows::Load(TProjectTables& tables, const db::Value& cabinet) {
    Clear();
    const auto number = KeyOf(cabinet);
    db::Table* objects = tables.moObjectTable.get();
    if (!number || *number == kNullKey || !PrepareObjects(objects)) return false;
    if (!sensors_->Prepare(tables.moSensorTable.get()) || !modules_->Prepare(tables.moModuleTable.get()) ||
        !hardZones_->Prepare(tables.moHardZoneTable.get()))
        return false;
    const db::TableDef& def = objects->Def();
    const int slot = def.FieldIndex(ofield::kSlotPosition);
    const int address = def.FieldIndex(ofield::kDeviceAddress);
    const std::size_t width = def.fields.size();
    objects_.width = width;
    bool told = true;
    db::DatabaseFile::Statement& st = *objectSelect_;
    st.Reset();
    for (std::size_t i = 0; i < objectBinds_.size(); ++i) st.Bind(static_cast<int>(i + 1), objectBinds_[i]);
    st.Bind(static_cast<int>(objectBinds_.size() + 1), cabinet);
    while (st.Step()) {
        const std::size_t r = objects_.Count();
        db::Value* row = objects_.AddRow();
        for (std::size_t c = 0; c < width; ++c) st.ColumnInto(static_cast<int>(c), row[c]);
        std::uint8_t passes = 0;
        for (int f = 0; f < kObjectFilters; ++f) {
            const FilterTest& test = filterTests_[static_cast<std::size_t>(f)];
            bool passed;
            if (test.column >= 0) {
                passed = st.ColumnInt(static_cast<int>(width) + test.column) != 0;
            } else {
                const std::string* flag = row[static_cast<std::size_t>(test.field)].TextPtr();
                passed = flag && *flag == test.text;
            }
            if (passed) passes |= static_cast<std::uint8_t>(1u << f);
        }
        objects_.passes.push_back(passes);
        const auto s = KeyOf(objects_.Row(r)[slot]);
        const auto a = KeyOf(objects_.Row(r)[address]);
        if (!s || !a) told = false;
        objects_.keys.push_back(s.value_or(0));
        objects_.keys.push_back(a.value_or(0));
    }
    st.Reset();
    if (!told || !sensors_->Load(cabinet) || !modules_->Load(cabinet) || !hardZones_->Load(cabinet)) {
        Clear();
        return false;
    }
    object_.Lay(def.fields, objects->Name());
    sensor_.Lay(sensors_->cursor->Def().fields, sensors_->cursor->Name());
    module_.Lay(modules_->cursor->Def().fields, modules_->cursor->Name());
    hardZone_.Lay(hardZones_->cursor->Def().fields, hardZones_->cursor->Name());
    cabinet_ = *number;
    loaded_ = true;
    return true;
}

bool TCabinetRows::PrepareObjects(db::Table* objects) {
    if (objectCursor_ == objects && objectSelect_) return true;
    objectCursor_ = objects;
    objectSelect_.reset();
    objectFile_.reset();
    objectBinds_.clear();
    if (!objects || !objects->Active()) return false;
    const db::TableDef& def = objects->Def();
    if (!KeyStartsWith(def, {ofield::kCabinetNumber, ofield::kSlotPosition}) ||
        objects->IndexFields() != def.primaryKey || def.FieldIndex(ofield::kSlotPosition) < 0 ||
        def.FieldIndex(ofield::kDeviceAddress) < 0)
        return false;
    // Each filter as the cursor applies it under its master: a row passes when the condition is true.
    // A filter that only asks whether the flag equals a text, byte for byte, is asked of the flag read
    // with the row (SQLite's "=" of a text with a text of the column's affinity, which a NULL, a number
    // or bytes never equal); any other is left to SQLite, as a column of its own.
    objectFile_ = std::make_unique<db::DatabaseFile>(objects->FilePath(), true);
    KeepFewPages(*objectFile_, kCabinetCacheKiB);
    // A column of another collation compares otherwise: its filters stay with SQLite.
    bool collated = false;
    objectFile_->ForEach("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                         {db::Value(def.TableName())}, [&](db::DatabaseFile::Statement& row) {
                             const std::string text = helper::UpperAscii(row.Column(0).AsText());
                             collated = collated || text.find("COLLATE") != std::string::npos;
                         });
    std::string select = "SELECT " + FieldList(def);
    const int flag = collated ? -1 : def.FieldIndex(ofield::kFunctionFlag);
    const std::string flagEquals =
        flag < 0 ? std::string() : db::QuoteIdent(def.fields[static_cast<std::size_t>(flag)].name) + " = ?";
    int columns = 0;
    std::size_t f = 0;
    for (const std::string& text : {FlagFilter('L'), FlagFilter('A'), std::string(PseudoPointFilter())}) {
        const db::CompiledFilter filter = db::CompileFilter(text, def);
        FilterTest& test = filterTests_[f++];
        if (flag >= 0 && filter.sql == flagEquals && filter.binds.size() == 1 && filter.binds[0].TextPtr()) {
            test = {-1, flag, *filter.binds[0].TextPtr()};
            continue;
        }
        test = {columns++, -1, {}};
        select += ", ((" + filter.sql + ") IS TRUE)";
        objectBinds_.insert(objectBinds_.end(), filter.binds.begin(), filter.binds.end());
    }
    select += " FROM " + db::QuoteIdent(def.TableName()) + " WHERE " + db::QuoteIdent(def.primaryKey[0]) +
              " IS ? ORDER BY " + KeyOrder(def);
    objectSelect_.emplace(objectFile_->Prepare(select));
    return true;
}

bool TCabinetRows::ModuleRows(const db::Value& cabinet, const db::Value& slot, TObjectFilter filter,
                              std::vector<int>& rows) const {
    rows.clear();
    const auto s = KeyOf(slot);
    if (!Holds(cabinet) || !s) return false;
    const auto bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(filter));
    // The rows of one slot stand together in the key's order, whose first field is the slot: NULL first,
    // then the numbers upwards.
    const std::size_t count = objects_.Count();
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (objects_.keys[2 * mid] < *s)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (std::size_t r = lo; r < count && objects_.keys[2 * r] == *s; ++r)
        if (objects_.passes[r] & bit) rows.push_back(static_cast<int>(r));
    return true;
}

void TCabinetRows::Show(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= objects_.Count()) {
        for (TStoredRow* v : {&object_, &sensor_, &module_, &hardZone_}) v->Show(nullptr, 0);
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    object_.Show(&objects_, r);
    const std::int64_t slot = objects_.keys[2 * r], address = objects_.keys[2 * r + 1];
    auto follow = [&](TStoredRow& view, Detail& detail) {
        const std::int64_t first = detail.FirstOf(slot, address);
        view.Show(first < 0 ? nullptr : &detail.rows, static_cast<std::size_t>(first < 0 ? 0 : first));
    };
    follow(sensor_, *sensors_);
    follow(module_, *modules_);
    follow(hardZone_, *hardZones_);
}

}  // namespace qor::compare
