// Removal of everything a device, a module or a slot leaves behind in the project tables (objects,
// group memberships, loop-device and module details, task-list rows, access-control details), the
// numbering of guard-patrol stations, the group memberships after a device changes its type and the
// clean-up of the history table (the emptied slot's module row is the cabinet's: cabinet/CabinetRowWrites.h).
//
// All tables are those of the work directory (alias TAV_WORK) unless named otherwise, on the program's
// session. A deletion opens each table it touches for exclusive use, so a table another part of the
// program has open stops it with the engine's ETableInUse. Each call runs in one transaction: a failure
// half-way leaves every table as it was. When the caller already runs a transaction, the routines work
// inside it and leave commit or rollback to the caller.
//
// The filter texts below are the ones other parts of the program build and pass on; values are placed
// into them through db::QuoteFilterText, numbers as decimal text.
//
// The loop devices' own rows (SENSOR.DB, MODULE.DB) that go with a device or slot are removed by the loop
// devices, which lie above core: their registration installs the removal (SetLoopPointRemoval) as the
// program's main installs it, and core calls it inside the same change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::core {

inline constexpr const char* kWorkAlias = "TAV_WORK";
inline constexpr const char* kGlobalAlias = "TAV_GLOBAL";

// --- filter texts ---

// "[Cabinet Number] = c and [Slot Position] = s"
std::string SlotFilter(int cabinet, int slot);
// "[Cabinet_No] = c and [Slot_No] = s" (the access-control module table)
std::string KelSlotFilter(int cabinet, int slot);
// " and [Function Flag] = 'F'"
std::string FunctionFlagCondition(std::string_view functionFlag);
// The slot filter with "[Device Address] = a" for one device (addrTo < 0 or addrTo < addrFrom), else
// with "[Device Address] >= a and [Device Address] <= b".
std::string DeviceAddressFilter(int cabinet, int slot, int addrFrom, int addrTo);
// The same over the blank-free field names of LOOPDEVICE.DB.
std::string LoopDeviceAddressFilter(int cabinet, int slot, int addrFrom, int addrTo);
// "[DOV_SEQ_NO] = n and [DEV_INDEX_NO] = d"
std::string KelDeviceFilter(int dovSeqNo, int devIndex);
// "[DOV_SEQ_NO] = n"
std::string KelModuleFilter(int dovSeqNo);
// "[Project Name] = 'NAME' and [Version] = 'VERSION'"
std::string PreventRowsFilter(std::string_view projectName, std::string_view version);

// --- one multi-table change ---

// Holds the transaction of one multi-table change and the tables it has opened exclusively; rolls
// back when it goes without Commit. Routines that delete across tables take one so that a caller can
// put several of them into one all-or-nothing change.
class RowChange {
  public:
    // Starts a transaction over the given table files of `alias` unless the session already runs one.
    // The tables are held exclusively unless `exclusive` is false.
    RowChange(std::string_view alias, const std::vector<std::string>& tables, bool exclusive = true,
              db::Session& session = db::Session::Default());
    ~RowChange();
    RowChange(const RowChange&) = delete;
    RowChange& operator=(const RowChange&) = delete;

    // Opens the table (once per change) and keeps it open until the change ends.
    db::Table& Hold(std::string_view alias, std::string_view table);
    // Deletes the rows that the filter text selects, in one statement; the number deleted. The caller writes
    // them (platform/db/TableOwners.h): a shared table's rows go through its owner's routines instead.
    std::int64_t DeleteWhere(std::string_view alias, std::string_view table, std::string_view filterText,
                             db::WriterSite site = QOR_WRITER_SITE);
    void Commit();
    db::Session& GetSession() const { return session_; }

  private:
    db::Session& session_;
    bool exclusive_;
    std::map<std::string, std::unique_ptr<db::Table>> held_;
    std::optional<db::Transaction> tx_;
};

// --- the loop devices' rows of a removal ---

// The rows of SENSOR.DB and MODULE.DB that go with a removal: those of the slot, of one address
// (`addrTo` below `addrFrom` or negative) or the addresses addrFrom..addrTo (the rule of
// DeviceAddressFilter) unless `wholeSlot`, of one loop and of one function flag when given.
struct LoopPointRows {
    int cabinet = 0;
    int slot = 0;
    bool wholeSlot = false;
    int addrFrom = 0;
    int addrTo = -1;
    std::optional<int> loop = std::nullopt;
    std::optional<std::string> functionFlag = std::nullopt;
    bool sensors = true;
    bool modules = true;
};

struct LoopPointRemoval {
    // Deletes the rows inside the change (whose transaction names the tables), each table held by it.
    std::function<void(RowChange&, const LoopPointRows&)> deleteRows;
    // Deletes the rows whose key starts empty (its first field NULL) from the tables the database has.
    std::function<void(std::string_view databaseName, db::Session&)> deleteBlankKeyRows;
};

// The filter text of the rows: "[Cabinet Number] = c and [Slot Position] = s", then the address condition,
// " and [Loop Number] = n" and the function flag condition as they apply.
std::string LoopPointFilter(const LoopPointRows& rows);

// Deletes the rows inside the change through the installed removal. Without one, a row the rows take
// raises std::logic_error (nothing is left behind silently) and none does nothing.
void DeleteLoopPointRows(RowChange& change, const LoopPointRows& rows);

// Installed by the loop devices' registration (loopdevices/Registration.cpp).
void SetLoopPointRemoval(LoopPointRemoval removal);
const LoopPointRemoval& InstalledLoopPointRemoval();

// --- the routines ---

// The device AddrFrom (AddrTo < AddrFrom or AddrTo < 0) or the addresses AddrFrom..AddrTo of the slot,
// from OBJECT, CHECKDEV, GUARDDEV, LOGICDEV, MATRXDEV, MODULE and SENSOR (these also by function
// flag; MODULE and SENSOR only withPoints, through the loop devices' removal), ACTSENS and ACTMOD (only
// withActive) and InterLockGps. Without an installed removal of the loop devices, a point row that would
// go raises std::logic_error and the change is rolled back.
void DeleteDeviceRows(int cabinet, int slot, int addrFrom, int addrTo, std::string_view functionFlag,
                      bool withPoints, bool withActive);
void DeleteDeviceRows(RowChange& change, int cabinet, int slot, int addrFrom, int addrTo,
                      std::string_view functionFlag, bool withPoints, bool withActive);

// The same address rule over OBJECT, CHECKDEV, GUARDDEV, LOGICDEV, MATRXDEV (by flag) and LOOPDEVICE;
// the whole loop card (0..2127) also loses its device defaults.
void DeleteLoopDeviceRows(int cabinet, int slot, int addrFrom, int addrTo, std::string_view functionFlag);
void DeleteLoopDeviceDefaults(int cabinet, int slot);

// One card-reader controller (or keypad display) of an access-control module: its addresses
// devIndex*100 .. devIndex*100+99 with flag "L" from OBJECT, CHECKDEV, GUARDDEV, LOGICDEV, MATRXDEV and
// ACTVERS, and its detail rows.
void DeleteKelReaderRows(int cabinet, int slot, int dovSeqNo, int devIndex);
void DeleteKelKeypadRows(int cabinet, int slot, int dovSeqNo, int devIndex);
// Every detail row of an access-control module.
void DeleteKelModuleDetails(int dovSeqNo);

// Everything of one slot. Flag "B" takes every function flag; "A" leaves the task list, the loop,
// zone and access-control tables alone; "L" leaves the display table alone. Guard stations are then
// renumbered.
void DeleteSlotRows(int cabinet, int slot, std::string_view functionFlag);

// Numbers the placed stations (station number above 0) of every guard-patrol route 1, 2, 3 ... in
// their order; unplaced members stay unplaced.
void RenumberGuardStations();
// The stations after a removed one move up by one. Runs on the query's database and session.
void ShiftGuardStations(db::Query& query, int groupAddress, int routeId, int stationNumber);

// The Boolean column (name matched without regard to case) of the DEV_TYPE.DB row of the device type;
// False when the type or the column is missing.
bool IsDevTypeFlagSet(std::string_view fieldName, int tavIndex);

// Keeps or removes the device's group memberships after it became device type newTavIndex.
void UpdateDeviceGroupMemberships(int cabinet, int slot, int address, std::string_view functionFlag,
                                  int newTavIndex);

// Removes the rows whose key starts empty (its first field NULL) from the tables of a device's objects, task
// rows, loop devices and their rules in the database `databaseName`; a table the database lacks is skipped.
// A process whose loop devices installed no removal raises std::logic_error when such a row of theirs is
// there, rather than leave it.
void DeleteBlankKeyRows(std::string_view databaseName, db::Session& session = db::Session::Default());

// The history rows of one project version (PREVENT.DB, alias TAV_GLOBAL); with pack the table's space
// is given back afterwards.
void DeleteProjectPreventRows(std::string_view projectName, std::string_view version, bool pack);
// The history rows of versions that PROJECT.DB no longer lists, and those with neither name nor version.
void PurgeOrphanPreventRows();

}  // namespace qor::core
