// The tables of the audio messages: the clip libraries and clips of the installation (GLOBAL). The
// project's audio-unit tables (ASM.DB, SOUNDMSG.DB) are laid out once, by the core
// (core::RegisterCabinetTables), as the cabinet window, the compiler and the download read them too.
#pragma once

#include <string_view>

#include "core/ModuleTypes.h"
#include "platform/db/TableDefs.h"

namespace qor::audio {

inline constexpr std::string_view kClipLibTable = "CLIPLIB.DB";
inline constexpr std::string_view kSoundClipTable = "SOUNDCLP.DB";
inline constexpr std::string_view kSoundMsgTable = "SOUNDMSG.DB";
inline constexpr std::string_view kAsmTable = "ASM.DB";
inline constexpr std::string_view kHebDovType = core::moduletype::kAudioSource;

db::TableDef ClipLibTableDef();
db::TableDef SoundClipTableDef();
// CLIPLIB.DB and SOUNDCLP.DB in GLOBAL.
void RegisterAudioTables(db::TableRegistry& registry);

}  // namespace qor::audio
