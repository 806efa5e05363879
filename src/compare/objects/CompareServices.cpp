// The services shared by the compared objects of one comparison run.
#include "compare/objects/CompareServices.h"

#include <exception>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/objects/RuleDecompiler.h"
#include "loopdevices/TolkModel.h"
#include "platform/db/Query.h"

namespace qor::compare {

struct TAnalogModels {
    loopdevices::TTolkModelDefinitionList Definitions;
    // The value lists are process-wide and an editor of the program may hold them: they are freed
    // only by the one who made them.
    bool OwnGlobals = false;
};

TCompareServices::TCompareServices() = default;
// The value lists are global and not a member, so they would outlive this object without the
// explicit call.
TCompareServices::~TCompareServices() { FreeAnalogModels(); }

bool TCompareServices::CreateAnalogModels(const std::filesystem::path& compareProjectDir, int projectKind) {
    FreeAnalogModels();
    auto models = std::make_unique<TAnalogModels>();
    // Must be asked before CreateTolkGlobalsFor, after which the lists exist whoever made them.
    models->OwnGlobals = loopdevices::TolkPropertyLists() == nullptr;
    try {
        models->Definitions.Load(projectKind);
        loopdevices::CreateTolkGlobalsFor(compareProjectDir, 0, 0);
    } catch (const std::exception& e) {
        // The local `models` frees only its definitions; lists made for this run have to be
        // released by hand.
        if (models->OwnGlobals) loopdevices::FreeTolkGlobals();
        ReportError("TFormCompare.CompleteCompare", e, false);
        return false;
    }
    analogModels_ = std::move(models);
    return true;
}

void TCompareServices::FreeAnalogModels() {
    // The early return keeps a second call from freeing the global lists twice.
    if (!analogModels_) return;
    if (analogModels_->OwnGlobals) loopdevices::FreeTolkGlobals();
    analogModels_.reset();
}

std::string TCompareServices::AnalogSensitivityText(const std::string& model, std::int32_t value) const {
    if (!analogModels_) return {};
    // Fetched on each call and not stored, because the lists belong to the process and may have
    // another owner.
    const loopdevices::TTolk_PropertyListSet* lists = loopdevices::TolkPropertyLists();
    const loopdevices::TTolk_DeviceDefinition* definition =
        analogModels_->Definitions.FindDefinition(model, 1);
    if (!lists || !definition) return {};
    return AnalogSensitivityToStr(definition->Sensitivity, value, [lists](std::int32_t list, std::int32_t v) {
        return lists->GetValueText(list, v);
    });
}

bool TCompareServices::CreateRuleDecompiler(const std::filesystem::path& globalDir,
                                            const std::string& masterMarket,
                                            const std::string& compareMarket) {
    decompiler_.reset();
    try {
        decompiler_ = std::make_unique<TRuleDecompiler>(globalDir, masterMarket, compareMarket);
        return true;
    } catch (const std::exception& e) {
        // The cause goes to the log, then the general message is shown to the user.
        ReportError("TMekConnection.Compare", e, false);
        ReportError("TMekConnection.Compare", "Cannot create the TRuleDecompiler object.", true);
        return false;
    }
}

void TCompareServices::FreeRuleDecompiler() { decompiler_.reset(); }

bool TCompareServices::LoadCatalogues(const std::filesystem::path& globalDir) {
    FreeCatalogues();
    auto loaded = std::make_unique<TModuleCatalogues>();
    TStaticCatalogue* all[] = {&loaded->RailBauds,      &loaded->PrinterBauds,
                               &loaded->PortTypes,      &loaded->ChannelTypes,
                               &loaded->Bases,          &loaded->AlarmVerifications,
                               &loaded->PreAlarmTypes,  &loaded->PersonalityTypes,
                               &loaded->DelayTypes,     &loaded->ReceiverProtocols,
                               &loaded->KELBauds,       &loaded->CircuitDeviceTypes,
                               &loaded->KelDevAppTypes, &loaded->KelDevPersTypes};
    for (TStaticCatalogue* c : all) {
        // The directory has to be set before SetData reads from it. One failure discards the whole
        // set, so Catalogues() stays nullptr.
        c->DatabaseName = globalDir;
        if (!c->SetData()) return false;
    }
    catalogues_ = std::move(loaded);
    current_ = catalogues_.get();
    return true;
}

void TCompareServices::UseCatalogues(TModuleCatalogues* loaded) {
    // Frees the owned set first, so `loaded` must not be that same set.
    FreeCatalogues();
    current_ = loaded;
}

void TCompareServices::FreeCatalogues() {
    current_ = nullptr;
    catalogues_.reset();
}

const std::unordered_map<std::string, std::int32_t>* TModuleCatalogues::CabinetTypeIDs(
    const std::filesystem::path& globalDir) {
    if (!cabinetTypesRead_) {
        // Set before the read, so a failed read is not tried again for every cabinet. The
        // directory of the first call therefore decides for the life of this object.
        cabinetTypesRead_ = true;
        try {
            std::unordered_map<std::string, std::int32_t> ids;
            db::Query q(globalDir.string(), "SELECT \"Cabinet Type\", \"ID\" FROM CABTYPE");
            // The first row of a type wins: if a text occurs with ID 3 and then with 7, the map
            // keeps 3.
            q.OpenForEach([&] {
                const db::Field& type = q.Fields(0);
                // A type without text is never equal to a looked-up one; a missing ID reads as 0.
                if (!type.IsNull())
                    ids.try_emplace(type.AsString(), static_cast<std::int32_t>(q.Fields(1).AsInteger()));
            });
            cabinetTypeIDs_ = std::move(ids);
        } catch (const std::exception&) {
            cabinetTypeIDs_.reset();
        }
    }
    return cabinetTypeIDs_ ? &*cabinetTypeIDs_ : nullptr;
}

TCompareServices& CompareServices() {
    // Built at the first call and destroyed at program exit.
    static TCompareServices services;
    return services;
}

}  // namespace qor::compare
