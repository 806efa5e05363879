// The record a Save As keeps in its new version's folder: one "key=value" line per field, a line per
// description line, the values' "%", carriage returns and line feeds written as "%25", "%0D", "%0A".
#include "workspace/PendingVersion.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/log/Log.h"
#include "workspace/ProjectNames.h"

namespace qor::workspace {

namespace {

constexpr std::string_view kFirstLine = "pending version 1";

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
        const std::string_view code = value.substr(i + 1, 2);
        if (code == "25")
            out += '%';
        else if (code == "0D")
            out += '\r';
        else if (code == "0A")
            out += '\n';
        else
            throw std::runtime_error("an unknown escape in the pending version record");
        i += 2;
    }
    return out;
}

std::filesystem::path RecordOf(const std::filesystem::path& versionFolder) {
    return versionFolder / std::string(kPendingVersionFile);
}

}  // namespace

void WritePendingVersion(const std::filesystem::path& versionFolder, const PendingVersion& pending) {
    std::string text = std::string(kFirstLine) + "\n";
    const auto line = [&text](std::string_view key, std::string_view value) {
        text += std::string(key) + "=" + Escaped(value) + "\n";
    };
    line("name", pending.projectName);
    line("version", pending.versionNumber);
    line("from name", pending.fromName);
    line("from version", pending.fromVersion);
    line("identifier", pending.projectIdentifier);
    for (const std::string& description : pending.description) line("description", description);
    line("end", "");
    fs::WriteTextFileAtomic(RecordOf(versionFolder), text);
}

std::optional<PendingVersion> ReadPendingVersion(const std::filesystem::path& versionFolder) {
    if (!HasPendingVersion(versionFolder)) return std::nullopt;
    const std::string text = fs::ReadTextFile(RecordOf(versionFolder));
    PendingVersion pending;
    bool first = true, ended = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) throw std::runtime_error("the pending version record is cut short");
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (first) {
            if (line != kFirstLine) throw std::runtime_error("not a pending version record");
            first = false;
            continue;
        }
        if (ended) throw std::runtime_error("lines after the end of the pending version record");
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) throw std::runtime_error("a line without a value");
        const std::string_view key = line.substr(0, equals);
        std::string value = Unescaped(line.substr(equals + 1));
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
        else if (key == "end")
            ended = true;
    }
    if (!ended) throw std::runtime_error("the pending version record is cut short");
    if (!IsValidProjectName(pending.projectName) || !IsValidVersionText(pending.versionNumber))
        throw std::runtime_error("the pending version record names no version");
    return pending;
}

bool HasPendingVersion(const std::filesystem::path& versionFolder) {
    std::error_code ec;
    return std::filesystem::symlink_status(RecordOf(versionFolder), ec).type() ==
           std::filesystem::file_type::regular;
}

void RemovePendingVersion(const std::filesystem::path& versionFolder) {
    const std::filesystem::path record = RecordOf(versionFolder);
    if (::unlink(record.c_str()) != 0 && errno != ENOENT)
        log::Warning("The record of a saved version could not be removed from " + versionFolder.string() +
                     ": " + std::strerror(errno));
}

}  // namespace qor::workspace
