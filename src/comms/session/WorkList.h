// The work list of a communications session: one work item per pending row of the task list, in
// download order, each knowing its module, its operation, what it sends (firmware files, the CPU image,
// the access-controller database, module tables or voice messages, with their sizes) or uploads, and the
// versions and addresses its requests carry. The transfer sources hand each file's data to the parcels.
//
// Every size announced is the size of the bytes that will be sent: a file whose header check fails, a
// missing file or table drops its item with a message, and an audio unit's two files each skip their own
// leading bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/session/ModuleKinds.h"
#include "comms/session/VoiceConversion.h"
#include "comms/session/XcpRequests.h"
#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

enum Operation : int {
    kOpCodeVersion = 0,
    kOpCodeDownload = 1,
    kOpDatabaseVersion = 2,
    kOpDatabaseDownload = 3,
    kOpUpload = 5,
    kOpRemoval = 8,
};

// One thing an item sends: a file from `offset` on (header and skipped bytes left out), a module table
// file, or a voice message blob.
struct TransferEntry {
    std::filesystem::path path;  // empty for a voice message
    std::uint16_t tableIndex = 0;
    std::string name;  // the table or file name
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // the bytes sent
    int messageNumber = -1;  // a voice message of SOUNDMSG.DB
};

struct TWorkItem {
    int Cabinet = 0;
    int ActualCabinet = 0;
    std::string CabinetLabel;
    int Slot = 0;
    std::string DovType;
    std::string DovLabel;
    std::string FunctionFlag;
    int Kind = 0;
    int Address = 0;
    int ActualAddress = 0;
    int Loop = 0;
    std::string DownloadVersion = "        ";
    std::string CabinetCodeVersion = "        ";
    std::array<std::uint8_t, 4> BaseAddress{};
    bool MappingEnabled = false;
    char ConnectFlag = '0';
    char DownloadKind = '0';
    char DataType = '0';
    char ConfirmDataType = '0';
    char DatabaseFlag = '0';
    std::string FileName;
    int ItemCount = 0;
    std::uint32_t ModuleSize = 0;
    int Operation = 0;
    std::string Description;
    std::vector<TransferEntry> Entries;  // files, tables or messages, in the order they are sent
};

struct WorkListOptions {
    bool singleStep = false;
    int mappingOption = -1;
    std::filesystem::path installationRoot;  // MICRO and GLOBAL lie below it
    std::filesystem::path workDir;           // TAV_WORK
    // The voice messages' conversion before an audio unit is counted (BIN, TEMP, WORK/SOUND below the
    // installation and work folders unless given).
    std::optional<VoiceFolders> voiceFolders{};
};

class WorkListBuilder {
  public:
    WorkListBuilder(WorkListOptions options, db::Session& session = db::Session::Default());
    ~WorkListBuilder();
    std::vector<TWorkItem> BuildWorkList();
    // Counts an audio unit's voice messages from `startMessage` on (0: all) into the item, after converting
    // every pending WAV of the project; false when the item has nothing to send.
    bool AddVoiceMessages(TWorkItem& item, int startMessage);
    // A conversion of this list failed (the list is then empty).
    bool WaveConversionFailed() const { return waveConversionFailed_; }
    // Cabinets with a CPU download in the list.
    const std::vector<int>& CabinetsWithCpuDownload() const { return cpuDownloads_; }
    // The tasks left out of the list because a file of theirs is missing or wrong, each as
    // "<module> (cabinet c, slot s): <what was said>".
    const std::vector<std::string>& LeftOut() const { return leftOut_; }
    // The path of the market's evacuation tone table for a cabinet's audio unit; empty (after "Evac Tone
    // table not found.") without the market row.
    std::filesystem::path ToneTableFile(int cabinet);

  private:
    struct Row;
    void StartItem(const Row& row, TWorkItem& item);
    std::optional<TWorkItem> AddCodeDownloads(const Row& row);
    std::optional<TWorkItem> AddDatabaseDownloads(const Row& row, bool upload);
    TWorkItem AddVersionRequest(const Row& row);
    void ReadItemVersions(TWorkItem& item, int rowDataType, bool code);
    bool AddTables(TWorkItem& item, const std::string& filter, bool download);
    bool AddWholeFile(TWorkItem& item, const std::filesystem::path& path, bool codeFile);
    std::string BabFilter(const TWorkItem& item, bool upload);
    void ReadLookups();
    int Rank(int cabinet, const char* prefix, std::string_view association);

    // What the items look up, read once per list: a large project has thousands of rows.
    struct Lookups;
    std::unique_ptr<Lookups> lookups_;
    WorkListOptions options_;
    db::Session& session_;
    SingleLoopNames names_;
    std::vector<int> cpuDownloads_;
    bool waveConversionFailed_ = false;
    std::vector<std::string> leftOut_;
    std::string refusal_;  // what was said of the row being read, when it cannot go
    void Refuse(const std::string& text, ui::MsgKind kind = ui::MsgKind::Confirmation);
};

// The data of one entry, 8000 bytes at a time.
class EntrySource : public TransferSource {
  public:
    explicit EntrySource(const TransferEntry& entry, db::Session& session = db::Session::Default(),
                         int cabinet = 0, int slot = 0);
    std::size_t Fill(std::span<std::uint8_t> buffer) override;

  private:
    TransferEntry entry_;
    std::ifstream file_;
    std::vector<std::uint8_t> blob_;
    std::uint32_t done_ = 0;
};

}  // namespace qor::comms

namespace qor::comms {

// The download request ("D") of an item: its version, size, base address, count and kind, `today`, the
// installation's download program number (TProjectData) and the project's serial number.
Bytes DownloadRequestFor(const TWorkItem& item, const db::Date& today, const std::string& connectCode,
                         db::Session& session = db::Session::Default());

}  // namespace qor::comms
