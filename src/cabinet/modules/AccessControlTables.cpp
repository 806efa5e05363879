// The keypad displays' library tables.
#include "cabinet/modules/AccessControlTables.h"

namespace qor::cabinet {

void RegisterAccessControlTables(db::TableRegistry& r) {
    using namespace db;
    // "Used": only those definitions are offered in the buzzer tone editor.
    r.Add(TableHome::Global,
          MakeTable("Plavex_TONE_INFO.DB",
                    {Short("Tone ID"), Alpha("Tone Name", 40), Short("Tone Type"), Logical("Used")},
                    {"Tone ID"}));
    r.Add(TableHome::Global,
          MakeTable("PlavexQueues.DB", {Short("Market Place ID"), Short("Queue"), Alpha("Bin Name", 40)},
                    {"Market Place ID", "Queue"}));
}

}  // namespace qor::cabinet
