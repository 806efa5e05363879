// The network work list of a session: one data packet per card-reader or keypad-display task of the task
// list, with the records that travel with it to Daxserver. Two passes over the task list: the downloads,
// version requests and removals in task order, then one closing version request per device that was not
// only asked for its version.
//
// Device keys live in the destination records only: nothing here logs, traces or shows them.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/db/Session.h"
#include "servers/dax/DaxTypes.h"

namespace qor::comms::network {

inline constexpr int kDeviceCardReader = 1;
inline constexpr int kDeviceKeypad = 3;

inline constexpr int kTrnCode = 4;
inline constexpr int kTrnDatabase = 5;
inline constexpr int kTrnVersion = 10;
inline constexpr int kTrnRemoval = 39;

// Connection records: equal records (TAPIDevice and MaxCardCount aside) share one index.
class TConnectionList {
  public:
    int IndexOf(const dax::rConnectProperties& connect) const;
    int Add(const dax::rConnectProperties& connect);
    const dax::rConnectProperties& At(int index) const { return list_.at(static_cast<std::size_t>(index)); }
    std::size_t Count() const { return list_.size(); }

  private:
    std::vector<dax::rConnectProperties> list_;
};

// A code or database file's bytes after its header, read and checked once. The buffer keeps room before
// them for the two TLV headers of a payload of one chunk: the package of a file that serves one device
// is built in the buffer the file was read into, without another copy of its bytes.
struct TFileData {
    static constexpr std::size_t kRoom = 12;
    std::vector<std::uint8_t> buffer;
    std::size_t offset = kRoom;  // where the bytes after the header start
    std::span<const std::uint8_t> Bytes() const { return std::span(buffer).subspan(offset); }
};

struct TDataPacket {
    int ConnectionIndex = 0;
    int DeviceKind = kDeviceCardReader;
    int TransactionType = kTrnVersion;
    dax::rDestProperties Dest;
    dax::rSessProperties Sess;
    std::filesystem::path FileName;  // empty for a version request or a removal
    std::int64_t Size = 0;           // the bytes counted for progress
    // The file's header check failed: the packet is never sent, its task fails with this text.
    std::string Refused;
    // The file, read and checked once while the list was built (a code file serves every device of its
    // family).
    std::shared_ptr<TFileData> Data;
};

class TNLPDataPackets {
  public:
    int AddConnection(const dax::rConnectProperties& connect) { return connections_.Add(connect); }
    int AddPacket(int connectionIndex, dax::rDestProperties dest, std::int64_t size,
                  std::filesystem::path fileName, dax::rSessProperties sess);
    TDataPacket& Packet(std::size_t index) { return packets_.at(index); }
    const std::deque<TDataPacket>& Packets() const { return packets_; }
    const TConnectionList& Connections() const { return connections_; }
    // Takes the first packet off the list (the front object takes them one by one: no shifting).
    TDataPacket TakeFirst();
    bool Empty() const { return packets_.empty(); }
    void Clear() { packets_.clear(); }

  private:
    TConnectionList connections_;
    std::deque<TDataPacket> packets_;
};

struct BuildOptions {
    int baud = 9600;
    std::string portName;  // "Com3", or a device path (/dev/ttyUSB0)
    bool tracing = false;
    std::filesystem::path installationRoot;  // MICRO lies below it
    std::filesystem::path workDir;
    // Before each row of a pass: the pass's caption, the row and the count (the gauge form).
    std::function<void(const std::string&, std::size_t, std::size_t)> progress;
    // Before each row: the window's pending events run, so that it stays responsive.
    std::function<void()> processMessages;
};

// What the build counts for the session.
struct BuildTotals {
    std::int64_t totalBytes = 0;
    int cardReaders[2] = {0, 0};  // per pass
    int keypads[2] = {0, 0};
    std::vector<int> cabinetsWithCpuDownload;
    // The tasks left out because their file is missing, each as "<device> <address> (cabinet c, slot s):
    // <what was said>"; the rest of the list goes.
    std::vector<std::string> leftOut;
};

// Fills `packets` from ACTVERS.DB. A code or database file that is not there is said once ("Download
// file not found -" or "File not found -" and its path) and drops the tasks that would send it.
BuildTotals BuildNLPPackages(TNLPDataPackets& packets, const BuildOptions& options,
                             db::Session& session = db::Session::Default());

// The bytes after the header of a code or database file, read once. None, after the CRC message, for a
// file whose header fails its check: nothing of it may be sent. Throws std::runtime_error naming a file
// that cannot be read.
std::shared_ptr<TFileData> ReadCheckedFile(const std::filesystem::path& file);

// "Com3" gives 3, "Com12" 12 (the whole number, not only the fourth character's digit, so that ports
// past Com9 are not taken for others); 0 for a device path or any other name.
std::uint8_t ComNumberOfPort(const std::string& portName);

}  // namespace qor::comms::network
