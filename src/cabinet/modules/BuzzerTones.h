// The keypad displays' buzzer definitions: the library's list of definitions, their steps in the project
// (frequency as a count of the buzzer timer, duration in hundredths of a second), the shipped default
// steps, the editor's grid rules and the test play through the program's tone sink.
//
// Qt-free. Definitions are found by their number, never by name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ToneSink.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

// Both directions: the nearest integer (halves to even) of 1 / (x * 1.206e-7); 0 for 0.
long FrequencyToTimer(long frequency);
long TimerToFrequency(long timer);

inline constexpr int kMaxToneFrequency = 32767;
inline constexpr int kMinToneDuration = 10;
inline constexpr int kMaxToneDuration = 60000;
inline constexpr const char* kNoSteps = "None";
inline constexpr const char* kToneChangedQuestion = "The Tone has changed, do you want to save it?";
inline constexpr const char* kNoSoundDeviceMessage =
    "This computer has no sound device: the tone is not heard. Its steps are marked in the grid as they "
    "would sound.";
inline constexpr const char* kLastStepWarning =
    "This tone cannot be deleted!\r\nThere must be at least one tone in each buzzer definition.";

struct ToneDefinition {
    int id = 0;
    std::string name;
    bool repeats = false;  // "Tone Type" 1
};

// One grid row as shown: the frequency and duration texts ("None" in both for a definition without steps).
struct ToneRow {
    std::string frequency;
    std::string duration;
    bool operator==(const ToneRow&) const = default;
};
using ToneGrid = std::vector<ToneRow>;

bool IsNoneGrid(const ToneGrid& grid);
// "Add Tone": the "None" row becomes the first step, else a step is appended; the new row's index.
std::size_t AddToneStep(ToneGrid& grid);
// "Delete Tone": the warning when only one step is left; nothing when the row went.
std::optional<std::string> DeleteToneStep(ToneGrid& grid, std::size_t row);

class BuzzerTones {
  public:
    // The definitions in use, by name; those of the priority queues 1 to 5 (8 to 12) are named after the
    // market's queue bins, and the names stored in the library when it can be written.
    BuzzerTones(int marketId, bool libraryWritable, std::filesystem::path skeletonDir,
                db::Session& session = db::Session::Default());

    const std::vector<ToneDefinition>& Definitions() const { return definitions_; }
    std::optional<ToneDefinition> Definition(int id) const;
    ToneGrid Steps(int id) const;
    // The shipped default steps of the definition.
    ToneGrid DefaultSteps(int id) const;
    // Whether the grid differs from the stored steps.
    bool StepsChanged(int id, const ToneGrid& grid) const;
    // Replaces the stored steps by the grid's (none for a "None" grid), in one transaction.
    void SaveSteps(int id, const ToneGrid& grid);

  private:
    ToneGrid ReadSteps(const std::string& database, int id) const;

    db::Session& session_;
    std::filesystem::path skeletonDir_;
    std::vector<ToneDefinition> definitions_;
};

// The test play: the grid's steps in order, again while the definition repeats, until `stopped` says so.
// Rows whose duration is "65535", "0" or "None" are skipped. `between` runs after each step (the window
// handles its events there); `sounding` is told the row of each step before it sounds (the window marks it).
void PlayToneSteps(const ToneGrid& grid, bool repeats, core::IToneSink& sink,
                   const std::function<bool()>& stopped, const std::function<void()>& between = {},
                   const std::function<void(std::size_t row)>& sounding = {});

}  // namespace qor::cabinet
