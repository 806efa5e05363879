// Message-annunciation groups: named sets of annunciators (cabinet displays, the two serial ports of a
// cabinet, keypad displays of access-control modules). Each annunciator belongs to one group; group 0 is
// the pool of those no group has taken. Memberships are stored with the annunciators, so moving one
// rewrites its row; adding or deleting a group also rewrites the user routes' matrices.
//
// Qt-free; labels reach SQL only as bound values.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::objects {

inline constexpr int kMaxAnnunciationGroup = 255;
inline constexpr std::size_t kAnnunciationGroupLabelSize = 40;
inline constexpr int kFirstUserRoute = 2;

struct AnnunciationGroup {
    int id = 0;
    std::string label;
};

// What a list entry stands for. Kind 1 a cabinet display (key2 the cabinet), 2 a cabinet port (key1 the
// port 1 or 2, key2 the cabinet), 3 a keypad display (key1 the module's DOV_SEQ_NO, key2 its
// DEV_INDEX_NO).
struct TListType {
    int kind = 0;
    int key1 = 0;
    int key2 = 0;
    std::string label;
};

inline constexpr const char* kAnnunciatorColumns[5] = {"Type", "Address", "Cabinet Label", "DOV Label",
                                                       "Object Label"};

struct AnnunciatorEntry {
    TListType item;
    std::array<std::string, 5> texts;  // the five columns; "Type" holds the kind number
};

// The name the lists show for a kind of annunciator (1 cabinet display, 2 cabinet port, 3 keypad display);
// the "Type" column sorts by the kind's number all the same.
std::string AnnunciatorKindName(int kind);

// Sorts by column `column` (0..4), its text compared byte by byte with case significant; a stable sort,
// so equal texts keep their order.
void SortAnnunciators(std::vector<AnnunciatorEntry>& entries, int column, bool ascending);

// "Printer Type" to "Printer Type Description" of the library; empty (logged) when it cannot be read.
std::map<int, std::string> PrinterTypeDescriptions(db::Session& session = db::Session::Default());
// The value with at least `digits` digits, zeros in front ("%.2d").
std::string ZeroPadded(long long value, int digits);

// Every "#" of the label becomes the number.
std::string ReplaceHash(std::string_view label, int number);

enum class LabelProblem { None, Empty, Exists };
struct LabelCheck {
    LabelProblem problem = LabelProblem::None;
    std::string message;  // shown in an information box (Empty) or an error box (Exists)
    explicit operator bool() const { return problem == LabelProblem::None; }
};

class MsgAnnunciationGroups {
  public:
    explicit MsgAnnunciationGroups(db::Session& session = db::Session::Default());

    // Every group, the pool included, in ID order.
    std::vector<AnnunciationGroup> Groups() const;
    // The annunciators of a group: cabinet displays, then ports, then keypad displays.
    std::vector<AnnunciatorEntry> Annunciators(int group) const;

    // Moves the entries' annunciators into group `target`, in one transaction.
    void Move(const std::vector<TListType>& entries, int target);
    // Moves every annunciator of group `from` into group `to`, in one transaction.
    void MoveAll(int from, int to);

    // The lowest free ID from 1; none when 1 to 255 are all taken.
    std::optional<int> NewGroupId() const;
    // Whether `label` may name a new group (rename: may become group `self`'s label).
    LabelCheck CheckLabel(std::string_view label, bool rename) const;
    // Appends the group and clears its bit in every user route, in one transaction. The label is
    // checked first; the refusal is returned without a change.
    LabelCheck Add(int id, std::string_view label);
    LabelCheck Rename(int id, std::string_view label);
    // Deletes a user group: its annunciators go to the pool and its bit is cleared in every user route,
    // in one transaction. The pool is never deleted.
    void Delete(int id);

  private:
    void ClearGroupInUserRoutes(int id);
    db::Session& session_;
};

// The rows every project needs and nothing creates: the pool (group 0) and the fixed routes 0 (every
// group) and 1 (none). Added to a project that lacks them; existing rows are left as they are.
inline constexpr const char* kPoolGroupLabel = "Annunciator_Pool";
inline constexpr const char* kRouteAllGroupsLabel = "All_Groups";
inline constexpr const char* kRouteNoGroupsLabel = "No_Groups";
// True when a row was added.
bool AddMissingAnnunciationRows(db::Session& session = db::Session::Default());

}  // namespace qor::objects
