// The rail modules of a cabinet and the protocol every compared panel object of a cabinet follows.
//
// An expanded cabinet holds one TDOVsColl: one object per rail module, of the class its device type (the
// Tav Index of the module's own object row) names, keyed by slot for hardware modules ("L") and by
// slot + 21 for annunciator modules ("A"). A module reads its DOV.DB row after the common object fields,
// compares "DOV Type" (property 301) and, for a hardware module, its pseudo points; each family adds its
// own detail row, properties and point collections.
//
// A family plugs in by deriving from TMekDOV (or TMekLoopController), overriding the three handlers and
// calling the parent's first, and by one line in the class table of ModuleClasses.cpp. Its points are
// TMekObject descendants held in a TModulePointsColl, which walks the module's object rows and keeps the
// points the family's rule selects under the family's key.
//
// Two modules in one slot whose classes differ are paired and compare the common properties, 301 and
// the pseudo points; their points are not paired across the classes: the master module's are written as
// additions, the compare module's as deletions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/Architecture.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/objects/MekObject.h"
#include "compare/objects/PseudoPoints.h"
#include "core/ObjectRows.h"

namespace qor::db {
class RecordSource;
class Table;
}  // namespace qor::db

namespace qor::compare {

// Reads of the current row that keep the caller's value when the field is null or the table has no such
// field (older projects lack some). Each answers whether it read.
bool ReadInt(db::RecordSource& table, std::string_view field, std::int32_t& into);
bool ReadBool(db::RecordSource& table, std::string_view field, bool& into);
bool ReadText(db::RecordSource& table, std::string_view field, std::string& into);

// Writes the property rows of one compared object: a MekChanges row under the object's output ID when the
// two texts differ, and the object marked changed. Each answers whether it wrote.
class TPropertyRows {
  public:
    explicit TPropertyRows(TArchitectureObject& object) : object_(object) {}
    bool Text(std::int32_t property, std::string_view master, std::string_view compare);
    bool Bool(std::int32_t property, bool master, bool compare);
    bool Number(std::int32_t property, std::int64_t master, std::int64_t compare);
    // The texts compared and written, with the two codes handed along (they take no part).
    bool Coded(std::int32_t property, std::int32_t masterCode, std::int32_t compareCode,
               std::string_view master, std::string_view compare);
    // A property compared by its stored keys and shown by its texts (a key stands in for an empty text).
    bool Keyed(std::int32_t property, std::string_view masterKey, std::string_view compareKey,
               std::string_view master, std::string_view compare);
    // A property whose caption travels in the row.
    bool Named(std::string_view caption, std::string_view master, std::string_view compare);

  private:
    TArchitectureObject& object_;
};

// Runs `visit` on each row of the current rail module's objects after the module's own row, as `cursor`
// (the object cursor under the module) shows them: the stored rows while a walk stands in for it, else the
// cursor moved row by row. `visit` answers false to stop the walk; the answer is then false.
template <typename Visit>
bool ForEachPointRow(TProjectTables& tables, db::Table& cursor, Visit&& visit) {
    if (TStoredWalk* walk = tables.StoredWalkOf(&cursor)) {
        const TObjectRowsScope scope(walk->Row());
        for (std::size_t i = 1; i < walk->Count(); ++i) {
            ProcessMessages();
            walk->Show(i);
            if (!visit(walk->Row())) return false;
        }
        return true;
    }
    const TObjectRowsScope scope(cursor);
    cursor.First();
    if (!cursor.Eof()) cursor.Next();
    for (; !cursor.Eof(); cursor.Next()) {
        ProcessMessages();
        if (!visit(static_cast<db::RecordSource&>(cursor))) return false;
    }
    return true;
}

// The description of a catalogue entry; empty for none.
const std::string& Described(const TMekStaticType* entry);

class TMekDOV : public TMekObject, public IPseudoPointOwner {
  public:
    explicit TMekDOV(TArchitectureObject* owner);
    ~TMekDOV() override;
    std::string_view ClassName() const override { return "TMekDOV"; }

    std::string DOVType;
    std::int32_t Param1 = 0;
    std::int32_t Param2 = 0;

    // Runs first on expansion; a class with point collections creates and adds them here, in the order
    // they are loaded, paired and compared.
    virtual bool InitializeHandler() { return InitializeDOV(); }
    bool InitializeDOV() { return true; }
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;

    // Adds a point collection to this module's list; false (reported with `failure`) when it cannot.
    bool AddCollection(std::unique_ptr<TArchitectureColl> collection, const char* routine,
                       const char* failure);

    TPseudoPointsColl* GetPseudoPoints() override;
    bool ComparePseudoPoints();
    bool FillPseudoPoints();
    bool SyncPseudoPoints();

    // The counterpart when it is a module of this object's own class.
    template <typename Self>
    Self* SameClassCounterpart(const Self&) const {
        return Counterpart && SameClass(*Counterpart) ? static_cast<Self*>(Counterpart) : nullptr;
    }
    bool SameClass(const TArchitectureObject& other) const;

    // The module objects alive now and the most alive at once since the last reset: a comparison
    // expands one cabinet pair at a time, so the peak is bounded by the largest pair.
    static std::int64_t LiveCount();
    static std::int64_t PeakCount();
    static void ResetPeak();

  protected:
    // Moves the rail-module table of this module's project onto its row; false when it is not there.
    bool PlaceOnRow() const;

  private:
    std::unique_ptr<TPseudoPointsColl> pseudoPoints_;
};

class TMekLoopController : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekLoopController"; }

    std::uint8_t ControllerType = 0;

    bool ComparePropsHandler() override;
};

class TMekMulq final : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekMulq"; }
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

// The class of a module by its walk ('L' or 'A') and Tav Index: a new object owned by `cabinet`, or
// nullptr for a type without a class (the module is not compared).
std::unique_ptr<TMekDOV> MakeModuleObject(char walk, std::int32_t tavIndex, TArchitectureObject* cabinet);

class TDOVsColl final : public TArchitectureColl {
  public:
    explicit TDOVsColl(TArchitectureObject* cabinet);
    std::string_view ClassName() const override { return "TDOVsColl"; }

    static constexpr std::int32_t kSlots = 42;
    static constexpr std::int32_t kAnnunciatorOffset = 21;

    bool SetDataHandler();
    static std::int32_t GetIndex(TArchitectureObject& module);
    // Pairs the modules by key; a pair of different classes keeps its points apart (see above).
    bool SyncopateHandler();

  private:
    bool Walk(char flag);
};

// The point collection protocol: an array of the family's capacity, filled from the module's object rows
// after its own row.
class TModulePointsColl : public TArchitectureColl {
  public:
    explicit TModulePointsColl(TMekDOV* module);

    TMekDOV* Module() const { return static_cast<TMekDOV*>(Owner); }
    bool SetDataHandler();
    // `next`, a later collection of the same module whose points come from the same object rows, is
    // filled by this one's walk, so that the rows are read once; its own load then finds it done. The
    // points of each stay in their own collection under their own keys.
    void ShareWalkWith(TModulePointsColl& next) { shared_ = &next; }

  protected:
    // What a family gives: the routine name of its load, its capacity, the field a row must have (a null
    // one skips the row), whether a row belongs here, the new point, its key, and the two failures.
    virtual const char* LoadRoutine() const = 0;
    virtual std::int32_t CapacityOf() const = 0;
    virtual const char* SelectField() const { return core::objectfield::kDeviceAddress.c_str(); }
    virtual bool Selects(std::int64_t value) const = 0;
    virtual std::unique_ptr<TMekObject> NewPoint() = 0;
    virtual std::int32_t KeyOf(const TMekObject& point) const = 0;
    virtual const char* InitFailure() const = 0;
    virtual const char* AddFailure() const = 0;
    // The object rows walked; the current module's by default.
    virtual db::Table* Source() const;

  private:
    // Creates the point of the current row, loads and adds it; false after the failure was reported.
    bool LoadPoint();
    TModulePointsColl* shared_ = nullptr;
    bool loadedByWalk_ = false;
};

}  // namespace qor::compare
