// Trace file names, place, masking and saving.
#include "servers/nlp/TraceFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/fs/AtomicWrite.h"
#include "platform/paths/Paths.h"
#include "servers/nlp/NlpFrame.h"

namespace qor::nlp {

namespace {

// Formats local times and frame bytes for traces and saves the collected lines as one file.
// TraceBytes asks RelogonPasswordBytes which positions to hide and prints the rest in hex;
// SaveTraceFile joins the lines and writes them below TraceDirectory. Nothing is kept between
// calls.
std::tm LocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::string TraceStamp(std::chrono::system_clock::time_point when) {
    const std::tm tm = LocalTime(when);
    char text[32];
    // tm_mon counts from 0, hence the + 1: 7 March, 14:05:09 gives " 0307 1405 09".
    std::snprintf(text, sizeof text, " %02d%02d %02d%02d %02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec);
    return text;
}

std::string TraceTime(std::chrono::system_clock::time_point when) {
    const std::tm tm = LocalTime(when);
    char text[32];
    std::snprintf(text, sizeof text, " %02d:%02d:%02d ", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::filesystem::path TraceDirectory() {
    const std::filesystem::path dir = paths::RuntimeDirectory() / "tracefiles";
    std::error_code ec;
    // With the error code passed in, a failure does not throw here; it shows when the file is
    // written. An existing directory is no error.
    std::filesystem::create_directory(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::filesystem::path SaveTraceFile(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\n';
    }
    const std::filesystem::path file = TraceDirectory() / name;
    fs::WriteTextFileAtomic(file, text, 0600);
    return file;
}

std::vector<std::size_t> RelogonPasswordBytes(std::span<const std::uint8_t> bytes, std::size_t frameStart) {
    // A re-logon frame: type 2, no presentation, an application 'B' type 1 value of exactly 05 04 pppp + sum.
    if (bytes.size() < frameStart + kFrameHeaderSize || bytes[frameStart] != kFrameLogon) return {};
    std::size_t index = frameStart + kFrameHeaderSize;
    TNLPTLV tlv;
    // Three layers lie in front of the application record. An empty one counts too and takes a
    // single byte.
    for (int layer = 0; layer < 3; ++layer) {
        if (tlv.ReadFromVariant(bytes, index) != rcSuccess) return {};
    }
    const std::size_t appStart = index;
    if (tlv.ReadFromVariant(bytes, index) != rcSuccess || tlv.Form() != 'B' || tlv.ValueSize() != 8)
        return {};
    const auto& v = tlv.Value();
    if (v[0] != 5 || v[1] != 4) return {};
    // Skips the three header bytes of form 'B' and the 05 04 in front of the digits: a record at
    // index 12 has them at 17 to 20.
    const std::size_t first = appStart + 3 + 2;
    return {first, first + 1, first + 2, first + 3};
}

std::string TraceBytes(std::span<const std::uint8_t> bytes, std::size_t frameStart) {
    const std::vector<std::size_t> masked = RelogonPasswordBytes(bytes, frameStart);
    std::string out;
    // Each byte becomes five characters, masked or not, so one allocation is enough.
    out.reserve(bytes.size() * 5);
    char cell[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (std::find(masked.begin(), masked.end(), i) != masked.end()) {
            out += "[**] ";
            continue;
        }
        std::snprintf(cell, sizeof cell, "[%02X] ", bytes[i]);
        out += cell;
    }
    return out;
}

}  // namespace qor::nlp
