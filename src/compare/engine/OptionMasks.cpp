// The option records of the compared objects.
#include "compare/engine/OptionMasks.h"

#include <exception>

#include "compare/engine/ErrorHandler.h"
#include "platform/db/Table.h"

namespace qor::compare {

bool TQueueList::Queue(int n) const {
    switch (n) {
        case 1:
            return Queue1;
        case 2:
            return Queue2;
        case 3:
            return Queue3;
        case 4:
            return Queue4;
        case 5:
            return Queue5;
        default:
            return false;
    }
}

bool TQueueList::FillQueueMask(const db::Field& field) {
    constexpr const char* routine = "TQueueList.FillQueueMask";
    TraceScope trace(routine, kTraceLoad);
    try {
        if (field.IsNull()) return true;
        if (field.DataType() != db::FieldType::Bytes && field.DataType() != db::FieldType::Blob)
            throw db::EDatabaseError(std::string(field.FieldName()), "is not a bytes field");
        const db::Bytes bytes = field.AsBytes();
        const unsigned mask = bytes.empty() ? 0u : (bytes[0] & 0x1Fu);
        Queue1 = (mask & 8u) != 0;
        Queue2 = (mask & 4u) != 0;
        Queue3 = (mask & 2u) != 0;
        Queue4 = (mask & 1u) != 0;
        Queue5 = (mask & 16u) != 0;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e.what(), true);
        return false;
    }
}

}  // namespace qor::compare
