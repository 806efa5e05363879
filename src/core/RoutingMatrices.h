// The routing matrices of network routes (ROUTING.DB, an 8-byte set of cabinets) and message-annunciation
// routes (MSGANNUNCIATIONROUTING.DB, a 32-byte set of groups), the routing tables' layouts, and the
// routines that read them for the cabinet configuration, the reports and the database builder.
//
// A "Routing Matrix" blob is one unsigned big-endian number: its first byte is the most significant and
// member m of the set is bit m of the number, so members 0-7 are the bits 0-7 of the last byte.
// Network route: cabinet c is member c - 1. Message-annunciation route: group g is member g.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

namespace qor::core {

// ROUTING.DB, MSGANNUNCIATIONROUTING.DB, MSGANNUNCIATIONGROUPS.DB, LogicalOutputs.DB and PART_ROUTING.DB
// as skeleton tables.
db::TableDef NetworkRoutingTableDef();
void RegisterRoutingTables(db::TableRegistry& registry);

// One row of a routing table.
class TRoutingArrayBase {
  public:
    std::int32_t RouteID = 0;
    std::string RouteLabel;
    std::string IdFieldName = "Routing ID";
    std::string LabelFieldName = "Routing Label";
    std::string MatrixFieldName = "Routing Matrix";
};

// A network route: the 8 matrix bytes in the order of the blob field.
class TRoutingArray : public TRoutingArrayBase {
  public:
    std::array<std::uint8_t, 8> Matrix{};
    // Bit BitNo - 1 of byte ByteNo (1..8) counted from the end of the matrix; false outside the ranges.
    bool IsBitSet(int byteNo, int bitNo) const;
    // N is the member number (the cabinet number - 1).
    bool IsCabinetSet(int n) const { return n >= 0 && IsBitSet(n / 8 + 1, n % 8 + 1); }
    // The id, label and the first 8 bytes of the matrix of the current row; missing bytes read as 0.
    void LoadFromDataSet(db::RecordSource& row);
};

// A message-annunciation route: the 32 matrix bytes in the order of the blob field.
class TMARoutingArray : public TRoutingArrayBase {
  public:
    std::array<std::uint8_t, 32> Matrix{};
    bool IsBitSet(int byteNo, int bitNo) const;
    bool IsGroupSet(int g) const { return g >= 0 && g <= 255 && IsBitSet(g / 8 + 1, g % 8 + 1); }
    void SetBit(int byteNo, int bitNo);
    void AddGroup(int g) {
        if (g >= 0 && g <= 255) SetBit(g / 8 + 1, g % 8 + 1);
    }
    void Clear() { Matrix.fill(0); }
    // The id, label and the first 32 bytes of the matrix; bytes the field does not hold keep their value.
    void LoadFromDataSet(db::RecordSource& row);
    // The matrix field of the current row (in edit or insert state) := the 32 bytes.
    void SaveMatrix(db::Table& table) const;
    // Appends a row with the id, the label and the matrix, and posts it.
    void InsertRoute(std::int32_t id, const std::string& label, db::Table& table);
};

// The route keeps every group but `group`.
void RemoveGroupFromRoute(TMARoutingArray& route, int group);

// The network route's cabinets as a set indexed by cabinet number: byte k bit b is cabinet 8k + b (bit 0
// of byte 0 is always 0). The table (ROUTING.DB) is left filtered on the route; a missing route is empty.
std::array<std::uint8_t, 9> ReadNetworkRoutingMatrix(db::Table& table, std::int32_t routingId);

// Creates (replacing) the table Rt$$$.DB of the cabinet pairs of the network routing in the database
// (alias or directory) and returns it closed: ("CabinetFrom", "CabinetTo") for every cabinet row r (in
// cabinet order) of the join of CABINET.DB and ROUTING.DB on the cabinet's "Net State Index" and every
// member m < N (N the rows of the join) of its route.
std::unique_ptr<db::Table> BuildCabinetRoutingTable(std::string_view databaseName = "TAV_WORK",
                                                    db::Session& session = db::Session::Default());
// The same pairs (CabinetFrom, CabinetTo) in the same order, kept in memory: no table is written.
std::vector<std::pair<int, int>> CabinetRoutingPairs(std::string_view databaseName = "TAV_WORK",
                                                     db::Session& session = db::Session::Default());

// Kind 1: every "Routing Label" of ROUTING.DB; any other kind: every "PRouting Label" of PART_ROUTING.DB;
// in key order.
void LoadRoutingLabels(std::vector<std::string>& list, int kind, std::string_view databaseName = "TAV_WORK",
                       db::Session& session = db::Session::Default());

}  // namespace qor::core
