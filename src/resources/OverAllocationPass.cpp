// The over-allocation checks over door rows held in memory: one read of the labels, one prepared insert.
#include "resources/OverAllocationPass.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "resources/SelectionLists.h"
#include "resources/UloSql.h"

namespace qor::resources {

namespace {

using DeviceKey = std::pair<std::int64_t, std::int64_t>;

std::int64_t I(const DoorCell& v) { return v.AsInteger(); }

// The key columns of every door row as plain integers, NULL kept apart, for sorting.
struct SortKeys {
    static constexpr int kColumns = kDoorType + 1;  // company to type
    std::vector<std::array<std::int64_t, kColumns>> values;
    std::vector<std::uint8_t> nulls;

    explicit SortKeys(const std::vector<CheckedDoor>& doors) : values(doors.size()), nulls(doors.size()) {
        for (std::size_t i = 0; i < doors.size(); ++i)
            for (int c = 0; c < kColumns; ++c) {
                const DoorCell& v = doors[i].v[static_cast<std::size_t>(c)];
                values[i][static_cast<std::size_t>(c)] = v.AsInteger();
                if (v.IsNull()) nulls[i] = static_cast<std::uint8_t>(nulls[i] | (1u << c));
            }
    }
};

// Orders door indexes by the given columns as ORDER BY does (NULL first); equal rows keep their rowid
// order.
std::vector<std::size_t> SortedBy(const SortKeys& keys, std::initializer_list<int> columns) {
    // Each row's sort columns are gathered beside its index and compared there: compared through the
    // index, every comparison would read two rows far apart.
    struct Entry {
        std::array<std::int64_t, SortKeys::kColumns> v;
        std::uint32_t given;  // bit j: the j-th sort column is not NULL
        std::uint32_t index;
    };
    const std::size_t width = columns.size();
    std::vector<Entry> entries(keys.values.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        e.index = static_cast<std::uint32_t>(i);
        e.given = 0;
        std::size_t j = 0;
        for (int c : columns) {
            const bool null = keys.nulls[i] >> c & 1u;
            e.v[j] = null ? 0 : keys.values[i][static_cast<std::size_t>(c)];
            if (!null) e.given |= 1u << j;
            ++j;
        }
    }
    const auto before = [width](const Entry& a, const Entry& b) {
        for (std::size_t j = 0; j < width; ++j) {
            const bool ga = a.given >> j & 1u, gb = b.given >> j & 1u;
            if (ga != gb) return gb;
            if (a.v[j] != b.v[j]) return a.v[j] < b.v[j];
        }
        return a.index < b.index;
    };
    // The door table mostly keeps its rows in key order already.
    if (!std::is_sorted(entries.begin(), entries.end(), before))
        std::sort(entries.begin(), entries.end(), before);
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].index;
    return order;
}

bool KeyKnown(const CheckedDoor& d) { return !d.v[kDoorDov].IsNull() && !d.v[kDoorIndex].IsNull(); }
DeviceKey KeyOf(const CheckedDoor& d) { return {I(d.v[kDoorDov]), I(d.v[kDoorIndex])}; }

struct KeyHash {
    std::size_t operator()(const DeviceKey& k) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.first) * 1000003u +
                                          static_cast<std::uint64_t>(k.second));
    }
};
using KeySet = std::unordered_set<DeviceKey, KeyHash>;

struct Device {
    bool known = false;  // module and index both given
    DeviceKey key;
    std::int64_t type = 0;
    bool typed = false;
};

// The labels and types of the devices and the buildings' labels, read once.
struct Catalogue {
    std::vector<Device> devices;  // in table order
    std::unordered_map<DeviceKey, std::int64_t, KeyHash> types;
    std::unordered_map<DeviceKey, std::pair<std::string, std::string>, KeyHash> deviceLabels;
    std::unordered_map<std::int64_t, std::string> buildings;
};

Catalogue ReadCatalogue(db::Session& session) {
    Catalogue c;
    // A device without a label is named by its place, in the correction screen as in the lists.
    const DeviceNames names(session);
    db::Query q(kUloFolder,
                "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR, DEV_DESC_STR FROM "
                "\"ULO_KEL_DEVICE.DB\"",
                session);
    q.OpenForEach([&] {
        Device d;
        d.known = !q.Fields(0).IsNull() && !q.Fields(1).IsNull();
        d.key = {q.Fields(0).AsInteger(), q.Fields(1).AsInteger()};
        d.typed = !q.Fields(2).IsNull();
        d.type = q.Fields(2).AsInteger();
        c.types[d.key] = d.type;
        c.deviceLabels[d.key] = {names.Name(q.Fields(3).AsValue().AsText(), d.key.first, d.key.second),
                                 q.Fields(4).AsValue().AsText()};
        c.devices.push_back(d);
    });
    db::Query b(kUloFolder, "SELECT BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\"", session);
    b.OpenForEach([&] { c.buildings.emplace(b.Fields(0).AsInteger(), b.Fields(1).AsValue().AsText()); });
    return c;
}

// One row of the list. Rows of flagged devices without door rows hold only the device and its flags.
struct OverEntry {
    std::int64_t rowid = 0;
    std::optional<std::size_t> door;
    // The door row's primary company when the list took it: the later steps do not change it here.
    db::Value primary;
    DeviceKey key;
    bool cardholders = false, schedules = false, holidays = false, access = false;
    std::optional<bool> noPrimary;
};

struct Reader {
    DeviceKey key;
    bool known = false;
};

// The card readers none of whose door rows holds the primary company, by module and index.
std::vector<Reader> ReadersWithoutPrimary(const Catalogue& cat, const std::vector<CheckedDoor>& doors) {
    std::vector<Reader> readers;
    if (doors.empty()) return readers;
    std::vector<DeviceKey> withPrimary;
    for (const CheckedDoor& d : doors)
        if (KeyKnown(d) && !d.v[kDoorPrimary].IsNull() && I(d.v[kDoorPrimary]) == 1)
            withPrimary.push_back(KeyOf(d));
    std::sort(withPrimary.begin(), withPrimary.end());
    for (const Device& dev : cat.devices)
        if (dev.typed && (dev.type == kVyro || dev.type == kVyroXm) &&
            !(dev.known && std::binary_search(withPrimary.begin(), withPrimary.end(), dev.key)))
            readers.push_back({dev.key, dev.known});
    return readers;
}

// The door rows of those readers, in the key's order.
std::vector<std::size_t> DoorsOf(const std::vector<Reader>& readers, const std::vector<CheckedDoor>& doors,
                                 const std::vector<std::size_t>& keyOrder) {
    std::vector<DeviceKey> wanted;
    for (const Reader& r : readers)
        if (r.known) wanted.push_back(r.key);
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::size_t> out;
    if (wanted.empty()) return out;
    for (std::size_t i : keyOrder)
        if (KeyKnown(doors[i]) && std::binary_search(wanted.begin(), wanted.end(), KeyOf(doors[i])))
            out.push_back(i);
    return out;
}

void SetPrimary(CheckedDoor& d) {
    const db::Value primary(std::int64_t{1});
    if (d.v[kDoorPrimary] == primary) return;
    d.v[kDoorPrimary] = primary;
    d.write = true;
}

}  // namespace

std::vector<CheckedDoor> ReadCheckedDoors(db::Session& session) {
    std::vector<CheckedDoor> doors;
    db::Query count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\"", session);
    count.OpenForEach([&] { doors.reserve(static_cast<std::size_t>(count.Fields(0).AsInteger())); });
    db::Query q(kUloFolder,
                "SELECT rowid, COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, "
                "DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, "
                "PRIMARY_COMPANY, MANUAL_UPDATE, PLAVEX_PRIVILEGES, PRIMARY_PARTITION FROM "
                "\"ULO_BUILDING_DOOR.DB\" ORDER BY rowid",
                session);
    // Read straight from the statement: every cell of every door row passes here.
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        CheckedDoor& d = doors.emplace_back();
        d.rowid = row.Integer(0).value_or(0);
        for (int c = 0; c < kCheckedDoorColumns; ++c) {
            DoorCell& cell = d.v[static_cast<std::size_t>(c)];
            if (const auto n = row.Integer(c + 1))
                cell.SetInteger(*n);
            else if (!row.IsNull(c + 1))
                cell = row.Get(c + 1);
        }
    });
    return doors;
}

std::size_t CheckDoorsInMemory(TdmULOTables& tables, std::vector<CheckedDoor>& doors, bool readers) {
    db::Session& session = tables.GetSession();
    UloContext& ctx = tables.Context();
    std::vector<OverEntry> over;
    std::int64_t nextRowid = 1;
    const SortKeys keys(doors);

    // The device totals, device by device in the order of module, index, type and company.
    if (!ctx.singleCompany) {
        const std::vector<std::size_t> order =
            SortedBy(keys, {kDoorDov, kDoorIndex, kDoorType, kDoorCompany});
        auto at = [&](std::size_t i, int c) {
            return c < SortKeys::kColumns ? keys.values[order[i]][static_cast<std::size_t>(c)]
                                          : I(doors[order[i]].v[static_cast<std::size_t>(c)]);
        };
        std::size_t i = 0;
        while (i < order.size()) {
            const std::int64_t dov = at(i, kDoorDov), index = at(i, kDoorIndex);
            std::int64_t cardholders = 0, schedules = 0, holidays = 0, access = 0;
            OverEntry e;
            e.key = {dov, index};
            while (i < order.size() && at(i, kDoorDov) == dov && at(i, kDoorIndex) == index) {
                const std::int64_t type = at(i, kDoorType);
                if (type == kVyro || type == kVyroXm) {
                    cardholders += at(i, kDoorCardholders);
                    schedules += at(i, kDoorSchedules);
                    holidays += at(i, kDoorHolidays);
                    access += at(i, kDoorAccess);
                    if (cardholders > (type == kVyro ? kVyroCardholders : kVyroXmCardholders))
                        e.cardholders = true;
                    if (schedules > kDeviceLimit) e.schedules = true;
                    if (holidays > kDeviceLimit) e.holidays = true;
                    if (access > kDeviceLimit) e.access = true;
                } else if (type == kKeypad) {
                    cardholders += at(i, kDoorCardholders);
                    if (cardholders > kKeypadCardholders) e.cardholders = true;
                    const std::int64_t company = at(i, kDoorCompany);
                    while (i + 1 < order.size() && at(i + 1, kDoorDov) == dov &&
                           at(i + 1, kDoorIndex) == index && at(i + 1, kDoorCompany) == company)
                        ++i;
                }
                ++i;
            }
            if (e.cardholders || e.schedules || e.holidays || e.access) {
                e.rowid = nextRowid++;
                over.push_back(e);
            }
        }
    }

    std::optional<Catalogue> cat;
    auto catalogue = [&]() -> const Catalogue& {
        if (!cat) cat = ReadCatalogue(session);
        return *cat;
    };
    const std::vector<std::size_t> keyOrder =
        SortedBy(keys, {kDoorCompany, kDoorBuilding, kDoorPartition, kDoorDov, kDoorIndex});

    // Every door row of a flagged device with its flags (a keypad display's once per company); the flags-only
    // row goes when the device has door rows to show.
    if (!over.empty()) {
        // The flagged devices by key, list order kept among equal keys (NULL and 0 keys fall together);
        // a key's place in this list stands for the key below.
        std::vector<std::pair<DeviceKey, std::size_t>> flagged(over.size());
        for (std::size_t f = 0; f < over.size(); ++f) flagged[f] = {over[f].key, f};
        const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(flagged.begin(), flagged.end(), byKey);
        const auto firstOf = [&](const DeviceKey& key) {
            return std::lower_bound(flagged.begin(), flagged.end(), std::pair{key, std::size_t{0}}, byKey);
        };
        // Per key: the companies of its keypad rows shown so far, and whether it has door rows shown.
        std::vector<std::vector<std::int64_t>> keypadCompanies(flagged.size());
        std::vector<char> shown(flagged.size(), 0);
        std::vector<OverEntry> rows;
        for (std::size_t i : keyOrder) {
            const CheckedDoor& d = doors[i];
            if (d.v[kDoorCompany].IsNull() || !KeyKnown(d)) continue;
            const DeviceKey key = KeyOf(d);
            const auto first = firstOf(key);
            if (first == flagged.end() || first->first != key) continue;
            const auto group = static_cast<std::size_t>(first - flagged.begin());
            for (auto f = first; f != flagged.end() && f->first == key; ++f) {
                if (I(d.v[kDoorType]) == kKeypad) {
                    std::vector<std::int64_t>& seen = keypadCompanies[group];
                    const std::int64_t company = I(d.v[kDoorCompany]);
                    if (std::find(seen.begin(), seen.end(), company) != seen.end()) continue;
                    seen.push_back(company);
                }
                OverEntry& e = rows.emplace_back(over[f->second]);
                e.door = i;
                e.primary = d.v[kDoorPrimary];
                e.noPrimary = false;
                e.rowid = nextRowid++;
                shown[group] = 1;
            }
        }
        std::erase_if(over, [&](const OverEntry& e) {
            return shown[static_cast<std::size_t>(firstOf(e.key) - flagged.begin())] != 0;
        });
        over.insert(over.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }

    if (readers) {
        // A reader without a primary company takes its first door row at the threshold.
        std::vector<Reader> without = ReadersWithoutPrimary(catalogue(), doors);
        KeySet chosen;
        for (std::size_t i : DoorsOf(without, doors, keyOrder)) {
            CheckedDoor& d = doors[i];
            const DeviceKey key = KeyOf(d);
            if (chosen.count(key)) continue;
            const auto t = catalogue().types.find(key);
            const std::int64_t type = t == catalogue().types.end() ? 0 : t->second;
            const std::int64_t threshold = type == kVyro ? kVyroPrimaryThreshold : kOtherPrimaryThreshold;
            if (I(d.v[kDoorCardholders]) < threshold) continue;
            chosen.insert(key);
            const bool keyed =
                !d.v[kDoorCompany].IsNull() && !d.v[kDoorBuilding].IsNull() && !d.v[kDoorPartition].IsNull();
            if (keyed) SetPrimary(d);
        }

        std::int64_t companies = 0;
        db::Query count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\"", session);
        count.OpenForEach([&] { companies = count.Fields(0).AsInteger(); });
        if (ctx.singleCompany || companies == 1) {
            for (CheckedDoor& d : doors)
                if (d.v[kDoorType].IsNull() || I(d.v[kDoorType]) != kKeypad) SetPrimary(d);
        } else {
            ctx.noPrimaryCompany = false;
            without = ReadersWithoutPrimary(catalogue(), doors);
            if (!without.empty()) {
                ctx.noPrimaryCompany = true;
                KeySet listed;
                for (const OverEntry& e : over) listed.insert(e.key);
                KeySet marked;
                for (const Reader& r : without)
                    if (listed.count(r.key)) marked.insert(r.key);
                for (OverEntry& e : over)
                    if (marked.count(e.key)) e.noPrimary = true;
                KeySet wanted;
                for (const Reader& r : without) wanted.insert(r.key);
                for (std::size_t i : DoorsOf(without, doors, keyOrder)) {
                    if (!wanted.count(KeyOf(doors[i])) || listed.count(KeyOf(doors[i]))) continue;
                    OverEntry e;
                    e.rowid = nextRowid++;
                    e.door = i;
                    e.primary = doors[i].v[kDoorPrimary];
                    e.key = KeyOf(doors[i]);
                    e.noPrimary = true;
                    over.push_back(e);
                }
            }
        }
    }

    // The list's rows as they are to be stored, rowid first, worked out row by row when a statement asks
    // for them: held all at once they would take more room than the door rows. The labels of each row are
    // looked up once.
    constexpr std::size_t kOverColumns = 23;
    struct Labels {
        const std::string* building = nullptr;
        const std::string* device = nullptr;
        const std::string* description = nullptr;
    };
    std::vector<Labels> labelsOf(over.size());
    if (!over.empty()) {
        const Catalogue& labels = catalogue();
        for (std::size_t n = 0; n < over.size(); ++n) {
            if (!over[n].door) continue;
            const auto& d = doors[*over[n].door].v;
            const auto b = labels.buildings.find(I(d[kDoorBuilding]));
            const auto dev = labels.deviceLabels.find({I(d[kDoorDov]), I(d[kDoorIndex])});
            if (b != labels.buildings.end()) labelsOf[n].building = &b->second;
            if (dev != labels.deviceLabels.end()) {
                labelsOf[n].device = &dev->second.first;
                labelsOf[n].description = &dev->second.second;
            }
        }
    }
    // Sets a text, reusing the room the value held before: the labels are asked for row after row.
    const auto setText = [](db::Value& value, const std::string* text) {
        static const std::string kEmpty;
        const std::string& t = text ? *text : kEmpty;
        if (auto* held = std::get_if<std::string>(&value.Raw()))
            *held = t;
        else
            value = db::Value(t);
    };
    const auto wantedRow = [&](std::size_t n, std::vector<db::Value>& values) {
        const OverEntry& e = over[n];
        values[0] = db::Value(e.rowid);
        if (e.door) {
            const auto& d = doors[*e.door].v;
            for (std::size_t c = 0; c < kCheckedDoorColumns; ++c) values[1 + c] = d[c];
            values[1 + kDoorPrimary] = e.primary;
            setText(values[15], labelsOf[n].building);
            setText(values[16], labelsOf[n].device);
            setText(values[17], labelsOf[n].description);
        } else {
            for (std::size_t c = 1; c <= 17; ++c) values[c] = db::Value();
            values[1 + kDoorDov] = db::Value(e.key.first);
            values[1 + kDoorIndex] = db::Value(e.key.second);
        }
        values[18] = db::Value(e.cardholders);
        values[19] = db::Value(e.schedules);
        values[20] = db::Value(e.holidays);
        values[21] = db::Value(e.access);
        values[22] = e.noPrimary ? db::Value(*e.noPrimary) : db::Value();
    };
    // The list's columns in the order of `wantedRow`: rowid, the door columns, the labels, the flags.
    constexpr std::array<const char*, kOverColumns> kOverNames = {
        "rowid",         "COMPANY_INDEX_NO",  "BUILDING_INDEX_NO", "PARTITION_INDEX_NO",
        "DOV_SEQ_NO",    "DEV_INDEX_NO",      "DEV_TYPE_CD",       "CARDHOLDER_QTY",
        "SCHEDULE_QTY",  "HOLIDAY_QTY",       "ACCESS_LEVEL",      "PRIMARY_COMPANY",
        "MANUAL_UPDATE", "PLAVEX_PRIVILEGES", "PRIMARY_PARTITION", "BUILDING_LABEL_STR",
        "DEV_LABEL_STR", "DEV_DESC_STR",      "CARDHOLDER_OVER",   "SCHEDULE_OVER",
        "HOLIDAY_OVER",  "ACCESS_OVER",       "NO_PRI_COMPANY"};
    constexpr std::size_t kFirstValueColumn = 6;
    // The stored list is compared with the wanted one by rowid and key, in SQLite. While each stored row
    // has the wanted row's rowid and key, the stored rows are given the wanted values in one pass, in their
    // other columns only, so the key index is not touched; SQLite rewrites no page whose rows keep their
    // values. Rows past the stored ones are added. A list that differs in a rowid or a key, or holds more
    // rows, is written again whole. A list the same as the stored one (checks run again over unchanged
    // doors) writes nothing, so the file stays out of the commit.
    std::string columns;
    for (const char* name : kOverNames) columns += std::string(columns.empty() ? "" : ", ") + name;
    // The wanted rows by rowid, ascending as the list's are.
    std::vector<std::int64_t> rowids(over.size());
    for (std::size_t n = 0; n < over.size(); ++n) rowids[n] = over[n].rowid;
    const db::Query::KeyedValues given{rowids, kOverColumns, wantedRow};
    // Whether a stored row has a wanted rowid and that row's values in columns first to end - 1.
    const auto same = [&](std::size_t first, std::size_t end) {
        std::string text = "row_same(rowid, " + std::to_string(first);
        for (std::size_t c = first; c < end; ++c) text += std::string(", ") + kOverNames[c];
        return text + ")";
    };
    std::size_t storedRows = 0;
    bool inPlace = true;
    {
        // Counting the rows and finding the highest rowid read no row.
        db::Query q(kUloFolder, "SELECT count(*), max(rowid) FROM \"ULO_OVER.DB\"", session);
        q.Open();
        storedRows = static_cast<std::size_t>(q.Fields(0).AsInteger());
        inPlace = storedRows <= over.size() &&
                  (storedRows == 0 || q.Fields(1).AsInteger() == rowids[storedRows - 1]);
    }
    auto insertFrom = [&](std::size_t first) {
        if (first >= over.size()) return;
        std::string marks;
        for (std::size_t c = 0; c < kOverColumns; ++c) marks += c ? ", ?" : "?";
        db::Query insert(kUloFolder, "INSERT INTO \"ULO_OVER.DB\" (" + columns + ") VALUES (" + marks + ")",
                         session);
        insert.ExecSQLForEach(over.size() - first, [&](std::size_t n, std::vector<db::Value>& values) {
            values.resize(kOverColumns);
            wantedRow(first + n, values);
        });
    };
    if (inPlace && storedRows > 0) {
        // A statement that changes nothing would still bring the file into the commit: the list is
        // written only when a stored row differs from what it is to hold, in its key or its values (a
        // stored rowid that is not wanted differs too).
        db::Query check(
            kUloFolder,
            "SELECT EXISTS (SELECT 1 FROM \"ULO_OVER.DB\" WHERE NOT " + same(1, kOverColumns) + ")", session);
        check.SetKeyedValues(&given);
        check.Open();
        if (check.Fields(0).AsInteger() != 0) {
            // The stored rows, as many as the wanted rows up to the highest stored rowid, are the first
            // wanted ones exactly when each has a wanted rowid and that row's key: the update, which
            // takes only such rows, then changes every stored row. Otherwise what it wrote is replaced
            // below.
            std::string set;
            for (std::size_t c = kFirstValueColumn; c < kOverColumns; ++c)
                set += std::string(set.empty() ? "" : ", ") + kOverNames[c] + " = row_value(rowid, " +
                       std::to_string(c) + ")";
            db::Query update(kUloFolder,
                             "UPDATE \"ULO_OVER.DB\" SET " + set + " WHERE " + same(1, kFirstValueColumn),
                             session);
            update.SetKeyedValues(&given);
            inPlace = static_cast<std::size_t>(update.ExecSQL()) == storedRows;
        }
    }
    if (!inPlace) {
        sql::Exec(session, kUloFolder, "DELETE FROM \"ULO_OVER.DB\"");
        insertFrom(0);
        return over.size();
    }
    insertFrom(storedRows);
    return over.size();
}

}  // namespace qor::resources
