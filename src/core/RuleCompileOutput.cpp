// The mark of a rule compile under way.
#include "core/RuleCompileOutput.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/TextRoutines.h"

namespace qor::core {

namespace fsys = std::filesystem;

// Only the presence of this file counts; its text is for a person who opens it. It has to be
// written before the first output changes, so that a compile that stops half-way leaves the mark
// behind.
void MarkRuleCompileStarted(const fsys::path& directory) {
    fs::WriteTextFileAtomic(
        directory / kCompileUnderWayFile,
        "A rule compile has not finished here: compile the rules again before building.\r\n");
}

void MarkRuleCompileFinished(const fsys::path& directory) {
    std::error_code ec;
    // A failed removal raises nothing: the mark stays and the output still counts as unfinished.
    // The directory is synced only when a file really went.
    if (fsys::remove(fs::ResolveNoCase(directory, kCompileUnderWayFile), ec)) fs::SyncDirectory(directory);
}

bool RuleCompileOutputWhole(const fsys::path& directory) {
    std::error_code ec;
    return !fsys::exists(fs::ResolveNoCase(directory, kCompileUnderWayFile), ec);
}

namespace {

// The record's text for a project without a rules file.
constexpr std::string_view kNoRulesRecord = "no rules file";

// No value means absent or unopenable, while an empty file gives an empty string; binary mode
// keeps line ends, so the digest covers the exact bytes.
std::optional<std::string> ReadWholeFile(const fsys::path& file) {
    std::error_code ec;
    if (!fsys::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether RULE.DB of the directory holds a rule; a missing or unreadable table holds none.
bool CompiledRulesPresent(const fsys::path& directory, db::Session& session) {
    try {
        if (!db::Table(directory.string(), "RULE.DB", session).Exists()) return false;
        db::Query q(directory.string(), "SELECT 1 FROM \"RULE.DB\" LIMIT 1", session);
        q.Open();
        return !q.IsEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string RulesTextDigest(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : text) {
        // Without the cast, bytes above 0x7F would be sign-extended where char is signed, and the
        // digest would depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    // Needs at most 38 characters: 20 for the length, the colon, 16 hex digits and the terminator.
    // Empty text gives "0:cbf29ce484222325".
    char digest[48];
    std::snprintf(digest, sizeof digest, "%zu:%016llx", text.size(), static_cast<unsigned long long>(hash));
    return digest;
}

// An empty digest stands for a missing rules file, which stays distinct from an empty one.
void RecordCompiledRules(const fsys::path& directory, const std::string& digest) {
    fs::WriteTextFileAtomic(directory / kCompiledRulesFile,
                            (digest.empty() ? std::string(kNoRulesRecord) : digest) + "\r\n");
}

bool RulesChangedSinceCompile(const fsys::path& directory, db::Session& session) {
    const std::optional<std::string> rules = ReadWholeFile(fs::ResolveNoCase(directory, kRulesTextFile));
    const std::optional<std::string> record = ReadWholeFile(fs::ResolveNoCase(directory, kCompiledRulesFile));
    // Without a record, blank or missing rules count as unchanged; other rules count as changed
    // only when RULE.DB holds none.
    if (!record) {
        if (!rules || rules->find_first_not_of(" \t\r\n") == std::string::npos) return false;
        return !CompiledRulesPresent(directory, session);
    }
    // RecordCompiledRules ends the record with a line end that the digest lacks.
    const std::string recorded = helper::TrimTrailer("\r\n", *record);
    return recorded != (rules ? RulesTextDigest(*rules) : std::string(kNoRulesRecord));
}

}  // namespace qor::core
