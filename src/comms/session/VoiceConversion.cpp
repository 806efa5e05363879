// Converting the project's pending voice messages through the audio kit.
#include "comms/session/VoiceConversion.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/LoadedLibrary.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

namespace fsys = std::filesystem;

namespace {

// Turns the WAVs behind pending sound rows into nibble-swapped ADPCM and stores the bytes in those
// rows. LoadWaveConverter binds the kit's entry and passes it to ConvertSoundMessages, which turns
// away names that are not plain, lets PrepareVoiceSizes measure the rest, then converts file after
// file. The size kept in a row's sizeWav steers the run: -1 means the WAV is missing, and a size
// up to the header's is passed over. The conversions share one scratch file, so they must run one
// at a time. Fail reports a message and resets its row, while the caller carries the false result.
constexpr const char* kKitTexts[] = {"Unknown error",
                                     "Invalid parameter",
                                     "Out of memory",
                                     "Couldn't open file",
                                     "Couldn't create file",
                                     "Couldn't read from file",
                                     "Couldn't write to file",
                                     "Invalid operation sequence",
                                     "Unsupported data format",
                                     "Unsupported channel format",
                                     "Unsupported file format",
                                     "Unsupported compression type",
                                     "File is corrupt or not of the expected format",
                                     "Invalid or corrupted file",
                                     "File is empty of waveform data"};

// Gives -1 on an error so that a missing WAV can be told from an empty one, whose size is 0.
std::int64_t FileSize(const fsys::path& path) {
    std::error_code ec;
    const auto size = fsys::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

// Codes count from 1 and the table from 0: code 1 reads entry 0 and code 15 the last one. Zero,
// negative codes and 16 upwards fall through to the text with the number.
std::string WaveKitErrorText(int code) {
    if (code >= 1 && code <= static_cast<int>(std::size(kKitTexts))) return kKitTexts[code - 1];
    return "Unknown error (code " + std::to_string(code) + ")";
}

// The NUL check matters because the path later goes to the kit as a C string, which would end
// there. A name such as 'a..b' is refused too.
bool IsPlainVoiceName(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

VoiceFolders VoiceFolders::FromAliases(db::Session& session) {
    return {session.ResolveDirectory("TAV") / "BIN", session.ResolveDirectory("TAV_TEMP"),
            session.ResolveDirectory("TAV_WORK") / "SOUND"};
}

WaveConverter::WaveConverter(VoiceFolders folders, db::Session& session)
    : folders_(std::move(folders)), session_(session) {}

fsys::path WaveConverter::WavePath(const std::string& name) const {
    return fs::ResolveNoCase(folders_.sound, name + ".WAV");
}

bool WaveConverter::LoadWaveConverter() {
    // The entry points into this library, so kit has to stay in scope until ConvertSoundMessages
    // has returned.
    core::LoadedLibrary kit;
    void* entry = nullptr;
    if (kit.Load(folders_.bin / kAudioKitLibrary)) entry = kit.Entry(kWaveConvertEntry);
    if (!entry) {
        // A kit without the conversion entry is as good as none: nothing is converted with it.
        log::Warning("The audio kit cannot be used: " + kit.Error());
        const std::string why = core::CompanionProblem(folders_.bin / kAudioKitLibrary, kit.Error());
        ui::Prompt().MessageDlg(why.empty() ? "Unable to Load DLL" : "Unable to Load DLL\r\n" + why,
                                ui::MsgKind::Information, ui::MsgButton::OK);
        return true;
    }
    return ConvertSoundMessages(reinterpret_cast<WaveConvertProc>(entry));
}

void WaveConverter::Fail(const audio::PendingSoundMessage& row, const std::string& path,
                         const std::string& why) {
    ui::Prompt().MessageDlg("Error converting '" + path + "' to ADPCM format.\r\n" + why, ui::MsgKind::Error,
                            ui::MsgButton::OK);
    // The message keeps waiting for a conversion, with nothing to download.
    audio::WriteSoundConversion(row.key, {false, 0, std::vector<std::uint8_t>{}, std::nullopt}, session_);
}

// Two passes are needed, since a share can only be worked out once the sum is known. WAVs of 3000
// and 1000 bytes get 75 and 25.
bool WaveConverter::PrepareVoiceSizes(std::vector<audio::PendingSoundMessage>& rows) {
    std::int64_t sum = 0;
    for (auto& row : rows) {
        const std::int64_t size = FileSize(WavePath(row.fileName));
        if (size >= 0) {
            row.sizeWav = size;
            sum += size;
            audio::WriteSoundConversion(row.key, {std::nullopt, size, std::nullopt, std::nullopt}, session_);
        } else {
            row.sizeWav = -1;  // gone: nothing waits any more
            audio::WriteSoundConversion(row.key, {true, 0, std::vector<std::uint8_t>{}, std::nullopt},
                                        session_);
        }
    }
    // Zero when no row is left or the WAVs found are empty; leaving here also keeps the division
    // below from a zero divisor.
    if (sum == 0) return false;
    for (const auto& row : rows)
        if (row.sizeWav > kWaveHeaderBytes)
            audio::WriteSoundConversion(
                row.key,
                {std::nullopt, std::nullopt, std::nullopt, static_cast<int>(row.sizeWav * 100 / sum)},
                session_);
    return true;
}

bool WaveConverter::ConvertSoundMessages(WaveConvertProc convert) {
    bool result = true;
    const fsys::path scratch = folders_.temp / "test.g721";
    std::error_code ec;
    fsys::remove(scratch, ec);
    std::vector<audio::PendingSoundMessage> rows;
    for (auto& row : audio::ReadPendingSoundMessages(session_)) {
        if (IsPlainVoiceName(row.fileName)) {
            rows.push_back(std::move(row));
            continue;
        }
        // A name that would lead out of the sound folder is never made into a path.
        Fail(row, row.fileName, "The file name is not a plain file name.");
        result = false;
    }
    // result may be false already, from a name refused above.
    if (!PrepareVoiceSizes(rows)) return result;
    auto progress = ui::Prompt().CreateProgress("WAV to ADPCM Conversion Status", "", 100, false);
    int gauge = 1;
    progress->SetPosition(gauge);
    std::int64_t sum = 0;
    for (const auto& row : rows) sum += std::max<std::int64_t>(row.sizeWav, 0);
    for (const auto& row : rows) {
        if (row.sizeWav < 0 || row.sizeWav <= kWaveHeaderBytes) continue;  // gone, or a header alone
        const fsys::path wav = WavePath(row.fileName);
        // Removed before each call so that the bytes read below cannot be those of the previous
        // message.
        fsys::remove(scratch, ec);
        const std::int32_t code = convert(wav.c_str(), scratch.c_str());
        if (code != 0) {
            Fail(row, wav.string(), WaveKitErrorText(code));
            result = false;
            continue;
        }
        std::ifstream in(scratch, std::ios::binary);
        std::vector<std::uint8_t> adpcm((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // Swapped in place before storing: 0x1A becomes 0xA1.
        std::transform(adpcm.begin(), adpcm.end(), adpcm.begin(), SwapNibbles);
        const std::int64_t size = FileSize(wav);
        audio::WriteSoundConversion(row.key, {true, size, std::move(adpcm), std::nullopt}, session_);
        // The extra 1 makes up for the rounded-down share, and min holds the gauge at 100: two
        // equal WAVs move it from 1 to 52 and then to 100.
        gauge = std::min(100, gauge + static_cast<int>(row.sizeWav * 100 / sum) + 1);
        progress->SetPosition(gauge);
    }
    fsys::remove(scratch, ec);
    progress->Close();
    return result;
}

}  // namespace qor::comms
