/*
 * Loads the device library's models, device types, property sets and value lists into memory, and
 * builds from them the default device of each model for one card slot. A TVunModelMgr owns a
 * property manager and a device type manager, the property manager owns the set and list managers,
 * and SetEditTarget hands the editor down that tree. Tables come through CachedLibraryRead, so
 * managers of one library can share the same constant maps. Models load only at SetProtocol, which
 * must run before a TDeviceDefaultMgr is built on them. Property questions are answered for
 * whatever CurrentModelID and CurrentTavIndex hold at that moment.
 */
#include "loopdevices/Catalogues.h"

#include <algorithm>
#include <set>

#include "core/ObjectKinds.h"
#include "core/ProjectCodePage.h"
#include "loopdevices/CatalogueCache.h"
#include "loopdevices/DeviceEditTarget.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::loopdevices {

namespace okind = core::objectkind;

namespace {

using detail::kVunProtocol;
// LoadModels leaves this model out in its SQL, so no list offers it, FindModel returns null for it
// and no default is built for it.
constexpr std::int32_t kExcludedModel = 125001;

// Model.DB is read with SELECT *, so its columns are fetched by name through this; the joins name
// their columns and are read by position.
std::int32_t I32(db::Query& q, const char* field) {
    return static_cast<std::int32_t>(q.FieldByName(field).AsInteger());
}

// The current value of a property as an integer, 0 when it is not a number.
using detail::ToInt;

}  // namespace

// --- device types ---

const std::vector<TDeviceTypeObj>* TDeviceTypeMgr::TypesOf(std::int32_t modelID) const {
    // The pointer leads into the shared map that types_ holds, so it is good until types_ is
    // replaced. Null means the model has no device type row.
    auto it = types_->find(modelID);
    return it == types_->end() ? nullptr : &it->second;
}

// The first match wins. Load orders by TavIndex and then CCU Index, so a type stored with CCU
// indexes 3 and 8 is named by the row with 3. An unknown model or type gives an empty string.
std::string TDeviceTypeMgr::GetDeviceTypeName(std::int32_t modelID, std::int32_t tavIndex) const {
    if (const auto* types = TypesOf(modelID))
        for (const auto& t : *types)
            if (t.TavIndex == tavIndex) return t.DeviceType;
    return {};
}

// For a model without types, list and itemIndex stay as the caller passed them. Otherwise the list
// is refilled and itemIndex points at the default type, or at entry 0 when the default is not
// among them; without an edit target the default is taken to be 0.
void TDeviceTypeMgr::GetDefaultDeviceTypeChoices(std::int32_t modelID, TChoiceList& list, int& itemIndex) {
    const auto* types = TypesOf(modelID);
    if (types == nullptr) return;
    itemIndex = 0;
    const std::int32_t current = target_ ? target_->GetDefaultTavIndex(modelID) : 0;
    list.Clear();
    for (const auto& t : *types) {
        auto rec = std::make_unique<TDefDevTypeUpdateObj>(target_, modelID);
        rec->OldValue = t.TavIndex;
        rec->NewValue = t.TavIndex;
        const int pos = list.Add(t.DeviceType, std::move(rec));
        if (t.TavIndex == current) itemIndex = pos;
    }
}

// Without a target, a device at the address or types for its model, this returns before touching
// list or itemIndex, so a caller must preset both.
void TDeviceTypeMgr::GetDeviceTypeChoices(int loop, int address, int& itemIndex, TChoiceList& list) {
    if (target_ == nullptr) return;
    const TDeviceObj* device = target_->FindDevice(loop, address);
    if (device == nullptr) return;
    const auto* types = TypesOf(device->ModelID);
    if (types == nullptr) return;
    list.Clear();
    std::string current;
    bool found = false;
    for (const auto& t : *types) {
        auto rec = std::make_unique<TLoopDevTypeUpdateObj>(target_, loop, address);
        rec->OldValue = t.TavIndex;
        rec->NewValue = t.TavIndex;
        list.Add(t.DeviceType, std::move(rec));
        if (t.TavIndex == device->TavIndex) {
            current = t.DeviceType;
            found = true;
        }
    }
    // A current type that is not offered gives -1 here, not 0 as in the choices for a default. The
    // position is asked of the finished list by text.
    itemIndex = found ? list.IndexOf(current) : -1;
}

TVunDeviceTypeMgr::TVunDeviceTypeMgr(std::string work, std::string global)
    : TDeviceTypeMgr(std::move(work), std::move(global)) {
    Load();
}

void TVunDeviceTypeMgr::Load() {
    protocol_ = kVunProtocol;
    using Types = std::map<std::int32_t, std::vector<TDeviceTypeObj>>;
    // The cache key is the library directory plus this kind text. The query filters on the
    // protocol, so its number must be part of the text, or two protocols would be served each
    // other's types. The file list must likewise name each table of the SQL: a change to a table
    // left out would not drop the kept read.
    types_ = CachedLibraryRead<Types>(
        GlobalOr(global_), "device types " + std::to_string(protocol_),
        {"Model.DB", "VunBehavior.DB", "DEV_TYPE.DB"}, std::function<Types()>([this] {
            // This runs only when no usable read is kept, and then within the call itself, so
            // capturing this is enough. The finished map can outlive this manager in the cache, so
            // it must hold plain values and nothing that points back here.
            Types types;
            db::Query q(GlobalOr(global_),
                        "SELECT DISTINCT B.ModelID, B.TavIndex, C.\"Device Type\", C.\"CCU Index\" "
                        "FROM \"Model.DB\" A, \"VunBehavior.DB\" B, \"DEV_TYPE.DB\" C "
                        "WHERE A.Protocol = ?1 AND A.ModelID = B.ModelID AND B.TavIndex = C.\"Tav Index\" "
                        "ORDER BY B.ModelID, B.TavIndex, C.\"CCU Index\"");
            q.SetParam(1, protocol_);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                TDeviceTypeObj t;
                t.ModelID = static_cast<std::int32_t>(q.Fields(0).AsInteger());
                t.TavIndex = static_cast<std::int32_t>(q.Fields(1).AsInteger());
                t.DeviceType = q.Fields(2).AsString();
                t.CCUIndex = static_cast<std::int32_t>(q.Fields(3).AsInteger());
                types[t.ModelID].push_back(std::move(t));
            }
            return types;
        }));
}

// --- value-list defaults ---

std::int32_t TPropDefMgr::GetDefaultValueID(std::int32_t listID) const {
    // The result is a PropertyValueID, not the value itself; GetListDefaultValue turns it into
    // one. 0 stands for a list without a default.
    auto it = defaults_->find(listID);
    return it == defaults_->end() ? 0 : it->second;
}

TVunPropDefMgr::TVunPropDefMgr(std::string work, std::string global)
    : TPropDefMgr(std::move(work), std::move(global)) {
    Load();
}

void TVunPropDefMgr::Load() {
    protocol_ = kVunProtocol;
    using Defaults = std::map<std::int32_t, std::int32_t>;
    // The join walks from the protocol's models over their property sets and properties to the
    // lists, so only lists which a model of this protocol can reach get a default.
    defaults_ = CachedLibraryRead<Defaults>(
        GlobalOr(global_), "list defaults " + std::to_string(protocol_),
        {"Model.DB", "VunBehavior.DB", "PropertySet.DB", "PropertyList.DB", "PropertyListDefault.DB"},
        std::function<Defaults()>([this] {
            Defaults defaults;
            db::Query q(
                GlobalOr(global_),
                "SELECT DISTINCT E.PropertyListID, E.DefaultPropertyValue "
                "FROM \"Model.DB\" A, \"VunBehavior.DB\" B, \"PropertySet.DB\" C, \"PropertyList.DB\" D, "
                "\"PropertyListDefault.DB\" E "
                "WHERE A.Protocol = ?1 AND A.ModelID = B.ModelID AND B.PropertySetID = C.PropertySetID "
                "AND C.PropertyID = D.PropertyID AND D.PropertyListID = E.PropertyListID "
                "ORDER BY E.PropertyListID");
            q.SetParam(1, protocol_);
            q.Open();
            // emplace keeps the first row of a list and ignores later ones, so each list ends with
            // exactly one default.
            for (q.First(); !q.Eof(); q.Next())
                defaults.emplace(static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                                 static_cast<std::int32_t>(q.Fields(1).AsInteger()));
            return defaults;
        }));
}

// --- value lists ---

const std::vector<TPropValueObj>* TPropListMgr::Values(std::int32_t listID) const {
    auto it = lists_->find(listID);
    return it == lists_->end() ? nullptr : &it->second;
}

// Gathers the texts across all lists, not just the current one; the set drops repeats and leaves
// the result sorted.
std::vector<std::string> TPropListMgr::ValueDescriptions() const {
    std::set<std::string> texts;
    for (const auto& [id, values] : *lists_)
        for (const TPropValueObj& v : values) texts.insert(v.Description);
    return {texts.begin(), texts.end()};
}

// Goes in two steps: list to default ID, then ID to value. If list 7 has default ID 12 and its
// entry with ID 12 carries the value 3, the result is 3. A list without a default searches for ID
// 0; when nothing matches, the result is 0, which can also be a real value.
std::int32_t TPropListMgr::GetListDefaultValue(std::int32_t listID) {
    const std::int32_t d = defaults_ ? defaults_->GetDefaultValueID(listID) : 0;
    // CurrentListID moves to this list even when the list turns out to be unknown, so a caller
    // that relies on it must set it again after asking for a default.
    CurrentListID = listID;
    if (const auto* values = Values(listID))
        for (const auto& v : *values)
            if (v.PropertyValueID == d) return v.PropertyValue;
    return 0;
}

TVunPropListMgr::TVunPropListMgr(std::string work, std::string global)
    : TPropListMgr(std::move(work), std::move(global)) {
    // Both parameters have been passed on with std::move, so from here on only work_ and global_
    // may be used.
    Load();
    defaults_ = std::make_unique<TVunPropDefMgr>(work_, global_);
}

void TVunPropListMgr::Load() {
    protocol_ = kVunProtocol;
    using Lists = std::map<std::int32_t, std::vector<TPropValueObj>>;
    // Many models, sets and properties can lead to the same list, and the join yields a row for
    // each such path. DISTINCT folds them; without it a value would be offered once per path.
    lists_ = CachedLibraryRead<Lists>(
        GlobalOr(global_), "value lists " + std::to_string(protocol_),
        {"Model.DB", "VunBehavior.DB", "PropertySet.DB", "PropertyList.DB", "PropertyListValue.DB",
         "PropertyValue.DB"},
        std::function<Lists()>([this] {
            Lists lists;
            db::Query q(
                GlobalOr(global_),
                "SELECT DISTINCT E.PropertyListID, F.PropertyValueID, F.Description, F.PropertyValue "
                "FROM \"Model.DB\" A, \"VunBehavior.DB\" B, \"PropertySet.DB\" C, \"PropertyList.DB\" D, "
                "\"PropertyListValue.DB\" E, \"PropertyValue.DB\" F "
                "WHERE A.Protocol = ?1 AND A.ModelID = B.ModelID AND B.PropertySetID = C.PropertySetID "
                "AND C.PropertyID = D.PropertyID AND D.PropertyListID = E.PropertyListID "
                "AND E.PropertyValueID = F.PropertyValueID "
                "ORDER BY E.PropertyListID, F.PropertyValueID, F.Description, F.PropertyValue");
            q.SetParam(1, protocol_);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                TPropValueObj v;
                v.PropertyListID = static_cast<std::int32_t>(q.Fields(0).AsInteger());
                v.PropertyValueID = static_cast<std::int32_t>(q.Fields(1).AsInteger());
                v.Description = q.Fields(2).AsString();
                v.PropertyValue = static_cast<std::int32_t>(q.Fields(3).AsInteger());
                lists[v.PropertyListID].push_back(std::move(v));
            }
            return lists;
        }));
}

// When several entries of the list share the number, the one with the lowest PropertyValueID names
// it, since Load orders by that ID. No list or no match gives an empty string.
std::string TVunPropListMgr::GetValueDescription(std::int32_t value) const {
    if (const auto* values = CurrentValues())
        for (const auto& v : *values)
            if (v.PropertyValue == value) return v.Description;
    return {};
}

void TVunPropListMgr::GetValueChoices(int loop, int address, int& itemIndex, TChoiceList& list,
                                      std::int32_t propertyID) {
    // The early returns up to the missing list leave list and itemIndex untouched. A missing value
    // list is an ordinary case: GetPropertyListIDByID answers 0 when the device's set lacks the
    // property.
    if (target_ == nullptr) return;
    TDeviceObj* device = target_->FindDevice(loop, address);
    if (device == nullptr) return;
    TPropertyMgr& props = target_->ModelMgr().PropertyMgr();
    // Both must be set before the lookups below, because the property manager picks the property
    // set from this pair. They stay on this device afterwards, so a caller that was working on
    // another model has to set them again.
    props.CurrentModelID = device->ModelID;
    props.CurrentTavIndex = device->TavIndex;
    const std::int32_t listID = props.GetPropertyListIDByID(propertyID);
    const auto* values = Values(listID);
    if (values == nullptr) return;
    list.Clear();
    const std::string fieldName = props.GetFieldNameByID(propertyID);
    // Entry 0 is the fallback when the stored value matches no entry. The records still carry that
    // stored value as OldValue.
    itemIndex = 0;
    const int current = ToInt(device->Properties.GetValue(fieldName));
    for (const auto& v : *values) {
        auto rec = std::make_unique<TLoopUpdateObj>(target_, loop, address);
        rec->PropertyName = fieldName;
        rec->OldValue = current;
        rec->NewValue = v.PropertyValue;
        const int pos = list.Add(v.Description, std::move(rec));
        if (v.PropertyValue == current) itemIndex = pos;
    }
}

// Unlike GetValueChoices, this does not select a model: the caller must already have set
// CurrentModelID and CurrentTavIndex on the target's property manager. modelID only says whose
// default is read and changed. With a stale pair the property would be looked up in another set.
void TVunPropListMgr::GetDefaultValueChoices(std::int32_t modelID, std::int32_t propertyID, int& itemIndex,
                                             TChoiceList& list) {
    if (target_ == nullptr) return;
    TPropertyMgr& props = target_->ModelMgr().PropertyMgr();
    const std::int32_t listID = props.GetPropertyListIDByID(propertyID);
    const auto* values = Values(listID);
    if (values == nullptr) return;
    list.Clear();
    const std::string fieldName = props.GetFieldNameByID(propertyID);
    itemIndex = 0;
    const int current = ToInt(target_->GetDefaultProperty(modelID, fieldName));
    for (const auto& v : *values) {
        auto rec = std::make_unique<TDefUpdateObj>(target_, modelID);
        rec->PropertyName = fieldName;
        rec->OldValue = current;
        rec->NewValue = v.PropertyValue;
        const int pos = list.Add(v.Description, std::move(rec));
        if (v.PropertyValue == current) itemIndex = pos;
    }
}

// --- property sets ---

const std::vector<TPropObj>* TPropSetMgr::CurrentSet() const {
    // CurrentSetID is chosen from outside, by TPropertyMgr::Select. An ID without rows gives null,
    // which the methods below turn into a count of 0 or an empty answer.
    auto it = sets_->find(CurrentSetID);
    return it == sets_->end() ? nullptr : &it->second;
}

int TPropSetMgr::GetPropertyCount() const {
    const auto* set = CurrentSet();
    return set ? static_cast<int>(set->size()) : 0;
}

// The getters by index go through this bounds check. In a set of 5 properties, 0 to 4 give an
// entry, while -1 and 5 give null and so end as 0 or an empty string.
const TPropObj* TPropSetMgr::At(int index) const {
    const auto* set = CurrentSet();
    if (set == nullptr || index < 0 || index >= static_cast<int>(set->size())) return nullptr;
    return &(*set)[static_cast<std::size_t>(index)];
}

std::int32_t TPropSetMgr::GetPropertyID(int index) const {
    const auto* p = At(index);
    return p ? p->PropertyID : 0;
}
std::string TPropSetMgr::GetPropertyType(int index) const {
    const auto* p = At(index);
    return p ? p->PropertyType : std::string();
}
std::string TPropSetMgr::GetFieldName(int index) const {
    const auto* p = At(index);
    return p ? p->FieldName : std::string();
}
std::vector<std::string> TPropSetMgr::Descriptions() const {
    std::set<std::string> texts;
    for (const auto& [id, set] : *sets_)
        for (const TPropObj& p : set) texts.insert(p.Description);
    return {texts.begin(), texts.end()};
}

std::string TPropSetMgr::GetDescription(int index) const {
    const auto* p = At(index);
    return p ? p->Description : std::string();
}
std::int32_t TPropSetMgr::GetPropertyListID(int index) const {
    const auto* p = At(index);
    return p ? p->PropertyListID : 0;
}

// The binary search needs the set sorted by PropertyID, which the ORDER BY in Load provides.
// Anything that appends to a set in another order would make existing properties unfindable.
const TPropObj* TPropSetMgr::FindByID(std::int32_t propertyID) const {
    const auto* set = CurrentSet();
    if (set == nullptr) return nullptr;
    auto it = std::lower_bound(set->begin(), set->end(), propertyID,
                               [](const TPropObj& p, std::int32_t id) { return p.PropertyID < id; });
    return (it != set->end() && it->PropertyID == propertyID) ? &*it : nullptr;
}

std::string TPropSetMgr::GetFieldNameByID(std::int32_t propertyID) const {
    const auto* p = FindByID(propertyID);
    return p ? p->FieldName : std::string();
}

std::int32_t TPropSetMgr::GetPropertyListIDByID(std::int32_t propertyID) const {
    const auto* p = FindByID(propertyID);
    return p ? p->PropertyListID : 0;
}

TVunPropSetMgr::TVunPropSetMgr(std::string work, std::string global)
    : TPropSetMgr(std::move(work), std::move(global)) {
    Load();
}

void TVunPropSetMgr::Load() {
    using Sets = std::map<std::int32_t, std::vector<TPropObj>>;
    // The query has no protocol filter, so the kind text carries no number and one kept read
    // serves all protocols. The joins are inner: a property without a row in PropertyList.DB does
    // not appear in its set at all.
    sets_ = CachedLibraryRead<Sets>(
        GlobalOr(global_), "property sets", {"PropertySet.DB", "Property.DB", "PropertyList.DB"},
        std::function<Sets()>([this] {
            Sets sets;
            db::Query q(
                GlobalOr(global_),
                "SELECT A.PropertySetID, B.PropertyID, B.PropertyType, B.FieldName, B.Description, "
                "C.PropertyListID FROM \"PropertySet.DB\" A, \"Property.DB\" B, \"PropertyList.DB\" C "
                "WHERE A.PropertyID = B.PropertyID AND B.PropertyID = C.PropertyID "
                "ORDER BY A.PropertySetID, B.PropertyID");
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                TPropObj p;
                const auto set = static_cast<std::int32_t>(q.Fields(0).AsInteger());
                p.PropertyID = static_cast<std::int32_t>(q.Fields(1).AsInteger());
                p.PropertyType = q.Fields(2).AsString();
                p.FieldName = q.Fields(3).AsString();
                p.Description = q.Fields(4).AsString();
                p.PropertyListID = static_cast<std::int32_t>(q.Fields(5).AsInteger());
                // Rows arrive ordered by set and then property, so repeats are neighbours and
                // comparing with the last entry is enough. A property 10 joined to lists 1 and 2
                // comes as two rows, of which the first to arrive stays.
                auto& list = sets[set];
                // One entry per property, as a list keyed by PropertyID holds it.
                if (!list.empty() && list.back().PropertyID == p.PropertyID) continue;
                list.push_back(std::move(p));
            }
            return sets;
        }));
}

// --- properties ---

void TPropertyMgr::SetEditTarget(IDeviceEditTarget* t) {
    // The set manager gets no target, since it answers from the tables alone. The list manager
    // needs one to find devices and to put into the update records.
    target_ = t;
    lists_->SetEditTarget(t);
}

// The same model can have a different property set for each device type, hence the pair as key. 0
// means that the pair has no behaviour row.
std::int32_t TPropertyMgr::GetPropertySetID() const {
    auto it = sets_->find({CurrentModelID, CurrentTavIndex});
    return it == sets_->end() ? 0 : it->second;
}

// The set is resolved anew for each question, so a change to CurrentModelID or CurrentTavIndex
// takes effect with the next call and needs no notice. For an unknown pair set 0 is selected; if
// no such set exists, the count is 0 and the getters return 0 or empty text.
TPropSetMgr& TPropertyMgr::Select() {
    setMgr_->CurrentSetID = GetPropertySetID();
    return *setMgr_;
}

int TPropertyMgr::GetPropertyCount() { return Select().GetPropertyCount(); }
std::int32_t TPropertyMgr::GetPropertyID(int index) { return Select().GetPropertyID(index); }
std::string TPropertyMgr::GetPropertyType(int index) { return Select().GetPropertyType(index); }
std::string TPropertyMgr::GetFieldName(int index) { return Select().GetFieldName(index); }
std::string TPropertyMgr::GetDescription(int index) { return Select().GetDescription(index); }
std::int32_t TPropertyMgr::GetPropertyListID(int index) { return Select().GetPropertyListID(index); }
std::string TPropertyMgr::GetFieldNameByID(std::int32_t id) { return Select().GetFieldNameByID(id); }
std::int32_t TPropertyMgr::GetPropertyListIDByID(std::int32_t id) {
    return Select().GetPropertyListIDByID(id);
}
bool TPropertyMgr::ContainsProperty(std::int32_t id) { return Select().ContainsProperty(id); }

// Only the model is passed on, but CurrentTavIndex matters as well: the list manager goes back to
// the target's property manager to find the property's list.
void TPropertyMgr::GetDefaultValueChoices(std::int32_t propertyID, TChoiceList& list, int& itemIndex) {
    lists_->GetDefaultValueChoices(CurrentModelID, propertyID, itemIndex, list);
}

// Here the model and type come from the device at the address, so this manager's current pair need
// not be set beforehand.
void TPropertyMgr::GetValueChoices(int loop, int address, int& itemIndex, TChoiceList& list,
                                   std::int32_t propertyID) {
    lists_->GetValueChoices(loop, address, itemIndex, list, propertyID);
}

TVunPropertyMgr::TVunPropertyMgr(std::string work, std::string global)
    : TPropertyMgr(std::move(work), std::move(global)) {
    lists_ = std::make_unique<TVunPropListMgr>(work_, global_);
    setMgr_ = std::make_unique<TVunPropSetMgr>(work_, global_);
    Load();
}

void TVunPropertyMgr::Load() {
    using Sets = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;
    // One read covers all protocols, as the query does not filter. Plain assignment makes the last
    // row win should a model and type pair occur twice, whereas the list defaults keep the first.
    sets_ = CachedLibraryRead<Sets>(
        GlobalOr(global_), "behaviours", {"VunBehavior.DB"}, std::function<Sets()>([this] {
            Sets sets;
            db::Query q(
                GlobalOr(global_),
                "SELECT ModelID, TavIndex, PropertySetID FROM \"VunBehavior.DB\" ORDER BY ModelID, TavIndex");
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                sets[{static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                      static_cast<std::int32_t>(q.Fields(1).AsInteger())}] =
                    static_cast<std::int32_t>(q.Fields(2).AsInteger());
            return sets;
        }));
}

// --- models ---

TModelMgr::TModelMgr(std::string work, std::string global, MarketSettings market)
    : work_(std::move(work)), global_(std::move(global)), market_(market) {}

// The constructor loads nothing, so the model list is empty until this runs. Each call rebuilds
// it, even for the same protocol, after which model indexes and pointers from FindModel obtained
// earlier no longer hold.
void TModelMgr::SetProtocol(int protocol) {
    protocol_ = protocol;
    LoadModels();
}

void TModelMgr::SetEditTarget(IDeviceEditTarget* target) {
    target_ = target;
    // Both managers must exist by now. The base constructor does not create them; TVunModelMgr's
    // does.
    deviceTypeMgr_->SetEditTarget(target);
    propertyMgr_->SetEditTarget(target);
}

void TModelMgr::ClearModels() {
    models_.clear();
    byID_.clear();
}

void TModelMgr::LoadModels() {
    ClearModels();
    // The protocol's models with their market keys; the market filter applies to the kept read.
    using Rows = std::vector<std::pair<std::uint32_t, TModelObj>>;
    // All markets' rows are kept together with their keys, so managers with different market masks
    // share one read and each filters its own copy below.
    const auto rows = CachedLibraryRead<Rows>(
        GlobalOr(global_), "models " + std::to_string(protocol_), {"Model.DB"}, std::function<Rows()>([this] {
            Rows rows;
            db::Query q(GlobalOr(global_),
                        "SELECT * FROM \"Model.DB\" WHERE ModelID <> ?1 AND Protocol = ?2 ORDER BY ModelID");
            db::BindValues(q, {kExcludedModel, protocol_});
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                const auto key = static_cast<std::uint32_t>(q.FieldByName("MarketKey").AsInteger());
                TModelObj m;
                m.ModelID = I32(q, "ModelID");
                m.Model = q.FieldByName("Model").AsString();
                m.DeviceNumber = I32(q, "DeviceNumber");
                m.Protocol = I32(q, "Protocol");
                m.ModelType = I32(q, "ModelType");
                m.Description = q.FieldByName("Description").AsString();
                m.ShortDescription = q.FieldByName("ShortDescription").AsString();
                m.DefaultTavIndex = I32(q, "DefaultTavIndex");
                rows.emplace_back(key, std::move(m));
            }
            return rows;
        }));
    for (const auto& [key, m] : *rows) {
        // One common bit is enough. With mask 2, a key of 6 gives 2 and the model stays, while a
        // key of 4 gives 0 and it is skipped; a key of 0 is skipped under any mask.
        if ((key & market_.marketKeyMask) == 0) continue;
        // The size before the push is the index the model is about to get, so these two lines must
        // keep their order.
        byID_[m.ModelID] = models_.size();
        models_.push_back(m);
    }
}

// The pointer leads into models_ and is good only until the next SetProtocol, which clears that
// vector.
const TModelObj* TModelMgr::FindModel(std::int32_t modelID) const {
    auto it = byID_.find(modelID);
    return it == byID_.end() ? nullptr : &models_[it->second];
}

std::int32_t TModelMgr::GetModelIDAt(int index) const {
    if (index < 0 || index >= GetModelCount()) return 0;
    return models_[static_cast<std::size_t>(index)].ModelID;
}

std::int32_t TModelMgr::GetDeviceNumberAt(int index) const {
    if (index < 0 || index >= GetModelCount()) return 0;
    return models_[static_cast<std::size_t>(index)].DeviceNumber;
}

// 0 is the answer for an unknown model as well as for the first one; where the difference matters,
// ask FindModel.
int TModelMgr::IndexOfModel(std::int32_t modelID) const {
    auto it = byID_.find(modelID);
    return it == byID_.end() ? 0 : static_cast<int>(it->second);
}

std::string TModelMgr::GetModelName(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m ? m->Model : std::string();
}
std::string TModelMgr::GetModelDescription(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m ? m->Description : std::string();
}
std::string TModelMgr::GetShortDescription(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m ? m->ShortDescription : std::string();
}
// ModelType splits the models at 256: 255 is still a sensor, 256 is a module. An unknown ID is
// neither, so a false here does not prove a module.
bool TModelMgr::IsSensorModel(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m && m->ModelType < 256;
}
bool TModelMgr::IsModuleModel(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m && m->ModelType > 255;
}
bool TModelMgr::HasHeatSensor(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m && (m->ModelType == 2 || m->ModelType == 6);
}
bool TModelMgr::IsModelType1Or4Or6(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m && (m->ModelType == 1 || m->ModelType == 4 || m->ModelType == 6);
}
std::int32_t TModelMgr::GetDefaultTavIndex(std::int32_t id) const {
    const auto* m = FindModel(id);
    return m ? m->DefaultTavIndex : 0;
}

// Names are compared exactly, including case. If two models share a name, the lower ModelID is
// returned because the list is loaded in that order; 0 means not found.
std::int32_t TModelMgr::FindModelIDByName(const std::string& name) const {
    for (const auto& m : models_)
        if (m.Model == name) return m.ModelID;
    return 0;
}

// Two passes put the sensors ahead of the modules, each group in ModelID order. Positions in this
// list therefore need not match the indexes of GetModelIDAt.
void TModelMgr::GetModelList(TChoiceList& list) const {
    list.Clear();
    for (const auto& m : models_)
        if (m.ModelType < 256) list.Add(m.Model, std::make_unique<TModelID>(m.ModelID));
    for (const auto& m : models_)
        if (m.ModelType > 255) list.Add(m.Model, std::make_unique<TModelID>(m.ModelID));
}

// Fills the list even without a target or a device at the address. The records then keep their
// initial OldValue and itemIndex stays -1, as it does when the device's model is not among this
// market's models.
void TModelMgr::GetModelChoiceRecords(int loop, int address, int& itemIndex, TChoiceList& list) {
    list.Clear();
    itemIndex = -1;
    const TDeviceObj* device = target_ ? target_->FindDevice(loop, address) : nullptr;
    std::string currentName;
    bool haveCurrent = false;
    for (const auto& m : models_) {
        auto rec = std::make_unique<TLoopModelUpdateObj>(target_, loop, address);
        rec->Count = 1;
        rec->NewValue = m.ModelID;
        if (device != nullptr) {
            rec->OldValue = device->ModelID;
            if (device->ModelID == m.ModelID) {
                currentName = m.Model;
                haveCurrent = true;
            }
        }
        list.Add(m.Model, std::move(rec));
    }
    if (haveCurrent) itemIndex = list.IndexOf(currentName);
}

TVunModelMgr::TVunModelMgr(std::string work, std::string global, MarketSettings market)
    : TModelMgr(std::move(work), std::move(global), market) {
    // The sub-managers read their tables at once, since their own constructors call Load, while
    // the models themselves wait for SetProtocol.
    propertyMgr_ = std::make_unique<TVunPropertyMgr>(work_, global_);
    deviceTypeMgr_ = std::make_unique<TVunDeviceTypeMgr>(work_, global_);
}

// --- defaults ---

TDeviceDefaultMgr::TDeviceDefaultMgr(int cabinet, int slot, TModelMgr& models, std::string work,
                                     std::string global)
    : AddressBanks(models.Market().market10 ? 2 : 1),
      cabinet_(cabinet),
      slot_(slot),
      models_(models),
      work_(std::move(work)),
      global_(std::move(global)) {
    // The order matters: a default is first built for each model, then the stored rows are laid
    // over them. LoadDefaults skips rows whose model has no default, so on an empty map it would
    // drop them all.
    BuildDefaults();
    LoadDefaults();
    // Reading stored defaults is not an edit, so the manager starts out unmodified even though
    // loaded records carry their own Modified flag.
    Modified = false;
}

TDeviceObj* TDeviceDefaultMgr::FindDefault(std::int32_t modelID) const {
    auto it = defaults_.find(modelID);
    return it == defaults_.end() ? nullptr : it->second.get();
}

std::int32_t TDeviceDefaultMgr::GetDefaultTavIndex(std::int32_t modelID) const {
    const auto* d = FindDefault(modelID);
    return d ? d->TavIndex : 0;
}

std::string TDeviceDefaultMgr::GetDefaultLabel(std::int32_t modelID) const {
    const auto* d = FindDefault(modelID);
    return d ? d->LabelText : std::string();
}

std::string TDeviceDefaultMgr::GetDefaultProperty(std::int32_t modelID, const std::string& name) const {
    const auto* d = FindDefault(modelID);
    return d ? d->Properties.GetValue(name) : std::string();
}

// A model without a default is ignored silently. The record's flag is what makes SaveDefaults
// write it.
void TDeviceDefaultMgr::SetDefaultTavIndex(std::int32_t modelID, std::int32_t tavIndex) {
    if (auto* d = FindDefault(modelID)) {
        d->SetTavIndex(tavIndex);
        d->Modified = true;
    }
}

void TDeviceDefaultMgr::SetDefaultLabel(std::int32_t modelID, const std::string& label) {
    if (auto* d = FindDefault(modelID)) {
        d->LabelText = label;
        d->Modified = true;
    }
}

void TDeviceDefaultMgr::SetDefaultProperty(std::int32_t modelID, const std::string& name,
                                           const std::string& value) {
    if (auto* d = FindDefault(modelID)) d->Properties.SetValue(name, value);
}

// Only an existing default is replaced; for an unknown model the passed device is destroyed on
// return. The old record is freed here, so pointers obtained from FindDefault for this model must
// be fetched again.
void TDeviceDefaultMgr::ReplaceDefault(std::int32_t modelID, std::unique_ptr<TDeviceObj> device) {
    auto it = defaults_.find(modelID);
    if (it != defaults_.end()) it->second = std::move(device);
}

// The model and type are set before the properties are built for that same pair. The new device's
// bag is still empty, which lets BuildDefaultProperties hand it the prepared one whole.
std::unique_ptr<TDeviceObj> TDeviceDefaultMgr::NewSensorDefault(std::int32_t modelID, std::int32_t tavIndex) {
    auto d = std::make_unique<TSensorObj>();
    d->WorkDatabaseName = work_;
    d->GlobalDatabaseName = global_;
    d->ModelID = modelID;
    d->SetTavIndex(tavIndex);
    BuildDefaultProperties(modelID, tavIndex, *d);
    return d;
}

std::unique_ptr<TDeviceObj> TDeviceDefaultMgr::NewModuleDefault(std::int32_t modelID, std::int32_t tavIndex) {
    auto d = std::make_unique<TModuleObj>();
    d->WorkDatabaseName = work_;
    d->GlobalDatabaseName = global_;
    d->ModelID = modelID;
    d->SetTavIndex(tavIndex);
    BuildDefaultProperties(modelID, tavIndex, *d);
    return d;
}

// Whatever is not a known sensor becomes a module, and that includes a model ID the manager does
// not know.
std::unique_ptr<TDeviceObj> TDeviceDefaultMgr::NewDefaultFor(std::int32_t modelID, std::int32_t tavIndex) {
    return models_.IsSensorModel(modelID) ? NewSensorDefault(modelID, tavIndex)
                                          : NewModuleDefault(modelID, tavIndex);
}

// The kind follows the existing default rather than the model's type number. The copy is first
// built for the given type, then Assign brings in the default's own data. The caller owns the copy
// and must expect null for a model without a default.
std::unique_ptr<TDeviceObj> TDeviceDefaultMgr::GetDefaultCopy(std::int32_t modelID, std::int32_t tavIndex) {
    const TDeviceObj* d = FindDefault(modelID);
    if (d == nullptr) return nullptr;
    std::unique_ptr<TDeviceObj> copy = d->Kind() == DeviceKind::Sensor ? NewSensorDefault(modelID, tavIndex)
                                                                       : NewModuleDefault(modelID, tavIndex);
    copy->Assign(*d);
    return copy;
}

void TDeviceDefaultMgr::BuildDefaultProperties(std::int32_t modelID, std::int32_t tavIndex,
                                               TDeviceObj& device) {
    TPropertyMgr& props = models_.PropertyMgr();
    props.CurrentModelID = modelID;
    props.CurrentTavIndex = tavIndex;
    const std::int32_t companion = SensorFlagCompanionPropertyID();
    // The recipe for a model and type is worked out once and then reused, as many devices of the
    // same model may be created. The stored-defaults flag and the companion ID are part of the key
    // because they decide which branch below sets a value; without them a recipe made in one state
    // would be replayed in the other.
    auto [it, added] = steps_.try_emplace({modelID, tavIndex, HasStoredDefaults, companion});
    std::vector<PropertyStep>& steps = it->second.steps;
    core::TDeviceXMLAgent& prepared = it->second.bag;
    const auto apply = [&steps](core::TDeviceXMLAgent& bag) {
        for (const PropertyStep& step : steps) {
            bag.AddProperty(step.name, step.type);
            if (step.set) bag.SetValue(step.name, step.value);
        }
    };
    if (added) {
        const int count = props.GetPropertyCount();
        for (int i = 0; i < count; ++i) {
            const std::string type = props.GetPropertyType(i);
            // A property without a type text gets a blank as its type character, since indexing an
            // empty string would yield a null character instead.
            PropertyStep step{props.GetFieldName(i), type.empty() ? ' ' : type[0], false, {}};
            const std::int32_t id = props.GetPropertyID(i);
            // The companion property takes its value from the device type only while the slot has
            // no stored defaults. The test for 0 keeps an absent companion from matching a
            // property whose ID is 0.
            if (!HasStoredDefaults && id != 0 && id == companion) {
                const char* value = tavIndex == okind::kSmoke         ? "1"
                                    : tavIndex == okind::kPhotoCo     ? "3"
                                    : tavIndex == okind::kSmokeVerify ? "5"
                                                                      : nullptr;
                // For a type other than the three above, the property is added but gets no value.
                // For a kPhotoCo device, value is "3" and is set like a list default.
                step.set = value != nullptr;
                if (value) step.value = value;
            } else {
                step.set = true;
                step.value = std::to_string(props.GetListDefaultValue(props.GetPropertyListID(i)));
            }
            steps.push_back(std::move(step));
        }
        apply(prepared);
    }
    // An empty bag takes the prepared properties in one go. A bag that already has some is worked
    // through step by step instead, so the steps are applied on top of what it holds.
    if (device.Properties.PropertyCount() == 0)
        device.Properties.AssignProperties(prepared);
    else
        apply(device.Properties);
}

// Moves a default to another device type while keeping the rest of the old record. An unknown
// model changes nothing.
void TDeviceDefaultMgr::ChangeDefaultDeviceType(std::int32_t modelID, std::int32_t tavIndex) {
    const TDeviceObj* old = FindDefault(modelID);
    if (old == nullptr) return;
    auto fresh = old->NewOfSameKind();
    fresh->ModelID = modelID;
    fresh->SetTavIndex(tavIndex);
    BuildDefaultProperties(modelID, tavIndex, *fresh);
    // BaseOperation depends on the device type, so the new type's value is read before Assign
    // copies the old record in, and is put back afterwards. The type is set a second time for the
    // same reason. Reading it after Assign could return the old type's value.
    const std::string baseOperation = fresh->Properties.GetValue("BaseOperation");
    fresh->Assign(*old);
    fresh->Properties.SetValue("BaseOperation", baseOperation);
    fresh->SetTavIndex(tavIndex);
    fresh->Modified = true;
    // This frees the record that old points to, so it has to come last.
    ReplaceDefault(modelID, std::move(fresh));
}

void TDeviceDefaultMgr::BuildDefaults() {
    ClearDefaults();
    for (const auto& m : models_.Models()) {
        auto d = m.ModelType < 256 ? NewSensorDefault(m.ModelID, m.DefaultTavIndex)
                                   : NewModuleDefault(m.ModelID, m.DefaultTavIndex);
        // Cleared so that an untouched default produces no row: SaveDefaults writes only records
        // flagged as modified.
        d->Modified = false;
        defaults_[m.ModelID] = std::move(d);
    }
}

void TDeviceDefaultMgr::LoadDefaults() {
    db::Query q(WorkOr(work_),
                "SELECT * FROM \"LoopDeviceDefault.DB\" WHERE CabinetNumber = ?1 AND SlotPosition = ?2 "
                "ORDER BY ModelID");
    db::BindValues(q, {cabinet_, slot_});
    q.Open();
    AddressBanks = models_.Market().market10 ? 2 : 1;
    // With no row for this slot, the defaults are built again after the flag is cleared, because
    // the flag decides how the companion property gets its value. A single stored row is enough to
    // take the other path.
    if (q.IsEmpty()) {
        HasStoredDefaults = false;
        BuildDefaults();
        return;
    }
    // Set before the rows are read, since ChangeDefaultDeviceType builds properties and must do so
    // under this state. Models without a row keep the default built earlier.
    HasStoredDefaults = true;
    for (q.First(); !q.Eof(); q.Next()) {
        const auto modelID = static_cast<std::int32_t>(q.FieldByName("ModelID").AsInteger());
        TDeviceObj* d = FindDefault(modelID);
        if (d == nullptr) continue;
        const auto tav = static_cast<std::int32_t>(q.FieldByName("TavIndex").AsInteger());
        if (tav != d->TavIndex) {
            ChangeDefaultDeviceType(modelID, tav);
            // ChangeDefaultDeviceType has replaced the record, so the earlier pointer is dangling
            // and must be fetched again before the label and properties go in.
            d = FindDefault(modelID);
        }
        d->LabelText = q.FieldByName("DeviceLabel").AsString();
        const db::Field& xml = q.FieldByName("XMLProperty");
        // The stored XML goes in after the type change, so it is applied to the properties of the
        // right type. A null field keeps the built values.
        if (!xml.IsNull()) d->Properties.SetXML(xml.AsString());
        // Marks the record as one that belongs in the table, so the next save writes it again even
        // if nobody edits it.
        d->Modified = true;
    }
}

void TDeviceDefaultMgr::SaveDefaults() {
    const std::string work = WorkOr(work_);
    // The IDs already in the table decide between UPDATE and INSERT for each modified default.
    // Rows of models that have no default here are neither changed nor deleted.
    std::set<std::int32_t> stored;
    {
        db::Query q(
            work,
            "SELECT ModelID FROM \"LoopDeviceDefault.DB\" WHERE CabinetNumber = ?1 AND SlotPosition = ?2");
        db::BindValues(q, {cabinet_, slot_});
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) stored.insert(static_cast<std::int32_t>(q.Fields(0).AsInteger()));
    }
    std::vector<std::pair<std::int32_t, TDeviceObj*>> updates, inserts;
    // The raw pointers are borrowed from defaults_, which must not change until both writes below
    // are done.
    for (const auto& [modelID, d] : defaults_)
        if (d->Modified) (stored.count(modelID) ? updates : inserts).emplace_back(modelID, d.get());
    auto write = [&](const char* sql, const std::vector<std::pair<std::int32_t, TDeviceObj*>>& rows) {
        db::Query q(work, sql);
        q.ExecSQLForEach(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            // Value i fills parameter ?i+1, so v[3], the TavIndex, goes to ?4. Both statements
            // below number their parameters alike, which lets this one function serve them; a new
            // column has to get the same number in both.
            const auto& [modelID, d] = rows[i];
            v[0] = cabinet_;
            v[1] = slot_;
            v[2] = modelID;
            v[3] = d->TavIndex;
            v[4] = core::FitProjectText(d->LabelText, 40);
            v[5] = d->Properties.GetXML();
        });
    };
    write(
        "UPDATE \"LoopDeviceDefault.DB\" SET TavIndex = ?4, DeviceLabel = ?5, XMLProperty = ?6 "
        "WHERE CabinetNumber = ?1 AND SlotPosition = ?2 AND ModelID = ?3",
        updates);
    write(
        "INSERT INTO \"LoopDeviceDefault.DB\" (CabinetNumber, SlotPosition, ModelID, TavIndex, "
        "DeviceLabel, XMLProperty) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        inserts);
    // Reached only when both writes return, so an exception leaves the flag as it was. The
    // records' own flags stay set; a later save finds their rows in the table and updates them.
    Modified = false;
}

}  // namespace qor::loopdevices
