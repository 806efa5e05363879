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
             "insert into \"MC_SUBST_STR.DB\" values "
             "('FA', '1', 'FIRE ALARM', 'FIRE A', 'FIRE B', 'FIRE TAP', 'FIRE CID'), "
             "('TB', '2', 'TROUBLE', 'TRBL A', 'TRBL B', 'TRBL TAP', 'TRBL CID'), "
             "('LOOP', 'X', 'xLOOPx', 'N31', 'N42', 'NTAP', 'NCID')");
    }
};

TEST_F(MessageSubstitution, StoredMessagesTurnIntoTheirReadableFormPerProtocol) {
    TCMS_Msg_Sub sub("TAV_GLOBAL");
    const std::string marked = std::string(1, kMacroMarker) + "FA12TB";
    struct Case {
        int protocol;
        std::string text, macro, bare;
    };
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
    EXPECT_EQ(ReceiverProtocolNames[4], "TAP (PAGING)");
}

}  // namespace
}  // namespace qor::cabinet::test
