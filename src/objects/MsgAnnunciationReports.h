// The two message-annunciation reports: which annunciators each group holds (membership) and which
// groups each picked object's route reaches (correlation), built as banded report documents, and the
// object picking of the correlation report's criteria.
//
// Qt-free. The membership rows are built in memory on every run; no scratch table is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BandedReport.h"
#include "platform/db/Session.h"

namespace qor::objects {

inline constexpr int kAllAnnunciationGroups = 9999;

// The page header's texts.
struct AnnunciationReportHeader {
    std::string projectName;
    std::string projectVersion;
    std::string programName;
    std::string programVersion;
    std::string ProjectLine() const;  // "Project: <name> Version: <version>     "
    std::string ProgramLine() const;  // "<program> Version <version>"
};

// One annunciator of the membership report, in the layout its rows sort by.
struct MembershipRow {
    int group = 0;
    int cabinet = 0;
    int slot = 0;       // of the display module or of the access-control module
    std::string kind;   // "0" display, "1"/"2" port, "A".."J" keypads of a cabinet's modules
    int running = 0;    // 1, 2, 3, ... over the whole build
    std::string type;   // the display's module type, the port's printer type number, "PLAVEX"
    std::string label;  // the module's label, "<Port 1>", "<Port 2>"
    int keypad = 0;     // the keypad's DEV_INDEX_NO; 0 for the others
};

// The rows for one group, or for every group with kAllAnnunciationGroups, in report order (group,
// cabinet, kind, running number).
std::vector<MembershipRow> BuildMembershipRows(int choice, db::Session& session = db::Session::Default());

core::BandedReport MembershipReport(int choice, const AnnunciationReportHeader& header,
                                    db::Session& session = db::Session::Default());

// --- correlation ---

// Group columns per line by the longest group label: up to 24 characters 5, 25 to 30 4, more 3.
int CorrelationColumns(std::size_t longestLabel);
// The labels laid out in lines of `columns` fixed-width columns; "No Routing" when there are none.
std::vector<std::string> GroupMembershipLines(const std::vector<std::string>& labels, int columns);

struct CorrelationBlock {
    std::string address;
    std::string deviceType;
    std::string label;
    std::string routeLabel;
    std::vector<std::string> groupLines;
};

// The blocks of every picked object in key order; `alternate` reads the alternate route field.
std::vector<CorrelationBlock> BuildCorrelationBlocks(bool alternate,
                                                     db::Session& session = db::Session::Default());
core::BandedReport CorrelationReport(bool alternate, const AnnunciationReportHeader& header,
                                     db::Session& session = db::Session::Default());

// --- picking objects for the correlation report ---

// Which objects the criteria grid shows. A device type narrows to its Tav Index; without one, to the
// objects of a type the library knows.
struct ObjectScope {
    std::optional<int> cabinet;
    std::optional<int> slot;
    std::string functionFlag;  // with slot
    std::optional<int> tavIndex;
    bool impossible = false;  // a retained device type the module lacks: no object at all
};

struct PickRow {
    int cabinet = 0;
    int slot = 0;
    std::string functionFlag;
    int address = 0;
    int dovAddress = 0;
    std::string cabinetLabel;
    std::string dovLabel;
    std::string deviceType;
    std::string label;
    bool picked = false;
    // "%2.2d%2.2d%1.1s%4.4d%2.2d" of cabinet, slot, flag, address and DOV address.
    std::string Key() const;
};

struct CorrelationModule {
    std::string label;
    int slot = 0;
    std::string functionFlag;
};

struct CorrelationCabinet {
    std::string label;
    int cabinet = 0;
};

class CorrelationPicker {
  public:
    explicit CorrelationPicker(db::Session& session = db::Session::Default());

    // "Cabinet Label" order.
    std::vector<CorrelationCabinet> Cabinets() const;
    // The module labels (other than "None") that have an object of an input device type, in the cabinet
    // or in any, sorted, each once.
    std::vector<CorrelationModule> Modules(std::optional<int> cabinet) const;
    // The device types (inputs, switches, logical) of the objects in the cabinet and module, sorted.
    std::vector<std::pair<std::string, int>> DeviceTypes(std::optional<int> cabinet, std::optional<int> slot,
                                                         const std::string& functionFlag) const;

    // The grid's rows in key order.
    std::vector<PickRow> Rows(const ObjectScope& scope) const;
    void SetPick(const PickRow& row, bool picked);
    // Every object of the scope gets the mark, in one statement.
    void PickAll(const ObjectScope& scope, bool picked);
    // Every mark of the table is cleared, in one statement.
    void ClearAllPicks();
    bool AnyPicked() const;

    // A Shift-click: the rows from the clicked one up to (not including) the anchor, walking in key
    // order towards the anchor, get the mark; the walk stops at either end of the rows. Answers the
    // indices marked.
    std::vector<std::size_t> PickRange(const std::vector<PickRow>& rows, const std::string& anchorKey,
                                       std::size_t clicked, bool picked);

  private:
    db::Session& session_;
};

}  // namespace qor::objects
