// The buzzer definitions: conversions, stored and default steps, the grid rules and the test play.
#include <gtest/gtest.h>

#include "CabinetFixture.h"
#include "cabinet/modules/BuzzerTones.h"

namespace qor::cabinet::test {
namespace {

// Exercises tone steps from the tables to the sink. The fixture seeds library tones, market bin
// names and one skeleton step, and BuzzerTones merges them into definitions and grids of text.
// Grids hold frequency and duration, while the table holds a timer count, so saving and comparing
// go through the conversions. Playback takes a grid alone and needs no tables, so its tests use a
// recording sink instead of the fixture.
class BuzzerTonesTest : public CabinetFixture {
  protected:
    BuzzerTonesTest() {
        // Tones 8 and 12 pair with queues 1 and 5 below, and tone 14 is the one marked as not
        // used.
        for (const auto& [id, name, type] : std::vector<std::tuple<int, std::string, int>>{
                 {3, "Entry delay", 1}, {8, "Priority 1", 1}, {12, "Priority 5", 0}, {14, "Chime", 0}})
            Add("TAV_GLOBAL", "Plavex_TONE_INFO.DB",
                {{"Tone ID", db::Value(id)},
                 {"Tone Name", db::Value(name)},
                 {"Tone Type", db::Value(type)},
                 {"Used", db::Value(id != 14)}});
        for (const auto& [queue, bin] : std::vector<std::pair<int, std::string>>{{1, "Fire"}, {5, "Status"}})
            Add("TAV_GLOBAL", "PlavexQueues.DB",
                {{"Market Place ID", db::Value(1)},
                 {"Queue", db::Value(queue)},
                 {"Bin Name", db::Value(bin)}});
        // The base constructor has already copied the skeleton tables to the project, so this step
        // exists only in the skeleton.
        Add(Skeleton(), "KEL_PLX_TONES.DB",
            {{"tone", db::Value(3)},
             {"step", db::Value(1)},
             {"timer", db::Value(8292)},
             {"duration", db::Value(50)}});
    }
    std::string Skeleton() const { return installation_->Skeleton().string(); }
    BuzzerTones Tones(bool writable = true) { return BuzzerTones(1, writable, installation_->Skeleton()); }
    // Reads the table directly, so a name that BuzzerTones only shows can be told from one it has
    // stored.
    static std::string LibraryName(int id) {
        db::Query q("TAV_GLOBAL", "SELECT \"Tone Name\" FROM \"Plavex_TONE_INFO.DB\" WHERE \"Tone ID\" = ?1");
        q.SetParam(1, id);
        q.Open();
        q.First();
        return q.Fields(0).AsString();
    }
};

TEST(ToneConversion, BothWaysRoundToTheNearestCount) {
    // Both directions divide about 8291874 by the input: 8291874 / 1000 = 8291.874 rounds to 8292.
    // Zero gives zero instead of a division.
    const struct {
        long in, timer;
    } cases[] = {{1000, 8292}, {32767, 253}, {0, 0}, {1, 8291874}, {127, 65290}, {8292, 1000}, {253, 32774}};
    for (const auto& c : cases) EXPECT_EQ(FrequencyToTimer(c.in), c.timer) << c.in;
    EXPECT_EQ(TimerToFrequency(253), 32774);
    EXPECT_EQ(TimerToFrequency(0), 0);
}

TEST_F(BuzzerTonesTest, TheQueueTonesAreNamedAfterTheMarketsBinsAndStoredOnlyWhenWritable) {
    {
        // The read-only object has to come first, because constructing a writable one stores the
        // bin names.
        auto tones = Tones(false);
        EXPECT_EQ(tones.Definition(8)->name, "Priority 1 Bin (Fire)");
        EXPECT_EQ(tones.Definition(12)->name, "Priority 5 Bin (Status)");
        EXPECT_FALSE(tones.Definition(14)) << "not in use";
        EXPECT_EQ(LibraryName(8), "Priority 1");
    }
    auto tones = Tones();
    EXPECT_EQ(LibraryName(8), "Priority 1 Bin (Fire)");
    std::vector<std::string> names;
    for (const auto& d : tones.Definitions()) names.push_back(d.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Entry delay", "Priority 1 Bin (Fire)", "Priority 5 Bin (Status)"}));
    EXPECT_TRUE(tones.Definition(3)->repeats);
}

TEST_F(BuzzerTonesTest, StepsSaveReadBackAndCompare) {
    auto tones = Tones();
    ToneGrid grid = tones.Steps(8);
    EXPECT_TRUE(IsNoneGrid(grid));
    EXPECT_FALSE(tones.StepsChanged(8, grid));
    // The first added step replaces the placeholder row, so its index is 0 and not 1.
    EXPECT_EQ(AddToneStep(grid), 0u);
    EXPECT_EQ(grid, (ToneGrid{{"0", "10"}}));
    EXPECT_TRUE(tones.StepsChanged(8, grid));
    grid[0] = {"32767", "60000"};
    AddToneStep(grid);
    grid[1] = {"1000", "65535"};
    tones.SaveSteps(8, grid);
    // 32767 Hz becomes count 253, and 8291874 / 253 reads back as 32774.
    EXPECT_EQ(tones.Steps(8), (ToneGrid{{"32774", "60000"}, {"1000", "65535"}}));
    EXPECT_FALSE(tones.StepsChanged(8, grid)) << "32767 Hz is stored as the count that reads back 32774";
    grid[1].duration = "20";
    EXPECT_TRUE(tones.StepsChanged(8, grid));

    EXPECT_FALSE(DeleteToneStep(grid, 0));
    // The one remaining step is refused and the grid keeps it.
    EXPECT_EQ(DeleteToneStep(grid, 0).value_or(""), kLastStepWarning);
    EXPECT_EQ(grid.size(), 1u);

    // Saving the placeholder removes the tone's rows and stores none.
    tones.SaveSteps(8, {{kNoSteps, kNoSteps}});
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_PLX_TONES.DB\" WHERE \"tone\" = 8"), 0);
}

TEST_F(BuzzerTonesTest, DefaultStepsComeFromTheSkeletonCopyUntilSaved) {
    auto tones = Tones();
    tones.SaveSteps(3, {{"500", "20"}});
    EXPECT_EQ(tones.DefaultSteps(3), (ToneGrid{{"1000", "50"}}));
    EXPECT_TRUE(IsNoneGrid(tones.DefaultSteps(8)));
    EXPECT_EQ(tones.Steps(3), (ToneGrid{{"500", "20"}}));
}

TEST(TonePlay, StepsPlayInOrderSkipTheUnplayableAndRepeatUntilStopped) {
    core::RecordingToneSink sink;
    bool stop = false;
    const ToneGrid grid{{"1000", "50"}, {"500", "65535"}, {"0", "10"}, {"700", "0"}};
    PlayToneSteps(grid, false, sink, [&] { return stop; });
    // Durations reach the sink multiplied by ten, so 50 plays as 500. Frequency 0 still plays, as
    // a pause, while durations 65535 and 0 are skipped.
    EXPECT_EQ(sink.Tones(), (std::vector<std::pair<int, int>>{{1000, 500}, {0, 100}}));

    // A repeating definition plays until Stop is pressed while a tone sounds.
    sink.events.clear();
    int sounded = 0;
    sink.onTone = [&] {
        // Each pass sounds two tones, so the fifth is the first of the third pass, and its second
        // must not follow.
        if (++sounded == 5) stop = true;
    };
    PlayToneSteps(grid, true, sink, [&] { return stop; });
    EXPECT_EQ(sink.Tones().size(), 5u);

    sink.events.clear();
    // With stop false, a repeating grid with nothing playable has to end by itself, or these calls
    // would never return.
    stop = false;
    PlayToneSteps({{kNoSteps, kNoSteps}}, true, sink, [&] { return stop; });
    PlayToneSteps({{"900", "65535"}}, true, sink, [&] { return stop; });
    EXPECT_TRUE(sink.events.empty());
}

}  // namespace
}  // namespace qor::cabinet::test
