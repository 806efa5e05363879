// What the files of the cabinet's module logic share: the aliases, the slot-row reader, the list of the
// work tables a module change joins into its transaction. Private to src/cabinet.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/CabinetInternal.h"
#include "cabinet/SlotRows.h"
#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/helper/MessageList.h"

namespace qor::cabinet {

namespace mt = core::moduletype;
namespace dovfield = core::dovfield;

namespace detail {

using db::Value;

// Pads with zeros to at least two digits and cuts nothing off: 7 gives "07", 123 gives "123". The
// 16-byte buffer holds the longest 32-bit int with its sign and the closing null.
inline std::string Two(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%2.2d", n);
    return b;
}

// Cabinet and slot go through Two, so type "X" in cabinet 1, slot 12 gives "X_01_12". The type is
// copied in as it stands.
inline std::string StyledLabel(std::string_view type, int cabinet, int slot) {
    return std::string(type) + "_" + Two(cabinet) + "_" + Two(slot);
}

// Copies the row the source stands on and neither moves the source nor tests for its end, so the
// caller must have it on a row. Fields are fetched by name: the order of columns in a query does
// not matter, but it has to deliver all eleven.
inline SlotRow ReadSlotRow(db::RecordSource& r) {
    SlotRow s;
    s.cabinet = static_cast<int>(r.FieldByName(dovfield::kCabinetNumber).AsInteger());
    s.slot = static_cast<int>(r.FieldByName(dovfield::kSlotPosition).AsInteger());
    s.flag = r.FieldByName(dovfield::kFunctionFlag).AsString();
    s.rail = static_cast<int>(r.FieldByName(dovfield::kRailSegment).AsInteger());
    s.type = r.FieldByName(dovfield::kDovType).AsString();
    s.label = r.FieldByName(dovfield::kDovLabel).AsString();
    s.labelEdit = r.FieldByName(dovfield::kLabelEdit).AsBoolean();
    s.ccu = r.FieldByName(dovfield::kCcuDovValue).AsInteger();
    s.dovAddress = static_cast<int>(r.FieldByName(dovfield::kDovAddress).AsInteger());
    s.param1 = static_cast<int>(r.FieldByName(dovfield::kParam1).AsInteger());
    s.param2 = static_cast<int>(r.FieldByName(dovfield::kParam2).AsInteger());
    return s;
}

// The work tables a module change may touch; all of them join its one transaction.
inline constexpr const char* const kModuleTables[] = {"DOV.DB",
                                                      "OBJECT.DB",
                                                      "ACTVERS.DB",
                                                      "LPC.DB",
                                                      "HARDZONE.DB",
                                                      "ASM.DB",
                                                      "SOUNDMSG.DB",
                                                      "FIREPHON.DB",
                                                      "KEL_3.DB",
                                                      "KEL_DEVICE.DB",
                                                      "DISPLAY.DB",
                                                      "CHECKDEV.DB",
                                                      "GUARDDEV.DB",
                                                      "LOGICDEV.DB",
                                                      "MATRXDEV.DB",
                                                      "MODULE.DB",
                                                      "SENSOR.DB",
                                                      "ACTSENS.DB",
                                                      "ACTMOD.DB",
                                                      "BaseLoopDefs.DB",
                                                      "CorvelGroups.DB",
                                                      "LOOPDEFS.DB",
                                                      "InterLockGps.DB",
                                                      "LOOPDEVICE.DB",
                                                      "LoopDeviceDefault.DB",
                                                      "CABINET.DB",
                                                      "MC_DOV_SEQ.DB",
                                                      "MC_OPTIONS.DB",
                                                      "MC_RECEIVER.DB",
                                                      "MC_DEF_MSG.DB",
                                                      "MC_ACCOUNT.DB",
                                                      "MC_ACCT_TAP_DTL.DB",
                                                      "MC_CO_ACCT.DB",
                                                      "TAV_COMPANY_PARLON.DB",
                                                      "KEL_PLX_DTL.DB"};

// The transaction of one change; inside a caller's change it joins that one.
using ChangeScope = db::JoinedTransaction;

// The default message of a point: four lines, the label on the second.
inline db::Bytes DefaultMessage(const std::string& label) {
    // The empty strings are lines of their own and hold the label in second place; dropping one
    // would shift it.
    db::Bytes blob;
    helper::SaveQTavMsgStringList({"", label, "", ""}, blob);
    return blob;
}

// Picks a CCU index in steps: no row, a lone row, a row of the same device type, else the lowest
// index. With rows (3, "A") and (5, "B"), type "B" gives 5 and type "C" gives 3.
inline int CcuIndexOf(db::Session& session, int tav, std::string_view deviceType) {
    auto q = Select(kGlobal,
                    "SELECT \"CCU Index\", \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 "
                    "ORDER BY \"CCU Index\"",
                    {tav}, session);
    // 0 tells the caller that the Tav index has no row at all.
    if (q->IsEmpty()) return 0;
    q->First();
    // The query sorts by CCU index, so the first row holds the lowest one. It is kept here as the
    // fallback for the search below.
    int first = static_cast<int>(q->Fields(0).AsInteger());
    // A lone row is taken without comparing its device type.
    if (q->RecordCount() == 1) return first;
    // The search starts again from the first row, and the comparison is exact, including case. If
    // several rows have the type, the lowest index wins because of the sort.
    for (q->First(); !q->Eof(); q->Next())
        if (q->Fields(1).AsString() == deviceType) return static_cast<int>(q->Fields(0).AsInteger());
    return first;
}

// A list of module types as the strings a type list holds.
inline std::vector<std::string> Names(std::initializer_list<std::string_view> names) {
    // The braces hold two iterators, so this is the range constructor of the vector. Each view is
    // copied into a string of its own, and the result does not depend on the storage behind the
    // views.
    return {names.begin(), names.end()};
}
}  // namespace detail

}  // namespace qor::cabinet
