// The status profiles and the contact state table of a CPU image.
#include "paneldb/cpuimage/StatusProfiles.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/ProjectData.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Query.h"
#include "platform/fs/FsError.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

namespace {

// Produces two sections that share only the session and the stream. The profile section reads its
// rows into a list of fixed-size profiles indexed by profile number, then writes that list in the
// layout of the CPU database version; the contact state section finds a file through the project's
// market and copies it unread. The list's size and write methods only look at what Load left in
// memory, so Load has to come first.
constexpr int kContactStateDataType = 13;

}  // namespace

void TStatusProfileList::Load() {
    profiles_.clear();
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"Profile\", \"Profile Bit\", \"Event Type\", \"Response Bit\", \"Characteristics\" FROM "
        "\"PROFILE.DB\" ORDER BY \"Profile\", \"Event Type\"",
        session_);
    q.Open();
    if (q.IsEmpty()) return;
    // The query sorts by profile, so the last row holds the highest number and fixes the list's
    // size before any row is stored. A highest number of 5 gives six profiles, 0 to 5, and a
    // number without rows keeps its zeros.
    q.Last();
    const std::int64_t last = q.Fields(0).AsInteger();
    // A negative highest number means that every row is negative, so the list stays empty.
    if (last < 0) return;
    profiles_.resize(static_cast<std::size_t>(last) + 1);
    for (q.First(); !q.Eof(); q.Next()) {
        const std::int64_t profile = q.Fields(0).AsInteger();
        const std::int64_t bit = q.Fields(1).AsInteger();
        // Only the lower bound of `profile` needs a test, as the sort order already keeps it
        // within the list. Null is asked for separately so that such a row cannot pass as a valid
        // bit number.
        if (profile < 0 || bit < 0 || bit >= TStatusProfile::kBits || q.Fields(1).IsNull()) {
            log::Warning("PROFILE.DB: the row of profile " + std::to_string(profile) + ", event type " +
                         std::to_string(q.Fields(2).AsInteger()) + " names the profile bit " +
                         (q.Fields(1).IsNull() ? std::string("(none)") : std::to_string(bit)) +
                         ", outside 0 to 11; it is left out of the status profiles");
            continue;
        }
        TStatusProfile& p = profiles_[static_cast<std::size_t>(profile)];
        const auto b = static_cast<std::size_t>(bit);
        // Rows that share a profile and bit overwrite each other; the query's second sort key
        // makes the one with the highest event type win. The casts keep the low 8 bits.
        p.events[b] = static_cast<std::uint8_t>(q.Fields(2).AsInteger());
        p.responses[b] = static_cast<std::uint8_t>(q.Fields(3).AsInteger());
        const db::Bytes blob = q.Fields(4).AsBytes();
        std::uint32_t value = 0;
        // A short blob is padded at the low end: the two bytes 0x12 0x34 become 0x12340000. Bytes
        // after the fourth are ignored.
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | (i < blob.size() ? blob[i] : 0);
        p.characteristics[b] = value;
    }
}

std::size_t TStatusProfileList::Size(std::int32_t cpuDbVersion) const {
    // Per bit that is one event byte, one response byte and, in the longer form, four
    // characteristics bytes: 72 or 24 bytes a profile. Write must use the same version limit, or
    // the size no longer matches its output.
    const std::size_t each =
        cpuDbVersion >= kCharacteristicsVersion ? 6 * TStatusProfile::kBits : 2 * TStatusProfile::kBits;
    return profiles_.size() * each;
}

void TStatusProfileList::Write(TSectionStream& stream, std::int32_t cpuDbVersion) const {
    for (const TStatusProfile& p : profiles_) {
        stream.WriteBytes(p.events);
        stream.WriteBytes(p.responses);
        if (cpuDbVersion >= kCharacteristicsVersion)
            for (std::uint32_t c : p.characteristics) stream.WriteU32(c);
    }
}

void TStatusProfileList::WriteEvents(TSectionStream& stream) const { stream.WriteBytes(EventBytes()); }

std::vector<std::uint8_t> TStatusProfileList::EventBytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(ShortSize());
    for (const TStatusProfile& p : profiles_) bytes.insert(bytes.end(), p.events.begin(), p.events.end());
    return bytes;
}

std::size_t CopyContactStateTable(TSectionStream& stream, db::Session& session) {
    const std::string version = CpuDataVersionFolder(1, kContactStateDataType);
    std::string market;
    {
        db::Query project("TAV_WORK", "SELECT \"Market Place Name\" FROM \"PV_PROJ.DB\" LIMIT 1", session);
        project.Open();
        if (!project.IsEmpty()) market = project.Fields(0).AsString();
    }
    db::Query q(
        "TAV_GLOBAL",
        "SELECT \"Directory\", \"Contact State Table\" FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?1",
        session);
    q.SetParam(1, market);
    q.Open();
    // Both names become parts of the file path, so an empty one is refused like a missing row.
    // This happens before the stream is touched, so a failed lookup leaves no partial section in
    // it.
    if (q.IsEmpty() || q.Fields(0).AsString().empty() || q.Fields(1).AsString().empty())
        throw fs::FsError("The market \"" + market + "\" names no contact state table",
                          InstallationRoot(session) / "GLOBAL" / "MARKET");
    const std::vector<std::uint8_t> table =
        ReadLibraryFile(session, "GLOBAL/MARKET/" + q.Fields(0).AsString() + "/" + version + "/" +
                                     q.Fields(1).AsString() + ".BIN");
    stream.WriteBytes(table);
    return table.size();
}

void TStatusProfileSection::Make(const TCpuBuild& build, db::Session& session, TSectionStream& stream) {
    TStatusProfileList list(session);
    list.Load();
    list.Write(stream, build.cpuDbVersion);
}

void TContactStateSection::Make(const TCpuBuild&, db::Session& session, TSectionStream& stream) {
    CopyContactStateTable(stream, session);
}

}  // namespace qor::paneldb
