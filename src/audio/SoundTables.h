// The tables of the audio messages: the clip libraries and clips of the installation (GLOBAL), and the
// layouts of the project's audio-unit tables as far as the recorder uses them. RegisterAudio adds the
// library tables to the program's table definitions.
#pragma once

#include <string_view>

#include "platform/db/TableDefs.h"

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::audio {

inline constexpr std::string_view kClipLibTable = "CLIPLIB.DB";
inline constexpr std::string_view kSoundClipTable = "SOUNDCLP.DB";
inline constexpr std::string_view kSoundMsgTable = "SOUNDMSG.DB";
inline constexpr std::string_view kAsmTable = "ASM.DB";
inline constexpr std::string_view kHebDovType = "Q-HEB";

db::TableDef ClipLibTableDef();
db::TableDef SoundClipTableDef();
// The project tables of the audio units. ASM.DB is the cabinet configuration's, this layout serves where
// it has not registered its own. SOUNDMSG.DB is defined here once: the cabinet configuration adds its
// rows, the recorder its WAVs, and the download's converter the ADPCM data and sizes.
db::TableDef AsmTableDef();
db::TableDef SoundMsgTableDef();

// CLIPLIB.DB and SOUNDCLP.DB in GLOBAL.
void RegisterAudioTables(db::TableRegistry& registry);
// ASM.DB and SOUNDMSG.DB as skeleton tables, each only when no layout of that name is registered yet.
void RegisterAudioProjectTables(db::TableRegistry& registry);

// The subsystem's table definitions (the library tables).
void RegisterAudio(core::SubsystemRegistry& registry);

}  // namespace qor::audio
