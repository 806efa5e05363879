// The tables of the audio messages.
#include "audio/SoundTables.h"

namespace qor::audio {

using db::Alpha;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;

// "Library Name" is as wide here, 18 characters, as the field of that name in SOUNDCLP.DB; change
// both widths together, or a long library name would no longer fit its clips' rows.
db::TableDef ClipLibTableDef() {
    return MakeTable(std::string(kClipLibTable),
                     {Alpha("Library Name", 18), Long("Library Size(KB)"), db::Memo("Description")},
                     {"Library Name"});
}

// Library and clip name stand together in the closing list, because a clip is identified by the
// pair.
db::TableDef SoundClipTableDef() {
    return MakeTable(std::string(kSoundClipTable),
                     {Alpha("Clip Name", 18), Alpha("Library Name", 18), db::Memo("Clip Script"),
                      Long("Size WAV"), MakeField("Sound WAV", FieldType::Blob), Logical("Resampled")},
                     {"Library Name", "Clip Name"});
}

void RegisterAudioTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Global, ClipLibTableDef());
    registry.Add(db::TableHome::Global, SoundClipTableDef());
}

}  // namespace qor::audio
