// The voice messages of the cabinets above a deleted one, with their recordings.
#include "audio/SoundMessageRenumbering.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "audio/SoundMessageRows.h"
#include "audio/WaveFile.h"
#include "core/CabinetSlotRange.h"
#include "core/RenumberedRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::audio {

namespace fsys = std::filesystem;
namespace soundmsgfield = core::soundmsgfield;

namespace {

// Keeps voice message rows and their recordings in step when a cabinet goes, although the rows
// change in a transaction and the files do not. The calls run in the order construction, Remove,
// Renumber, commit, Finish; without Finish, PutBack or the destructor undoes the file changes.
// Remove and Renumber write the record file before a recording is linked or deleted, and linked_,
// removed_ and recorded_ hold what Finish or PutBack must deal with. After an interruption
// RecoverRecordingMove reads the record and lets the file names in the rows decide which
// recordings stay.
struct MessageRow {
    int cabinet = 0, slot = 0, number = 0;
    std::string fileName;
};

// The rows come in no set order: Renumber sorts those it needs, and HeldNames puts them in a set.
std::vector<MessageRow> ReadRows(std::string_view databaseName, db::Session& session) {
    db::Query q(databaseName,
                "SELECT " + soundmsgfield::kCabinetNumber + ", " + soundmsgfield::kSlotPosition + ", " +
                    soundmsgfield::kMsgNumber + ", " + soundmsgfield::kFileName + " FROM \"SOUNDMSG.DB\"",
                session);
    q.Open();
    std::vector<MessageRow> rows;
    for (q.First(); !q.Eof(); q.Next())
        rows.push_back({static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                        static_cast<int>(q.Fields(2).AsInteger()), q.Fields(3).AsString()});
    return rows;
}

// The names the rows hold, compared as the file system of the project's origin does: without case.
std::set<std::string> HeldNames(const std::vector<MessageRow>& rows) {
    std::set<std::string> held;
    for (const auto& r : rows) held.insert(helper::UpperAscii(r.fileName));
    return held;
}

bool IsRecording(const fsys::path& file) { return helper::UpperAscii(file.extension().string()) == ".WAV"; }

std::string Stem(const fsys::path& file) { return helper::UpperAscii(file.stem().string()); }

// The recording a row names, when it is there.
std::optional<fsys::path> RecordingOf(const fsys::path& folder, const std::string& fileName) {
    // Checked before the name becomes part of a path; a row with an unfit name counts as having no
    // recording.
    if (!IsSafeSoundName(fileName)) return std::nullopt;
    const fsys::path file = SoundFilePath(folder, fileName);
    std::error_code ec;
    if (!fsys::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

// A file that is already gone is no error here, so Finish and recovery can meet half-done work.
// Other failures are logged and the caller goes on.
void RemoveRecordingFile(const fsys::path& file) {
    std::error_code ec;
    fsys::remove(file, ec);
    if (ec) log::Warning("recording " + file.string() + ": " + ec.message());
}

// Lines added to the record, on the disk before the caller goes on: what is there already stays.
void AppendToRecord(const fsys::path& folder, const std::string& lines) {
    const fsys::path file = folder / kRecordingMoveRecord;
    std::error_code ec;
    // Remove and Renumber may both write to the record in one deletion, so the earlier lines are
    // read and written back with the new ones.
    const std::string before = fsys::is_regular_file(file, ec) ? fs::ReadTextFile(file) : std::string();
    fs::WriteTextFileAtomic(file, before + lines);
    fs::SyncDirectory(folder);
}

// A removed message's line: its recording and no new name.
std::string RemovalLines(const std::vector<fsys::path>& files) {
    std::string lines;
    for (const auto& f : files) lines += f.filename().string() + "\t\n";
    return lines;
}

}  // namespace

// Finds the files through the names in the rows, so it must run while those rows still exist.
std::vector<fsys::path> RecordingsOfMessages(std::string_view databaseName, const fsys::path& soundFolder,
                                             int cabinet, std::optional<int> firstSlot,
                                             std::optional<int> lastSlot, db::Session& session) {
    db::Query q(
        databaseName,
        "SELECT " + soundmsgfield::kFileName + " FROM \"SOUNDMSG.DB\" WHERE " + core::CabinetSlotRangeWhere(),
        session);
    db::BindValues(q, core::CabinetSlotRangeValues(cabinet, firstSlot, lastSlot));
    q.Open();
    std::vector<fsys::path> files;
    for (q.First(); !q.Eof(); q.Next())
        if (auto file = RecordingOf(soundFolder, q.Fields(0).AsString())) files.push_back(*file);
    return files;
}

void RecordRemovedRecordings(const fsys::path& soundFolder, const std::vector<fsys::path>& files) {
    if (!files.empty()) AppendToRecord(soundFolder, RemovalLines(files));
}

std::int64_t RemoveMessagesWithRecordings(std::string_view databaseName, const fsys::path& soundFolder,
                                          int cabinet, std::optional<int> firstSlot,
                                          std::optional<int> lastSlot, db::Session& session) {
    // Comes before the rows are removed, because afterwards nothing would tell which recordings
    // were theirs.
    RecordRemovedRecordings(
        soundFolder, RecordingsOfMessages(databaseName, soundFolder, cabinet, firstSlot, lastSlot, session));
    return SoundMessageRowWriter(databaseName, session).RemoveCabinetRows(cabinet, firstSlot, lastSlot);
}

CabinetRecordingMove::CabinetRecordingMove(std::string_view databaseName, fsys::path soundFolder,
                                           db::Session& session)
    : databaseName_(databaseName), folder_(std::move(soundFolder)), session_(session) {
    RecoverRecordingMove(databaseName_, folder_, session_);
}

std::int64_t CabinetRecordingMove::Renumber(int cabinet) {
    // Read before the renumbering below, so these rows carry the old cabinet numbers as well as
    // the old file names.
    const auto rows = ReadRows(databaseName_, session_);
    std::vector<MessageRow> moved;
    for (const auto& r : rows)
        if (r.cabinet > cabinet && r.cabinet <= core::kHighestCabinetNumber) moved.push_back(r);
    // Key order makes the choice of names repeatable, as an earlier message can take a name that a
    // later one would have got.
    std::sort(moved.begin(), moved.end(), [](const MessageRow& a, const MessageRow& b) {
        return std::tie(a.cabinet, a.slot, a.number) < std::tie(b.cabinet, b.slot, b.number);
    });
    const std::int64_t count = core::RenumberCabinetsAbove(databaseName_, "SOUNDMSG.DB",
                                                           soundmsgfield::kCabinetNumber, cabinet, session_);
    if (moved.empty()) return count;

    // A name is taken when a row holds it or a recording (the deleted cabinet's among them) has it: the
    // old names of the moved messages stay taken, as their recordings keep them until the commit.
    std::set<std::string> taken = HeldNames(rows);
    // A missing folder sets the error code and gives an empty listing, so only the names in the
    // rows count as taken.
    std::error_code ec;
    for (const auto& e : fsys::directory_iterator(folder_, ec))
        if (IsRecording(e.path())) taken.insert(Stem(e.path()));
    auto freeName = [&](const MessageRow& r) {
        const int to = r.cabinet - 1;
        // The first choice carries the slot as its middle digits: cabinet 4, slot 8, message 1
        // moves to cabinet 3 and asks for "03_08001". When that is taken, the loop tries
        // "03_00001", "03_01001" and so on, passing over 08, which was tried first.
        std::string name = SoundFileName(to, r.slot, r.number);
        for (int middle = 0; taken.count(helper::UpperAscii(name)); ++middle) {
            if (middle == r.slot) continue;
            // Middle digits have two places, 00 to 99. Thrown before this call has touched a file,
            // but the rows are already renumbered in the transaction, which the caller must roll
            // back.
            if (middle > 99)
                throw WaveFileError("No free file name for message " + std::to_string(r.number) +
                                    " of cabinet " + std::to_string(to) + ", slot " + std::to_string(r.slot) +
                                    ".");
            name = SoundFileName(to, middle, r.number);
        }
        // Reserves the name, so that a later message in this run cannot get it too.
        taken.insert(helper::UpperAscii(name));
        return name;
    };

    db::Query rename(databaseName_,
                     "UPDATE \"SOUNDMSG.DB\" SET " + soundmsgfield::kFileName + " = ?4 WHERE " +
                         soundmsgfield::kCabinetNumber + " = ?1 AND " + soundmsgfield::kSlotPosition +
                         " = ?2 AND " + soundmsgfield::kMsgNumber + " = ?3",
                     session_);
    std::vector<std::pair<fsys::path, fsys::path>> pairs;
    for (const auto& r : moved) {
        const std::string name = freeName(r);
        // The rows already have their new cabinet number, so the key uses r.cabinet - 1. With the
        // old number the update could hit a message that has moved down from the next cabinet.
        db::BindValues(rename, {r.cabinet - 1, r.slot, r.number, name});
        rename.ExecSQL();
        // A message without a recording still gets its new name in the row, but there is no file
        // to link.
        if (auto file = RecordingOf(folder_, r.fileName))
            pairs.emplace_back(*file, folder_ / (name + file->extension().string()));
    }
    if (pairs.empty()) return count;

    // The record is on the disk before the first new name is: whatever is found later is in it.
    std::ostringstream record;
    for (const auto& [from, to] : pairs)
        record << from.filename().string() << '\t' << to.filename().string() << '\n';
    AppendToRecord(folder_, record.str());
    recorded_ = true;
    try {
        for (const auto& [from, to] : pairs) {
            fsys::create_hard_link(from, to, ec);
            // A file system without links gets a copy, written aside and renamed into place.
            if (ec) fs::CopyFile(from, to);
            // Noted after the link or copy succeeded, so PutBack removes only new names this move
            // has made.
            linked_.emplace_back(from, to);
            fs::StepDone(kRecordingLinked);
        }
    } catch (...) {
        // Takes back the links made so far before the error reaches the caller; the rows are left
        // to the caller's rollback.
        PutBack();
        throw;
    }
    // On the disk before the rows commit: new rows must never meet a missing recording.
    fs::SyncDirectory(folder_);
    return count;
}

std::int64_t CabinetRecordingMove::Remove(int cabinet) {
    auto files = RecordingsOfMessages(databaseName_, folder_, cabinet, std::nullopt, std::nullopt, session_);
    if (!files.empty()) {
        AppendToRecord(folder_, RemovalLines(files));
        recorded_ = true;
        // The files themselves stay until Finish, since a rollback brings back rows that name
        // them.
        removed_.insert(removed_.end(), files.begin(), files.end());
    }
    return SoundMessageRowWriter(databaseName_, session_).RemoveCabinetRows(cabinet);
}

// Must not run before the commit: until then a rollback could bring back rows that need the files
// deleted here.
void CabinetRecordingMove::Finish() {
    if (!recorded_) return;
    for (const auto& [from, to] : linked_) {
        RemoveRecordingFile(from);
        fs::StepDone(kRecordingOldNameRemoved);
    }
    for (const auto& file : removed_) {
        RemoveRecordingFile(file);
        fs::StepDone(kRemovedMessageRecordingRemoved);
    }
    linked_.clear();
    removed_.clear();
    // The deletions reach the disk before the record goes. In the other order, a stop in between
    // could leave old recordings that no record names.
    fs::SyncDirectory(folder_);
    RemoveRecordingFile(folder_ / kRecordingMoveRecord);
    fs::SyncDirectory(folder_);
    recorded_ = false;
}

// Does nothing after Finish, which has emptied the lists and cleared recorded_, so the destructor
// can call it in either case.
void CabinetRecordingMove::PutBack() noexcept {
    for (const auto& [from, to] : linked_) RemoveRecordingFile(to);
    if (!linked_.empty()) fs::SyncDirectory(folder_);
    linked_.clear();
    // Forgets the removed messages' recordings without deleting them, as their rows come back with
    // the rollback.
    removed_.clear();
    if (std::exchange(recorded_, false)) RemoveRecordingFile(folder_ / kRecordingMoveRecord);
}

void RecoverRecordingMove(std::string_view databaseName, const fsys::path& soundFolder,
                          db::Session& session) {
    const fsys::path recordFile = soundFolder / kRecordingMoveRecord;
    std::error_code ec;
    if (!fsys::is_regular_file(recordFile, ec)) return;
    // Read outside a running change, these are the committed rows, and they show whether the
    // interrupted change took effect.
    const std::set<std::string> held = HeldNames(ReadRows(databaseName, session));
    std::istringstream record(fs::ReadTextFile(recordFile));
    std::string line;
    while (std::getline(record, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string from = line.substr(0, tab), to = line.substr(tab + 1);
        // Names of this folder only: the record is read back, and a damaged one must not reach elsewhere.
        if (!IsSafeSoundName(from) || (!to.empty() && !IsSafeSoundName(to))) continue;
        const fsys::path oldFile = soundFolder / from;
        // Rows hold names without extension, so the stem is compared. For the pair "04_08001.wav"
        // and "03_08001.wav", a row naming 03_08001 means the move was committed and the old file
        // goes; a row naming 04_08001 means it was not, and the new one goes. When rows name both
        // or neither, both files stay.
        const bool oldHeld = held.count(Stem(oldFile)) > 0;
        // A removed message's recording: it goes once no row names it.
        if (to.empty()) {
            if (!oldHeld) RemoveRecordingFile(oldFile);
            continue;
        }
        const fsys::path newFile = soundFolder / to;
        const bool newHeld = held.count(Stem(newFile)) > 0;
        // The rows name one of the two: the other goes, once the one they name is there.
        if (newHeld && !oldHeld && fsys::is_regular_file(newFile, ec))
            RemoveRecordingFile(oldFile);
        else if (oldHeld && !newHeld && fsys::is_regular_file(oldFile, ec))
            RemoveRecordingFile(newFile);
    }
    // Same order as in Finish: the record goes last, so a stop before that lets the next run
    // repeat the work.
    fs::SyncDirectory(soundFolder);
    RemoveRecordingFile(recordFile);
}

}  // namespace qor::audio
