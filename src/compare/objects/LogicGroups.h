// The logic objects of a project: the eight kinds of logic group (zone, instruction text, service,
// partition, guard patrol, matrix, check-in and AND), time controls, command lists and logical outputs.
// Each is an OBJECT.DB row of its kind's Tav Index with, for most kinds, one detail row of its own
// settings; the groups also have members (rows of a member table that name other objects).
//
// One collection per kind and project holds the objects in an array whose slot is the group number; the
// master collection pairs every object with the compare version's of the same number. A paired object
// compares the properties every object row has (with its responses), then its settings; a group then
// pairs its members by member key and compares their membership settings. Everything a kind differs in
// (its tables, capacity, settings, texts) is one row of the kinds table (LogicGroups.cpp); the classes
// below take it from there, and the named collections are those classes bound to one row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/engine/Architecture.h"
#include "compare/engine/OptionMasks.h"
#include "compare/engine/ProjectTables.h"
#include "compare/objects/MekObject.h"

namespace qor::compare {

struct LogicKind;

// One compared setting: its property number and its text.
using SettingText = std::pair<std::int32_t, std::string>;

// A logic object: a group, a time control, a command list or a logical output.
class TMekLogicObject final : public TMekObject {
  public:
    TMekLogicObject(TArchitectureObject* owner, const LogicKind& kind);
    ~TMekLogicObject() override;
    std::string_view ClassName() const override;

    bool InitializeHandler();
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;

    const LogicKind& Kind;
    std::vector<SettingText> Settings;
};

// The members of one group, keyed by member key.
class TLogicDevicesColl final : public TArchitectureColl {
  public:
    TLogicDevicesColl(TMekLogicObject* group, const LogicKind& kind);
    std::string_view ClassName() const override;

    bool SetDataHandler();

    const LogicKind& Kind;
    TMekLogicObject* Group;
};

class TMekLogicDevice final : public TMekObject {
  public:
    TMekLogicDevice(TMekLogicObject* group, const LogicKind& kind);
    std::string_view ClassName() const override;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    bool InitDevRecHandler(TDataDeviceRec& rec) override;

    // The queue flags of an instruction-text, matrix or AND membership, created empty on first use.
    TQueueList* GetQueueList();
    // Device Address OR Cabinet Number shl 16 OR DOV Address shl 24, as 32 bits widened with their sign;
    // a guard-patrol member holds its route number in bits 32 to 63 instead of the sign.
    std::int64_t MemberKey() const;

    const LogicKind& Kind;
    TMekLogicObject* Group;
    std::int32_t RouteID = 0;
    std::vector<SettingText> Settings;

  private:
    std::unique_ptr<TQueueList> queueList_;
};

// The collection of one kind of logic object of one project.
class TLogicObjectsColl : public TArchitectureColl {
  public:
    std::string_view ClassName() const override;

    bool InitializeHandler();
    // Loads every object of the kind from the current row of its cursor on.
    bool SetDataHandler();
    static std::int32_t GetIndex(TArchitectureObject& object);
    // Master side: pairs with the compare version's collection of the kind.
    bool SyncopateHandler();

    TMekProject* Project = nullptr;
    const LogicKind& Kind;

  protected:
    TLogicObjectsColl(std::uint8_t mode, TMekProject* project, const LogicKind& kind);

  private:
    // The collection is no architecture object itself, so its objects hang under this one, which carries
    // the project and the sync mode they read through their owner. It holds no data of its own.
    std::unique_ptr<TArchitectureObject> objectsOwner_;
};

// The kinds table, indexed by the reader's GroupKind.
const LogicKind& LogicKindOf(GroupKind kind);

#define QOR_LOGIC_COLLECTION(Name, Which)                                        \
    class Name final : public TLogicObjectsColl {                                \
      public:                                                                    \
        Name(std::uint8_t mode, TMekProject* project)                            \
            : TLogicObjectsColl(mode, project, LogicKindOf(GroupKind::Which)) {} \
    };

QOR_LOGIC_COLLECTION(TAndGroupsColl, And)
QOR_LOGIC_COLLECTION(TCheckInGroupsColl, CheckIn)
QOR_LOGIC_COLLECTION(TMatrixGroupsColl, Matrix)
QOR_LOGIC_COLLECTION(TGuardGroupsColl, Guard)
QOR_LOGIC_COLLECTION(TServiceGroupsColl, Service)
QOR_LOGIC_COLLECTION(TInstrTextGroupsColl, InstrText)
QOR_LOGIC_COLLECTION(TPartitionGroupsColl, Partition)
QOR_LOGIC_COLLECTION(TZoneGroupsColl, Zone)
QOR_LOGIC_COLLECTION(TTimeControlsColl, TimeControl)
QOR_LOGIC_COLLECTION(TCommandListsColl, CommandList)
QOR_LOGIC_COLLECTION(TLogicalOutputsColl, LogicalOutputs)

#undef QOR_LOGIC_COLLECTION

}  // namespace qor::compare
