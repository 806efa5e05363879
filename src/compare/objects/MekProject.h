// TMekProject: one loaded project of a comparison, the master (mode 0, the open project in WORK) or the
// compare version (mode 1, its converted copy in CONVERT). It opens the project's tables through its own
// table reader, loads its partition labels, its network, annunciation and partition routes and its eleven
// kinds of logic objects, pairs them with the counterpart project's (master only), and compares them:
// the master's pass writes additions and changes and, through the counterpart collections, the logic
// objects only the compare version has; the compare version's pass writes its routes that the master
// lacks. The project pseudo points are loaded, paired and compared by the master's pass alone. Last come
// the cabinets, one pair at a time (Cabinets.h): the master's pass writes the cabinets it has, the
// compare version's pass those only it has.
//
// Each logic collection is freed as soon as its turn in Compare is over (in both projects), so the
// memory of the groups is released before what follows is compared.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "compare/engine/ProjectTables.h"

namespace qor::compare {

class TArchitectureObject;
class TArchitectureColl;
class TPartitionsColl;
class TNetRoutesColl;
class TNetAnnunciationRoutesColl;
class TPartRoutesColl;
class TPseudoPointsColl;
class TAndGroupsColl;
class TCheckInGroupsColl;
class TMatrixGroupsColl;
class TGuardGroupsColl;
class TPartitionGroupsColl;
class TServiceGroupsColl;
class TInstrTextGroupsColl;
class TZoneGroupsColl;
class TTimeControlsColl;
class TCommandListsColl;
class TLogicalOutputsColl;
class TCabinetsColl;

class TMekProject {
  public:
    TMekProject();
    ~TMekProject();
    TMekProject(const TMekProject&) = delete;
    TMekProject& operator=(const TMekProject&) = delete;

    // Opens the tables of the mode's directory and loads the partitions, routes and logic objects.
    bool SetData(std::uint8_t mode);
    // Master only: links the counterpart (set by the caller) and pairs every collection with its twin.
    bool Syncopate();
    bool Compare();

    bool ComparePseudoPoints();
    bool FillPseudoPoints();
    bool SyncPseudoPoints();
    TPseudoPointsColl* GetPseudoPoints();

    // The logic collections, each created for this project on first use (nullptr when that fails,
    // reported); the compared objects reach their counterparts' collections through them.
    TAndGroupsColl* GetAndGroups();
    TCheckInGroupsColl* GetCheckInGroups();
    TMatrixGroupsColl* GetMatrixGroups();
    TGuardGroupsColl* GetGuardGroups();
    TPartitionGroupsColl* GetPartitionGroups();
    TServiceGroupsColl* GetServiceGroups();
    TInstrTextGroupsColl* GetInstrTextGroups();
    TZoneGroupsColl* GetZoneGroups();
    TTimeControlsColl* GetTimeControls();
    TCommandListsColl* GetCommandLists();
    TLogicalOutputsColl* GetLogicalOutputs();
    TCabinetsColl* GetCabinets();

    TPartitionsColl* Partitions() const { return partitions_.get(); }
    TNetRoutesColl* NetRoutes() const { return netRoutes_.get(); }
    TNetAnnunciationRoutesColl* AnnunciationRoutes() const { return annunciationRoutes_.get(); }
    TPartRoutesColl* PartitionRoutes() const { return partitionRoutes_.get(); }

    std::uint8_t Mode = 0;
    std::filesystem::path ProjectDir;
    // The other project of the comparison (set by the run before pairing).
    TMekProject* Counterpart = nullptr;
    std::uint8_t SyncState = 0;
    // A project-wide property or the project pseudo points differ.
    bool Changed = false;
    TProjectTables* Tables = nullptr;

  private:
    struct LogicKind;
    static const LogicKind kLogicKinds[kGroupKinds];
    TArchitectureColl* LogicCollection(int kind);
    // Steps that fail report their own text (shown) and end the step's routine with false.
    bool Fail(const char* routine, const std::string& text);

    std::unique_ptr<TProjectTables> tables_;
    std::unique_ptr<TPartitionsColl> partitions_;
    std::unique_ptr<TNetRoutesColl> netRoutes_;
    std::unique_ptr<TNetAnnunciationRoutesColl> annunciationRoutes_;
    std::unique_ptr<TPartRoutesColl> partitionRoutes_;
    std::array<std::unique_ptr<TArchitectureColl>, kGroupKinds> logic_;
    std::unique_ptr<TArchitectureObject> pseudoPointsParent_;
    std::unique_ptr<TPseudoPointsColl> pseudoPoints_;
    std::unique_ptr<TCabinetsColl> cabinets_;
};

}  // namespace qor::compare
