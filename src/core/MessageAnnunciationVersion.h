// Whether the project's cabinet 1 runs code that knows message-annunciation routing: the CPU from
// application code rank 33542, the keypad display from rank 257.
#pragma once

#include <cstdint>
#include <string_view>

namespace qor::core {

inline constexpr std::int64_t kMsgAnnunciationCpuRank = 33542;
inline constexpr std::int64_t kMsgAnnunciationDisplayRank = 257;

// "Q-CPU": the CPU application code of cabinet 1 (TAV_WORK); any other module type: its keypad display
// code. A cabinet without a version counts as too old.
bool IsMsgAnnunciationVersion(std::string_view moduleType);

}  // namespace qor::core
