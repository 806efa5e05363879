// The settings of a card-reader controller: its door (lock, relay, access rules, delayed egress), its two
// input circuits with their partitions, and its fifteen command lists, with the rules that tie a circuit
// type to the applications and personalities it may have.
//
// Qt-free; the window shows what these routines return. Each change that touches several tables runs in
// one transaction. Partition and command-list choices carry their numbers, so a label never has to be
// looked up again (labels may hold a quote).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/modules/AccessControlModule.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr int kRequestToExitCircuit = 206;
inline constexpr int kDelayedEgressApplication = 12;
inline constexpr int kMaxEgressSeconds = 30;
inline constexpr int kEgressDefaultSeconds = 15;

// A list item with its code; Item() is the text the lists hold ("Access Door Contact\t0").
struct CodeItem {
    int code = 0;
    std::string name;
    std::string Item() const { return name + "\t" + std::to_string(code); }
    bool operator==(const CodeItem&) const = default;
};

// The applications offered for a circuit type, in their order; no type (nullopt) offers 0, 13 and 1.
std::vector<CodeItem> ApplicationsFor(std::optional<int> circuitType);
// The application an input keeps, or takes instead, when its circuit type is `circuitType`.
int ApplicationAfterType(int circuitType, int stored);
// The name of an application code; empty for a code no list offers.
std::string ApplicationName(int code);
// The personalities offered: the request-to-exit input has only "Security Open".
std::vector<CodeItem> PersonalitiesFor(std::optional<int> circuitType);
// The membership class of an input's point in its partition: 2 for types 200 to 205, else 1.
int InputMembershipClass(int circuitType);
// The device-type number the input's object takes: 32 for the request-to-exit input, else the type.
int InputDeviceTypeNumber(int circuitType);

// The send-to-panel box of one input: its caption, whether it is shown, and the value a hidden box stores.
struct SendToPanelBox {
    std::string caption;
    bool visible = false;
    bool hiddenValue = true;
};
SendToPanelBox SendToPanelFor(int circuitType, std::string_view applicationText);

struct ReaderDetail {
    int lockType = 0;
    int outputCircuit = 4;
    int antiPassback = 0;
    bool muster = false;
    bool musterStation = false;
    bool twoPerson = false;
    int egressSeconds = 0;
};

struct ReaderInput {
    int type = 200;  // 0: no circuit type
    int application = 0;
    int personality = 0;
    int partition = 0;
    int restoreCount = 0;
    int delays = 0;
    std::string label;
    bool sendToPanel = true;
};

// The fields of the command-list row with their captions, in the page's order.
struct CommandListField {
    const char* field;
    const char* caption;
};
extern const std::array<CommandListField, 15> kCommandListFields;

// A choice of a partition or command-list list: its text and its number (0 for "None" / "NONE").
struct NumberedChoice {
    std::string label;
    int number = 0;
    bool operator==(const NumberedChoice&) const = default;
};

// The rows of a two-column query on TAV_WORK (label, number) as choices.
std::vector<NumberedChoice> ReadChoices(db::Session& session, const std::string& sql);

// Which access-rule control changed.
enum class AccessRuleSource { AntiPassback, Muster, MusterStation, TwoPerson };
// The rules after a change, and which controls are locked.
struct AccessRules {
    int antiPassback = 0;
    bool muster = false;
    bool musterStation = false;
    bool twoPerson = false;
    bool locked = false;  // reader partition, anti-passback and two-person rule disabled
    bool partitionCleared = false;
};

// Whether the input's "Max Delta Count:" and "Delays:" can be edited.
inline bool InputTimingEnabled(const ReaderInput& in) {
    return in.partition != 0 && in.type != kRequestToExitCircuit;
}

class CardReaderSettings {
  public:
    explicit CardReaderSettings(AccessControlModule& module, db::Session& session = db::Session::Default());
    AccessControlModule& Module() { return module_; }

    std::optional<ReaderDetail> Detail(int device) const;
    std::optional<ReaderInput> Input(int device, int input) const;  // input 1 or 2
    std::array<int, 15> CommandLists(int device) const;

    void SetLockType(int device, int lockType);
    void SetOutputCircuit(int device, int circuit);
    // Stored within the field's range: 1 to 30 with delayed egress on, else 0 to 30.
    void SetEgressSeconds(int device, int seconds);
    void SetInputLabel(int device, int input, std::string_view label);
    void SetInputSendToPanel(int device, int input, bool send);
    void SetPersonality(int device, int input, int personality);
    void SetRestoreCount(int device, int input, int count);
    void SetDelays(int device, int input, int delays);
    void SetCommandList(int device, int field, int number);

    // "Reader Partition:": with the muster station ticked the reader keeps no partition.
    void SetReaderPartition(int device, int group);
    // An input's partition with its defaults (restore count 3, delays for door and motion inputs) and
    // its point's membership.
    void SetInputPartition(int device, int input, int group);
    // A picked circuit type (picked = false: the refresh of a row change, which stores only what the type
    // forces and leaves the memberships alone).
    void ApplyCircuitType(int device, int input, int type, bool picked = true);
    void ApplyApplication(int device, int input, int application);
    // Delayed egress on or off; returns the lowest time the field may then show.
    int SetDelayedEgress(int device, bool on);
    // Whether either input asks for delayed egress.
    bool DelayedEgressWanted(int device) const;
    // Nothing when the device has no card-reader row.
    std::optional<AccessRules> ApplyAccessRules(int device, AccessRuleSource source, int antiPassback,
                                                bool muster, bool musterStation, bool twoPerson);

    // The circuit types 200 to 206 with the library's names where it has them.
    std::vector<CodeItem> CircuitTypes() const;
    // "None" and the partition objects by label.
    std::vector<NumberedChoice> PartitionChoices() const;
    // "NONE" (0) and the command-list objects by label.
    std::vector<NumberedChoice> CommandListChoices() const;
    // Removes the "NONE" command-list row (0, 0, 0, "G", DOV Address 22) that an older program inserted
    // into the object table and a crash could leave there; the choice lives in the command-list models only.
    static void RemoveLeftoverNoneCommandRow(db::Session& session = db::Session::Default());

    // The supervised-output offer: some module of the project, or this one, has such an output object.
    bool AnyModuleHasSupervisedOutput() const;
    bool ModuleHasSupervisedOutput() const;

  private:
    void SetDetailField(int device, const char* field, const db::Value& value);
    void SetInputField(int device, int input, const char* field, const db::Value& value);
    void UpdateSendToPanel(int device);
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;

    AccessControlModule& module_;
    db::Session& session_;
};

}  // namespace qor::cabinet
