// The comparison controller: result file, catalogues, both projects, pairing and the two passes.
#include "compare/run/MekConnection.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/FillTable.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "platform/db/Durability.h"

namespace qor::compare {

namespace {

constexpr const char* kSetData = "TMekConnection.SetData";

// One lookup table of the result file filled from the library.
template <typename Convert>
bool FillLookup() {
    Convert convert;
    return convert.Output();
}

}  // namespace

TMekConnection::TMekConnection() { TraceScope trace("TMekConnection.Create", kTraceAll); }

// An exception leaving a destructor would end the program, so a failure to clear is reported here
// and goes no further.
TMekConnection::~TMekConnection() {
    try {
        if (!ClearData()) ReportError("TMekConnection.Destroy", "Could not clear connection data.", true);
    } catch (const std::exception& e) {
        ReportError("TMekConnection.Destroy", e, true);
    }
}

// Builds in the order the parts depend on each other: the result file, the catalogues, both
// projects, and last their pairing. Compare may be called only after this has returned true. A
// false return can leave some of the parts in place; ClearData, which the destructor also calls,
// releases them.
bool TMekConnection::SetData() {
    TraceScope trace(kSetData, kTraceAll);
    auto& status = Library().Status();
    auto& values = Values();
    auto& du = DataUtility();
    // Reports the text and gives false, so that each failing step can leave with a single return
    // statement.
    auto fail = [](const char* text, bool show) {
        ReportError(kSetData, text, show);
        return false;
    };
    try {
        // The bar covers both halves of a run: this method ends at 4, and Compare goes on with 5
        // and 6.
        status.SetProjectMax(6);
        status.SetProjectStatus(1);

        status.SetMainLabel("Initializing output database...");
        status.SetSubMax(8);
        status.SetItemLabel("Creating output directories...");
        std::error_code ec;
        // The directory is looked for first because create_directory also answers false for one
        // that already exists. It makes one level only, so the parent directory must be there.
        if (!std::filesystem::is_directory(values.ReportsDir, ec) &&
            !std::filesystem::create_directory(values.ReportsDir, ec))
            return fail("Could not create the Reports directory.", true);
        status.SetSubStatus(1);
        status.SetItemLabel("Creating output database...");
        // An earlier run may have left the result file open, so it is closed before the file is
        // made again.
        du.CloseOutputDB();
        // The result file is made anew by every run and read only by its report, so a power cut costs
        // nothing that the next run would not make again: its commits are not waited on at the disk,
        // where each one could stand still for tens of milliseconds on a busy machine. Its first commit
        // is made under a name of its own beside it, which only the folder's choice reaches.
        db::SetDurability(values.OutputDBPath, db::Durability::Scratch);
        bool created = false;
        {
            // The inner block limits this setting to the creation: it ends at the closing brace,
            // before the file is opened for the run.
            const db::DurabilityScope beingMade(values.OutputDBPath.parent_path(), db::Durability::Scratch);
            created = du.CreateOutputDB();
        }
        if (!created) return fail("Could not create the output database.", true);
        status.SetSubStatus(2);
        // The result file needs no engine object of its own here; the step keeps its place in the bar.
        status.SetSubStatus(3);
        status.SetItemLabel("Opening output database...");
        if (!du.OpenOutputDB()) return fail("Cannot open the output database.", false);
        status.SetSubStatus(4);
        status.SetItemLabel("Initializing tables...");
        // The lookup rows go in as one unit: row by row on their own they would wait on the disk each.
        if (!du.BeginPass()) return fail("Cannot open the output database.", false);
        du.DAOTruncateTable("MekDevices");
        status.SetSubStatus(5);
        status.SetItemLabel("Filling Device Types...");
        FillLookup<TDeviceConvert>();
        status.SetSubStatus(6);
        status.SetItemLabel("Filling Action Types...");
        FillLookup<TActionConvert>();
        status.SetSubStatus(7);
        status.SetItemLabel("Filling Property Verbiage...");
        FillLookup<TPropertyConvert>();
        // No statement between BeginPass and here returns early, which keeps the two calls paired.
        // A new early return in between would have to call EndPass first.
        if (!du.EndPass()) return fail("Cannot open the output database.", false);
        status.SetSubStatus(8);
        status.SetSubStatus(0);
        status.SetItemLabel("Done.");

        status.SetMainLabel("Initializing global collections:");
        status.SetSubMax(26);
        // The catalogues are plain members: creating them cannot fail short of memory, which the
        // handler below reports.
        static constexpr struct {
            const char* item;
            int position;
        } kCreating[] = {
            {"Creating Device Types...", 1},
            {"Creating Receiver Protocols...", 1},
            {"Creating Rail Bauds...", 2},
            {"Creating KEL Bauds...", 2},
            {"Creating Printer Bauds...", 2},
            {"Creating Bases...", 3},
            {"Creating Alarm Verifications...", 4},
            {"Creating Channel Types...", 5},
            {"Creating Circuit Types...", 6},
            {"Creating Application Types...", 7},
            {"Creating Personality Types...", 8},
            {"Creating KEL Personality Types...", 8},
            {"Creating KEL Application Types...", 8},
            {"Creating Delay Types...", 9},
            {"Creating Circuit Device Types...", 10},
            {"Creating Pre Alarm Types...", 11},
            {"Creating Port Types...", 12},
            {"Creating Rail Types...", 13},
        };
        try {
            // This one call creates all the catalogues at once, still without their content;
            // FillStaticCollections loads them afterwards.
            catalogues_ = std::make_unique<TMekCatalogues>();
        } catch (const std::exception&) {
            return fail("Could not create the DeviceTypes collection.", false);
        }
        // Nothing is created in this loop: it shows the labels and moves the bar from 1 to 13.
        // FillStaticCollections continues from 14 to 26, which is where the maximum of 26 set
        // above comes from. A new step must keep the two ranges joined.
        for (const auto& step : kCreating) {
            status.SetItemLabel(step.item);
            status.SetSubStatus(step.position);
        }
        status.SetProjectStatus(2);
        // The catalogues are filled and handed to the run's services before any project exists, so
        // both projects find them ready when they load.
        if (!FillStaticCollections()) return false;
        status.SetSubStatus(26);

        status.SetMainLabel("Creating projects:");
        status.SetSubMax(2);
        status.SetProjectStatus(3);
        status.SetItemLabel("Master");
        try {
            master_ = std::make_unique<TMekProject>();
        } catch (const std::exception&) {
            return fail("Could not create the Master Project object.", false);
        }
        status.SetSubStatus(1);
        status.SetItemLabel("Compare");
        try {
            compare_ = std::make_unique<TMekProject>();
        } catch (const std::exception&) {
            return fail("Could not create the Compare Project object.", false);
        }
        // Both objects must exist before they can be linked, and the links are set before either
        // one loads its data. The pointers pass on no ownership: master_ and compare_ keep it, and
        // ClearData frees the two together.
        master_->Counterpart = compare_.get();
        compare_->Counterpart = master_.get();
        status.SetSubStatus(2);

        status.SetMainLabel("Initializing projects:");
        status.SetSubMax(2);
        status.SetSubStatus(0);
        status.SetProjectStatus(2);
        status.SetItemLabel("Master");
        // The number tells the project which side it is: 0 for the master, 1 for the compare
        // project.
        if (!master_->SetData(0)) return fail("Master project initialization failed.", false);
        status.SetSubStatus(1);
        status.SetItemLabel("Compare");
        if (!compare_->SetData(1)) return fail("Compare project initialization failed.", false);
        status.SetSubStatus(2);

        status.SetMainLabel("Syncopating Projects:");
        status.SetProjectStatus(3);
        status.SetSubMax(2);
        status.SetSubStatus(1);
        status.SetItemLabel("Master");
        // Pairing comes after both projects have loaded, since it matches the objects of one with
        // those of the other.
        if (!Syncopate()) return fail("Project syncopation failed.", false);
        status.SetSubStatus(2);
        status.SetProjectStatus(4);
        status.SetMainLabel("Done.");
        status.SetItemLabel("Done.");
        status.SetSubStatus(0);
        return true;
    } catch (const std::exception& e) {
        return fail(e.what(), true);
    }
}

// Runs the table from top to bottom and stops at the first catalogue that cannot be filled. The
// services are given the catalogues only after every step has succeeded, so after a failure this
// method has handed over nothing.
bool TMekConnection::FillStaticCollections() {
    TraceScope trace("TMekConnection.FillStaticCollections", kTraceAll);
    auto& status = Library().Status();
    TMekCatalogues& c = *catalogues_;
    TModuleCatalogues& m = c.Modules;
    // The functions hold references to the local names c and m, so the table must not outlive this
    // call.
    const struct {
        const char* item;
        int position;
        std::function<bool()> fill;
    } steps[] = {
        {"Filling Device Types...", 14, [&] { return c.DeviceTypes.SetData(); }},
        {"Filling Receiver Protocols...", 14, [&] { return m.ReceiverProtocols.SetData(); }},
        {"Filling Rail Bauds...", 15, [&] { return m.RailBauds.SetData(); }},
        {"Filling KEL Bauds...", 15, [&] { return m.KELBauds.SetData(); }},
        {"Filling Printer Bauds...", 15, [&] { return m.PrinterBauds.SetData(); }},
        {"Filling Bases...", 16, [&] { return m.Bases.SetData(); }},
        {"Filling Alarm Verifications...", 17, [&] { return m.AlarmVerifications.SetData(); }},
        {"Filling Channel Types...", 18, [&] { return m.ChannelTypes.SetData(); }},
        {"Filling Circuit Types...", 19, [&] { return c.CircuitTypes.SetData(); }},
        {"Filling Application Types...", 20, [&] { return c.ApplicationTypes.SetData(); }},
        {"Filling Personality Types...", 21, [&] { return m.PersonalityTypes.SetData(); }},
        {"Filling Kel Personality Types...", 21, [&] { return m.KelDevPersTypes.SetData(); }},
        {"Filling Kel Application Types...", 21, [&] { return m.KelDevAppTypes.SetData(); }},
        {"Filling Delay Types...", 22, [&] { return m.DelayTypes.SetData(); }},
        {"Filling Circuit Device Types...", 23, [&] { return m.CircuitDeviceTypes.SetData(); }},
        {"Filling PreAlarm Types...", 24, [&] { return m.PreAlarmTypes.SetData(); }},
        {"Filling Port Types...", 25, [&] { return m.PortTypes.SetData(); }},
        {"Filling Rail Types...", 26, [&] { return c.RailTypes.SetData(); }},
    };
    for (const auto& step : steps) {
        // The label is set before the work and the position after it, so while a step runs the
        // window names it and the bar shows what is finished.
        status.SetItemLabel(step.item);
        if (!step.fill()) return false;
        status.SetSubStatus(step.position);
    }
    // The compared objects name device types and module codes through the run's services.
    CompareServices().DeviceTypes = &c.DeviceTypes;
    // The services keep plain pointers into catalogues_, which this object owns. ClearData has to
    // take them back before it frees the catalogues.
    CompareServices().UseCatalogues(&m);
    return true;
}

// Only the master is asked, and it reaches the other project through its Counterpart. A missing
// master is reported in the same way as a failed pairing.
bool TMekConnection::Syncopate() {
    TraceScope trace("TMekConnection.Syncopate", kTraceSync);
    if (master_ && master_->Syncopate()) return true;
    ReportError("TMekConnection.Syncopate", "Master project syncopation failed.", false);
    return false;
}

// Makes two passes over the paired projects, first from the master's side and then from the
// compare project's. ComparingComparePass tells the code called below which of the two is running.
bool TMekConnection::Compare() {
    constexpr const char* routine = "TMekConnection.Compare";
    TraceScope trace(routine, kTraceCompare);
    auto& values = Values();
    auto& status = Library().Status();
    auto& du = DataUtility();
    if (!master_ || !compare_) return false;
    // Created once for both passes, with the markets of both projects, and kept when this method
    // returns; ClearData frees it.
    if (!CompareServices().CreateRuleDecompiler(values.GlobalDir, values.MasterMarket, values.CompareMarket))
        return false;
    // Set anew for each run, because a second pass that ended in an exception would have left it
    // true.
    values.ComparingComparePass = false;
    // Reset once before both passes and not between them, so the second pass carries on from where
    // the first one stopped.
    du.ResetBaseDevRecID();
    // The rows of both passes go into the result file as one unit.
    if (!du.BeginPass()) return false;
    if (!master_->Compare()) {
        // The unit is closed on this path too, so that no pass stays open in the result file. Its
        // answer is not needed, as the comparison has already failed.
        du.EndPass();
        ReportError(routine, "The Master Project comparison failed.", true);
        return false;
    }
    status.SetProjectStatus(5);
    values.ComparingComparePass = true;
    // The result is kept and not tested at once, so that the flag is put back and the unit closed
    // whether or not the pass succeeded.
    const bool compared = compare_->Compare();
    values.ComparingComparePass = false;
    if (!du.EndPass()) return false;
    if (!compared) {
        ReportError(routine, "The Compare Project comparison failed.", true);
        return false;
    }
    status.SetProjectStatus(6);
    return true;
}

bool TMekConnection::ClearData() {
    try {
        CompareServices().FreeRuleDecompiler();
        master_.reset();
        compare_.reset();
        // The services let go of their pointers here, before catalogues_ is freed below; in the
        // opposite order they would point at freed memory for a while.
        CompareServices().FreeCatalogues();
        CompareServices().DeviceTypes = nullptr;
        catalogues_.reset();
        DataUtility().CloseOutputDB();
        return true;
    } catch (const std::exception& e) {
        ReportError("TMekConnection.ClearData", e, true);
        return false;
    }
}

// Splits the time into minutes, seconds and thousandths: 83045 ms is 1 minute with 23045 ms left,
// which is 23 seconds and 45 ms, so the text is "1:23.045". Minutes do not turn into hours, so one
// hour reads "60:00.000". A negative time is shown as zero.
std::string ElapsedTimeText(std::int64_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms % 60000 / 1000), static_cast<long long>(ms % 1000));
    return text;
}

// This only sets a flag and ends nothing by itself; the running comparison stops where it looks at
// the flag. The flag is not cleared here, so a new run needs it put back first.
void CancelCompare() {
    Values().CompareCancelled = true;
    ErrorHandler().LogEvent("Compare cancelled by user.", kEventSuccess);
}

}  // namespace qor::compare
