// The rows of the cabinet a comparison expands, read at once.
#include "compare/engine/CabinetRows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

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
    bool Prepare(db::Table* detail, bool& fresh) {
        if (cursor == detail && select) return true;
        fresh = true;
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

    bool Load(const db::Value& cabinet, const std::atomic<bool>& stop) {
        rows.Clear();
        first.clear();
        const db::TableDef& def = cursor->Def();
        const int slot = def.FieldIndex(def.primaryKey[1]);
        const int address = def.FieldIndex(def.primaryKey[2]);
        select->Reset();
        select->Bind(1, cabinet);
        bool told = true;
        while (select->Step()) {
            if (stop.load(std::memory_order_relaxed)) told = false;
            if (!told) break;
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

// The statements of one cabinet's read, on connections of their own, and the rows they read last. A reader
// is made ready on the walk's thread, from its cursors; its reads may then run on another thread.
struct TCabinetRows::Reader {
    static constexpr int kObjectFilters = 3;
    // How a filter is told for a row: by the result column of this number after the fields, or else by
    // the text field of this index equal to the text.
    struct FilterTest {
        int column = -1;
        int field = -1;
        std::string text;
    };
    std::array<FilterTest, kObjectFilters> filterTests;
    db::Table* objectCursor = nullptr;
    std::unique_ptr<db::DatabaseFile> objectFile;
    std::optional<db::DatabaseFile::Statement> objectSelect, nextSelect;
    std::vector<db::Value> objectBinds;
    int slot = -1, address = -1;
    TStoredRows objects;
    Detail sensors, modules, hardZones;

    // Whether the cursors are keyed and ordered as expected here; `fresh` is set when the statements were
    // made anew (the rows read before came from other cursors).
    bool Prepare(TProjectTables& tables, bool& fresh) {
        return PrepareObjects(tables.moObjectTable.get(), fresh) &&
               sensors.Prepare(tables.moSensorTable.get(), fresh) &&
               modules.Prepare(tables.moModuleTable.get(), fresh) &&
               hardZones.Prepare(tables.moHardZoneTable.get(), fresh);
    }
    bool PrepareObjects(db::Table* cursor, bool& fresh);

    // Takes the rows `other` read, leaving it the room of these.
    void TakeRows(Reader& other) {
        std::swap(objects, other.objects);
        for (auto [mine, theirs] : {std::pair{&sensors, &other.sensors}, std::pair{&modules, &other.modules},
                                    std::pair{&hardZones, &other.hardZones}}) {
            std::swap(mine->rows, theirs->rows);
            std::swap(mine->first, theirs->first);
        }
    }

    void Clear() {
        objects.Clear();
        for (Detail* d : {&sensors, &modules, &hardZones}) {
            d->rows.Clear();
            d->first = {};
        }
    }

    // Reads the cabinet's rows; false when they cannot be told apart here, or `stop` was set meanwhile.
    // Raises db::EDatabaseError when a file cannot be read.
    bool Read(const db::Value& cabinet, const std::atomic<bool>& stop) {
        Clear();
        const std::size_t width = objects.width;
        bool told = true;
        db::DatabaseFile::Statement& st = *objectSelect;
        st.Reset();
        for (std::size_t i = 0; i < objectBinds.size(); ++i) st.Bind(static_cast<int>(i + 1), objectBinds[i]);
        st.Bind(static_cast<int>(objectBinds.size() + 1), cabinet);
        while (st.Step()) {
            if (stop.load(std::memory_order_relaxed)) {
                told = false;
                break;
            }
            const std::size_t r = objects.Count();
            db::Value* row = objects.AddRow();
            for (std::size_t c = 0; c < width; ++c) st.ColumnInto(static_cast<int>(c), row[c]);
            std::uint8_t passes = 0;
            for (int f = 0; f < kObjectFilters; ++f) {
                const FilterTest& test = filterTests[static_cast<std::size_t>(f)];
                bool passed;
                if (test.column >= 0) {
                    passed = st.ColumnInt(static_cast<int>(width) + test.column) != 0;
                } else {
                    const std::string* flag = row[static_cast<std::size_t>(test.field)].TextPtr();
                    passed = flag && *flag == test.text;
                }
                if (passed) passes |= static_cast<std::uint8_t>(1u << f);
            }
            objects.passes.push_back(passes);
            const auto s = KeyOf(objects.Row(r)[static_cast<std::size_t>(slot)]);
            const auto a = KeyOf(objects.Row(r)[static_cast<std::size_t>(address)]);
            if (!s || !a) told = false;
            objects.keys.push_back(s.value_or(0));
            objects.keys.push_back(a.value_or(0));
        }
        st.Reset();
        if (!told || !sensors.Load(cabinet, stop) || !modules.Load(cabinet, stop) ||
            !hardZones.Load(cabinet, stop)) {
            Clear();
            return false;
        }
        return true;
    }

    // The number of the first cabinet with objects after this one, which the cabinet cursor's order of
    // numbers shows next; nothing when there is none or it is no whole number.
    std::optional<std::int64_t> NextCabinet(std::int64_t after) {
        db::DatabaseFile::Statement& st = *nextSelect;
        st.Reset();
        st.BindInt(1, after);
        std::optional<std::int64_t> next;
        if (st.Step()) {
            const db::Value v = st.Column(0);
            if (const auto* n = std::get_if<std::int64_t>(&v.Raw())) next = *n;
        }
        st.Reset();
        return next;
    }
};

// The worker that reads the next cabinet's rows while the walk compares the current one.
struct TCabinetRows::Ahead {
    enum class State { Idle, Asked, Done };
    std::mutex mutex;
    std::condition_variable asked, done;
    State state = State::Idle;
    bool quit = false;
    std::atomic<bool> stop{false};
    Reader* reader = nullptr;
    std::int64_t after = 0;
    std::optional<std::int64_t> read;
    std::thread thread;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            asked.wait(lock, [&] { return quit || state == State::Asked; });
            if (quit) return;
            Reader& r = *reader;
            const std::int64_t from = after;
            lock.unlock();
            std::optional<std::int64_t> got;
            try {
                got = r.NextCabinet(from);
                if (got && !r.Read(db::Value(*got), stop)) got.reset();
            } catch (const std::exception&) {
                // The walk reads the cabinet itself, and meets what stopped this read as it always would.
                got.reset();
            }
            lock.lock();
            read = got;
            state = State::Done;
            done.notify_all();
        }
    }

    ~Ahead() {
        {
            std::lock_guard lock(mutex);
            quit = true;
            stop.store(true, std::memory_order_relaxed);
        }
        asked.notify_all();
        if (thread.joinable()) thread.join();
    }
};

namespace {
// Set never: the walk's own reads run to their end.
const std::atomic<bool> kNeverStop{false};
}  // namespace

TCabinetRows::TCabinetRows() : current_(std::make_unique<Reader>()), spare_(std::make_unique<Reader>()) {}

TCabinetRows::~TCabinetRows() {
    // The read ahead stops at its next row and its thread ends before the readers go.
    ahead_.reset();
}

std::string TCabinetRows::FlagFilter(char flag) {
    return std::string(core::FilterField(ofield::kFunctionFlag) + " = '") + flag + "'";
}

void TCabinetRows::Clear() {
    loaded_ = false;
    current_->Clear();
    Show(-1);
}

bool TCabinetRows::Holds(const db::Value& cabinet) const {
    const auto key = KeyOf(cabinet);
    return loaded_ && key && *key == cabinet_ && *key != kNullKey;
}

std::optional<std::int64_t> TCabinetRows::TakeAhead() {
    if (!ahead_) return std::nullopt;
    std::unique_lock lock(ahead_->mutex);
    ahead_->done.wait(lock, [&] { return ahead_->state != Ahead::State::Asked; });
    ahead_->state = Ahead::State::Idle;
    return std::exchange(ahead_->read, std::nullopt);
}

void TCabinetRows::StartAhead(TProjectTables& tables, std::int64_t number) {
    bool fresh = false;
    if (!spare_->Prepare(tables, fresh)) return;
    if (!ahead_) {
        ahead_ = std::make_unique<Ahead>();
        ahead_->thread = std::thread([a = ahead_.get()] { a->Run(); });
    }
    {
        std::lock_guard lock(ahead_->mutex);
        ahead_->reader = spare_.get();
        ahead_->after = number;
        ahead_->read.reset();
        ahead_->state = Ahead::State::Asked;
    }
    ahead_->asked.notify_one();
}

bool TCabinetRows::Load(TProjectTables& tables, const db::Value& cabinet) {
    Clear();
    const auto number = KeyOf(cabinet);
    // The read ahead is done before anything else touches the spare reader.
    const std::optional<std::int64_t> ahead = TakeAhead();
    if (!number || *number == kNullKey) return false;
    bool fresh = false;
    if (!current_->Prepare(tables, fresh)) return false;
    bool spareFresh = false;
    if (ahead && *ahead == *number && spare_->Prepare(tables, spareFresh) && !spareFresh) {
        current_->TakeRows(*spare_);
    } else if (!current_->Read(cabinet, kNeverStop)) {
        Clear();
        return false;
    }
    db::Table* objects = tables.moObjectTable.get();
    object_.Lay(objects->Def().fields, objects->Name());
    sensor_.Lay(current_->sensors.cursor->Def().fields, current_->sensors.cursor->Name());
    module_.Lay(current_->modules.cursor->Def().fields, current_->modules.cursor->Name());
    hardZone_.Lay(current_->hardZones.cursor->Def().fields, current_->hardZones.cursor->Name());
    cabinet_ = *number;
    loaded_ = true;
    StartAhead(tables, *number);
    return true;
}

bool TCabinetRows::Reader::PrepareObjects(db::Table* cursor, bool& fresh) {
    if (objectCursor == cursor && objectSelect) return true;
    fresh = true;
    objectCursor = cursor;
    objectSelect.reset();
    nextSelect.reset();
    objectFile.reset();
    objectBinds.clear();
    if (!cursor || !cursor->Active()) return false;
    const db::TableDef& def = cursor->Def();
    if (!KeyStartsWith(def, {ofield::kCabinetNumber, ofield::kSlotPosition}) ||
        cursor->IndexFields() != def.primaryKey || def.FieldIndex(ofield::kSlotPosition) < 0 ||
        def.FieldIndex(ofield::kDeviceAddress) < 0)
        return false;
    slot = def.FieldIndex(ofield::kSlotPosition);
    address = def.FieldIndex(ofield::kDeviceAddress);
    objects.width = def.fields.size();
    // Each filter as the cursor applies it under its master: a row passes when the condition is true.
    // A filter that only asks whether the flag equals a text, byte for byte, is asked of the flag read
    // with the row (SQLite's "=" of a text with a text of the column's affinity, which a NULL, a number
    // or bytes never equal); any other is left to SQLite, as a column of its own.
    objectFile = std::make_unique<db::DatabaseFile>(cursor->FilePath(), true);
    KeepFewPages(*objectFile, kCabinetCacheKiB);
    // A column of another collation compares otherwise: its filters stay with SQLite.
    bool collated = false;
    objectFile->ForEach("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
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
    for (const std::string& text :
         {TCabinetRows::FlagFilter('L'), TCabinetRows::FlagFilter('A'), std::string(PseudoPointFilter())}) {
        const db::CompiledFilter filter = db::CompileFilter(text, def);
        FilterTest& test = filterTests[f++];
        if (flag >= 0 && filter.sql == flagEquals && filter.binds.size() == 1 && filter.binds[0].TextPtr()) {
            test = {-1, flag, *filter.binds[0].TextPtr()};
            continue;
        }
        test = {columns++, -1, {}};
        select += ", ((" + filter.sql + ") IS TRUE)";
        objectBinds.insert(objectBinds.end(), filter.binds.begin(), filter.binds.end());
    }
    select += " FROM " + db::QuoteIdent(def.TableName()) + " WHERE " + db::QuoteIdent(def.primaryKey[0]) +
              " IS ? ORDER BY " + KeyOrder(def);
    objectSelect.emplace(objectFile->Prepare(select));
    const std::string cabinetField = db::QuoteIdent(def.primaryKey[0]);
    nextSelect.emplace(objectFile->Prepare("SELECT " + cabinetField + " FROM " +
                                           db::QuoteIdent(def.TableName()) + " WHERE " + cabinetField +
                                           " > ? ORDER BY " + cabinetField + " LIMIT 1"));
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
    const TStoredRows& objects = current_->objects;
    const std::size_t count = objects.Count();
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (objects.keys[2 * mid] < *s)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (std::size_t r = lo; r < count && objects.keys[2 * r] == *s; ++r)
        if (objects.passes[r] & bit) rows.push_back(static_cast<int>(r));
    return true;
}

void TCabinetRows::Show(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= current_->objects.Count()) {
        for (TStoredRow* v : {&object_, &sensor_, &module_, &hardZone_}) v->Show(nullptr, 0);
        return;
    }
    const auto r = static_cast<std::size_t>(row);
    TStoredRows& objects = current_->objects;
    object_.Show(&objects, r);
    const std::int64_t slot = objects.keys[2 * r], address = objects.keys[2 * r + 1];
    auto follow = [&](TStoredRow& view, Detail& detail) {
        const std::int64_t first = detail.FirstOf(slot, address);
        view.Show(first < 0 ? nullptr : &detail.rows, static_cast<std::size_t>(first < 0 ? 0 : first));
    };
    follow(sensor_, current_->sensors);
    follow(module_, current_->modules);
    follow(hardZone_, current_->hardZones);
}

}  // namespace qor::compare
