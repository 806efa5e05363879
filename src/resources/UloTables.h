// The allocation data module: the tables of the allocation folder WORK/ULO, their creation from the
// skeletons and refresh from the project, the import of the project, the door entry rules, the
// over-allocation checks and the compile of one company into the export database.
//
// The module works through the session's aliases ULO_GLOBAL (GLOBAL), ULO_WORK (WORK, the open project)
// and TAV_WORK_ULO (WORK/ULO). It reads and writes through SQL and keyed maps rather than one cursor
// movement per row, so an import or a compile costs a few reads of each table. Every step that changes
// several tables runs in one transaction: a failed step leaves its tables as they were.
//
// The allocation folder holds the devices' working keys: it is made private to the user (0700, its
// files 0600), and no key is ever logged or shown.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "resources/Odbc.h"
#include "resources/UloContext.h"

namespace qor::resources {

inline constexpr const char* kUloGlobal = "ULO_GLOBAL";
inline constexpr const char* kUloWork = "ULO_WORK";
inline constexpr const char* kUloFolder = "TAV_WORK_ULO";

// Device type codes.
inline constexpr int kVyro = 4;
inline constexpr int kVyroXm = 5;
inline constexpr int kKeypad = 6;
inline constexpr int kDialerDoor = 83;

// Device limits.
inline constexpr int kVyroCardholders = 8000;
inline constexpr int kVyroXmCardholders = 36000;
inline constexpr int kKeypadCardholders = 200;
inline constexpr int kDeviceLimit = 1200;           // schedules, holidays, access levels
inline constexpr int kQuantityEditorMaximum = 255;  // one company's schedules, holidays or access levels
inline constexpr int kTranslationLimit = 5600;
inline constexpr int kVyroPrimaryThreshold = 5600;
inline constexpr int kOtherPrimaryThreshold = 28800;

// One company's allocation on one kind of device: cardholders, schedules, holidays, access levels.
using CompanyAllocation = std::array<std::int32_t, 4>;
// The allocations of the mass assignment, by COMPANY_INDEX_NO (0 to 255).
using AllocationTable = std::array<CompanyAllocation, 256>;
inline constexpr std::int64_t kMaxCompanyIndex = 255;

// One step of the import or of the compile failed: the message carries the step's prefix.
class AllocationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file that says an import was started and has not yet run to its end: the next start imports again.
inline constexpr const char* kImportPendingFile = "IMPORT.PENDING";

class TdmULOTables {
  public:
    TdmULOTables(UloContext& context, ILoadStatus& loadStatus, db::Session& session = db::Session::Default());
    ~TdmULOTables();
    TdmULOTables(const TdmULOTables&) = delete;
    TdmULOTables& operator=(const TdmULOTables&) = delete;

    // --- start-up and housekeeping ---

    // The start-up: aliases, missing tables from the skeletons, refreshed project copies, a fresh export
    // database, then the export data source connected. False when a table copy failed and the start-up
    // ended there.
    bool dmULOTablesCreate();
    bool ImportNeeded = false;
    bool FirstRun = false;

    // Opens every allocation table (the export tables stay closed). A database error gets the prefix
    // "Database Error In Opening All Tables: ", the tables are closed again and the error raised.
    void OpenAllTables();
    // Closes every table and the export connection; a table that cannot be closed is reported and the
    // others are still closed.
    void CloseAllTables();
    bool TablesOpen() const { return tablesOpen_; }
    // The open table of an allocation file ("ULO_KEL_DEVICE.DB"); opened when it is not yet.
    db::Table& Tbl(std::string_view fileName);

    bool CopyTable(const std::filesystem::path& source, const std::filesystem::path& dest);
    void CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& dest);
    // Replaces the table by its empty skeleton; an open table is open again afterwards.
    void CopySkeletonTable(std::string_view fileName);

    bool LocateKelDevice(std::int64_t dovSeqNo, std::int64_t devIndex);
    bool LocateKelPartition(std::int64_t dovSeqNo, std::int64_t devIndex, std::int64_t partition);
    bool LocatePlxDetail(std::int64_t dovSeqNo, std::int64_t devIndex);
    // Gives every row of the table whose BUILDING_INDEX_NO is below 1 the index `buildingIndex`.
    void FillBuildingIndex(std::string_view fileName, std::int64_t buildingIndex);

    // The export database through the data source; connected by the start-up, reconnected on demand.
    OdbcConnection& ExportConnection();
    void DisconnectExport();
    // A fresh empty export database from the skeleton (before an export).
    void ResetExportDatabase();

    // --- import from the project ---

    void ImportFromProject();
    void ImportKelDevices();
    void ImportVyroDetails();
    void ImportCompanies();
    void BuildPartitionTable();
    void ImportCompanyParlons();
    void SetUpPartitions();
    void ImportProject();
    void AssignCardNumbers();
    void UpdateCompanyCommandLists();
    void BuildParlonBuildings();
    void SynchronizeWithProject();
    // What the import found outside the data model and left out (companies outside 1 to 255, partition
    // routings above 255), one line each.
    const std::vector<std::string>& ImportNotes() const { return importNotes_; }

    // --- door entry rules ---

    // What the door grid knows of the row being posted.
    struct DoorPostState {
        int devTypeCd = 0;
        int overallSchedules = 0, overallHolidays = 0, overallAccessLevels = 0;
        double rowSchedules = 0, rowHolidays = 0, rowAccessLevels = 0;
        int editSchedules = 0, editHolidays = 0, editAccessLevels = 0;  // the spin editors' values
        int enteredCardholders = 0;
    };
    // The check before a door row is posted. Values refused are put back into `state` (the spin editors)
    // and `row` (the door row being edited, when given); the status line grows by the totals.
    void tbl_UloBldgDoorDetailBeforePost(DoorPostState& state, db::Table* row = nullptr);
    // Display texts of the door grid's fields.
    std::string QuantityText(std::string_view field, const db::Value& value, int devTypeCd);
    std::string PrimaryCompanyText(const db::Value& value, int devTypeCd) const;
    std::string DeviceLabelText(const std::string& ownText, int devTypeCd, std::int64_t dovSeqNo);
    // The keypad display privileges of one company on one keypad, in every partition of it.
    void SetKeypadPrivileges(std::int64_t company, std::int64_t dovSeqNo, std::int64_t devIndex,
                             int privileges);
    // Deletes a company's building with its partitions and their doors, in one transaction.
    void DeleteCompanyBuilding(std::int64_t company, std::int64_t building);
    // Deletes a company's building partition with its doors, in one transaction.
    void DeleteBuildingPartition(std::int64_t company, std::int64_t building, std::int64_t partition);

    // --- over-allocation checks ---

    void ClearOverAllocations();
    void CheckDoorAllocations();
    void FillOverAllocations();
    void AssignPrimaryCompanies();
    void CheckPrimaryCompanies();
    // `Quiet`: only whether a dialer module is over its translation space. Otherwise offers the
    // correction and answers false. `correct` plays the correction screen: it receives the scratch rows
    // (company, building, module, translation space) and returns true for OK with the values changed.
    struct TranslationScratchRow {
        std::int64_t company = 0, building = 0, dovSeqNo = 0, translationSpace = 0;
    };
    using TranslationCorrection = std::function<bool(std::vector<TranslationScratchRow>&)>;
    bool CheckTranslationSpace(bool quiet, const TranslationCorrection& correct = {});

    // --- compile ---

    // Compiles the allocation of `company` into the export database; 0 on success. A failed step raises
    // AllocationError with the step's prefix and the compile's own.
    int CompileTables(std::int64_t company, IExportStatus& status);

    // --- the mass assignment's allocations, kept for the whole run ---
    AllocationTable VyroAllocation{};
    AllocationTable VyroXmAllocation{};
    AllocationTable KeypadAllocation{};       // cardholders only
    AllocationTable TranslationAllocation{};  // the translation space in the first value

    UloContext& Context() { return ctx_; }
    db::Session& GetSession() { return session_; }
    ILoadStatus& LoadStatus() { return load_; }
    // The file of an allocation table, for a transaction over it.
    std::filesystem::path UloFile(std::string_view fileName) const;

  private:
    void SetUpAliases();
    void SetLoadStatus(int position, const std::string& text);
    void SetLoadSubStatus(int position, const std::string& text);
    // Runs one step: its errors get `prefix` and a line feed and a carriage return.
    void Step(const char* prefix, const std::function<void()>& body);
    // Empties an allocation table and fills it with the rows of a project query, fields copied by name;
    // `adjust` may change each row before it is written. One transaction.
    void RefillByName(const std::string& sourceSql, const std::string& dest, const std::string& title,
                      const std::function<void(std::vector<db::Value>&)>& adjust = {});
    bool SingleCompanyInfo();
    std::int64_t CompanyCount();
    void AddOverAllocationRow(const std::vector<db::Value>& door, bool noPrimaryCompany);
    std::vector<std::pair<std::int64_t, std::int64_t>> ReadersWithoutPrimaryCompany();

    // Compile steps.
    void SetExportStatus(IExportStatus& status, int position, const std::string& text);
    void BatchMove(const std::string& sourceSql, const std::vector<db::Value>& params,
                   const std::string& dest, bool replace);
    void ExportCompanyBuildings(std::int64_t company, IExportStatus& status);
    void ExportSharedDevices(std::int64_t company, IExportStatus& status);
    void ExportCompanyDoors(std::int64_t company, IExportStatus& status);
    void ExportKelDevices(std::int64_t company, IExportStatus& status);
    void ExportCompany(std::int64_t company, IExportStatus& status);
    void ExportFiltered(IExportStatus& status, const char* filterText, const char* copyText,
                        const char* prefix, const std::string& sql, std::int64_t company,
                        const std::string& dest);

    UloContext& ctx_;
    ILoadStatus& load_;
    db::Session& session_;
    std::map<std::string, std::unique_ptr<db::Table>> tables_;
    bool tablesOpen_ = false;
    std::unique_ptr<OdbcConnection> export_;
    int progress_ = 2;
    std::int64_t readerPartitionCounter_ = 32000;
    std::int64_t keypadPartitionCounter_ = 64000;
    std::vector<std::string> importNotes_;
};

}  // namespace qor::resources
