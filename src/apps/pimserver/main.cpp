// The serial-port server program: one process serves every client of this computer (and, when asked
// to, of other computers that prove the shared secret), one serial-port object per client.
//
//   pimserver [--socket PATH] [--port N=DEVICE]... [--modem NAME=DEVICE]...
//             [--tcp PORT [--bind ADDRESS] [--allow ADDRESS]... --secret-file FILE] [--detach]
//             [--idle-exit SECONDS]
//
// A server that a client started on demand (--detach --idle-exit) ends by itself once no client has
// been connected for the given time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/rpc/Rpc.h"
#include "servers/pim/PimRpc.h"

using namespace qor;

namespace {

int Usage(const char* why) {
    std::fprintf(stderr, "pimserver: %s\n", why);
    return 2;
}

bool SplitAssignment(const std::string& text, std::string& key, std::string& value) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    key = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Its warnings and errors are found where the main program's are: the system log and a file of its own
    // beside the main program's log file.
    log::Destinations logTo;
    try {
        logTo.file = paths::ProgramLogFile("pimserver");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pimserver: no log file (%s); the log goes to the system log only\n", e.what());
    }
    log::Open("pimserver", logTo);
    pim::PimSettings settings = pim::PimSettings::Load();
    rpc::ServerOptions options;
    bool detach = false;
    int idleExitSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        std::string key, value;
        if (arg == "--socket") {
            const char* v = next();
            if (!v) return Usage("--socket needs a path");
            options.socketPath = v;
        } else if (arg == "--port") {
            const char* v = next();
            if (!v || !SplitAssignment(v, key, value)) return Usage("--port needs N=DEVICE");
            try {
                settings.ports[std::stoi(key)] = value;
            } catch (const std::exception&) {
                return Usage("--port needs a number before '='");
            }
        } else if (arg == "--modem") {
            const char* v = next();
            if (!v || !SplitAssignment(v, key, value)) return Usage("--modem needs NAME=DEVICE");
            settings.modems[key] = value;
        } else if (arg == "--tcp") {
            const char* v = next();
            if (!v) return Usage("--tcp needs a port");
            options.tcpPort = std::atoi(v);
            if (options.tcpPort <= 0 || options.tcpPort > 65535)
                return Usage("--tcp needs a port from 1 to 65535");
        } else if (arg == "--bind") {
            const char* v = next();
            if (!v) return Usage("--bind needs an address");
            options.bindAddress = v;
        } else if (arg == "--allow") {
            const char* v = next();
            if (!v) return Usage("--allow needs an address");
            options.allowList.insert(v);
        } else if (arg == "--secret-file") {
            const char* v = next();
            if (!v) return Usage("--secret-file needs a file");
            try {
                options.secret = rpc::ReadSecretFile(v);
            } catch (const std::exception& e) {
                return Usage(e.what());
            }
        } else if (arg == "--detach") {
            detach = true;
        } else if (arg == "--idle-exit") {
            const char* v = next();
            if (!v || std::atoi(v) <= 0) return Usage("--idle-exit needs a number of seconds");
            idleExitSeconds = std::atoi(v);
        } else {
            return Usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.tcpPort > 0 && options.secret.empty()) return Usage("--tcp needs --secret-file");
    if (options.tcpPort == 0 && options.socketPath.empty()) options.socketPath = pim::DefaultPimSocket();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    rpc::EventLoop loop;
    if (options.tcpPort == 0) {
        // One process serves the whole computer: a server already answering here is left to it.
        try {
            rpc::ConnectUnix(loop, options.socketPath, rpc::Millis(1000));
            return 0;
        } catch (const rpc::RpcError&) {
        }
    }
    std::unique_ptr<pim::PimServerHost> host;
    try {
        host = std::make_unique<pim::PimServerHost>(loop, options, settings);
    } catch (const std::exception& e) {
        log::Error(std::string("pimserver cannot listen: ") + e.what());
        std::fprintf(stderr, "pimserver: %s\n", e.what());
        return 1;
    }
    if (detach) {
        // The listener is up before the parent returns, so whoever started us can connect at once.
        const pid_t pid = ::fork();
        if (pid < 0) return 1;
        if (pid > 0) {
            host.release();  // the child owns the socket now
            ::_exit(0);
        }
        ::setsid();
        // A detached server outlives whoever started it: holding that caller's terminal or pipes open would
        // keep its reader waiting until the server ends. Its messages go to the system log and its log file.
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
            if (null > STDERR_FILENO) ::close(null);
        }
    }
    const int sfd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    loop.WatchFd(sfd, POLLIN, [&loop](short) { loop.Stop(); });
    int idleSeconds = 0;
    rpc::Timer idleWatch(loop, rpc::Millis(1000), [&] {
        idleSeconds = host->ClientCount() == 0 ? idleSeconds + 1 : 0;
        if (idleSeconds >= idleExitSeconds) loop.Stop();
    });
    if (idleExitSeconds > 0) idleWatch.Start();
    log::Info("PimServer: Async Serial Port Server is Active");
    loop.Run();
    host.reset();
    ::close(sfd);
    return 0;
}
