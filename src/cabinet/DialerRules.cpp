// The dialer dialogs' editing rules.
#include "cabinet/DialerRules.h"

#include <algorithm>

#include "platform/helper/AsciiText.h"
#include "platform/helper/TextFit.h"

namespace qor::cabinet {

// Values up to 10 pass through unchanged, negative ones included, so the range is the caller's to
// enforce. Above that, 15 becomes 10 and 16 becomes 20.
int RoundForceDialDelay(int value) {
    if (value <= 10) return value;
    const int rest = value % 10;
    return rest > 5 ? value - rest + 10 : value - rest;
}

int ForceDialStep(int value, bool up) {
    // The directions differ only at exactly 10: up leads to 20, down to 9, so stepping from a
    // rounded value lands on another that rounding leaves alone.
    if (up) return value >= 10 ? 10 : 1;
    return value > 10 ? 10 : 1;
}

LineStates ApplyLineRules(ParlonOptions& o) {
    LineStates s;
    const bool nfpa = o.nfpaComplianceCd == 1;
    if (nfpa) {
        o.pstn1Present = true;
        o.pstn2Present = true;
        o.pstn1CutMon = true;  // supervision cannot be switched off
        o.pstn2CutMon = true;
    } else {
        if (!o.pstn1Present) {
            o.pstn1CutMon = false;
            o.pstn2Present = false;
            o.pstn2CutMon = false;
            o.pstn1ForceDial = false;
        }
        if (!o.pstn2Present) {
            o.pstn2CutMon = false;
            o.pstn2ForceDial = false;
        }
    }
    s.line2Enabled = o.pstn1Present;
    s.supervision1Enabled = o.pstn1Present;
    s.forceDial1Enabled = o.pstn1Present;
    s.supervision2Enabled = o.pstn1Present && o.pstn2Present;
    s.forceDial2Enabled = o.pstn2Present;
    // Read only after the rules above have cleared the flags of absent lines. A zero delay becomes
    // 5 here, not the minimum of 1 that the clamp would give.
    if (o.pstn1ForceDial || o.pstn2ForceDial) {
        s.forceDialMinimum = 1;
        if (o.forceDialDelay == 0) o.forceDialDelay = 5;
    }
    // Clamping first keeps the result within 60: 75 becomes 60, and 56 rounds up to 60.
    o.forceDialDelay = RoundForceDialDelay(std::clamp(o.forceDialDelay, s.forceDialMinimum, 60));
    return s;
}

ReceiverLimits ReceiverLimitsFor(bool firstReceiver, int complianceCd, int& maxDialCount) {
    ReceiverLimits l;
    l.nfpa = firstReceiver && complianceCd == 1;
    if (l.nfpa) {
        l.minDial = 5;
        l.maxDial = 10;
        l.caption = "Receiver Properties - NFPA Compliant";
        // An out-of-range count is replaced, not moved to the nearest limit: 20 becomes 7, whereas
        // without NFPA 300 becomes 255.
        if (maxDialCount < 5 || maxDialCount > 10) maxDialCount = 7;
    } else {
        l.caption = "Receiver Properties";
        maxDialCount = std::clamp(maxDialCount, 1, 255);
    }
    return l;
}

std::optional<std::string> CheckReceiverMessages(int protocol, bool nfpa,
                                                 const std::vector<ParlonMessage>& messages,
                                                 std::optional<std::string>& warning) {
    warning.reset();
    if (!nfpa && protocol != kTapProtocol) return std::nullopt;
    for (const ParlonMessage& m : messages) {
        const std::string name = m.typeText.empty() ? "Invalid Default Message" : m.typeText;
        if (nfpa && m.text.empty()) {
            warning = "The (" + name + ") message text has not been defined.\r\n" +
                      "All messages must have text assigned on an NFPA compliant Receiver!";
            // Other protocols have no pager ID to check, so the first missing text ends the loop;
            // for paging the same message still goes through the checks below.
            if (protocol != kTapProtocol) return std::nullopt;
        }
        if (protocol != kTapProtocol) continue;
        // Uppercasing lets the marker and the placeholder match in whatever case they were typed.
        const std::string head = helper::UpperAscii(helper::FitText(m.text, 40));
        const auto cr = head.find("$(CR)");
        // Position 0 is refused too, since nothing would stand before the marker: "$(CR)Fire"
        // fails, "1234$(CR)Fire" gives the ID "1234".
        if (cr == std::string::npos || cr < 1)
            return "The (" + name + ") message text is invalid.\r\n" +
                   "All TAP Messages must contain a valid Pager ID!";
        const std::string pagerId = head.substr(0, cr);
        if (pagerId == "000000000" || pagerId == "<PAGERID>")
            return "The (" + name + ") message text is invalid.\r\nA valid Pager ID must be specified!";
        if (warning) return std::nullopt;
    }
    return std::nullopt;
}

// Corrects the account in place, and the order matters: the timer switch decides whether a time of
// day may be used, that decides the fewest days, and the days decide whether hours and minutes
// count.
TimerStates ApplyTimerRules(ParlonAccount& a, bool nfpa) {
    TimerStates s;
    if (nfpa) {
        s.daysMax = 1;
        s.timerBoxLocked = true;
        a.dialtestTimerEnabled = true;
    }
    const bool timers = a.dialtestTimerEnabled;
    if (!timers) a.useDialtestTime = false;
    s.daysEnabled = timers;
    s.timeOfDayEnabled = timers;
    s.timePickerEnabled = timers && a.useDialtestTime;
    if (a.useDialtestTime) {
        s.daysMin = 1;
        a.dialtestWaitDays = std::max(a.dialtestWaitDays, 1);
    }
    a.dialtestWaitDays = std::clamp(a.dialtestWaitDays, s.daysMin, s.daysMax);
    // The longest wait is the day limit exactly, so hours and minutes are dropped there: under
    // NFPA, 3 days 5 hours becomes 1 day 0 hours.
    const bool atMax = a.dialtestWaitDays >= s.daysMax;
    s.hoursEnabled = s.minutesEnabled = timers && !a.useDialtestTime && !atMax;
    if (!timers || a.useDialtestTime || atMax) {
        a.dialtestWaitHrs = 0;
        a.dialtestWaitMins = 0;
    }
    a.dialtestWaitHrs = std::clamp(a.dialtestWaitHrs, 0, 23);
    // Tested after the resets above, so a wait of 0 days 0 hours gets at least 10 minutes, even
    // with the timers off.
    s.minutesMin = (a.dialtestWaitDays == 0 && a.dialtestWaitHrs == 0 && !a.useDialtestTime) ? 10 : 0;
    a.dialtestWaitMins = std::clamp(a.dialtestWaitMins, s.minutesMin, 59);
    return s;
}

}  // namespace qor::cabinet
