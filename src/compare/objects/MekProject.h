// TMekProject: one loaded project of a comparison, the master (mode 0, the open project in WORK) or the
// compare version (mode 1, its converted copy in CONVERT). It opens the project's tables through its own
// table reader, reads the project-wide settings (ProjectProperties.cpp), loads its partition labels, its
// network, annunciation and partition routes and its eleven kinds of logic objects, pairs them with the
// counterpart project's (master only), and compares them: the master's pass writes additions and changes and,
// through the counterpart collections, the logic objects only the compare version has; the compare version's
// pass writes its routes that the master lacks. The project pseudo points are loaded, paired and compared by
// the master's pass alone. Last come the cabinets, one pair at a time (Cabinets.h): the master's pass writes
// the cabinets it has, the compare version's pass those only it has.
//
// Each logic collection is freed as soon as its turn in Compare is over (in both projects), so the
// memory of the groups is released before what follows is compared.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "compare/engine/OptionMasks.h"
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

// The project-wide settings of PV_PROJ.DB; a null field keeps its zero or empty value.
struct TProjectProperties {
    std::uint8_t CommunicationsClass = 0;  // 0 for "A", else 1
    std::uint8_t AudioClass = 0;
    std::int32_t PanelBaud = 0;
    std::string MarketPlaceName;
    std::int32_t PrimaryLGID = 0;
    std::int32_t SecondaryLGID = 0;
    std::int32_t AlarmSilenceResponse = 0;
    std::int32_t DrillResponse = 0;
    std::int32_t ACPowerFailDelay = 0;
    std::int32_t SWInhibit = 0;
    bool WaterflowSilence = false;
    std::int32_t DrillCutOff = 0;
    std::int32_t PageInhibit = 0;
    std::string UserLabel1;
    std::string UserLabel2;
    std::int32_t UserTimeoutPeriod = 0;
    std::string Description;
    std::int32_t BuzzerReminderDef = 0;
    std::int32_t BuzzerReminderHigh = 0;
    std::int32_t BuzzerReminderLow = 0;
    std::int32_t TwoStageTime = 0;
    std::int32_t DateFormat = 0;
    bool ZoneResoundInhibit = false;
    bool DegradedMode = false;
    std::int32_t BuzzerReminderTimer = 0;
    std::string NewUserLabel1;
    std::string NewUserLabel2;
    std::int32_t ASCancelDelayTimer = 0;
    std::int32_t TestTimeoutPeriod = 0;  // minutes
    std::int32_t VunTestTime = 0;        // minutes of the day
    bool CCAccessLevelOverride = false;
    std::int32_t RestoreEventOnDisable = 0;
    std::string TimeZoneName;
    std::uint8_t SystemTimeSource = 0;
    std::int32_t TimePortAddress = 0;
    std::int32_t IgnoreTimeDifference = 0;
    bool DOVOption = false;    // bit 1 of "DOVOptions"
    bool OtherOption = false;  // bit 0 of "OtherOptions"
};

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

    // Reads PV_PROJ.DB of ProjectDir into Properties; failures are reported.
    bool LoadProperties();
    // Master only: one change row per differing property and, when any differs, the project-level
    // device record.
    bool CompareProperties();
    TKeyAssignmentList* GetKeyAssignmentList();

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
    TProjectProperties Properties;
    // The ID of the project-level result record (CompareProperties).
    std::int32_t DeviceRecordID = 0;

  private:
    struct LogicKind;
    static const LogicKind kLogicKinds[kGroupKinds];
    TArchitectureColl* LogicCollection(int kind);
    // Steps that fail report their own text (shown) and end the step's routine with false.
    bool Fail(const char* routine, const std::string& text);
    bool Fail(const char* routine, const std::exception& e);

    std::unique_ptr<TProjectTables> tables_;
    std::unique_ptr<TPartitionsColl> partitions_;
    std::unique_ptr<TNetRoutesColl> netRoutes_;
    std::unique_ptr<TNetAnnunciationRoutesColl> annunciationRoutes_;
    std::unique_ptr<TPartRoutesColl> partitionRoutes_;
    std::array<std::unique_ptr<TArchitectureColl>, kGroupKinds> logic_;
    std::unique_ptr<TArchitectureObject> pseudoPointsParent_;
    std::unique_ptr<TPseudoPointsColl> pseudoPoints_;
    std::unique_ptr<TCabinetsColl> cabinets_;
    std::unique_ptr<TKeyAssignmentList> keyList_;
};

}  // namespace qor::compare
