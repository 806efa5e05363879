#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "CabinetFixture.h"
#include "audio/SoundMessageRenumbering.h"
#include "audio/SoundMessageRows.h"
#include "cabinet/CabinetImages.h"
#include "cabinet/CabinetList.h"
#include "cabinet/Dialer.h"
#include "cabinet/NetworkRouting.h"
#include "core/PanelBuildOutput.h"
#include "platform/db/GroupCommit.h"
#include "platform/fs/StepHook.h"

namespace qor::cabinet::test {
namespace {

TEST(CabinetListRules, LabelsMatricesAndBitRemoval) {
    EXPECT_EQ(NextCabinetLabel({}), "Cab1");
    EXPECT_EQ(NextCabinetLabel({"Cab1", "Cab7", "Cabinet", "Cab0", "Main", "Cab70"}), "Cab71");
    EXPECT_EQ(NextCabinetLabel({"cab9", "Cab2x", "Cab3"}), "Cab4");

    const db::Bytes oneAndThree{0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(MatrixValue(oneAndThree), 5u);
    EXPECT_EQ(MatrixBytes(5), oneAndThree);
    EXPECT_EQ(MatrixBytes(1u << 8), (db::Bytes{0, 0, 0, 0, 0, 0, 1, 0}));  // cabinet 9 alone
    EXPECT_EQ(MatrixValue({0x80, 0, 0, 0, 0, 0, 0, 0}), std::uint64_t{1} << 63);

    // Cabinets 1, 2, 3 and 64; deleting cabinet 2 leaves 1, 2 and 63.
    const std::uint64_t before = 0x8000000000000007ull;
    const std::uint64_t after = RemoveCabinetBit(before, 2);
    EXPECT_EQ(after, 0x4000000000000003ull);
    EXPECT_EQ(MatrixBytes(after).front(), 0x40);
    EXPECT_EQ(MatrixBytes(after).back(), 0x03);
    EXPECT_EQ(RemoveCabinetBit(0xFFull, 1), 0x7Full);
    EXPECT_EQ(RemoveCabinetBit(std::uint64_t{1} << 63, 64), 0u);
    EXPECT_EQ(RemoveCabinetBit(0x100ull, 8), 0x80ull);  // the bit of cabinet 9 crosses into the last byte
}

class CabinetListTest : public CabinetFixture {
  protected:
    CabinetListTest() : modules(Settings()), list(modules) {
        modules.EnsureFirstCabinet("Q-CAB7");
        for (int i = 2; i <= 4; ++i) EXPECT_FALSE(list.AddCabinet({"Q-CAB7", false}).has_value());
    }

    // The tables keyed by a cabinet number and the field that tells their marker rows apart.
    struct Keyed {
        const char* table;
        const char* key;
        const char* marker;
    };
    static constexpr Keyed kKeyed[] = {
        {"ACTMOD.DB", "Cabinet Number", "Slot Position"},
        {"ACTSENS.DB", "Cabinet Number", "Slot Position"},
        {"ACTVERS.DB", "Cabinet Number", "Slot Position"},
        {"BaseLoopDefs.DB", "Cabinet Number", "Slot Position"},
        {"CHECKDEV.DB", "Cabinet Number", "Slot Position"},
        {"DISPLAY.DB", "Cabinet Number", "Slot Position"},
        {"ECP.DB", "Cabinet Number", "Port Number"},
        {"FIREPHON.DB", "Cabinet Number", "Slot Position"},
        {"GUARDDEV.DB", "Cabinet Number", "Slot Position"},
        {"HARDZONE.DB", "Cabinet Number", "Slot Position"},
        {"LOGICDEV.DB", "Cabinet Number", "Slot Position"},
        {"LOOPDEFS.DB", "Cabinet Number", "Slot Position"},
        {"LPC.DB", "Cabinet Number", "Slot Position"},
        {"DOV.DB", "Cabinet Number", "Slot Position"},
        {"MATRXDEV.DB", "Cabinet Number", "Slot Position"},
        {"MODULE.DB", "Cabinet Number", "Slot Position"},
        {"SENSOR.DB", "Cabinet Number", "Slot Position"},
        {"CorvelGroups.DB", "Cabinet Number", "Slot Position"},
        {"SOUNDMSG.DB", "Cabinet Number", "Slot Position"},
        {"KEL_3.DB", "CABINET_NO", "SLOT_NO"},
        {"MC_DOV_SEQ.DB", "CABINET_NO", "SLOT_NO"},
        {"LOOPDEVICE.DB", "CabinetNumber", "SlotPosition"},
        {"LoopDeviceDefault.DB", "CabinetNumber", "SlotPosition"},
        {"InterLockGps.DB", "Cabinet Number", "Slot Position"},
        {"ASM.DB", "Cabinet Number", "Slot Position"},
        {"OBJECT.DB", "Cabinet Number", "Slot Position"},
    };
    // The marker of cabinet c's row: slot 20 + c (30 for the project's own pseudo points).
    static int Marker(int c) { return c == 255 ? 30 : 20 + c; }

    // Every keyed table gets a row of each cabinet and of the project's pseudo points; the other tables
    // that name cabinets get theirs too.
    void FillEveryTable() {
        for (const auto& k : kKeyed)
            for (int c : {1, 2, 3, 4, 255}) {
                Row row{{k.key, c}, {k.marker, Marker(c)}};
                // The other key fields get a value of their type.
                for (const auto& f : registry_.Find(k.table)->primaryKey) {
                    if (f == k.key || f == k.marker) continue;
                    const auto* def = registry_.Find(k.table)->FindField(f);
                    if (def->type == db::FieldType::Alpha)
                        row.emplace_back(f, f == "Function Flag" ? "L" : "X");
                    else
                        row.emplace_back(f, 1);
                }
                if (std::string_view(k.table) == "KEL_3.DB") row.emplace_back("DOV_SEQ_NO", 100 + c);
                if (std::string_view(k.table) == "MC_DOV_SEQ.DB") row.emplace_back("DOV_SEQ_NO", 200 + c);
                if (std::string_view(k.table) == "OBJECT.DB") row.emplace_back("Label Edit", true);
                AddWork(k.table, row);
            }
        for (int c : {1, 2, 3, 4}) {
            AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 100 + c}, {"DEV_INDEX_NO", 1}});
            AddWork("MC_OPTIONS.DB", {{"DOV_SEQ_NO", 200 + c}});
            // Monitored cabinet c, watched by a point of cabinet c % 4 + 1.
            AddWork("ACMONITORS.DB",
                    {{"Monitored Cabinet", c}, {"Cabinet Number", c % 4 + 1}, {"Slot Position", Marker(c)}});
        }
    }

    // "cabinet:marker" of every row, sorted.
    static std::vector<std::string> Rows(const Keyed& k) {
        db::Query q("TAV_WORK", std::string("SELECT \"") + k.key + "\", \"" + k.marker + "\" FROM \"" +
                                    k.table + "\" WHERE \"" + k.marker + "\" >= 21 ORDER BY 1, 2");
        q.Open();
        std::vector<std::string> v;
        for (q.First(); !q.Eof(); q.Next())
            v.push_back(q.Fields(0).AsString() + ":" + q.Fields(1).AsString());
        return v;
    }

    CabinetModules modules;
    CabinetList list;
};

TEST_F(CabinetListTest, NewCabinetsGetTheirDefaultsRailsAndLabels) {
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(modules.CabinetField(4, "Cabinet Label"), "Cab4");
    EXPECT_EQ(modules.CabinetField(4, "Rail1 Type"), "Q-CHAS7");
    EXPECT_EQ(modules.CabinetField(4, "History Filters"), "4095");
    EXPECT_EQ(modules.CabinetField(4, "Port 1 Baud"), "3");
    EXPECT_EQ(modules.Slot(4, 1, "L")->type, "Q-CPU3");
    modules.SetCabinetLabel(2, "Cab9");
    ASSERT_FALSE(list.AddCabinet({"Q-CAB21", true}).has_value());
    EXPECT_EQ(modules.CabinetField(5, "Cabinet Label"), "Cab10");
    EXPECT_EQ(modules.CabinetField(5, "Rail3 Type"), "Q-CHAS7");
    EXPECT_TRUE(modules.Slot(5, 15, "L").has_value());
    for (int i = 6; i <= kMaxCabinets; ++i) ASSERT_FALSE(list.AddCabinet({"Q-CAB7", false}).has_value());
    EXPECT_EQ(list.AddCabinet({"Q-CAB7", false}), std::optional<std::string>(kMaxCabinetsText));
    EXPECT_EQ(list.Count(), kMaxCabinets);
}

TEST_F(CabinetListTest, DeletingAMiddleCabinetRenumbersEveryTableAndRouting) {
    FillEveryTable();
    AddWork("OBJECT.DB", {{"Cabinet Number", 3},
                          {"Slot Position", 5},
                          {"Device Address", 7},
                          {"Label Edit", false},
                          {"Tav Index", 12},
                          {"Label Text", "HEB_03_05"}});
    AddWork("OBJECT.DB", {{"Cabinet Number", 4},
                          {"Slot Position", 6},
                          {"Device Address", 2},
                          {"Label Edit", false},
                          {"Tav Index", 12},
                          {"Label Text", "Zone_04"}});
    AddWork("OBJECT.DB", {{"Cabinet Number", 4},
                          {"Slot Position", 6},
                          {"Device Address", 3},
                          {"Label Edit", true},
                          {"Tav Index", 12},
                          {"Label Text", "Mine_04"}});
    AddWork("ROUTING.DB",
            {{"Routing ID", 0}, {"Routing Label", "All_Cabinets"}, {"Routing Matrix", MatrixBytes(0xF)}});
    AddWork("ROUTING.DB", {{"Routing ID", 2},
                           {"Routing Label", "North"},
                           {"Routing Matrix", MatrixBytes(0x8000000000000007ull)}});
    for (int c : {1, 2, 3})
        std::ofstream(installation_->Work() / ("Cab" + std::to_string(c) + ".bin")) << "image" << c;
    EXPECT_TRUE(list.GatewayWarning("Deleting")
                    .starts_with("This project has a configured Gateway port.\r\n\r\n"
                                 "Deleting a cabinet will alter object addressing"));

    ASSERT_FALSE(list.DeleteCabinet(2).has_value());

    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(modules.CabinetField(2, "Cabinet Label"), "Cab3");
    EXPECT_EQ(modules.CabinetField(3, "Cabinet Label"), "Cab4");
    for (const auto& k : kKeyed)
        EXPECT_EQ(Rows(k), (std::vector<std::string>{"1:21", "2:23", "3:24", "255:30"})) << k.table;
    // Both cabinet columns of the monitors: the monitor of cabinet 2 and the one watched from it go.
    db::Query q(
        "TAV_WORK",
        "SELECT GROUP_CONCAT(\"Monitored Cabinet\" || '/' || \"Cabinet Number\", ',') FROM (SELECT * FROM "
        "\"ACMONITORS.DB\" ORDER BY 1)");
    q.Open();
    q.First();
    EXPECT_EQ(q.Fields(0).AsString(), "2/3,3/1");
    q.Close();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE \"DOV_SEQ_NO\" = 102"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\""), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_OPTIONS.DB\" WHERE \"DOV_SEQ_NO\" = 202"), 0);
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 7"), "HEB_02_05");
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 2 AND \"Slot "
                   "Position\" = 6"),
              "Zone_03");
    EXPECT_EQ(Text("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 3 AND \"Slot "
                   "Position\" = 6"),
              "Mine_04");
    const auto routings = NetworkRoutings().List();
    ASSERT_EQ(routings.size(), 2u);
    EXPECT_EQ(routings[0].cabinets, 0xFu);  // routings 0 and 1 are never changed
    EXPECT_EQ(routings[1].cabinets, 0x4000000000000003ull);
    // The images built for cabinets 2 and 3 go: none is sent under a number it was not built for.
    for (const char* image : {"Cab2.bin", "Cab3.bin"})
        EXPECT_FALSE(std::filesystem::exists(installation_->Work() / image)) << image;
    EXPECT_TRUE(std::filesystem::exists(installation_->Work() / "Cab1.bin"));

    // Deleting the last cabinet renumbers nothing; the only cabinet cannot go.
    ASSERT_FALSE(list.DeleteCabinet(3).has_value());
    ASSERT_FALSE(list.DeleteCabinet(2).has_value());
    EXPECT_EQ(list.DeleteCabinet(1), std::optional<std::string>(kLastCabinetText));
    EXPECT_EQ(Rows(kKeyed[0]), (std::vector<std::string>{"1:21", "255:30"}));
}

// The audio units of the cabinets above a deleted one move down with the rows the program made for them:
// the unit's settings, its voice messages (whose recordings take names of the new cabinet: the unit of 7,
// whose names of cabinet 6 are still the other unit's when the tables change, gets other middle digits) and
// its four channel points, whose default labels take the new cabinet number while a label of the user's own
// stays.
TEST_F(CabinetListTest, AudioUnitsAboveADeletedCabinetMoveDownWithTheirMessagesAndChannelPoints) {
    // Cabinets 5 to 7 with three rails, an audio unit on the third (slot 15) of 6 and 7. A channel point the
    // user named keeps its label, even one ending in two digits as a default label does.
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(list.AddCabinet({"Q-CAB21", false}).has_value());
    for (int c : {6, 7}) modules.SetRailType(c, 3, "Q-HEB/Q-CHAS4", false);
    ASSERT_EQ(Text("SELECT GROUP_CONCAT(\"Cabinet Number\") FROM \"ASM.DB\""), "6,7");
    AddWork("OBJECT.DB", {{"Cabinet Number", 6},
                          {"Slot Position", 15},
                          {"Device Address", 5},
                          {"Function Flag", "L"},
                          {"Label Edit", true},
                          {"Tav Index", 12},
                          {"Label Text", "Lobby"}});
    db::Query("TAV_WORK",
              "UPDATE \"OBJECT.DB\" SET \"Label Text\" = 'Floor_12', \"Label Edit\" = 1 WHERE \"Cabinet "
              "Number\" = 7 AND \"Slot Position\" = 15 AND \"Device Address\" = 2")
        .ExecSQL();

    ASSERT_FALSE(list.DeleteCabinet(5).has_value());

    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(x, ',') FROM (SELECT \"Cabinet Number\" || ':' || \"Label Text\" AS x "
             "FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 15 AND \"Device Address\" > 0 ORDER BY "
             "\"Cabinet Number\", \"Device Address\")"),
        "5:Default_Normal_05_15,5:Default_Alert_05_15,5:Default_Evac_05_15,5:Default_Pre_05_15,5:Lobby,"
        "6:Default_Normal_06_15,6:Floor_12,6:Default_Evac_06_15,6:Default_Pre_06_15");
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(x, ',') FROM (SELECT \"Cabinet Number\" || ':' || \"FileName\" AS x "
                   "FROM \"SOUNDMSG.DB\" ORDER BY \"Cabinet Number\", \"MSG Number\")"),
              "5:05_15001,5:05_15002,5:05_15003,5:05_15004,6:06_00001,6:06_00002,6:06_00003,6:06_00004");
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"Cabinet Number\", ',') FROM (SELECT \"Cabinet Number\" FROM "
                   "\"ASM.DB\" ORDER BY 1)"),
              "5,6");
    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(\"Cabinet Number\", ',') FROM (SELECT DISTINCT \"Cabinet Number\" FROM "
             "\"ACTVERS.DB\" WHERE \"Slot Position\" = 15 AND \"DOV Type\" = 'Q-HEB' ORDER BY 1)"),
        "5,6");
}

TEST_F(CabinetListTest, DeletingACabinetKeepsTheDialerPointsOfTheCabinetThatTakesItsNumber) {
    // Dialers in slot 5 of cabinets 2 and 3, each with account 1 and its account point.
    for (int c : {2, 3}) {
        AddWork("MC_DOV_SEQ.DB", {{"CABINET_NO", c}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 200 + c}});
        AddWork("MC_ACCOUNT.DB", {{"DOV_SEQ_NO", 200 + c}, {"MC_ACCT_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}});
        AddWork("OBJECT.DB", {{"Cabinet Number", c},
                              {"Slot Position", 5},
                              {"Device Address", 1},
                              {"Function Flag", "L"},
                              {"Tav Index", kAccountTavIndex},
                              {"Label Text", "ACCT_" + std::to_string(c)}});
    }
    ASSERT_FALSE(list.DeleteCabinet(2).has_value());
    EXPECT_EQ(
        Text("SELECT GROUP_CONCAT(\"Cabinet Number\" || ':' || \"Label Text\") FROM \"OBJECT.DB\" WHERE "
             "\"Tav Index\" = 96"),
        "2:ACCT_3");
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(\"DOV_SEQ_NO\") FROM \"MC_ACCOUNT.DB\""), "203");

    // Numbers that name no cabinet are refused and change nothing.
    const auto before = Snapshot();
    for (int n : {0, -1, 65, 255}) {
        EXPECT_TRUE(list.DeleteCabinet(n).has_value()) << n;
        EXPECT_EQ(Snapshot(), before) << n;
    }
}

TEST_F(CabinetListTest, AFailureHalfWayThroughTheCascadeLeavesEveryTableAsItWas) {
    FillEveryTable();
    // A damaged table late in the walk: it has lost its cabinet column.
    std::filesystem::remove(installation_->Work() / "InterLockGps.DB");
    db::CreateTable(installation_->Work() / "InterLockGps.DB",
                    db::MakeTable("InterLockGps.DB", {db::Short("Something Else")}, {}));
    std::ofstream(installation_->Work() / "Cab2.bin") << "image2";
    const auto before = Snapshot();
    EXPECT_THROW(list.DeleteCabinet(2), std::exception);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(std::filesystem::exists(installation_->Work() / "Cab2.bin"));
}

TEST_F(CabinetListTest, WhatAnEarlierStoppedBuildLeftUnbuiltFollowsItsCabinetThroughADeletion) {
    FillEveryTable();
    const std::filesystem::path work = installation_->Work();
    core::MarkBuildUnfinished(work, {{1, 4}, {2, 5}, {3, 4}, {4, 9}});
    ASSERT_FALSE(list.DeleteCabinet(2).has_value());
    // Nothing built above the deleted cabinet: the CPU images are not named for it.
    EXPECT_EQ(core::UnfinishedBuildParts(work), (std::set<core::BuildPart>{{1, 4}, {2, 4}, {3, 9}}));
    // Without a mark and without built files, a deletion leaves no mark.
    core::MarkBuildUnfinished(work, {});
    ASSERT_FALSE(list.DeleteCabinet(1).has_value());
    EXPECT_TRUE(core::PanelBuildWhole(work));
}

TEST_F(CabinetListTest, ADeletionKilledAtAnyStepLeavesTablesImagesAndRecordingsBothOldOrBothNew) {
    // The renumbered cabinets' built files hold their old numbers: they go, and the mark of an unfinished
    // build names those cabinets' modules and the CPU images until a build makes them anew.
    namespace fsys = std::filesystem;
    FillEveryTable();
    const fsys::path work = installation_->Work();
    for (int c = 1; c <= 4; ++c) std::ofstream(work / ("Cab" + std::to_string(c) + ".bin")) << "image" << c;
    // The built databases of a loop controller and an access module in each cabinet, which go with their
    // images from the deleted cabinet up; a folder of no module's name stays as it is.
    for (int c = 1; c <= 4; ++c)
        for (const std::string& folder :
             {"L0" + std::to_string(c) + "041", "S0" + std::to_string(c) + "09"}) {
            fsys::create_directory(work / folder);
            std::ofstream(work / folder / "TABLE.TRN") << "tables of " << folder;
        }
    fsys::create_directory(work / "L0304");
    std::ofstream(work / "L0304" / "TABLE.TRN") << "no module's";
    // A recording for each voice message, its content telling whose it is. Two more messages: one of
    // cabinet 4 in the slot the message of cabinet 3 has, and one of cabinet 3 in the slot of cabinet 2's,
    // whose names in their new cabinets are taken (by cabinet 3's message, and by the deleted cabinet's
    // recording, which goes only once the deletion has committed).
    AddWork("SOUNDMSG.DB", {{"Cabinet Number", 4}, {"Slot Position", Marker(3)}, {"MSG Number", 1}});
    AddWork("SOUNDMSG.DB", {{"Cabinet Number", 3}, {"Slot Position", Marker(2)}, {"MSG Number", 1}});
    const fsys::path sound = work / "SOUND";
    fsys::create_directory(sound);
    std::map<std::string, std::string> voiceOf;  // "cabinet:slot" before the deletion -> recording
    {
        std::vector<std::pair<int, int>> messages;
        db::Query q("TAV_WORK", "SELECT \"Cabinet Number\", \"Slot Position\" FROM \"SOUNDMSG.DB\"");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            messages.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
        for (const auto& [c, slot] : messages) {
            if (c > 4) continue;
            const std::string name = audio::SoundFileName(c, slot, 1);
            db::Query("TAV_WORK", "UPDATE \"SOUNDMSG.DB\" SET \"FileName\" = '" + name +
                                      "' WHERE \"Cabinet Number\" = " + std::to_string(c) +
                                      " AND \"Slot Position\" = " + std::to_string(slot))
                .ExecSQL();
            const std::string voice = "voice of " + std::to_string(c) + ":" + std::to_string(slot);
            std::ofstream(sound / (name + ".WAV")) << voice;
            voiceOf[std::to_string(c) + ":" + std::to_string(slot)] = voice;
        }
    }
    // Every message of the tables finds its own recording; `moved` tells whether the tables are the new
    // ones, where a message of cabinet c above the deleted one was the message of c + 1.
    auto recordingsFit = [&](bool moved) {
        db::Query q("TAV_WORK",
                    "SELECT \"Cabinet Number\", \"Slot Position\", \"FileName\" FROM \"SOUNDMSG.DB\" WHERE "
                    "\"Cabinet Number\" <= 64");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int c = static_cast<int>(q.Fields(0).AsInteger());
            const std::string key =
                std::to_string(moved && c >= 2 ? c + 1 : c) + ":" + q.Fields(1).AsString();
            const fsys::path file = sound / (q.Fields(2).AsString() + ".WAV");
            if ((std::stringstream() << std::ifstream(file).rdbuf()).str() != voiceOf.at(key)) {
                ADD_FAILURE() << file << " is not the recording of " << key;
                return false;
            }
        }
        return true;
    };
    // After the recovery the recorder runs, the recordings are those the tables name: the deleted cabinet's
    // is gone with its rows, and stays while they do.
    auto recoveredRecordings = [&] {
        audio::RecoverRecordingMove("TAV_WORK", sound);
        std::set<std::string> files, expected;
        for (const auto& e : fsys::directory_iterator(sound)) files.insert(e.path().filename().string());
        db::Query q("TAV_WORK", "SELECT \"FileName\" FROM \"SOUNDMSG.DB\" WHERE \"FileName\" <> ''");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) expected.insert(q.Fields(0).AsString() + ".WAV");
        return files == expected;
    };
    auto& session = db::Session::Default();
    session.ReleaseIdleFiles();
    const fsys::path pristine = work.parent_path() / "PRISTINE";
    fsys::copy(work, pristine, fsys::copy_options::recursive);
    auto restore = [&] {
        session.ReleaseIdleFiles();
        fsys::remove_all(work);
        fsys::copy(pristine, work, fsys::copy_options::recursive);
    };
    // The images under a cabinet's number, by name.
    auto images = [&] {
        std::map<std::string, std::string> found;
        for (const auto& e : fsys::directory_iterator(work))
            if (e.path().extension() == ".bin")
                found[e.path().filename().string()] =
                    (std::stringstream() << std::ifstream(e.path()).rdbuf()).str();
        return found;
    };
    const std::map<std::string, std::string> oldImages{
        {"Cab1.bin", "image1"}, {"Cab2.bin", "image2"}, {"Cab3.bin", "image3"}, {"Cab4.bin", "image4"}};
    const std::map<std::string, std::string> newImages{{"Cab1.bin", "image1"}};
    const std::set<core::BuildPart> unbuilt{core::kCpuImagesPart, {2, 4}, {2, 9}, {3, 4}, {3, 9}};
    // The folders under a name of the work folder (not those parked), by name, with the table each holds.
    auto folders = [&] {
        std::map<std::string, std::string> found;
        for (const auto& e : fsys::directory_iterator(work))
            if (e.is_directory() && e.path().filename() != "SOUND" && e.path().extension() != ".moving")
                found[e.path().filename().string()] =
                    (std::stringstream() << std::ifstream(e.path() / "TABLE.TRN").rdbuf()).str();
        return found;
    };
    std::map<std::string, std::string> oldFolders{{"L0304", "no module's"}},
        newFolders{{"L0304", "no module's"}};
    for (int c = 1; c <= 4; ++c)
        for (const char* kind : {"L", "S"}) {
            const auto name = [kind](int n) {
                return kind + ("0" + std::to_string(n)) + (*kind == 'L' ? "041" : "09");
            };
            oldFolders[name(c)] = "tables of " + name(c);
            if (c < 2) newFolders[name(c)] = "tables of " + name(c);
        }
    // Every image present fits the tables; one may be missing (parked, to be built again).
    auto fits = [](const std::map<std::string, std::string>& present,
                   const std::map<std::string, std::string>& expected) {
        for (const auto& [name, content] : present)
            if (!expected.count(name) || expected.at(name) != content) return false;
        return true;
    };
    const auto before = Snapshot();
    ASSERT_FALSE(list.DeleteCabinet(2).has_value());
    const auto after = Snapshot();
    ASSERT_NE(before, after);
    EXPECT_EQ(images(), newImages);
    EXPECT_EQ(folders(), newFolders);
    EXPECT_EQ(core::UnfinishedBuildParts(work), unbuilt);
    // The moved messages took names of their new cabinets, other middle digits where those were taken.
    EXPECT_EQ(Text("SELECT GROUP_CONCAT(x, ',') FROM (SELECT \"FileName\" AS x FROM \"SOUNDMSG.DB\" WHERE "
                   "\"Cabinet Number\" BETWEEN 2 AND 3 ORDER BY 1)"),
              "02_00001,02_23001,03_00001,03_24001");
    EXPECT_TRUE(recordingsFit(true));
    EXPECT_TRUE(recoveredRecordings());

    const std::set<std::string_view> killPoints{kImageParked,
                                                audio::kRecordingLinked,
                                                audio::kRecordingOldNameRemoved,
                                                audio::kRemovedMessageRecordingRemoved,
                                                kImageMoved,
                                                db::detail::kCommitStarted,
                                                db::detail::kCommitRecordWritten,
                                                db::detail::kJournalKept,
                                                db::detail::kCommitRecordRemoved,
                                                db::detail::kKeptJournalRemoved};
    int killsOld = 0, killsNew = 0;
    // Every step; under the sanitizers, whose forks are slow, every third.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kStride = 3;
#else
    constexpr int kStride = 1;
#endif
    for (int stop = 1;; stop += kStride) {
        restore();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            fs::SetStepObserver([&](std::string_view step) {
                if (killPoints.count(step) && ++seen == stop) ::raise(SIGKILL);
            });
            try {
                CabinetModules m(Settings());
                CabinetList l(m);
                ::_exit(l.DeleteCabinet(2).has_value() ? 3 : 0);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(Snapshot(), after);
            EXPECT_EQ(images(), newImages);
            EXPECT_EQ(folders(), newFolders);
            EXPECT_EQ(core::UnfinishedBuildParts(work), unbuilt);
            EXPECT_TRUE(recordingsFit(true));
            EXPECT_TRUE(recoveredRecordings());
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto tables = Snapshot();
        if (tables == before) {
            EXPECT_TRUE(fits(images(), oldImages)) << "killed at step " << stop;
            EXPECT_TRUE(fits(folders(), oldFolders)) << "killed at step " << stop;
            EXPECT_TRUE(recordingsFit(false)) << "killed at step " << stop;
            // A mark left by the deletion that did not commit only asks for a build.
            const auto marked = core::UnfinishedBuildParts(work);
            EXPECT_TRUE(marked.empty() || marked == unbuilt) << "killed at step " << stop;
            ++killsOld;
        } else {
            ASSERT_EQ(tables, after) << "killed at step " << stop;
            EXPECT_TRUE(fits(images(), newImages)) << "killed at step " << stop;
            EXPECT_TRUE(fits(folders(), newFolders)) << "killed at step " << stop;
            EXPECT_TRUE(recordingsFit(true)) << "killed at step " << stop;
            EXPECT_EQ(core::UnfinishedBuildParts(work), unbuilt) << "killed at step " << stop;
            ++killsNew;
        }
        EXPECT_TRUE(recoveredRecordings()) << "killed at step " << stop;
    }
    EXPECT_GT(killsOld, 3);
    EXPECT_GT(killsNew, 3);
}

TEST_F(CabinetListTest, RoutingsKeepUniqueLabelsAndTheirReferencesThroughADeletion) {
    NetworkRoutings r;
    AddWork("ROUTING.DB",
            {{"Routing ID", 0}, {"Routing Label", "All_Cabinets"}, {"Routing Matrix", MatrixBytes(0xF)}});
    AddWork("ROUTING.DB",
            {{"Routing ID", 1}, {"Routing Label", "Local"}, {"Routing Matrix", MatrixBytes(0)}});
    EXPECT_FALSE(r.Add("NORTH", 4).has_value());
    EXPECT_EQ(r.Add("north", 4),
              std::optional<std::string>(
                  "The specified Routing Label 'north' already exists.\r\nThe new Routing was not added!"));
    EXPECT_EQ(r.Add("", 4), std::optional<std::string>("Please specify a Routing Label."));
    EXPECT_FALSE(r.Rename(2, "North").has_value());  // its own label in another case
    // The label unchanged is taken: its own routing has it.
    EXPECT_EQ(r.Rename(2, "North"),
              std::optional<std::string>(
                  "The specified Routing Label 'North' already exists.\r\nThe new Routing was not added!"));
    EXPECT_FALSE(r.Add("South", 4).has_value());
    EXPECT_FALSE(r.Add("East", 4).has_value());
    EXPECT_TRUE(r.Rename(3, "EAST").has_value());
    EXPECT_TRUE(r.Rename(1, "Mine").has_value());
    EXPECT_EQ(r.List()[2].cabinets, 0xFu);  // a new routing holds every cabinet
    EXPECT_TRUE(r.SetCabinets(2, 0x5));
    EXPECT_EQ(r.List()[2].cabinets, 0x5u);
    EXPECT_FALSE(r.SetCabinets(0, 0x1));

    // References to routings 2, 3 and 4 in a cabinet, an object and a telephone unit.
    r.SetCabinetRoutings(1, {2, 3, 4, -1, 2, 1});
    EXPECT_EQ(r.CabinetRoutings(1), (std::array<int, 6>{2, 3, 4, 0, 2, 1}));
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 9},
                          {"Device Address", 1},
                          {"Routing Index", 3},
                          {"Alt Routing Index", 2}});
    AddWork("FIREPHON.DB", {{"Cabinet Number", 1}, {"Slot Position", 9}, {"CallInRoute", 4}});
    r.Delete(2);
    EXPECT_EQ(r.CabinetRoutings(1), (std::array<int, 6>{0, 2, 3, 0, 0, 1}));
    EXPECT_EQ(Text("SELECT \"Routing Index\" || '/' || \"Alt Routing Index\" FROM \"OBJECT.DB\" WHERE \"Slot "
                   "Position\" = 9"),
              "2/0");
    EXPECT_EQ(Text("SELECT \"CallInRoute\" FROM \"FIREPHON.DB\" WHERE \"Slot Position\" = 9"), "3");
    const auto left = r.List();
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[2].label, "South");
    EXPECT_EQ(left[3].id, 3);
    EXPECT_EQ(left[3].label, "East");
}

}  // namespace
}  // namespace qor::cabinet::test
