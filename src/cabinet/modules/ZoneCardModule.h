// The traditional zone card: eight hard zones, each with a device type, a wiring class and its soft-short
// supervision, and the card's verification timing for verified smoke zones. The card's DOV.DB row
// ("Param 1" smoke verification in use, "Param 2" the timing), one HARDZONE.DB row and one OBJECT.DB
// point per configured zone.
//
// Qt-free. Every zone is checked before anything is written; then the card, its zones and their points
// are written in one transaction.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cabinet/modules/RailModuleRows.h"
#include "core/ModuleTypes.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

namespace mt = core::moduletype;

inline constexpr int kHardZones = 8;
inline constexpr const char* kClassA = "Class A";
inline constexpr const char* kClassB = "Class B";
inline constexpr const char* kTimingChoices[] = {"Wide device compatibility (44 seconds)",
                                                 "UL Compliant (15 seconds)", ""};
inline constexpr const char* kSmokeMixQuestionToSmoke =
    "Zones of SMOKE and SMOKEVFY are not allowed on the same Q-IDC8/4 card!\r\rChoose OK to change all "
    "SMOKEVFY zones to SMOKE.";
inline constexpr const char* kSmokeMixQuestionToVerified =
    "Zones of SMOKE and SMOKEVFY are not allowed on the same Q-IDC8/4 card!\r\rChoose OK to change all SMOKE "
    "zones to SMOKEVFY.";

struct HardZone {
    std::string type;       // a DEV_TYPE.DB "Device Type", or "NONE"
    std::string zoneClass;  // "Class A", "Class B" or empty
    bool softShort = false;
};

// Zones 3, 4, 7 and 8 (from 1) take input types only.
bool IsInputZone(int zone);
bool IsNoneType(std::string_view type);  // "NONE" in any case
bool SoftShortAllowed(std::string_view type);

// A menu of device types: one entry per "Device Class" in the library's order, with its types; the
// class "NONE" stands alone and is chosen directly.
struct TypeMenuClass {
    std::string deviceClass;
    std::vector<std::string> types;
};

struct ZoneSaveMessage {
    bool refusal = false;  // information: the save stops; otherwise a warning and the zone is left out
    std::string text;
};

class ZoneCardModule {
  public:
    // Reads the card and its zones; an empty "Param 1" becomes 0 and an empty "Param 2" 1 at once.
    ZoneCardModule(int cabinet, int slot, db::Session& session = db::Session::Default());

    const RailModuleRow& Module() const { return module_; }
    std::string Caption() const;
    const std::array<HardZone, kHardZones>& Zones() const { return zones_; }
    int Timing() const { return timing_; }
    void SetTiming(int index) { timing_ = index; }
    // The timing list is enabled while a zone is SMOKEVFY.
    bool VerificationInUse() const;
    // Class A is offered only on other cards than "Q-IDC8/4".
    bool OffersClassA() const { return module_.type != mt::kZoneCard; }

    std::vector<TypeMenuClass> TypeMenu(bool inputsOnly) const;

    // The question a type choice for a zone (from 1) asks first; nothing when none is asked.
    std::optional<std::string> TypeChoiceQuestion(int zone, std::string_view type) const;
    // Applies the choice once the question (if any) was answered OK.
    void ChooseType(int zone, std::string_view type);
    void ChooseClass(int zone, std::string_view zoneClass);
    // False when the zone's type supervises no soft short (the mark stays clear).
    bool SetSoftShort(int zone, bool on);

    // Checks every zone, then writes. False when a refusal stopped it (nothing written); the messages
    // are those to show, in zone order.
    bool Save(std::vector<ZoneSaveMessage>& messages);

  private:
    struct DevType {
        int tav = 0;
        int ccu = 0;
    };
    std::optional<DevType> FindTzcType(std::string_view name) const;
    bool CardHasType(std::string_view type) const;
    void ReplaceZoneType(std::string_view from, std::string_view to);

    db::Session& session_;
    RailModuleRow module_;
    std::array<HardZone, kHardZones> zones_;
    int timing_ = 1;
};

}  // namespace qor::cabinet
