// When a cabinet is deleted, its voice messages leave with it (SoundMessageRowWriter::RemoveCabinetRows), and
// the messages of every cabinet above it take the next lower number.
//
// A message's recording is named after its cabinet ("03_08001" for cabinet 3, slot 8, message 1). Were the
// moved messages to keep their names, a unit placed later where the moved one was would be given the same
// names, and recording it would overwrite the moved unit's messages. So each moved message takes a name of
// its new cabinet, and its recording follows.
//
// The rows change inside the deletion's transaction; the recordings cannot. Before the commit each
// recording is linked under its new name beside the old one, so both the old rows and the new rows find
// theirs whenever the process stops; after the commit the old names go. A small record of the pairs in the
// sound folder lets an interrupted move be finished or undone later, the rows deciding which.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Session.h"

namespace qor::audio {

// The record of a move in the sound folder: one line per recording, its old and its new file name
// separated by a tab.
inline constexpr std::string_view kRecordingMoveRecord = "CabinetDeletion.moves";

// Steps of the move, reported through fs::StepDone (a test stops the process at each).
inline constexpr std::string_view kRecordingLinked = "recording linked under its new name";
inline constexpr std::string_view kRecordingOldNameRemoved = "recording's old name removed";

class CabinetRecordingMove {
  public:
    // `soundFolder` holds the project's recordings (it need not exist). A move interrupted earlier is
    // finished or undone first (RecoverRecordingMove), while the rows are still those of the disk.
    CabinetRecordingMove(std::string_view databaseName, std::filesystem::path soundFolder,
                         db::Session& session = db::Session::Default());
    // Left unfinished (the transaction rolled back), the move is put back.
    ~CabinetRecordingMove() { PutBack(); }
    CabinetRecordingMove(const CabinetRecordingMove&) = delete;
    CabinetRecordingMove& operator=(const CabinetRecordingMove&) = delete;

    // SOUNDMSG.DB: the rows of the cabinets above `cabinet` move down by one, each moved message taking the
    // name of its new cabinet and slot, or, when another message or file holds that name already, the
    // first free one with other middle digits (as a new message of the recorder gets). Its recording is
    // linked under the new name. The caller has already removed the rows of `cabinet`, and commits the
    // session's running transaction, which this joins; then it calls Finish, or PutBack when the commit
    // failed (or lets it go unfinished). Returns the number of rows moved.
    std::int64_t Renumber(int cabinet);
    // After the commit: the recordings' old names go.
    void Finish();
    // The commit failed: the new names go, the old ones stay.
    void PutBack() noexcept;

  private:
    std::string databaseName_;
    std::filesystem::path folder_;
    db::Session& session_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> linked_;  // old file, new file
};

// Finishes or undoes a move interrupted by the end of the process: for each pair recorded, the name no
// row holds any more goes, once its partner is there. Nothing to do without the record. Run before a new
// move, and when the recorder opens the project.
void RecoverRecordingMove(std::string_view databaseName, const std::filesystem::path& soundFolder,
                          db::Session& session = db::Session::Default());

}  // namespace qor::audio
