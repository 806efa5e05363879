// Reading and writing the voice messages' conversion state.
#include "audio/SoundConversionRows.h"

#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"

namespace qor::audio {

namespace soundmsgfield = core::soundmsgfield;

// Lists the voice messages whose WAV is still to be converted and writes the results back to their
// rows. The key of a row read here, cabinet, slot and number, is what WriteSoundConversion uses to
// find the row again. Neither function starts or commits a transaction.
std::vector<PendingSoundMessage> ReadPendingSoundMessages(db::Session& session) {
    std::vector<PendingSoundMessage> rows;
    db::Query q("TAV_WORK",
                "SELECT " + soundmsgfield::kCabinetNumber + ", " + soundmsgfield::kSlotPosition + ", " +
                    soundmsgfield::kMsgNumber + ", " + soundmsgfield::kFileName + ", " +
                    soundmsgfield::kSizeWav +
                    " FROM "
                    "\"SOUNDMSG.DB\" WHERE COALESCE(" +
                    soundmsgfield::kConvertWav + ", 0) = 0 ORDER BY 1, 2, 3",
                session);
    q.OpenForEach([&] {
        rows.push_back({{static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                         static_cast<int>(q.Fields(2).AsInteger())},
                        q.Fields(3).AsString(),
                        q.Fields(4).AsInteger()});
    });
    return rows;
}

void WriteSoundConversion(const SoundMessageKey& key, const SoundConversionChange& change,
                          db::Session& session) {
    // Collects column and value pairs, so that columns without a given value stay out of the
    // UPDATE.
    std::vector<std::pair<std::string, db::Value>> values;
    if (change.convertWav) values.push_back({soundmsgfield::kConvertWav, *change.convertWav});
    if (change.sizeWav) values.push_back({soundmsgfield::kSizeWav, *change.sizeWav});
    if (change.adpcm) {
        // Empty data is stored as an empty database value with size 0, while an `adpcm` that is
        // not given leaves both columns as they are.
        values.push_back(
            {soundmsgfield::kSoundAdpcm, change.adpcm->empty() ? db::Value() : db::Value(*change.adpcm)});
        values.push_back({soundmsgfield::kSizeAdpcm, static_cast<std::int64_t>(change.adpcm->size())});
    }
    if (change.percent) values.push_back({soundmsgfield::kPercent, *change.percent});
    // An UPDATE with an empty SET list would not be valid SQL.
    if (values.empty()) return;
    std::string set;
    // ?1 to ?3 belong to the key, so values count from ?4: with convertWav and percent given, they
    // become ?4 and ?5. The binding loop below must use the same offset.
    for (std::size_t i = 0; i < values.size(); ++i)
        set += (i ? ", " : "") + db::QuoteIdent(values[i].first) + " = ?" + std::to_string(i + 4);
    db::Query q("TAV_WORK",
                "UPDATE \"SOUNDMSG.DB\" SET " + set + " WHERE " + soundmsgfield::kCabinetNumber +
                    " = ?1 AND " + soundmsgfield::kSlotPosition + " = ?2 AND " + soundmsgfield::kMsgNumber +
                    " = ?3",
                session);
    db::BindValues(q, {key.cabinet, key.slot, key.number});
    for (std::size_t i = 0; i < values.size(); ++i) q.SetParam(static_cast<int>(i) + 4, values[i].second);
    q.ExecSQL();
}

}  // namespace qor::audio
