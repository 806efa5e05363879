// The upload conversion of a Corvel loop card and the window seams.
#include "loopdevices/UploadConversion.h"

#include <exception>

#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/CrvaConv.h"
#include "loopdevices/DeviceObjects.h"
#include "platform/db/BoundStatements.h"

namespace qor::loopdevices {

namespace dovfield = core::dovfield;

namespace {

// Everything the conversion of an upload writes.
const std::vector<std::string> kConversionTables = {"ACTSENS.DB", "ACTMOD.DB", "LPC.DB", "ACTVERS.DB"};

// Cancelling is reported by the converter's next step; a converter that stops early must not commit.
struct Cancelled {};

}  // namespace

// Answers from the card's loop row (function flag 'L') and its code version alone and writes
// nothing, so a card that fails here has not had a table touched.
UploadConversionPlan PlanUploadConversion(int cabinet, int slot, int editionNumber) {
    UploadConversionPlan plan;
    auto q = db::OpenBound(kWorkDatabase,
                           "SELECT " + dovfield::kDovType + " FROM \"DOV.DB\" WHERE " +
                               dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                               " = "
                               "?2 AND " +
                               dovfield::kFunctionFlag + " = 'L'",
                           {cabinet, slot});
    if (q->IsEmpty())
        throw ELoopDeviceError("Cabinet " + std::to_string(cabinet) + " has no module in slot " +
                               std::to_string(slot) + ".");
    plan.dovType = q->Fields(0).AsString();
    plan.secondGeneration = core::moduletype::IsNewerCorvel(plan.dovType, editionNumber);
    const auto rank = core::GetCabinetVersionRank(cabinet, plan.secondGeneration ? "QUI1" : "LPC",
                                                  core::moduletype::kCorvelFamily);
    // The range is tested on the rank as it was returned, before the cast to int, so a negative or
    // oversized value cannot pass as a converter number.
    if (rank < 0 || rank > 5)
        throw ELoopDeviceError("The code version rank " + std::to_string(rank) +
                               " of the loop card is not one of 0 to 5.");
    plan.rank = static_cast<int>(rank);
    plan.gaugeMax = plan.rank == 0 ? 10 : 11;
    return plan;
}

// The plan is made inside the try, so a missing card or a bad rank comes back as Failed with its
// text instead of as an exception.
ConversionResult RunUploadConversion(int cabinet, int slot, int editionNumber,
                                     const std::function<bool()>& stepDone,
                                     const std::function<void(const UploadConversionPlan&)>& planned) {
    ConversionResult result;
    if (cabinet == 0) return result;
    try {
        const UploadConversionPlan plan = PlanUploadConversion(cabinet, slot, editionNumber);
        // Called before the converter is made: the caller hears the plan, and can size its gauge,
        // even when the outcome is NotAvailable.
        if (planned) planned(plan);
        std::unique_ptr<TCrvaConv> converter = MakeCorvelConverter(plan.rank);
        if (!converter) {
            result.outcome = ConversionOutcome::NotAvailable;
            result.error = kConverterNotAvailableText;
            return result;
        }
        converter->Cabinet = cabinet;
        converter->Slot = slot;
        converter->Loop1Mapping = false;
        converter->Loop2Mapping = false;
        bool cancelled = false;
        converter->CancelQuery = [&] {
            // The flag only ever goes up: once stepDone has answered true, each later query is
            // answered true as well. An empty stepDone never cancels.
            if (stepDone && stepDone()) cancelled = true;
            return cancelled;
        };
        // The reported devices' models are the library's models that suit the code version installed
        // for this card, as in the loop editors.
        struct CardCompat {
            // Takes the shared value while the object is built, so compat must stand before the
            // assignment below. Its destructor puts the value back on every way out, exceptions
            // included.
            std::string saved = core::CurrentLoopCardCompat;
            ~CardCompat() { core::CurrentLoopCardCompat = saved; }
        } compat;
        core::CurrentLoopCardCompat = core::GetLoopCardHSCompat(cabinet, slot);
        // Declared after compat, so on a throw this change ends first and the shared code returns
        // afterwards.
        core::RowChange change(kWorkDatabase, kConversionTables, false);
        converter->ConvertUploadedTables();
        // A cancelled converter may return normally with part of its rows written; the throw skips
        // the Commit.
        if (cancelled) throw Cancelled{};
        change.Commit();
    } catch (const Cancelled&) {
        // Cancelled is no std::exception, so it needs its own handler; the error text stays empty.
        result.outcome = ConversionOutcome::Cancelled;
        return result;
    } catch (const std::exception& ex) {
        result.outcome = ConversionOutcome::Failed;
        result.error = ex.what();
        return result;
    }
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    result.outcome = ConversionOutcome::Done;
    return result;
}

}  // namespace qor::loopdevices
