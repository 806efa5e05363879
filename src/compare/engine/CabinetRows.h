// The rows of the cabinet a comparison expands, read at once for each version: its objects (OBJECT.DB)
// and the loop-device and hard-zone rows that follow an object (SENSOR.DB, MODULE.DB, HARDZONE.DB). The
// walks over a rail module's points and pseudo points take their rows from here instead of moving the
// chained cursors row by row, which reads each of those tables anew for every point.
//
// The rows are the ones the cursors show, in their order: a row belongs under its master by the same "IS"
// of SQLite the cursor binds, each filter is the cursor's own condition, evaluated by SQLite in the same
// statement, and the rows are ordered by the cursor's key and then by their place in the file. Only keys
// of whole numbers (or NULL) are told apart here; a cabinet with any other key value is left to the
// cursors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/DatabaseFile.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"

namespace qor::compare {

class TProjectTables;

// The rows of one table read for a cabinet, each with its key in the cursor's terms.
struct TStoredRows {
    std::size_t width = 0;  // the fields of a row
    std::size_t count = 0;  // the rows held
    // Row r's fields from r * width on. The cells past the rows held keep the room their values had, so
    // that the next cabinet's texts and bytes mostly fit where the last one's were.
    std::vector<db::Value> cells;
    std::vector<std::int64_t> keys;    // row r's slot and device address, each as KeyOf gives it
    std::vector<std::uint8_t> passes;  // row r's filters passed, a bit each (object rows only)
    // The object messages decoded so far (each row's point and pseudo point read the same one, and share
    // it while they live): 0 not yet, 1 decoded, 2 not decodable.
    std::vector<std::uint8_t> decoded;
    std::vector<std::shared_ptr<const helper::MsgStringList>> messages;

    std::size_t Count() const { return count; }
    const db::Value* Row(std::size_t r) const { return cells.data() + r * width; }
    // The cells of one more row, to be filled.
    db::Value* AddRow();
    // No rows; the cells' room is kept.
    void Clear();
};

// One stored row shown as the current record of the cursor it stands in for, or none.
class TStoredRow final : public db::RecordSource {
  public:
    void Lay(const std::vector<db::FieldDef>& fields, const std::string& name);
    // Row `r` of `rows`, or none for a null `rows`.
    void Show(TStoredRows* rows, std::size_t r);
    bool Eof() const { return row_ == nullptr; }
    const std::string& Name() const override { return name_; }
    // The entries of the shown row's message field `field` (one of this row's) as
    // core::LoadQTavMsgStringList gives them, and in `ok` whether they decoded; decoded once for the row
    // and shared by every object that reads it.
    std::shared_ptr<const helper::MsgStringList> DecodedMessage(const db::Field& field, bool& ok);

  protected:
    const db::Value& CurrentValue(int index) const override;

  private:
    std::string name_;
    TStoredRows* rows_ = nullptr;
    std::size_t index_ = 0;
    const db::Value* row_ = nullptr;
};

// The object cursor's filters a stored object row is read with.
enum class TObjectFilter : std::uint8_t { HardwareFlag, AnnunciatorFlag, PseudoPoints };

class TCabinetRows {
  public:
    TCabinetRows();
    ~TCabinetRows();
    TCabinetRows(const TCabinetRows&) = delete;
    TCabinetRows& operator=(const TCabinetRows&) = delete;

    // Reads the rows of the cabinet of this number (as the cabinet cursor shows it) through the files of
    // `tables`' cursors; false, and nothing kept, when the rows cannot be told apart here. Raises
    // db::EDatabaseError when a file cannot be read.
    bool Load(TProjectTables& tables, const db::Value& cabinet);
    void Clear();
    bool Holds(const db::Value& cabinet) const;

    // The object rows that a rail-module row of this cabinet and slot value shows through `filter`, in the
    // cursor's order; false when they cannot be told here (another cabinet, a slot of another kind).
    bool ModuleRows(const db::Value& cabinet, const db::Value& slot, TObjectFilter filter,
                    std::vector<int>& rows) const;

    // Shows object row `row` (-1: none), and the first loop-device and hard-zone rows that follow it.
    void Show(int row);
    TStoredRow& Object() { return object_; }
    TStoredRow& Sensor() { return sensor_; }
    TStoredRow& Module() { return module_; }
    TStoredRow& HardZone() { return hardZone_; }

    // The filter text of the object cursor that shows the rail modules of a function flag.
    static std::string FlagFilter(char flag);

  private:
    struct Detail;
    struct Reader;
    struct Ahead;
    // Reads the cabinet after `number` on `spare_` while the walk expands this one.
    void StartAhead(TProjectTables& tables, std::int64_t number);
    // Waits for the read ahead; the number of the cabinet it read, nothing when it read none or failed.
    std::optional<std::int64_t> TakeAhead();

    bool loaded_ = false;
    std::int64_t cabinet_ = 0;
    // The rows shown, and the statements and rows of the cabinet read ahead on connections of their own;
    // the two change places when the walk asks for the cabinet read ahead.
    std::unique_ptr<Reader> current_, spare_;
    std::unique_ptr<Ahead> ahead_;
    TStoredRow object_, sensor_, module_, hardZone_;
};

}  // namespace qor::compare
