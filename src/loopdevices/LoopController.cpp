/*
 * Keeps the devices of one card's loops in memory by address, and carries them between the project
 * tables and the editor. The base controller edits the device maps and answers questions about
 * models and properties through the model manager; the analog controller creates the managers and
 * reads and writes the tables. Loading takes the card's own row first, because it sets the loop
 * count, then builds devices from defaults with the stored values laid over them. Saving runs in
 * one transaction and compares with the stored rows, so unchanged rows are not written. Property
 * questions share one current selection in the property manager, which has to be set before it is
 * read.
 */
#include "loopdevices/LoopController.h"

#include <set>
#include <unordered_map>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/RowMaintenance.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/Query.h"
#include "platform/helper/CodePage.h"

namespace qor::loopdevices {

namespace ofield = core::objectfield;

namespace {

using detail::kVunProtocol;

}  // namespace

// --- the base controller ---

TLoopController::TLoopController(int cabinet, int slot, std::string work, std::string global)
    : cabinet_(cabinet), slot_(slot), work_(std::move(work)), global_(std::move(global)) {}

// The default manager is built on the model manager, so it is released before it, and the devices
// go before both. Member order in the class then does not matter for this teardown.
TLoopController::~TLoopController() {
    devices_[0].clear();
    devices_[1].clear();
    defaults_.reset();
    modelMgr_.reset();
}

// Without a default manager the card counts as one bank. SaveLoopOver multiplies this number by
// the addresses per bank to bound its scan, so a device beyond it would not be visited by a save.
int TLoopController::AddressBanks() const { return defaults_ ? defaults_->AddressBanks : 1; }

// The controller row comes first because LoopCount decides which loops are read. A loop above
// LoopCount is not touched here.
void TLoopController::LoadAll() {
    LoadController();
    for (int loop = 1; loop <= LoopCount; ++loop) LoadLoop(loop);
}

// Needs the default manager, which the derived constructor creates. Modified is cleared only after
// the commit has succeeded, so an exception leaves it as it was.
void TLoopController::SaveAll() {
    // Taken before SaveDefaults runs, so that a failure further on, in SaveLoops or in Commit, can
    // put the flag back.
    const bool defaultsModified = defaults_->Modified;
    try {
        // One change: a failure rolls every table back (a caller's own transaction takes it in). The
        // group tables are not named: only a deleted device or a changed Tav Index reaches them, and the
        // transaction takes in and commits with the rest whatever file it touches.
        core::RowChange change(WorkOr(work_),
                               {"LPC.DB", "LoopDeviceDefault.DB", "LOOPDEVICE.DB", "OBJECT.DB"}, false);
        SaveController();
        defaults_->SaveDefaults();
        SaveLoops();
        change.Commit();
    } catch (...) {
        // Nothing was written; what the user changed is still to be saved.
        defaults_->Modified = defaultsModified;
        // Passed on so that the caller learns of the failure; the change object has already left
        // its scope uncommitted by the time the handler runs.
        throw;
    }
    Modified = false;
}

// The plain form saves loop by loop. The analog controller replaces it to share one read of the
// card between its loops.
void TLoopController::SaveLoops() {
    for (int loop = 1; loop <= LoopCount; ++loop) SaveLoop(loop);
}

int TLoopController::GetDeviceCount(int loop) const { return static_cast<int>(Devices(loop).size()); }

// The index is a position in the container's own order, so it holds only until a device is added,
// moved or deleted. An index out of range gives 0, the answer for no device.
int TLoopController::GetDeviceAddress(int loop, int index) const {
    const auto& list = Devices(loop);
    if (index < 0 || index >= static_cast<int>(list.size())) return 0;
    auto it = list.begin();
    std::advance(it, index);
    return it->first;
}

void TLoopController::ClearLoop(int loop) { MutableDevices(loop).clear(); }

// The lookup the other methods build on: a loop other than 1 or 2, or a free address, gives null.
// The map keeps ownership, so the pointer must not be kept across a delete or a type change. Edits
// made through it do not set Modified by themselves.
TDeviceObj* TLoopController::FindDevice(int loop, int address) const {
    if (loop != 1 && loop != 2) return nullptr;
    const auto& list = Devices(loop);
    auto it = list.find(address);
    return it == list.end() ? nullptr : it->second.get();
}

// A result of 0 covers a free address as well as a device whose stored model is 0; use FindDevice
// where the difference matters. The two getters below answer the same way.
std::int32_t TLoopController::GetModelID(int loop, int address) const {
    const auto* d = FindDevice(loop, address);
    return d ? d->ModelID : 0;
}
std::int32_t TLoopController::GetTavIndex(int loop, int address) const {
    const auto* d = FindDevice(loop, address);
    return d ? d->TavIndex : 0;
}
std::int32_t TLoopController::GetCCUIndex(int loop, int address) const {
    const auto* d = FindDevice(loop, address);
    return d ? d->CCUIndex : 0;
}
std::string TLoopController::GetDeviceLabel(int loop, int address) const {
    const auto* d = FindDevice(loop, address);
    return d ? d->LabelText : std::string();
}

void TLoopController::SetDeviceLabel(int loop, int address, const std::string& label) {
    if (auto* d = FindDevice(loop, address)) d->LabelText = label;
    Modified = true;
}

std::string TLoopController::GetModelName(int loop, int address) const {
    const auto* d = FindDevice(loop, address);
    return d ? modelMgr_->GetModelName(d->ModelID) : std::string();
}

// The type name is looked up by model and Tav Index together, so both are taken from the same
// device.
std::string TLoopController::GetDeviceTypeName(int loop, int address) const {
    const auto* d = FindDevice(loop, address);
    return d ? modelMgr_->DeviceTypeMgr().GetDeviceTypeName(d->ModelID, d->TavIndex) : std::string();
}

std::string TLoopController::GetDeviceProperty(int loop, int address, const std::string& name) const {
    const auto* d = FindDevice(loop, address);
    return d ? d->Properties.GetValue(name) : std::string();
}

void TLoopController::SetDeviceProperty(int loop, int address, const std::string& name,
                                        const std::string& value) {
    if (auto* d = FindDevice(loop, address)) d->Properties.SetValue(name, value);
}

// Points the shared property manager at the device's model and type, which the property getters
// below rely on. For a free address the earlier selection stays in place, so a caller must test
// the result before asking the manager anything, or it would get another device's answer.
TDeviceObj* TLoopController::Select(int loop, int address) {
    TDeviceObj* d = FindDevice(loop, address);
    if (d == nullptr) return nullptr;
    auto& props = modelMgr_->PropertyMgr();
    props.CurrentModelID = d->ModelID;
    props.CurrentTavIndex = d->TavIndex;
    return d;
}

int TLoopController::GetPropertyCount(int loop, int address) {
    return Select(loop, address) ? modelMgr_->PropertyMgr().GetPropertyCount() : 0;
}

std::int32_t TLoopController::GetPropertyID(int loop, int address, int propertyIndex) {
    return Select(loop, address) ? modelMgr_->PropertyMgr().GetPropertyID(propertyIndex) : 0;
}

std::string TLoopController::GetPropertyDescription(int loop, int address, int propertyIndex) {
    return Select(loop, address) ? modelMgr_->PropertyMgr().GetDescription(propertyIndex) : std::string();
}

// Turns a property ID into the field name it has for this device's model and type. SaveLoopOver
// and IsSensorFlagPropertyOn use it and treat an empty name as the property not being there.
std::string TLoopController::GetPropertyFieldName(int loop, int address, std::int32_t propertyID) {
    return Select(loop, address) ? modelMgr_->PropertyMgr().GetFieldNameByID(propertyID) : std::string();
}

// Goes from the property index to its value list, then from the device's stored integer to the
// text for that value.
std::string TLoopController::GetPropertyValueText(int loop, int address, int propertyIndex) {
    TDeviceObj* d = Select(loop, address);
    if (d == nullptr) return {};
    auto& props = modelMgr_->PropertyMgr();
    auto& lists = props.ListMgr();
    // The list must be made current before the description is asked for, since GetValueDescription
    // is given only the value and not the list.
    lists.CurrentListID = props.GetPropertyListID(propertyIndex);
    return lists.GetValueDescription(d->IntProperty(props.GetFieldName(propertyIndex)));
}

// Same path as above, but both the list and the field name are found by property ID, for callers
// that do not know the property's position.
std::string TLoopController::GetPropertyValueTextByID(int loop, int address, std::int32_t propertyID) {
    TDeviceObj* d = Select(loop, address);
    if (d == nullptr) return {};
    auto& props = modelMgr_->PropertyMgr();
    auto& lists = props.ListMgr();
    lists.CurrentListID = props.GetPropertyListIDByID(propertyID);
    return lists.GetValueDescription(d->IntProperty(props.GetFieldNameByID(propertyID)));
}

std::vector<std::string> TLoopController::PropertyDescriptions() {
    return modelMgr_->PropertyMgr().SetMgr().Descriptions();
}

std::vector<std::string> TLoopController::PropertyValueTexts() {
    return modelMgr_->PropertyMgr().ListMgr().ValueDescriptions();
}

// True only for a sensor model that has the property and holds exactly 1 in it; a free address, a
// module or a model without the field gives false. As a side effect the device becomes the current
// selection.
bool TLoopController::IsSensorFlagPropertyOn(int loop, int address) {
    TDeviceObj* d = FindDevice(loop, address);
    if (d == nullptr || !modelMgr_->IsSensorModel(d->ModelID)) return false;
    const std::string field = GetPropertyFieldName(loop, address, SensorFlagPropertyID());
    return !field.empty() && d->IntProperty(field) == 1;
}

// Places copies of the default device on consecutive addresses, replacing what is there: address
// 10 with count 3 fills 10, 11 and 12. Nothing happens when the model and type have no default.
void TLoopController::AddDevicesFromDefault(int loop, int address, int count, std::int32_t modelID,
                                            std::int32_t tavIndex) {
    std::unique_ptr<TDeviceObj> templ = defaults_->GetDefaultCopy(modelID, tavIndex);
    if (!templ) return;
    for (int c = 0; c < count; ++c) {
        if (address + c > 3000) {
            // A key + 2000 names the second-bank companion of a device, which is an isolator.
            address -= kBankOffset;
            // Both changes outlast this pass: the devices that follow count on from the lowered
            // address and are of the isolator kind too.
            templ->SetTavIndex(core::objectkind::kIsolator);
        }
        // Ends the whole run at the loop's last key, so fewer than count devices may be placed.
        if (address + c > LastKey(loop)) break;
        DeleteDevice(loop, address + c);
        // A new object for each address, because the map owns its devices one by one and the
        // template is needed again on the next pass.
        auto device = templ->NewOfSameKind();
        for (int i = 0; i < templ->Properties.PropertyCount(); ++i) {
            // The property list is declared on the new device before Assign copies the values. A
            // property whose type text is empty is declared as 'I'.
            const std::string type = templ->Properties.PropertyType(i);
            device->Properties.AddProperty(templ->Properties.PropertyName(i), type.empty() ? 'I' : type[0]);
        }
        device->Assign(*templ);
        MutableDevices(loop)[address + c] = std::move(device);
    }
}

// Removes the device from memory only. Its table rows go at the next save, when SaveLoopOver finds
// the key empty and the stored row still there. A free address changes nothing, Modified included.
void TLoopController::DeleteDevice(int loop, int address) {
    if (loop != 1 && loop != 2) return;
    auto& list = MutableDevices(loop);
    auto it = list.find(address);
    if (it == list.end()) return;
    Modified = true;
    list.erase(it);
}

void TLoopController::DeleteAllDevices(int loop) {
    if (loop != 1 && loop != 2) return;
    auto& list = MutableDevices(loop);
    if (!list.empty()) Modified = true;
    list.clear();
}

// Moving onto an occupied address exchanges the two devices, so neither is lost: from 5 to an
// occupied 9, the device of 9 ends up at 5. The address is held by the map key, so label and
// properties travel with the device.
void TLoopController::MoveDevice(int loop, int fromAddress, int toAddress) {
    if ((loop != 1 && loop != 2) || fromAddress == toAddress) return;
    auto& list = MutableDevices(loop);
    auto from = list.find(fromAddress);
    if (from == list.end()) return;
    auto to = list.find(toAddress);
    if (to != list.end()) {
        std::swap(from->second, to->second);
        return;
    }
    list[toAddress] = std::move(from->second);
    list.erase(fromAddress);
    Modified = true;
}

// Replaces a device only where one already stands and hands the previous one back to the caller.
// With a bad loop or a free address the passed device itself comes back, so ownership is never
// dropped here.
std::unique_ptr<TDeviceObj> TLoopController::PutDevice(int loop, int address,
                                                       std::unique_ptr<TDeviceObj> device) {
    if (loop != 1 && loop != 2) return device;
    auto& list = MutableDevices(loop);
    auto it = list.find(address);
    if (it == list.end()) return device;
    std::swap(it->second, device);
    return device;
}

// Builds a device of the new type, takes over the old one's values and puts it in the old one's
// place. The old device is destroyed when PutDevice's result is discarded, so pointers to it from
// FindDevice end here.
void TLoopController::ChangeDeviceType(int loop, int address, std::int32_t modelID, std::int32_t tavIndex) {
    TDeviceObj* d = FindDevice(loop, address);
    if (d == nullptr) return;
    // BaseType is kept from the old device and BaseOperation from the new type's default. Both are
    // read before Assign and written after it, so the outcome does not depend on what Assign
    // copies.
    const std::string baseType = d->Properties.GetValue("BaseType");
    auto n = defaults_->NewDefaultFor(modelID, tavIndex);
    const std::string baseOperation = n->Properties.GetValue("BaseOperation");
    n->Assign(*d);
    n->Properties.SetValue("BaseType", baseType);
    n->Properties.SetValue("BaseOperation", baseOperation);
    // Set after Assign so that the requested type stands, whatever index the old device had.
    n->SetTavIndex(tavIndex);
    PutDevice(loop, address, std::move(n));
}

// Goes through the catalogue twice, sensors first. A model with device number 1 opens a root node,
// and the others hang below the latest root of the same tree, so the result depends on catalogue
// order. A variant met before any root is left out.
ModelTrees TLoopController::FillModelTrees() const {
    ModelTrees trees;
    const auto& models = modelMgr_->Models();
    for (bool sensors : {true, false}) {
        auto& tree = sensors ? trees.sensors : trees.modules;
        for (std::size_t i = 0; i < models.size(); ++i) {
            const TModelObj& m = models[i];
            // Model types below 256 are sensors: 255 goes to the sensor tree, 256 to the module
            // tree.
            if ((m.ModelType < 256) != sensors) continue;
            auto node = [&m](std::string caption, int image, int selected) {
                return ModelTreeNode{std::move(caption),        image, selected, m.Model,
                                     std::to_string(m.ModelID), {}};
            };
            if (m.DeviceNumber == 1) {
                tree.push_back(node(m.Model, sensors ? 1 : 0, sensors ? 4 : 3));
                // A root followed by a variant is repeated as its own first child, so it can be
                // picked beside the variants. Device numbers 1, 2, 3, 1 of one kind give a root
                // with three children and then a root with none.
                if (i + 1 < models.size() && models[i + 1].DeviceNumber == 2)
                    tree.back().children.push_back(node(m.ShortDescription, 2, 5));
            } else if (!tree.empty()) {
                tree.back().children.push_back(node(m.ShortDescription, 2, 5));
            }
        }
    }
    return trees;
}

void TLoopController::GetModelList(TChoiceList& list) const { modelMgr_->GetModelList(list); }

void TLoopController::GetDefaultDeviceTypeChoices(std::int32_t modelID, TChoiceList& list, int& itemIndex) {
    modelMgr_->DeviceTypeMgr().GetDefaultDeviceTypeChoices(modelID, list, itemIndex);
}

void TLoopController::GetPropertyValueChoices(int loop, int address, int propertyIndex, TChoiceList& list,
                                              int& itemIndex) {
    // Looking up the ID also selects the device, so the manager is already set to its model and
    // type when it fills the choices.
    const std::int32_t id = GetPropertyID(loop, address, propertyIndex);
    modelMgr_->PropertyMgr().GetValueChoices(loop, address, itemIndex, list, id);
}

// Collects the choices in a list of their own, then appends them to items with sensors before
// modules. Names not found in the catalogue are dropped, and the attached objects are taken out of
// the first list as they move.
void TLoopController::GetModelChoices(int loop, int address, TChoiceList& items, int& itemIndex) {
    TChoiceList byName(true);
    int index = -1;
    modelMgr_->GetModelChoiceRecords(loop, address, index, byName);
    // The current choice is remembered by its text, because its position changes when the names
    // are regrouped. It is looked up again at the end, and -1 means no current choice.
    const std::string current = index >= 0 ? byName.Text(index) : std::string();
    // The kind of a name is that of its first catalogue model.
    std::unordered_map<std::string, bool> firstIsSensor;
    // emplace keeps the entry already there, so a later model of the same name cannot change the
    // kind.
    for (const auto& m : modelMgr_->Models()) firstIsSensor.emplace(m.Model, m.ModelType < 256);
    for (bool sensors : {true, false})
        for (int i = 0; i < byName.Count(); ++i) {
            auto it = firstIsSensor.find(byName.Text(i));
            if (it != firstIsSensor.end() && it->second == sensors)
                items.Add(byName.Text(i), byName.TakeObject(i));
        }
    itemIndex = current.empty() ? -1 : items.IndexOf(current);
}

void TLoopController::GetDeviceTypeChoices(int loop, int address, TChoiceList& list, int& itemIndex) {
    modelMgr_->DeviceTypeMgr().GetDeviceTypeChoices(loop, address, itemIndex, list);
}

// --- the analog loop family ---

TVunLoopController::TVunLoopController(int cabinet, int slot, std::string work, std::string global)
    : TVunLoopController(cabinet, slot, std::move(work), std::move(global), MarketSettings::FromProject()) {}

TVunLoopController::TVunLoopController(int cabinet, int slot, std::string work, std::string global,
                                       MarketSettings market)
    : TLoopController(cabinet, slot, std::move(work), std::move(global)) {
    Protocol = kVunProtocol;
    // The members are used here because the parameters were moved from in the initialiser list.
    // The model manager has to exist, with its protocol set, before the default manager is built
    // on it.
    modelMgr_ = std::make_unique<TVunModelMgr>(work_, global_, market);
    modelMgr_->SetProtocol(kVunProtocol);
    modelMgr_->SetEditTarget(this);
    defaults_ = std::make_unique<TDeviceDefaultMgr>(cabinet_, slot_, *modelMgr_, work_, global_);
}

void TVunLoopController::LoadController() {
    db::Query q(
        WorkOr(work_),
        "SELECT \"Loop1 Class\", \"Loop2 Mapping\", \"Loop2Balanced\", \"Dual Loop Flag\", XMLProperty "
        "FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
    q.SetParam(1, cabinet_);
    q.SetParam(2, slot_);
    q.Open();
    // Without a row for the card the fields keep the values they had, LoopCount included.
    if (q.IsEmpty()) return;
    q.First();
    // Anything other than "A" reads as class B, an empty field included.
    Class = q.Fields(0).AsString() == "A" ? LoopClass::A : LoopClass::B;
    Loop2Mapping = q.Fields(1).AsBoolean();
    Loop2Balanced = q.Fields(2).AsBoolean();
    core::TDeviceXMLAgent bag;
    bag.RootName = "CONTROLLER";
    bag.AddProperty("STYLE", 'I');
    bag.SetXML(q.Fields(4).AsString());
    Style = std::stoi(bag.GetValue("STYLE"));
    LoopCount = q.Fields(3).AsBoolean() ? 2 : 1;
}

// Asks for the whole loop range at once, so a dual card needs one pass over its device rows
// instead of one for each loop.
void TVunLoopController::LoadAll() {
    LoadController();
    LoadLoops(1, LoopCount);
}

void TVunLoopController::LoadLoop(int loop) { LoadLoops(loop, loop); }

// The loops are emptied first, so a reload drops devices that no longer have a row. Labels are
// read ahead into a map, which saves a query per device.
void TVunLoopController::LoadLoops(int firstLoop, int lastLoop) {
    for (int loop = firstLoop; loop <= lastLoop; ++loop) ClearLoop(loop);
    if (firstLoop > lastLoop) return;
    const std::string work = WorkOr(work_);
    std::unordered_map<int, std::string> labels;
    {
        db::Query q(work, "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                              " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                              ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = 'L'");
        q.SetParam(1, cabinet_);
        q.SetParam(2, slot_);
        q.OpenForEachRow([&](const db::Query::RowReader& row) {
            // The first OBJECT row of an address gives the label; later ones are ignored.
            labels.emplace(static_cast<int>(row.AsInteger(0)), std::string(row.AsText(1)));
        });
    }
    // Both loops of a dual card come from one pass over the card's rows.
    db::Query q(work,
                "SELECT DeviceAddress, ModelID, TavIndex, CCUIndex, PersonalityCode, XMLProperty, LoopNumber "
                "FROM \"LOOPDEVICE.DB\" WHERE CabinetNumber = ?1 AND SlotPosition = ?2 AND LoopNumber >= ?3 "
                "AND LoopNumber <= ?4 ORDER BY DeviceAddress");
    q.SetParam(1, cabinet_);
    q.SetParam(2, slot_);
    q.SetParam(3, firstLoop);
    q.SetParam(4, lastLoop);
    // Read as the statement steps: a card is hundreds of rows, each opened at every editor start.
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        const int loop = static_cast<int>(row.AsInteger(6));
        const int stored = static_cast<int>(row.AsInteger(0));
        // The stored address and the map key are different numberings. The device is filed under
        // the key, while its label is found under the stored address.
        const int key = KeyOfStored(stored);
        const auto modelID = static_cast<std::int32_t>(row.AsInteger(1));
        const auto tav = static_cast<std::int32_t>(row.AsInteger(2));
        // The default for the model and type supplies the object, and the row's values are then
        // set over it.
        auto device = defaults_->NewDefaultFor(modelID, tav);
        device->ModelID = modelID;
        device->SetTavIndex(tav);
        device->CCUIndex = static_cast<std::int32_t>(row.AsInteger(3));
        device->Properties.SetXML(row.AsText(5));
        device->PersonalityCode = static_cast<std::int32_t>(row.AsInteger(4));
        auto label = labels.find(stored);
        if (label != labels.end()) device->LabelText = label->second;
        // Should two rows lead to the same key, the later one replaces the earlier.
        MutableDevices(loop)[key] = std::move(device);
    });
}

void TVunLoopController::SaveController() {
    core::TDeviceXMLAgent bag;
    bag.RootName = "CONTROLLER";
    bag.AddProperty("STYLE", 'I');
    bag.SetValue("STYLE", std::to_string(Style));
    const std::string xml = bag.GetXML();
    // One class serves both loops: the statements below compare and write it in Loop1 Class and
    // Loop2 Class alike.
    const char* cls = Class == LoopClass::A ? "A" : "B";
    // A card's row that already holds what would be written is left alone: the save then commits in
    // the files the user changed only, and each more file is several more waits on the disk.
    auto bind = [&](db::Query& q) {
        q.SetParam(1, cabinet_);
        q.SetParam(2, slot_);
        q.SetParam(3, cls);
        q.SetParam(4, Loop2Mapping);
        q.SetParam(5, Loop2Balanced);
        q.SetParam(6, xml);
    };
    // IS treats NULL as an ordinary value and yields 1 or 0, so the sum counts the rows that
    // already match. With two rows of which one matches, the sum is 1 against a count of 2, and
    // the update runs.
    db::Query find(WorkOr(work_),
                   "SELECT COUNT(*), SUM(\"Loop1 Class\" IS ?3 AND \"Loop2 Class\" IS ?3 AND "
                   "\"Loop2 Mapping\" IS ?4 AND \"Loop2Balanced\" IS ?5 AND XMLProperty IS ?6) "
                   "FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
    bind(find);
    find.Open();
    const std::int64_t rows = find.Fields(0).AsInteger();
    // The count is tested first because SUM over no rows is NULL. A card without a row is not
    // given one here.
    if (rows == 0 || find.Fields(1).AsInteger() == rows) return;
    db::Query update(
        WorkOr(work_),
        "UPDATE \"LPC.DB\" SET \"Loop1 Class\" = ?3, \"Loop2 Class\" = ?3, \"Loop2 Mapping\" = ?4, "
        "\"Loop2Balanced\" = ?5, XMLProperty = ?6 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
    bind(update);
    update.ExecSQL();
}

// What the card's rows hold now: a row that already holds what the save would write is left alone (a
// full card is hundreds of rows, and a save usually follows a few changes). A value that is NULL, or an
// address with more than one row, is always written.
struct TVunLoopController::StoredCard {
    struct Device {
        // False means the row exists but has to be written again; the values below are then not to
        // be relied on.
        bool comparable = true;
        std::int64_t loop = 0, model = 0, tav = 0, ccu = 0, personality = 0;
        std::string xml;
    };
    struct Object {
        bool comparable = true;
        // Unlike the other values, this one is filled even when the row is not comparable, because
        // the group memberships depend on it.
        std::int64_t tav = 0, ccu = 0;
        std::string label;
    };
    std::unordered_map<int, Device> devices;  // LOOPDEVICE rows of the card by address
    std::unordered_map<int, Object> objects;  // OBJECT rows with flag L by address
};

// Reads the rows of the whole card, whatever their loop, so that a device stored under another
// loop number is still found by its address and updated.
TVunLoopController::StoredCard TVunLoopController::ReadStoredCard() const {
    const std::string work = WorkOr(work_);
    StoredCard card;
    {
        db::Query q(
            work,
            "SELECT DeviceAddress, LoopNumber, ModelID, TavIndex, CCUIndex, PersonalityCode, XMLProperty "
            "FROM \"LOOPDEVICE.DB\" WHERE CabinetNumber = ?1 AND SlotPosition = ?2");
        q.SetParam(1, cabinet_);
        q.SetParam(2, slot_);
        q.OpenForEachRow([&](const db::Query::RowReader& r) {
            // A number held as text is compared as what it reads as only where the engine stored a number
            // (which is never NULL).
            const auto loop = r.Integer(1), model = r.Integer(2), tav = r.Integer(3), ccu = r.Integer(4),
                       personality = r.Integer(5);
            const bool comparable = loop && model && tav && ccu && personality && !r.IsNull(6);
            auto [it, added] = card.devices.try_emplace(static_cast<int>(r.AsInteger(0)));
            StoredCard::Device& row = it->second;
            // A second row for an address finds the entry already made, so added is false and the
            // address stops being comparable, even if the first row was complete.
            row.comparable = added && comparable;
            if (!row.comparable) return;
            row.loop = *loop;
            row.model = *model;
            row.tav = *tav;
            row.ccu = *ccu;
            row.personality = *personality;
            row.xml = r.AsText(6);
        });
    }
    {
        db::Query q(work, "SELECT " + ofield::kDeviceAddress + ", " + ofield::kTavIndex + ", " +
                              ofield::kCcuIndex + ", " + ofield::kLabelText + ", " + ofield::kLabelEdit +
                              ", " + ofield::kTextEdited + ", " + ofield::kIsSelectedFlag +
                              " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                              ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = 'L'");
        q.SetParam(1, cabinet_);
        q.SetParam(2, slot_);
        q.OpenForEachRow([&](const db::Query::RowReader& r) {
            const auto tav = r.Integer(1), ccu = r.Integer(2), labelEdit = r.Integer(4),
                       textEdited = r.Integer(5), selected = r.Integer(6);
            // The three flags are not kept in StoredCard, so they are checked here against the
            // values a save writes: 1, 0 and 0. A row with any other value counts as changed.
            const bool comparable = tav && ccu && labelEdit && textEdited && selected && !r.IsNull(3) &&
                                    *labelEdit == 1 && *textEdited == 0 && *selected == 0;
            auto [it, added] = card.objects.try_emplace(static_cast<int>(r.AsInteger(0)));
            StoredCard::Object& row = it->second;
            // The Tav Index decides the group memberships below whatever else the row holds.
            if (added) row.tav = tav ? *tav : r.AsInteger(1);
            row.comparable = added && comparable;
            if (!row.comparable) return;
            row.ccu = *ccu;
            row.label = r.AsText(3);
        });
    }
    return card;
}

void TVunLoopController::SaveLoop(int loop) {
    StoredCard card = ReadStoredCard();
    SaveLoopOver(loop, card);
}

// The loops of one card write disjoint addresses (each loop's keys and their second bank), so one read
// of the card serves them all: what a loop writes or deletes is noted in `card` as it goes.
void TVunLoopController::SaveLoops() {
    StoredCard card = ReadStoredCard();
    for (int loop = 1; loop <= LoopCount; ++loop) SaveLoopOver(loop, card);
}

// Works in two stages: the scan deletes rows of empty keys, updates groups and gathers the rows
// that differ, then the gathered rows are written. It is meant to run inside the transaction
// SaveAll opens.
void TVunLoopController::SaveLoopOver(int loop, StoredCard& card) {
    const std::string work = WorkOr(work_);
    auto& stored = card.devices;
    const auto& objects = card.objects;
    db::Query updateDevice(work,
                           "UPDATE \"LOOPDEVICE.DB\" SET LoopNumber = ?4, ModelID = ?5, TavIndex = ?6, "
                           "CCUIndex = ?7, XMLProperty = ?8, PersonalityCode = ?9 "
                           "WHERE CabinetNumber = ?1 AND SlotPosition = ?2 AND DeviceAddress = ?3");
    db::Query insertDevice(work,
                           "INSERT INTO \"LOOPDEVICE.DB\" (CabinetNumber, SlotPosition, DeviceAddress, "
                           "LoopNumber, ModelID, TavIndex, CCUIndex, XMLProperty, PersonalityCode) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    core::ObjectRowWriter objectRows(work, db::Session::Default());

    // The rows are gathered first and written four statements at a time (each prepared once for the
    // card): a full card is hundreds of rows. Deletions and group changes touch only rows no gathered
    // write addresses, so running them as met keeps the order of effects.
    struct DeviceRow {
        int address;
        // Borrowed from the device map, so the map must not change until the last write below.
        const TDeviceObj* device;
        std::string xml;
        std::int32_t personality;
    };
    std::vector<std::size_t> objectUpdates, objectInserts;  // indexes into `rows`
    std::vector<DeviceRow> rows;
    // Both run parallel to rows, so each gathered row must push one entry to each. deviceStored
    // chooses update or insert, writeDevice says whether the device row needs writing at all.
    std::vector<bool> deviceStored, writeDevice;
    const int last = kAddressesPerBank * AddressBanks();
    rows.reserve(static_cast<std::size_t>(last));
    for (int n = 1; n <= last; ++n) {
        const int key = DeviceKey(loop, n);
        TDeviceObj* d = FindDevice(loop, key);
        if (d == nullptr) {
            // A deleted or moved device leaves with its object and group rows.
            for (int address : {key, key + kBankOffset})
                if (stored.erase(address) > 0) core::DeleteLoopDeviceRows(cabinet_, slot_, address, -1, "L");
            continue;
        }
        const std::string flagField = GetPropertyFieldName(loop, key, SensorFlagPropertyID());
        // With the flag at 0 its companion property is reset as well. This comes before the XML is
        // built, so the reset reaches both the comparison and the stored text; the device in
        // memory changes too.
        if (d->IntProperty(flagField) == 0) {
            const std::string companion = GetPropertyFieldName(loop, key, SensorFlagCompanionPropertyID());
            if (!companion.empty()) d->Properties.SetValue(companion, "0");
        }
        const int address = StoredAddress(key);
        // Only a positive code is copied into the properties. The column value is then read back
        // from the property, so XML and column agree.
        if (d->PersonalityCode > 0) {
            d->Properties.AddProperty("PersonalityCode", 'I');
            d->Properties.SetValue("PersonalityCode", std::to_string(d->PersonalityCode));
        }
        DeviceRow r{address, d, d->Properties.GetXML(), d->IntProperty("PersonalityCode")};
        auto device = stored.find(address);
        const bool deviceHeld = device != stored.end() && device->second.comparable &&
                                device->second.loop == loop && device->second.model == d->ModelID &&
                                device->second.tav == d->TavIndex && device->second.ccu == d->CCUIndex &&
                                device->second.personality == r.personality && device->second.xml == r.xml;
        auto object = objects.find(address);
        // The label is compared in the fitted form that would be written. Comparing the raw text
        // would make a label that fitting changes look different at each save.
        const bool objectHeld = object != objects.end() && object->second.comparable &&
                                object->second.tav == d->TavIndex && object->second.ccu == d->CCUIndex &&
                                object->second.label == core::FitProjectText(d->LabelText, 40);
        // Done even if the device row itself is unchanged, since the memberships follow the Tav
        // Index of the OBJECT row. A device without such a row has nothing to move.
        if (object != objects.end() && object->second.tav != d->TavIndex)
            core::UpdateDeviceGroupMemberships(cabinet_, slot_, address, "L", d->TavIndex);
        if (deviceHeld && objectHeld) continue;
        const std::size_t row = rows.size();
        rows.push_back(std::move(r));
        if (!deviceHeld) {
            deviceStored.push_back(device != stored.end());
            // Notes that the address now has a row, so a later look at the card would update
            // instead of inserting again. try_emplace leaves an existing entry as it was read.
            StoredCard::Device written;
            written.comparable = false;
            stored.try_emplace(address, std::move(written));
        } else {
            // The device row is already right and only the OBJECT row needs work; the entry just
            // keeps the vectors in step.
            deviceStored.push_back(true);
        }
        writeDevice.push_back(!deviceHeld);
        if (object == objects.end())
            objectInserts.push_back(row);
        else if (!objectHeld)
            objectUpdates.push_back(row);
    }

    // Called once for updates and once for inserts; both statements number their parameters alike,
    // so v[0] to v[8] fill ?1 to ?9 in either. If row 0 is new, row 1 changed and row 2 is here
    // only for its OBJECT row, the update takes 1, the insert takes 0, and 2 is in neither.
    auto writeDevices = [&](db::Query& q, bool existing) {
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (writeDevice[i] && deviceStored[i] == existing) which.push_back(i);
        q.ExecSQLForEach(which.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            const DeviceRow& r = rows[which[i]];
            v[0] = cabinet_;
            v[1] = slot_;
            v[2] = r.address;
            v[3] = loop;
            v[4] = r.device->ModelID;
            v[5] = r.device->TavIndex;
            v[6] = r.device->CCUIndex;
            v[7] = r.xml;
            v[8] = r.personality;
        });
    };
    writeDevices(updateDevice, true);
    writeDevices(insertDevice, false);
    for (std::size_t i : objectUpdates) {
        const DeviceRow& r = rows[i];
        // The flags written are the ones ReadStoredCard requires, so the next save can find this
        // row unchanged.
        objectRows.Change({.cabinet = cabinet_, .slot = slot_, .address = r.address, .functionFlag = "L"},
                          {.ccuIndex = db::Value(r.device->CCUIndex),
                           .tavIndex = r.device->TavIndex,
                           .label = core::FitProjectText(r.device->LabelText, 40),
                           .labelEdit = true,
                           .textEdited = 0,
                           .selected = false});
    }
    std::vector<core::NewObjectRow> newObjects;
    newObjects.reserve(objectInserts.size());
    for (std::size_t i : objectInserts) {
        const DeviceRow& r = rows[i];
        newObjects.emplace_back(cabinet_, slot_, r.address, r.device->CCUIndex, r.device->TavIndex,
                                core::FitProjectText(r.device->LabelText, 40));
    }
    objectRows.InsertAll(newObjects);
}

// --- sounder bases ---

bool TSounderBaseInquiry::IsSounderBase(int cabinet, int slot, int deviceAddress) const {
    // Reads the saved table and not a controller's device map, so edits held only in memory do not
    // show. The address is the stored one, not a map key. A database or parsing error derived from
    // std::exception gives false, the same answer as a missing row.
    try {
        db::Query q(WorkOr(WorkDatabaseName),
                    "SELECT XMLProperty FROM \"LOOPDEVICE.DB\" WHERE CabinetNumber = ?1 "
                    "AND SlotPosition = ?2 AND DeviceAddress = ?3");
        q.SetParam(1, cabinet);
        q.SetParam(2, slot);
        q.SetParam(3, deviceAddress);
        q.Open();
        if (q.IsEmpty()) return false;
        q.First();
        TSensorObj sensor;
        // BaseType is declared as an integer property before the XML is read, as the loaders do
        // with theirs; the value 1 is the one that counts as a sounder base.
        sensor.Properties.AddProperty("BaseType", 'I');
        sensor.Properties.SetXML(q.Fields(0).AsString());
        return sensor.IntProperty("BaseType") == 1;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace qor::loopdevices
