// Building the work list of a session and reading the data its items send.
#include "comms/session/WorkList.h"

#include <algorithm>
#include <tuple>

#include "audio/SoundConversionRows.h"
#include "comms/firmware/FirmwareHeader.h"
#include "comms/session/CabinetVersions.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "paneldb/BabTable.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/VersionText.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

namespace mt = core::moduletype;
namespace actversfield = core::actversfield;
namespace soundmsgfield = core::soundmsgfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;
namespace asmfield = core::asmfield;

namespace {

// Turns the marked rows of ACTVERS.DB into the ordered work items of a session, and supplies their
// bytes. BuildWorkList loads the lookups, collects the rows, and sends each one it keeps to the
// code, database or version path; StartItem comes first on these paths because later steps choose
// by the item's Kind and Operation. AddWholeFile, AddTables and AddVoiceMessages fill Entries and
// add up ModuleSize. A path that gives no item may leave its reason in refusal_, which
// BuildWorkList moves to leftOut_. EntrySource then reads an entry from its file or database row,
// and DownloadRequestFor copies the totals.
constexpr std::uint32_t kDefaultCpuBase = 0x260000;
constexpr int kMaxVoiceMessages = 255;

void Say(const std::string& text, ui::MsgKind kind = ui::MsgKind::Confirmation) {
    ui::Prompt().MessageDlg(text, kind, ui::MsgButton::OK);
}

// A file of the folder whatever the letter case of its name.
std::filesystem::path Existing(const std::filesystem::path& path) {
    std::error_code ec;
    // The exact name is tried first, and only a miss leads to the search that ignores case. An
    // empty path means that neither gave a regular file.
    if (std::filesystem::is_regular_file(path, ec)) return path;
    auto found = fs::ResolveNoCase(path.parent_path(), path.filename().string());
    return std::filesystem::is_regular_file(found, ec) ? found : std::filesystem::path();
}

}  // namespace

// One row of the joined query. action picks the path: 1 downloads, 2 asks for a version, 4
// removes, and another positive value uploads.
struct WorkListBuilder::Row {
    int cabinet = 0;
    std::string dovType;
    int dataType = 0;
    int action = 0;
    std::string cabinetLabel;
    int slot = 0;
    std::string functionFlag;
};

// Filled anew by ReadLookups for each build, except ranks and bab, which start empty and grow as
// Rank and AddTables need them.
struct WorkListBuilder::Lookups {
    struct Dov {
        std::string label;
        int address = 0;
    };
    struct Lpc {
        std::string version;
        bool loop1Mapping = false;
    };
    struct BabRow {
        std::string name;
        std::uint16_t index = 0;
        std::uint32_t size = 0;
    };
    std::map<std::tuple<int, int, std::string>, Dov> dov;
    CabinetVersions cabinet;
    std::map<std::pair<int, int>, Lpc> lpc;
    std::map<std::pair<int, int>, std::string> audio;
    std::map<std::string, std::uint32_t> cpuBase;  // MVERSION.DB of the CPU's application code
    // Keyed by cabinet and prefix alone. The association is not in the key, so a prefix must go
    // with one association throughout, as it does in BabFilter.
    std::map<std::pair<int, std::string>, int> ranks;
    std::map<std::string, std::vector<BabRow>> bab;  // by filter
};

WorkListBuilder::WorkListBuilder(WorkListOptions options, db::Session& session)
    : options_(std::move(options)), session_(session), names_(CurrentSingleLoopNames()) {}

// Defaulted here rather than in the header, because destroying lookups_ needs the complete Lookups
// type.
WorkListBuilder::~WorkListBuilder() = default;

void WorkListBuilder::ReadLookups() {
    // A new object drops what an earlier build cached, so edits to the tables in between are seen.
    lookups_ = std::make_unique<Lookups>();
    Lookups& l = *lookups_;
    db::Query d("TAV_WORK",
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kFunctionFlag + ", " + dovfield::kDovLabel + ", " + dovfield::kDovAddress +
                    " FROM "
                    "\"DOV.DB\"",
                session_);
    d.OpenForEach([&] {
        l.dov[{static_cast<int>(d.Fields(0).AsInteger()), static_cast<int>(d.Fields(1).AsInteger()),
               d.Fields(2).AsString()}] = {d.Fields(3).AsString(), static_cast<int>(d.Fields(4).AsInteger())};
    });
    l.cabinet = ReadCabinetVersions(session_);
    db::Table lpc("TAV_WORK", "LPC.DB", session_);
    // LPC.DB and ASM.DB may be absent. Their maps then stay empty, and items that look there keep
    // a blank download version and the default mapping.
    if (lpc.OpenReadOnlyIfExists()) {
        auto* mapping = lpc.FindField("Loop1 Mapping");
        for (lpc.First(); !lpc.Eof(); lpc.Next())
            l.lpc[{static_cast<int>(lpc.FieldByName("Cabinet Number").AsInteger()),
                   static_cast<int>(lpc.FieldByName("Slot Position").AsInteger())}] = {
                lpc.FieldByName("Version").AsString(), mapping && mapping->AsBoolean()};
    }
    db::Table audio("TAV_WORK", "ASM.DB", session_);
    if (audio.OpenReadOnlyIfExists())
        for (audio.First(); !audio.Eof(); audio.Next())
            l.audio[{static_cast<int>(audio.FieldByName(asmfield::kCabinetNumber).AsInteger()),
                     static_cast<int>(audio.FieldByName(asmfield::kSlotPosition).AsInteger())}] =
                audio.FieldByName(asmfield::kAudioDBVersion).AsString();
    db::Query m(
        "TAV_GLOBAL",
        "SELECT \"Version\", \"Base Address\" FROM \"MVERSION.DB\" WHERE \"Association\" = 'Q-CPU' AND "
        "\"Data Type\" = 0",
        session_);
    m.OpenForEach(
        [&] { l.cpuBase[m.Fields(0).AsString()] = static_cast<std::uint32_t>(m.Fields(1).AsInteger()); });
}

int WorkListBuilder::Rank(int cabinet, const char* prefix, std::string_view association) {
    // try_emplace puts in a 0 and tells whether the key is new, so the rank is fetched once per
    // cabinet and prefix and reused for the cabinet's other modules.
    auto [it, added] = lookups_->ranks.try_emplace({cabinet, prefix}, 0);
    if (added) it->second = static_cast<int>(core::GetCabinetVersionRank(cabinet, prefix, association));
    return it->second;
}

std::vector<TWorkItem> WorkListBuilder::BuildWorkList() {
    std::vector<TWorkItem> list;
    cpuDownloads_.clear();
    waveConversionFailed_ = false;
    ReadLookups();
    std::vector<Row> rows;
    // The list comes out by cabinet, then the module type's download order, then slot, then the
    // data type's order. The joins are inner ones, so a row whose module type, data type or
    // cabinet is not in those tables yields no item.
    db::Query q("TAV_WORK",
                "SELECT AV." + actversfield::kCabinetNumber +
                    ", LT.\"DownloadOrder\", DT.\"DownloadOrder\", AV." + actversfield::kDovType +
                    ", "
                    "AV." +
                    actversfield::kDataType + ", AV." + actversfield::kAction + ", CAB." +
                    cabinetfield::kCabinetLabel + ", AV." + actversfield::kSlotPosition + ", AV." +
                    actversfield::kFunctionFlag +
                    " "
                    "FROM \"ACTVERS.DB\" AV JOIN \":TAV_GLOBAL:DOVTYPE.DB\" LT ON LT.\"DOV Type\" = AV." +
                    actversfield::kDovType +
                    " "
                    "JOIN \":TAV_GLOBAL:DATATYPE.DB\" DT ON DT.\"Data Type\" = AV." +
                    actversfield::kDataType +
                    " "
                    "JOIN \"CABINET.DB\" CAB ON CAB." +
                    cabinetfield::kCabinetNumber + " = AV." + actversfield::kCabinetNumber +
                    " "
                    "WHERE AV." +
                    actversfield::kAction +
                    " > 0 AND LT.\"Function Flag\" <> 'S' "
                    "ORDER BY AV." +
                    actversfield::kCabinetNumber + ", LT.\"DownloadOrder\", AV." +
                    actversfield::kSlotPosition + ", DT.\"DownloadOrder\"",
                session_);
    q.OpenForEach([&] {
        rows.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(3).AsString(),
                        static_cast<int>(q.Fields(4).AsInteger()), static_cast<int>(q.Fields(5).AsInteger()),
                        q.Fields(6).AsString(), static_cast<int>(q.Fields(7).AsInteger()),
                        q.Fields(8).AsString()});
    });
    std::unique_ptr<ui::IProgress> progress;
    if (!rows.empty())
        progress = ui::Prompt().CreateProgress("Preparing XCP Download Data...", "", 100, false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (progress) progress->SetPosition(static_cast<int>((i + 1) * 100 / rows.size()));
        // Those modules go through the network road only.
        if (options_.singleStep && IsNetworkOnlyType(row.dovType)) continue;
        // Card readers and keypad displays are devices behind their access controller: only the network
        // road reaches them, so the serial list never takes their rows as modules of its own.
        if (mt::IsAccessDevice(row.dovType)) continue;
        std::optional<TWorkItem> item;
        // Data types 0 and 2 are the application and the bootstrap code; the others count as
        // database.
        const bool code = row.dataType == 0 || row.dataType == 2;
        switch (row.action) {
            case 1:
                item = code ? AddCodeDownloads(row) : AddDatabaseDownloads(row, false);
                // A cabinet is noted once, however many of its CPU rows gave an item; a row that
                // gave none does not count.
                if (item && mt::IsCpu(row.dovType) &&
                    std::find(cpuDownloads_.begin(), cpuDownloads_.end(), row.cabinet) == cpuDownloads_.end())
                    cpuDownloads_.push_back(row.cabinet);
                break;
            case 2:
            case 4:
                item = AddVersionRequest(row);
                break;
            default:
                item = AddDatabaseDownloads(row, true);
                break;
        }
        // An item can be missing without a reason in refusal_, for instance after a CRC error or
        // for voice messages without data. Such a row is dropped without a line in leftOut_.
        if (item)
            list.push_back(std::move(*item));
        else if (!refusal_.empty())
            leftOut_.push_back(row.dovType + " (cabinet " + std::to_string(row.cabinet) + ", slot " +
                               std::to_string(row.slot) + "): " + refusal_);
        // Cleared for each row, or the text would be pinned on the next row that yields nothing.
        refusal_.clear();
    }
    if (progress) progress->Close();
    if (waveConversionFailed_) {
        Say("A problem has occured while converting WAV data into ADPCM format for a Q-HEB Database.  The "
            "download cannot be performed.",
            ui::MsgKind::Error);
        list.clear();
    }
    return list;
}

void WorkListBuilder::StartItem(const Row& row, TWorkItem& item) {
    item.Cabinet = item.ActualCabinet = row.cabinet;
    item.CabinetLabel = helper::FitText(row.cabinetLabel, 20);
    item.Slot = row.slot;
    item.DovType = row.dovType;
    item.FunctionFlag = row.functionFlag;
    // The functions that follow switch on Kind, so it has to be set here before versions, files or
    // tables are looked for.
    item.Kind = KindOfModuleType(row.dovType, names_);
    // Without a DOV.DB row for this place and flag, label and address keep their defaults.
    if (auto it = lookups_->dov.find({row.cabinet, row.slot, row.functionFlag}); it != lookups_->dov.end()) {
        item.DovLabel = helper::FitText(it->second.label, 20);
        item.Address = item.ActualAddress = it->second.address;
    }
    // Action 4 is tested first because a removal ignores the data type, while 1 and 2 split into a
    // code and a database form by it.
    if (row.action == 4) {
        item.Operation = kOpRemoval;
    } else if (row.action == 1) {
        item.Operation = row.dataType == 0 || row.dataType == 2 ? kOpCodeDownload : kOpDatabaseDownload;
    } else if (row.action == 2) {
        item.Operation = row.dataType == 0 || row.dataType == 2 ? kOpCodeVersion : kOpDatabaseVersion;
    } else {
        item.Operation = kOpUpload;
    }
}

// Needs Kind and ConfirmDataType to be set already, since both decide what is read. The eight
// blanks stand until a lookup replaces them.
void WorkListBuilder::ReadItemVersions(TWorkItem& item, int rowDataType, bool code) {
    item.DownloadVersion = item.CabinetCodeVersion = "        ";
    item.BaseAddress = {};
    const std::string prefix(VersionPrefixOfKind(item.Kind));
    std::string cpuCode;
    if (lookups_->cabinet.contains(item.Cabinet)) {
        item.CabinetCodeVersion = CabinetVersion(
            lookups_->cabinet, item.Cabinet, prefix + (rowDataType == 2 ? " Boot Version" : " Code Version"));
        cpuCode = CabinetVersion(lookups_->cabinet, item.Cabinet, cabinetfield::kCcuCodeVersion);
    }
    const std::pair<int, int> at{item.Cabinet, item.Slot};
    if (code) {
        item.DownloadVersion = item.CabinetCodeVersion;
    } else {
        switch (item.Kind) {
            case kKindCpu:
                item.DownloadVersion = core::ProjectDataExists() ? core::ProjectData().VersionNumber : "";
                break;
            case kKindAudio:
                if (auto it = lookups_->audio.find(at); it != lookups_->audio.end())
                    item.DownloadVersion = it->second;
                break;
            case kKindDialer:
            case kKindAccess:
                break;
            default:
                if (auto it = lookups_->lpc.find(at); it != lookups_->lpc.end())
                    item.DownloadVersion = it->second.version;
                break;
        }
    }
    // The value '1' reaches this point only from AddDatabaseDownloads, so a CPU's code download
    // leaves the address at zero.
    if (item.Kind == kKindCpu && item.ConfirmDataType == '1') {
        std::uint32_t base = 0;
        if (auto it = lookups_->cpuBase.find(cpuCode); it != lookups_->cpuBase.end()) base = it->second;
        // Covers both an unknown code version and a stored address of 0. The bytes go out highest
        // first: 0x260000 becomes 00 26 00 00.
        if (base == 0) base = kDefaultCpuBase;
        item.BaseAddress = {static_cast<std::uint8_t>(base >> 24), static_cast<std::uint8_t>(base >> 16),
                            static_cast<std::uint8_t>(base >> 8), static_cast<std::uint8_t>(base)};
    }
}

void WorkListBuilder::Refuse(const std::string& text, ui::MsgKind kind) {
    refusal_ = text;
    Say(text, kind);
}

bool WorkListBuilder::AddWholeFile(TWorkItem& item, const std::filesystem::path& path, bool codeFile) {
    const std::filesystem::path found = Existing(path);
    if (found.empty()) {
        Refuse((codeFile ? "Download file not found -" : "File not found -") + path.string());
        return false;
    }
    // A result of 0 or more is the offset at which the data starts, -2 is handled as a missing
    // file, and other negative values as damage already reported.
    const int header = CheckFileHeader(found);
    if (header == -2) {
        Refuse((codeFile ? "Download file not found -" : "File not found -") + path.string());
        return false;
    }
    if (header < 0) return false;  // the CRC error was said; nothing of a damaged file is sent
    const auto fileSize = static_cast<std::uint32_t>(std::filesystem::file_size(found));
    TransferEntry e;
    e.path = found;
    e.name = found.filename().string();
    // Only an audio code item takes a second file, the tone table, and it gets index 1; a first
    // file gets 0.
    e.tableIndex = item.Kind == kKindAudio && !item.Entries.empty() ? 1 : 0;
    e.offset = static_cast<std::uint32_t>(header);
    e.size = fileSize - e.offset;
    // A module's code file starts with the count of leading bytes it does not take; a CPU takes all.
    if (codeFile && item.Kind != kKindCpu && e.size >= 2) {
        std::ifstream in(found, std::ios::binary);
        in.seekg(e.offset);
        std::uint8_t b[2] = {};
        in.read(reinterpret_cast<char*>(b), 2);
        // The count is stored high byte first. With offset 100, size 1000 and the bytes 00 10, 16
        // bytes are skipped: offset 116, size 984. A count not below the size is ignored and
        // everything after the header is sent.
        const std::uint32_t skip = static_cast<std::uint32_t>(b[0] << 8 | b[1]);
        if (skip < e.size) {
            e.offset += skip;
            e.size -= skip;
        }
    }
    // Added after the skip, so ModuleSize counts just the bytes that EntrySource will hand out.
    item.ModuleSize += e.size;
    item.Entries.push_back(std::move(e));
    return true;
}

std::optional<TWorkItem> WorkListBuilder::AddCodeDownloads(const Row& row) {
    TWorkItem item;
    StartItem(row, item);
    item.DataType = item.ConfirmDataType = static_cast<char>('0' + row.dataType);
    item.ConnectFlag = item.Kind == kKindAudio && row.dataType == 2 ? '1' : '0';
    item.DatabaseFlag = '0';
    item.Description = row.dataType == 0 ? "Code Download" : "Bootstrap Download";
    // An audio unit's application code travels with its tone table, hence two items; the check
    // below uses this count to fetch the second file.
    item.ItemCount = item.Kind == kKindAudio && row.dataType == 0 ? 2 : 1;
    ReadItemVersions(item, row.dataType, true);
    item.DownloadKind = row.dataType == 0 ? '0' : '3';
    std::string folder = helper::VersionFormat(item.DownloadVersion, 1, 2).substr(0, 12);
    item.FileName = folder + (row.dataType == 0 ? ".APP" : ".BOT");
    const std::filesystem::path path =
        options_.installationRoot / "MICRO" / std::string(FirmwareFolderOfKind(item.Kind)) / item.FileName;
    if (!AddWholeFile(item, path, true)) return std::nullopt;
    if (item.ItemCount == 2) {
        // Both files or none: when the tone table is missing, the code file already added is given
        // up with the item. The table goes through the same header check and skip count.
        const std::filesystem::path tone = ToneTableFile(item.Cabinet);
        if (tone.empty() || !AddWholeFile(item, tone, true)) return std::nullopt;
    }
    return item;
}

// Gives the filter that picks a module's tables from the catalogue by kind, code level and
// mapping. The NONE filter is the starting value too, so it stands if the called function sets
// nothing.
std::string WorkListBuilder::BabFilter(const TWorkItem& item, bool upload) {
    const std::string none = "[Database Type] = 'NONE'";
    // The parentheses are needed because a filter may hold an OR, as the VUN one does, and AND
    // binds tighter: the flag would then apply to the last part alone.
    auto with = [](const std::string& f, const char* flag) {
        return "(" + f + ") AND [" + flag + "] = 'TRUE'";
    };
    switch (item.Kind) {
        case kKindLoop:
        case kKindLoopNewer: {
            const int level = Rank(item.Cabinet, item.Kind == kKindLoop ? "LPC" : "QUI1", mt::kCorvelFamily);
            std::string f = none;
            core::GetLoopCardDatabaseTypeSQL(level, f);
            if (upload) return with(f, "Upload Configuration");
            // Any option but -1 lifts the mapping condition, so tables for both settings are
            // taken.
            if (options_.mappingOption != -1) return f;
            return with(f, item.MappingEnabled ? "Download Mapping Enabled" : "Download Mapping Disabled");
        }
        case kKindVun: {
            const int level = Rank(item.Cabinet, "VUNX", mt::kVunFamily);
            // Below level 3 the plain VUN tables are taken whole. From 3 on, five of them (5, 9,
            // 13, 27 and 34) give way to the VUN10 set.
            const std::string f =
                level < 3 ? "[Database Type] = 'VUN'"
                          : "([Database Type] = 'VUN' AND [Bab Table Index] <> 5 AND [Bab Table "
                            "Index] <> 9 AND [Bab Table Index] <> 13 AND [Bab Table Index] <> 27 AND "
                            "[Bab Table Index] <> 34) OR [Database Type] = 'VUN10'";
            return with(f, "Download Mapping Enabled");
        }
        case kKindDialer:
            return with("[Database Type] = 'PARLON'", "Download Mapping Disabled");
        case kKindTolk:
        case kKindTolk1: {
            const int level = Rank(item.Cabinet, item.Kind == kKindTolk ? "ZAS" : "TOL1", mt::kTolk);
            std::string f = none;
            core::GetTolkDatabaseTypeFilter(100 + level, f);
            return with(f, "Download Mapping Disabled");
        }
        default:
            return none;
    }
}

bool WorkListBuilder::AddTables(TWorkItem& item, const std::string& filter, bool download) {
    // Modules of the same kind, level and mapping produce the same text, so the catalogue is read
    // once for them. A filter that matched nothing is remembered as well.
    auto [rows, added] = lookups_->bab.try_emplace(filter);
    if (added) {
        db::Table bab("TAV_GLOBAL", paneldb::kBabTable, session_);
        bab.SetReadOnly(true);
        bab.Open();
        bab.SetFilter(filter);
        bab.SetFiltered(true);
        for (bab.First(); !bab.Eof(); bab.Next())
            rows->second.push_back(
                {bab.FieldByName("Table Name").AsString(),
                 static_cast<std::uint16_t>(bab.FieldByName("Bab Table Index").AsInteger()),
                 static_cast<std::uint32_t>(bab.FieldByName("Table Size").AsInteger())});
    }
    const std::filesystem::path folder =
        options_.workDir / core::FormatLoopCardFolderName(item.Cabinet, item.Slot);
    for (const auto& row : rows->second) {
        TransferEntry e;
        e.name = row.name;
        e.tableIndex = row.index;
        e.size = row.size;
        // An upload needs just names and sizes from the catalogue; files are looked for only when
        // sending. On a false return the item is half filled and the caller must discard it.
        if (download) {
            const std::filesystem::path path = folder / (e.name + ".trn");
            e.path = Existing(path);
            if (e.path.empty()) {
                Refuse("File not found -" + path.string());
                return false;
            }
            // A table file shorter or longer than its catalogue size would make the announced size a lie.
            const auto actual = static_cast<std::uint32_t>(std::filesystem::file_size(e.path));
            if (actual != e.size) {
                Refuse("File size mismatch -" + e.path.string());
                return false;
            }
        }
        item.ModuleSize += e.size;
        ++item.ItemCount;
        item.Entries.push_back(std::move(e));
    }
    return true;
}

bool WorkListBuilder::AddVoiceMessages(TWorkItem& item, int startMessage) {
    VoiceFolders folders = options_.voiceFolders.value_or(VoiceFolders{
        options_.installationRoot / "BIN", options_.installationRoot / "TEMP", options_.workDir / "SOUND"});
    // Conversion has to come before SOUNDMSG.DB is read, as it writes the ADPCM data whose sizes
    // are summed below. With nothing pending the kit is not loaded at all.
    if (!audio::ReadPendingSoundMessages(session_).empty() &&
        !WaveConverter(std::move(folders), session_).LoadWaveConverter())
        waveConversionFailed_ = true;
    db::Table t("TAV_WORK", "SOUNDMSG.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    t.SetRange({item.Cabinet, item.Slot, startMessage}, {item.Cabinet, item.Slot, 0x7FFF});
    const std::int64_t count = t.RecordCount();
    // 256 is the first count over the limit; the loop below stops after 255 messages.
    if (count >= 256)
        Say("The number of Sound Messages exceed the " + std::to_string(kMaxVoiceMessages) +
                " limit\n\r\r\nOnly the first " + std::to_string(kMaxVoiceMessages) +
                " Messages will be download.",
            ui::MsgKind::Warning);
    item.ModuleSize = 0;
    item.ItemCount = 0;
    item.Entries.clear();
    auto* size = t.FindField(soundmsgfield::kSizeAdpcm);
    int taken = 0;
    for (t.First(); !t.Eof() && taken < kMaxVoiceMessages; t.Next(), ++taken) {
        // No path is set, which is how EntrySource knows to fetch the data from the database by
        // message number.
        TransferEntry e;
        e.messageNumber = static_cast<int>(t.FieldByName(soundmsgfield::kMsgNumber).AsInteger());
        e.tableIndex = static_cast<std::uint16_t>(e.messageNumber);
        e.name = t.FieldByName(soundmsgfield::kFileName).AsString();
        e.size = size ? static_cast<std::uint32_t>(size->AsInteger()) : 0;
        item.ModuleSize += e.size;
        ++item.ItemCount;
        item.Entries.push_back(std::move(e));
    }
    // Messages without converted data add nothing; if that holds for the lot, the row yields no
    // item and refusal_ stays empty.
    return item.ModuleSize > 0;
}

std::optional<TWorkItem> WorkListBuilder::AddDatabaseDownloads(const Row& row, bool upload) {
    TWorkItem item;
    StartItem(row, item);
    item.DataType = '0';
    // Set before ReadItemVersions, which tests it for the CPU's base address.
    item.ConfirmDataType = row.dataType == 3 ? '3' : '1';
    item.DatabaseFlag = row.dataType == 3 ? '1' : '0';
    item.ConnectFlag = item.Kind == kKindAudio ? '1' : '0';
    item.Description = item.Operation == kOpUpload ? "Database Upload" : "Database Download";
    ReadItemVersions(item, row.dataType, false);
    item.DownloadKind = '1';
    // CPU, access and audio items are complete inside the switch and return there. The other kinds
    // only set flags and go on to AddTables.
    switch (item.Kind) {
        case kKindCpu:
            item.FileName = "Cab" + std::to_string(item.Cabinet) + ".bin";
            // A build that failed half way through putting its images in place may have left one cabinet's
            // new image beside another's old one: none of them is sent.
            if (const std::string unfinished = paneldb::UnfinishedImageSetMessage(options_.workDir);
                !unfinished.empty()) {
                Say(unfinished, ui::MsgKind::Error);
                return std::nullopt;
            }
            if (!AddWholeFile(item, options_.workDir / item.FileName, false)) return std::nullopt;
            item.ItemCount = 1;
            return item;
        case kKindAccess:
            item.FileName = "KEL.BIN";
            if (!AddWholeFile(
                    item,
                    options_.workDir / mt::AccessModuleFolderName(item.Cabinet, item.Slot) / item.FileName,
                    false))
                return std::nullopt;
            item.ItemCount = 1;
            return item;
        case kKindAudio:
            if (!AddVoiceMessages(item, 0)) return std::nullopt;
            return item;
        case kKindLoop:
        case kKindLoopNewer:
            // The stored mapping setting matters only to a download's filter; without an LPC.DB
            // row the default stays.
            if (upload) {
                item.ConnectFlag = '1';
            } else if (auto it = lookups_->lpc.find({item.Cabinet, item.Slot}); it != lookups_->lpc.end()) {
                item.MappingEnabled = it->second.loop1Mapping;
            }
            break;
        case kKindVun:
            item.MappingEnabled = true;
            break;
        default:
            item.Loop = 1;
            break;
    }
    if (!AddTables(item, BabFilter(item, upload), !upload)) return std::nullopt;
    // A controller whose code level names no table of the library has nothing to transfer: it is said,
    // and the item stays out of the session (its task keeps its mark).
    if (item.Entries.empty()) {
        Refuse("No tables of the " + item.DovType + " in cabinet " + std::to_string(item.Cabinet) +
                   ", slot " + std::to_string(item.Slot) + " can be " + (upload ? "uploaded" : "downloaded") +
                   " at its code version.",
               ui::MsgKind::Error);
        return std::nullopt;
    }
    return item;
}

// Attaches no file or table and reads no stored versions; the operation set by StartItem tells a
// version request from a removal.
TWorkItem WorkListBuilder::AddVersionRequest(const Row& row) {
    TWorkItem item;
    StartItem(row, item);
    item.DataType = item.ConfirmDataType = static_cast<char>('0' + row.dataType);
    item.ConnectFlag = '1';
    item.Description = item.Operation == kOpCodeVersion ? "Code Version Request" : "Database Version Request";
    return item;
}

// Finds the tone table in steps: the project's market gives the directory and file name, the
// cabinet's CPU code gives the matching audio version, and that names the folder between them. An
// empty path means that the market is unknown; whether the file exists is left to AddWholeFile.
std::filesystem::path WorkListBuilder::ToneTableFile(int cabinet) {
    const std::string market = [&] {
        db::Query q("TAV_WORK", "SELECT \"Market Place Name\" FROM \"PV_PROJ.DB\"", session_);
        q.Open();
        return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
    }();
    db::Query m(
        "TAV_GLOBAL",
        "SELECT \"Directory\", \"Evac Tone Table\" FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?",
        session_);
    m.SetParam(1, market);
    m.Open();
    if (m.IsEmpty()) {
        Refuse("Evac Tone table not found.", ui::MsgKind::Error);
        return {};
    }
    std::string cpuCode;
    db::Table cab("TAV_WORK", "CABINET.DB", session_);
    cab.SetReadOnly(true);
    cab.Open();
    if (cab.FindKey({cabinet})) cpuCode = cab.FieldByName(cabinetfield::kCcuCodeVersion).AsString();
    const std::string audio =
        core::TVersionControl().GetCompatibleVersion(mt::kCpuFamily, 0, 13, mt::kAudioFamily, cpuCode);
    return options_.installationRoot / "GLOBAL" / "MARKET" / m.Fields(0).AsString() /
           helper::VersionFormat(audio, 1, 2) / (m.Fields(1).AsString() + ".TON");
}

// A file is opened at the entry's offset, past header and skipped bytes; a voice message is loaded
// whole into blob_. If its row or column is missing, blob_ stays empty and Fill returns 0.
EntrySource::EntrySource(const TransferEntry& entry, db::Session& session, int cabinet, int slot)
    : entry_(entry) {
    if (!entry_.path.empty()) {
        file_.open(entry_.path, std::ios::binary);
        file_.seekg(entry_.offset);
        return;
    }
    db::Table t("TAV_WORK", "SOUNDMSG.DB", session);
    t.SetReadOnly(true);
    t.Open();
    if (t.FindKey({cabinet, slot, entry_.messageNumber}))
        if (auto* f = t.FindField(soundmsgfield::kSoundAdpcm)) blob_ = f->AsBytes();
}

// Hands out the next piece and returns its length. An entry of 1000 bytes read with a buffer of
// 400 gives 400, 400, 200 and then 0; a source shorter than that gives less, so callers must use
// the returned length.
std::size_t EntrySource::Fill(std::span<std::uint8_t> buffer) {
    const std::size_t want = std::min<std::size_t>(buffer.size(), entry_.size - done_);
    std::size_t got = 0;
    if (!entry_.path.empty()) {
        file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
        got = static_cast<std::size_t>(file_.gcount());
    } else {
        // The comparison keeps the unsigned subtraction from wrapping when the data is already
        // used up.
        got = std::min(want, blob_.size() > done_ ? blob_.size() - done_ : 0);
        std::copy_n(blob_.begin() + done_, got, buffer.begin());
    }
    // Moves on by what was read, not by what was wanted, and so never passes entry_.size.
    done_ += static_cast<std::uint32_t>(got);
    return got;
}

}  // namespace qor::comms

namespace qor::comms {

Bytes DownloadRequestFor(const TWorkItem& item, const db::Date& today, const std::string& connectCode,
                         db::Session& session) {
    DownloadRequestFields f;
    f.downloadVersion = item.DownloadVersion;
    f.year = today.year;
    f.month = today.month;
    f.day = today.day;
    // Without a project the program number and serial keep the defaults of the fields.
    if (core::ProjectDataExists()) {
        const auto& project = core::ProjectData();
        f.programNumber = project.DownloadProgramNumber;
        f.projectSerial = ProjectSerialNumber(project.ProjectName, project.VersionNumber, session);
    }
    f.moduleSize = item.ModuleSize;
    f.baseAddress = item.BaseAddress;
    f.itemCount = static_cast<std::uint16_t>(item.ItemCount);
    f.connectCode = connectCode;
    f.downloadKind = item.DownloadKind;
    f.moduleTypeCode = ModuleTypeCode(item.Kind);
    f.databaseFlag = item.DatabaseFlag;
    return BuildDownloadRequest(f);
}

}  // namespace qor::comms
