// The dialer modules' accounts report and receiver where-used report.
#include "reports/DialerReports.h"

#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::reports {

// Fills two report documents from the project tables for a list of picked cabinet and slot pairs.
// The accounts report is one flat table: a single query takes a parameter pair for each module,
// and its rows are copied straight across. The receiver report is nested, reopening one query per
// module and another per receiver, and it writes bands instead of table rows. Module and receiver
// numbers reach the SQL as bound values, so their order has to follow the question marks.
ReportDocument ParlonAccountsReport(const ReportContext& context, const std::vector<DialerModule>& modules) {
    ReportDocument d = NewReport(context, "PARLON Account Report", Orientation::Portrait, false);
    d.columns = {{"Cabinet Number", 10, true},    {"Slot Position", 10, true},  {"Account Index", 10, true},
                 {"Account Label", 20, true},     {"Receiver Label", 20, true}, {"Protocol", 15, true},
                 {"CMS Account Number", 15, true}};
    // Without a pick the condition below would end up as "AND ()", which is not valid SQL, so the
    // document goes back with its columns and no rows.
    if (modules.empty()) return d;
    std::string any;
    std::vector<db::Value> values;
    for (const auto& [cabinet, slot] : modules) {
        // The text and the value list grow in step. Modules (1,3) and (2,5) give two bracketed
        // terms joined by OR, and the values 1, 3, 2, 5.
        any += (any.empty() ? "" : " OR ") + std::string("(CABINET_NO = ? AND SLOT_NO = ?)");
        values.emplace_back(cabinet);
        values.emplace_back(slot);
    }
    // The brackets around the OR list matter: AND binds tighter, so without them the second
    // module's term would stand apart from the join conditions. An account lacking a matching
    // receiver or protocol row does not appear.
    db::Query q(
        "TAV_WORK",
        "SELECT CABINET_NO, SLOT_NO, A.MC_ACCT_SEQ_NO, ACCT_LABEL_STR, RECVR_LABEL_STR, "
        "PROTO.PROTOCOL_DESC_STR, "
        "CMS_ACCT_NUM_STR FROM \"MC_ACCOUNT.DB\" A, \"MC_DOV_SEQ.DB\" M, \"MC_RECEIVER.DB\" R, "
        "\":TAV_GLOBAL:MC_RECVR_PROTOCOL.DB\" PROTO WHERE A.DOV_SEQ_NO = M.DOV_SEQ_NO AND A.DOV_SEQ_NO = "
        "R.DOV_SEQ_NO AND A.MC_RECVR_SEQ_NO = R.MC_RECVR_SEQ_NO AND PROTO.PROTOCOL_TYPE = "
        "R.MC_RECVR_PROTOCOL "
        "AND (" +
            any + ") ORDER BY CABINET_NO, SLOT_NO, A.MC_ACCT_SEQ_NO",
        context.Session());
    db::BindValues(q, values);
    q.OpenForEach([&] {
        d.AddRow({q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                  q.Fields(3).AsString(), q.Fields(4).AsString(), q.Fields(5).AsString(),
                  q.Fields(6).AsString()});
    });
    return d;
}

ReportDocument ParlonReceiverReport(const ReportContext& context, const std::vector<DialerModule>& modules) {
    ReportDocument d = NewReport(context, "Receivers where used", Orientation::Portrait, true);
    db::Session& s = context.Session();
    // Both queries are built once, ahead of the loops, and reopened with new values for each
    // module or receiver.
    db::Query receivers(
        "TAV_WORK",
        "SELECT RECVR_LABEL_STR, PHONE_NUM_1_STR, PHONE_NUM_2_STR, PROTO.PROTOCOL_DESC_STR, "
        "R.MC_RECVR_SEQ_NO, R.DOV_SEQ_NO FROM \"MC_DOV_SEQ.DB\" M, \"MC_RECEIVER.DB\" R, "
        "\":TAV_GLOBAL:MC_RECVR_PROTOCOL.DB\" PROTO WHERE R.DOV_SEQ_NO = M.DOV_SEQ_NO AND "
        "PROTO.PROTOCOL_TYPE = R.MC_RECVR_PROTOCOL AND CABINET_NO = ? AND SLOT_NO = ? ORDER BY "
        "R.MC_RECVR_SEQ_NO",
        s);
    db::Query accounts(
        "TAV_WORK",
        "SELECT CMS_ACCT_NUM_STR, ACCT_LABEL_STR FROM \"MC_ACCOUNT.DB\" A, \"MC_RECEIVER.DB\" R WHERE "
        "A.DOV_SEQ_NO = R.DOV_SEQ_NO AND A.MC_RECVR_SEQ_NO = R.MC_RECVR_SEQ_NO AND R.DOV_SEQ_NO = ? AND "
        "R.MC_RECVR_SEQ_NO = ? ORDER BY ACCT_LABEL_STR",
        s);
    for (const auto& [cabinet, slot] : modules) {
        d.Add(BandKind::GroupHeader, {{"Cabinet Number", 20, true},
                                      {std::to_string(cabinet), 30},
                                      {"Slot Position", 20, true},
                                      {std::to_string(slot), 30}});
        receivers.ClearParams();
        db::BindValues(receivers, std::vector<db::Value>{cabinet, slot});
        receivers.Open();
        for (receivers.First(); !receivers.Eof(); receivers.Next()) {
            accounts.ClearParams();
            // The select list has the receiver number at 4 and the DOV number at 5, while the
            // account query asks for the DOV number first, hence the reversed order.
            db::BindValues(accounts, std::vector<db::Value>{receivers.Fields(5).AsInteger(),
                                                            receivers.Fields(4).AsInteger()});
            accounts.Open();
            Band& band = d.Add(BandKind::Text, {{"Receiver", 10, true},
                                                {receivers.Fields(0).AsString(), 20},
                                                {"Protocol", 10, true},
                                                {receivers.Fields(3).AsString(), 15},
                                                {"Phone #1", 10, true},
                                                {receivers.Fields(1).AsString(), 15},
                                                {"Phone #2", 10, true},
                                                {receivers.Fields(2).AsString(), 10}});
            band.height = accounts.IsEmpty() ? kReceiverBandWithoutAccounts : kReceiverBandWithAccounts;
            // A receiver nobody uses ends here with its separator, so no account heading stands
            // above an empty list.
            if (accounts.IsEmpty()) {
                d.Add(BandKind::Separator, {});
                continue;
            }
            // The band and the heading below are both tied to what follows, so a receiver is not
            // parted from its first account. The reference is last used before the next Add.
            band.keepWithNext = true;
            d.Add(BandKind::Heading, {{"Account", 50, true}, {"CMS Account Number", 50, true}}).keepWithNext =
                true;
            for (accounts.First(); !accounts.Eof(); accounts.Next())
                d.Add(BandKind::Detail,
                      {{accounts.Fields(1).AsString(), 50}, {accounts.Fields(0).AsString(), 50}});
            d.Add(BandKind::Separator, {});
        }
    }
    return d;
}

}  // namespace qor::reports
