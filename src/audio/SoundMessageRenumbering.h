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
//
// The deleted cabinet's own messages leave with their recordings: a unit placed later in its place gets
// messages of its own, which have no recording yet, and must never find the deleted unit's voices under
// their names. Their recordings stay until the rows are committed (the old rows find them whenever the
// process stops) and go after; the record names them too, so an interrupted deletion still loses them. A
// module removed from its slot, a rail or cabinet type changed under it, or a message deleted in the
// recorder records its recordings the same way (RecordRemovedRecordings).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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
inline constexpr std::string_view kRemovedMessageRecordingRemoved = "removed message's recording removed";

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
    // SOUNDMSG.DB: the rows of every message of `cabinet` go, inside the session's running transaction; their
    // recordings go with Finish. Call it before Renumber: the recordings keep their names taken until then,
    // so no moved message is given one. Returns the number of rows removed.
    std::int64_t Remove(int cabinet);
    // After the commit: the recordings' old names go, and the removed messages' recordings.
    void Finish();
    // The commit failed: the new names go, the old ones stay, and so do the removed messages' recordings.
    void PutBack() noexcept;

  private:
    std::string databaseName_;
    std::filesystem::path folder_;
    db::Session& session_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> linked_;  // old file, new file
    std::vector<std::filesystem::path> removed_;                                   // the removed rows' files
    bool recorded_ = false;  // the record is on the disk
};

// The recordings in `soundFolder` of the messages of `cabinet`, or only of its slots firstSlot..lastSlot
// (both included; an end left open bounds nothing), those that are there.
std::vector<std::filesystem::path> RecordingsOfMessages(std::string_view databaseName,
                                                        const std::filesystem::path& soundFolder, int cabinet,
                                                        std::optional<int> firstSlot,
                                                        std::optional<int> lastSlot,
                                                        db::Session& session = db::Session::Default());

// Adds the recordings `files` of `soundFolder` to the record, before the change that removes their messages'
// rows commits: RecoverRecordingMove, run once it has committed, removes each that no row names any more,
// and leaves each to its row when it has not.
void RecordRemovedRecordings(const std::filesystem::path& soundFolder,
                             const std::vector<std::filesystem::path>& files);

// SOUNDMSG.DB: the rows of the messages of `cabinet`, or only of its slots firstSlot..lastSlot, go inside
// the session's running change, their recordings recorded as removed (RecordRemovedRecordings): the caller
// runs RecoverRecordingMove after its commit. Returns the number of rows removed.
std::int64_t RemoveMessagesWithRecordings(std::string_view databaseName,
                                          const std::filesystem::path& soundFolder, int cabinet,
                                          std::optional<int> firstSlot, std::optional<int> lastSlot,
                                          db::Session& session = db::Session::Default());

// Finishes or undoes a move interrupted by the end of the process: for each pair recorded, the name no
// row holds any more goes, once its partner is there; each removed message's recording that no row holds
// goes. Nothing to do without the record. Run before a new move, when the recorder opens the project, and
// after a change that recorded removed recordings has committed; never inside a running change.
void RecoverRecordingMove(std::string_view databaseName, const std::filesystem::path& soundFolder,
                          db::Session& session = db::Session::Default());

}  // namespace qor::audio
