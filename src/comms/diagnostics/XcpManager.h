// The conversations of the loop-controller diagnostics with one module: it opens the link, checks the
// module's identity, connects and asks its version, then serves one operation: the periodic status
// request, the mapping-progress request, the upload of the diagnostic tables into receive files, or the
// download of the settings tables from transmit files. It follows the module's time delays and busy
// replies, repeats refused requests, asks the user after time-outs and NACKs, and reports to its owner.
//
// What it needs of the project (the table catalogue, the task list, the version ranks, the files) comes
// through IDiagnosticsStore, so that the conversation runs the same against a test's tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comms/diagnostics/DiagXcp.h"
#include "comms/session/CommsDialogs.h"

namespace qor::comms::diag {

// One table of an upload or download, as the catalogue lists it.
struct TBABItem {
    std::int32_t TableIndex = 0;
    std::int32_t TableSize = 0;
    std::string TableName;
};

// The largest table the manager holds while it moves.
inline constexpr std::size_t kTableBufferSize = 65540;
// The largest download body: its request frame must fit the link's payload.
inline constexpr std::uint16_t kMaxParcel = static_cast<std::uint16_t>(kMaxDiagPayload - 7);

// The catalogue filter of the tables a diagnostic upload fetches from a controller of `kind` at database
// `level`; "" for a kind without diagnostic tables.
std::string DiagnosticUploadFilter(int kind, std::int32_t level);

// The database level of a loop controller whose version reply names `version` (major x 10000 + minor x 100
// + build): code up to 01.59.99 holds the single-loop tables (level 0) and code up to 02.59.99 the first
// two-loop tables (level 1) whatever the project says; later code is at the rank of the cabinet's code
// version, by the code name of the Corvel generation of `kind` ("LPC" or "QUI1"), and at 2 for any other
// kind. The builders take a Corvel controller's level from that rank alone, so the library's ranks of the
// first two code generations must be these levels.
std::int32_t ReportedVersionLevel(
    int version, int kind, const std::function<std::int64_t(const std::string& codeName)>& cabinetRank);

// The choices of "Perform Functions/Set Settings".
struct SettingsChoice {
    bool loop1Purge = false, loop2Purge = false, dualLoop = false;
    std::int32_t loop1Mapping = 0, loop2Mapping = 0;  // 0 enabled, 1 disabled
};
// The catalogue filters of a settings download, in the order their tables go; none for an unknown level.
std::vector<std::string> SettingsDownloadFilters(std::int32_t level, const SettingsChoice& choice);

class IDiagnosticsStore {
  public:
    virtual ~IDiagnosticsStore() = default;
    // The catalogue's rows that a filter selects, in catalogue order.
    virtual std::vector<TBABItem> SelectTables(const std::string& filter) = 0;
    // Records a version reply in the task list row (cabinet, slot, data type 0) and gives that row's
    // "DOV Type" ("" without a row).
    virtual std::string StoreVersion(int cabinet, int slot, std::span<const std::uint8_t, 21> reply) = 0;
    // The cabinet's version rank for a code name ("LPC", "QUI1").
    virtual std::int64_t CabinetVersionRank(int cabinet, const std::string& codeName) = 0;
    // The kind of a DOV type (the module kinds of the direct road).
    virtual int KindOfDovType(const std::string& dovType) = 0;
    // The text of a NACK code; "UNDEFINED ERROR" when it has none.
    virtual std::string NackDescription(int code) = 0;
    // Version, date, program number and project serial of a settings download's header.
    virtual DownloadHeader DownloadHeaderFields(int cabinet, int slot) = 0;
    virtual std::filesystem::path TransmitFile(int cabinet, int slot, const std::string& table) = 0;
    virtual std::filesystem::path ReceiveFile(int cabinet, int slot, const std::string& table) = 0;
    // Where the link writes its trace ("XCP.TRC", "XCP.LOG") when it closes, asked at each opening; empty:
    // no trace.
    virtual std::filesystem::path TraceDirectory() { return {}; }
};

enum ManagerState : std::uint8_t {
    kIdle = 0,
    kResumeStatus = 1,
    kStatus = 4,
    kMappingProgress = 5,
    kDisconnecting = 6,
    kDiagnosticUpload = 7,
    kDownload = 8,
};

class TXcpManager {
  public:
    TXcpManager(rpc::EventLoop& loop, IDiagnosticsStore& store,
                serial::PortMap ports = serial::LoadPortMap());
    ~TXcpManager();
    TXcpManager(const TXcpManager&) = delete;
    TXcpManager& operator=(const TXcpManager&) = delete;

    // Link settings, set by the window before each operation.
    std::string PortText;
    std::int32_t Baud = 0;
    std::string ConnectCode = "7364";
    std::uint8_t Cabinet = 0;
    std::uint8_t ModuleAddress = 0;
    std::uint8_t Slot = 0;
    std::uint8_t ControllerKind = 0;
    std::string ModuleTypeText;
    bool Networked = false;
    bool FinalPass = false;
    bool Loop1Purge = false, Loop2Purge = false, DualLoop = false;
    std::int32_t Loop1Mapping = 0, Loop2Mapping = 0;  // 0 enabled, 1 disabled

    // Where the window shows progress (each optional).
    std::function<void(int percent)> Gauge;
    std::function<void(const std::string&)> StatusText;
    std::function<void(bool)> RxLight, TxLight;

    // Events to the window.
    std::function<void()> OnConnected, OnDisconnected, OnUploadDone, OnDownloadDone;
    // The mismatch window, shown modally: the option the user chose. Without it the question goes to the
    // prompt service as a plain request (a test plays the user).
    std::function<int(const TdlgWhoRULogic&)> MismatchChoice;
    std::function<void(std::span<const std::uint8_t>)> OnStatusData, OnMappingProgressData;

    // Opens the link. Throws std::runtime_error for missing settings.
    void Connect();
    void RequestStatus();
    void RequestMappingProgress();
    void StartDiagnosticUpload();
    void StartSettingsDownload();
    void Disconnect();

    bool Busy() const { return busy_; }
    bool Connected() const { return connected_; }
    ManagerState State() const { return state_; }
    std::int32_t Level() const { return level_; }
    std::uint16_t Delay() const { return delay_; }
    int NackCount() const { return nackCount_; }
    const std::string& Status() const { return status_; }
    TXCP& Xcp() { return xcp_; }
    // The status table of a controller kind; -1 for a kind without one.
    static int StatusTableOf(int kind);

  private:
    void SetText(const std::string& text);
    void SetGauge(int percent);
    void Send(int kind, Bytes payload);
    void SendConnectRequest();
    void SendVersion();
    void StartDelay(std::uint16_t received);
    void Tick();
    void Resume();
    // Shows `message`, then asks the module to disconnect: a conversation never ends with dead buttons.
    void FailAndDisconnect(const std::string& message);
    // Holds back an upload or download asked for while a status or mapping reply is awaited.
    bool DeferWhileRequestOutstanding(ManagerState operation);
    void CloseIdle();
    // Opens the link (again), traced as the project's settings say now.
    void OpenLink();

    void HandlePortReady();
    void HandleWhoAreYou(std::span<const std::uint8_t, 3> d);
    void AskMismatch(bool nacked, std::uint8_t type, std::uint8_t cabinet, std::uint8_t address);
    void HandleConnectReply(std::span<const std::uint8_t, 2> d);
    void HandleVersion(std::span<const std::uint8_t, 21> d);
    void HandleUploadBlock(std::span<const std::uint8_t> table);
    void HandleNack(std::uint8_t code, int kind);
    void HandleBusy(std::span<const std::uint8_t, 2> d, int kind);
    void HandleTimeout(int kind);
    void HandleDisconnectReply();

    void UploadDiagnostics();
    void BuildDownload();
    bool BuildDownloadList();
    void LoadTableList(const std::string& filter);
    bool ZeroFile(const std::string& table, std::size_t bytes, bool mustExist);
    void SendParcelHeader();
    void ReadTableForDownload();
    std::uint16_t BodyLength() const;
    void SendBody();
    void SendParcelConfirmation();
    void NextTable();
    void FinishDownload();

    rpc::EventLoop& loop_;
    IDiagnosticsStore& store_;
    TXCP xcp_;
    ManagerState state_ = kIdle;
    ManagerState pending_ = kIdle;  // an operation that waits for the outstanding status reply
    bool busy_ = false, connected_ = false, resumeAfterBusy_ = false;
    std::int32_t level_ = 0;
    std::uint16_t delay_ = 0;
    rpc::EventLoop::TimerId delayTimer_ = 0;
    int busyKind_ = 0;
    int nackCount_ = 0;
    std::uint8_t downloadStep_ = 0;
    std::string status_;
    std::vector<Bytes> records_ = std::vector<Bytes>(12);  // the last request of each kind
    std::vector<TBABItem> tables_;
    std::size_t tableIndex_ = 0;
    std::uint32_t tableOffset_ = 0, bytesDone_ = 0, bytesTotal_ = 0, blockNumber_ = 0;
    std::uint16_t parcelSize_ = 0;
    std::vector<std::uint8_t> tableBuffer_;
};

}  // namespace qor::comms::diag
