// The keypad displays' buzzer definitions and their steps.
#include "cabinet/modules/BuzzerTones.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cabinet/CabinetInternal.h"
#include "core/RowMaintenance.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"

namespace qor::cabinet {

namespace {

using db::Value;

using detail::kGlobal;
using detail::kWork;
// The single factor behind both conversions. Changing it changes the frequency shown for each
// count already stored.
constexpr double kTimerTick = 1.206e-7;

// Count and frequency are each the reciprocal of the other times the tick, so one function serves
// both directions. 1000 gives 1 / 0.0001206 = 8291.9, stored as 8292, and 8292 gives 1000 back.
// High values come back less exactly: 30000 gives 276, which reads back as 30043.
long Reciprocal(long x) {
    // Without this the division would give infinity, and converting that to long is undefined.
    if (x == 0) return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<long>(std::nearbyint(1.0 / (static_cast<double>(x) * kTimerTick)));
}

// The number a cell shows; 0 when it is no number.
long Number(const std::string& text) {
    long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be a number: "None", an empty cell, "12a" or a value too large for long
    // all give 0, while a leading minus is accepted.
    return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

}  // namespace

long FrequencyToTimer(long frequency) { return Reciprocal(frequency); }
long TimerToFrequency(long timer) { return Reciprocal(timer); }

// Only the first row's frequency decides. An empty grid is not a "None" grid, so callers that must
// exclude both test for both.
bool IsNoneGrid(const ToneGrid& grid) { return !grid.empty() && grid.front().frequency == kNoSteps; }

std::size_t AddToneStep(ToneGrid& grid) {
    const ToneRow fresh{"0", std::to_string(kMinToneDuration)};
    if (grid.empty() || IsNoneGrid(grid)) {
        // The placeholder row is replaced, not kept in front, because its "None" in the first row
        // would make IsNoneGrid hide the new step.
        grid.assign(1, fresh);
        return 0;
    }
    grid.push_back(fresh);
    return grid.size() - 1;
}

std::optional<std::string> DeleteToneStep(ToneGrid& grid, std::size_t row) {
    // The size test also covers the "None" placeholder and an empty grid, so neither can be
    // deleted from.
    if (grid.size() <= 1) return std::string(kLastStepWarning);
    if (row < grid.size()) grid.erase(grid.begin() + static_cast<std::ptrdiff_t>(row));
    return std::nullopt;
}

BuzzerTones::BuzzerTones(int marketId, bool libraryWritable, std::filesystem::path skeletonDir,
                         db::Session& session)
    : session_(session), skeletonDir_(std::move(skeletonDir)) {
    // Six entries let queue numbers 1 to 5 index directly, with entry 0 unused. A queue without a
    // row keeps an empty name and shows as "Priority 3 Bin ()".
    std::vector<std::string> bins(6);
    {
        db::Query q(kGlobal,
                    "SELECT \"Queue\", \"Bin Name\" FROM \"PlavexQueues.DB\" WHERE \"Market Place ID\" = ?1",
                    session_);
        q.SetParam(1, marketId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            // Queue numbers come from the table, so the range test guards the index into bins.
            const auto queue = q.Fields(0).AsInteger();
            if (queue >= 1 && queue <= 5) bins[static_cast<std::size_t>(queue)] = q.Fields(1).AsString();
        }
    }
    db::Query q(
        kGlobal,
        "SELECT \"Tone ID\", \"Tone Name\", \"Tone Type\" FROM \"Plavex_TONE_INFO.DB\" WHERE \"Used\" = 1 "
        "ORDER BY \"Tone ID\"",
        session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        ToneDefinition d{static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(),
                         !q.Fields(2).IsNull() && q.Fields(2).AsInteger() == 1};
        // Definition 8 belongs to queue 1 and 12 to queue 5: number 10 takes bins[3] and becomes
        // "Priority 3 Bin (...)".
        if (d.id >= 8 && d.id <= 12) {
            // The priority queues' tones carry the names of the market's queue bins.
            d.name = "Priority " + std::to_string(d.id - 7) + " Bin (" +
                     bins[static_cast<std::size_t>(d.id - 7)] + ")";
            d.name = helper::FitText(d.name, 40);
        }
        definitions_.push_back(std::move(d));
    }
    q.Close();
    if (libraryWritable) {
        // A library that cannot be written (a read-only installation) keeps its names; the list shows
        // the new ones all the same.
        try {
            db::Query u(kGlobal,
                        "UPDATE \"Plavex_TONE_INFO.DB\" SET \"Tone Name\" = ?2 WHERE \"Tone ID\" = ?1",
                        session_);
            // The try block surrounds the whole loop, so the first failed update ends it and the
            // remaining names are not attempted. The list in memory is already complete by then.
            for (const auto& d : definitions_)
                if (d.id >= 8 && d.id <= 12) {
                    db::BindValues(u, {d.id, Value(d.name)});
                    u.ExecSQL();
                }
        } catch (const db::EDatabaseError& e) {
            log::Warning(std::string("The buzzer definitions' names were not stored: ") + e.what());
        }
    }
    // Sorting waits until the priority names are built, as the query's order is by number. Being
    // stable, it leaves definitions of equal name in number order.
    std::stable_sort(definitions_.begin(), definitions_.end(),
                     [](const ToneDefinition& a, const ToneDefinition& b) { return a.name < b.name; });
}

std::optional<ToneDefinition> BuzzerTones::Definition(int id) const {
    for (const auto& d : definitions_)
        if (d.id == id) return d;
    return std::nullopt;
}

// Steps and DefaultSteps share this reader and differ only in the database they name, the project
// or the skeleton directory. A null timer or duration is read as 0.
ToneGrid BuzzerTones::ReadSteps(const std::string& database, int id) const {
    ToneGrid grid;
    db::Query q(
        database,
        "SELECT \"timer\", \"duration\" FROM \"KEL_PLX_TONES.DB\" WHERE \"tone\" = ?1 ORDER BY \"step\"",
        session_);
    q.SetParam(1, id);
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        grid.push_back({std::to_string(TimerToFrequency(q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger())),
                        std::to_string(q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger())});
    // The result is never empty: a definition without steps yields the one placeholder row that
    // IsNoneGrid recognises.
    if (grid.empty()) grid.push_back({kNoSteps, kNoSteps});
    return grid;
}

ToneGrid BuzzerTones::Steps(int id) const { return ReadSteps(kWork, id); }

ToneGrid BuzzerTones::DefaultSteps(int id) const { return ReadSteps(skeletonDir_.string(), id); }

bool BuzzerTones::StepsChanged(int id, const ToneGrid& grid) const {
    const ToneGrid stored = Steps(id);
    // With nothing stored, only a grid holding real steps counts as a change.
    if (IsNoneGrid(stored)) return !IsNoneGrid(grid) && !grid.empty();
    // Steps are stored at this point, so a "None" grid means they are to be removed.
    if (IsNoneGrid(grid)) return true;
    if (grid.size() != stored.size()) return true;
    // A typed 30000 is stored as count 276 and read back as 30043. Sending the typed value through
    // the same round trip keeps it from being reported as changed after each save.
    for (std::size_t i = 0; i < grid.size(); ++i) {
        // Compared as numbers: a frequency reads back as the one its timer count gives.
        if (TimerToFrequency(FrequencyToTimer(Number(grid[i].frequency))) != Number(stored[i].frequency) ||
            Number(grid[i].duration) != Number(stored[i].duration))
            return true;
    }
    return false;
}

void BuzzerTones::SaveSteps(int id, const ToneGrid& grid) {
    // Delete and inserts belong to one change, so the old steps are not given up before the new
    // ones are written.
    core::RowChange change(kWork, {"KEL_PLX_TONES.DB"}, false, session_);
    db::Query del(kWork, "DELETE FROM \"KEL_PLX_TONES.DB\" WHERE \"tone\" = ?1", session_);
    del.SetParam(1, id);
    del.ExecSQL();
    if (!IsNoneGrid(grid)) {
        db::Query ins(
            kWork,
            "INSERT INTO \"KEL_PLX_TONES.DB\" (\"tone\", \"step\", \"timer\", \"duration\") VALUES (?1, ?2, "
            "?3, ?4)",
            session_);
        int step = 0;
        for (const auto& row : grid) {
            // A row with a blank frequency is left out and does not use up a number, because step
            // advances only for written rows: the stored steps run 1, 2, 3 without gaps.
            if (row.frequency.empty()) continue;
            db::BindValues(ins,
                           {id, ++step, static_cast<std::int64_t>(FrequencyToTimer(Number(row.frequency))),
                            static_cast<std::int64_t>(Number(row.duration))});
            ins.ExecSQL();
        }
    }
    change.Commit();
}

// The stop request is asked for before each row and again before a repetition, so a step already
// handed to the sink is not cut short here. Skipped rows trigger neither callback.
void PlayToneSteps(const ToneGrid& grid, bool repeats, core::IToneSink& sink,
                   const std::function<bool()>& stopped, const std::function<void()>& between,
                   const std::function<void(std::size_t row)>& sounding) {
    if (grid.empty() || IsNoneGrid(grid)) return;
    do {
        bool played = false;
        for (std::size_t r = 0; r < grid.size(); ++r) {
            const auto& row = grid[r];
            if (stopped()) return;
            if (row.duration == "65535" || row.duration == "0" || row.duration == kNoSteps) continue;
            if (sounding) sounding(r);
            // The grid holds hundredths of a second and the sink gets thousandths: the shortest
            // duration, 10, is passed as 100.
            sink.Tone(static_cast<int>(Number(row.frequency)), static_cast<int>(Number(row.duration)) * 10);
            played = true;
            if (between) between();
        }
        // A definition whose every step is skipped would repeat without sounding anything.
        if (!played) return;
    } while (repeats && !stopped());
}

}  // namespace qor::cabinet
