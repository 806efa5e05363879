/*
 * Holds the working state of one loop controller slot and carries out its edits on the work
 * database: loop settings, base defaults, detector groups, deletions, serial numbers, labels and
 * conversion. The constructor reads what identifies the slot; Open then cleans up, builds the
 * address maps and brings the groups into line, and the other operations build on that. The
 * selected loop, its two group ids and the count of grouped bases per loop belong together: the
 * first grouped base on a loop creates its groups and the last one to go deletes them. Bulk
 * deletions recount instead of stepping the count.
 */
#include "loopdevices/CorvelEditor.h"

#include <utility>

#include "core/CodeVersions.h"
#include "core/CorvelLoopGroups.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "loopdevices/CorvelGroups.h"
#include "loopdevices/CorvelSql.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/Table.h"
#include "platform/ui/Prompt.h"

namespace qor::loopdevices {

namespace mfield = loopdevices::modulefield;
namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

using namespace corvelsql;

namespace {

// Knows the same four tabs as CorvelModelTabs; another name throws, so a tab added there needs a
// prefix here.
const char* PrefixOf(const std::string& tab) {
    if (tab == "CRVA-IPHS") return "IPHS";
    if (tab == "CRVA-IS") return "IS";
    if (tab == "CRVA-PHS") return "PHS";
    if (tab == "CRVA-PS") return "PS";
    throw ELoopDeviceError("Unknown detector model tab \"" + tab + "\".");
}

// Builds the LPC.DB column name from prefix and suffix: tab CRVA-IS with suffix index 1 gives "IS
// Alt Sensitivity". The enumerator's number is the index, so ModelDefaultField and kSuffix must
// keep the same order.
std::string ModelField(const std::string& tab, ModelDefaultField f) {
    static const char* const kSuffix[] = {" Sensitivity", " Alt Sensitivity", " Alarm Vfy", " Alt Alarm Vfy"};
    return std::string(PrefixOf(tab)) + kSuffix[static_cast<int>(f)];
}

using detail::AllDigits;

}  // namespace

const std::vector<std::string>& CorvelModelTabs() {
    static const std::vector<std::string> tabs = {"CRVA-IPHS", "CRVA-IS", "CRVA-PHS", "CRVA-PS"};
    return tabs;
}

// Derives the serial of a pair's second module: the first two digits stay, the seven in the middle
// go up by one and the last is a new check digit. A malformed serial, a wrong check digit or a
// middle part with no successor gives nullopt.
std::optional<std::string> PartnerSerial(std::string_view primary) {
    if (primary.size() != kSerialLength || !AllDigits(primary)) return std::nullopt;
    if (primary[9] - '0' != SerialCheckDigit(primary)) return std::nullopt;
    const std::string_view middle = primary.substr(2, 7);
    // One more would need eight digits, and the padding below, 7 minus the length in unsigned
    // arithmetic, would wrap round.
    if (middle == "9999999") return std::nullopt;
    const long next = std::stol(std::string(middle)) + 1;
    std::string digits = std::to_string(next);
    // Restores the leading zeros lost in the number: 0000129 becomes 130, gets four zeros and ends
    // as 0000130.
    digits.insert(0, 7 - digits.size(), '0');
    std::string partner = std::string(primary.substr(0, 2)) + digits + "0";
    // The check digit is computed while a 0 holds its place, because SerialCheckDigit is given the
    // full-length text.
    partner[9] = static_cast<char>('0' + SerialCheckDigit(partner));
    return partner;
}

int CountBaseDevices(int cabinet, int slot, int loop) {
    return core::CountBaseDevices(cabinet, slot, loop, kWorkDatabase);
}

// Throws if the slot has no loop row in DOV.DB or no settings row in LPC.DB, so an editor that
// exists had both at the start.
TCorvelEditor::TCorvelEditor(int cabinet, int slot) : cabinet_(cabinet), slot_(slot) {
    const auto dov =
        Work("SELECT " + dovfield::kDovType + ", " + dovfield::kDovLabel + ", " + dovfield::kDovAddress +
                 " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                 dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = 'L' LIMIT 1",
             {cabinet, slot});
    if (dov.empty())
        throw ELoopDeviceError("Cabinet " + std::to_string(cabinet) + " has no module in slot " +
                               std::to_string(slot) + ".");
    dovType_ = Text(dov[0][0]);
    dovLabel_ = Text(dov[0][1]);
    dovAddress_ = Int(dov[0][2]);
    const auto lpc = Work(
        "SELECT \"Dual Loop Flag\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2",
        {cabinet, slot});
    if (lpc.empty())
        throw ELoopDeviceError("The loop controller of cabinet " + std::to_string(cabinet) + ", slot " +
                               std::to_string(slot) + " has no settings row.");
    dualLoop_ = Bool(lpc[0][0]);
    cabinetLabel_ = FirstText(Work("SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" WHERE " +
                                       cabinetfield::kCabinetNumber + " = ?1",
                                   {cabinet}));
    funcs_ = std::make_unique<TCommonDeviceFuncs>();
}

TCorvelEditor::~TCorvelEditor() = default;

void TCorvelEditor::Open() {
    // Rows without their key cannot be shown or edited; they are left-overs of an interrupted entry.
    for (const char* t : {"MODULE.DB", "SENSOR.DB"})
        if (Exec(std::string("DELETE FROM \"") + t + "\" WHERE " + loopfield::kCabinetNumber +
                 " IS NULL OR " + loopfield::kSlotPosition + " IS NULL OR " + loopfield::kDeviceAddress +
                 " IS "
                 "NULL") > 0)
            MarkProjectModified();
    // A checker that cannot be built does not stop the editor: the user is told, checker_ stays
    // empty and EnterSerial stores serials without it.
    try {
        checker_ = std::make_unique<TSNChecker>(cabinet_, slot_, dovAddress_);
        checker_->Busy = false;
    } catch (const std::exception&) {
        checker_.reset();
        ui::Prompt().MessageDlg(kNoSNCheckerMessage, ui::MsgKind::Error, ui::MsgButton::OK);
    }
    // Runs after the deletion above, so the maps are built without the keyless rows. UsedAddresses
    // and the delete methods depend on them.
    funcs_->BuildAddressMaps(maps_, cabinet_, slot_);
    // Gives the slot a defaults row if it has none; an existing row is kept.
    if (FirstInt(Work("SELECT COUNT(*) FROM \"BaseLoopDefs.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                      "\"Slot Position\" = ?2",
                      {cabinet_, slot_})) == 0) {
        WriteBaseDefaults(BaseDefaults{});
    }
    // Both loops are counted afresh, which gives AddBaseDevice and RemoveBaseDevice their starting
    // counts and creates or deletes groups to match. Loop 1 is the selected loop at the end.
    groupLoop_ = 1;
    LoadLoopGroupIds();
    SyncLoopGroups(1);
    SyncLoopGroups(2);
    groupLoop_ = 1;
    LoadLoopGroupIds();
}

// --- settings ---

db::Value TCorvelEditor::ReadLpc(const std::string& field) const {
    // The column name is joined into the SQL text because a bound parameter can stand only for a
    // value. Without a settings row the result is a default db::Value.
    const auto rows = Work(
        "SELECT \"" + field + "\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
        {cabinet_, slot_});
    return rows.empty() ? db::Value() : rows[0][0];
}

void TCorvelEditor::WriteLpc(const std::string& field, const db::Value& value) {
    Exec("UPDATE \"LPC.DB\" SET \"" + field +
             "\" = ?1 WHERE \"Cabinet Number\" = ?2 AND \"Slot Position\" = ?3",
         {value, cabinet_, slot_});
    MarkProjectModified();
}

// Whatever is stored other than "A" reads as class B, and a loop number other than 2 means loop 1.
char TCorvelEditor::LoopClass(int loop) const {
    return Text(ReadLpc(loop == 2 ? "Loop2 Class" : "Loop1 Class")) == "A" ? 'A' : 'B';
}

void TCorvelEditor::SetLoopClass(int loop, char cls) {
    const std::string field = loop == 2 ? "Loop2 Class" : "Loop1 Class";
    const std::string text(1, cls == 'A' ? 'A' : 'B');
    // Writes only on a difference, so that choosing the current class again does not mark the
    // project modified.
    if (Text(ReadLpc(field)) != text) WriteLpc(field, text);
}

bool TCorvelEditor::LoopMapping(int loop) const {
    return Bool(ReadLpc(loop == 2 ? "Loop2 Mapping" : "Loop1 Mapping"));
}

void TCorvelEditor::SetLoopMapping(int loop, bool on) {
    WriteLpc(loop == 2 ? "Loop2 Mapping" : "Loop1 Mapping", on);
}

// The four reads are in the order of the members of ModelDefaultValues, which is filled by
// position.
ModelDefaultValues TCorvelEditor::ModelDefaults(const std::string& tab) const {
    return {Int(ReadLpc(ModelField(tab, ModelDefaultField::Sensitivity))),
            Int(ReadLpc(ModelField(tab, ModelDefaultField::AltSensitivity))),
            Int(ReadLpc(ModelField(tab, ModelDefaultField::AlarmVerification))),
            Int(ReadLpc(ModelField(tab, ModelDefaultField::AltAlarmVerification)))};
}

void TCorvelEditor::SetModelDefault(const std::string& tab, ModelDefaultField field, int value) {
    WriteLpc(ModelField(tab, field), value);
}

int TCorvelEditor::Capacitance() const {
    db::Table t(kWorkDatabase, "LPC.DB");
    t.Open();
    // The capacitance is a property inside the XMLProperty column, so the table must stand on the
    // slot's row before it is read. Without that row the result is 0.
    if (!t.Locate("Cabinet Number;Slot Position", {cabinet_, slot_})) return 0;
    return core::GetXMLPropertyInt(t, "XMLProperty", "CC2ACapacitance", "CONTROLLER");
}

void TCorvelEditor::SetCapacitance(int index) {
    db::Table t(kWorkDatabase, "LPC.DB");
    t.Open();
    // Without a settings row nothing is stored and the project is not marked modified.
    if (!t.Locate("Cabinet Number;Slot Position", {cabinet_, slot_})) return;
    core::SetXMLPropertyInt(t, "XMLProperty", "CC2ACapacitance", index, "CONTROLLER");
    MarkProjectModified();
}

// The result is filled by position, four relay flags and then four sounder flags, so the select
// list and the members of BaseDefaults must keep the same order. A missing row gives the built-in
// defaults.
BaseDefaults TCorvelEditor::ReadBaseDefaults() const {
    const auto rows = Work(
        "SELECT \"relay_local_alarm\", \"relay_local_verify\", \"relay_local_prealarm\", "
        "\"relay_device_override\", \"sounder_local_alarm\", \"sounder_local_verify\", "
        "\"sounder_local_prealarm\", \"sounder_device_override\" FROM \"BaseLoopDefs.DB\" "
        "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
        {cabinet_, slot_});
    if (rows.empty()) return {};
    const auto& r = rows[0];
    return {Bool(r[0]), Bool(r[1]), Bool(r[2]), Bool(r[3]), Bool(r[4]), Bool(r[5]), Bool(r[6]), Bool(r[7])};
}

// Replaces the row by deleting and inserting, which also works when there is none yet. Both
// statements belong to one RowChange, committed after the second, so the slot is not meant to be
// left without defaults between them.
void TCorvelEditor::WriteBaseDefaults(const BaseDefaults& d) {
    core::RowChange change(kWorkDatabase, {"BaseLoopDefs.DB"}, false);
    Exec("DELETE FROM \"BaseLoopDefs.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
         {cabinet_, slot_});
    Exec(
        "INSERT INTO \"BaseLoopDefs.DB\" (\"Cabinet Number\", \"Slot Position\", \"relay_local_alarm\", "
        "\"relay_local_verify\", \"relay_local_prealarm\", \"relay_device_override\", "
        "\"sounder_local_alarm\", "
        "\"sounder_local_verify\", \"sounder_local_prealarm\", \"sounder_device_override\") "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {cabinet_, slot_, d.relayLocalAlarm, d.relayLocalVerify, d.relayLocalPrealarm, d.relayDeviceOverride,
         d.sounderLocalAlarm, d.sounderLocalVerify, d.sounderLocalPrealarm, d.sounderDeviceOverride});
    change.Commit();
    MarkProjectModified();
}

// --- groups ---

void TCorvelEditor::SetGroupLoop(int loop) {
    // Select the loop before calling AddBaseDevice or RemoveBaseDevice or reading the group ids. A
    // number other than 2 selects loop 1.
    groupLoop_ = loop == 2 ? 2 : 1;
    LoadLoopGroupIds();
}

// Takes the group with the lowest Group_Index_no as the None group and the next UniqueIndex as the
// Individual group: None at 40 makes Individual 41. This relies on the two being created one after
// the other. Without groups both ids are -1.
void TCorvelEditor::LoadLoopGroupIds() {
    noneGroupId_ = individualGroupId_ = -1;
    const auto rows = Work(
        "SELECT \"UniqueIndex\" FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2 AND \"Loop\" = ?3 ORDER BY \"Group_Index_no\" LIMIT 1",
        {cabinet_, slot_, groupLoop_});
    if (rows.empty()) return;
    noneGroupId_ = Int(rows[0][0]);
    individualGroupId_ = noneGroupId_ + 1;
}

void TCorvelEditor::AddBaseDevice() {
    int& count = baseDeviceCount_[groupLoop_ == 2 ? 1 : 0];
    // Only the step from 0 to 1 creates the groups, after which the ids have to be loaded because
    // they were -1 until then. Later bases just raise the count.
    if (count++ == 0) {
        CreateDefaultCorvelGroups(cabinet_, slot_, groupLoop_);
        LoadLoopGroupIds();
    }
}

void TCorvelEditor::RemoveBaseDevice() {
    int& count = baseDeviceCount_[groupLoop_ == 2 ? 1 : 0];
    // Keeps the count from going below zero, which would make the next AddBaseDevice miss the step
    // from 0 to 1.
    if (count <= 0) return;
    // Only the step from 1 to 0 deletes the loop's groups; the ids go back to -1 because their
    // rows are gone.
    if (count-- == 1) {
        DeleteCorvelGroupObjects(cabinet_, slot_, groupLoop_);
        noneGroupId_ = individualGroupId_ = -1;
    }
}

// Sets the count from the database instead of stepping it, for use on opening and after bulk
// deletions. groupLoop_ is switched for the time being because LoadLoopGroupIds reads it.
void TCorvelEditor::SyncLoopGroups(int loop) {
    const int saved = groupLoop_;
    groupLoop_ = loop;
    int& count = baseDeviceCount_[loop == 2 ? 1 : 0];
    count = CountBaseDevices(cabinet_, slot_, loop);
    if (count > 0) {
        CreateDefaultCorvelGroups(cabinet_, slot_, loop);
        LoadLoopGroupIds();
    } else {
        DeleteCorvelGroupObjects(cabinet_, slot_, loop);
        noneGroupId_ = individualGroupId_ = -1;
    }
    groupLoop_ = saved;
    // After work on the other loop the ids describe that loop, so they are loaded again for the
    // selected one.
    if (saved != loop) LoadLoopGroupIds();
}

// --- devices ---

int TCorvelEditor::UsedAddresses(int loop, int kind) const {
    // A loop has 125 addresses of each kind, so 100 free ones mean 25 in use.
    return 125 - TCommonDeviceFuncs::CountFreeAddresses(maps_, loop, kind);
}

// Keys up to 250 belong to loop 1 and higher ones to loop 2: 250 gives 1, 251 gives 2.
int TCorvelEditor::LoopOf(int address) const { return address > 250 ? 2 : 1; }

// The base is read before the deletion, since the row that tells whether the detector counted as
// grouped is gone afterwards. An address without a detector changes nothing.
void TCorvelEditor::DeleteDetector(int address) {
    const auto base = Work("SELECT " + sfield::kBase + " FROM \"SENSOR.DB\" WHERE " + sfield::kCabinetNumber +
                               " = ?1 AND " + sfield::kSlotPosition + " = ?2 AND " + sfield::kDeviceAddress +
                               " = ?3 AND " + sfield::kFunctionFlag + " = 'L'",
                           {cabinet_, slot_, address});
    if (base.empty()) return;
    funcs_->DeleteSensor(maps_, cabinet_, slot_, address);
    const int b = Int(base[0][0]);
    if (b == 1 || b == 3) {
        // RemoveBaseDevice lowers the count of the selected loop, so the detector's own loop is
        // selected first; it stays selected afterwards.
        SetGroupLoop(LoopOf(address));
        RemoveBaseDevice();
    }
    MarkProjectModified();
}

void TCorvelEditor::DeleteModule(int address) {
    funcs_->DeleteModule(maps_, cabinet_, slot_, address);
    MarkProjectModified();
}

bool TCorvelEditor::DeleteAllDetectors(int loop) {
    if (ui::Prompt().MessageDlg(kDeleteAllDetectorsQuestion, ui::MsgKind::Warning, ui::MsgButton::OKCancel) !=
        ui::ModalResult::OK)
        return false;
    const KeyRange r = CorvelKeyRange(loop, kDetectorKind);
    funcs_->DeleteAddressRange(cabinet_, slot_, r.lo, r.hi);
    // DeleteAddressRange is not given the maps, so the freed keys are cleared here; otherwise they
    // would still look used.
    for (int k = r.lo; k <= r.hi; ++k) maps_.Address[static_cast<std::size_t>(k)] = 0;
    // The bulk deletion did not go through RemoveBaseDevice, so the counts are taken afresh and a
    // loop with no grouped base left loses its groups.
    SyncLoopGroups(1);
    SyncLoopGroups(2);
    MarkProjectModified();
    return true;
}

bool TCorvelEditor::DeleteAllModules(int loop) {
    if (ui::Prompt().MessageDlg(kDeleteAllModulesQuestion, ui::MsgKind::Warning, ui::MsgButton::OKCancel) !=
        ui::ModalResult::OK)
        return false;
    const KeyRange r = CorvelKeyRange(loop, kModuleKind);
    // The pairs of the loop are freed with their keys: a pair number never spans loops.
    for (const auto& row : Work("SELECT DISTINCT " + mfield::kDualAddress + " FROM \"MODULE.DB\" WHERE " +
                                    mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition +
                                    " = ?2 AND " + mfield::kDeviceAddress + " BETWEEN ?3 AND ?4",
                                {cabinet_, slot_, r.lo, r.hi}))
        if (const int pair = Int(row[0]); pair > 0 && pair < static_cast<int>(maps_.DualPair.size()))
            maps_.DualPair[static_cast<std::size_t>(pair)] = 0;
    {
        // The modules and their InterLockGps rows are deleted in one change, so that no interlock
        // row is left pointing at a module that is gone.
        core::RowChange change(kWorkDatabase, {"InterLockGps.DB"}, false);
        funcs_->DeleteAddressRange(cabinet_, slot_, r.lo, r.hi);
        Exec(
            "DELETE FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
            "\"Device Address\" >= ?3 AND \"Device Address\" <= ?4",
            {cabinet_, slot_, r.lo, r.hi});
        change.Commit();
    }
    for (int k = r.lo; k <= r.hi; ++k) maps_.Address[static_cast<std::size_t>(k)] = 0;
    MarkProjectModified();
    return true;
}

// --- serial numbers and labels ---

SerialResult TCorvelEditor::EnterSerial(const std::string& table, int address, const std::string& text) {
    // Selects three columns for either table so the code below can use the same indexes. For
    // MODULE.DB the last two are the pair number and the primary flag; for detectors they are
    // fillers that are not looked at.
    const auto rows = Work(
        "SELECT " + mfield::kLoopNumber + ", " +
            (table == "MODULE.DB" ? std::string(mfield::kDualAddress.Quoted())
                                  : std::string(sfield::kBase.Quoted())) +
            ", " + (table == "MODULE.DB" ? std::string(mfield::kDualPrimary.Quoted()) : std::string("0")) +
            " FROM \"" + table + "\" WHERE " + mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition +
            " = ?2 AND " + mfield::kDeviceAddress +
            " = ?3 "
            "AND " +
            mfield::kFunctionFlag + " = 'L'",
        {cabinet_, slot_, address});
    if (rows.empty()) return {SerialOutcome::Rejected, -1};
    const SerialRow row{table, cabinet_, slot_, address, Int(rows[0][0])};
    if (checker_) {
        // An entry that arrives while another check is still running is rejected instead of
        // starting a second one.
        if (checker_->Busy) return {SerialOutcome::Rejected, -1};
        checker_->Busy = true;
        // Clears Busy on each way out of this block, exceptions included; if it stayed set, later
        // entries would be rejected.
        struct Idle {
            TSNChecker& c;
            ~Idle() { c.Busy = false; }
        } idle{*checker_};
        if (text.size() == 8) {
            // An address label from the scanner: go to that device, store nothing.
            ToneSink().Beep(BeepKind::Default);
            return {SerialOutcome::Located, checker_->LocateScannedAddress(text, table)};
        }
        if (!checker_->ValidateSerialNumber(row, text)) return {SerialOutcome::Rejected, -1};
    } else {
        // Without a checker the text is stored as entered, cut to the length of a serial.
        Exec("UPDATE \"" + table + "\" SET " + mfield::kSerialNumber + " = ?1 WHERE " +
                 mfield::kCabinetNumber + " = ?2 AND " + mfield::kSlotPosition +
                 " = ?3 "
                 "AND " +
                 mfield::kDeviceAddress + " = ?4 AND " + mfield::kFunctionFlag + " = 'L'",
             {text.substr(0, kSerialLength), cabinet_, slot_, address});
    }
    MarkProjectModified();
    // Only the primary module of a pair passes a serial on to its partner; a pair number of 0
    // means the module is not paired.
    if (table == "MODULE.DB" && Int(rows[0][1]) != 0 && Bool(rows[0][2])) {
        const std::string stored =
            FirstText(Work("SELECT " + mfield::kSerialNumber + " FROM \"MODULE.DB\" WHERE " +
                               mfield::kCabinetNumber + " = ?1 AND " + mfield::kSlotPosition + " = ?2 AND " +
                               mfield::kDeviceAddress + " = ?3 AND " + mfield::kFunctionFlag + " = 'L'",
                           {cabinet_, slot_, address}));
        // The serial is read back so that the partner follows from what was stored. These tests
        // repeat those of PartnerSerial, so an empty result below can only mean a middle part of
        // 9999999, which is what the warning says.
        if (stored.size() == kSerialLength && AllDigits(stored) &&
            stored[9] - '0' == SerialCheckDigit(stored)) {
            if (const auto partner = PartnerSerial(stored)) {
                // The partner is the row with the same pair number whose primary flag is 0.
                Exec("UPDATE \"MODULE.DB\" SET " + mfield::kSerialNumber + " = ?1 WHERE " +
                         mfield::kCabinetNumber + " = ?2 AND " + mfield::kSlotPosition + " = ?3 AND " +
                         mfield::kDualAddress + " = ?4 AND " + mfield::kDualPrimary + " = 0",
                     {*partner, cabinet_, slot_, Int(rows[0][1])});
            } else {
                ui::Prompt().MessageDlg(
                    "The serial number " + stored +
                        " has no successor for the partner module: its digits 3 to 9 are all 9.\r\n"
                        "Enter the partner's serial number yourself.",
                    ui::MsgKind::Warning, ui::MsgButton::OK);
            }
        }
    }
    return {SerialOutcome::Stored, -1};
}

std::string TCorvelEditor::Label(int address) const {
    return FirstText(Work("SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " +
                              ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                              ofield::kDeviceAddress + " = ?3 AND " + ofield::kFunctionFlag + " = 'L'",
                          {cabinet_, slot_, address}));
}

void TCorvelEditor::SetLabel(int address, const std::string& text) {
    core::ChangeObjects(kWorkDatabase,
                        {.cabinet = cabinet_, .slot = slot_, .address = address, .functionFlag = "L"},
                        {.label = core::FitProjectText(text, 40)});
    MarkProjectModified();
}

// --- conversion ---

bool TCorvelEditor::Convert() {
    // A true result from the version check ends the conversion before a work list is built.
    if (core::VerifyCabinetCodeVersions()) return false;
    std::vector<core::SubsystemRegistry::ConversionWorkItem> work;
    for (const auto& r :
         Work("SELECT \"Cabinet Number\", \"Slot Position\" FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 "
              "AND \"Slot Position\" = ?2",
              {cabinet_, slot_}))
        work.push_back({.cabinet = Int(r[0]), .slot = Int(r[1]), .kind = kLoopConversionKind});
    return RunConversion(work);
}

// Runs the conversion registered with the program. False means that none is registered; true means
// that it was called, and says nothing about its outcome.
bool RunConversion(const std::vector<core::SubsystemRegistry::ConversionWorkItem>& work) {
    const auto* run = core::SubsystemRegistry::Program().GetDatabaseConversion();
    if (!run) {
        ui::Prompt().MessageDlg(kNoConversionMessage, ui::MsgKind::Information, ui::MsgButton::OK);
        return false;
    }
    (*run)(work);
    return true;
}

}  // namespace qor::loopdevices

namespace qor::loopdevices {

// Replaces characters one for one, so the length of a text stays the same. Several characters
// share a substitute, so the original cannot be recovered from the result.
char CorvelGridKey(char key) {
    switch (key) {
        case ' ':
            return '_';
        case '#':
        case '%':
        case '*':
            return '@';
        case '\'':
        case '`':
            return '.';
        case '<':
        case '{':
            return '(';
        case '>':
        case '}':
            return ')';
        default:
            return key;
    }
}

// Works on its own copy of the text: "Hall #2 <N>" becomes "Hall_@2_(N)".
std::string CorvelGridText(std::string text) {
    for (char& c : text) c = CorvelGridKey(c);
    return text;
}

}  // namespace qor::loopdevices
