// The analog loop controller comparison.
#include "compare/objects/AnalogLoop.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/CompareServices.h"
#include "core/LoopDeviceFields.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace sensorfield = core::sensorfield;
namespace modulefield = core::modulefield;

namespace {

// A sensitivity in its model's words; the number where the model's value list has none, so that a
// changed sensitivity is reported even without the family's models or for a value the list lacks.
std::string SensitivityText(const std::string& model, std::int32_t value) {
    std::string text = CompareServices().AnalogSensitivityText(model, value);
    // Two values without words, say 70 and 80, come out as "70" and "80" and so still differ; left
    // as empty strings they would look equal to the caller's row.
    return text.empty() ? std::to_string(value) : text;
}

}  // namespace

// ------------------------------------------------------------------------------ the controller

bool TMekAnalogController::InitializeHandler() {
    constexpr const char* routine = "TMekAnalogController.InitializeHandler";
    try {
        // Both collections are built before either is handed over, because the link between them
        // needs the two objects at once. Until AddCollection takes them they belong to these local
        // pointers, so an early exit or an exception frees them.
        auto modules = std::make_unique<TAnalogModulesColl>(this);
        auto sensors = std::make_unique<TAnalogSensorsColl>(this);
        // The detectors come from the object rows the modules are read from: one walk reads both.
        modules->ShareWalkWith(*sensors);
        // The && chain fixes the order: the inherited initialization, then the modules, then the
        // sensors, and the first false stops the rest. Moving a unique_ptr hands over ownership
        // without relocating the collection, so the sensors object linked above keeps its address.
        return InitializeDOV() &&
               AddCollection(std::move(modules), routine,
                             "Could not add the Modules collection to Collections.") &&
               AddCollection(std::move(sensors), routine,
                             "Could not add the Sensors collection to Collections.");
    } catch (const std::exception& e) {
        // A standard exception ends here as a report and a false result, so a caller has to test
        // the return value rather than catch. The other handlers below follow the same pattern.
        ReportError(routine, e, true);
        return false;
    }
}

// Loads the inherited data first and then the controller's own columns. There is no seek in this
// method: it reads the row the LPC table already stands on, so the table must be positioned before
// the columns are read.
bool TMekAnalogController::SetDataHandler() {
    constexpr const char* routine = "TMekAnalogController.SetDataHandler";
    try {
        if (!TMekLoopController::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        // A missing table set and an unopened table both end up as null here, and the throw below
        // turns either into a reported failure through this method's own catch.
        db::Table* row = Tables ? Tables->moLpcTable.get() : nullptr;
        if (!row) throw db::EDatabaseError("LPC.DB", "the loop controller table is not open");
        // Having no row is not an error: the load succeeds and the controller's own fields keep
        // the values they had.
        if (row->Eof()) return true;
        ReadText(*row, "Version", Version);
        // The string lives just for this statement, and the class is assigned only if the read
        // reports success; otherwise the field keeps its earlier value. The loop 2 class is
        // handled the same way.
        if (std::string c; ReadText(*row, "Loop1 Class", c))
            Loop1Class = static_cast<std::uint8_t>(ResolveWiringClass(std::string_view(c)));
        if (std::string c; ReadText(*row, "Loop2 Class", c))
            Loop2Class = static_cast<std::uint8_t>(ResolveWiringClass(std::string_view(c)));
        ReadBool(*row, "Loop2Balanced", Loop2Balanced);
        ReadBool(*row, "Loop2 Mapping", Loop2Mapping);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekAnalogController::ComparePropsHandler() {
    constexpr const char* routine = "TMekAnalogController.ComparePropsHandler";
    try {
        if (!TMekLoopController::ComparePropsHandler()) {
            ReportError(routine, "MekAnalogController properties could not be compared.", false);
            return false;
        }
        // Without a counterpart of the same class there is nothing to set side by side, so the
        // comparison counts as done. The module and detector handlers below are stricter and treat
        // a missing counterpart as a failure.
        TMekAnalogController* other = SameClassCounterpart(*this);
        if (!other) return true;
        TPropertyRows rows(*this);
        // This controller's value goes first and the counterpart's second, in this and the
        // following calls; swapping them would reverse the two sides. The wiring classes are held
        // as small numbers and are turned into words before they are compared.
        rows.Text(2001, WiringClassToStr(Loop1Class), WiringClassToStr(other->Loop1Class));
        rows.Text(2002, WiringClassToStr(Loop2Class), WiringClassToStr(other->Loop2Class));
        rows.Bool(2003, Loop2Mapping, other->Loop2Mapping);
        rows.Text(2004, Version, other->Version);
        rows.Bool(2005, Loop2Balanced, other->Loop2Balanced);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ---------------------------------------------------------------------------------- the module

TMekAnalogModule::TMekAnalogModule(TArchitectureObject* controller) : TMekObject(controller) {
    Category = kCategoryPoint;
}

// Code and entry are set together so that they cannot drift apart; assign through this method
// rather than to either field. The code is kept even when no catalogues are available, in which
// case the entry is null.
void TMekAnalogModule::SetPersonalityType(std::int32_t code) {
    PersonalityCode = code;
    PersonalityEntry = ModuleCatalogues() ? ModuleCatalogues()->PersonalityTypes.ItemByID(code) : nullptr;
}

// Loads the object's inherited data, then the module's settings from its detail row. A failure in
// the inherited part stops the load before the module table is touched.
bool TMekAnalogModule::SetDataHandler() {
    constexpr const char* routine = "TMekAnalogModule.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* cursor = Tables ? Tables->moModuleTable.get() : nullptr;
        if (!cursor) throw db::EDatabaseError("MODULE.DB", "the module table is not open");
        db::RecordSource* row = Tables->DetailRow(*cursor);
        // A module without a detail row is accepted as it is: its settings stay at their earlier
        // values and the load still succeeds.
        if (!row) return true;
        if (std::int32_t code = 0; ReadInt(*row, modulefield::kPersonalityCode, code))
            SetPersonalityType(code);
        ReadInt(*row, modulefield::kMaxDeltaCount, MaxDeltaCount);
        ReadText(*row, modulefield::kModel, Model);
        ReadBool(*row, modulefield::kStandaloneAlarm, StandaloneAlarm);
        ReadBool(*row, modulefield::kClassA, ClassA);
        ReadBool(*row, modulefield::kSoftShort, SoftShort);
        ReadBool(*row, modulefield::kFastPolling, FastPolling);
        ReadBool(*row, modulefield::kAlarmVerification, AlarmVerification);
        // The stored number goes through ResolveDelayType before it is kept, so DelayType holds
        // the resolved type and not the raw column value. The comparison passes that resolved type
        // to DelayTypeToStr.
        if (std::int32_t d = 0; ReadInt(*row, modulefield::kDelays, d))
            DelayType = static_cast<std::uint8_t>(ResolveDelayType(d));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekAnalogModule::ComparePropsHandler() {
    constexpr const char* routine = "TMekAnalogModule.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "Analog Module properties could not be compared.", false);
            return false;
        }
        // The cast gives null both for a missing counterpart and for one of another class. Either
        // case throws, and the catch below reports it and returns false before a row is written.
        auto* other = dynamic_cast<TMekAnalogModule*>(Counterpart);
        if (!other) throw std::logic_error("the module has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Bool(1408, AlarmVerification, other->AlarmVerification);
        if (PersonalityEntry)
            rows.Text(1404, Described(PersonalityEntry), Described(other->PersonalityEntry));
        rows.Number(1403, MaxDeltaCount, other->MaxDeltaCount);
        rows.Bool(1402, StandaloneAlarm, other->StandaloneAlarm);
        rows.Text(1401, Model, other->Model);
        rows.Bool(1405, ClassA, other->ClassA);
        rows.Bool(1406, SoftShort, other->SoftShort);
        rows.Bool(1407, FastPolling, other->FastPolling);
        rows.Text(1409, DelayTypeToStr(DelayType), DelayTypeToStr(other->DelayType));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// -------------------------------------------------------------------------------- the detector

TMekAnalogSensor::TMekAnalogSensor(TArchitectureObject* controller) : TMekObject(controller) {
    Category = kCategoryPoint;
}

// The wording runs from "Most" at 1 down to "Least" at 3, with 0 for "None". A level outside 0 to
// 3 gives an empty string rather than an error.
std::string TMekAnalogSensor::PreAlarmLevelText(std::int32_t level) {
    switch (level) {
        case 0:
            return "None";
        case 1:
            return "Most";
        case 2:
            return "Normal";
        case 3:
            return "Least";
        default:
            return {};
    }
}

void TMekAnalogSensor::SetAlarmVerificationType(std::int32_t code) {
    AlarmVerification = code;
    AlarmVerificationEntry =
        ModuleCatalogues() ? ModuleCatalogues()->AlarmVerifications.ItemByID(code) : nullptr;
}
// The alternate setting is looked up in the same AlarmVerifications list as the main one, so a
// given code leads to the same entry in both.
void TMekAnalogSensor::SetAltAlarmVerificationType(std::int32_t code) {
    AltAlarmVerification = code;
    AltAlarmVerificationEntry =
        ModuleCatalogues() ? ModuleCatalogues()->AlarmVerifications.ItemByID(code) : nullptr;
}
// Level and text must change together, because the comparison reads the text and not the number:
// level 2 stores 2 and "Normal". Writing PreAlarm directly would leave the old text to be
// compared.
void TMekAnalogSensor::SetPreAlarmType(std::int32_t level) {
    PreAlarm = level;
    PreAlarmText = PreAlarmLevelText(level);
}
void TMekAnalogSensor::SetAltPreAlarmType(std::int32_t level) {
    AltPreAlarm = level;
    AltPreAlarmText = PreAlarmLevelText(level);
}

bool TMekAnalogSensor::SetDataHandler() {
    constexpr const char* routine = "TMekAnalogSensor.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* cursor = Tables ? Tables->moSensorTable.get() : nullptr;
        if (!cursor) throw db::EDatabaseError("SENSOR.DB", "the sensor table is not open");
        // The detail row is requested after the inherited load has succeeded. A null row means the
        // detector has no settings of its own to read, and the next line accepts that as success.
        db::RecordSource* row = Tables->DetailRow(*cursor);
        if (!row) return true;
        ReadText(*row, sensorfield::kModel, Model);
        // Sensitivities are resolved before they are stored, so SensitivityText later receives the
        // resolved value and not the raw column.
        if (std::int32_t v = 0; ReadInt(*row, sensorfield::kSensitivity, v))
            Sensitivity = ResolveAnalogSensitivityType(v);
        if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAltSensitivity, v))
            AltSensitivity = ResolveAnalogSensitivityType(v);
        if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAlarmVerification, v))
            SetAlarmVerificationType(v);
        if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAltAlarmVerification, v))
            SetAltAlarmVerificationType(v);
        if (std::int32_t v = 0; ReadInt(*row, sensorfield::kPreAlarm, v)) SetPreAlarmType(v);
        if (std::int32_t v = 0; ReadInt(*row, sensorfield::kAltPreAlarm, v)) SetAltPreAlarmType(v);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekAnalogSensor::ComparePropsHandler() {
    constexpr const char* routine = "TMekAnalogSensor.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "Analog Sensor properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekAnalogSensor*>(Counterpart);
        if (!other) throw std::logic_error("the detector has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(1501, Model, other->Model);
        // Equal models and values name alike: most detectors of a run need no look-up.
        const bool sameModel = Model == other->Model;
        // A different model is enough to enter, even with equal values, because each side is
        // worded from its own model: the value 2 may read differently under two models. With the
        // same model and 2 on both sides, the look-up and the row call are both skipped.
        if (!sameModel || Sensitivity != other->Sensitivity)
            rows.Text(1502, SensitivityText(Model, Sensitivity),
                      SensitivityText(other->Model, other->Sensitivity));
        // The alternate sensitivity is tested on its own but worded from the same Model as the
        // main one, so a change in one does not bring the other in unless the models differ.
        if (!sameModel || AltSensitivity != other->AltSensitivity)
            rows.Text(1503, SensitivityText(Model, AltSensitivity),
                      SensitivityText(other->Model, other->AltSensitivity));
        if (AlarmVerificationEntry)
            rows.Text(1504, Described(AlarmVerificationEntry), Described(other->AlarmVerificationEntry));
        if (AltAlarmVerificationEntry)
            rows.Text(1505, Described(AltAlarmVerificationEntry),
                      Described(other->AltAlarmVerificationEntry));
        // The pre-alarm rows use the texts prepared by the setters during loading, so no catalogue
        // look-up or null check is needed here.
        rows.Text(1506, PreAlarmText, other->PreAlarmText);
        rows.Text(1507, AltPreAlarmText, other->AltPreAlarmText);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
