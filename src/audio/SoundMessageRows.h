// The rows of SOUNDMSG.DB, one per voice message of an audio unit, and the file name of each message's
// recording. The cabinet window, the audio unit's dialog and the recorder all add and remove the rows
// through here, so a new message's row always starts alike: nothing converted yet, both sizes 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace qor::audio {

// The recording's name without extension: cabinet and slot as two digits each joined by "_", then the
// message number as three digits ("01_05003" for message 3 of cabinet 1, slot 5).
std::string SoundFileName(int cabinet, int slot, int number);

// The recording's name for a new message: SoundFileName's when neither a row nor a file of `soundFolder`
// holds it (names compared without regard to case), else the first such name with other middle digits. A
// new message has no recording yet: it never takes one that is there already, such as one a removed
// message left. Raises WaveFileError when every name is taken.
std::string NewSoundFileName(std::string_view databaseName, const std::filesystem::path& soundFolder,
                             int cabinet, int slot, int number,
                             db::Session& session = db::Session::Default());

// Writes the rows, each kind of statement prepared once for all the rows a caller adds or removes. It
// joins the session's running transaction (the caller names SOUNDMSG.DB in it when the change spans several
// tables).
class SoundMessageRowWriter {
  public:
    SoundMessageRowWriter(std::string_view databaseName, db::Session& session);
    // Adds the row of a new message whose recording is `fileName`; a row with the same key raises the
    // engine's key violation.
    void Insert(int cabinet, int slot, int number, const std::string& fileName);
    // The same, unless the module already has a row with that number (which stays as it is).
    void InsertMissing(int cabinet, int slot, int number, const std::string& fileName);
    // Removes the message's row; the number of rows removed (0 or 1).
    std::int64_t Remove(int cabinet, int slot, int number);
    // Removes the rows of every message of the cabinet, or only of its slots firstSlot..lastSlot (both
    // included; an end left open bounds nothing); the number of rows removed.
    std::int64_t RemoveCabinetRows(int cabinet, std::optional<int> firstSlot = std::nullopt,
                                   std::optional<int> lastSlot = std::nullopt);
    // Gives the module's messages new numbers, each (old, new) of `moves`, and each row the recording's name
    // of its new number; the rows of the module that no move names keep theirs. The new numbers may be old
    // numbers of other moves: the rows wait in a cabinet no project has while the numbers change.
    void Renumber(int cabinet, int slot, const std::vector<std::pair<int, int>>& moves);

  private:
    db::Query& Statement(std::optional<db::Query>& slot, std::string_view sql);
    std::string databaseName_;
    db::Session& session_;
    std::optional<db::Query> insert_, insertMissing_, remove_, removeCabinet_, park_, unpark_;
};

}  // namespace qor::audio
