// The three text forms of a version (module code and data versions, project versions, the program's own).
//
// A version is three groups of two characters:
//   form 1  "01.02.03"  the display form and the form of MVERSION.DB "Version" and of project versions;
//   form 2  "01_02_03"  the form of directory and archive names;
//   form 3  "010203"    the form of COMPAT.DB "MC Version" and "Version" and of firmware file headers:
//                       the six characters with nothing between them.
// Groups are normally decimal digits; hardware compatibility codes in COMPAT.DB ("FFF001") also use the
// letters A-F, so letters and digits are both accepted and kept as written (letter case included).
//
// Reading (VersionFormat's FromForm): blanks around the text are ignored. In forms 1 and 2 a group may
// have one character, which gets a leading "0" ("1.2.3" reads as "01.02.03"). A text in another of the
// three forms is read as well, as the shapes cannot be confused; library rows hold "000000" for "no
// version" in places that otherwise hold form 1. Any other text (a group of three characters, four
// groups, a character that is not a letter or digit, "Unknown") is not a version: the result is empty
// and VersionFormat returns false. Because only letters and digits pass, a form-2 result is always a
// safe single directory name.
#pragma once

#include <string>
#include <string_view>

namespace qor::helper {

// Rewrites `version` from form `fromForm` into form `toForm` (each 1, 2 or 3). On failure `result` is
// empty and the return is false.
bool VersionFormat(std::string_view version, int fromForm, int toForm, std::string& result);

// The same, giving the result; empty when `version` is not a version or a form is unknown.
std::string VersionFormat(std::string_view version, int fromForm, int toForm);

}  // namespace qor::helper
