/*
 * Adds modules, loop uploads, accepted devices and audio messages to a bench project, and can copy
 * parts of WORK aside and put them back. The functions reach the project through the default
 * session's TAV_WORK alias, so InstalledLargeProject::Use must have named the project first. A
 * loop normally goes through UploadCorvelLoop, which writes the receive files and converts them,
 * and then AcceptCorvelLoop, which writes the devices. Steps that may ask a question run under a
 * GoOnPrompt, and refusals become std::runtime_error.
 */
#include "InstalledProjectExtras.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "InstalledProject.h"
#include "audio/SoundStore.h"
#include "audio/WaveFile.h"
#include "cabinet/CabinetModules.h"
#include "core/DeviceSerialNumbers.h"
#include "core/ProjectData.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/CorvelAccept.h"
#include "loopdevices/CorvelMatching.h"
#include "loopdevices/UploadConversion.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Session.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/ui/Prompt.h"

namespace qor::bench {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tables a two-loop controller sends in an upload, at the length it sends them.
constexpr std::pair<const char*, std::size_t> kUploadedTables[] = {
    {"SERIALSA", 2048}, {"HTYSA", 512},     {"SATODA", 1024},    {"DEVPERSA", 512},
    {"CURMAP", 2048},   {"READYCOM", 64},   {"UPASENS", 502},    {"ASENSINX", 256},
    {"EECRDINF", 11},   {"ALMVRFY", 1004},  {"CORRMTRX", 192},   {"CORRMTR2", 192},
    {"MTYMSA", 512},    {"EELATCHDA", 251}, {"EELATCHDA2", 251}, {"GROUPSA", 256},
};

// What an upload needs from a library row: the two type codes and the start of the model's serial
// range.
struct LibraryModel {
    int family = 0, hardware = 0;
    std::int64_t firstSerial = 0;
};

LibraryModel ModelOf(const char* table, const char* model) {
    // The table name is joined into the text because SQL binds values and not identifiers; the
    // model is bound as ?1. If several rows match, the first is used.
    auto q = db::OpenBound(
        "TAV_GLOBAL",
        std::string("SELECT \"Family Type\", \"Hardware Type\", \"Serial Number Start\" FROM \"") + table +
            "\" WHERE \"Model\" = ?1",
        {std::string(model)});
    if (q->IsEmpty()) throw std::runtime_error(std::string("the library has no ") + model);
    return {static_cast<int>(q->Fields(0).AsInteger()), static_cast<int>(q->Fields(1).AsInteger()),
            q->Fields(2).AsInteger()};
}

}  // namespace

// The object holds nothing itself. The data lives in core from this call until the destructor
// frees it, so the lifetimes of two such objects must not overlap.
OpenProjectData::OpenProjectData(const InstalledLargeProject& project) {
    core::CreateProjectData().LoadFromProject(project.Root(), project.Work(), false);
}

OpenProjectData::~OpenProjectData() { core::FreeProjectData(); }

void ReleaseWorkFiles() {
    auto& session = db::Session::Default();
    // Naming the WORK directory limits the release to that folder, which leaves alone the library
    // tables an open project keeps in use.
    session.ReleaseIdleFiles(session.ResolveDirectory("TAV_WORK"));
}

void PlaceModule(int cabinet, int slot, std::string_view type, std::string_view flag) {
    GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    {
        // The inner block ends the module routine's life before the work files are released.
        cabinet::CabinetModules modules(cabinet::CabinetSettings{}, db::Session::Default());
        const auto change = modules.ChangeModule(cabinet, slot, flag, type);
        if (!change.applied)
            throw std::runtime_error("No " + std::string(type) + " in cabinet " + std::to_string(cabinet) +
                                     ", slot " + std::to_string(slot) + ": " + change.refusal);
    }
    ReleaseWorkFiles();
}

std::array<std::uint8_t, 4> UploadedSerialBytes(int cabinet, int slot, const UploadedLoopDevice& d) {
    const bool isModule = d.shortAddress >= 128;
    const LibraryModel m = isModule ? ModelOf("MODTYPE.DB", "CRVA-MM") : ModelOf("SENSTYPE.DB", "CRVA-PS");
    // Every loop gets its own run of 256 numbers above the model's first serial, and the short
    // address picks one within it. Cabinet 1, slot 8, loop 2, short address 5 gives ((20 + 8) * 2
    // + 1) * 256 + 5 = 14597 above the start. Runs of different cabinets stay apart while slots
    // are 0 to 19.
    const std::int64_t number =
        m.firstSerial + ((cabinet * 20 + slot) * 2 + (d.loop - 1)) * 256 + d.shortAddress;
    // The number goes out in three bytes, highest first, so bits above the lowest 24 are dropped.
    // A number of 14597 would be sent as 0, 57, 5.
    return {static_cast<std::uint8_t>(m.family), static_cast<std::uint8_t>(number >> 16),
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

void UploadCorvelLoop(int cabinet, int slot, const std::vector<UploadedLoopDevice>& devices) {
    const LibraryModel detector = ModelOf("SENSTYPE.DB", "CRVA-PS");
    const LibraryModel module = ModelOf("MODTYPE.DB", "CRVA-MM");
    std::map<std::string, Bytes> files;
    // Every table starts at its full length in zeros, so short addresses without a device, and
    // tables nothing below fills, are still sent at the right size.
    for (const auto& [name, size] : kUploadedTables) files[name] = Bytes(size, 0);
    for (const UploadedLoopDevice& d : devices) {
        // Both values are used as indexes below: the loop picks one half of a table and the short
        // address an entry among that half's 256.
        if (d.shortAddress < 0 || d.shortAddress > 255 || d.loop < 1 || d.loop > 2)
            throw std::runtime_error("short address " + std::to_string(d.shortAddress));
        const auto sa = static_cast<std::size_t>(d.shortAddress);
        const auto loop = static_cast<std::size_t>(d.loop - 1);
        const bool isModule = d.shortAddress >= 128;
        const LibraryModel& m = isModule ? module : detector;
        const auto serial = UploadedSerialBytes(cabinet, slot, d);
        Bytes& serials = files["SERIALSA"];
        // Four bytes a device, 1024 a loop: short address 5 on loop 2 fills bytes 1044 to 1047.
        for (std::size_t k = 0; k < 4; ++k) serials[loop * 1024 + 4 * sa + k] = serial[k];
        files["HTYSA"][loop * 256 + sa] = static_cast<std::uint8_t>(m.hardware);
        // Two bytes a device, high byte first: address 300 is stored as 1, 44.
        files["SATODA"][loop * 512 + 2 * sa] = static_cast<std::uint8_t>(d.address >> 8);
        files["SATODA"][loop * 512 + 2 * sa + 1] = static_cast<std::uint8_t>(d.address);
        files["DEVPERSA"][loop * 256 + sa] = 1;
        Bytes& map = files["CURMAP"];
        const std::size_t at = loop * 1024 + 4 * sa;
        // The low three bits of this byte carry bits 8 to 10 of chainNext and the next byte
        // carries its low eight, so a chainNext of 130 gives 0x20, 0x82.
        map[at] = static_cast<std::uint8_t>(0x20 | ((d.chainNext >> 8) & 7));
        map[at + 1] = static_cast<std::uint8_t>(d.chainNext);
        map[at + 2] = static_cast<std::uint8_t>(d.chainLevel);
        map[at + 3] = 0x7F;
        // One bit a device, the highest bit first, 32 bytes a loop. Short address 10 on loop 1
        // sets 0x20 in byte 1. The OR keeps the bits of the other devices sharing the byte.
        files["READYCOM"][loop * 32 + sa / 8] |= static_cast<std::uint8_t>(0x80 >> (sa % 8));
        // A detector's sensitivity and pre-alarm level, both of the middle step.
        const int a = d.address;
        if (!isModule && ((a >= 1 && a <= 125) || (a >= 251 && a <= 375))) {
            // Two bytes an address, the second range packed right behind the first: 1 to 125 start
            // at 2 to 250, and 251 to 375 at 252 to 500. The last pair ends at byte 501, the end
            // of the 502-byte table.
            const auto sens = static_cast<std::size_t>(a <= 125 ? 2 * a : 252 + 2 * (a - 251));
            files["UPASENS"][sens] = files["UPASENS"][sens + 1] = 3 | (3 << 3);
        }
    }
    files["EECRDINF"][9] = files["EECRDINF"][10] = 1;  // both loops mapped
    // Files are written only after every device has passed the check, so a bad device throws
    // before any receive file is touched.
    for (const auto& [name, bytes] : files) {
        const auto path = core::GetLoopCardReceiveFile(cabinet, slot, name, db::Session::Default());
        std::filesystem::create_directories(path.parent_path());
        fs::WriteFileAtomic(path, bytes);
    }
    GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    // The conversion reads the receive files, so it must follow their writing. They stay in place
    // if it fails.
    const auto result = loopdevices::RunUploadConversion(cabinet, slot, 0, {});
    if (result.outcome != loopdevices::ConversionOutcome::Done)
        throw std::runtime_error("the upload was not converted: " + result.error);
    ReleaseWorkFiles();
}

int AcceptCorvelLoop(int cabinet, int slot, int loop) {
    GoOnPrompt goOn;
    ui::ScopedPrompt scoped(goOn);
    loopdevices::TCorvelMapping mapping;
    mapping.Cabinet = cabinet;
    mapping.Slot = slot;
    // The mapping must be loaded before Accept All works on it; a loop that does not load throws
    // here, before anything is written.
    if (!mapping.Load(cabinet, slot, loop, true, nullptr)) throw std::runtime_error("the loop did not load");
    loopdevices::TCommonDeviceFuncs funcs;
    loopdevices::CorvelAddressMaps maps;
    funcs.BuildAddressMaps(maps, cabinet, slot);
    FirstOfferedChoices choices;
    // The accept object is handed the mapping, maps, functions and choices, which are declared
    // before it and so outlive it.
    loopdevices::TCorvelAccept accept(mapping, maps, funcs, choices);
    accept.AutoAddress = accept.AutoDeviceTypes = true;
    const int written = accept.AcceptAll(true);
    ReleaseWorkFiles();
    return written;
}

int RecordAudioMessage(int cabinet, int slot, const std::string& label, int samples) {
    auto& session = db::Session::Default();
    audio::SoundStore store(audio::SoundFolders::FromRoot(session.ResolveDirectory("TAV_WORK").parent_path()),
                            session);
    store.Prepare();
    const audio::AudioModule module{cabinet, slot, {}};
    // The next number is the count plus one, so two messages give 3. This relies on messages being
    // numbered from 1 without gaps.
    const int number = static_cast<int>(store.Messages(module).size()) + 1;
    store.NewMessage(module, number, label);
    const auto path = store.MessagePath(module, number);
    if (!path) throw std::runtime_error("message " + std::to_string(number) + " has no recording's name");
    // The recorder's Record clears the message's conversion flag; Stop leaves the file and clears the
    // resampled flag; the file's load takes its size.
    store.SetMessageFlags(module, number, std::nullopt, false);
    // Two bytes a sample, so 512 samples make 1024 bytes. The pattern wraps at 256 and starts from
    // the message number, so neighbouring messages hold different sound: message 1 begins 1, 8, 15
    // and message 2 begins 2, 9, 16.
    Bytes pcm(static_cast<std::size_t>(samples) * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7 + number);
    fs::WriteFileAtomic(*path, audio::RecordedWaveBytes(pcm));
    store.SetMessageFlags(module, number, false, false);
    // The size is read back from the header of the file just written, so this must come after the
    // write.
    store.SetMessageFlags(module, number, std::nullopt, std::nullopt,
                          audio::ReadWaveHeader(*path).subchunk2Size);
    return number;
}

// The copies go in a folder beside the work folder, named after it: WORK gives snapshot-WORK. Two
// snapshots of one work folder would share that name and the second would clear the first, so keep
// one at a time.
WorkSnapshot::WorkSnapshot(const std::filesystem::path& work, std::vector<std::string> entries)
    : work_(work),
      aside_(work.parent_path() / ("snapshot-" + work.filename().string())),
      entries_(std::move(entries)) {
    ReleaseWorkFiles();
    std::filesystem::remove_all(aside_);
    std::filesystem::create_directories(aside_);
    // Each entry must exist, as copying a missing one throws. The recursive option is what lets an
    // entry be a folder.
    for (const auto& e : entries_)
        std::filesystem::copy(work_ / e, aside_ / e, std::filesystem::copy_options::recursive);
}

WorkSnapshot::~WorkSnapshot() {
    std::error_code ec;
    std::filesystem::remove_all(aside_, ec);
}

void WorkSnapshot::Restore() const {
    ReleaseWorkFiles();
    for (const auto& e : entries_) {
        // Removing the entry first also drops files added to a folder since the snapshot, and
        // clears the way for copy, which fails on an existing file. The copies aside are kept, so
        // Restore can run again and again. What entries does not list is left as it is.
        std::filesystem::remove_all(work_ / e);
        std::filesystem::copy(aside_ / e, work_ / e, std::filesystem::copy_options::recursive);
    }
}

}  // namespace qor::bench
