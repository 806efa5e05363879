// The directory of one cabinet's CPU image: it lays the sections out one after the other behind a header
// of 154 bytes (156 from CPU database version 0x8304), works out each section's panel address (the
// cabinet's base address plus the file offset) and size, and fills the header with those addresses, the
// program's, audio unit's, project's and loop controllers' versions, the build date and the CPU database
// version. Every number is big-endian.
//
// The image is written aside (Cab<N>.bin of the WORK folder stays as it was): the conversion run puts
// the whole set of images in place only once every cabinet is built and stamped.
//
// Header layout (offset, size): 0/4 program version, 4/4 audio version, 8/20 five zero words, 28/4
// project version, 32/4 build stamp (0 here; the run writes it), 36/4 build date "mmddyy", 40/4 labels,
// 44/4 the physical configuration's port bytes, 48/4 topology, 52/4 marketplace, 56/4 global data, 60/4
// local data, 64/4 the responses' device pointer table, 68/4 time controls, 72/4 0, 76/4 source code (0
// when empty), 80/4 its second code image (0 when empty), 84/2 font flag, 86/4 the user-interface
// configuration or font text, 90/2 0, 92/4 status profiles, 96/4 contact state table, 100/4 0, 104/4
// routing patterns, 108/2 CPU database version, 110/40 ten loop-controller versions, 150/4 gateway
// ports, from 0x8304 154/1 and 155/1: port 1 and port 2 are gateway ports (type 12). Versions and dates
// are six decimal digits packed as BCD.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/SectionStream.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::fs {
class AtomicFile;
}

namespace qor::paneldb {

struct TDirectoryRunValues;

inline constexpr int kLoopControllerVersions = 10;  // loop controllers listed in the header
inline constexpr std::size_t kBuildStampOffset = 32;
// The gateway port type of CABINET.DB "Port 1 Type" / "Port 2 Type".
inline constexpr std::int64_t kGatewayPortType = 12;

// 156 bytes from kPortTypeVersion, 154 below.
std::size_t HeaderSize(std::int32_t cpuDbVersion);

// The loop-controller versions the header lists, 32-bit packed BCD entries: the "Version" of the
// cabinet's loop controllers without hardwired outputs (LPC.DB in key order), the first ten, the rest
// zero; and five places for the two-loop controllers' versions, which stay zero.
inline constexpr std::size_t kDlcVersionEntries = 5;

struct TDirectoryHeader {
    std::uint32_t programVersion = 0;
    std::uint32_t audioVersion = 0;
    std::array<std::uint32_t, kDlcVersionEntries> dlcVersions{};  // always zero
    std::uint32_t projectVersion = 0;
    std::uint32_t buildStamp = 0;
    std::uint32_t buildDate = 0;
    std::uint32_t labelsAddress = 0;
    std::uint32_t portBytesAddress = 0;
    std::uint32_t topologyAddress = 0;
    std::uint32_t marketplaceAddress = 0;
    std::uint32_t globalDataAddress = 0;
    std::uint32_t localDataAddress = 0;
    std::uint32_t devicePointerAddress = 0;
    std::uint32_t timeControlsAddress = 0;
    std::uint32_t sourceCodeAddress = 0;
    std::uint32_t secondCodeAddress = 0;
    std::uint16_t fontFlag = 0;
    std::uint32_t fontAddress = 0;
    std::uint32_t statusAddress = 0;
    std::uint32_t contactAddress = 0;
    std::uint32_t routingAddress = 0;
    std::uint16_t cpuDbVersion = 0;
    std::array<std::uint32_t, kLoopControllerVersions> slcVersions{};
    std::uint32_t gatewayAddress = 0;
    std::uint8_t port1Gateway = 0;
    std::uint8_t port2Gateway = 0;

    // HeaderSize(cpuDbVersion) bytes, big-endian.
    std::vector<std::uint8_t> Bytes(std::int32_t cpuDbVersion) const;
};

class TMainDirectory {
  public:
    struct Options {
        // The program's version text ("03.83.00"); empty: this build's.
        std::string programVersion{};
        // The build date; empty: now.
        std::function<db::TimeStamp()> now{};
        IConversionProgress* progress = nullptr;
        db::Session* session = nullptr;    // nullptr: the default session
        TCpuRunStore* runStore = nullptr;  // what the run keeps for all its cabinets; may be null
    };

    // Reads the preference "LowBattery" and the base address, loads the project's market definition and
    // creates the image's file aside. When the file cannot be created the user is told ("Unable to
    // proceed. The Tav is unable to create file: "), CreationFailed() is true and nothing may be built.
    TMainDirectory(int cabinet, std::string uiVersion, std::int32_t cpuDbVersion,
                   const TCpuSectionSet& sections, Options options);
    ~TMainDirectory();
    TMainDirectory(const TMainDirectory&) = delete;
    TMainDirectory& operator=(const TMainDirectory&) = delete;

    bool CreationFailed() const { return !file_; }
    // Every section in image order (the set must be complete); 13 steps reported here, the responses
    // report 5 of their own.
    void BuildSections(const core::T_UICommonData* commonData);
    // Fills the header in and writes the whole image into the file aside.
    void WriteHeader();
    // The file aside, for the run to stamp and put in place; the directory forgets it.
    std::unique_ptr<fs::AtomicFile> TakeFile();

    std::size_t ImageSize() const { return stream_.Size(); }
    const std::vector<std::uint8_t>& Image() const { return stream_.Bytes(); }
    const TDirectoryHeader& Header() const { return header_; }
    const TCpuBuild& Build() const { return build_; }
    std::uint32_t SectionAddress(CpuSection section) const { return addresses_[static_cast<int>(section)]; }
    std::uint32_t SectionSize(CpuSection section) const { return sizes_[static_cast<int>(section)]; }

  private:
    // Runs one section at the stream's end: its inner address; records its address and size.
    std::uint32_t RunSection(CpuSection section);
    void Step() const { build_.Step(); }
    void ReadHeaderValues();

    int cabinet_;
    const TCpuSectionSet& sections_;
    Options options_;
    db::Session& session_;
    TCpuBuild build_;
    TDirectoryRunValues* values_ = nullptr;
    std::unique_ptr<TDirectoryRunValues> ownValues_;
    TSectionStream stream_;
    TDirectoryHeader header_;
    std::array<std::uint32_t, kCpuSectionCount> addresses_{};
    std::array<std::uint32_t, kCpuSectionCount> sizes_{};
    std::unique_ptr<fs::AtomicFile> file_;
};

}  // namespace qor::paneldb
