// The companion libraries of the main program: their files in the installation's BIN directory and the
// entries the main program calls, as extern "C" functions. The main program loads each by its absolute
// path when its command runs and unloads it afterwards; the libraries are built against these
// declarations.
#pragma once

namespace qor::core {

// Project comparison. `appDirectory`: the installation directory. True when the comparison ran; the
// library checks the project's compilation itself, shows its windows modally and returns when they
// close.
inline constexpr const char* kMekFile = "libmek.so";
inline constexpr const char* kCompareEntry = "Compare";
using CompareProc = bool (*)(const char* appDirectory);

// Resource allocation. `appDirectory`: the installation directory; `caller`: the program's name
// ("Q-Tav"); `projectKind`: the installation's edition number. Shows its window modally.
inline constexpr const char* kUlokitFile = "libulokit.so";
inline constexpr const char* kStartUloEntry = "Start_Ulo";
using StartUloProc = void (*)(const char* appDirectory, const char* caller, int projectKind);

inline constexpr const char* kCompanionDirectory = "BIN";

}  // namespace qor::core
