// The cabinet fields core's routines change, through the writers the cabinet installs.
#include "core/CabinetWrites.h"

#include <stdexcept>

namespace qor::core {

namespace {

// The static is built on first use, so writers can be installed during another file's static
// initialization without depending on its order.
CabinetWriters& Writers() {
    static CabinetWriters writers;
    return writers;
}

[[noreturn]] void NoWriter(const char* what) {
    throw std::logic_error(std::string("The cabinets' ") + what +
                           " cannot be written: the cabinet has not installed its writers "
                           "(cabinet::RegisterCabinet)");
}

}  // namespace

// Replaces both writers together; a member left empty in the new set is no longer available, even
// if it was installed before.
void SetCabinetWriters(CabinetWriters writers) { Writers() = std::move(writers); }
const CabinetWriters& InstalledCabinetWriters() { return Writers(); }

void WriteCabinetVersions(std::string_view databaseName, std::optional<int> cabinet,
                          const CabinetVersions& versions, db::Session& session) {
    // Testing first turns an empty std::function, which would throw bad_function_call, into an
    // error that names the missing registration. Nothing is written in that case.
    if (!Writers().setVersions) NoWriter("code versions");
    Writers().setVersions(databaseName, cabinet, versions, session);
}

void WriteCabinetAnnunciationGroup(std::string_view databaseName, std::optional<int> cabinet, int group,
                                   db::Session& session) {
    if (!Writers().setAnnunciationGroup) NoWriter("message-annunciation groups");
    Writers().setAnnunciationGroup(databaseName, cabinet, group, session);
}

}  // namespace qor::core
