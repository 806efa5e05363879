// The recorder as the main program and the Sonvic library reach it: the "Audio1" menu entry of the main
// window, which loads libsonvic.so from the installation's BIN folder and calls its entry, and the body
// of that entry.
#pragma once

#include <filesystem>
#include <string>

#include "core/CompanionLibraries.h"

class QWidget;

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::audio {

inline constexpr const char* kSonvicMenuEntry = "Audio1";
inline constexpr const char* kSonvicFile = core::kSonvicFile;
inline constexpr const char* kShowSoundFormEntry = "ShowSoundForm";

// The C entry of libsonvic.so: the owner window (may be null) and the caller's version key.
using ShowSoundFormProc = void (*)(QWidget* owner, const char* suffix);

// Loads BIN/libsonvic.so of the installation at `root` (an absolute path; a relative one is refused) by
// its absolute path, calls ShowSoundForm and unloads it. A missing library or entry is told through the
// prompt service; false then.
bool OpenSonvic(const std::filesystem::path& root, QWidget* owner, const std::string& suffix);

// The body of ShowSoundForm: creates the recorder window, runs Start and shows it modally through the
// installed prompt service. An exception is shown as the warning "An <class> occured in Sonvic.DLL".
void RunSoundForm(QWidget* owner, const std::string& suffix, const std::filesystem::path& tavIni,
                  const std::filesystem::path& libraryFile);

}  // namespace qor::audio
