/*
 * Holds one loop card in memory while its sensors and modules are edited, and writes back what
 * changed. Open reads the card, builds the shared lists and the control model, and takes a
 * snapshot; the grid methods then turn positions into cell texts and choices, and apply edits to
 * them. Devices that take several addresses are tied together by link words, which Extent reads
 * and LinkWord writes, so placing, clearing and moving treat them as a whole. Defaults are edited
 * as templates on the definitions and are copied into a position when a device is placed. SaveAll
 * compares the model with the snapshot, so Open has to come before the editing and saving methods.
 */
#include "loopdevices/TolkEditor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/DeviceLinkArray.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/LoopCardRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/PanelConversions.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/PropertyText.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "loopdevices/CorvelEditor.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace okind = core::objectkind;
namespace dovfield = core::dovfield;

namespace mt = core::moduletype;

namespace {

using namespace tolkcol;

// The output is cut at 159 characters. A format with a single number leaves b unused, which printf
// allows, so one helper serves both the single address and the range texts.
std::string Format(const char* format, const std::string& text, int a, int b = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, text.c_str(), a, b);
    return buffer;
}

// The sizes are compared first, which keeps std::equal from running past the end of b. The casts
// matter because toupper is undefined for negative char values, as bytes above 127 can be.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string CheckMark(bool on) { return on ? "X" : ""; }

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// What a default holds, as one text: two defaults that give the same text store the same row.
std::string Fingerprint(const TTolk_DeviceDefinition& d) {
    // The label is closed by a control character, so digits at its end cannot run into the type
    // index that follows. A field added to the templates has to be added here too, or a change to
    // it will not be seen by SaveAll.
    const TTolk_Base* t = d.Template();
    if (!t) return "";
    std::string f = t->Label + '\x1f' + std::to_string(t->TavIndex) + ',' + std::to_string(t->WTMDelay) +
                    ',' + std::to_string(t->FastPolling) + ',' + std::to_string(t->SoftShort);
    if (d.ModuleTemplate) {
        const TTolk_Module& m = *d.ModuleTemplate;
        for (int v : {m.PersonalityCode, m.Delays, m.MaxDeltaCount, int(m.ClassA), int(m.StandaloneAlarm),
                      int(m.AlarmVerification), int(m.AltAlarmVerification)})
            f += ',' + std::to_string(v);
    } else if (d.SensorTemplate) {
        const TTolk_Sensor& s = *d.SensorTemplate;
        for (int v : {s.Base, s.PreAlarm, s.AltPreAlarm, s.Sensitivity, s.AltSensitivity, s.AlarmVerification,
                      s.AltAlarmVerification})
            f += ',' + std::to_string(v);
    }
    return f;
}

// These two dereference the shared lists without a check, so they are for use while the lists of a
// TolkGlobalsScope exist.
const TTolk_ModelClassIDList& Classes() { return *TolkModelClasses(); }
const TTolk_PropertyListSet& Lists() { return *TolkPropertyLists(); }

// The device type definitions of the project win; the model class's own name serves when there are
// none or when they give an empty name for this type.
std::string TypeName(std::int32_t classID, std::int32_t tav) {
    if (core::DeviceTypeDefinitionsExist()) {
        std::string name = core::DeviceTypeDefinitions().GetName(tav);
        if (!name.empty()) return name;
    }
    return Classes().GetDeviceTypeName(classID, tav);
}

// The sensor value fields in the order the conflict rule numbers them.
std::int32_t& SensorField(TTolk_Sensor& s, int field) {
    // Fields 0 and 1 are the sensitivities, 2 and 3 the alarm verifications, 4 and 5 the
    // pre-alarms, normal before alternate. The default branch also takes in -1, so a field looked
    // up from a header or editor name has to be checked for that before it comes here.
    switch (field) {
        case 0:
            return s.Sensitivity;
        case 1:
            return s.AltSensitivity;
        case 2:
            return s.AlarmVerification;
        case 3:
            return s.AltAlarmVerification;
        case 4:
            return s.PreAlarm;
        default:
            return s.AltPreAlarm;
    }
}

// The position in the array is the field number SensorField expects, so the order must stay in
// step with its switch. Headers of other columns give -1.
int SensorFieldOfHeader(const std::string& h) {
    static const char* headers[] = {kSensitivity,    kAltSensitivity, kAlarmVerify,
                                    kAltAlarmVerify, kPreAlarm,       kAltPreAlarm};
    for (int i = 0; i < 6; ++i)
        if (h == headers[i]) return i;
    return -1;
}

// Same numbering as SensorFieldOfHeader, but for the names used by the defaults editor, which are
// spelled differently from the grid's headers.
int SensorFieldOfEditor(const std::string& e) {
    static const char* editors[] = {"Sensitivity",        "Alternate Sensitivity",
                                    "Alarm Verification", "Alternate Alarm Verification",
                                    "Pre Alarm",          "Alternate Pre Alarm"};
    for (int i = 0; i < 6; ++i)
        if (e == editors[i]) return i;
    return -1;
}

// The property list of a sensor field of the definition.
int ListOfField(const TTolk_DeviceDefinition& d, int field) {
    // The normal and alternate values share one list: fields 2 and 3 both take their texts from
    // AlarmVerify. A result of 0 or less is treated by the callers as no list at all.
    return field < 2 ? d.Sensitivity : field < 4 ? d.AlarmVerify : d.PreAlarm;
}

// The conflict rule's field for a changed value: both alarm verifications ask as field 2, both
// pre-alarms as field 4.
int ConflictField(int field) { return field == 3 ? 2 : field == 5 ? 4 : field; }

}  // namespace

// The index in this list is the value stored in Delays, so "Follower" is 2. Reordering the texts
// would change the meaning of delays already saved.
const std::vector<std::string>& TolkDelayTexts() {
    static const std::vector<std::string> texts{"None", "Delayed", "Follower"};
    return texts;
}

char TolkDefaultLabelKey(char key) {
    switch (key) {
        case ' ':
            return '_';
        case '\'':
        case '`':
            return '.';
        case '*':
            return '@';
        case '{':
            return '(';
        case '}':
            return ')';
        default:
            return key;
    }
}

TolkGlobalsScope::TolkGlobalsScope(int cabinet, int slot) {
    // Whatever an earlier editor left is not this card's.
    FreeTolkGlobals();
    // A destructor does not run for an object whose constructor threw, so lists that were only
    // partly created have to be freed here before the error goes on.
    try {
        CreateTolkGlobals(cabinet, slot);
    } catch (...) {
        FreeTolkGlobals();
        throw;
    }
}

TolkGlobalsScope::~TolkGlobalsScope() { FreeTolkGlobals(); }

// --- opening ---

TTolkEditor::TTolkEditor(int cabinet, int slot)
    : TTolkEditor(cabinet, slot, core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0,
                  core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 1) {}

// Only keeps its arguments; the tables are read by Open. The shorter constructor delegates here
// and, when no project data exists, passes 0 as the kind and 1 as the key mask.
TTolkEditor::TTolkEditor(int cabinet, int slot, int projectKind, std::int64_t marketKeyMask)
    : cabinet_(cabinet), slot_(slot), projectKind_(projectKind), marketKeyMask_(marketKeyMask) {}

TTolkEditor::~TTolkEditor() { Close(); }

// May be called more than once, since resetting an empty pointer does nothing, and the destructor
// relies on that. Afterwards there is no control model, so methods that reach a position or a
// definition must not be called.
void TTolkEditor::Close() {
    // The model first: the shared lists outlive every use of them.
    control_.reset();
    globals_.reset();
}

// Returns one text for each device that was dropped because its model has no definition; an empty
// result means the card was taken over as stored. The card's label, type and address are read
// first, because the pre-alarm decision and the model need them.
std::vector<std::string> TTolkEditor::Open() {
    cabinetLabel_ = core::GetCabinetLabel(cabinet_);
    const core::SlotModuleInfo info = core::GetSlotModuleInfo(cabinet_, slot_);
    dovLabel_ = info.label;
    dovType_ = info.moduleType;
    dovAddress_ = info.address;
    // The rank is asked for under a name that depends on the card's type, and pre-alarm needs at
    // least rank 3. The flag decides whether the grid has the pre-alarm columns and whether the
    // defaults offer levels.
    preAlarm_ =
        core::GetCabinetVersionRank(cabinet_, dovType_ == mt::kTolk ? "ZAS" : "TOL1", mt::kTolkFamily) >= 3;
    softShort_ = core::ProjectDataExists() && core::ProjectData().AllowSoftShort;
    LoadCard();

    control_.reset();
    globals_ = std::make_unique<TolkGlobalsScope>(cabinet_, slot_);
    control_ = std::make_unique<TTolk_Control>(cabinet_, slot_, projectKind_, marketKeyMask_);
    control_->LoadModules();
    control_->LoadSensors();
    control_->DOVAddress = dovAddress_;

    // What the tables do not keep comes from the device's definition.
    for (TolkGrid grid : {TolkGrid::Modules, TolkGrid::Sensors})
        for (int row = 1; row <= kTolkRows; ++row)
            if (TTolk_DeviceDefinition* d = DefinitionOf(grid, row)) {
                TTolk_Base& p = Position(grid, row);
                p.ModelID = d->ModelID;
                p.DeviceNumber = d->DeviceNumber;
                p.ModelClassID = d->ModelClassID;
                p.FamilyType = d->FamilyType;
            }
    // Taken before the undefined devices are cleared below. The cleared rows then differ from the
    // snapshot, so SaveAll writes them; taken afterwards, the snapshot would hide the removal and
    // the rows would stay in the tables.
    Snapshot();

    std::vector<std::string> invalid;
    for (TolkGrid grid : {TolkGrid::Sensors, TolkGrid::Modules})
        for (int row = 1; row <= kTolkRows; ++row)
            if (InUse(grid, row) && !DefinitionOf(grid, row)) {
                // The text is built before the row is cleared, while the position still holds the
                // model name. The number is the grid row with at least two digits, so row 7 reads
                // "07".
                invalid.push_back(Format("%s : %02.2d", Position(grid, row).Model, row));
                grid == TolkGrid::Sensors ? control_->ClearSensor(row) : control_->ClearModule(row);
            }
    Modified = !invalid.empty();
    fastPollShown_ = false;
    return invalid;
}

// A card without a row in LPC.DB keeps the default values and leaves cardLoaded_ false, which
// makes SaveAll write the card even if nothing was edited.
void TTolkEditor::LoadCard() {
    Card = {};
    aSeriesConfirmed_ = false;
    db::Query q(
        kWorkDatabase,
        "SELECT \"Loop1 Class\", \"Loop2 Class\", \"Loop2Balanced\", \"Loop2 Mapping\", XMLProperty FROM "
        "\"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
    db::BindValues(q, {cabinet_, slot_});
    q.Open();
    cardLoaded_ = !q.IsEmpty();
    if (cardLoaded_) {
        Card.classA = q.Fields(0).AsString() == "A";
        Card.aSeries = q.Fields(1).AsString() == "A";
        // A card stored with this class counts as confirmed, so choosing it again does not ask the
        // question.
        aSeriesConfirmed_ = Card.aSeries;
        Card.blink = q.Fields(2).AsBoolean();
        Card.latching = q.Fields(3).AsBoolean();
        core::TDeviceXMLAgent bag;
        bag.RootName = "CONTROLLER";
        bag.AddProperty("STYLE", 'I');
        bag.SetXML(q.Fields(4).AsString());
        // An absent or non-numeric style becomes 0 through atoi, and the clamp brings other values
        // into 0 to 8, so 12 is read as 8.
        Card.style = std::clamp(std::atoi(bag.GetValue("STYLE").c_str()), 0, 8);
    }
    savedCard_ = Card;
}

// The confirmation lasts until the other series is chosen; switching back after that asks again.
// False means that the user declined, in which case the editor is not marked as modified.
bool TTolkEditor::ChooseSeries(bool aSeries) {
    if (!aSeries) {
        aSeriesConfirmed_ = false;
        Card.aSeries = false;
        SetModified();
        return true;
    }
    if (!aSeriesConfirmed_ && ui::Prompt().MessageDlg(kTolkASeriesQuestion, ui::MsgKind::Warning,
                                                      ui::MsgButton::YesNo) == ui::ModalResult::No) {
        Card.aSeries = false;
        return false;
    }
    aSeriesConfirmed_ = true;
    Card.aSeries = true;
    SetModified();
    return true;
}

// --- grids ---

TTolkModelDefinitionList& TTolkEditor::Definitions(TolkGrid grid) const {
    return grid == TolkGrid::Sensors ? control_->SensorDefinitions() : control_->ModuleDefinitions();
}

TTolk_DeviceDefinition* TTolkEditor::Find(TolkGrid grid, const std::string& model, int number) const {
    return Definitions(grid).FindDefinition(model, number);
}

// The first five columns have fixed places: RowTexts fills cells 0 to 4 by index and finds the
// later ones by header. A new column therefore belongs after kDeviceType. The optional columns
// depend on flags that Open sets.
std::vector<std::string> TTolkEditor::Columns(TolkGrid grid) const {
    if (grid == TolkGrid::Sensors) {
        std::vector<std::string> c{kAddress,     kLink,           kLabel,       kModel,         kDeviceType,
                                   kSensitivity, kAltSensitivity, kAlarmVerify, kAltAlarmVerify};
        if (preAlarm_) c.insert(c.end(), {kPreAlarm, kAltPreAlarm});
        c.insert(c.end(), {kWfDelay, kFastPolling});
        return c;
    }
    std::vector<std::string> c{kAddress,    kLink,        kLabel,    kModel,       kDeviceType,
                               kStandalone, kClassA,      kWfDelay,  kPersonality, kMaxDelta,
                               kDelay,      kFastPolling, kAlarmVfy, kAltAlarmVfy};
    if (softShort_) c.push_back(kSoftShort);
    return c;
}

int TTolkEditor::ColumnOf(TolkGrid grid, const std::string& header) const {
    const auto c = Columns(grid);
    auto it = std::find(c.begin(), c.end(), header);
    return it == c.end() ? -1 : static_cast<int>(it - c.begin());
}

// Rows count from 1 and are not checked here. Callers go through InUse first or loop over 1 to
// kTolkRows.
TTolk_Base& TTolkEditor::Position(TolkGrid grid, int row) {
    if (grid == TolkGrid::Sensors) return control_->Sensor(row);
    return control_->Module(row);
}

const TTolk_Base& TTolkEditor::Position(TolkGrid grid, int row) const {
    if (grid == TolkGrid::Sensors) return control_->Sensor(row);
    return control_->Module(row);
}

// The range is tested before the position is touched, so a row of 0 or one past the end is simply
// not in use. Several methods rely on this to reject bad rows.
bool TTolkEditor::InUse(TolkGrid grid, int row) const {
    return row >= 1 && row <= kTolkRows && Position(grid, row).InUse();
}

// The part number comes from the link word, not from DeviceNumber, which Open fills in only after
// finding the definition here. A position of 0, as in an unlinked device, counts as part 1. Null
// means an empty row or a model and part without a definition, so callers have to test it.
TTolk_DeviceDefinition* TTolkEditor::DefinitionOf(TolkGrid grid, int row) const {
    if (!InUse(grid, row)) return nullptr;
    const TTolk_Base& p = Position(grid, row);
    core::TDevLinkArray link;
    link.SetLinkWord(static_cast<std::uint32_t>(p.DeviceLink));
    const int part = link.GetPosition() == 0 ? 1 : static_cast<int>(link.GetPosition());
    return Find(grid, p.Model, part);
}

// Looking only at part 1 lists a model with several addresses once, and the set puts the names in
// order.
std::vector<std::string> TTolkEditor::ModelNames(TolkGrid grid) const {
    std::set<std::string> names;
    const auto& defs = Definitions(grid);
    for (std::size_t i = 0; i < defs.Count(); ++i)
        if (defs[i].DeviceNumber == 1) names.insert(defs[i].Model);
    return {names.begin(), names.end()};
}

// Each address of a model has its own definition, so the count is the number of module rows one
// device takes; 0 means the model has no module part.
int TTolkEditor::ModuleParts(const std::string& model) const {
    const auto& defs = control_->ModuleDefinitions();
    int n = 0;
    for (std::size_t i = 0; i < defs.Count(); ++i) n += defs[i].Model == model;
    return n;
}

int TTolkEditor::SensorParts(const std::string& model) const {
    const auto& defs = control_->SensorDefinitions();
    int n = 0;
    for (std::size_t i = 0; i < defs.Count(); ++i) n += defs[i].Model == model;
    return n;
}

bool TTolkEditor::IsCombined(const std::string& model) const {
    return ModuleParts(model) > 0 && SensorParts(model) > 0;
}

int TTolkEditor::UsedAddresses(TolkGrid grid) const {
    int n = 0;
    for (int row = 1; row <= kTolkRows; ++row) n += InUse(grid, row);
    return n;
}

// Walks outwards from the row until a link word marks the first or last part. A three-part device
// in rows 10 to 12 gives 10 and 12 from any of them. A zero link word stands for a single address.
// The walk also stops at an empty row, at another model and at the ends of the grid, so a broken
// chain cannot run on into its neighbours.
std::optional<std::pair<int, int>> TTolkEditor::Extent(TolkGrid grid, int row) const {
    if (!InUse(grid, row)) return std::nullopt;
    const std::string& model = Position(grid, row).Model;
    auto linkOf = [&](int r) {
        core::TDevLinkArray link;
        link.SetLinkWord(static_cast<std::uint32_t>(Position(grid, r).DeviceLink));
        return link;
    };
    auto single = [&](int r) { return Position(grid, r).DeviceLink == 0; };
    int first = row;
    while (!single(first) && !linkOf(first).IsFirst() && first > 1 && InUse(grid, first - 1) &&
           Position(grid, first - 1).Model == model)
        --first;
    int last = row;
    while (!single(last) && !linkOf(last).IsLast() && last < kTolkRows && InUse(grid, last + 1) &&
           Position(grid, last + 1).Model == model)
        ++last;
    return std::pair{first, last};
}

bool TTolkEditor::IsFirstAddress(TolkGrid grid, int row) const {
    const auto e = Extent(grid, row);
    return e && e->first == row;
}

// The result tells the place in the chain: 0 first, 1 in between, 2 last, 3 a linked device with
// only one address, and -1 an empty row or one without a link. The case with both marks has to be
// tested first, or it would come out as 0.
int TTolkEditor::LinkImage(TolkGrid grid, int row) const {
    if (!InUse(grid, row) || Position(grid, row).DeviceLink == 0) return -1;
    core::TDevLinkArray link;
    link.SetLinkWord(static_cast<std::uint32_t>(Position(grid, row).DeviceLink));
    if (link.IsFirst() && link.IsLast()) return 3;
    if (link.IsFirst()) return 0;
    if (link.IsLast()) return 2;
    return 1;
}

int TTolkEditor::PersonalityList(const TTolk_Module& m) { return TolkPersonalityList(m.TavIndex, m.Model); }

std::string TTolkEditor::SensorValueText(const TTolk_Sensor& s, const TTolk_DeviceDefinition* d,
                                         int field) const {
    if (!d) return "";
    // SensorField hands out a reference that can be written to, hence the const_cast; the value is
    // only read here.
    return Lists().GetValueText(ListOfField(*d, field), SensorField(const_cast<TTolk_Sensor&>(s), field));
}

std::vector<std::string> TTolkEditor::RowTexts(TolkGrid grid, int row) const {
    const auto columns = Columns(grid);
    std::vector<std::string> t(columns.size());
    // Modules are shown 100 above their row, so module row 1 reads 101. An empty row gets only
    // this cell.
    t[0] = std::to_string(grid == TolkGrid::Modules ? row + 100 : row);
    if (!InUse(grid, row)) return t;
    const TTolk_DeviceDefinition* d = DefinitionOf(grid, row);
    const TTolk_Base& p = Position(grid, row);
    t[1] = d ? d->ShortDescriptor : "";
    t[2] = p.Label;
    t[3] = p.Model;
    t[4] = TypeName(p.ModelClassID, p.TavIndex);
    // Text for a column the grid does not show is dropped. That is why the pre-alarm and soft
    // short values can be set below without asking whether their columns exist.
    auto set = [&](const char* header, std::string text) {
        const auto it = std::find(columns.begin(), columns.end(), header);
        if (it != columns.end()) t[static_cast<std::size_t>(it - columns.begin())] = std::move(text);
    };
    if (grid == TolkGrid::Sensors) {
        const TTolk_Sensor& s = control_->Sensor(row);
        static const char* const headers[] = {kSensitivity,    kAltSensitivity, kAlarmVerify,
                                              kAltAlarmVerify, kPreAlarm,       kAltPreAlarm};
        for (int f = 0; f < 6; ++f) set(headers[f], SensorValueText(s, d, f));
        set(kWfDelay, CheckMark(s.WTMDelay));
        set(kFastPolling, CheckMark(s.FastPolling));
        return t;
    }
    const TTolk_Module& m = control_->Module(row);
    const int list = PersonalityList(m);
    set(kStandalone, CheckMark(m.StandaloneAlarm));
    set(kClassA, CheckMark(m.ClassA));
    set(kWfDelay, CheckMark(m.WTMDelay));
    set(kPersonality, list == 0 ? "" : Lists().GetValueText(list, m.PersonalityCode));
    // The delta count and the delay are shown only for personality list 9 with a personality
    // chosen. A negative count means that there is none and gives an empty cell.
    if (list == 9 && m.PersonalityCode != 0) {
        set(kMaxDelta, m.MaxDeltaCount < 0 ? "" : std::to_string(m.MaxDeltaCount));
        // An empty delay shows an empty cell: none of the three items stands for it.
        set(kDelay,
            m.Delays >= 0 && m.Delays < 3 ? TolkDelayTexts()[static_cast<std::size_t>(m.Delays)] : "");
    }
    set(kFastPolling, CheckMark(m.FastPolling));
    set(kAlarmVfy, CheckMark(m.AlarmVerification));
    set(kAltAlarmVfy, CheckMark(m.AltAlarmVerification));
    set(kSoftShort, CheckMark(m.SoftShort));
    return t;
}

std::vector<std::string> TTolkEditor::CellChoices(TolkGrid grid, int row, const std::string& header) const {
    // Offered for an empty row as well, because choosing a model there is how a device gets added.
    // The other columns need a device in the row.
    if (header == kModel) return ModelNames(grid);
    if (!InUse(grid, row)) return {};
    const TTolk_DeviceDefinition* d = DefinitionOf(grid, row);
    const TTolk_Base& p = Position(grid, row);
    if (header == kDeviceType) {
        // Sensors of these two classes get no type to choose, which agrees with the deviceType
        // flag in DefaultEnables.
        if (grid == TolkGrid::Sensors && (p.ModelClassID == 10 || p.ModelClassID == 12)) return {};
        return Sorted(Classes().GetDeviceTypeNames(p.ModelClassID, control_->CardTavIndex));
    }
    if (grid == TolkGrid::Sensors) {
        const int field = SensorFieldOfHeader(header);
        if (field < 0 || !d || ListOfField(*d, field) <= 0) return {};
        return Lists().GetDescriptions(ListOfField(*d, field));
    }
    const int list = PersonalityList(control_->Module(row));
    if (header == kPersonality && list != 0) return Sorted(Lists().GetDescriptions(list));
    if (header == kMaxDelta && list == 9) return {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    if (header == kDelay && list == 9) return TolkDelayTexts();
    return {};
}

// Collects what the column could show for any definition in the grid, whereas CellChoices answers
// for one row. The set removes the texts that several models share and returns them sorted.
std::vector<std::string> TTolkEditor::ColumnTexts(TolkGrid grid, const std::string& header) const {
    if (header == kModel) return ModelNames(grid);
    std::set<std::string> texts;
    const auto& defs = Definitions(grid);
    for (std::size_t i = 0; i < defs.Count(); ++i) {
        const TTolk_DeviceDefinition& d = defs[i];
        std::vector<std::string> offered;
        if (header == kLink) {
            offered = {d.ShortDescriptor};
        } else if (header == kDeviceType) {
            offered = Classes().GetDeviceTypeNames(d.ModelClassID, control_->CardTavIndex);
        } else if (grid == TolkGrid::Sensors) {
            const int field = SensorFieldOfHeader(header);
            if (field >= 0 && ListOfField(d, field) > 0)
                offered = Lists().GetDescriptions(ListOfField(d, field));
        }
        texts.insert(offered.begin(), offered.end());
    }
    if (grid == TolkGrid::Modules && header == kDelay)
        for (const std::string& t : TolkDelayTexts()) texts.insert(t);
    // The personalities of the two kinds of module that have them (PersonalityList).
    if (grid == TolkGrid::Modules && header == kPersonality)
        for (const int list : {9, 11})
            for (const std::string& t : Lists().GetDescriptions(list)) texts.insert(t);
    return {texts.begin(), texts.end()};
}

// For these two model classes the type follows from the values. A pre-alarm comes first, then
// alarm verification: with AltPreAlarm 2 and AlarmVerification 1 the type is kPhotoCo. When both
// pairs are 0, only the two derived types fall back to kSmoke, so a type such as kMonitor chosen
// by hand is kept.
void TTolkEditor::FollowSensorValues(TTolk_Sensor& s, const TTolk_DeviceDefinition* d) {
    if (!d || (d->ModelClassID != 12 && d->ModelClassID != 17)) return;
    if (s.PreAlarm + s.AltPreAlarm > 0)
        s.SetTavIndex(okind::kPhotoCo);
    else if (s.AlarmVerification + s.AltAlarmVerification > 0)
        s.SetTavIndex(okind::kSmokeVerify);
    else if (s.TavIndex == okind::kPhotoCo || s.TavIndex == okind::kSmokeVerify)
        s.SetTavIndex(okind::kSmoke);
    if (s.TavIndex != okind::kMonitor) s.WTMDelay = false;
}

// The type has to be set first: PersonalityList below reads it, and the defaults depend on it. The
// definition may be null, and then the flags it would supply keep their old values.
void TTolkEditor::ApplyModuleType(TTolk_Module& m, const TTolk_DeviceDefinition* d, std::int32_t tav) {
    m.SetTavIndex(tav);
    // The verification flags and the type must agree: kSmokeVerify has at least one of them on,
    // and other types have neither. If one is on already, the choice between normal and alternate
    // is kept.
    if (tav != okind::kSmokeVerify)
        m.AlarmVerification = m.AltAlarmVerification = false;
    else if (!m.AlarmVerification && !m.AltAlarmVerification)
        m.AlarmVerification = true;
    if (d) {
        m.FastPolling = d->DefaultFastPolling(tav);
        m.StandaloneAlarm = d->DefaultStandaloneAlarm(tav);
        m.ClassA = d->DefaultClassA();
    }
    m.WTMDelay = tav == okind::kMonitor;
    m.SoftShort = false;
    switch (PersonalityList(m)) {
        case 9:
            // A module that already has a personality keeps it together with its count and delay;
            // only a module without one gets the starting values. In the other two cases -1 marks
            // count and delay as not applicable, and RowTexts leaves those cells empty.
            if (m.PersonalityCode == 0) {
                m.PersonalityCode = kAccessInputPersonality;
                m.MaxDeltaCount = 3;
                m.Delays = 0;
            }
            break;
        case 11:
            m.PersonalityCode = kRelayPersonality;
            m.MaxDeltaCount = m.Delays = -1;
            break;
        default:
            m.PersonalityCode = 0;
            m.MaxDeltaCount = m.Delays = -1;
            break;
    }
}

// Returns true only when something was changed. Texts that are unknown, or that do not fit the
// column or the device, return false before any field is touched.
bool TTolkEditor::ChooseCell(TolkGrid grid, int row, const std::string& header, const std::string& text) {
    if (header == kModel) {
        // Choosing the model that is there already must do nothing, otherwise the device would be
        // listed as in its own way and the user asked to delete it.
        if (InUse(grid, row) && SameText(Position(grid, row).Model, text)) return false;
        // AddDevices may move the row to another address if the user agrees, so it gets a copy;
        // the caller does not learn of the new row from here.
        int r = row;
        return AddDevices(grid, r, 1, text);
    }
    if (!InUse(grid, row)) return false;
    const TTolk_DeviceDefinition* d = DefinitionOf(grid, row);
    if (grid == TolkGrid::Sensors) {
        TTolk_Sensor& s = control_->Sensor(row);
        if (header == kDeviceType) {
            // A negative index means that the class has no type of that name.
            const std::int32_t tav = Classes().GetTavIndexByName(s.ModelClassID, text);
            if (tav < 0) return false;
            s.SetTavIndex(tav);
            s.WTMDelay = false;
            s.FastPolling = tav == okind::kIon;
            if (tav == okind::kSmokeVerify)
                s.AlarmVerification = 1;
            else
                s.AlarmVerification = s.AltAlarmVerification = 0;
            SetModified();
            return true;
        }
        const int field = SensorFieldOfHeader(header);
        if (field < 0 || !d) return false;
        const std::int32_t value = Lists().GetValueByDescription(ListOfField(*d, field), text);
        if (value < 0) return false;
        SensorField(s, field) = value;
        s.ResolveConflicts(field);
        // Has to come after the values are settled, since the type is derived from them and the
        // conflict rule may have changed the other fields.
        FollowSensorValues(s, d);
        SetModified();
        return true;
    }
    TTolk_Module& m = control_->Module(row);
    const int list = PersonalityList(m);
    if (header == kDeviceType) {
        const std::int32_t tav = Classes().GetTavIndexByName(m.ModelClassID, text);
        if (tav < 0) return false;
        ApplyModuleType(m, d, tav);
        SetModified();
        // A new type brings its own fast polling default, so the number of fast polling modules
        // may have changed. UpdateFastPollWarning is told at this point rather than when saving.
        UpdateFastPollWarning();
        return true;
    }
    if (header == kPersonality && list != 0) {
        const std::int32_t value = Lists().GetValueByDescription(list, text);
        if (value < 0) return false;
        m.PersonalityCode = value;
    } else if (header == kMaxDelta && list == 9 && text.size() == 1 &&
               std::isdigit(static_cast<unsigned char>(text[0]))) {
        m.MaxDeltaCount = text[0] - '0';
    } else if (header == kDelay && list == 9) {
        const auto& items = TolkDelayTexts();
        const auto it = std::find(items.begin(), items.end(), text);
        if (it == items.end()) return false;
        m.Delays = static_cast<std::int32_t>(it - items.begin());
    } else {
        return false;
    }
    SetModified();
    return true;
}

// A flag is flipped only where the definition or the device's type allows it, so a row without a
// definition is refused at once. False means that nothing changed and the cell can stay as it is.
bool TTolkEditor::ToggleCell(TolkGrid grid, int row, const std::string& header) {
    if (!InUse(grid, row)) return false;
    const TTolk_DeviceDefinition* d = DefinitionOf(grid, row);
    if (!d) return false;
    if (grid == TolkGrid::Sensors) {
        TTolk_Sensor& s = control_->Sensor(row);
        if (header == kWfDelay && s.TavIndex == okind::kMonitor)
            s.WTMDelay = !s.WTMDelay;
        else if (header == kFastPolling && d->CanChangeFastPolling(s.TavIndex))
            s.FastPolling = !s.FastPolling;
        else
            return false;
        SetModified();
        return true;
    }
    TTolk_Module& m = control_->Module(row);
    if (header == kStandalone && d->DefaultStandaloneAlarm(m.TavIndex)) {
        m.StandaloneAlarm = !m.StandaloneAlarm;
    } else if (header == kClassA && d->CanChangeClassA(m.TavIndex)) {
        m.ClassA = !m.ClassA;
    } else if (header == kWfDelay && m.TavIndex == okind::kMonitor) {
        m.WTMDelay = !m.WTMDelay;
    } else if (header == kSoftShort && softShort_ && d->IsFourState()) {
        m.SoftShort = !m.SoftShort;
    } else if (header == kFastPolling && d->CanChangeFastPolling(m.TavIndex)) {
        m.FastPolling = !m.FastPolling;
        SetModified();
        UpdateFastPollWarning();
        return true;
    } else if ((header == kAlarmVfy || header == kAltAlarmVfy) && d->HasAlarmVerify()) {
        bool& flag = header == kAlarmVfy ? m.AlarmVerification : m.AltAlarmVerification;
        flag = !flag;
        // The type follows the two flags: 14 while either is on, 12 once both are off. Switching
        // one off while the other stays on therefore keeps 14. The CCU index goes back to 0 along
        // with the type.
        m.SetTavIndex(m.AlarmVerification || m.AltAlarmVerification ? 14 : 12);
        m.CCUIndex = 0;
    } else {
        return false;
    }
    SetModified();
    return true;
}

void TTolkEditor::SetLabel(TolkGrid grid, int row, const std::string& text) {
    if (!InUse(grid, row)) return;
    // Counted in the code page's bytes as the panel stores them, and cut only between characters.
    Position(grid, row).Label = helper::FitText(text, core::kMaxLabelLength, core::ProjectCodePageName());
    SetModified();
}

// --- placing ---

std::uint32_t TTolkEditor::LinkWord(TolkGrid grid, int row, int part, int parts, int classID) const {
    // The parts form a ring: each one points at the next address, and the last one points back to
    // the first. A three-part module in rows 5 to 7 has the addresses 105 to 107; part 1 links to
    // 106, part 2 to 107, and part 3 to 107 - 3 + 1 = 105. A single address links to itself and
    // carries both the first and the last mark.
    const int a = row + (grid == TolkGrid::Modules ? 100 : 0);
    core::TDevLinkArray link;
    link.SetPosition(static_cast<std::uint32_t>(part));
    link.SetLinkType(static_cast<std::uint32_t>(classID));
    if (parts <= 1) {
        link.SetLinkedAddress(static_cast<std::uint32_t>(a));
        link.SetFirst(true);
        link.SetLast(true);
    } else if (part == 1) {
        link.SetLinkedAddress(static_cast<std::uint32_t>(a + 1));
        link.SetFirst(true);
    } else if (part < parts) {
        link.SetLinkedAddress(static_cast<std::uint32_t>(a + 1));
    } else {
        link.SetLinkedAddress(static_cast<std::uint32_t>(a - parts + 1));
        link.SetLast(true);
    }
    return link.GetLinkWord();
}

// Writes one part into its row without looking at what is there. AddDevices has CheckRoomForDevice
// settle the rows beforehand, and calls this once for each part.
void TTolkEditor::Place(TolkGrid grid, int row, TTolk_DeviceDefinition& d, int part, int parts) {
    SetModified();
    TTolk_Base& p = Position(grid, row);
    // Copied before the template overwrites the whole position, label included.
    const std::string label = p.Label;
    if (grid == TolkGrid::Modules && d.ModuleTemplate)
        static_cast<TTolk_Module&>(p) = *d.ModuleTemplate;
    else if (grid == TolkGrid::Sensors && d.SensorTemplate)
        static_cast<TTolk_Sensor&>(p) = *d.SensorTemplate;
    // These fields identify the device and its address. They are set after the template
    // assignment, which would otherwise replace them with the template's own values.
    p.Model = d.Model;
    p.ModelID = d.ModelID;
    p.ModelClassID = d.ModelClassID;
    p.FamilyType = d.FamilyType;
    p.Kind = grid == TolkGrid::Modules ? 'M' : 'S';
    p.DeviceNumber = part;
    p.DeviceLink = static_cast<std::int32_t>(LinkWord(grid, row, part, parts, d.ModelClassID));
    p.DeviceAddress = row + (grid == TolkGrid::Modules ? 100 : 0);
    p.SetTavIndex(p.TavIndex);
    // A label still in the row outlives the change of device. Only an empty one is built from the
    // definition's pattern, with the wildcards filled in from the address, the slot and the
    // prefabricated name.
    if (!label.empty()) {
        p.Label = label;
    } else {
        std::string prefab;
        try {
            db::Table prefabs("TAV_GLOBAL", "PrefabDeviceTypes.DB");
            prefab = core::GetPrefabDeviceName(p.TavIndex, p.CCUIndex, prefabs);
        } catch (const std::exception&) {
            prefab.clear();  // a library without prefabricated names leaves "<" empty
        }
        const std::string pattern = d.Template() ? d.Template()->Label : "";
        p.Label = core::ExpandLabelWildcards(cabinet_, pattern, p.DeviceAddress, slot_, prefab);
    }
    if (grid == TolkGrid::Modules) {
        TTolk_Module& m = control_->Module(row);
        if (PersonalityList(m) == 11) {
            m.PersonalityCode = kRelayPersonality;
            m.MaxDeltaCount = m.Delays = -1;
        }
    }
}

// Returns the lowest row from which n rows in a line are free, or 0 when there is none. The text
// is made to follow the word "address" in the questions: " 5" gives "address 5", and "es 5/105"
// gives "addresses 5/105".
int TTolkEditor::FindFreeAddress(int n, bool modulePart, bool sensorPart, std::string& text) const {
    auto freeRun = [&](TolkGrid grid, int from) {
        for (int r = std::max(1, from); r + n - 1 <= kTolkRows; ++r) {
            bool free = true;
            for (int k = 0; k < n && free; ++k) free = !InUse(grid, r + k);
            if (free) return r;
        }
        return 0;
    };
    int row = 0;
    if (modulePart && sensorPart) {
        // A combined model needs the same rows free in both grids, so the search alternates
        // between them, starting from the row the other grid reached. With the sensors free and
        // modules in rows 1 to 4, it goes from sensor row 1 to module row 5 and back to sensor row
        // 5, where both agree. The row only moves upwards between rounds, so the loop ends.
        int s = freeRun(TolkGrid::Sensors, 1);
        while (s != 0) {
            const int m = freeRun(TolkGrid::Modules, s);
            if (m == 0) {
                s = 0;
                break;
            }
            s = freeRun(TolkGrid::Sensors, m);
            if (s == m) break;
        }
        row = s;
        if (row) text = "es " + std::to_string(row) + "/" + std::to_string(row + 100);
    } else if (modulePart) {
        row = freeRun(TolkGrid::Modules, 1);
        if (row) text = " " + std::to_string(row + 100);
    } else {
        row = freeRun(TolkGrid::Sensors, 1);
        if (row) text = " " + std::to_string(row);
    }
    if (!row) text.clear();
    return row;
}

// Lists the devices touched by rows row to row + n - 1, each as a whole. Placing one address at
// row 5 inside a device at 4 to 6 gives a line with "04 - 06", start 4 and stop 6, so the range to
// clear can be wider than the range asked for.
TTolkEditor::Overlap TTolkEditor::ListOverlapped(TolkGrid grid, int row, int n) const {
    Overlap o;
    const int base = grid == TolkGrid::Modules ? 100 : 0;
    int seenLast = 0;
    for (int r = row; r <= std::min(kTolkRows, row + n - 1); ++r) {
        const auto e = Extent(grid, r);
        // Further rows of a device that is already listed are passed over, which keeps it to a
        // single line.
        if (!e || e->second <= seenLast) continue;
        o.lines.push_back(
            Format("%s : %02.2d - %02.2d", Position(grid, r).Model, e->first + base, e->second + base));
        if (o.start == 0) o.start = e->first;
        o.stop = e->second;
        seenLast = e->second;
    }
    return o;
}

// Makes the rows ready for a device or asks the user what to do. On true, row is where to place
// it, which may differ from the row passed in; on false nothing has been cleared.
bool TTolkEditor::CheckRoomForDevice(int& row, int n, bool modulePart, bool sensorPart) {
    std::string runText;
    // Looked up before either question, because both offer the free run as the alternative. A run
    // of 0 means that there is no such offer.
    const int run = FindFreeAddress(n, modulePart, sensorPart, runText);
    // Past the end of the grid, deleting devices cannot help, so the choice is only between the
    // free run and giving up.
    if (row + n - 1 > kTolkRows) {
        std::string text = "There is not enough room to add this device at the selected address!\r\n\r\n";
        if (run == 0) {
            ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
            return false;
        }
        text += "\r\n Press \"Yes\" to add the new device at address" + runText + " instead.";
        if (ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
            return false;
        row = run;
        return true;
    }
    Overlap sensors, modules;
    if (sensorPart) sensors = ListOverlapped(TolkGrid::Sensors, row, n);
    if (modulePart) modules = ListOverlapped(TolkGrid::Modules, row, n);
    if (sensors.lines.empty() && modules.lines.empty()) return true;
    std::vector<std::string> lines = sensors.lines;
    lines.insert(lines.end(), modules.lines.begin(), modules.lines.end());
    std::string text =
        "Adding this device at the selected address will result in the removal of the following "
        "device(s):\r\n\r\n" +
        core::JoinInColumns(lines, 3) +
        "\r\n Press \"Yes\" to add the new device and delete the devices above.";
    auto buttons = ui::MsgButton::YesNo;
    if (run != 0) {
        text += "\r\n Press \"Retry\" to add the new device at address" + runText + " instead.";
        buttons = ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::Retry;
    }
    switch (ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, buttons)) {
        case ui::ModalResult::Yes:
            // The range comes from the whole devices found, not from the new device's rows, so
            // nothing is left with half of its addresses.
            if (!sensors.lines.empty()) ClearDeviceRows(sensors.start, sensors.stop, TolkGrid::Sensors);
            if (!modules.lines.empty()) ClearDeviceRows(modules.start, modules.stop, TolkGrid::Modules);
            return true;
        case ui::ModalResult::Retry:
            row = run;
            return true;
        default:
            return false;
    }
}

// Places count devices one after another, each taking as many rows as its longer side. With two
// module parts and one sensor part, three devices at row 10 take rows 10 to 15 and start at 10, 12
// and 14; sensor rows 11, 13 and 15 are not written. The row is handed back changed if the user
// accepted another address.
bool TTolkEditor::AddDevices(TolkGrid grid, int& row, int count, const std::string& model) {
    (void)grid;
    const int m = ModuleParts(model), s = SensorParts(model);
    const int parts = std::max(m, s);
    if (parts == 0 || count < 1 || row < 1 || row > kTolkRows) return false;
    // Has to come before the first Place, since it asks about the devices in the way and clears
    // them, and may change row.
    if (!CheckRoomForDevice(row, count * parts, m > 0, s > 0)) return false;
    for (int c = 0; c < count; ++c) {
        const int first = row + c * parts;
        for (int k = 1; k <= m; ++k)
            if (auto* d = Find(TolkGrid::Modules, model, k))
                Place(TolkGrid::Modules, first + k - 1, *d, k, m);
        for (int k = 1; k <= s; ++k)
            if (auto* d = Find(TolkGrid::Sensors, model, k))
                Place(TolkGrid::Sensors, first + k - 1, *d, k, s);
    }
    if (m > 0) UpdateFastPollWarning();
    return true;
}

// The range only needs to touch a device for all of it to go, so more rows than from to to may be
// emptied. Once a device is cleared, its remaining rows have no extent and are skipped. The early
// return covers a start of 0, which Overlap uses for nothing found.
void TTolkEditor::ClearDeviceRows(int from, int to, TolkGrid grid) {
    if (from < 1 || to < from) return;
    const TolkGrid other = grid == TolkGrid::Sensors ? TolkGrid::Modules : TolkGrid::Sensors;
    auto clear = [&](TolkGrid g, int first, int last) {
        for (int r = first; r <= last; ++r)
            g == TolkGrid::Sensors ? control_->ClearSensor(r) : control_->ClearModule(r);
    };
    for (int r = from; r <= std::min(to, kTolkRows); ++r) {
        const auto e = Extent(grid, r);
        if (!e) continue;
        const std::string model = Position(grid, r).Model;
        // A device goes whole: all its addresses, and the other grid's part of a combined model.
        if (IsCombined(model) && Position(other, e->first).Model == model)
            if (const auto o = Extent(other, e->first)) clear(other, o->first, o->second);
        clear(grid, e->first, e->second);
        SetModified();
    }
}

void TTolkEditor::DeleteSelected(TolkGrid grid, int row) {
    if (!InUse(grid, row)) return;
    ClearDeviceRows(row, row, grid);
    if (grid == TolkGrid::Modules) UpdateFastPollWarning();
}

// Combined models also lose their part in the other grid, through ClearDeviceRows, although the
// question names only the one kind. False means that the user cancelled and nothing was cleared.
bool TTolkEditor::DeleteAll(TolkGrid grid) {
    const char* text = grid == TolkGrid::Sensors
                           ? "Are you sure that you want to delete all Sensors from this Loop?"
                           : "Are you sure that you want to delete all Modules from this Loop?";
    if (ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::OKCancel) != ui::ModalResult::OK)
        return false;
    ClearDeviceRows(1, kTolkRows, grid);
    if (grid == TolkGrid::Modules) UpdateFastPollWarning();
    return true;
}

// Link words hold absolute addresses, so after a move they still point at the old rows. The first
// and last marks travel with the parts and let Extent find each device again; the words are then
// written anew for the current rows. Rows that are not the start of a device are skipped, so a
// device is handled once.
void TTolkEditor::RebuildLinks(TolkGrid grid, int from, int to) {
    for (int r = std::max(1, from); r <= std::min(to, kTolkRows); ++r) {
        const auto e = Extent(grid, r);
        if (!e || e->first != r) continue;
        const int parts = e->second - e->first + 1;
        for (int k = 1; k <= parts; ++k) {
            TTolk_Base& p = Position(grid, r + k - 1);
            // An unlinked single address keeps its zero word, which Extent and LinkImage read as
            // having no link.
            if (p.DeviceLink == 0 && parts == 1) continue;
            p.DeviceLink = static_cast<std::int32_t>(LinkWord(grid, r + k - 1, k, parts, p.ModelClassID));
        }
    }
}

// Moves a device by swapping its rows with those at the target, so what was there ends up at the
// old address. All checks and the question come before the first swap; a false result means that
// nothing has moved.
bool TTolkEditor::ChangeAddress(TolkGrid grid, int oldRow, int newRow) {
    if (oldRow == newRow || !InUse(grid, oldRow) || newRow < 1 || newRow > kTolkRows) return false;
    const std::string model = Position(grid, oldRow).Model;
    const int m = ModuleParts(model), s = SensorParts(model);
    std::string refusal;
    auto check = [&](TolkGrid g, int count) {
        if (count == 0) return;
        const bool sensor = g == TolkGrid::Sensors;
        const std::string address = std::to_string(sensor ? newRow : newRow + 100);
        const std::string what = sensor ? "Sensor" : "Module";
        if (newRow + count - 1 > kTolkRows) {
            refusal = "There is not enough room at address " + address + " for this " + what + "!\r\n\r\n";
            return;
        }
        const int last = newRow + count - 1;
        // A swap takes over exactly as many rows as the device has, so the target may not begin or
        // end in the middle of another device. Moving two addresses to rows 20 and 21 is refused
        // if a device occupies 21 and 22, as it would be torn apart.
        const bool splitsFirst = InUse(g, newRow) && !IsFirstAddress(g, newRow);
        // A last row within the device's own old range is not tested: moving rows 10 to 12 up to 9
        // ends at 11, which belongs to the device itself.
        const bool outside = last < oldRow || last > oldRow + count - 1;
        const bool splitsLast = outside && InUse(g, last) && Extent(g, last)->second != last;
        if (splitsFirst || splitsLast)
            refusal =
                "The requested " + what +
                " address change would require a greater number of device addresses to be relocated than "
                "the number of device addresses being changed due to multi-address devices!\r\n\r\nThe " +
                what + " cannot be moved to this address ( " + address + " ).";
    };
    check(TolkGrid::Sensors, s);
    check(TolkGrid::Modules, m);
    if (!refusal.empty()) {
        ui::Prompt().MessageDlg(refusal, ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    std::vector<std::string> lines;
    auto list = [&](TolkGrid g, int count, bool otherPart) {
        for (int r = newRow; r < newRow + count && r <= kTolkRows; ++r) {
            // The device's own rows are not reported as being in the way when the old and new
            // ranges overlap. For the other grid's part this exception does not apply, since the
            // device has nothing there.
            if (!otherPart && r >= oldRow && r < oldRow + count) continue;
            if (!InUse(g, r)) continue;
            const std::string& name = Position(g, r).Model;
            // In the grid where the moved device has no part, only combined devices are affected;
            // plain ones stay where they are and are not listed.
            if (otherPart && !IsCombined(name)) continue;
            lines.push_back(g == TolkGrid::Sensors
                                ? Format(otherPart ? "%s : %02.2d " : "%s : %02.2d", name, r)
                                : Format("%s : %02.2d ", name, r + 100));
        }
    };
    list(TolkGrid::Sensors, s, false);
    list(TolkGrid::Modules, m, false);
    // A move of one part kind takes the other part of a combined device in its way along.
    if (m == 0) list(TolkGrid::Modules, s, true);
    if (s == 0) list(TolkGrid::Sensors, m, true);
    if (!lines.empty() &&
        ui::Prompt().MessageDlg("The following device(s) must be moved to accomodate the requested address "
                                "change!\r\n" +
                                    core::JoinInColumns(lines, 3) + "\r\n" +
                                    "Do you want to change the address of this device?",
                                ui::MsgKind::Warning, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return false;
    for (int i = 0; i < s; ++i) {
        // Read before the swaps, while the target row still shows what was there. A combined
        // device must keep both parts on the same row, so its module part is swapped along with
        // the sensor part that makes way.
        const bool withModule = m == 0 && IsCombined(control_->Module(newRow + i).Model);
        control_->SwapSensors(oldRow + i, newRow + i);
        if (withModule) control_->SwapModules(oldRow + i, newRow + i);
    }
    for (int i = 0; i < m; ++i) {
        const bool withSensor = s == 0 && IsCombined(control_->Sensor(newRow + i).Model);
        control_->SwapModules(oldRow + i, newRow + i);
        if (withSensor) control_->SwapSensors(oldRow + i, newRow + i);
    }
    const int span = std::max(m, s);
    // Covers the old and the new rows in both grids, as devices that made way have moved too. A
    // two-address device moved from 30 to 10 rebuilds rows 10 to 31.
    for (TolkGrid g : {TolkGrid::Sensors, TolkGrid::Modules})
        RebuildLinks(g, std::min(oldRow, newRow), std::max(oldRow, newRow) + span - 1);
    SetModified();
    return true;
}

// Warns once when the number of fast polling modules rises above the limit. Further additions stay
// silent until the count has been back at or below it, after which a new excess warns again. The
// count is returned either way.
int TTolkEditor::UpdateFastPollWarning() {
    const int n = control_->CountFastPollingModules();
    if (n <= kFastPollLimit) {
        fastPollShown_ = false;
        return n;
    }
    if (!fastPollShown_) {
        fastPollShown_ = true;
        ui::Prompt().MessageDlg(kTolkFastPollWarning, ui::MsgKind::Warning, ui::MsgButton::OK);
    }
    return n;
}

// --- defaults ---

std::vector<TTolkEditor::DefaultNode> TTolkEditor::DefaultTree(TolkGrid grid) const {
    // Models appear in the order in which their first definition is met, and the parts within one
    // by number. The nodes point into the control's definition lists, so a tree must not be used
    // after Close.
    std::vector<DefaultNode> nodes;
    const auto& defs = Definitions(grid);
    for (std::size_t i = 0; i < defs.Count(); ++i) {
        TTolk_DeviceDefinition& d = defs[i];
        auto it = std::find_if(nodes.begin(), nodes.end(),
                               [&](const DefaultNode& n) { return n.model == d.Model; });
        if (it == nodes.end()) {
            nodes.push_back({d.Model, {}});
            // Adding to the vector can move its storage, so the iterator has to be taken afresh.
            it = nodes.end() - 1;
        }
        it->parts.push_back(&d);
    }
    for (auto& n : nodes)
        std::sort(n.parts.begin(), n.parts.end(),
                  [](const auto* a, const auto* b) { return a->DeviceNumber < b->DeviceNumber; });
    return nodes;
}

std::string TTolkEditor::DescriptorText(const TTolk_DeviceDefinition& d) {
    return "(" + d.Model + ") " + d.ModelDescription + " " +
           (d.ShortDescriptor.empty() ? "" : "[" + d.ShortDescriptor + "]");
}

// Tells which boxes the defaults editor may offer. The type comes from the template, so the answer
// changes when another type is chosen there; the definition's default type stands in when there is
// no template.
TolkDefaultEnables TTolkEditor::DefaultEnables(const TTolk_DeviceDefinition& d) const {
    TolkDefaultEnables e;
    const TTolk_Base* t = d.Template();
    const std::int32_t tav = t ? t->TavIndex : d.DefaultTavIndex;
    e.wtmDelay = tav == okind::kMonitor;
    e.fastPolling = d.CanChangeFastPolling(tav);
    if (d.ModuleTemplate) {
        e.classA = d.CanChangeClassA(tav);
        e.softShort = d.IsFourState();
        e.standalone = d.DefaultStandaloneAlarm(tav);
        e.alarmVfy = d.HasAlarmVerify();
    } else {
        e.deviceType = d.ModelClassID != 10 && d.ModelClassID != 12;
    }
    return e;
}

std::vector<std::string> TTolkEditor::DefaultChoices(const TTolk_DeviceDefinition& d,
                                                     const std::string& editor) const {
    if (editor == "Device Type") return Classes().GetDeviceTypeNames(d.ModelClassID, control_->CardTavIndex);
    if (d.ModuleTemplate) {
        const int list = PersonalityList(*d.ModuleTemplate);
        if (editor == "Personality Code" && list != 0) return Sorted(Lists().GetDescriptions(list));
        if (editor == "Delay" && list == 9) return TolkDelayTexts();
        return {};
    }
    if (!d.SensorTemplate) return {};
    const int field = SensorFieldOfEditor(editor);
    if (field < 0 || ListOfField(d, field) <= 0) return {};
    if (field >= 4) {
        // Cards whose version lacks pre-alarm get no levels here, just as their grid has no such
        // columns.
        if (!preAlarm_) return {};
        // A pre-alarm level never above the sensitivity it goes with.
        const TTolk_Sensor& s = *d.SensorTemplate;
        return Lists().GetDescriptions(d.PreAlarm, field == 4 ? s.Sensitivity : s.AltSensitivity);
    }
    return Lists().GetDescriptions(ListOfField(d, field));
}

std::string TTolkEditor::DefaultText(const TTolk_DeviceDefinition& d, const std::string& editor) const {
    const TTolk_Base* t = d.Template();
    if (!t) return "";
    if (editor == "Label Text") return t->Label;
    // Takes the name straight from the model class, unlike the grid, where the project's own type
    // definitions come first.
    if (editor == "Device Type") return Classes().GetDeviceTypeName(d.ModelClassID, t->TavIndex);
    if (d.ModuleTemplate) {
        const TTolk_Module& m = *d.ModuleTemplate;
        const int list = PersonalityList(m);
        if (editor == "Personality Code")
            return list == 0 ? "" : Lists().GetValueText(list, m.PersonalityCode);
        if (editor == "Max Delta Count")
            return list == 9 && m.MaxDeltaCount >= 0 ? std::to_string(m.MaxDeltaCount) : "";
        if (editor == "Delay")
            return list == 9 && m.Delays >= 0 && m.Delays < 3
                       ? TolkDelayTexts()[static_cast<std::size_t>(m.Delays)]
                       : "";
        return "";
    }
    const int field = SensorFieldOfEditor(editor);
    if (field < 0 || ListOfField(d, field) <= 0) return "";
    return Lists().GetValueText(ListOfField(d, field), SensorField(*d.SensorTemplate, field));
}

// Changes only the definition's template. Devices already on the loop keep their values; the
// template takes effect when Place copies it. An unknown text or editor returns before anything is
// marked as modified.
void TTolkEditor::ChooseDefault(TTolk_DeviceDefinition& d, const std::string& editor,
                                const std::string& text) {
    if (d.ModuleTemplate) {
        TTolk_Module& m = *d.ModuleTemplate;
        if (editor == "Device Type") {
            const std::int32_t tav = Classes().GetTavIndexByName(d.ModelClassID, text);
            if (tav < 0) return;
            m.SetTavIndex(tav);
            m.WTMDelay = tav == okind::kMonitor;
            // Depends on the type set just above, so the order matters. Unlike ApplyModuleType,
            // this leaves the delta count and the delay of the template alone.
            switch (PersonalityList(m)) {
                case 9:
                    if (m.PersonalityCode == 0) m.PersonalityCode = kAccessInputPersonality;
                    break;
                case 11:
                    m.PersonalityCode = kRelayPersonality;
                    break;
                default:
                    m.PersonalityCode = 0;
                    break;
            }
            if (tav != okind::kSmokeVerify)
                m.AlarmVerification = m.AltAlarmVerification = false;
            else if (!m.AlarmVerification && !m.AltAlarmVerification)
                m.AlarmVerification = true;
            m.ClassA = d.DefaultClassA();
            m.SoftShort = d.DefaultSoftShort();
            m.FastPolling = d.DefaultFastPolling(tav);
            m.StandaloneAlarm = d.DefaultStandaloneAlarm(tav);
        } else if (editor == "Personality Code") {
            const std::int32_t v = Lists().GetValueByDescription(PersonalityList(m), text);
            if (v < 0) return;
            m.PersonalityCode = v;
        } else if (editor == "Delay") {
            const auto& items = TolkDelayTexts();
            const auto it = std::find(items.begin(), items.end(), text);
            if (it == items.end()) return;
            m.Delays = static_cast<std::int32_t>(it - items.begin());
        } else {
            return;
        }
        SetModified();
        return;
    }
    if (!d.SensorTemplate) return;
    TTolk_Sensor& s = *d.SensorTemplate;
    if (editor == "Device Type") {
        const std::int32_t tav = Classes().GetTavIndexByName(d.ModelClassID, text);
        if (tav < 0) return;
        s.SetTavIndex(tav);
        if (tav == okind::kSmokeVerify) {
            s.AlarmVerification = 1;
            s.WTMDelay = false;
        } else {
            s.AlarmVerification = s.AltAlarmVerification = 0;
            s.WTMDelay = tav == okind::kMonitor;
        }
        s.FastPolling = d.DefaultFastPolling(tav);
    } else {
        const int field = SensorFieldOfEditor(editor);
        if (field < 0 || ListOfField(d, field) <= 0) return;
        const std::int32_t v = Lists().GetValueByDescription(ListOfField(d, field), text);
        if (v < 0) return;
        SensorField(s, field) = v;
        // The alternate field is translated to its normal one for the conflict rule: an alternate
        // pre-alarm, field 5, asks as field 4. The type is then derived from the settled values by
        // FollowSensorValues.
        s.ResolveConflicts(ConflictField(field));
    }
    FollowSensorValues(s, &d);
    SetModified();
}

// Sensors know only the first two boxes. A box name that does not apply returns without marking
// the editor as modified.
void TTolkEditor::SetDefaultFlag(TTolk_DeviceDefinition& d, const std::string& box, bool on) {
    if (TTolk_Sensor* s = d.SensorTemplate.get()) {
        if (box == "Fast Polling")
            s->FastPolling = on;
        else if (box == "WTM Delay")
            s->WTMDelay = on;
        else
            return;
        SetModified();
        return;
    }
    TTolk_Module* m = d.ModuleTemplate.get();
    if (!m) return;
    if (box == "Class A")
        m->ClassA = on;
    else if (box == "WTM Delay")
        m->WTMDelay = on;
    else if (box == "Fast Polling")
        m->FastPolling = on;
    else if (box == "Soft Short")
        m->SoftShort = on;
    else if (box == "Stand Alone")
        m->StandaloneAlarm = on;
    else if (box == "Alarm Vfy" || box == "Alt Alarm Vfy") {
        (box == "Alarm Vfy" ? m->AlarmVerification : m->AltAlarmVerification) = on;
        m->SetTavIndex(m->AlarmVerification || m->AltAlarmVerification ? 14 : 12);
        m->CCUIndex = 0;
    } else
        return;
    SetModified();
}

void TTolkEditor::SetDefaultMaxDelta(TTolk_DeviceDefinition& d, int value) {
    if (!d.ModuleTemplate) return;
    // Keeps the count to one digit, the range the grid's cell offers: 12 becomes 9 and -1 becomes
    // 0.
    d.ModuleTemplate->MaxDeltaCount = std::clamp(value, 0, 9);
    SetModified();
}

void TTolkEditor::SetDefaultLabel(TTolk_DeviceDefinition& d, const std::string& text) {
    if (TTolk_Base* t = d.Template()) {
        // Cut between characters, counted in the code page's bytes: never half of an "é".
        t->Label = core::FitProjectText(text, 30);
        SetModified();
    }
}

void TTolkEditor::ResetDefault(TTolk_DeviceDefinition& d) {
    d.InitTemplate();
    // A reset is a change like any other: closing after it asks to save.
    SetModified();
}

bool TTolkEditor::HasOtherCards() const {
    db::Query q(kWorkDatabase, "SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " = ?1 OR " +
                                   dovfield::kDovType + " = ?2");
    db::BindValues(q, {mt::kTolk, mt::kTolk1});
    q.Open();
    // The count takes in both card types and the edited card's own row, hence more than one is
    // needed for there to be another.
    return q.Fields(0).AsInteger() > 1;
}

// Takes over the stored defaults of another card for both grids. Nothing is written yet: the
// changed templates differ from their fingerprints in the snapshot, and SaveAll stores those.
// Devices already placed are not altered.
void TTolkEditor::CopyDefaultsFrom(int cabinet, int slot) {
    control_->ModuleDefinitions().ApplyLoopDefs(*TolkLoopDefs(), cabinet, slot);
    control_->SensorDefinitions().ApplyLoopDefs(*TolkLoopDefs(), cabinet, slot);
    SetModified();
}

// --- saving ---

void TTolkEditor::Snapshot() {
    // Row i is kept at index i - 1, which SaveAll relies on. The defaults are keyed by the address
    // of their definition, so the definition lists must not be rebuilt or reordered between a
    // snapshot and the next save.
    savedCard_ = Card;
    savedModules_.clear();
    savedSensors_.clear();
    for (int i = 1; i <= kTolkRows; ++i) {
        savedModules_.push_back(control_->Module(i));
        savedSensors_.push_back(control_->Sensor(i));
    }
    savedDefaults_.clear();
    for (TolkGrid grid : {TolkGrid::Modules, TolkGrid::Sensors}) {
        const auto& defs = Definitions(grid);
        for (std::size_t i = 0; i < defs.Count(); ++i) savedDefaults_[&defs[i]] = Fingerprint(defs[i]);
    }
}

// Works out the differences, names the tables, then writes the card, the defaults and the
// positions inside one change. The snapshot has to exist, since the rows are compared by index
// without a check.
void TTolkEditor::SaveAll() {
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    // Only what changed since the card was read or saved is written; the transaction gathers the
    // files it will write before it starts.
    const bool cardChanged = !cardLoaded_ || !(Card == savedCard_);
    std::vector<const TTolk_DeviceDefinition*> defaults;
    for (TolkGrid grid : {TolkGrid::Modules, TolkGrid::Sensors}) {
        const auto& defs = Definitions(grid);
        for (std::size_t i = 0; i < defs.Count(); ++i) {
            const auto saved = savedDefaults_.find(&defs[i]);
            // A definition that the snapshot does not know counts as changed, so it is stored and
            // not lost.
            if (saved == savedDefaults_.end() || saved->second != Fingerprint(defs[i]))
                defaults.push_back(&defs[i]);
        }
    }
    std::vector<int> modules, sensors;
    bool emptied = false;
    for (int i = 1; i <= kTolkRows; ++i) {
        const auto& savedModule = savedModules_[static_cast<std::size_t>(i - 1)];
        const auto& savedSensor = savedSensors_[static_cast<std::size_t>(i - 1)];
        if (!(control_->Module(i) == savedModule)) {
            modules.push_back(i);
            // True for a row that held a device in the snapshot and is free now. Replacing one
            // device by another does not set it, as the row is still in use.
            emptied = emptied || (savedModule.InUse() && !control_->Module(i).InUse());
        }
        if (!(control_->Sensor(i) == savedSensor)) {
            sensors.push_back(i);
            emptied = emptied || (savedSensor.InUse() && !control_->Sensor(i).InUse());
        }
    }
    // The change is given its tables when it is created, so the list has to be complete before the
    // first write. The second group joins only when a device has gone.
    std::vector<std::string> tables;
    if (cardChanged) tables.push_back("LPC.DB");
    if (!defaults.empty()) tables.push_back("LOOPDEFS.DB");
    if (!modules.empty() || !sensors.empty())
        tables.insert(tables.end(), {"MODULE.DB", "SENSOR.DB", "OBJECT.DB"});
    if (emptied)
        tables.insert(tables.end(), {"CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "ACTSENS.DB",
                                     "ACTMOD.DB", "InterLockGps.DB"});
    core::RowChange change(kWorkDatabase, tables, false);
    if (cardChanged) {
        core::TDeviceXMLAgent bag;
        bag.RootName = "CONTROLLER";
        bag.AddProperty("STYLE", 'I');
        bag.SetValue("STYLE", std::to_string(Card.style));
        // The order is that of parameters ?1 to ?7, with cabinet and slot last. UPDATE and INSERT
        // number their parameters alike, so the one list serves both.
        const std::vector<db::Value> values{Card.classA ? "A" : "B",
                                            Card.aSeries ? "A" : "B",
                                            Card.blink,
                                            Card.latching,
                                            bag.GetXML(),
                                            cabinet_,
                                            slot_};
        db::Query update(
            kWorkDatabase,
            "UPDATE \"LPC.DB\" SET \"Loop1 Class\" = ?1, \"Loop2 Class\" = ?2, \"Loop2Balanced\" = ?3, "
            "\"Loop2 Mapping\" = ?4, XMLProperty = ?5 WHERE \"Cabinet Number\" = ?6 AND "
            "\"Slot Position\" = ?7");
        for (std::size_t i = 0; i < values.size(); ++i) update.SetParam(static_cast<int>(i + 1), values[i]);
        if (update.ExecSQL() == 0) {
            // A card without its row gets one: what the user set must not be lost.
            db::Query insert(kWorkDatabase,
                             "INSERT INTO \"LPC.DB\" (\"Loop1 Class\", \"Loop2 Class\", \"Loop2Balanced\", "
                             "\"Loop2 Mapping\", XMLProperty, \"Cabinet Number\", \"Slot Position\") VALUES "
                             "(?1, ?2, ?3, ?4, "
                             "?5, ?6, ?7)");
            for (std::size_t i = 0; i < values.size(); ++i)
                insert.SetParam(static_cast<int>(i + 1), values[i]);
            insert.ExecSQL();
        }
    }
    for (const TTolk_DeviceDefinition* d : defaults)
        d->ModuleTemplate ? TolkLoopDefs()->SaveModuleDefault(*d) : TolkLoopDefs()->SaveSensorDefault(*d);
    // Only the rows found to differ are passed on, for modules and sensors separately.
    control_->SavePositions(modules, sensors);
    change.Commit();
    // These three steps follow the Commit on purpose: if a write throws, the old snapshot and the
    // modified mark stay, and the next save finds the same differences again.
    cardLoaded_ = true;
    Snapshot();
    Modified = false;
}

// Unsaved edits are stored first, because the conversion's work list is read from the table and
// not from the model. A true result of the version check stops the conversion, but the save has
// taken place by then. A card without a row in LPC.DB gives an empty work list.
bool TTolkEditor::Convert() {
    if (Modified) SaveAll();
    if (core::VerifyCabinetCodeVersions()) return false;
    std::vector<core::SubsystemRegistry::ConversionWorkItem> work;
    db::Query q(
        kWorkDatabase,
        "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2");
    db::BindValues(q, {cabinet_, slot_});
    q.OpenForEach([&] {
        work.push_back({.cabinet = static_cast<int>(q.Fields(0).AsInteger()),
                        .slot = static_cast<int>(q.Fields(1).AsInteger()),
                        .kind = kLoopConversionKind});
    });
    return RunConversion(work);
}

}  // namespace qor::loopdevices
