// The rows of the voice messages and the names of their recordings.
#include "audio/SoundMessageRows.h"

#include <cstdio>
#include <system_error>

#include "audio/WaveFile.h"
#include "core/CabinetSlotRange.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/AsciiText.h"

namespace qor::audio {

namespace soundmsgfield = core::soundmsgfield;

namespace {

// A new message's row: the sizes and the conversion mark a recording has before anything was recorded.
constexpr auto kNewSoundRow = "INSERT INTO \"SOUNDMSG.DB\" (" + soundmsgfield::kCabinetNumber + ", " +
                              soundmsgfield::kSlotPosition + ", " + soundmsgfield::kMsgNumber + ", " +
                              soundmsgfield::kFileName + ", " + soundmsgfield::kSizeWav + ", " +
                              soundmsgfield::kSizeAdpcm + ", " + soundmsgfield::kConvertWav + ") ";

}  // namespace

// The widths in the format are minimums, not limits: a number above them widens the name instead
// of being cut, so cabinet 200 gives "200_05003". The buffer holds three full-length ints with
// their signs, the "_" and the terminator.
std::string SoundFileName(int cabinet, int slot, int number) {
    char name[40];
    std::snprintf(name, sizeof name, "%02d_%02d%03d", cabinet, slot, number);
    return name;
}

// Tries the name of the message's own slot first and then the same name with each other middle
// from 00 to 99. It only looks: nothing is reserved, so the name is held only once the caller has
// inserted the row or written the file.
std::string NewSoundFileName(std::string_view databaseName, const std::filesystem::path& soundFolder,
                             int cabinet, int slot, int number, db::Session& session) {
    // Prepared once and run again for each candidate. The column goes through UPPER and the bound
    // name through UpperAscii, so the comparison ignores case on both sides.
    db::Query held(databaseName,
                   "SELECT 1 FROM \"SOUNDMSG.DB\" WHERE UPPER(" + soundmsgfield::kFileName + ") = ?1 LIMIT 1",
                   session);
    auto taken = [&](const std::string& name) {
        std::error_code ec;
        // The file is looked for first, which spares the query when it exists. An error from
        // exists goes into ec instead of being thrown, and the rows then decide alone.
        if (std::filesystem::exists(fs::ResolveNoCase(soundFolder, name + ".WAV"), ec)) return true;
        db::BindValues(held, {helper::UpperAscii(name)});
        held.Open();
        const bool found = !held.IsEmpty();
        // Closed before returning, as the next candidate binds and opens the same query again.
        held.Close();
        return found;
    };
    std::string candidate = SoundFileName(cabinet, slot, number);
    if (!taken(candidate)) return candidate;
    // When "01_05003" is held, this tries "01_00003", "01_01003" and so on, passing over 05, which
    // was tested above. The digits of a name therefore need not match its message's slot, and the
    // name has to be read from the row rather than worked out again.
    for (int middle = 0; middle < 100; ++middle) {
        if (middle == slot) continue;
        candidate = SoundFileName(cabinet, middle, number);
        if (!taken(candidate)) return candidate;
    }
    throw WaveFileError("No free file name for message " + std::to_string(number) + " of cabinet " +
                        std::to_string(cabinet) + ", slot " + std::to_string(slot) + ".");
}

// Keeps its own copy of the database name but only a reference to the session, which must outlive
// the writer. No statement is built until a method needs it.
SoundMessageRowWriter::SoundMessageRowWriter(std::string_view databaseName, db::Session& session)
    : databaseName_(databaseName), session_(session) {}

// Builds the query on first use and hands back the same one afterwards, ignoring `sql` from then
// on. Each optional member must therefore always be passed the same text, with only the bound
// values changing.
db::Query& SoundMessageRowWriter::Statement(std::optional<db::Query>& slot, std::string_view sql) {
    if (!slot) slot.emplace(databaseName_, sql, session_);
    return *slot;
}

void SoundMessageRowWriter::Insert(int cabinet, int slot, int number, const std::string& fileName) {
    // The two literal zeros are the WAV and ADPCM sizes, and the false bound as ?5 is the
    // conversion mark.
    db::Query& q = Statement(insert_, std::string(kNewSoundRow) + "VALUES (?1, ?2, ?3, ?4, 0, 0, ?5)");
    db::BindValues(q, {cabinet, slot, number, fileName, false});
    q.ExecSQL();
}

void SoundMessageRowWriter::InsertMissing(int cabinet, int slot, int number, const std::string& fileName) {
    // The test and the insertion are one statement: the SELECT yields one row or none, so an
    // existing key inserts nothing and raises nothing. ?1 to ?3 appear twice but are bound once.
    db::Query& q = Statement(
        insertMissing_, std::string(kNewSoundRow) +
                            "SELECT ?1, ?2, ?3, ?4, 0, 0, ?5 WHERE NOT EXISTS (SELECT 1 FROM \"SOUNDMSG.DB\" "
                            "WHERE " +
                            soundmsgfield::kCabinetNumber + " = ?1 AND " + soundmsgfield::kSlotPosition +
                            " = ?2 AND " + soundmsgfield::kMsgNumber + " = ?3)");
    db::BindValues(q, {cabinet, slot, number, fileName, false});
    q.ExecSQL();
}

std::int64_t SoundMessageRowWriter::Remove(int cabinet, int slot, int number) {
    db::Query& q = Statement(remove_, "DELETE FROM \"SOUNDMSG.DB\" WHERE " + soundmsgfield::kCabinetNumber +
                                          " = ?1 AND " + soundmsgfield::kSlotPosition +
                                          " = "
                                          "?2 AND " +
                                          soundmsgfield::kMsgNumber + " = ?3");
    db::BindValues(q, {cabinet, slot, number});
    return q.ExecSQL();
}

std::int64_t SoundMessageRowWriter::RemoveCabinetRows(int cabinet, std::optional<int> firstSlot,
                                                      std::optional<int> lastSlot) {
    // The WHERE text does not depend on the bounds given, so one prepared statement serves the
    // whole cabinet and each slot range. Text and values come from a matching pair of helpers and
    // have to stay in step.
    db::Query& q =
        Statement(removeCabinet_, "DELETE FROM \"SOUNDMSG.DB\" WHERE " + core::CabinetSlotRangeWhere());
    db::BindValues(q, core::CabinetSlotRangeValues(cabinet, firstSlot, lastSlot));
    return q.ExecSQL();
}

void SoundMessageRowWriter::Renumber(int cabinet, int slot, const std::vector<std::pair<int, int>>& moves) {
    // No real cabinet has this number.
    constexpr int kParkingCabinet = 200;
    // With the moves (1, 2) and (2, 1), changing number 1 to 2 in place would meet the row that
    // still holds 2. Parked, the rows become 2 and 1 under cabinet 200 and return together. A new
    // number must not repeat, nor belong to a row that stays. No transaction is opened here, so
    // the caller's has to span both updates.
    db::Query& park = Statement(
        park_, "UPDATE \"SOUNDMSG.DB\" SET " + soundmsgfield::kMsgNumber + " = ?4, " +
                   soundmsgfield::kFileName + " = ?5, " + soundmsgfield::kCabinetNumber + " = ?6 WHERE " +
                   soundmsgfield::kCabinetNumber + " = ?1 AND " + soundmsgfield::kSlotPosition +
                   " = ?2 AND " + soundmsgfield::kMsgNumber + " = ?3");
    // The values follow the placeholders ?1 to ?6 in order. Only the row gets the new name; no
    // file is renamed here.
    park.ExecSQLForEach(moves.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        const auto [old, number] = moves[i];
        v = {cabinet, slot, old, number, SoundFileName(cabinet, slot, number), kParkingCabinet};
    });
    db::Query& unpark = Statement(unpark_, "UPDATE \"SOUNDMSG.DB\" SET " + soundmsgfield::kCabinetNumber +
                                               " = ?1 WHERE " + soundmsgfield::kCabinetNumber +
                                               " = "
                                               "?3 AND " +
                                               soundmsgfield::kSlotPosition + " = ?2");
    // The target cabinet is ?1 and the parking cabinet ?3, so this takes back all rows parked
    // under this slot.
    db::BindValues(unpark, {cabinet, slot, kParkingCabinet});
    unpark.ExecSQL();
}

}  // namespace qor::audio
