// The routing matrices of network and message-annunciation routes and the routing tables' layouts.
#include "core/RoutingMatrices.h"

#include "core/SharedTableFields.h"
#include "platform/db/Query.h"

namespace qor::core {

using db::Alpha;
using db::MakeField;
using db::MakeTable;
using db::Short;

// RegisterRoutingTables uses this same definition, so a change to the layout has one place.
db::TableDef NetworkRoutingTableDef() {
    return MakeTable(
        "ROUTING.DB",
        {Short("Routing ID"), Alpha("Routing Label", 40), MakeField("Routing Matrix", db::FieldType::Blob)},
        {"Routing ID"});
}

void RegisterRoutingTables(db::TableRegistry& r) {
    const auto home = db::TableHome::Skeleton;
    r.Add(home, NetworkRoutingTableDef());
    // The message-annunciation routes: sets of annunciation groups.
    r.Add(home, MakeTable("MSGANNUNCIATIONROUTING.DB",
                          {Short("Routing ID"), Alpha("Routing Label", 40),
                           MakeField("Routing Matrix", db::FieldType::Blob)},
                          {"Routing ID"}));
    // The annunciation groups that cabinet displays, ports and keypad displays belong to.
    r.Add(home, MakeTable("MSGANNUNCIATIONGROUPS.DB", {Short("ID"), Alpha("Label", 40)}, {"ID"}));
    // The logical outputs of message annunciation (their objects have Tav Index 184).
    r.Add(home, MakeTable("LogicalOutputs.DB", {Short("INDEX"), Alpha("DESCRIPTION", 40)}, {"INDEX"}));
    // The partition routes.
    r.Add(home, MakeTable("PART_ROUTING.DB",
                          {Short("PRouting ID"), Alpha("PRouting Label", 40),
                           MakeField("PRouting Matrix", db::FieldType::Blob)},
                          {"PRouting ID"}));
}

namespace {

// Counts bytes from the end, because the last byte holds the lowest members. Cabinet 10 is member
// 9, so byteNo is 2 and bitNo is 2: with N = 8 that reads bit 1 of m[6].
template <std::size_t N>
bool BitFromEnd(const std::array<std::uint8_t, N>& m, int byteNo, int bitNo) {
    // Byte 0 would read m[N], one past the end, so numbers outside the ranges answer false before
    // the array is touched.
    if (byteNo < 1 || byteNo > static_cast<int>(N) || bitNo < 1 || bitNo > 8) return false;
    return (m[N - byteNo] >> (bitNo - 1)) & 1;
}

// Finds the columns through the names stored in the object, so one routine serves both matrix
// sizes. It writes only the bytes the field delivers; clearing the rest is up to the caller.
template <std::size_t N>
void LoadRow(TRoutingArrayBase& base, std::array<std::uint8_t, N>& m, db::RecordSource& row) {
    base.RouteID = static_cast<std::int32_t>(row.FieldByName(base.IdFieldName).AsInteger());
    base.RouteLabel = row.FieldByName(base.LabelFieldName).AsString();
    const db::Bytes bytes = row.FieldByName(base.MatrixFieldName).AsBytes();
    // Bytes beyond N are dropped. A shorter field fills the front of the array, the most
    // significant end.
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i) m[i] = bytes[i];
}

}  // namespace

bool TRoutingArray::IsBitSet(int byteNo, int bitNo) const { return BitFromEnd(Matrix, byteNo, bitNo); }

void TRoutingArray::LoadFromDataSet(db::RecordSource& row) {
    // LoadRow leaves bytes the field lacks untouched, so without this a reused object would mix in
    // members of the route it held before.
    Matrix.fill(0);
    LoadRow(*this, Matrix, row);
}

bool TMARoutingArray::IsBitSet(int byteNo, int bitNo) const { return BitFromEnd(Matrix, byteNo, bitNo); }

// Group 9 arrives as byte 2, bit 2 and sets 0x02 in Matrix[30]. Numbers out of range change
// nothing.
void TMARoutingArray::SetBit(int byteNo, int bitNo) {
    if (byteNo < 1 || byteNo > 32 || bitNo < 1 || bitNo > 8) return;
    Matrix[32 - byteNo] |= static_cast<std::uint8_t>(1u << (bitNo - 1));
}

void TMARoutingArray::LoadFromDataSet(db::RecordSource& row) { LoadRow(*this, Matrix, row); }

// Writes the full 32 bytes even when the route is empty, so loading the row again replaces every
// byte. The caller posts the row.
void TMARoutingArray::SaveMatrix(db::Table& table) const {
    table.FieldByName(MatrixFieldName).SetAsBytes(db::Bytes(Matrix.begin(), Matrix.end()));
}

void TMARoutingArray::InsertRoute(std::int32_t id, const std::string& label, db::Table& table) {
    table.Append();
    table.FieldByName(IdFieldName).SetAsInteger(id);
    table.FieldByName(LabelFieldName).SetAsString(label);
    SaveMatrix(table);
    table.Post();
}

void RemoveGroupFromRoute(TMARoutingArray& route, int group) {
    // The groups are read from a copy because Clear wipes the matrix of the route itself. A group
    // outside 0 to 255 leaves the set unchanged.
    const TMARoutingArray copy = route;
    route.Clear();
    for (int g = 0; g <= 255; ++g)
        if (g != group && copy.IsGroupSet(g)) route.AddGroup(g);
}

std::array<std::uint8_t, 9> ReadNetworkRoutingMatrix(db::Table& table, std::int32_t routingId) {
    std::array<std::uint8_t, 9> matrix{};
    table.SetFilter("[Routing ID] = " + std::to_string(routingId));
    table.SetFiltered(true);
    if (!table.Active()) table.Open();
    table.First();
    // The matrix is still all zeros here, which is the answer for a missing route.
    if (table.Eof()) return matrix;
    const db::Bytes bytes = table.FieldByName("Routing Matrix").AsBytes();
    for (int i = 1; i <= 8; ++i) {
        const std::uint8_t b = i <= static_cast<int>(bytes.size()) ? bytes[i - 1] : 0;
        // Bits 0-6 move one place up within the byte, bit 7 into bit 0 of the next byte up.
        matrix[8 - i] |= static_cast<std::uint8_t>((b & 0x7F) << 1);
        // Cabinet 8 is member 7, bit 7 of the blob's last byte. At i = 8 it lands in bit 0 of
        // matrix[1], which is 8 * 1 + 0.
        matrix[9 - i] |= static_cast<std::uint8_t>(b >> 7);
    }
    return matrix;
}

std::vector<std::pair<int, int>> CabinetRoutingPairs(std::string_view databaseName, db::Session& session) {
    db::Query q(databaseName,
                "SELECT C." + cabinetfield::kCabinetNumber +
                    ", R.\"Routing Matrix\" FROM \"CABINET.DB\" C, \"ROUTING.DB\" R "
                    "WHERE C." +
                    cabinetfield::kNetStateIndex + " = R.\"Routing ID\" ORDER BY C." +
                    cabinetfield::kCabinetNumber,
                session);
    q.Open();
    // The number of joined rows also limits the members reported, so bits above it are ignored.
    const int n = static_cast<int>(q.RecordCount());
    std::vector<std::pair<int, int>> pairs;
    int r = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        // The first number of a pair is the row's position in the join, not the value of its
        // cabinet number column.
        ++r;
        const db::Bytes bytes = q.Fields(1).AsBytes();
        std::uint64_t set = 0;
        // Joins the bytes into one number, first byte highest, with zeros for missing bytes. Eight
        // bytes ending in 0x05 give members 0 and 2, so with three rows the pairs are (r, 1) and
        // (r, 3).
        for (int i = 0; i < 8; ++i) set = (set << 8) | (i < static_cast<int>(bytes.size()) ? bytes[i] : 0);
        for (int m = 0; m < n && m < 64; ++m)
            if ((set >> m) & 1) pairs.emplace_back(r, m + 1);
    }
    return pairs;
}

std::unique_ptr<db::Table> BuildCabinetRoutingTable(std::string_view databaseName, db::Session& session) {
    const db::TableDef def = MakeTable("Rt$$$.DB",
                                       {MakeField("CabinetFrom", db::FieldType::Short, 0, true),
                                        MakeField("CabinetTo", db::FieldType::Short, 0, true)},
                                       {"CabinetFrom", "CabinetTo"});
    // Made before the file exists, because its path tells CreateTable which directory to use.
    auto table = std::make_unique<db::Table>(databaseName, "Rt$$$.DB", session);
    // The pairs are complete in memory before the table is created and filled.
    const auto pairs = CabinetRoutingPairs(databaseName, session);
    db::CreateTable(table->FilePath().parent_path(), def, true, session);
    table->Open();
    for (const auto& [from, to] : pairs) {
        table->Append();
        table->FieldByName("CabinetFrom").SetAsInteger(from);
        table->FieldByName("CabinetTo").SetAsInteger(to);
        table->Post();
    }
    table->Close();
    return table;
}

void LoadRoutingLabels(std::vector<std::string>& list, int kind, std::string_view databaseName,
                       db::Session& session) {
    list.clear();
    // The two tables name their label column differently, so the table and the field below have to
    // be chosen by the same test.
    db::Table t(databaseName, kind == 1 ? "ROUTING.DB" : "PART_ROUTING.DB", session);
    t.SetReadOnly(true);
    t.Open();
    const char* field = kind == 1 ? "Routing Label" : "PRouting Label";
    for (t.First(); !t.Eof(); t.Next()) list.push_back(t.FieldByName(field).AsString());
    t.Close();
}

}  // namespace qor::core
