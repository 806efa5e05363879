#include "loopdevices/LoopDeviceTables.h"

#include <utility>

namespace qor::loopdevices {

namespace {

using db::Alpha;
using db::Long;
using db::MakeTable;
using db::Short;
using db::TableHome;

void AddGlobal(db::TableRegistry& r, db::TableDef def) { r.Add(TableHome::Global, std::move(def)); }

}  // namespace

void RegisterLoopDeviceTables(db::TableRegistry& r) {
    // The device models of the loop-controller families. A multi-address model has one row per address
    // (DeviceNumber 1, 2, ...); MarketKey holds the bits of the markets that offer it.
    AddGlobal(r, MakeTable("Model.DB",
                           {Long("ModelID", true), Alpha("Model", 20), Short("DeviceNumber"),
                            Alpha("ShortDescription", 40), Short("Protocol"), Short("ModelType"),
                            Alpha("Description", 80), Short("DefaultTavIndex"), Long("MarketKey")},
                           {"ModelID"}));
    // The device types a model allows, each with its property set.
    // The behaviour columns are what the Vun tables of a device of that model and type hold: its
    // type nibbles, supervision, polling, alarm, four-state, wiring class and latching.
    AddGlobal(r, MakeTable("VunBehavior.DB",
                           {Long("ModelID", true), Short("TavIndex", true), Long("PropertySetID"),
                            Short("PersonalityCode"), Short("Slot1"), Short("Slot2"), Short("Slot3"),
                            Short("OutputSupervision"), Short("FastPoll"), Short("AlarmType"),
                            Short("FourState"), Alpha("WiringClass", 1), Short("Latching")},
                           {"ModelID", "TavIndex"}));
    // The property values the loop controllers' settings choose from (PROPID 14, PROPTYPE 5: the CC2A
    // capacitance settings with the value the module timer table carries).
    AddGlobal(r, MakeTable("TOLKPROPERTIES.DB",
                           {Short("PROPID", true), Short("PROPTYPE", true), Short("PROPINDEX", true),
                            Alpha("Description", 40), Long("PropValue")},
                           {"PROPID", "PROPTYPE", "PROPINDEX"}));
    AddGlobal(r, MakeTable("PropertySet.DB", {Long("PropertySetID", true), Long("PropertyID", true)},
                           {"PropertySetID", "PropertyID"}));
    // PropertyType's first letter is the bag type: I, L or X integer, S text.
    AddGlobal(r, MakeTable("Property.DB",
                           {Long("PropertyID", true), Alpha("PropertyType", 10), Alpha("FieldName", 40),
                            Alpha("Description", 80)},
                           {"PropertyID"}));
    AddGlobal(r, MakeTable("PropertyList.DB", {Long("PropertyID", true), Long("PropertyListID", true)},
                           {"PropertyID", "PropertyListID"}));
    AddGlobal(r,
              MakeTable("PropertyListValue.DB", {Long("PropertyListID", true), Long("PropertyValueID", true)},
                        {"PropertyListID", "PropertyValueID"}));
    AddGlobal(r, MakeTable("PropertyValue.DB",
                           {Long("PropertyValueID", true), Long("PropertyValue"), Alpha("Description", 80)},
                           {"PropertyValueID"}));
    AddGlobal(r, MakeTable("PropertyListDefault.DB",
                           {Long("PropertyListID", true), Long("DefaultPropertyValue")}, {"PropertyListID"}));
    // The Corvel modules that occupy two addresses: (device type, model, personality) to the pair's key.
    AddGlobal(r, MakeTable("XCHECK.DB",
                           {Alpha("Device Type", 25, true), Alpha("Model", 20, true),
                            Alpha("Personality Code", 50, true), Alpha("Dual Device Key", 10),
                            db::MakeField("DefaultModel", db::FieldType::Logical)},
                           {"Device Type", "Model", "Personality Code"}));
    // The partner rows of each pair key; "Default Device Type" is the text TRUE on the preferred one.
    AddGlobal(r, MakeTable("XCHECK2.DB",
                           {Alpha("Dual Device Key", 10, true), Alpha("Device Type", 25, true),
                            Alpha("Personality Code", 50), Alpha("Default Device Type", 5)},
                           {"Dual Device Key", "Device Type"}));
    // The module personalities with their default timer.
    AddGlobal(
        r, MakeTable("Personal.DB",
                     {Alpha("Personality Code", 50, true), Alpha("Description", 80), Short("Default Timer")},
                     {"Personality Code"}));
    // The output device types a Corvel group may drive.
    AddGlobal(r, MakeTable("BaseOutputType.DB", {Short("Output_index_no", true), Alpha("Output_name", 40)},
                           {"Output_index_no"}));
    // The value lists of the Corvel detector and module grids: bases, sensitivities, verification
    // times (units of 4 seconds), pre-alarm levels and module delays, each with the text shown.
    AddGlobal(r, MakeTable("BASE.DB", {Short("Base", true), Alpha("Base Description", 40)}, {"Base"}));
    AddGlobal(r, MakeTable("SENSITIV.DB",
                           {Short("Sensitivity", true), Alpha("Sensitivity Description", 40),
                            Alpha("Sensitivity Description 2", 40)},
                           {"Sensitivity"}));
    AddGlobal(r, MakeTable("ALMVFY.DB", {Short("Vfy Time", true), Alpha("Description", 40)}, {"Vfy Time"}));
    AddGlobal(r,
              MakeTable("PREALARM.DB", {Short("Pre Alarm", true), Alpha("Description", 40)}, {"Pre Alarm"}));
    AddGlobal(r, MakeTable("Delays.DB", {Short("Delay", true), Alpha("Description", 40)}, {"Delay"}));
}

void RegisterLoopDevices(core::SubsystemRegistry& registry) { registry.AddTables(RegisterLoopDeviceTables); }

}  // namespace qor::loopdevices
