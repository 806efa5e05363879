// The record copier of the allocation: copies a row into a table field by field name, as the import and
// the export need it when the two layouts differ in order or in the fields they hold; and the bit test the
// keypad privileges use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Schema.h"
#include "platform/db/Table.h"

namespace qor::resources {

class TQorCopyRecords {
  public:
    // The map is built once: for each data field of `dest`, the source field of the same name (compared
    // without regard to case), or none.
    TQorCopyRecords(const std::vector<db::FieldDef>& source, const std::vector<db::FieldDef>& dest);
    TQorCopyRecords(db::RecordSource& source, db::Table& dest);

    // Sets every field of `dest`'s current row (being inserted or edited) from `source`'s current row: a
    // mapped field takes the source value (null included); an unmapped small-integer or integer field
    // receives DefaultInteger, a logical field DefaultBoolean, and any other field is left as it is.
    void CopyRecord(db::RecordSource& source, db::Table& dest) const;
    // The same on plain values, in the two layouts' field orders.
    void CopyValues(const std::vector<db::Value>& source, std::vector<db::Value>& dest) const;

    // The source field index of each destination field, -1 when none.
    const std::vector<int>& Map() const { return map_; }

    std::int64_t DefaultInteger = 0;
    bool DefaultBoolean = false;

  private:
    std::vector<db::FieldType> destTypes_;
    std::vector<int> map_;
};

// Bit `bitNo` (taken modulo 32) of `value`.
bool IsBitSet(std::int64_t value, int bitNo);

}  // namespace qor::resources
