// The response section of a cabinet's CPU image.
#include "paneldb/cpuimage/ResponseSection.h"

#include <algorithm>

#include "platform/db/Session.h"

namespace qor::paneldb {

// Turns one cabinet's objects and rule records into the bytes of its response section. The section
// builder takes the project rows from the run's store, or reads its own, and hands them to a
// control object whose parts refer to one another. Build must come before Write: it settles each
// part's size, and with it the address of the next part, and Write then puts the parts out in that
// same order.
TRespControlObj::TRespControlObj(std::int32_t cabinet, std::uint32_t sectionAddress, TCpuBuild& build,
                                 const TResponseSources& sources)
    : cabinet_(cabinet),
      sectionAddress_(sectionAddress),
      build_(build),
      sources_(sources),
      objects_(cabinet, sources),
      records_(cabinet, sources),
      blocks_(sectionAddress),
      lists_(objects_, sources),
      headers_(objects_, cabinet, lists_),
      pointers_(objects_, headers_, cabinet, sources) {}

TRespControlObj::~TRespControlObj() = default;

void TRespControlObj::Build() {
    objects_.LoadObjects();
    build_.Step();
    records_.LoadResponses();
    build_.Step();
    // The sort comes before the call blocks and response lists, since both are built from the
    // records in their sorted order.
    records_.SortResponses();
    blocks_.BuildCallBlocks(records_);
    build_.Step();
    lists_.BuildResponseLists(blocks_, records_, cabinet_, blocks_.SectionAddress() + blocks_.TotalSize(),
                              build_.cpuDbVersion);
    build_.Step();
    TMessageDefs* messages = nullptr;
    if (build_.runStore) {
        // The store key carries the message layout, so cabinets whose database versions share a
        // layout share one set of definitions, and another layout gets its own.
        messages = &build_.runStore->GetOrMake<TMessageDefs>(
            "response messages " + std::to_string(TMessageDefs::MessageLayout(build_.cpuDbVersion)),
            [&] { return std::make_shared<TMessageDefs>(sources_, build_); });
    } else {
        messages_ = std::make_unique<TMessageDefs>(sources_, build_);
        messages = messages_.get();
    }
    THeaderContext context{sources_, build_, *messages, cabinet_, build_.cpuDbVersion};
    if (build_.runStore)
        context.groupParts = &build_.runStore->GetOrMake<TGroupPartCache>(
            "response group parts", [] { return std::make_shared<TGroupPartCache>(); });
    headers_.BuildHeaders(context, lists_.StartAddress() + lists_.TotalSize());
    build_.Step();
    // Each part starts where the one before ends: headers at 5000 with 300 bytes put the pointers
    // at 5300.
    pointers_.Build(headers_.StartAddress() + headers_.TotalSize(), build_);
    size_ = blocks_.TotalSize() + lists_.TotalSize() + headers_.TotalSize() + pointers_.Size();
}

void TRespControlObj::Write(TSectionStream& stream) const {
    blocks_.WriteCallBlocks(stream);
    lists_.WriteResponseLists(stream);
    headers_.WriteHeaders(stream);
    pointers_.Write(stream);
}

std::uint32_t TResponseSection::Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) {
    db::Session& session = build.session ? *build.session : db::Session::Default();
    std::shared_ptr<TResponseSources> own;
    const TResponseSources* sources = nullptr;
    if (build.runStore) {
        sources = &build.runStore->GetOrMake<TResponseSources>(
            "responses", [&] { return std::make_shared<TResponseSources>(session); });
    } else {
        // `own` lives to the end of the function because the control object keeps a reference to
        // these rows.
        own = std::make_shared<TResponseSources>(session);
        sources = own.get();
    }
    TRespControlObj control(build.cabinet, address, build, *sources);
    control.Build();
    const std::size_t start = stream.Position();
    stream.Reserve(std::max(stream.Size(), start + control.Size()));
    control.Write(stream);
    // Addresses were worked out from the sizes, so a part that writes another number of bytes
    // would shift everything after it away from its address.
    if (stream.Position() - start != control.Size())
        throw std::logic_error("The response section of cabinet " + std::to_string(build.cabinet) +
                               " wrote " + std::to_string(stream.Position() - start) + " bytes instead of " +
                               std::to_string(control.Size()) + ".");
    return control.DevicePointerAddress();
}

}  // namespace qor::paneldb
