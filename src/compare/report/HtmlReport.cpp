// The HTML comparison report: document, file name and entry.
#include "compare/report/HtmlReport.h"

#include <exception>

#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/ui/Prompt.h"

namespace qor::compare::report {

namespace fs = std::filesystem;
using qor::fs::AtomicFile;

// ParseReportName and GetReportLevel read this letter back from the file name, so a new letter has
// to be added there as well.
char LevelLetter(std::uint8_t level) {
    switch (level) {
        case kDovLevel:
            return 'L';
        case kCabinetLevel:
            return 'C';
        default:
            return 'D';
    }
}

std::string ReplaceAll(std::string_view text, char oldChar, char newChar) {
    std::string out(text);
    for (char& c : out)
        if (c == oldChar) c = newChar;
    return out;
}

// Only the last character is looked at. An empty path becomes "/", which is the root and not the
// current folder.
std::string AppendSlash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

std::string SafeNamePart(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative,
        // fall below 0x20 and turn every non-ASCII letter into underscores.
        const auto c = static_cast<unsigned char>(text[i]);
        // A pair of dots becomes one underscore and the second dot is skipped; a single dot stays.
        // "a..b" gives "a_b", and "..." gives "_." because the third dot has no partner.
        if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            out += '_';
            ++i;
        } else if (c == '/' || c == '\\' || c == ';' || c < 0x20 || c == 0x7F) {
            out += '_';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string ReportFileName(const TCompareInfo& info, std::uint8_t level) {
    // Dots are replaced before SafeNamePart sees the text, so each keeps its own underscore:
    // "1..3" becomes "1__3". The other way round the pair would shrink to one and the version
    // would lose a field.
    const auto version = [](const std::string& text) { return SafeNamePart(ReplaceAll(text, '.', '_')); };
    // Project Site, version 1.2.3 revision 4 against 1.2.5 revision 6 at the module level gives
    // "Site_1_2_3_4V1_2_5_6_L.HTML". ParseReportName depends on this order of fields and on the
    // "V" between the two versions.
    return SafeNamePart(info.Open.ProjectName) + "_" + version(info.Open.ProjectVersion) + "_" +
           version(info.Open.Revision) + "V" + version(info.Compared.ProjectVersion) + "_" +
           version(info.Compared.Revision) + "_" + LevelLetter(level) + ".HTML";
}

THTMLOBJ::THTMLOBJ(const fs::path& databasePath) : db_(std::make_unique<TResultSet>(databasePath)) {}

THTMLOBJ::~THTMLOBJ() = default;

// Appends to the text, so it has to be called between the opening HTML tag and the body. The
// nested tables keep a common right edge: width 94% with margin 5% and width 91% with margin 8%
// both end at 99%, the width of the main table.
void THTMLOBJ::GenStyle(std::string& text) {
    text +=
        "<style>TABLE.MAINTABLE{WIDTH: 99%; BORDER-RIGHT: black 1px solid; PADDING-RIGHT: 0px; BORDER-TOP: "
        "black 1px solid; PADDING-LEFT: 0px; PADDING-BOTTOM: 0px; MARGIN: 0px; VERTICAL-ALIGN: middle; "
        "BORDER-LEFT: black 1px solid; PADDING-TOP: 0px; BORDER-BOTTOM: black 1px solid}</style>\r\n"
        "<style>TABLE.PROPTABLE{WIDTH: 94%; BORDER-RIGHT: black 1px solid; PADDING-RIGHT: 0px; BORDER-TOP: "
        "black 0px solid; PADDING-LEFT: 0px; PADDING-BOTTOM: 0px; MARGIN: 0px; VERTICAL-ALIGN: middle; "
        "BORDER-LEFT: black 1px solid; PADDING-TOP: 0px; BORDER-BOTTOM: black 1px solid; MARGIN-LEFT: "
        "5%;}</style>\r\n"
        "<style>TABLE.PROP1TABLE{WIDTH: 91%; BORDER-RIGHT: black 1px solid; PADDING-RIGHT: 0px; BORDER-TOP: "
        "black 0px solid; PADDING-LEFT: 0px; PADDING-BOTTOM: 0px; MARGIN: 0px; VERTICAL-ALIGN: middle; "
        "BORDER-LEFT: black 1px solid; PADDING-TOP: 0px; BORDER-BOTTOM: black 1px solid; MARGIN-LEFT: "
        "8%;}</style>\r\n"
        "<Style>TD.TABLEHEADER{BORDER-RIGHT: black 1px solid; BORDER-TOP: black 1px solid; BORDER-LEFT: "
        "black 1px solid; BORDER-BOTTOM: black 2px solid; BACKGROUND-COLOR: #e5e5e5}</STYLE>\r\n"
        "<Style>TD.TABLEITEMHEADER{BORDER-RIGHT: black 1px solid; BORDER-TOP: black 1px solid; BORDER-LEFT: "
        "black 1px solid; BORDER-BOTTOM: black 2px solid; BACKGROUND-COLOR: #f0f0f0}</STYLE>\r\n"
        "<Style>TD.TABLEODD{BORDER-RIGHT: black 1px solid; BORDER-LEFT: black 1px solid}</STYLE>\r\n"
        "<Style>TD.TABLEEVEN{BORDER-RIGHT: black 1px solid; BORDER-LEFT: black 1px solid; BACKGROUND-COLOR: "
        "#f0f0f0}</STYLE>\r\n"
        "<Style>TD.TABLELASTODD{BORDER-RIGHT: black 1px solid; BORDER-LEFT: black 1px solid; BORDER-BOTTOM: "
        "black 1px solid}</STYLE>\r\n"
        "<Style>TD.TABLELASTEVEN{BORDER-RIGHT: black 1px solid; BORDER-LEFT: black 1px solid; BORDER-BOTTOM: "
        "black 1px solid; BACKGROUND-COLOR: #f0f0f0}</STYLE>\r\n";
}

// Each section object lives for one call and appends its markup. Only the cabinet section depends
// on level_, which Build sets; a direct call before any Build works with level 0.
void THTMLOBJ::Generate(int category, std::string& text) {
    switch (category) {
        case 0:
            TProjGrp(*db_).GetHTML(text);
            break;
        case 4:
            TRouteGrp(*db_).GetHTML(text);
            break;
        case 5:
            TLogicGrp(*db_).GetHTML(text);
            break;
        case 1:
            TCabinetGrp(*db_, level_).GetHTML(text);
            break;
        default:
            break;
    }
}

std::string THTMLOBJ::Build(std::uint8_t level) {
    std::string text;
    Build(level, text);
    return text;
}

void THTMLOBJ::Build(std::uint8_t level, std::string& text) {
    // Stored before any section is generated, because Generate takes the level from the member and
    // not from a parameter.
    level_ = level;
    text.clear();
    // About a kilobyte of markup per row at the device level; pages never written are never touched.
    text.reserve(16384 + db_->RowCount() * 1100);
    text += "<HTML>\r\n";
    GenStyle(text);
    text += "<BODY>\r\n<BR>";
    CompareInfo().GetHTML(text);
    // This is the order of the sections in the document, not a numeric one: the cabinets come
    // last.
    for (int category : {0, 4, 5, 1}) Generate(category, text);
    text += "</BODY>\r\n</HTML>\r\n";
}

bool THTMLOBJ::WriteReport(const fs::path& folder, const std::string& name, const std::string& text) {
    const fs::path file = folder / name;
    try {
        // The name comes from project texts: it must stay a plain name inside the reports folder.
        const fs::path inside = (folder / "x").lexically_normal().parent_path();
        // `inside` is the folder in normal form: adding "x" and taking the parent makes "/r" and
        // "/r/" equal. A slash would let the name replace or leave the folder, and a NUL would cut
        // the path short in system calls. The separate test for ".." is needed at the root, where
        // going up leads to the same folder.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
            file.lexically_normal().parent_path() != inside || file.filename() == "..")
            throw std::runtime_error("the name does not stay inside the reports folder");
        AtomicFile out(file);
        out.Write(text);
        // The closing line break goes into the file only, so the file is one break longer than the
        // text the caller holds.
        out.Write(kCrLf);
        out.Commit();
        return true;
    } catch (const std::exception& e) {
        // A refused name and a failed write both arrive here. The user and the log get the same
        // cause, and the caller sees only false.
        const std::string message = "Error opening " + file.string();
        ErrorHandler().HandleError(-1, message + " (" + e.what() + ")", "THTMLOBJ.GetHTML", false);
        ui::Prompt().MessageDlg(
            "The report could not be saved." + std::string(kCrLf) + message + ": " + e.what(),
            ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
}

void THTMLOBJ::GetHTML(std::uint8_t level, std::string& text) {
    Build(level, text);
    // The document is complete before the file is tried. The result is dropped because WriteReport
    // has already reported a failure and the preview needs only the text.
    WriteReport(Values().ReportsDir, ReportFileName(CompareInfo(), level), text);
}

namespace {

// The last document's storage, which holds the next one.
std::string& LastReport() {
    // One string for the whole process, made at first use. Nothing here locks it, so calls that
    // build or release a report must not overlap.
    static std::string report;
    return report;
}

}  // namespace

const std::string& GenHTML(const fs::path& outputDatabase, std::uint8_t level) {
    std::string& report = LastReport();
    // Made outside the try block: when the result file cannot be opened, the exception leaves with
    // the previous document still intact.
    THTMLOBJ html(outputDatabase);
    // The last document's storage holds the next one; the last document is valid until this call only.
    try {
        html.GetHTML(level, report);
    } catch (...) {
        report.clear();  // no half of a document stays behind a failed call
        throw;
    }
    return report;
}

// Swapping with an empty temporary frees the memory, which clear() would keep. Pointers and
// references handed out by either GenHTML are invalid afterwards.
void ReleaseHTML() { std::string().swap(LastReport()); }

}  // namespace qor::compare::report

// The C boundary of the library: standard exceptions are reported and become nullptr instead of
// passing into the caller. The pointer belongs to the stored report and must not be freed; it also
// ends with ReleaseHTML.
extern "C" const char* GenHTML(const char* outputDatabase, std::uint8_t level) {
    using namespace qor::compare;
    try {
        // A null argument is turned into an empty path first, since a path cannot be built from a
        // null pointer.
        return report::GenHTML(outputDatabase ? outputDatabase : "", level).c_str();
    } catch (const std::exception& e) {
        ErrorHandler().HandleError(-1, e.what(), "GenHTML", true);
        return nullptr;
    }
}
