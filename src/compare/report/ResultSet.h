// The rows of one comparison's result file, read once in one read transaction and kept with the keyed
// lists the report objects select from: objects by kind, module and group, and the change, response and
// member rows of each object by its ID, each list already in the order the report shows it.
//
// A row whose order the report does not fix keeps the order the rows were written in. An integer column
// that holds nothing reads as 0 and a text as the reader's default, except where a list is ordered: there
// an empty column sorts first, as the query it stands for would sort it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace qor::compare::report {

// One row of MekDevices or of MekGroupMembers (the columns the other table lacks stay empty).
struct ResultRow {
    std::int32_t ID = 0;
    std::optional<std::int32_t> DeviceID;
    std::optional<std::int32_t> GroupID;
    std::optional<std::int32_t> GroupDOVAddress;
    std::int32_t GuardRouteNumber = 0;
    std::int32_t DeviceTypeID = 0;
    std::int32_t DeviceCategory = -1;  // -1: empty, matching no category
    std::int32_t DifferenceType = -1;  // -1: empty, matching no difference type
    std::optional<std::int32_t> CabinetNumber;
    std::optional<std::int32_t> SlotPosition;
    std::optional<std::int32_t> DOVAddress;
    std::optional<std::int32_t> DeviceAddress;
    std::string FunctionFlag;  // an empty column reads as no flag
    std::optional<std::string> LabelText;
    std::optional<std::string> LocationText;
};

// One row of MekChanges or MekMemberChanges (DeviceID holds MemberID).
struct ChangeRow {
    std::int32_t DeviceID = 0;
    std::int32_t PropertyID = 0;
    std::string MasterValue;
    std::string CompareValue;
    std::optional<std::string> DynamicVerbiageStr;
};

struct ResponseRow {
    std::int32_t DeviceID = 0;
    std::optional<std::int32_t> DifferenceType;
    std::string Action;
    std::optional<std::string> MasterValue;
    std::optional<std::string> CompareValue;
};

using RowList = std::vector<const ResultRow*>;
using ChangeList = std::vector<const ChangeRow*>;
using ResponseList = std::vector<const ResponseRow*>;

class TResultSet {
  public:
    // Reads the file; raises db::EDatabaseError when it cannot be opened or read.
    explicit TResultSet(const std::filesystem::path& file);
    TResultSet(const TResultSet&) = delete;
    TResultSet& operator=(const TResultSet&) = delete;

    // The rows read from the object, change and response tables.
    std::size_t RowCount() const {
        return devices_.size() + members_.size() + changes_.size() + memberChanges_.size() +
               responses_.size();
    }
    // Whether any MekDevices row has the category.
    bool CategoryExists(int category) const;
    // Whether the project data section has anything to show: the project's own record or a row that
    // belongs to no cabinet.
    bool ProjectDataExists() const;

    // MekDevices rows of a category and difference type by cabinet, module and device address.
    const RowList& ByCategory(int category, int differenceType) const;
    // Rows of the pseudo points' cabinet 255 (any category) of a difference type, the project's own record
    // left out.
    const RowList& ProjectRows(int differenceType) const;
    // The modules of a cabinet of a difference type.
    const RowList& Modules(int cabinet, int differenceType) const;
    // The points of one module of a difference type.
    const RowList& Devices(int differenceType, int cabinet, int slot, int dovAddress,
                           const std::string& functionFlag) const;
    // The members of one logic group of a difference type.
    const RowList& GroupMembers(int differenceType, int groupID, int groupDOVAddress) const;
    // The members written for a route (MekGroupMembers rows whose DeviceID is the route's ID).
    const RowList& RouteMembers(int routeID) const;

    // Change rows of an object by property; of the project's own records (category 0 outside cabinet
    // 255) by property.
    const ChangeList& Changes(int deviceID) const;
    const ChangeList& ProjectRecordChanges() const { return projectRecordChanges_; }
    const ChangeList& MemberChanges(int memberID) const;
    // Response rows of an object by difference type.
    const ResponseList& Responses(int deviceID) const;

    // Lookup texts; nothing when the ID has no row or the text is empty. A type is looked up in the library
    // table of the row's own kind: cabinet types for a cabinet, device types for everything else.
    const std::optional<std::string>* DeviceTypeText(int category, int id) const;
    const std::optional<std::string>* PropertyText(int id) const;

  private:
    void Read(const std::filesystem::path& file);
    void Index();

    std::vector<ResultRow> devices_;
    std::vector<ResultRow> members_;
    std::vector<ChangeRow> changes_;
    std::vector<ChangeRow> memberChanges_;
    std::vector<ResponseRow> responses_;
    // Types by library table and ID (TypeKey).
    static std::int64_t TypeKey(int table, std::int32_t id);
    std::unordered_map<std::int64_t, std::optional<std::string>> deviceTypes_;
    bool typedLookup_ = false;
    std::unordered_map<std::int32_t, std::optional<std::string>> properties_;

    std::vector<bool> categories_;
    bool projectData_ = false;
    std::map<std::pair<int, int>, RowList> byCategory_;
    std::map<int, RowList> projectRows_;
    std::map<std::pair<int, int>, RowList> modules_;
    std::map<std::tuple<int, int, int, int, std::string>, RowList> devicesByModule_;
    std::map<std::tuple<int, int, int>, RowList> groupMembers_;
    std::unordered_map<std::int32_t, RowList> routeMembers_;
    std::unordered_map<std::int32_t, ChangeList> changesByDevice_;
    std::unordered_map<std::int32_t, ChangeList> changesByMember_;
    std::unordered_map<std::int32_t, ResponseList> responsesByDevice_;
    ChangeList projectRecordChanges_;
};

}  // namespace qor::compare::report
