// The CPU image's sections about the cabinet's place in the panel network (PV_PROJ.DB, CABINET.DB,
// ROUTING.DB and ECP.DB):
//
// Topology, 6 bytes: this cabinet C, the number of cabinets N, the previous and the next cabinet on the
// network wiring, 1 for a class A network ("Communications Class" "A"), and the cabinet's audio wiring
// (its "Audio Class Wiring" when the project's "Audio Class" is "A", else 0). Neighbours:
//   1 < C < N: C - 1 and C + 1;  C = 1: N (class A) or 0, and 2;  C = N > 1: N - 1, and 1 (class A) or 0;
//   any other C: 0 and 0. A project of one cabinet is cabinet 1: (1, 2) with class A, (0, 2) without.
//
// The sections read their tables once per run and build each cabinet's bytes from that reading.
//
// Routing patterns: the first 8 bytes of every network route's "Routing Matrix", in key order.
//
// Gateway ports, last in the image: a 26-byte record for port 1 and one for port 2 of the cabinet,
// big-endian: the routing patterns of the port's "Primary Routing Index" and "Alternate Routing Index"
// (8 bytes each), 0x01000000, 1, the port value (0x8000 for port type 6, else 72 in the installation's
// edition 2, else 0) and the port flags. A port without an ECP.DB row has both patterns of route 0 and
// zeros after them. Flags: "CommandLogging" 1 adds 0x400, 2 adds 0x600; by the cabinet's port type, 4
// adds 0x80 when normal and 0x40 when abnormal card-access events are sent, 5 adds 0x39, 6 0x1E, 7
// 0x38, 10 0x100 and the card-access bits as 4, 11 0x109.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"

namespace qor::paneldb {

// "Port <port> Type" of the cabinet's CABINET.DB row; 0 without a row.
std::int64_t GetCabinetPortType(int cabinet, int port, db::Session& session = db::Session::Default());

class TTopology {
  public:
    static constexpr std::size_t kSize = 6;
    explicit TTopology(db::Session& session = db::Session::Default()) : session_(session) {}
    // The project's network class, audio class and cabinets.
    void Load();
    // The bytes of a cabinet, from what Load read.
    void Compute(int cabinet);
    void Write(TSectionStream& stream) const;
    const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

  private:
    db::Session& session_;
    bool classA_ = false, audioClassA_ = false;
    std::int64_t cabinets_ = 0;
    std::map<std::int64_t, bool> audioWiring_;
    std::array<std::uint8_t, kSize> bytes_{};
};

using TRoutingPat = std::array<std::uint8_t, 8>;

// The first 8 bytes of a "Routing Matrix" (zeros for the bytes it does not hold).
TRoutingPat RoutingPatOf(const std::vector<std::uint8_t>& matrix);

class TRoutingPatList {
  public:
    explicit TRoutingPatList(db::Session& session = db::Session::Default()) : session_(session) {}
    void Load();
    void Write(TSectionStream& stream) const;
    std::size_t Size() const { return patterns_.size() * sizeof(TRoutingPat); }

  private:
    db::Session& session_;
    std::vector<TRoutingPat> patterns_;
};

struct TECPCfgData {
    static constexpr std::size_t kSize = 26;
    TRoutingPat primary{};
    TRoutingPat alternate{};
    bool configured = false;  // the port has an ECP.DB row
    std::uint16_t portValue = 0;
    std::uint16_t flags = 0;
    void Write(TSectionStream& stream) const;
};

// The gateway port records of every cabinet, read once.
class TECPCfgList {
  public:
    static constexpr int kPorts = 2;
    explicit TECPCfgList(db::Session& session = db::Session::Default()) : session_(session) {}
    void Load();
    // Ports 1 and 2 of the cabinet.
    std::vector<TECPCfgData> Records(int cabinet) const;
    void Write(int cabinet, TSectionStream& stream) const;
    static std::size_t Size() { return kPorts * TECPCfgData::kSize; }

  private:
    struct Port {
        std::int64_t primary = 0, alternate = 0, commandLogging = 0;
        bool normal = false, abnormal = false;
    };
    TRoutingPat Route(std::int64_t id) const;

    db::Session& session_;
    int edition_ = 0;
    std::map<std::int64_t, TRoutingPat> routes_;
    std::map<std::pair<std::int64_t, std::int64_t>, Port> ports_;          // (cabinet, port)
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> types_;  // (cabinet, port) -> port type
};

class TTopologySection final : public ICpuSection {
  public:
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

class TRoutingPatternSection final : public TCabinetIndependentSection {
  public:
    TRoutingPatternSection() : TCabinetIndependentSection("routing patterns") {}

  private:
    void Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) override;
};

class TGatewayPortSection final : public ICpuSection {
  public:
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
