// The correction screen's rules: in device mode the rows of ULO_OVER.DB that the checks flagged, with
// which cells may be edited, their colours, the choice of the primary company and OK copying the rows
// back into their door rows; in dialer mode the translation spaces of the dialers over their limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Value.h"
#include "resources/AllocationReports.h"
#include "resources/CompanyTreeMarks.h"
#include "resources/UloTables.h"

namespace qor::resources {

// The device grid's columns, in order.
enum class OverColumn {
    Company,
    Building,
    Partition,
    Type,
    Device,
    Primary,
    Cardholders,
    Schedules,
    Holidays,
    Access
};
inline constexpr int kOverColumns = 10;

struct OverColumnInfo {
    const char* field;
    const char* title;
    int width;  // characters
};
const OverColumnInfo& OverColumnOf(OverColumn column);

enum class CellLook { Plain, Flagged, Silver, Grey };

struct OverRow {
    DoorKey key;
    std::int64_t devTypeCd = 0;
    std::string company, building, partition, typeText, device;
    db::Value primary, cardholders, schedules, holidays, access;
    bool manual = false;
    bool noPrimary = false, cardholdersOver = false, schedulesOver = false, holidaysOver = false,
         accessOver = false;
    bool muster = false;   // a muster-station reader
    bool keyNull = false;  // the row names no door (a device the checks flagged without a door row)

    const db::Value& Value(OverColumn column) const;
    db::Value& Value(OverColumn column);
};

// The refusal of a primary company on a device that `company`'s USER SET holds, with what the user
// changes, and where, to go on.
std::string UserSetRefusal(const std::string& company, const std::string& device);

// Partition rows of this index keep their primary flag when another company is made primary.
inline constexpr std::int64_t kPrimaryExcludedPartition = 98000;

class TUloOverAllocationsLogic {
  public:
    explicit TUloOverAllocationsLogic(TdmULOTables& tables);

    // --- device mode ---
    void LoadDevices();
    std::vector<OverRow> Rows;

    std::string Text(int row, OverColumn column) const;
    bool Editable(int row, OverColumn column) const;
    // The cardholder editor's maximum: 36000 for an XM reader, 200 for a keypad, 8000 otherwise; 0 (no
    // maximum, nothing editable) for a muster station.
    int CardholderMax(int row) const;
    CellLook Look(int row, OverColumn column) const;
    // The largest quantity the column's editor takes on the row (the cardholders' maximum, or 255).
    std::int64_t QuantityMax(int row, OverColumn column) const;
    // Sets a quantity typed into an editable cell (clamped to the editor's range).
    void SetQuantity(int row, OverColumn column, std::int64_t value);
    // Makes the row's company the device's only primary company. False (nothing changed) for a keypad, or,
    // with "A company has the User Set checked on this device.", when a company's row of the device has
    // User Set.
    bool ClickPrimary(int row);
    // Copies every row into its door row in one transaction and tells the tree which doors became or
    // stopped being primary. Rows without a door row are skipped.
    void OkDevices(ICompanyTreeMarks& tree);
    // Where Enter or Tab moves from (row, column); the row may run past the last row.
    std::pair<int, OverColumn> NextCell(int row, OverColumn column, bool tab) const;

    // --- dialer mode ---
    struct DialerRow {
        std::string company, dialer;  // the dialer building's description, as the grid shows it
        std::string dialerLabel;      // its label, as the report prints it
        TdmULOTables::TranslationScratchRow* scratch = nullptr;
    };
    void LoadDialers(std::vector<TdmULOTables::TranslationScratchRow>& scratch);
    std::vector<DialerRow> Dialers;
    CellLook DialerLook(int row, int column) const;

    // The assignment report of the mode's rows.
    core::BandedReport Report(bool dialerMode) const;

  private:
    TdmULOTables& tables_;
};

}  // namespace qor::resources
