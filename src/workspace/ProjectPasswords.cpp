/*
 * Turns project passwords into self-describing hash texts, checks typed passwords against them,
 * and keeps both the hash and the panel characters in the project's row. HashProjectPassword draws
 * a salt, runs Derive and joins the parts; Parse takes such a text apart again so that
 * ProjectPasswordMatches can repeat the derivation with the same salt and count. The store reads
 * and writes through ProjectRows, and its read path also converts rows that still hold clear text,
 * so StoredValue and Prove can write to the table.
 */
#include "workspace/ProjectPasswords.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "workspace/ProjectRows.h"

namespace qor::workspace {

namespace {

// Parse recognises a hash by this prefix. If it changed, rows already hashed would be taken for
// clear text and StoredValue would hash them a second time.
constexpr std::string_view kPrefix = "$pbkdf2-sha256$";
// Applies to new hashes only. Each stored text carries its own count, so a new value here leaves
// existing hashes valid as long as it has at most the seven digits Parse accepts.
constexpr int kIterations = 60000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string Hex(const std::uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

// Takes digits of either case, though Hex writes lower case. Empty text succeeds with an empty
// result, so Parse checks the lengths itself; after a failure `out` may hold the bytes read so
// far.
bool FromHex(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "3c" gives 3 * 16 + 12 = 60.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

// Folding to upper case here, for hashing and checking alike, is what makes the comparison ignore
// case. Only ASCII letters are folded, and a different folding would no longer match stored
// hashes.
std::array<std::uint8_t, kHashBytes> Derive(std::string_view password, const std::uint8_t* salt,
                                            std::size_t saltLength, int iterations) {
    std::string upper = helper::UpperAscii(password);
    std::array<std::uint8_t, kHashBytes> hash{};
    if (PKCS5_PBKDF2_HMAC(upper.data(), static_cast<int>(upper.size()), salt, static_cast<int>(saltLength),
                          iterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1)
        throw std::runtime_error("The password hash could not be computed.");
    // OPENSSL_cleanse is used because the compiler may drop an ordinary fill of a string that is
    // about to be destroyed.
    OPENSSL_cleanse(upper.data(), upper.size());
    return hash;
}

struct ParsedHash {
    int iterations = 0;
    std::vector<std::uint8_t> salt, hash;
};

// For a text HashProjectPassword writes, `rest` starts with "60000$", so d1 is 5, the 32 salt
// digits start at 6, d2 is 38 and the hash digits start at 39. On failure `parsed` may be partly
// filled.
bool Parse(std::string_view stored, ParsedHash& parsed) {
    if (!stored.starts_with(kPrefix)) return false;
    std::string_view rest = stored.substr(kPrefix.size());
    auto d1 = rest.find('$');
    if (d1 == std::string_view::npos) return false;
    auto d2 = rest.find('$', d1 + 1);
    if (d2 == std::string_view::npos) return false;
    std::string_view iter = rest.substr(0, d1);
    // Seven digits reach at most 9999999, which keeps the sum below within an int.
    if (iter.empty() || iter.size() > 7) return false;
    int n = 0;
    for (char c : iter) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    parsed.iterations = n;
    // The exact hash length matters to ProjectPasswordMatches, which compares as many bytes as
    // Derive returns.
    return n > 0 && FromHex(rest.substr(d1 + 1, d2 - d1 - 1), parsed.salt) && !parsed.salt.empty() &&
           FromHex(rest.substr(d2 + 1), parsed.hash) && parsed.hash.size() == kHashBytes;
}

}  // namespace

// The salt is new on each call, so hashing one password twice gives two different texts. Compare
// through ProjectPasswordMatches, not by hashing again and comparing strings.
std::string HashProjectPassword(std::string_view password) {
    std::array<std::uint8_t, kSaltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("The system's random generator failed.");
    auto hash = Derive(password, salt.data(), salt.size(), kIterations);
    return std::string(kPrefix) + std::to_string(kIterations) + "$" + Hex(salt.data(), salt.size()) + "$" +
           Hex(hash.data(), hash.size());
}

bool IsHashedProjectPassword(std::string_view stored) {
    ParsedHash parsed;
    return Parse(stored, parsed);
}

bool ProjectPasswordMatches(std::string_view stored, std::string_view typed) {
    ParsedHash parsed;
    if (!Parse(stored, parsed)) {
        std::string a = helper::UpperAscii(stored), b = helper::UpperAscii(typed);
        // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from
        // both sides.
        return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
    }
    auto hash = Derive(typed, parsed.salt.data(), parsed.salt.size(), parsed.iterations);
    return CRYPTO_memcmp(hash.data(), parsed.hash.data(), hash.size()) == 0;
}

// Every write of "Panel Password" takes its value from here. Four characters of the password are kept
// in clear beside the hash on purpose: the panel image needs them, and every CPU image built from the
// project carries them anyway, so the column reveals nothing a built image does not. The rest of the
// password is never stored, and PROJECT.DB, like every installation table, is a 0600 file in 0700
// directories, readable by its owner only.
std::string PanelPasswordOf(std::string_view password) {
    // substr stops at the end of the text, so "abc" gives "abc" and an empty password gives an
    // empty value.
    return std::string(password.substr(0, kPanelPasswordLength));
}

void ProjectPasswordStore::EnsurePanelField() { ProjectRows(session_).EnsurePanelField(); }

std::string ProjectPasswordStore::StoredValue(std::string_view projectName, std::string_view version) {
    ProjectRows rows(session_);
    std::optional<ProjectRow> row = rows.Find(projectName, version);
    if (!row) return {};
    std::string stored = row->password;
    if (!IsHashedProjectPassword(stored)) {
        // A row from before hashing: hashed now, its panel characters kept apart first.
        std::string clear = stored;
        stored = HashProjectPassword(clear);
        // The column has to exist before Edit opens the table, because the callback writes it in
        // the same post as the hash.
        rows.EnsurePanelField();
        rows.Edit(projectName, version, [&](db::Table& t) {
            t.FieldByName("Password").SetAsString(stored);
            t.FieldByName(kPanelPasswordField).SetAsString(PanelPasswordOf(clear));
        });
        OPENSSL_cleanse(clear.data(), clear.size());
        OPENSSL_cleanse(row->password.data(), row->password.size());
    }
    return stored;
}

bool ProjectPasswordStore::Prove(std::string_view projectName, std::string_view version,
                                 std::string_view typed) {
    // StoredValue returns "" for a missing row, and an empty typed password would match that, so
    // existence is settled first.
    if (!ProjectRows(session_).Exists(projectName, version)) return false;
    return ProjectPasswordMatches(StoredValue(projectName, version), typed);
}

bool ProjectPasswordStore::Set(std::string_view projectName, std::string_view version,
                               std::string_view password) {
    ProjectRows rows(session_);
    rows.EnsurePanelField();
    // The hash is computed inside the callback, so the slow derivation runs only when the row was
    // found.
    return rows.Edit(projectName, version, [&](db::Table& t) {
        t.FieldByName("Password").SetAsString(HashProjectPassword(password));
        t.FieldByName(kPanelPasswordField).SetAsString(PanelPasswordOf(password));
    });
}

}  // namespace qor::workspace
