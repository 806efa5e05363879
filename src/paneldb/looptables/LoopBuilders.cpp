// The loop-controller builders of the run and the converter factory.
#include "paneldb/looptables/LoopBuilders.h"

#include "paneldb/looptables/AnalogConverter.h"
#include "paneldb/looptables/CorvelCommon.h"
#include "paneldb/looptables/SingleLoopConverter.h"
#include "paneldb/looptables/TwoLoopConverter.h"
#include "paneldb/looptables/VunConverter.h"

namespace qor::paneldb {

// Level alone decides here: level 0 or below gives TDLCConv, level 1 and up gives TDLCConv2.
std::unique_ptr<loopdevices::TCrvaConv> MakeCorvelConverter(int level,
                                                            loopdevices::TConversionContext context) {
    if (level < 1) return std::make_unique<TDLCConv>(level, std::move(context));
    return std::make_unique<TDLCConv2>(level, std::move(context));
}

// The kind alone picks the class and the level is only handed on, so kSingleLoopCorvel at level 2
// still gives TDLCConv, unlike in MakeCorvelConverter. An unlisted kind gives null, which the
// caller must check.
std::unique_ptr<loopdevices::TConversion> MakeConverter(int kind, int level,
                                                        loopdevices::TConversionContext context) {
    switch (kind) {
        case kind::kAnalogAddressable:
        case kind::kAnalogAddressable1:
            return std::make_unique<TSysSensConv>(level, kind, std::move(context));
        case kind::kSingleLoopCorvel:
            return std::make_unique<TDLCConv>(level, std::move(context));
        case kind::kTwoLoopCorvel:
        case kind::kNewerTwoLoopCorvel:
            return std::make_unique<TDLCConv2>(level, std::move(context));
        case kind::kVunLoop:
            return std::make_unique<TVunConv>(std::move(context));
        default:
            return nullptr;
    }
}

void RegisterLoopConverterFactories() {
    // Converters made through these factories each get a context newly read from the project,
    // while a TLoopTableBuilder reuses one context for all its converters.
    loopdevices::SetLoopConverterFactories(
        [](int level) { return MakeCorvelConverter(level, loopdevices::TConversionContext::FromProject()); },
        [](int kind, int level) {
            return MakeConverter(kind, level, loopdevices::TConversionContext::FromProject());
        });
}

TLoopTableBuilder::TLoopTableBuilder(BuilderRole role,
                                     std::shared_ptr<loopdevices::TConversionContext> context)
    : role_(role), context_(std::move(context)) {}

// Makes a converter ready to match or convert. A null context from the constructor is filled in on
// first use and then kept.
std::unique_ptr<loopdevices::TConversion> TLoopTableBuilder::Make(TBuildCall& call) {
    if (!context_)
        context_ =
            std::make_shared<loopdevices::TConversionContext>(loopdevices::TConversionContext::FromProject());
    // Every controller of the run reads the same market library.
    if (!context_->marketReads) context_->marketReads = std::make_shared<loopdevices::TMarketReads>();
    // The converter receives its own copy of the context, but the copied marketReads pointer still
    // leads to the same object, so it has to be set before this call.
    auto c = MakeConverter(call.item.Kind, call.item.Level, *context_);
    if (!c)
        throw ELoopTableError("No loop-table converter of " + std::string(RoleName(role_)) +
                              " for the work item of kind " + std::to_string(call.item.Kind));
    c->Cabinet = call.item.Cabinet;
    c->Slot = call.item.Slot;
    c->Loop1Mapping = call.item.Loop1Mapping;
    c->Loop2Mapping = call.item.Loop2Mapping;
    // Only converters derived from TCorvelConverter take the model types; they are read for the
    // first such converter and shared with later ones.
    if (auto* corvel = dynamic_cast<TCorvelConverter*>(c.get())) {
        if (!types_) types_ = TModelTypes::Read(context_->Session());
        corvel->SetModelTypes(types_);
    }
    return c;
}

// Keeps the converter with its matched rows for the Build that follows. False can also mean that
// the converter is no TCrvaConv; it is kept even then.
bool TLoopTableBuilder::MatchActualDevices(TBuildCall& call) {
    matched_ = Make(call);
    matchedItem_ = &call.item;
    auto* corvel = dynamic_cast<loopdevices::TCrvaConv*>(matched_.get());
    return corvel && corvel->MatchActualDevices();
}

void TLoopTableBuilder::Build(TBuildCall& call) {
    // The item is compared by address, not content, so the kept converter is used only if the same
    // work item object comes back.
    const bool matched = matched_ && matchedItem_ == &call.item;
    std::unique_ptr<loopdevices::TConversion> c = matched ? std::move(matched_) : Make(call);
    if (matched) {
        // Only the user's answer to a mismatch came between the match and this build.
        if (auto* corvel = dynamic_cast<TCorvelConverter*>(c.get())) corvel->KeepMatch();
    }
    // Drops a converter kept for another item, and does so before Convert, so a failed conversion
    // leaves nothing behind for the next Build.
    matched_.reset();
    matchedItem_ = nullptr;
    IConversionProgress& progress = call.progress;
    c->OnTableDone = [&progress] { progress.Report(ConversionStep::LoopTable); };
    c->CancelQuery = [&progress] { return progress.Cancelled(); };
    c->Convert();
}

}  // namespace qor::paneldb
