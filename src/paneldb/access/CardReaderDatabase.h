// The card-reader files c<nnnn>.BIN of an access-controller module: one 178-byte file per card reader
// with its door settings, its two input loops, its command lists, its keys and a fixed event mask.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "paneldb/access/AccessFiles.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

inline constexpr std::size_t kCardReaderFileSize = 178;
// The module version whose keys live elsewhere: the key fields stay zero.
inline constexpr std::int64_t kKeysElsewhereMatrixOffset = 2;

// The supervision codes A, B and the stored personality of an input loop of type `loopType`.
struct TLoopSupervision {
    std::uint8_t a = 0, b = 0, personality = 0;
};
TLoopSupervision LoopSupervision(std::int64_t personality, std::int64_t loopType);
// The loop flags of a loop type and application type, with the send-to-panel bit.
std::uint16_t LoopFlags(std::int64_t loopType, std::int64_t applicationType, bool sendToPanel);

class TCardReaderDatabases {
  public:
    explicit TCardReaderDatabases(db::Session& session = db::Session::Default(), BuildClock clock = {})
        : session_(session), clock_(std::move(clock)) {}

    // The file of one card reader of the module.
    std::vector<std::uint8_t> MakeImage(std::int64_t dovSeqNo, std::int32_t deviceIndex);
    // Writes the file of every card reader of the module; `written` is called after each file.
    // Returns the files written.
    std::vector<std::filesystem::path> Build(std::int64_t dovSeqNo,
                                             const std::function<void()>& written = {});

  private:
    db::Session& session_;
    BuildClock clock_;
};

}  // namespace qor::paneldb
