// The Corvel groups of many cards brought up to date at once, against the same cards one after the other:
// group rows with their numbering, group objects created, edited and deleted.
#include <gtest/gtest.h>

#include <filesystem>

#include "ProjectFixture.h"
#include "core/CorvelLoopGroups.h"
#include "core/HelperLibraryBinding.h"
#include "platform/helper/MessageList.h"

namespace qor::core::test {
namespace {

namespace fsys = std::filesystem;

class CorvelCardsTest : public ProjectFixture {
  protected:
    static void Detector(int cabinet, int slot, int address, int loop, int base) {
        AddWork("SENSOR.DB", {{"Cabinet Number", cabinet},
                              {"Slot Position", slot},
                              {"Device Address", address},
                              {"Loop Number", loop},
                              {"Function Flag", "L"},
                              {"Base", base}});
    }
    static void Group(int cabinet, int slot, int loop, int index, const char* name) {
        AddWork("CorvelGroups.DB", {{"Cabinet Number", cabinet},
                                    {"Slot Position", slot},
                                    {"Loop", loop},
                                    {"Group_Index_no", index},
                                    {"Group_name", name},
                                    {"Output_Type", 151}});
    }
    // Every row of the two tables the update writes, each value with its kind.
    static std::vector<std::string> Written() {
        std::vector<std::string> rows;
        for (const char* table : {"CorvelGroups.DB", "OBJECT.DB"}) {
            db::Table t("TAV_WORK", table);
            t.SetReadOnly(true);
            t.Open();
            for (t.First(); !t.Eof(); t.Next()) {
                std::string row = table;
                for (int i = 0; i < t.FieldCount(); ++i) {
                    const db::Value v = t.Fields(i).AsValue();
                    row += v.IsNull() ? "|null"
                                      : (v.IsBytes()     ? "|b"
                                         : v.IsInteger() ? "|i"
                                                         : "|t") +
                                            v.AsText();
                }
                rows.push_back(row);
            }
        }
        return rows;
    }
    static void InOneChange(const std::function<void()>& body) {
        auto& session = db::Session::Default();
        std::vector<fsys::path> files;
        for (const char* t : {"CorvelGroups.DB", "OBJECT.DB", "SENSOR.DB"})
            files.push_back(session.ResolveTablePath("TAV_WORK", t));
        db::Transaction tx(session, files);
        body();
        tx.Commit();
    }
};

TEST_F(CorvelCardsTest, ManyCardsAtOnceEndAsCardByCard) {
    // Card 1/3: detectors with an output base on loop 1 only, a user group on loop 2 and the group object
    // of loop 2 left from before. Card 1/4: both loops, a group object of loop 1 with a message of its
    // own. Card 2/3: no detector with an output base, groups and objects from before. Card 2/5: a relay
    // base on loop 2 only.
    Detector(1, 3, 1, 1, 1);
    Detector(1, 3, 2, 1, 3);
    Detector(1, 3, 251, 2, 2);
    Group(1, 3, 2, 5, "Stair");
    CreateDefaultCorvelGroups(2, 3, 0);
    Detector(2, 3, 4, 1, 0);
    Detector(1, 4, 7, 1, 3);
    Detector(1, 4, 260, 2, 1);
    helper::MsgStringList own(4);
    own[1] = "Old line";
    db::Bytes message;
    helper::SaveQTavMsgStringList(own, message);
    AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 4},
                          {"Device Address", 527},
                          {"Function Flag", "L"},
                          {"DOV Address", 4},
                          {"Label Text", "Mine"},
                          {"Message", message},
                          {"Routing Index", 7}});
    AddObject(1, 3, 557);
    Detector(2, 5, 300, 2, 1);
    const std::vector<std::pair<int, int>> cards = {{1, 4}, {2, 3}, {1, 3}, {2, 5}};

    db::Session::Default().ReleaseIdleFiles();
    const fsys::path work = installation_->Work(), before = dataDir_ / "BEFORE";
    fsys::copy(work, before, fsys::copy_options::recursive);
    InOneChange([&] {
        for (auto [cabinet, slot] : cards) UpdateCorvelGroupObjects(cabinet, slot);
    });
    const auto cardByCard = Written();

    db::Session::Default().ReleaseIdleFiles();
    fsys::remove_all(work);
    fsys::copy(before, work, fsys::copy_options::recursive);
    InOneChange([&] { UpdateCorvelGroupObjects(cards); });
    EXPECT_EQ(Written(), cardByCard);
    // What both did: card 2/3 lost everything, loop 2 of card 1/3 its groups and object, the others
    // have their five groups per loop with output.
    EXPECT_EQ(CountWork("CorvelGroups.DB", "[Cabinet Number] = 2 and [Slot Position] = 3"), 0);
    EXPECT_EQ(CountWork("CorvelGroups.DB", "[Cabinet Number] = 1 and [Slot Position] = 3"), 5);
    EXPECT_EQ(CountWork("CorvelGroups.DB", "[Cabinet Number] = 1 and [Slot Position] = 4"), 10);
    EXPECT_EQ(CountWork("CorvelGroups.DB", "[Cabinet Number] = 2 and [Slot Position] = 5 and [Loop] = 2"), 5);
    EXPECT_EQ(CountWork("OBJECT.DB", "[Device Address] = 557"), 2);  // of cards 1/4 and 2/5
    EXPECT_EQ(CountWork("OBJECT.DB", "[Cabinet Number] = 2 and [Slot Position] = 3"), 0);
    db::Table o("TAV_WORK", "OBJECT.DB");
    o.Open();
    ASSERT_TRUE(o.Locate("Cabinet Number;Slot Position;Device Address", {1, 4, 527}));
    helper::MsgStringList kept;
    LoadQTavMsgStringList(kept, o, "Message");
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[1], "RSG Nonsupervised    Common_Alarm_01_04_1");
    EXPECT_EQ(o.FieldByName("Label Text").AsString(), "RSG_Nonsupervised_Common_Alarm_01_04_1");
}

}  // namespace
}  // namespace qor::core::test
