// What a builder may tell the conversion run while it works: that one file, table, module or section
// is done (the step codes 0 to 5), and, for builders that poll for cancellation, one more unit of work
// of the CPU images or of the access-control items. Builders are handed this interface by the run; a
// builder that also runs outside a run (a loop-controller converter started from the diagnostics) gets
// none and reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

namespace qor::paneldb {

// The step codes, numbered as the run's progress messages always were.
enum class ConversionStep : std::uint8_t {
    CardReaderFile = 0,     // a card-reader database file is written
    KeypadDisplayFile = 1,  // a keypad-display database file is written
    LoopTable = 2,          // a loop-controller table file is written
    DialerModule = 3,       // a dialer module's database is written
    CpuSection = 4,         // a step of a CPU image's sections
    CpuImage = 5,           // a cabinet's CPU image is complete
};

// Raised by a builder that has already told the user why it stops (or that was cancelled where going
// back is impossible); the run reports it as "Operation aborted" like any other failure.
class EConversionAborted : public std::runtime_error {
  public:
    EConversionAborted() : std::runtime_error("Operation aborted") {}
};

class IConversionProgress {
  public:
    virtual ~IConversionProgress() = default;
    // A step is done; once the run is cancelled it changes nothing any more.
    virtual void Report(ConversionStep step) = 0;
    // One more unit of the CPU images (the overall and CPU gauges) or of the access-control items (the
    // overall and item gauges). Both let the window's pending events through first, so a Cancel click
    // is seen, and answer whether the run is cancelled: true asks the builder to stop.
    virtual bool StepCpuProgress() = 0;
    virtual bool StepItemProgress() = 0;
    // The user cancelled, or a builder's failure stopped the run.
    virtual bool Cancelled() const = 0;
    // Stops the run as the Cancel button does: for a builder that cannot go on and has nothing to add
    // to what it has already told the user.
    virtual void Cancel() = 0;
};

// The steps the run plans for the work whose own count of steps depends on the data: the keypad displays'
// shared image, once per run, and the CPU images' user-interface common data.
inline constexpr int kKeypadImageSteps = 12;
inline constexpr int kUICommonDataSteps = 10;

// A builder's share of a gauge for work that reports its steps by how far it has come through its rows
// (a tenth of an image table at a time, however many rows it has): the run planned a fixed number of
// steps for it, so no more than those are passed on, and the ones the work did not report are reported
// when it is done. The gauge then ends where the run planned, whatever the data.
class TPlannedSteps {
  public:
    // `step` advances the gauge and answers whether the run is cancelled (StepCpuProgress or
    // StepItemProgress); `cancelled` only answers.
    TPlannedSteps(std::function<bool()> step, std::function<bool()> cancelled, int planned)
        : step_(std::move(step)), cancelled_(std::move(cancelled)), planned_(planned) {}
    // One step of the work; answers whether the run is cancelled.
    bool operator()() {
        if (done_ >= planned_) return cancelled_();
        ++done_;
        return step_();
    }
    // The planned steps the work has not reported.
    void Finish() {
        while (done_ < planned_ && !(*this)()) {
        }
    }

  private:
    std::function<bool()> step_, cancelled_;
    int planned_ = 0, done_ = 0;
};

}  // namespace qor::paneldb
