/*
 * Stored dialer messages are turned into readable text and back through TCMS_Msg_Sub, driven by
 * the rows of MC_SUBST_STR.DB. The protocol number decides which stored text of a row is looked
 * for and which readable name replaces it. Names appear either as $(NAME) or bare, and a marker at
 * the start of the message switches the substitution on. The first test covers the way to readable
 * text for each protocol, the second the way back and the lookup of a single macro. Both fill the
 * table before they construct the object.
 */
#include <gtest/gtest.h>

#include "DialerFixture.h"
#include "cabinet/MessageSubstitution.h"

namespace qor::cabinet::test {
namespace {

struct MessageSubstitution : DialerFixture {
    void SetUp() override {
        DialerFixture::SetUp();
        // SIA text, other text, then the readable names for SIA, 3/1, 4/2, TAP, CID.
        Exec("TAV_GLOBAL",
             "insert into \"MC_SUBST_STR.DB\" (\"SIA_STR\", \"NON_SIA_STR\", \"USER_SUB_SIA\", "
             "\"USER_SUB_31\", \"USER_SUB_42\", \"USER_SUB_TAP\", \"USER_SUB_CID\") values "
             "('FA', '1', 'FIRE ALARM', 'FIRE A', 'FIRE B', 'FIRE TAP', 'FIRE CID'), "
             "('TB', '2', 'TROUBLE', 'TRBL A', 'TRBL B', 'TRBL TAP', 'TRBL CID'), "
             "('LOOP', 'X', 'xLOOPx', 'N31', 'N42', 'NTAP', 'NCID')");
    }
};

TEST_F(MessageSubstitution, StoredMessagesTurnIntoTheirReadableFormPerProtocol) {
    TCMS_Msg_Sub sub("TAV_GLOBAL");
    // FA and TB are the SIA texts of two rows, and 1 and 2 are their other texts, so this one
    // message shows which column a protocol uses.
    const std::string marked = std::string(1, kMacroMarker) + "FA12TB";
    struct Case {
        int protocol;
        std::string text, macro, bare;
    };
    // Protocols 1, 5 and 99 replace FA and TB and leave 12 alone; 2, 3, 4 and 6 replace the
    // digits, each with names from its own column. Some literals are split after the marker
    // because a hex escape takes in every hex digit that follows: "\xFFFA" would be read as one
    // number.
    for (const Case& c : {
             Case{1, marked, "\xFF$(FIRE ALARM)12$(TROUBLE)",
                  "\xFF"
                  "FIRE ALARM12TROUBLE"},
             Case{5, marked, "\xFF$(FIRE ALARM)12$(TROUBLE)",
                  "\xFF"
                  "FIRE ALARM12TROUBLE"},  // modem: SIA list
             Case{99, marked, "\xFF$(FIRE ALARM)12$(TROUBLE)",
                  "\xFF"
                  "FIRE ALARM12TROUBLE"},
             Case{2, marked,
                  "\xFF"
                  "FA$(FIRE A)$(TRBL A)TB",
                  "\xFF"
                  "FAFIRE ATRBL ATB"},
             Case{4, marked,
                  "\xFF"
                  "FA$(FIRE TAP)$(TRBL TAP)TB",
                  "\xFF"
                  "FAFIRE TAPTRBL TAPTB"},
             Case{3, marked,
                  "\xFF"
                  "FA$(FIRE B)$(TRBL B)TB",
                  "\xFF"
                  "FAFIRE BTRBL BTB"},
             Case{6,
                  "\xC3\xBF"
                  "1",
                  "\xC3\xBF$(FIRE CID)",
                  "\xC3\xBF"
                  "FIRE CID"},  // UTF-8 marker
             // Without the marker only the carriage returns change.
             Case{1, "FA\r12", "FA$(CR)12", "FACR12"},
             // An entry whose text occurs in its own macro form is skipped.
             Case{1, marked + "LOOP", "\xFF$(FIRE ALARM)12$(TROUBLE)LOOP",
                  "\xFF"
                  "FIRE ALARM12TROUBLELOOP"},
         }) {
        EXPECT_EQ(sub.ToMacroText(c.protocol, c.text), c.macro) << c.protocol << " " << c.text;
        EXPECT_EQ(sub.ToBareMacroText(c.protocol, c.text), c.bare) << c.protocol << " " << c.text;
    }
    // The list is indexed by protocol number: 4 is also the case above that takes the TAP names.
    EXPECT_EQ(ReceiverProtocolNames[4], "TAP (PAGING)");
}

TEST_F(MessageSubstitution, ReadableMacrosExpandToTheProtocolTextsAndBack) {
    // The rows from SetUp are removed so that just USER and ZONE take part.
    Exec("TAV_GLOBAL", "delete from \"MC_SUBST_STR.DB\"");
    Exec("TAV_GLOBAL",
         "insert into \"MC_SUBST_STR.DB\" values ('USER', '\xC3\xBFus', '\xC3\xBFUS', 'USER', 'USR31', "
         "'USR42', "
         "'USER', 'USRCID'), ('ZONE', '\xC3\xBFzn', '\xC3\xBFZN', 'ZONE', 'Z31', 'Z42', 'ZONE', 'ZCID')");
    TCMS_Msg_Sub sub("TAV_GLOBAL");
    const std::string marker = "\xC3\xBF";
    struct Case {
        int protocol;
        std::string readable, bare, stored;
    };
    // In the second case $(USR42) becomes the row's text, which starts with a marker of its own.
    // The stored message therefore begins with two markers, the message's and the entry's.
    for (const Case& c : {
             Case{1, marker + "FIRE $(USER) $(ZONE)$(CR)", marker + "FIRE USER ZONECR",
                  marker + "FIRE " + marker + "us " + marker + "zn\r"},
             Case{3, marker + "$(USR42)1", marker + "USR421", marker + marker + "US1"},
             Case{6, marker + "$(USRCID)", marker + "USRCID", marker + marker + "US"},
         }) {
        // Both readable forms must expand to the same stored text, and that text must turn back
        // into the $(NAME) form.
        EXPECT_EQ(sub.ExpandMacros(c.protocol, c.readable), c.stored) << c.readable;
        EXPECT_EQ(sub.ExpandBareMacros(c.protocol, c.bare), c.stored) << c.bare;
        EXPECT_EQ(sub.ToMacroText(c.protocol, c.stored), c.readable) << c.readable;
    }
    // Without the marker only "$(CR)" is expanded.
    EXPECT_EQ(sub.ExpandMacros(1, "A $(USER)$(CR)"), "A $(USER)\r");
    // The lookup is case-sensitive and gives an empty result for a name that is not in the table.
    // The texts it returns still carry their marker.
    ASSERT_TRUE(sub.FindMacro("ZONE"));
    EXPECT_EQ(sub.FindMacro("ZONE")->siaText, marker + "zn");
    EXPECT_EQ(sub.FindMacro("ZONE")->text, marker + "ZN");
    EXPECT_FALSE(sub.FindMacro("zone"));
    EXPECT_FALSE(sub.FindMacro("LOCATION"));
}

}  // namespace
}  // namespace qor::cabinet::test
