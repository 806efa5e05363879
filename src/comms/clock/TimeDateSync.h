// The panel clock's form, without widgets: the PC's and the CPU's time and zone, the time that would be
// sent, how far the CPU is out of synch, the PC's own clock set by the system's date/time program, the
// choice of another CPU zone, and Synchronize, which sends the time through the session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/TimeZones.h"
#include "platform/rpc/EventLoop.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

class TfmCFStatLogic;

// "YYYY-MM-DD HH:MM:SS" of a local time in seconds since 1970.
std::string DateTimeText(std::int64_t localSeconds);
// "%2.2d:%2.2d (HH:MM)" of minutes, both parts signed ("-05:-30 (HH:MM)").
std::string BiasText(double minutes);
// How far the CPU's clock (`cpuTime`) is from the time that would be sent (`synchTime`), both local
// seconds since 1970, as "02 Minutes 05 Seconds " (each part followed by a blank; empty for none). Days,
// months and years are counted on the calendar from the earlier of the two, so a month is never twelve.
// A CPU clock that reads a time before 1980 was never set, and says so instead of a difference of decades.
std::string OutOfSynchText(std::int64_t cpuTime, std::int64_t synchTime);
// The first "&" doubled, so a label shows it.
std::string EscapeAmpersand(std::string text);

// The date/time program that sets the PC's clock: a program and its arguments from the preferences
// ("DateTimeProgram", "DateTimeArguments"), started without a shell; its end is awaited on the event loop
// for at most `limit`.
class DateTimeProgram {
  public:
    static constexpr rpc::Millis kLimit{10 * 60 * 1000};
    DateTimeProgram(rpc::EventLoop& loop, rpc::Millis limit = kLimit);
    ~DateTimeProgram();
    // Starts the program; false when it could not be started (nothing runs then).
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               std::function<void()> ended);
    bool Running() const { return pid_ > 0; }

  private:
    void Poll();
    rpc::EventLoop& loop_;
    rpc::Millis limit_;
    rpc::Millis started_{0};
    int pid_ = 0;
    rpc::Timer poll_;
    std::function<void()> ended_;
};

// "Select Q-CPU Time Zone".
class TfmSelectTimeZoneLogic final : public ui::IModalForm {
  public:
    TfmSelectTimeZoneLogic(std::vector<core::TimeZoneEntry> zones, std::string projectZoneName,
                           double referenceBias = 0);
    std::string FormName() const override { return "TfmSelectTimeZone"; }
    // 0 "From GMT", 1 "From PC Time".
    int Mode() const { return mode_; }
    void SetMode(int mode);
    const std::vector<std::string>& Items() const { return items_; }
    int ItemIndex() const { return index_; }
    void Select(int index);
    // Of the selected zone: the reference bias minus the zone's (minutes), and its name.
    double Difference = 0;
    std::string ZoneName;

  private:
    void Fill(int mode);
    std::string StandardName(std::size_t i) const;
    std::vector<core::TimeZoneEntry> zones_;
    std::string projectZone_;
    double referenceBias_;
    int mode_ = 1;
    int index_ = -1;
    std::vector<std::string> items_;
};

// "System Time/Date Synchronization".
class TfmTimeDateSyncLogic final : public ui::IModalForm {
  public:
    TfmTimeDateSyncLogic(TfmCFStatLogic& session,
                         std::filesystem::path zoneInfoRoot = core::kDefaultZoneInfoRoot);
    ~TfmTimeDateSyncLogic() override;
    std::string FormName() const override { return "TfmTimeDateSync"; }

    // Every second: the clocks move on, and every 30th second an alive frame keeps the CPU connected.
    void Timer1Timer();
    // Synchronize: the time to send is the PC's shifted by the zones' difference; the form then closes OK.
    void Synchronize();
    // "Change PC Time and Date": the date/time program of the preferences runs (or the user is told the PC
    // clock is set outside this program), then the PC's zone is read again and the CPU's time asked anew.
    // `done` runs when that is over.
    void AdjustDateTime(std::function<void()> done = {});
    // "Change Q-CPU Time Zone": the labels of the zone chosen in the zone form.
    TfmSelectTimeZoneLogic MakeZoneForm() const;
    void ZoneChosen(const TfmSelectTimeZoneLogic& form);
    void Close();

    std::int64_t PcTime = 0;
    double BiasDifference = 0;
    bool Adjusted = false;       // "Change PC Time and Date" was used
    bool AppletRunning = false;  // the form is disabled meanwhile
    std::string PcTimeText, CpuTimeText, SynchTimeText, BiasLabel, OutOfSynchLabel, PcZoneLabel, CpuZoneLabel;
    std::function<void()> onChanged;

  private:
    void ReadPcZone();
    void ShowTimes();
    void Changed() {
        if (onChanged) onChanged();
    }

    TfmCFStatLogic& session_;
    std::filesystem::path zoneRoot_;
    int ticks_ = 0;
    rpc::Timer timer_;
    DateTimeProgram program_;
};

}  // namespace qor::comms
