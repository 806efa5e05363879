// TDataUtility: the one writer of the comparison's result file (ResultDatabase.h), with the records that
// carry one row each from the compared objects to it, plus the small reads the compared objects make on
// project and library tables (single values by SQL, BLOB fields).
//
// Rows are added through one prepared statement per table. Between BeginPass and EndPass they go in one
// transaction; outside a pass each row commits by itself. Identifiers are counted in memory: the object
// counter shared by MekDevices, MekGroupMembers and MekResponses, and per table the next free ID, read
// once with MAX(ID) and then kept up to date by every row written, so each row gets the ID the table's
// highest ID plus one would give without a query per row.
//
// A text longer than its column is cut to the column's width and the cut is reported (logged); a number
// outside its column's range is reported and left empty. The row itself is always written.
//
// Every operation reports its failures through the error handler and answers false, 0 or an empty text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BitArrays.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Value.h"

namespace qor::db {
class Field;
}

namespace qor::compare {

// The row kinds of TDataDeviceRec.
inline constexpr std::uint8_t kDeviceRecord = 0;
inline constexpr std::uint8_t kGroupMemberRecord = 1;
inline constexpr std::uint8_t kResponseRecord = 2;

// One object row (MekDevices, MekGroupMembers or MekResponses, by RecordKind).
struct TDataDeviceRec {
    std::int32_t ID = 0;        // 0: the writer takes the table's next ID
    std::int32_t DeviceID = 0;  // the owner's row: a response's object, a route member's route
    std::int32_t GroupID = 0;
    std::int32_t GuardRouteNumber = 0;
    std::int32_t GroupDOVAddress = 0;
    std::uint8_t DeviceCategory = 0;
    std::int32_t DeviceTypeID = 0;
    std::uint8_t DifferenceType = 0;
    std::int32_t CabinetNumber = 0;
    std::int32_t SlotPosition = 0;
    std::string FunctionFlag;
    std::int32_t DOVAddress = 0;
    std::int32_t DeviceAddress = 0;
    std::string LabelText;
    std::string LocationText;
    std::uint8_t RecordKind = kDeviceRecord;
    std::string Action;
    std::string MasterValue;
    std::string CompareValue;

    static constexpr std::string_view ClassName() { return "TDataDeviceRec"; }
};

// One property change row (MekChanges, or MekMemberChanges with DeviceID as the member's ID).
struct TDataChangeRec {
    std::int32_t ID = 0;
    std::int32_t DeviceID = 0;
    std::int32_t PropertyID = 0;
    std::string MasterValue;
    std::string CompareValue;
    std::string DynamicVerbiageStr;
};

class TDataUtility {
  public:
    TDataUtility();
    ~TDataUtility();
    TDataUtility(const TDataUtility&) = delete;
    TDataUtility& operator=(const TDataUtility&) = delete;

    // Makes the result file anew at the library's OutputDBPath with its nine tables (an earlier file is
    // replaced; one still open anywhere is refused with "Could not delete the current output database.").
    // The file is not left open.
    bool CreateOutputDB();
    // Opens the result file for the session's writes and reads; CloseOutputDB ends any pass and closes it.
    bool OpenOutputDB();
    void CloseOutputDB();
    db::DatabaseFile* OutputDatabase() { return output_.get(); }

    // One transaction for the rows of a pass. EndPass commits what was written.
    bool BeginPass();
    bool EndPass();
    // The rows of one logged route as one unit, inside a pass or on their own: CommitTrans keeps them,
    // Rollback takes back every row written since BeginTrans. Units do not nest.
    bool BeginTrans();
    bool CommitTrans();
    bool Rollback();

    std::int32_t GetNextDevRecID();
    // Draws `count` IDs at once, as that many GetNextDevRecID calls would, for rows known to be left
    // unwritten; false (nothing drawn) when the last of them would overflow.
    bool SkipDevRecIDs(std::size_t count);
    bool ResetBaseDevRecID();
    // The highest ID of the table plus one (1 for an empty table); 0 after a failure. For the three
    // object tables the ID is drawn from the shared counter (at least that value), so object rows never
    // share an ID whichever way they were numbered.
    std::int32_t DAOGetNextID(std::string_view tableName);
    bool DAOTruncateTable(std::string_view tableName);

    // The texts are only read: most properties are alike, and nothing is copied for them.
    bool CompareProperty1(std::int32_t deviceID, std::int32_t propertyID, std::string_view masterValue,
                          std::string_view compareValue, std::string_view masterText,
                          std::string_view compareText);
    bool CompareProperty2(std::int32_t deviceID, std::int32_t propertyID, std::int32_t masterCode,
                          std::int32_t compareCode, std::string_view masterText,
                          std::string_view compareText);
    // A whole number compared as CompareProperty1 compares its decimal texts, which are made only when
    // the two differ.
    bool CompareNumberProperty(std::int32_t deviceID, std::int32_t propertyID, std::int64_t masterValue,
                               std::int64_t compareValue);
    bool CompareMemberProperty1(std::int32_t memberID, std::int32_t propertyID, std::string_view masterValue,
                                std::string_view compareValue);

    bool WriteChangeRecord(TDataChangeRec& rec);
    bool WriteMemberChangeRecord(TDataChangeRec& rec);
    bool WriteDeviceRecord(TDataDeviceRec& rec);
    bool WriteGroupDeviceRecord(TDataDeviceRec& rec);
    bool WriteResponseRecord(TDataDeviceRec& rec);

    // A lookup row (ID, text) of MekDeviceTypeLookup, MekActionLookup or MekPropertyLookup; a device-type
    // row also names the library table it comes from (kDeviceTypeTable ...).
    bool WriteLookupRow(std::string_view tableName, std::int32_t id, const std::string& text,
                        int typeTable = 0);

    // Single values of a project or library table directory by SQL; the values are bound, never spliced.
    // NULL gives 0 or the empty text; a failure is reported (logged) and gives the same.
    std::int32_t GetCount(const std::filesystem::path& databaseName, const std::string& sql,
                          const std::string& fieldName, const std::vector<db::Value>& params = {});
    std::string GetDBString(const std::filesystem::path& databaseName, const std::string& sql,
                            const std::string& fieldName, const std::vector<db::Value>& params = {});
    std::int32_t GetDBInt(const std::filesystem::path& databaseName, const std::string& sql,
                          const std::string& fieldName, const std::vector<db::Value>& params = {});

    // BLOB fields of project tables.
    static std::vector<std::uint8_t> ReadPropByteArray(const db::Field& field);
    // Bit p*8+1 .. p*8+8 of `bits` take byte p of the BLOB, least significant bit first; bit 0 stays
    // clear. False, and `bits` untouched, for a NULL field.
    static bool ReadBitField(std::unique_ptr<core::T_BitArray>& bits, const db::Field& field);
    // The first 8 bytes, least significant first; 0 for NULL.
    static std::int64_t ReadPropInt64(const db::Field& field);

    // The counter's next value (for tests and the session's own bookkeeping).
    std::int32_t PeekNextDevRecID() const { return nextDevRecID_; }

    // Told every property number the comparers are handed, whether or not the two values differ: what a
    // comparison of these projects can ever write, so a check can ask the library for each caption.
    // Empty (the default): nobody is told.
    void SetPropertyWatcher(std::function<void(std::int32_t)> watcher) {
        propertyWatcher_ = std::move(watcher);
    }

  private:
    static constexpr int kTables = 9;
    // The index of a result table by name (without regard to case); -1 for none.
    static int TableIndex(std::string_view tableName);
    db::DatabaseFile::Statement* Insert(int table);
    std::int32_t NextID(int table, const char* routine);
    static bool IsObjectTable(int table);
    std::int32_t DrawObjectID(int table, const char* routine);
    void NoteID(int table, std::int32_t id);
    void ForgetIDs();
    bool WriteChangeRow(TDataChangeRec& rec, bool member);

    std::unique_ptr<db::DatabaseFile> output_;
    std::unique_ptr<db::DatabaseFile::Statement> inserts_[kTables];
    std::int32_t nextIDs_[kTables] = {};  // 0: not read yet
    std::int32_t nextDevRecID_ = 1;
    bool inPass_ = false;
    std::function<void(std::int32_t)> propertyWatcher_;
};

TDataUtility& DataUtility();

}  // namespace qor::compare
