// The project rows of the response section, read once into keyed maps.
#include "paneldb/cpuimage/ResponseSources.h"

#include <algorithm>

#include "core/CorvelLoopGroups.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/ObjectRows.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"

namespace qor::paneldb {

namespace ofield = core::objectfield;

namespace {

const std::vector<std::int32_t> kNoRows;

std::int32_t I32(const db::Value* v) { return static_cast<std::int32_t>(v->AsInteger()); }

std::string Text(const db::Value* v) {
    if (const auto* b = v->BytesPtr()) return std::string(b->begin(), b->end());
    return v->AsText();
}

// Entries (key, value) in the order met: sorted by key, the first met of each key kept.
template <class Key>
void SortFirstOfKey(std::vector<std::pair<Key, std::int32_t>>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  entries.end());
}

// The value of `key` among entries sorted by SortFirstOfKey; `none` when it has none.
template <class Key>
std::int32_t ValueOfKey(const std::vector<std::pair<Key, std::int32_t>>& entries, const Key& key,
                        std::int32_t none) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, const Key& k) { return e.first < k; });
    return it != entries.end() && it->first == key ? it->second : none;
}

template <class Map, class Key>
const std::vector<std::int32_t>& RowsOf(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? kNoRows : it->second;
}

// The first byte of a one-byte field ("Queue Type"); 0 when it is empty.
std::int32_t FirstByte(const db::Value* v) {
    if (v->IsNull()) return 0;
    if (const auto* b = v->BytesPtr()) return b->empty() ? 0 : (*b)[0];
    if (const auto* t = v->TextPtr()) return t->empty() ? 0 : static_cast<unsigned char>((*t)[0]);
    return static_cast<std::int32_t>(v->AsInteger() & 0xFF);
}

// An output table written before its layout had the builder's index gets it; the rows stay as they are.
void AddCompileIndex(db::Session& session) {
    db::Table t("TAV_WORK", "RO_DEV.DB", session);
    if (!t.Exists()) return;
    t.SetReadOnly(true);
    t.Open();
    db::TableDef def = t.Def();
    t.Close();
    if (def.FindIndex("Compile")) return;
    def.indexes.push_back(db::IndexDef{
        "Compile",
        {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number", "DOV Address"},
        false,
        true});
    db::RestructureTable(t.FilePath(), def, session);
}

}  // namespace

const char* GroupKindTable(std::int32_t kind) {
    switch (kind) {
        case kPartitionDov:
            return "PARTITION.DB";
        case kZoneDov:
            return "ZONE.DB";
        case kAndDov:
            return "AND.DB";
        case kMatrixDov:
            return "MATRX.DB";
        case kCheckInDov:
            return "CHECKIN.DB";
        case kTimeControlDov:
            return "TIMECONT.DB";
        case kGuardDov:
            return "GUARD.DB";
        default:
            return "";
    }
}

const char* GroupKindName(std::int32_t kind) {
    switch (kind) {
        case kCommandListDov:
            return "command list";
        case kPartitionDov:
            return "partition";
        case kTextDov:
            return "instruction text group";
        case kZoneDov:
            return "zone";
        case kServiceDov:
            return "service group";
        case kAndDov:
            return "AND group";
        case kMatrixDov:
            return "matrix group";
        case kCheckInDov:
            return "check-in group";
        case kTimeControlDov:
            return "time control";
        case kGuardDov:
            return "guard patrol";
        default:
            return "group";
    }
}

void ReadTableRows(db::Session& session, const std::string& table, const std::vector<std::string>& columns,
                   const std::function<void(const std::vector<const db::Value*>&)>& onRow,
                   const std::vector<std::int32_t>& cabinets) {
    db::Table t("TAV_WORK", table, session);
    if (!t.Exists()) return;
    t.SetReadOnly(true);
    t.Open();
    const db::TableDef def = t.Def();
    t.Close();
    std::string select;
    for (const auto& c : columns) {
        const db::FieldDef* f = def.FindField(c);
        select += (select.empty() ? "" : ", ") + (f ? db::QuoteIdent(f->name) : std::string("NULL"));
    }
    std::string order;
    for (const auto& k : def.primaryKey) order += db::QuoteIdent(k) + ", ";
    order += "rowid";
    std::string sql = "SELECT " + select + " FROM " + db::QuoteIdent(t.TableName());
    if (!cabinets.empty())
        sql += " WHERE " + db::QuoteIdent("Cabinet Number") + " IN (" +
               db::ParameterMarks(1, cabinets.size()) + ")";
    sql += " ORDER BY " + order;
    db::Query q("TAV_WORK", sql, session);
    for (std::size_t i = 0; i < cabinets.size(); ++i) q.SetParam(static_cast<int>(i + 1), cabinets[i]);
    std::vector<const db::Value*> values(columns.size());
    q.OpenForEach([&] {
        for (std::size_t i = 0; i < columns.size(); ++i) values[i] = &q.Fields(static_cast<int>(i)).AsValue();
        onRow(values);
    });
}

namespace {

// The rows of a table of TAV_WORK, so the vectors that take them are made at their size once; 0 for a
// table that does not exist.
std::size_t CountTableRows(db::Session& session, const std::string& table) {
    if (!db::Table("TAV_WORK", table, session).Exists()) return 0;
    db::Query q("TAV_WORK", "SELECT COUNT(*) FROM " + db::QuoteIdent(table), session);
    std::size_t rows = 0;
    q.OpenForEach([&] { rows = static_cast<std::size_t>(q.Fields(0).AsInteger()); });
    return rows;
}

// The rows filed under one key of a map of row lists; rows come in key order mostly, so the list of
// the last key is kept at hand.
template <class Map>
class RowFiler {
  public:
    explicit RowFiler(Map& map) : map_(map) {}
    void File(const typename Map::key_type& key, std::int32_t row) {
        if (!last_ || key != lastKey_) {
            last_ = &map_[key];
            lastKey_ = key;
        }
        last_->push_back(row);
    }

  private:
    Map& map_;
    std::vector<std::int32_t>* last_ = nullptr;
    typename Map::key_type lastKey_{};
};

}  // namespace

TResponseSources::TResponseSources(db::Session& session) : session_(session) {
    AddCompileIndex(session_);
    UpdateGuardStations();
    session_.BeginReadScope();
    try {
        ReadTableRows(session_, "CABINET.DB", {"Cabinet Number"}, [&](const auto&) { ++cabinetRows_; });
        ReadRules();
        ReadObjects();
        inputsByRow_.reserve(objects_.size());
        for (const TObjectRow& o : objects_) inputsByRow_.push_back(InputsOf(o.cabinet, o.dov, o.device));
        ReadMembers();
        ReadGroups();
        ReadAccessControllers();
    } catch (...) {
        session_.EndReadScope();
        throw;
    }
    session_.EndReadScope();
}

TResponseSources::~TResponseSources() = default;

void TResponseSources::ReadRules() {
    ruleInputs_.reserve(CountTableRows(session_, "RULE_IN.DB"));
    outputs_.reserve(CountTableRows(session_, "RO_DEV.DB"));
    patterns_.reserve(CountTableRows(session_, "RO_PATRN.DB"));
    ReadTableRows(session_, "RULE_IN.DB",
                  {"Rule ID", "Cabinet Number", "DOV Address", "Device Address", "Map Response",
                   "Profile Event Response"},
                  [&](const auto& v) {
                      TRuleInputRow r{I32(v[0]), I32(v[1]), I32(v[2]), I32(v[3]), I32(v[4]), I32(v[5])};
                      inputsByObject_[{r.cabinet, r.dov, r.device}].push_back(
                          static_cast<std::int32_t>(ruleInputs_.size()));
                      ruleInputs_.push_back(r);
                  });
    ReadTableRows(session_, "RO_DEV.DB",
                  {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number",
                   "DOV Address", "Device Address", "Sequence Number", "Priority", "Attribute",
                   "OUT_MODIFIER_FLAG", "CONFIRM_CMDLIST_NO", "SEND_MSG_STR"},
                  [&](const auto& v) {
                      TOutputRow r;
                      r.ruleId = I32(v[0]);
                      r.block = I32(v[1]);
                      r.command = I32(v[2]);
                      r.index = I32(v[3]);
                      r.cabinet = I32(v[4]);
                      r.dov = I32(v[5]);
                      r.device = I32(v[6]);
                      r.sequence = I32(v[7]);
                      r.priority = I32(v[8]);
                      r.attribute = I32(v[9]);
                      r.modifier = I32(v[10]);
                      r.confirm = I32(v[11]);
                      r.text = Text(v[12]);
                      outputs_.push_back(std::move(r));
                  });
    ReadTableRows(session_, "RO_PATRN.DB",
                  {"Rule ID", "Block Number", "Object Command", "Object Index", "Sequence Number",
                   "OUT_MODIFIER_FLAG", "Pattern"},
                  [&](const auto& v) {
                      TPatternRow r{I32(v[0]), I32(v[1]), I32(v[2]), I32(v[3]), I32(v[4]), I32(v[5]), {}};
                      r.pattern = v[6]->AsBytes();
                      patterns_.push_back(std::move(r));
                  });
}

void TResponseSources::ReadObjects() {
    const std::size_t count = CountTableRows(session_, "OBJECT.DB");
    objects_.reserve(count);
    firstObject_.reserve(count);
    tavByKey_.reserve(count);
    RowFiler byCabinet(objectsByCabinet_);
    ReadTableRows(
        session_, "OBJECT.DB",
        {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address", "CCU Index",
         "Tav Index", "Label Text", "Message", "Routing Index", "Alt Routing Index", "AnnunciationRouteID",
         "AltAnnunciationRouteID"},
        [&](const auto& v) {
            TObjectRow o;
            o.cabinet = I32(v[0]);
            o.slot = I32(v[1]);
            o.device = I32(v[2]);
            o.flag = v[3]->AsText();
            o.dov = I32(v[4]);
            o.ccu = I32(v[5]);
            o.tav = I32(v[6]);
            o.label = v[7]->AsText();
            o.message = v[8]->AsBytes();
            o.routing = I32(v[9]);
            o.altRouting = I32(v[10]);
            o.annunciationRoute = I32(v[11]);
            o.altAnnunciationRoute = I32(v[12]);
            const auto row = static_cast<std::int32_t>(objects_.size());
            byCabinet.File(o.cabinet, row);
            firstObject_.emplace_back(Key3{o.cabinet, o.dov, o.device}, row);
            tavByKey_.emplace_back(DeviceKey{o.cabinet, o.slot, o.device, helper::UpperAscii(o.flag)}, o.tav);
            objects_.push_back(std::move(o));
        });
    SortFirstOfKey(firstObject_);
    SortFirstOfKey(tavByKey_);
}

void TResponseSources::ReadMembers() {
    auto member = [](const auto& v, TMemberRow& m) {
        m.cabinet = I32(v[0]);
        m.slot = I32(v[1]);
        m.device = I32(v[2]);
        m.flag = v[3]->AsText();
        m.dov = I32(v[4]);
        m.group = I32(v[5]);
    };
    const std::vector<std::string> key = {"Cabinet Number", "Slot Position", "Device Address",
                                          "Function Flag",  "DOV Address",   "Group Address"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> c = key;
        c.insert(c.end(), more.begin(), more.end());
        return c;
    };
    logic_.reserve(CountTableRows(session_, "LOGICDEV.DB"));
    RowFiler logicByCabinet(logicByCabinet_);
    ReadTableRows(session_, "LOGICDEV.DB", with({"Group DOV", "Queue Type"}), [&](const auto& v) {
        TMemberRow m;
        member(v, m);
        m.groupDov = I32(v[6]);
        m.queueType = FirstByte(v[7]);
        const auto row = static_cast<std::int32_t>(logic_.size());
        logicByGroup_[{m.groupDov, m.group}].push_back(row);
        logicByCabinet.File(m.cabinet, row);
        logic_.push_back(std::move(m));
    });
    ReadTableRows(session_, "MATRXDEV.DB", with({"X", "Y", "Queue Type"}), [&](const auto& v) {
        TMemberRow m;
        member(v, m);
        m.x = I32(v[6]);
        m.y = I32(v[7]);
        m.queueType = FirstByte(v[8]);
        const auto row = static_cast<std::int32_t>(matrix_.size());
        matrixByGroup_[m.group].push_back(row);
        matrixByCabinet_[m.cabinet].push_back(row);
        matrix_.push_back(std::move(m));
    });
    ReadTableRows(session_, "CHECKDEV.DB", key, [&](const auto& v) {
        TMemberRow m;
        member(v, m);
        checkInsByGroup_[m.group].push_back(static_cast<std::int32_t>(checkIns_.size()));
        checkIns_.push_back(std::move(m));
    });
    ReadTableRows(session_, "GUARDDEV.DB", with({"Route ID", "Station Number", "Min Time", "Max Time"}),
                  [&](const auto& v) {
                      TMemberRow m;
                      member(v, m);
                      m.route = I32(v[6]);
                      m.station = I32(v[7]);
                      m.minTime = I32(v[8]);
                      m.maxTime = I32(v[9]);
                      const auto row = static_cast<std::int32_t>(guards_.size());
                      guardsByGroup_[m.group].push_back(row);
                      guardsByCabinet_[m.cabinet].push_back(row);
                      guardStation_.try_emplace({m.group, m.route, m.station}, row);
                      guards_.push_back(std::move(m));
                  });
}

void TResponseSources::ReadGroups() {
    auto read = [&](std::int32_t kind, std::vector<std::string> columns,
                    const std::function<void(const std::vector<const db::Value*>&, TGroupRow&)>& fill) {
        columns.insert(columns.begin(), "Group Address");
        ReadTableRows(session_, GroupKindTable(kind), columns, [&](const auto& v) {
            TGroupRow g;
            fill(v, g);
            groups_.try_emplace({kind, I32(v[0])}, g);
        });
    };
    read(kAndDov, {"Activation Number", "Activation Event"}, [](const auto& v, TGroupRow& g) {
        g.activationNumber = I32(v[1]);
        g.activationEvent = I32(v[2]);
    });
    read(kMatrixDov, {"Radius", "Activation Number", "Activation Event"}, [](const auto& v, TGroupRow& g) {
        g.radius = I32(v[1]);
        g.activationNumber = I32(v[2]);
        g.activationEvent = I32(v[3]);
    });
    read(kZoneDov, {"Trouble Enabled"},
         [](const auto& v, TGroupRow& g) { g.troubleEnabled = v[1]->AsBool(); });
    read(kCheckInDov, {"Duration"}, [](const auto& v, TGroupRow& g) { g.duration = v[1]->AsInteger(); });
    read(kTimeControlDov, {"Duration"}, [](const auto& v, TGroupRow& g) { g.duration = v[1]->AsInteger(); });
    read(kGuardDov, {"Number Of Routes", "Number Of Stations"}, [](const auto& v, TGroupRow& g) {
        g.routes = I32(v[1]);
        g.stations = I32(v[2]);
    });
    read(kPartitionDov, {"Exit Delay Timer", "Exit Watchdog Timer", "Entry Delay Timer", "Max Bypassed"},
         [](const auto& v, TGroupRow& g) {
             g.exitDelay = I32(v[1]);
             if (!v[2]->IsNull()) g.exitWatchdog = I32(v[2]);
             g.entryDelay = I32(v[3]);
             g.maxBypassed = I32(v[4]);
         });
}

void TResponseSources::UpdateGuardStations() {
    // The stations of route 1 of every guard patrol that has an object, written back where the table
    // holds another count: the count the guard headers and the last-station flags go by.
    db::Table guard("TAV_WORK", "GUARD.DB", session_);
    if (!guard.Exists() || !db::Table("TAV_WORK", "GUARDDEV.DB", session_).Exists()) return;
    std::map<std::int32_t, std::int32_t> counts;
    {
        db::Query q("TAV_WORK",
                    "SELECT \"Group Address\", COUNT(*) FROM \"GUARDDEV.DB\" WHERE \"Route ID\" = 1 GROUP BY "
                    "\"Group Address\"",
                    session_);
        q.OpenForEach([&] {
            counts[static_cast<std::int32_t>(q.Fields(0).AsInteger())] =
                static_cast<std::int32_t>(q.Fields(1).AsInteger());
        });
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> changes;
    {
        db::Query q("TAV_WORK",
                    "SELECT g.\"Group Address\", g.\"Number Of Stations\" FROM \"GUARD.DB\" g WHERE EXISTS "
                    "(SELECT 1 FROM \"OBJECT.DB\" o WHERE o." +
                        ofield::kDovAddress + " = ?1 AND o." + ofield::kDeviceAddress +
                        " = g.\"Group Address\")",
                    session_);
        q.SetParam(1, static_cast<std::int64_t>(kGuardDov));
        q.OpenForEach([&] {
            const auto group = static_cast<std::int32_t>(q.Fields(0).AsInteger());
            auto it = counts.find(group);
            const std::int32_t stations = it == counts.end() ? 0 : it->second;
            routeOneStations_[group] = stations;
            if (q.Fields(1).IsNull() || q.Fields(1).AsInteger() != stations)
                changes.emplace_back(group, stations);
        });
    }
    if (changes.empty()) return;
    db::Transaction tx(session_, {guard.FilePath()});
    db::Query u("TAV_WORK",
                "UPDATE \"GUARD.DB\" SET \"Number Of Stations\" = ?1 WHERE \"Group Address\" = ?2", session_);
    u.ExecSQLForEach(changes.size(), [&](std::size_t i, std::vector<db::Value>& values) {
        values[0] = changes[i].second;
        values[1] = changes[i].first;
    });
    tx.Commit();
}

std::int32_t TResponseSources::RouteOneStations(std::int32_t group) const {
    auto it = routeOneStations_.find(group);
    return it == routeOneStations_.end() ? 0 : it->second;
}

void TResponseSources::ReadAccessControllers() {
    ReadTableRows(session_, "KEL_3.DB", {"CABINET_NO", "SLOT_NO", "DOV_SEQ_NO"}, [&](const auto& v) {
        accessControllers_.try_emplace({I32(v[0]), I32(v[1])}, v[2]->AsInteger());
    });
    ReadTableRows(session_, "KEL_VYRO_LOOP_DTL.DB",
                  {"DOV_SEQ_NO", "DEV_INDEX_NO", "LOOP_1_DELAYS_TYPE", "LOOP_1_TYPE", "LOOP_2_DELAYS_TYPE",
                   "LOOP_2_TYPE"},
                  [&](const auto& v) {
                      cardReaderLoops_.try_emplace(
                          {v[0]->AsInteger(), I32(v[1])},
                          std::array<std::int32_t, 4>{I32(v[2]), I32(v[3]), I32(v[4]), I32(v[5])});
                  });
}

const std::vector<std::int32_t>* TResponseSources::InputsOf(std::int32_t cabinet, std::int32_t dov,
                                                            std::int32_t device) const {
    auto it = inputsByObject_.find({cabinet, dov, device});
    return it == inputsByObject_.end() ? nullptr : &it->second;
}

const std::vector<std::int32_t>& TResponseSources::ObjectsOf(std::int32_t cabinet) const {
    return RowsOf(objectsByCabinet_, cabinet);
}

std::int32_t TResponseSources::FindObject(std::int32_t cabinet, std::int32_t dov, std::int32_t device) const {
    return ValueOfKey(firstObject_, Key3{cabinet, dov, device}, -1);
}

std::int32_t TResponseSources::TavIndexOf(std::int32_t cabinet, std::int32_t slot, std::int32_t device,
                                          const std::string& flag) const {
    return ValueOfKey(tavByKey_, DeviceKey{cabinet, slot, device, helper::UpperAscii(flag)}, 0);
}

const std::vector<std::int32_t>& TResponseSources::LogicOfGroup(std::int32_t groupDov,
                                                                std::int32_t group) const {
    return RowsOf(logicByGroup_, std::pair{groupDov, group});
}
const std::vector<std::int32_t>& TResponseSources::MatrixOfGroup(std::int32_t group) const {
    return RowsOf(matrixByGroup_, group);
}
const std::vector<std::int32_t>& TResponseSources::CheckInsOfGroup(std::int32_t group) const {
    return RowsOf(checkInsByGroup_, group);
}
const std::vector<std::int32_t>& TResponseSources::GuardsOfGroup(std::int32_t group) const {
    return RowsOf(guardsByGroup_, group);
}
const std::vector<std::int32_t>& TResponseSources::LogicOfCabinet(std::int32_t cabinet) const {
    return RowsOf(logicByCabinet_, cabinet);
}
const std::vector<std::int32_t>& TResponseSources::MatrixOfCabinet(std::int32_t cabinet) const {
    return RowsOf(matrixByCabinet_, cabinet);
}
const std::vector<std::int32_t>& TResponseSources::GuardsOfCabinet(std::int32_t cabinet) const {
    return RowsOf(guardsByCabinet_, cabinet);
}

const TMemberRow* TResponseSources::FindGuardStation(std::int32_t group, std::int32_t route,
                                                     std::int32_t station) const {
    auto it = guardStation_.find({group, route, station});
    return it == guardStation_.end() ? nullptr : &guards_[static_cast<std::size_t>(it->second)];
}

const TGroupRow* TResponseSources::GroupRow(std::int32_t kind, std::int32_t group) const {
    auto it = groups_.find({kind, group});
    return it == groups_.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> TResponseSources::AccessControllerOf(std::int32_t cabinet,
                                                                 std::int32_t slot) const {
    auto it = accessControllers_.find({cabinet, slot});
    if (it == accessControllers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::pair<std::int32_t, std::int32_t>> TResponseSources::CardReaderLoop(std::int64_t sequence,
                                                                                      std::int32_t reader,
                                                                                      int loop) const {
    auto it = cardReaderLoops_.find({sequence, reader});
    if (it == cardReaderLoops_.end()) return std::nullopt;
    const auto& l = it->second;
    return loop == 2 ? std::pair{l[2], l[3]} : std::pair{l[0], l[1]};
}

std::optional<std::pair<std::int32_t, std::int32_t>> TResponseSources::ModuleOf(
    std::int32_t cabinet, std::int32_t slot, std::int32_t device, const std::string& flag) const {
    if (std::find(modulesRead_.begin(), modulesRead_.end(), cabinet) == modulesRead_.end()) {
        modulesRead_.push_back(cabinet);
        ReadTableRows(
            session_, "MODULE.DB",
            {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "Delays", "Tav Index"},
            [&](const auto& v) {
                modules_.try_emplace({I32(v[0]), I32(v[1]), I32(v[2]), helper::UpperAscii(v[3]->AsText())},
                                     std::pair{I32(v[4]), I32(v[5])});
            },
            {cabinet});
    }
    auto it = modules_.find({cabinet, slot, device, helper::UpperAscii(flag)});
    if (it == modules_.end()) return std::nullopt;
    return it->second;
}

const core::TDeviceTypeDefinitions& TResponseSources::DeviceTypes() const {
    if (!deviceTypes_) deviceTypes_ = std::make_unique<core::TDeviceTypeDefinitions>(session_);
    return *deviceTypes_;
}

const core::TCorvelGroupCodes& TResponseSources::CorvelCodes() const {
    if (!corvelCodes_) corvelCodes_ = std::make_unique<core::TCorvelGroupCodes>("TAV_WORK", session_);
    return *corvelCodes_;
}

}  // namespace qor::paneldb
