// Project passwords as they are stored in PROJECT.DB: a salted PBKDF2-HMAC-SHA256 hash of the password
// in upper case, so the comparison stays without regard to case while the text itself is never kept.
//
//   $pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>
//
// Rows written before hashing hold the clear text; such a row is hashed the first time the store reads
// it. The panel's own databases need the first four characters of the password; those are kept apart,
// in the row's "Panel Password" field, from the moment the password is set, so nothing needs the
// clear text afterwards.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "workspace/ProjectRows.h"

namespace qor::workspace {
inline constexpr int kPanelPasswordLength = 4;

// A new salted hash of `password` (upper-cased first).
std::string HashProjectPassword(std::string_view password);
// True when `stored` has the form HashProjectPassword writes.
bool IsHashedProjectPassword(std::string_view stored);
// Whether `typed` is the password `stored` stands for (a hash or, from older rows, the clear text),
// without regard to case. An empty stored value matches only an empty typed one.
bool ProjectPasswordMatches(std::string_view stored, std::string_view typed);
// The characters the panel databases take: the first four, as typed.
std::string PanelPasswordOf(std::string_view password);

// The stored password of one version in PROJECT.DB (alias TAV_GLOBAL).
class ProjectPasswordStore {
  public:
    explicit ProjectPasswordStore(db::Session& session = db::Session::Default()) : session_(session) {}

    // True when the version's row exists and `typed` is its password. A clear-text row is hashed on
    // the way (whatever the outcome), with its panel characters kept apart.
    bool Prove(std::string_view projectName, std::string_view version, std::string_view typed);
    // The stored value of the row ("" when there is no row); converts a clear-text row first.
    std::string StoredValue(std::string_view projectName, std::string_view version);
    // Writes a new password (hash and panel characters) into the version's row; false without a row.
    bool Set(std::string_view projectName, std::string_view version, std::string_view password);
    // Adds the "Panel Password" field to PROJECT.DB when it lacks it.
    void EnsurePanelField();

  private:
    db::Session& session_;
};

}  // namespace qor::workspace
