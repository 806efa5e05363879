// Whether the serial links to the modules keep a trace, and where its files go: the user's "Trace On"
// (Options, Customize, Communications) puts XCP.TRC and XCP.LOG in the open project's work folder, for
// the download road's link and the diagnostics' link alike.
#pragma once

#include <filesystem>
#include <string_view>

namespace qor::db {
class Session;
}  // namespace qor::db

namespace qor::comms {

inline constexpr std::string_view kTraceOnPreference = "ComTraceOn";

// The project's work folder while "Trace On" is ticked; empty while it is not (or cannot be read, which
// is logged).
std::filesystem::path LinkTraceDirectory(db::Session& session);

}  // namespace qor::comms
