// The editing rules of the dialer dialogs, kept apart from the windows so they can be tested: line and
// supervision rules under NFPA compliance, force-dial delay rounding, the NFPA receiver mode, paging
// message checks and the dial-test timer rules of an account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cabinet/Dialer.h"

namespace qor::cabinet {

// Force-dial delay: above 10 rounded to tens (a remainder above 5 up, 1 to 5 down).
int RoundForceDialDelay(int value);
// The spin step from `value` going up or down: 10 from 10 upwards, 1 below (down from 10 goes by 1).
int ForceDialStep(int value, bool up);

struct LineStates {
    bool line2Enabled = true, supervision1Enabled = true, forceDial1Enabled = true;
    bool supervision2Enabled = true, forceDial2Enabled = true;
    int forceDialMinimum = 0;
};
// Applies the general page's rules to `o` after a change and tells which boxes may be used.
LineStates ApplyLineRules(ParlonOptions& o);

// The first receiver of an NFPA-compliant module: Max Dial Attempts limited to 5..10.
struct ReceiverLimits {
    bool nfpa = false;
    int minDial = 1, maxDial = 255;
    std::string caption;
};
ReceiverLimits ReceiverLimitsFor(bool firstReceiver, int complianceCd, int& maxDialCount);

// The message check that OK and Cancel of the receiver dialog run first. `warning` is set for a missing
// NFPA text (not blocking); the result is the blocking paging failure, if any.
std::optional<std::string> CheckReceiverMessages(int protocol, bool nfpa,
                                                 const std::vector<ParlonMessage>& messages,
                                                 std::optional<std::string>& warning);

// The dial-test timer fields and the limits shown for them.
struct TimerStates {
    bool daysEnabled = true, timeOfDayEnabled = true, timePickerEnabled = true;
    bool hoursEnabled = true, minutesEnabled = true;
    int daysMin = 0, daysMax = 45, minutesMin = 0;
    bool timerBoxLocked = false;  // NFPA: the timers cannot be switched off
};
TimerStates ApplyTimerRules(ParlonAccount& a, bool nfpa);

}  // namespace qor::cabinet
