// KEL.BIN, the access-controller module's database: the module's devices (serial numbers, types,
// partitions), its fixed parameters, the short form of the status profiles and the table of its points
// with their profile and event index. It is written to WORK/S<cc><ss>, where the module's card-reader
// and keypad-display files follow it; the device files that no longer match their device's kind are
// deleted first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "paneldb/access/AccessFiles.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

inline constexpr const char* kKelFileName = "KEL.BIN";
inline constexpr int kMaxKelDevices = 62;
inline constexpr int kMaxKelObjects = 2466;
// Module code versions below this sum the file by 16-bit words, the later ones by bytes.
inline constexpr const char* kFirstByteChecksumVersion = "00.00.13";

class TKelDatabase {
  public:
    explicit TKelDatabase(db::Session& session = db::Session::Default(), BuildClock clock = {})
        : session_(session), clock_(std::move(clock)) {}

    // The image of the module's file; raises on a table error, a missing module row, too many devices or
    // points. Records nothing.
    std::vector<std::uint8_t> MakeImage(std::int32_t cabinet, std::int32_t slot);
    // Builds and saves the module's KEL.BIN, cleans its device files up and records the project's
    // version as the module's. A failure leaves the previous file as it was.
    std::filesystem::path Build(std::int32_t cabinet, std::int32_t slot);

    // The module's DOV_SEQ_NO of the last image made.
    std::int64_t DovSeqNo() const { return dovSeqNo_; }

  private:
    db::Session& session_;
    BuildClock clock_;
    std::int64_t dovSeqNo_ = 0;
    std::string versionText_;
};

}  // namespace qor::paneldb
