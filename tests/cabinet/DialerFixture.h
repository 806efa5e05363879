// A test installation with the dialer tables, a few library rows and a module-type value that offers
// every protocol but the modem one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cabinet/Dialer.h"
#include "cabinet/DialerTables.h"
#include "core/ProjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::cabinet::test {

// The support rows in SetUp pair this value with protocols 1, 2, 4, 5 and 6 but not 3, so a new
// receiver starts on protocol 1.
inline constexpr int kModuleValue = 2562;

inline std::int64_t Exec(const char* alias, const std::string& sql) {
    db::Query q(alias, sql);
    return q.ExecSQL();
}

// Reads the first column of the first row, so it serves a stored number such as DOV_SEQ_NO as well
// as a count(*).
inline std::int64_t Count(const char* alias, const std::string& sql) {
    db::Query q(alias, sql);
    q.Open();
    q.First();
    return q.Fields(0).AsInteger();
}

struct DialerFixture : ::testing::Test {
    // Filled by a lambda run on the spot, because inst takes the registry in its own initializer,
    // before SetUp runs. Members initialise in declaration order, so registry and data must stay
    // above inst.
    db::TableRegistry registry = [] {
        db::TableRegistry r;
        core::RegisterProjectTables(r);
        RegisterDialerTables(r);
        return r;
    }();
    qor::test::TempDir data;
    qor::test::TestInstallation inst{registry, data.Path()};
    TParlonData dialer;

    void SetUp() override {
        for (const char* t :
             {"OBJECT.DB", "MC_DOV_SEQ.DB", "MC_OPTIONS.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB",
              "MC_ACCOUNT.DB", "MC_ACCT_TAP_DTL.DB", "MC_CO_ACCT.DB", "TAV_COMPANY_PARLON.DB"})
            db::CopyTable(inst.Skeleton() / t, inst.Work() / t);
        // type, name, message length, hex, account length max, min
        Exec("TAV_GLOBAL",
             "insert into \"MC_RECVR_PROTOCOL.DB\" values (1, 'SIA DCS', 40, 0, 6, 1), (2, 'SIA P2 (3/1)', "
             "2, 1, 4, 3), "
             "(3, 'SIA P3 (4/2)', 2, 1, 4, 4), (4, 'TAP (PAGING)', 40, 0, 9, 1), (5, 'QOR MODEM', 40, 0, 9, "
             "0), "
             "(6, 'CONTACT ID', 4, 1, 4, 4)");
        Exec("TAV_GLOBAL",
             "insert into \"MC_PARLON_SUPPORT.DB\" values (1, 2562), (2, 2562), (4, 2562), (5, 2562), (6, "
             "2562), "
             "(1, 2561)");
        const char* names[] = {"FIRE", "TROUBLE", "SUPERVISORY", "RESTORE", "NORMAL TEST", "ABNORMAL TEST"};
        // Six protocols times six types give 36 rows in each library table; names[t - 1] makes
        // type 1 FIRE and type 5 NORMAL TEST.
        for (int p = 1; p <= 6; ++p)
            for (int t = 1; t <= 6; ++t) {
                db::Query q("TAV_GLOBAL",
                            "insert into \"MC_DEF_MSG_TYPE.DB\" (\"PROTOCOL_TYPE\", \"DEF_MSG_TYPE\", "
                            "\"DEF_MSG_DESC_STR\") values (:P, :T, :N)");
                q.SetParam("P", p);
                q.SetParam("T", t);
                q.SetParam("N", names[t - 1]);
                q.ExecSQL();
                db::Query x("TAV_GLOBAL", "insert into \"MC_DEF_MSG_TEXT.DB\" values (:P, :T, :X)");
                x.SetParam("P", p);
                x.SetParam("T", t);
                // Fixed-length protocols get texts of their exact length.
                const std::string n = std::to_string(t);
                // Type 5 gives "15" for protocols 2 and 3, "A105" for 6 and "LIB 5" for the rest;
                // the first two use hex digits only, as those protocols are marked hex.
                x.SetParam("X", p == 2 || p == 3 ? "1" + n : p == 6 ? "A10" + n : "LIB " + n);
                x.ExecSQL();
            }
    }

    // A module at (cabinet, slot), made current.
    void MakeModule(int cabinet, int slot) {
        // The fetch works on the module just made current and, given true, creates it if missing;
        // an existing one keeps its number.
        dialer.SetCurrentModule(cabinet, slot, kModuleValue, "Q-PARLON");
        dialer.DbFetchParlon(true);
    }

    // A receiver of `protocol` that passes every check, with every message defined.
    ParlonReceiver GoodReceiver(const std::string& label, int protocol = 1) {
        ParlonReceiver r = dialer.DbAddReceiver();
        if (protocol != r.protocol) dialer.DbChangeReceiverProtocol(r.number, protocol);
        r.protocol = protocol;
        r.label = label;
        r.phone1 = "5551234";
        // The library texts are stored first and then read back, so the apply checks a full set of
        // six messages.
        dialer.DbSetDefaultMessages(dialer.CurrentSeqNo(), r.number, protocol);
        dialer.DbApplyReceiverChanges(r, dialer.Messages(r.number));
        return r;
    }

    // Needs a receiver to exist, as DbAddAccount refuses otherwise. The default four-character
    // number fits the length limits of each of the six protocol rows, for example 3 to 4 for
    // protocol 2.
    ParlonAccount GoodAccount(const std::string& label, int receiver, const std::string& cms = "1234") {
        ParlonAccount a = dialer.DbAddAccount();
        a.receiver = receiver;
        a.label = label;
        a.description = label + " desc";
        a.cmsAcctNum = cms;
        dialer.DbApplyAccountChanges(a);
        return a;
    }
};

}  // namespace qor::cabinet::test
