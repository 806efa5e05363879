// An audio source unit: its eight channels (type and label), its options (message memory, page timers,
// pre-announce tone, remote microphone), and its voice messages, kept consistent across ASM.DB, the
// message objects of OBJECT.DB, SOUNDMSG.DB and the recordings in the project's SOUND folder.
//
// Qt-free. The window edits a copy here; nothing is written before Save. Save checks the channels and
// labels (each project-wide check is one query), then writes the message objects, the sound rows, the
// options, the default message numbers and the task row in one transaction. The recordings follow the
// commit in two steps (each to "<new name>.NEW", then to ".WAV") under a journal in the SOUND folder,
// so a crash at any point is finished at the next opening and never leaves a recording under another
// message's number. A "FileName" read from SOUNDMSG.DB is used only as one plain name inside SOUND: a
// row whose name is not one gets the unit's own name and its file is left alone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/SoundMessageRows.h"
#include "cabinet/modules/RailModuleRows.h"
#include "core/ObjectKinds.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr int kAudioChannels = 8;
inline constexpr int kMaxAudioMessages = 255;
inline constexpr int kMsgTavIndex = core::objectkind::kMessage;
inline constexpr int kMsgCcuIndex = 74;

inline constexpr const char* kNotUsed = "Not Used";
inline constexpr const char* kMassNotification = "Mass Notification";
// The channel type names in menu order: "Not Used", "Evacuation", "Alert", "Page", "Auxiliary", "General",
// "Mass Notification". The codes stored for them come from the library (CHANNELTYPES.DB).
const std::vector<std::string>& ChannelTypeMenu();
// The name a stored code shows (0-5 by position of the codes' list, 8 Mass Notification); empty otherwise.
std::string ChannelTypeNameForCode(int code);

inline constexpr const char* kMemoryChoices[] = {"On board Flash Memory (2 min.)", "Q-HEBMX/12 (12 min.)",
                                                 "Q-HEBMX/32 (32 min.)", "Q-HEBMX/64 (64 min.)",
                                                 "Q-HEBMX/100 (100 min.)"};
inline constexpr int kMemoryCodes[] = {0, 4, 10, 20, 32};
inline constexpr const char* kPreAnnounceChoices[] = {"None", "Active on Alarm Condition", "Always Active"};

inline constexpr const char* kDefaultNormal = "Default_Normal_";
inline constexpr const char* kDefaultAlert = "Default_Alert_";
inline constexpr const char* kDefaultEvac = "Default_Evac_";
inline constexpr const char* kDefaultPre = "Default_Pre_";
inline constexpr const char* kFallbackPrefix = "Default_HEB_MSG_";

// "<prefix><cabinet two digits>_<slot two digits>".
std::string DefaultMessageLabel(std::string_view prefix, int cabinet, int slot);
// "cc_ssnnn": the recording of message `number` of the unit, named as the audio messages' owner names it.
using audio::SoundFileName;
// One more than the largest number after "Default_HEB_MSG_" among the labels (a rest that is no number
// counts 0); 1 when none has the prefix.
int NextFallbackNumber(const std::vector<std::string>& labels);
// Replays the edit log over positions 1..rows: the old number of each position now, "0" for a default
// inserted meanwhile (returned as 0).
std::vector<int> ReplayEditLog(int rows, const std::vector<std::string>& log);

struct AudioChannel {
    std::string type;  // a menu name; empty for a stored code without one
    std::string label;
    int storedCode = 0;
};

struct AudioOptions {
    int memory = 0;  // list position, -1 none
    int pageDeactivation = 9;
    int pageCancel = 120;
    int pageTrouble = 2;
    int preAnnounce = 2;  // list position
    bool remoteMic = false;
    int auxPower = 0;
};

struct AudioMessage {
    std::string label;
    bool labelEdit = true;  // false: a default message
};

// A refusal of Save or of an edit: its box kind and text.
struct AudioNotice {
    enum class Kind { Warning, Error, Information } kind = Kind::Warning;
    std::string text;
};

struct AudioUnitSettings {
    // The SOUND folder; empty: SOUND under the work database's directory.
    std::filesystem::path soundDirectory;
};

class AudioUnitModule {
  public:
    // Finishes a rename a crash left half-way, then reads the unit.
    AudioUnitModule(int cabinet, int slot, AudioUnitSettings settings = {},
                    db::Session& session = db::Session::Default());

    const RailModuleRow& Module() const { return module_; }
    int Cabinet() const { return module_.cabinet; }
    int Slot() const { return module_.slot; }
    const std::filesystem::path& SoundDirectory() const { return soundDir_; }

    // --- channels ---
    const std::vector<AudioChannel>& Channels() const { return channels_; }
    // The menu for a channel (from 0): "Not Used" is left out while every other channel is unused.
    std::vector<std::string> ChannelMenu(int channel) const;
    bool MassNotificationOffered() const;
    // The type choice with its default message; the information text when it was refused (the old type
    // stays).
    std::optional<AudioNotice> ChooseChannelType(int channel, std::string_view type);
    void SetChannelLabel(int channel, std::string_view label);

    // --- options ---
    AudioOptions& Options() { return options_; }
    const AudioOptions& Options() const { return options_; }
    // A new pre-announce choice; `remembered` is the choice when the list dropped down. Returns the
    // notices to show (a refusal puts the remembered choice back; a fallback message is announced).
    std::vector<AudioNotice> ChangePreAnnounce(int choice, int remembered);

    // --- messages ---
    const std::vector<AudioMessage>& Messages() const { return messages_; }
    int MessageCount() const { return static_cast<int>(messages_.size()); }
    bool IsDefaultEntry(int number) const;  // number from 1
    bool CanAdd() const { return MessageCount() < kMaxAudioMessages; }
    bool CanDelete(int number) const { return !IsDefaultEntry(number) && MessageCount() > 1; }
    void AddMessage();
    // The refusal text for a default message, else nothing; then DeleteMessage after the user's Yes.
    std::optional<std::string> DeleteRefusal(int number) const;
    static std::string DeleteQuestion(int number);
    void DeleteMessage(int number);
    void SetMessageLabel(int number, std::string_view label);
    const std::vector<std::string>& EditLog() const { return log_; }

    // --- OK ---
    // Checks, then writes everything in one transaction and moves the recordings. The refusal, if any.
    std::optional<AudioNotice> Save();
    // The checks of Save alone.
    std::optional<AudioNotice> Check() const;

  private:
    void Recover();
    void Load();
    std::vector<std::string> Labels() const;
    int ChannelCode(const AudioChannel& channel) const;
    std::optional<AudioNotice> ValidateMessageLabels() const;
    std::optional<AudioNotice> ValidateChannelLabels() const;
    void InsertDefault(std::string_view prefix);
    void AddFallbackMessage(std::vector<AudioNotice>& notices);

    db::Session& session_;
    RailModuleRow module_;
    std::filesystem::path soundDir_;
    int msgTav_ = kMsgTavIndex;
    std::vector<AudioChannel> channels_;
    AudioOptions options_;
    bool remoteMicFlag_ = false;
    bool remoteMicSupv_ = false;
    std::vector<AudioMessage> messages_;
    std::vector<std::string> log_;
    bool deleted_ = false;
    std::vector<std::pair<std::string, int>> libraryCodes_;  // "Channel Type Description" -> code
};

}  // namespace qor::cabinet
