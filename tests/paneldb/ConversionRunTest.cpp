// The conversion run: classification of the work items, the counted steps and gauges, dispatch to the
// builders, the mismatch question, failures, Cancel and the items that are not built.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "PanelDbFixture.h"
#include "core/ObjectKinds.h"
#include "core/PanelBuildOutput.h"
#include "core/Preferences.h"
#include "paneldb/run/ConversionRun.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/Errors.h"
#include "platform/fs/FsError.h"
#include "platform/log/Log.h"

namespace qor::paneldb::test {
namespace {

// Stands in for the conversion window. A test plants a click in `pending` or watches the display
// through `refreshed`, and afterwards reads the counters to see what the run asked of its window.
struct FakeView : IConversionView {
    std::function<void()> pending;    // an event waiting in the window's queue (a click)
    std::function<void()> refreshed;  // looks at what the window shows now
    int refreshes = 0;
    int closes = 0;
    void ProcessMessages() override {
        // The event is taken out and the slot cleared before it runs, so an event that polls the
        // queue again does not run twice, and one that plants a new event does not lose it. The
        // explicit nullptr is needed because a moved-from function may still hold something.
        if (auto f = std::move(pending)) {
            pending = nullptr;
            f();
        }
    }
    void Refresh() override {
        ++refreshes;
        if (refreshed) refreshed();
    }
    // Closing is only counted; the display stays readable for the checks after the run.
    void CloseWindow() override { ++closes; }
};

// Two cabinets with a module of nearly every kind, and fake builders that write one line such as
// "loop 1/3" into the journal when they are called. The tests compare that journal with the order
// of the work list.
class ConversionRunTest : public PanelDbFixture {
  protected:
    ConversionRunTest() {
        // Family code versions and their ranks (database levels).
        AddFamilyVersion("Q-BEMR", "77.00.00", 0);
        // An item's level comes from these ranks by way of its cabinet's code version. Cabinet 1
        // has "LPC Code Version" 77.01.00, so its Q-QUIL is at level 1. The analog controllers add
        // 100: version 79.04.00 has rank 4 and gives level 104.
        AddFamilyVersion("Q-BEMR", "77.01.00", 1);
        AddFamilyVersion("Q-BEMR", "77.03.00", 3);
        AddFamilyVersion("Q-VUNX", "78.00.00", 2);
        AddFamilyVersion("Q-TOLK", "79.04.00", 4);
        AddFamilyVersion("Q-TOLK", "79.05.00", 5);
        AddCabinet(1, "03.00.00", 4,
                   {{"LPC Code Version", "77.01.00"},
                    {"QUI1 Code Version", "77.03.00"},
                    {"VUNX Code Version", "78.00.00"},
                    {"ZAS Code Version", "79.04.00"},
                    {"TOL1 Code Version", "79.05.00"}});
        // The second cabinet has older loop code but a newer CPU version. The same module family
        // therefore gets another level here than in cabinet 1, and this cabinet alone counts as
        // one of the new layout.
        AddCabinet(2, "03.30.00", 4, {{"LPC Code Version", "77.00.00"}, {"QUI1 Code Version", "77.01.00"}});
        AddModule(1, 3, "Q-QUIL", "Loop A");
        AddModule(1, 4, "Q-FREL1", "Loop B");
        AddModule(1, 5, "Q-VUND", "Vun");
        AddModule(1, 6, "Q-TOLK", "Tolk");
        AddModule(1, 7, "Q-TOLK1", "Tolk1");
        AddModule(1, 8, "Q-KEL", "Doors");
        AddModule(1, 9, "Q-BEMR", "Loop C");
        AddModule(1, 10, "Q-KEL", "Gates");
        AddModule(1, 11, "Q-PARLON", "Dialer");
        AddModule(2, 3, "Q-FREL", "Loop D");
        AddModule(2, 4, "Q-QUIL1", "Loop E");
        // The two mappings differ, so a test notices if they are swapped or both read from one
        // field.
        AddWork(
            "LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 3}, {"Loop1 Mapping", true}, {"Loop2 Mapping", false}});
        // Access module 1/8 has two card readers and a keypad display; 1/10 has none.
        AddWork("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 8}, {"DOV_SEQ_NO", 41}});
        // Sequence number 42 has no device rows, which gives an access module whose reader and
        // keypad builds have nothing to report.
        AddWork("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 10}, {"DOV_SEQ_NO", 42}});
        // The expected totals count two readers and one keypad display among these four rows, so
        // one of the rows counts as neither.
        for (auto [index, type] : {std::pair{1, 4}, {2, 5}, {3, 6}, {4, 0}})
            AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 41}, {"DEV_INDEX_NO", index}, {"DEV_TYPE_CD", type}});
    }

    // MakeWorkList looks up module types, levels and labels in the tables, so the rows of a test
    // must be written before this call. The three numbers of an item are cabinet, slot and kind.
    static std::vector<TNewDOVToConvert> Items(
        std::initializer_list<core::SubsystemRegistry::ConversionWorkItem> list, int edition = 0) {
        return MakeWorkList(list, edition);
    }

    // Builders for every role that report the steps the run plans for them.
    void AddPlannedBuilders(TBuilderSet& set) {
        // The map and the set share the same builder object. A test can therefore change `during`,
        // `mismatch` or `steps` through the map after the set has been filled.
        auto add = [&](BuilderRole role, const char* name, int steps, ConversionStep code) {
            auto b = std::make_shared<FakeBuilder>(name, &journal, steps, code);
            builders[role] = b;
            set.Add(role, b);
        };
        // The controller builder has no steps of its own here, although the item gauge counts the
        // module as well.
        add(BuilderRole::AccessController, "kel", 0, ConversionStep::CardReaderFile);
        add(BuilderRole::CardReaders, "vyro", 0, ConversionStep::CardReaderFile);
        // Sequence number 41 reports two readers and any other number none, which agrees with the
        // device rows of the fixture. A different count would leave the item gauge short or past
        // its end.
        builders[BuilderRole::CardReaders]->during = [](TBuildCall& call) {
            for (int i = 0; i < (call.dovSeqNo == 41 ? 2 : 0); ++i)
                call.progress.Report(ConversionStep::CardReaderFile);
        };
        add(BuilderRole::KeypadDisplays, "plavex", 0, ConversionStep::KeypadDisplayFile);
        // The twelve steps of the keypad image belong to the run, not to a module, so they are
        // reported on the first build alone. With two access modules the gauge would otherwise get
        // 24 steps where 12 were counted.
        builders[BuilderRole::KeypadDisplays]->during = [](TBuildCall& call) {
            if (call.firstBuild)
                for (int i = 0; i < 12; ++i) call.progress.StepItemProgress();
            if (call.dovSeqNo == 41) call.progress.Report(ConversionStep::KeypadDisplayFile);
        };
        add(BuilderRole::Dialer, "dialer", 1, ConversionStep::DialerModule);
        // The four loop roles share the name "loop", so the journal shows which module was built
        // but not by which role.
        for (BuilderRole role : {BuilderRole::SingleLoopCorvel, BuilderRole::TwoLoopCorvel,
                                 BuilderRole::AnalogAddressable, BuilderRole::VunLoop}) {
            add(role, "loop", 0, ConversionStep::LoopTable);
            // The Vun loop has a fixed number of steps that does not follow its level. Module 1/5
            // is at level 2, for which PlannedLoopSteps gives 27, while the run plans 12 for it.
            builders[role]->during = [](TBuildCall& call) {
                const int steps =
                    call.item.Kind == kind::kVunLoop ? kVunLoopSteps : PlannedLoopSteps(call.item.Level);
                for (int i = 0; i < steps; ++i) call.progress.Report(ConversionStep::LoopTable);
            };
        }
        add(BuilderRole::CpuImages, "cpu", 0, ConversionStep::CpuSection);
        // One CPU item covers all cabinets. Each takes 17 sections and one image, each cabinet of
        // the new layout one step more, and the common data ten. For the fixture's two cabinets
        // this makes 2 * 18 + 1 + 10 = 47.
        builders[BuilderRole::CpuImages]->during = [](TBuildCall& call) {
            for (int n = 0; n < call.item.CabinetCount; ++n) {
                for (int i = 0; i < 17; ++i) call.progress.Report(ConversionStep::CpuSection);
                call.progress.Report(ConversionStep::CpuImage);
            }
            for (int i = 0; i < call.item.NewLayoutCabinets; ++i) call.progress.StepCpuProgress();
            if (call.item.NeedsUIConfig)
                for (int i = 0; i < 10; ++i) call.progress.StepCpuProgress();
        };
    }

    // Also usable for a run without some kinds of item: a gauge with nothing to do passes when
    // both its numbers are equal.
    static void ExpectAllGaugesFull(const TConversionDisplay& d) {
        for (Gauge g : {Gauge::Items, Gauge::LoopControllers, Gauge::Dialers, Gauge::Cpu, Gauge::Overall}) {
            SCOPED_TRACE(static_cast<int>(g));
            EXPECT_EQ(d.Of(g).position, d.Of(g).max);
        }
    }

    // The builders hold the address of this journal, so it is declared before them and outlives
    // them on destruction.
    std::vector<std::string> journal;
    std::map<BuilderRole, std::shared_ptr<FakeBuilder>> builders;
    FakeView view;
};

// The kind given with a work item is coarse: 4 covers several loop controllers. Building the work
// list replaces it with a finer kind, chosen by module type, level and edition, and that finer
// kind decides which builder is called.
TEST_F(ConversionRunTest, ItemsAreClassifiedByModuleTypeAndEdition) {
    struct Expect {
        int cabinet, slot, kind;
        std::uint8_t kindAfter;
        std::int32_t level;
        std::string type;
    };
    // Modules 1/4 and 2/4 both take their level from "QUI1 Code Version". In cabinet 1 that is
    // 77.03.00, level 3, which selects the newer kind; in cabinet 2 it is 77.01.00, level 1, which
    // stays with the plain two-loop kind.
    const std::vector<Expect> edition0 = {
        {1, 3, 4, kind::kTwoLoopCorvel, 1, "Q-QUIL"},        // first generation at level 1
        {1, 4, 4, kind::kNewerTwoLoopCorvel, 3, "Q-FREL1"},  // fourth generation at level 3
        {1, 5, 4, kind::kVunLoop, 2, "Q-VUND"},
        {1, 6, 4, kind::kAnalogAddressable, 104, "Q-TOLK"},
        {1, 7, 4, kind::kAnalogAddressable1, 105, "Q-TOLK1"},
        {1, 8, 0, kind::kAccessModule, kNoLevel, "Q-KEL"},
        {1, 9, 2, 2, kNoLevel, "Q-BEMR"},                 // not this edition's name: as given
        {2, 3, 4, kind::kSingleLoopCorvel, 0, "Q-FREL"},  // level 0
        {2, 4, 4, kind::kTwoLoopCorvel, 1, "Q-QUIL1"},    // third generation below level 3
        {1, 1, 5, kind::kCpuImages, kNoLevel, "Q-CPU"},
    };
    // Every item gets a work list of its own, so its classification cannot depend on its
    // neighbours.
    for (const Expect& e : edition0) {
        SCOPED_TRACE(e.type);
        const auto item = Items({{e.cabinet, e.slot, e.kind}}).front();
        EXPECT_EQ(item.Kind, e.kindAfter);
        EXPECT_EQ(item.Level, e.level);
        EXPECT_EQ(item.DovType, e.type);
        EXPECT_EQ(item.CabinetLabel, "Cab" + std::to_string(e.cabinet));
    }
    // These fields come from the module and LPC.DB rows rather than from the classification, so
    // one module that has both rows is enough.
    const auto first = Items({{1, 3, 4}}).front();
    EXPECT_EQ(first.ModuleLabel, "Loop A");
    EXPECT_TRUE(first.Loop1Mapping);
    EXPECT_FALSE(first.Loop2Mapping);
    // Edition 2 calls the first generation Q-BEMR.
    const auto bemr = Items({{1, 9, 2}, {1, 3, 4}}, 2);
    // The edition turns the outcome around. Module 1/9, left as given in edition 0, now becomes a
    // two-loop controller at level 1, and the Q-QUIL in 1/3 has no level any more.
    EXPECT_EQ(bemr[0].Kind, kind::kTwoLoopCorvel);
    EXPECT_EQ(bemr[0].Level, 1);
    EXPECT_EQ(bemr[1].Level, kNoLevel);

    // The plain levels run up to 5 and the analog ones from 100 to 105. The next number after each
    // range, 6 and 106, plans no steps at all. The analog levels do not rise evenly: 100 to 102
    // take 7 steps, 103 takes 13.
    for (auto [level, steps] : {std::pair{0, 13},
                                {1, 15},
                                {2, 27},
                                {4, 27},
                                {5, 27},
                                {100, 7},
                                {103, 13},
                                {105, 13},
                                {101, 7},
                                {102, 7},
                                {106, 0},
                                {6, 0}})
        EXPECT_EQ(PlannedLoopSteps(level), steps) << level;
    // The markets with interlocks have one more table from level 2 on.
    for (auto [level, steps] : {std::pair{1, 15}, {2, 28}, {5, 28}, {104, 13}})
        EXPECT_EQ(PlannedLoopSteps(level, true), steps) << level;
}

TEST_F(ConversionRunTest, TheWorkIsCountedIntoGaugesAndGrid) {
    // The set stays empty: counting the work needs no builders, because it follows from the items
    // and the tables alone.
    TBuilderSet set;
    TConversionRun run(Items({{1, 8, 0},
                              {1, 10, 0},
                              {1, 11, 1},
                              {1, 3, 4},
                              {1, 4, 4},
                              {1, 5, 4},
                              {1, 6, 4},
                              {1, 7, 4},
                              {1, 9, 2},
                              {2, 3, 4},
                              {2, 4, 4},
                              {1, 1, 5}}),
                       set);
    // Preparing and showing without Execute leaves the totals as they are before the first
    // builder, so the grid's converted column is still zero throughout.
    run.PrepareConversion();
    run.Show();
    const auto& d = run.Display();
    EXPECT_EQ(d.Of(Gauge::Items).max, 2 + 1 + 2 + 12);  // readers, keypad, modules, the keypad image
    // The terms follow the order of the work list: 1/3 at level 1 takes 15, 1/4 at level 3 takes
    // 27, the Vun loop 12, the two analog controllers 13 each, 1/9 without a level 7, then 2/3 at
    // level 0 takes 13 and 2/4 at level 1 takes 15.
    EXPECT_EQ(d.Of(Gauge::LoopControllers).max, 15 + 27 + 12 + 13 + 13 + 7 + 13 + 15);
    EXPECT_EQ(d.Of(Gauge::Dialers).max, 1);
    // Two cabinets, the second on 03.30.00 (above 0x80FF): one more step and the common data's ten.
    EXPECT_EQ(d.Of(Gauge::Cpu).max, 2 * 18 + 1 + 10);
    // The overall gauge is the plain sum of the four others, 180 steps here. A step counted in one
    // gauge but not in this one would keep one of them from filling.
    EXPECT_EQ(d.Of(Gauge::Overall).max, 17 + 115 + 1 + 47);
    // The counting writes back into the items, and the CPU builder reads both fields to know what
    // extra work it has. Cabinet 1, on 03.00.00, is not part of the new-layout count.
    EXPECT_TRUE(run.Items().back().NeedsUIConfig);
    EXPECT_EQ(run.Items().back().NewLayoutCabinets, 1);
    // The rows count units, not work items: the single CPU item stands for two cabinets, and the
    // readers and the keypad display have rows though the work list does not name them.
    const std::vector<std::vector<std::string>> grid = {{"Item Type", "Total", "Converted"},
                                                        {"Q-CPU", "2", "0"},
                                                        {"Loop Controller(s)", "8", "0"},
                                                        {"Q-PARLON(P)", "1", "0"},
                                                        {"Q-KEL", "2", "0"},
                                                        {"Vyro", "2", "0"},
                                                        {"Plavex", "1", "0"}};
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(d.GridText(r, c), grid[r][c]) << r << "," << c;
    EXPECT_EQ(d.totalItems, 17);

    // A run of only the CPU images shows only their gauge and the overall one.
    TConversionRun cpuOnly(Items({{1, 1, 5}}), set);
    // Gauges are hidden by what the run has to do, so the panels can be checked once the counting
    // is done.
    cpuOnly.PrepareConversion();
    cpuOnly.Show();
    for (Gauge g : {Gauge::Items, Gauge::LoopControllers, Gauge::Dialers})
        EXPECT_FALSE(cpuOnly.Display().PanelVisible(g));
    EXPECT_TRUE(cpuOnly.Display().PanelVisible(Gauge::Cpu));
    EXPECT_TRUE(cpuOnly.Display().PanelVisible(Gauge::Overall));
}

// The fake builders report exactly the planned steps, so a gauge that misses its end here points
// to the run's own counting. The list leaves out some controllers to keep the journal short.
TEST_F(ConversionRunTest, ACompleteRunFillsEveryGaugeAndSaysSo) {
    TBuilderSet set;
    AddPlannedBuilders(set);
    TConversionRun run(
        Items({{1, 8, 0}, {1, 10, 0}, {1, 11, 1}, {1, 3, 4}, {1, 5, 4}, {1, 6, 4}, {2, 3, 4}, {1, 1, 5}}),
        set);
    run.SetView(&view);
    // Execute does the counting itself; the test calls neither PrepareConversion nor Show
    // beforehand.
    run.Execute();
    const auto& d = run.Display();
    ExpectAllGaugesFull(d);
    // A full gauge and a finished one are checked apart: the first is the position reached, the
    // second a mark the run sets.
    for (Gauge g : {Gauge::Items, Gauge::LoopControllers, Gauge::Dialers, Gauge::Cpu})
        EXPECT_TRUE(d.Of(g).finished) << static_cast<int>(g);
    // The access line ("Progress for Q-KEL / Vyro(XM) / Plavexs:") ends at its total, as its gauge.
    EXPECT_EQ(d.itemConverted, d.totalItems);
    EXPECT_EQ(d.itemConverted, d.Of(Gauge::Items).max);
    EXPECT_EQ(d.status, kConversionComplete);
    EXPECT_EQ(d.statusColour, StatusColour::Blue);
    EXPECT_TRUE(d.done);
    EXPECT_FALSE(d.flashing);
    EXPECT_TRUE(d.notBuilt.empty());
    // Column 2 is the converted count. Row 1 says 2 for the two cabinets of the one CPU item, and
    // row 2 says 4 for the controllers 1/3, 1/5, 1/6 and 2/3.
    EXPECT_EQ(d.GridText(1, 2), "2");
    EXPECT_EQ(d.GridText(2, 2), "4");
    EXPECT_EQ(d.GridText(3, 2), "1");
    EXPECT_EQ(d.GridText(4, 2), "2");
    EXPECT_EQ(d.GridText(5, 2), "2");
    EXPECT_EQ(d.GridText(6, 2), "1");
    // The module without card readers still takes part in the readers' build; the keypad image is
    // built once, for the first module.
    EXPECT_EQ(journal, (std::vector<std::string>{"kel 1/8", "vyro 1/8", "plavex 1/8", "kel 1/10", "vyro 1/10",
                                                 "plavex 1/10", "dialer 1/11", "loop 1/3", "loop 1/5",
                                                 "loop 1/6", "loop 2/3", "cpu 1/1"}));
    // After a complete run the window stays open, so the user can read the result.
    EXPECT_EQ(view.closes, 0);
}

TEST_F(ConversionRunTest, TheMismatchQuestionSkipsConvertsOrStopsAsking) {
    struct Case {
        const char* what;
        bool ignorePreference;
        std::vector<ui::ModalResult> answers;
        std::vector<std::string> built;
    };
    // With "No, then Yes" the first controller is skipped and the second asked about anew. "All"
    // builds the first and silences the question for the second. With the preference set no
    // question comes, so no answer is prepared.
    const std::vector<Case> cases = {
        {"No, then Yes", false, {ui::ModalResult::No, ui::ModalResult::Yes}, {"loop 2/4"}},
        {"All", false, {ui::ModalResult::All}, {"loop 2/3", "loop 2/4"}},
        {"preference", true, {}, {"loop 2/3", "loop 2/4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        builders.clear();
        // The preference outlives one pass of the loop, so it is written for every case, also when
        // it is false.
        core::TPreference().SetBoolPreference(kIgnoreMismatchPreference, c.ignorePreference);
        TBuilderSet set;
        AddPlannedBuilders(set);
        // Set after AddPlannedBuilders, which makes new builders for each case. Both controllers
        // must report a mismatch, or an answer for the second would never be asked for.
        builders[BuilderRole::SingleLoopCorvel]->mismatch = true;
        builders[BuilderRole::TwoLoopCorvel]->mismatch = true;
        // The expectations are queued in the order of the questions; the text stops before the
        // slot number, so the same one serves both controllers.
        for (ui::ModalResult answer : c.answers)
            prompt_.ExpectMessageContaining("for the Corvel Loop Controller in Cabinet 2 Slot ", answer)
                .Kind(ui::MsgKind::Warning)
                .Buttons(ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::All);
        TConversionRun run(Items({{2, 3, 4}, {2, 4, 4}}), set);
        run.Execute();
        // An answer still waiting here means that a question was not asked.
        prompt_.VerifyDone();
        EXPECT_EQ(journal, c.built);
        const auto& d = run.Display();
        ExpectAllGaugesFull(d);
        // A skipped controller takes its steps out of the gauge's maximum instead of leaving the
        // gauge short. Skipping 2/3 at level 0 removes 13 steps, so 15 remain and the gauge can
        // still fill.
        EXPECT_EQ(d.Of(Gauge::LoopControllers).max, c.built.size() == 2 ? 13 + 15 : 15);
        // Holds for the preference case too: the display notes the mismatch even when nobody was
        // asked.
        EXPECT_TRUE(d.mismatchShown);
        EXPECT_EQ(d.status, kConversionComplete);
    }
    // The messages of all cases pile up in the prompt, so the first one belongs to the controller
    // in slot 3 of the first case.
    EXPECT_EQ(
        prompt_.Messages().front(),
        "Some expected data does not have matching actual data for the Corvel Loop Controller in Cabinet 2 "
        "Slot 3.\r\rDo you want to continue conversion?  Select ALL to ignore similar messages!");
}

TEST_F(ConversionRunTest, ItemsWithoutABuilderAreListedAndNeverCountedAsConverted) {
    // Two different gaps are tested together: roles with no builder in the set, and a builder that
    // is there but says it is incomplete.
    TBuilderSet set;
    auto dialer = std::make_shared<FakeBuilder>("dialer", &journal, 1, ConversionStep::DialerModule);
    set.Add(BuilderRole::Dialer, dialer);
    auto cpu = std::make_shared<FakeBuilder>("cpu", &journal, 0, ConversionStep::CpuImage);
    // The text is passed on as the reason in the list of items not built. Such a builder is not
    // called, which is why the journal has no CPU line.
    cpu->incomplete = "the Q-CPU builder is not complete";
    set.Add(BuilderRole::CpuImages, cpu);
    TConversionRun run(Items({{1, 8, 0}, {1, 11, 1}, {2, 3, 4}, {1, 1, 5}}), set);
    run.SetView(&view);
    run.Execute();
    const auto& d = run.Display();
    EXPECT_EQ(journal, std::vector<std::string>{"dialer 1/11"});
    // The access module names its three absent builders in a single entry. The CPU entry has
    // neither cabinet nor slot, since that item stands for the images of all cabinets.
    EXPECT_EQ(
        d.notBuilt,
        (std::vector<std::string>{
            "Q-KEL in Cabinet 01 Slot 08: the builder of Q-KEL is not part of this program yet; the builder "
            "of Vyro(XM)s is not part of this program yet; the builder of Plavexs is not part of this "
            "program yet",
            "Q-QUIL(1)/Q-FREL(1) in Cabinet 02 Slot 03: the builder of Corvel single-loop controller is not "
            "part of this program yet",
            "Q-CPUs: the Q-CPU builder is not complete"}));
    EXPECT_EQ(d.GridText(4, 2), "0");  // Q-KEL
    EXPECT_EQ(d.GridText(3, 2), "1");  // Q-PARLON(P)
    EXPECT_EQ(d.GridText(2, 2), "0");  // loop controllers
    // Not finished, so that the window does not present work as converted that no builder did; the
    // overall gauge stays short for the same reason.
    EXPECT_FALSE(d.Of(Gauge::Items).finished);
    EXPECT_FALSE(d.Of(Gauge::LoopControllers).finished);
    EXPECT_LT(d.Of(Gauge::Overall).position, d.Of(Gauge::Overall).max);
    EXPECT_EQ(d.status, kConversionIncomplete);
    EXPECT_EQ(d.statusColour, StatusColour::Red);
    // The run went through its whole list, so it is done, although the status says incomplete. A
    // failed dialer, in contrast, leaves `done` false.
    EXPECT_TRUE(d.done);
}

TEST_F(ConversionRunTest, AFailureStopsTheRunAndLeavesTheImagesOfTheLastBuild) {
    // The two names differ in case, so the check covers both spellings of an image file.
    PutFile("Cab1.bin", "an image of an earlier run");
    PutFile("CAB2.BIN", "another");
    TBuilderSet set;
    AddPlannedBuilders(set);
    // The planned step is taken away, so the fake has no progress to report beside its exception.
    builders[BuilderRole::Dialer]->steps = 0;
    builders[BuilderRole::Dialer]->during = [](TBuildCall&) {
        throw std::runtime_error("Missing file MC_RECVR.TRN");
    };
    prompt_.ExpectMessage("Missing file MC_RECVR.TRN\r\n\r\nDB Conversion will be stopped")
        .Kind(ui::MsgKind::Error);
    // The CPU images and a controller stand behind the dialer to show that nothing after the
    // failing item is built.
    TConversionRun run(Items({{1, 11, 1}, {1, 1, 5}, {2, 3, 4}}), set);
    run.SetView(&view);
    run.Execute();
    EXPECT_EQ(journal, std::vector<std::string>{"dialer 1/11"});
    // A failure and a Cancel by the user end in the same state; the status and the message tell
    // them apart.
    EXPECT_TRUE(run.Cancelled());
    EXPECT_FALSE(run.Display().Of(Gauge::Dialers).finished);  // the failed dialer is not done
    EXPECT_NE(run.Display().status, kConversionComplete);
    EXPECT_FALSE(run.Display().done);
    // A run stopped by an error closes its window, after the message has been answered.
    EXPECT_EQ(view.closes, 1);
    // The CPU item met the stop: the images of the last build stay, and the mark keeps them from passing
    // for this run's.
    EXPECT_EQ(FileText(Work() / "Cab1.bin"), "an image of an earlier run");
    EXPECT_EQ(FileText(Work() / "CAB2.BIN"), "another");
    // The old images are still there byte for byte, so their presence alone does not prove a whole
    // build; callers must ask this function.
    EXPECT_FALSE(core::PanelBuildWhole(Work()));
}

// A builder that reported its work and then failed (a table or an image not put in place) converted
// nothing: its row of the table and its gauge show what the run had before it, not what it reported,
// already while the user reads why the run stopped. The items before it keep their counts.
TEST_F(ConversionRunTest, AnItemThatFailsAfterReportingItsStepsCountsAsNotConverted) {
    // One case for each gauge whose builder reports steps before it fails. The row and the gauge
    // belong together: both must fall back when the item fails.
    struct Case {
        const char* what;
        BuilderRole role;
        core::SubsystemRegistry::ConversionWorkItem failing;
        GridRow row;
        Gauge gauge;
    };
    const Case cases[] = {
        {"a loop controller",
         BuilderRole::SingleLoopCorvel,
         {2, 3, 4},
         GridRow::LoopControllers,
         Gauge::LoopControllers},
        {"a dialer", BuilderRole::Dialer, {1, 11, 1}, GridRow::Dialers, Gauge::Dialers},
        {"the CPU images", BuilderRole::CpuImages, {1, 1, 5}, GridRow::Cpu, Gauge::Cpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        TBuilderSet set;
        AddPlannedBuilders(set);
        // The original behaviour is kept by value, because the next statement replaces it. It is
        // empty for the dialer, whose one step comes from `steps`, hence the test before the call.
        auto reported = builders[c.role]->during;
        builders[c.role]->during = [reported](TBuildCall& call) {
            if (reported) reported(call);
            throw std::runtime_error("The files could not be put in place");
        };
        prompt_.ExpectMessage("The files could not be put in place\r\n\r\nDB Conversion will be stopped");
        // A loop controller built before the failing item keeps its count.
        TConversionRun run(Items({{1, 3, 4}, c.failing}), set);
        // What the window shows as the run says it failed, the error's box then in front of it.
        TConversionDisplay shown;
        // A window of its own for each case, so that its hook can refer to the run and the copy of
        // the same pass.
        FakeView window;
        window.refreshed = [&] {
            // The first refresh with the failed status is the one kept. Later refreshes are
            // ignored, so the copy holds what stood behind the error box and not what the end of
            // the run made of it.
            if (run.Display().status == kConversionFailed && shown.status != kConversionFailed)
                shown = run.Display();
        };
        run.SetView(&window);
        run.Execute();
        // The window is declared after the run and is destroyed before it, so the run must let go
        // of it first.
        run.SetView(nullptr);
        prompt_.VerifyDone();
        // The same checks apply to the display behind the error box and to the one after the run.
        for (const TConversionDisplay* d :
             std::initializer_list<const TConversionDisplay*>{&shown, &run.Display()}) {
            // The loop row shows 1 when a controller fails, because 1/3 was built before it. The
            // dialer and CPU rows have nothing before the failing item and show 0.
            EXPECT_EQ(d->GridText(static_cast<int>(c.row), 2), c.row == GridRow::LoopControllers ? "1" : "0");
            EXPECT_LT(d->Of(c.gauge).position, d->Of(c.gauge).max);
            EXPECT_LT(d->Of(Gauge::Overall).position, d->Of(Gauge::Overall).max);
            EXPECT_FALSE(d->Of(c.gauge).finished);
        }
        // Module 1/3 comes first in all three cases, so the controller count is 1 whichever item
        // fails.
        EXPECT_EQ(run.Display().corvelConverted, 1);
        EXPECT_EQ(run.Display().parlonConverted, 0);
        EXPECT_EQ(run.Display().cpuConverted, 0);
    }
}

TEST_F(ConversionRunTest, CancelStopsAtTheNextCheck) {
    PutFile("Cab2.bin", "older");
    // The mark keeps a module only while the project has it. These rows make the controllers 2/3
    // and 2/4 exist, so that they can remain named as unbuilt.
    AddWork("LPC.DB", {{"Cabinet Number", 2}, {"Slot Position", 3}});
    AddWork("LPC.DB", {{"Cabinet Number", 2}, {"Slot Position", 4}});
    TBuilderSet set;
    AddPlannedBuilders(set);
    // The builder's lambda is written before the run exists, so it reaches the run through this
    // pointer, which is filled in just before Execute.
    TConversionRun* running = nullptr;
    builders[BuilderRole::SingleLoopCorvel]->during = [&](TBuildCall& call) {
        // Planting the click does not deliver it. StepItemProgress polls the window's queue, the
        // click then calls DoneClicked, and the same call returns true to tell the builder to
        // stop.
        view.pending = [&] { running->DoneClicked(); };   // the click waits in the window's queue
        EXPECT_TRUE(call.progress.StepItemProgress());    // seen at the next poll
        call.progress.Report(ConversionStep::LoopTable);  // changes nothing any more
    };
    // The list continues with the CPU images and a second controller, so the Cancel has items of
    // both kinds left to skip.
    TConversionRun run(Items({{1, 11, 1}, {2, 3, 4}, {1, 1, 5}, {2, 4, 4}}), set);
    running = &run;
    run.SetView(&view);
    // The user is told what his Cancel left before the window goes.
    prompt_.ExpectMessage(kCancelledBuild).Kind(ui::MsgKind::Warning);
    run.Execute();
    prompt_.VerifyDone();
    EXPECT_EQ(journal, (std::vector<std::string>{"dialer 1/11", "loop 2/3"}));
    const auto& d = run.Display();
    EXPECT_EQ(d.status, kProcessingCancellation);
    EXPECT_EQ(d.statusColour, StatusColour::Red);
    // The step reported after the Cancel is dropped, so the controller's gauge has not moved from
    // zero.
    EXPECT_EQ(d.Of(Gauge::LoopControllers).position, 0);
    EXPECT_FALSE(d.done);
    // At least one, since the test does not fix how often a cancelled run asks its window to
    // close.
    EXPECT_GE(view.closes, 1);
    EXPECT_EQ(FileText(Work() / "Cab2.bin"), "older");
    // The dialer was built before the Cancel; the controller it stopped and the items after it were not.
    EXPECT_EQ(core::UnfinishedBuildParts(Work()), (std::set<core::BuildPart>{{0, 0}, {2, 3}, {2, 4}}));
}

// A run marks the work folder before it builds anything, naming its modules; once it ends, what it built
// comes off the mark. What a stopped run left unbuilt stays named, whatever later runs build, until a run
// builds it to its end; a module the project no longer has comes off too, since no run can build it again.
TEST_F(ConversionRunTest, WhatAStoppedRunLeftUnbuiltStaysMarkedUntilARunBuildsIt) {
    AddWork("LPC.DB", {{"Cabinet Number", 2}, {"Slot Position", 3}});
    AddWork("LPC.DB", {{"Cabinet Number", 2}, {"Slot Position", 4}});
    // The dialer too needs a row to count as a module of the project, here its own point with the
    // dialer's index.
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 11},
                          {"Device Address", 0},
                          {"Function Flag", "L"},
                          {"Tav Index", core::objectkind::kDialer}});
    TBuilderSet set;
    AddPlannedBuilders(set);
    // Captured by reference, so a later step can let the same builder succeed without setting up a
    // new one.
    bool failLoop = true;
    builders[BuilderRole::SingleLoopCorvel]->during = [&](TBuildCall& call) {
        if (failLoop && call.item.Cabinet == 2 && call.item.Slot == 3)
            throw std::runtime_error("Missing file LPCCODE.BIN");
    };
    using Parts = std::set<core::BuildPart>;
    struct Step {
        const char* what;
        std::vector<core::SubsystemRegistry::ConversionWorkItem> items;
        bool fails;
        std::function<void()> before;
        Parts left;
    };
    // The steps build on each other: every run starts from the mark the previous one left. The
    // DELETE names only slot 4, which is enough because 2/4 is the one row of LPC.DB in that slot.
    const Step steps[] = {
        {"the loop controller 2/3 fails after the dialer",
         {{1, 11, 1}, {2, 3, 4}, {1, 1, 5}, {2, 4, 4}},
         true,
         [] {},
         {{0, 0}, {2, 3}, {2, 4}}},
        {"a run of the dialer alone leaves the rest named",
         {{1, 11, 1}},
         false,
         [] {},
         {{0, 0}, {2, 3}, {2, 4}}},
        {"the controller 2/3 built", {{2, 3, 4}}, false, [&] { failLoop = false; }, {{0, 0}, {2, 4}}},
        {"the controller 2/4 removed from the project",
         {{1, 11, 1}},
         false,
         [] { db::Query("TAV_WORK", "DELETE FROM \"LPC.DB\" WHERE \"Slot Position\" = 4").ExecSQL(); },
         {{0, 0}}},
        {"the CPU images built", {{1, 1, 5}}, false, [] {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The change comes before the work list is made, since the list and the mark are both
        // taken from the tables.
        step.before();
        std::vector<core::SubsystemRegistry::ConversionWorkItem> items = step.items;
        if (step.fails)
            prompt_.ExpectMessage("Missing file LPCCODE.BIN\r\n\r\nDB Conversion will be stopped");
        TConversionRun run(MakeWorkList(items, 0), set);
        run.Execute();
        prompt_.VerifyDone();
        // Only the failing run counts as cancelled. A run of the dialer alone ends normally even
        // though older parts remain unbuilt.
        EXPECT_EQ(run.Cancelled(), step.fails);
        EXPECT_EQ(core::UnfinishedBuildParts(Work()), step.left);
        // The build is whole exactly when no part is left: the last step empties the list and the
        // work folder passes again.
        EXPECT_EQ(core::PanelBuildWhole(Work()), step.left.empty());
    }
}

// What stopped a run is told in the user's words: a file the disk refused in those of the work folder,
// without its path; a damaged table by its name, with the project's repair, without the engine's words or
// statement; any other error as it is.
TEST_F(ConversionRunTest, TheErrorThatStopsARunIsToldInTheUsersWords) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string message;
    };
    // The full path is used twice: it is part of the errors thrown below, where the message must
    // leave it out, and it is looked for in the log at the end.
    const std::string path = (Work() / "L01111" / "MC_RECVR.TRN").string();
    const Case cases[] = {
        {"a full disk", [&] { throw fs::FsError("cannot write (No space left on device)", path, ENOSPC); },
         "The databases cannot be written in the work folder: No space left on device."},
        {"a file the system refuses",
         [&] {
             // The standard library's own exception goes through the same wording as FsError: the
             // reason is kept, the operation "rename" and the path are not.
             throw std::filesystem::filesystem_error("rename", path,
                                                     std::make_error_code(std::errc::permission_denied));
         },
         "The databases cannot be written in the work folder: Permission denied."},
        {"a damaged table of the project",
         [] {
             // The engine's words and the start of its statement are put in on purpose, so the
             // exact comparison of the message fails if either of them comes through.
             throw db::EDamagedTable(
                 "OBJECT.DB", "query failed: SELECT \"Cabinet Number\"...: database disk image is malformed",
                 11);
         },
         "The table OBJECT.DB of the project is damaged.\r\nOpen the project again with \"Verify project and "
         "repair\" ticked (Project > Open) to repair it."},
        {"another error", [] { throw std::runtime_error("Missing file MC_RECVR.TRN"); },
         "Missing file MC_RECVR.TRN"},
    };
    // Opened before the loop, so it gathers the entries of all four cases for the search
    // afterwards.
    log::CaptureSink logged;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        TBuilderSet set;
        AddPlannedBuilders(set);
        // Capturing the case by reference is enough, because the run ends within the same pass of
        // the loop.
        builders[BuilderRole::Dialer]->during = [&c](TBuildCall&) { c.fail(); };
        // The whole text is compared, with the usual closing sentence behind it, so additions to
        // the message are noticed as well as omissions.
        prompt_.ExpectMessage(c.message + "\r\n\r\nDB Conversion will be stopped").Kind(ui::MsgKind::Error);
        TConversionRun run(Items({{1, 11, 1}}), set);
        run.Execute();
        prompt_.VerifyDone();
        EXPECT_TRUE(run.Cancelled());
    }
    // What the user is not told is kept for whoever reads the log.
    std::string log;
    for (const auto& e : logged.Entries()) log += e.text + "\n";
    EXPECT_NE(log.find(path), std::string::npos) << log;
    EXPECT_NE(log.find("database disk image is malformed"), std::string::npos) << log;
}

// A run that cannot mark the work folder builds nothing: stopped half way, it would leave its databases
// beside the last build's unnoticed.
TEST_F(ConversionRunTest, ARunThatCannotMarkTheWorkFolderBuildsNothing) {
    // A folder under the name of the mark's file keeps the file from being written there. The
    // entry inside it also prevents it from being removed as an empty folder.
    std::filesystem::create_directories(Work() / std::string(core::kBuildUnderWayFile) / "in the way");
    TBuilderSet set;
    AddPlannedBuilders(set);
    prompt_
        .ExpectMessage(
            "The DB Conversion cannot mark the work folder as being built: Is a directory.\r\n\r\nDB "
            "Conversion will be stopped")
        .Kind(ui::MsgKind::Error);
    TConversionRun run(Items({{1, 11, 1}, {1, 1, 5}}), set);
    run.SetView(&view);
    run.Execute();
    // The mark is written before the first builder is called, so the dialer, though first in the
    // list, does not appear.
    EXPECT_EQ(journal, std::vector<std::string>{});
    EXPECT_TRUE(run.Cancelled());
    // Handled as any other failure: the run counts as cancelled, has the failed status and closes
    // its window once.
    EXPECT_EQ(run.Display().status, kConversionFailed);
    EXPECT_EQ(view.closes, 1);
}

TEST_F(ConversionRunTest, AFailedKeypadBuildSaysSoAndEndsTheRun) {
    TBuilderSet set;
    AddPlannedBuilders(set);
    // Replaces the planned steps of the keypad builder; the controller and reader builders before
    // it still succeed.
    builders[BuilderRole::KeypadDisplays]->during = [](TBuildCall&) {
        throw std::runtime_error("The KUI.BIN file is missing!");
    };
    prompt_.ExpectMessageContaining("The KUI.BIN file is missing!\r\n\r\nDB Conversion will be stopped");
    TConversionRun run(Items({{1, 8, 0}, {1, 10, 0}}), set);
    run.Execute();
    // The second access module is not started, since the failure ends the run and not just the
    // module.
    EXPECT_EQ(journal, (std::vector<std::string>{"kel 1/8", "vyro 1/8", "plavex 1/8"}));
    // A keypad failure has a status of its own instead of the general failed one, and the run is
    // marked done, unlike after a failed dialer.
    EXPECT_EQ(run.Display().status, kPlavexError);
    EXPECT_TRUE(run.Display().done);
    // The controller's own build had succeeded, but the module is not counted as converted once
    // its keypad build fails.
    EXPECT_EQ(run.Display().GridText(4, 2), "0");
}

}  // namespace
}  // namespace qor::paneldb::test
