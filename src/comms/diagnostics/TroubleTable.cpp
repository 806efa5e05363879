// The trouble table of the loop-controller status window, on a connection of its own.
#include "comms/diagnostics/TroubleTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>

#include "platform/db/DatabaseFile.h"
#include "platform/db/Durability.h"
#include "platform/db/Errors.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/helper/TextFit.h"

namespace qor::comms::diag {

namespace {

namespace fsys = std::filesystem;

constexpr const char* kTroubleTable = "trbltbl.db";

// The fields after the faults, by their place in the table.
constexpr std::size_t kFirstFault = 4;
constexpr std::size_t kPercentDirty = kFirstFault + 12, kProductionDate = kPercentDirty + 1,
                      kMaintenanceDate = kPercentDirty + 2, kCalibrationDate = kPercentDirty + 4,
                      kCalibrationTime = kPercentDirty + 5, kFieldCount = kPercentDirty + 6;
// Rows a statement inserts at once (with its 22 values each, well below the engine's limit of values).
constexpr std::size_t kRowsPerInsert = 16;

db::Date CalibrationDate(std::int64_t seconds, db::Time& time) {
    const auto at = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss hms(at - day);
    time = db::Time{static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                    static_cast<int>(hms.seconds().count()), 0};
    return db::Date{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                    static_cast<int>(unsigned(ymd.day()))};
}

// The stored form of a date ("YYYY-MM-DD"), made without a format call for each of the many a refresh
// stores.
db::Value DateValue(const db::Date& d) {
    if (d.year < 0 || d.year > 9999 || d.month < 0 || d.month > 99 || d.day < 0 || d.day > 99)
        return db::Value(d);
    auto digit = [](int v) { return static_cast<char>('0' + v % 10); };
    return db::Value(std::string{digit(d.year / 1000), digit(d.year / 100), digit(d.year / 10), digit(d.year),
                                 '-', digit(d.month / 10), digit(d.month), '-', digit(d.day / 10),
                                 digit(d.day)});
}

// The stored values of a row, field by field, refused as the table layer refuses them.
void StoredValues(const TroubleRow& r, std::vector<db::Value>& v) {
    static const db::TableDef def = TroubleTableDef();
    static const std::string table = kTroubleTable;
    auto checked = [&](std::size_t field, db::Value value) {
        return db::NormalizeForField(table, def.fields[field], value);
    };
    v.assign(kFieldCount, db::Value());
    v[0] = checked(0, db::Value(r.serial));
    v[1] = checked(1, db::Value(static_cast<std::int64_t>(r.address)));
    v[2] = checked(2, db::Value(static_cast<std::int64_t>(r.loop)));
    v[3] = db::Value(helper::FitText(r.label, 40));
    for (std::size_t f = 0; f < FaultFlags::Columns().size(); ++f)
        if (const auto set = r.faults.Get(f)) v[kFirstFault + f] = db::Value(*set);
    if (r.percentDirty)
        v[kPercentDirty] = checked(kPercentDirty, db::Value(static_cast<std::int64_t>(*r.percentDirty)));
    if (r.productionDate) v[kProductionDate] = DateValue(*r.productionDate);
    if (r.maintenanceDate) v[kMaintenanceDate] = DateValue(*r.maintenanceDate);
    if (r.calibration) {
        db::Time time;
        v[kCalibrationDate] = DateValue(CalibrationDate(*r.calibration, time));
        v[kCalibrationTime] = db::Value(time);
    }
}

// How the grid shows a column of the kind.
enum class Shown { Text, Fault, Time };

struct GridLayout {
    std::vector<std::size_t> fields;  // the table's field of each grid column
    std::vector<Shown> shown;
    std::size_t sortField = 0;
    std::optional<std::size_t> calibrationDate, calibrationTime;  // grid columns
};

GridLayout LayoutOf(int kind, int level, const std::string& sortColumn) {
    static const db::TableDef def = TroubleTableDef();
    GridLayout g;
    const auto columns = TroubleColumns(kind, level);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        g.fields.push_back(static_cast<std::size_t>(def.FieldIndex(columns[c])));
        g.shown.push_back(IsFaultColumn(columns[c])          ? Shown::Fault
                          : columns[c] == "Calibration Time" ? Shown::Time
                                                             : Shown::Text);
        if (columns[c] == "Calibration Date") g.calibrationDate = c;
        if (columns[c] == "Calibration Time") g.calibrationTime = c;
    }
    g.sortField = static_cast<std::size_t>(def.FieldIndex(sortColumn));
    return g;
}

std::string ShownText(const db::Value& v, Shown shown) {
    if (v.IsNull()) return {};
    switch (shown) {
        case Shown::Fault:
            return v.AsBool() ? "X" : "";
        case Shown::Time:
            return v.AsText().substr(0, 8);
        case Shown::Text:
            break;
    }
    return v.AsText();
}

// The controller's empty calibration is the first second of 1970: it shows nothing.
void HideEmptyCalibration(const GridLayout& g, std::vector<std::string>& row) {
    if (!g.calibrationDate || !g.calibrationTime) return;
    auto& date = row[*g.calibrationDate];
    auto& time = row[*g.calibrationTime];
    if (date == "1970-01-01" && time == "00:00:00") {
        date.clear();
        time.clear();
    }
}

// The order of an ORDER BY on stored values: NULL first, then numbers, then text compared byte by byte.
int StoredOrder(const db::Value& a, const db::Value& b) {
    auto rank = [](const db::Value& v) {
        return v.IsNull() ? 0 : v.IsInteger() || v.IsFloat() ? 1 : v.IsText() ? 2 : 3;
    };
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) {
        if (a.IsInteger() && b.IsInteger())
            return a.AsInteger() < b.AsInteger() ? -1 : a.AsInteger() > b.AsInteger();
        return a.AsFloat() < b.AsFloat() ? -1 : a.AsFloat() > b.AsFloat();
    }
    if (ra == 2) {
        const int c = a.TextPtr()->compare(*b.TextPtr());
        return c < 0 ? -1 : c > 0;
    }
    if (ra == 3) return a.AsBytes() < b.AsBytes() ? -1 : b.AsBytes() < a.AsBytes();
    return 0;
}

}  // namespace

// TroubleTableStore::Impl holds one, so it needs linkage: in a unity batch a member of a type from an
// anonymous namespace is refused.
struct TroubleFileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TroubleFileId&) const = default;
};

namespace {

std::optional<TroubleFileId> IdOf(const fsys::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return TroubleFileId{st.st_dev, st.st_ino};
}

}  // namespace

db::TableDef TroubleTableDef() {
    std::vector<db::FieldDef> fields{db::Alpha("Serial Number", 10), db::Short("Device Address"),
                                     db::Short("Loop"), db::Alpha("Label", 40)};
    for (const auto& c : FaultFlags::Columns()) fields.push_back(db::Logical(c));
    fields.push_back(db::Short("Percent Dirty"));
    for (const char* date : {"Production Date", "Maintenance Date"})
        fields.push_back(db::MakeField(date, db::FieldType::Date));
    fields.push_back(db::MakeField("Maintenance Time", db::FieldType::Time));
    fields.push_back(db::MakeField("Calibration Date", db::FieldType::Date));
    fields.push_back(db::MakeField("Calibration Time", db::FieldType::Time));
    return db::MakeTable(kTroubleTable, std::move(fields));
}

struct TroubleTableStore::Impl {
    db::Session& session;
    const db::TableDef def = TroubleTableDef();
    fsys::path directory, path;
    std::optional<TroubleFileId> id;
    std::unique_ptr<db::DatabaseFile> file;
    // One row, and kRowsPerInsert rows at a time: fewer statement runs for the same rows.
    std::optional<db::DatabaseFile::Statement> clear, insert, insertMany;
    std::map<std::string, db::DatabaseFile::Statement> selects;  // by query text

    explicit Impl(db::Session& s) : session(s) {}

    void Close() {
        selects.clear();
        clear.reset();
        insert.reset();
        insertMany.reset();
        file.reset();
        id.reset();
    }

    // Still the file of TAV_TEMP that was opened, not one put in its place or removed since.
    bool StillOpen() const {
        return file && session.ResolveDirectory("TAV_TEMP") == directory && IdOf(path) == id;
    }

    void OpenFile() {
        file = std::make_unique<db::DatabaseFile>(path);
        id = IdOf(path);
        // Nothing is lost when a crash leaves the file damaged: the next write makes it anew.
        file->Exec("PRAGMA journal_mode = MEMORY");
    }

    void PrepareWrites() {
        const std::string table = "\"" + def.TableName() + "\"";
        clear = file->Prepare("DELETE FROM " + table);
        std::string values = "(";
        for (std::size_t i = 0; i < def.fields.size(); ++i) values += i ? ", ?" : "?";
        values += ")";
        insert = file->Prepare("INSERT INTO " + table + " VALUES " + values);
        std::string many = "INSERT INTO " + table + " VALUES " + values;
        for (std::size_t r = 1; r < kRowsPerInsert; ++r) many += ", " + values;
        insertMany = file->Prepare(many);
    }

    bool LayoutFits() const {
        const db::TableDef found = file->TableLayout(def.TableName());
        return std::all_of(def.fields.begin(), def.fields.end(),
                           [&](const db::FieldDef& f) { return found.FindField(f.name) != nullptr; });
    }

    void MakeAnew() {
        Close();
        session.ReleaseFile(path);
        fsys::create_directories(directory);
        db::DatabaseFile::Create(path, {def});
        OpenFile();
        PrepareWrites();
    }

    // Opens the file for reading; false when there is none.
    bool OpenForRead() {
        if (StillOpen()) return true;
        Close();
        directory = session.ResolveDirectory("TAV_TEMP");
        path = session.ResolveTablePath("TAV_TEMP", kTroubleTable);
        std::error_code ec;
        if (!fsys::exists(path, ec)) return false;
        OpenFile();
        return true;
    }

    void OpenForWrite() {
        if (StillOpen() && insert) return;
        Close();
        directory = session.ResolveDirectory("TAV_TEMP");
        path = session.ResolveTablePath("TAV_TEMP", kTroubleTable);
        if (db::DurabilityOf(path) != db::Durability::Scratch)
            db::SetDurability(path, db::Durability::Scratch);
        // A file left by an earlier run may be of another layout, or damaged by a crash while its journal
        // was in memory: the run's first write makes it anew.
        static std::set<fsys::path> madeThisRun;
        std::error_code ec;
        bool anew = !madeThisRun.count(path) || !fsys::exists(path, ec);
        if (!anew) {
            try {
                OpenFile();
                anew = !LayoutFits();
                if (!anew) PrepareWrites();
            } catch (const db::EDamagedTable&) {
                anew = true;
            }
        }
        if (anew) {
            MakeAnew();
            madeThisRun.insert(path);
        }
    }

    void Fill(const std::vector<std::vector<db::Value>>& rows) {
        // Emptied and filled in one commit: the grid never reads a half-written table.
        file->Begin();
        try {
            clear->Run();
            std::size_t next = 0;
            for (; next + kRowsPerInsert <= rows.size(); next += kRowsPerInsert) {
                int at = 1;
                // `rows` outlives each run, which resets the statement: its texts are not copied.
                for (std::size_t r = next; r < next + kRowsPerInsert; ++r)
                    for (const auto& value : rows[r]) insertMany->BindBorrowed(at++, value);
                insertMany->Run();
            }
            for (; next < rows.size(); ++next) {
                int at = 1;
                for (const auto& value : rows[next]) insert->BindBorrowed(at++, value);
                insert->Run();
            }
            file->Commit();
        } catch (...) {
            insert->Reset();
            insertMany->Reset();
            file->Rollback();
            throw;
        }
    }

    // Every row is checked before anything is written.
    void Write(const std::vector<std::vector<db::Value>>& rows) {
        OpenForWrite();
        try {
            Fill(rows);
        } catch (const db::EDamagedTable&) {
            // Damaged since it was opened.
            MakeAnew();
            Fill(rows);
        }
    }

    db::DatabaseFile::Statement& Select(const std::string& text) {
        auto it = selects.find(text);
        if (it == selects.end()) it = selects.emplace(text, file->Prepare(text)).first;
        return it->second;
    }
};

TroubleTableStore::TroubleTableStore(db::Session& session) : impl_(std::make_unique<Impl>(session)) {}
TroubleTableStore::~TroubleTableStore() = default;

void TroubleTableStore::Close() { impl_->Close(); }

namespace {

std::vector<std::vector<db::Value>> StoredRows(const std::vector<TroubleRow>& rows) {
    std::vector<std::vector<db::Value>> stored(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) StoredValues(rows[i], stored[i]);
    return stored;
}

}  // namespace

void TroubleTableStore::Write(const std::vector<TroubleRow>& rows) { impl_->Write(StoredRows(rows)); }

TroubleGrid TroubleTableStore::Read(int kind, int level, const std::string& sortColumn, bool ascending) {
    if (!impl_->OpenForRead()) return {};
    const std::string text =
        TroubleQuery(kind, level, sortColumn, ascending, "\"" + impl_->def.TableName() + "\"");
    const GridLayout g = LayoutOf(kind, level, sortColumn);
    TroubleGrid out;
    auto& st = impl_->Select(text);
    try {
        while (st.Step()) {
            std::vector<std::string> row(g.fields.size());
            for (std::size_t c = 0; c < row.size(); ++c)
                row[c] = ShownText(st.Column(static_cast<int>(c)), g.shown[c]);
            HideEmptyCalibration(g, row);
            out.push_back(std::move(row));
        }
    } catch (...) {
        st.Reset();
        throw;
    }
    st.Reset();
    return out;
}

TroubleGrid TroubleTableStore::Replace(const std::vector<TroubleRow>& rows, int kind, int level,
                                       const std::string& sortColumn, bool ascending) {
    // Checked before anything is written.
    TroubleQuery(kind, level, sortColumn, ascending);
    const auto stored = StoredRows(rows);
    impl_->Write(stored);
    const GridLayout g = LayoutOf(kind, level, sortColumn);
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // As the query sorts: by the column, then in the order written.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int c = StoredOrder(stored[a][g.sortField], stored[b][g.sortField]);
        return ascending ? c < 0 : c > 0;
    });
    TroubleGrid out;
    out.reserve(rows.size());
    for (std::size_t i : order) {
        std::vector<std::string> row(g.fields.size());
        for (std::size_t c = 0; c < row.size(); ++c) row[c] = ShownText(stored[i][g.fields[c]], g.shown[c]);
        HideEmptyCalibration(g, row);
        out.push_back(std::move(row));
    }
    return out;
}

void WriteTroubleTable(const std::vector<TroubleRow>& rows, db::Session& session) {
    TroubleTableStore(session).Write(rows);
}

TroubleGrid ReadTroubleTable(int kind, int level, const std::string& sortColumn, bool ascending,
                             db::Session& session) {
    return TroubleTableStore(session).Read(kind, level, sortColumn, ascending);
}

TroubleGrid ReplaceTroubleTable(const std::vector<TroubleRow>& rows, int kind, int level,
                                const std::string& sortColumn, bool ascending, db::Session& session) {
    return TroubleTableStore(session).Replace(rows, kind, level, sortColumn, ascending);
}

}  // namespace qor::comms::diag
