// The loop-controller converters as builders of the conversion run, and the factory through which the
// loop-controller windows and the diagnostics make a converter.
#pragma once

#include <memory>

#include "loopdevices/CrvaConv.h"
#include "paneldb/run/ItemBuilders.h"

namespace qor::paneldb {

struct TModelTypes;

// A converter of the work-item kind at that level (kinds 2 and 6 analog addressable, 3 single-loop
// Corvel, 4 and 7 two-loop Corvel, 8 Vun); null for another kind.
std::unique_ptr<loopdevices::TConversion> MakeConverter(int kind, int level,
                                                        loopdevices::TConversionContext context);
// The Corvel converter of a level: the single-loop one below 1.
std::unique_ptr<loopdevices::TCrvaConv> MakeCorvelConverter(int level,
                                                            loopdevices::TConversionContext context);
// Installs the two above, with the open project's settings, as the loop devices' factories.
void RegisterLoopConverterFactories();

// The builder of one loop-controller family in a run: made for the run, as what it reads once (the
// project's settings, the library's model types and market files) holds for one run only.
class TLoopTableBuilder final : public IItemBuilder {
  public:
    // `context` empty: the open project's, read at the first item.
    explicit TLoopTableBuilder(BuilderRole role,
                               std::shared_ptr<loopdevices::TConversionContext> context = {});
    bool MatchActualDevices(TBuildCall& call) override;
    void Build(TBuildCall& call) override;

  private:
    std::unique_ptr<loopdevices::TConversion> Make(TBuildCall& call);

    BuilderRole role_;
    std::shared_ptr<loopdevices::TConversionContext> context_;
    std::shared_ptr<const TModelTypes> types_;
    std::unique_ptr<loopdevices::TConversion> matched_;  // the converter MatchActualDevices made
    const TNewDOVToConvert* matchedItem_ = nullptr;
};

}  // namespace qor::paneldb
