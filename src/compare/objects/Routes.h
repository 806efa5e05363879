// The routes of a project as the comparison sees them: network routes (sets of cabinets, ROUTING.DB),
// message-annunciation routes (sets of annunciation groups, MSGANNUNCIATIONROUTING.DB) and partition
// routes (sets of partitions, PART_ROUTING.DB, in PartitionRoutes.h). Each project loads its routes,
// the master side pairs them with the compare version's by ID, and every route that was added, deleted
// or changed is written with one member row per cabinet, group or partition that entered or left it.
//
// Routes are plain classes outside the object framework, with their own pairing and their own rows:
// each logged route is one unit of the result file (all its rows or none), and every route and member
// row takes its ID from the run's one object counter, as every other object row does, so the report
// never finds two rows of one ID.
//
// A matrix is read as the routing window lays it out (core/RoutingMatrices.h): a network route's
// cabinets 1 to 8 are the last byte of its 8 bytes; an annunciation route's 32 bytes hold groups 0 to
// 255, groups 0 to 7 in the last byte.
#pragma once

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qor::db {
class Table;
}

namespace qor::compare {

class TMekProject;
class TPartitionsColl;

// What every route has: its ID and label, its pairing state and the codes of its rows, and how a route
// is written: an added or deleted route is its own row alone; a changed one is its row, one member row
// per member that entered or left it and a change row for its label, all in one unit of the result file.
class TMekRoute {
  public:
    virtual ~TMekRoute() = default;
    TMekRoute(const TMekRoute&) = delete;
    TMekRoute& operator=(const TMekRoute&) = delete;

    std::int32_t ID = 0;
    std::string Label;
    std::uint8_t SyncState = 0;
    std::int32_t DeviceTypeID = 0;
    std::int32_t PropertyID = 201;
    // The partition labels of the owner collection's project; nullptr for a route a compared object made
    // for a missing routing index, and for annunciation routes.
    TPartitionsColl* Partitions = nullptr;

    // Master side: an addition or the changes; compare side (ReverseCompare): a deletion.
    bool Compare();
    bool ReverseCompare();
    bool LogAddition();
    bool LogDeletion();
    bool LogChanges();

    // The label of cabinet `cabinet` in the CABINET table of `directory` (the number is a bound value);
    // empty when there is no such cabinet.
    static std::string GetCabinetLabel(const std::filesystem::path& directory, std::int32_t cabinet);

  protected:
    TMekRoute() = default;
    virtual const char* ClassLabel() const = 0;
    // The paired route of the other project, nullptr when none.
    virtual const TMekRoute* PairedRoute() const = 0;
    // The member rows of what entered or left the route against its pair; true when one was written. A
    // row that cannot be written is reported and the others still go in.
    virtual bool WriteMemberChanges(std::int32_t deviceID, const char* routine) = 0;
    // One MekGroupMembers row under the route's row `deviceID`.
    bool WriteMemberRow(std::int32_t deviceID, std::int32_t number, const std::string& label,
                        std::uint8_t differenceType, const char* routine);

  private:
    bool LogOne(std::uint8_t differenceType, const char* routine);
};

// A network or annunciation route: a set of members and the paired route of the other project.
class TMekMatrixRoute : public TMekRoute {
  public:
    // Member n of the set: cabinet n + 1 of a network route (n below 64), group n of an annunciation
    // route.
    std::bitset<256> Matrix;
    TMekMatrixRoute* Counterpart = nullptr;

  protected:
    TMekMatrixRoute() = default;
    const TMekRoute* PairedRoute() const override { return Counterpart; }
    bool WriteMemberChanges(std::int32_t deviceID, const char* routine) override;
    // The directory whose tables name the members (the owner collection's project); empty for a route
    // without an owner collection.
    virtual std::filesystem::path Directory() const = 0;
    // The member row of member n (a cabinet number or group number and its label).
    virtual std::int32_t MemberNumber(int n) const = 0;
    virtual std::string MemberLabel(int n) const = 0;
    // One member row per member of `members`, in ascending order; false after a failed row (reported).
    bool WriteMemberRecords(std::int32_t deviceID, const std::bitset<256>& members,
                            std::uint8_t differenceType, const char* routine);
};

class TNetRoutesColl;
class TNetAnnunciationRoutesColl;

class TMekNetRoute final : public TMekMatrixRoute {
  public:
    // `owner` may be nullptr: the empty route of an object whose routing index names no route.
    explicit TMekNetRoute(TNetRoutesColl* owner);
    TNetRoutesColl* Owner = nullptr;

    bool WriteCabinetAddRecords(std::int32_t deviceID, const std::bitset<256>& mask);
    bool WriteCabinetDeleteRecords(std::int32_t deviceID, const std::bitset<256>& mask);

  protected:
    std::filesystem::path Directory() const override;
    const char* ClassLabel() const override { return "TMekNetRoute"; }
    std::int32_t MemberNumber(int n) const override { return n + 1; }
    std::string MemberLabel(int n) const override;
};

// An annunciation route has no partition catalogue; any owner may create one.
class TMekAnnunciationRoute : public TMekMatrixRoute {
  protected:
    TMekAnnunciationRoute() = default;
};

class TMekNetAnnunciationRoute final : public TMekAnnunciationRoute {
  public:
    explicit TMekNetAnnunciationRoute(TNetAnnunciationRoutesColl* owner);
    TNetAnnunciationRoutesColl* Owner = nullptr;

    bool WriteCabinetAddRecords(std::int32_t deviceID, const std::bitset<256>& mask);
    bool WriteCabinetDeleteRecords(std::int32_t deviceID, const std::bitset<256>& mask);

  protected:
    std::filesystem::path Directory() const override;
    const char* ClassLabel() const override { return "TMekNetAnnunciationRoute"; }
    std::int32_t MemberNumber(int n) const override { return n; }
    std::string MemberLabel(int n) const override;
};

// The routes of one project in 255 slots, slot = route ID (0 to 254).
class TSlotRoutesColl {
  public:
    virtual ~TSlotRoutesColl() = default;
    TSlotRoutesColl(const TSlotRoutesColl&) = delete;
    TSlotRoutesColl& operator=(const TSlotRoutesColl&) = delete;

    static constexpr std::int32_t kSlots = 255;

    // Loads the routes of the project of sync mode `mode` (0 master, 1 compare). A route whose ID lies
    // outside 0 to 254 is reported (logged) and left out.
    bool SetData(std::uint8_t mode);
    // Master side: pairs every route with the compare version's route of the same ID.
    bool Syncopate();
    // Master side: additions and changes; compare side: deletions.
    bool Compare();
    // The route of that ID; nullptr for an empty slot or an ID outside 0 to 254.
    TMekMatrixRoute* Get_Item(std::int32_t index) const;
    std::int32_t Get_Count() const { return kSlots; }

    std::filesystem::path Directory;
    TSlotRoutesColl* Counterpart = nullptr;
    std::uint8_t SyncMode = 0;
    TMekProject* Project = nullptr;

    // What the two kinds differ in: their table and their texts.
    struct Kind {
        const char* className;
        const char* table;
        const char* fillText;
        const char* forwardText;
        const char* reverseText;
        const char* createFailure;
        const char* populateFailure;
    };

  protected:
    TSlotRoutesColl(TMekProject* project, const Kind& kind);
    virtual std::unique_ptr<TMekMatrixRoute> NewRoute() = 0;
    // The same collection of the counterpart project.
    virtual TSlotRoutesColl* CounterpartOf(TMekProject& project) const = 0;

  private:
    // Reads the matrix of the table's current row into the route's member set.
    virtual void ReadMatrix(db::Table& row, TMekMatrixRoute& route) const = 0;
    const Kind& kind_;
    std::vector<std::unique_ptr<TMekMatrixRoute>> routes_;
};

class TNetRoutesColl final : public TSlotRoutesColl {
  public:
    explicit TNetRoutesColl(TMekProject* project);
    TMekNetRoute* ItemByID(std::int32_t id) const;

  protected:
    std::unique_ptr<TMekMatrixRoute> NewRoute() override;
    TSlotRoutesColl* CounterpartOf(TMekProject& project) const override;

  private:
    void ReadMatrix(db::Table& row, TMekMatrixRoute& route) const override;
};

class TNetAnnunciationRoutesColl final : public TSlotRoutesColl {
  public:
    explicit TNetAnnunciationRoutesColl(TMekProject* project);
    TMekNetAnnunciationRoute* ItemByID(std::int32_t id) const;

  protected:
    std::unique_ptr<TMekMatrixRoute> NewRoute() override;
    TSlotRoutesColl* CounterpartOf(TMekProject& project) const override;

  private:
    void ReadMatrix(db::Table& row, TMekMatrixRoute& route) const override;
};

// What the route collections share: the directory of the project of a sync mode, the load of a route
// table row by row in table order (`row` answers false after a failure it reported; a table that cannot
// be read is reported under `routine`), and the walk that writes a side's routes (nullptr entries are
// empty slots), which stops at the first failure or a cancel.
std::filesystem::path RouteDirectory(const TMekProject* project, std::uint8_t mode);
bool ReadRouteRows(const std::filesystem::path& directory, const char* table, const char* fillText,
                   const std::string& routine, const std::function<bool(db::Table&)>& row);
bool CompareRoutes(const std::vector<TMekRoute*>& routes, bool reverse, const char* text);

}  // namespace qor::compare
