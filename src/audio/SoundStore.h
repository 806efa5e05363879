// The recorder's data: the audio source units of the project with their messages (OBJECT.DB audio label
// objects, SOUNDMSG.DB rows and WAV files in WORK/SOUND), and the clip libraries with their clips
// (CLIPLIB.DB, SOUNDCLP.DB and WAV files in GLOBAL/SOUND/<library>). Every value from outside reaches
// the tables as a bound parameter; every file name taken from a table or a label is checked to stay in
// its sound folder. Changes that touch two tables run in one transaction. No Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Session.h"

namespace qor::audio {

struct SoundFolders {
    std::filesystem::path root;
    std::filesystem::path work;         // project tables
    std::filesystem::path global;       // library tables and preferences
    std::filesystem::path workSound;    // message WAVs
    std::filesystem::path globalSound;  // one folder per clip library

    static SoundFolders FromRoot(const std::filesystem::path& root);
};

// The installation root from TAV.INI: "Tav Directories", "AppDirectory" + suffix, else "AppDirectory";
// "ERROR" when neither is there.
std::string ReadInstallationRoot(const std::filesystem::path& tavIni, const std::string& suffix);

struct AudioModule {
    int cabinet = 0;
    int slot = 0;
    std::string label;
};

struct AudioMessage {
    int number = 0;
    std::string label;
};

struct MessageSound {
    std::string fileName;
    bool resampled = false;
    bool convertWav = false;
    std::int64_t sizeWav = 0;
};

struct AudioClip {
    std::string name;
    bool resampled = false;
};

inline constexpr int kFixedMessages = 4;
inline constexpr int kMaxMessages = 255;

// The memory of a module as the memory view shows it.
struct RecordedMemory {
    int minutes = 0;
    int seconds = 0;
    double kilobytes = 0;  // (60 minutes + seconds) x 4.8
};
int TotalMemoryKB(int memory);
RecordedMemory ComputeRecordedMemory(std::int64_t sizeWavSum);

struct MemoryView {
    std::string totalMemory, totalTime, recordedMemory, recordedTime, availableMemory, availableTime;
};
MemoryView MakeMemoryView(int totalKB, const RecordedMemory& recorded);

class SoundStore {
  public:
    explicit SoundStore(SoundFolders folders, db::Session& session = db::Session::Default());

    const SoundFolders& Folders() const { return folders_; }

    // Checks that the tables are there and gives SOUNDCLP.DB its "Resampled" field when it lacks one
    // (true when it was added). Creates the sound folders that are missing.
    bool Prepare();

    // --- messages ---
    std::vector<AudioModule> Modules() const;
    std::vector<AudioMessage> Messages(const AudioModule& module) const;
    int ModuleMemory(const AudioModule& module) const;
    std::optional<MessageSound> Sound(const AudioModule& module, int number) const;
    // The WAV of a message; nothing when the message has no SOUNDMSG.DB row.
    std::optional<std::filesystem::path> MessagePath(const AudioModule& module, int number) const;
    // "cc_ssnnn"; when that WAV exists, the middle digits run 00, 01, ... (skipping the slot) until one is
    // free.
    std::string MakeMessageFileName(int cabinet, int slot, int number) const;
    // Appends message `number` (the count of messages + 1) with its object and sound rows.
    void NewMessage(const AudioModule& module, int number, const std::string& label);
    void RenameMessage(const AudioModule& module, int number, const std::string& label);
    // Deletes the message, its rows and its WAV, and moves the following messages one number down.
    void DeleteMessage(const AudioModule& module, int number);
    // Deletes the WAV; the row's size becomes 0 and it waits for conversion again.
    void ClearMessage(const AudioModule& module, int number);
    void SetMessageFlags(const AudioModule& module, int number, std::optional<bool> resampled,
                         std::optional<bool> convertWav, std::optional<std::int64_t> sizeWav = std::nullopt);
    std::string MessageScript(const AudioModule& module, int number) const;
    void SaveMessageScript(const AudioModule& module, int number, const std::string& text);
    std::int64_t SizeWavSum(const AudioModule& module) const;

    // --- clips ---
    std::vector<std::string> Libraries() const;
    std::vector<AudioClip> Clips(const std::string& library) const;
    std::filesystem::path LibraryFolder(const std::string& library) const;
    std::filesystem::path ClipPath(const std::string& library, const std::string& clip) const;
    void NewLibrary(const std::string& library);
    void RenameLibrary(const std::string& oldName, const std::string& newName);
    // Deletes the library row, its clips with their WAVs, then its folder (which fails when other files
    // remain in it; the rows are gone by then).
    void DeleteLibrary(const std::string& library);
    void NewClip(const std::string& library, const std::string& clip);
    void RenameClip(const std::string& library, const std::string& oldName, const std::string& newName);
    void DeleteClip(const std::string& library, const std::string& clip);
    void ClearClip(const std::string& library, const std::string& clip);
    void SetClipResampled(const std::string& library, const std::string& clip, bool resampled);
    std::string ClipScript(const std::string& library, const std::string& clip) const;
    void SaveClipScript(const std::string& library, const std::string& clip, const std::string& text);

  private:
    std::filesystem::path TablePath(const std::filesystem::path& folder, std::string_view table) const;
    SoundFolders folders_;
    db::Session& session_;
};

// Deletes a file whatever its read-only bit; a missing file is no error.
void RemoveSoundFile(const std::filesystem::path& file);

}  // namespace qor::audio
