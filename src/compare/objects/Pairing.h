// The steps the collections that pair their own members share: linking a master collection with its
// counterpart, and marking what no master member took as only in the compare version.
#pragma once

#include "compare/engine/Architecture.h"

namespace qor::compare {

inline void LinkCollections(TArchitectureColl& mine, TArchitectureColl& theirs) {
    mine.Counterpart = &theirs;
    theirs.Counterpart = &mine;
    mine.SyncState = kStatePaired;
    theirs.SyncState = kStatePaired;
}

inline void LinkMembers(TArchitectureObject& mine, TArchitectureObject& theirs) {
    mine.Counterpart = &theirs;
    theirs.Counterpart = &mine;
    mine.SyncState = kStatePaired;
    theirs.SyncState = kStatePaired;
}

// Members without children of their own: the state is set, not propagated.
inline void MarkCompareOnly(TArchitectureColl& theirs) {
    theirs.ForEachMember([](TArchitectureObject& m) {
        if (m.SyncState == kStateUndecided) m.SyncState = kStateCompareOnly;
        return true;
    });
}

}  // namespace qor::compare
