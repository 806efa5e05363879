// The Corvel loop controller comparison.
#include "compare/objects/CorvelLoop.h"

#include <charconv>
#include <exception>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "core/LoopDeviceFields.h"
#include "core/PropertyText.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace sensorfield = core::sensorfield;
namespace modulefield = core::modulefield;

namespace {

// The controller's capacitance: nothing when the property text does not hold it, an error when it holds
// something other than a number.
std::optional<std::int32_t> ReadCapacitance(const std::string& text) {
    // The text is read as XML with the root CONTROLLER, and CC2ACapacitance is the one property
    // declared to the agent. The value comes back as text, so an empty result is taken as "not
    // held" before any number is parsed.
    core::TDeviceXMLAgent agent;
    agent.RootName = "CONTROLLER";
    agent.AddProperty("CC2ACapacitance", 'S');
    agent.SetXML(text);
    const std::string value = agent.GetValue("CC2ACapacitance");
    if (value.empty()) return std::nullopt;
    std::int32_t n = 0;
    // The parse takes no leading blanks and no plus sign, and it does not depend on the locale. It
    // can stop early without an error, so the end pointer is checked as well: "12a" yields 12 but
    // stops at the "a" and is refused, while "-5" is accepted. A number too large for 32 bits sets
    // the error code and is refused too.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size())
        throw std::invalid_argument("'" + value + "' is not a valid integer value");
    return n;
}

}  // namespace

// ------------------------------------------------------------------------------ the controller

bool TMekCorvelController::InitializeHandler() {
    constexpr const char* routine = "TMekCorvelController.InitializeHandler";
    // Both collections are built before either is added, because the shared walk links one to the
    // other. The local pointers own them until the moves below, and a collection whose
    // AddCollection call is not reached is destroyed on return.
    auto modules = std::make_unique<TCorvelModulesColl>(this);
    auto sensors = std::make_unique<TCorvelSensorsColl>(this);
    // The detectors come from the object rows the modules are read from: one walk reads both.
    modules->ShareWalkWith(*sensors);
    // The && chain fixes the order and stops at the first failure: InitializeDOV, then Modules,
    // then Sensors. The moves must come after ShareWalkWith, since a moved-from pointer is empty
    // and can no longer be dereferenced.
    return InitializeDOV() &&
           AddCollection(std::move(modules), routine,
                         "Could not add the Modules collection to Collections.") &&
           AddCollection(std::move(sensors), routine, "Could not add the Sensors collection to Collections.");
}

// Fills the fields from the row on which the loop controller table stands. Nothing here moves that
// cursor, so it must be in place once the inherited handler has returned. A failed inherited read
// and a thrown standard exception both end in ReportError and false.
bool TMekCorvelController::SetDataHandler() {
    constexpr const char* routine = "TMekCorvelController.SetDataHandler";
    try {
        if (!TMekLoopController::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* row = Tables ? Tables->moLpcTable.get() : nullptr;
        // A missing table is thrown rather than returned, so that it takes the same path through
        // the catch below as a failing read. An open table with no current row is a different
        // case: the next line treats it as success and the fields keep their defaults.
        if (!row) throw db::EDatabaseError("LPC.DB", "the loop controller table is not open");
        if (row->Eof()) return true;
        ReadBool(*row, "Dual Loop Flag", DualLoopFlag);
        ReadText(*row, "Version", Version);
        // The table holds the wiring class as text, while the field holds a one-byte code. The
        // conversion runs just when ReadText reports a value; otherwise Loop1Class keeps its
        // earlier value, 0 on a new controller.
        if (std::string c; ReadText(*row, "Loop1 Class", c))
            Loop1Class = static_cast<std::uint8_t>(ResolveWiringClass(std::string_view(c)));
        if (std::string c; ReadText(*row, "Loop2 Class", c))
            Loop2Class = static_cast<std::uint8_t>(ResolveWiringClass(std::string_view(c)));
        ReadBool(*row, "Loop1 Mapping", Loop1Mapping);
        ReadBool(*row, "Loop2 Mapping", Loop2Mapping);
        ReadBool(*row, "Loop1Balanced", Loop1Balanced);
        ReadBool(*row, "Loop2Balanced", Loop2Balanced);
        // This read comes last because it can throw on a malformed number. By then the other
        // fields have been read, but the method still reports the error and returns false.
        // Property text without the capacitance sets the field to empty, which is not an error.
        if (std::string text; ReadText(*row, "XMLProperty", text)) CC2ACapacitance = ReadCapacitance(text);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Works on the fields that SetDataHandler filled, on this controller and on its counterpart, so
// both must be loaded before the call.
bool TMekCorvelController::ComparePropsHandler() {
    constexpr const char* routine = "TMekCorvelController.ComparePropsHandler";
    try {
        if (!TMekLoopController::ComparePropsHandler()) {
            ReportError(routine, "MekCorvelController properties could not be compared.", false);
            return false;
        }
        TMekCorvelController* other = SameClassCounterpart(*this);
        // A controller without a counterpart of its own class yields no rows and still succeeds.
        // The modules and sensors below differ: there a missing counterpart throws.
        if (!other) return true;
        // An absent capacitance becomes empty text, so the optional is dereferenced just when it
        // holds a value and absence can be compared like any other text.
        auto capacitance = [](const std::optional<std::int32_t>& v) {
            return v ? CapacitanceToStr(*v) : std::string();
        };
        // The loop flags go through rows.Text as the words TRUE and FALSE, whereas the modules and
        // sensors pass theirs to rows.Bool. Changing these words changes the text that the rows
        // receive.
        auto flag = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
        // Each property has a number of its own, here 1001 to 1008, and the calls do not follow
        // numeric order: Version is 1007 but comes first. A new property needs a number that is
        // not yet taken.
        TPropertyRows rows(*this);
        rows.Text(1007, Version, other->Version);
        rows.Text(1001, WiringClassToStr(Loop1Class), WiringClassToStr(other->Loop1Class));
        rows.Text(1002, WiringClassToStr(Loop2Class), WiringClassToStr(other->Loop2Class));
        rows.Text(1003, flag(Loop1Mapping), flag(other->Loop1Mapping));
        rows.Text(1004, flag(Loop2Mapping), flag(other->Loop2Mapping));
        rows.Text(1005, flag(Loop1Balanced), flag(other->Loop1Balanced));
        rows.Text(1006, flag(Loop2Balanced), flag(other->Loop2Balanced));
        rows.Text(1008, capacitance(CC2ACapacitance), capacitance(other->CC2ACapacitance));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ---------------------------------------------------------------------------------- the module

TMekCorvelModule::TMekCorvelModule(TArchitectureObject* controller) : TMekObject(controller) {
    Category = kCategoryPoint;
}

// The code is stored whatever the catalogues hold, so it survives when there is no entry to
// describe it. The entry is a borrowed pointer into the catalogue, null when no catalogues are
// loaded, and this class does not free it.
void TMekCorvelModule::SetPersonalityType(std::int32_t code) {
    PersonalityCode = code;
    PersonalityEntry = ModuleCatalogues() ? ModuleCatalogues()->PersonalityTypes.ItemByID(code) : nullptr;
}

bool TMekCorvelModule::SetDataHandler() {
    constexpr const char* routine = "TMekCorvelModule.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* cursor = Tables ? Tables->moModuleTable.get() : nullptr;
        // Tables itself may be null, and that case is folded into the null cursor above. Both
        // reach the catch below as a database error.
        if (!cursor) throw db::EDatabaseError("MODULE.DB", "the module table is not open");
        db::RecordSource* row = Tables->DetailRow(*cursor);
        // DetailRow picks the record that belongs to this module. Having none is not a failure:
        // the module keeps its defaults and can still be compared.
        if (!row) return true;
        // Going through the setter keeps PersonalityCode and PersonalityEntry in step. When the
        // field cannot be read the setter is not called, unlike in the sensor's handler, which
        // calls it in either case.
        if (std::int32_t code = 0; ReadInt(*row, modulefield::kPersonalityCode, code))
            SetPersonalityType(code);
        // The raw number is read into a local first, because the member holds the resolved delay
        // type in one byte and not the number from the table.
        if (std::int32_t d = 0; ReadInt(*row, modulefield::kDelays, d))
            Delays = static_cast<std::uint8_t>(ResolveDelayType(d));
        ReadInt(*row, modulefield::kMaxDeltaCount, MaxDeltaCount);
        ReadInt(*row, modulefield::kDualAddress, DualAddress);
        ReadBool(*row, modulefield::kDualPrimary, DualPrimary);
        ReadInt(*row, modulefield::kTimer, Timer);
        ReadBool(*row, modulefield::kStandaloneAlarm, StandaloneAlarm);
        ReadBool(*row, modulefield::kAltAlarmVerification, AltAlarmVerification);
        ReadBool(*row, modulefield::kAlarmVerification, AlarmVerification);
        ReadText(*row, modulefield::kModel, Model);
        ReadInt(*row, modulefield::kLoopNumber, LoopNumber);
        ReadText(*row, modulefield::kSerialNumber, SerialNumber);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekCorvelModule::ComparePropsHandler() {
    constexpr const char* routine = "TMekCorvelModule.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "Corvel Module properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekCorvelModule*>(Counterpart);
        // The cast gives null both for no counterpart and for one of another class. Either is an
        // error here, caught below, so the method returns false and not an empty success.
        if (!other) throw std::logic_error("the module has no counterpart to compare with");
        TPropertyRows rows(*this);
        // Coded values are turned into text before the comparison, so the row receives what a
        // reader would see and not the bare codes.
        rows.Text(1112, DelayTypeToStr(Delays), DelayTypeToStr(other->Delays));
        // The guard looks at this side's entry alone. The other side's entry may still be null,
        // and Described is handed it as it is.
        if (PersonalityEntry)
            rows.Text(1111, Described(PersonalityEntry), Described(other->PersonalityEntry));
        rows.Number(1109, Timer, other->Timer);
        rows.Number(1110, MaxDeltaCount, other->MaxDeltaCount);
        rows.Text(1107, DualAddressToStr(DualAddress), DualAddressToStr(other->DualAddress));
        rows.Bool(1108, DualPrimary, other->DualPrimary);
        rows.Bool(1106, StandaloneAlarm, other->StandaloneAlarm);
        rows.Bool(1105, AltAlarmVerification, other->AltAlarmVerification);
        rows.Bool(1104, AlarmVerification, other->AlarmVerification);
        rows.Text(1103, Model, other->Model);
        rows.Text(1102, SerialNumber, other->SerialNumber);
        rows.Number(1101, LoopNumber, other->LoopNumber);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ---------------------------------------------------------------------------------- the sensor

TMekCorvelSensor::TMekCorvelSensor(TArchitectureObject* controller) : TMekObject(controller) {
    Category = kCategoryPoint;
}

// The five setters from here on, and the personality setter after them, share one pattern: keep
// the raw code, then look up its catalogue entry, or null without catalogues. Code and entry must
// change together, since the comparison tests the entry and not the code.
void TMekCorvelSensor::SetBaseType(std::int32_t v) {
    Base = v;
    BaseEntry = ModuleCatalogues() ? ModuleCatalogues()->Bases.ItemByID(v) : nullptr;
}
void TMekCorvelSensor::SetAlarmVerificationType(std::int32_t v) {
    AlarmVerification = v;
    AlarmVerificationEntry =
        ModuleCatalogues() ? ModuleCatalogues()->AlarmVerifications.ItemByID(v) : nullptr;
}
// The alternate setting is looked up in the same AlarmVerifications catalogue as the normal one,
// so one code has one description in both places.
void TMekCorvelSensor::SetAltAlarmVerificationType(std::int32_t v) {
    AltAlarmVerification = v;
    AltAlarmVerificationEntry =
        ModuleCatalogues() ? ModuleCatalogues()->AlarmVerifications.ItemByID(v) : nullptr;
}
void TMekCorvelSensor::SetPreAlarmType(std::int32_t v) {
    PreAlarm = v;
    PreAlarmEntry = ModuleCatalogues() ? ModuleCatalogues()->PreAlarmTypes.ItemByID(v) : nullptr;
}
// As with alarm verification, the normal and the alternate value share a single catalogue,
// PreAlarmTypes.
void TMekCorvelSensor::SetAltPreAlarmType(std::int32_t v) {
    AltPreAlarm = v;
    AltPreAlarmEntry = ModuleCatalogues() ? ModuleCatalogues()->PreAlarmTypes.ItemByID(v) : nullptr;
}
void TMekCorvelSensor::SetPersonalityType(std::int32_t code) {
    PersonalityCode = code;
    PersonalityEntry = ModuleCatalogues() ? ModuleCatalogues()->PersonalityTypes.ItemByID(code) : nullptr;
}

// Code 3 bypasses the catalogue altogether, even when an entry was found for it. With code 3 the
// result is the fixed duct detector text; with code 4, for example, it is whatever Described makes
// of the entry.
std::string TMekCorvelSensor::PersonalityText() const {
    return PersonalityCode == 3 ? std::string(kDuctDetectorText) : Described(PersonalityEntry);
}

bool TMekCorvelSensor::SetDataHandler() {
    constexpr const char* routine = "TMekCorvelSensor.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* cursor = Tables ? Tables->moSensorTable.get() : nullptr;
        if (!cursor) throw db::EDatabaseError("SENSOR.DB", "the sensor table is not open");
        db::RecordSource* row = Tables->DetailRow(*cursor);
        // Declared outside the row check so that SetPersonalityType below runs with or without a
        // detector row. It stays 0 when there is no row or the field cannot be read.
        std::int32_t personality = 0;
        if (row) {
            ReadInt(*row, sensorfield::kLoopNumber, LoopNumber);
            ReadText(*row, sensorfield::kSerialNumber, SerialNumber);
            ReadText(*row, sensorfield::kModel, Model);
            // Both sensitivities are stored as resolved one-byte types. The comparison turns them
            // back into text with CorvelSensitivityToStr.
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kSensitivity, v))
                Sensitivity = static_cast<std::uint8_t>(ResolveCorvelSensitivityType(v));
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAltSensitivity, v))
                AltSensitivity = static_cast<std::uint8_t>(ResolveCorvelSensitivityType(v));
            ReadInt(*row, sensorfield::kGroupNumber, GroupNumber);
            // Spelt as the layout spells them, which a look-up by name finds at its first pass.
            ReadBool(*row, sensorfield::kFollowLocalAlarm, FollowLocalAlarm);
            ReadBool(*row, sensorfield::kFollowAlarmVerification, FollowAlarmVerification);
            ReadBool(*row, sensorfield::kFollowLocalPrealarm, FollowLocalPreAlarm);
            ReadBool(*row, sensorfield::kDeviceAlarmOverrides, DeviceAlarmOverrides);
            ReadBool(*row, sensorfield::kSaLocalAlarm, SALocalAlarm);
            ReadBool(*row, sensorfield::kSaAlarmVerification, SAAlarmVerification);
            ReadBool(*row, sensorfield::kSaLocalPrealarm, SALocalPreAlarm);
            ReadBool(*row, sensorfield::kSupervisoryDuctDetector, SupervisoryDuctDetector);
            // From here the catalogue-backed fields go through their setters, and just when the
            // read succeeds. A field that cannot be read therefore leaves its code and entry as
            // they were, on a new sensor 0 and null.
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kBase, v)) SetBaseType(v);
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAlarmVerification, v))
                SetAlarmVerificationType(v);
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAltAlarmVerification, v))
                SetAltAlarmVerificationType(v);
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kPreAlarm, v)) SetPreAlarmType(v);
            if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAltPreAlarm, v)) SetAltPreAlarmType(v);
            // The detector row's type is the one the panel uses; the object row's may lag behind.
            ReadInt(*row, sensorfield::kTavIndex, TavIndex);
            ReadInt(*row, sensorfield::kPersonalityCode, personality);
        }
        // Called in every case that gets this far, so it replaces a personality set earlier on
        // this object, with 0 if the detector row supplied none.
        SetPersonalityType(personality);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekCorvelSensor::ComparePropsHandler() {
    constexpr const char* routine = "TMekCorvelSensor.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "Corvel Sensor properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekCorvelSensor*>(Counterpart);
        // A sensor must be paired with another TMekCorvelSensor before this runs; anything else
        // ends in the catch as an error.
        if (!other) throw std::logic_error("the sensor has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Number(1201, LoopNumber, other->LoopNumber);
        rows.Text(1203, Model, other->Model);
        rows.Text(1202, SerialNumber, other->SerialNumber);
        rows.Text(1204, CorvelSensitivityToStr(Sensitivity), CorvelSensitivityToStr(other->Sensitivity));
        rows.Text(1205, CorvelSensitivityToStr(AltSensitivity),
                  CorvelSensitivityToStr(other->AltSensitivity));
        // Both numbers are named by the master project's groups: a group renamed in one version is the
        // same group.
        if (GroupNumber != other->GroupNumber) {
            // One work directory serves both look-ups, so both numbers are named from the same
            // list. For example, groups 4 and 7 that carry the same name there reach the row as
            // equal texts. Equal numbers skip the look-up entirely.
            const auto dir = Values().WorkDir;
            rows.Text(1206, CorvelGroupToStr(GroupNumber, dir), CorvelGroupToStr(other->GroupNumber, dir));
        }
        rows.Bool(1207, FollowLocalAlarm, other->FollowLocalAlarm);
        rows.Bool(1208, FollowAlarmVerification, other->FollowAlarmVerification);
        rows.Bool(1209, FollowLocalPreAlarm, other->FollowLocalPreAlarm);
        rows.Bool(1210, DeviceAlarmOverrides, other->DeviceAlarmOverrides);
        rows.Bool(1211, SALocalAlarm, other->SALocalAlarm);
        rows.Bool(1212, SAAlarmVerification, other->SAAlarmVerification);
        // The numbers cross here: this flag is 1214 and the next one is 1213. The number
        // identifies the property, so it must stay with its flag if the lines are moved.
        rows.Bool(1214, SALocalPreAlarm, other->SALocalPreAlarm);
        rows.Bool(1213, SupervisoryDuctDetector, other->SupervisoryDuctDetector);
        // For the five catalogue-backed settings a row is attempted just when this side has an
        // entry. The other side's entry may be null and is passed to Described all the same.
        if (BaseEntry) rows.Text(1219, Described(BaseEntry), Described(other->BaseEntry));
        if (AlarmVerificationEntry)
            rows.Text(1215, Described(AlarmVerificationEntry), Described(other->AlarmVerificationEntry));
        if (AltAlarmVerificationEntry)
            rows.Text(1216, Described(AltAlarmVerificationEntry),
                      Described(other->AltAlarmVerificationEntry));
        if (PreAlarmEntry) rows.Text(1217, Described(PreAlarmEntry), Described(other->PreAlarmEntry));
        if (AltPreAlarmEntry)
            rows.Text(1218, Described(AltPreAlarmEntry), Described(other->AltPreAlarmEntry));
        // The test is HasPersonality and not the bare entry, because code 3 has a text even when
        // the catalogue gave no entry.
        if (HasPersonality()) rows.Text(1220, PersonalityText(), other->PersonalityText());
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
