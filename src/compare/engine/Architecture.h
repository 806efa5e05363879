// The comparison object framework. A comparison loads two versions of one project (the master, sync mode
// 0, and the compare version, sync mode 1) into two trees of like objects, pairs each master object with
// its counterpart (pairing), and writes every difference into the result file (comparing):
//
//   1. Loading (SetData): every object reads its own row, then fills its child collections.
//   2. Pairing (Syncopate): on the master side, every object and collection finds its counterpart and
//      gets a sync state: 1 only in the master, 2 only in the compare version, 3 paired.
//   3. Comparing (Compare): on the master side, objects in state 1 are written as additions, objects in
//      state 3 compare their properties and are written as changes when anything differs, and
//      counterpart members in state 2 are written as deletions.
//
// The framework knows keys, sides, sync states and the tree's shape; the concrete classes plug in their
// tables and fields through the events. Every operation reports its own failure through the error
// handler and answers false; while CompareCancelled is set, loading, pairing and comparing stop at once
// and the reports stay silent. A pass stops at the first failure, a caught exception included.
//
// Ownership: a collection owns its members (array or hashed), an object owns its sub-objects, pointers
// and child collections (the lists hold them); every other reference (Owner, Counterpart, Collection,
// OwningProject, OwningCabinet, Tables) only refers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/engine/HashTable.h"
#include "compare/engine/ObjectArray.h"

namespace qor::compare {

class TMekProject;
class TMekCabinet;
class TProjectTables;
class TArchitectureColl;
class TArchSubsColl;
class TArchCollsColl;
struct TDataDeviceRec;

inline constexpr std::int64_t kInvalidKey = -32767;

inline constexpr std::uint8_t kSyncMaster = 0;
inline constexpr std::uint8_t kSyncCompare = 1;

inline constexpr std::uint8_t kStateUndecided = 0;
inline constexpr std::uint8_t kStateMasterOnly = 1;
inline constexpr std::uint8_t kStateCompareOnly = 2;
inline constexpr std::uint8_t kStatePaired = 3;

inline constexpr std::uint8_t kContainmentMember = 2;

class TArchitectureObject {
  public:
    explicit TArchitectureObject(TArchitectureObject* owner);
    virtual ~TArchitectureObject();
    TArchitectureObject(const TArchitectureObject&) = delete;
    TArchitectureObject& operator=(const TArchitectureObject&) = delete;

    virtual std::string_view ClassName() const { return "TArchitectureObject"; }

    std::int64_t Key = 0;
    bool HashKeyed = false;
    std::uint8_t SyncMode = kSyncMaster;
    std::uint8_t SyncState = kStateUndecided;
    bool Changed = false;
    std::int32_t OutputID = 0;
    std::uint8_t Containment = 0;
    std::uint8_t Category = 0;
    TProjectTables* Tables = nullptr;
    TArchitectureObject* Counterpart = nullptr;
    TMekProject* OwningProject = nullptr;
    TMekCabinet* OwningCabinet = nullptr;
    TArchitectureObject* Owner = nullptr;
    TArchitectureColl* Collection = nullptr;

    std::function<bool()> OnInitialize;
    std::function<bool()> OnSetData;
    std::function<bool()> OnCompareProps;
    std::function<bool(TDataDeviceRec&)> OnInitDevRec;
    std::function<bool()> OnCompare;

    void SetSyncMode(std::uint8_t mode);
    std::uint8_t GetSyncState() const { return SyncState; }
    void SetSyncState(std::uint8_t state);
    bool PropagateSyncState(std::uint8_t state);

    TArchSubsColl* GetSubObjects();
    TArchSubsColl* GetPointers();
    TArchCollsColl* GetCollections();
    // Frees every child collection with its members; the next GetCollections starts an empty list.
    void ClearCollections();

    bool SetData();
    bool Syncopate();
    bool Compare();
    bool LogAddition();
    bool LogDeletion();
    bool LogChanges();
    bool PropagateAddition();
    bool PropagateDeletion();
    bool PropagateCompare();

  protected:
    // "Class: <class>, Sync Mode: <mode>", the detail of the framework's trace events.
    std::string TraceDetail() const;

  private:
    bool LogByState(std::uint8_t differenceType, const char* routine, const char* exceptionText);
    TObjectArray<TArchitectureObject>* SubArray() const;
    TObjectArray<TArchitectureColl>* CollArray() const;

    std::unique_ptr<TArchSubsColl> subObjects_;
    std::unique_ptr<TArchSubsColl> pointers_;
    std::unique_ptr<TArchCollsColl> collections_;
};

class TArchitectureColl {
  public:
    explicit TArchitectureColl(TArchitectureObject* owner);
    virtual ~TArchitectureColl();
    TArchitectureColl(const TArchitectureColl&) = delete;
    TArchitectureColl& operator=(const TArchitectureColl&) = delete;

    virtual std::string_view ClassName() const { return "TArchitectureColl"; }

    std::uint8_t SyncMode = kSyncMaster;
    std::uint8_t SyncState = kStateUndecided;
    bool Changed = false;
    std::int32_t IndexInOwner = 0;
    std::int32_t Capacity = 0;
    bool Hashed = false;
    TProjectTables* Tables = nullptr;
    TArchitectureColl* Counterpart = nullptr;
    TArchitectureObject* Owner = nullptr;
    TMekCabinet* OwningCabinet = nullptr;
    TMekProject* OwningProject = nullptr;

    std::function<bool()> OnSetData;
    std::function<std::int32_t(TArchitectureObject& member)> OnGetIndex;
    std::function<std::int64_t(TArchitectureObject& member)> OnGetHashIndex;
    std::function<bool()> OnCompare;
    std::function<bool()> OnSyncopate;
    std::function<bool()> OnInitialize;

    void SetSyncMode(std::uint8_t mode);
    TObjectArray<TArchitectureObject>* GetObjects();
    THashTable<TArchitectureObject>* GetHashTable();
    // Sizes the member array (array mode) to `n` slots, as a collection with OnGetIndex must before
    // its members are added.
    bool SetSize(std::int32_t n);

    bool SetData();
    bool Initialize();
    // Stores a member under its key; the collection owns it from here on (also when it is refused, in
    // which case it is destroyed).
    bool Add(std::unique_ptr<TArchitectureObject> member);
    TArchitectureObject* Item(std::int32_t index);
    std::int32_t GetCount();
    bool PropagateSyncState(std::uint8_t state);
    bool PropagateAddition();
    bool PropagateDeletion();
    bool Syncopate();
    bool Compare();

    // Every member in the one fixed order: array slots 1 .. HighestAssigned (empty slots skipped), or
    // bucket by bucket in insertion order. `visit` answers false to stop; ForEachMember then answers
    // false.
    bool ForEachMember(const std::function<bool(TArchitectureObject&)>& visit);

  private:
    bool LinkCounterpart();

    std::unique_ptr<TObjectArray<TArchitectureObject>> objects_;
    std::unique_ptr<THashTable<TArchitectureObject>> memberTable_;
    std::vector<std::unique_ptr<TArchitectureObject>> hashedMembers_;
};

// The sub-object and pointer lists of an object.
class TArchSubsColl {
  public:
    TArchitectureObject* Owner = nullptr;
    TObjectArray<TArchitectureObject>* GetObjects();
    // The array when one was made (the walks need none for an empty list).
    TObjectArray<TArchitectureObject>* Peek() const { return objects_.get(); }
    TArchitectureObject* Item(std::int32_t index);
    std::int32_t GetCount();

  private:
    std::unique_ptr<TObjectArray<TArchitectureObject>> objects_;
};

// The child collections of an object, by position from 1 (the position pairs them with the counterpart
// object's collections).
class TArchCollsColl {
  public:
    TArchitectureObject* Owner = nullptr;
    TObjectArray<TArchitectureColl>* GetObjects();
    TObjectArray<TArchitectureColl>* Peek() const { return objects_.get(); }
    TArchitectureColl* Item(std::int32_t index);
    std::int32_t GetCount();
    // Appends the collection and sets its IndexInOwner; nullptr when that fails.
    TArchitectureColl* Add(std::unique_ptr<TArchitectureColl> collection);

  private:
    std::unique_ptr<TObjectArray<TArchitectureColl>> objects_;
};

}  // namespace qor::compare
