// The building-inspection export: one text file listing every detector and module of the project's
// Corvel loop controllers with its serial number, address, model and location text, for the outside
// inspection-reporting service. The file leaves in the project's code page and is written whole: a
// failed export leaves the previous file as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ModuleTypes.h"
#include "platform/db/Session.h"

namespace qor::fs {
class AtomicFile;
}

namespace qor::reports {

struct InspectionExportSettings {
    std::string projectName;
    std::string projectVersion;
    int revision = 0;
    std::string exportedAt;  // the date and time of line 5
    core::moduletype::CorvelModelNames controllers = core::moduletype::CorvelModels(0);
    bool isMarket12or13 = false;
    std::string codePage = "CP1252";  // the iconv name of the project's code page
};

inline constexpr const char* kNoSerial = "<NOSERIAL>";

// The text with every blank that follows a blank dropped, and no blank at the start.
std::string CollapseSpaces(std::string_view text);

// "<name>_<version>_<revision>.BRC", with the characters a file name cannot hold ('/', '\', NUL) and
// leading dots replaced by '_', so the offered name never leaves the chosen folder.
std::string OfferedInspectionFileName(std::string_view projectName, std::string_view projectVersion,
                                      int revision);

// The memo lines of the check made when the form shows; `ready` tells whether "Export" is enabled.
std::vector<std::string> InspectionReadyLines(bool unassignedModuleAddresses, bool& ready);

// The file's bytes in the code page. Each device without a serial adds its memo line. Throws
// helper::CodePageError naming a character the code page lacks.
std::string BuildInspectionFile(const InspectionExportSettings& settings, std::vector<std::string>& memo,
                                db::Session& session = db::Session::Default());

// Writes a chunk of the file; the default writes it to the file aside.
using InspectionChunkWriter = std::function<void(fs::AtomicFile& file, std::string_view chunk)>;

// The export of the form's "Export": the memo gets "Exporting to : <path>", the devices without a
// serial and "Export complete: <time>", or the error that stopped it (nothing then replaces the file).
bool ExportInspectionFile(const InspectionExportSettings& settings, const std::filesystem::path& file,
                          std::vector<std::string>& memo, db::Session& session = db::Session::Default(),
                          const InspectionChunkWriter& writer = {});

}  // namespace qor::reports
