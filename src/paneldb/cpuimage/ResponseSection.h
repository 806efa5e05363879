// The response section of a cabinet's CPU image: the call blocks, the response lists, the object headers
// and the device pointer table, built in that order from the compiled rules and the objects, each at the
// address after the one before. The section answers the address of its device pointer table for the
// image's header and reports five steps of its own to the run.
#pragma once

#include <cstdint>
#include <memory>

#include "paneldb/cpuimage/CallBlocks.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DevicePointers.h"
#include "paneldb/cpuimage/ObjectHeaders.h"
#include "paneldb/cpuimage/ResponseLists.h"
#include "paneldb/cpuimage/ResponseRecords.h"
#include "paneldb/cpuimage/ResponseSources.h"

namespace qor::paneldb {

class TRespControlObj {
  public:
    TRespControlObj(std::int32_t cabinet, std::uint32_t sectionAddress, TCpuBuild& build,
                    const TResponseSources& sources);
    ~TRespControlObj();

    void Build();
    void Write(TSectionStream& stream) const;

    std::uint32_t Size() const { return size_; }
    std::uint32_t DevicePointerAddress() const { return pointers_.Address(); }

    const TDevAddrList& Objects() const { return objects_; }
    const TRespWrParentList& Records() const { return records_; }
    const TCallWrParentList& CallBlocks() const { return blocks_; }
    const TDevRespListForAll& ResponseLists() const { return lists_; }
    const TDevHeaderMainList& Headers() const { return headers_; }
    const TDevicePTRList& DevicePointers() const { return pointers_; }

  private:
    std::int32_t cabinet_;
    std::uint32_t sectionAddress_;
    TCpuBuild& build_;
    const TResponseSources& sources_;
    std::uint32_t size_ = 0;
    TDevAddrList objects_;
    TRespWrParentList records_;
    TCallWrParentList blocks_;
    TDevRespListForAll lists_;
    TDevHeaderMainList headers_;
    TDevicePTRList pointers_;
    std::unique_ptr<TMessageDefs> messages_;
};

// The section builder of the image: reads the project's rows once per run (once per image outside a
// run) and builds the cabinet's section from them.
class TResponseSection final : public ICpuSection {
  public:
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
