// Deleting the middle one of three cabinets in the cabinet window: the third cabinet's rows, which the
// program made itself (its rail modules and their task rows, a loop controller's detectors with their
// points, an audio unit's settings, voice messages and channel points), all end up under number 2 in
// every table, nothing of the deleted cabinet stays behind, and every table is written by its owner.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "audio/WaveDevice.h"
#include "audio/WaveFile.h"
#include "audio/forms/AudioRecorderForm.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/paths/Paths.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::apps {
namespace {

using namespace road;

class CabinetDeletionRoadTest : public ProgramTest {};

// The rows of a table as "cabinet:text", in order.
std::string Rows(const std::string& table, const std::string& text, const std::string& where = "1 = 1") {
    db::Query q("TAV_WORK", "SELECT GROUP_CONCAT(x, ',') FROM (SELECT \"Cabinet Number\" || ':' || " + text +
                                " AS x FROM \"" + table + "\" WHERE " + where + " ORDER BY 1)");
    q.Open();
    return q.Fields(0).AsString();
}

// Cabinet `c` added in the cabinets page, of fourteen slots, the audio unit's rail second (its unit in
// slot 8); the window is left on the modules page.
void AddCabinetWithAudioUnit(ui::ScriptedPrompt& prompt, cabinet::TfmMainCabCfg& cabinets, int c) {
    ASSERT_NO_FATAL_FAILURE(AddCabinet(prompt, cabinets, c, "Q-HEB/Q-CHAS4"));
    ASSERT_EQ(SlotType(cabinets, 8), "Q-HEB");
}

TEST_F(CabinetDeletionRoadTest, TheCabinetAboveADeletedOneTakesItsNumberInEveryTable) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = NewProjectModulesPage(prompt, p, "THREECAB", "Three1");
    ASSERT_NE(cabinets, nullptr);
    // Cabinets 2 and 3 of fourteen slots, the audio unit's rail second, a loop controller in slot 4 with two
    // detectors of its own.
    for (int c : {2, 3}) {
        SCOPED_TRACE("cabinet " + std::to_string(c));
        ASSERT_NO_FATAL_FAILURE(AddCabinetWithAudioUnit(prompt, *cabinets, c));
        const std::string n = std::to_string(c);
        Place(*cabinets, 4, "Q-FREL", "LOOPS_" + n);
        prompt.VerifyDone();
        WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
            AddLabelledDetectors(
                prompt, loops, "CRVA-PS",
                {{"SMOKE_" + n + "A", Serial(2 * c - 3)}, {"SMOKE_" + n + "B", Serial(2 * c - 2)}});
        });
    }
    const auto taskRowsOf3 = Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = 3");
    ASSERT_GT(taskRowsOf3, 0);
    const auto slotsOf3 = Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 3");

    // The cabinets page: cabinet 2 chosen and deleted, the question answered OK.
    ASSERT_NO_FATAL_FAILURE(DeleteCabinet(prompt, *cabinets, 2));
    ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);

    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CABINET.DB\""), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 2"), slotsOf3);
    EXPECT_EQ(Rows("DOV.DB", "\"DOV Label\"", "\"DOV Type\" = 'Q-FREL'"), "2:LOOPS_3");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = 2"), taskRowsOf3);
    for (const char* table : {"DOV.DB", "ACTVERS.DB", "SENSOR.DB", "ASM.DB", "SOUNDMSG.DB", "OBJECT.DB"})
        EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM \"") + table +
                        "\" WHERE \"Cabinet Number\" BETWEEN 3 AND 64"),
                  0)
            << table;
    // The detectors with their serial numbers, and their points with the labels the user gave.
    EXPECT_EQ(Rows("SENSOR.DB", "\"Serial Number\""), "2:" + Serial(3) + ",2:" + Serial(4));
    EXPECT_EQ(Rows("OBJECT.DB", "\"Label Text\"", "\"Label Text\" LIKE 'SMOKE%'"), "2:SMOKE_3A,2:SMOKE_3B");
    // The audio unit: its settings, its messages (whose recordings take names of the new number) and its
    // four channel points, whose default labels take the new number.
    EXPECT_EQ(Rows("ASM.DB", "\"Slot Position\""), "2:8");
    EXPECT_EQ(Rows("SOUNDMSG.DB", "\"FileName\""), "2:02_08001,2:02_08002,2:02_08003,2:02_08004");
    EXPECT_EQ(
        Rows("OBJECT.DB", "\"Label Text\"",
             "\"Slot Position\" = 8 AND \"Device Address\" BETWEEN 1 AND 4 AND \"Function Flag\" = 'L'"),
        "2:Default_Alert_02_08,2:Default_Evac_02_08,2:Default_Normal_02_08,2:Default_Pre_02_08");

    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
}

// A microphone that is never there: a recording is a second of the sound the test chooses, whole in its file
// when the recording stops.
class TestMicrophone : public audio::IWaveDevice {
  public:
    explicit TestMicrophone(std::uint8_t& sound) : sound_(sound) {}
    bool Play(const std::filesystem::path&) override { return false; }
    bool Record(const std::filesystem::path& file) override {
        file_ = file;
        recording_ = true;
        if (OnActivate) OnActivate(true);
        return true;
    }
    void Stop() override {
        if (!recording_) return;
        recording_ = false;
        fs::WriteFileAtomic(file_, audio::RecordedWaveBytes(std::vector<std::uint8_t>(22050, sound_)));
        if (OnDeactivate) OnDeactivate(true);
    }
    void SetPaused(bool) override {}
    bool Paused() const override { return false; }
    bool Playing() const override { return false; }
    bool Recording() const override { return recording_; }

  private:
    std::uint8_t& sound_;
    std::filesystem::path file_;
    bool recording_ = false;
};

// The audio message recorder on the project, its microphone giving `sound`.
std::unique_ptr<audio::TfmAudioRecorder> OpenRecorder(std::uint8_t& sound) {
    auto recorder = std::make_unique<audio::TfmAudioRecorder>(audio::TfmAudioRecorder::Options{
        .tavIni = paths::ConfigFile("TAV.INI"),
        .suffix = core::NormalizeVersionText(core::kFileVersion).substr(0, 10),
        .libraryFile = {},
        .makeDevice = [&sound] { return std::make_unique<TestMicrophone>(sound); }});
    recorder->Start();
    return recorder;
}

// The recording of the first message of the unit in `cabinet`, slot 8, as the recorder finds it.
std::vector<std::uint8_t> FirstMessage(audio::TfmAudioRecorder& recorder, int cabinet) {
    const auto path = recorder.Store().MessagePath({.cabinet = cabinet, .slot = 8, .label = {}}, 1);
    if (!path || !std::filesystem::exists(*path)) return {};
    return fs::ReadFileBytes(*path);
}

// Records the first message of the unit in `cabinet`, slot 8, with the recorder's own controls.
void RecordFirstMessage(audio::TfmAudioRecorder& recorder, int cabinet) {
    const auto modules = recorder.Store().Modules();
    int index = -1;
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (modules[i].cabinet == cabinet && modules[i].slot == 8) index = static_cast<int>(i);
    ASSERT_GE(index, 0) << "no audio unit in cabinet " << cabinet;
    recorder.SelectCombo(index);
    recorder.SelectItem(0);
    recorder.RecordClicked();
    ASSERT_TRUE(recorder.Device().Recording());
    recorder.StopClicked();
}

// Deleting a cabinet moves the audio unit above it down; a new unit then placed where the moved one was
// must not share its recordings: recording the new unit's message leaves the moved unit's as it was.
TEST_F(CabinetDeletionRoadTest, AMovedAudioUnitKeepsItsRecordingsWhenANewUnitTakesItsOldPlace) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = NewProjectModulesPage(prompt, p, "VOICES", "Voices1");
    ASSERT_NE(cabinets, nullptr);
    for (int c : {2, 3}) {
        SCOPED_TRACE("cabinet " + std::to_string(c));
        ASSERT_NO_FATAL_FAILURE(AddCabinetWithAudioUnit(prompt, *cabinets, c));
    }
    std::uint8_t sound = 0x21;
    {
        auto recorder = OpenRecorder(sound);
        RecordFirstMessage(*recorder, 3);
        ASSERT_FALSE(FirstMessage(*recorder, 3).empty());
    }
    prompt.VerifyDone();

    // Cabinet 2 deleted: the unit of cabinet 3 becomes the unit of cabinet 2, with its recording.
    ASSERT_NO_FATAL_FAILURE(DeleteCabinet(prompt, *cabinets, 2));
    std::vector<std::uint8_t> moved;
    {
        // (Opening the recorder may bring the recording to the recorder's rate: it is read once that is
        // done.)
        auto recorder = OpenRecorder(sound);
        moved = FirstMessage(*recorder, 2);
        ASSERT_FALSE(moved.empty()) << "the moved unit lost its recording";
        EXPECT_TRUE(FirstMessage(*recorder, 3).empty());
    }

    // A new cabinet 3 with a new unit in slot 8, its first message recorded: the moved unit's stays.
    ASSERT_NO_FATAL_FAILURE(AddCabinetWithAudioUnit(prompt, *cabinets, 3));
    sound = 0x42;
    {
        auto recorder = OpenRecorder(sound);
        RecordFirstMessage(*recorder, 3);
        const auto recorded = FirstMessage(*recorder, 3);
        EXPECT_FALSE(recorded.empty());
        EXPECT_NE(recorded, moved);
        EXPECT_EQ(FirstMessage(*recorder, 2), moved);
        EXPECT_NE(*recorder->Store().MessagePath({.cabinet = 2, .slot = 8, .label = {}}, 1),
                  *recorder->Store().MessagePath({.cabinet = 3, .slot = 8, .label = {}}, 1));
    }
    prompt.VerifyDone();
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
}

// Every recording in the project's SOUND folder that no voice message names.
std::vector<std::string> UnnamedRecordings(const std::filesystem::path& work) {
    std::set<std::string> named;
    db::Query q("TAV_WORK", "SELECT \"FileName\" FROM \"SOUNDMSG.DB\"");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) named.insert(q.Fields(0).AsString() + ".WAV");
    std::vector<std::string> unnamed;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(work / "SOUND", ec))
        if (e.path().extension() == ".WAV" && !named.count(e.path().filename().string()))
            unnamed.push_back(e.path().filename().string());
    return unnamed;
}

// An audio unit with a recorded message goes in each way a user can take it: its cabinet deleted, its
// rail changed to a plain one, its rail changed to the other audio rail. The unit placed afterwards in the
// same cabinet and slot has new messages without a recording (a download would otherwise send the gone
// unit's voices as its own), no recording is left behind that no message names, and the unit of another
// cabinet keeps its own.
TEST_F(CabinetDeletionRoadTest, AUnitPlacedWhereAnotherWentHasNoRecording) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = NewProjectModulesPage(prompt, p, "GONE", "Gone1");
    ASSERT_NE(cabinets, nullptr);
    static constexpr const char* kRailQuestion = "What would you like to do with Rail (2)'s DOV data?";
    static constexpr const char* kRailCleared =
        "All DOVs and data for the existing Rail (2) will be deleted.";
    // A unit of cabinet 1 that stays through it all, with its recording.
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    prompt.ExpectMessageContaining(kRailQuestion, ModalResult::No);
    ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
    prompt.VerifyDone();
    ASSERT_NO_FATAL_FAILURE(AddCabinetWithAudioUnit(prompt, *cabinets, 2));
    std::uint8_t sound = 0x10;
    std::vector<std::uint8_t> staying;
    ASSERT_NO_FATAL_FAILURE(RecordFirstMessage(*OpenRecorder(sound), 1));
    staying = FirstMessage(*OpenRecorder(sound), 1);  // as the recorder keeps it
    ASSERT_FALSE(staying.empty());
    auto selectCabinet2 = [&] {
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
        cabinets->dbgdCabinet->setCurrentCell(1, 1);
        ASSERT_EQ(cabinets->SelectedCabinet(), 2);
    };
    struct Road {
        const char* what;
        std::function<void()> walk;  // ends with a unit in cabinet 2, slot 8
    };
    const std::vector<Road> roads = {
        {"its cabinet deleted and added again",
         [&] {
             selectCabinet2();
             prompt.ExpectMessage("Delete cabinet number 2?", ModalResult::OK);
             cabinets->btnDelete->click();
             Settle();
             prompt.VerifyDone();
             ASSERT_NO_FATAL_FAILURE(AddCabinetWithAudioUnit(prompt, *cabinets, 2));
         }},
        {"its rail changed to a plain one and back",
         [&] {
             selectCabinet2();
             prompt.ExpectMessageContaining(kRailQuestion, ModalResult::No);
             ChooseFrom(*cabinets->cbRail[1], "Q-CHAS7");
             Settle();
             prompt.VerifyDone();
             prompt.ExpectMessageContaining(kRailQuestion, ModalResult::No);
             ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
             Settle();
             prompt.VerifyDone();
         }},
        {"its rail changed to the other audio rail, which brings a unit of its own",
         [&] {
             selectCabinet2();
             prompt.ExpectMessageContaining(kRailCleared, ModalResult::Yes);
             ChooseFrom(*cabinets->cbRail[1], "Q-HEBFT");
             Settle();
             prompt.VerifyDone();
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        {
            ++sound;
            auto recorder = OpenRecorder(sound);
            RecordFirstMessage(*recorder, 2);
            ASSERT_FALSE(FirstMessage(*recorder, 2).empty());
        }
        prompt.VerifyDone();
        ASSERT_NO_FATAL_FAILURE(road.walk());
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        ASSERT_EQ(SlotType(*cabinets, 8), "Q-HEB");
        EXPECT_EQ(UnnamedRecordings(installation.inst.Work()), std::vector<std::string>{});
        auto recorder = OpenRecorder(sound);
        for (int number = 1; number <= 4; ++number) {
            const auto path = recorder->Store().MessagePath({.cabinet = 2, .slot = 8, .label = {}}, number);
            ASSERT_TRUE(path.has_value()) << number;
            EXPECT_FALSE(std::filesystem::exists(*path)) << *path;
        }
        EXPECT_EQ(FirstMessage(*recorder, 1), staying);
    }
    prompt.VerifyDone();
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::apps
