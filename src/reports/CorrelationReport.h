// The input/output correlation report: for the input objects the user picks, every output the compiled
// rules drive on each kind of input event. A preparation run reads the rule tables with the library's
// event and command tables and writes three scratch tables of TAV_TEMP (devices, responses, printed
// output lines); the report prints them as three levels. The picks are the objects' "Is Selected Flag".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Durability.h"
#include "platform/db/Session.h"
#include "reports/ReportFrame.h"

namespace qor::reports {

inline constexpr const char* kCorDevTable = "CorDev$$.DB";
inline constexpr const char* kCorResTable = "CorRes$$.DB";
inline constexpr const char* kCorDetTable = "CorDet$$.DB";
// Pieces of one printed output line are separated by four blanks.
inline constexpr std::string_view kOutputSeparator = "    ";
// The output lines' share of the report's width, in hundredths.
inline constexpr int kCorrelationOutputShare = 95;

// Measures a printed text in the report's output font (pixels).
class ITextMeasure {
  public:
    virtual ~ITextMeasure() = default;
    virtual int Width(std::string_view text) const = 0;
};

// Every character the same width: what tests and the text export measure with.
class FixedTextMeasure : public ITextMeasure {
  public:
    explicit FixedTextMeasure(int perCharacter) : perCharacter_(perCharacter) {}
    int Width(std::string_view text) const override { return static_cast<int>(text.size()) * perCharacter_; }

  private:
    int perCharacter_;
};

struct CorrelationChoices {
    bool trouble = false;
    bool active = true;
    bool other = false;
    bool commonOutputs = false;
};

// The condition the response-type boxes add to the preparation query: empty when all three are
// checked (or none, which the criteria form refuses before), else "AND (" + terms + ")".
std::string ResponseTypeCondition(const CorrelationChoices& choices);

// The three scratch tables for the life of one run: created (replacing leftovers of an earlier crash)
// on construction, deleted on destruction, however the run ends.
class CorrelationScratch {
  public:
    explicit CorrelationScratch(db::Session& session = db::Session::Default());
    ~CorrelationScratch();
    CorrelationScratch(const CorrelationScratch&) = delete;
    CorrelationScratch& operator=(const CorrelationScratch&) = delete;

    // Deletes the tables now (the destructor then does nothing more).
    void Drop() noexcept;
    // Whether any of the three tables is in TAV_TEMP.
    static bool AnyExists(db::Session& session = db::Session::Default());

  private:
    db::Session& session_;
    std::vector<std::unique_ptr<db::DurabilityScope>> unflushed_;
    bool dropped_ = false;
};

// What the progress window gives the run: whether Cancel was pressed, and where to show the percentage.
struct CorrelationProgress {
    std::function<bool()> cancelled{};
    std::function<void(int percent)> progress{};
};

enum class CorrelationEnd { Done, NoRules, Cancelled };

// Fills the scratch tables (which must exist and be empty) from the picked objects' rules. `bandWidth`
// is the width of the output band in the measure's units: a rule's outputs are split into lines that
// fit it. Raises db::EDatabaseError on a table failure.
CorrelationEnd PrepareCorrelation(const CorrelationChoices& choices, const ITextMeasure& measure,
                                  int bandWidth, const CorrelationProgress& run = {},
                                  db::Session& session = db::Session::Default());

// The rows of the three tables as the report prints them.
ReportDocument CorrelationReport(const ReportContext& context);

// --- the criteria form's lists and picks ---

struct ObjectKey {
    int cabinet = 0;
    int slot = 0;
    int device = 0;
    std::string flag;
    int dov = 0;
    bool operator==(const ObjectKey&) const = default;
};

// The grid's filter: the chosen cabinet, DOV (slot and function flag) and device type.
struct CorrelationFilter {
    enum class Types { All, AllAlarm, One, Nothing };
    std::optional<int> cabinet;
    std::optional<std::pair<int, std::string>> dov;
    Types types = Types::All;
    int tavIndex = 0;  // Types::One
};

struct CriteriaObject {
    ObjectKey key;
    bool picked = false;
    std::string cabinetLabel;
    std::string dovLabel;
    std::string deviceType;
    int tavIndex = 0;
    std::string address;  // "%2.2d%2.2d%4.4d" of cabinet, DOV address, device address
    std::string label;
};

struct Choice {
    std::string text;
    int number = 0;
    std::string flag;  // a DOV entry's function flag
};

// "All Cabinets" and the cabinet labels sorted; "All DOVs" and the DOV labels of the modules with input
// objects; "All Device Types", "All Alarm Types" and the device types of the objects there.
std::vector<Choice> CabinetChoices(db::Session& session = db::Session::Default());
std::vector<Choice> DovChoices(std::optional<int> cabinet, db::Session& session = db::Session::Default());
std::vector<Choice> DeviceTypeChoices(std::optional<int> cabinet,
                                      const std::optional<std::pair<int, std::string>>& dov,
                                      db::Session& session = db::Session::Default());

// The objects of the filter in the grid's order (cabinet, slot, function flag, device, DOV address).
std::vector<CriteriaObject> FilteredObjects(const CorrelationFilter& filter,
                                            db::Session& session = db::Session::Default());
// Every object of the filter gets the pick; one statement.
void SetAllPicks(const CorrelationFilter& filter, bool picked, db::Session& session = db::Session::Default());
void SetPick(const ObjectKey& key, bool picked, db::Session& session = db::Session::Default());
// The Shift range: the rows of the filter from the clicked one towards the anchor take `picked`, the
// anchor itself left as it is; nothing when the clicked row is the anchor.
void RangePick(const CorrelationFilter& filter, const ObjectKey& anchor, const ObjectKey& clicked,
               bool picked, db::Session& session = db::Session::Default());
bool AnyPicked(db::Session& session = db::Session::Default());

}  // namespace qor::reports
