// PROJECT.DB (alias TAV_GLOBAL): one row per stored project version, keyed by project name and version
// number. Every read and write of these rows goes through ProjectRows: look-ups by key, lists and
// deletions as bound queries, so a typed name never becomes filter or SQL text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::workspace {

inline constexpr std::string_view kPanelPasswordField = "Panel Password";

struct ProjectRow {
    std::string projectName{};
    std::string versionNumber{};
    std::string password{};                  // the stored value (ProjectPasswords.h)
    std::string panelPassword{};             // "" where the table has no such field yet
    std::optional<std::int64_t> revision{};  // nullopt where the field is empty
    std::string projectIdentifier{};         // UPID_SEQ_NUM_STR; "" while none was generated
    // "Conversion Date" and "Conversion Time" as text; nullopt when the version was never converted.
    std::optional<std::string> conversionDate{}, conversionTime{};
};

// A stored version: its project's name and its number, as the row holds them.
struct ProjectVersionKey {
    std::string name;
    std::string version;
};

class ProjectRows {
  public:
    explicit ProjectRows(db::Session& session = db::Session::Default()) : session_(session) {}

    bool TableExists() const;
    bool Exists(std::string_view name, std::string_view version) const;
    // Any version of the project; with `ignoreCase` the name is compared without regard to ASCII case.
    // The version `apart` is not counted.
    bool AnyVersionOf(std::string_view name, bool ignoreCase = false,
                      const std::optional<ProjectVersionKey>& apart = std::nullopt) const;
    // The project names (each once) and the versions of one project, sorted.
    std::vector<std::string> Names() const;
    std::vector<std::string> Versions(std::string_view name) const;
    std::optional<ProjectRow> Find(std::string_view name, std::string_view version) const;

    // A new row: compile not required; the identifier only when it has one.
    void Insert(const ProjectRow& row);
    void Delete(std::string_view name, std::string_view version);
    void SetRevision(std::string_view name, std::string_view version, std::int64_t revision);
    // Puts the version's row in edit state, lets `edit` set its fields and posts it; false (nothing
    // done) without a row.
    bool Edit(std::string_view name, std::string_view version, const std::function<void(db::Table&)>& edit);
    // Adds the "Panel Password" field when the table lacks it.
    void EnsurePanelField();

  private:
    db::Session& session_;
};

}  // namespace qor::workspace
