// The library tables the comparison reads that no other part of the program defines: the property
// captions of the result rows and the key functions. The access-control device types and the audio
// channel types it reads are laid out by the core (core::RegisterProjectTables), as others read them too.
#pragma once

namespace qor::db {
class TableRegistry;
}

namespace qor::compare {

void RegisterCompareLibraryTables(db::TableRegistry& registry);

}  // namespace qor::compare
