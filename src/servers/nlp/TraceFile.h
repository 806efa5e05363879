// Trace files of the communication servers: lines collected in memory and saved, when tracing is on, to
// the "tracefiles" directory under the user's runtime directory (0700, files 0600, written aside and
// renamed into place). Frame bytes pass through MaskFrameForTrace first, so the password number of a
// re-logon frame never reaches a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qor::nlp {

// " mmdd hhnn ss" of the local time `when`.
std::string TraceStamp(std::chrono::system_clock::time_point when);
// " hh:nn:ss " of the local time `when`.
std::string TraceTime(std::chrono::system_clock::time_point when);

// The "tracefiles" directory, created 0700 when missing.
std::filesystem::path TraceDirectory();

// Saves `lines` as `name` in the trace directory (0600); returns the path. Throws on failure.
std::filesystem::path SaveTraceFile(const std::string& name, const std::vector<std::string>& lines);

// "[01] [A0] ..." for every byte, with the four password bytes of a re-logon frame starting at
// `frameStart` shown as "[**]".
std::string TraceBytes(std::span<const std::uint8_t> bytes, std::size_t frameStart);

// The indexes of the password bytes of a re-logon frame at `frameStart`; empty for any other frame.
std::vector<std::size_t> RelogonPasswordBytes(std::span<const std::uint8_t> bytes, std::size_t frameStart);

}  // namespace qor::nlp
