// A small installation for the audio tests: the project tables of the audio units in WORK, the clip
// tables and preferences in GLOBAL, and WAV files written to order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/SoundStore.h"
#include "audio/SoundTables.h"
#include "audio/WaveFile.h"
#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/paths/Paths.h"
#include "support/TempDir.h"

namespace qor::audio::test {

// A PCM WAV of `dataBytes` bytes of a ramp (16-bit mono at `rate` unless told otherwise), with optional
// chunks before the format and between format and data.
inline std::vector<std::uint8_t> WavBytes(std::uint32_t dataBytes, std::uint32_t rate = 11025,
                                          std::uint16_t channels = 1, std::uint16_t bits = 16,
                                          const std::vector<std::uint8_t>& before = {},
                                          const std::vector<std::uint8_t>& between = {},
                                          std::uint8_t seed = 0) {
    std::vector<std::uint8_t> out;
    auto id = [&](const char* s) { out.insert(out.end(), s, s + 4); };
    auto u32 = [&](std::uint32_t v) {
        // Shifting the low byte out first gives RIFF's little-endian order whatever the host's own
        // order: 11025 (0x2B11) becomes 11 2B 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // Bytes in one frame, one sample for every channel: 1 channel of 16 bits gives 2, 2 channels
    // of 16 bits give 4.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    id("RIFF");
    // The RIFF size counts what follows the size field itself: 4 bytes of "WAVE", 24 of the format
    // chunk and 8 of the data header make 36. With 100 data bytes and no extra chunks it is 136,
    // and the vector is 144 bytes long.
    u32(static_cast<std::uint32_t>(36 + before.size() + between.size() + dataBytes));
    id("WAVE");
    out.insert(out.end(), before.begin(), before.end());
    id("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * align);
    u16(align);
    u16(bits);
    out.insert(out.end(), between.begin(), between.end());
    id("data");
    u32(dataBytes);
    // The ramp wraps at 256: index 36 gives 252 and index 37 gives 3. A different `seed` shifts
    // the values, so two files of equal length can still be told apart by content.
    for (std::uint32_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + seed));
    return out;
}

// A chunk of another kind, padded to an even length when its size is odd.
inline std::vector<std::uint8_t> Chunk(const char* id, std::uint32_t size) {
    std::vector<std::uint8_t> c(id, id + 4);
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    // The size field keeps the unpadded size while the body is rounded up to even: a size of 5
    // writes 5 in the header and 6 bytes of filler, 14 bytes in total. A reader that skips by the
    // bare size would land one byte short of the next chunk.
    c.insert(c.end(), size + (size & 1u), 0x55);
    return c;
}

inline void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    // The folder is made first, so a test can write to a path whose parents do not exist yet;
    // folders already there are no error.
    std::filesystem::create_directories(file.parent_path());
    fs::WriteFileAtomic(file, bytes);
}

// The members depend on their order: `root` is built from `dir` and `folders` from `root`, so
// moving a declaration would read a member before it is initialised. `dir` is also destroyed last.
struct AudioInstallation {
    qor::test::TempDir dir;
    std::filesystem::path root = dir.Path() / "inst";
    SoundFolders folders = SoundFolders::FromRoot(root);

    AudioInstallation() {
        // The folders have to exist before tables are created in them.
        paths::InstallationLayout(root).CreateDirectories();
        db::TableRegistry registry;
        core::RegisterProjectTables(registry);
        // The definitions come from the project registry and are dereferenced directly, so a name
        // added here must be one that RegisterProjectTables registers.
        for (auto name : {"OBJECT.DB", "DOV.DB", "ASM.DB", "SOUNDMSG.DB"})
            db::CreateTable(folders.work, *registry.Find(name));
        db::CreateTable(folders.global, ClipLibTableDef());
        db::CreateTable(folders.global, SoundClipTableDef());
        db::CreateTable(folders.global, core::NewPrefsTableDef());
        std::filesystem::create_directories(folders.workSound);
        std::filesystem::create_directories(folders.globalSound);
    }

    void Exec(const std::filesystem::path& folder, const std::string& sql,
              const std::vector<db::Value>& params) const {
        db::Query q(folder.string(), sql);
        // SQL parameters count from one while the vector counts from zero: `params[0]` is bound to
        // ?1.
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i) + 1, params[i]);
        q.ExecSQL();
    }

    // An audio unit with `messages` messages (file names cc_ssnnn), as the cabinet window makes them.
    AudioModule AddModule(int cabinet, int slot, const std::string& label, int memory, int messages) {
        Exec(folders.work,
             "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail "
             "Segment\", "
             "\"DOV Type\", \"DOV Label\") VALUES (?1, ?2, 'L', 1, 'Q-HEB', ?3)",
             {cabinet, slot, label});
        Exec(folders.work,
             "INSERT INTO \"ASM.DB\" (\"Cabinet Number\", \"Slot Position\", \"Memory\") VALUES (?1, ?2, ?3)",
             {cabinet, slot, memory});
        // The unit's own rows are in place before its messages are added. The messages go through
        // SoundStore rather than plain SQL, so they get whatever the store writes for a new one.
        SoundStore store(folders);
        AudioModule m{cabinet, slot, label};
        // Message numbers start at 1, and a count of 0 leaves the unit without messages. Unit 2, 7
        // gets labels such as Msg_2_7_3, which tests rely on literally.
        for (int n = 1; n <= messages; ++n)
            store.NewMessage(
                m, n,
                "Msg_" + std::to_string(cabinet) + "_" + std::to_string(slot) + "_" + std::to_string(n));
        return m;
    }

    void SetPreference(const std::string& name, const std::string& value) const {
        // The value is bound as bytes and the name as text.
        Exec(folders.global, "INSERT INTO \"NEWPREFS.DB\" (\"Preference\", \"Value\") VALUES (?1, ?2)",
             {name, db::Bytes(value.begin(), value.end())});
    }
};

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    // A file that cannot be opened gives the same empty vector as an empty file, so a caller that
    // must tell them apart needs its own check.
    if (!f) return bytes;
    // An int, because EOF must stay distinct from the byte 0xFF; in a narrower type the loop could
    // stop early or never end.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return bytes;
}

}  // namespace qor::audio::test
