// The conversion run: every build of panel databases walks one list of work items here. It counts the
// work beforehand, keeps one gauge per module family, an overall gauge and a summary grid, runs each
// item's builder in list order, asks whether to go on when a Corvel loop controller's expected devices
// do not match the uploaded ones, and stops at a Cancel or at the first builder that fails.
//
// The logic is the window's model: TfmConversionProgress (paneldb/forms) shows Display() and forwards
// its timers and its button; without a window the run still works (tests, the headless entry). Builders
// see the run only through IConversionProgress.
//
// An item whose builder is not part of the program yet is listed as not built: it is neither counted
// as converted nor lets the run end with "Conversion Complete".
//
// The run marks the work folder before it builds anything and takes off the mark what it built once it
// has ended (core/PanelBuildOutput.h): a run that stops leaves the databases it did not replace as they
// were, named in the mark, and downloads refuse until a run builds them.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "paneldb/run/ConversionProgress.h"
#include "paneldb/run/ItemBuilders.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

// What the run needs of its window.
class IConversionView {
  public:
    virtual ~IConversionView() = default;
    // Lets pending window events through (repaints, the Cancel click).
    virtual void ProcessMessages() = 0;
    // The display changed; show it.
    virtual void Refresh() = 0;
    virtual void CloseWindow() = 0;
};

enum class Gauge : int { Items, LoopControllers, Dialers, Cpu, Overall, Count };

struct TGauge {
    int max = 0;
    int position = 0;
    // Every step advanced, beyond the maximum too: the gauge shows at most its maximum, but a builder that
    // reports more steps than the run planned for it shows here.
    int reported = 0;
    bool finished = false;  // drawn black rather than blue: its family is done
};

// The summary grid's rows and columns.
enum class GridRow : int { Cpu = 1, LoopControllers, Dialers, AccessModules, CardReaders, KeypadDisplays };
inline constexpr int kGridRows = 7;
inline constexpr int kGridColumns = 3;

enum class StatusColour { Normal, Red, Blue };

struct TConversionDisplay {
    std::array<TGauge, static_cast<int>(Gauge::Count)> gauges{};
    // Total and converted per grid row (index GridRow; row 0 is the title row).
    std::array<int, kGridRows> total{};
    std::array<int, kGridRows> converted{};
    int itemConverted = 0, totalItems = 0;
    int corvelConverted = 0, totalCorvel = 0;
    int parlonConverted = 0, totalParlons = 0;
    int cpuConverted = 0, totalCpu = 0;
    bool mismatchShown = false;
    bool compilingVisible = false;
    std::string compilingDevice;
    std::string status = "Conversion in Progress";
    StatusColour statusColour = StatusColour::Normal;
    bool done = false;  // the button reads "Done" (closes) rather than "Cancel"
    bool flashing = false;
    bool flashState = false;
    // "Q-KEL in Cabinet 01 Slot 03: ..." for every item that was not built, in list order.
    std::vector<std::string> notBuilt;

    // A family's panel is hidden when the run counted nothing for it.
    std::array<bool, static_cast<int>(Gauge::Count)> panelVisible{};

    const TGauge& Of(Gauge g) const { return gauges[static_cast<int>(g)]; }
    bool PanelVisible(Gauge g) const { return panelVisible[static_cast<int>(g)]; }
    // The grid's text: titles, row names and the numbers.
    std::string GridText(int row, int column) const;
};

// The window's texts.
inline constexpr const char* kCaption = "Q-Tav Database Conversion Progress";
inline constexpr const char* kConversionComplete = "Conversion Complete";
inline constexpr const char* kConversionIncomplete = "Conversion Incomplete: some items were not built";
inline constexpr const char* kProcessingCancellation = "Processing Cancellation ...";
inline constexpr const char* kConversionFailed = "Conversion Failed: DB Conversion was stopped";
inline constexpr const char* kPlavexError = "ERROR Converting Plavexs";
inline constexpr const char* kStoppedSuffix = "\r\n\r\nDB Conversion will be stopped";
// What the user is told once his Cancel has stopped a run before its end.
inline constexpr const char* kCancelledBuild =
    "The DB Conversion was cancelled before its end: the databases it did not build stay as they were, and "
    "its databases are not all of one build.\r\nA DB Conversion must run to its end before databases are "
    "downloaded or exported.";
inline constexpr const char* kMismatchLabel = "Actual vs Expected mismatches detected!";
// The preference that, when TRUE, builds Corvel controllers with mismatches without asking.
inline constexpr const char* kIgnoreMismatchPreference = "WarnAboutLoopMismatch";

class TConversionRun final : public IConversionProgress {
  public:
    // The run owns its copy of the items; the builders are the program's (or a test's) set.
    TConversionRun(std::vector<TNewDOVToConvert> items, const TBuilderSet& builders,
                   db::Session& session = db::Session::Default());
    TConversionRun(const TConversionRun&) = delete;
    TConversionRun& operator=(const TConversionRun&) = delete;

    // nullptr: no window.
    void SetView(IConversionView* view) { view_ = view; }
    // The edition whose model names the Corvel controllers carry in the window's texts.
    void SetEditionNumber(int editionNumber) { editionNumber_ = editionNumber; }

    // Clears the keypad displays' earlier conversion messages and every counter.
    void PrepareConversion();
    // When the window shows: the grid, the counting of the work and the gauges.
    void Show();
    // The kick-off: runs every item, then shows how the run ended.
    void KickOff();
    // The button: Cancel while the run goes on (the run stops at its next check), Done afterwards. The
    // window closes in both cases.
    void DoneClicked();
    // The flash timer: the picture alternates.
    void FlashTick();
    // PrepareConversion, Show and KickOff in one: a run without a window.
    void Execute();

    const TConversionDisplay& Display() const { return display_; }
    const std::vector<TNewDOVToConvert>& Items() const { return items_; }

    // IConversionProgress
    void Report(ConversionStep step) override;
    bool StepCpuProgress() override;
    bool StepItemProgress() override;
    bool Cancelled() const override { return cancelled_; }
    void Cancel() override { cancelled_ = true; }

  private:
    void InitProgressGrid();
    void CountItems();
    void CountItemSteps(TNewDOVToConvert& item);
    void SetupGauges();
    void RunConversion();
    // Marks the work folder as built until the run ends, naming its modules beside those an earlier run
    // left unfinished (`unfinished` receives them all); false, the user told and the run stopped, when the
    // mark cannot be written.
    bool MarkUnfinished(std::set<core::BuildPart>& unfinished);
    // What is left unfinished once the run has ended: its items that were `built` come off the mark, and so
    // do the modules the project no longer has.
    void MarkEnded(std::set<core::BuildPart> unfinished, const std::set<core::BuildPart>& built);
    // Why the item cannot be built (empty when it can).
    std::string MissingBuilders(const TNewDOVToConvert& item) const;
    void ConvertItem(TNewDOVToConvert& item);
    // What the box says of the error that stopped the run.
    std::string StoppedText(const std::exception& e) const;
    // A failed item's counts and gauge steps, back to where they stood before it.
    void TakeBackItem(const TConversionDisplay& before);
    void ConvertAccessModule(TNewDOVToConvert& item);
    int ConfirmLoopMismatch(TNewDOVToConvert& item, bool mismatch);
    void SkipLoopController(int steps);
    void ShowConverting(const std::string& what, const TNewDOVToConvert& item);
    std::string ItemName(const TNewDOVToConvert& item) const;
    void Advance(Gauge gauge, int by = 1);
    void ProcessMessages();
    void Refresh();
    // The project's market has the Corvel controllers' interlock table (one more step each).
    bool InterlockMarket() const;
    std::int32_t DovSeqNo(std::int32_t cabinet, std::int32_t slot);

    std::vector<TNewDOVToConvert> items_;
    const TBuilderSet& builders_;
    db::Session& session_;
    IConversionView* view_ = nullptr;
    int editionNumber_ = 0;
    TConversionDisplay display_;
    bool cancelled_ = false;
    bool cancelledByUser_ = false;  // the window's Cancel, not a failure (which says why it stopped)
    bool firstBuild_ = true;
    bool accessTablesRead_ = false;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> dovSeqNos_;
    std::map<std::int32_t, std::pair<int, int>> accessDevices_;  // per DOV_SEQ_NO: card readers, keypads

    // Run counters.
    int accessModules_ = 0, cardReaders_ = 0, keypadDisplays_ = 0, loopSteps_ = 0, dialerModules_ = 0,
        cpuSteps_ = 0, cabinets_ = 0;
    // Form counters.
    int dialersDone_ = 0, accessStarted_ = 0, loopStarted_ = 0, loopInList_ = 0;
};

}  // namespace qor::paneldb
