// The gateway export: four text files that load the project into the graphics workstation — objects
// (.OXP), partition members (.PXP), commands (.CXP) and instruction texts (.IXP). Their formats are
// fixed by the workstation. The four are written aside and put in place together, so a failed export
// leaves the previous set as it was; their text leaves in the project's code page.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::fs {
class AtomicFile;
}
namespace qor::workspace {
class TProjectStatus;
}

namespace qor::reports {

struct GatewayExportSettings {
    std::string projectName;
    std::string projectVersion;
    int revision = 0;
    std::string programVersion;  // "NN.NN.NN"
    int marketId = 0;
    std::string marketName;
    int languageId = 0;                  // the primary display language's LGID
    std::array<int, 4> queueCcuIndex{};  // "CCU Index" of the market's queues 1..4
    bool annunciationRouting = false;    // the CPU code routes by "AnnunciationRouteID"
    std::string codePage = "CP1252";     // the iconv name of the project's code page
    // Message formatting of the form.
    bool removeExtraSpaces = true;
    bool addAbbreviation = false;
    bool spaceAfterAbbreviation = false;
    bool firstLine = true;  // false: "First 80"
};

// The memo lines of the project's readiness; `exportEnabled` tells whether "Export" may run.
std::vector<std::string> GatewayStatusLines(const workspace::TProjectStatus& status, bool& exportEnabled);

// The file name stem from the project name: '/', '\', NUL and leading dots replaced by '_', so the
// files stay in the chosen directory.
std::string GatewayFileStem(std::string_view projectName);

// The message text of an object line from the object's message list (entries 0 and 3 already blank).
std::string GatewayMessageText(const std::string& joined, const std::string& abbreviation,
                               const GatewayExportSettings& settings);

struct GatewayFiles {
    std::string oxp, pxp, cxp, ixp;  // bytes in the code page
};

inline constexpr std::array<const char*, 4> kGatewayExtensions = {".OXP", ".PXP", ".CXP", ".IXP"};

// Builds the four files' bytes. Throws helper::CodePageError naming a character the code page lacks,
// db::EDatabaseError on a table failure.
GatewayFiles BuildGatewayFiles(const GatewayExportSettings& settings,
                               db::Session& session = db::Session::Default(),
                               const std::function<void(int file, int percent)>& progress = {});

// Writes a chunk of a file aside; the default writes it.
using GatewayChunkWriter = std::function<void(fs::AtomicFile& file, std::string_view chunk)>;

// Builds and writes the four files into `directory`; true when all four are in place. On failure
// `error` says why and the files there are those of before.
bool ExportGatewayFiles(const GatewayExportSettings& settings, const std::filesystem::path& directory,
                        std::string& error, db::Session& session = db::Session::Default(),
                        const GatewayChunkWriter& writer = {},
                        const std::function<void(int file, int percent)>& progress = {});

}  // namespace qor::reports
