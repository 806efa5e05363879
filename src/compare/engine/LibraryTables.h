// The library tables the comparison reads that no other part of the program defines: the property
// captions of the result rows, the key functions, the access-control circuit, application, personality
// and output types, and the audio channel types.
#pragma once

namespace qor::db {
class TableRegistry;
}

namespace qor::compare {

void RegisterCompareLibraryTables(db::TableRegistry& registry);

}  // namespace qor::compare
