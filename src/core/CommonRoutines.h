// The common routines every part of the program shares: where the installation's directories are, the
// file routines for a project's table files and cabinet images, the version text of an executable, the
// non-visual half of the window placement store FORMS.INI, and small text, number, date and table
// routines. None of them keeps state between calls; each opens what it needs and closes it again, and a
// missing row or entry gives a default rather than an error.
//
// The row-maintenance routines of the same family live in RowMaintenance.h; the window routines that
// need Qt live in forms/FormPlacement.h.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableOwners.h"
#include "platform/db/Value.h"
#include "platform/fs/SafeRemove.h"

namespace qor::core {

// ---------------------------------------------------------------------------------------------------
// Installation directories and aliases

// The directory an alias points to, without a trailing separator; "" when the session has no such alias
// (names compare without regard to case). TAV_WORK is the project work directory, TAV the installation.
std::string GetAliasPath(std::string_view aliasName, db::Session& session = db::Session::Default());

// Kinds of GetInstallSubdir.
inline constexpr int kInstallRoot = 0;
inline constexpr int kInstallWork = 1;
inline constexpr int kInstallGlobal = 2;
inline constexpr int kInstallMls = 3;
inline constexpr int kInstallTemp = 4;
inline constexpr int kInstallMarket = 5;

// Root with a trailing "/" followed by the subdirectory of the kind, itself ending in "/" ("WORK/",
// "GLOBAL/TEXT/MLS/", ...); any other kind gives the root. An empty root gives "" for every kind.
std::string GetInstallSubdir(std::string_view root, int kind);

// For SQL texts written against the old engine's alias syntax: in every line holding ":TAV_GLOBAL:", its
// first occurrence becomes the directory after the first "=" of `paramLine` ("PATH=/x/GLOBAL") plus "/".
// Only a token that begins within a line's first 255 characters is replaced, and at most 1000 characters
// of the directory are taken. Queries of our table engine understand ":TAV_GLOBAL:NAME.DB" themselves;
// this serves code that hands the resolved text on.
void ResolveGlobalAliasRefs(std::vector<std::string>& lines, std::string_view paramLine);

// ---------------------------------------------------------------------------------------------------
// Files

// File attribute bits in the old platform's numbering. Here a file is read-only when its owner may not
// write it, hidden when its name begins with ".", a directory when it is one; the system and archive
// bits are never set.
inline constexpr std::uint16_t faReadOnly = 0x01;
inline constexpr std::uint16_t faHidden = 0x02;
inline constexpr std::uint16_t faSysFile = 0x04;
inline constexpr std::uint16_t faDirectory = 0x10;
inline constexpr std::uint16_t faArchive = 0x20;

// True when the file or directory exists and has every bit of `attr`.
bool HasAttr(const std::filesystem::path& fileName, std::uint16_t attr);
// When the file exists and has every bit of `attr`, removes those bits that can be removed (read-only).
void ClearFileAttr(const std::filesystem::path& fileName, std::uint16_t attr);

// Copies `source` to `dest` (taken against the current directory when relative), replacing an existing
// file even when it is read-only; onto an existing directory the copy keeps its name inside it. The
// target is written whole or not at all, for the caller (`site`): a shared table's file is copied onto only
// for its owner (TableOwners.h). Reports failure by its result only.
bool CopyFileTo(const std::filesystem::path& source, const std::filesystem::path& dest,
                db::WriterSite site = QOR_WRITER_SITE);

// What the deleting routines may touch: the inside of the installation's own directories (GLOBAL, WORK,
// TEMP, PROJECT, MICRO, BIN, Help, and CONVERT, where the comparison converts its copy) of the installation
// the alias TAV points to. The root and the directories of the layout are never removed. Without a TAV
// alias nothing may be deleted.
fs::SafeRoots InstallationSafeRoots(db::Session& session = db::Session::Default());

// The files that make up one table of the old engine, in the order they are deleted.
inline constexpr std::array<std::string_view, 13> kTableFileExtensions = {
    ".DB", ".PX", ".MB", ".XG0", ".YG0", ".XG1", ".YG1", ".XG2", ".YG2", ".FAM", ".TV", ".SCH", ".TXT"};

// Deletes every existing file `dir`/`tableName` + extension (names matched without regard to case).
// True when it ran through; false on the first error, or when the name is not a plain file name or the
// directory lies outside the installation (InstallationSafeRoots). What was deleted stays deleted. A
// shared table is dropped only for its owner and the writers allowed a whole-table write (`site`, the
// caller's file; platform/db/TableOwners.h): false, and nothing deleted, for any other.
bool DeleteTableFiles(const std::filesystem::path& dir, std::string_view tableName,
                      db::Session& session = db::Session::Default(), db::WriterSite site = QOR_WRITER_SITE);

// Deletes the cabinet images CAB1.bin .. CAB64.bin of `dir` and the directory `dir`/Reports with its
// content, inside the installation only. A file that cannot be deleted stays; nothing is reported.
void DeleteCabinetBinaries(const std::filesystem::path& dir, db::Session& session = db::Session::Default());

// ---------------------------------------------------------------------------------------------------
// Version texts

// The file version of a program file or library of ours, normalised ("03.83.00"): the build's version
// for the running program; for another file the version it carries (QOR_EMBED_FILE_VERSION, BuildInfo.h).
// "Unknown" when the file carries none or cannot be read.
std::string GetFileVersionText(const std::filesystem::path& fileName);

// The first three "."-separated numbers of `s` as "%02d.%02d.%02d" (GetVersionPart each).
std::string NormalizeVersionText(std::string_view s);

// The `index`-th (from 1) of the runs of characters between separators, as a number of at most 99; 0 when
// `s` has fewer parts or the part is empty. A part that is not a decimal number throws
// std::invalid_argument.
int GetVersionPart(std::string_view s, int index, char separator);

// ---------------------------------------------------------------------------------------------------
// Window placement store (the Qt side is forms/FormPlacement.h)

// FORMS.INI in the configuration directory: one section per form class.
std::filesystem::path FormsIniPath();

// The entry `name` of a form's section; "" when the file, the section or the entry is missing.
std::string ReadFormSetting(std::string_view section, std::string_view name,
                            const std::filesystem::path& iniFile = FormsIniPath());
// Writes the entry `name` := `value` into a form's section.
void WriteFormSetting(std::string_view section, std::string_view name, std::string_view value,
                      const std::filesystem::path& iniFile = FormsIniPath());

// The percentage brightness of a caption colour: each byte as a whole percentage (byte * 100 / 255
// rounded), the mean of the three rounded. A caption of brightness 50 or less counts as dark.
int CaptionBrightness(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
inline bool IsDarkCaption(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return CaptionBrightness(red, green, blue) <= 50;
}

// The "Glyph" picture of a row of PICTURE.DB (TAV_GLOBAL); nothing when there is no such row.
std::optional<db::Bytes> ReadPictureGlyph(int pictureId, db::Session& session = db::Session::Default());

// ---------------------------------------------------------------------------------------------------
// Text routines

std::string ReplaceChar(std::string_view s, char oldChar, char newChar);
// For i over both lists in order, every fromChars[i] of the text so far becomes toChars[i] (so a later
// pair also acts on what an earlier pair wrote); `s` unchanged when the lists differ in length.
std::string ReplaceChars(std::string_view s, std::string_view fromChars, std::string_view toChars);
// Every occurrence of `oldText` replaced by `newText`, searching again from the start after each
// replacement; `s` unchanged when any of the three is empty or `newText` contains `oldText`.
std::string ReplaceAllOccurrences(std::string_view oldText, std::string_view newText, std::string_view s);
// Every `ch` of `source` replaced by `replacement` (a "#" by a number, typically).
std::string ReplaceCharWithText(std::string_view source, char ch, std::string_view replacement);
// ' ' -> '_'; '#', '%', '*' -> '@'; '<', '{' -> '('; '>', '}' -> ')'.
std::string MakeSafeName(std::string_view s);
// Gives a text field its safe name when that differs from its text (the field must be editing).
void SanitizeStringField(db::Field& field);
// Every "&" doubled, for a caption that must show the character.
std::string EscapeAmpersands(std::string_view s);
// The items in order, each followed by two tabs, or by CR LF after every `columns`-th item and after the
// last; "" for no list.
std::string JoinInColumns(const std::vector<std::string>* list, int columns);
inline std::string JoinInColumns(const std::vector<std::string>& list, int columns) {
    return JoinInColumns(&list, columns);
}
// A two-line location text on one line: trailing line breaks removed; when it still holds CR LF, the
// first line (padded with blanks to 21 characters unless the project's market is 12 or 13 or the rest is
// empty) followed by the rest. `isMarket12or13` is the open project's TProjectData::IsMarket12or13.
std::string JoinTwoLineText(std::string_view text, bool isMarket12or13);
std::string BoolToTrueFalse(bool flag);
std::string BoolToCheckMark(bool flag);
bool IsCheckMark(std::string_view s);
// '!' -> -1; '0'-'9' -> 0-9; 'A'-'Z' -> 10-35; anything else -> 0.
int CoderCharToNumber(char ch);
// The values of a coder code's characters in order: "!" for a '!', otherwise the decimal number, with
// "-" before every number that is not the first element ("1A!" gives "1-10!").
std::string FormatCoderText(std::string_view code);

// ---------------------------------------------------------------------------------------------------
// Number and date routines

// "%3d:%2.2d" of minutes and seconds.
std::string FormatMinutesSeconds(int seconds);
// Decimal with "," between groups of three digits (1234567 gives "1,234,567").
std::string FormatThousands(std::int64_t n);
// The tenth digit of a device serial number from its first nine digits; 0 for a text shorter than nine
// characters. A non-digit among the nine throws std::invalid_argument.
int SerialCheckDigit(std::string_view digits);
// Whole seconds since 1970-01-01 00:00 (the fraction of a second is cut off).
std::int64_t DateTimeToUnixTime(const db::TimeStamp& dateTime);
db::TimeStamp UnixTimeToDateTime(std::uint32_t seconds);

// ---------------------------------------------------------------------------------------------------
// Table routines

// The table's filter becomes "(" + condition + ")", or the old filter + " and (" + condition + ")".
void AddTableFilter(db::Table& table, std::string_view condition);
// The bytes of a field of the current row as text, and their count; "" and 0 without such a field.
int ReadBlobText(std::string& s, db::RecordSource& dataSet, std::string_view fieldName);
// Writes `s` (at most 255 characters) into a field of the row being edited or inserted. False when the
// table has no such field, is not editing, or the write fails.
bool WriteBlobText(std::string_view s, db::Table& table, std::string_view fieldName);
// The first free number from `start` in a table whose current order sorts `fieldName` ascending (values
// below `start` are passed over; `start` itself counts as taken unless the table is empty, where start 0
// gives 1); -1 when it would exceed `max`.
int FindFreeNumber(db::Table& table, std::string_view fieldName, int start, int max);
// A filter text admitting (include) or excluding the set's values of `fieldName`: single values and pairs
// as "=" ("<>") terms, longer runs as range terms, joined by " OR " (" AND "). "" for an empty set.
std::string SetToFilterText(const std::bitset<256>& values, std::string_view fieldName, bool include);

}  // namespace qor::core
