// The CPU images of a run: built aside, stamped once per run, padded, put in place together, and never
// left behind after a failure or a cancel.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "PanelDbFixture.h"
#include "core/PanelDisplayData.h"
#include "core/RuleCompileOutput.h"
#include "core/Subsystems.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/Registration.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/run/ConversionRun.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/fs/FsTestUtil.h"
#include "platform/fs/StepHook.h"
#include "platform/log/Log.h"

namespace qor::paneldb::test {
namespace {

// With the header of 154 bytes and every other section 8 bytes long, labels of this size make an image
// of exactly 128 KiB.
constexpr std::size_t kLabelsFor128K = 131048 - 154 - 64;

class CpuImageBuilderTest : public PanelDbFixture {
  protected:
    CpuImageBuilderTest() {
        AddCabinet(1);
        AddCabinet(2);
        sections = FakeSections({{CpuSection::Labels, kLabelsFor128K}});
    }

    // A run of the CPU item alone with the real builder over the stand-in sections.
    std::unique_ptr<TConversionRun> Run() {
        TCpuImageBuilder::Options options{.now =
                                              [] {
                                                  return db::TimeStamp{{2024, 7, 9}, {13, 45, 56, 0}};
                                              },
                                          .programVersion = "03.83.00",
                                          .makeCommonData = makeCommonData};
        set = std::make_unique<TBuilderSet>();
        set->Add(BuilderRole::CpuImages, std::make_shared<TCpuImageBuilder>(SetOf(sections), options));
        auto run = std::make_unique<TConversionRun>(MakeWorkList({{1, 1, 5}}, 0), *set);
        current = run.get();
        run->Execute();
        return run;
    }

    // A run whose images were not put in place counts no cabinet as converted and fills no gauge.
    static void ExpectNothingConverted(const TConversionDisplay& d) {
        EXPECT_EQ(d.GridText(static_cast<int>(GridRow::Cpu), 2), "0");
        EXPECT_EQ(d.cpuConverted, 0);
        for (Gauge g : {Gauge::Cpu, Gauge::Overall}) {
            SCOPED_TRACE(static_cast<int>(g));
            EXPECT_LT(d.Of(g).position, d.Of(g).max);
            EXPECT_FALSE(d.Of(g).finished);
        }
    }

    std::map<CpuSection, std::shared_ptr<FakeSection>> sections;
    TCpuImageBuilder::CommonDataFactory makeCommonData;
    std::unique_ptr<TBuilderSet> set;
    TConversionRun* current = nullptr;
};

TEST_F(CpuImageBuilderTest, EveryCabinetCarriesTheOneStampOfTheRunAndA128KImageIsPadded) {
    auto run = Run();
    EXPECT_EQ(run->Display().status, kConversionComplete);
    EXPECT_EQ(ImageFiles(), (std::set<std::string>{"Cab1.bin", "Cab2.bin"}));
    for (int cabinet : {1, 2}) {
        SCOPED_TRACE(cabinet);
        const auto image = ReadImage(cabinet);
        ASSERT_EQ(image.size(), 131076u);
        // The stamp "hhnnss" of the run as BCD, big-endian, at offset 32 of every image.
        EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 32, image.begin() + 36),
                  (std::vector<std::uint8_t>{0x00, 0x13, 0x45, 0x56}));
        EXPECT_EQ(std::vector<std::uint8_t>(image.end() - 4, image.end()), std::vector<std::uint8_t>(4, 0));
        EXPECT_EQ(image[108] << 8 | image[109], 32258);  // the cabinet's CPU database version
        EXPECT_EQ(qor::fs::test::Mode(Work() / ("Cab" + std::to_string(cabinet) + ".bin")), 0600u);
    }
    const auto& d = run->Display();
    EXPECT_EQ(d.GridText(1, 2), "2");
    EXPECT_EQ(d.Of(Gauge::Cpu).position, d.Of(Gauge::Cpu).max);
    EXPECT_EQ(d.Of(Gauge::Overall).position, d.Of(Gauge::Overall).max);

    // An image of another size is not padded.
    sections[CpuSection::Labels]->size = 100;
    Run();
    EXPECT_EQ(ReadImage(1).size(), 154u + 100 + 64 + 2 + 24);  // 2 zero bytes round up the font address
}

// A failure of any cabinet's image leaves every image in place as the last build put it: none of this run
// is put in place, and none of the earlier set is taken away.
TEST_F(CpuImageBuilderTest, AFailureLeavesTheImagesOfTheLastBuildAsTheyWere) {
    AddCpuVersion("09.99.01", 40000, 45000);
    auto cabinet2Version = [](const char* version) {
        db::Query q("TAV_WORK",
                    "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = ?1 WHERE \"Cabinet Number\" = 2");
        q.SetParam(1, version);
        q.ExecSQL();
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> messages;
        std::function<void()> undo = [] {};
    };
    const std::vector<Case> cases = {
        {"a code version outside the builder's range",
         [&] { cabinet2Version("09.99.01"); },
         {"The Tav is unable to build a database compatible with the selected version of Q-CPU MicroCode in "
          "Cabinet 2",
          "Operation aborted\r\n\r\nDB Conversion will be stopped"},
         [&] { cabinet2Version("03.00.00"); }},
        {"a missing library file",
         [&] {
             sections[CpuSection::SourceCode]->during = [](TCpuBuild& b) {
                 if (b.cabinet == 2) throw std::runtime_error("Can not locate file LPCCODE.BIN");
             };
         },
         {"Can not locate file LPCCODE.BIN\r\n\r\nDB Conversion will be stopped"},
         [&] { sections[CpuSection::SourceCode]->during = nullptr; }},
        {"too little memory",
         [&] {
             db::Query q("TAV_WORK", "UPDATE \"DOV.DB\" SET \"Param 1\" = 0 WHERE \"Cabinet Number\" = 2");
             q.ExecSQL();
         },
         {"Insufficient Q-CPU memory size\r\n\r\nDB Conversion will be stopped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile("Cab1.bin", "an older image of cabinet 1");
        PutFile("CAB2.BIN", "an older image of cabinet 2");
        c.arrange();
        for (const auto& m : c.messages) prompt_.ExpectMessage(m);
        auto run = Run();
        prompt_.VerifyDone();
        EXPECT_TRUE(run->Cancelled());
        EXPECT_EQ(ImageFiles(), (std::set<std::string>{"CAB2.BIN", "Cab1.bin"}));
        EXPECT_EQ(FileText(Work() / "Cab1.bin"), "an older image of cabinet 1");
        EXPECT_EQ(FileText(Work() / "CAB2.BIN"), "an older image of cabinet 2");
        ExpectNothingConverted(run->Display());
        c.undo();
    }
}

TEST_F(CpuImageBuilderTest, AFileThatCannotBeCreatedAbortsTheRun) {
    qor::test::TempDir elsewhere;
    { std::ofstream(elsewhere / "WORK") << "a file where the folder should be"; }
    db::Session::Default().SetAlias("TAV", elsewhere.Path());
    prompt_.ExpectMessageContaining("Unable to proceed. The Tav is unable to create file: ");
    prompt_.ExpectMessage("Operation aborted\r\n\r\nDB Conversion will be stopped");
    auto run = Run();
    db::Session::Default().SetAlias("TAV", installation_->Root());
    EXPECT_TRUE(run->Cancelled());
    EXPECT_TRUE(ImageFiles().empty());
}

TEST_F(CpuImageBuilderTest, ACancelAtAnyCheckLeavesTheImagesOfTheLastBuild) {
    AddCpuVersion("09.30.00", 33283);  // the user-interface layout: the common data is built first
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool clicked = false;  // the window's Cancel, which the run answers with a word to the user
    };
    const std::vector<Case> cases = {
        {"while the common data is read, before the first cabinet",
         [&] {
             db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = '09.30.00'").ExecSQL();
             makeCommonData = [&](const std::string& uiVersion, std::function<bool()> onProgress) {
                 EXPECT_EQ(uiVersion, "01.00.00");
                 current->DoneClicked();
                 EXPECT_TRUE(onProgress());
                 return std::unique_ptr<core::T_UICommonData>();
             };
         },
         true},
        {"set by a section of the first cabinet",
         [&] {
             sections[CpuSection::Labels]->during = [](TCpuBuild& b) {
                 if (b.cabinet == 1) b.progress->Cancel();
             };
         }},
        {"set by a section of the last cabinet, before stamping",
         [&] {
             sections[CpuSection::GatewayPorts]->during = [](TCpuBuild& b) {
                 if (b.cabinet == 2) b.progress->Cancel();
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFile("Cab2.bin", "an older image");
        c.arrange();
        // The run says what the window's Cancel left before the window goes.
        if (c.clicked) prompt_.ExpectMessage(kCancelledBuild).Kind(ui::MsgKind::Warning);
        auto run = Run();
        prompt_.VerifyDone();
        EXPECT_TRUE(run->Cancelled());
        EXPECT_NE(run->Display().status, kConversionComplete);
        EXPECT_EQ(ImageFiles(), std::set<std::string>{"Cab2.bin"});
        EXPECT_EQ(FileText(Work() / "Cab2.bin"), "an older image");
        for (auto& [place, section] : sections) section->during = nullptr;
        makeCommonData = nullptr;
        db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = '03.00.00'").ExecSQL();
    }
}

// A build killed at any step of putting its images in place leaves, once the next build has looked,
// every cabinet's image of that run or every one as it was: never a new Cab1 beside an old Cab2.
TEST_F(CpuImageBuilderTest, AKillWhileTheImagesArePutInPlaceLeavesTheOldSetOrTheNewOne) {
    auto images = [&] { return std::make_pair(ReadImage(1), ReadImage(2)); };
    Run();
    const auto fresh = images();
    ASSERT_EQ(fresh.first.size(), 131076u);
    const std::set<std::string_view> steps{kImageStaged, kImageSetMarked, kImagePlaced, kImageSetDone};
    int killsOld = 0, killsNew = 0;
    for (int stop = 1;; ++stop) {
        PutFile("Cab1.bin", "the image of an earlier run, cabinet 1");
        PutFile("Cab2.bin", "the image of an earlier run, cabinet 2");
        const auto old = images();
        db::Session::Default().ReleaseIdleFiles();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            qor::fs::SetStepObserver([&](std::string_view step) {
                if (steps.count(step) && ++seen == stop) ::raise(SIGKILL);
            });
            Run();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(images(), fresh);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        FinishImageSet(Work());  // what the next build does first
        const auto found = images();
        if (found == old) {
            ++killsOld;
        } else {
            EXPECT_EQ(found, fresh) << "killed at step " << stop;
            ++killsNew;
        }
        EXPECT_EQ(ImageFiles(), (std::set<std::string>{"Cab1.bin", "Cab2.bin"})) << "killed at step " << stop;
        EXPECT_FALSE(std::filesystem::exists(Work() / std::string(kImageSetMark)))
            << "killed at step " << stop;
    }
    // Killed while the two were staged: the old set; from the mark on: the new one.
    EXPECT_EQ(killsOld, 2);
    EXPECT_EQ(killsNew, 4);
}

// A failure (the program goes on) after any rename of the images into place puts the previous set back at
// once, a cabinet that had no image included; only when that cannot be done does the mark stay, and every
// reader refuses the images until a build puts a whole set in place.
TEST_F(CpuImageBuilderTest, AFailureWhileTheImagesArePutInPlacePutsThePreviousSetBack) {
    const std::vector<std::uint8_t> earlier1 = {'o', 'l', 'd', '1'}, earlier2 = {'o', 'l', 'd', '2'};
    struct Case {
        const char* what;
        std::string_view step;
        int occurrence;
        bool cabinet2HadImage;
        bool putBackFails;
    };
    const std::vector<Case> cases = {
        {"failed once the set was marked", kImageSetMarked, 1, true, false},
        {"failed after Cab1 was renamed", kImagePlaced, 1, true, false},
        {"failed after Cab2 was renamed", kImagePlaced, 2, true, false},
        {"failed after Cab1 was renamed, no earlier Cab2", kImagePlaced, 1, false, false},
        {"failed after Cab1 was renamed and its earlier image lost", kImagePlaced, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FinishImageSet(Work());
        std::filesystem::remove(Work() / "Cab2.bin");
        PutFile("Cab1.bin", "old1");
        if (c.cabinet2HadImage) PutFile("Cab2.bin", "old2");
        int seen = 0;
        qor::fs::SetStepObserver([&](std::string_view step) {
            if (step != c.step || ++seen != c.occurrence) return;
            if (c.putBackFails) std::filesystem::remove(Work() / "Cab1.bin.old");
            throw std::runtime_error("the disk failed");
        });
        prompt_.ExpectMessage(
            "The Q-CPU images cannot be put in place in the work folder: the disk failed.\r\n\r\nDB "
            "Conversion will be stopped");
        auto run = Run();
        qor::fs::SetStepObserver(nullptr);
        prompt_.VerifyDone();
        EXPECT_TRUE(run->Cancelled());
        EXPECT_EQ(run->Display().status, kConversionFailed);
        ExpectNothingConverted(run->Display());
        if (c.putBackFails) {
            EXPECT_EQ(UnfinishedImageSetMessage(Work()), kUnfinishedImageSetMessage);
            continue;
        }
        EXPECT_EQ(UnfinishedImageSetMessage(Work()), "");
        EXPECT_EQ(ReadImage(1), earlier1);
        if (c.cabinet2HadImage) {
            EXPECT_EQ(ImageFiles(), (std::set<std::string>{"Cab1.bin", "Cab2.bin"}));
            EXPECT_EQ(ReadImage(2), earlier2);
        } else {
            EXPECT_EQ(ImageFiles(), (std::set<std::string>{"Cab1.bin"}));
        }
    }
    // The next build puts a whole set in place and the readers take it again.
    EXPECT_EQ(Run()->Display().status, kConversionComplete);
    EXPECT_EQ(UnfinishedImageSetMessage(Work()), "");
    EXPECT_EQ(ImageFiles(), (std::set<std::string>{"Cab1.bin", "Cab2.bin"}));
    EXPECT_EQ(ReadImage(1).size(), 131076u);
}

// A rename refused by the file system (a folder where Cab2.bin belongs) stops the build: the user is told
// what failed in the words of the work folder, never the path where the installation keeps it, the run
// says it failed, and the earlier image of cabinet 1 is in place again.
TEST_F(CpuImageBuilderTest, ARefusedRenameIsSaidWithoutTheInstallationsPathAndTheRunFails) {
    PutFile("Cab1.bin", "old1");
    std::filesystem::remove(Work() / "Cab2.bin");
    std::filesystem::create_directories(Work() / "Cab2.bin" / "inside");
    prompt_.ExpectMessage(
        "The Q-CPU images cannot be put in place in the work folder: Is a directory.\r\n\r\nDB Conversion "
        "will be stopped");
    auto run = Run();
    prompt_.VerifyDone();
    EXPECT_EQ(run->Display().status, kConversionFailed);
    ExpectNothingConverted(run->Display());
    EXPECT_EQ(ReadImage(1), (std::vector<std::uint8_t>{'o', 'l', 'd', '1'}));
    EXPECT_EQ(UnfinishedImageSetMessage(Work()), "");
    std::filesystem::remove_all(Work() / "Cab2.bin");
}

// Rule tables of a compile that stopped half way are no source for an image: the run says so and the
// images of the last whole compile stay.
TEST_F(CpuImageBuilderTest, ACompileThatDidNotFinishStopsTheBuildAndKeepsTheImagesInPlace) {
    const std::string older = "an older image";
    PutFile("Cab1.bin", older);
    PutFile("Cab2.bin", older);
    core::MarkRuleCompileStarted(Work());
    prompt_.ExpectMessage(std::string(core::kCompileUnfinishedMessage) + kStoppedSuffix);
    auto run = Run();
    prompt_.VerifyDone();
    EXPECT_TRUE(run->Cancelled());
    EXPECT_EQ(ImageFiles(), (std::set<std::string>{"Cab1.bin", "Cab2.bin"}));
    EXPECT_EQ(ReadImage(2), std::vector<std::uint8_t>(older.begin(), older.end()));
    core::MarkRuleCompileFinished(Work());
    EXPECT_EQ(Run()->Display().status, kConversionComplete);
}

// The whole image of the program's sections is built in CpuImageWholeTest; here only that none is
// missing and that a builder short of one says which.
TEST_F(CpuImageBuilderTest, TheProgramsBuilderHasEverySectionAndAPartialOneNamesWhatItLacks) {
    EXPECT_EQ(TCpuImageBuilder(MakeProductSections()).Incomplete(), "");

    TCpuSectionSet partial;
    partial.Add(CpuSection::Labels, std::make_shared<FakeSection>());
    EXPECT_THROW(partial.Add(CpuSection::Labels, std::make_shared<FakeSection>()), std::logic_error);
    const TCpuImageBuilder builder(std::move(partial));
    EXPECT_EQ(builder.Incomplete().find("labels"), std::string::npos);
    EXPECT_NE(builder.Incomplete().find("gateway port configuration"), std::string::npos);
}

}  // namespace
}  // namespace qor::paneldb::test
