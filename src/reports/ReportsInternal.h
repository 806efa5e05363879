// What several report and export sources of this folder share.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/fs/AtomicWrite.h"

namespace qor::reports {

inline constexpr const char* kWork = "TAV_WORK";

// The lookups of an object row `o`: its cabinet's label, its module's label and its device type.
inline constexpr auto kObjectCabinetLabel =
    "(SELECT c." + core::cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\" c WHERE c." +
    core::cabinetfield::kCabinetNumber + " = o." + core::objectfield::kCabinetNumber + ")";
inline constexpr auto kObjectModuleLabel =
    "(SELECT v." + core::dovfield::kDovLabel + " FROM \"DOV.DB\" v WHERE v." +
    core::dovfield::kCabinetNumber + " = o." + core::objectfield::kCabinetNumber + " AND v." +
    core::dovfield::kSlotPosition + " = o." + core::objectfield::kSlotPosition + " AND v." +
    core::dovfield::kFunctionFlag + " = o." + core::objectfield::kFunctionFlag + " LIMIT 1)";
inline constexpr auto kObjectDeviceType =
    "(SELECT t.\"Device Type\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" t WHERE t.\"Tav Index\" = o." +
    core::objectfield::kTavIndex + " LIMIT 1)";

// Writes an export's bytes into its file aside in pieces of 64 KiB, each through `writer` when one is
// given (the tests' hook for a failing disk), else straight into the file.
inline void WriteInChunks(fs::AtomicFile& file, std::string_view bytes,
                          const std::function<void(fs::AtomicFile&, std::string_view)>& writer) {
    constexpr std::size_t kChunk = 1 << 16;
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::string_view chunk = bytes.substr(at, kChunk);
        if (writer)
            writer(file, chunk);
        else
            file.Write(chunk);
    }
}

}  // namespace qor::reports
