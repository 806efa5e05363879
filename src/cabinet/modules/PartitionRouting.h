// Partition routings: named sets of partitions (PART_ROUTING.DB, a 32-byte matrix in which partition n is
// bit (n - 1) mod 8 of byte 31 - (n - 1) div 8), the dialog's state (the routing shown and its ticks),
// and the renumbering of every reference when a routing is deleted.
//
// Qt-free. Labels reach SQL only as bound values and are unique without regard to case. The two
// reserved routings "All_Partitions" and "No_Partitions" are never written, renamed or deleted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::cabinet {

inline constexpr const char* kAllPartitions = "All_Partitions";
inline constexpr const char* kNoPartitions = "No_Partitions";
inline constexpr int kMaxPartitionRoutings = 255;
inline constexpr std::size_t kPartitionRoutingLabelSize = 18;

using PartitionMatrix = std::array<std::uint8_t, 32>;

bool IsReservedPartitionRouting(std::string_view label);
// The matrix of the partitions; numbers outside 1 to 256 have no bit and are left out.
PartitionMatrix MatrixOfPartitions(const std::vector<int>& partitions);
bool PartitionInMatrix(const PartitionMatrix& m, int partition);

struct PartitionRoutingRow {
    int id = 0;
    std::string label;
    PartitionMatrix matrix{};
};

struct PartitionItem {
    int number = 0;
    std::string label;
    bool ticked = false;
};

struct PartitionRoutingOptions {
    // Called inside Delete's transaction after the references moved (a test's failure goes here).
    std::function<void()> afterRenumber;
};

class PartitionRoutings {
  public:
    explicit PartitionRoutings(PartitionRoutingOptions options = {},
                               db::Session& session = db::Session::Default());

    std::vector<PartitionRoutingRow> List() const;  // in ID order
    std::optional<PartitionRoutingRow> Find(int id) const;
    // The partition groups in table order.
    std::vector<PartitionItem> Partitions() const;
    // Empty when the label may be used (by routing `self` when renaming); else the message.
    std::string CheckLabel(std::string_view label, std::optional<int> self = std::nullopt) const;
    // Appends a routing with the next ID; nothing is checked here.
    int Append(std::string_view label, const PartitionMatrix& m);
    void Rename(int id, std::string_view label);
    // False for a reserved routing, whose matrix stays.
    bool SetMatrix(int id, const PartitionMatrix& m);
    // Deletes the routing; references to it fall back to 0, the routings above move down with theirs.
    // PART_ROUTING, KEL_PLX_DTL and CABINET change in one transaction.
    void Delete(int id);
    // The cabinet's display and printer partition filtering ("UI Partition Routing"); 0 when unset.
    int CabinetRouting(int cabinet) const;
    void SetCabinetRouting(int cabinet, int id);

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    PartitionRoutingOptions options_;
    db::Session& session_;
};

// The dialog's state: the routing shown, its ticks, and the rules of selecting, adding, renaming and
// deleting. Ticks are written to the routing when another is selected, before New and Rename, and on
// closing.
class PartitionRoutingEditor {
  public:
    explicit PartitionRoutingEditor(PartitionRoutings& routings);

    const std::vector<PartitionItem>& Items() const { return items_; }
    // Labels sorted alphabetically, for the list.
    std::vector<std::string> Labels() const;
    std::optional<int> CurrentId() const { return current_; }
    std::string CurrentLabel() const;
    bool GridEnabled() const;
    bool CanDeleteOrRename() const { return GridEnabled(); }

    void SetTick(std::size_t item, bool ticked);
    void TickAll(bool ticked);
    void Select(std::string_view label);
    // The messages the dialog shows; nothing when it went through.
    std::optional<std::string> New(std::string_view label);
    std::optional<std::string> Rename(std::string_view label);
    void Delete();
    void Close();

  private:
    void Save();
    void Load(int id);

    PartitionRoutings& routings_;
    std::vector<PartitionItem> items_;
    std::optional<int> current_;
};

}  // namespace qor::cabinet
