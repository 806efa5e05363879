// The building-inspection export file.
#include "reports/InspectionExport.h"

#include <cstdio>

#include "core/CommonRoutines.h"
#include "core/HelperLibraryBinding.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "core/TextOutsideCodePage.h"
#include "loopdevices/LoopDeviceFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace sfield = loopdevices::sensorfield;
namespace dovfield = core::dovfield;

namespace mfield = loopdevices::modulefield;

namespace ofield = core::objectfield;

namespace {

// Pads with zeros to at least `width` characters and never cuts: Digits(7, 4) gives "0007", while
// Digits(123, 2) gives "123". A minus sign counts towards the width. The buffer holds any 64-bit
// value at the widths used here, 2 and 4.
std::string Digits(long long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
    return buffer;
}

// Whether the code page holds each ASCII character as its own byte.
bool KeepsAscii(const std::string& codePage) {
    // The length is given explicitly because the text starts with NUL, which a C string would take
    // as its end.
    std::string ascii(128, '\0');
    for (int c = 0; c < 128; ++c) ascii[static_cast<std::size_t>(c)] = static_cast<char>(c);
    try {
        // Both length and bytes must match, so an encoding that widens characters, such as UTF-16,
        // fails just as one that remaps a single character does.
        return helper::EncodeToCodePage(ascii, codePage) == ascii;
    } catch (const helper::CodePageError&) {
        // A code page that cannot encode one of the 128 characters counts as not keeping ASCII,
        // which sends the caller to the full conversion.
        return false;
    }
}

}  // namespace

// Shortens each run of spaces to one and drops leading spaces altogether, since `lastSpace` starts
// out true. A trailing run still leaves one space: "  A   B  " becomes "A B ". Tabs and other
// white space pass through unchanged.
std::string CollapseSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool lastSpace = true;
    for (char c : text) {
        if (c == ' ' && lastSpace) continue;
        lastSpace = c == ' ';
        out += c;
    }
    return out;
}

// Joins name, version and revision, then replaces what could lead out of a directory or hide the
// file. "..a/b", "1.0" and 3 give "__a_b_1.0_3.BRC".
std::string OfferedInspectionFileName(std::string_view projectName, std::string_view projectVersion,
                                      int revision) {
    std::string name = std::string(projectName) + "_" + std::string(projectVersion) + "_" +
                       std::to_string(revision) + ".BRC";
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    // Only the leading run of dots is replaced; stopping at the first other character keeps those
    // in the version and before the extension.
    for (char& c : name) {
        if (c != '.') break;
        c = '_';
    }
    return name;
}

// Sets `ready` in both cases, so the caller need not initialise it, and returns two lines either
// way, the second blank when the project is ready.
std::vector<std::string> InspectionReadyLines(bool unassignedModuleAddresses, bool& ready) {
    ready = !unassignedModuleAddresses;
    if (unassignedModuleAddresses)
        return {"Rules Compile should be run prior to exporting.",
                "The addressing of exported data would be incorrect."};
    return {"The Project is ready to export.", ""};
}

// Puts six heading lines before one line per object. `memo` gains an entry for each device without
// a serial number while the rows are read, so those entries remain even if the final conversion
// throws.
std::string BuildInspectionFile(const InspectionExportSettings& s, std::vector<std::string>& memo,
                                db::Session& session) {
    // The file is built as table text and converted once, whole.
    auto encode = [](std::string_view utf8) { return std::string(utf8); };
    std::string out;
    for (const std::string& line : {std::string("1"), s.projectName, s.projectVersion,
                                    std::to_string(s.revision), s.exportedAt, std::string("<START DATA>")})
        out += encode(line) + "\r\n";

    // Controllers in their table order, each one's objects in theirs; a device with a module row is
    // exported with the module's data, else with its detector row.
    db::Query q("TAV_WORK",
                "SELECT o." + ofield::kCabinetNumber + ", o." + ofield::kDovAddress + ", o." +
                    ofield::kDeviceAddress + ", o." + ofield::kTavIndex + ", o." + ofield::kMessage + ", m." +
                    mfield::kFunctionFlag + ", m." + mfield::kSerialNumber + ", m." + mfield::kModel +
                    ", mt.\"Model Description\", s." + sfield::kSerialNumber + ", s." + sfield::kModel +
                    ", st.\"Model Description\", o." + ofield::kSlotPosition + ", o." + ofield::kLabelText +
                    " FROM \"DOV.DB\" d JOIN \"OBJECT.DB\" o ON o." + ofield::kCabinetNumber + " = d." +
                    dovfield::kCabinetNumber + " AND o." + ofield::kSlotPosition + " = d." +
                    dovfield::kSlotPosition + " AND o." + ofield::kFunctionFlag + " = d." +
                    dovfield::kFunctionFlag + " LEFT JOIN \"MODULE.DB\" m ON m." + mfield::kCabinetNumber +
                    " = o." + ofield::kCabinetNumber + " AND m." + mfield::kSlotPosition + " = o." +
                    ofield::kSlotPosition + " AND m." + mfield::kDeviceAddress + " = o." +
                    ofield::kDeviceAddress + " AND m." + mfield::kFunctionFlag + " = o." +
                    ofield::kFunctionFlag + " LEFT JOIN \":TAV_GLOBAL:MODTYPE.DB\" mt ON mt.\"Model\" = m." +
                    mfield::kModel + " LEFT JOIN \"SENSOR.DB\" s ON m." + mfield::kFunctionFlag +
                    " IS NULL AND s." + sfield::kCabinetNumber + " = o." + ofield::kCabinetNumber +
                    " AND s." + sfield::kSlotPosition + " = o." + ofield::kSlotPosition + " AND s." +
                    sfield::kDeviceAddress + " = o." + ofield::kDeviceAddress + " AND s." +
                    sfield::kFunctionFlag + " = o." + ofield::kFunctionFlag +
                    " LEFT JOIN \":TAV_GLOBAL:SENSTYPE.DB\" st ON st.\"Model\" = s." + sfield::kModel +
                    " WHERE d." + dovfield::kDovType + " IN (?, ?, ?, ?) AND o." + ofield::kDeviceAddress +
                    " > 0 AND o." + ofield::kDeviceAddress + " < 600 ORDER BY d." + dovfield::kCabinetNumber +
                    ", d." + dovfield::kSlotPosition + ", d." + dovfield::kFunctionFlag + ", o." +
                    ofield::kDeviceAddress + ", o." + ofield::kFunctionFlag + ", o." + ofield::kDovAddress,
                session);
    // The values fill the four placeholders of the controller type list in order; their number
    // must change together with the query's.
    db::BindValues(q, {std::string(s.controllers.first), std::string(s.controllers.second),
                       std::string(s.controllers.third), std::string(s.controllers.fourth)});
    helper::MsgStringList messages;
    q.OpenForEach([&] {
        core::LoadQTavMsgStringList(messages, q, ofield::kMessage);
        // The file is converted whole once built: a location text it cannot hold is named here, by its
        // object.
        if (messages.size() > 1)
            core::RequireInCodePage(messages[1], s.codePage, [&] {
                // Describes the object for the error text. The slot position and label, columns 12
                // and 13, are selected just for this and do not reach the file.
                return core::TextHolder{
                    helper::MessageEntryName(helper::kLocationTextEntry),
                    "the message of " + core::ObjectOwner(q.Fields(0).AsInteger(), q.Fields(12).AsInteger(),
                                                          q.Fields(2).AsInteger(), q.Fields(13).AsString())};
            });
        // The location is message entry 1, or blank when the list is shorter. Collapsing comes
        // after joining, so spaces that meet where the two lines are joined are reduced as well.
        const std::string location =
            CollapseSpaces(core::JoinTwoLineText(messages.size() > 1 ? messages[1] : "", s.isMarket12or13));
        // The function flag is part of the module join's condition, so it is null exactly when no
        // module row matched. The detector join requires that same null, so a row never carries
        // data from both.
        const bool module = !q.Fields(5).IsNull();
        // Columns 6 to 8 hold the module's serial number, model and description, and 9 to 11 the
        // detector's in the same order. Adding a column to the SELECT ahead of these shifts every
        // index used here.
        std::string serial = q.Fields(module ? 6 : 9).AsString();
        const long long cabinet = q.Fields(0).AsInteger(), dov = q.Fields(1).AsInteger(),
                        device = q.Fields(2).AsInteger();
        // A missing serial number does not stop the export: the line carries the placeholder, and
        // the memo names the device, for instance "Device 01 02 0015".
        if (serial.empty()) {
            serial = kNoSerial;
            memo.push_back("  Device " + Digits(cabinet, 2) + " " + Digits(dov, 2) + " " + Digits(device, 4) +
                           " has not been assigned a Serial Number");
        }
        // Eight fields parted by '*': serial number, cabinet, controller address, device address,
        // index, model, description and location. Cabinet 1, address 2 and device 15 appear as
        // "*01*02*0015*".
        out +=
            encode(serial + "*" + Digits(cabinet, 2) + "*" + Digits(dov, 2) + "*" + Digits(device, 4) + "*" +
                   std::to_string(q.Fields(3).AsInteger()) + "*" + q.Fields(module ? 7 : 10).AsString() +
                   "*" + q.Fields(module ? 8 : 11).AsString() + "*" + location) +
            "\r\n";
    });
    // Plain ASCII text is the same bytes in every code page that keeps ASCII as it is (which is checked,
    // not assumed); the text of a whole project is then handed on without a second copy of it.
    if (helper::IsAsciiText(out) && KeepsAscii(s.codePage)) return out;
    // Still throws CodePageError for text not checked row by row, such as the project name or a
    // model description.
    return helper::EncodeToCodePage(out, s.codePage);
}

// Returns false with a memo line when encoding or disk writing fails; exceptions of other types
// pass through to the caller.
bool ExportInspectionFile(const InspectionExportSettings& settings, const std::filesystem::path& file,
                          std::vector<std::string>& memo, db::Session& session,
                          const InspectionChunkWriter& writer) {
    memo.push_back("Exporting to : " + file.string());
    try {
        // The whole content is built before the output file is opened, so a text that cannot be
        // encoded leaves the disk untouched.
        const std::string bytes = BuildInspectionFile(settings, memo, session);
        fs::AtomicFile out(file);
        WriteInChunks(out, bytes, writer);
        // Must follow the last chunk, as it puts the finished file in place of the previous one.
        out.Commit();
    } catch (const helper::CodePageError& e) {
        memo.push_back(std::string("Nothing was exported: ") + e.what());
        return false;
    } catch (const fs::FsError& e) {
        // Covers opening, writing and committing alike.
        memo.push_back(std::string("Disk write error: ") + e.what() + " The previous file is unchanged.");
        return false;
    }
    // Repeats the time text from the file's fifth heading line, so memo and file agree.
    memo.push_back("Export complete: " + settings.exportedAt);
    return true;
}

}  // namespace qor::reports
