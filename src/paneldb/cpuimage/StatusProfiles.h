// The status profiles and the contact state table of a CPU image (CPU database version 0x8100 on).
//
// Status profiles: for each profile number 0 .. the highest "Profile" of the library table PROFILE.DB,
// which event type and which response bit belong to each of the profile's twelve bits ("Profile Bit" 0
// to 11): 12 event bytes, 12 response bytes and, from 0x8204, 12 characteristics (the first four bytes
// of the row's "Characteristics", most significant first) as 32-bit big-endian numbers. A bit without
// a row is 0; a row whose bit lies outside 0..11 has no place and is skipped with a log line.
// The short form, which the access-controller database carries, is the 12 event bytes per profile.
//
// Contact state table: a ready-made binary file of the market's library, copied byte for byte:
// GLOBAL/MARKET/<the market's "Directory">/<data version>/<its "Contact State Table">.BIN, the data
// version being the newest contact state table version compatible with cabinet 1's CPU code. A market
// without such a row or file stops the build.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

struct TStatusProfile {
    static constexpr int kBits = 12;
    std::array<std::uint8_t, kBits> events{};
    std::array<std::uint8_t, kBits> responses{};
    std::array<std::uint32_t, kBits> characteristics{};
};

class TStatusProfileList {
  public:
    static constexpr std::int32_t kCharacteristicsVersion = 0x8204;

    explicit TStatusProfileList(db::Session& session = db::Session::Default()) : session_(session) {}
    // Reads PROFILE.DB of the library once.
    void Load();
    const std::vector<TStatusProfile>& Profiles() const { return profiles_; }

    // The CPU image's form for the version.
    void Write(TSectionStream& stream, std::int32_t cpuDbVersion) const;
    std::size_t Size(std::int32_t cpuDbVersion) const;
    // The short form: the event bytes of every profile.
    void WriteEvents(TSectionStream& stream) const;
    std::vector<std::uint8_t> EventBytes() const;
    std::size_t ShortSize() const { return profiles_.size() * TStatusProfile::kBits; }

  private:
    db::Session& session_;
    std::vector<TStatusProfile> profiles_;
};

// Appends the project's contact state table to the stream; its size.
std::size_t CopyContactStateTable(TSectionStream& stream, db::Session& session = db::Session::Default());

// Both are the same in every cabinet's image.
class TStatusProfileSection final : public TCabinetIndependentSection {
  public:
    TStatusProfileSection() : TCabinetIndependentSection("status profiles") {}

  private:
    void Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) override;
};

class TContactStateSection final : public TCabinetIndependentSection {
  public:
    TContactStateSection() : TCabinetIndependentSection("contact states") {}

  private:
    void Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
