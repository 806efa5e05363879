// The version and title of this build, as the program's file version used to carry them.
//
// Both are set once, in the top-level CMakeLists.txt, and generated into core/BuildVersion.h, so every
// part of one build reports one version.
#pragma once

#include <string_view>

#include "core/BuildVersion.h"

// The file version a binary carries where the old platform had a version resource: the marker text,
// the version and a zero byte, which GetFileVersionText finds in the file. Each deliverable (program or
// shared library) puts this once at namespace scope in one of its own source files.
#define QOR_FILE_VERSION_MARKER "@(#)QOR-FILEVERSION "
#define QOR_EMBED_FILE_VERSION() \
    [[gnu::used]] static const char qorEmbeddedFileVersion[] = QOR_FILE_VERSION_MARKER QOR_FILE_VERSION

namespace qor::core {

inline constexpr std::string_view kFileVersion = QOR_FILE_VERSION;
inline constexpr std::string_view kProductTitle = QOR_PRODUCT_TITLE;
inline constexpr std::string_view kFileVersionMarker = QOR_FILE_VERSION_MARKER;

}  // namespace qor::core
