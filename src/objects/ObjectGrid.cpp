// The object grid: the objects of a filter read a page at a time with their look-ups, and the bulk
// changes of the object window.
#include "objects/ObjectGrid.h"

#include <algorithm>
#include <span>
#include <tuple>
#include <unordered_set>

#include "core/CommonRoutines.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "loopdevices/LoopController.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextRoutines.h"

namespace qor::objects {

namespace loopfield = core::loopfield;

namespace objectfield = core::objectfield;
namespace sensorfield = core::sensorfield;
namespace modulefield = core::modulefield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Rows are read and cached in blocks of 256, and 16 blocks are kept, so at most 4096 rows are held
// in full however many objects the filter has.
constexpr std::size_t kPageRows = 256;
constexpr std::size_t kKeptPages = 16;
constexpr int kMessageEditTav = core::objectkind::kMessage;
// The same character as char(31) in the page query, which packs several fields into one column;
// SplitFields takes them apart again. Change both together.
constexpr char kSep = '\x1f';

// Indexed by the numeric value of ObjectColumn, so the titles must stay in the order of the
// enumeration.
const char* const kTitles[kObjectColumnCount] = {"Pick",
                                                 "Cabinet Label",
                                                 "DOV Label",
                                                 "Device Type",
                                                 "Address",
                                                 "Label Text",
                                                 "Abbreviation",
                                                 "Coder",
                                                 "Message",
                                                 "Serial Number",
                                                 "Module",
                                                 "Personality",
                                                 "Sensor",
                                                 "Base",
                                                 "Routing Label",
                                                 "Alt Routing Label",
                                                 "Msg Annunciation Route Label",
                                                 "Alt Msg Annunciation Route Label"};

// Position is the route tag minus one. ObjectRow::routes and the page query use the same order, so
// a reordering here must be made there too.
const char* const kRouteFields[4] = {
    objectfield::kRoutingIndex.c_str(), objectfield::kAltRoutingIndex.c_str(),
    objectfield::kAnnunciationRouteId.c_str(), objectfield::kAltAnnunciationRouteId.c_str()};

// The object order of the window: the index "FixAnnoyance" (its collation, so the planner can use it).
constexpr auto kOrder = " ORDER BY " + objectfield::kCabinetNumber + " COLLATE NOCASE, " +
                        objectfield::kSlotPosition + " COLLATE NOCASE, " + objectfield::kFunctionFlag +
                        " COLLATE NOCASE, " + objectfield::kDeviceAddress + " COLLATE NOCASE, " +
                        objectfield::kDovAddress + " COLLATE NOCASE, rowid";

// Empty parts are kept: "A", separator, separator, "B" gives "A", "" and "B". Even an empty string
// gives one part, which is why LoadPage can read element 0 without a test.
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(kSep, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return parts;
}

int Int(db::Query& q, int i) { return static_cast<int>(q.Fields(i).AsInteger()); }

void BindAll(db::Query& q, const std::vector<db::Value>& binds, int first = 1) {
    db::BindValues(q, binds, first);
}

}  // namespace

// Replaces the quote characters that MakeSafeName leaves with a full stop. SetLabel does not do
// this step, so text for which it matters has to pass through here first.
std::string TypedLabelText(std::string_view typed) {
    std::string s = core::MakeSafeName(typed);
    for (char& c : s)
        if (c == '\'' || c == '`') c = '.';
    return s;
}

const char* ObjectColumnTitle(ObjectColumn column) { return kTitles[static_cast<int>(column)]; }

// Tags 1 to 4 number the route columns and 0 means no route column; IsCellEditable relies on that
// 0.
int RouteTagOf(ObjectColumn column) {
    switch (column) {
        case ObjectColumn::RoutingLabel:
            return 1;
        case ObjectColumn::AltRoutingLabel:
            return 2;
        case ObjectColumn::MaRoutingLabel:
            return 3;
        case ObjectColumn::AltMaRoutingLabel:
            return 4;
        default:
            return 0;
    }
}

// The null result for a tag outside 1 to 4 is also the validity test of SetRoute and
// AssignRouteToPicked.
const char* RouteFieldOfTag(int tag) { return tag >= 1 && tag <= 4 ? kRouteFields[tag - 1] : nullptr; }

// Accepts two field names of the table and three column names, without regard to case. These are
// the five columns that Find can test; other names give none.
std::optional<ObjectColumn> SearchColumnOfField(std::string_view name) {
    if (helper::EqualsNoCase(name, objectfield::kLabelText)) return ObjectColumn::LabelText;
    if (helper::EqualsNoCase(name, objectfield::kDeviceAddress)) return ObjectColumn::Address;
    if (helper::EqualsNoCase(name, "Device Type")) return ObjectColumn::DeviceType;
    if (helper::EqualsNoCase(name, "Module")) return ObjectColumn::Module;
    if (helper::EqualsNoCase(name, "Sensor")) return ObjectColumn::Sensor;
    return std::nullopt;
}

// What the grid keeps in memory to turn the numbers of an object row into texts. LoadLookups fills
// everything but objectDef, which Open reads.
struct TObjectGrid::Lookups {
    // The layout that filter texts are compiled against, so it must be read before the first
    // SetFilter.
    db::TableDef objectDef;
    // Whether the optional tables exist; the page query and Find put NULL in place of the look-up
    // when one does not.
    bool hasModule = false, hasSensor = false, hasLoopDevice = false;
    std::map<int, std::string> cabinets;
    // Keyed by cabinet, slot and function flag in capitals; a look-up has to put the flag in
    // capitals too.
    std::map<std::tuple<int, int, std::string>, std::string> modules;
    std::map<std::pair<int, int>, std::string> deviceTypes;
    std::map<int, std::string> routes, maRoutes;
    // Keyed by cabinet, slot and device index, the index being the device's address divided by
    // 100.
    std::map<std::tuple<int, int, int>, std::string> kelSerials;
    std::map<std::int64_t, std::pair<std::string, int>> models;  // ModelID: Model, ModelType
    // The page query up to and including "rowid IN ("; LoadPage adds the marks and the closing
    // parenthesis.
    std::string pageSql;
};

// Only stores its arguments. Open has to run before rows or filters are used, because the table
// layout and the page query do not exist until then.
TObjectGrid::TObjectGrid(db::Session& session, std::string database)
    : session_(session), database_(std::move(database)), lookups_(std::make_unique<Lookups>()) {}

// Defined here and not in the class, since destroying the unique_ptr needs the complete Lookups
// type.
TObjectGrid::~TObjectGrid() = default;

// Makes sure three tables have the indexes that the grid's sort order and look-ups use. A table
// whose index already fits is left untouched, so repeated calls rebuild nothing.
void TObjectGrid::EnsureIndexes() {
    auto ensure = [&](std::string_view table, const db::IndexDef& wanted) {
        db::Table t(database_, table, session_);
        if (!t.Exists()) return;
        db::TableDef layout;
        // The layout is copied through a read-only open and the table closed again before
        // RestructureTable works on the same file.
        t.SetReadOnly(true);
        t.Open();
        layout = t.Def();
        t.Close();
        // An index of the wanted name counts only if its fields, their order and its case setting
        // agree too; otherwise it is taken out and the wanted one added. The other indexes stay in
        // the layout and are kept.
        for (auto it = layout.indexes.begin(); it != layout.indexes.end(); ++it) {
            if (!helper::EqualsNoCase(it->name, wanted.name)) continue;
            if (it->fields.size() == wanted.fields.size() &&
                std::equal(it->fields.begin(), it->fields.end(), wanted.fields.begin(),
                           [](const auto& a, const auto& b) { return helper::EqualsNoCase(a, b); }) &&
                it->caseInsensitive == wanted.caseInsensitive)
                return;
            // Erasing invalidates the iterator, so the loop has to end here.
            layout.indexes.erase(it);
            break;
        }
        layout.indexes.push_back(wanted);
        db::RestructureTable(t.FilePath(), layout, session_);
    };
    // The fields and their order are those of kOrder; if one changes without the other, the
    // planner can no longer read the objects in index order.
    ensure("OBJECT.DB",
           db::IndexDef{"FixAnnoyance",
                        {objectfield::kCabinetNumber, objectfield::kSlotPosition, objectfield::kFunctionFlag,
                         objectfield::kDeviceAddress, objectfield::kDovAddress},
                        false,
                        true,
                        false});
    // Covers the four fields that the MODULE and SENSOR look-ups compare for every object row, in
    // LoadPage as well as in Find.
    const db::IndexDef byDevice{"ByCabSlotDevFunc",
                                {loopfield::kCabinetNumber, loopfield::kSlotPosition,
                                 loopfield::kDeviceAddress, loopfield::kFunctionFlag},
                                false,
                                true,
                                false};
    ensure("MODULE.DB", byDevice);
    ensure("SENSOR.DB", byDevice);
}

// The order matters: objects without an address are removed before any row is read, the layout is
// there before a filter is compiled, and the look-ups build the page query before a page can be
// asked for.
void TObjectGrid::Open(bool isMarket12or13) {
    isMarket12or13_ = isMarket12or13;
    Lookups& l = *lookups_;
    core::RemoveObjectsWithoutAddress(database_, session_);
    {
        db::Table t(database_, "OBJECT.DB", session_);
        t.Open();
        l.objectDef = t.Def();
    }
    LoadLookups();
    // With opened_ set, SetFilter skips a text equal to the current one. The marker put into
    // filter_ differs from "", so the call below does read the rows, also when Open is called
    // again.
    opened_ = true;
    filter_ = "\x01";  // no filter applied yet
    SetFilter("");
}

// Texts come in key order, not sorted, and may repeat. Module and Sensor both get the whole model
// list, without a split by model type; columns without a library give an empty list.
std::vector<std::string> TObjectGrid::LibraryTexts(ObjectColumn column) const {
    const Lookups& l = *lookups_;
    std::vector<std::string> texts;
    switch (column) {
        case ObjectColumn::DeviceType:
            for (const auto& [key, name] : l.deviceTypes) texts.push_back(name);
            break;
        case ObjectColumn::Module:
        case ObjectColumn::Sensor:
            for (const auto& [id, model] : l.models) texts.push_back(model.first);
            break;
        case ObjectColumn::Base:
            texts = {"SOUNDER BASE", "STANDARD BASE"};
            break;
        default:
            break;
    }
    return texts;
}

// Re-reads labels, routes and models, then the rows under the unchanged filter. The layout in
// objectDef is not read again.
void TObjectGrid::Reopen() {
    LoadLookups();
    Refresh();
}

// The maps are emptied first because some are filled with emplace, which would keep an old text
// for a key that is already there.
void TObjectGrid::LoadLookups() {
    Lookups& l = *lookups_;
    l.cabinets.clear();
    l.modules.clear();
    l.deviceTypes.clear();
    l.routes.clear();
    l.maRoutes.clear();
    l.kelSerials.clear();
    l.models.clear();
    auto exists = [&](std::string_view db, std::string_view table) {
        return db::Table(db, table, session_).Exists();
    };
    // Set before the SQL below is put together, which asks these three flags.
    l.hasModule = exists(database_, "MODULE.DB");
    l.hasSensor = exists(database_, "SENSOR.DB");
    l.hasLoopDevice = exists(database_, "LOOPDEVICE.DB");

    // Skips a table that does not exist: its map stays empty and CellText then shows blank labels
    // instead of failing.
    auto read = [&](std::string_view db, std::string_view table, const std::string& sql,
                    const std::function<void(db::Query&)>& onRow) {
        if (!exists(db, table)) return;
        db::Query q(db, sql, session_);
        q.OpenForEach([&] { onRow(q); });
    };
    read(database_, "CABINET.DB",
         "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel + " FROM CABINET",
         [&](db::Query& q) { l.cabinets[Int(q, 0)] = q.Fields(1).AsString(); });
    // The flag is stored in capitals so that "l" and "L" find the same module. For a repeated key
    // emplace keeps the first row.
    read(database_, "DOV.DB",
         "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
             dovfield::kFunctionFlag + ", " + dovfield::kDovLabel + " FROM DOV",
         [&](db::Query& q) {
             l.modules.emplace(
                 std::make_tuple(Int(q, 0), Int(q, 1), helper::UpperAscii(q.Fields(2).AsString())),
                 q.Fields(3).AsString());
         });
    read("TAV_GLOBAL", "DEV_TYPE.DB", "SELECT \"Tav Index\", \"CCU Index\", \"Device Type\" FROM DEV_TYPE",
         [&](db::Query& q) {
             l.deviceTypes.emplace(std::make_pair(Int(q, 0), Int(q, 1)), q.Fields(2).AsString());
         });
    read(database_, "ROUTING.DB", "SELECT \"Routing ID\", \"Routing Label\" FROM ROUTING",
         [&](db::Query& q) { l.routes[Int(q, 0)] = q.Fields(1).AsString(); });
    read(database_, "MSGANNUNCIATIONROUTING.DB",
         "SELECT \"Routing ID\", \"Routing Label\" FROM MSGANNUNCIATIONROUTING",
         [&](db::Query& q) { l.maRoutes[Int(q, 0)] = q.Fields(1).AsString(); });
    // The join needs both tables, while `read` tests only the one it is given.
    if (exists(database_, "KEL_3.DB") && exists(database_, "KEL_DEVICE.DB"))
        read(database_, "KEL_3.DB",
             "SELECT b.\"CABINET_NO\", b.\"SLOT_NO\", a.\"DEV_INDEX_NO\", a.\"DEV_SERIAL_NO\" FROM "
             "KEL_DEVICE a, "
             "KEL_3 b WHERE a.\"DOV_SEQ_NO\" = b.\"DOV_SEQ_NO\"",
             [&](db::Query& q) {
                 l.kelSerials.emplace(std::make_tuple(Int(q, 0), Int(q, 1), Int(q, 2)),
                                      q.Fields(3).AsString());
             });
    read("TAV_GLOBAL", "Model.DB", "SELECT \"ModelID\", \"Model\", \"ModelType\" FROM Model",
         [&](db::Query& q) {
             l.models[q.Fields(0).AsInteger()] = {q.Fields(1).AsString(), Int(q, 2)};
         });

    // In SQL, joining text with NULL gives NULL, so without ifnull one empty field would wipe out
    // the model and the serial number along with it.
    auto sep = [](std::string_view a, std::string_view b) {
        return "ifnull(" + std::string(a) + ",'') || char(31) || ifnull(" + std::string(b) + ",'')";
    };
    // Ties the look-up to the object row by cabinet, slot, address and flag. It also closes the
    // parenthesis opened by "(SELECT", and LIMIT 1 makes the first match the one that counts.
    const std::string key = " WHERE x." + loopfield::kCabinetNumber + " = o." + objectfield::kCabinetNumber +
                            " AND x." + loopfield::kSlotPosition + " = o." + objectfield::kSlotPosition +
                            " AND x." + loopfield::kDeviceAddress + " = o." + objectfield::kDeviceAddress +
                            " AND x." + loopfield::kFunctionFlag + " = o." + objectfield::kFunctionFlag +
                            " COLLATE NOCASE LIMIT 1)";
    // LoadPage reads these columns by position: 0 to 16 are the object's own, 17 the packed module
    // fields, 18 the packed sensor fields and 19 the loop device's model. A column added in the
    // middle shifts all later numbers.
    std::string sql =
        "SELECT o.rowid, o." + objectfield::kCabinetNumber + ", o." + objectfield::kSlotPosition + ", o." +
        objectfield::kDeviceAddress + ", o." + objectfield::kFunctionFlag + ", o." +
        objectfield::kDovAddress + ", o." + objectfield::kCcuIndex + ", o." + objectfield::kTavIndex +
        ", o." + objectfield::kLabelText + ", o." + objectfield::kLabelEdit + ", o." + objectfield::kMessage +
        ", o." + objectfield::kRoutingIndex + ", o." + objectfield::kAltRoutingIndex + ", o." +
        objectfield::kAnnunciationRouteId + ", o." + objectfield::kAltAnnunciationRouteId + ", o." +
        objectfield::kIsSelectedFlag + ", o." + objectfield::kTextEdited + ", ";
    // Packs model, personality and serial number in the order LoadPage splits them. The NULL for a
    // table that does not exist keeps the later columns at their positions.
    sql += l.hasModule
               ? "(SELECT " + sep("x." + modulefield::kModel, "x." + modulefield::kPersonalityCode) +
                     " || char(31) || ifnull(x." + modulefield::kSerialNumber + ",'') FROM MODULE x" + key
               : std::string("NULL");
    sql += ", ";
    sql += l.hasSensor
               ? "(SELECT " + sep("x." + sensorfield::kModel, "x." + sensorfield::kBase) +
                     " || char(31) || ifnull(x." + sensorfield::kSerialNumber + ",'') FROM SENSOR x" + key
               : std::string("NULL");
    sql += ", ";
    // The CASE spares the look-up for addresses up to 1000, where CellText does not use a loop
    // model.
    sql += l.hasLoopDevice ? "CASE WHEN o." + objectfield::kDeviceAddress +
                                 " > 1000 THEN (SELECT l.\"ModelID\" FROM LOOPDEVICE l "
                                 "WHERE l.\"CabinetNumber\" = o." +
                                 objectfield::kCabinetNumber +
                                 " AND l.\"SlotPosition\" = "
                                 "o." +
                                 objectfield::kSlotPosition + " AND l.\"DeviceAddress\" = o." +
                                 objectfield::kDeviceAddress + ") END"
                           : std::string("NULL");
    sql += " FROM OBJECT o WHERE o.rowid IN (";
    l.pageSql = sql;
}

// Compiled anew on each call from the current text. The SQL and its bound values belong together,
// and callers put the SQL in parentheses so that an OR inside it cannot escape their own
// conditions.
db::CompiledFilter TObjectGrid::CompiledCurrentFilter() const {
    return db::CompileFilter(filter_, lookups_->objectDef);
}

// Returns false when the text is already in force, so nothing is read again; true means that the
// rows and their indexes are new.
bool TObjectGrid::SetFilter(const std::string& filterText) {
    if (opened_ && filterText == filter_) return false;
    // Compile before anything changes, so a bad text leaves the grid as it was.
    db::CompileFilter(filterText, lookups_->objectDef);
    filter_ = filterText;
    Refresh();
    return true;
}

// Reads only the rowids of the matching objects, in window order. The position in ids_ is the row
// index used throughout the class; the full rows follow page by page. The filter is compiled
// before the old list is cleared.
void TObjectGrid::ReadIds() {
    const db::CompiledFilter f = CompiledCurrentFilter();
    ids_.clear();
    db::Query q(database_, "SELECT rowid FROM OBJECT WHERE (" + f.sql + ")" + kOrder, session_);
    BindAll(q, f.binds);
    q.OpenForEach([&] { ids_.push_back(q.Fields(0).AsInteger()); });
}

// Pages are cached by position, so they have to go whenever ids_ is read again, or old rows would
// show at new positions.
void TObjectGrid::Refresh() {
    pages_.clear();
    ReadIds();
}

// Drops the cached rows but keeps ids_: after a bulk change the values are read afresh, while the
// set and order of rows stay until the next Refresh, even for a row that no longer fits the
// filter. References obtained from Row are invalid afterwards.
void TObjectGrid::AfterChange() { pages_.clear(); }

// Walks the list from the start, so the cost grows with the number of shown objects. None means
// the object is not in the current filter's list.
std::optional<std::size_t> TObjectGrid::IndexOf(std::int64_t rowid) const {
    const auto it = std::find(ids_.begin(), ids_.end(), rowid);
    if (it == ids_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ids_.begin());
}

void TObjectGrid::LoadPage(std::size_t page) {
    // Makes room by dropping the first cached page, or the second if the first is the page asked
    // for. References to rows of the dropped page become invalid.
    if (pages_.size() >= kKeptPages)
        pages_.erase(pages_.begin()->first == page ? std::next(pages_.begin()) : pages_.begin());
    // With 600 objects page 2 starts at 512 and has 88 rows. The page must start inside ids_, or
    // the subtraction of unsigned numbers would wrap; MutableRow's range test sees to that.
    const std::size_t first = page * kPageRows;
    const std::size_t count = std::min(kPageRows, ids_.size() - first);
    db::Query q(database_, lookups_->pageSql + db::ParameterMarks(1, count) + ")", session_);
    for (std::size_t i = 0; i < count; ++i) q.SetParam(static_cast<int>(i) + 1, ids_[first + i]);
    // IN does not return the rows in the order of its list, so they are gathered by rowid first
    // and put in window order afterwards.
    std::map<std::int64_t, ObjectRow> byId;
    q.OpenForEach([&] {
        ObjectRow r;
        r.rowid = q.Fields(0).AsInteger();
        r.cabinet = Int(q, 1);
        r.slot = Int(q, 2);
        r.address = Int(q, 3);
        r.functionFlag = q.Fields(4).AsString();
        if (!q.Fields(5).IsNull()) r.dovAddress = Int(q, 5);
        r.ccuIndex = Int(q, 6);
        r.tavIndex = Int(q, 7);
        r.label = q.Fields(8).AsString();
        r.labelEdit = q.Fields(9).AsBoolean();
        // The message field is a packed list of texts; it is unpacked once here so that cells can
        // take single entries by index.
        const db::Bytes blob = q.Fields(10).AsBytes();
        helper::LoadQTavMsgStringList(r.message, std::span<const std::uint8_t>(blob));
        // Columns 11 to 14 are the four routes in tag order, so routes[tag - 1] belongs to the
        // tag.
        for (int i = 0; i < 4; ++i) r.routes[i] = Int(q, 11 + i);
        r.picked = q.Fields(15).AsBoolean();
        r.textEdited = Int(q, 16);
        // NULL means that no module record matches or the table does not exist; the module fields
        // then keep their defaults.
        if (!q.Fields(17).IsNull()) {
            const auto m = SplitFields(q.Fields(17).AsString());
            r.moduleModel = m[0];
            r.personality = m.size() > 1 ? m[1] : "";
            r.moduleSerial = m.size() > 2 ? m[2] : "";
        }
        if (!q.Fields(18).IsNull()) {
            const auto s = SplitFields(q.Fields(18).AsString());
            r.sensorModel = s[0];
            r.sensorBase = s.size() > 1 ? s[1] : "";
            r.sensorSerial = s.size() > 2 ? s[2] : "";
        }
        if (!q.Fields(19).IsNull()) r.loopModelId = q.Fields(19).AsInteger();
        byId.emplace(r.rowid, std::move(r));
    });
    std::vector<ObjectRow> rows;
    rows.reserve(count);
    // Runs over ids_ and not over the result, so the page has exactly one row per position and
    // index % 256 always lands on the right object.
    for (std::size_t i = 0; i < count; ++i) {
        auto it = byId.find(ids_[first + i]);
        if (it != byId.end()) {
            rows.push_back(std::move(it->second));
        } else {
            // Deleted by someone else since the filter was read: shown empty until the next refresh.
            ObjectRow gone;
            gone.rowid = ids_[first + i];
            // CellText takes message entries by index without a size test, so even an empty row
            // needs the full number of entries.
            gone.message.resize(helper::kObjectMessageEntries);
            rows.push_back(std::move(gone));
        }
    }
    pages_[page] = std::move(rows);
}

// Turns a position into a page and a row in it, loading the page on first use: index 600 is row 88
// of page 2. The reference holds only until that page is dropped by LoadPage, AfterChange or
// Refresh.
ObjectRow& TObjectGrid::MutableRow(std::size_t index) {
    if (index >= ids_.size()) throw std::out_of_range("object row out of range");
    const std::size_t page = index / kPageRows;
    if (!pages_.count(page)) LoadPage(page);
    return pages_[page][index % kPageRows];
}

const ObjectRow& TObjectGrid::Row(std::size_t index) { return MutableRow(index); }

std::string TObjectGrid::CellText(std::size_t index, ObjectColumn column) {
    const ObjectRow& r = Row(index);
    const Lookups& l = *lookups_;
    // A number without an entry gives an empty cell, for example a route or cabinet that is not in
    // its table.
    auto find = [](const auto& map, const auto& key) {
        const auto it = map.find(key);
        return it == map.end() ? std::string() : it->second;
    };
    // Analog loop devices take their model from the loop-device tables.
    const std::pair<std::string, int>* analog = nullptr;
    // Stays null for addresses up to 1000 and for a model that is not in the library, so the cases
    // below have to test it before use.
    if (r.address > 1000 && r.loopModelId) {
        const auto it = l.models.find(*r.loopModelId);
        if (it != l.models.end()) analog = &it->second;
    }
    switch (column) {
        case ObjectColumn::Pick:
            return r.picked ? "X" : "";
        case ObjectColumn::CabinetLabel:
            return find(l.cabinets, r.cabinet);
        case ObjectColumn::DovLabel:
            return find(l.modules, std::make_tuple(r.cabinet, r.slot, helper::UpperAscii(r.functionFlag)));
        case ObjectColumn::DeviceType:
            return find(l.deviceTypes, std::make_pair(r.tavIndex, r.ccuIndex));
        case ObjectColumn::Address:
            return std::to_string(r.address);
        case ObjectColumn::LabelText:
            return r.label;
        case ObjectColumn::Abbreviation:
            return r.message[helper::kAbbreviationEntry];
        case ObjectColumn::Coder:
            return core::FormatCoderText(r.message[helper::kCardReaderCodeEntry]);
        case ObjectColumn::Message:
            return core::JoinTwoLineText(r.message[helper::kLocationTextEntry], isMarket12or13_);
        case ObjectColumn::SerialNumber:
            // Access devices have blocks of one hundred addresses, so dividing gives the device
            // index: address 512 belongs to device 5.
            if (r.tavIndex == core::kCardReaderTavIndex || r.tavIndex == core::kKeypadDisplayTavIndex)
                return find(l.kelSerials, std::make_tuple(r.cabinet, r.slot, r.address / 100));
            // On an "L" module the address decides which record holds the serial number: 1 to 125
            // and 251 to 375 are sensors, 126 to 250 and 376 to 500 are modules. Address 130
            // therefore shows the module's number; addresses outside these ranges stay blank.
            if (helper::EqualsNoCase(r.functionFlag, "L") && r.slot != 0) {
                const int a = r.address;
                if ((a >= 1 && a <= 125) || (a >= 251 && a <= 375)) return r.sensorSerial;
                if ((a >= 126 && a <= 250) || (a >= 376 && a <= 500)) return r.moduleSerial;
            }
            return "";
        case ObjectColumn::Module:
            // For analog devices the model type divides the two columns: above 255 the model shows
            // under Module, from 1 to 255 under Sensor, and with 0 or less under neither.
            if (r.address > 1000) return analog && analog->second > 255 ? analog->first : "";
            return r.moduleModel;
        case ObjectColumn::Personality:
            return r.personality;
        case ObjectColumn::Sensor:
            if (r.address > 1000)
                return analog && analog->second >= 1 && analog->second <= 255 ? analog->first : "";
            return r.sensorModel.value_or("");
        case ObjectColumn::Base:
            if (r.address > 1000) {
                if (!analog || analog->second < 1 || analog->second > 255) return "";
                // Asked for only when the cell is first shown and then kept in the cached row, so
                // repainting does not repeat the inquiry. The answer goes when the page is
                // dropped.
                if (!r.base) {
                    loopdevices::TSounderBaseInquiry inquiry;
                    inquiry.WorkDatabaseName = database_;
                    r.base = inquiry.IsSounderBase(r.cabinet, r.slot, r.address) ? "SOUNDER BASE"
                                                                                 : "STANDARD BASE";
                }
                return *r.base;
            }
            return r.sensorBase;
        case ObjectColumn::RoutingLabel:
            // The first two routes are looked up in ROUTING and the last two in
            // MSGANNUNCIATIONROUTING; the same ID can have a different label in each.
            return find(l.routes, r.routes[0]);
        case ObjectColumn::AltRoutingLabel:
            return find(l.routes, r.routes[1]);
        case ObjectColumn::MaRoutingLabel:
            return find(l.maRoutes, r.routes[2]);
        case ObjectColumn::AltMaRoutingLabel:
            return find(l.maRoutes, r.routes[3]);
    }
    return "";
}

bool TObjectGrid::IsCellEditable(std::size_t index, ObjectColumn column) {
    const ObjectRow& r = Row(index);
    switch (column) {
        case ObjectColumn::LabelText:
            // Address 0 has no editable label, nor do the addresses below 5 of the kMessageEditTav
            // type.
            return r.address != 0 && !(r.tavIndex == kMessageEditTav && r.address < 5);
        case ObjectColumn::Message:
            // Three separate grounds allow it: address 0 in a cabinet other than 0, the object's
            // own labelEdit mark, or the kMessageEditTav type.
            return (r.cabinet != 0 && r.address == 0) || r.labelEdit || r.tavIndex == kMessageEditTav;
        default:
            // The route columns can be changed on every row. All remaining columns give false,
            // Pick included, which is changed through SetPick.
            return RouteTagOf(column) != 0;
    }
}

// Writes the table first and the cached row after it, so the page need not be read again and does
// not run ahead of the table.
void TObjectGrid::SetPick(std::size_t index, bool picked) {
    ObjectRow& r = MutableRow(index);
    core::ChangeObjects(database_, {.rowid = r.rowid}, {.selected = picked}, session_);
    r.picked = picked;
}

void TObjectGrid::TogglePick(std::size_t index) { SetPick(index, !Row(index).picked); }

// Works on every object that fits the filter, not just on the pages loaded so far. The pages are
// dropped after the commit, so that they are read back with the new marks.
void TObjectGrid::SetPicksShown(bool picked) {
    const db::CompiledFilter f = CompiledCurrentFilter();
    db::Transaction tx(session_);
    core::SetObjectsPicked(database_, f, picked, session_);
    tx.Commit();
    AfterChange();
}

// No filter is passed here: picks on objects outside the current filter are cleared as well.
void TObjectGrid::ClearAllPicks() {
    db::Transaction tx(session_);
    core::ClearObjectPicks(database_, session_);
    tx.Commit();
    AfterChange();
}

// The filter is run against the table as it is now, not against ids_, so the number can differ
// from the size of PickedRowIdsShown if objects have changed since the last Refresh. The count
// gives one row even when nothing is picked.
std::int64_t TObjectGrid::PickedCountShown() {
    const db::CompiledFilter f = CompiledCurrentFilter();
    db::Query q(
        database_,
        "SELECT count(*) FROM OBJECT WHERE " + objectfield::kIsSelectedFlag + " = 1 AND (" + f.sql + ")",
        session_);
    BindAll(q, f.binds);
    q.Open();
    return q.Fields(0).AsInteger();
}

// The query supplies the picked set and ids_ the order. A picked object that is not yet in ids_ is
// left out, so each returned rowid has a position in the grid.
std::vector<std::int64_t> TObjectGrid::PickedRowIdsShown() {
    const db::CompiledFilter f = CompiledCurrentFilter();
    db::Query q(database_,
                "SELECT rowid FROM OBJECT WHERE " + objectfield::kIsSelectedFlag + " = 1 AND (" + f.sql + ")",
                session_);
    BindAll(q, f.binds);
    std::unordered_set<std::int64_t> picked;
    q.OpenForEach([&] { picked.insert(q.Fields(0).AsInteger()); });
    std::vector<std::int64_t> rows;
    for (std::int64_t id : ids_)
        if (picked.count(id)) rows.push_back(id);
    return rows;
}

// Cleans and shortens the typed text, then writes it together with the edited mark in a single
// change.
void TObjectGrid::SetLabel(std::size_t index, std::string_view typed) {
    ObjectRow& r = MutableRow(index);
    std::string label = core::MakeSafeName(typed);
    label = core::FitProjectText(label, 40);
    // Compared after cleaning and fitting, so input that ends up as the stored label causes no
    // write and leaves the edited mark alone.
    if (label == r.label) return;
    int textEdited = r.textEdited;
    // Marks a default label as edited by hand by setting bit 1; the other bits stay, so 2 becomes
    // 3. suppressTextEdited_ holds the mark back for one written label and is then cleared.
    if (core::HasDefaultPseudoText(r.cabinet, r.address, r.tavIndex, r.labelEdit) && !suppressTextEdited_)
        textEdited |= 1;
    suppressTextEdited_ = false;
    core::ChangeObjects(database_, {.rowid = r.rowid}, {.label = label, .textEdited = textEdited}, session_);
    r.label = label;
    r.textEdited = textEdited;
}

void TObjectGrid::SetRoute(std::size_t index, int tag, int routeId) {
    // Tested first, because the tag becomes an index into routes further down.
    if (!RouteFieldOfTag(tag)) throw std::invalid_argument("no route column");
    ObjectRow& r = MutableRow(index);
    core::ChangeObjects(database_, {.rowid = r.rowid}, core::RouteChange(tag, routeId), session_);
    r.routes[tag - 1] = routeId;
}

// Changes the picked objects within the current filter in one transaction and returns how many
// were changed. Picks outside the filter keep their route.
std::int64_t TObjectGrid::AssignRouteToPicked(int tag, int routeId) {
    if (!RouteFieldOfTag(tag)) throw std::invalid_argument("no route column");
    const db::CompiledFilter f = CompiledCurrentFilter();
    db::Transaction tx(session_);
    const std::int64_t changed =
        core::ChangeFilteredObjects(database_, f, true, core::RouteChange(tag, routeId), session_);
    tx.Commit();
    AfterChange();
    return changed;
}

// Tags 1 and 2 choose from the routing labels, 3 and 4 from the annunciation routes, in ID order.
// The list is the one LoadLookups read, so a route added since then appears only after Reopen.
std::vector<TObjectGrid::RouteChoice> TObjectGrid::Routes(int tag) const {
    std::vector<RouteChoice> list;
    for (const auto& [id, label] : tag >= 3 ? lookups_->maRoutes : lookups_->routes)
        list.push_back({id, label});
    return list;
}

// Copies the label into the location text of the message. If the current row is picked, all picked
// rows of the filter are changed, otherwise only the current one; the result is the number of
// objects written.
std::int64_t TObjectGrid::MessageEqualsLabel(std::size_t current) {
    const ObjectRow& r = Row(current);
    // Limits the change to objects whose message may be set: those with the labelEdit mark, or
    // address 0 in cabinets 1 to 254. A current row that fits neither gives 0.
    std::string sql = "SELECT rowid, " + objectfield::kLabelText + ", " + objectfield::kMessage +
                      " FROM OBJECT WHERE (" + objectfield::kLabelEdit +
                      " = 1 OR "
                      "(" +
                      objectfield::kDeviceAddress + " = 0 AND " + objectfield::kCabinetNumber +
                      " BETWEEN 1 AND 254)) AND ";
    std::vector<db::Value> binds;
    if (r.picked) {
        const db::CompiledFilter f = CompiledCurrentFilter();
        sql += objectfield::kIsSelectedFlag + " = 1 AND (" + f.sql + ")";
        binds = f.binds;
    } else {
        sql += "rowid = ?";
        binds.push_back(r.rowid);
    }
    // The new values are gathered first and written once the query's block has ended, so the table
    // is not changed while it is being read. Both steps are in one transaction.
    std::vector<std::pair<std::int64_t, db::Bytes>> changes;
    db::Transaction tx(session_);
    {
        db::Query q(database_, sql, session_);
        BindAll(q, binds);
        q.OpenForEach([&] {
            // The whole list is unpacked, one entry replaced and the list packed again, so the
            // other message texts survive.
            helper::MsgStringList list;
            db::Bytes blob = q.Fields(2).AsBytes();
            helper::LoadQTavMsgStringList(list, std::span<const std::uint8_t>(blob));
            list[helper::kLocationTextEntry] = helper::TrimTrailer(" ", q.Fields(1).AsString());
            helper::SaveQTavMsgStringList(list, blob);
            changes.emplace_back(q.Fields(0).AsInteger(), std::move(blob));
        });
    }
    core::ObjectRowWriter objects(database_, session_);
    for (auto& [rowid, blob] : changes)
        objects.Change({.rowid = rowid}, {.message = db::Value(std::move(blob))});
    tx.Commit();
    AfterChange();
    // The blobs have been moved out by now, but the elements are still in the vector, so the count
    // holds.
    return static_cast<std::int64_t>(changes.size());
}

// Returns the first position from `start` on where any of the columns contains the text. It does
// not go round to the beginning; a caller who wants that has to search again from 0.
std::optional<std::size_t> TObjectGrid::Find(std::size_t start, const std::vector<ObjectColumn>& columns,
                                             const std::string& text, bool matchCase,
                                             const std::function<bool()>& cancelled, std::size_t* stoppedAt) {
    // Only the searched fields are read, a large block of rows per statement; the block's rows are
    // tested in any order and the first of them in the window's order wins.
    const Lookups& l = *lookups_;
    bool want[kObjectColumnCount] = {};
    for (ObjectColumn c : columns) want[static_cast<int>(c)] = true;
    // A look-up is put in only if its column is searched and its table exists; otherwise its place
    // in the SELECT is NULL and the field numbers below stay the same.
    const bool module = want[static_cast<int>(ObjectColumn::Module)] && l.hasModule;
    const bool sensor = want[static_cast<int>(ObjectColumn::Sensor)] && l.hasSensor;
    const bool loop =
        (want[static_cast<int>(ObjectColumn::Module)] || want[static_cast<int>(ObjectColumn::Sensor)]) &&
        l.hasLoopDevice;
    const std::string key = " WHERE x." + loopfield::kCabinetNumber + " = o." + objectfield::kCabinetNumber +
                            " AND x." + loopfield::kSlotPosition + " = o." + objectfield::kSlotPosition +
                            " AND x." + modulefield::kDeviceAddress + " = o." + objectfield::kDeviceAddress +
                            " AND x." + modulefield::kFunctionFlag + " = o." + objectfield::kFunctionFlag +
                            " COLLATE NOCASE LIMIT 1)";
    // Positions used below: 0 rowid, 1 label, 2 address, 3 and 4 the device type pair, 5 module
    // model, 6 sensor model, 7 loop device model.
    std::string sql = "SELECT o.rowid, o." + objectfield::kLabelText + ", o." + objectfield::kDeviceAddress +
                      ", o." + objectfield::kTavIndex + ", o." + objectfield::kCcuIndex + ", ";
    sql += module ? "(SELECT x." + modulefield::kModel + " FROM MODULE x" + key : std::string("NULL");
    sql += ", ";
    sql += sensor ? "(SELECT x." + sensorfield::kModel + " FROM SENSOR x" + key : std::string("NULL");
    sql += ", ";
    sql += loop ? "CASE WHEN o." + objectfield::kDeviceAddress +
                      " > 1000 THEN (SELECT l.\"ModelID\" FROM LOOPDEVICE l WHERE l.\"CabinetNumber\" = o." +
                      objectfield::kCabinetNumber + " AND l.\"SlotPosition\" = o." +
                      objectfield::kSlotPosition +
                      " AND "
                      "l.\"DeviceAddress\" = o." +
                      objectfield::kDeviceAddress + ") END"
                : std::string("NULL");
    // The block's row identities travel as one bound list (many single parameters cost their binding).
    sql += " FROM OBJECT o WHERE o.rowid IN (SELECT value FROM json_each(?1))";

    // Without matchCase both sides are put in capitals, the searched text once here and each value
    // as it is tested. An empty text is contained in every value.
    const std::string wanted = matchCase ? text : helper::UpperAscii(text);
    auto contains = [&](const std::string& value) {
        return (matchCase ? value : helper::UpperAscii(value)).find(wanted) != std::string::npos;
    };
    constexpr std::size_t kBlock = 4096;
    for (std::size_t first = start; first < ids_.size(); first += kBlock) {
        // Asked once per block of up to 4096 rows. stoppedAt receives the first row not yet
        // searched, so passing it back as `start` continues without a gap.
        if (cancelled && cancelled()) {
            if (stoppedAt) *stoppedAt = first;
            return std::nullopt;
        }
        const std::size_t count = std::min(kBlock, ids_.size() - first);
        std::string list = "[";
        // Builds a JSON array such as [17,18,25], which json_each turns back into rows.
        for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(ids_[first + i]);
        db::Query q(database_, sql, session_);
        q.SetParam(1, list + "]");
        std::unordered_set<std::int64_t> hits;
        q.OpenForEach([&] {
            const int address = Int(q, 2);
            const std::pair<std::string, int>* analog = nullptr;
            if (address > 1000 && !q.Fields(7).IsNull()) {
                const auto it = l.models.find(q.Fields(7).AsInteger());
                if (it != l.models.end()) analog = &it->second;
            }
            bool hit = false;
            // One matching column is enough, and the loop ends at the first.
            for (ObjectColumn c : columns) {
                switch (c) {
                    case ObjectColumn::LabelText:
                        hit = contains(q.Fields(1).AsString());
                        break;
                    case ObjectColumn::Address:
                        hit = contains(std::to_string(address));
                        break;
                    case ObjectColumn::DeviceType: {
                        // A type that is not in the catalogue has an empty cell and so never
                        // matches.
                        const auto it = l.deviceTypes.find({Int(q, 3), Int(q, 4)});
                        hit = it != l.deviceTypes.end() && contains(it->second);
                        break;
                    }
                    case ObjectColumn::Module:
                        // Follows the rule of CellText, so that a hit is always a text the user
                        // can see: above address 1000 the library model counts, if its type is
                        // above 255, otherwise the module record's model.
                        hit = address > 1000 ? analog && analog->second > 255 && contains(analog->first)
                                             : contains(q.Fields(5).AsString());
                        break;
                    case ObjectColumn::Sensor:
                        // The counterpart for sensors, with model types 1 to 255; a loop device is
                        // therefore found under Module or Sensor, not under both.
                        hit = address > 1000 ? analog && analog->second >= 1 && analog->second <= 255 &&
                                                   contains(analog->first)
                                             : contains(q.Fields(6).AsString());
                        break;
                    default:
                        break;
                }
                if (hit) break;
            }
            if (hit) hits.insert(q.Fields(0).AsInteger());
        });
        // Goes through the block in window order, since the query may have returned the hits in
        // any order.
        if (!hits.empty())
            for (std::size_t i = first; i < first + count; ++i)
                if (hits.count(ids_[i])) return i;
    }
    // Tells a finished search from a cancelled one: here stoppedAt is the number of rows, after a
    // cancel it is a smaller position. When a row is found it is not written.
    if (stoppedAt) *stoppedAt = ids_.size();
    return std::nullopt;
}

}  // namespace qor::objects
