// The services shared by the compared objects of one comparison run.
#include "compare/objects/CompareServices.h"

#include <exception>

#include "compare/engine/ErrorHandler.h"
#include "compare/objects/RuleDecompiler.h"
#include "platform/db/Query.h"

namespace qor::compare {

TCompareServices::TCompareServices() = default;
TCompareServices::~TCompareServices() = default;

bool TCompareServices::CreateRuleDecompiler(const std::filesystem::path& globalDir,
                                            const std::string& masterMarket,
                                            const std::string& compareMarket) {
    decompiler_.reset();
    try {
        decompiler_ = std::make_unique<TRuleDecompiler>(globalDir, masterMarket, compareMarket);
        return true;
    } catch (const std::exception& e) {
        ReportError("TMekConnection.Compare", e.what(), false);
        ReportError("TMekConnection.Compare", "Cannot create the TRuleDecompiler object.", true);
        return false;
    }
}

void TCompareServices::FreeRuleDecompiler() { decompiler_.reset(); }

bool TCompareServices::LoadCatalogues(const std::filesystem::path& globalDir) {
    catalogues_.reset();
    auto loaded = std::make_unique<TModuleCatalogues>();
    TStaticCatalogue* all[] = {&loaded->RailBauds,      &loaded->PrinterBauds,
                               &loaded->PortTypes,      &loaded->ChannelTypes,
                               &loaded->Bases,          &loaded->AlarmVerifications,
                               &loaded->PreAlarmTypes,  &loaded->PersonalityTypes,
                               &loaded->DelayTypes,     &loaded->ReceiverProtocols,
                               &loaded->KELBauds,       &loaded->CircuitDeviceTypes,
                               &loaded->KelDevAppTypes, &loaded->KelDevPersTypes};
    for (TStaticCatalogue* c : all) {
        c->DatabaseName = globalDir;
        if (!c->SetData()) return false;
    }
    catalogues_ = std::move(loaded);
    return true;
}

void TCompareServices::FreeCatalogues() { catalogues_.reset(); }

const std::unordered_map<std::string, std::int32_t>* TModuleCatalogues::CabinetTypeIDs(
    const std::filesystem::path& globalDir) {
    if (!cabinetTypesRead_) {
        cabinetTypesRead_ = true;
        try {
            std::unordered_map<std::string, std::int32_t> ids;
            db::Query q(globalDir.string(), "SELECT \"Cabinet Type\", \"ID\" FROM cabtype");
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
    static TCompareServices services;
    return services;
}

}  // namespace qor::compare
