// Reading a comparison's result file and keying its rows for the report.
#include "compare/report/ResultSet.h"

#include <algorithm>

#include "compare/engine/ResultDatabase.h"
#include "platform/db/DatabaseFile.h"

namespace qor::compare::report {

namespace {

using Statement = db::DatabaseFile::Statement;

// Keeps null apart from a stored 0. Index() relies on that: a point in slot 0 is filed under its
// module, while a point whose slot is null is not.
std::optional<std::int32_t> OptInt(const Statement& st, int column) {
    if (st.ColumnIsNull(column)) return std::nullopt;
    return static_cast<std::int32_t>(st.ColumnInt(column));
}

// The caller picks the value for null: 0 for IDs and types, -1 for category and difference type,
// where 0 would pass for a real value.
std::int32_t IntOr(const Statement& st, int column, std::int32_t empty) {
    return st.ColumnIsNull(column) ? empty : static_cast<std::int32_t>(st.ColumnInt(column));
}

// A value already held as text is moved out of the local copy; any other type is converted by
// AsText().
std::optional<std::string> OptText(const Statement& st, int column) {
    if (st.ColumnIsNull(column)) return std::nullopt;
    db::Value v = st.Column(column);
    if (auto* text = std::get_if<std::string>(&v.Raw())) return std::move(*text);
    return v.AsText();
}

// For fields held as a plain string: null and an empty string become the same here.
std::string Text(const Statement& st, int column) { return OptText(st, column).value_or(std::string()); }

// The lists a query without an order of its own would give: the rows in the order they were written.
template <typename Key, typename Map>
void Append(Map& map, Key&& key, const ResultRow* row) {
    // operator[] creates the list on first use, so a key is present once a row has been filed
    // under it. The pointer refers to an element of the row vectors; the row is not copied.
    map[std::forward<Key>(key)].push_back(row);
}

template <typename Row, typename Less>
void SortEach(std::unordered_map<std::int32_t, std::vector<const Row*>>& lists, Less less) {
    // The stable sort keeps rows that compare equal in the order they were filed, which is the
    // order they were read.
    for (auto& [id, list] : lists) std::stable_sort(list.begin(), list.end(), less);
}

// Shared empty lists for lookups that miss. Find returns a reference, so its fallback has to
// outlive the call, which a temporary would not.
const RowList kNoRows;
const ChangeList kNoChanges;
const ResponseList kNoResponses;

// Looks up without inserting, so it works on a const map and a miss leaves nothing behind. The
// result refers either to the map's own list or to the caller's fallback.
template <typename Map, typename Key>
const auto& Find(const Map& map, const Key& key, const typename Map::mapped_type& none) {
    auto it = map.find(key);
    return it == map.end() ? none : it->second;
}

// The project's own record as result files of earlier versions wrote it: at the pseudo points' cabinet,
// but with the record's label, no type and no address, which no pseudo point has.
bool IsEarlierProjectRecord(const ResultRow& r) {
    // All conditions must hold together. Null and 0 count alike for slot and addresses, but a null
    // cabinet or a null label fails its comparison, so such a row is not taken for the record.
    return r.DeviceCategory == kCategoryNone && r.CabinetNumber == kProjectPointsCabinet &&
           r.DeviceTypeID == 0 && r.SlotPosition.value_or(0) == 0 && r.DOVAddress.value_or(0) == 0 &&
           r.DeviceAddress.value_or(0) == 0 && r.FunctionFlag.empty() && r.LabelText == kProjectRecordLabel;
}

}  // namespace

// Read must finish before Index starts: Index keeps pointers to the elements of the row vectors,
// and a vector that grew afterwards could move its elements and leave those pointers dangling.
TResultSet::TResultSet(const std::filesystem::path& file) {
    Read(file);
    Index();
}

void TResultSet::Read(const std::filesystem::path& file) {
    db::DatabaseFile db(file, true);
    // One snapshot of the whole file: every list below is of the same moment.
    db.Begin();
    // The column numbers in the callback are positions in this SELECT, counted from 0, so both
    // must change together. The rowid order is what the later stable sorts fall back on for equal
    // rows.
    db.ForEach(
        "SELECT \"ID\", \"DeviceTypeID\", \"DeviceCategory\", \"DifferenceType\", \"CabinetNumber\", "
        "\"SlotPosition\", \"DOVAddress\", \"FunctionFlag\", \"DeviceAddress\", \"LabelText\", "
        "\"LocationText\" FROM \"MekDevices\" ORDER BY rowid",
        {}, [&](Statement& st) {
            ResultRow& r = devices_.emplace_back();
            r.ID = IntOr(st, 0, 0);
            r.DeviceTypeID = IntOr(st, 1, 0);
            // A null category becomes -1, which keeps the row from counting as category 0, the one
            // that marks project data.
            r.DeviceCategory = IntOr(st, 2, -1);
            r.DifferenceType = IntOr(st, 3, -1);
            r.CabinetNumber = OptInt(st, 4);
            r.SlotPosition = OptInt(st, 5);
            r.DOVAddress = OptInt(st, 6);
            r.FunctionFlag = Text(st, 7);
            r.DeviceAddress = OptInt(st, 8);
            r.LabelText = OptText(st, 9);
            r.LocationText = OptText(st, 10);
        });
    db.ForEach(
        "SELECT \"ID\", \"DeviceID\", \"GroupID\", \"GroupDOVAddress\", \"GuardRouteNumber\", "
        "\"DeviceTypeID\", \"DifferenceType\", \"CabinetNumber\", \"SlotPosition\", \"DOVAddress\", "
        "\"DeviceAddress\", \"LabelText\", \"LocationText\" FROM \"MekGroupMembers\" ORDER BY rowid",
        {}, [&](Statement& st) {
            // DeviceCategory and FunctionFlag are not selected here and keep their defaults, -1
            // and empty.
            ResultRow& r = members_.emplace_back();
            r.ID = IntOr(st, 0, 0);
            r.DeviceID = OptInt(st, 1);
            r.GroupID = OptInt(st, 2);
            r.GroupDOVAddress = OptInt(st, 3);
            r.GuardRouteNumber = IntOr(st, 4, 0);
            r.DeviceTypeID = IntOr(st, 5, 0);
            r.DifferenceType = IntOr(st, 6, -1);
            r.CabinetNumber = OptInt(st, 7);
            r.SlotPosition = OptInt(st, 8);
            r.DOVAddress = OptInt(st, 9);
            r.DeviceAddress = OptInt(st, 10);
            r.LabelText = OptText(st, 11);
            r.LocationText = OptText(st, 12);
        });
    // Changes with a null DeviceID are dropped in the query; IntOr would otherwise turn them into
    // changes of object 0.
    db.ForEach(
        "SELECT \"DeviceID\", \"PropertyID\", \"MasterValue\", \"CompareValue\", \"DynamicVerbiageStr\" "
        "FROM \"MekChanges\" WHERE \"DeviceID\" IS NOT NULL ORDER BY rowid",
        {}, [&](Statement& st) {
            ChangeRow& c = changes_.emplace_back();
            c.DeviceID = IntOr(st, 0, 0);
            c.PropertyID = IntOr(st, 1, 0);
            c.MasterValue = Text(st, 2);
            c.CompareValue = Text(st, 3);
            c.DynamicVerbiageStr = OptText(st, 4);
        });
    db.ForEach(
        "SELECT \"MemberID\", \"PropertyID\", \"MasterValue\", \"CompareValue\" FROM \"MekMemberChanges\" "
        "WHERE \"MemberID\" IS NOT NULL ORDER BY rowid",
        {}, [&](Statement& st) {
            ChangeRow& c = memberChanges_.emplace_back();
            c.DeviceID = IntOr(st, 0, 0);
            c.PropertyID = IntOr(st, 1, 0);
            c.MasterValue = Text(st, 2);
            c.CompareValue = Text(st, 3);
        });
    db.ForEach(
        "SELECT \"DeviceID\", \"DifferenceType\", \"Action\", \"MasterValue\", \"CompareValue\" "
        "FROM \"MekResponses\" WHERE \"DeviceID\" IS NOT NULL ORDER BY rowid",
        {}, [&](Statement& st) {
            ResponseRow& r = responses_.emplace_back();
            r.DeviceID = IntOr(st, 0, 0);
            // Stays optional so that Index() can sort a response without a difference type ahead
            // of one with 0.
            r.DifferenceType = OptInt(st, 1);
            r.Action = Text(st, 2);
            r.MasterValue = OptText(st, 3);
            r.CompareValue = OptText(st, 4);
        });
    // A lookup ID given twice in one library table shows its first text, as a single-row lookup would.
    // A file of an earlier version does not say which table a type comes from: its rows all count as
    // device types, the first of an ID winning as it did then.
    typedLookup_ = db.TableLayout(kMekDeviceTypeLookup).FindField("TypeTable") != nullptr;
    // The flag has to be known before the query is built, because naming a column the table lacks
    // would make the statement fail. DeviceTypeText() reads the same flag, so keys are stored and
    // looked up by one rule.
    db.ForEach(typedLookup_ ? "SELECT \"ID\", \"DeviceTypeText\", \"TypeTable\" FROM \"MekDeviceTypeLookup\" "
                              "WHERE \"ID\" IS NOT NULL ORDER BY rowid"
                            : "SELECT \"ID\", \"DeviceTypeText\" FROM \"MekDeviceTypeLookup\" "
                              "WHERE \"ID\" IS NOT NULL ORDER BY rowid",
               {}, [&](Statement& st) {
                   const std::int32_t table =
                       typedLookup_ ? IntOr(st, 2, kDeviceTypeTable) : kDeviceTypeTable;
                   // try_emplace leaves an existing entry alone, so with rows in rowid order the
                   // first one wins, even if its text is null and a later duplicate has one.
                   deviceTypes_.try_emplace(TypeKey(table, static_cast<std::int32_t>(st.ColumnInt(0))),
                                            OptText(st, 1));
               });
    db.ForEach(
        "SELECT \"ID\", \"VerbiageText\" FROM \"MekPropertyLookup\" WHERE \"ID\" IS NOT NULL "
        "ORDER BY rowid",
        {}, [&](Statement& st) {
            properties_.try_emplace(static_cast<std::int32_t>(st.ColumnInt(0)), OptText(st, 1));
        });
    // Ends the read transaction; nothing was written, so there is nothing to commit.
    db.Rollback();
}

// Appends to the lists without clearing them, so it is meant to run once, from the constructor; a
// second run would list the rows twice.
void TResultSet::Index() {
    // Object IDs of the project's own records (category 0 outside the pseudo points' cabinet, or there in
    // the form of earlier versions), each counted once.
    std::vector<std::int32_t> projectRecords;
    // The loop variable must stay a reference, since its address is stored in the lists.
    for (const ResultRow& r : devices_) {
        if (r.DeviceCategory >= 0) {
            // Grows the flags just far enough: a first row of category 5 gives six flags, of which
            // 0 to 4 stay false until such a row appears.
            if (categories_.size() <= static_cast<std::size_t>(r.DeviceCategory))
                categories_.resize(static_cast<std::size_t>(r.DeviceCategory) + 1);
            categories_[static_cast<std::size_t>(r.DeviceCategory)] = true;
        }
        if (r.DeviceCategory == kCategoryNone || r.CabinetNumber == kProjectPointsCabinet)
            projectData_ = true;
        const bool earlierRecord = IsEarlierProjectRecord(r);
        // A category 0 row in cabinet 3 is a project record; in cabinet 255 it is one only in the
        // earlier form; with a null cabinet it is not one.
        if (r.DeviceCategory == kCategoryNone && r.CabinetNumber &&
            (*r.CabinetNumber != kProjectPointsCabinet || earlierRecord))
            projectRecords.push_back(r.ID);
        // Rows without a difference type go into no list below, yet they have already counted for
        // the category flags, the project data flag and the project records. Moving this check up
        // would lose that.
        if (r.DifferenceType < 0) continue;
        // Filed before the cabinet check, so rows with a null cabinet can still be found by
        // category.
        Append(byCategory_, std::pair{r.DeviceCategory, r.DifferenceType}, &r);
        if (!r.CabinetNumber) continue;
        // From here on the tests are independent: a module in the pseudo points' cabinet lands in
        // both projectRows_ and modules_.
        if (*r.CabinetNumber == kProjectPointsCabinet && !earlierRecord)
            Append(projectRows_, r.DifferenceType, &r);
        if (r.DeviceCategory == kCategoryModule)
            Append(modules_, std::pair{*r.CabinetNumber, r.DifferenceType}, &r);
        // The function flag is part of the key, so points at the same slot and address but with
        // different flags form separate lists.
        if (r.DeviceCategory == kCategoryPoint && r.SlotPosition && r.DOVAddress)
            Append(devicesByModule_,
                   std::tuple{r.DifferenceType, *r.CabinetNumber, *r.SlotPosition, *r.DOVAddress,
                              r.FunctionFlag},
                   &r);
    }
    // Cabinets, routes and logic groups are listed by cabinet, module and device address.
    for (auto& [key, list] : byCategory_)
        std::stable_sort(list.begin(), list.end(), [](const ResultRow* a, const ResultRow* b) {
            // Compares cabinet first, then module address, then device address: (1, 5, 9) comes
            // before (2, 1, 1). An empty optional is less than any value, so rows with a null
            // cabinet come first.
            return std::tie(a->CabinetNumber, a->DOVAddress, a->DeviceAddress) <
                   std::tie(b->CabinetNumber, b->DOVAddress, b->DeviceAddress);
        });
    for (const ResultRow& m : members_) {
        // The two tests are separate, so one member can be listed under its group and under its
        // route. Neither list is sorted; both keep the order of reading.
        if (m.DifferenceType >= 0 && m.GroupID && m.GroupDOVAddress)
            Append(groupMembers_, std::tuple{m.DifferenceType, *m.GroupID, *m.GroupDOVAddress}, &m);
        if (m.DeviceID) routeMembers_[*m.DeviceID].push_back(&m);
    }

    // Changes with properties 7, 3, 7 come out as 3, then the two 7s in the order they were read.
    const auto byProperty = [](const ChangeRow* a, const ChangeRow* b) {
        return a->PropertyID < b->PropertyID;
    };
    for (const ChangeRow& c : changes_) changesByDevice_[c.DeviceID].push_back(&c);
    SortEach(changesByDevice_, byProperty);
    for (const ChangeRow& c : memberChanges_) changesByMember_[c.DeviceID].push_back(&c);
    SortEach(changesByMember_, byProperty);
    for (const ResponseRow& r : responses_) responsesByDevice_[r.DeviceID].push_back(&r);
    SortEach(responsesByDevice_, [](const ResponseRow* a, const ResponseRow* b) {
        return a->DifferenceType < b->DifferenceType;
    });

    // unique drops only neighbouring repeats and binary_search needs ascending order, so the sort
    // comes first: 9, 4, 9 becomes 4, 9.
    std::sort(projectRecords.begin(), projectRecords.end());
    projectRecords.erase(std::unique(projectRecords.begin(), projectRecords.end()), projectRecords.end());
    // Merges the changes of all project records into one list. They also remain in
    // changesByDevice_ under their own IDs.
    for (const ChangeRow& c : changes_)
        if (std::binary_search(projectRecords.begin(), projectRecords.end(), c.DeviceID))
            projectRecordChanges_.push_back(&c);
    std::stable_sort(projectRecordChanges_.begin(), projectRecordChanges_.end(), byProperty);
}

// The sign is tested before the cast, as -1 would turn into a huge index. A category beyond the
// last flag had no row.
bool TResultSet::CategoryExists(int category) const {
    return category >= 0 && static_cast<std::size_t>(category) < categories_.size() &&
           categories_[static_cast<std::size_t>(category)];
}

bool TResultSet::ProjectDataExists() const { return projectData_; }

// The reference stays valid as long as this object does. A pair without rows gives the shared
// empty list.
const RowList& TResultSet::ByCategory(int category, int differenceType) const {
    return Find(byCategory_, std::pair{category, differenceType}, kNoRows);
}

const RowList& TResultSet::ProjectRows(int differenceType) const {
    return Find(projectRows_, differenceType, kNoRows);
}

const RowList& TResultSet::Modules(int cabinet, int differenceType) const {
    return Find(modules_, std::pair{cabinet, differenceType}, kNoRows);
}

// All five parts must match exactly; 0 and an empty flag are ordinary key values, not wildcards.
const RowList& TResultSet::Devices(int differenceType, int cabinet, int slot, int dovAddress,
                                   const std::string& functionFlag) const {
    return Find(devicesByModule_, std::tuple{differenceType, cabinet, slot, dovAddress, functionFlag},
                kNoRows);
}

const RowList& TResultSet::GroupMembers(int differenceType, int groupID, int groupDOVAddress) const {
    return Find(groupMembers_, std::tuple{differenceType, groupID, groupDOVAddress}, kNoRows);
}

const RowList& TResultSet::RouteMembers(int routeID) const { return Find(routeMembers_, routeID, kNoRows); }

const ChangeList& TResultSet::Changes(int deviceID) const {
    return Find(changesByDevice_, deviceID, kNoChanges);
}

const ChangeList& TResultSet::MemberChanges(int memberID) const {
    return Find(changesByMember_, memberID, kNoChanges);
}

const ResponseList& TResultSet::Responses(int deviceID) const {
    return Find(responsesByDevice_, deviceID, kNoResponses);
}

// Without typed lookup, cabinets also go to the device type table, since Read() filed every row
// there. A null pointer means the ID has no row; a pointer to an empty optional means its row has
// a null text.
const std::optional<std::string>* TResultSet::DeviceTypeText(int category, int id) const {
    const int table = typedLookup_ && category == kCategoryCabinet ? kCabinetTypeTable : kDeviceTypeTable;
    auto it = deviceTypes_.find(TypeKey(table, id));
    return it == deviceTypes_.end() ? nullptr : &it->second;
}

// The table takes the upper 32 bits and the ID the lower: table 1 with ID 5 gives 4294967301. The
// unsigned cast stops a negative ID from extending its sign bits over the table number.
std::int64_t TResultSet::TypeKey(int table, std::int32_t id) {
    return (static_cast<std::int64_t>(table) << 32) | static_cast<std::uint32_t>(id);
}

// As with types, an unknown ID gives a null pointer and a null text gives a pointer to an empty
// optional, so callers have to test both.
const std::optional<std::string>* TResultSet::PropertyText(int id) const {
    auto it = properties_.find(id);
    return it == properties_.end() ? nullptr : &it->second;
}

}  // namespace qor::compare::report
