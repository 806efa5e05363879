// The Corvel groups of one loop of a Corvel card: detectors whose relay or sounder bases operate
// together. Each loop with a relay or sounder base has five default groups (indexes 0, 1, 28, 29, 30);
// the engineer adds up to 26 more (indexes 2..27). A group with an output is also a point of the panel,
// an OBJECT.DB row at the group address (index + 499 on loop 1, index + 528 on loop 2). Names are unique
// in the project without regard to case. Every change runs in one transaction; names reach SQL only
// as bound values. The dialogs call this class.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor::loopdevices {

// A refused group change; the message is the one the dialogs show.
class ECorvelGroupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kGroupLimitMessage = "Maximum Group limit has been reached.";
inline constexpr const char* kGroupNameTakenMessage = "A Group with that name already exists.";

struct CorvelGroup {
    int index = 0;
    std::string name;
    int outputType = 0;
    int uniqueIndex = 0;
    bool standalone = false;
};

int CorvelGroupAddress(int loop, int index);
bool IsDefaultCorvelGroup(int index);
// The CCU Index of a group point by its output type; none for types outside the table.
std::optional<int> GroupOutputCCUIndex(int outputType);
// A group name as typed: blank '_', '#' '*' '@', quotes '.', brackets '(' ')'.
std::string CorvelGroupNameFilter(const std::string& typed);

// The five default groups (and the points of the three with outputs) of loop 1, 2 or, for any other
// value, both; existing rows are updated.
void CreateDefaultCorvelGroups(int cabinet, int slot, int loopMode);
// Every group point and group row of the loop (both loops for other values).
void DeleteCorvelGroupObjects(int cabinet, int slot, int loop);

class TCorvelGroups {
  public:
    TCorvelGroups(int cabinet, int slot, int loop);

    // The loop's groups in index order.
    std::vector<CorvelGroup> Groups() const;
    std::optional<CorvelGroup> Find(int index) const;
    // The lowest index 2..27 no group of the loop uses; -1 when all are taken.
    int FreeGroupIndex() const;

    // A new group at the free index with its point. Raises ECorvelGroupError with the limit or
    // name message; nothing is written then.
    CorvelGroup CreateGroup(const std::string& name, int outputType, bool standalone);
    // Renames and re-types a group and its point; `shownName` is the name the dialog started with.
    void EditGroup(int index, const std::string& name, const std::string& shownName, int outputType,
                   bool standalone);
    // Deletes a group that is not a default one, its point, and moves its detectors to "None".
    void DeleteGroup(int index);
    // Puts detectors (by device address) into the group with that unique index.
    void Assign(const std::vector<int>& addresses, int uniqueIndex);
    // Every detector of one group into another.
    void MoveAll(int fromUniqueIndex, int toUniqueIndex);
    // The detectors of a group as the lists show them ("%04.4d - %s") with their addresses.
    std::vector<std::pair<int, std::string>> GroupDevices(int uniqueIndex) const;

  private:
    // Rows of the project whose name matches without regard to case.
    std::vector<std::string> RowsNamed(const std::string& name) const;
    int cabinet_, slot_, loop_;
};

}  // namespace qor::loopdevices
