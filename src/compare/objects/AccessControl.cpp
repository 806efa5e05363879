// The access-control module, card reader controller and keypad display comparisons.
#include "compare/objects/AccessControl.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Catalogues.h"
#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/PartitionRoutes.h"
#include "compare/objects/Routes.h"
#include "core/ObjectRows.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace ofield = core::objectfield;

namespace {

// Loads an access-control module, its card readers and its keypads from the project tables, and
// compares them property by property with their counterparts. The load and compare handlers of the
// module and the devices run their base class's handler first and stop when it fails; then they
// read their own row, or pass pairs of values to TPropertyRows under fixed property numbers. The
// module has to be loaded before its devices, which use its ModuleSequence to find their own row.
// The module also holds PointLabels, which TVyrosColl fills before its inherited load so that card
// readers can label their input circuits. Codes are stored beside a pointer to their catalogue
// entry, which may be null.
std::string Label(const TMekRoute* route) { return route ? route->Label : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------------- the module

bool TMekSecController::InitializeHandler() {
    // Builds the module's two collections once the inherited set-up has succeeded. A failure at
    // the key pads returns false with vyros_ already set, so a false result does not mean that
    // nothing was added.
    constexpr const char* routine = "TMekSecController.InitializeHandler";
    try {
        if (!InitializeDOV()) return false;
        auto vyros = std::make_unique<TVyrosColl>(this);
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. It goes
        // into vyros_ only after AddCollection has accepted the collection, so the member is not
        // set to one that was refused.
        TVyrosColl* v = vyros.get();
        if (!AddCollection(std::move(vyros), routine, "Could not add the Modules collection to Collections."))
            return false;
        vyros_ = v;
        auto keyPads = std::make_unique<TKeyPadsColl>(this);
        TKeyPadsColl* k = keyPads.get();
        if (!AddCollection(std::move(keyPads), routine,
                           "Could not add the Key Pads collection to Collections."))
            return false;
        keyPads_ = k;
        return true;
    } catch (const std::exception& e) {
        // The handlers here turn a standard exception into a report and a false result, so a
        // caller learns of a failure from the return value and not from an exception.
        ReportError(routine, e, true);
        return false;
    }
}

// Keeps the code even when the catalogues are not there to explain it: BaudEntry is then null
// while BaudCode still holds what was stored, so the codes can be compared without their
// descriptions.
void TMekSecController::SetRailBaud(std::int32_t code) {
    BaudCode = code;
    BaudEntry = ModuleCatalogues() ? ModuleCatalogues()->KELBauds.ItemByID(code) : nullptr;
}

// An address without a label gives empty text, so a caller cannot tell a point that is absent from
// one whose label is empty. The map is filled by TVyrosColl::SetDataHandler; before that every
// address gives empty text.
std::string TMekSecController::PointLabel(std::int32_t address) const {
    auto it = PointLabels.find(address);
    return it == PointLabels.end() ? std::string() : it->second;
}

bool TMekSecController::SetDataHandler() {
    constexpr const char* routine = "TMekSecController.SetDataHandler";
    try {
        if (!TMekDOV::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table& row = OpenedCursor(Tables->moKelTable, "KEL_3.DB");
        // A module without a KEL_3.DB row still loads: its fields keep the values they had,
        // ModuleSequence among them.
        if (row.Eof()) return true;
        // The first half of the key by which TMekVrinDevice::SetDataHandler finds a device in
        // KEL_DEVICE.DB, so devices loaded before this line has run would look under the wrong
        // module.
        ReadInt(row, "DOV_Seq_No", ModuleSequence);
        ReadText(row, "Version", Version);
        // The code is declared inside the condition and handed on only when the read succeeds, so
        // a value that could not be read leaves the earlier baud rate alone instead of replacing
        // it with 0.
        if (std::int32_t code = 0; ReadInt(row, "Baud_Rate_Cd", code)) SetRailBaud(code);
        // The stored code is reduced to 1 or 0 here, and ComparePropsHandler turns that number
        // into text. Two stored codes that resolve to the same wiring class therefore compare as
        // equal.
        if (std::int32_t c = 0; ReadInt(row, "Comm_Class_Cd", c)) CommClass = ResolveWiringClass(c) ? 1 : 0;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekSecController::ComparePropsHandler() {
    constexpr const char* routine = "TMekSecController.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekSecController properties could not be compared.", false);
            return false;
        }
        TMekSecController* other = SameClassCounterpart(*this);
        // Without a counterpart of the same class there is nothing to compare, and that counts as
        // success. The devices below differ: they treat a missing counterpart as an error.
        if (!other) return true;
        TPropertyRows rows(*this);
        rows.Text(1601, WiringClassToStr(CommClass), WiringClassToStr(other->CommClass));
        rows.Text(1602, Version, other->Version);
        rows.Coded(1603, BaudCode, other->BaudCode, Described(BaudEntry), Described(other->BaudEntry));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TVyrosColl::TVyrosColl(TMekSecController* module) : TModulePointsColl(module) {
    // The hook holds this object's address, so the collection must not be copied or moved while
    // the hook can still be called. InitializeHandler creates it on the heap and moves only the
    // unique_ptr, which leaves the address as it was.
    OnSetData = [this] { return SetDataHandler(); };
}

bool TVyrosColl::SetDataHandler() {
    try {
        SetSyncMode(SyncMode);
        auto* module = static_cast<TMekSecController*>(Owner);
        db::Table& rows = OpenedCursor(Tables->moObjectTable, "OBJECT.DB");
        // Emptied first so that a second load does not keep labels of the first; emplace below
        // would not overwrite them.
        module->PointLabels.clear();
        // Files a row only when both its address and its label could be read. Where two rows share
        // an address the first one wins, since emplace leaves an existing entry alone: address 310
        // read as "Front" and then as "Rear" stays "Front". It takes a RecordSource so that both
        // walks below can use it.
        auto keep = [&](db::RecordSource& row) {
            std::int32_t address = 0;
            std::string label;
            if (ReadInt(row, ofield::kDeviceAddress, address) && ReadText(row, ofield::kLabelText, label))
                module->PointLabels.emplace(address, std::move(label));
        };
        // Every object row of the module, its own among them.
        if (TStoredWalk* walk = Tables->StoredWalkOf(&rows)) {
            // When the rows are already held as a stored walk they are visited by index, and the
            // cursor is not stepped. Show has to come before Row, which gives the row shown last.
            for (std::size_t i = 0; i < walk->Count(); ++i) {
                walk->Show(i);
                keep(walk->Row());
            }
        } else {
            for (rows.First(); !rows.Eof(); rows.Next()) keep(rows);
        }
    } catch (const std::exception& e) {
        ReportError(LoadRoutine(), e, true);
        return false;
    }
    // Runs last because TMekVyro::LoadCircuit takes its labels from PointLabels; with the order
    // reversed, card readers loaded by the inherited handler would find the map empty or out of
    // date. A failure while gathering the labels returns before this, so the inherited load is not
    // started.
    return TModulePointsColl::SetDataHandler();
}

// ------------------------------------------------------------------------------ the bus device

TMekVrinDevice::TMekVrinDevice(TArchitectureObject* module) : TMekObject(module) {
    Category = kCategoryPoint;
}

// Null when the owner is missing or of another class. SetDataHandler treats that as a failed load,
// while LoadCircuit only leaves the label empty.
TMekSecController* TMekVrinDevice::Module() const { return dynamic_cast<TMekSecController*>(Owner); }

void TMekVrinDevice::SetPartition(std::int32_t number) {
    PartitionNumber = number;
    PartitionEntry = OwningProject && OwningProject->Partitions()
                         ? OwningProject->Partitions()->ItemByID(number)
                         : nullptr;
}

// Looks the number up in this object's own project, so the same number can give different labels
// on the two sides of a comparison. A number that is not in the table gives empty text, as does an
// exception, though the latter is also reported.
std::string TMekVrinDevice::CommandListToStr(std::int32_t number) const {
    try {
        db::Table& lists = OpenedCursor(Tables->moCommandListLookupTable, "CL_CMDLIST.DB");
        if (!lists.FindKey({db::Value(number)})) return {};
        std::string label;
        ReadText(lists, "CL_LABEL_STR", label);
        return label;
    } catch (const std::exception& e) {
        ReportError("CommandListToStr", e, true);
        return {};
    }
}

bool TMekVrinDevice::SetDataHandler() {
    constexpr const char* routine = "TMekVrinDevice.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        TMekSecController* module = Module();
        if (!module) {
            ReportError(routine, "Error getting Parent object.", false);
            return false;
        }
        // The hundreds of the address name the device and the rest a point on it: 310 / 100 = 3,
        // and so does 311. DeviceAddress is used as the inherited load left it, so this must
        // follow that call. LoadCircuit goes the other way, from index to address.
        DeviceIndex = DeviceAddress / 100;
        // Found by key among the module's devices, which the look-up reads ahead in key order.
        db::Table& devices = OpenedCursor(Tables->moKelDeviceTable, "KEL_DEVICE.DB");
        // The key's values must stay in this order, module sequence and then device index. A
        // missing row fails the whole load here, whereas a missing row in the card reader or
        // keypad detail tables leaves the fields as they were.
        if (!devices.FindKey({db::Value(module->ModuleSequence), db::Value(DeviceIndex)})) {
            ReportError(routine, "Could not find a key matching the VRIN device in KEL_Device.", true);
            return false;
        }
        ReadInt(devices, "Dev_Type_Cd", DeviceTypeCode);
        ReadText(devices, "Dev_Desc_Str", Description);
        ReadText(devices, "Dev_Serial_No", SerialNumber);
        ReadText(devices, "Dev_Firmware_Vers_Str", FirmwareVersion);
        ReadInt(devices, "Dev_Key_Size", KeySize);
        // Both keys are held only to be tested for equality in ComparePropsHandler, which writes
        // neither of them out.
        ReadText(devices, "Dev_Master_Key", masterKey_);
        ReadText(devices, "Dev_Working_Key", workingKey_);
        if (std::int32_t p = 0; ReadInt(devices, "Dev_Partition_Index_No", p)) SetPartition(p);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekVrinDevice::ComparePropsHandler() {
    constexpr const char* routine = "TMekVrinDevice.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "MekObject properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekVrinDevice*>(Counterpart);
        // The catch below turns this into a report and a false result, so a missing counterpart,
        // or one of another class, fails the comparison without the exception reaching the caller.
        if (!other) throw std::logic_error("the device has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(1901, Description, other->Description);
        rows.Text(1902, SerialNumber, other->SerialNumber);
        rows.Text(1903, FirmwareVersion, other->FirmwareVersion);
        rows.Number(1904, KeySize, other->KeySize);
        // The keys themselves go nowhere, not even into a trace: only whether they differ is written.
        auto secret = [&](std::int32_t property, const std::string& mine, const std::string& theirs) {
            // Equal keys leave no record. Otherwise the record carries the same fixed text on both
            // sides, so it is the record's presence that tells of the difference.
            if (mine == theirs) return;
            TDataChangeRec rec;
            rec.DeviceID = OutputID;
            rec.PropertyID = property;
            rec.MasterValue = kKeyNotShown;
            rec.CompareValue = kKeyNotShown;
            // A record that cannot be written ends the comparison through the exception, before
            // Changed is set.
            if (!DataUtility().WriteChangeRecord(rec))
                throw std::runtime_error("Could not write the change record.");
            // Set by hand because this record is written directly and does not pass through
            // TPropertyRows.
            Changed = true;
        };
        secret(1905, masterKey_, other->masterKey_);
        secret(1906, workingKey_, other->workingKey_);
        // Compared only when this side's partition has an entry; a counterpart without one appears
        // as "N/A". The property number depends on the kind of device: 1907 for the card reader,
        // 1908 for any other.
        if (PartitionEntry)
            rows.Text(TavIndex == TMekVyro::kTavIndex ? 1907 : 1908, Described(PartitionEntry),
                      other->PartitionEntry ? Described(other->PartitionEntry) : std::string("N/A"));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// --------------------------------------------------------------------------- the input circuit

void TInputCircuit::SetDeviceType(std::int32_t tavIndex) {
    DeviceType = tavIndex;
    TDeviceTypesColl* types = CompareServices().DeviceTypes;
    DeviceTypeEntry = types ? types->ItemByID(tavIndex) : nullptr;
}

void TInputCircuit::SetPartition(std::int32_t number) {
    // Zero and negative numbers mean no partition and get the circuit's own "N/A" entry, while the
    // number itself is kept as given. PartitionEntry then points into this same object, so a plain
    // copy of the circuit would go on pointing at the original. A positive number is looked up in
    // the project and may leave the entry null.
    PartitionNumber = number;
    if (number <= 0) {
        notApplicable_.ID = 0;
        notApplicable_.Description = "N/A";
        PartitionEntry = &notApplicable_;
        return;
    }
    PartitionEntry = Project && Project->Partitions() ? Project->Partitions()->ItemByID(number) : nullptr;
}

// This setter and the two after it keep the code whether or not a catalogue explains it.
// LoadCircuit also calls them with 0 when the row or the value is missing, so the code and its
// entry are always set together.
void TInputCircuit::SetApplicationType(std::int32_t code) {
    ApplicationType = code;
    ApplicationEntry = ModuleCatalogues() ? ModuleCatalogues()->KelDevAppTypes.ItemByID(code) : nullptr;
}

void TInputCircuit::SetPersonalityType(std::int32_t code) {
    PersonalityType = code;
    PersonalityEntry = ModuleCatalogues() ? ModuleCatalogues()->KelDevPersTypes.ItemByID(code) : nullptr;
}

void TInputCircuit::SetDelayType(std::int32_t code) {
    DelayType = code;
    DelayEntry = ModuleCatalogues() ? ModuleCatalogues()->DelayTypes.ItemByID(code) : nullptr;
}

// ---------------------------------------------------------------------- the card reader controller

const std::array<const char*, TMekVyro::kCommandLists> TMekVyro::kCommandListColumns = {
    "ACC_GRANT_CL_INDEX_NO",     "ACC_GRANT_IRR_INDEX_NO",    "ACC_GRANT_ANTI_INDEX_NO",
    "ACC_GRANT_MUSTER_INDEX_NO", "ACC_DENY_CL_INDEX_NO",      "ACC_DENY_DISABLE_INDEX_NO",
    "ACC_DENY_NOT_ACT_INDEX_NO", "ACC_DENY_OUT1_INDEX_NO",    "ACC_DENY_OUT2_INDEX_NO",
    "ACC_DENY_ARMED_INDEX_NO",   "ACC_DENY_PIN_ENT_INDEX_NO", "ACC_DENY_PIN_INV_INDEX_NO",
    "ACC_DENY_2MAN_INDEX_NO",    "ACC_DENY_ANTI_INDEX_NO",    "ACC_DENY_ESCORT_INDEX_NO"};

void TMekVyro::SetOutPutCircuitType(std::int32_t type) {
    OutputCircuitType = type;
    OutputCircuitEntry = ModuleCatalogues() ? ModuleCatalogues()->CircuitDeviceTypes.ItemByID(type) : nullptr;
}

TInputCircuit* TMekVyro::GetInputCircuit1() {
    // Created at the first request and then kept by the card reader, so callers must not delete
    // it. If creation fails the member stays empty, null is returned, and the next call tries
    // again.
    if (!circuit1_) {
        try {
            circuit1_ = std::make_unique<TInputCircuit>(OwningProject);
        } catch (const std::exception&) {
            ReportError("TMekVyro.GetInputCircuit1", "Cannot instantiate a TInputCircuit object.", false);
            return nullptr;
        }
    }
    return circuit1_.get();
}

TInputCircuit* TMekVyro::GetInputCircuit2() {
    if (!circuit2_) {
        try {
            circuit2_ = std::make_unique<TInputCircuit>(OwningProject);
        } catch (const std::exception&) {
            ReportError("TMekVyro.GetInputCircuit2", "Cannot instantiate a TInputCircuit object.", false);
            return nullptr;
        }
    }
    return circuit2_.get();
}

bool TMekVyro::LoadCircuit(db::Table& row, int n, TInputCircuit& circuit) {
    const std::string loop = "Loop_" + std::to_string(n) + "_";
    // Gives 0 when there is no row or the field cannot be read, so the four setters below run in
    // either case and leave no code or entry from an earlier load.
    auto valueOrZero = [&](const std::string& field) {
        std::int32_t v = 0;
        if (!row.Eof()) ReadInt(row, field, v);
        return v;
    };
    // Unlike the codes below, these fields are left as they were when the row is missing. Both
    // circuits read the same row and differ only in the number within the column name: Loop_1_Type
    // for the first, Loop_2_Type for the second.
    if (!row.Eof()) {
        if (std::int32_t type = 0; ReadInt(row, loop + "Type", type)) circuit.SetDeviceType(type);
        ReadInt(row, "Dev_Index_No", circuit.DeviceIndex);
        ReadBool(row, "LOOP_" + std::to_string(n) + "_SEND_TO_PANEL", circuit.SendToPanel);
        ReadInt(row, loop + "Restore_Count", circuit.RestoreCount);
    }
    circuit.SetPartition(valueOrZero(loop + "Partition_Index_No"));
    circuit.SetApplicationType(valueOrZero(loop + "Application_Type"));
    circuit.SetPersonalityType(valueOrZero(loop + "Personality_Type"));
    circuit.SetDelayType(valueOrZero(loop + "Delays_Type"));
    // The circuit's own point: + 10 for the first, + 11 for the second.
    TMekSecController* module = Module();
    // DeviceIndex must have been read from the row by now. For device 3 the first circuit gives 3
    // * 100 + 9 + 1 = 310 and the second 311; an address without a label leaves the text empty.
    circuit.Label = module ? module->PointLabel(circuit.DeviceIndex * 100 + 9 + n) : std::string();
    return true;
}

bool TMekVyro::SetDataHandler() {
    constexpr const char* routine = "TMekVyro.SetDataHandler";
    try {
        if (!TMekVrinDevice::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        // Read where the cursor stands, with no FindKey as for KEL_DEVICE.DB, so it must already
        // be on this device's row. The same holds for the command list and loop tables below.
        db::Table& detail = OpenedCursor(Tables->moVyroDetailTable, "KEL_VYRO_DTL.DB");
        if (!detail.Eof()) {
            ReadInt(detail, "VYRO_DELAYED_EGRESS_SECS", DelayedEgressTime);
            ReadInt(detail, "VYRO_KEYPAD_LINK_ADDR", KeypadLinkAddress);
            ReadInt(detail, "VYRO_ANTI_PASSBACK", AntiPassbackMode);
            ReadInt(detail, "VYRO_ANTI_PASSBACK_TIME", AntiPassbackTime);
            ReadBool(detail, "VYRO_MUSTER", Muster);
            ReadBool(detail, "VYRO_2_MAN_RULE", TwoManRule);
            if (std::int32_t lock = 0; ReadInt(detail, "VYRO_LOCK_TYPE", lock))
                MagLock = ResolveLockType(lock);
            ReadInt(detail, "VYRO_RELAY_OPEN_SECS", RelayOpenTime);
            ReadBool(detail, "VYRO_MUSTER_STATION", MusterStation);
            if (std::int32_t type = 0; ReadInt(detail, "VYRO_OUTPUT_CIRCUIT", type))
                SetOutPutCircuitType(type);
        }
        db::Table& lists = OpenedCursor(Tables->moVyroCommandListTable, "KEL_VYRO_CMDLIST.DB");
        // "NONE" stands for a missing row or a column that could not be read; a number that was
        // read but is not in the lookup table gives empty text instead, so the two cases compare
        // as different.
        for (int i = 0; i < kCommandLists; ++i) {
            std::int32_t number = 0;
            CommandLists[i] = !lists.Eof() && ReadInt(lists, kCommandListColumns[i], number)
                                  ? CommandListToStr(number)
                                  : "NONE";
        }
        db::Table& loops = OpenedCursor(Tables->moVyroLoopDetailTable, "KEL_VYRO_LOOP_DTL.DB");
        TInputCircuit* c1 = GetInputCircuit1();
        TInputCircuit* c2 = GetInputCircuit2();
        // The getter that failed has already reported it, so nothing more is reported here.
        if (!c1 || !c2) return false;
        return LoadCircuit(loops, 1, *c1) && LoadCircuit(loops, 2, *c2);
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekVyro::ComparePropsHandler() {
    constexpr const char* routine = "TMekVyro.ComparePropsHandler";
    try {
        if (!TMekVrinDevice::ComparePropsHandler()) {
            ReportError(routine, "MekVyro properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekVyro*>(Counterpart);
        if (!other) throw std::logic_error("the card reader has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Number(1701, DelayedEgressTime, other->DelayedEgressTime);
        rows.Number(1702, KeypadLinkAddress, other->KeypadLinkAddress);
        rows.Text(1703, AntiPassbackToStr(AntiPassbackMode), AntiPassbackToStr(other->AntiPassbackMode));
        rows.Number(1704, AntiPassbackTime, other->AntiPassbackTime);
        rows.Bool(1705, Muster, other->Muster);
        rows.Bool(1706, TwoManRule, other->TwoManRule);
        // MagLock is a yes or no, turned back into 1 or 0 to get its text, so stored lock types
        // that resolve alike are not told apart.
        rows.Text(1707, LockTypeToStr(MagLock ? 1 : 0), LockTypeToStr(other->MagLock ? 1 : 0));
        rows.Number(1708, RelayOpenTime, other->RelayOpenTime);
        rows.Bool(1709, MusterStation, other->MusterStation);
        // Skipped when this side's circuit type has no catalogue entry, even if the numbers
        // differ.
        if (OutputCircuitEntry)
            rows.Coded(1710, OutputCircuitType, other->OutputCircuitType, Described(OutputCircuitEntry),
                       Described(other->OutputCircuitEntry));
        // A list's place in kCommandListColumns fixes its property number: ACC_DENY_CL_INDEX_NO,
        // at place 4, is 1729. Reordering the names would therefore change what the numbers mean.
        // The fifteen names end at 1739, and a sixteenth would run into 1740, which the first
        // circuit uses below.
        for (int i = 0; i < kCommandLists; ++i) rows.Text(1725 + i, CommandLists[i], other->CommandLists[i]);
        // Asked for through the getters and not read from the members, so that a card reader whose
        // circuits were not yet created still has objects to compare.
        TInputCircuit* mine[] = {GetInputCircuit1(), GetInputCircuit2()};
        TInputCircuit* theirs[] = {other->GetInputCircuit1(), other->GetInputCircuit2()};
        // Circuit 1's properties, then circuit 2's: device type, send to panel, restore count,
        // application, personality, delay, partition, label.
        const std::int32_t ids[2][8] = {{1712, 1740, 1711, 1713, 1714, 1715, 1716, 1717},
                                        {1719, 1741, 1718, 1720, 1721, 1722, 1723, 1724}};
        // One pass per circuit, with the row of ids giving its property numbers. In the second
        // pass id[1] is 1741 and id[7] is 1724, so the order of the calls below must follow the
        // order of the table's columns.
        for (int n = 0; n < 2; ++n) {
            if (!mine[n] || !theirs[n])
                throw std::runtime_error("Cannot instantiate a TInputCircuit object.");
            const TInputCircuit& a = *mine[n];
            const TInputCircuit& b = *theirs[n];
            const std::int32_t* id = ids[n];
            rows.Coded(id[0], a.DeviceType, b.DeviceType, Described(a.DeviceTypeEntry),
                       Described(b.DeviceTypeEntry));
            rows.Bool(id[1], a.SendToPanel, b.SendToPanel);
            rows.Number(id[2], a.RestoreCount, b.RestoreCount);
            rows.Coded(id[3], a.ApplicationType, b.ApplicationType, Described(a.ApplicationEntry),
                       Described(b.ApplicationEntry));
            rows.Coded(id[4], a.PersonalityType, b.PersonalityType, Described(a.PersonalityEntry),
                       Described(b.PersonalityEntry));
            rows.Coded(id[5], a.DelayType, b.DelayType, Described(a.DelayEntry), Described(b.DelayEntry));
            rows.Coded(id[6], a.PartitionNumber, b.PartitionNumber, Described(a.PartitionEntry),
                       Described(b.PartitionEntry));
            rows.Text(id[7], a.Label, b.Label);
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ---------------------------------------------------------------------------- the keypad display

TKeyPadFilterList* TMekKeyPad::GetFilterList() {
    // Created at the first request, by the load when a priority mask is read or else by the
    // comparison. A keypad without a mask is thus compared with a newly made list.
    if (!filters_) {
        try {
            filters_ = std::make_unique<TKeyPadFilterList>();
        } catch (const std::exception&) {
            ReportError("TMekKeyPad.GetFilterList", "Cannot instantiate a TKeyPadFilterList object.", false);
            return nullptr;
        }
    }
    return filters_.get();
}

// Null when the project or its network routes are missing. The four setters that use it store the
// ID in any case, so an ID may stand beside a null route.
TMekNetRoute* TMekKeyPad::NetRoute(std::int32_t id) const {
    return OwningProject && OwningProject->NetRoutes() ? OwningProject->NetRoutes()->ItemByID(id) : nullptr;
}

void TMekKeyPad::SetPartitionRouteID(std::int32_t id) {
    PartitionRouteID = id;
    PartitionRoute = OwningProject && OwningProject->PartitionRoutes()
                         ? OwningProject->PartitionRoutes()->ItemByID(id)
                         : nullptr;
}
void TMekKeyPad::SetPanelRouteID(std::int32_t id) {
    PanelRouteID = id;
    PanelRoute = NetRoute(id);
}
void TMekKeyPad::SetResetRouteID(std::int32_t id) {
    ResetRouteID = id;
    ResetRoute = NetRoute(id);
}
void TMekKeyPad::SetPanelSilenceRouteID(std::int32_t id) {
    PanelSilenceRouteID = id;
    PanelSilenceRoute = NetRoute(id);
}
void TMekKeyPad::SetAlarmSilenceRouteID(std::int32_t id) {
    AlarmSilenceRouteID = id;
    AlarmSilenceRoute = NetRoute(id);
}

bool TMekKeyPad::SetDataHandler() {
    constexpr const char* routine = "TMekKeyPad.SetDataHandler";
    try {
        if (!TMekVrinDevice::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table& row = OpenedCursor(Tables->moPlxDetailTable, "KEL_PLX_DTL.DB");
        if (row.Eof()) return true;
        ReadInt(row, "PLX_DEBOUNCE_TIME", DebounceTime);
        ReadInt(row, "PLX_LOGIN_RETRIES", LoginRetries);
        ReadInt(row, "PLX_USER_TIMEOUT_PERIOD", UserTimeoutPeriod);
        ReadInt(row, "PLX_USER_LOGIN_PERIOD", UserLoginPeriod);
        ReadInt(row, "PLX_USER_LOCKOUT_PERIOD", UserLockoutPeriod);
        ReadText(row, "PLX_KEYPAD_LBL1", KeypadLabel1);
        ReadText(row, "PLX_KEYPAD_LBL2", KeypadLabel2);
        ReadInt(row, "PLX_ANNUN_REMINDER_TIME", AnnunciationReminderTime);
        // A mask that cannot be parsed fails the load at once, leaving the bell instruction, the
        // switches and the routes below unread. A mask that could not be read is passed over, and
        // no list is made for it.
        if (std::int32_t mask = 0; ReadInt(row, "PLX_ROUTE_PRIORITY_MASK", mask)) {
            TKeyPadFilterList* filters = GetFilterList();
            if (!filters || !filters->FillKeyPadFilterMask(mask)) {
                ReportError(routine, "Error parsing the Filter list.", false);
                return false;
            }
        }
        ReadInt(row, "PLX_BELL_INSTRUCTION_NUM", BellInstruction);
        ReadBool(row, "AutoDisarmOnEntry", AutoDisarmOnEntry);
        ReadBool(row, "AlwaysDisplayStatus", AlwaysDisplayStatus);
        // Each id lives only within its own statement, so a column that cannot be read does not
        // pick up the route read before it; the setter is not called and the earlier route stays.
        if (std::int32_t id = 0; ReadInt(row, "PLX_PROUTING", id)) SetPartitionRouteID(id);
        if (std::int32_t id = 0; ReadInt(row, "PLX_PANEL_ROUTING", id)) SetPanelRouteID(id);
        if (std::int32_t id = 0; ReadInt(row, "PLX_RESET_ROUTING", id)) SetResetRouteID(id);
        if (std::int32_t id = 0; ReadInt(row, "PLX_PANEL_SILENCE_ROUTING", id)) SetPanelSilenceRouteID(id);
        if (std::int32_t id = 0; ReadInt(row, "PLX_ALARM_SILENCE_ROUTING", id)) SetAlarmSilenceRouteID(id);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekKeyPad::ComparePropsHandler() {
    constexpr const char* routine = "TMekKeyPad.ComparePropsHandler";
    try {
        if (!TMekVrinDevice::ComparePropsHandler()) {
            ReportError(routine, "MekKeyPad properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekKeyPad*>(Counterpart);
        if (!other) throw std::logic_error("the keypad has no counterpart to compare with");
        TKeyPadFilterList* mine = GetFilterList();
        TKeyPadFilterList* theirs = other->GetFilterList();
        if (!mine || !theirs) throw std::runtime_error("Cannot instantiate a TKeyPadFilterList object.");
        TPropertyRows rows(*this);
        rows.Number(1801, DebounceTime, other->DebounceTime);
        rows.Number(1802, LoginRetries, other->LoginRetries);
        // Compared as text made from the seconds, as are 1805 and 1808, while the login period in
        // between is compared as a plain number.
        rows.Text(1803, SecondsToDateStr(UserTimeoutPeriod), SecondsToDateStr(other->UserTimeoutPeriod));
        rows.Number(1804, UserLoginPeriod, other->UserLoginPeriod);
        rows.Text(1805, SecondsToDateStr(UserLockoutPeriod), SecondsToDateStr(other->UserLockoutPeriod));
        rows.Text(1806, KeypadLabel1, other->KeypadLabel1);
        rows.Text(1807, KeypadLabel2, other->KeypadLabel2);
        rows.Text(1808, SecondsToDateStr(AnnunciationReminderTime),
                  SecondsToDateStr(other->AnnunciationReminderTime));
        // Filter n has property 1816 + n, so the fifth is 1820 and a sixth would collide with 1821
        // below. Their list is indexed by the length of ours, so both must have the same number of
        // filters.
        for (std::size_t n = 0; n < mine->Filters.size(); ++n)
            rows.Bool(1816 + static_cast<std::int32_t>(n), mine->Filters[n], theirs->Filters[n]);
        // Each side looks its number up in its own project, and it is the labels that are
        // compared: lists numbered 4 and 7 that carry the same label count as equal.
        rows.Text(1810, CommandListToStr(BellInstruction), other->CommandListToStr(other->BellInstruction));
        rows.Bool(1821, AutoDisarmOnEntry, other->AutoDisarmOnEntry);
        rows.Bool(1822, AlwaysDisplayStatus, other->AlwaysDisplayStatus);
        // Compares a route only when both sides found theirs. An ID that leads to no route on
        // either side leaves the property out altogether, even when the two IDs differ.
        auto route = [&](std::int32_t property, std::int32_t a, std::int32_t b, const TMekRoute* ra,
                         const TMekRoute* rb) {
            if (ra && rb) rows.Coded(property, a, b, Label(ra), Label(rb));
        };
        route(1811, PartitionRouteID, other->PartitionRouteID, PartitionRoute, other->PartitionRoute);
        route(1812, PanelRouteID, other->PanelRouteID, PanelRoute, other->PanelRoute);
        route(1813, ResetRouteID, other->ResetRouteID, ResetRoute, other->ResetRoute);
        route(1814, PanelSilenceRouteID, other->PanelSilenceRouteID, PanelSilenceRoute,
              other->PanelSilenceRoute);
        route(1815, AlarmSilenceRouteID, other->AlarmSilenceRouteID, AlarmSilenceRoute,
              other->AlarmSilenceRoute);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
