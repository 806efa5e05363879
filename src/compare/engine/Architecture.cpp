// The comparison object framework: loading, pairing and comparing two trees of objects.
#include "compare/engine/Architecture.h"

#include <exception>

#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"

namespace qor::compare {

namespace {

constexpr std::int32_t kTraceObjectLoad = kTraceFramework + kTraceLoad;
constexpr std::int32_t kTraceObjectSync = kTraceFramework + kTraceSync;
constexpr std::int32_t kTraceObjectCompare = kTraceFramework + kTraceCompare;
constexpr std::int32_t kTraceObjectDestroy = kTraceFramework + kTraceDestroy;
constexpr std::int32_t kTraceObjectCreate = kTraceFramework + kTraceCreate;

// Read afresh on each call, so a cancel set during a run is noticed at the next object. SetData,
// Syncopate and Compare of an object test it on entry and answer false without a report of their
// own; that false then stops the walks above them.
bool Cancelled() { return Values().CompareCancelled; }

// Each of these answers false after reporting, so that a caller can `return Fail(...)`.
bool Fail(const char* routine, const std::string& text, bool show) {
    ReportError(routine, text, show);
    return false;
}
bool Fail(const char* routine, const std::exception& e, bool show) {
    ReportError(routine, e, show);
    return false;
}

// Visits the filled slots in index order and stops at the first visit that answers false. A null
// array counts as success, so objects without a list need no special case in the callers.
template <typename T, typename F>
bool ForEachIn(TObjectArray<T>* array, F&& visit) {
    if (!array) return true;
    // The end is fixed before the walk, so items a visit adds beyond it are not visited. The upper
    // bound is read again at each step, which keeps the index in range if a visit shrinks the
    // array.
    const std::int32_t last = array->HighestAssigned();
    for (std::int32_t i = TObjectArray<T>::GetMinIndex(); i <= last && i <= array->GetMaxIndex(); ++i) {
        if (T* item = array->GetObject(i))
            if (!visit(*item)) return false;
    }
    return true;
}

// The record kind picks the table. RecordKind is not set by the logging methods here, so it has to
// come from the object's OnInitDevRec or from the record's own default.
bool WriteRecord(TDataDeviceRec& rec) {
    switch (rec.RecordKind) {
        case kDeviceRecord:
            return DataUtility().WriteDeviceRecord(rec);
        case kGroupMemberRecord:
            return DataUtility().WriteGroupDeviceRecord(rec);
        case kResponseRecord:
            return DataUtility().WriteResponseRecord(rec);
        default:
            return true;  // a kind without a table writes nothing
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------- the lists

TObjectArray<TArchitectureObject>* TArchSubsColl::GetObjects() {
    try {
        if (!objects_) objects_ = std::make_unique<TObjectArray<TArchitectureObject>>();
        return objects_.get();
    } catch (const std::exception&) {
        ReportError("TArchSubsColl.GetObjects", "Cannot instantiate a TObjectArray object.", false);
        return nullptr;
    }
}

TArchitectureObject* TArchSubsColl::Item(std::int32_t index) {
    try {
        auto* objects = GetObjects();
        return objects ? objects->GetObject(index) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Asks the member directly rather than through GetObjects, so counting an unused list does not
// create it.
std::int32_t TArchSubsColl::GetCount() { return objects_ ? objects_->GetCount() : 0; }

TObjectArray<TArchitectureColl>* TArchCollsColl::GetObjects() {
    try {
        if (!objects_) objects_ = std::make_unique<TObjectArray<TArchitectureColl>>();
        return objects_.get();
    } catch (const std::exception&) {
        ReportError("TArchCollsColl.GetObjects", "Cannot instantiate a TObjectArray object.", false);
        return nullptr;
    }
}

TArchitectureColl* TArchCollsColl::Item(std::int32_t index) {
    try {
        auto* objects = GetObjects();
        return objects ? objects->GetObject(index) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::int32_t TArchCollsColl::GetCount() { return objects_ ? objects_->GetCount() : 0; }

// Takes ownership and returns a plain pointer for the caller's use, or null when the collection is
// null or an exception occurs. The position given here is what LinkCounterpart later looks up on
// the other side, so both trees must add their collections in the same order: the third one added
// here pairs with the third one added there.
TArchitectureColl* TArchCollsColl::Add(std::unique_ptr<TArchitectureColl> collection) {
    try {
        auto* objects = GetObjects();
        if (!objects || !collection) return nullptr;
        const std::int32_t n = objects->GetCount();
        objects->SetSize(n + 1);
        collection->IndexInOwner = n + 1;
        // Taken before the move, which leaves the unique_ptr empty.
        TArchitectureColl* raw = collection.get();
        objects->SetObject(n + 1, std::move(collection));
        return raw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// ------------------------------------------------------------------------------------ the object

TArchitectureObject::TArchitectureObject(TArchitectureObject* owner) {
    TraceScope trace("TArchitectureObject.Create", kTraceObjectCreate);
    try {
        if (owner) {
            Owner = owner;
            // The mode is copied once, at construction, and brings the matching table set with it.
            // An object without an owner starts as master, so the root of the compare tree needs
            // its mode set before its children are created; a later change does not reach them.
            SetSyncMode(owner->SyncMode);
            OwningProject = owner->OwningProject;
            OwningCabinet = owner->OwningCabinet;
        } else {
            SetSyncMode(kSyncMaster);
        }
        // The lists are made when first asked for: most objects (a point, a message) have none.
    } catch (const std::exception& e) {
        ReportError("TArchitectureObject.Create", e, true);
    }
}

TArchitectureObject::~TArchitectureObject() {
    TraceScope trace("TArchitectureObject.Destroy", kTraceObjectDestroy);
    Counterpart = nullptr;
    Owner = nullptr;
    OwningProject = nullptr;
    OwningCabinet = nullptr;
}

// Looks at the list without creating it, unlike GetSubObjects. The walks use this, so passing over
// a large tree does not give every leaf an empty list.
TObjectArray<TArchitectureObject>* TArchitectureObject::SubArray() const {
    return subObjects_ ? subObjects_->Peek() : nullptr;
}

TObjectArray<TArchitectureColl>* TArchitectureObject::CollArray() const {
    return collections_ ? collections_->Peek() : nullptr;
}

std::string TArchitectureObject::TraceDetail() const {
    return "Class: " + std::string(ClassName()) + ", Sync Mode: " + SyncModeToStr(SyncMode);
}

// Mode and table set belong together; assigning SyncMode directly would leave the object reading
// the tables of the other side.
void TArchitectureObject::SetSyncMode(std::uint8_t mode) {
    SyncMode = mode;
    Tables = Library().TablesFor(mode);
}

// An object found on one side only settles the state of everything below it, so that state is
// pushed down. A paired state is not, because each child still has to find its own partner. With
// no return value, a failed propagation can only be reported.
void TArchitectureObject::SetSyncState(std::uint8_t state) {
    SyncState = state;
    if ((state == kStateMasterOnly || state == kStateCompareOnly) && !PropagateSyncState(state))
        ReportError("TArchitectureObject.SetSyncState", "Error propagating syncopation state.", true);
}

bool TArchitectureObject::PropagateSyncState(std::uint8_t state) {
    TraceScope trace("TArchitectureObject.PropagateSyncState", kTraceObjectSync,
                     [&] { return TraceDetail(); });
    try {
        // Assigned directly rather than through SetSyncState, which would start another
        // propagation from every level and walk the lower levels again and again.
        SyncState = state;
        if (!ForEachIn(SubArray(), [&](TArchitectureObject& sub) {
                ProcessMessages();
                return sub.PropagateSyncState(state);
            }))
            return false;
        return ForEachIn(CollArray(), [&](TArchitectureColl& coll) {
            ProcessMessages();
            return coll.PropagateSyncState(state);
        });
    } catch (const std::exception& e) {
        return Fail("TArchitectureObject.PropagateSyncState", e, true);
    }
}

// Creates the list on first use and gives null if that fails. The new list gets this object as its
// owner.
TArchSubsColl* TArchitectureObject::GetSubObjects() {
    if (!subObjects_) {
        try {
            subObjects_ = std::make_unique<TArchSubsColl>();
            subObjects_->Owner = this;
        } catch (const std::exception&) {
            ReportError("TArchitectureObject.GetSubObjects", "Cannot instantiate a TArchSubsColl object.",
                        false);
            return nullptr;
        }
    }
    return subObjects_.get();
}

TArchSubsColl* TArchitectureObject::GetPointers() {
    if (!pointers_) {
        try {
            pointers_ = std::make_unique<TArchSubsColl>();
            pointers_->Owner = this;
        } catch (const std::exception&) {
            ReportError("TArchitectureObject.GetPointers", "Cannot instantiate a TArchSubsColl object.",
                        false);
            return nullptr;
        }
    }
    return pointers_.get();
}

TArchCollsColl* TArchitectureObject::GetCollections() {
    if (!collections_) {
        try {
            collections_ = std::make_unique<TArchCollsColl>();
            collections_->Owner = this;
        } catch (const std::exception&) {
            ReportError("TArchitectureObject.GetCollections", "Cannot instantiate a TArchCollsColl object.",
                        false);
            return nullptr;
        }
    }
    return collections_.get();
}

// Destroys the list together with the collections it owns, so pointers obtained from Add or Item
// become invalid. The next GetCollections starts an empty list.
void TArchitectureObject::ClearCollections() { collections_.reset(); }

// Loads the object first and its lists after, since the object's own hooks may be what fills those
// lists. An unset hook counts as success; the first hook that answers false ends the load.
bool TArchitectureObject::SetData() {
    constexpr const char* routine = "TArchitectureObject.SetData";
    TraceScope trace(routine, kTraceObjectLoad, [&] { return TraceDetail(); });
    if (Cancelled()) return false;
    try {
        if (OnInitialize && !OnInitialize()) return Fail(routine, "Error initializing object.", true);
        if (OnSetData && !OnSetData()) return Fail(routine, "Error processing object data.", true);
        // Sub-objects and pointers load alike; their lists are empty unless a class fills them.
        auto loadList = [&](TArchSubsColl* list, const char* initText, const char* dataText) {
            return ForEachIn(list ? list->Peek() : nullptr, [&](TArchitectureObject& sub) {
                ProcessMessages();
                if (sub.OnInitialize && !sub.OnInitialize()) return Fail(routine, initText, true);
                if (sub.OnSetData && !sub.OnSetData()) return Fail(routine, dataText, true);
                return true;
            });
        };
        if (!loadList(subObjects_.get(), "Error initializing sub-objects.", "Error processing sub-objects."))
            return false;
        if (pointers_ &&
            !loadList(pointers_.get(), "Error initializing pointers.", "Error processing pointers."))
            return false;
        return ForEachIn(CollArray(), [&](TArchitectureColl& coll) {
            ProcessMessages();
            if (coll.OnSetData && !coll.OnSetData())
                return Fail(routine, "Error processing collections.", true);
            return true;
        });
    } catch (const std::exception& e) {
        return Fail(routine, e, true);
    }
}

// Pairing runs from the top down and is driven by the master side. An object looks for its partner
// under the partner of its owner or collection, so those must be linked first. Finding none is a
// normal result, not a failure.
bool TArchitectureObject::Syncopate() {
    constexpr const char* routine = "TArchitectureObject.Syncopate";
    TraceScope trace(routine, kTraceObjectSync, [&] { return TraceDetail(); });
    if (Cancelled()) return false;
    // The state was already settled from above by PropagateSyncState, for this object and for all
    // below it, so there is nothing left to search.
    if (SyncState == kStateMasterOnly || SyncState == kStateCompareOnly) return true;
    try {
        // A compare-side object does not search. If it is reached while still undecided, no master
        // object has claimed it, so it exists on the compare side only; a paired one keeps its
        // state.
        if (SyncMode != kSyncMaster) {
            if (SyncState == kStateUndecided) SetSyncState(kStateCompareOnly);
            return true;
        }
        // The key serves as the index in the other side's list. A sub-object with key 5 is matched
        // with item 5 under its owner's counterpart; if that slot is empty, it and its whole
        // subtree become master-only.
        const auto k = static_cast<std::int32_t>(Key);
        TArchitectureObject* candidate = nullptr;
        if (Containment == kContainmentMember) {
            if (Collection && Collection->Counterpart) candidate = Collection->Counterpart->Item(k);
        } else if (Owner && Owner->Counterpart) {
            candidate = Owner->Counterpart->GetSubObjects()->Item(k);
        }
        if (!candidate) {
            SetSyncState(kStateMasterOnly);
            return true;
        }
        // Both directions are linked before the children are visited, because each child reaches
        // its candidates through Owner->Counterpart.
        Counterpart = candidate;
        candidate->Counterpart = this;
        SetSyncState(kStatePaired);
        candidate->SetSyncState(kStatePaired);
        if (!ForEachIn(SubArray(), [](TArchitectureObject& sub) { return sub.Syncopate(); })) return false;
        return ForEachIn(CollArray(), [](TArchitectureColl& coll) { return coll.Syncopate(); });
    } catch (const std::exception& e) {
        return Fail(routine, e, true);
    }
}

// Side and state together choose the record: master-only gives an addition, paired on the master
// side a change, compare-only on the compare side a deletion. Other combinations write nothing and
// succeed; a paired object on the compare side is one of them, so a pair is not logged twice. An
// OnCompare hook replaces this choice entirely.
bool TArchitectureObject::Compare() {
    constexpr const char* routine = "TArchitectureObject.Compare";
    TraceScope trace(routine, kTraceObjectCompare, [&] { return TraceDetail(); });
    if (Cancelled()) return false;
    bool ok = true;
    try {
        if (OnCompare) {
            ok = OnCompare() || Fail(routine, "Comparison failed.", true);
        } else if (SyncMode == kSyncMaster && SyncState == kStateMasterOnly) {
            ok = LogAddition();
            if (ok) Changed = true;
        } else if (SyncMode == kSyncMaster && SyncState == kStatePaired) {
            ok = LogChanges();
        } else if (SyncMode != kSyncMaster && SyncState == kStateCompareOnly) {
            ok = LogDeletion();
            if (ok) Changed = true;
        }
    } catch (const std::exception& e) {
        ok = Fail(routine, e, true);
    }
    // Added at the end because the logging methods draw OutputID only during the comparison.
    trace.EndDetail([&] { return std::to_string(OutputID); });
    return ok;
}

// Shared by additions and deletions. The ID is drawn before the descendants draw theirs, but the
// record is written after theirs, and not at all if logging any of them fails. So a parent's
// OutputID is already set while its children are logged, though its own row is not yet there.
bool TArchitectureObject::LogByState(std::uint8_t differenceType, const char* routine,
                                     const char* exceptionText) {
    try {
        OutputID = DataUtility().GetNextDevRecID();
        const bool below = differenceType == kAddition ? PropagateAddition() : PropagateDeletion();
        if (!below) return false;
        TDataDeviceRec rec;
        rec.ID = OutputID;
        rec.DifferenceType = differenceType;
        rec.DeviceCategory = Category;
        // The hook is required here: without it a one-sided object cannot be described and the
        // logging fails. LogChanges, in contrast, accepts an object without this hook.
        if (!OnInitDevRec || !OnInitDevRec(rec))
            return Fail(routine, "Error initializing the device output record.", false);
        if (!WriteRecord(rec)) return Fail(routine, "Could not write the device record.", false);
        return true;
    } catch (const std::exception&) {
        return Fail(routine, exceptionText, false);
    }
}

// Does not set Changed itself; Compare and PropagateAddition do so once it has succeeded.
bool TArchitectureObject::LogAddition() {
    TraceScope trace("TArchitectureObject.LogAddition", kTraceObjectCompare, [&] { return TraceDetail(); });
    return LogByState(kAddition, "TArchitectureObject.LogAddition",
                      "Error instantiating a TDataDeviceRec object.");
}

bool TArchitectureObject::LogDeletion() {
    TraceScope trace("TArchitectureObject.LogDeletion", kTraceObjectCompare, [&] { return TraceDetail(); });
    if (!LogByState(kDeletion, "TArchitectureObject.LogDeletion",
                    "Could not instantiate a TDataDeviceRec object."))
        return false;
    // Set here and not left to the caller, because TArchitectureColl::Compare calls LogDeletion
    // directly and reads Changed right after.
    Changed = true;
    return true;
}

// Writes a change record when the object's own properties or anything below it differ. The
// children are compared before the record is written, since they may be the only reason for it.
bool TArchitectureObject::LogChanges() {
    constexpr const char* routine = "TArchitectureObject.LogChanges";
    TraceScope trace(routine, kTraceObjectCompare, [&] { return TraceDetail(); });
    try {
        // Drawn before anything is compared: the property rows written below carry it.
        OutputID = DataUtility().GetNextDevRecID();
        if (OnCompareProps && !OnCompareProps()) return Fail(routine, "Property comparison failed.", true);
        if (!PropagateCompare()) return false;
        // Nothing differs at this level or below, so no record is written and the ID drawn above
        // stays unused. Gaps in the device record IDs are therefore normal.
        if (!Changed) return true;
        TDataDeviceRec rec;
        rec.ID = OutputID;
        rec.DifferenceType = kChange;
        rec.DeviceCategory = Category;
        if (OnInitDevRec && !OnInitDevRec(rec))
            return Fail(routine, "Error initializing the device output record.", false);
        if (!WriteRecord(rec)) return Fail(routine, "Could not write the device record.", false);
        return true;
    } catch (const std::exception& e) {
        return Fail(routine, e, true);
    }
}

// Logs everything below an added object as added too, so one new parent with three sub-objects
// yields four records, the three before the parent's. It works through LogAddition, which calls
// back here for the next level.
bool TArchitectureObject::PropagateAddition() {
    constexpr const char* routine = "TArchitectureObject.PropagateAddition";
    TraceScope trace(routine, kTraceObjectCompare, [&] { return TraceDetail(); });
    try {
        if (!ForEachIn(SubArray(), [](TArchitectureObject& sub) {
                if (!sub.LogAddition()) return false;
                sub.Changed = true;
                return true;
            }))
            return false;
        return ForEachIn(CollArray(), [](TArchitectureColl& coll) {
            if (!coll.PropagateAddition()) return false;
            coll.Changed = true;
            return true;
        });
    } catch (const std::exception& e) {
        return Fail(routine, e, false);
    }
}

// The counterpart of PropagateAddition for a removed object: each level is logged through
// LogDeletion, which comes back here for the level below.
bool TArchitectureObject::PropagateDeletion() {
    constexpr const char* routine = "TArchitectureObject.PropagateDeletion";
    TraceScope trace(routine, kTraceObjectCompare, [&] { return TraceDetail(); });
    try {
        if (!ForEachIn(SubArray(), [](TArchitectureObject& sub) {
                if (!sub.LogDeletion()) return false;
                sub.Changed = true;
                return true;
            }))
            return false;
        return ForEachIn(CollArray(), [](TArchitectureColl& coll) {
            if (!coll.PropagateDeletion()) return false;
            coll.Changed = true;
            return true;
        });
    } catch (const std::exception& e) {
        return Fail(routine, e, false);
    }
}

// Compares the children and carries their Changed flag upwards. One changed member marks its
// collection, then the object holding it, and so on to the root, which is why a parent with equal
// properties can still get a change record.
bool TArchitectureObject::PropagateCompare() {
    constexpr const char* routine = "TArchitectureObject.PropagateCompare";
    TraceScope trace(routine, kTraceObjectCompare, [&] { return TraceDetail(); });
    try {
        if (!ForEachIn(SubArray(), [&](TArchitectureObject& sub) {
                if (!sub.Compare()) return false;
                if (sub.Changed) Changed = true;
                return true;
            }))
            return false;
        return ForEachIn(CollArray(), [&](TArchitectureColl& coll) {
            if (!coll.Compare()) return false;
            if (coll.Changed) Changed = true;
            return true;
        });
    } catch (const std::exception& e) {
        return Fail(routine, e, false);
    }
}

// -------------------------------------------------------------------------------- the collection

TArchitectureColl::TArchitectureColl(TArchitectureObject* owner) {
    TraceScope trace("TArchitectureColl.Create", kTraceObjectCreate);
    Owner = owner;
    if (owner) {
        // Mode, project and cabinet come from the owner, but the position does not: IndexInOwner
        // is set when the collection is handed to TArchCollsColl::Add, and LinkCounterpart relies
        // on it.
        SetSyncMode(owner->SyncMode);
        OwningProject = owner->OwningProject;
        OwningCabinet = owner->OwningCabinet;
    } else {
        SetSyncMode(kSyncMaster);
    }
}

TArchitectureColl::~TArchitectureColl() {
    TraceScope trace("TArchitectureColl.Destroy", kTraceObjectDestroy);
    Owner = nullptr;
    Counterpart = nullptr;
    Tables = nullptr;
    objects_.reset();
    // The table holds plain pointers to objects owned by hashedMembers_, so it goes first and is
    // not left pointing at destroyed members.
    memberTable_.reset();
    hashedMembers_.clear();
}

void TArchitectureColl::SetSyncMode(std::uint8_t mode) {
    SyncMode = mode;
    Tables = Library().TablesFor(mode);
}

TObjectArray<TArchitectureObject>* TArchitectureColl::GetObjects() {
    if (!objects_) {
        try {
            objects_ = std::make_unique<TObjectArray<TArchitectureObject>>();
        } catch (const std::exception&) {
            ReportError("TArchitectureColl.GetObjects", "Cannot instantiate a TObjectArray object.", false);
            return nullptr;
        }
    }
    return objects_.get();
}

THashTable<TArchitectureObject>* TArchitectureColl::GetHashTable() {
    if (!memberTable_) {
        try {
            memberTable_ = std::make_unique<THashTable<TArchitectureObject>>();
        } catch (const std::exception&) {
            ReportError("TArchitectureColl.GetHashTable", "Cannot instantiate a THashTable object.", false);
            return nullptr;
        }
    }
    return memberTable_.get();
}

// Needed before Add when an unhashed collection takes its keys from OnGetIndex: such a key must
// fit the present array, as Add enlarges it only for the keys it numbers itself.
bool TArchitectureColl::SetSize(std::int32_t n) {
    try {
        auto* objects = GetObjects();
        if (!objects) return false;
        objects->SetSize(n);
        return true;
    } catch (const std::exception& e) {
        return Fail("TArchitectureColl.SetSize", e, false);
    }
}

bool TArchitectureColl::SetData() {
    TraceScope trace("TArchitectureColl.SetData", kTraceObjectLoad);
    if (!OnSetData) return true;
    if (OnSetData()) return true;
    return Fail("TArchitectureColl.SetData", "Error processing collection member data.", true);
}

bool TArchitectureColl::Initialize() {
    TraceScope trace("TArchitectureColl.Initialize", kTraceFramework + kTraceInitialize);
    return OnInitialize ? OnInitialize() : true;
}

// Takes ownership in every case, so a member that is refused is destroyed. The key stored here is
// what Syncopate later matches on, so both sides must form their keys by the same rule.
bool TArchitectureColl::Add(std::unique_ptr<TArchitectureObject> member) {
    constexpr const char* routine = "TArchitectureColl.Add";
    TraceScope trace(routine, kTraceFramework + kTraceLoad);
    if (!member) return false;
    try {
        // In a hashed collection the key comes from OnGetIndex, else from OnGetHashIndex, else
        // from the running count. That count starts at 0, whereas the array numbering below starts
        // at 1.
        if (Hashed) {
            auto* table = GetHashTable();
            if (!table) return false;
            std::int64_t key;
            if (OnGetIndex) {
                key = OnGetIndex(*member);
                if (key == kInvalidKey) return Fail(routine, "A new index could not be obtained.", true);
            } else if (OnGetHashIndex) {
                key = OnGetHashIndex(*member);
                if (key == kInvalidKey) return Fail(routine, "Invalid hash index obtained.", true);
            } else {
                key = table->Count();
            }
            member->Key = key;
            member->HashKeyed = true;
            member->Containment = kContainmentMember;
            member->Collection = this;
            // hashedMembers_ owns the object and the table only refers to it. Growth of the vector
            // moves the unique_ptrs but not the objects, so the table's pointers stay valid.
            hashedMembers_.push_back(std::move(member));
            table->Add(hashedMembers_.back().get(), key);
            return true;
        }
        auto* objects = GetObjects();
        if (!objects) return false;
        std::int32_t key;
        if (!OnGetIndex) {
            // Without an index hook, members are numbered in the order they are added: an empty
            // collection gives 1, one holding four gives 5, and the array grows to match.
            key = GetCount() + 1;
            objects->SetSize(key);
        } else {
            key = OnGetIndex(*member);
            if (key == kInvalidKey) return Fail(routine, "A new index could not be obtained.", true);
            if (key > objects->GetMaxIndex()) return Fail(routine, "Invalid index obtained.", true);
        }
        member->Key = key;
        member->Containment = kContainmentMember;
        member->Collection = this;
        // A key below 1 is refused by the array's range check, without a report of its own.
        objects->SetObject(key, std::move(member));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The argument is a key in a hashed collection and a slot number otherwise. Errors come back as
// null, so the caller cannot tell them from a missing member.
TArchitectureObject* TArchitectureColl::Item(std::int32_t index) {
    TraceScope trace("TArchitectureColl.Item", kTraceFramework);
    try {
        if (Hashed) return memberTable_ ? memberTable_->FindFirst(index) : nullptr;
        return objects_ ? objects_->GetObject(index) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::int32_t TArchitectureColl::GetCount() {
    if (Hashed) return memberTable_ ? memberTable_->Count() : 0;
    return objects_ ? objects_->GetCount() : 0;
}

// Gives the other methods one way through both kinds of storage. Hashed members come bucket by
// bucket, so neither insertion nor key order may be assumed; array members come by index with
// empty slots skipped. A collection that never stored anything succeeds.
bool TArchitectureColl::ForEachMember(const std::function<bool(TArchitectureObject&)>& visit) {
    if (Hashed) {
        if (!memberTable_) return true;
        for (std::int32_t b = 0; b < memberTable_->BucketCount(); ++b)
            for (std::int32_t p = 0; p < memberTable_->GetBucketCount(b); ++p)
                if (!visit(*memberTable_->ItemAt(b, p))) return false;
        return true;
    }
    return ForEachIn(objects_.get(), visit);
}

// Sets the state of the members and their subtrees; the collection's own SyncState stays as it is.
bool TArchitectureColl::PropagateSyncState(std::uint8_t state) {
    TraceScope trace("TArchitectureColl.PropagateSyncState", kTraceObjectSync);
    try {
        return ForEachMember([&](TArchitectureObject& m) { return m.PropagateSyncState(state); });
    } catch (const std::exception& e) {
        return Fail("TArchitectureColl.PropagateSyncState", e, true);
    }
}

// Members are logged without being marked Changed; the owning object marks the collection once all
// of them have succeeded.
bool TArchitectureColl::PropagateAddition() {
    TraceScope trace("TArchitectureColl.PropagateAddition", kTraceObjectCompare);
    try {
        return ForEachMember([](TArchitectureObject& m) {
            ProcessMessages();
            return m.LogAddition();
        });
    } catch (const std::exception& e) {
        return Fail("TArchitectureColl.PropagateAddition", e, false);
    }
}

bool TArchitectureColl::PropagateDeletion() {
    TraceScope trace("TArchitectureColl.PropagateDeletion", kTraceObjectCompare);
    try {
        return ForEachMember([](TArchitectureObject& m) {
            ProcessMessages();
            return m.LogDeletion();
        });
    } catch (const std::exception& e) {
        return Fail("TArchitectureColl.PropagateDeletion", e, false);
    }
}

// Finds the partner by position: the collection with the same IndexInOwner under the owner's
// counterpart. It answers false, changing nothing, when the owner is not paired or has no
// collection at that position there.
bool TArchitectureColl::LinkCounterpart() {
    TArchitectureObject* ownerCounterpart = Owner ? Owner->Counterpart : nullptr;
    if (!ownerCounterpart) return false;
    TArchitectureColl* other = ownerCounterpart->GetCollections()->Item(IndexInOwner);
    if (!other) return false;
    Counterpart = other;
    other->Counterpart = this;
    SyncState = kStatePaired;
    other->SyncState = kStatePaired;
    return true;
}

bool TArchitectureColl::Syncopate() {
    constexpr const char* routine = "TArchitectureColl.Syncopate";
    TraceScope trace(routine, kTraceObjectSync);
    // A hook takes over the whole step, including the linking of the two collections that Compare
    // needs in order to find deletions.
    if (OnSyncopate) return OnSyncopate();
    if (SyncMode != kSyncMaster) return true;
    try {
        if (Hashed) {
            // Hashed members are looked up in the other collection's table, so a missing partner
            // is an error here. Array collections go on without one, and their members then become
            // master-only.
            if (!LinkCounterpart())
                return Fail(routine, "The collection has no counterpart collection to pair with.", true);
            auto* theirs = Counterpart->memberTable_.get();
            if (memberTable_ && memberTable_->Count() > 0) {
                // Members pair by key. With keys 7 and 9 here and 7 and 12 there, 7 is paired and
                // 9 becomes master-only; the pass after this one makes 12 compare-only.
                ForEachMember([&](TArchitectureObject& mine) {
                    TArchitectureObject* other = theirs ? theirs->Lookup(mine.Key) : nullptr;
                    if (other && other->SyncState != kStatePaired) {
                        mine.Counterpart = other;
                        other->Counterpart = &mine;
                        mine.SetSyncState(kStatePaired);
                        other->SetSyncState(kStatePaired);
                    } else {
                        // No counterpart, or one another member of the same key already paired with:
                        // this member is only in the master.
                        mine.SetSyncState(kStateMasterOnly);
                    }
                    return true;
                });
            }
            // Has to follow the pairing pass: only then does an undecided member on the other side
            // mean that no master member has its key.
            if (theirs && theirs->Count() > 0) {
                Counterpart->ForEachMember([](TArchitectureObject& other) {
                    if (other.SyncState == kStateUndecided) other.SetSyncState(kStateCompareOnly);
                    return true;
                });
            }
            return true;
        }
        if (Owner && Owner->Counterpart) {
            // Comes before the members, because each of them looks for its candidate through
            // Collection->Counterpart.
            LinkCounterpart();
            if (!ForEachMember([&](TArchitectureObject& m) {
                    ProcessMessages();
                    return m.Syncopate() || Fail(routine, "Could not syncopate a collection member.", true);
                }))
                return false;
        } else if (Owner && (Owner->SyncState == kStateMasterOnly || Owner->SyncState == kStateCompareOnly)) {
            // The owner exists on one side only, so its members can have no partner and take over
            // its state.
            if (!PropagateSyncState(Owner->SyncState)) return false;
        }
        // Whatever the members left undecided on the other side has no master object. The state is
        // passed down the whole subtree, so later steps find it settled there too.
        if (Counterpart) {
            return Counterpart->ForEachMember([](TArchitectureObject& other) {
                return other.SyncState != kStateUndecided || other.PropagateSyncState(kStateCompareOnly);
            });
        }
        return true;
    } catch (const std::exception& e) {
        return Fail(routine, e, true);
    }
}

// Works from the master collection and covers both sides: first its own members, which yield
// additions and changes, then the deletions found in the counterpart. An OnCompare hook replaces
// all of this and must then maintain Changed itself.
bool TArchitectureColl::Compare() {
    constexpr const char* routine = "TArchitectureColl.Compare";
    TraceScope trace(routine, kTraceObjectCompare);
    if (OnCompare) return OnCompare() || Fail(routine, "Comparison failed.", true);
    try {
        // Cleared first, so the flag reflects this run alone.
        Changed = false;
        if (!ForEachMember([&](TArchitectureObject& m) {
                ProcessMessages();
                if (!m.Compare()) return false;
                if (m.Changed) Changed = true;
                return true;
            }))
            return false;
        // Members found only on the compare side are not reached by the walk above, so they are
        // logged from here. They mark this collection as changed: with ten equal pairs and one
        // deleted member, the owner still gets a change record.
        if (Counterpart) {
            return Counterpart->ForEachMember([&](TArchitectureObject& other) {
                if (other.SyncState != kStateCompareOnly) return true;
                if (!other.LogDeletion()) return false;
                if (other.Changed) Changed = true;
                return true;
            });
        }
        return true;
    } catch (const std::exception& e) {
        return Fail(routine, e, true);
    }
}

}  // namespace qor::compare
