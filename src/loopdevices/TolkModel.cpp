// The model of the analog addressable loop controllers.
#include "loopdevices/TolkModel.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/DeviceTypeDefinitions.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace mfield = loopdevices::modulefield;
namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

// What saving positions writes: the point tables, their objects and, for a position given up, every
// group and active-point row of its address.
const std::vector<std::string> kPositionTables{"MODULE.DB",   "SENSOR.DB",      "OBJECT.DB",   "CHECKDEV.DB",
                                               "GUARDDEV.DB", "LOGICDEV.DB",    "MATRXDEV.DB", "ACTSENS.DB",
                                               "ACTMOD.DB",   "InterLockGps.DB"};
// Database name for the catalogue queries: models, model definitions, device types and property
// lists are read under it. Card, position and object rows go through kWorkDatabase, and LOOPDEFS
// through the database its TLoopDefControl was given.
constexpr const char* kGlobal = "TAV_GLOBAL";

using detail::FieldInt;

// The first letter of a one-letter option column, "N" when it is empty.
char FirstLetterOrN(const std::string& text) { return text.empty() ? 'N' : text[0]; }

bool InList(std::int32_t v, std::initializer_list<std::int32_t> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// --- positions ---

void TTolk_Base::SetTavIndex(std::int32_t tavIndex) {
    // Both fields change together, so a caller that wants a different CCU index has to assign it
    // after this call, as ReadModules and ReadSensors do with the stored one. Without loaded
    // device type definitions the CCU index becomes 0.
    TavIndex = tavIndex;
    CCUIndex = core::DeviceTypeDefinitionsExist() ? core::DeviceTypeDefinitions().GetCCUIndex(tavIndex) : 0;
}

// Any dialog result other than No counts as consent, so the caller's "zero the other values"
// branch also runs for a result that is neither Yes nor No.
bool TTolk_Sensor::ConfirmZeroing(const std::string& chosen, const std::string& other) {
    return ui::Prompt().MessageDlg("Selecting a " + chosen + " value requires that there be no " + other +
                                       " values!\r\nDo you want to zero the " + other +
                                       " values and continue?",
                                   ui::MsgKind::Confirmation, ui::MsgButton::YesNo) != ui::ModalResult::No;
}

// Called after a value has changed; `field` names the one that did: 0 and 1 the sensitivities, 2
// and 3 the alarm verifications, 4 and 5 the pre-alarms. It keeps two rules: a pre-alarm is not
// above its own sensitivity, and pre-alarm and verification values do not coexist, the alternate
// ones included.
void TTolk_Sensor::ResolveConflicts(int field) {
    // Adding the normal and the alternate value means one nonzero value on each side is enough.
    // With AltPreAlarm 2 and AlarmVerification 1 the sums are 2 and 1, which is a conflict even
    // though the two belong to different settings.
    const bool conflict = PreAlarm + AltPreAlarm > 0 && AlarmVerification + AltAlarmVerification > 0;
    auto zeroPreAlarms = [this] { PreAlarm = AltPreAlarm = 0; };
    auto zeroVerifications = [this] { AlarmVerification = AltAlarmVerification = 0; };
    switch (field) {
        case 0:
            // A pre-alarm equal to the sensitivity stays; only a higher one is dropped, and it
            // goes to 0 rather than down to the limit. With Sensitivity 3, PreAlarm 3 is kept and
            // PreAlarm 5 becomes 0.
            if (PreAlarm > Sensitivity) PreAlarm = 0;
            break;
        case 1:
            if (AltPreAlarm > AltSensitivity) AltPreAlarm = 0;
            break;
        case 2:
        case 3:
            // The user has just chosen a verification, so No gives up that new choice: both
            // verifications go to 0 and the pre-alarms stay. With PreAlarm 4 and AlarmVerification
            // 1, Yes leaves 0 and 1, No leaves 4 and 0. Either answer ends the conflict.
            if (conflict)
                ConfirmZeroing("Alarm Verification", "Pre Alarm") ? zeroPreAlarms() : zeroVerifications();
            break;
        case 4:
        case 5:
            // The mirror of the case above: the pre-alarm is the new choice here, so Yes clears
            // the verifications and No clears the pre-alarms.
            if (conflict)
                ConfirmZeroing("Pre Alarm", "Alarm Verification") ? zeroVerifications() : zeroPreAlarms();
            break;
        default:
            break;
    }
}

// --- definitions ---

bool TTolk_DeviceDefinition::DefaultClassA() const { return ClassA == 'A' || ClassA == 'S'; }

// The ClassA letter carries both the starting value and the right to change it. 'A' starts on and
// is fixed, 'S' starts on and may change, 'Z' starts off and may change, 'O' and 'X' start off and
// may change for some device types only. Other letters, including the 'N' put in for an empty
// column, mean off and fixed.
bool TTolk_DeviceDefinition::CanChangeClassA(std::int32_t tavIndex) const {
    switch (ClassA) {
        case 'S':
        case 'Z':
            return true;
        case 'O':
            return InList(tavIndex,
                          {okind::kControlVariant, okind::kStandaloneAlarmOutput, okind::kCommonAlarmOutput,
                           okind::kCommonMonitorOutput, okind::kCommonTroubleOutput, okind::kRelay,
                           okind::kControl, okind::kDrillOutput});
        // 'X' works by exclusion: every device type except the access inputs may change, whereas
        // 'O' above lists the types it admits. A new device type is therefore changeable under 'X'
        // at once, but under 'O' only after it is added to the list.
        case 'X':
            return !okind::IsAccessInput(tavIndex);
        default:
            return false;
    }
}

// 'A' and 'S' start with fast polling on whatever the type is. 'X' makes it depend on the type,
// and only kIon starts with it on; any other letter starts off.
bool TTolk_DeviceDefinition::DefaultFastPolling(std::int32_t tavIndex) const {
    if (FastPoll == 'A' || FastPoll == 'S') return true;
    return FastPoll == 'X' && tavIndex == okind::kIon;
}

// 'A' is missing on purpose from the changeable letters: it starts on and stays on. Under 'X' the
// types that may change are the access inputs, which is a different test from the kIon one that
// decides the starting value.
bool TTolk_DeviceDefinition::CanChangeFastPolling(std::int32_t tavIndex) const {
    if (FastPoll == 'S') return true;
    return FastPoll == 'X' && okind::IsAccessInput(tavIndex);
}

bool TTolk_DeviceDefinition::IsFourState() const { return FourState == 'S'; }

// An output usage of 1 or more turns the flag on, with the relay type as the exception. When the
// device type definitions are not loaded the usage counts as 0, so the result is false for every
// type.
bool TTolk_DeviceDefinition::DefaultStandaloneAlarm(std::int32_t tavIndex) const {
    const std::int32_t usage =
        core::DeviceTypeDefinitionsExist() ? core::DeviceTypeDefinitions().GetOutputUsage(tavIndex) : 0;
    return usage >= 1 && tavIndex != okind::kRelay;
}

// Null until InitTemplate has run for the definition, which happens when loop defaults are
// applied. InitTemplate keeps at most one of the two templates alive, so the order of this test
// does not matter after it. The definition keeps ownership of the returned object.
TTolk_Base* TTolk_DeviceDefinition::Template() const {
    if (ModuleTemplate) return ModuleTemplate.get();
    return SensorTemplate.get();
}

// The result is the kind of personality list, with 0 meaning the module has none. The model only
// matters for relays: a relay on an M500FP falls through to 0, while an access input is answered
// before the model is looked at.
int TolkPersonalityList(std::int32_t tavIndex, std::string_view model) {
    if (okind::IsAccessInput(tavIndex)) return kAccessInputPersonalities;
    if (tavIndex == okind::kRelay && model != "M500FP") return kRelayPersonalities;
    return 0;
}

// Builds a fresh template from the catalogue values and throws away whatever the old one held, so
// pointers to the former template are invalid afterwards. ApplyLoopDef calls it before laying a
// stored row over it. Any ModelType other than 'M' produces a sensor template.
void TTolk_DeviceDefinition::InitTemplate() {
    auto common = [this](TTolk_Base& t) {
        t.DeviceAddress = 0;
        t.Label.clear();
        t.SoftShort = false;
        t.ModelClassID = ModelClassID;
        t.FamilyType = FamilyType;
        t.SetTavIndex(DefaultTavIndex);
        t.Model = Model;
        t.ModelID = ModelID;
        t.Kind = ModelType;
        t.DeviceNumber = DeviceNumber;
        t.PrimaryFlag = Enhanced;
        t.DeviceLink = 0;
        t.WTMDelay = false;
        t.FastPolling = DefaultFastPolling(DefaultTavIndex);
    };
    if (ModelType == 'M') {
        // Dropping the other kind keeps Template() and the `ModuleTemplate` tests in ApplyLoopDef
        // and WriteDefault unambiguous, since they tell the kind by which pointer is set.
        SensorTemplate.reset();
        ModuleTemplate = std::make_unique<TTolk_Module>();
        TTolk_Module& m = *ModuleTemplate;
        common(m);
        m.AlarmVerification = m.AltAlarmVerification = false;
        m.PersonalityCode = 0;
        m.ClassA = DefaultClassA();
        m.StandaloneAlarm = DefaultStandaloneAlarm(DefaultTavIndex);
        m.MaxDeltaCount = m.Delays = 0;
        // The personality the module's default type starts with in the editor: a code its list does not
        // hold would show no personality in the defaults and reach the panel as none.
        const int personalities = TolkPersonalityList(DefaultTavIndex, Model);
        // The starting code has to fit the list chosen for the default type. Access inputs also
        // start with a delta count of 3; relays get their own code and keep 0, and modules without
        // a list keep 0 for both.
        if (personalities == kAccessInputPersonalities) {
            m.PersonalityCode = kAccessInputPersonality;
            m.MaxDeltaCount = 3;
        } else if (personalities == kRelayPersonalities) {
            m.PersonalityCode = kRelayPersonality;
        }
    } else {
        ModuleTemplate.reset();
        SensorTemplate = std::make_unique<TTolk_Sensor>();
        TTolk_Sensor& s = *SensorTemplate;
        common(s);
        s.Base = s.AlarmVerification = s.AltAlarmVerification = 0;
        s.Sensitivity = s.AltSensitivity = DefaultSensitivity;
        s.PreAlarm = s.AltPreAlarm = 0;
    }
}

// An unusable compatibility code makes the core check throw std::invalid_argument. Turning that
// into false leaves out the one model and lets the rest of the catalogue load; other exceptions
// still reach the caller.
bool TTolkModelDefinitionList::IsCompatible(std::int64_t marketKeyMask, std::int64_t marketKey,
                                            std::string_view rowCompat, std::string_view cardCompat) {
    try {
        return core::IsHSCompatible(marketKeyMask, marketKey, rowCompat, cardCompat);
    } catch (const std::invalid_argument& e) {
        log::Warning(std::string("A device model's compatibility code is not usable: ") + e.what());
        return false;
    }
}

// Adds the models of one kind to the end of the list without clearing it, which lets Load put
// modules and sensors into the same list. With `loopDefs` the new definitions get their templates
// filled as well; without it Template() stays null until ApplyLoopDefs runs.
void TTolkModelDefinitionList::Append(char kind, int projectKind, bool compatibleOnly,
                                      std::int64_t marketKeyMask, std::string_view cardCompat,
                                      TLoopDefControl* loopDefs, db::Session& session) {
    const std::string types = kind == 'M' ? "MODTYPE.DB" : "SENSTYPE.DB";
    // The Velsor models of the project kind, by name; each with its addresses, in address order.
    db::Query q(
        kGlobal,
        "SELECT t.\"Model\", t.\"ModelId\", t.\"Model Description\", t.\"Family Type\", t.\"Market Key\", "
        "t.\"HS Compat\", d.\"ModelType\", d.\"DeviceNumber\", d.\"ModelClassID\", d.\"ShortDescriptor\", "
        "d.\"DefaultTavIndex\", d.\"PreAlarm\", d.\"AlarmVerify\", d.\"Sensitivity\", "
        "d.\"DefaultSensitivity\", d.\"ClassA\", d.\"FourState\", d.\"FastPoll\", "
        "COUNT(*) OVER (PARTITION BY t.rowid), t.\"Enhanced\" FROM \"" +
            types +
            "\" t JOIN \"TOLKMODELDEFS.DB\" d ON d.\"ModelID\" = t.\"ModelId\" AND d.\"ModelType\" = ?1 "
            "WHERE UPPER(t.\"Velsor\") IN ('X', 'T', 'TRUE') AND COALESCE(t.\"Qor Product\", 0) = ?2 "
            "ORDER BY t.\"Model\", t.rowid, d.\"DeviceNumber\"",
        session);
    // Project kind 2 selects catalogue rows whose "Qor Product" is 0 and every other kind those
    // with 1. The query turns an empty column into 0, so such rows belong to kind 2.
    db::BindValues(q, {std::string(1, kind), projectKind == 2 ? 0 : 1});
    // Remembers where this call's definitions start, so that the defaults below are loaded for the
    // new ones and templates already in the list are not rebuilt.
    const std::size_t first = items_.size();
    q.OpenForEach([&] {
        // The market key and the compatibility text come from the model row, not from its address
        // rows. All addresses of one model row therefore pass or fail together, and no
        // multi-address model is loaded in part.
        if (compatibleOnly &&
            !IsCompatible(marketKeyMask, q.Fields(4).AsInteger(), q.Fields(5).AsString(), cardCompat))
            return;
        auto d = std::make_unique<TTolk_DeviceDefinition>();
        d->Model = q.Fields(0).AsString();
        d->ModelID = FieldInt(q.Fields(1));
        d->ModelDescription = q.Fields(2).AsString();
        d->FamilyType = FieldInt(q.Fields(3));
        const std::string type = q.Fields(6).AsString();
        d->ModelType = type.empty() ? kind : type[0];
        d->DeviceNumber = FieldInt(q.Fields(7));
        d->ModelClassID = FieldInt(q.Fields(8));
        d->ShortDescriptor = q.Fields(9).AsString();
        d->DefaultTavIndex = FieldInt(q.Fields(10));
        d->CCUIndex = core::DeviceTypeDefinitionsExist()
                          ? core::DeviceTypeDefinitions().GetCCUIndex(d->DefaultTavIndex)
                          : 0;
        d->PreAlarm = FieldInt(q.Fields(11));
        d->AlarmVerify = FieldInt(q.Fields(12));
        d->Sensitivity = FieldInt(q.Fields(13));
        d->DefaultSensitivity = FieldInt(q.Fields(14));
        d->ClassA = FirstLetterOrN(q.Fields(15).AsString());
        d->FourState = FirstLetterOrN(q.Fields(16).AsString());
        d->FastPoll = FirstLetterOrN(q.Fields(17).AsString());
        // The window count is the number of definition rows joined to the same model row. A model
        // with device numbers 1 and 2 gives two definitions, and both carry an AddressCount of 2.
        d->AddressCount = FieldInt(q.Fields(18));
        d->Enhanced = q.Fields(19).AsBoolean();
        items_.push_back(std::move(d));
    });
    // Read after the catalogue query, which must not run while another query reads the card's defaults.
    if (loopDefs) {
        std::vector<TTolk_DeviceDefinition*> added;
        for (std::size_t i = first; i < items_.size(); ++i) added.push_back(items_[i].get());
        loopDefs->LoadDefaultsFor(loopDefs->Cabinet(), loopDefs->Slot(), added);
    }
}

// Loads both kinds with no compatibility filter and no card defaults. The clear destroys the old
// definitions, so pointers from FindDefinition must not be kept across a load.
void TTolkModelDefinitionList::Load(int projectKind, db::Session& session) {
    items_.clear();
    Append('M', projectKind, false, 0, "", nullptr, session);
    Append('S', projectKind, false, 0, "", nullptr, session);
}

// Replaces the list with one kind, filtered for the card and the markets. The defaults are those
// of the card `loopDefs` was made for, as Append asks it for its own cabinet and slot.
void TTolkModelDefinitionList::LoadCompatible(char kind, int projectKind, std::int64_t marketKeyMask,
                                              std::string_view cardCompat, TLoopDefControl& loopDefs,
                                              db::Session& session) {
    items_.clear();
    Append(kind, projectKind, true, marketKeyMask, cardCompat, &loopDefs, session);
}

// Rebuilds every template from the rows of the card named here, which may differ from the card
// `loopDefs` belongs to. Only the reading follows these arguments: a later save still writes under
// the cabinet and slot held by `loopDefs`.
void TTolkModelDefinitionList::ApplyLoopDefs(TLoopDefControl& loopDefs, int cabinet, int slot) {
    std::vector<TTolk_DeviceDefinition*> all;
    for (auto& d : items_) all.push_back(d.get());
    loopDefs.LoadDefaultsFor(cabinet, slot, all);
}

// An exact, case-sensitive match on the model name together with the device number. If the
// catalogue holds the pair twice, the first in load order wins; -1 means there is none.
int TTolkModelDefinitionList::IndexOfDefinition(std::string_view model, std::int32_t deviceNumber) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->Model == model && items_[i]->DeviceNumber == deviceNumber) return static_cast<int>(i);
    return -1;
}

// The pointer refers to an object owned by the list and stays valid until the list is loaded again
// or destroyed.
TTolk_DeviceDefinition* TTolkModelDefinitionList::FindDefinition(std::string_view model,
                                                                 std::int32_t deviceNumber) const {
    const int i = IndexOfDefinition(model, deviceNumber);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

// --- device types by model class ---

TTolk_ModelClassIDList::TTolk_ModelClassIDList(db::Session& session) {
    db::Query max(kGlobal, "SELECT MAX(\"ModelClassID\") FROM \"TOLKMODELBEHAVIOR.DB\"", session);
    max.Open();
    // MAX over an empty table still returns a row, holding NULL, so the null test is needed beside
    // the empty test. Both lead to zero classes, and every look-up then reports nothing found.
    const std::int64_t count = max.IsEmpty() || max.Fields(0).IsNull() ? 0 : max.Fields(0).AsInteger();
    classes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, count)));
    // One entry per behaviour row: the catalogue keeps some device types under several CCU indexes (an access
    // input has its own and the one its object takes, 128), and a type is offered once, as the catalogue's
    // first row of its Tav Index in key order, the row a look-up by Tav Index finds.
    db::Query q(
        kGlobal,
        "SELECT b.\"ModelClassID\", t.\"Device Type\", t.\"Device Class\", t.\"Tav Index\", t.\"CCU Index\" "
        "FROM \"TOLKMODELBEHAVIOR.DB\" b JOIN \"DEV_TYPE.DB\" t ON t.\"Tav Index\" = b.\"TavIndex\" AND "
        "t.\"CCU Index\" = (SELECT MIN(f.\"CCU Index\") FROM \"DEV_TYPE.DB\" f WHERE f.\"Tav Index\" = "
        "b.\"TavIndex\") ORDER BY b.rowid",
        session);
    q.OpenForEach([&] {
        const std::int64_t n = q.Fields(0).AsInteger();
        // Class ids start at 1 and are stored one lower, so id 1 sits at index 0. Ids below 1
        // would give an index outside the vector and are skipped.
        if (n < 1 || n > count) return;
        classes_[static_cast<std::size_t>(n - 1)].push_back(
            {q.Fields(1).AsString(), q.Fields(2).AsString(), FieldInt(q.Fields(3)), FieldInt(q.Fields(4))});
    });
}

const std::vector<TTolk_DeviceType>* TTolk_ModelClassIDList::ClassOf(std::int32_t id) const {
    // The sign is tested before the cast, because a negative id turned into an unsigned number
    // would become huge. Ids outside the table give null, which the look-ups below treat like a
    // class without types.
    if (id < 1 || static_cast<std::size_t>(id) > classes_.size()) return nullptr;
    return &classes_[static_cast<std::size_t>(id - 1)];
}

// The names come in the order of the behaviour rows. The AC power monitor is offered only when the
// card is a kTolkLoopController1; the two look-ups below know no such limit, so a type already
// stored on another card still gets its name.
std::vector<std::string> TTolk_ModelClassIDList::GetDeviceTypeNames(std::int32_t id,
                                                                    std::int32_t cardTavIndex) const {
    std::vector<std::string> names;
    if (const auto* types = ClassOf(id))
        for (const auto& t : *types)
            if (t.TavIndex != okind::kAcPowerMonitor || cardTavIndex == okind::kTolkLoopController1)
                names.push_back(t.DeviceType);
    return names;
}

// Returns -1 when the class has no type of that name, so callers must test the result before using
// it as a device type.
std::int32_t TTolk_ModelClassIDList::GetTavIndexByName(std::int32_t id, std::string_view name) const {
    if (const auto* types = ClassOf(id))
        for (const auto& t : *types)
            if (t.DeviceType == name) return t.TavIndex;
    return -1;
}

std::string TTolk_ModelClassIDList::GetDeviceTypeName(std::int32_t id, std::int32_t tavIndex) const {
    if (const auto* types = ClassOf(id))
        for (const auto& t : *types)
            if (t.TavIndex == tavIndex) return t.DeviceType;
    return "";
}

// --- value lists ---

std::int32_t TTolk_PropertyList::ValueAt(int index) const {
    // An index out of range gives 0, which a caller cannot tell from an entry whose value is 0.
    // DescriptionAt answers an empty text in the same case.
    return index < 0 || static_cast<std::size_t>(index) >= Values.size()
               ? 0
               : Values[static_cast<std::size_t>(index)].Value;
}

std::string TTolk_PropertyList::DescriptionAt(int index) const {
    return index < 0 || static_cast<std::size_t>(index) >= Values.size()
               ? ""
               : Values[static_cast<std::size_t>(index)].Description;
}

// Lists are stored at the index of their PROPID, so gaps between ids become empty lists. The query
// order puts the values of a list in PROPINDEX order, which is the order the choices are offered
// in.
TTolk_PropertyListSet::TTolk_PropertyListSet(db::Session& session) {
    db::Query q(kGlobal,
                "SELECT \"PROPID\", \"PROPTYPE\", \"PROPINDEX\", \"Description\", \"PropValue\" FROM "
                "\"TOLKPROPERTIES.DB\" ORDER BY \"PROPID\", \"PROPINDEX\"",
                session);
    q.OpenForEach([&] {
        const std::int64_t id = q.Fields(0).AsInteger();
        // The id is used directly as a vector index, so a negative one cannot be stored, and the
        // upper bound keeps a stray large id from growing the vector without limit.
        if (id < 0 || id > 32767) return;
        if (static_cast<std::size_t>(id) >= lists_.size()) lists_.resize(static_cast<std::size_t>(id) + 1);
        // The reference is taken after the resize, which may move the lists to new storage; taken
        // earlier it could dangle.
        TTolk_PropertyList& list = lists_[static_cast<std::size_t>(id)];
        if (list.Values.empty()) {
            static const char* kCategories[] = {"Common", "Sensitivity", "Pre Alarm", "Verification",
                                                "Personality"};
            // The category is read from the first row of a list only, later rows being assumed to
            // agree. A type outside 0 to 4 gives an empty category, as kCategories has five
            // entries.
            const std::int64_t type = q.Fields(1).AsInteger();
            list.Category = type >= 0 && type < 5 ? kCategories[type] : "";
        }
        list.Values.push_back({FieldInt(q.Fields(4)), q.Fields(3).AsString()});
    });
    // Numbered in a pass of its own so that the empty lists filling the gaps get their PropID too;
    // no row ever visits them.
    for (std::size_t i = 0; i < lists_.size(); ++i) lists_[i].PropID = static_cast<std::int32_t>(i);
}

const TTolk_PropertyList* TTolk_PropertyListSet::List(int listIndex) const {
    // Index 0 counts as "no list", in line with definitions whose list column is empty and reads
    // as 0. A list stored under PROPID 0 is therefore not reachable through here.
    if (listIndex <= 0 || static_cast<std::size_t>(listIndex) >= lists_.size()) return nullptr;
    return &lists_[static_cast<std::size_t>(listIndex)];
}

// A maxValue of -1 lifts the limit; otherwise entries up to and including it are offered. For
// values 0, 3 and 5 a limit of 3 gives the texts of 0 and 3. An unknown list gives no choices.
std::vector<std::string> TTolk_PropertyListSet::GetDescriptions(int listIndex, std::int32_t maxValue) const {
    std::vector<std::string> items;
    if (const auto* list = List(listIndex))
        for (const auto& v : list->Values)
            if (maxValue == -1 || v.Value <= maxValue) items.push_back(v.Description);
    return items;
}

// Returns -1 for an unknown text or list. GetValueText goes the other way and returns an empty
// text when the value is not in the list.
std::int32_t TTolk_PropertyListSet::GetValueByDescription(int listIndex, std::string_view text) const {
    if (const auto* list = List(listIndex))
        for (const auto& v : list->Values)
            if (v.Description == text) return v.Value;
    return -1;
}

std::string TTolk_PropertyListSet::GetValueText(int listIndex, std::int32_t value) const {
    if (const auto* list = List(listIndex))
        for (const auto& v : list->Values)
            if (v.Value == value) return v.Description;
    return "";
}

// --- loop defaults ---

TLoopDefControl::TLoopDefControl(int cabinet, int slot, std::string database, db::Session& session)
    : cabinet_(cabinet), slot_(slot), database_(std::move(database)), session_(session) {}

namespace {

// The columns of a LOOPDEFS row as the defaults read them; the key columns follow.
constexpr const char* kLoopDefColumns =
    "\"ModelId\", \"ModelType\", \"DeviceNumber\", \"Label\", \"Default Tav Index\", \"Personality Code\", "
    "\"Pre Alarm\", \"Class A\", \"Standalone Alarm\", \"Delays\", \"Max Delta Count\", \"WTM Delay\", "
    "\"Fast Polling\", \"Soft Short\", \"Alarm Vfy\", \"Alt Alarm Vfy\", \"Base\", \"Alt Pre Alarm\", "
    "\"Sens\", "
    "\"Alt Sens\"";

// Copies the whole current row, so the values remain usable once the query has moved on. The
// positions follow kLoopDefColumns, which is what the fixed indexes in ApplyLoopDef rely on.
std::vector<db::Value> RowValues(db::Query& q) {
    std::vector<db::Value> v;
    for (int i = 0; i < q.FieldCount(); ++i) v.push_back(q.Fields(i).AsValue());
    return v;
}

// NULL reads as 0 here and as false in BoolOf, so columns that were never filled do not need a
// test at each use.
std::int32_t IntOf(const db::Value& v) { return v.IsNull() ? 0 : static_cast<std::int32_t>(v.AsInteger()); }
bool BoolOf(const db::Value& v) { return !v.IsNull() && v.AsBool(); }

// The definition's template from its factory defaults, then the stored row's values when there is one.
void ApplyLoopDef(TTolk_DeviceDefinition& d, const std::vector<db::Value>* row) {
    // Runs even when a stored row follows, because it creates the template that is filled below
    // and decides between module and sensor from the definition, not from the row. A stored row
    // then overrides the factory values even where its column is NULL: an empty "Sens" gives
    // sensitivity 0, not DefaultSensitivity.
    d.InitTemplate();
    if (!row) return;
    const std::vector<db::Value>& f = *row;
    TTolk_Base& t = *d.Template();
    t.ModelID = IntOf(f[0]);
    const std::string type = f[1].IsNull() ? "" : f[1].AsText();
    t.Kind = type.empty() ? d.ModelType : type[0];
    t.DeviceNumber = IntOf(f[2]);
    t.Label = f[3].IsNull() ? "" : f[3].AsText();
    // Goes through SetTavIndex because the row holds no CCU index; the factory one would otherwise
    // stay beside a changed device type.
    t.SetTavIndex(IntOf(f[4]));
    t.WTMDelay = IntOf(f[11]) != 0;
    t.FastPolling = BoolOf(f[12]);
    t.SoftShort = BoolOf(f[13]);
    if (d.ModuleTemplate) {
        TTolk_Module& m = *d.ModuleTemplate;
        m.PersonalityCode = IntOf(f[5]);
        // The module's delays travel in "Pre Alarm" too; "Delays" has the last word.
        m.Delays = IntOf(f[6]);
        m.ClassA = BoolOf(f[7]);
        m.StandaloneAlarm = BoolOf(f[8]);
        m.Delays = IntOf(f[9]);
        m.MaxDeltaCount = IntOf(f[10]);
        m.AlarmVerification = IntOf(f[14]) == 1;
        m.AltAlarmVerification = IntOf(f[15]) == 1;
    } else {
        TTolk_Sensor& s = *d.SensorTemplate;
        s.Base = IntOf(f[16]);
        s.PreAlarm = IntOf(f[6]);
        s.AltPreAlarm = IntOf(f[17]);
        s.Sensitivity = IntOf(f[18]);
        s.AltSensitivity = IntOf(f[19]);
        s.AlarmVerification = IntOf(f[14]);
        s.AltAlarmVerification = IntOf(f[15]);
    }
    t.Model = d.Model;
}

}  // namespace

// The card is taken from the arguments, not from cabinet_ and slot_, so the defaults of another
// card can be read through the same object. Without a row the definition goes back to its factory
// values.
void TLoopDefControl::LoadDefaultsFor(int cabinet, int slot, TTolk_DeviceDefinition& d) {
    db::Query q(database_,
                std::string("SELECT ") + kLoopDefColumns +
                    " FROM \"LOOPDEFS.DB\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                    "\"ModelId\" = ? AND \"ModelType\" = ? AND \"DeviceNumber\" = ?",
                session_);
    db::BindValues(q, {cabinet, slot, d.ModelID, std::string(1, d.ModelType), d.DeviceNumber});
    q.Open();
    if (q.IsEmpty()) {
        ApplyLoopDef(d, nullptr);
        return;
    }
    const auto row = RowValues(q);
    ApplyLoopDef(d, &row);
}

void TLoopDefControl::LoadDefaultsFor(int cabinet, int slot,
                                      const std::vector<TTolk_DeviceDefinition*>& defs) {
    // One read of the card's rows instead of one per definition: a card has a row for every address of
    // every model of the catalogue.
    std::map<std::tuple<std::int32_t, char, std::int32_t>, std::vector<db::Value>> rows;
    db::Query q(database_,
                std::string("SELECT ") + kLoopDefColumns +
                    " FROM \"LOOPDEFS.DB\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ?",
                session_);
    db::BindValues(q, {cabinet, slot});
    q.OpenForEach([&] {
        auto row = RowValues(q);
        const std::string type = row[1].IsNull() ? "" : row[1].AsText();
        // std::move only passes a reference, so the key is built from the row before its values
        // are moved out. If a key occurs twice the first row is kept. A row without a model type
        // gets the key letter '\0' and matches no definition, since those fall back to the kind
        // they were loaded as.
        rows.emplace(std::tuple{IntOf(row[0]), type.empty() ? '\0' : type[0], IntOf(row[2])}, std::move(row));
    });
    for (TTolk_DeviceDefinition* d : defs) {
        const auto it = rows.find({d->ModelID, d->ModelType, d->DeviceNumber});
        ApplyLoopDef(*d, it == rows.end() ? nullptr : &it->second);
    }
}

// Replaces the definition's row for this object's own card by deleting and inserting it, so it
// serves first and repeated saves alike. A definition without a template has nothing to store and
// is passed over, which also leaves an existing row untouched.
void TLoopDefControl::WriteDefault(const TTolk_DeviceDefinition& d) {
    const TTolk_Base* t = d.Template();
    if (!t) return;
    const bool module = d.ModuleTemplate != nullptr;
    // The slots follow the column order of the INSERT below, which differs from kLoopDefColumns.
    // The first five are the key and are used again by the DELETE and the sensitivity UPDATE.
    // Slots left unset are written as NULL: 18 and 19 for a module, 10 and 12 to 15 for a sensor.
    std::vector<db::Value> v(20);
    v[0] = cabinet_;
    v[1] = slot_;
    v[2] = t->ModelID;
    v[3] = std::string(1, t->Kind ? t->Kind : d.ModelType);
    v[4] = t->DeviceNumber;
    v[5] = t->Label;
    v[6] = t->TavIndex;
    v[7] = t->WTMDelay ? 1 : 0;
    v[8] = t->FastPolling;
    v[9] = t->SoftShort;
    if (module) {
        const TTolk_Module& m = *d.ModuleTemplate;
        v[10] = m.PersonalityCode;
        v[11] = m.Delays;  // "Pre Alarm" carries the delays as well
        v[12] = m.ClassA;
        v[13] = m.StandaloneAlarm;
        v[14] = m.Delays;
        v[15] = m.MaxDeltaCount;
        v[16] = m.AlarmVerification ? 1 : 0;
        v[17] = m.AltAlarmVerification ? 1 : 0;
    } else {
        const TTolk_Sensor& s = *d.SensorTemplate;
        v[11] = s.PreAlarm;
        v[16] = s.AlarmVerification;
        v[17] = s.AltAlarmVerification;
        v[18] = s.Base;
        v[19] = s.AltPreAlarm;
    }
    // Part of the caller's transaction when one runs (the editor's save writes everything in one).
    core::RowChange change(database_, {"LOOPDEFS.DB"}, false, session_);
    db::Query del(database_,
                  "DELETE FROM \"LOOPDEFS.DB\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                  "\"ModelId\" = "
                  "? AND \"ModelType\" = ? AND \"DeviceNumber\" = ?",
                  session_);
    // Parameters count from 1 while the vector counts from 0, hence the shift by one.
    for (int i = 0; i < 5; ++i) del.SetParam(i + 1, v[static_cast<std::size_t>(i)]);
    del.ExecSQL();
    db::Query ins(
        database_,
        "INSERT INTO \"LOOPDEFS.DB\" (\"Cabinet Number\", \"Slot Position\", \"ModelId\", \"ModelType\", "
        "\"DeviceNumber\", \"Label\", \"Default Tav Index\", \"WTM Delay\", \"Fast Polling\", "
        "\"Soft Short\", "
        "\"Personality Code\", \"Pre Alarm\", \"Class A\", \"Standalone Alarm\", \"Delays\", "
        "\"Max Delta Count\", \"Alarm Vfy\", \"Alt Alarm Vfy\", \"Base\", \"Alt Pre Alarm\") VALUES (?, ?, "
        "?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        session_);
    for (std::size_t i = 0; i < v.size(); ++i) ins.SetParam(static_cast<int>(i + 1), v[i]);
    ins.ExecSQL();
    // The INSERT does not name the two sensitivity columns, so a sensor needs this second
    // statement; module rows keep them empty. It must follow the INSERT, as it would otherwise
    // find no row to change.
    if (!module) {
        const TTolk_Sensor& s = *d.SensorTemplate;
        db::Query sens(
            database_,
            "UPDATE \"LOOPDEFS.DB\" SET \"Sens\" = ?, \"Alt Sens\" = ? WHERE \"Cabinet Number\" = ? AND "
            "\"Slot Position\" = ? AND \"ModelId\" = ? AND \"ModelType\" = ? AND \"DeviceNumber\" = ?",
            session_);
        db::BindValues(sens, {s.Sensitivity, s.AltSensitivity});
        // The two sensitivities take parameters 1 and 2, so the five key values fill 3 to 7.
        for (int i = 0; i < 5; ++i) sens.SetParam(i + 3, v[static_cast<std::size_t>(i)]);
        sens.ExecSQL();
    }
    // Last on purpose: a statement that throws skips it, so a deleted row is not committed without
    // its replacement.
    change.Commit();
}

void TLoopDefControl::SaveModuleDefault(const TTolk_DeviceDefinition& d) { WriteDefault(d); }
void TLoopDefControl::SaveSensorDefault(const TTolk_DeviceDefinition& d) { WriteDefault(d); }

// --- globals ---

namespace {

// One set shared by all code that uses the Tolk catalogue. The class and property lists do not
// depend on a card, but loopDefs is bound to the one it was created for.
struct TolkGlobals {
    std::unique_ptr<TTolk_ModelClassIDList> classes;
    std::unique_ptr<TLoopDefControl> loopDefs;
    std::unique_ptr<TTolk_PropertyListSet> properties;
    std::string loopDefsDatabase = kWorkDatabase;
};

// The set is created on first use, which avoids depending on the start-up order of other static
// objects.
TolkGlobals& Globals() {
    static TolkGlobals globals;
    return globals;
}

}  // namespace

void CreateTolkGlobalsFor(const std::filesystem::path& databaseDirectory, int cabinet, int slot) {
    // Set before the lists are created, because TLoopDefControl takes the database in its
    // constructor. If loopDefs already exists it keeps its former database, so FreeTolkGlobals has
    // to come first when the directory changes. An empty path means the work database.
    Globals().loopDefsDatabase =
        databaseDirectory.empty() ? std::string(kWorkDatabase) : databaseDirectory.string();
    CreateTolkGlobals(cabinet, slot);
}

// Creates only what is not there yet. A second call for another card therefore keeps the loopDefs
// of the first one, and defaults would be read and saved under that card; call FreeTolkGlobals
// between two cards.
void CreateTolkGlobals(int cabinet, int slot) {
    TolkGlobals& g = Globals();
    if (!g.classes) g.classes = std::make_unique<TTolk_ModelClassIDList>();
    if (!g.loopDefs) g.loopDefs = std::make_unique<TLoopDefControl>(cabinet, slot, g.loopDefsDatabase);
    if (!g.properties) g.properties = std::make_unique<TTolk_PropertyListSet>();
}

// Pointers obtained from the three accessors below are invalid after this. The database name is
// put back too, so that a later CreateTolkGlobals does not work in the directory of an earlier
// CreateTolkGlobalsFor.
void FreeTolkGlobals() {
    TolkGlobals& g = Globals();
    g.classes.reset();
    g.loopDefs.reset();
    g.properties.reset();
    g.loopDefsDatabase = kWorkDatabase;
}

// This and the next two accessors return null before creation and after FreeTolkGlobals. The
// shared set keeps ownership.
TTolk_ModelClassIDList* TolkModelClasses() { return Globals().classes.get(); }
TLoopDefControl* TolkLoopDefs() { return Globals().loopDefs.get(); }
TTolk_PropertyListSet* TolkPropertyLists() { return Globals().properties.get(); }

// --- one controller ---

TTolk_Control::TTolk_Control(int cabinet, int slot, int projectKind, std::int64_t marketKeyMask,
                             db::Session& session)
    : cabinet_(cabinet), slot_(slot), session_(session), modules_(kPositions), sensors_(kPositions) {
    // Positions run from 1 and fix the address: detector 5 is address 5 and module 5 is address
    // 105. The address belongs to the position for good, which is why clearing and swapping put it
    // back.
    for (int i = 1; i <= kPositions; ++i) {
        Module(i).DeviceAddress = 100 + i;
        Sensor(i).DeviceAddress = i;
    }
    // The definitions loaded below need a TLoopDefControl for their defaults, so one is made when
    // the caller created no shared lists. An existing one is used as it is, even if it was made
    // for another card.
    if (!TolkLoopDefs()) {
        TolkGlobals& g = Globals();
        g.loopDefs = std::make_unique<TLoopDefControl>(cabinet, slot, g.loopDefsDatabase);
    }
    db::Query card(kWorkDatabase,
                   "SELECT " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                       " = ? AND " + ofield::kSlotPosition + " = ? AND " + ofield::kFunctionFlag +
                       " = 'L' ORDER BY " + ofield::kDeviceAddress + ", " + ofield::kDovAddress + " LIMIT 1",
                   session_);
    db::BindValues(card, {cabinet, slot});
    card.Open();
    // The object with the lowest device address, then the lowest DOV address, stands for the card.
    // It is 0 when the project has no such object, and the type lists then treat the card as one
    // without the AC power monitor.
    CardTavIndex = card.IsEmpty() ? 0 : FieldInt(card.Fields(0));
    // Has to be known before the two loads below, which filter the catalogue by it.
    CompatCode = core::GetLoopCardHSCompat(cabinet, slot);
    moduleDefinitions_.LoadCompatible('M', projectKind, marketKeyMask, CompatCode, *TolkLoopDefs(), session_);
    sensorDefinitions_.LoadCompatible('S', projectKind, marketKeyMask, CompatCode, *TolkLoopDefs(), session_);
}

TTolk_Control::~TTolk_Control() = default;

namespace {

// The columns of a card's module and detector rows, each with its object's label; the rows of the card
// (or of one address) follow.
constexpr auto kModuleSelect =
    "SELECT m." + mfield::kDeviceAddress + ", m." + mfield::kModel + ", m." + mfield::kSoftShort + ", m." +
    mfield::kTavIndex + ", m." + mfield::kCcuIndex + ", m." + mfield::kDualPrimary + ", m." +
    mfield::kDeviceLink + ", m." + mfield::kStandaloneAlarm + ", m." + mfield::kFastPolling + ", m." +
    mfield::kClassA + ", m." + mfield::kAlarmVerification + ", m." + mfield::kPersonalityCode + ", m." +
    mfield::kMaxDeltaCount + ", m." + mfield::kDelays + ", m." + mfield::kAltAlarmVerification +
    ", (SELECT o." + ofield::kLabelText + " FROM \"OBJECT.DB\" o WHERE o." + ofield::kCabinetNumber +
    " = m." + mfield::kCabinetNumber + " AND o." + ofield::kSlotPosition + " = m." + mfield::kSlotPosition +
    " AND o." + ofield::kDeviceAddress + " = m." + mfield::kDeviceAddress + " AND o." +
    ofield::kFunctionFlag + " = 'L' LIMIT 1) FROM \"MODULE.DB\" m WHERE m." + mfield::kCabinetNumber +
    " = ?1 AND m." + mfield::kSlotPosition + " = ?2 AND m." + mfield::kDeviceAddress +
    " BETWEEN ?3 AND ?4 ORDER BY m." + mfield::kDeviceAddress + ", m." + mfield::kLoopNumber;
// ReadSensors picks the columns by position, 0 for the address up to 16 for the label, so a column
// added in the middle shifts its indexes. The label comes from a subquery limited to one row,
// which keeps a detector with several objects from appearing twice. Sorting by address and then
// loop number is what its duplicate test relies on.
constexpr auto kSensorSelect =
    "SELECT s." + sfield::kDeviceAddress + ", s." + sfield::kModel + ", s." + sfield::kSoftShort + ", s." +
    sfield::kTavIndex + ", s." + sfield::kCcuIndex +
    ", "
    "s." +
    sfield::kEnhanced + ", s." + sfield::kDeviceLink + ", s." + sfield::kBase + ", s." +
    sfield::kAlarmVerification + ", s." + sfield::kAltAlarmVerification +
    ", "
    "s." +
    sfield::kSensitivity + ", s." + sfield::kAltSensitivity + ", s." + sfield::kPreAlarm + ", s." +
    sfield::kAltPreAlarm + ", s." + sfield::kFastPolling +
    ", "
    "s." +
    sfield::kWtmDelay + ", (SELECT o." + ofield::kLabelText + " FROM \"OBJECT.DB\" o WHERE o." +
    ofield::kCabinetNumber + " = s." + sfield::kCabinetNumber + " AND o." + ofield::kSlotPosition + " = s." +
    sfield::kSlotPosition + " AND o." + ofield::kDeviceAddress + " = s." + sfield::kDeviceAddress +
    " AND o." + ofield::kFunctionFlag + " = 'L' LIMIT 1) FROM \"SENSOR.DB\" s WHERE s." +
    sfield::kCabinetNumber + " = ?1 AND s." + sfield::kSlotPosition + " = ?2 AND s." +
    sfield::kDeviceAddress + " BETWEEN ?3 AND ?4 ORDER BY s." + sfield::kDeviceAddress + ", s." +
    sfield::kLoopNumber;

}  // namespace

// Takes positions and turns them into module addresses, so 1 to 99 reads 101 to 199. Positions
// without a row are not touched, which is why LoadModules clears them all first.
void TTolk_Control::ReadModules(int from, int to) {
    db::Query q(kWorkDatabase, kModuleSelect, session_);
    db::BindValues(q, {cabinet_, slot_, 100 + from, 100 + to});
    int last = -1;
    q.OpenForEach([&] {
        const int address = static_cast<int>(q.Fields(0).AsInteger());
        // A module stored on more than one loop number counts once, by its lowest.
        if (address == last) return;
        last = address;
        TTolk_Module& m = Module(address - 100);
        m.Model = q.Fields(1).AsString();
        m.Kind = 'M';
        m.DeviceAddress = address;
        m.Label = q.Fields(15).AsString();
        m.SoftShort = q.Fields(2).AsBoolean();
        m.SetTavIndex(FieldInt(q.Fields(3)));
        // Set after SetTavIndex, which has just filled in the catalogue's index: the one stored
        // with the module wins.
        m.CCUIndex = FieldInt(q.Fields(4));
        m.PrimaryFlag = q.Fields(5).AsBoolean();
        m.DeviceLink = FieldInt(q.Fields(6));
        m.StandaloneAlarm = q.Fields(7).AsBoolean();
        m.FastPolling = q.Fields(8).AsBoolean();
        m.ClassA = q.Fields(9).AsBoolean();
        // The module table keeps the WTM delay in its "Alarm Verification" column.
        m.WTMDelay = q.Fields(10).AsBoolean();
        m.AlarmVerification = q.Fields(10).AsBoolean();
        m.PersonalityCode = FieldInt(q.Fields(11));
        // NULL is kept apart from a real 0 by reading it as -1, here and for the delays.
        // WriteModule turns -1 back into NULL, so loading and saving leaves an empty column empty.
        m.MaxDeltaCount = q.Fields(12).IsNull() ? -1 : FieldInt(q.Fields(12));
        m.Delays = q.Fields(13).IsNull() ? -1 : FieldInt(q.Fields(13));
        m.AltAlarmVerification = q.Fields(14).AsBoolean();
    });
}

void TTolk_Control::ReadSensors(int from, int to) {
    db::Query q(kWorkDatabase, kSensorSelect, session_);
    db::BindValues(q, {cabinet_, slot_, from, to});
    int last = -1;
    q.OpenForEach([&] {
        const int address = static_cast<int>(q.Fields(0).AsInteger());
        // Same rule as for modules: the rows arrive sorted by address and loop number, so only the
        // lowest loop number of an address is taken.
        if (address == last) return;
        last = address;
        TTolk_Sensor& s = Sensor(address);
        s.Model = q.Fields(1).AsString();
        s.Kind = 'S';
        s.DeviceAddress = address;
        s.Label = q.Fields(16).AsString();
        s.SoftShort = q.Fields(2).AsBoolean();
        s.SetTavIndex(FieldInt(q.Fields(3)));
        // As with modules, the stored index replaces the one SetTavIndex looked up, so this order
        // matters.
        s.CCUIndex = FieldInt(q.Fields(4));
        s.PrimaryFlag = q.Fields(5).AsBoolean();
        s.DeviceLink = FieldInt(q.Fields(6));
        s.Base = FieldInt(q.Fields(7));
        s.AlarmVerification = FieldInt(q.Fields(8));
        s.AltAlarmVerification = FieldInt(q.Fields(9));
        s.Sensitivity = FieldInt(q.Fields(10));
        s.AltSensitivity = FieldInt(q.Fields(11));
        s.PreAlarm = FieldInt(q.Fields(12));
        s.AltPreAlarm = FieldInt(q.Fields(13));
        s.FastPolling = q.Fields(14).AsBoolean();
        s.WTMDelay = q.Fields(15).AsInteger() != 0;
    });
}

void TTolk_Control::LoadModules() {
    for (int i = 1; i <= kPositions; ++i) ClearModule(i);
    ReadModules(1, kPositions);
}

void TTolk_Control::LoadSensors() {
    for (int i = 1; i <= kPositions; ++i) ClearSensor(i);
    ReadSensors(1, kPositions);
}

// Refreshes one position from the tables without clearing it first: if it has no row there, it
// keeps the values in memory. LoadSensor behaves the same way.
void TTolk_Control::LoadModule(int index) { ReadModules(index, index); }

void TTolk_Control::LoadSensor(int index) { ReadSensors(index, index); }

// Wraps a single position in a change of its own. WriteModule opens none, so that the bulk saves
// can put many positions into one change; call it only with a RowChange open.
void TTolk_Control::SaveModule(int index) {
    core::RowChange change(kWorkDatabase, kPositionTables, false, session_);
    WriteModule(index);
    change.Commit();
}

void TTolk_Control::WriteModule(int index) {
    const TTolk_Module& m = Module(index);
    auto optional = [](std::int32_t v) { return v == -1 ? db::Value() : db::Value(v); };
    // Names and values are matched by place alone, so a column added here needs its value at the
    // same place in the list below.
    constexpr auto columns = mfield::kModel + ", " + mfield::kDeviceLink + ", " + mfield::kDualPrimary +
                             ", " + mfield::kStandaloneAlarm + ", " + mfield::kFastPolling + ", " +
                             mfield::kClassA + ", " + mfield::kAlarmVerification + ", " +
                             mfield::kAltAlarmVerification + ", " + mfield::kSoftShort + ", " +
                             mfield::kTavIndex + ", " + mfield::kCcuIndex + ", " + mfield::kPersonalityCode +
                             ", " + mfield::kMaxDeltaCount + ", " + mfield::kDelays;
    WritePosition("MODULE.DB", columns,
                  {m.Model, m.DeviceLink, m.PrimaryFlag, m.StandaloneAlarm, m.FastPolling, m.ClassA,
                   m.AlarmVerification, m.AltAlarmVerification, m.SoftShort, m.TavIndex, m.CCUIndex,
                   m.PersonalityCode, optional(m.MaxDeltaCount), optional(m.Delays)},
                  100 + index, m);
}

void TTolk_Control::SaveSensor(int index) {
    core::RowChange change(kWorkDatabase, kPositionTables, false, session_);
    WriteSensor(index);
    change.Commit();
}

void TTolk_Control::WriteSensor(int index) {
    const TTolk_Sensor& s = Sensor(index);
    // The same pairing by place applies here: fifteen columns and fifteen values, in one order.
    constexpr auto columns = sfield::kModel + ", " + sfield::kSoftShort + ", " + sfield::kTavIndex + ", " +
                             sfield::kCcuIndex + ", " + sfield::kEnhanced + ", " + sfield::kDeviceLink +
                             ", " + sfield::kBase + ", " + sfield::kAlarmVerification + ", " +
                             sfield::kAltAlarmVerification + ", " + sfield::kSensitivity + ", " +
                             sfield::kAltSensitivity + ", " + sfield::kPreAlarm + ", " +
                             sfield::kAltPreAlarm + ", " + sfield::kFastPolling + ", " + sfield::kWtmDelay;
    WritePosition("SENSOR.DB", columns,
                  {s.Model, s.SoftShort, s.TavIndex, s.CCUIndex, s.PrimaryFlag, s.DeviceLink, s.Base,
                   s.AlarmVerification, s.AltAlarmVerification, s.Sensitivity, s.AltSensitivity, s.PreAlarm,
                   s.AltPreAlarm, s.FastPolling, s.WTMDelay ? 1 : 0},
                  index, s);
}

// Brings the stored rows of one position in line with memory, for both point tables. A device in
// use is updated or inserted and its object follows; an empty position loses its rows. Which case
// applies depends on device.InUse() alone.
void TTolk_Control::WritePosition(const char* table, std::string_view columns,
                                  const std::vector<db::Value>& values, int address,
                                  const TTolk_Base& device) {
    namespace lfield = loopdevices::loopfield;
    constexpr auto key = lfield::kCabinetNumber + " = ?" + " AND " + lfield::kSlotPosition + " = ? AND " +
                         lfield::kDeviceAddress + " = ?";
    const std::string quoted = db::QuoteIdent(table);
    // Binds the three key values from any starting parameter, because they come after the values
    // in UPDATE and INSERT but stand alone in the other statements. A module has 14 values, so its
    // key takes parameters 15 to 17.
    const auto bindKey = [&](db::Query& q, int first) {
        q.SetParam(first, cabinet_);
        q.SetParam(first + 1, slot_);
        q.SetParam(first + 2, address);
    };
    if (device.InUse()) {
        // The position's row of the first loop, changed in place; inserted when the position had none.
        const int count = static_cast<int>(values.size());
        db::Query update(kWorkDatabase,
                         "UPDATE " + quoted + " SET (" + std::string(columns) + ") = (" +
                             db::ParameterMarks(1, values.size()) + ") WHERE " + std::string(key) + " AND " +
                             lfield::kLoopNumber + " = 1 AND " + lfield::kFunctionFlag + " = 'L'",
                         session_);
        for (int i = 0; i < count; ++i) update.SetParam(i + 1, values[static_cast<std::size_t>(i)]);
        bindKey(update, count + 1);
        // An update that changes no row means the position had none for loop 1, so it is inserted
        // with the same values and key; loop number and function flag are literals there.
        if (update.ExecSQL() == 0) {
            db::Query insert(kWorkDatabase,
                             "INSERT INTO " + quoted + " (" + std::string(columns) + ", " +
                                 lfield::kCabinetNumber + ", " + lfield::kSlotPosition + ", " +
                                 lfield::kDeviceAddress + ", " + lfield::kLoopNumber + ", " +
                                 lfield::kFunctionFlag + ") VALUES (" +
                                 db::ParameterMarks(1, values.size() + 3) + ", 1, 'L')",
                             session_);
            for (int i = 0; i < count; ++i) insert.SetParam(i + 1, values[static_cast<std::size_t>(i)]);
            bindKey(insert, count + 1);
            insert.ExecSQL();
        }
        // Comes after the point row, inside the same change, so the object's type, label and CCU
        // index do not drift from the module or sensor row.
        SaveObject(device);
        return;
    }
    // A position no longer in use loses its rows, and what goes with them.
    db::Query exists(kWorkDatabase, "SELECT 1 FROM " + quoted + " WHERE " + std::string(key) + " LIMIT 1",
                     session_);
    bindKey(exists, 1);
    exists.Open();
    // Most calls for an empty position end here when the whole card is saved. Without this test
    // every empty address would go through the full removal, even one that never held a device of
    // this kind.
    if (exists.IsEmpty()) return;
    core::DeleteDeviceRows(cabinet_, slot_, address, -1, "L", false, true);
    // The key has no loop number, so rows of the address on every loop go, whereas the update
    // above touches loop 1 only.
    db::Query del(kWorkDatabase, "DELETE FROM " + quoted + " WHERE " + std::string(key), session_);
    bindKey(del, 1);
    del.ExecSQL();
}

void TTolk_Control::SaveModules() {
    core::RowChange change(kWorkDatabase, kPositionTables, false, session_);
    for (int i = 1; i <= kPositions; ++i) WriteModule(i);
    change.Commit();
}

void TTolk_Control::SaveSensors() {
    core::RowChange change(kWorkDatabase, kPositionTables, false, session_);
    for (int i = 1; i <= kPositions; ++i) WriteSensor(i);
    change.Commit();
}

// Both kinds go into one change, so a failure among the sensors does not leave new modules
// committed beside old sensors, as calling SaveModules and SaveSensors in turn could.
void TTolk_Control::SavePositions() {
    core::RowChange change(kWorkDatabase, kPositionTables, false, session_);
    for (int i = 1; i <= kPositions; ++i) WriteModule(i);
    for (int i = 1; i <= kPositions; ++i) WriteSensor(i);
    change.Commit();
}

// Writes only the listed positions, numbered from 1 for both kinds and not by module address:
// module 105 is listed as 5. Numbers out of range are skipped without an error.
void TTolk_Control::SavePositions(const std::vector<int>& modules, const std::vector<int>& sensors) {
    core::RowChange change(kWorkDatabase, kPositionTables, false, session_);
    for (int i : modules)
        if (i >= 1 && i <= kPositions) WriteModule(i);
    for (int i : sensors)
        if (i >= 1 && i <= kPositions) WriteSensor(i);
    change.Commit();
}

void TTolk_Control::SaveObject(const TTolk_Base& p) {
    db::Query current(kWorkDatabase,
                      "SELECT " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                          " = ? AND " + ofield::kSlotPosition + " = ? AND " + ofield::kDeviceAddress +
                          " = ? AND " + ofield::kFunctionFlag + " = 'L' LIMIT 1",
                      session_);
    db::BindValues(current, {cabinet_, slot_, p.DeviceAddress});
    current.Open();
    // Must run before the object is changed: the comparison needs the device type still stored. A
    // new object has no stored type and skips it, as does one whose type is unchanged.
    if (!current.IsEmpty() && current.Fields(0).AsInteger() != p.TavIndex)
        core::UpdateDeviceGroupMemberships(cabinet_, slot_, p.DeviceAddress, "L", p.TavIndex);
    if (!current.IsEmpty()) {
        core::ChangeObjects(
            kWorkDatabase,
            {.cabinet = cabinet_, .slot = slot_, .address = p.DeviceAddress, .functionFlag = "L"},
            {.dovAddress = db::Value(DOVAddress),
             .ccuIndex = db::Value(p.CCUIndex),
             .tavIndex = p.TavIndex,
             .label = p.Label,
             .labelEdit = true,
             .selected = false},
            session_);
        return;
    }
    // Reached when the address has no loop object yet. The DOV address is the one held by this
    // control, as in the change above, so it has to be set before positions are saved.
    core::NewObjectRow object(cabinet_, slot_, p.DeviceAddress, p.CCUIndex, p.TavIndex, p.Label);
    object.dovAddress = DOVAddress;
    core::InsertObjectRow(kWorkDatabase, object, session_);
}

// Resets the position in memory only; the rows go when it is next written. The address survives,
// and so do the two alarm verification flags, unlike in ClearSensor, which keeps nothing but the
// address.
void TTolk_Control::ClearModule(int index) {
    TTolk_Module& m = Module(index);
    const bool vfy = m.AlarmVerification, altVfy = m.AltAlarmVerification;
    const std::int32_t address = m.DeviceAddress;
    m = TTolk_Module{};
    m.DeviceAddress = address;
    m.AlarmVerification = vfy;
    m.AltAlarmVerification = altVfy;
}

void TTolk_Control::ClearSensor(int index) {
    TTolk_Sensor& s = Sensor(index);
    const std::int32_t address = s.DeviceAddress;
    s = TTolk_Sensor{};
    s.DeviceAddress = address;
}

namespace {

// A module or sensor takes another's settings in its own place: its number and link stay, and what its type
// decides follows the type it took.
template <typename Device>
void CopyTolkDeviceInPlace(Device& dest, const Device& source) {
    const std::int32_t number = dest.DeviceNumber, link = dest.DeviceLink;
    dest = source;
    dest.DeviceNumber = number;
    dest.DeviceLink = link;
    // Looks the CCU index up again from the device type, so an index the source had read from its
    // own row is not carried over.
    dest.SetTavIndex(dest.TavIndex);
}

}  // namespace

void TTolk_Control::CopyModule(int dest, int source) { CopyTolkDeviceInPlace(Module(dest), Module(source)); }

void TTolk_Control::CopySensor(int dest, int source) { CopyTolkDeviceInPlace(Sensor(dest), Sensor(source)); }

// Everything moves with the device, its link word included, except the address, which belongs to
// the position. Swapping 5 and 12 moves the device of 105 to position 12, where it gets address
// 112. Link words that depend on the address have to be rebuilt by the caller.
void TTolk_Control::SwapModules(int a, int b) {
    std::swap(Module(a), Module(b));
    Module(a).DeviceAddress = 100 + a;
    Module(b).DeviceAddress = 100 + b;
}

void TTolk_Control::SwapSensors(int a, int b) {
    std::swap(Sensor(a), Sensor(b));
    Sensor(a).DeviceAddress = a;
    Sensor(b).DeviceAddress = b;
}

// Counts the flag without asking whether the position is in use, so an emptied position must have
// FastPolling off to stay out of the count.
int TTolk_Control::CountFastPollingModules() const {
    return static_cast<int>(
        std::count_if(modules_.begin(), modules_.end(), [](const TTolk_Module& m) { return m.FastPolling; }));
}

// Needs the shared lists alive, as the pointer is used without a test, and stores under the card
// of the shared TLoopDefControl. Each definition opens its own change, so a caller that wants all
// or nothing has to open one around this call. SaveSensorDefaults follows the same rules.
void TTolk_Control::SaveModuleDefaults() {
    for (std::size_t i = 0; i < moduleDefinitions_.Count(); ++i)
        TolkLoopDefs()->SaveModuleDefault(moduleDefinitions_[i]);
}

void TTolk_Control::SaveSensorDefaults() {
    for (std::size_t i = 0; i < sensorDefinitions_.Count(); ++i)
        TolkLoopDefs()->SaveSensorDefault(sensorDefinitions_[i]);
}

}  // namespace qor::loopdevices
