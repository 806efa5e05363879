/*
 * Gathers helpers for installation directories, table files, version texts, window settings, text
 * and number conversion, and table filters. Deletions take their allowed and protected directories
 * from the session's TAV alias before they touch a file. Many file and settings routines catch
 * exceptions, log a warning and return a failure value, while the parsing routines and the picture
 * lookup let them reach the caller. No state is kept here between calls; what lasts lives in the
 * session, the tables and the files passed in.
 */
#include "core/CommonRoutines.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/BuildInfo.h"
#include "core/InstallationFiles.h"
#include "platform/db/Schema.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextRoutines.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

namespace qor::core {

namespace fsys = std::filesystem;

namespace {

// Looks at the entry itself and not at what a link points to, so a dangling link counts as present
// and can be removed. An error in the lookup counts as absent.
bool ExistsNoFollow(const fsys::path& p) {
    std::error_code ec;
    return fsys::exists(fsys::symlink_status(p, ec));
}

// The name must stand for one entry of a directory: a slash would lead to another directory, and a
// NUL would end the name early in the system call.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string Format02(int a, int b, int c) {
    // Three full-width ints with signs need at most 33 characters, so with two dots and the end
    // mark the buffer is large enough.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%02d", a, b, c);
    return buffer;
}

// The number of a version part: digits only, capped at 99; an empty part counts 0.
int VersionNumber(std::string_view part) {
    if (part.empty()) return 0;
    long long value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            throw std::invalid_argument("'" + std::string(part) + "' is not a valid integer value");
        // The cap keeps a long run of digits from overflowing, yet the loop goes on so that a
        // later wrong character still throws. "007" gives 7 and "123" gives 99.
        value = std::min<long long>(value * 10 + (c - '0'), 1000);
    }
    return static_cast<int>(std::min<long long>(value, 99));
}

// Dots may stand anywhere, even alone; the empty parts count as 0 when the text is normalized.
bool IsVersionText(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Looks for the embedded version text in a file, reading it in blocks.
std::optional<std::string> FindEmbeddedVersion(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string_view marker = kFileVersionMarker;
    constexpr std::size_t kMaxVersion = 40;
    constexpr std::size_t kBlock = 1 << 16;
    std::string window;
    std::string block(kBlock, '\0');
    while (true) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // The last read is usually short and sets the stream's fail state; its bytes are still
        // searched, and the read after it yields 0 and ends the loop.
        if (got == 0) break;
        window.append(block.data(), got);
        std::size_t from = 0;
        while (true) {
            const auto at = window.find(marker, from);
            if (at == std::string::npos) break;
            const auto start = at + marker.size();
            const auto end = window.find('\0', start);
            if (end == std::string::npos) {
                // Without a closing NUL the text may go on in the next block, but once 40 bytes
                // have followed the marker it can't be a version, and the search moves on to the
                // next marker.
                if (window.size() - start < kMaxVersion) break;  // wait for more of the file
                from = start;
                continue;
            }
            std::string_view text(window.data() + start, end - start);
            // The marker's bytes may also occur where no version follows; such a place is passed
            // over and the search continues behind it.
            if (text.size() <= kMaxVersion && IsVersionText(text)) return std::string(text);
            from = start;
        }
        // Keep enough of the tail for a marker and version that straddle two blocks.
        const std::size_t keep = marker.size() + kMaxVersion + 1;
        // The 1 is for the closing NUL. Trimming after each block also holds the window to one
        // block plus this tail, however large the file is.
        if (window.size() > keep) window.erase(0, window.size() - keep);
    }
    return std::nullopt;
}

// A prefix of at most `maxBytes` bytes that does not end inside a UTF-8 sequence.
std::string_view Utf8Prefix(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    // s[n] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut would
    // split a character, so it moves back to that character's lead byte: "aé" is three bytes, and
    // a limit of 2 gives "a".
    std::size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Counts days from 1970-01-01 in the Gregorian calendar. January and February belong to the
// previous year here, which puts the leap day at a year's end. For 1970-01-01, y becomes 1969, era
// is 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0. The month and day are
// not checked.
std::int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with years that start in March until the last lines. Day 0 gives
// era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and, after the step for
// January and February, the year 1970.
db::Date CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400) + (m <= 2);
    return db::Date{y, m, d};
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Installation directories and aliases

std::string GetAliasPath(std::string_view aliasName, db::Session& session) {
    auto dir = session.AliasPath(aliasName);
    // An unknown alias gives an empty text, which GetInstallSubdir in turn answers with an empty
    // path.
    if (!dir) return {};
    // Trailing slashes are dropped, but a lone "/" stays, since without it the root directory
    // would become an empty text.
    std::string text = dir->string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A result that is not empty ends with a slash, so a file name can be appended directly. An empty
// root stays empty, because adding the slash would make it the root of the file system. A kind
// without a case gives the root path itself.
std::string GetInstallSubdir(std::string_view root, int kind) {
    if (root.empty()) return {};
    std::string path(root);
    if (path.back() != '/') path += '/';
    switch (kind) {
        case kInstallWork:
            return path + std::string(paths::kWorkDir) + "/";
        case kInstallGlobal:
            return path + std::string(paths::kGlobalDir) + "/";
        case kInstallMls:
            return path + std::string(paths::kMlsDir) + "/";
        case kInstallTemp:
            return path + std::string(paths::kTempDir) + "/";
        case kInstallMarket:
            return path + std::string(paths::kMarketDir) + "/";
        default:
            return path;
    }
}

// The directory is what follows the first "=" in paramLine. With "PATH=/srv/global" the line "x
// :TAV_GLOBAL:A.DB" becomes "x /srv/global/A.DB". In each line just the first token is replaced,
// and it must begin within the first 255 bytes.
void ResolveGlobalAliasRefs(std::vector<std::string>& lines, std::string_view paramLine) {
    static constexpr std::string_view kToken = ":TAV_GLOBAL:";
    const auto eq = paramLine.find('=');
    std::string directory(eq == std::string_view::npos ? std::string_view{} : paramLine.substr(eq + 1));
    if (directory.size() > 1000) directory.resize(1000);
    directory += '/';
    for (auto& line : lines) {
        const auto at = line.find(kToken);
        if (at == std::string::npos || at >= 255) continue;
        line.replace(at, kToken.size(), directory);
    }
}

// ---------------------------------------------------------------------------------------------------
// Files

bool HasAttr(const fsys::path& fileName, std::uint16_t attr) {
    // Builds the attribute bits from what the file system offers: no write permission for the
    // owner means read-only, a leading dot means hidden. Links are followed, and a file that is
    // missing or can't be examined has no attributes.
    std::error_code ec;
    const auto status = fsys::status(fileName, ec);
    if (ec || !fsys::exists(status)) return false;
    std::uint16_t have = 0;
    if ((status.permissions() & fsys::perms::owner_write) == fsys::perms::none) have |= faReadOnly;
    const std::string name = fileName.filename().string();
    if (!name.empty() && name[0] == '.') have |= faHidden;
    if (fsys::is_directory(status)) have |= faDirectory;
    // All requested bits must be present, not just one of them; an attr of 0 is true for any
    // existing file.
    return (have & attr) == attr;
}

// Read-only is the one attribute that can be cleared here, by giving the owner write permission.
// The file must have every bit of attr, or nothing happens, and an error in the change is ignored.
void ClearFileAttr(const fsys::path& fileName, std::uint16_t attr) {
    if (!HasAttr(fileName, attr)) return;
    if (attr & faReadOnly) {
        std::error_code ec;
        fsys::permissions(fileName, fsys::perms::owner_write, fsys::perm_options::add, ec);
    }
}

bool CopyFileTo(const fsys::path& source, const fsys::path& dest, db::WriterSite site) {
    try {
        fsys::path target = fsys::absolute(dest);
        // A directory as the destination means a file of the source's name inside it. This must be
        // settled before the read-only mark is cleared, so that the mark is taken from the file
        // that gets replaced.
        if (HasAttr(target, faDirectory)) target /= source.filename();
        ClearFileAttr(target, faReadOnly);
        fs::CopyFile(source, target, fs::kFileMode, site.File());
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("CopyFileTo: ") + e.what());
        return false;
    }
}

fs::SafeRoots InstallationSafeRoots(db::Session& session) {
    fs::SafeRoots roots;
    auto root = session.AliasPath("TAV");
    // Without the alias the set comes back with nothing allowed and nothing protected.
    if (!root || root->empty()) return roots;
    const paths::InstallationLayout layout(*root);
    // The comparison's copy is converted in CONVERT as a project is in WORK, and leaves its scratch tables
    // to be deleted there.
    for (const auto& dir : {layout.global, layout.work, layout.temp, layout.project, layout.micro, layout.bin,
                            layout.help, layout.convert}) {
        roots.Allow(dir);
    }
    // The root is protected itself although working directories below it are allowed.
    roots.Protect(layout.root).Protect(layout.skeleton).Protect(layout.market).Protect(layout.mls);
    return roots;
}

bool DeleteTableFiles(const fsys::path& dir, std::string_view tableName, db::Session& session,
                      db::WriterSite site) {
    // An empty directory would make the path relative to the current directory, so it is refused
    // along with names that are not plain.
    if (dir.empty() || !IsPlainFileName(tableName)) return false;
    // A returned text is the reason why the write is refused; it is logged, and no file has been
    // touched by then.
    if (auto why = db::HoldRowWrite(tableName, db::RowWrite::WholeTable, site)) {
        log::Warning("DeleteTableFiles: " + *why);
        return false;
    }
    try {
        const auto roots = InstallationSafeRoots(session);
        // Refuses a directory outside the installation even when it holds none of the files.
        fs::CheckRemovable(dir / (std::string(tableName) + std::string(kTableFileExtensions[0])), roots);
        for (auto extension : kTableFileExtensions) {
            const std::string name = std::string(tableName) + std::string(extension);
            // On a case-sensitive disk a table file may exist in more than one spelling.
            for (int guard = 0; guard < 16; ++guard) {
                // Each round finds one spelling and removes it, so the next round finds another or
                // none. The 16 rounds bound the loop.
                const auto file = fs::ResolveNoCase(dir, name);
                if (!ExistsNoFollow(file)) break;
                // An idle handle of the session would outlive the file, and a table made anew under the
                // name may get its inode number and be taken for it. A file a running transaction holds
                // stays as it is.
                try {
                    session.ReleaseFile(file);
                } catch (const db::EDatabaseError&) {
                }
                // A file that was not removed would be found again in every further round, so the
                // loop leaves this extension and goes on with the next.
                if (!fs::RemoveFile(file, roots)) break;
            }
        }
        // Also reached when none of the files existed, so deleting a missing table counts as
        // success.
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("DeleteTableFiles: ") + e.what());
        return false;
    }
}

void DeleteCabinetBinaries(const fsys::path& dir, db::Session& session) {
    if (dir.empty()) return;
    const auto roots = InstallationSafeRoots(session);
    // A built version holds thousands of files: the folder is read once for the 64 names, not once for
    // each name that is not there in its own spelling.
    fs::NoCaseFolders folder;
    for (int cabinet = 1; cabinet <= 64; ++cabinet) {
        // Each cabinet file has its own try block, so one that can't be removed is logged and the
        // others are still handled.
        try {
            const auto file = folder.ResolvePath(dir, "CAB" + std::to_string(cabinet) + ".bin");
            if (ExistsNoFollow(file)) fs::RemoveFile(file, roots);
        } catch (const std::exception& e) {
            log::Warning(std::string("DeleteCabinetBinaries: ") + e.what());
        }
    }
    try {
        const auto reports = fs::ResolveNoCase(dir, "Reports");
        std::error_code ec;
        // The link itself is examined, so a "Reports" that is a symbolic link is no directory here
        // and the tree it points to is left alone.
        if (fsys::is_directory(fsys::symlink_status(reports, ec))) DeleteDirectoryTree(reports, roots);
    } catch (const std::exception& e) {
        log::Warning(std::string("DeleteCabinetBinaries: ") + e.what());
    }
}

// ---------------------------------------------------------------------------------------------------
// Version texts

std::string GetFileVersionText(const fsys::path& fileName) {
    try {
        // For the running program itself the built-in constant answers without reading the file.
        // When the comparison fails, for a missing file for example, the search below is tried and
        // ends in "Unknown".
        std::error_code ec;
        if (fsys::equivalent(fileName, "/proc/self/exe", ec) && !ec)
            return NormalizeVersionText(kFileVersion);
        if (auto version = FindEmbeddedVersion(fileName)) return NormalizeVersionText(*version);
    } catch (const std::exception& e) {
        log::Warning(std::string("GetFileVersionText: ") + e.what());
    }
    return "Unknown";
}

std::string NormalizeVersionText(std::string_view s) {
    return Format02(GetVersionPart(s, 1, '.'), GetVersionPart(s, 2, '.'), GetVersionPart(s, 3, '.'));
}

// Parts are counted from 1. In "1.2.3" the first two are returned at their separators; the third
// has none after it and is taken below the loop. An index of 0 or past the last part gives 0, and
// just the requested part is checked for digits.
int GetVersionPart(std::string_view s, int index, char separator) {
    int separators = 0;
    std::size_t partStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != separator) continue;
        ++separators;
        if (separators == index) return VersionNumber(s.substr(partStart, i - partStart));
        partStart = i + 1;
    }
    const auto last = s.substr(std::min(partStart, s.size()));
    if (!last.empty() && separators + 1 == index) return VersionNumber(last);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// Window placement store

fsys::path FormsIniPath() { return paths::ConfigFile("FORMS.INI"); }

// A failure is logged and gives the same empty text as a missing entry, so callers can't tell the
// two apart.
std::string ReadFormSetting(std::string_view section, std::string_view name, const fsys::path& iniFile) {
    try {
        return ini::IniFile(iniFile).ReadString(section, name, "");
    } catch (const std::exception& e) {
        log::Warning(std::string("ReadFormSetting: ") + e.what());
        return {};
    }
}

void WriteFormSetting(std::string_view section, std::string_view name, std::string_view value,
                      const fsys::path& iniFile) {
    try {
        // The directory has to exist before the file can be written into it. A failure in any of
        // these steps ends in the log, and the caller is not told.
        fs::EnsureDirectory(iniFile.parent_path());
        ini::IniFile file(iniFile);
        file.WriteString(section, name, value);
        file.UpdateFile();
    } catch (const std::exception& e) {
        log::Warning(std::string("WriteFormSetting: ") + e.what());
    }
}

// The result runs from 0 to 100, in integer arithmetic throughout. For (255, 128, 0) the
// percentages are 100, 50 and 0, and their sum 150 gives 50.
int CaptionBrightness(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    auto percent = [](int byte) { return (byte * 200 + 255) / 510; };  // byte * 100 / 255, rounded
    const int sum = percent(red) + percent(green) + percent(blue);
    return (sum * 2 + 3) / 6;  // sum / 3, rounded
}

std::optional<db::Bytes> ReadPictureGlyph(int pictureId, db::Session& session) {
    db::Table table("TAV_GLOBAL", "PICTURE.DB", session);
    table.SetReadOnly(true);
    table.Open();
    std::optional<db::Bytes> glyph;
    // An unknown id leaves the result without a value, unlike a record whose glyph is empty. The
    // bytes are taken before the table is closed, and database errors go on to the caller.
    if (table.FindKey({pictureId})) glyph = table.FieldByName("Glyph").AsBytes();
    table.Close();
    return glyph;
}

// ---------------------------------------------------------------------------------------------------
// Text routines

std::string ReplaceChar(std::string_view s, char oldChar, char newChar) {
    std::string result(s);
    helper::SearchAndReplaceChar(result, oldChar, newChar);
    return result;
}

std::string ReplaceChars(std::string_view s, std::string_view fromChars, std::string_view toChars) {
    std::string result(s);
    // Lists of different length have no complete pairing, so the text is returned unchanged.
    if (fromChars.size() != toChars.size()) return result;
    for (std::size_t i = 0; i < fromChars.size(); ++i) {
        // Each pair runs over the result of the pairs before it: from "ab" to "bc" turns "a" into
        // "b" and then into "c".
        std::replace(result.begin(), result.end(), fromChars[i], toChars[i]);
    }
    return result;
}

std::string ReplaceAllOccurrences(std::string_view oldText, std::string_view newText, std::string_view s) {
    std::string result(s);
    // An empty newText leaves the text as it is and does not delete oldText. A newText that
    // contains oldText would produce a new occurrence with every replacement.
    if (s.empty() || oldText.empty() || newText.empty() || newText.find(oldText) != std::string_view::npos) {
        return result;
    }
    // A replacement may complete another occurrence that begins before it, as searching again from the
    // start would find; nothing before that can have changed, so the search resumes just there. A pair of
    // texts whose replacements keep creating occurrences would never end, so the count is bounded.
    const std::size_t maxReplacements = 4096 + 16 * s.size();
    std::size_t from = 0;
    for (std::size_t count = 0; count < maxReplacements; ++count) {
        const auto at = result.find(oldText, from);
        if (at == std::string::npos) return result;
        result.replace(at, oldText.size(), newText);
        // With "ab" replaced by "b", "aabb" becomes "abb" through the match at 1; stepping back to
        // 0 finds the new "ab" there, and the result is "bb".
        from = at >= oldText.size() - 1 ? at - (oldText.size() - 1) : 0;
    }
    log::Warning("ReplaceAllOccurrences: stopped after too many replacements");
    return result;
}

// An empty replacement removes the character, in contrast to ReplaceAllOccurrences, which then
// changes nothing.
std::string ReplaceCharWithText(std::string_view source, char ch, std::string_view replacement) {
    // One pass gives what repeated searching gives, and ends even when the replacement holds `ch`.
    std::string result;
    result.reserve(source.size());
    for (char c : source) {
        if (c == ch) {
            result.append(replacement);
        } else {
            result += c;
        }
    }
    return result;
}

// One byte replaces one byte, so the length stays the same: "A#1 {x}" becomes "A@1_(x)". Different
// names can become equal, as "#1" and "%1" both give "@1".
std::string MakeSafeName(std::string_view s) {
    std::string result(s);
    for (auto& c : result) {
        switch (c) {
            case ' ':
                c = '_';
                break;
            case '#':
            case '%':
            case '*':
                c = '@';
                break;
            case '<':
            case '{':
                c = '(';
                break;
            case '>':
            case '}':
                c = ')';
                break;
            default:
                break;
        }
    }
    return result;
}

void SanitizeStringField(db::Field& field) {
    const std::string text = field.AsString();
    const std::string safe = MakeSafeName(text);
    // The field is written just when something was replaced. Ignoring case hides no change here,
    // because none of the replaced characters is a letter.
    if (!helper::EqualsNoCase(safe, text)) field.SetAsString(safe);
}

std::string EscapeAmpersands(std::string_view s) {
    std::string result;
    result.reserve(s.size());
    for (char c : s) {
        result += c;
        if (c == '&') result += '&';
    }
    return result;
}

std::string JoinInColumns(const std::vector<std::string>* list, int columns) {
    if (list == nullptr) return {};
    // Also keeps the remainder below from dividing by zero.
    if (columns < 1) columns = 1;
    std::string text;
    for (std::size_t i = 0; i < list->size(); ++i) {
        text += (*list)[i];
        // The last entry ends its line even when the row is not full: a, b and c in two columns
        // give "a\t\tb\r\nc\r\n".
        const bool lineEnd = (i + 1) % static_cast<std::size_t>(columns) == 0 || i + 1 == list->size();
        text += lineEnd ? "\r\n" : "\t\t";
    }
    return text;
}

std::string JoinTwoLineText(std::string_view text, bool isMarket12or13) {
    const std::string result = helper::TrimTrailer("\r\n", text);
    const auto at = result.find("\r\n");
    if (at == std::string::npos) return result;
    std::string line1 = result.substr(0, at);
    const std::string rest = result.substr(at + 2);
    // Padding makes the second line start at column 21, counted in bytes: "AB\r\nCD" becomes "AB",
    // 19 spaces and "CD". A first line of 21 bytes or more is joined without a gap. Just the first
    // CR LF goes; later ones stay in the text.
    if (!isMarket12or13 && !rest.empty() && line1.size() < 21) line1.append(21 - line1.size(), ' ');
    return line1 + rest;
}

std::string BoolToTrueFalse(bool flag) { return flag ? "TRUE" : "FALSE"; }

std::string BoolToCheckMark(bool flag) { return flag ? "X" : ""; }

bool IsCheckMark(std::string_view s) { return s == "X" || s == "x"; }

// -1 is the mark for "!", which FormatCoderText relies on. Lower-case letters and other characters
// give 0, the same as the digit 0.
int CoderCharToNumber(char ch) {
    if (ch == '!') return -1;
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
    return 0;
}

std::string FormatCoderText(std::string_view code) {
    std::string text;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const int value = CoderCharToNumber(code[i]);
        if (value == -1) {
            text += '!';
        } else {
            // The dash stands before each number but the first character's, and "!" gets none:
            // "1A!B" gives "1-10!-11".
            if (i > 0) text += '-';
            text += std::to_string(value);
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------------
// Number and date routines

std::string FormatMinutesSeconds(int seconds) {
    char buffer[48];
    // Minutes are padded with spaces to three places and seconds with zeros to two: 75 gives "
    // 1:15". More than 999 minutes make the text longer.
    std::snprintf(buffer, sizeof buffer, "%3d:%2.2d", seconds / 60, seconds % 60);
    return buffer;
}

std::string FormatThousands(std::int64_t n) {
    std::string digits = std::to_string(n);
    const std::size_t signLength = (!digits.empty() && digits[0] == '-') ? 1 : 0;
    // Going from the right keeps the remaining positions valid after each insertion: -1234567 gets
    // its commas at 5 and then at 2. The sign length is the stop mark, so -123456 gives "-123,456"
    // without a comma after the minus.
    for (auto i = static_cast<std::ptrdiff_t>(digits.size()) - 3; i > static_cast<std::ptrdiff_t>(signLength);
         i -= 3) {
        digits.insert(static_cast<std::size_t>(i), 1, ',');
    }
    return digits;
}

int SerialCheckDigit(std::string_view digits) {
    // Too short a text gives 0, which is also a possible check digit. Characters after the ninth
    // are ignored.
    if (digits.size() < 9) return 0;
    int odd = 0;
    int even = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const char c = digits[i];
        if (c < '0' || c > '9')
            throw std::invalid_argument("'" + std::string(1, c) + "' is not a valid integer value");
        (i % 2 == 0 ? odd : even) += c - '0';
    }
    const int sum = 3 * odd + even;
    // For "123456789" the odd places add up to 25 and the even ones to 20, so the sum is 95 and
    // the digit 5. The outer remainder turns 10 into 0 when the sum is a multiple of 10.
    return (10 - sum % 10) % 10;
}

std::int64_t DateTimeToUnixTime(const db::TimeStamp& dateTime) {
    const auto& d = dateTime.date;
    const auto& t = dateTime.time;
    // No time zone is applied, so the fields are counted as they stand. The day count is 64 bits
    // wide, which keeps dates after 2038 from overflowing.
    return DaysFromCivil(d.year, d.month, d.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

db::TimeStamp UnixTimeToDateTime(std::uint32_t seconds) {
    db::TimeStamp stamp;
    // The unsigned 32-bit range covers 1970 to early 2106. 90061 seconds are one day and 3661
    // seconds, which gives 1970-01-02 01:01:01.
    stamp.date = CivilFromDays(seconds / 86400);
    const std::uint32_t rest = seconds % 86400;
    stamp.time = db::Time{static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                          static_cast<int>(rest % 60), 0};
    return stamp;
}

// ---------------------------------------------------------------------------------------------------
// Table routines

void AddTableFilter(db::Table& table, std::string_view condition) {
    const std::string old = table.Filter();
    // The brackets keep an "or" inside the new condition from mixing with the terms before it.
    // Adding "a=1" and then "b=2" to an empty filter gives "(a=1) and (b=2)".
    const std::string term = "(" + std::string(condition) + ")";
    table.SetFilter(old.empty() ? term : old + " and " + term);
}

int ReadBlobText(std::string& s, db::RecordSource& dataSet, std::string_view fieldName) {
    s.clear();
    db::Field* field = dataSet.FindField(fieldName);
    // A missing field gives 0 and an empty text, just as an empty blob does.
    if (field == nullptr) return 0;
    const db::Bytes bytes = field->AsBytes();
    s.assign(bytes.begin(), bytes.end());
    return static_cast<int>(s.size());
}

bool WriteBlobText(std::string_view s, db::Table& table, std::string_view fieldName) {
    try {
        db::Field* field = table.FindField(fieldName);
        if (field == nullptr) return false;
        // The caller must have put the record into edit or insert state, and posting it afterwards
        // is left to the caller as well.
        if (table.State() != db::DataSetState::Edit && table.State() != db::DataSetState::Insert)
            return false;
        // A longer text is cut to 255 bytes or slightly less, at a character boundary, and the
        // result is still true.
        const auto text = Utf8Prefix(s, 255);
        field->Clear();
        field->SetAsBytes(db::Bytes(text.begin(), text.end()));
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("WriteBlobText: ") + e.what());
        return false;
    }
}

int FindFreeNumber(db::Table& table, std::string_view fieldName, int start, int max) {
    db::Field& field = table.FieldByName(fieldName);
    // The scan moves the table's cursor and does not restore it. It stops at the first gap, so the
    // rows must come in ascending order of the field.
    table.First();
    std::int64_t candidate;
    if (table.Eof()) {
        candidate = start == 0 ? 1 : start;
    } else {
        std::int64_t last = start;
        candidate = -1;
        for (; !table.Eof(); table.Next()) {
            const std::int64_t value = field.AsInteger();
            if (value < start) continue;
            // Repeated values are accepted as well as the next number. With start 1 the values 1,
            // 2, 2, 4 raise last to 2, and the 4 then reveals 3 as free.
            if (value == last || value == last + 1) {
                last = value;
                continue;
            }
            candidate = last + 1;
            break;
        }
        // No gap was found, so the number after the last one is taken. Beyond max the function
        // returns -1 and does not look further.
        if (candidate < 0) candidate = last + 1;
    }
    return candidate > max ? -1 : static_cast<int>(candidate);
}

std::string SetToFilterText(const std::bitset<256>& values, std::string_view fieldName, bool include) {
    const std::string field(fieldName);
    // Excluding is the negation of including, so the comparisons are reversed and AND and OR
    // change places. For {1, 2, 3, 7} on field F, including gives "(F >= 1 AND F <= 3) OR F = 7"
    // and excluding gives "(F < 1 OR F > 3) AND F <> 7".
    const std::string equal = field + (include ? " = " : " <> ");
    const std::string from = field + (include ? " >= " : " < ");
    const std::string to = field + (include ? " <= " : " > ");
    const std::string inner = include ? " AND " : " OR ";
    const std::string outer = include ? " OR " : " AND ";
    std::vector<std::string> terms;
    int value = 0;
    while (value < 256) {
        if (!values.test(static_cast<std::size_t>(value))) {
            ++value;
            continue;
        }
        int end = value;
        while (end + 1 < 256 && values.test(static_cast<std::size_t>(end + 1))) ++end;
        // Three or more neighbouring values become one range; a pair is written as two single
        // terms.
        if (end - value >= 2) {
            terms.push_back("(" + from + std::to_string(value) + inner + to + std::to_string(end) + ")");
        } else {
            for (int v = value; v <= end; ++v) terms.push_back(equal + std::to_string(v));
        }
        value = end + 1;
    }
    std::string filter;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) filter += outer;
        filter += terms[i];
    }
    // An empty set yields an empty text in both modes, that is, no condition at all.
    return filter;
}

}  // namespace qor::core
