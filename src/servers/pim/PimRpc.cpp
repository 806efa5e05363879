// The serial-port object's calls and events as RPC messages.
#include "servers/pim/PimRpc.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/serial/LineFrame.h"

// Carries serial-port calls from a client-side proxy to a real port in the server, and that port's
// events back, each as one message tagged with a kind code. On the server, accepting a connection
// builds a Client that owns the connection and the port and is the port's event sink; Dispatch
// decodes calls and Drop removes the Client once its connection closes. On the client side,
// ConnectPimServer reaches the server and wraps the connection in the proxy. Fields carry no
// names, so writer and reader must keep the same order of values.
extern char** environ;

namespace qor::pim {

std::filesystem::path DefaultPimSocket() { return paths::RuntimeDirectory() / "pimserver.sock"; }

// Members are destroyed in reverse order, so the port goes first, while the connection is still
// there for an event raised during its destruction.
struct PimServerHost::Client : IAsyncSerialPortEvents {
    std::unique_ptr<rpc::Connection> connection;
    std::unique_ptr<TAsyncSerialPort> port;

    void SendEvent(const rpc::MessageWriter& message) {
        // Events come out of the port's own code, which must not be unwound because a peer went
        // away; a failed send is logged and the event is lost.
        try {
            if (connection && connection->Open()) connection->Send(message);
        } catch (const rpc::RpcError& e) {
            log::Warning(std::string("pimserver: an event could not be delivered: ") + e.what());
        }
    }
    void PimOnData(const std::vector<std::uint8_t>& data) override {
        SendEvent(rpc::MessageWriter(kEventData).Bytes(data));
    }
    void PimOnTimeout() override { SendEvent(rpc::MessageWriter(kEventTimeout)); }
    void PimOnEvent(int eventClass, int eventType) override {
        SendEvent(rpc::MessageWriter(kEventEvent).I32(eventClass).I32(eventType));
    }
};

PimServerHost::PimServerHost(rpc::EventLoop& loop, rpc::ServerOptions options, PimSettings settings)
    : loop_(loop), settings_(std::move(settings)), server_(loop, std::move(options)) {
    server_.onClient = [this](std::unique_ptr<rpc::Connection> connection) {
        auto client = std::make_unique<Client>();
        Client* raw = client.get();
        client->connection = std::move(connection);
        // Every port is built from the host's settings, but all of them share the one window_, so
        // its status is that of whichever client acted last.
        client->port = std::make_unique<TAsyncSerialPort>(loop_, settings_, window_);
        client->port->Advise(raw);
        // The raw pointer stays valid because the Client lives on the heap: moving its unique_ptr
        // into the map below does not move the object.
        client->connection->onMessage = [this, raw](std::vector<std::uint8_t> payload) {
            Dispatch(*raw, payload);
        };
        client->connection->onClosed = [this, raw] { Drop(raw); };
        clients_.emplace(raw, std::move(client));
    };
}

// The remaining ports hold references to window_, so they have to go before it does.
PimServerHost::~PimServerHost() { clients_.clear(); }

void PimServerHost::Drop(Client* client) {
    // The object goes after the current handler: its connection is the caller.
    auto it = clients_.find(client);
    // A client already taken out is not found here, so it cannot be deleted twice.
    if (it == clients_.end()) return;
    // Ownership leaves the map before the erase, which would otherwise destroy the connection
    // whose handler is still running.
    auto* dying = it->second.release();
    clients_.erase(it);
    // Until the posted deletion runs, the port may still raise events; without a sink they go
    // nowhere.
    dying->port->Advise(nullptr);
    loop_.Post([dying] { delete dying; });
}

// Results of the calls are not sent back: the client learns the outcome from events alone. An
// exception that gets as far as the outer handler ends this call only, and the connection stays in
// use.
void PimServerHost::Dispatch(Client& client, const std::vector<std::uint8_t>& payload) {
    try {
        rpc::MessageReader reader(payload);
        switch (reader.Kind()) {
            case kCallOpen: {
                // Each value is read in its own statement because C++ does not fix the order in
                // which function arguments are evaluated, and the reader must advance in the order
                // Open wrote them.
                const int com = reader.I32();
                const int baud = reader.I32();
                const std::string phone = reader.Text();
                const int timeout = reader.I32();
                const std::string tapi = reader.Text();
                const int trace = reader.I32();
                // A client of an older build names no device.
                const std::string device = reader.AtEnd() ? std::string() : reader.Text();
                client.port->Open(com, baud, phone, timeout, tapi, trace, device);
                break;
            }
            case kCallClose:
                client.port->Close();
                break;
            case kCallSendCommand: {
                const auto data = reader.Bytes();
                const int bConnect = reader.I32();
                // Without this inner handler the outer one would catch the length error too and
                // answer cpOpenFail instead of cpComIsClosed.
                try {
                    client.port->SendCommand(data, bConnect);
                } catch (const std::length_error& e) {
                    // The client checks sizes first; one that did not gets the port's failure event.
                    window_.ShowError(e.what());
                    client.PimOnEvent(spComPort, cpComIsClosed);
                }
                break;
            }
            case kCallSetFeedbackLabel:
                client.port->SetFeedbackLabel(reader.Text());
                break;
            default:
                throw rpc::RpcError("unknown call " + std::to_string(reader.Kind()));
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("pimserver: a call failed: ") + e.what());
        // The same event answers a damaged message, an unknown kind and a failing Close, not just
        // a failed Open.
        client.PimOnEvent(spComPort, cpOpenFail);
    }
}

RemoteAsyncSerialPort::RemoteAsyncSerialPort(std::unique_ptr<rpc::Connection> connection)
    : connection_(std::move(connection)) {
    connection_->onMessage = [this](std::vector<std::uint8_t> payload) {
        // Events that arrive while no sink is set are dropped, not kept for a later one.
        if (!sink_) return;
        try {
            rpc::MessageReader reader(payload);
            switch (reader.Kind()) {
                case kEventData:
                    sink_->PimOnData(reader.Bytes());
                    break;
                case kEventTimeout:
                    sink_->PimOnTimeout();
                    break;
                case kEventEvent: {
                    const int eventClass = reader.I32();
                    const int eventType = reader.I32();
                    sink_->PimOnEvent(eventClass, eventType);
                    break;
                }
                default:
                    // An unknown event kind is passed over silently, whereas Dispatch treats an
                    // unknown call as a failure.
                    break;
            }
        } catch (const rpc::RpcError& e) {
            log::Warning(std::string("Daxserver: a damaged event from the serial-port server: ") + e.what());
        }
    };
    connection_->onClosed = [this] {
        // The server went away: as good as a port that failed.
        if (sink_) sink_->PimOnEvent(spComPort, cpOpenFail);
    };
}

RemoteAsyncSerialPort::~RemoteAsyncSerialPort() {
    // Both handlers capture this object, so they are detached before its members go and a late
    // message or close cannot reach it.
    connection_->onMessage = nullptr;
    connection_->onClosed = nullptr;
}

std::uint8_t RemoteAsyncSerialPort::Open(int comNumber, int baudRate, const std::string& phoneNumber,
                                         int timeoutPeriod, const std::string& tapiDevice, int trace,
                                         const std::string& device) {
    connection_->Send(rpc::MessageWriter(kCallOpen)
                          .I32(comNumber)
                          .I32(baudRate)
                          .Text(phoneNumber)
                          .I32(timeoutPeriod)
                          .Text(tapiDevice)
                          .I32(trace)
                          .Text(device));
    // Zero means only that the request was sent; whether the port opened arrives later through
    // PimOnEvent.
    return 0;
}

std::uint8_t RemoteAsyncSerialPort::Close() {
    connection_->Send(rpc::MessageWriter(kCallClose));
    return 0;
}

void RemoteAsyncSerialPort::SendCommand(std::span<const std::uint8_t> data, int bConnect) {
    // Checked before sending so that the caller gets an exception at once instead of a later
    // event. By the interface's limit of 4093 bytes, 4093 are sent and 4094 are refused, as is an
    // empty span.
    if (data.empty() || data.size() > kMaxLineData)
        throw std::length_error("a frame of " + std::to_string(data.size()) +
                                " bytes is more than the line carries");
    connection_->Send(rpc::MessageWriter(kCallSendCommand).Bytes(data).I32(bConnect));
}

void RemoteAsyncSerialPort::SetFeedbackLabel(const std::string& label) {
    connection_->Send(rpc::MessageWriter(kCallSetFeedbackLabel).Text(label));
}

namespace {

// The first source that gives a path wins: the environment, the configuration, the folder of this
// library, then the program's folder. An empty variable counts as unset.
std::filesystem::path PimServerProgram() {
    if (const char* env = std::getenv("QOR_PIMSERVER"); env && *env) return env;
    const ini::IniFile ini(paths::ConfigFile("DAXSERVER.INI"));
    const std::string configured = ini.ReadString("PimServer", "Program", "");
    if (!configured.empty()) return configured;
    std::error_code ec;
    // Installed beside Daxserver, the library this code runs in when the program loads it: the
    // installation's BIN holds both.
    Dl_info info{};
    // Asking for the address of this very function yields the file that contains it, so a library
    // at /opt/q/BIN/x.so leads to /opt/q/BIN/pimserver. The loader may report a relative name,
    // which would depend on the current directory, hence the test for an absolute path.
    if (::dladdr(reinterpret_cast<const void*>(&PimServerProgram), &info) != 0 && info.dli_fname) {
        const auto beside = std::filesystem::path(info.dli_fname).parent_path() / "pimserver";
        if (beside.is_absolute() && std::filesystem::is_regular_file(beside, ec)) return beside;
    }
    // The last resort is returned without checking that it exists; a missing program shows up when
    // it is spawned.
    return paths::ProgramDirectory() / "pimserver";
}

void StartPimServer(const std::filesystem::path& socket) {
    const std::string program = PimServerProgram().string();
    const std::string socketArg = socket.string();
    // The array only borrows the characters of program and socketArg, which must outlive the
    // spawn, and it has to end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>("--socket"),
                               const_cast<char*>(socketArg.c_str()),
                               const_cast<char*>("--detach"),
                               const_cast<char*>("--idle-exit"),
                               const_cast<char*>("60"),
                               nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not search PATH, so program must be a
    // usable path.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw rpc::RpcError("The serial-port server cannot be started: " + program);
    // Waiting also reaps the child. The exit status is not examined, so a server that failed to
    // start is noticed by the caller's second connection attempt.
    int status = 0;
    ::waitpid(pid, &status, 0);  // --detach: the first process returns once the server listens
}

}  // namespace

std::unique_ptr<IAsyncSerialPort> ConnectPimServer(rpc::EventLoop& loop, const std::string& machine) {
    const rpc::Millis timeout(5000);
    if (machine.empty()) {
        const auto socket = DefaultPimSocket();
        // A running server is used if it answers; otherwise one is started and the connection
        // tried once more, and a second failure goes to the caller.
        try {
            return std::make_unique<RemoteAsyncSerialPort>(rpc::ConnectUnix(loop, socket, timeout));
        } catch (const rpc::RpcError&) {
            StartPimServer(socket);
        }
        return std::make_unique<RemoteAsyncSerialPort>(rpc::ConnectUnix(loop, socket, timeout));
    }
    std::string host = machine;
    int port = 7413;
    // "lab:7000" gives host "lab" and port 7000, while "lab" alone keeps the default 7413.
    if (const auto colon = machine.rfind(':'); colon != std::string::npos) {
        host = machine.substr(0, colon);
        port = std::stoi(machine.substr(colon + 1));
    }
    const ini::IniFile ini(paths::ConfigFile("DAXSERVER.INI"));
    const std::string secretFile = ini.ReadString("PimServer", "SecretFile", "");
    // Without a configured secret file, no connection to the remote machine is attempted.
    if (secretFile.empty())
        throw rpc::RpcError("No shared secret is configured for remote serial-port servers");
    const auto secret = rpc::ReadSecretFile(secretFile);
    return std::make_unique<RemoteAsyncSerialPort>(rpc::ConnectTcp(loop, host, port, secret, timeout));
}

}  // namespace qor::pim
