#include "core/PseudoTables.h"

namespace qor::core {

using db::Alpha;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Short;
using db::TableHome;

void RegisterPseudoPointTables(db::TableRegistry& r) {
    // The pseudo-point definitions, one row per point of a group (a module type or a project group).
    r.Add(TableHome::Global,
          MakeTable("Pseudo.DB",
                    {Alpha("DOV Type", 20), Short("Pseudo Point ID"), Alpha("Label", 40), Long("Msg ID"),
                     Short("Routing"), Short("CCU Index"), Short("Tav Index")},
                    {"DOV Type", "Pseudo Point ID"}));
    // The first slot of a rail by rail type and slot profile.
    r.Add(TableHome::Global,
          MakeTable("FirstSlot.DB", {Alpha("RailType", 13), Short("DOVSlotProfile"), Short("FirstSlotNo")},
                    {"RailType", "DOVSlotProfile"}));
    // The message texts by text kind, message, display layout (LOID) and language (LGID).
    r.Add(TableHome::Mls, MakeTable("TRANSLAT.DB",
                                    {Short("Msg Type"), Long("Msg ID"), Long("LOID"), Long("LGID"),
                                     MakeField("Message", FieldType::Blob)},
                                    {"Msg Type", "Msg ID", "LOID", "LGID"}));
    // The gateway ports of a cabinet: their routings, card-access events, command logging and whether they
    // serve a control centre.
    r.Add(TableHome::Skeleton, MakeTable("ECP.DB",
                                         {Short("Cabinet Number"), Short("Port Number"),
                                          Logical("Control Center"), Short("Primary Routing Index"),
                                          Short("Alternate Routing Index"), Logical("Send Normal CA Events"),
                                          Logical("Send Abnormal CA Events"), Short("CommandLogging")},
                                         {"Cabinet Number", "Port Number"}));
    // The AND and matrix groups with the event that activates them.
    r.Add(TableHome::Skeleton, MakeTable("AND.DB",
                                         {Short("Group Address"), Short("Activation Event"),
                                          Short("Activation Number"), db::Memo("Description", 240)},
                                         {"Group Address"}));
    r.Add(TableHome::Skeleton,
          MakeTable("MATRX.DB",
                    {Short("Group Address"), Short("Activation Event"), Short("Activation Number"),
                     Short("Radius"), db::Memo("Description", 240)},
                    {"Group Address"}));
    // The point that watches a cabinet's AC power.
    r.Add(TableHome::Skeleton,
          MakeTable("ACMONITORS.DB",
                    {Short("Monitored Cabinet"), Short("Cabinet Number"), Short("Slot Position"),
                     Short("Device Address"), Short("DOV Address")},
                    {"Monitored Cabinet", "Cabinet Number", "Slot Position", "Device Address"}));
}

}  // namespace qor::core
