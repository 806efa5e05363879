// The panel clock's form logic, the zone chooser and the PC's date/time program.
#include "comms/clock/TimeDateSync.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <sstream>

#include "comms/session/CommSession.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "platform/log/Log.h"

// The date/time program is started with this process's own environment.
extern char** environ;

namespace qor::comms {

std::string DateTimeText(std::int64_t localSeconds) {
    const std::time_t t = static_cast<std::time_t>(localSeconds);
    std::tm tm{};
    // The seconds are already local time, so they are split as if they were UTC. Using localtime_r
    // here would apply the zone a second time.
    gmtime_r(&t, &tm);
    char b[80];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return b;
}

std::string BiasText(double minutes) {
    // Rounded to whole minutes before splitting. Division and remainder both keep the sign, so 90
    // gives "01:30" and -30 gives "00:-30", where the minutes alone carry the sign.
    const long m = std::lround(minutes);
    char b[48];
    std::snprintf(b, sizeof b, "%2.2ld:%2.2ld (HH:MM)", m / 60, m % 60);
    return b;
}

namespace {

int DaysInMonth(int year, int month) {  // month 0..11
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : kDays[month];
}

// `from` moved on by whole months, its day kept where the month has it (31 January and one month is the
// last day of February).
std::int64_t AddMonths(std::int64_t from, int months) {
    const std::time_t t = static_cast<std::time_t>(from);
    std::tm tm{};
    gmtime_r(&t, &tm);
    // Months are counted from January as 0, so the total splits into years and a month. 30
    // November plus 3 is 10 + 3 = 13, which is one year on and month 1, February.
    const int total = tm.tm_mon + months;
    tm.tm_year += total / 12;
    tm.tm_mon = total % 12;
    // The day is cut back before timegm sees it. Left at 31 in a shorter month, timegm would carry
    // it over into the next month.
    tm.tm_mday = std::min(tm.tm_mday, DaysInMonth(tm.tm_year + 1900, tm.tm_mon));
    return static_cast<std::int64_t>(timegm(&tm));
}

// The first time a set clock can read: a CPU whose clock was never set counts from 1970.
constexpr std::int64_t kFirstSetTime = 315532800;  // 1980-01-01 00:00:00

}  // namespace

std::string OutOfSynchText(std::int64_t cpuTime, std::int64_t synchTime) {
    if (cpuTime < kFirstSetTime) return "Never set (it reads " + DateTimeText(cpuTime) + ")";
    // Ordering the two times keeps every count positive, so the text gives the size of the gap but
    // not which clock is ahead.
    const std::int64_t from = std::min(cpuTime, synchTime), to = std::max(cpuTime, synchTime);
    // Whole calendar months first, then what is left in days, hours, minutes and seconds.
    int months = 0;
    {
        const std::time_t a = static_cast<std::time_t>(from), b = static_cast<std::time_t>(to);
        std::tm ta{}, tb{};
        gmtime_r(&a, &ta);
        gmtime_r(&b, &tb);
        // This first estimate ignores day and time, so it can be one month too high, and the loop
        // below takes that back. From 31 January 10:00 to 1 March 09:00 of a common year it is 2,
        // but two months on is 31 March, so 1 remains.
        months = (tb.tm_year - ta.tm_year) * 12 + (tb.tm_mon - ta.tm_mon);
        while (months > 0 && AddMonths(from, months) > to) --months;
    }
    // What is left after the whole months. In the example, 28 February 10:00 to 1 March 09:00
    // leaves 23 hours, and the text reads "01 Month 23 Hours ".
    std::int64_t rest = to - AddMonths(from, months);
    const std::int64_t counts[] = {months / 12,         months % 12,      rest / 86400,
                                   rest % 86400 / 3600, rest % 3600 / 60, rest % 60};
    const char* const names[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
    std::string text;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::int64_t n = counts[i];
        if (n == 0) continue;
        char b[64];
        // The singular is used for exactly 1. Zero counts were skipped above, so equal times give
        // an empty text.
        std::snprintf(b, sizeof b, n == 1 ? "%2.2lld %s " : "%2.2lld %ss ", static_cast<long long>(n),
                      names[i]);
        text += b;
    }
    return text;
}

std::string EscapeAmpersand(std::string text) {
    if (auto at = text.find('&'); at != std::string::npos) text.insert(at, "&");
    return text;
}

// --- the date/time program ---

DateTimeProgram::DateTimeProgram(rpc::EventLoop& loop, rpc::Millis limit)
    : loop_(loop), limit_(limit), poll_(loop, rpc::Millis(250), [this] { Poll(); }) {}

// Collects the program if it has already ended, without blocking. One that is still running is not
// waited for or stopped.
DateTimeProgram::~DateTimeProgram() {
    poll_.Stop();
    if (pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
}

// Starts the program and returns without waiting, and Poll later calls `ended`. On failure `ended`
// is not kept or called, so the caller has to continue by itself.
bool DateTimeProgram::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            std::function<void()> ended) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of `args`, so that list has to be complete before the pointers
    // are taken and must not change until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so a bare name is looked up in the current directory. The
    // arguments go over as separate strings and no shell interprets them.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    pid_ = pid;
    started_ = loop_.Now();
    ended_ = std::move(ended);
    poll_.Start();
    return true;
}

void DateTimeProgram::Poll() {
    int status = 0;
    // WNOHANG makes this a quick look that does not hold up the event loop. It returns the pid
    // once the program has ended, and 0 while it runs.
    const bool gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
    const bool tooLong = loop_.Now() - started_ >= limit_;
    if (!gone && !tooLong) return;
    // A program that outlives the bound is left to the user; the form stops waiting for it.
    if (!gone) log::Warning("The date and time program still runs; the form goes on without it");
    poll_.Stop();
    pid_ = 0;
    // The handler is taken out and the state cleared before the call, so Running() is already
    // false inside it and the handler can start another program without its new callback being
    // wiped.
    auto ended = std::move(ended_);
    ended_ = nullptr;
    if (ended) ended();
}

// --- the zone chooser ---

TfmSelectTimeZoneLogic::TfmSelectTimeZoneLogic(std::vector<core::TimeZoneEntry> zones,
                                               std::string projectZoneName, double referenceBias)
    : zones_(std::move(zones)), projectZone_(std::move(projectZoneName)), referenceBias_(referenceBias) {
    Fill(1);
}

std::string TfmSelectTimeZoneLogic::StandardName(std::size_t i) const {
    const std::string& d = zones_[i].displayName;
    // Drops the first twelve characters of the display name. A name no longer than that would
    // leave nothing, so the zone's id stands in.
    return d.size() > 12 ? d.substr(12) : zones_[i].id;
}

void TfmSelectTimeZoneLogic::Fill(int mode) {
    // The name is remembered because `index_` is looked up again in mode 1. Before anything is
    // selected, the project's zone is searched for instead.
    const std::string remembered = index_ >= 0 && index_ < static_cast<int>(zones_.size())
                                       ? StandardName(static_cast<std::size_t>(index_))
                                       : projectZone_;
    items_.clear();
    int found = -1;
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        if (mode == 0) {
            items_.push_back(zones_[i].displayName);
            continue;
        }
        // The zone's offset east of UTC against the reference, signed in both parts.
        const long diff = std::lround(referenceBias_ + zones_[i].biasMinutes);
        std::string prefix = "(PC)";
        if (diff != 0) {
            char b[32];
            // A negative difference brings its own minus sign, so just the positive one needs a
            // "+" in the prefix: 330 gives "(PC+05:30)" and -300 gives "(PC-05:00)".
            std::snprintf(b, sizeof b, "%2.2ld:%2.2ld)", diff / 60, diff % 60);
            prefix = std::string(diff > 0 ? "(PC+" : "(PC") + b;
        }
        items_.push_back(prefix + StandardName(i));
        if (found < 0 && (StandardName(i) == remembered || zones_[i].id == remembered))
            found = static_cast<int>(i);
    }
    // Mode 0 does not search, so it keeps the present selection. In mode 1 a name that is not in
    // the list leaves -1, nothing selected.
    if (mode == 1) index_ = found;
    mode_ = mode;
    if (index_ >= 0) Select(index_);
}

void TfmSelectTimeZoneLogic::SetMode(int mode) {
    if (mode != mode_) Fill(mode);
}

void TfmSelectTimeZoneLogic::Select(int index) {
    // An index outside the list is ignored and the earlier selection stays, with its Difference
    // and ZoneName.
    if (index < 0 || index >= static_cast<int>(zones_.size())) return;
    index_ = index;
    Difference = referenceBias_ + zones_[static_cast<std::size_t>(index)].biasMinutes;
    ZoneName = StandardName(static_cast<std::size_t>(index));
}

// --- the clock form ---

TfmTimeDateSyncLogic::TfmTimeDateSyncLogic(TfmCFStatLogic& session, std::filesystem::path zoneInfoRoot)
    : session_(session),
      zoneRoot_(std::move(zoneInfoRoot)),
      timer_(session.Loop(), rpc::Millis(1000), [this] { Timer1Timer(); }),
      program_(session.Loop()) {
    PcTime = session_.LocalNow();
    // The time asked again after the PC clock changed only updates the CPU time; it asks nothing.
    if (session_.Link()) session_.Link()->IsCpu = false;
    // Has to come before ShowTimes and the out-of-synch text, which both use the BiasDifference it
    // computes.
    ReadPcZone();
    const std::string cpuZone = core::ProjectDataExists() ? core::ProjectData().TimeZoneName : "";
    CpuZoneLabel = EscapeAmpersand(cpuZone);
    ShowTimes();
    OutOfSynchLabel =
        OutOfSynchText(session_.CpuTime, PcTime + static_cast<std::int64_t>(BiasDifference * 60));
    timer_.Start();
}

TfmTimeDateSyncLogic::~TfmTimeDateSyncLogic() { timer_.Stop(); }

void TfmTimeDateSyncLogic::ReadPcZone() {
    const int pcBias = session_.CurrentPcBias();
    std::string name = core::LocalTimeZoneId(zoneRoot_);
    core::GetTimeZoneDisplayName(name, false, name, zoneRoot_);
    PcZoneLabel = EscapeAmpersand(name);
    const double cpuBias = core::ProjectDataExists() ? core::ProjectData().TimeZoneBias : 0;
    BiasDifference = cpuBias - pcBias;
    BiasLabel = BiasText(BiasDifference);
}

void TfmTimeDateSyncLogic::ShowTimes() {
    PcTimeText = DateTimeText(PcTime);
    CpuTimeText = DateTimeText(session_.CpuTime);
    SynchTimeText = DateTimeText(PcTime + static_cast<std::int64_t>(BiasDifference * 60));
    Changed();
}

void TfmTimeDateSyncLogic::Timer1Timer() {
    PcTime = session_.LocalNow();
    // The CPU is not asked every second. Its last known time is counted on by one per tick, while
    // the PC's time is read afresh.
    ++session_.CpuTime;
    ShowTimes();
    // Until the PC clock has been changed, the label keeps the difference found when the form
    // opened.
    if (Adjusted)
        OutOfSynchLabel =
            OutOfSynchText(session_.CpuTime, PcTime + static_cast<std::int64_t>(BiasDifference * 60));
    if (++ticks_ >= 30) {
        ticks_ = 0;
        if (auto* link = session_.Link(); link && !link->AliveRequest.empty())
            link->SendText(link->AliveRequest);
    }
    Changed();
}

void TfmTimeDateSyncLogic::Synchronize() {
    // The session's CPU time becomes the time to be set before the request is made. The reply to
    // S_TimeSetting then moves TimeSyncReply to its disconnect phase.
    session_.CpuTime = PcTime + static_cast<std::int64_t>(std::lround(BiasDifference * 60));
    session_.SendRequestOf(S_TimeSetting);
    timer_.Stop();
}

void TfmTimeDateSyncLogic::Close() { timer_.Stop(); }

void TfmTimeDateSyncLogic::AdjustDateTime(std::function<void()> done) {
    // The common ending of all paths: no program configured, one that failed to start, and one
    // that ended or outlasted its limit. Each path runs it once.
    auto rest = [this, done = std::move(done)] {
        AppletRunning = false;
        ReadPcZone();
        // The zone may have changed along with the clock, and TimeSyncReply compares with this
        // bias, so it is renewed before the CPU's time is asked for again.
        session_.PcBias = session_.CurrentPcBias();
        session_.SendRequestOf(S_TimeRequest);
        Adjusted = true;
        Changed();
        if (done) done();
    };
    core::TPreference preferences;
    const std::string program = preferences.GetPreference("DateTimeProgram");
    if (program.empty()) {
        ui::Prompt().MessageDlg(
            "The PC's time and date are set outside this program, with the system's own settings.\r\n"
            "The Q-CPU's time is read again now.",
            ui::MsgKind::Information, ui::MsgButton::OK);
        rest();
        return;
    }
    std::vector<std::string> arguments;
    std::istringstream words(preferences.GetPreference("DateTimeArguments"));
    // Arguments are split at white space alone. Quotes have no special meaning, so an argument
    // cannot contain a blank.
    for (std::string w; words >> w;) arguments.push_back(w);
    AppletRunning = true;
    Changed();
    // `rest` is copied into the program object, so it is still usable here when the start fails.
    if (!program_.Start(program, arguments, rest)) {
        ui::Prompt().MessageDlg("The date and time program " + program + " could not be started.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        rest();
    }
}

TfmSelectTimeZoneLogic TfmTimeDateSyncLogic::MakeZoneForm() const {
    return TfmSelectTimeZoneLogic(core::ListTimeZones(zoneRoot_),
                                  core::ProjectDataExists() ? core::ProjectData().TimeZoneName : "");
}

void TfmTimeDateSyncLogic::ZoneChosen(const TfmSelectTimeZoneLogic& form) {
    BiasLabel = BiasText(form.Difference);
    CpuZoneLabel = EscapeAmpersand(form.ZoneName);
    Changed();
}

}  // namespace qor::comms
