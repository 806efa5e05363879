// The configuration strings of the audio source unit (Q-HEB), the zoned amplifiers (types containing
// "Q-ZA") and the fire-fighter telephone unit (Q-GROD), which gather their bytes from several project
// tables. A module's own rows are found through its OBJECT.DB point (device address 0 at its rail
// address), whose slot keys its ASM.DB, FIREPHON.DB or HARDZONE.DB row.
//
// Audio unit, P = 28, ends 1, 0: the eight channel types, "Memory", the audio flags (0x01 a Q-GROD at
// the rail address + 1 or − 1, 0x02 remote microphone, 0x04 its AC supervision, 0x08 / 0x10 pre-announce
// tone type 2 / 1), 1 for audio class "A", the default evacuation and alert messages, the selector, the
// page deactivation timer, the default pre-announce message, the page cancel timer, the default quiescent
// message, "AudioDBVersion" as a big-endian BCD double word, the page trouble timer, the auxiliary page
// source power, and the four characters of the project's panel password, right-aligned with spaces.
//
// Amplifier, P = 31: the ten type codes and ten channel numbers of the channel list of the audio unit
// that feeds it, C0, "Param 1", the zone class (HARDZONE.DB "CCU Index": 64 → 1, 65 → 2, 68 → 3), the
// response byte, the market's five amplifier timings, C1, C2.
//
// Fire-fighter telephone, P = 128 (245 with a second language from CPU database version 0x7F00): the
// class, C0 to C5, the primary language's 117-byte text block, the four timers, the secondary language's
// block; then 1 and the number of languages − 1 (0 below 0x7F00).
//
// An audio unit or amplifier whose rows are missing stops the build with a message naming it: the panel
// would otherwise get a string of zeros in an image that looks complete.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "paneldb/cpuimage/ConfigStrings.h"

namespace qor::paneldb {

// The message of an audio unit without its OBJECT.DB or ASM.DB row.
std::string InvalidAudioUnitMessage(std::int32_t cabinet);

class TASMStr : public TCfgStrBase {
  public:
    bool AlwaysEven() const override { return true; }
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// One entry of an amplifier's channel list.
struct TInfoOfTypeChann {
    std::uint8_t channel = 0;  // 0 to 7
    std::uint8_t typeClass = 0;
    std::uint8_t sortKey = 0;
    std::uint8_t typeCode = 0;
};

// The ten entries an amplifier tells the panel about the channels of its audio unit: each channel by the
// class of its type, the paging channels announced by a marker entry, a closing entry for the first
// channel of class 0.
class TListOfTypeChann {
  public:
    static constexpr std::size_t kEntries = 10;
    explicit TListOfTypeChann(const std::array<std::int32_t, 8>& channelTypes);
    const std::vector<TInfoOfTypeChann>& Entries() const { return entries_; }

  private:
    std::vector<TInfoOfTypeChann> entries_;
};

class TAudioAmpStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

class TFirePhoneStr : public TCfgStrBase {
  public:
    bool AlwaysEven() const override { return true; }
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

}  // namespace qor::paneldb
