// The companion libraries of the main program: their files in the installation's BIN directory and the
// entries the main program calls, as extern "C" functions. The main program loads each by its absolute
// path when its command runs; those with windows (the comparison, the allocation, the audio messages) it
// keeps loaded from then until it ends (core/LoadedLibrary.h), and each of their entries lets go of the
// project's tables before it returns (core/CompanionEntryEnd.h). The libraries are built against these
// declarations. The program brings every file of kCompanionFiles into BIN at start, and nothing is
// loaded or started from anywhere else.
#pragma once

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor::core {

// The comparison entry's one argument: a length-prefixed text, its first byte the number of characters
// that follow (at most 255), not terminated.
struct CompareRoot {
    unsigned char length = 0;
    char text[255] = {};
};
inline constexpr std::size_t kCompareRootMax = sizeof(CompareRoot::text);

// The argument for a directory; nullopt when the path is longer than the entry can carry (a cut path
// would name another directory).
inline std::optional<CompareRoot> MakeCompareRoot(std::string_view directory) {
    if (directory.size() > kCompareRootMax) return std::nullopt;
    CompareRoot root;
    root.length = static_cast<unsigned char>(directory.size());
    std::memcpy(root.text, directory.data(), directory.size());
    return root;
}
// The text of the argument, copied; empty for none.
inline std::string CompareRootText(const CompareRoot* root) {
    return root ? std::string(root->text, root->length) : std::string();
}

// Project comparison. `root`: the installation directory. True when the comparison ran; the library
// checks the project's compilation itself, shows its windows modally and returns when they close.
inline constexpr const char* kMekFile = "libmek.so";
inline constexpr const char* kCompareEntry = "Compare";
using CompareProc = bool (*)(const CompareRoot* root);

// Resource allocation. `appDirectory`: the installation directory; `caller`: the program's name
// ("Q-Tav"); `projectKind`: the installation's edition number. Shows its window modally.
inline constexpr const char* kUlokitFile = "libulokit.so";
inline constexpr const char* kStartUloEntry = "Start_Ulo";
using StartUloProc = void (*)(const char* appDirectory, const char* caller, int projectKind);

// The audio message library (entry ShowSoundForm) and the audio kit it and the communications use.
inline constexpr const char* kSonvicFile = "libsonvic.so";
inline constexpr const char* kAwhilFile = "libawhil.so";
// Daxserver, which the network road's route threads create their server objects from (entries
// DaxCreate and DaxRelease), and the serial-port server program it starts beside itself.
inline constexpr const char* kDaxFile = "libdax.so";
inline constexpr const char* kDaxCreateEntry = "DaxCreate";
inline constexpr const char* kDaxReleaseEntry = "DaxRelease";
inline constexpr const char* kPimServerFile = "pimserver";

inline constexpr const char* kCompanionDirectory = "BIN";

// Every file the program loads or starts from BIN.
inline constexpr const char* kCompanionFiles[] = {kMekFile,   kUlokitFile, kSonvicFile,
                                                  kAwhilFile, kDaxFile,    kPimServerFile};

// Why a companion of BIN could not be used, for the user: "The file <path> is not installed." when it
// is not there, else what the loader said.
inline std::string CompanionProblem(const std::filesystem::path& file, const std::string& loaderError) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return "The file " + file.string() + " is not installed.";
    return loaderError;
}

}  // namespace qor::core
