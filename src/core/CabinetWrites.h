// The cabinet fields core's routines change: the code versions a market or the feature check chooses and the
// message-annunciation groups that follow a CPU version change. CABINET.DB belongs to the cabinet, which lies
// above core; its registration (cabinet/Registration.cpp) installs the writers, as the program's main
// installs them, and core's routines call them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Session.h"

namespace qor::core {

// (field, version) pairs of "<code name> Code Version" and "<code name> Boot Version" fields.
using CabinetVersions = std::vector<std::pair<std::string, std::string>>;

struct CabinetWriters {
    // Writes the versions into one cabinet's row, or into every cabinet's row when none is named.
    std::function<void(std::string_view databaseName, std::optional<int> cabinet, const CabinetVersions&,
                       db::Session&)>
        setVersions;
    // Makes every output of one cabinet (or of every cabinet) that shows a message-annunciation group (its
    // display and both ports) show `group` (0: none).
    std::function<void(std::string_view databaseName, std::optional<int> cabinet, int group, db::Session&)>
        setAnnunciationGroup;
};

void SetCabinetWriters(CabinetWriters writers);
const CabinetWriters& InstalledCabinetWriters();

// Through the installed writers; std::logic_error when the cabinet installed none. Each joins the session's
// running transaction.
void WriteCabinetVersions(std::string_view databaseName, std::optional<int> cabinet,
                          const CabinetVersions& versions, db::Session& session = db::Session::Default());
void WriteCabinetAnnunciationGroup(std::string_view databaseName, std::optional<int> cabinet, int group,
                                   db::Session& session = db::Session::Default());

}  // namespace qor::core
