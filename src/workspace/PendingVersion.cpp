// The records a Save As and a Save keep in the version's folder: one "key=value" line per field, a line
// per description line, the values' "%", carriage returns and line feeds written as "%25", "%0D", "%0A".
#include "workspace/PendingVersion.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/log/Log.h"
#include "workspace/ProjectNames.h"

namespace qor::workspace {

namespace {

// Stores and reads back two kinds of small text record in a version's folder, one for a pending
// Save As and one for a pending Save. Both go through WriteRecord and ReadRecord, which share one
// layout: an identifying first line, escaped key=value lines and a closing end line. The public
// functions map the fields to those lines and check on reading that the essential ones are there.
// A missing record gives nullopt, while a damaged one throws, so callers can tell the two apart.
constexpr std::string_view kFirstLine = "pending version 1";
// Differs from kFirstLine so that ReadRecord refuses a record of one kind where the other is
// expected.
constexpr std::string_view kSaveFirstLine = "pending save 1";

// Escaping line feeds keeps a value on one line of the record. The percent sign is escaped too, so
// typed text that looks like an escape survives: %0D is written as %250D and read back as %0D.
std::string Escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '%')
            out += "%25";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string Unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // At the end of the value substr returns fewer than two characters, so a lone % or a cut
        // %2 matches no code and throws. The codes are case-sensitive: %0d is refused.
        const std::string_view code = value.substr(i + 1, 2);
        if (code == "25")
            out += '%';
        else if (code == "0D")
            out += '\r';
        else if (code == "0A")
            out += '\n';
        else
            throw std::runtime_error("an unknown escape in the pending version record");
        // Skips the two code characters; the loop's own increment passes the percent sign.
        i += 2;
    }
    return out;
}

std::filesystem::path RecordOf(const std::filesystem::path& versionFolder) {
    return versionFolder / std::string(kPendingVersionFile);
}

// A record's text: its first line, "key=value" lines in order, and the end line.
using RecordLines = std::vector<std::pair<std::string, std::string>>;

void WriteRecord(const std::filesystem::path& file, std::string_view firstLine, const RecordLines& lines) {
    std::string text = std::string(firstLine) + "\n";
    for (const auto& [key, value] : lines) text += key + "=" + Escaped(value) + "\n";
    // The end line lets ReadRecord notice a record that lost its tail at a line boundary, where
    // every remaining line still looks complete.
    text += "end=\n";
    fs::WriteTextFileAtomic(file, text);
}

// The "key=value" lines of the record in `file`, its end line left out; throws std::runtime_error when the
// record is not whole.
RecordLines ReadRecord(const std::filesystem::path& file, std::string_view firstLine) {
    const std::string text = fs::ReadTextFile(file);
    RecordLines lines;
    bool first = true, ended = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        // Each line, the last included, must end in a line feed; text without one counts as cut
        // off.
        if (end == std::string::npos) throw std::runtime_error("the record is cut short");
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (first) {
            if (line != firstLine) throw std::runtime_error("not a record of a save");
            first = false;
            continue;
        }
        if (ended) throw std::runtime_error("lines after the end of the record");
        // Splits at the first equals sign, so a value may contain more of them: description=a=b
        // gives the key description and the value a=b. Keys are not escaped and therefore must not
        // contain one.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) throw std::runtime_error("a line without a value");
        const std::string key(line.substr(0, equals));
        if (key == "end")
            ended = true;
        else
            lines.emplace_back(key, Unescaped(line.substr(equals + 1)));
    }
    // Also catches an empty file, for which the loop never runs.
    if (!ended) throw std::runtime_error("the record is cut short");
    return lines;
}

void RemoveRecord(const std::filesystem::path& versionFolder, std::string_view name) {
    const std::filesystem::path record = versionFolder / std::string(name);
    // A record that is already gone counts as removed, so the call can be repeated. Other failures
    // are logged and not reported to the caller.
    if (::unlink(record.c_str()) != 0 && errno != ENOENT)
        log::Warning("The record of a saved version could not be removed from " + versionFolder.string() +
                     ": " + std::strerror(errno));
}

bool HasRecord(const std::filesystem::path& versionFolder, std::string_view name) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link under the record's name does not
    // count as a record. An error while looking also gives false, which the readers turn into
    // nullopt.
    return std::filesystem::symlink_status(versionFolder / std::string(name), ec).type() ==
           std::filesystem::file_type::regular;
}

}  // namespace

void WritePendingVersion(const std::filesystem::path& versionFolder, const PendingVersion& pending) {
    RecordLines lines = {{"name", pending.projectName},
                         {"version", pending.versionNumber},
                         {"from name", pending.fromName},
                         {"from version", pending.fromVersion},
                         {"identifier", pending.projectIdentifier}};
    // One line per description entry, in order; the reader appends them in the same order, and an
    // empty entry is kept as an empty value.
    for (const std::string& description : pending.description) lines.emplace_back("description", description);
    WriteRecord(RecordOf(versionFolder), kFirstLine, lines);
}

std::optional<PendingVersion> ReadPendingVersion(const std::filesystem::path& versionFolder) {
    if (!HasPendingVersion(versionFolder)) return std::nullopt;
    PendingVersion pending;
    // Unknown keys are passed over, and a repeated single-valued key keeps its last value.
    for (auto& [key, value] : ReadRecord(RecordOf(versionFolder), kFirstLine)) {
        if (key == "name")
            pending.projectName = std::move(value);
        else if (key == "version")
            pending.versionNumber = std::move(value);
        else if (key == "from name")
            pending.fromName = std::move(value);
        else if (key == "from version")
            pending.fromVersion = std::move(value);
        else if (key == "identifier")
            pending.projectIdentifier = std::move(value);
        else if (key == "description")
            pending.description.push_back(std::move(value));
    }
    // Only the name and version are required here; a record without the other fields is returned
    // with those left empty.
    if (!IsValidProjectName(pending.projectName) || !IsValidVersionText(pending.versionNumber))
        throw std::runtime_error("the pending version record names no version");
    return pending;
}

bool HasPendingVersion(const std::filesystem::path& versionFolder) {
    return HasRecord(versionFolder, kPendingVersionFile);
}

void RemovePendingVersion(const std::filesystem::path& versionFolder) {
    RemoveRecord(versionFolder, kPendingVersionFile);
}

void WritePendingSave(const std::filesystem::path& versionFolder, const PendingSave& save) {
    RecordLines lines = {{"name", save.projectName},
                         {"version", save.versionNumber},
                         {"revision", std::to_string(save.revision)}};
    for (const std::string& description : save.description) lines.emplace_back("description", description);
    // No stamp line is written when stampMode is unset, and the reader then leaves it unset, which
    // keeps "leave as it is" distinct from mode 0. The mode must be 0 or 1, since the reader
    // accepts just those digits.
    if (save.stampMode)
        lines.emplace_back("stamp", std::to_string(*save.stampMode) + " " + save.stampWhen.ToText());
    WriteRecord(versionFolder / std::string(kPendingSaveFile), kSaveFirstLine, lines);
}

std::optional<PendingSave> ReadPendingSave(const std::filesystem::path& versionFolder) {
    if (!HasPendingSave(versionFolder)) return std::nullopt;
    PendingSave save;
    bool revision = false;
    for (auto& [key, value] : ReadRecord(versionFolder / std::string(kPendingSaveFile), kSaveFirstLine)) {
        if (key == "name") {
            save.projectName = std::move(value);
        } else if (key == "version") {
            save.versionNumber = std::move(value);
        } else if (key == "revision") {
            const auto r = std::from_chars(value.data(), value.data() + value.size(), save.revision);
            // The whole value must be a number that fits: 12 is accepted, while 12x stops before
            // the end and an oversized number sets ec, so both leave the flag false and are
            // refused below.
            revision = r.ec == std::errc() && r.ptr == value.data() + value.size();
        } else if (key == "description") {
            save.description.push_back(std::move(value));
        } else if (key == "stamp") {
            // "MODE YYYY-MM-DD HH:MM:SS.mmm"
            const auto when =
                value.size() > 2 ? db::TimeStamp::Parse(std::string_view(value).substr(2)) : std::nullopt;
            // An empty value is covered as well: the size test above leaves `when` without a
            // value, and index 0 of an empty std::string is its null terminator.
            if ((value[0] != '0' && value[0] != '1') || !when)
                throw std::runtime_error("the save record's conversion stamp cannot be read");
            save.stampMode = value[0] - '0';
            save.stampWhen = *when;
        }
    }
    // The flag is needed because a missing revision would otherwise pass as the default 0.
    if (!IsValidProjectName(save.projectName) || !IsValidVersionText(save.versionNumber) || !revision)
        throw std::runtime_error("the save record names no version and revision");
    return save;
}

bool HasPendingSave(const std::filesystem::path& versionFolder) {
    return HasRecord(versionFolder, kPendingSaveFile);
}

void RemovePendingSave(const std::filesystem::path& versionFolder) {
    RemoveRecord(versionFolder, kPendingSaveFile);
}

}  // namespace qor::workspace
