// The tables a Corvel loop controller uploads (files with extension RCV in its module folder), read
// back into the project's installed devices (ACTMOD.DB, ACTSENS.DB), the mapping flags of its task-list
// row and the balanced flags of its LPC.DB row. Every file is checked before anything changes: the
// serial table must be there and every file that is there must hold its table; the installed devices
// are then replaced in one transaction, so a bad or cancelled upload leaves the project as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::paneldb {

class TCorvelConverter;

struct TUploadedDevice {
    bool module = false;
    std::int32_t loop = 0, shortAddress = 0, address = 0;
    std::string serial;
    std::int32_t hardware = 0, personality = 0;
    bool balance = false, ready = false;
    std::int32_t map = 0, chainLevel = 0, chainNext = 0;
    std::int32_t vfy = 0, altVfy = 0;  // detectors: the values; modules: 0 or 1
    bool standalone = false;
    std::int32_t timer = 0, maxDelta = 0;
    std::int32_t base = 0, sens = 0, altSens = 0, pre = 0, altPre = 0, group = 0;
};

struct TUploadResult {
    std::vector<TUploadedDevice> devices;  // as SERIALSA lists them
    bool loop1Balanced = false, loop2Balanced = false;
    bool balancedRead = false;                     // CURMAP was there
    std::optional<std::pair<bool, bool>> mapping;  // from EECRDINF
    bool cancelled = false;
};

// The uploaded files by table name; nullopt for a file that is not there.
using TUploadFiles = std::map<std::string, std::optional<std::vector<std::uint8_t>>>;

// The names of the files the readers of a controller look at.
std::vector<std::string> UploadedTableNames(bool twoLoop);
// What a conversion of an upload says when no file of it is there: the loop was never uploaded.
inline constexpr const char* kNothingUploadedText =
    "No upload of this loop controller was found: upload its loop first (\"Upload Loop\"). The installed "
    "devices are left as they were.";
// Raises ELoopTableError when nothing was uploaded, SERIALSA is missing or a file that is there is shorter
// than its table.
void CheckUploadedTables(bool twoLoop, const TUploadFiles& files);
// Decodes checked files. `cancel` is asked before each reader and once at the end; `missing` is told of
// each file a reader wants that is not there (with whether it is one reported to the user).
TUploadResult ParseUploadedTables(bool twoLoop, const TUploadFiles& files,
                                  const std::function<bool()>& cancel = {},
                                  const std::function<void(const std::string&, bool)>& missing = {});

// Reads the controller's uploaded files, checks and decodes them and replaces its installed devices.
void ReadUploadedTables(TCorvelConverter& converter, bool twoLoop);

}  // namespace qor::paneldb
