// An amplifier: the audio source unit that feeds it (by the cabinet that holds the unit, "Param 2"),
// its backup role among the cabinet's amplifiers ("Param 1": 0 no backup in the cabinet, 1 primary, 2
// the backup), and for most models the device type of its 24 V DC output (HARDZONE.DB zone 1 and the
// output point at address 1).
//
// Qt-free. The source list carries each unit's cabinet number, so a cabinet label never becomes filter
// text and two cabinets with one label cannot be mistaken. Everything OK changes, on this amplifier and
// the others of its cabinet, is written in one transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cabinet/modules/RailModuleRows.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr const char* kNoOtherAmplifiers =
    "Cannot be a backup when no other amplifiers are defined for this cabinet.";

struct AudioSourceChoice {
    int cabinet = 0;
    std::string label;  // the cabinet's "Cabinet Label"
};

// What OK does about the source unit before "Param 2" is written.
struct SourceAssignment {
    enum class Kind {
        Unchanged,  // the choice is the stored one
        ThisOnly,   // the other amplifiers are fed by the chosen unit already
        All,        // every amplifier of the cabinet follows (the others were not assigned)
        Ask,        // the others are assigned elsewhere: `question` decides between All and Revert
    };
    Kind kind = Kind::Unchanged;
    int cabinet = 0;
    std::string question;
    int revertTo = -1;  // the list position chosen on No (-1: nothing)
};

struct AmplifierChanges {
    int source = -1;  // list position of the source unit
    bool backup = false;
    bool assignAll = false;             // every amplifier of the cabinet gets the source
    std::optional<std::string> output;  // the output's device type, for models that have one
};

class AmplifierModule {
  public:
    AmplifierModule(int cabinet, int slot, db::Session& session = db::Session::Default());

    const RailModuleRow& Module() const { return module_; }
    bool HasOutput() const;
    // The "Use With AMP" device types in alphabetical order, and the one the output has now.
    std::vector<std::string> OutputTypes() const;
    std::string CurrentOutputType() const;
    // The source units offered and the position selected at opening (-1 none).
    const std::vector<AudioSourceChoice>& Sources() const { return sources_; }
    int InitialSource() const { return initialSource_; }
    bool IsBackup() const { return module_.param1.value_or(0) == 2; }

    SourceAssignment PlanSourceAssignment(int source) const;
    // Empty when the backup setting can be applied; else the message that refuses it.
    std::string CheckBackup(bool backup) const;
    // Writes the changes in one transaction; the information messages of amplifiers that stopped being
    // the backup, to show afterwards.
    std::vector<std::string> Apply(const AmplifierChanges& changes);

    // On closing: the question for an amplifier still without a source unit (with the chosen unit),
    // nothing when it has one or nothing is chosen; AssignSource answers Yes.
    std::optional<std::string> UnassignedQuestion(int source) const;
    void AssignSource(int source);

  private:
    struct Amp {
        int slot = 0;
        std::string flag;
        std::string label;
        int param1 = 0;
        int param2 = 0;
    };
    std::vector<Amp> OtherAmplifiers() const;
    int SourceCabinet(int source) const;
    int StoredParam2() const;
    void LoadSources();

    db::Session& session_;
    RailModuleRow module_;
    std::vector<AudioSourceChoice> sources_;
    int initialSource_ = -1;
};

}  // namespace qor::cabinet
