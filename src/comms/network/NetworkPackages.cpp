// Building the network work list from the task list.
#include "comms/network/NetworkPackages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "comms/firmware/FirmwareHeader.h"
#include "comms/session/CabinetVersions.h"
#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/UniqueFd.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Crc16.h"
#include "platform/helper/VersionText.h"
#include "platform/serial/PortNames.h"
#include "platform/ui/Prompt.h"

namespace qor::comms::network {

namespace actversfield = core::actversfield;
namespace dovfield = core::dovfield;

namespace {

bool SameRoute(const dax::rConnectProperties& a, const dax::rConnectProperties& b) {
    return std::tie(a.Machine, a.ConnectionType, a.PhoneNumber, a.ComNumber, a.BaudRate, a.TerminationType,
                    a.Tracing, a.MaxRetry, a.Timeout, a.MaxMsgLen, a.Qor3System, a.Panel, a.Card, a.SubAddr,
                    a.ComDevice) == std::tie(b.Machine, b.ConnectionType, b.PhoneNumber, b.ComNumber,
                                             b.BaudRate, b.TerminationType, b.Tracing, b.MaxRetry, b.Timeout,
                                             b.MaxMsgLen, b.Qor3System, b.Panel, b.Card, b.SubAddr,
                                             b.ComDevice);
}

struct TaskRow {
    int cabinet = 0, slot = 0;
    std::string dovType;
    int address = 0, action = 0, dataType = 0;
    // The fields the row holds empty (NULL): they read as 0 and "", and come before every value in the
    // task list's order.
    enum : std::uint8_t { kNoCabinet = 1, kNoSlot = 2, kNoType = 4, kNoDataType = 8 };
    std::uint8_t empty = 0;
};

struct DeviceRow {
    int keySize = 0;
    std::string masterKey, workingKey, serial;
};

// What every row looks up, read once: a project has thousands of devices.
struct Lookups {
    std::map<std::pair<int, int>, std::int64_t> kel;  // (cabinet, slot) -> DOV_SEQ_NO
    std::map<std::pair<std::int64_t, int>, DeviceRow> devices;
    std::map<std::pair<int, int>, int> dovAddress;  // (cabinet, slot) of the 'L' row
    std::set<int> cpuDownloads;                     // the cabinets whose CPU code is marked for download
    struct Family {
        std::int64_t matrixOffset = 0;
        std::string codeFile;
    };
    CabinetVersions cabinetVersions;
    // By (device kind, the cabinet's code version of the family): cabinets share their versions.
    std::map<std::pair<int, std::string>, Family> families;
    std::map<std::pair<int, int>, const Family*> familyOfCabinet;  // (cabinet, device kind): every row asks
};

Lookups ReadLookups(db::Session& session) {
    Lookups l;
    db::Query k("TAV_WORK", "SELECT CABINET_NO, SLOT_NO, DOV_SEQ_NO FROM \"KEL_3.DB\"", session);
    k.OpenForEach([&] {
        l.kel[{static_cast<int>(k.Fields(0).AsInteger()), static_cast<int>(k.Fields(1).AsInteger())}] =
            k.Fields(2).AsInteger();
    });
    db::Query d(
        "TAV_WORK",
        "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_KEY_SIZE, DEV_MASTER_KEY, DEV_WORKING_KEY, DEV_SERIAL_NO "
        "FROM \"KEL_DEVICE.DB\"",
        session);
    d.OpenForEach([&] {
        l.devices[{d.Fields(0).AsInteger(), static_cast<int>(d.Fields(1).AsInteger())}] = {
            static_cast<int>(d.Fields(2).AsInteger()), d.Fields(3).AsString(), d.Fields(4).AsString(),
            d.Fields(5).AsString()};
    });
    db::Query v("TAV_WORK",
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kDovAddress + " FROM \"DOV.DB\" WHERE " + dovfield::kFunctionFlag + " = 'L'",
                session);
    v.OpenForEach([&] {
        l.dovAddress.try_emplace(
            {static_cast<int>(v.Fields(0).AsInteger()), static_cast<int>(v.Fields(1).AsInteger())},
            static_cast<int>(v.Fields(2).AsInteger()));
    });
    l.cabinetVersions = ReadCabinetVersions(session);
    return l;
}

const Lookups::Family& FamilyOf(Lookups& l, int cabinet, int kind) {
    const Lookups::Family*& known = l.familyOfCabinet[{cabinet, kind}];
    if (known) return *known;
    const std::string field = kind == kDeviceCardReader ? "VYRO Code Version" : "PLAVEX Code Version";
    auto [it, added] = l.families.try_emplace({kind, CabinetVersion(l.cabinetVersions, cabinet, field)});
    if (added) {
        const std::string_view family =
            kind == kDeviceCardReader ? core::moduletype::kVyroDevice : core::moduletype::kPlavex;
        it->second.matrixOffset =
            core::GetMVersionNumber(cabinet, "TAV_WORK", family, "Matrix Offset", family);
        const std::int64_t mask =
            core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : 0xFFFFFFFF;
        it->second.codeFile = helper::VersionFormat(
            core::GetMVersionText(cabinet, mask, "TAV_WORK", "Version", family, family), 1, 2);
    }
    known = &it->second;
    return it->second;
}

// The task list's marked rows, read in one pass: the devices' tasks in the order they are carried out,
// the version requests that close them, and the cabinets whose CPU code goes down too. The rows the
// devices' work takes are a small part of the task list; each pass over it costs the whole table.
struct MarkedTasks {
    std::vector<TaskRow> deviceTasks;      // by action, data type, cabinet, slot, module type and address
    std::vector<TaskRow> versionRequests;  // each device once (not for a removal alone), by the same place
};

// Orders rows as the task list's own ORDER BY does: an empty field before any value, numbers by value and
// texts byte by byte.
auto PlaceOf(const TaskRow& r) {
    return std::tuple(!(r.empty & TaskRow::kNoCabinet), r.cabinet, !(r.empty & TaskRow::kNoSlot), r.slot,
                      !(r.empty & TaskRow::kNoType), std::string_view(r.dovType), r.address);
}

MarkedTasks ReadMarkedTasks(Lookups& lookups, db::Session& session) {
    MarkedTasks marked;
    db::Query q("TAV_WORK",
                "SELECT " + actversfield::kCabinetNumber + ", " + actversfield::kSlotPosition + ", " +
                    actversfield::kDovType + ", " + actversfield::kDeviceAddress + ", " +
                    actversfield::kAction + ", " + actversfield::kDataType + " FROM \"ACTVERS.DB\" WHERE " +
                    actversfield::kAction + " > 0",
                session);
    q.OpenForEach([&] {
        TaskRow r;
        r.cabinet = static_cast<int>(q.Fields(0).AsInteger());
        r.slot = static_cast<int>(q.Fields(1).AsInteger());
        r.dovType = q.Fields(2).AsString();
        r.action = static_cast<int>(q.Fields(4).AsInteger());
        r.dataType = static_cast<int>(q.Fields(5).AsInteger());
        r.empty = static_cast<std::uint8_t>((q.Fields(0).IsNull() ? TaskRow::kNoCabinet : 0) |
                                            (q.Fields(1).IsNull() ? TaskRow::kNoSlot : 0) |
                                            (q.Fields(2).IsNull() ? TaskRow::kNoType : 0) |
                                            (q.Fields(5).IsNull() ? TaskRow::kNoDataType : 0));
        // The CPU's code: the module type holds "CPU" in any letter case.
        if (r.action == 1 && !q.Fields(2).IsNull() &&
            helper::UpperAscii(r.dovType).find("CPU") != std::string::npos)
            lookups.cpuDownloads.insert(r.cabinet);
        if (q.Fields(3).IsNull() || q.Fields(3).AsInteger() <= 0) return;
        r.address = static_cast<int>(q.Fields(3).AsInteger());
        marked.deviceTasks.push_back(std::move(r));
    });
    auto& tasks = marked.deviceTasks;
    std::sort(tasks.begin(), tasks.end(), [](const TaskRow& a, const TaskRow& b) {
        return std::tuple(a.action, !(a.empty & TaskRow::kNoDataType), a.dataType, PlaceOf(a)) <
               std::tuple(b.action, !(b.empty & TaskRow::kNoDataType), b.dataType, PlaceOf(b));
    });
    for (const TaskRow& r : tasks) {
        if (r.action == 2) continue;
        TaskRow request = r;
        request.action = request.dataType = 0;
        request.empty &= static_cast<std::uint8_t>(~TaskRow::kNoDataType);
        marked.versionRequests.push_back(std::move(request));
    }
    auto& requests = marked.versionRequests;
    std::sort(requests.begin(), requests.end(),
              [](const TaskRow& a, const TaskRow& b) { return PlaceOf(a) < PlaceOf(b); });
    requests.erase(std::unique(requests.begin(), requests.end(),
                               [](const TaskRow& a, const TaskRow& b) { return PlaceOf(a) == PlaceOf(b); }),
                   requests.end());
    return marked;
}

enum class FileRead { kRead, kNotThere, kUnreadable };

// The file as it was when opened, into `buffer` after `room` bytes. Not there: nothing at the path, or no
// regular file (a folder in its place). The open and its fstat answer what a separate look at the path
// would: the work list reads thousands of files, and a second call per file costs as much as the read.
FileRead ReadAfterRoom(const std::filesystem::path& file, std::vector<std::uint8_t>& buffer,
                       std::size_t room) {
    // Non-blocking, so that a pipe in the file's place is turned away instead of waited on.
    const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.Get() < 0) {
        // A file that is there but cannot be opened (its permissions) is no missing file.
        return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? FileRead::kUnreadable
                                                                     : FileRead::kNotThere;
    }
    if (::fstat(fd.Get(), &st) != 0) return FileRead::kUnreadable;
    if (!S_ISREG(st.st_mode)) return FileRead::kNotThere;
    buffer.resize(room + static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
    std::size_t at = room;
    while (at < buffer.size()) {
        const ssize_t n = ::read(fd.Get(), buffer.data() + at, buffer.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FileRead::kUnreadable;
        if (n == 0) break;  // it shrank meanwhile
        at += static_cast<std::size_t>(n);
    }
    buffer.resize(at);
    return FileRead::kRead;
}

// The bytes after the header; none, after the CRC message, when the header fails its check.
std::shared_ptr<TFileData> Checked(std::shared_ptr<TFileData> data) {
    // Only a file with a header has a CRC to check: a database file is sent as it is, without a pass
    // over its bytes.
    TQorFileHeader header;
    const auto bytes = data->Bytes();
    if (header.Read(bytes)) {
        if (helper::CalcCRC16ForArray(bytes.subspan(2)) != header.Crc) {
            ui::Prompt().MessageDlg("CRC Error.  File may be corrupt!", ui::MsgKind::Error,
                                    ui::MsgButton::OK);
            return nullptr;
        }
        data->offset += header.HeaderLength;
    }
    return data;
}

// A code or database file a task takes, as found on disk.
struct Fetched {
    std::filesystem::path file;
    std::shared_ptr<TFileData> data;     // none when its check failed
    std::optional<std::string> missing;  // what was said of it when it is not there
};

// The name as given is tried first: the builder wrote it so. Only a name not there as given has its
// folders read for it whatever its letter case (each folder once).
Fetched Fetch(const std::filesystem::path& root, const std::string& relative, fs::NoCaseFolders& names,
              const char* notFound) {
    Fetched f;
    f.file = fs::JoinPlain(root, relative);
    auto data = std::make_shared<TFileData>();
    FileRead read = ReadAfterRoom(f.file, data->buffer, TFileData::kRoom);
    if (read == FileRead::kNotThere) {
        if (auto found = names.ResolvePath(root, relative); found != f.file) {
            f.file = std::move(found);
            read = ReadAfterRoom(f.file, data->buffer, TFileData::kRoom);
        }
    }
    switch (read) {
        case FileRead::kNotThere:
            f.missing = notFound + f.file.string();
            ui::Prompt().MessageDlg(*f.missing, ui::MsgKind::Confirmation, ui::MsgButton::OK);
            break;
        case FileRead::kUnreadable:
            throw std::runtime_error("File not found - " + f.file.string());
        case FileRead::kRead:
            f.data = Checked(std::move(data));
            break;
    }
    return f;
}

}  // namespace

int TConnectionList::IndexOf(const dax::rConnectProperties& connect) const {
    for (std::size_t i = 0; i < list_.size(); ++i)
        if (SameRoute(list_[i], connect)) return static_cast<int>(i);
    return -1;
}

int TConnectionList::Add(const dax::rConnectProperties& connect) {
    const int found = IndexOf(connect);
    if (found >= 0) return found;
    list_.push_back(connect);
    return static_cast<int>(list_.size() - 1);
}

int TNLPDataPackets::AddPacket(int connectionIndex, dax::rDestProperties dest, std::int64_t size,
                               std::filesystem::path fileName, dax::rSessProperties sess) {
    TDataPacket p;
    p.ConnectionIndex = connectionIndex;
    p.Dest = std::move(dest);
    p.Sess = std::move(sess);
    p.Size = size;
    p.FileName = std::move(fileName);
    packets_.push_back(std::move(p));
    return static_cast<int>(packets_.size() - 1);
}

TDataPacket TNLPDataPackets::TakeFirst() {
    TDataPacket p = std::move(packets_.front());
    packets_.pop_front();
    return p;
}

std::shared_ptr<TFileData> ReadCheckedFile(const std::filesystem::path& file) {
    auto data = std::make_shared<TFileData>();
    if (ReadAfterRoom(file, data->buffer, TFileData::kRoom) != FileRead::kRead)
        throw std::runtime_error("File not found - " + file.string());
    return Checked(std::move(data));
}

std::uint8_t ComNumberOfPort(const std::string& portName) {
    const int n = serial::ComNumber(portName);
    return static_cast<std::uint8_t>(n > 255 ? 0 : n);
}

BuildTotals BuildNLPPackages(TNLPDataPackets& packets, const BuildOptions& options, db::Session& session) {
    BuildTotals totals;
    dax::rConnectProperties connect;
    connect.Machine.clear();
    connect.ConnectionType = dax::ctQor3CPU;
    connect.ComNumber = ComNumberOfPort(options.portName);
    // A port chosen by its device path has no number: the serial-port server opens the device itself.
    if (connect.ComNumber == 0 && std::filesystem::path(options.portName).is_absolute())
        connect.ComDevice = options.portName;
    connect.BaudRate = options.baud;
    connect.TerminationType = dax::ttClose;
    connect.Tracing = options.tracing ? 1 : 0;
    connect.MaxRetry = 8;
    connect.Timeout = 40;
    connect.MaxMsgLen = 960;
    connect.Qor3System = 0;
    connect.Panel = connect.Card = connect.SubAddr = 0;
    // No card-holder report is asked on a download.
    connect.MaxCardCount = 0;
    const int connection = packets.AddConnection(connect);

    // Every read of the build shares one read transaction.
    db::ReadScope reading(session);
    Lookups lookups = ReadLookups(session);
    const std::string upid =
        core::ProjectDataExists() ? core::ProjectData().ProjectIdentifier : std::string();
    MarkedTasks marked = ReadMarkedTasks(lookups, session);
    const std::vector<TaskRow>* passes[2] = {&marked.deviceTasks, &marked.versionRequests};
    // Each file once, however many devices it serves, by the name its tasks ask for under its root.
    std::unordered_map<std::string, Fetched> codeFiles, databaseFiles;
    // Where a name is not on disk as asked, its folder's names are read, once per folder.
    fs::NoCaseFolders names;
    // The devices a task was sent to, and those a task was left out of: a device with nothing sent is
    // asked for no closing version either.
    std::set<std::tuple<int, int, int>> served, skipped;
    const char* captions[2] = {"Preparing NLP Download Data...", "Preparing Version Requests..."};
    for (int pass = 0; pass < 2; ++pass) {
        const auto& rows = *passes[pass];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TaskRow& row = rows[i];
            if (options.processMessages) options.processMessages();
            if (options.progress) options.progress(captions[pass], i, rows.size());
            const std::tuple<int, int, int> key{row.cabinet, row.slot, row.address};
            if (pass == 1 && skipped.count(key) && !served.count(key)) continue;
            const DeviceRow* device = nullptr;
            if (auto k = lookups.kel.find({row.cabinet, row.slot}); k != lookups.kel.end())
                if (auto dv = lookups.devices.find({k->second, row.address / 100});
                    dv != lookups.devices.end())
                    device = &dv->second;
            if (lookups.cpuDownloads.count(row.cabinet) &&
                std::find(totals.cabinetsWithCpuDownload.begin(), totals.cabinetsWithCpuDownload.end(),
                          row.cabinet) == totals.cabinetsWithCpuDownload.end())
                totals.cabinetsWithCpuDownload.push_back(row.cabinet);
            const int kind = core::moduletype::IsCardReader(row.dovType) ? kDeviceCardReader : kDeviceKeypad;
            ++(kind == kDeviceCardReader ? totals.cardReaders : totals.keypads)[pass];
            const Lookups::Family& family = FamilyOf(lookups, row.cabinet, kind);
            const bool encrypt = device && device->keySize > 0 && family.matrixOffset != 2;

            dax::rDestProperties dest;
            dest.Qor3System = 1;
            dest.Panel = static_cast<std::uint8_t>(row.cabinet);
            if (auto a = lookups.dovAddress.find({row.cabinet, row.slot}); a != lookups.dovAddress.end())
                dest.Card = static_cast<std::uint8_t>(a->second);
            dest.SubAddr = static_cast<std::uint8_t>(row.address / 100);
            if (encrypt) {
                dest.MasterEncrypt = device->masterKey;
                dest.WorkingEncrypt = device->workingKey;
            }
            if (device) dest.SerialNumber = device->serial;
            dax::rSessProperties sess;
            sess.UPID = upid;
            sess.Encrypt = encrypt ? 1 : 0;
            sess.Compress = 0;
            sess.CompanyIdx = 254;
            sess.PayloadType = 7;
            sess.PayloadPriority = 128;
            sess.AccessLevel = 65535;

            int type = kTrnVersion;
            std::int64_t size = 3;
            std::filesystem::path file;
            if (pass == 0) {
                if (row.action == 4) {
                    type = kTrnRemoval;
                    size = 4;
                } else if (row.action != 2) {
                    type = row.dataType == 0 ? kTrnCode : kTrnDatabase;
                }
            }
            std::string refused;
            std::shared_ptr<TFileData> data;
            if (type == kTrnCode || type == kTrnDatabase) {
                namespace mt = core::moduletype;
                const bool code = type == kTrnCode;
                const std::filesystem::path& root = code ? options.installationRoot : options.workDir;
                const std::string relative =
                    code ? "MICRO/" + std::string(kind == kDeviceCardReader ? mt::kVyroDevice : mt::kPlavex) +
                               "/" + family.codeFile + ".APP"
                         // As the builder names them.
                         : mt::AccessModuleFolderName(row.cabinet, row.slot) + "/" +
                               (kind == kDeviceCardReader ? mt::CardReaderFileName(row.address)
                                                          : mt::KeypadDisplayFileName(row.address));
                auto [at, added] = (code ? codeFiles : databaseFiles).try_emplace(relative);
                Fetched& fetched = at->second;
                if (added)
                    fetched =
                        Fetch(root, relative, names, code ? "Download file not found -" : "File not found -");
                file = fetched.file;
                if (fetched.missing) {
                    --(kind == kDeviceCardReader ? totals.cardReaders : totals.keypads)[pass];
                    skipped.insert(key);
                    totals.leftOut.push_back(row.dovType + " " + std::to_string(row.address) + " (cabinet " +
                                             std::to_string(row.cabinet) + ", slot " +
                                             std::to_string(row.slot) + "): " + *fetched.missing);
                    continue;
                }
                if (!fetched.data) {
                    // Nothing of a damaged file is sent; its task fails with the check's text.
                    refused = "CRC Error.  File may be corrupt!";
                    size = 0;
                } else {
                    data = fetched.data;
                    size = static_cast<std::int64_t>(data->Bytes().size());
                }
            }
            if (pass == 0) served.insert(key);
            totals.totalBytes += size;
            const int index =
                packets.AddPacket(connection, std::move(dest), size, std::move(file), std::move(sess));
            TDataPacket& p = packets.Packet(static_cast<std::size_t>(index));
            p.DeviceKind = kind;
            p.TransactionType = type;
            p.Refused = refused;
            p.Data = std::move(data);
        }
        if (options.progress && !rows.empty()) options.progress(captions[pass], rows.size(), rows.size());
    }
    return totals;
}

}  // namespace qor::comms::network
