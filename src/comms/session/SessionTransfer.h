// The file, table or message a session is sending or receiving (one at a time).
#pragma once

#include <memory>

#include "comms/session/CommSession.h"

namespace qor::comms {

struct TfmCFStatLogic::Transfer {
    std::unique_ptr<EntrySource> source;
    std::unique_ptr<ParcelTransfer> parcels;
    std::unique_ptr<UploadTable> upload;
    bool voice = false;
};

}  // namespace qor::comms
