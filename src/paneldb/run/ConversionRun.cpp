// The conversion run: counting, gauges, dispatch to the builders, the mismatch question and Cancel.
#include "paneldb/run/ConversionRun.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "core/DamagedTableText.h"
#include "core/ModuleTypes.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FsError.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::paneldb {

namespace {

// Takes a list of work items through one conversion: PrepareConversion clears the counters, Show
// counts the planned steps and sets the gauges from them, and KickOff builds item after item and
// sets the final status. Builders receive the run as their progress interface, so their reports
// move the gauges that Show set up. The cancelled flag is shared by the Done button, failures and
// polling builders, and ends the loop between items. A mark in the work folder names the
// unfinished parts before the first build starts and is brought up to date after the last.
constexpr const char* kPlavexEventType = "Plavex dB Conversion";
constexpr int kCpuStepsPerCabinet = 18;
constexpr int kCardReaderType1 = 4, kCardReaderType2 = 5, kKeypadDisplayType = 6;
constexpr const char* kUnmarkedBuild = "The DB Conversion cannot mark the work folder as being built: ";
constexpr const char* kUnwrittenDatabases = "The databases cannot be written in the work folder: ";

int Row(GridRow row) { return static_cast<int>(row); }

// Tells disk failures from the others, because StoppedText words them for the user in terms of the
// work folder.
bool IsFileFailure(const std::exception& e) {
    return dynamic_cast<const fs::FsError*>(&e) || dynamic_cast<const std::filesystem::filesystem_error*>(&e);
}

// "Q-KEL in Cabinet 01 Slot 08".
std::string InCabinetSlot(const std::string& what, const TNewDOVToConvert& item) {
    char text[160];
    // Numbers are padded to two digits, so cabinet 1 slot 8 reads "Cabinet 01 Slot 08". A text too
    // long for the buffer is cut off, not written past its end.
    std::snprintf(text, sizeof text, "%s in Cabinet %2.2d Slot %2.2d", what.c_str(),
                  static_cast<int>(item.Cabinet), static_cast<int>(item.Slot));
    return text;
}

}  // namespace

// Row 0 holds the titles and column 0 the names; other cells are numbers. The order of kNames must
// follow GridRow, because the same row number indexes the totals and the converted counts. A cell
// outside the grid gives an empty text.
std::string TConversionDisplay::GridText(int row, int column) const {
    static constexpr const char* kTitles[kGridColumns] = {"Item Type", "Total", "Converted"};
    static constexpr const char* kNames[kGridRows] = {
        "", "Q-CPU", "Loop Controller(s)", "Q-PARLON(P)", "Q-KEL", "Vyro", "Plavex"};
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) return {};
    if (row == 0) return kTitles[column];
    if (column == 0) return kNames[row];
    return std::to_string(column == 1 ? total[row] : converted[row]);
}

TConversionRun::TConversionRun(std::vector<TNewDOVToConvert> items, const TBuilderSet& builders,
                               db::Session& session)
    : items_(std::move(items)), builders_(builders), session_(session) {
    if (core::ProjectDataExists()) editionNumber_ = core::ProjectData().EditionNumber;
}

// False when no project is open. The planned steps of a loop controller depend on this answer,
// both when they are counted and when a skipped controller's steps are taken off again.
bool TConversionRun::InterlockMarket() const {
    return core::ProjectDataExists() && core::ProjectData().IsMarket12or13();
}

void TConversionRun::ProcessMessages() {
    if (view_) view_->ProcessMessages();
}

void TConversionRun::Refresh() {
    if (view_) view_->Refresh();
}

// The raw count goes on growing while the position stays between 0 and the maximum, so a builder
// that reports more than was planned cannot push the gauge past its end. With a maximum of 3 and
// the position at 3, one more step leaves the position at 3. A gauge without steps stays at 0.
void TConversionRun::Advance(Gauge gauge, int by) {
    TGauge& g = display_.gauges[static_cast<int>(gauge)];
    g.reported += by;
    g.position = std::clamp(g.position + by, 0, std::max(g.max, 0));
}

// ------------------------------------------------------------------------------------------ preparing

void TConversionRun::PrepareConversion() {
    // The event rows of this type are deleted before the run, so that none from an earlier run
    // remain among them. A work folder without the table has nothing to delete.
    if (db::Table("TAV_WORK", "COEVENT.DB", session_).Exists()) {
        db::Query q("TAV_WORK", "DELETE FROM \"COEVENT.DB\" WHERE \"Type\" = ?1", session_);
        q.SetParam(1, kPlavexEventType);
        q.ExecSQL();
    }
    dialersDone_ = accessStarted_ = loopStarted_ = loopInList_ = 0;
    accessModules_ = cardReaders_ = keypadDisplays_ = loopSteps_ = dialerModules_ = cpuSteps_ = cabinets_ = 0;
    // Handed to the access-module builders with each call; it stays true until a keypad-display
    // build has succeeded.
    firstBuild_ = true;
    accessTablesRead_ = false;
}

void TConversionRun::InitProgressGrid() {
    display_.total.fill(0);
    display_.converted.fill(0);
}

// The first call reads both access tables and keeps them in memory, later calls only look up.
// Besides answering the sequence number it fills accessDevices_, on which the counting of readers
// and keypads relies. A cabinet and slot without a row give 0.
std::int32_t TConversionRun::DovSeqNo(std::int32_t cabinet, std::int32_t slot) {
    if (!accessTablesRead_) {
        accessTablesRead_ = true;
        db::Table modules("TAV_WORK", "KEL_3.DB", session_);
        if (modules.OpenReadOnlyIfExists()) {
            for (modules.First(); !modules.Eof(); modules.Next())
                dovSeqNos_[{static_cast<std::int32_t>(modules.FieldByName("CABINET_NO").AsInteger()),
                            static_cast<std::int32_t>(modules.FieldByName("SLOT_NO").AsInteger())}] =
                    static_cast<std::int32_t>(modules.FieldByName("DOV_SEQ_NO").AsInteger());
        }
        if (db::Table("TAV_WORK", "KEL_DEVICE.DB", session_).Exists()) {
            // One row comes back per module and device type. Types 4 and 5 both count as readers,
            // so a module with three devices of type 4 and two of type 5 gives two rows that add
            // up to 5 readers.
            db::Query q("TAV_WORK",
                        "SELECT \"DOV_SEQ_NO\", \"DEV_TYPE_CD\", COUNT(*) FROM \"KEL_DEVICE.DB\" "
                        "WHERE \"DEV_TYPE_CD\" <> 0 GROUP BY \"DOV_SEQ_NO\", \"DEV_TYPE_CD\"",
                        session_);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                auto& [readers, keypads] = accessDevices_[static_cast<std::int32_t>(q.Fields(0).AsInteger())];
                const auto type = q.Fields(1).AsInteger();
                const int n = static_cast<int>(q.Fields(2).AsInteger());
                if (type == kCardReaderType1 || type == kCardReaderType2) readers += n;
                if (type == kKeypadDisplayType) keypads += n;
            }
        }
    }
    auto it = dovSeqNos_.find({cabinet, slot});
    return it == dovSeqNos_.end() ? 0 : it->second;
}

// Adds the planned steps of one item to the run's counters, from which SetupGauges takes the
// maxima. For the CPU images it also writes the cabinet figures into the item.
void TConversionRun::CountItemSteps(TNewDOVToConvert& item) {
    switch (item.Kind) {
        case kind::kAccessModule: {
            // DovSeqNo is evaluated before the search begins, so even on the first call
            // accessDevices_ is already filled when it is searched.
            auto it = accessDevices_.find(DovSeqNo(item.Cabinet, item.Slot));
            if (it != accessDevices_.end()) {
                cardReaders_ += it->second.first;
                keypadDisplays_ += it->second.second;
            }
            break;
        }
        case kind::kCpuImages: {
            item.CabinetCount = CabinetCount(session_);
            cabinets_ = item.CabinetCount;
            item.NewLayoutCabinets = 0;
            for (int n = 1; n <= item.CabinetCount; ++n) {
                // Each cabinet above the last old layout version adds a step of its own, and a
                // single such cabinet is enough to require the user-interface common data.
                if (QuietCpuDbVersion(n) > kLastOldLayoutVersion) {
                    ++item.NewLayoutCabinets;
                    item.NeedsUIConfig = true;
                }
            }
            // For two cabinets, one of them on the new layout, this is 18 * 2 + 1 + 10 = 47 steps.
            // The common data is planned once however many cabinets need it.
            cpuSteps_ += kCpuStepsPerCabinet * item.CabinetCount + item.NewLayoutCabinets +
                         (item.NeedsUIConfig ? kUICommonDataSteps : 0);
            break;
        }
        case kind::kVunLoop:
            loopSteps_ += kVunLoopSteps;
            break;
        default:
            if (IsLoopControllerKind(item.Kind))
                loopSteps_ += PlannedLoopSteps(item.Level, InterlockMarket());
            break;
    }
}

// Starts from zero, so the steps are not added up twice when the counting is repeated. Messages
// are let through for each item because the counting may read tables.
void TConversionRun::CountItems() {
    accessModules_ = cardReaders_ = keypadDisplays_ = loopSteps_ = dialerModules_ = cpuSteps_ = 0;
    loopInList_ = 0;
    for (auto& item : items_) {
        ProcessMessages();
        if (item.Kind == kind::kAccessModule) {
            CountItemSteps(item);
            // The module itself is one step, besides the steps of its readers and keypads.
            ++accessModules_;
        } else if (item.Kind == kind::kDialer) {
            ++dialerModules_;
        } else if (item.Kind == kind::kCpuImages) {
            CountItemSteps(item);
        } else if (IsLoopControllerKind(item.Kind)) {
            ++loopInList_;
            CountItemSteps(item);
        }
    }
}

void TConversionRun::SetupGauges() {
    auto& d = display_;
    d.total[Row(GridRow::AccessModules)] = accessModules_;
    // The shared keypad image is planned once per run and only if there is a keypad display at
    // all. One module with 5 readers and 2 keypads gives 5 + 2 + 1 + 12 = 20 steps; without the
    // keypads it would be 6.
    const int items =
        cardReaders_ + keypadDisplays_ + accessModules_ + (keypadDisplays_ > 0 ? kKeypadImageSteps : 0);
    d.gauges[static_cast<int>(Gauge::Items)] = {items, 0, 0, false};
    d.totalItems = items;
    d.total[Row(GridRow::CardReaders)] = cardReaders_;
    d.total[Row(GridRow::KeypadDisplays)] = keypadDisplays_;
    d.gauges[static_cast<int>(Gauge::LoopControllers)] = {loopSteps_, 0, 0, false};
    d.total[Row(GridRow::LoopControllers)] = loopInList_;
    d.totalCorvel = loopInList_;
    d.gauges[static_cast<int>(Gauge::Dialers)] = {dialerModules_, 0, 0, false};
    d.total[Row(GridRow::Dialers)] = dialerModules_;
    d.totalParlons = dialerModules_;
    d.gauges[static_cast<int>(Gauge::Cpu)] = {cpuSteps_, 0, 0, false};
    d.total[Row(GridRow::Cpu)] = cabinets_;
    d.totalCpu = cabinets_;
    // The overall maximum is the sum of the four others. Whatever advances or shrinks one of them
    // must do the same to this one, or the overall gauge no longer ends together with them.
    d.gauges[static_cast<int>(Gauge::Overall)] = {items + loopSteps_ + dialerModules_ + cpuSteps_, 0, 0,
                                                  false};
    d.panelVisible = {items > 0, loopSteps_ > 0, dialerModules_ > 0, cabinets_ > 0, true};
}

// Must follow PrepareConversion, which resets the cabinet count that CountItems leaves alone, and
// precede KickOff, because it clears the cancelled flag and sets the gauge maxima.
void TConversionRun::Show() {
    display_.flashing = true;
    display_.flashState = true;
    cancelled_ = false;
    cancelledByUser_ = false;
    InitProgressGrid();
    CountItems();
    SetupGauges();
    Refresh();
}

// Does nothing once flashing has been switched off by the end of the run or by a failure.
void TConversionRun::FlashTick() {
    if (!display_.flashing) return;
    display_.flashState = !display_.flashState;
    Refresh();
}

// ------------------------------------------------------------------------------------------ running

void TConversionRun::Execute() {
    PrepareConversion();
    Show();
    KickOff();
}

// A run that was cancelled or failed keeps the status it was given at that moment. A run that went
// through but had to leave out items ends in red as incomplete.
void TConversionRun::KickOff() {
    RunConversion();
    if (!cancelled_) {
        display_.done = true;
        display_.statusColour = display_.notBuilt.empty() ? StatusColour::Blue : StatusColour::Red;
        display_.status = display_.notBuilt.empty() ? kConversionComplete : kConversionIncomplete;
        display_.flashing = false;
    }
    Refresh();
}

// Works as Cancel while the run is not done; afterwards it just closes the window.
void TConversionRun::DoneClicked() {
    if (!display_.done) {
        cancelledByUser_ = !cancelled_;
        // This only raises the flag. The loop sees it before the next item, and a builder learns
        // of it when it polls, so the work under way may go on for a while.
        cancelled_ = true;
        display_.status = kProcessingCancellation;
        display_.statusColour = StatusColour::Red;
        Refresh();
    }
    if (view_) view_->CloseWindow();
}

std::string TConversionRun::ItemName(const TNewDOVToConvert& item) const {
    switch (item.Kind) {
        case kind::kAccessModule:
            return "Q-KEL";
        case kind::kDialer:
            return "Q-PARLON(P)";
        case kind::kSingleLoopCorvel:
        case kind::kTwoLoopCorvel:
        case kind::kNewerTwoLoopCorvel: {
            // The pair of model names depends on the edition number, which the caller may have
            // replaced after construction.
            const auto names = core::moduletype::CorvelModels(editionNumber_);
            return std::string(names.first) + "(1)/" + std::string(names.second) + "(1)";
        }
        case kind::kAnalogAddressable:
        case kind::kAnalogAddressable1:
            return "Q-TOLK(1)";
        case kind::kVunLoop:
            return "Q-VUNS/Q-VUND";
        case kind::kCpuImages:
            return "Q-CPUs";
        default:
            return {};
    }
}

// Collects the reasons why an item cannot be built, joined by "; ". An empty answer means that
// nothing is missing, but it is also given for a kind without a role, so the caller has to check
// the role separately.
std::string TConversionRun::MissingBuilders(const TNewDOVToConvert& item) const {
    std::vector<BuilderRole> roles;
    BuilderRole role{};
    if (!RoleOfKind(item.Kind, role)) return {};
    roles.push_back(role);
    if (item.Kind == kind::kAccessModule) {
        // These two conditions must stay the same as in ConvertAccessModule, which uses the
        // builders it looks up without testing them for null.
        if (cardReaders_ > 0) roles.push_back(BuilderRole::CardReaders);
        if (keypadDisplays_ > 0) roles.push_back(BuilderRole::KeypadDisplays);
    }
    std::string missing;
    for (BuilderRole r : roles) {
        const IItemBuilder* builder = builders_.Find(r);
        std::string why;
        if (!builder)
            why = "the builder of " + std::string(RoleName(r)) + " is not part of this program yet";
        else
            why = builder->Incomplete();
        if (why.empty()) continue;
        missing += (missing.empty() ? "" : "; ") + why;
    }
    return missing;
}

void TConversionRun::ShowConverting(const std::string& what, const TNewDOVToConvert& item) {
    display_.compilingDevice = "Converting : " + InCabinetSlot(what, item);
    Refresh();
}

// Writes the mark before anything is built and hands back the parts it names. False means that the
// mark could not be written and nothing may be built.
bool TConversionRun::MarkUnfinished(std::set<core::BuildPart>& unfinished) {
    std::set<core::BuildPart> planned;
    for (const auto& item : items_) {
        BuilderRole role{};
        if (RoleOfKind(item.Kind, role)) planned.insert(PartOf(item));
    }
    // Without a part to build no mark is written, and the empty set later makes RunConversion
    // leave out MarkEnded too.
    if (planned.empty()) return true;
    const std::filesystem::path work = session_.ResolveDirectory("TAV_WORK");
    unfinished = core::UnfinishedBuildParts(work);
    // Parts still unfinished from earlier runs are kept. If A was left over and this run builds B,
    // the mark names A and B, and after a successful build of B it still names A.
    unfinished.insert(planned.begin(), planned.end());
    try {
        core::MarkBuildUnfinished(work, unfinished);
        return true;
    } catch (const std::exception& e) {
        // Without the mark a build that stopped half way would leave its databases beside those of the
        // last one unnoticed: nothing is built.
        log::Error(std::string("The mark of the DB Conversion under way cannot be written: ") + e.what());
        // Keeps KickOff from replacing the failure status with a completed one.
        cancelled_ = true;
        display_.status = kConversionFailed;
        display_.statusColour = StatusColour::Red;
        display_.flashing = false;
        Refresh();
        ui::Prompt().MessageDlg(std::string(kUnmarkedBuild) + fs::FailureReason(e) + "." + kStoppedSuffix,
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
}

// Works on its own copy of the set: parts built in this run are removed first, then those the
// project no longer contains, and the rest is written back as the new mark.
void TConversionRun::MarkEnded(std::set<core::BuildPart> unfinished, const std::set<core::BuildPart>& built) {
    for (const core::BuildPart& part : built) unfinished.erase(part);
    // What a stopped build left for a module the project no longer has can never be built again.
    if (!unfinished.empty()) {
        const std::set<core::BuildPart> present = ProjectBuildParts(session_);
        std::erase_if(unfinished, [&present](const core::BuildPart& part) { return !present.count(part); });
    }
    try {
        core::MarkBuildUnfinished(session_.ResolveDirectory("TAV_WORK"), unfinished);
    } catch (const std::exception& e) {
        // The mark written at the start names all of this run's modules besides: downloads refuse until
        // the next build, which is the safe side.
        log::Warning(std::string("The mark of the DB Conversion could not be brought up to date: ") +
                     e.what());
    }
}

// Marks the parts, builds the items in list order, then updates the mark. A missing builder leaves
// out just its own item, whereas an exception stops the run.
void TConversionRun::RunConversion() {
    std::set<core::BuildPart> unfinished;
    if (!MarkUnfinished(unfinished)) {
        if (view_) view_->CloseWindow();
        return;
    }
    std::set<core::BuildPart> built;
    // The preference is the starting value. It is copied into each item and read back after it, so
    // an answer of All for one controller also holds for the items after it.
    bool ignore = core::TPreference(session_).GetBoolPreference(kIgnoreMismatchPreference);
    for (auto& item : items_) {
        item.IgnoreMismatch = ignore;
        const std::string missing = MissingBuilders(item);
        BuilderRole role{};
        const bool known = RoleOfKind(item.Kind, role);
        const bool buildable = known && missing.empty();
        // The started counts go up before the build, because a loop table's report shows the
        // number of controllers started as the number converted.
        if (buildable) {
            if (item.Kind == kind::kAccessModule) ++accessStarted_;
            if (IsLoopControllerKind(item.Kind)) ++loopStarted_;
        }
        // Pending events are handled just before the flag is tested, so a click on Cancel made
        // during the previous item still prevents this one.
        ProcessMessages();
        // The images of the last whole build stay where they are: the mark keeps them from passing for
        // this run's.
        if (cancelled_) break;
        if (!known) continue;
        if (!buildable) {
            const std::string where =
                item.Kind == kind::kCpuImages ? ItemName(item) : InCabinetSlot(ItemName(item), item);
            display_.notBuilt.push_back(where + ": " + missing);
            log::Warning("Not built: " + display_.notBuilt.back());
            Refresh();
            continue;
        }
        bool ok = true;
        // A full copy of the display from before the item, needed to take back what the item
        // reports if it fails.
        const TConversionDisplay before = display_;
        try {
            ConvertItem(item);
        } catch (const std::exception& e) {
            ok = false;
            // The test at the top of the next pass ends the loop, while the update of the mark
            // after the loop still takes place.
            cancelled_ = true;
            // What the item reported before it failed was not put in place: the table and the gauges
            // show what the run really made, before the user reads why it stopped.
            TakeBackItem(before);
            log::Error(std::string("Database conversion stopped: ") + e.what());
            // The run is over: its status no longer says it is in progress (a builder may have said why).
            if (display_.status != kPlavexError) display_.status = kConversionFailed;
            display_.statusColour = StatusColour::Red;
            display_.flashing = false;
            Refresh();
            ui::Prompt().MessageDlg(StoppedText(e) + kStoppedSuffix, ui::MsgKind::Error, ui::MsgButton::OK);
        }
        ignore = item.IgnoreMismatch;
        // A failed item is neither counted as converted nor finishes its family's gauge.
        if (ok) {
            // An item the Cancel stopped part way returned without having replaced its databases.
            if (!cancelled_) built.insert(PartOf(item));
            switch (item.Kind) {
                case kind::kAccessModule:
                    // No step code stands for the access module itself, so its one planned step is
                    // taken here. The other kinds advance their gauges through their builders'
                    // reports.
                    Advance(Gauge::Overall);
                    Advance(Gauge::Items);
                    ++display_.itemConverted;
                    ++display_.converted[Row(GridRow::AccessModules)];
                    // The gauge is finished with the last module: out of a total of 3, when the
                    // third one started has been built.
                    if (display_.total[Row(GridRow::AccessModules)] == accessStarted_)
                        display_.gauges[static_cast<int>(Gauge::Items)].finished = true;
                    break;
                case kind::kDialer:
                    ++dialersDone_;
                    if (dialersDone_ == display_.total[Row(GridRow::Dialers)])
                        display_.gauges[static_cast<int>(Gauge::Dialers)].finished = true;
                    break;
                case kind::kCpuImages:
                    display_.gauges[static_cast<int>(Gauge::Cpu)].finished = true;
                    break;
                default:
                    if (loopInList_ == loopStarted_)
                        display_.gauges[static_cast<int>(Gauge::LoopControllers)].finished = true;
                    break;
            }
        }
        Refresh();
    }
    // What the Cancel left unbuilt is said before the window goes, as a download refuses it later.
    const bool leftUnbuilt =
        cancelledByUser_ && std::any_of(unfinished.begin(), unfinished.end(),
                                        [&built](const core::BuildPart& part) { return !built.count(part); });
    // The set is moved away here, so the question whether the Cancel left something unbuilt must
    // be answered before this.
    if (!unfinished.empty()) MarkEnded(std::move(unfinished), built);
    if (leftUnbuilt) ui::Prompt().MessageDlg(kCancelledBuild, ui::MsgKind::Warning, ui::MsgButton::OK);
    if (cancelled_ && view_) view_->CloseWindow();
}

std::string TConversionRun::StoppedText(const std::exception& e) const {
    // A file the disk refused (full, or not to be replaced) is told in the words of the work folder the
    // user knows; the log keeps the path and the system's words.
    if (IsFileFailure(e)) return std::string(kUnwrittenDatabases) + fs::FailureReason(e) + ".";
    return core::ErrorText(e, "Database conversion", session_);
}

// Positions and converted counts go back, while the maxima, the status and the mismatch display
// keep their present values. The restored position is held to the present maximum in case that was
// lowered in the meantime.
void TConversionRun::TakeBackItem(const TConversionDisplay& before) {
    for (std::size_t g = 0; g < display_.gauges.size(); ++g)
        display_.gauges[g].position =
            std::min(before.gauges[g].position, std::max(display_.gauges[g].max, 0));
    display_.converted = before.converted;
    display_.itemConverted = before.itemConverted;
    display_.corvelConverted = before.corvelConverted;
    display_.parlonConverted = before.parlonConverted;
    display_.cpuConverted = before.cpuConverted;
}

// One call object serves the builders in turn: the controller first, then the readers, then the
// keypad displays. An exception from one of them leaves out those after it.
void TConversionRun::ConvertAccessModule(TNewDOVToConvert& item) {
    TBuildCall call{item, *this, DovSeqNo(item.Cabinet, item.Slot), firstBuild_};
    ShowConverting("Q-KEL", item);
    builders_.Find(BuilderRole::AccessController)->Build(call);
    // The run's totals decide, not this module's: a module without readers still takes part.
    if (cardReaders_ > 0) {
        ShowConverting("Vyro(XM)s", item);
        builders_.Find(BuilderRole::CardReaders)->Build(call);
    }
    if (keypadDisplays_ > 0) {
        ShowConverting("Plavexs", item);
        try {
            builders_.Find(BuilderRole::KeypadDisplays)->Build(call);
            // Reached only when the build did not throw, so after a failure the flag still says
            // that no keypad build has succeeded.
            firstBuild_ = false;
        } catch (...) {
            // RunConversion leaves this status in place instead of setting its general failure
            // text. The exception is passed on so that the item is still treated as failed.
            display_.status = kPlavexError;
            display_.done = true;
            display_.flashing = false;
            Refresh();
            throw;
        }
    }
}

void TConversionRun::ConvertItem(TNewDOVToConvert& item) {
    // Set before the build, so the project counts as modified even if the item then fails or is
    // skipped.
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    display_.compilingVisible = true;
    // The destructor hides the line on every way out, including an exception from a builder.
    struct HideAtEnd {
        TConversionRun& run;
        ~HideAtEnd() {
            run.display_.compilingVisible = false;
            run.Refresh();
        }
    } hide{*this};
    BuilderRole role{};
    RoleOfKind(item.Kind, role);
    // Dereferenced without a test: RunConversion lets an item through only if its kind has a role
    // and MissingBuilders found nothing missing.
    IItemBuilder& builder = *builders_.Find(role);
    TBuildCall call{item, *this};
    switch (item.Kind) {
        case kind::kAccessModule:
            ConvertAccessModule(item);
            break;
        case kind::kSingleLoopCorvel:
        case kind::kTwoLoopCorvel:
        case kind::kNewerTwoLoopCorvel: {
            ShowConverting(ItemName(item), item);
            // The devices are compared before the build, so the user can still decline before this
            // controller's tables are built.
            const bool mismatch = builder.MatchActualDevices(call);
            if (mismatch) display_.mismatchShown = true;
            const int steps = ConfirmLoopMismatch(item, mismatch);
            if (steps <= 0)
                builder.Build(call);
            else
                SkipLoopController(steps);
            break;
        }
        case kind::kCpuImages:
            display_.compilingDevice = "Converting : Q-CPUs";
            Refresh();
            builder.Build(call);
            break;
        default:
            ShowConverting(ItemName(item), item);
            builder.Build(call);
            break;
    }
}

// Answers 0 to build the controller, or the number of planned steps to take off the gauges when
// the user declines it. No question is asked without a mismatch or once mismatches are ignored.
int TConversionRun::ConfirmLoopMismatch(TNewDOVToConvert& item, bool mismatch) {
    if (!mismatch || item.IgnoreMismatch) return 0;
    const std::string text =
        "Some expected data does not have matching actual data for the Corvel Loop Controller in "
        "Cabinet " +
        std::to_string(item.Cabinet) + " Slot " + std::to_string(item.Slot) +
        ".\r\rDo you want to continue conversion?  Select ALL to ignore similar messages!";
    const auto answer = ui::Prompt().MessageDlg(text, ui::MsgKind::Warning,
                                                ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::All);
    switch (answer) {
        case ui::ModalResult::All:
            item.IgnoreMismatch = true;
            return 0;
        case ui::ModalResult::No:
            // The same calculation as in CountItemSteps, so exactly the steps planned for this
            // controller are taken off.
            return PlannedLoopSteps(item.Level, InterlockMarket());
        // Any answer other than All or No, such as Yes, continues with the conversion.
        default:
            return 0;
    }
}

// Shrinks the gauges instead of advancing them, since the skipped tables are not written. With a
// maximum of 40, a position of 35 and 8 steps to take off, both end at 32.
void TConversionRun::SkipLoopController(int steps) {
    auto lower = [&](Gauge g) {
        TGauge& gauge = display_.gauges[static_cast<int>(g)];
        gauge.max -= steps;
        gauge.position = std::min(gauge.position, std::max(gauge.max, 0));
    };
    lower(Gauge::Overall);
    lower(Gauge::LoopControllers);
    // Takes back the count made before the item started, so that the next controller's reports do
    // not include the skipped one among the converted.
    --loopStarted_;
    display_.mismatchShown = true;
    Refresh();
}

// ------------------------------------------------------------------------------------------ progress

void TConversionRun::Report(ConversionStep step) {
    // Reports that arrive after a cancel or failure change nothing, so the display stays as it was
    // when the run stopped.
    if (cancelled_) return;
    Advance(Gauge::Overall);
    auto& d = display_;
    switch (step) {
        case ConversionStep::CardReaderFile:
            ++d.converted[Row(GridRow::CardReaders)];
            Advance(Gauge::Items);
            ++d.itemConverted;
            break;
        case ConversionStep::KeypadDisplayFile:
            ++d.converted[Row(GridRow::KeypadDisplays)];
            Advance(Gauge::Items);
            ++d.itemConverted;
            break;
        case ConversionStep::LoopTable:
            // Assigned and not incremented, because one controller reports many tables: during the
            // second controller each report shows 2.
            d.converted[Row(GridRow::LoopControllers)] = loopStarted_;
            Advance(Gauge::LoopControllers);
            d.corvelConverted = loopStarted_;
            break;
        case ConversionStep::DialerModule:
            ++d.converted[Row(GridRow::Dialers)];
            Advance(Gauge::Dialers);
            ++d.parlonConverted;
            break;
        case ConversionStep::CpuSection:
            Advance(Gauge::Cpu);
            break;
        // The image's completion is a step on the CPU gauge as well, but it alone raises the count
        // of converted cabinets.
        case ConversionStep::CpuImage:
            ++d.converted[Row(GridRow::Cpu)];
            Advance(Gauge::Cpu);
            d.cpuConverted = d.converted[Row(GridRow::Cpu)];
            break;
    }
    Refresh();
}

bool TConversionRun::StepCpuProgress() {
    ProcessMessages();
    // The flag is tested after the events were handled, so a click seen in this very call already
    // stops the gauges and is answered with true.
    if (!cancelled_) {
        Advance(Gauge::Overall);
        Advance(Gauge::Cpu);
        Refresh();
    }
    return cancelled_;
}

bool TConversionRun::StepItemProgress() {
    ProcessMessages();
    if (!cancelled_) {
        // Each step counts on the overall and the item gauge together, as both maxima include the
        // planned item steps.
        Advance(Gauge::Overall);
        Advance(Gauge::Items);
        // The line under the gauge counts the same steps as the gauge, so it reaches its total with it.
        ++display_.itemConverted;
        Refresh();
    }
    return cancelled_;
}

}  // namespace qor::paneldb
