// The mass assignment: company by company, how many cardholders, schedules, holidays and access levels
// each company gets on every kind of shared access-control device, kept in ULO_ASSIGNED.DB and applied to
// every door row at once, followed by the over-allocation checks.
//
// The grid is addressed as the form shows it: row 0 is the title row, then four rows per company (card
// reader controller, XM controller, keypad displays, dialer translation space), columns 0 and 1 the
// company and the row kind, 2 to 5 the four quantities as the texts typed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "resources/CompanyTreeMarks.h"
#include "resources/OverAllocationPass.h"
#include "resources/UloTables.h"

namespace qor::resources {

enum class AssignKind { Vyro = 0, VyroXm = 1, Keypad = 2, Translation = 3 };

struct AssignKindInfo {
    const char* text;        // the row kind in column 1 and in DEV_LABEL_STR
    int cardholderCapacity;  // the editor's maximum and 100 % in percentage mode
    int cardholderPool;      // shared among the companies without saved rows
    bool usesOthers;         // schedules, holidays and access levels apply
};
const AssignKindInfo& KindInfo(AssignKind kind);

inline constexpr int kAssignColumns = 6;
inline constexpr int kQuantityCapacity = 255;  // schedules, holidays, access levels
inline constexpr int kQuantityDefault = 200;
inline constexpr std::int64_t kMaxSingleOwnerModule = 4000;
inline constexpr std::int64_t kMaxSingleOwnerDevice = 255;

// What Apply shows while it runs and the dialogs it opens.
struct AssignmentApplyHooks {
    std::function<void(int max)> setMax;
    std::function<void(int position, const std::string& text)> setProgress;
    // The correction screen in device mode, after the checks found an over-allocation or a reader without
    // a primary company.
    std::function<void()> correctDevices;
    // The correction screen in dialer mode, as the translation check offers it.
    TdmULOTables::TranslationCorrection correctTranslations;
};

class TAssignmentsLogic {
  public:
    explicit TAssignmentsLogic(TdmULOTables& tables);

    static const std::array<const char*, kAssignColumns>& ColumnTitles();
    static const std::array<int, kAssignColumns>& ColumnWidths();

    // Reads the companies and the saved grid, with default shares for the companies not saved.
    void FormShow();

    int RowCount() const { return 1 + static_cast<int>(rows_.size()); }
    std::string Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);
    AssignKind KindOfRow(int row) const;
    // Schedules, holidays and access levels of keypad and translation rows are not used.
    bool CellUsed(int col, int row) const;
    // The editor's range is 0 to this.
    int EditorMax(int col, int row) const;
    // Where Enter or Tab moves from (col, row).
    std::pair<int, int> NextCell(int col, int row) const;
    // "Maximum limit is n." when the value exceeds the cell's maximum (the value becomes n), else empty.
    std::string LimitMessage(int col, int row, std::int64_t& value) const;

    bool Percentage() const { return percentage_; }
    // Converts every group between quantities and percentages of the capacities.
    void SetPercentage(bool on);

    // Writes the grid to ULO_ASSIGNED.DB (replacing its rows, in one transaction).
    void SaveAssignments();

    // Applies the grid to every door row, then runs the checks. Door rows, company flags and translation
    // spaces change together or not at all. Door rows of a company outside 0 to 255, or of a device
    // outside the single-owner table (module above 4000, index above 255), are left as they were and
    // reported.
    void Apply(ICompanyTreeMarks& tree, const AssignmentApplyHooks& hooks);
    // What the last Apply left alone, one line each.
    const std::vector<std::string>& ApplyNotes() const { return notes_; }

    // Apply runs the checks with the table routines the other callers use (each reading the door table
    // again) instead of over the door rows it holds; both give the same rows, this way is slower.
    void SetChecksThroughTables(bool on) { checksThroughTables_ = on; }

    // The single-owner decision of one device after Apply.
    bool IsSingleOwner(std::int64_t dovSeqNo, std::int64_t devIndex) const;

  private:
    struct GridRow {
        std::string company;
        std::int64_t companyIndex = 0;
        AssignKind kind = AssignKind::Vyro;
        std::array<std::string, 4> q;
    };
    GridRow& At(int row);
    const GridRow& At(int row) const;
    void ToQuantities(bool blanksAsZero);
    // ULO_ASSIGNED.DB's rows for the grid as it stands, and as stored.
    std::vector<std::vector<db::Value>> AssignmentRows() const;
    std::vector<std::vector<db::Value>> StoredAssignments() const;
    // Replaces the stored rows inside the caller's transaction.
    void WriteAssignments(const std::vector<std::vector<db::Value>>& rows);
    using DeviceSet = std::set<std::pair<std::int64_t, std::int64_t>>;
    void ComputeSingleOwners(const std::vector<CheckedDoor>& doors, const DeviceSet& musters);

    TdmULOTables& tables_;
    std::vector<GridRow> rows_;
    bool percentage_ = false;
    bool checksThroughTables_ = false;
    std::vector<bool> singleOwner_;  // (kMaxSingleOwnerModule + 1) × 256
    std::vector<std::string> notes_;
};

}  // namespace qor::resources
