// The recorder's data: messages with their renumbering and file names, clip libraries and clips with
// their folders, scripts, the memory figures, and names from tables that try to leave the sound folders.
#include <gtest/gtest.h>

#include <set>

#include "audio/AudioFixture.h"
#include "audio/Registration.h"
#include "audio/SoundMessageRenumbering.h"
#include "audio/SoundStore.h"
#include "core/CoreTables.h"
#include "core/Subsystems.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"
#include "support/TestInstallation.h"

namespace qor::audio {
namespace {

using test::AudioInstallation;
using test::WavBytes;
using test::WriteBytes;
namespace fsys = std::filesystem;

// Drives the store of recordings through its public calls and compares what results in three
// places: the table rows, the WAV files in the sound folders and the values the store reads back.
// The fixture gives the store the folders of its own installation, so SQL and raw file writes can
// set up states the store would not produce itself. Rows() condenses a module into number, label
// and file name, so a renumbering shows in one comparison. The later suites need no store and
// check the memory arithmetic, the lookup of the root in an ini file and the generated tables.
struct Row {
    int number;
    std::string label;
    std::string fileName;
    bool operator==(const Row&) const = default;
};

class SoundStoreTest : public ::testing::Test {
  protected:
    // Declared before the store, which is built from inst.folders; the other order would hand it
    // folders not yet constructed.
    AudioInstallation inst;
    SoundStore store{inst.folders};

    // Joins the two tables by message number: number and label come from the message list, the
    // file name from the sound row. Sound() is dereferenced unchecked, so a listed message needs
    // its sound row.
    std::vector<Row> Rows(const AudioModule& m) {
        std::vector<Row> rows;
        for (const auto& msg : store.Messages(m))
            rows.push_back({msg.number, msg.label, store.Sound(m, msg.number)->fileName});
        return rows;
    }
};

TEST_F(SoundStoreTest, ANewMessageGetsItsObjectAndSoundRows) {
    const AudioModule m = inst.AddModule(1, 5, "Heb 1", 0, 4);
    // The module starts with messages 1 to 4, so 5 is the next free number. It becomes the Device
    // Address in OBJECT.DB, where cabinet 1, slot 5 and address 5 pick out the one row.
    store.NewMessage(m, 5, "Fire_evac");
    db::Query object(
        inst.folders.work.string(),
        "SELECT \"Function Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Edit\", "
        "\"Routing Index\", \"Alt Routing Index\", \"Is Selected Flag\", \"AnnunciationRouteID\", "
        "\"AltAnnunciationRouteID\", \"Label Text\", \"Text Edited\" FROM \"OBJECT.DB\" "
        "WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 5 AND \"Device Address\" = 5");
    object.Open();
    // Stops the test here if the row is missing or doubled, since the field checks below read the
    // current record.
    ASSERT_EQ(object.RecordCount(), 1);
    EXPECT_EQ(object.FieldByName("Function Flag").AsString(), "L");
    EXPECT_EQ(object.FieldByName("CCU Index").AsInteger(), 74);
    EXPECT_EQ(object.FieldByName("Tav Index").AsInteger(), 113);
    EXPECT_TRUE(object.FieldByName("Label Edit").AsBoolean());
    EXPECT_FALSE(object.FieldByName("Is Selected Flag").AsBoolean());
    EXPECT_EQ(object.FieldByName("Label Text").AsString(), "Fire_evac");
    EXPECT_EQ(object.FieldByName("Text Edited").AsInteger(), 1);
    for (auto f : {"DOV Address", "Routing Index", "Alt Routing Index", "AnnunciationRouteID",
                   "AltAnnunciationRouteID"})
        EXPECT_EQ(object.FieldByName(f).AsInteger(), 0) << f;
    const auto sound = store.Sound(m, 5);
    ASSERT_TRUE(sound);
    // The usual name is the cabinet in two digits, an underscore, the slot in two digits and the
    // message in three: 1, 5 and 5 give 01_05005. The extension is not stored in the row;
    // MessagePath adds it.
    EXPECT_EQ(sound->fileName, "01_05005");
    EXPECT_FALSE(sound->convertWav);
    EXPECT_EQ(sound->sizeWav, 0);
    EXPECT_EQ(*store.MessagePath(m, 5), inst.folders.workSound / "01_05005.WAV");
}

TEST_F(SoundStoreTest, DeletingRenumbersBothTablesAndKeepsTheFileNames) {
    const AudioModule m = inst.AddModule(1, 5, "Heb 1", 0, 6);
    const AudioModule other = inst.AddModule(1, 6, "Heb 2", 0, 3);
    // A file for each message lets the test tell the deleted recording from those that must
    // survive under their old names.
    for (int n = 1; n <= 6; ++n) WriteBytes(*store.MessagePath(m, n), WavBytes(10));
    // Messages 3 to 6 move down to 2 to 5 while their files stay put. From here on number and file
    // name disagree: message 5 plays 01_05006.
    store.DeleteMessage(m, 2);
    EXPECT_EQ(Rows(m), (std::vector<Row>{{1, "Msg_1_5_1", "01_05001"},
                                         {2, "Msg_1_5_3", "01_05003"},
                                         {3, "Msg_1_5_4", "01_05004"},
                                         {4, "Msg_1_5_5", "01_05005"},
                                         {5, "Msg_1_5_6", "01_05006"}}));
    EXPECT_FALSE(fsys::exists(inst.folders.workSound / "01_05002.WAV"));
    EXPECT_TRUE(fsys::exists(inst.folders.workSound / "01_05006.WAV"));
    // The second module shares the cabinet and differs by slot, so a renumbering that matched on
    // the cabinet alone would show here.
    EXPECT_EQ(Rows(other).size(), 3u);
    // Message 6 of the module is due again, and its usual name is still taken.
    EXPECT_EQ(store.MakeMessageFileName(1, 5, 5), "01_00005");
    // No row holds this name; the file on disk is enough to make it taken. The slot part then
    // counts on from 00 to 01, which gives 01_01005.
    WriteBytes(inst.folders.workSound / "01_00005.WAV", WavBytes(1));
    EXPECT_EQ(store.MakeMessageFileName(1, 5, 5), "01_01005");
    EXPECT_EQ(store.MakeMessageFileName(1, 0, 5), "01_01005");  // slot 0's own name is taken and skipped
    // A name a row holds is taken too, recorded or not.
    EXPECT_EQ(store.MakeMessageFileName(1, 6, 1), "01_00001");
    // A finished deletion leaves no move record behind. Prepare acts on such a record, so a stale
    // one would be worked through at the next opening.
    EXPECT_FALSE(fsys::exists(inst.folders.workSound / std::string(kRecordingMoveRecord)));
}

TEST_F(SoundStoreTest, ClearingDropsTheFileAndAsksForConversionAgain) {
    const AudioModule m = inst.AddModule(2, 3, "Heb", 0, 4);
    WriteBytes(*store.MessagePath(m, 1), WavBytes(100));
    // Both flags and the size start out set, so the values read after ClearMessage show which of
    // them it resets: the size and convertWav, but not resampled.
    store.SetMessageFlags(m, 1, true, true, 100);
    store.ClearMessage(m, 1);
    EXPECT_FALSE(fsys::exists(*store.MessagePath(m, 1)));
    const auto sound = store.Sound(m, 1);
    EXPECT_EQ(sound->sizeWav, 0);
    EXPECT_FALSE(sound->convertWav);
    EXPECT_TRUE(sound->resampled);
}

TEST_F(SoundStoreTest, ScriptsAreEntryZeroAndTheOtherEntriesStay) {
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    // The Message field holds a list of strings and the script is its first entry. The other three
    // must come through a change of script untouched.
    helper::MsgStringList list = {"old script", "Location\r\nline 2", "ABBR", "123"};
    std::vector<std::uint8_t> blob;
    helper::SaveQTavMsgStringList(list, blob);
    // Written straight into the table because the store's own call sets the script entry and
    // offers no way to fill the others.
    inst.Exec(
        inst.folders.work,
        "UPDATE \"OBJECT.DB\" SET \"Message\" = ?1 WHERE \"Cabinet Number\" = 1 AND \"Device Address\" = 2",
        {db::Bytes(blob)});
    EXPECT_EQ(store.MessageScript(m, 2), "old script");
    EXPECT_EQ(store.MessageScript(m, 3), "");
    // Message 2 has a stored list to merge into and message 3 read back as empty, so the two calls
    // cover replacing a script and creating one.
    store.SaveMessageScript(m, 2, "Please leave\r\nthe building");
    store.SaveMessageScript(m, 3, "new");
    db::Query q(inst.folders.work.string(),
                "SELECT \"Message\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 2");
    q.Open();
    helper::MsgStringList back;
    // Reads the raw field instead of asking the store, as MessageScript would return entry 0 and
    // hide a loss of the rest.
    ASSERT_TRUE(helper::LoadQTavMsgStringList(back, q.Fields(0).AsBytes()));
    EXPECT_EQ(back,
              (helper::MsgStringList{"Please leave\r\nthe building", "Location\r\nline 2", "ABBR", "123"}));
    EXPECT_EQ(store.MessageScript(m, 3), "new");
}

TEST_F(SoundStoreTest, LibrariesAndClipsMoveTheirFoldersAndFiles) {
    store.NewLibrary("Alarms");
    store.NewClip("Alarms", "Bell");
    store.NewClip("Alarms", "Horn");
    ASSERT_TRUE(fsys::is_directory(inst.folders.globalSound / "Alarms"));
    // Bell gets a recording and Horn does not, so the renames and the deletion of the library also
    // meet a clip that has a row but no file.
    WriteBytes(store.ClipPath("Alarms", "Bell"), WavBytes(10));
    store.SaveClipScript("Alarms", "Bell", "ding");
    // The row, the file and the script go together: the WAV is found under the new name and the
    // script is read back by it.
    store.RenameClip("Alarms", "Bell", "Gong");
    EXPECT_TRUE(fsys::exists(inst.folders.globalSound / "Alarms" / "Gong.WAV"));
    EXPECT_FALSE(fsys::exists(inst.folders.globalSound / "Alarms" / "Bell.WAV"));
    EXPECT_EQ(store.ClipScript("Alarms", "Gong"), "ding");
    // Renames the library's folder and the library name in the clip rows as well; otherwise
    // Clips("Tones") would come back empty.
    store.RenameLibrary("Alarms", "Tones");
    EXPECT_EQ(store.Libraries(), std::vector<std::string>{"Tones"});
    ASSERT_EQ(store.Clips("Tones").size(), 2u);
    EXPECT_EQ(store.Clips("Tones")[0].name, "Gong");
    // A clip made by NewClip counts as resampled from the start, unlike a row that lacks the flag.
    EXPECT_TRUE(store.Clips("Tones")[0].resampled);
    EXPECT_TRUE(fsys::exists(inst.folders.globalSound / "Tones" / "Gong.WAV"));
    store.DeleteClip("Tones", "Gong");
    EXPECT_FALSE(fsys::exists(inst.folders.globalSound / "Tones" / "Gong.WAV"));
    // A stray file keeps the folder: the error reaches the caller, the rows are gone.
    WriteBytes(inst.folders.globalSound / "Tones" / "notes.doc", {1});
    EXPECT_THROW(store.DeleteLibrary("Tones"), fsys::filesystem_error);
    EXPECT_TRUE(store.Libraries().empty());
    EXPECT_TRUE(store.Clips("Tones").empty());
}

TEST_F(SoundStoreTest, NamesFromTablesThatLeaveTheSoundFoldersAreRefused) {
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    // The name is planted with SQL, standing for a table that was changed outside the store. The
    // path is checked when it is built, so ClearMessage throws before it can remove a file.
    inst.Exec(inst.folders.work,
              "UPDATE \"SOUNDMSG.DB\" SET \"FileName\" = '../../x' WHERE \"MSG Number\" = 1", {});
    EXPECT_THROW(store.MessagePath(m, 1), WaveFileError);
    EXPECT_THROW(store.ClearMessage(m, 1), WaveFileError);
    // Inserted directly since NewLibrary refuses names that are not plain, as the "a/b" call below
    // shows.
    inst.Exec(inst.folders.global, "INSERT INTO \"CLIPLIB.DB\" (\"Library Name\") VALUES ('..')", {});
    inst.Exec(
        inst.folders.global,
        "INSERT INTO \"SOUNDCLP.DB\" (\"Library Name\", \"Clip Name\") VALUES ('Lib', '../../../WORK/x')",
        {});
    EXPECT_THROW(store.LibraryFolder(".."), WaveFileError);
    EXPECT_THROW(store.ClipPath("Lib", "../../../WORK/x"), WaveFileError);
    EXPECT_THROW(store.DeleteClip("Lib", "../../../WORK/x"), WaveFileError);
    EXPECT_THROW(store.NewLibrary("a/b"), WaveFileError);
    EXPECT_THROW(store.DeleteLibrary(".."), WaveFileError);
    // The one library left is the planted ".." row: DeleteLibrary threw before it touched the
    // table.
    EXPECT_EQ(store.Libraries().size(), 1u);  // nothing was deleted
}

// A cabinet deletion stopped while its moved recordings had two names each: opening the recorder keeps
// the name the rows hold and drops the other, whichever side of the tables' change the stop came.
TEST_F(SoundStoreTest, PrepareFinishesOrUndoesAnInterruptedMoveOfRecordings) {
    inst.AddModule(2, 8, "Heb", 0, 4);  // rows 02_08001 to 02_08004
    const fsys::path& sound = inst.folders.workSound;
    auto write = [&](const std::string& name) { WriteBytes(sound / name, WavBytes(100)); };
    // Message 1 moved (the rows name the new name), message 2 not yet (the rows name the old one), and a
    // pair of names neither row holds, and a line that would leave the folder: both left alone.
    // Recordings of removed messages: one whose row is gone (it goes), one whose row is still there (the
    // change that would have removed it never committed: it stays), one outside the folder (left alone).
    for (const char* name : {"03_08001.WAV", "02_08001.WAV", "02_08002.WAV", "01_08002.WAV", "05_01001.WAV",
                             "04_01001.WAV", "02_08003.WAV", "07_01001.WAV", "02_08004.WAV"})
        write(name);
    // Sits in the parent of the sound folder, exactly where the "../outside.WAV" lines of the
    // record point.
    WriteBytes(sound.parent_path() / "outside.WAV", WavBytes(100));
    WriteBytes(sound / std::string(kRecordingMoveRecord), [] {
        // Each line is the old name, a tab and the new name; an empty second part marks the
        // recording of a removed message. In the first line the rows hold 02_08001, so 03_08001
        // goes; in the second they hold 02_08002, so 01_08002 goes.
        const std::string text =
            "03_08001.WAV\t02_08001.WAV\n02_08002.WAV\t01_08002.WAV\n05_01001.WAV\t04_01001.WAV\n"
            "../outside.WAV\t02_08003.WAV\n07_01001.WAV\t\n02_08004.WAV\t\n../outside.WAV\t\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    store.Prepare();
    std::set<std::string> left;
    for (const auto& e : fsys::directory_iterator(sound)) left.insert(e.path().filename().string());
    // Nine recordings were written and three go: 03_08001, 01_08002 and 07_01001. The set lists
    // the whole folder, so it also proves that the move record itself is gone.
    EXPECT_EQ(left, (std::set<std::string>{"02_08001.WAV", "02_08002.WAV", "02_08003.WAV", "02_08004.WAV",
                                           "04_01001.WAV", "05_01001.WAV"}));
    EXPECT_TRUE(fsys::exists(sound.parent_path() / "outside.WAV"));
    EXPECT_EQ(store.MessagePath({2, 8, "Heb"}, 1)->filename(), "02_08001.WAV");
}

TEST_F(SoundStoreTest, PrepareAddsTheResampledFieldOnce) {
    db::TableDef old = SoundClipTableDef();
    // The last field of the definition is Resampled; dropping it gives the clip table an older
    // layout.
    old.fields.pop_back();
    db::CreateTable(inst.folders.global, old, true);
    // The result tells whether the table had to be changed: true when the field is added, false
    // when it is already there.
    EXPECT_TRUE(store.Prepare());
    EXPECT_FALSE(store.Prepare());
    store.NewLibrary("L");
    inst.Exec(inst.folders.global,
              "INSERT INTO \"SOUNDCLP.DB\" (\"Library Name\", \"Clip Name\") VALUES ('L', 'c')", {});
    ASSERT_EQ(store.Clips("L").size(), 1u);
    EXPECT_FALSE(store.Clips("L")[0].resampled);  // resampled at its first selection
}

TEST(SoundMemoryTest, RecordedMemoryAndTheMemoryView) {
    struct Case {
        std::int64_t sizeWav;
        // A code, not an amount: 0 stands for 700 kB in total and 4 for 4096 kB.
        int memory;
        int minutes, seconds;
        MemoryView view;
    };
    // The kB figures work out at 4.8 for each rounded second: 10 s give 48, and 11 s give 52.8,
    // shown as 53. With nothing recorded the amount is an empty text while the time is still 0:00.
    const Case cases[] = {
        {0, 0, 0, 0, {"700", "2:26", "", "0:00", "700", "2:26"}},
        // 60 s of 11025 Hz 16-bit: t = 600 tenths -> 1:00, 288 kB.
        {11025 * 2 * 60, 0, 1, 0, {"700", "2:26", "288", "1:00", "412", "1:26"}},
        // 10.46 s -> t = 104 tenths -> 10 s, the remainder 4 does not round up; 10.5 s rounds up to 11.
        {static_cast<std::int64_t>(11025 * 2 * 10.46),
         4,
         0,
         10,
         {"4096", "14:13", "48", "0:10", "4048", "14:03"}},
        {static_cast<std::int64_t>(11025 * 2 * 10.5),
         4,
         0,
         11,
         {"4096", "14:13", "53", "0:11", "4043", "14:02"}},
        // More recorded than the on-board memory holds.
        {11025 * 2 * 200, 0, 3, 20, {"700", "2:26", "960", "3:20", "-260", "-0:54"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizeWav);
        const RecordedMemory r = ComputeRecordedMemory(c.sizeWav);
        EXPECT_EQ(r.minutes, c.minutes);
        EXPECT_EQ(r.seconds, c.seconds);
        const MemoryView v = MakeMemoryView(TotalMemoryKB(c.memory), r);
        EXPECT_EQ(v.totalMemory, c.view.totalMemory);
        EXPECT_EQ(v.totalTime, c.view.totalTime);
        EXPECT_EQ(v.recordedMemory, c.view.recordedMemory);
        EXPECT_EQ(v.recordedTime, c.view.recordedTime);
        // May go below zero: 700 less 960 is -260. The time keeps its sign even when its minutes
        // are zero, as in -0:54.
        EXPECT_EQ(v.availableMemory, c.view.availableMemory);
        EXPECT_EQ(v.availableTime, c.view.availableTime);
    }
}

TEST(SoundFoldersTest, TheRootComesFromTheVersionKeyElseThePlainKey) {
    qor::test::TempDir dir;
    const auto ini = dir.Path() / "TAV.INI";
    WriteBytes(ini, {});
    // Without either key the text "ERROR" comes back as the root and nothing is thrown, so a
    // caller has to expect it.
    EXPECT_EQ(ReadInstallationRoot(ini, "03.83.00"), "ERROR");
    std::string text = "[Tav Directories]\nAppDirectory=/plain\n";
    WriteBytes(ini, std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(ReadInstallationRoot(ini, "03.83.00"), "/plain");
    text += "AppDirectory03.83.00=/versioned\n";
    WriteBytes(ini, std::vector<std::uint8_t>(text.begin(), text.end()));
    // The versioned key wins although the plain one stands before it in the file.
    EXPECT_EQ(ReadInstallationRoot(ini, "03.83.00"), "/versioned");
    text += "AppDirectory0123456789=/ten\n";
    WriteBytes(ini, std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(ReadInstallationRoot(ini, "0123456789XYZ"), "/ten");  // ten characters of the suffix are kept
    const SoundFolders f = SoundFolders::FromRoot("/r");
    EXPECT_EQ(f.workSound, fsys::path("/r/WORK/SOUND"));
    EXPECT_EQ(f.globalSound, fsys::path("/r/GLOBAL/SOUND"));
}

TEST(AudioTablesTest, AGeneratedInstallationHasTheClipTablesAndTheAudioUnitSkeletons) {
    core::SubsystemRegistry subsystems;
    RegisterAudio(subsystems);
    db::TableRegistry registry;
    core::RegisterCoreTables(registry);
    // The registry has to hold both the core and the audio tables before the installation is
    // generated from it.
    subsystems.RegisterTables(registry);
    qor::test::TempDir noRows;
    qor::test::TestInstallation inst(registry, noRows.Path());
    for (auto [home, name] : {std::pair{inst.Global(), "CLIPLIB.DB"},
                              {inst.Global(), "SOUNDCLP.DB"},
                              {inst.Skeleton(), "ASM.DB"},
                              {inst.Skeleton(), "SOUNDMSG.DB"}}) {
        db::Table t(home.string(), name);
        ASSERT_TRUE(t.Exists()) << name;
        t.Open();
        // Compares the definition read back from the file with the registered one, so a field lost
        // or altered in writing shows up here.
        EXPECT_EQ(t.Def(), *registry.Find(name)) << name;
    }
}

}  // namespace
}  // namespace qor::audio
