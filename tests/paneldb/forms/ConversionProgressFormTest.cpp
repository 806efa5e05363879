// The conversion run's window, offscreen, shown through the prompt service; the user's Cancel arrives
// through the event loop while a builder works.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "core/controls/ColorStringGrid.h"
#include "paneldb/PanelDbFixture.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "support/QtApp.h"

namespace qor::paneldb::test {
namespace {

class ConversionProgressFormTest : public PanelDbFixture {
  protected:
    ConversionProgressFormTest() {
        qor::test::QtApp();
        AddCabinet(1);
        AddModule(1, 3, "Q-FREL", "Loop");
        AddModule(1, 8, "Q-KEL", "Doors");
        AddModule(1, 11, "Q-PARLON", "Dialer");
        dialer = std::make_shared<FakeBuilder>("dialer", &journal, 1, ConversionStep::DialerModule);
        corvel = std::make_shared<FakeBuilder>("loop", &journal, 13, ConversionStep::LoopTable);
        builders.Add(BuilderRole::Dialer, dialer);
        builders.Add(BuilderRole::SingleLoopCorvel, corvel);
    }

    // Shows the window modally over a run of the items; `play` is the user, with the window on screen.
    ui::ModalResult Show(std::initializer_list<core::SubsystemRegistry::ConversionWorkItem> items,
                         const std::function<void(TfmConversionProgress&)>& play,
                         const std::function<void()>& promptsInside = {}) {
        TConversionRun run(MakeWorkList(items, 0), builders);
        run.PrepareConversion();
        TfmConversionProgress form(run);
        prompt_.ExpectModal("TfmConversionProgress", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<TfmConversionProgress&>(f);
            w.show();
            play(w);
            return static_cast<ui::ModalResult>(w.result());
        });
        if (promptsInside) promptsInside();
        return ui::Prompt().RunModal(form);
    }

    static std::string Text(const QLabel* label) { return label->text().toStdString(); }

    std::vector<std::string> journal;
    std::shared_ptr<FakeBuilder> dialer, corvel;
    TBuilderSet builders;
};

TEST_F(ConversionProgressFormTest, ARunShowsItsGaugesAndEndsWithDone) {
    const auto result = Show({{1, 11, 1}, {1, 3, 4}}, [&](TfmConversionProgress& w) {
        EXPECT_EQ(w.windowTitle().toStdString(), "Q-Tav Database Conversion Progress");
        // Counted on show; the run starts on the kick-off timer.
        EXPECT_TRUE(w.KickOffTimer()->isActive());
        EXPECT_EQ(w.DoneButton()->text().toStdString(), "Cancel");
        EXPECT_FALSE(w.PanelOf(Gauge::Items)->isVisible());
        EXPECT_FALSE(w.PanelOf(Gauge::Cpu)->isVisible());
        EXPECT_TRUE(w.PanelOf(Gauge::LoopControllers)->isVisible());
        EXPECT_TRUE(w.PanelOf(Gauge::Dialers)->isVisible());
        EXPECT_EQ(w.GaugeOf(Gauge::Overall)->maximum(), 13 + 1);
        EXPECT_EQ(w.Grid()->Cell(0, 2), "Loop Controller(s)");
        EXPECT_EQ(w.Grid()->Cell(1, 2), "1");

        w.KickOffTimerTimer();
        EXPECT_EQ(Text(w.Status()), "Conversion Complete");
        EXPECT_EQ(w.DoneButton()->text().toStdString(), "Done");
        EXPECT_FALSE(w.FlashTimer()->isActive());
        EXPECT_FALSE(w.CompilingDevice()->isVisible());
        EXPECT_FALSE(w.NotBuilt()->isVisible());
        for (Gauge g : {Gauge::LoopControllers, Gauge::Dialers, Gauge::Overall})
            EXPECT_EQ(w.GaugeOf(g)->value(), w.GaugeOf(g)->maximum());
        EXPECT_EQ(w.Grid()->Cell(2, 2), "1");  // converted
        EXPECT_EQ(w.Grid()->Cell(2, 3), "1");
        w.DoneButton()->click();
    });
    EXPECT_EQ(result, ui::ModalResult::OK);
    EXPECT_EQ(journal, (std::vector<std::string>{"dialer 1/11", "loop 1/3"}));
}

TEST_F(ConversionProgressFormTest, CancelReachesTheRunThroughTheEventLoop) {
    std::string statusWhileCancelling;
    const auto result = Show(
        {{1, 3, 4}, {1, 11, 1}},
        [&](TfmConversionProgress& w) {
            corvel->during = [&](TBuildCall& call) {
                // The user clicks while the builder works; the click is seen at the builder's next poll.
                QMetaObject::invokeMethod(w.DoneButton(), "click", Qt::QueuedConnection);
                EXPECT_FALSE(w.Run().Cancelled());
                EXPECT_TRUE(call.progress.StepCpuProgress());
                statusWhileCancelling = Text(w.Status());
            };
            w.KickOffTimerTimer();
            EXPECT_NE(Text(w.Status()), "Conversion Complete");
            EXPECT_EQ(w.DoneButton()->text().toStdString(), "Cancel");
        },
        [&] {
            // The run says what the Cancel left before its window goes.
            prompt_.ExpectMessage(kCancelledBuild).Kind(ui::MsgKind::Warning);
        });
    EXPECT_EQ(result, ui::ModalResult::Cancel);
    EXPECT_EQ(statusWhileCancelling, "Processing Cancellation ...");
    EXPECT_EQ(journal, std::vector<std::string>{"loop 1/3"});  // the dialer after it was not built
}

// The window in its own modal loop, as the program shows it: a Cancel that arrives while the window counts
// the work as it shows (the count looks at the events between items) closes it, and its loop ends.
TEST_F(ConversionProgressFormTest, ACancelWhileTheWindowShowsClosesItsLoop) {
    TConversionRun run(MakeWorkList({{1, 3, 4}, {1, 11, 1}}, 0), builders);
    run.PrepareConversion();
    TfmConversionProgress form(run);
    QTimer::singleShot(0, form.DoneButton(), [&form] { form.DoneButton()->click(); });
    bool stuck = false;
    // Only a window whose loop nothing ends any more is still there by then.
    QTimer::singleShot(5000, &form, [&] {
        stuck = true;
        // Hidden already, the window ends its loop only once shown again.
        form.show();
        form.done(QDialog::Rejected);
    });
    EXPECT_EQ(form.exec(), static_cast<int>(ui::ModalResult::Cancel));
    EXPECT_FALSE(stuck) << "the window's loop went on after the Cancel";
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(journal.empty());
}

TEST_F(ConversionProgressFormTest, TheMismatchQuestionAndTheItemsNotBuilt) {
    corvel->mismatch = true;
    const auto result = Show(
        {{1, 8, 0}, {1, 3, 4}},
        [&](TfmConversionProgress& w) {
            EXPECT_FALSE(w.Mismatch()->isVisible());
            w.KickOffTimerTimer();
            EXPECT_TRUE(w.Mismatch()->isVisible());
            EXPECT_EQ(Text(w.Mismatch()), "Actual vs Expected mismatches detected!");
            // The skipped controller's steps leave the gauges' ranges: they still end full.
            EXPECT_EQ(w.GaugeOf(Gauge::LoopControllers)->maximum(), 0);
            EXPECT_TRUE(w.NotBuilt()->isVisible());
            EXPECT_TRUE(
                w.NotBuilt()->toPlainText().contains("Q-KEL in Cabinet 01 Slot 08: the builder of Q-KEL"));
            EXPECT_EQ(Text(w.Status()), kConversionIncomplete);
            w.DoneButton()->click();
        },
        [&] {
            prompt_.ExpectMessageContaining("Corvel Loop Controller in Cabinet 1 Slot 3.",
                                            ui::ModalResult::No);
        });
    EXPECT_EQ(result, ui::ModalResult::OK);
    EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace qor::paneldb::test
