// The audio source unit: channel rules, default and fallback messages, the checks of OK, and the
// renumbering of message objects, sound rows and their recordings (real WAV files), crash included.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "RailModulesFixture.h"
#include "cabinet/modules/AudioUnitModule.h"
#include "platform/fs/StepHook.h"

namespace qor::cabinet::test {
namespace {

namespace fsys = std::filesystem;

// A sound file name is the cabinet and the slot in two digits each, then the message number in
// three. The next fallback number is one above the highest numeric suffix; a suffix such as "x" is
// skipped, and with no number found it starts at 1.
TEST(AudioUnitRules, NamesNumbersAndTheEditLog) {
    EXPECT_EQ(DefaultMessageLabel(kDefaultAlert, 1, 5), "Default_Alert_01_05");
    EXPECT_EQ(SoundFileName(1, 5, 3), "01_05003");
    EXPECT_EQ(SoundFileName(12, 20, 255), "12_20255");
    EXPECT_EQ(NextFallbackNumber({"Default_HEB_MSG_3", "Default_HEB_MSG_x", "Lobby"}), 4);
    EXPECT_EQ(NextFallbackNumber({"Lobby"}), 1);
    EXPECT_EQ(NextFallbackNumber({"Default_HEB_MSG_x"}), 1);
    struct Case {
        int rows;
        std::vector<std::string> log;
        std::vector<int> expected;
    };
    // The result lists, in the new order, the old number of each message, with 0 for a new one. An
    // "A" entry inserts at the top and "D" deletes at the position valid at that moment: four rows
    // with D2 give 1, 3, 4, then AX gives 0, 1, 3, 4, and D3 removes the old 3.
    const std::vector<Case> cases = {
        {3, {}, {1, 2, 3}},
        {3, {"ADefault_Evac_01_05"}, {0, 1, 2, 3}},
        {7, {"D5"}, {1, 2, 3, 4, 6, 7}},
        {2, {"ADefault_Pre_01_05", "D1", "D9"}, {1, 2}},  // a deletion past the end changes nothing
        {4, {"D2", "AX", "D3"}, {0, 1, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplayEditLog(c.rows, c.log), c.expected) << c.rows;
}

class AudioUnitModuleTest : public RailModulesFixture {
  protected:
    fsys::path Sound() const { return installation_->Work() / "SOUND"; }

    // A unit with Alert, Page, General and Auxiliary channels and the messages given, each with a
    // recording of (100 + number) frames, so that a file tells which message it was recorded for.
    void MakeUnit(int cabinet, int slot, const std::vector<std::pair<std::string, bool>>& messages,
                  const std::vector<std::pair<int, std::string>>& channels = {
                      {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}, {4, "Ch_Aux"}}) {
        AddSlot(cabinet, slot, "Q-HEB");
        Row asmRow = {{"Cabinet Number", db::Value(cabinet)},  {"Slot Position", db::Value(slot)},
                      {"ASM Class", db::Value("B")},           {"Memory", db::Value(0)},
                      {"PreAnnounce Tone Type", db::Value(0)}, {"Page Deactivation Timer", db::Value(9)},
                      {"Page Cancel Timer", db::Value(120)},   {"Page Trouble Timer", db::Value(2)}};
        // Channels beyond the given list are stored with type 0 and an empty label. The cabinet
        // number is appended to each used label, "Ch_Evac" becoming "Ch_Evac1" in cabinet 1, so
        // that two units made from the same list do not clash.
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string n = std::to_string(i + 1);
            const bool used = i < channels.size();
            asmRow.push_back({"Channel" + n + " Type", db::Value(used ? channels[i].first : 0)});
            asmRow.push_back(
                {"Channel" + n + " Label",
                 db::Value(used ? channels[i].second + std::to_string(cabinet) : std::string())});
        }
        AddWork("ASM.DB", asmRow);
        fsys::create_directories(Sound());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const int k = static_cast<int>(i + 1);
            // The flag is false for the default messages and true for the others in these tests.
            AddPoint(cabinet, slot, k, "L", 113, 74, messages[i].first, messages[i].second);
            // The row's size equals the frame count of the file, so a test can tell separately
            // whether the row and the recording moved with their message.
            AddWork("SOUNDMSG.DB", {{"Cabinet Number", db::Value(cabinet)},
                                    {"Slot Position", db::Value(slot)},
                                    {"MSG Number", db::Value(k)},
                                    {"FileName", db::Value(SoundFileName(cabinet, slot, k))},
                                    {"Size WAV", db::Value(100 + k)}});
            WriteWave(Sound() / (SoundFileName(cabinet, slot, k) + ".WAV"), 100 + k);
        }
    }
    // ASSERT_NE needs a function returning void, and a failure leaves only this helper, not the
    // test that called it.
    static void WriteWave(const fsys::path& file, int frames) {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> data(static_cast<std::size_t>(frames), 1000);
        sf_writef_short(f, data.data(), frames);
        sf_close(f);
    }
    // The frames of a recording, 0 when there is none.
    int Frames(int cabinet, int slot, int number) const {
        const fsys::path file = Sound() / (SoundFileName(cabinet, slot, number) + ".WAV");
        if (!fsys::exists(file)) return 0;
        // libsndfile wants the format field to be zero before a file is opened for reading, hence
        // the empty braces.
        SF_INFO info{};
        SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
        // A file that exists but cannot be opened gives -1, so it is not mistaken for a missing
        // recording.
        if (!f) return -1;
        sf_close(f);
        return static_cast<int>(info.frames);
    }
    // The labels come in the order of their stored numbers, but a gap in the numbers does not show
    // here; tests check it through the sound rows or files.
    static std::vector<std::string> MessageLabels(int cabinet = 1, int slot = 5) {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = "
            "?2 AND \"Tav Index\" = 113 ORDER BY \"Device Address\"");
        q.SetParam(1, cabinet);
        q.SetParam(2, slot);
        q.Open();
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
        return out;
    }
    static std::string Asm(const std::string& field) {
        return Field("ASM.DB", field, "\"Cabinet Number\" = 1 AND \"Slot Position\" = 5", {});
    }
    // Whatever is not a .WAV counts as left over, for example the journal "01_05.REN". After a
    // finished save or recovery none may remain.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fsys::directory_iterator(Sound()))
            if (e.path().extension() != ".WAV") out.push_back(e.path().filename().string());
        return out;
    }
    // A save must leave no message or sound row under cabinet 200 and no file other than
    // recordings in SOUND.
    void ExpectNothingParked() const {
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 200"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SOUNDMSG.DB\" WHERE \"Cabinet Number\" = 200"), 0);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
    }
    // Gives the zero-based index of the first unused channel. With the four default channels of
    // MakeUnit that is 4, stored as "Channel5"; -1 means that none is free.
    static int EvacChannel(AudioUnitModule& m) {
        for (int i = 0; i < kAudioChannels; ++i)
            if (m.Channels()[static_cast<std::size_t>(i)].type == kNotUsed) return i;
        return -1;
    }
};

TEST_F(AudioUnitModuleTest, TheFirstEvacuationChannelInsertsItsDefaultAndMovesRowsAndRecordingsUp) {
    MakeUnit(
        1, 5,
        {{"Default_Normal_01_05", false}, {"Default_Alert_01_05", false}, {"Lobby", true}, {"Floor2", true}});
    AudioUnitModule m(1, 5);
    ASSERT_EQ(m.MessageCount(), 4);
    const int ch = EvacChannel(m);
    // An empty result means the choice was accepted. As the first channel of this type it also
    // inserts its default message at the top, which takes the count from 4 to 5.
    EXPECT_FALSE(m.ChooseChannelType(ch, "Evacuation"));
    m.SetChannelLabel(ch, "Ch Evac");
    ASSERT_EQ(m.MessageCount(), 5);
    EXPECT_EQ(m.Messages().front().label, "Default_Evac_01_05");
    // One logged insertion is enough to derive the moves: replayed on four rows it gives 0, 1, 2,
    // 3, 4, so old message 1 goes to 2 and old 4 to 5.
    EXPECT_EQ(m.EditLog(), std::vector<std::string>{"ADefault_Evac_01_05"});
    // Save returns a notice only when it refuses, so an empty result is success.
    ASSERT_FALSE(m.Save());

    EXPECT_EQ(MessageLabels(), (std::vector<std::string>{"Default_Evac_01_05", "Default_Normal_01_05",
                                                         "Default_Alert_01_05", "Lobby", "Floor2"}));
    EXPECT_EQ(Field("OBJECT.DB", "Label Edit", "\"Device Address\" = 1 AND \"Tav Index\" = 113", {}),
              "False");
    // Each recording follows its message; the new default has a row but no recording yet.
    EXPECT_EQ(Frames(1, 5, 1), 0);
    // The names overlap, as old 1 goes to the name old 2 still has. A rename in the wrong order
    // would lose a recording, and the frame counts would show it: 101 to 104 must lie under
    // numbers 2 to 5.
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(Frames(1, 5, k), 100 + k - 1) << k;
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"SOUNDMSG.DB\" WHERE \"Cabinet Number\" = 1 AND \"MSG Number\" = 1 AND "
              "\"FileName\" = '01_05001' AND \"Size WAV\" = 0"),
        1);
    // The size travels with the message, 104 from old number 4, while the file name is rebuilt
    // from the new number.
    EXPECT_EQ(Field("SOUNDMSG.DB", "Size WAV", "\"MSG Number\" = 5", {}), "104");
    EXPECT_EQ(Field("SOUNDMSG.DB", "FileName", "\"MSG Number\" = 5", {}), "01_05005");
    // These fields hold message numbers and must follow the shift: the new evacuation default is
    // 1, and the normal and alert defaults move from 1 and 2 to 2 and 3. A default that is not
    // present is stored as 0.
    EXPECT_EQ(Asm("Default Evac Msg"), "1");
    EXPECT_EQ(Asm("Default Quiescent Msg"), "2");
    EXPECT_EQ(Asm("Default Alert Msg"), "3");
    EXPECT_EQ(Asm("Default PreAnnounce Msg"), "0");
    EXPECT_EQ(Asm("Channel5 Type"), "1");
    EXPECT_EQ(Asm("Channel5 Label"), "Ch_Evac");
    ExpectNothingParked();
}

TEST_F(AudioUnitModuleTest, DeletingMessageFiveOfSevenDeletesItsRecordingAndMovesTheLaterOnesDown) {
    MakeUnit(1, 5,
             {{"Default_Normal_01_05", false},
              {"Default_Alert_01_05", false},
              {"M3", true},
              {"M4", true},
              {"M5", true},
              {"M6", true},
              {"M7", true}},
             {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    AudioUnitModule m(1, 5);
    // Message numbers start at 1, so 2 is the alert default, which is protected, while 5 is an
    // ordinary message.
    EXPECT_EQ(m.DeleteRefusal(2), "You must not delete default message.");
    EXPECT_FALSE(m.DeleteRefusal(5));
    m.DeleteMessage(5);
    ASSERT_FALSE(m.Save());
    EXPECT_EQ(MessageLabels(), (std::vector<std::string>{"Default_Normal_01_05", "Default_Alert_01_05", "M3",
                                                         "M4", "M6", "M7"}));
    EXPECT_EQ(Frames(1, 5, 4), 104);
    // Replaying D5 on seven rows gives 1, 2, 3, 4, 6, 7: the recording of 106 frames moves to
    // number 5 and that of 107 to 6. Number 7 has to be empty, or a stale copy would remain.
    EXPECT_EQ(Frames(1, 5, 5), 106);
    EXPECT_EQ(Frames(1, 5, 6), 107);
    EXPECT_EQ(Frames(1, 5, 7), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SOUNDMSG.DB\""), 6);
    ExpectNothingParked();
}

// Recordings no row names, left by units removed before their recordings went with them, lie under names
// the unit's messages take: a moved message's and two new ones'. Each moved message keeps its own
// recording, the new ones have none, and the leftovers are gone.
TEST_F(AudioUnitModuleTest, ALeftoverRecordingUnderANameTheMessagesTakeGoesAndNoMessageTakesIt) {
    MakeUnit(1, 5, {{"Default_Normal_01_05", false}, {"Default_Alert_01_05", false}, {"Lobby", true}});
    // Frame counts of 999 and 998 cannot be confused with the unit's own 101 to 103. Number 4 is
    // the name Lobby moves to, and 5 is the name of the message added below.
    WriteWave(Sound() / "01_05004.WAV", 999);
    WriteWave(Sound() / "01_05005.WAV", 998);
    AudioUnitModule m(1, 5);
    const int ch = EvacChannel(m);
    EXPECT_FALSE(m.ChooseChannelType(ch, "Evacuation"));
    m.SetChannelLabel(ch, "Ch Evac");
    // A message added by hand goes to the end, unlike a channel default: three messages and the
    // default at the top make four, so this one is number 5.
    m.AddMessage();
    m.SetMessageLabel(5, "Floor2");
    ASSERT_EQ(m.MessageCount(), 5);
    ASSERT_FALSE(m.Save());
    EXPECT_EQ(Frames(1, 5, 1), 0);
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(Frames(1, 5, k), 100 + k - 1) << k;
    EXPECT_EQ(Frames(1, 5, 5), 0);
    // The row of a new message already carries its file name, although no recording exists under
    // it.
    EXPECT_EQ(Field("SOUNDMSG.DB", "FileName", "\"MSG Number\" = 5", {}), "01_05005");
    ExpectNothingParked();
}

TEST_F(AudioUnitModuleTest, ImportedNumbersWithGapsKeepEveryMessageAndItsRecording) {
    MakeUnit(1, 5, {{"Default_Normal_01_05", false}, {"M2", true}, {"M3", true}},
             {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    // Message 3 was stored as number 7 with its recording.
    db::Query("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Device Address\" = 7 WHERE \"Label Text\" = 'M3'")
        .ExecSQL();
    db::Query(
        "TAV_WORK",
        "UPDATE \"SOUNDMSG.DB\" SET \"MSG Number\" = 7, \"FileName\" = '01_05007' WHERE \"MSG Number\" = 3")
        .ExecSQL();
    // Rows and file now agree on number 7. The content keeps its 103 frames, by which the
    // recording is recognised after the save.
    fsys::rename(Sound() / "01_05003.WAV", Sound() / "01_05007.WAV");
    AudioUnitModule m(1, 5);
    // The count is that of the rows, not the highest number. From here on the message is addressed
    // by its position 3, not by its stored number 7.
    ASSERT_EQ(m.MessageCount(), 3);
    m.SetMessageLabel(3, "M3b");
    // Saving closes the gap: the message goes from 7 to 3, and its row and recording with it.
    ASSERT_FALSE(m.Save());
    EXPECT_EQ(MessageLabels(), (std::vector<std::string>{"Default_Normal_01_05", "M2", "M3b"}));
    EXPECT_EQ(Frames(1, 5, 3), 103);
    EXPECT_EQ(Frames(1, 5, 7), 0);
    EXPECT_EQ(Field("SOUNDMSG.DB", "FileName", "\"MSG Number\" = 3", {}), "01_05003");
    ExpectNothingParked();
}

TEST_F(AudioUnitModuleTest, AFileNameThatLeavesTheSoundFolderIsRenamedInTheRowOnlyAndTouchesNoFile) {
    MakeUnit(1, 5,
             {{"Default_Normal_01_05", false},
              {"Default_Alert_01_05", false},
              {"M3", true},
              {"M4", true},
              {"M5", true}},
             {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    // An imported project names recordings outside SOUND.
    db::Query("TAV_WORK", "UPDATE \"SOUNDMSG.DB\" SET \"FileName\" = '../../x' WHERE \"MSG Number\" = 4")
        .ExecSQL();
    db::Query("TAV_WORK", "UPDATE \"SOUNDMSG.DB\" SET \"FileName\" = '../y' WHERE \"MSG Number\" = 3")
        .ExecSQL();
    // Resolved from SOUND, these are the files that the names '../../x' and '../y' point to. They
    // must exist beforehand, or the test could not show that the save leaves them alone.
    const fsys::path outside = Sound() / ".." / ".." / "x.WAV";
    const fsys::path beside = Sound() / ".." / "y.WAV";
    WriteWave(outside, 77);
    WriteWave(beside, 88);
    AudioUnitModule m(1, 5);
    m.DeleteMessage(3);  // the row named "../y" goes; "../../x" moves from 4 to 3
    ASSERT_FALSE(m.Save());
    EXPECT_TRUE(fsys::exists(outside));
    EXPECT_TRUE(fsys::exists(beside));
    EXPECT_EQ(Field("SOUNDMSG.DB", "FileName", "\"MSG Number\" = 3", {}), "01_05003");
    // The unit's own recording 3 stays where it was: no file was moved onto its new name.
    EXPECT_EQ(Frames(1, 5, 3), 103);
    // Message 5 becomes 4 and brings its 105 frames along. Its row has an ordinary name, so its
    // recording moves as usual and replaces the file of 104 frames that no row named any more.
    EXPECT_EQ(Frames(1, 5, 4), 105);
    ExpectNothingParked();
}

TEST_F(AudioUnitModuleTest, ACrashAfterTheCommitIsFinishedAtTheNextOpening) {
    // The two steps are different points of the same save: the first comes right after the rows
    // are committed, the second after the recordings were put aside but before they have their
    // final names.
    for (const char* step : {"audio rows committed", "audio recordings parked"}) {
        SCOPED_TRACE(step);
        // The fixture is set up once for both rounds, so the rows and the SOUND folder of the
        // first round are cleared by hand before MakeUnit runs again.
        db::Query("TAV_WORK",
                  "DELETE FROM \"DOV.DB\"; DELETE FROM \"ASM.DB\"; DELETE FROM \"OBJECT.DB\"; DELETE FROM "
                  "\"SOUNDMSG.DB\"")
            .ExecSQL();
        for (const auto& e : fsys::directory_iterator(Sound().parent_path()))
            if (e.path().filename() == "SOUND") fsys::remove_all(e.path());
        MakeUnit(1, 5, {{"Default_Normal_01_05", false}, {"Default_Alert_01_05", false}, {"Lobby", true}});
        {
            AudioUnitModule m(1, 5);
            const int ch = EvacChannel(m);
            m.ChooseChannelType(ch, "Evacuation");
            m.SetChannelLabel(ch, "Ch_Evac");
            const std::string at = step;
            // The observer throws from inside Save once the wanted step is reported, which ends it
            // there as a crash would. If that step were never reported, EXPECT_THROW would fail.
            auto previous = fs::SetStepObserver([at](std::string_view done) {
                if (done == at) throw std::runtime_error("crash");
            });
            EXPECT_THROW((void)m.Save(), std::runtime_error);
            // Without this the observer would stay active and could throw again while the unit is
            // reopened below.
            fs::SetStepObserver(previous);
        }
        // The rows are committed; the recordings are not all in place yet.
        EXPECT_EQ(MessageLabels().front(), "Default_Evac_01_05");
        // Lobby is already number 4 in the rows, but its 103 frames are not yet under that name,
        // which proves that the reopening has work left to do.
        EXPECT_NE(Frames(1, 5, 4), 103);
        // The constructor alone finishes the moves, with no call of Save. The result equals that
        // of an undisturbed save: nothing under 1, and 101 to 103 frames under 2 to 4.
        AudioUnitModule reopened(1, 5);
        EXPECT_EQ(Frames(1, 5, 1), 0);
        EXPECT_EQ(Frames(1, 5, 2), 101);
        EXPECT_EQ(Frames(1, 5, 3), 102);
        EXPECT_EQ(Frames(1, 5, 4), 103);
        ExpectNothingParked();
    }
}

TEST_F(AudioUnitModuleTest, AJournalOfAChangeThatWasNeverCommittedMovesNothing) {
    MakeUnit(1, 5, {{"Default_Normal_01_05", false}, {"Lobby", true}});
    // What a crash between the journal and the commit leaves: rows as before, the journal beside them.
    {
        // The inner block closes the stream, so the journal is completely written before the
        // module is constructed.
        std::ofstream journal(Sound() / "01_05.REN");
        journal << "before 0000000000000000\nafter 1111111111111111\nmove 01_05001 01_05002\nmove 01_05002 "
                   "01_05003\ndelete 01_05002\n";
    }
    AudioUnitModule m(1, 5);
    // If the listed moves were carried out, number 1 would be empty and its frames would lie under
    // 2. Both recordings stay in place, and the journal itself is removed, as ExpectNothingParked
    // would report it.
    EXPECT_EQ(Frames(1, 5, 1), 101);
    EXPECT_EQ(Frames(1, 5, 2), 102);
    EXPECT_EQ(Frames(1, 5, 3), 0);
    ExpectNothingParked();
}

TEST_F(AudioUnitModuleTest, OkRefusesClashesAndBadLabelsAndWritesNothing) {
    MakeUnit(2, 3, {{"Default_Normal_02_03", false}, {"Shared", true}},
             {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    MakeUnit(1, 5, {{"Default_Normal_01_05", false}, {"Own", true}},
             {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    // Taken after both units exist and compared at the very end, so it covers each refused save in
    // between.
    const auto before = Snapshot();
    AudioUnitModule m(1, 5);
    m.SetChannelLabel(0, "Ch_Evac2");  // the other unit's label
    auto refusal = m.Save();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text,
              "Channel label \"Ch_Evac2\" is the same as label assigned to HEB in the cabinet 2 in slot "
              "position 3.");
    // The label goes back to its own value so that the next refusal can come only from the
    // message. Channels are counted from 0 here, messages from 1.
    m.SetChannelLabel(0, "Ch_Evac1");
    m.SetMessageLabel(2, "Shared");
    refusal = m.Save();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text,
              "Message label \"Shared\" is the same as message 2, assigned to HEB in the cabinet 2and slot "
              "position 3.");
    struct Case {
        std::string label;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"", "A label for message 2 is required."},
        {"Own", "Message label \"Own\" is assigned more than once to the current HEB."},
    };
    // The third message keeps the label "Own" through both cases, so message 2 is first empty and
    // then a duplicate of it.
    m.AddMessage();
    m.SetMessageLabel(3, "Own");
    for (const auto& c : cases) {
        m.SetMessageLabel(2, c.label);
        refusal = m.Save();
        ASSERT_TRUE(refusal) << c.label;
        EXPECT_EQ(refusal->text, c.text);
    }
    // Typed asterisks and blanks never get into a label.
    m.SetMessageLabel(2, "a b*c");
    // A blank becomes an underscore and an asterisk becomes "@". Messages() is a plain vector, so
    // message 2 is found at index 1.
    EXPECT_EQ(m.Messages()[1].label, "a_b@c");
    m.ChooseChannelType(2, "Not Used");  // Page gone
    refusal = m.Save();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, AudioNotice::Kind::Error);
    EXPECT_EQ(refusal->text,
              "A Q-HEB must have at least one of each of the following channels:\r\n                "
              "Evacuation\r\n                Alert\r\n                Page\r\n                General");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(AudioUnitModuleTest, ChannelMenuRules) {
    MakeUnit(1, 5, {{"Default_Alert_01_05", false}}, {{2, "Ch_Alert"}});
    AudioUnitModule m(1, 5);
    // The only used channel cannot be given up; the others can.
    EXPECT_EQ(m.ChannelMenu(0).front(), "Evacuation");
    EXPECT_EQ(m.ChannelMenu(1).front(), kNotUsed);
    // A second Alert channel, or an Alert default already there, adds nothing.
    EXPECT_FALSE(m.ChooseChannelType(1, "Alert"));
    EXPECT_EQ(m.MessageCount(), 1);
    EXPECT_TRUE(m.MassNotificationOffered());
    // Mass notification is offered for one channel at a time: once a channel has it, the offer
    // ends.
    m.ChooseChannelType(2, kMassNotification);
    EXPECT_FALSE(m.MassNotificationOffered());
    // Not Used clears the label.
    m.SetChannelLabel(2, "Mass");
    m.ChooseChannelType(2, kNotUsed);
    EXPECT_EQ(m.Channels()[2].label, "");
    // With 255 messages a first General channel is refused and keeps its old type.
    while (m.CanAdd()) m.AddMessage();
    const auto refusal = m.ChooseChannelType(3, "General");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(m.Channels()[3].type, kNotUsed);
    EXPECT_EQ(m.MessageCount(), 255);
}

TEST_F(AudioUnitModuleTest, RemovingThePreAnnounceDefaultThatIsTheOnlyMessageGivesTheFallback) {
    MakeUnit(1, 5, {{"Default_Pre_01_05", false}},
             {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    // The numbering looks at other units as well: cabinet 3 already uses 3, and "x" is no number,
    // so the fallback here becomes 4.
    AddPoint(3, 1, 1, "L", 113, 74, "Default_HEB_MSG_3");
    AddPoint(3, 1, 2, "L", 113, 74, "Default_HEB_MSG_x");
    AudioUnitModule m(1, 5);
    // Leaving choice 0 removes the pre-announce default and returning to 0 inserts it again. As it
    // was the only message, the fallback takes its place, because a unit may not be without
    // messages.
    const auto notices = m.ChangePreAnnounce(0, 2);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text,
              "HEB must be assigned at least one message. Current HEB does not have any messages. There for "
              "default "
              "message - \"Default_HEB_MSG_4\" will be added to the HEB.");
    ASSERT_EQ(m.MessageCount(), 1);
    // The fallback is an ordinary message and not a default entry, so it stays in the list when
    // the pre-announce default returns above it.
    EXPECT_FALSE(m.IsDefaultEntry(1));
    m.ChangePreAnnounce(1, 0);  // and back: the default comes again at the top
    EXPECT_EQ(m.Messages().front().label, "Default_Pre_01_05");
    // Removes the default a second time. The fallback from before is still there, so the list is
    // not empty and no further one is added.
    m.ChangePreAnnounce(0, 1);
    ASSERT_FALSE(m.Save());
    EXPECT_EQ(MessageLabels(), std::vector<std::string>{"Default_HEB_MSG_4"});
    EXPECT_EQ(Asm("PreAnnounce Tone Type"), "0");
    EXPECT_EQ(Asm("Default PreAnnounce Msg"), "0");
    ExpectNothingParked();
}

TEST_F(AudioUnitModuleTest, AMemoryCardTurnsTheTaskRowToDataTypeThree) {
    MakeUnit(1, 5, {{"M1", true}}, {{1, "Ch_Evac"}, {2, "Ch_Alert"}, {3, "Ch_Page"}, {5, "Ch_Gen"}});
    // Both data types are present at the start, so the first save has to remove the row of type 3
    // and keep that of type 1.
    for (int type : {1, 3})
        AddWork("ACTVERS.DB", {{"Cabinet Number", db::Value(1)},
                               {"Slot Position", db::Value(5)},
                               {"DOV Type", db::Value("Q-HEB")},
                               {"Function Flag", db::Value("L")},
                               {"Device Address", db::Value(0)},
                               {"Data Type", db::Value(type)}});
    const std::string rows = "SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Data Type\" = ";
    AudioUnitModule m(1, 5);
    m.Options().memory = 0;
    ASSERT_FALSE(m.Save());
    EXPECT_EQ(Count(rows + "1"), 1);
    EXPECT_EQ(Count(rows + "3"), 0);
    // The option is a choice and not the stored value: choice 2 is written as 10. The same object
    // is saved a second time, and the row of type 3 is there again.
    m.Options().memory = 2;
    ASSERT_FALSE(m.Save());
    EXPECT_EQ(Count(rows + "3"), 1);
    EXPECT_EQ(Asm("Memory"), "10");
}

}  // namespace
}  // namespace qor::cabinet::test
