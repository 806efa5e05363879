// The recorder's data: audio units, messages, clip libraries and clips.
#include "audio/SoundStore.h"

#include <cmath>
#include <cstdio>

#include "audio/AudioLabel.h"
#include "audio/SoundMessageRenumbering.h"
#include "audio/SoundMessageRows.h"
#include "audio/SoundTables.h"
#include "audio/WaveFile.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/MessageList.h"
#include "platform/ini/IniFile.h"

namespace qor::audio {

namespace ofield = core::objectfield;
namespace soundmsgfield = core::soundmsgfield;
namespace dovfield = core::dovfield;
namespace asmfield = core::asmfield;

namespace fsys = std::filesystem;

// Only puts the paths together: nothing is looked up or created. Prepare makes the two SOUND
// folders and checks that the tables are in WORK and GLOBAL.
SoundFolders SoundFolders::FromRoot(const fsys::path& root) {
    SoundFolders f;
    f.root = root;
    f.work = root / "WORK";
    f.global = root / "GLOBAL";
    f.workSound = f.work / "SOUND";
    f.globalSound = f.global / "SOUND";
    return f;
}

// Looks for the key with at most the first ten characters of the suffix, then for the plain
// "AppDirectory". When neither has a value the text "ERROR" itself comes back, so a caller has to
// test for it before using the result as a path.
std::string ReadInstallationRoot(const fsys::path& tavIni, const std::string& suffix) {
    ini::IniFile ini(tavIni);
    std::string root = ini.ReadString("Tav Directories", "AppDirectory" + suffix.substr(0, 10), "ERROR");
    if (root == "ERROR") root = ini.ReadString("Tav Directories", "AppDirectory", "ERROR");
    return root;
}

// 0 stands for 700 KB, not for no memory; other values are multiplied, so 2 gives 2048.
// ModuleMemory also returns 0 when the module has no row.
int TotalMemoryKB(int memory) { return memory == 0 ? 700 : memory * 1024; }

RecordedMemory ComputeRecordedMemory(std::int64_t sizeWavSum) {
    // Tenths of a second, at 11025 samples of two bytes each. A sum of 1666980 bytes gives 756,
    // which is 1 minute and 15.6 seconds.
    const std::int64_t t = (sizeWavSum * 10 / 11025) / 2;
    RecordedMemory r;
    r.minutes = static_cast<int>(t / 600);
    // Rounds to whole seconds: 756 leaves 156 after the minute, so 15 plus 1 is 16. The minutes
    // are not carried, so 596 tenths give 0 minutes and 60 seconds; MakeMemoryView adds both up
    // again and shows 1:00.
    r.seconds = static_cast<int>((t % 600) / 10 + ((t % 600) % 10 > 4 ? 1 : 0));
    // Taken from the rounded time and not from the bytes, so that time and kilobytes agree: 1
    // minute 16 seconds is 76 * 4.8 = 364.8.
    r.kilobytes = (60.0 * r.minutes + r.seconds) * 4.8;
    return r;
}

namespace {
std::string MinutesSeconds(long long seconds) {
    char buffer[48];
    // The sign is split off first because / and % would each carry it: -75 gives "-1:15" and not
    // "-1:-15".
    const char* sign = seconds < 0 ? "-" : "";
    const long long s = seconds < 0 ? -seconds : seconds;
    std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld", sign, s / 60, s % 60);
    return buffer;
}
// A whole number of kilobytes, nothing for zero.
std::string KiloText(double kb) {
    // Rounding comes before the test for zero, so 0.4 also gives an empty text.
    const long long n = std::llround(kb);
    return n == 0 ? std::string() : std::to_string(n);
}
}  // namespace

// Uses the same 4.8 KB per second as ComputeRecordedMemory; the two must change together. 700 KB
// gives 146 seconds, "2:26". With 76 seconds recorded, "365" KB are used, "335" KB and "1:10"
// remain. When more is recorded than fits, the available values turn negative and are shown with a
// minus sign.
MemoryView MakeMemoryView(int totalKB, const RecordedMemory& recorded) {
    MemoryView v;
    const long long totalSeconds = std::llround(totalKB / 4.8);
    const long long recordedSeconds = 60LL * recorded.minutes + recorded.seconds;
    v.totalMemory = std::to_string(totalKB);
    v.totalTime = MinutesSeconds(totalSeconds);
    v.recordedTime = MinutesSeconds(recordedSeconds);
    v.recordedMemory = KiloText(recorded.kilobytes);
    v.availableMemory = KiloText(totalKB - recorded.kilobytes);
    v.availableTime = MinutesSeconds(totalSeconds - recordedSeconds);
    return v;
}

void RemoveSoundFile(const fsys::path& file) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // there and is removed. A file that does not exist is no error.
    if (!fsys::exists(fsys::symlink_status(file, ec))) return;
    // Windows refuses to remove a read-only file, so write permission is added first. A failure
    // here is ignored; if the file still cannot go, the remove below throws.
    fsys::permissions(file, fsys::perms::owner_write, fsys::perm_options::add, ec);
    fsys::remove(file);
}

// Only stores its arguments. Prepare has to run before the other methods can count on the tables,
// the "Resampled" column and the folders. The session is held by reference and must outlive the
// store.
SoundStore::SoundStore(SoundFolders folders, db::Session& session)
    : folders_(std::move(folders)), session_(session) {}

fsys::path SoundStore::TablePath(const fsys::path& folder, std::string_view table) const {
    return session_.ResolveTablePath(folder.string(), table);
}

// Tests that the tables exist before it changes anything, so a missing one leaves the rest
// untouched. Returns true only when it had to add the "Resampled" column; a later run finds the
// column and returns false.
bool SoundStore::Prepare() {
    for (auto [folder, table] : {std::pair{&folders_.global, kClipLibTable},
                                 {&folders_.global, kSoundClipTable},
                                 {&folders_.work, std::string_view("DOV.DB")},
                                 {&folders_.work, kAsmTable},
                                 {&folders_.work, kSoundMsgTable},
                                 {&folders_.work, std::string_view("OBJECT.DB")}}) {
        db::Table t(folder->string(), table, session_);
        if (!t.Exists())
            throw db::EDatabaseError(std::string(table), "Table does not exist in " + folder->string());
    }
    bool added = false;
    {
        db::Table clips(folders_.global.string(), kSoundClipTable, session_);
        clips.Open();
        db::TableDef def = clips.Def();
        // The order matters: the definition is read, the table closed and the session told to
        // release the file before the table is rebuilt with the longer definition.
        clips.Close();
        if (!def.FindField(soundmsgfield::kResampled)) {
            def.fields.push_back(db::Logical("Resampled"));
            const fsys::path file = TablePath(folders_.global, kSoundClipTable);
            session_.ReleaseFile(file);
            db::RestructureTable(file, def, session_);
            added = true;
        }
    }
    // Comes before the recovery below, which works on this folder.
    fs::EnsureDirectory(folders_.workSound);
    // A cabinet deletion stopped half-way leaves each moved recording under two names: the rows say which.
    RecoverRecordingMove(folders_.work.string(), folders_.workSound, session_);
    fs::EnsureDirectory(folders_.globalSound);
    return added;
}

// ---------------------------------------------------------------------------------------------------
// Messages

namespace {
// ?1 and ?2 are the module's cabinet and slot in each statement built on this, so further values
// start at ?3. It is used on ASM.DB as well as SOUNDMSG.DB, which relies on both tables naming
// these two columns alike.
constexpr auto kModuleRow =
    soundmsgfield::kCabinetNumber + " = ?1 AND " + soundmsgfield::kSlotPosition + " = ?2";
// Decides which objects are messages when reading. MessageObject repeats the address range and the
// flag for changes, and DeleteMessage for removal; all three have to agree.
constexpr auto kMessageObjects = ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition +
                                 " = ?2 AND " + ofield::kDeviceAddress + " > 0 AND " +
                                 ofield::kDeviceAddress + " < 300 AND " + ofield::kFunctionFlag + " = 'L'";

// The module's message object at that number, among its message objects (addresses 1 to 299).
core::ObjectSelection MessageObject(const AudioModule& m, int number) {
    return {.cabinet = m.cabinet,
            .slot = m.slot,
            .address = number,
            .firstAddress = 1,
            .lastAddress = 299,
            .functionFlag = "L"};
}
}  // namespace

std::vector<AudioModule> SoundStore::Modules() const {
    db::Query q(folders_.work.string(),
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE " + dovfield::kDovType +
                    " = ?1 "
                    "ORDER BY " +
                    dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition,
                session_);
    // The type is what sets the audio modules apart from the other rows of DOV.DB.
    q.SetParam(1, std::string(kHebDovType));
    q.Open();
    std::vector<AudioModule> out;
    for (q.First(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                       q.Fields(2).AsString()});
    return out;
}

// The list comes from OBJECT.DB and not from the sound rows, so a message without a row in
// SOUNDMSG.DB is still listed. DeleteMessage relies on the ascending order.
std::vector<AudioMessage> SoundStore::Messages(const AudioModule& m) const {
    db::Query q(folders_.work.string(),
                std::string("SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                            " FROM \"OBJECT.DB\" WHERE ") +
                    kMessageObjects + " ORDER BY " + ofield::kDeviceAddress,
                session_);
    db::BindValues(q, {m.cabinet, m.slot});
    q.Open();
    std::vector<AudioMessage> out;
    for (q.First(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    return out;
}

int SoundStore::ModuleMemory(const AudioModule& m) const {
    db::Query q(folders_.work.string(),
                std::string("SELECT " + asmfield::kMemory + " FROM \"ASM.DB\" WHERE ") + kModuleRow,
                session_);
    db::BindValues(q, {m.cabinet, m.slot});
    q.Open();
    // A module without a row gives 0, which TotalMemoryKB turns into its default of 700 KB.
    return q.IsEmpty() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
}

std::optional<MessageSound> SoundStore::Sound(const AudioModule& m, int number) const {
    db::Query q(folders_.work.string(),
                std::string("SELECT " + soundmsgfield::kFileName + ", " + soundmsgfield::kResampled + ", " +
                            soundmsgfield::kConvertWav + ", " + soundmsgfield::kSizeWav +
                            " FROM \"SOUNDMSG.DB\" "
                            "WHERE ") +
                    kModuleRow + " AND " + soundmsgfield::kMsgNumber + " = ?3",
                session_);
    db::BindValues(q, {m.cabinet, m.slot, number});
    q.Open();
    // No value means there is no row at all; a message that has its row but no recording yet comes
    // back with size 0.
    if (q.IsEmpty()) return std::nullopt;
    return MessageSound{q.Fields(0).AsString(), q.Fields(1).AsBoolean(), q.Fields(2).AsBoolean(),
                        q.Fields(3).AsInteger()};
}

// Takes the name stored in the row rather than building it from the number, as the two can differ
// after NewSoundFileName picked other middle digits or DeleteMessage moved the numbers. A path
// does not mean that the file exists.
std::optional<fsys::path> SoundStore::MessagePath(const AudioModule& m, int number) const {
    auto sound = Sound(m, number);
    if (!sound) return std::nullopt;
    return SoundFilePath(folders_.workSound, sound->fileName);
}

std::string SoundStore::MakeMessageFileName(int cabinet, int slot, int number) const {
    return NewSoundFileName(folders_.work.string(), folders_.workSound, cabinet, slot, number, session_);
}

void SoundStore::NewMessage(const AudioModule& m, int number, const std::string& label) {
    // Found before the transaction starts, so running out of names raises an error before either
    // table is touched.
    const std::string fileName = MakeMessageFileName(m.cabinet, m.slot, number);
    // A message consists of its object and its sound row, so both are written in one transaction.
    // The message number serves as the object's device address.
    db::Transaction tx(session_,
                       {TablePath(folders_.work, "OBJECT.DB"), TablePath(folders_.work, kSoundMsgTable)});
    core::NewObjectRow object(m.cabinet, m.slot, number, 74, kMessageTavIndex, label);
    // RenameMessage sets the same mark whenever it changes the label.
    object.textEdited = true;
    core::InsertObjectRow(folders_.work.string(), object, session_);
    SoundMessageRowWriter(folders_.work.string(), session_).Insert(m.cabinet, m.slot, number, fileName);
    tx.Commit();
}

void SoundStore::RenameMessage(const AudioModule& m, int number, const std::string& label) {
    core::ChangeObjects(folders_.work.string(), MessageObject(m, number), {.label = label, .textEdited = 1},
                        session_);
}

// Removes the message and closes the gap it leaves: after deleting 3 of 5 messages, 4 becomes 3
// and 5 becomes 4 in both tables. The rows change in one transaction, and the recording itself is
// deleted only after the commit.
void SoundStore::DeleteMessage(const AudioModule& m, int number) {
    // Path and list are read first: once the rows are removed and renumbered, neither the file
    // name nor the old numbers could be found any more.
    const auto path = MessagePath(m, number);
    const auto messages = Messages(m);
    {
        db::Transaction tx(session_,
                           {TablePath(folders_.work, "OBJECT.DB"), TablePath(folders_.work, kSoundMsgTable)});
        // Binds the module as ?1 and ?2 and the given values from ?3 on, so the SQL passed in has
        // to number its own placeholders accordingly.
        auto exec = [&](const std::string& sql, std::vector<db::Value> params) {
            db::Query q(folders_.work.string(), sql, session_);
            db::BindValues(q, {m.cabinet, m.slot});
            db::BindValues(q, params, 3);
            q.ExecSQL();
        };
        // The message's object is the module's object at the message number, among its message objects.
        if (number > 0 && number < 300)
            core::ObjectRowWriter(folders_.work.string(), session_).Remove(m.cabinet, m.slot, number, "L");
        SoundMessageRowWriter(folders_.work.string(), session_).Remove(m.cabinet, m.slot, number);
        // One row at a time, in ascending order, so no key is ever held twice.
        db::Query higher(folders_.work.string(),
                         std::string("SELECT " + soundmsgfield::kMsgNumber + " FROM \"SOUNDMSG.DB\" WHERE ") +
                             kModuleRow + " AND " + soundmsgfield::kMsgNumber + " > ?3 ORDER BY " +
                             soundmsgfield::kMsgNumber,
                         session_);
        db::BindValues(higher, {m.cabinet, m.slot, number});
        higher.Open();
        // The numbers are collected before the first update, so the query is not stepping through
        // rows whose numbers are changing.
        std::vector<int> numbers;
        for (higher.First(); !higher.Eof(); higher.Next())
            numbers.push_back(static_cast<int>(higher.Fields(0).AsInteger()));
        // Starts at the number just freed and counts up, so older gaps close too: 4 and 7 become 3
        // and 4. Only the number changes. Row 4 with the recording "01_05004" becomes message 3
        // and keeps that name, which is why a new message may find the name of its own number
        // already held.
        int next = number;
        for (int old : numbers)
            exec(std::string("UPDATE \"SOUNDMSG.DB\" SET " + soundmsgfield::kMsgNumber + " = ?4 WHERE ") +
                     kModuleRow + " AND " + soundmsgfield::kMsgNumber + " = ?3",
                 {old, next++});
        next = number;
        // The list dates from before the removal and is in ascending order, so each object moves
        // to an address that is already free. The deleted message itself is passed over by the
        // test.
        for (const auto& msg : messages) {
            if (msg.number <= number) continue;
            core::ChangeObjects(folders_.work.string(), MessageObject(m, msg.number), {.address = next++},
                                session_);
        }
        // The recording goes with the row: recorded first, so a stop before it is gone still removes it.
        std::error_code ec;
        if (path && fsys::exists(*path, ec)) RecordRemovedRecordings(folders_.workSound, {*path});
        tx.Commit();
    }
    // Done only after the commit, so a transaction that fails leaves the recording in place for
    // the row that still names it.
    if (path) RemoveSoundFile(*path);
    // Runs last, so it sees the rows as committed. Prepare makes the same call, which covers a
    // stop before this point.
    RecoverRecordingMove(folders_.work.string(), folders_.workSound, session_);
}

// Empties the message without deleting it: object, row and number stay. The file goes first, so if
// its removal throws, the row still gives the old size. The resampled mark is left as it is.
void SoundStore::ClearMessage(const AudioModule& m, int number) {
    if (auto path = MessagePath(m, number)) RemoveSoundFile(*path);
    SetMessageFlags(m, number, std::nullopt, false, 0);
}

// A parameter without a value leaves its column alone. ?1 to ?3 hold the message's key, so the
// changed columns start at ?4: for ClearMessage the conversion mark is ?4 and the size ?5.
void SoundStore::SetMessageFlags(const AudioModule& m, int number, std::optional<bool> resampled,
                                 std::optional<bool> convertWav, std::optional<std::int64_t> sizeWav) {
    std::string set;
    std::vector<std::pair<std::string, db::Value>> values;
    if (resampled) values.push_back({soundmsgfield::kResampled, *resampled});
    if (convertWav) values.push_back({soundmsgfield::kConvertWav, *convertWav});
    if (sizeWav) values.push_back({soundmsgfield::kSizeWav, *sizeWav});
    // Without this the UPDATE would have an empty SET list, which is not valid SQL.
    if (values.empty()) return;
    for (std::size_t i = 0; i < values.size(); ++i)
        set += (i ? ", " : "") + db::QuoteIdent(values[i].first) + " = ?" + std::to_string(i + 4);
    db::Query q(folders_.work.string(),
                "UPDATE \"SOUNDMSG.DB\" SET " + set + " WHERE " + kModuleRow + " AND " +
                    soundmsgfield::kMsgNumber + " = ?3",
                session_);
    db::BindValues(q, {m.cabinet, m.slot, number});
    // Uses the same offset of 4 as the loop that wrote the placeholders; the two have to match.
    for (std::size_t i = 0; i < values.size(); ++i) q.SetParam(static_cast<int>(i) + 4, values[i].second);
    q.ExecSQL();
}

// The script is one entry of the string list packed into the object's message field. An empty text
// can mean no such object, an empty list or an empty script.
std::string SoundStore::MessageScript(const AudioModule& m, int number) const {
    db::Query q(folders_.work.string(),
                std::string("SELECT " + ofield::kMessage + " FROM \"OBJECT.DB\" WHERE ") + kMessageObjects +
                    " AND " + ofield::kDeviceAddress + " = ?3",
                session_);
    db::BindValues(q, {m.cabinet, m.slot, number});
    q.Open();
    if (q.IsEmpty()) return {};
    helper::MsgStringList list;
    const auto bytes = q.Fields(0).AsBytes();
    helper::LoadQTavMsgStringList(list, bytes);
    return list.empty() ? std::string() : list[helper::kInstructionTextEntry];
}

void SoundStore::SaveMessageScript(const AudioModule& m, int number, const std::string& text) {
    db::Query read(folders_.work.string(),
                   std::string("SELECT " + ofield::kMessage + " FROM \"OBJECT.DB\" WHERE ") +
                       kMessageObjects + " AND " + ofield::kDeviceAddress + " = ?3",
                   session_);
    db::BindValues(read, {m.cabinet, m.slot, number});
    read.Open();
    // There is no object to hold the text, so nothing is saved and no error is raised.
    if (read.IsEmpty()) return;
    std::vector<std::uint8_t> blob = read.Fields(0).AsBytes();
    helper::MsgStringList list;
    // The whole list is loaded and written back with one entry replaced, so the other entries of
    // the message field are kept.
    helper::LoadQTavMsgStringList(list, blob);
    list[helper::kInstructionTextEntry] = text;
    helper::SaveQTavMsgStringList(list, blob);
    core::ChangeObjects(folders_.work.string(), MessageObject(m, number),
                        {.message = db::Value(db::Bytes(blob))}, session_);
}

// Adds up the sizes noted in the rows and does not look at the files, so it is only as current as
// the last SetMessageFlags. ComputeRecordedMemory turns the sum into time and kilobytes.
std::int64_t SoundStore::SizeWavSum(const AudioModule& m) const {
    db::Query q(
        folders_.work.string(),
        std::string("SELECT SUM(" + soundmsgfield::kSizeWav + ") FROM \"SOUNDMSG.DB\" WHERE ") + kModuleRow,
        session_);
    db::BindValues(q, {m.cabinet, m.slot});
    q.Open();
    return q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
}

// ---------------------------------------------------------------------------------------------------
// Clip libraries and clips

namespace {
// Puts the quoted table name in place of the first %T only; a pattern with a second one would keep
// it. The name goes into the SQL as it stands, so it is meant for the table constants, while
// library and clip names are bound as parameters.
std::string Sql(std::string_view pattern, std::string_view table) {
    std::string s(pattern);
    const auto at = s.find("%T");
    if (at != std::string::npos) s.replace(at, 2, "\"" + std::string(table) + "\"");
    return s;
}
}  // namespace

// Lists the rows of the library table, so a folder without a row does not appear.
std::vector<std::string> SoundStore::Libraries() const {
    db::Query q(folders_.global.string(),
                Sql("SELECT \"Library Name\" FROM %T ORDER BY \"Library Name\"", kClipLibTable), session_);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
    return out;
}

std::vector<AudioClip> SoundStore::Clips(const std::string& library) const {
    db::Query q(
        folders_.global.string(),
        Sql("SELECT \"Clip Name\", \"Resampled\" FROM %T WHERE \"Library Name\" = ?1 ORDER BY \"Clip Name\"",
            kSoundClipTable),
        session_);
    q.SetParam(1, library);
    q.Open();
    std::vector<AudioClip> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back({q.Fields(0).AsString(), q.Fields(1).AsBoolean()});
    return out;
}

// The library name passes through SoundFilePath just as a clip's does, so the refusal of names
// that are no plain file name applies to it as well.
fsys::path SoundStore::LibraryFolder(const std::string& library) const {
    return SoundFilePath(folders_.globalSound, library, "");
}

fsys::path SoundStore::ClipPath(const std::string& library, const std::string& clip) const {
    return SoundFilePath(LibraryFolder(library), clip);
}

void SoundStore::NewLibrary(const std::string& library) {
    // Worked out first, so a refused name raises before the row is added. The folder is created
    // last, so a failed insert leaves no new folder behind.
    const fsys::path folder = LibraryFolder(library);
    db::Query q(folders_.global.string(), Sql("INSERT INTO %T (\"Library Name\") VALUES (?1)", kClipLibTable),
                session_);
    q.SetParam(1, library);
    q.ExecSQL();
    fs::EnsureDirectory(folder);
}

// Renames the folder first and the rows afterwards. The transaction covers only the two tables, so
// the folder has to be put back by hand when they fail.
void SoundStore::RenameLibrary(const std::string& oldName, const std::string& newName) {
    const fsys::path from = LibraryFolder(oldName);
    const fsys::path to = LibraryFolder(newName);
    std::error_code ec;
    // A library without a folder just has its rows renamed, and an unchanged name moves nothing.
    // The flag also tells the handler below whether there is anything to undo.
    const bool moved = fsys::exists(from, ec) && from != to;
    if (moved) fsys::rename(from, to);
    try {
        db::Transaction tx(session_, {TablePath(folders_.global, kClipLibTable),
                                      TablePath(folders_.global, kSoundClipTable)});
        for (auto table : {kSoundClipTable, kClipLibTable}) {
            db::Query q(folders_.global.string(),
                        Sql("UPDATE %T SET \"Library Name\" = ?1 WHERE \"Library Name\" = ?2", table),
                        session_);
            db::BindValues(q, {newName, oldName});
            q.ExecSQL();
        }
        tx.Commit();
    } catch (...) {
        // The form with ec does not throw, so even if moving back fails, the caller gets the error
        // that started it.
        if (moved) fsys::rename(to, from, ec);
        throw;
    }
}

void SoundStore::DeleteLibrary(const std::string& library) {
    const fsys::path folder = LibraryFolder(library);
    std::vector<fsys::path> files;
    // The files are listed while the clip rows still exist, as afterwards nothing would tell which
    // ones belonged to the library.
    for (const auto& clip : Clips(library)) {
        // ClipPath refuses such a name, and one bad row would then keep the library from being
        // deleted. Its row still goes with the others; only its file is passed over.
        if (IsSafeSoundName(clip.name)) files.push_back(ClipPath(library, clip.name));
    }
    {
        db::Transaction tx(session_, {TablePath(folders_.global, kClipLibTable),
                                      TablePath(folders_.global, kSoundClipTable)});
        for (auto table : {kClipLibTable, kSoundClipTable}) {
            db::Query q(folders_.global.string(), Sql("DELETE FROM %T WHERE \"Library Name\" = ?1", table),
                        session_);
            q.SetParam(1, library);
            q.ExecSQL();
        }
        tx.Commit();
    }
    // The files go only after the commit, so a failed transaction leaves the library with its
    // recordings.
    for (const auto& f : files) RemoveSoundFile(f);
    std::error_code ec;
    // remove takes a folder only when it is empty, so a file that belonged to no listed clip is
    // kept and makes this throw; the rows are gone by then.
    if (fsys::exists(folder, ec)) fsys::remove(folder);
}

void SoundStore::NewClip(const std::string& library, const std::string& clip) {
    ClipPath(library, clip);  // refuses a name that is no plain file name
    db::Query q(folders_.global.string(),
                Sql("INSERT INTO %T (\"Library Name\", \"Size WAV\", \"Resampled\", \"Clip Name\") VALUES "
                    "(?1, 0, ?2, ?3)",
                    kSoundClipTable),
                session_);
    // A new clip starts with size 0 and the resampled mark set.
    db::BindValues(q, {library, true, clip});
    q.ExecSQL();
    // Creates the library's folder if it is not there, so that a recording has somewhere to go.
    fs::EnsureDirectory(LibraryFolder(library));
}

// Works like RenameLibrary: the file moves first and is moved back if the row cannot be changed.
// One UPDATE is enough here, so no transaction is opened. A clip without a recording only has its
// row renamed.
void SoundStore::RenameClip(const std::string& library, const std::string& oldName,
                            const std::string& newName) {
    const fsys::path from = ClipPath(library, oldName);
    const fsys::path to = ClipPath(library, newName);
    std::error_code ec;
    const bool moved = fsys::exists(from, ec) && from != to;
    if (moved) fsys::rename(from, to);
    try {
        db::Query q(
            folders_.global.string(),
            Sql("UPDATE %T SET \"Clip Name\" = ?1, \"Resampled\" = ?2 WHERE \"Library Name\" = ?3 AND "
                "\"Clip Name\" = ?4",
                kSoundClipTable),
            session_);
        // Renaming also sets the resampled mark, whatever it was before.
        db::BindValues(q, {newName, true, library, oldName});
        q.ExecSQL();
    } catch (...) {
        if (moved) fsys::rename(to, from, ec);
        throw;
    }
}

void SoundStore::DeleteClip(const std::string& library, const std::string& clip) {
    // Comes first so that a refused name raises before the row is deleted. The file goes last, so
    // a failed DELETE leaves the clip complete.
    const fsys::path file = ClipPath(library, clip);
    db::Query q(folders_.global.string(),
                Sql("DELETE FROM %T WHERE \"Library Name\" = ?1 AND \"Clip Name\" = ?2", kSoundClipTable),
                session_);
    db::BindValues(q, {library, clip});
    q.ExecSQL();
    RemoveSoundFile(file);
}

// Removes only the recording. Unlike ClearMessage it leaves the row unchanged, its size and
// resampled mark included.
void SoundStore::ClearClip(const std::string& library, const std::string& clip) {
    RemoveSoundFile(ClipPath(library, clip));
}

// A library or clip name that matches no row changes nothing and raises no error.
void SoundStore::SetClipResampled(const std::string& library, const std::string& clip, bool resampled) {
    db::Query q(folders_.global.string(),
                Sql("UPDATE %T SET \"Resampled\" = ?1 WHERE \"Library Name\" = ?2 AND \"Clip Name\" = ?3",
                    kSoundClipTable),
                session_);
    db::BindValues(q, {resampled, library, clip});
    q.ExecSQL();
}

// A clip keeps its script as plain text in a column of its own, not packed in a string list as a
// message does. An unknown clip and an empty script both give an empty text.
std::string SoundStore::ClipScript(const std::string& library, const std::string& clip) const {
    db::Query q(folders_.global.string(),
                Sql("SELECT \"Clip Script\" FROM %T WHERE \"Library Name\" = ?1 AND \"Clip Name\" = ?2",
                    kSoundClipTable),
                session_);
    db::BindValues(q, {library, clip});
    q.Open();
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

void SoundStore::SaveClipScript(const std::string& library, const std::string& clip,
                                const std::string& text) {
    // Updates an existing row only: for a clip that has none, the text is not stored and no error
    // is raised.
    db::Query q(folders_.global.string(),
                Sql("UPDATE %T SET \"Clip Script\" = ?1 WHERE \"Library Name\" = ?2 AND \"Clip Name\" = ?3",
                    kSoundClipTable),
                session_);
    db::BindValues(q, {text, library, clip});
    q.ExecSQL();
}

}  // namespace qor::audio
