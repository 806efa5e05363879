// The mark of a panel database build that has not run to its end.
#include "core/PanelBuildOutput.h"

#include <charconv>
#include <exception>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/TextRoutines.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace fsys = std::filesystem;

namespace {

// The first line says what the file is to whoever finds it; each following line names one module by its
// cabinet and slot, or the CPU images by this word.
constexpr std::string_view kMarkTitle =
    "A DB Conversion has not run to its end here: build these databases again before a download.";
constexpr std::string_view kCpuImagesWord = "CPU";

bool ReadNumber(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

bool PanelBuildWhole(const fsys::path& directory) {
    std::error_code ec;
    return !fsys::exists(fs::ResolveNoCase(directory, kBuildUnderWayFile), ec);
}

std::set<BuildPart> UnfinishedBuildParts(const fsys::path& directory) {
    std::set<BuildPart> parts;
    if (PanelBuildWhole(directory)) return parts;
    std::string text;
    try {
        text = fs::ReadTextFile(fs::ResolveNoCase(directory, kBuildUnderWayFile));
    } catch (const std::exception& e) {
        log::Warning(std::string("The mark of an unfinished DB Conversion cannot be read: ") + e.what());
        return {kCpuImagesPart};
    }
    std::istringstream lines(text);
    bool title = true;
    for (std::string line; std::getline(lines, line);) {
        const std::string item = helper::TrimTrailer("\r", line);
        if (title) {
            title = false;
            continue;
        }
        if (item.empty()) continue;
        if (item == kCpuImagesWord) {
            parts.insert(kCpuImagesPart);
            continue;
        }
        const auto blank = item.find(' ');
        BuildPart part;
        if (blank == std::string::npos ||
            !ReadNumber(std::string_view(item).substr(0, blank), part.cabinet) ||
            !ReadNumber(std::string_view(item).substr(blank + 1), part.slot))
            part = kCpuImagesPart;
        parts.insert(part);
    }
    // A mark is never written empty: one that names nothing was not written by a build.
    if (parts.empty()) parts.insert(kCpuImagesPart);
    return parts;
}

void MarkBuildUnfinished(const fsys::path& directory, const std::set<BuildPart>& parts) {
    if (parts.empty()) {
        std::error_code ec;
        if (fsys::remove(fs::ResolveNoCase(directory, kBuildUnderWayFile), ec)) fs::SyncDirectory(directory);
        if (ec)
            throw fs::FsError("the mark of an unfinished DB Conversion cannot be removed",
                              directory / std::string(kBuildUnderWayFile), ec.value());
        return;
    }
    std::string text = std::string(kMarkTitle) + "\r\n";
    for (const BuildPart& part : parts)
        text += (part == kCpuImagesPart ? std::string(kCpuImagesWord)
                                        : std::to_string(part.cabinet) + " " + std::to_string(part.slot)) +
                "\r\n";
    fs::WriteTextFileAtomic(fs::ResolveNoCase(directory, kBuildUnderWayFile), text);
}

}  // namespace qor::core
