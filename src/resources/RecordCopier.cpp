// The record copier and the bit test.
#include "resources/RecordCopier.h"

#include "platform/helper/AsciiText.h"

namespace qor::resources {

namespace {
// The kinds that receive DefaultInteger when the source has no field of the name; AutoInc counts
// among them.
bool IsIntegerKind(db::FieldType t) {
    return t == db::FieldType::Short || t == db::FieldType::Long || t == db::FieldType::AutoInc;
}

std::vector<db::FieldDef> FieldsOf(db::RecordSource& source) {
    std::vector<db::FieldDef> defs;
    for (int i = 0; i < source.FieldCount(); ++i) defs.push_back(source.Fields(i).Def());
    return defs;
}
}  // namespace

TQorCopyRecords::TQorCopyRecords(const std::vector<db::FieldDef>& source,
                                 const std::vector<db::FieldDef>& dest) {
    for (const db::FieldDef& d : dest) {
        destTypes_.push_back(d.type);
        int found = -1;
        // The search stops at the first hit, so when two source fields differ only in case the
        // earlier one is mapped.
        for (std::size_t s = 0; s < source.size() && found < 0; ++s)
            if (helper::EqualsNoCase(source[s].name, d.name)) found = static_cast<int>(s);
        map_.push_back(found);
    }
}

TQorCopyRecords::TQorCopyRecords(db::RecordSource& source, db::Table& dest)
    : TQorCopyRecords(FieldsOf(source), FieldsOf(dest)) {}

void TQorCopyRecords::CopyRecord(db::RecordSource& source, db::Table& dest) const {
    // The map is positional, so `dest` must have the field order the copier was built with; a
    // different table would get values in the wrong fields.
    for (std::size_t i = 0; i < map_.size(); ++i) {
        db::Field& d = dest.Fields(static_cast<int>(i));
        if (map_[i] >= 0)
            d.SetValue(source.Fields(map_[i]).AsValue());
        else if (IsIntegerKind(destTypes_[i]))
            d.SetAsInteger(DefaultInteger);
        else if (destTypes_[i] == db::FieldType::Logical)
            d.SetAsBoolean(DefaultBoolean);
    }
}

void TQorCopyRecords::CopyValues(const std::vector<db::Value>& source, std::vector<db::Value>& dest) const {
    // Resizing keeps the values already in `dest`, so an unmapped text field still holds what the
    // caller passed in.
    dest.resize(map_.size());
    for (std::size_t i = 0; i < map_.size(); ++i) {
        // A source row shorter than its layout is treated as unmapped from that point on and takes
        // the defaults.
        if (map_[i] >= 0 && static_cast<std::size_t>(map_[i]) < source.size())
            dest[i] = source[static_cast<std::size_t>(map_[i])];
        else if (IsIntegerKind(destTypes_[i]))
            dest[i] = db::Value(DefaultInteger);
        else if (destTypes_[i] == db::FieldType::Logical)
            dest[i] = db::Value(DefaultBoolean);
    }
}

bool IsBitSet(std::int64_t value, int bitNo) {
    // The second modulo brings a negative number into 0 to 31: -1 gives -1, then 31; 33 gives 1.
    const int bit = ((bitNo % 32) + 32) % 32;
    return ((static_cast<std::uint64_t>(value) >> bit) & 1u) != 0;
}

}  // namespace qor::resources
