// The serial-port object across the RPC: the server side that gives every admitted connection its own
// object, and the client side that stands for such an object in Daxserver.
//
// Calls (client to server): 1 Open, 2 Close, 3 SendCommand, 4 SetFeedbackLabel.
// Events (server to client): 0x81 PimOnData, 0x82 PimOnTimeout, 0x83 PimOnEvent.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/rpc/Rpc.h"
#include "servers/pim/AsyncSerialPort.h"

namespace qor::pim {

inline constexpr std::uint8_t kCallOpen = 1;
inline constexpr std::uint8_t kCallClose = 2;
inline constexpr std::uint8_t kCallSendCommand = 3;
inline constexpr std::uint8_t kCallSetFeedbackLabel = 4;
inline constexpr std::uint8_t kEventData = 0x81;
inline constexpr std::uint8_t kEventTimeout = 0x82;
inline constexpr std::uint8_t kEventEvent = 0x83;

// "pimserver.sock" in the user's runtime directory.
std::filesystem::path DefaultPimSocket();

// Serves every admitted connection with one serial-port object.
class PimServerHost {
  public:
    PimServerHost(rpc::EventLoop& loop, rpc::ServerOptions options, PimSettings settings);
    ~PimServerHost();

    TfmPimmain& Window() { return window_; }
    std::size_t ClientCount() const { return clients_.size(); }
    rpc::Server& Listener() { return server_; }

  private:
    struct Client;
    void Dispatch(Client& client, const std::vector<std::uint8_t>& payload);
    void Drop(Client* client);

    rpc::EventLoop& loop_;
    PimSettings settings_;
    TfmPimmain window_;
    rpc::Server server_;
    std::map<Client*, std::unique_ptr<Client>> clients_;
};

// Stands for a serial-port object in the server reached by `connection`.
class RemoteAsyncSerialPort final : public IAsyncSerialPort {
  public:
    explicit RemoteAsyncSerialPort(std::unique_ptr<rpc::Connection> connection);
    ~RemoteAsyncSerialPort() override;

    void Advise(IAsyncSerialPortEvents* sink) override { sink_ = sink; }
    using IAsyncSerialPort::Open;
    std::uint8_t Open(int comNumber, int baudRate, const std::string& phoneNumber, int timeoutPeriod,
                      const std::string& tapiDevice, int trace, const std::string& device) override;
    std::uint8_t Close() override;
    void SendCommand(std::span<const std::uint8_t> data, int bConnect) override;
    void SetFeedbackLabel(const std::string& label) override;

  private:
    std::unique_ptr<rpc::Connection> connection_;
    IAsyncSerialPortEvents* sink_ = nullptr;
};

// Reaches the serial-port server: `machine` empty means this computer (the Unix socket, starting the
// pimserver program when none answers); "host" or "host:port" a remote one over TCP, proving the shared
// secret of "DAXSERVER.INI" [PimServer] SecretFile. Throws rpc::RpcError when it cannot.
std::unique_ptr<IAsyncSerialPort> ConnectPimServer(rpc::EventLoop& loop, const std::string& machine);

}  // namespace qor::pim
