/*
 * Issues two kinds of identifiers: one for each project, shared by its versions in PROJECT.DB, and
 * a pair of keys for each device row of a project database. A project identifier joins the
 * installation number to a counter, both kept in an ini file under TAV_GLOBAL, and is checked
 * against PROJECT.DB before it is stored. AssignProjectIdentifiers goes through the whole table
 * and fills gaps or differences between versions. Device keys are made in two steps: NewDeviceKeys
 * only reads and returns a list, and StoreDeviceKeys writes such a list to the device table.
 */
#include "workspace/ProjectIdentifiers.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/CommonRoutines.h"
#include "core/ProgramException.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ini/IniFile.h"

namespace qor::workspace {

namespace {

constexpr std::string_view kSection = "Project Identifier";

// The lookup table of the reflected CRC-32, built on the first call and then shared. Each entry is
// the effect of eight single-bit steps on one byte value: 128 is shifted seven times down to 1,
// and the eighth step turns that into 0xEDB88320.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::string Hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Appends the routine's words to an error and raises it again.
template <typename F>
auto WithSuffix(std::string_view suffix, F&& f) -> decltype(f()) {
    // The new error is a plain runtime_error, so a handler for db::EDatabaseError further up no
    // longer catches it. Suffixes add up when calls nest: a failure in GenerateUpid ends with " In
    // Generate UPID. In Generate Project UPID." when it comes through GenerateProjectUpid.
    try {
        return f();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + std::string(suffix));
    }
}

// Accepts exactly eight digits in upper case, the form Hex8 writes: "0000001A" gives 26. A text of
// another length sets ok to false but can still return a value ("1A" also gives 26), so callers
// must look at ok first.
std::uint32_t ParseHex(const std::string& text, bool& ok) {
    ok = text.size() == 8;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) {
            ok = false;
            return 0;
        }
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// Days since 30 December 1899, the day count the old time stamps were made of.
double DayCountNow() {
    using namespace std::chrono;
    double unixDays = duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0;
    // 25569 is the number of days from 30 December 1899 to 1 January 1970, so noon UTC on 2
    // January 1970 gives 25570.5.
    return unixDays + 25569.0;
}

}  // namespace

// Applies no inversion of its own. The usual CRC-32 needs 0xFFFFFFFF for both initial and
// finalXor; with a finalXor of 0 the result can be passed as initial for the next piece of data.
// Empty data returns initial ^ finalXor.
std::uint32_t CrcUpdate(std::span<const std::uint8_t> data, std::uint32_t initial, std::uint32_t finalXor) {
    const auto& table = CrcTable();
    std::uint32_t c = initial;
    for (std::uint8_t b : data) c = table[(b ^ c) & 0xFF] ^ (c >> 8);
    return c ^ finalXor;
}

std::uint32_t CrcOfText(std::string_view text, std::uint32_t initial, std::uint32_t finalXor) {
    return CrcUpdate(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), initial,
                     finalXor);
}

std::uint32_t SecureRandom32() {
    std::uint32_t v = 0;
    // RAND_bytes returns 1 only on success; anything else must not pass for a number, as v may
    // still be 0.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1)
        throw std::runtime_error("The system's random generator failed.");
    return v;
}

// Returns 16 hex digits: eight random ones, then the CRC of the texts, numbers and time joined
// together. The order of the parts is fixed by the concatenation, so swapping arguments changes
// the second half.
std::string GenerateDeviceKey(std::string_view text1, std::string_view text2, std::string_view text3,
                              int number1, int number2, int number3, const std::function<double()>& clock) {
    char numbers[64];
    // Three digits is a minimum width: 1, 2 and 15 give "001002015", while 1234 keeps all four
    // digits.
    std::snprintf(numbers, sizeof numbers, "%03d%03d%03d", number1, number2, number3);
    char stamp[64];
    // Two decimals make steps of a hundredth of a day, 864 seconds; equal inputs within one step
    // share the second half of the key and differ by the random half.
    std::snprintf(stamp, sizeof stamp, "%.2f", clock ? clock() : DayCountNow());
    std::string s = std::string(text1) + std::string(text2) + std::string(text3) + numbers + stamp;
    std::uint32_t check = CrcOfText(s, 0xFFFFFFFFu, 0);
    for (;;) {
        std::uint32_t r = SecureRandom32();
        if (r == 0xFFFFFFFFu) continue;  // the range ends one below
        std::string key = Hex8(r) + Hex8(check);
        // A key starting with 81 or 82 is drawn again. Only the random half decides the first two
        // digits, so check can stay as computed before the loop.
        if (!key.starts_with("81") && !key.starts_with("82")) return key;
    }
}

ProjectIdentifiers::ProjectIdentifiers(db::Session& session) : session_(session) {}

std::filesystem::path ProjectIdentifiers::IdentifierFile() const {
    std::string global = core::GetAliasPath("TAV_GLOBAL", session_);
    if (global.empty()) throw std::runtime_error("The alias TAV_GLOBAL is not set.");
    return std::filesystem::path(global) / kIdentifierFile;
}

std::uint32_t ProjectIdentifiers::InstallationNumber(ini::IniFile& ini) {
    bool ok = false;
    std::uint32_t installation = ParseHex(ini.ReadString(kSection, "InstallationNumber", ""), ok);
    // Covers both a missing entry and a malformed one. The new number is written back at once,
    // because later identifiers must begin with the same eight digits.
    if (!ok) {
        installation = SecureRandom32();
        ini.WriteString(kSection, "InstallationNumber", Hex8(installation));
        ini.UpdateFile();
    }
    return installation;
}

std::uint32_t ProjectIdentifiers::InstallationNumber() {
    return WithSuffix(" In Installation Number.", [&] {
        ini::IniFile ini(IdentifierFile());
        return InstallationNumber(ini);
    });
}

std::string ProjectIdentifiers::GenerateUpid() {
    return WithSuffix(" In Generate UPID.", [&] {
        ini::IniFile ini(IdentifierFile());
        bool ok = false;
        const std::uint32_t installation = InstallationNumber(ini);
        std::uint32_t sequence = ParseHex(ini.ReadString(kSection, "SequenceNumber", "00000000"), ok);
        // Needed because ParseHex may return a value for a text of the wrong length; a malformed
        // counter starts again at 1.
        if (!ok) sequence = 0;
        sequence += 1;
        // The counter is saved before the identifier is handed out, so one that is later rejected
        // or not stored is not issued again. Installation 0000ABCD with a stored 00000009 saves
        // 0000000A and returns "0000ABCD0000000A".
        ini.WriteString(kSection, "SequenceNumber", Hex8(sequence));
        ini.UpdateFile();
        return Hex8(installation) + Hex8(sequence);
    });
}

std::string ProjectIdentifiers::GenerateProjectUpid(std::string_view projectName,
                                                    std::string_view versionNumber) {
    return WithSuffix(" In Generate Project UPID.", [&] {
        std::string upid = DrawUnusedUpid();
        StoreProjectUpid(projectName, versionNumber, upid);
        return upid;
    });
}

std::string ProjectIdentifiers::DrawUnusedUpid() {
    // Each pass advances the stored counter, so a used identifier is not tried again straight
    // away. This matters after the counter was reset, when the first numbers may already be in
    // PROJECT.DB.
    for (;;) {
        std::string upid = GenerateUpid();
        db::Query q("TAV_GLOBAL", "SELECT 1 FROM \"PROJECT.DB\" WHERE \"UPID_SEQ_NUM_STR\" = ?", session_);
        q.SetParam(1, upid);
        q.Open();
        bool used = !q.IsEmpty();
        q.Close();
        if (!used) return upid;
    }
}

void ProjectIdentifiers::StoreProjectUpid(std::string_view projectName, std::string_view versionNumber,
                                          std::string_view upid) {
    WithSuffix(" In Store Project UPID.", [&] {
        db::Query q("TAV_GLOBAL",
                    "UPDATE \"PROJECT.DB\" SET \"UPID_SEQ_NUM_STR\" = ? "
                    "WHERE \"Project Name\" = ? AND \"Version Number\" = ?",
                    session_);
        // Values are bound in the order of the question marks: the identifier first, then the two
        // that select the row.
        db::BindValues(q, {std::string(upid), std::string(projectName), std::string(versionNumber)});
        q.ExecSQL();
        return 0;
    });
}

// The highest version decides for its project. With ALPHA 01 empty, ALPHA 02 holding X and BETA 01
// empty, BETA 01 gets a new identifier, ALPHA 02 keeps X and ALPHA 01 receives X. If ALPHA 02 were
// empty, a new one would be drawn and would replace whatever ALPHA 01 held.
void ProjectIdentifiers::AssignProjectIdentifiers() {
    struct Row {
        std::string name, version, upid;
    };
    std::vector<Row> rows;
    {
        db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
        if (!t.OpenReadOnlyIfExists()) return;
        for (t.First(); !t.Eof(); t.Next())
            rows.push_back({t.FieldByName("Project Name").AsString(),
                            t.FieldByName("Version Number").AsString(),
                            t.FieldByName("UPID_SEQ_NUM_STR").AsString()});
        // All rows are in memory and the table is closed before the loop below starts updating it.
        t.Close();
    }
    // Key order is name, then version; walked from the last row so each project's highest version
    // comes first.
    std::string previousName, projectUpid;
    bool first = true;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // The first flag is needed because previousName starts empty and would otherwise match a
        // project with an empty name.
        if (first || it->name != previousName) {
            first = false;
            if (it->upid.empty()) it->upid = GenerateProjectUpid(it->name, it->version);
            previousName = it->name;
            projectUpid = it->upid;
        } else if (it->upid != projectUpid) {
            StoreProjectUpid(it->name, it->version, projectUpid);
        }
    }
}

std::vector<DeviceKeys> NewDeviceKeys(std::string_view projectName, std::string_view versionNumber,
                                      std::string_view projectIdentifier, std::string_view databaseName,
                                      db::Session& session) {
    std::vector<DeviceKeys> keys;
    db::Table modules(databaseName, "KEL_3.DB", session);
    db::Table devices(databaseName, "KEL_DEVICE.DB", session);
    if (!modules.Exists() || !devices.Exists()) return keys;
    struct Module {
        int cabinet, slot;
        std::int64_t sequence;
    };
    // Modules are read completely first; their cabinet and slot numbers go into the keys of the
    // devices that share their DOV_SEQ_NO. A device without a matching module gets no entry.
    std::vector<Module> list;
    modules.SetReadOnly(true);
    modules.Open();
    for (modules.First(); !modules.Eof(); modules.Next())
        list.push_back({static_cast<int>(modules.FieldByName("CABINET_NO").AsInteger()),
                        static_cast<int>(modules.FieldByName("SLOT_NO").AsInteger()),
                        modules.FieldByName("DOV_SEQ_NO").AsInteger()});
    modules.Close();
    devices.SetReadOnly(true);
    devices.Open();
    for (const Module& m : list) {
        // The filter is replaced for each module, and First then starts again within the new
        // selection.
        devices.SetFilter("DOV_SEQ_NO = " + std::to_string(m.sequence));
        devices.SetFiltered(true);
        for (devices.First(); !devices.Eof(); devices.Next()) {
            const int index = static_cast<int>(devices.FieldByName("DEV_INDEX_NO").AsInteger());
            // The master key is built from the project name and the working key from the version
            // number; both also take in the project identifier and the device's position.
            keys.push_back(
                {m.sequence, index,
                 GenerateDeviceKey(kMasterKeyText, projectName, projectIdentifier, m.cabinet, m.slot, index),
                 GenerateDeviceKey(kWorkingKeyText, versionNumber, projectIdentifier, m.cabinet, m.slot,
                                   index),
                 m.cabinet, m.slot});
        }
    }
    devices.Close();
    return keys;
}

void StoreDeviceKeys(const std::vector<DeviceKeys>& keys, std::string_view databaseName,
                     db::Session& session) {
    if (keys.empty()) return;
    db::Table devices(databaseName, "KEL_DEVICE.DB", session);
    if (!devices.Exists()) return;
    devices.Open();
    for (const DeviceKeys& device : keys) {
        // A device that is no longer in the table is skipped, and the remaining keys are still
        // stored.
        if (!devices.FindKey({db::Value(device.sequence), db::Value(device.index)})) continue;
        devices.Edit();
        devices.FieldByName("DEV_MASTER_KEY").SetAsString(device.master);
        devices.FieldByName("DEV_WORKING_KEY").SetAsString(device.working);
        devices.Post();
    }
    devices.Close();
}

}  // namespace qor::workspace
