// The settings of a keypad display: timings, idle labels, the priority queues it shows, its routings,
// partition options and annunciation group, and the look-ups of its filtering page.
//
// Qt-free. The keypad's partition index and membership are written here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/modules/AccessControlModule.h"
#include "cabinet/modules/CardReaderSettings.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr int kMaxUserTime = 65535;       // 18 h 12 min 15 s
inline constexpr int kMaxReminderTime = 100000;  // seconds
inline constexpr int kRouteQueues = 5;
// The idle labels' length, in bytes of the code page.
inline constexpr std::size_t kKeypadLabelLength = 21;

struct Hms {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    bool operator==(const Hms&) const = default;
};
Hms SplitSeconds(int seconds);

// The ranges of the three spin fields of "User Timeout:" and "User Lockout:" for the time they show.
struct HmsLimits {
    int maxHours = 18;
    int maxMinutes = 59;
    int maxSeconds = 59;
    int minSeconds = 0;
    bool operator==(const HmsLimits&) const = default;
};
HmsLimits UserTimeLimits(const Hms& t);
// The fields kept within their limits (each clamped against the others until nothing moves).
Hms ClampUserTime(Hms t);
// The stored total: 0 becomes 1, more than the field holds becomes 65535.
int UserTimeTotal(const Hms& t);
// "Buzzer Resound Timer:": hours 0 to 27; at most 100000 s stored.
int ReminderTotal(const Hms& t);

int RouteMask(const std::array<bool, kRouteQueues>& ticked);
std::array<bool, kRouteQueues> RouteTicks(int mask);

struct KeypadDetail {
    int loginRetries = 3;
    int userTimeout = 60;
    int userLockout = 60;
    std::string label1;
    std::string label2;
    int reminderTime = 0;
    int routeMask = 31;
    int partitionRouting = 0;
    int panelRouting = 0;
    int resetRouting = 0;
    int panelSilenceRouting = 0;
    int alarmSilenceRouting = 0;
    int bellInstruction = 0;
    int annunciationGroup = 0;
    bool autoDisarm = false;
    bool displayStatus = false;
};

// The numeric fields the pages edit, by their stored names.
enum class KeypadField {
    LoginRetries,
    UserTimeout,
    UserLockout,
    ReminderTime,
    RouteMask,
    PartitionRouting,
    PanelRouting,
    ResetRouting,
    PanelSilenceRouting,
    AlarmSilenceRouting,
    BellInstruction,
    AnnunciationGroup,
};
const char* KeypadFieldName(KeypadField f);

// What the partition options and the labels look like.
struct KeypadControlState {
    bool optionsEnabled = false;
    bool labelsVisible = true;
    bool partitionRoutingEnabled = false;
};
KeypadControlState KeypadControls(bool hasPartition, bool annunciationMode, bool displayStatus);

// Which box the user released.
enum class KeypadOption { AutoDisarm, DisplayStatus };
struct KeypadOptions {
    bool autoDisarm = false;
    bool displayStatus = false;
    bool operator==(const KeypadOptions&) const = default;
};
// With a partition set at least one option stays ticked.
KeypadOptions AfterOptionClick(KeypadOption clicked, KeypadOptions now);

class KeypadSettings {
  public:
    explicit KeypadSettings(AccessControlModule& module, db::Session& session = db::Session::Default());
    AccessControlModule& Module() { return module_; }

    std::optional<KeypadDetail> Detail(int device) const;
    void SetField(int device, KeypadField field, int value);
    void SetLabel(int device, int line, std::string_view text);  // line 1 or 2
    void SetOptions(int device, const KeypadOptions& options);
    // The device's partition with its membership; a partition chosen with neither option ticked ticks
    // "Auto-Disarm on Log-On" in annunciation mode; without a partition (or annunciation) both go.
    void SetPartition(int device, int group, bool annunciationMode);
    // The device's options after a click, with the labels hidden or restored to match.
    KeypadOptions ClickOption(int device, KeypadOption clicked, bool ticked);

    // Hides the labels (remembering them and storing them empty) or restores the remembered ones.
    void ShowLabels(int device, bool show);

    // "None" and the partition groups in table order; IndexOfPartition maps a group address to its place.
    std::vector<NumberedChoice> PartitionChoices() const;
    static int IndexOfPartition(const std::vector<NumberedChoice>& choices, int group);
    std::vector<NumberedChoice> PartitionRoutingChoices() const;
    std::vector<NumberedChoice> NetworkRoutingChoices() const;
    std::vector<NumberedChoice> AnnunciationGroupChoices() const;
    // The market's priority queue names in table order (only the first five count).
    std::vector<std::string> QueueNames(int marketId) const;

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    std::vector<NumberedChoice> Choices(const std::string& sql) const;

    AccessControlModule& module_;
    db::Session& session_;
    // The labels hidden by "Display Status in Idle State", by device.
    std::vector<std::pair<int, std::array<std::string, 2>>> hidden_;
};

}  // namespace qor::cabinet
