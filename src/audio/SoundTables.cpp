// The tables of the audio messages.
#include "audio/SoundTables.h"

#include "core/Subsystems.h"

namespace qor::audio {

using db::Alpha;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Short;

db::TableDef ClipLibTableDef() {
    return MakeTable(std::string(kClipLibTable),
                     {Alpha("Library Name", 18), Long("Library Size(KB)"), db::Memo("Description")},
                     {"Library Name"});
}

db::TableDef SoundClipTableDef() {
    return MakeTable(std::string(kSoundClipTable),
                     {Alpha("Clip Name", 18), Alpha("Library Name", 18), db::Memo("Clip Script"),
                      Long("Size WAV"), MakeField("Sound WAV", FieldType::Blob), Logical("Resampled")},
                     {"Library Name", "Clip Name"});
}

db::TableDef AsmTableDef() {
    return MakeTable(std::string(kAsmTable),
                     {Short("Cabinet Number"), Short("Slot Position"), Short("Memory")},
                     {"Cabinet Number", "Slot Position"});
}

db::TableDef SoundMsgTableDef() {
    return MakeTable(std::string(kSoundMsgTable),
                     {Short("Cabinet Number"), Short("Slot Position"), Short("MSG Number"),
                      Logical("Convert WAV"), Long("Size WAV"), Long("Size ADPCM"), Short("Percent"),
                      Alpha("FileName", 40), MakeField("Sound ADPCM", FieldType::Blob), Logical("Resampled")},
                     {"Cabinet Number", "Slot Position", "MSG Number"});
}

void RegisterAudioTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Global, ClipLibTableDef());
    registry.Add(db::TableHome::Global, SoundClipTableDef());
}

void RegisterAudioProjectTables(db::TableRegistry& registry) {
    if (!registry.Find(kAsmTable)) registry.Add(db::TableHome::Skeleton, AsmTableDef());
    if (!registry.Find(kSoundMsgTable)) registry.Add(db::TableHome::Skeleton, SoundMsgTableDef());
}

void RegisterAudio(core::SubsystemRegistry& registry) { registry.AddTables(RegisterAudioTables); }

}  // namespace qor::audio
