// The dialer module's records and the rules about them.
#include "cabinet/Dialer.h"

#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "cabinet/CabinetInternal.h"
#include "cabinet/DialerSql.h"
#include "cabinet/DialerTables.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/TypedText.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/Utf8.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;

using detail::DbPrefixed;
using detail::InTransaction;
using detail::Prefixed;
using detail::Sql;

namespace {

using detail::kGlobal;
using detail::kWork;
// The line break of the NFPA report; used in pairs, it leaves a blank line between entries.
constexpr const char* kCrLf = "\r\n";

// Formats in two passes: the first snprintf only measures, the second writes. The size passed is
// one more than the string's length because the terminator lands on the string's own. A negative
// result gives an empty string. Arguments go through C varargs, so pass c_str() and never a
// std::string. Fmt("%02d:%02d %s", 9, 5, "AM") measures 8 and returns "09:05 AM".
std::string Fmt(const char* format, auto... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<std::size_t>(n < 0 ? 0 : n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, args...);
    return out;
}

}  // namespace

TParlonData::TParlonData(db::Session& session) : session_(session) {}

// Chooses the module by its place only. seq_ goes back to 0 until DbFetchParlon finds or makes the
// module's number, and the methods that read by seq_ depend on that call. Clearing addPending_
// means that a later cancel cannot delete a row of the new module on account of an add begun in
// the old one.
void TParlonData::SetCurrentModule(int cabinet, int slot, int moduleValue, std::string moduleType) {
    cabinet_ = cabinet;
    slot_ = slot;
    moduleValue_ = moduleValue;
    moduleType_ = std::move(moduleType);
    seq_ = 0;
    addPending_ = false;
}

// A plain lookup that leaves seq_ and the current module alone, so it can be asked about any
// cabinet and slot.
std::optional<std::int64_t> TParlonData::FindSeqNo(int cabinet, int slot) {
    Sql s(session_, kWork,
          "select \"DOV_SEQ_NO\" from \"MC_DOV_SEQ.DB\" where \"CABINET_NO\" = :CAB and \"SLOT_NO\" = :SLOT");
    auto& q = s.Bind("CAB", cabinet).Bind("SLOT", slot).Open();
    if (q.IsEmpty()) return std::nullopt;
    return q.Fields(0).AsInteger();
}

// Takes the larger of two candidates: the project's highest number plus 1, and the installation's
// mark plus 1. With a project maximum of 4 and a mark of 9 the result is 10; with 12 and 9 it is
// 13. The result becomes the new mark, so a number is not handed out again after its module is
// deleted or when another project is open.
std::int64_t TParlonData::FetchDovSequenceNo() {
    return Prefixed("Error In FetchDovSequenceNo: ", [&]() -> std::int64_t {
        Sql maxQ(session_, kWork, "select Max(a.\"DOV_SEQ_NO\") from \"MC_DOV_SEQ.DB\" a");
        std::int64_t candidate = maxQ.Open().Fields(0).AsInteger() + 1;
        // The installation's mark lives in its writable GLOBAL directory; an installation made before
        // the table existed gets it now rather than handing out numbers twice.
        auto global = session_.AliasPath(kGlobal);
        // The folder path is needed besides the alias, because CreateTable takes a path while the
        // queries take the alias name.
        if (!global) throw EParlonError("The alias TAV_GLOBAL is not defined.");
        db::Table probe(kGlobal, "MC_KEY_SEQ.DB", session_);
        if (!probe.Exists()) {
            // The table's layout comes from the same registration as the other dialer tables, but
            // only this one is created.
            db::TableRegistry r;
            RegisterDialerTables(r);
            db::CreateTable(*global, *r.Find("MC_KEY_SEQ.DB"), false, session_);
        }
        // Reading the mark, deleting it and writing the new one belong in one transaction. A
        // failure between the delete and the insert would otherwise lose the mark.
        InTransaction(session_, [&] {
            Sql mark(session_, kGlobal, "select Max(\"DOV_SEQ_NO\") from \"MC_KEY_SEQ.DB\"");
            auto& q = mark.Open();
            // Max over an empty table gives a null, as in a table just created. The project's own
            // candidate then stands.
            if (!q.IsEmpty() && !q.Fields(0).IsNull() && candidate < q.Fields(0).AsInteger() + 1)
                candidate = q.Fields(0).AsInteger() + 1;
            // Kept at exactly one row.
            Sql(session_, kGlobal, "delete from \"MC_KEY_SEQ.DB\"").Exec();
            Sql(session_, kGlobal, "insert into \"MC_KEY_SEQ.DB\" (\"DOV_SEQ_NO\") values (:N)")
                .Bind("N", candidate)
                .Exec();
        });
        return candidate;
    });
}

// Turns the place set by SetCurrentModule into the module's number in seq_. A known module is only
// looked up. An unknown one is an error, unless createIfMissing asks for a number, its
// MC_DOV_SEQ.DB row and a row of default options.
void TParlonData::DbFetchParlon(bool createIfMissing) {
    Prefixed("Error In DbFetchParlon: ", [&] {
        if (auto seq = FindSeqNo(cabinet_, slot_)) {
            seq_ = *seq;
            newModule_ = false;
            return;
        }
        if (!createIfMissing)
            throw EParlonError(
                Fmt("Parlon Not Found In Cabinet Number: %d, Slot Position: %d.", cabinet_, slot_));
        // The number is fetched before the transaction begins. If the inserts below fail, the mark
        // has already moved on and the number is skipped, not used again.
        std::int64_t seq = FetchDovSequenceNo();
        // 0 is what seq_ holds while no module is fetched, so it cannot serve as a module's
        // number.
        if (seq == 0) throw EParlonError("Fetch DOV Sequence Failed.");
        // Both rows are made together, so a module does not get a number without its options row.
        // DbApplyOptionChanges only updates and relies on that row being there.
        InTransaction(session_, [&] {
            Sql(session_, kWork,
                "insert into \"MC_DOV_SEQ.DB\" (\"CABINET_NO\", \"SLOT_NO\", \"DOV_SEQ_NO\") values (:C, :S, "
                ":N)")
                .Bind("C", cabinet_)
                .Bind("S", slot_)
                .Bind("N", seq)
                .Exec();
            Prefixed("Error In DbAddOptions: ", [&] {
                const ParlonOptions o;
                // The literals follow the column list by position, so a new column needs its value
                // at the same place. A new module starts with both lines present and monitored, a
                // cut-monitor wait of 3, dial-tone and disconnect waits of 20, a ring count of 1
                // and compliance code 1. The dial-in columns are not named and get no value.
                Sql(session_, kWork,
                    "insert into \"MC_OPTIONS.DB\" (\"DOV_SEQ_NO\", \"PSTN_1_PRESENT\", \"PSTN_1_CUT_MON\", "
                    "\"PSTN_2_PRESENT\", \"PSTN_2_CUT_MON\", \"CUT_MON_WAIT_SECS\", \"ANSW_MC_OVERRIDE\", "
                    "\"DIALTONE_WAIT_SECS\", \"DISCONNECT_WAIT_SECS\", \"ANSW_RING_COUNT\", "
                    "\"RING_CYCLE_TYPE\", "
                    "\"DIALTONE_TYPE\", \"DIALING_TYPE\", \"NFPA_COMPLIANCE_CD\", \"PSTN_1_FORCE_DIAL\", "
                    "\"PSTN_2_FORCE_DIAL\", \"FORCE_DIAL_DELAY\", \"IGNORE_MONITOR_EVENTS\") values (:N, 1, "
                    "1, 1, "
                    "1, 3, 0, 20, 20, 1, 0, 1, 0, 1, 0, 0, 0, 0)")
                    .Bind("N", seq)
                    .Exec();
            });
        });
        // The members change only after the transaction has succeeded, so a failed creation leaves
        // the object without a fetched module.
        seq_ = seq;
        newModule_ = true;
    });
}

// Finds the row by cabinet and slot and not by seq_, so it works before DbFetchParlon has run. If
// the place has no row, the update changes nothing and raises no error of its own.
void TParlonData::SetParlonVersion(std::string_view version) {
    Prefixed("Error In SetParlonVersion: ", [&] {
        Sql(session_, kWork,
            "update \"MC_DOV_SEQ.DB\" set \"Version\" = :V where \"CABINET_NO\" = :C and \"SLOT_NO\" = :S")
            .Bind("V", version)
            .Bind("C", cabinet_)
            .Bind("S", slot_)
            .Exec();
    });
}

// Like the version, this is keyed by cabinet and slot, while ParlonLabel reads the same column by
// seq_. The text is stored as given, without a check of length or uniqueness.
void TParlonData::SetParlonLabelStr(std::string_view label) {
    Prefixed("Error In SetParlonLabelStr: ", [&] {
        Sql(session_, kWork,
            "update \"MC_DOV_SEQ.DB\" set \"PARLON_LABEL_STR\" = :V where \"CABINET_NO\" = :C and "
            "\"SLOT_NO\" = :S")
            .Bind("V", label)
            .Bind("C", cabinet_)
            .Bind("S", slot_)
            .Exec();
    });
}

// Gives an empty string when no row has the current number, so a missing module and a blank label
// look the same to the caller.
std::string TParlonData::ParlonLabel() {
    Sql s(session_, kWork, "select \"PARLON_LABEL_STR\" from \"MC_DOV_SEQ.DB\" where \"DOV_SEQ_NO\" = :N");
    auto& q = s.Bind("N", seq_).Open();
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

// When the module has no options row, the result is a default ParlonOptions. The caller cannot
// tell this from stored values, which is why CheckNfpaCompliance counts the rows itself.
ParlonOptions TParlonData::ReadOptions() {
    ParlonOptions o;
    Sql s(session_, kWork, "select * from \"MC_OPTIONS.DB\" where \"DOV_SEQ_NO\" = :N");
    auto& q = s.Bind("N", seq_).Open();
    if (q.IsEmpty()) return o;
    // Three short readers, one per column type, so that each line below pairs one member with one
    // column. A new option needs a line here, a column in DbApplyOptionChanges and a value in the
    // insert of DbFetchParlon.
    auto b = [&](const char* f) { return q.FieldByName(f).AsBoolean(); };
    auto i = [&](const char* f) { return static_cast<int>(q.FieldByName(f).AsInteger()); };
    auto t = [&](const char* f) { return q.FieldByName(f).AsString(); };
    o.pstn1Present = b("PSTN_1_PRESENT");
    o.pstn1CutMon = b("PSTN_1_CUT_MON");
    o.pstn1ForceDial = b("PSTN_1_FORCE_DIAL");
    o.pstn2Present = b("PSTN_2_PRESENT");
    o.pstn2CutMon = b("PSTN_2_CUT_MON");
    o.pstn2ForceDial = b("PSTN_2_FORCE_DIAL");
    o.cutMonWaitSecs = i("CUT_MON_WAIT_SECS");
    o.dialtoneWaitSecs = i("DIALTONE_WAIT_SECS");
    o.disconnectWaitSecs = i("DISCONNECT_WAIT_SECS");
    o.answRingCount = i("ANSW_RING_COUNT");
    o.forceDialDelay = i("FORCE_DIAL_DELAY");
    o.answMcOverride = b("ANSW_MC_OVERRIDE");
    o.ignoreMonitorEvents = b("IGNORE_MONITOR_EVENTS");
    o.ringCycleType = i("RING_CYCLE_TYPE");
    o.dialtoneType = i("DIALTONE_TYPE");
    o.dialingType = i("DIALING_TYPE");
    o.nfpaComplianceCd = i("NFPA_COMPLIANCE_CD");
    o.dialinPhoneNo = t("DIALIN_PHONE_NO");
    o.dialinAreaCode = t("DIALIN_AREA_CODE");
    o.dialinCountryCode = t("DIALIN_COUNTRY_CODE");
    return o;
}

// Writes the whole set of options at once, so the caller must pass a complete ParlonOptions,
// usually one from ReadOptions with some members changed. It makes no row: without one for seq_
// nothing is stored.
void TParlonData::DbApplyOptionChanges(const ParlonOptions& o) {
    Prefixed("Error In DbApplyOptionChanges: ", [&] {
        Sql s(session_, kWork,
              "update \"MC_OPTIONS.DB\" set \"PSTN_1_PRESENT\" = :P1, \"PSTN_1_CUT_MON\" = :C1, "
              "\"PSTN_1_FORCE_DIAL\" = :F1, \"PSTN_2_PRESENT\" = :P2, \"PSTN_2_CUT_MON\" = :C2, "
              "\"PSTN_2_FORCE_DIAL\" = :F2, \"CUT_MON_WAIT_SECS\" = :CW, \"DIALTONE_WAIT_SECS\" = :DW, "
              "\"DISCONNECT_WAIT_SECS\" = :XW, \"ANSW_RING_COUNT\" = :RC, \"FORCE_DIAL_DELAY\" = :FD, "
              "\"ANSW_MC_OVERRIDE\" = :AO, \"IGNORE_MONITOR_EVENTS\" = :IM, \"RING_CYCLE_TYPE\" = :RT, "
              "\"DIALTONE_TYPE\" = :DT, \"DIALING_TYPE\" = :GT, \"NFPA_COMPLIANCE_CD\" = :NF, "
              "\"DIALIN_PHONE_NO\" = :PH, \"DIALIN_AREA_CODE\" = :AC, \"DIALIN_COUNTRY_CODE\" = :CC "
              "where \"DOV_SEQ_NO\" = :N");
        // Values are bound by parameter name, so their order here need not follow the statement.
        // Each name in the SQL needs exactly one Bind.
        s.Bind("P1", o.pstn1Present).Bind("C1", o.pstn1CutMon).Bind("F1", o.pstn1ForceDial);
        s.Bind("P2", o.pstn2Present).Bind("C2", o.pstn2CutMon).Bind("F2", o.pstn2ForceDial);
        s.Bind("CW", o.cutMonWaitSecs).Bind("DW", o.dialtoneWaitSecs).Bind("XW", o.disconnectWaitSecs);
        s.Bind("RC", o.answRingCount).Bind("FD", o.forceDialDelay).Bind("AO", o.answMcOverride);
        s.Bind("IM", o.ignoreMonitorEvents).Bind("RT", o.ringCycleType).Bind("DT", o.dialtoneType);
        s.Bind("GT", o.dialingType).Bind("NF", o.nfpaComplianceCd).Bind("PH", o.dialinPhoneNo);
        s.Bind("AC", o.dialinAreaCode).Bind("CC", o.dialinCountryCode).Bind("N", seq_);
        s.Exec();
    });
}

namespace {
// Expects the code in the first column and its text in the second, so the order of the select list
// matters to its callers. An empty result gives an empty list.
std::vector<ParlonChoice> ChoicesFrom(db::Query& q) {
    std::vector<ParlonChoice> out;
    for (; !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    return out;
}
}  // namespace

std::vector<ParlonChoice> TParlonData::ComplianceChoices() {
    Sql s(session_, kGlobal,
          "select \"COMPLIANCE_TYPE_CD\", \"COMPLIANCE_DESC_STR\" from \"MC_COMPLIANCE.DB\" order by "
          "\"COMPLIANCE_TYPE_CD\"");
    return ChoicesFrom(s.Open());
}

std::vector<ParlonChoice> TParlonData::DialingTypes() {
    Sql s(session_, kGlobal,
          "select \"DIALING_TYPE\", \"DIALING_DESC_STR\" from \"MC_DIALING_TYPE.DB\" order by "
          "\"DIALING_TYPE\"");
    return ChoicesFrom(s.Open());
}

// Has its own loop because the text is put together from two columns, which ChoicesFrom does not
// do.
std::vector<ParlonChoice> TParlonData::RingCycleTypes() {
    Sql s(session_, kGlobal,
          "select \"RING_CYCLE_TYPE\", \"RING_CYCLE_LABEL_STR\", \"RING_CYCLE_DESC_STR\" from "
          "\"MC_RING_CYCLE_TYPE.DB\" order by \"RING_CYCLE_TYPE\"");
    std::vector<ParlonChoice> out;
    for (db::Query& q = s.Open(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()),
                       RingCycleText(q.Fields(1).AsString(), q.Fields(2).AsString())});
    return out;
}

// Label "Fast" with description "Two short rings" gives "Fast - Two short rings". With description
// "fast ringing" the result is just "fast ringing", as the comparison ignores case.
std::string RingCycleText(std::string_view label, std::string_view description) {
    // The list shows both the label and the description of a ring cycle, the label once: a description
    // that starts with it already says it.
    const auto trimmed = [](std::string_view t) {
        while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    // Both texts are trimmed before they are compared. A label of blanks only then counts as
    // empty, and leading blanks cannot hide a repeated label.
    label = trimmed(label);
    description = trimmed(description);
    if (description.empty()) return std::string(label);
    if (label.empty() || helper::StartsWithNoCase(description, label)) return std::string(description);
    return std::string(label) + " - " + std::string(description);
}

namespace {
// Reads by column name, so it serves any query that selects all columns of MC_RECVR_PROTOCOL.DB,
// whatever their order.
ReceiverProtocol ProtocolFrom(db::Query& q) {
    ReceiverProtocol p;
    p.type = static_cast<int>(q.FieldByName("PROTOCOL_TYPE").AsInteger());
    p.description = q.FieldByName("PROTOCOL_DESC_STR").AsString();
    p.maxMessageLen = static_cast<int>(q.FieldByName("MAX_MESSAGE_LEN").AsInteger());
    p.hexCharsReqd = q.FieldByName("HEX_CHARS_REQD").AsBoolean();
    p.maxAccountLen = static_cast<int>(q.FieldByName("MAX_ACCOUNT_LEN").AsInteger());
    p.minAccountLen = static_cast<int>(q.FieldByName("MIN_ACCOUNT_LEN").AsInteger());
    return p;
}
}  // namespace

// Lists the protocols that the support table pairs with the current module's value, so
// SetCurrentModule must have run. Type 5 is left out even if the support table has it. The order
// by type matters: DbAddReceiver takes the first entry as the new receiver's protocol.
std::vector<ReceiverProtocol> TParlonData::OfferedProtocols() {
    Sql s(session_, kGlobal,
          "SELECT A.* FROM \"MC_RECVR_PROTOCOL.DB\"  A,  \"MC_PARLON_SUPPORT.DB\" B WHERE "
          "(A.\"PROTOCOL_TYPE\" <> 5) "
          "AND (A.\"PROTOCOL_TYPE\" = B.\"PROTOCOL_TYPE\") AND (B.\"CCU_INDEX\" = :DOV_CCU_INDEX ) "
          "ORDER BY A.\"PROTOCOL_TYPE\"");
    auto& q = s.Bind("DOV_CCU_INDEX", moduleValue_).Open();
    std::vector<ReceiverProtocol> out;
    for (; !q.Eof(); q.Next()) out.push_back(ProtocolFrom(q));
    return out;
}

// Searches the whole protocol table, without the module filter or the exclusion of type 5. A
// stored receiver can therefore still be looked up when its protocol is no longer offered for the
// module.
std::optional<ReceiverProtocol> TParlonData::Protocol(int type) {
    Sql s(session_, kGlobal, "select * from \"MC_RECVR_PROTOCOL.DB\" where \"PROTOCOL_TYPE\" = :T");
    auto& q = s.Bind("T", type).Open();
    if (q.IsEmpty()) return std::nullopt;
    return ProtocolFrom(q);
}

// Finds the lowest unused number, filling gaps left by deletions. With 1, 2 and 4 in use and a
// start of 1 it returns 3; with 1, 2 and 3 in use it returns 4. The number is not reserved, so the
// caller has to insert its row with it.
int TParlonData::DbNextFreeSeqNo(std::string_view table, std::string_view field, int maximum, int start) {
    // Only the two numbered tables of a module; the names never come from typed text.
    const bool receivers = table == "MC_RECEIVER.DB" && field == "MC_RECVR_SEQ_NO";
    // The table and field names become part of the SQL text, where they cannot be bound as
    // parameters. Any pair but these two is refused.
    const bool accounts = table == "MC_ACCOUNT.DB" && field == "MC_ACCT_SEQ_NO";
    if (!receivers && !accounts) throw EParlonError("DbNextFreeSeqNo: unknown table " + std::string(table));
    Sql s(session_, kWork,
          "select " + db::QuoteIdent(field) + " from " + db::QuoteIdent(table) +
              " where \"DOV_SEQ_NO\" = :N order by " + db::QuoteIdent(field));
    auto& q = s.Bind("N", seq_).Open();
    // A full table is reported first, in words that suit receivers or accounts.
    if (q.RecordCount() == maximum)
        throw EParlonError(
            receivers ? "Maximum number of Receivers (" + std::to_string(maximum) + ") already defined."
                      : "Maximum number of Accounts (" + std::to_string(maximum) + ") already defined.");
    int candidate = start;
    for (; !q.Eof() && candidate <= maximum; q.Next()) {
        // The rows come in rising order, so the first one that differs from the candidate shows
        // that the candidate is free.
        if (q.Fields(0).AsInteger() != candidate) break;
        ++candidate;
    }
    if (candidate > maximum) throw EParlonError("");
    return candidate;
}

namespace {
// Reads by column name from a "select *". The module's number is not copied into the receiver; the
// methods take it from seq_.
ParlonReceiver ReceiverFrom(db::Query& q) {
    ParlonReceiver r;
    r.number = static_cast<int>(q.FieldByName("MC_RECVR_SEQ_NO").AsInteger());
    r.label = q.FieldByName("RECVR_LABEL_STR").AsString();
    r.description = q.FieldByName("RECVR_DESC_STR").AsString();
    r.phone1 = q.FieldByName("PHONE_NUM_1_STR").AsString();
    r.phone2 = q.FieldByName("PHONE_NUM_2_STR").AsString();
    r.protocol = static_cast<int>(q.FieldByName("MC_RECVR_PROTOCOL").AsInteger());
    r.maxDialCount = static_cast<int>(q.FieldByName("MAX_DIAL_COUNT").AsInteger());
    r.maxDialRetryMins = static_cast<int>(q.FieldByName("MAX_DIAL_RETRY_MINS").AsInteger());
    r.sameNumRetrySecs = static_cast<int>(q.FieldByName("SAME_NUM_RETRY_SECS").AsInteger());
    return r;
}

ParlonAccount AccountFrom(db::Query& q) {
    ParlonAccount a;
    auto i = [&](const char* f) { return static_cast<int>(q.FieldByName(f).AsInteger()); };
    a.number = i("MC_ACCT_SEQ_NO");
    a.receiver = i("MC_RECVR_SEQ_NO");
    a.cmsAcctNum = q.FieldByName("CMS_ACCT_NUM_STR").AsString();
    a.dialtestWaitDays = i("DIALTEST_WAIT_DAYS");
    a.dialtestWaitHrs = i("DIALTEST_WAIT_HRS");
    a.dialtestWaitMins = i("DIALTEST_WAIT_MINS");
    a.comfailTestMins = i("COMFAIL_TEST_MINS");
    // A time that does not parse leaves the default of ParlonAccount in place instead of failing
    // the whole read.
    if (auto t = db::Time::Parse(q.FieldByName("DIALTEST_AT_TIME").AsString())) a.dialtestAtTime = *t;
    a.useDialtestTime = q.FieldByName("USE_DIALTEST_TIME").AsBoolean();
    a.dialtestTimerEnabled = q.FieldByName("DIALTEST_TIMER_ENABLED").AsBoolean();
    a.label = q.FieldByName("ACCT_LABEL_STR").AsString();
    a.description = q.FieldByName("ACCT_DESC_STR").AsString();
    return a;
}

// A module's numbered rows: its receivers or its accounts, each table with the field that numbers them.
struct NumberedRows {
    const char* table;
    const char* number;
};
// The number field also names the matching column of the dependent tables, so the delete methods
// use the same constants for messages and company links.
constexpr NumberedRows kReceiverRows{"MC_RECEIVER.DB", "MC_RECVR_SEQ_NO"};
constexpr NumberedRows kAccountRows{"MC_ACCOUNT.DB", "MC_ACCT_SEQ_NO"};

// The rows of module `seq` in `rows`, in number order, or only the one of `number`, each read by `from`.
template <typename Row>
std::vector<Row> ModuleRows(db::Session& session, std::int64_t seq, NumberedRows rows,
                            std::optional<int> number, Row (*from)(db::Query&)) {
    // The table and column names come from the constants above and are quoted into the text. The
    // module and row numbers are bound.
    const std::string numberField = db::QuoteIdent(rows.number);
    Sql s(session, kWork,
          "select * from " + db::QuoteIdent(rows.table) + " where \"DOV_SEQ_NO\" = :N" +
              (number ? " and " + numberField + " = :R" : " order by " + numberField));
    s.Bind("N", seq);
    // The parameter R exists in the statement only when a single row is asked for, so it is bound
    // under the same condition.
    if (number) s.Bind("R", *number);
    auto& q = s.Open();
    std::vector<Row> out;
    for (; !q.Eof(); q.Next()) out.push_back(from(q));
    return out;
}

// Takes the vector by value, so its first row can be moved out instead of copied.
template <typename Row>
std::optional<Row> FirstRow(std::vector<Row> rows) {
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

}  // namespace

std::vector<ParlonReceiver> TParlonData::Receivers() {
    return ModuleRows(session_, seq_, kReceiverRows, std::nullopt, ReceiverFrom);
}

// Looks only within the current module: a receiver with the same number in another module is not
// found.
std::optional<ParlonReceiver> TParlonData::Receiver(int number) {
    return FirstRow(ModuleRows(session_, seq_, kReceiverRows, number, ReceiverFrom));
}

// The texts are in the project's tables and the names of the types in the installation's, so two
// queries are run and joined through a map. The receiver's protocol chooses the names. If the
// receiver has no row, its stored messages are still listed, with empty type names.
std::vector<ParlonMessage> TParlonData::Messages(int receiver) {
    auto r = Receiver(receiver);
    std::map<int, std::string> names;
    if (r) {
        Sql t(session_, kGlobal,
              "select \"DEF_MSG_TYPE\", \"DEF_MSG_DESC_STR\" from \"MC_DEF_MSG_TYPE.DB\" where "
              "\"PROTOCOL_TYPE\" = :P");
        auto& tq = t.Bind("P", r->protocol).Open();
        for (; !tq.Eof(); tq.Next())
            names[static_cast<int>(tq.Fields(0).AsInteger())] = tq.Fields(1).AsString();
    }
    Sql s(session_, kWork,
          "select \"DEF_MSG_TYPE\", \"DEF_MSG_TEXT\" from \"MC_DEF_MSG.DB\" where \"DOV_SEQ_NO\" = :N and "
          "\"MC_RECVR_SEQ_NO\" = :R order by \"DEF_MSG_TYPE\"");
    auto& q = s.Bind("N", seq_).Bind("R", receiver).Open();
    std::vector<ParlonMessage> out;
    for (; !q.Eof(); q.Next()) {
        ParlonMessage m;
        m.type = static_cast<int>(q.Fields(0).AsInteger());
        m.text = q.Fields(1).AsString();
        // A type that the protocol does not name gets an empty string, since operator[] adds the
        // missing key.
        m.typeText = names[m.type];
        out.push_back(std::move(m));
    }
    return out;
}

// Lists the kinds of message a protocol knows, with no text. DbApplyReceiverChanges uses it to
// refuse types that belong to another protocol.
std::vector<ParlonMessage> TParlonData::MessageTypes(int protocol) {
    Sql t(
        session_, kGlobal,
        "select \"DEF_MSG_TYPE\", \"DEF_MSG_DESC_STR\" from \"MC_DEF_MSG_TYPE.DB\" where \"PROTOCOL_TYPE\" = "
        ":P order by \"DEF_MSG_TYPE\"");
    auto& q = t.Bind("P", protocol).Open();
    std::vector<ParlonMessage> out;
    for (; !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(), {}});
    return out;
}

// Fills in library texts in memory only; DbSetDefaultMessages is the method that writes them to
// the table. Given messages 1, 2 and 3 and library texts for 1 and 3, message 2 keeps its own
// text. Any text already typed for 1 or 3 is replaced.
std::vector<ParlonMessage> TParlonData::WithLibraryTexts(int protocol, std::vector<ParlonMessage> messages) {
    Sql t(
        session_, kGlobal,
        "select \"DEF_MSG_TYPE\", \"DEF_MSG_TEXT\" from \"MC_DEF_MSG_TEXT.DB\" where \"PROTOCOL_TYPE\" = :P");
    auto& q = t.Bind("P", protocol).Open();
    std::map<int, std::string> texts;
    for (; !q.Eof(); q.Next()) texts[static_cast<int>(q.Fields(0).AsInteger())] = q.Fields(1).AsString();
    for (ParlonMessage& m : messages)
        if (auto it = texts.find(m.type); it != texts.end()) m.text = it->second;
    return messages;
}

bool TParlonData::DbReceiversAvailable() { return !Receivers().empty(); }

// Adds one row for each message type of the protocol and leaves the text unset. It neither removes
// nor checks earlier rows, so the caller deletes those first, and it must run inside the caller's
// transaction to be undone together with the receiver's change.
void TParlonData::InsertMessagesFor(int receiver, int protocol) {
    Sql t(session_, kGlobal,
          "select \"DEF_MSG_TYPE\" from \"MC_DEF_MSG_TYPE.DB\" where \"PROTOCOL_TYPE\" = :P order by "
          "\"DEF_MSG_TYPE\"");
    auto& tq = t.Bind("P", protocol).Open();
    for (; !tq.Eof(); tq.Next())
        Sql(session_, kWork,
            "insert into \"MC_DEF_MSG.DB\" (\"DOV_SEQ_NO\", \"MC_RECVR_SEQ_NO\", \"DEF_MSG_TYPE\") values "
            "(:N, :R, :T)")
            .Bind("N", seq_)
            .Bind("R", receiver)
            .Bind("T", tq.Fields(0).AsInteger())
            .Exec();
}

// Stores a receiver row at once, before the user has given a label or a phone number. addPending_
// remembers this, so DbCancelReceiverChanges can take the row away again. DbFetchParlon must have
// run first, as the row is stored under seq_.
ParlonReceiver TParlonData::DbAddReceiver() {
    return Prefixed("Error Adding Receiver: ", [&] {
        auto offered = OfferedProtocols();
        if (offered.empty()) throw EParlonError("No receiver protocol is offered for this module.");
        ParlonReceiver r;
        // Only the number and the protocol are filled in here. The dial settings 8, 60 and 5 are
        // written by the insert below and are not copied into the returned object by this method.
        // The 8 attempts lie within the 5 to 10 that CheckNfpaCompliance accepts.
        r.number = DbNextFreeSeqNo(kReceiverRows.table, kReceiverRows.number, kMaxReceivers, 1);
        r.protocol = offered.front().type;
        InTransaction(session_, [&] {
            Sql(session_, kWork,
                "insert into \"MC_RECEIVER.DB\" (\"DOV_SEQ_NO\", \"MC_RECVR_SEQ_NO\", \"MAX_DIAL_COUNT\", "
                "\"MAX_DIAL_RETRY_MINS\", \"SAME_NUM_RETRY_SECS\", \"MC_RECVR_PROTOCOL\") values (:N, :R, 8, "
                "60, 5, :P)")
                .Bind("N", seq_)
                .Bind("R", r.number)
                .Bind("P", r.protocol)
                .Exec();
            Prefixed("Error In DbAddReceiver (Adding Default Messages):",
                     [&] { InsertMessagesFor(r.number, r.protocol); });
        });
        // Set after the transaction, so a failed add leaves nothing to cancel.
        addPending_ = true;
        return r;
    });
}

// Runs every check before the first write, then stores the receiver and replaces its whole list of
// messages. The row must already exist from DbAddReceiver, because the receiver itself is only
// updated.
void TParlonData::DbApplyReceiverChanges(const ParlonReceiver& r,
                                         const std::vector<ParlonMessage>& messages) {
    DbPrefixed("Error In DbApplyReceiverChanges: ", [&] {
        DbCheckTextLength(r.label, "Receiver Label", 40, 1);
        auto protocol = Protocol(r.protocol);
        if (!protocol) throw EParlonError(Fmt("Receiver Protocol %d Is Not Defined.", r.protocol));
        for (const ParlonMessage& m : messages) {
            if (m.text.empty()) continue;  // not defined yet: nothing to check
            // For these three protocols a message that is filled in must have exactly the
            // protocol's length: where that is 4, a text of 3 is refused. For the others no length
            // is checked here.
            if (r.protocol == 2 || r.protocol == 3 || r.protocol == 6)
                DbCheckTextLength(m.text, "Receiver Default Message \"" + m.typeText + "\"",
                                  protocol->maxMessageLen, protocol->maxMessageLen);
            // Runs the filter used for typed keys over the stored text, byte by byte. Pasted or
            // imported text thus meets the same rule as typing, and a byte that the filter turns
            // into '\0' is refused.
            for (char c : m.text) {
                char k = c;
                MessageKeyPress(k, protocol->hexCharsReqd);
                if (k == '\0') {
                    const std::string ch(1, c);
                    throw EParlonError(
                        Fmt(protocol->hexCharsReqd
                                ? "%s Is A Non-Hex Character In Receiver Default Message \"%s\"."
                                : "%s Is A Non Printable ASCII Character In Receiver Default Message \"%s\".",
                            ch.c_str(), m.typeText.c_str()));
                }
            }
        }
        {
            // After a change of protocol, the caller's list may still hold messages of the earlier
            // one. A type unknown to the protocol being saved stops the save.
            std::set<int> types;
            for (const ParlonMessage& t : MessageTypes(r.protocol)) types.insert(t.type);
            for (const ParlonMessage& m : messages)
                if (!types.count(m.type))
                    throw EParlonError(
                        Fmt("Message Type %d Is Not A Message Of Receiver Protocol %d.", m.type, r.protocol));
        }
        // Receivers are compared only with other receivers. The object table is not searched,
        // unlike for accounts.
        DbCheckLabelIsUnique("MC_RECEIVER.DB", "RECVR_LABEL_STR", "MC_RECVR_SEQ_NO", r.label, r.number, false,
                             "Receiver Label Is Not Unique!");
        // Checked before anything is stored, so a receiver without a number to dial is never kept.
        if (r.phone1.empty() && r.phone2.empty())
            throw EParlonError("At least one Phone Number must be provided!");
        // Reached only when at least one number is given, so an empty first number here means that
        // the second one is filled in.
        if (r.phone1.empty())
            throw EParlonError("Phone Number 1 can't be blank when Phone Number 2 in provided!");
        for (const std::string* phone : {&r.phone1, &r.phone2})
            for (std::size_t i = 0; i < phone->size(); ++i) {
                // The filter works on a copy, so the number itself is never changed: it is
                // accepted whole or refused.
                char k = (*phone)[i];
                PhoneKeyPress(k);
                // The message shows the whole UTF-8 character that starts at this byte, not the
                // single byte, which could not be displayed on its own.
                if (k == '\0')
                    throw EParlonError(Fmt("%s Is Not A Valid Character In A Phone Number.",
                                           std::string(helper::Utf8Prefix(phone->substr(i), 1)).c_str()));
            }
        // The receiver and its messages change together. A failure during the inserts must not
        // leave the receiver with the messages already deleted.
        InTransaction(session_, [&] {
            // An empty phone number is stored as a null and not as an empty string.
            Sql(session_, kWork,
                "update \"MC_RECEIVER.DB\" set \"RECVR_LABEL_STR\" = :L, \"RECVR_DESC_STR\" = :D, "
                "\"PHONE_NUM_1_STR\" = :P1, "
                "\"PHONE_NUM_2_STR\" = :P2, \"MC_RECVR_PROTOCOL\" = :PR, \"MAX_DIAL_COUNT\" = :MC, "
                "\"MAX_DIAL_RETRY_MINS\" = :MR, \"SAME_NUM_RETRY_SECS\" = :SR where \"DOV_SEQ_NO\" = :N and "
                "\"MC_RECVR_SEQ_NO\" = :R")
                .Bind("L", r.label)
                .Bind("D", r.description)
                .Bind("P1", r.phone1.empty() ? db::Value() : db::Value(r.phone1))
                .Bind("P2", r.phone2.empty() ? db::Value() : db::Value(r.phone2))
                .Bind("PR", r.protocol)
                .Bind("MC", r.maxDialCount)
                .Bind("MR", r.maxDialRetryMins)
                .Bind("SR", r.sameNumRetrySecs)
                .Bind("N", seq_)
                .Bind("R", r.number)
                .Exec();
            // Messages are deleted and written anew instead of updated, so a type that is not in
            // the caller's list disappears from the table.
            Sql(session_, kWork,
                "delete from \"MC_DEF_MSG.DB\" where \"DOV_SEQ_NO\" = :N and \"MC_RECVR_SEQ_NO\" = :R")
                .Bind("N", seq_)
                .Bind("R", r.number)
                .Exec();
            for (const ParlonMessage& m : messages)
                Sql(session_, kWork,
                    "insert into \"MC_DEF_MSG.DB\" (\"DOV_SEQ_NO\", \"MC_RECVR_SEQ_NO\", \"DEF_MSG_TYPE\", "
                    "\"DEF_MSG_TEXT\") values (:N, :R, :T, :X)")
                    .Bind("X", m.text.empty() ? db::Value() : db::Value(m.text))
                    .Bind("N", seq_)
                    .Bind("R", r.number)
                    .Bind("T", m.type)
                    .Exec();
        });
        // Cleared only once everything is stored. After a failed apply the add is still pending,
        // and cancelling can still remove the new row.
        addPending_ = false;
    });
}

// Removes the receiver only if it was added and not yet applied; edits to an older receiver have
// not been stored, so there is nothing to undo. The check for accounts using it is skipped.
void TParlonData::DbCancelReceiverChanges(int receiver) {
    CancelPendingAdd("Error In DbCancelReceiverChanges: ", [&] { DbRemoveReceiver(receiver, false); });
}

// Shared by receivers and accounts, which also share the one flag. Only one add can be tracked at
// a time: finish or cancel it before starting another. If the removal throws, the flag stays set
// and the cancel can be tried again.
void TParlonData::CancelPendingAdd(const std::string& prefix, const std::function<void()>& remove) {
    Prefixed(prefix, [&] {
        if (addPending_) {
            remove();
            addPending_ = false;
        }
    });
}

// Deletes in the order the tables are listed, and each must have both DOV_SEQ_NO and the given
// number column. There is no transaction here; the callers provide it.
void TParlonData::DeleteNumberedRows(std::initializer_list<const char*> tables, const char* numberField,
                                     int number) {
    for (const char* table : tables)
        Sql(session_, kWork,
            "delete from " + db::QuoteIdent(table) + " where \"DOV_SEQ_NO\" = :N and " +
                db::QuoteIdent(numberField) + " = :R")
            .Bind("N", seq_)
            .Bind("R", number)
            .Exec();
}

// Takes the messages and then the receiver itself. Accounts that refer to the receiver are not
// touched, so a caller must have dealt with them.
void TParlonData::RemoveReceiverRows(int receiver) {
    DeleteNumberedRows({"MC_DEF_MSG.DB", kReceiverRows.table}, kReceiverRows.number, receiver);
}

// A receiver that does not exist is no error, so removing one twice does no harm. With checkUse,
// accounts that still refer to it stop the removal before any row is deleted.
void TParlonData::DbRemoveReceiver(int receiver, bool checkUse) {
    Prefixed("Error In DbRemoveReceiver: ", [&] {
        if (!Receiver(receiver)) return;
        if (checkUse) DbAccountsExistForReceiver(seq_, receiver);
        InTransaction(session_, [&] { RemoveReceiverRows(receiver); });
    });
}

// Returns normally when no account uses the receiver and throws when at least one does; the
// message lists each account as label and description. The module is given by the argument and not
// taken from seq_.
void TParlonData::DbAccountsExistForReceiver(std::int64_t dovSeqNo, int receiver) {
    std::string list;
    bool any = false;
    Prefixed("Database Error In DbAccountsExistForReceiver: ", [&] {
        Sql s(
            session_, kWork,
            "select   a.\"ACCT_LABEL_STR\",  a.\"ACCT_DESC_STR\" from \"MC_ACCOUNT.DB\" a where "
            "((a.\"DOV_SEQ_NO\" = "
            ":DOV_SEQ_NO ) And ( a.\"MC_RECVR_SEQ_NO\" = :MC_RECVR_SEQ_NO) ) order by a.\"ACCT_LABEL_STR\"");
        auto& q = s.Bind("DOV_SEQ_NO", dovSeqNo).Bind("MC_RECVR_SEQ_NO", receiver).Open();
        for (; !q.Eof(); q.Next()) {
            any = true;
            list += q.Fields(0).AsString() + " - " + q.Fields(1).AsString() + "\n\r";
        }
    });
    // Thrown outside the block above, so this refusal does not get that block's "Database Error"
    // prefix.
    if (any)
        throw EParlonError(
            "Unable To Remove Receiver !!!\n\n\rReceiver In Use On The Following Accounts :\n\n\r" + list);
}

// Writes the library texts straight into the stored messages and overwrites what was there. It
// only updates, so a type for which the receiver has no row gets none. Module and receiver come
// from the arguments, not from the current module.
void TParlonData::DbSetDefaultMessages(std::int64_t dovSeqNo, int receiver, int protocol) {
    Prefixed("Error In DbSetDefaultMessages: ", [&] {
        std::map<int, std::string> texts;
        Sql t(session_, kGlobal,
              "select \"DEF_MSG_TYPE\", \"DEF_MSG_TEXT\" from \"MC_DEF_MSG_TEXT.DB\" where \"PROTOCOL_TYPE\" "
              "= :P");
        auto& tq = t.Bind("P", protocol).Open();
        for (; !tq.Eof(); tq.Next())
            texts[static_cast<int>(tq.Fields(0).AsInteger())] = tq.Fields(1).AsString();
        InTransaction(session_, [&] {
            // A type without a library text keeps what it has.
            for (const auto& [type, text] : texts)
                Sql(session_, kWork,
                    "update \"MC_DEF_MSG.DB\" set \"DEF_MSG_TEXT\" = :X where \"DOV_SEQ_NO\" = :N and "
                    "\"MC_RECVR_SEQ_NO\" = :R and \"DEF_MSG_TYPE\" = :T")
                    .Bind("X", text)
                    .Bind("N", dovSeqNo)
                    .Bind("R", receiver)
                    .Bind("T", type)
                    .Exec();
        });
    });
}

// Takes effect in the table at once, without waiting for DbApplyReceiverChanges. The old message
// rows go and the new protocol's rows come in without text, so earlier texts are lost. The
// accounts' numbers are not checked against the new limits here; CheckAccountSettings finds those
// that no longer fit.
void TParlonData::DbChangeReceiverProtocol(int receiver, int protocol) {
    Prefixed("Error In DbChangeReceiverProtocol: ", [&] {
        InTransaction(session_, [&] {
            Sql(session_, kWork,
                "delete from \"MC_DEF_MSG.DB\" where \"DOV_SEQ_NO\" = :N and \"MC_RECVR_SEQ_NO\" = :R")
                .Bind("N", seq_)
                .Bind("R", receiver)
                .Exec();
            Sql(session_, kWork,
                "update \"MC_RECEIVER.DB\" set \"MC_RECVR_PROTOCOL\" = :P where \"DOV_SEQ_NO\" = :N and "
                "\"MC_RECVR_SEQ_NO\" = :R")
                .Bind("P", protocol)
                .Bind("N", seq_)
                .Bind("R", receiver)
                .Exec();
            InsertMessagesFor(receiver, protocol);
        });
    });
}

// Gives the accounts in number order with their receiver numbers; several methods below match the
// two lists in memory.
std::vector<ParlonAccount> TParlonData::Accounts() {
    return ModuleRows(session_, seq_, kAccountRows, std::nullopt, AccountFrom);
}

std::optional<ParlonAccount> TParlonData::Account(int number) {
    return FirstRow(ModuleRows(session_, seq_, kAccountRows, number, AccountFrom));
}

bool TParlonData::DbAccountsAvailable() { return !Accounts().empty(); }

// Stores a first version of the account at once, assigned to the receiver with the lowest number.
// Its test interval is 1 day, which is the longest that CheckNfpaCompliance allows, and its timer
// is on. The account's row in OBJECT.DB is not made yet; DbApplyAccountChanges does that.
ParlonAccount TParlonData::DbAddAccount() {
    return Prefixed("Error Adding Account: ", [&] {
        auto receivers = Receivers();
        if (receivers.empty()) throw EParlonError("A Receiver must be defined first.");
        ParlonAccount a;
        a.number = DbNextFreeSeqNo(kAccountRows.table, kAccountRows.number, kMaxAccounts, 1);
        a.receiver = receivers.front().number;
        Sql(session_, kWork,
            "insert into \"MC_ACCOUNT.DB\" (\"DOV_SEQ_NO\", \"MC_ACCT_SEQ_NO\", \"MC_RECVR_SEQ_NO\", "
            "\"DIALTEST_WAIT_DAYS\", "
            "\"DIALTEST_WAIT_HRS\", \"DIALTEST_WAIT_MINS\", \"COMFAIL_TEST_MINS\", \"DIALTEST_AT_TIME\", "
            "\"USE_DIALTEST_TIME\", \"DIALTEST_TIMER_ENABLED\") values (:N, :A, :R, 1, 0, 0, 0, :T, 1, 1)")
            .Bind("N", seq_)
            .Bind("A", a.number)
            .Bind("R", a.receiver)
            .Bind("T", a.dialtestAtTime)
            .Exec();
        // From here until the account is applied, DbCancelAccountChanges removes the row again.
        addPending_ = true;
        return a;
    });
}

// Checks the label, the receiver and the account number, then stores the account and its pseudo
// point. The work is done on a copy, because the account number may have to be cleared and the
// caller's object stays as it was.
void TParlonData::DbApplyAccountChanges(const ParlonAccount& account) {
    DbPrefixed("Error In DbApplyAccountChanges: ", [&] {
        ParlonAccount a = account;
        DbCheckTextLength(a.label, "Account Label", 40, 1);
        auto receiver = Receiver(a.receiver);
        if (!receiver) throw EParlonError(Fmt("Receiver %d Is Not Defined.", a.receiver));
        // On a modem receiver the account carries no number. Whatever was typed is dropped without
        // an error, and the null stored below takes its place.
        if (receiver->protocol == kModemProtocol) {
            a.cmsAcctNum.clear();
        } else {
            auto protocol = Protocol(receiver->protocol);
            if (!protocol)
                throw EParlonError(Fmt("Receiver Protocol %d Is Not Defined.", receiver->protocol));
            // The limits come from the protocol of the chosen receiver, so the same number may be
            // accepted for one receiver and refused for another.
            DbCheckTextLength(a.cmsAcctNum, "CMS Account Number", protocol->maxAccountLen,
                              protocol->minAccountLen);
        }
        // The label is also written to the account's object row, so it must be unique among the
        // objects as well.
        DbCheckLabelIsUnique("MC_ACCOUNT.DB", "ACCT_LABEL_STR", "MC_ACCT_SEQ_NO", a.label, a.number, true,
                             "Account Label Is Not Unique!");
        // The account row and the object row carry the same label, and one transaction keeps a
        // failure from changing only one of them.
        InTransaction(session_, [&] {
            Sql(session_, kWork,
                "update \"MC_ACCOUNT.DB\" set \"MC_RECVR_SEQ_NO\" = :R, \"CMS_ACCT_NUM_STR\" = :C, "
                "\"DIALTEST_WAIT_DAYS\" = :WD, \"DIALTEST_WAIT_HRS\" = :WH, \"DIALTEST_WAIT_MINS\" = :WM, "
                "\"COMFAIL_TEST_MINS\" = :CF, \"DIALTEST_AT_TIME\" = :AT, \"USE_DIALTEST_TIME\" = :UT, "
                "\"DIALTEST_TIMER_ENABLED\" = :TE, \"ACCT_LABEL_STR\" = :L, \"ACCT_DESC_STR\" = :D "
                "where \"DOV_SEQ_NO\" = :N and \"MC_ACCT_SEQ_NO\" = :A")
                .Bind("R", a.receiver)
                .Bind("C", a.cmsAcctNum.empty() ? db::Value() : db::Value(a.cmsAcctNum))
                .Bind("WD", a.dialtestWaitDays)
                .Bind("WH", a.dialtestWaitHrs)
                .Bind("WM", a.dialtestWaitMins)
                .Bind("CF", a.comfailTestMins)
                .Bind("AT", a.dialtestAtTime)
                .Bind("UT", a.useDialtestTime)
                .Bind("TE", a.dialtestTimerEnabled)
                .Bind("L", a.label)
                .Bind("D", a.description)
                .Bind("N", seq_)
                .Bind("A", a.number)
                .Exec();
            DbAddOrUpdateAccountObject(a.number, a.label, a.description);
        });
        addPending_ = false;
    });
}

// Does nothing for an account that has already been applied, as the flag is then clear.
void TParlonData::DbCancelAccountChanges(int account) {
    CancelPendingAdd("Error In DbCancelAccountChanges: ", [&] { DbRemoveAccount(account); });
}

// Removes the pseudo point, the company links, the TAP details and last the account row. The
// pseudo point is found by cabinet_ and slot_ and the rest by seq_, so all three must belong to
// the same module. The caller supplies the transaction.
void TParlonData::RemoveAccountRows(int account) {
    DbRemoveParlonObject(account);
    DeleteNumberedRows({"MC_CO_ACCT.DB", "MC_ACCT_TAP_DTL.DB", kAccountRows.table}, kAccountRows.number,
                       account);
}

// An account that does not exist is passed over without an error, and then its pseudo point is not
// looked for either.
void TParlonData::DbRemoveAccount(int account) {
    Prefixed("Error In DbRemoveAccount: ", [&] {
        if (!Account(account)) return;
        InTransaction(session_, [&] { RemoveAccountRows(account); });
    });
}

// Keeps the account's pseudo point in OBJECT.DB in step with the account. The account number
// serves as the device address, the label goes into the label column and the description into the
// second line of the message.
void TParlonData::DbAddOrUpdateAccountObject(int account, std::string_view label,
                                             std::string_view description) {
    DbPrefixed("Database Error In DbAddOrUpdateAccountObject: ", [&] {
        Sql s(session_, kWork,
              "select " + ofield::kMessage + " from \"OBJECT.DB\" where " + ofield::kCabinetNumber +
                  " = :C and " + ofield::kSlotPosition + " = :S and " + ofield::kDeviceAddress +
                  " = :A and " + ofield::kFunctionFlag + " = 'L'");
        auto& q = s.Bind("C", cabinet_).Bind("S", slot_).Bind("A", account).Open();
        const bool found = !q.IsEmpty();
        // The stored message is read first, so that a change of description keeps the other lines.
        // A new object starts from an empty one.
        db::Bytes blob = found ? q.Fields(0).AsBytes() : db::Bytes{};
        helper::MsgStringList list;
        helper::LoadQTavMsgStringList(list, blob);
        // Entry 1 is written next, so a shorter list must grow to two entries. A longer list keeps
        // its length.
        if (list.size() < 2) list.resize(2);
        list[1] = std::string(description);
        try {
            helper::SaveQTavMsgStringList(list, blob);
        } catch (const std::exception& e) {
            throw EParlonError(std::string("Error In DbAddOrUpdateAccountObject: ") + e.what());
        }
        // An existing row gets only a new label and message; its other columns stay as they are.
        // Otherwise a full row is inserted.
        if (found) {
            core::ChangeObjects(kWork,
                                {.cabinet = cabinet_, .slot = slot_, .address = account, .functionFlag = "L"},
                                {.label = std::string(label), .message = db::Value(blob)}, session_);
        } else {
            core::NewObjectRow object(cabinet_, slot_, account, 20, 96, std::string(label));
            object.message = blob;
            core::InsertObjectRow(kWork, object, session_);
        }
    });
}

void TParlonData::DbRemoveParlonObject(int account) {
    Prefixed("Error In DbRemoveParlonObject: ", [&] {
        // Only the account's own pseudo point: a row of another module at the same address stays.
        core::ObjectRowWriter(kWork, session_).Remove(cabinet_, slot_, account, "L", kAccountTavIndex);
    });
}

// Works in the opposite direction to DbAddOrUpdateAccountObject: labels changed in OBJECT.DB are
// copied back to the accounts. It covers the modules of all cabinets, not just the current one.
void TParlonData::DbUpdateLabelsFromObject() {
    Prefixed("Error In DbUpdateLabelsFromObject: ", [&] {
        Prefixed("Error In DbUpdateAccountLabels: ", [&] {
            // Pairs each module with the account points at its cabinet and slot. A point's device
            // address is the account number, so only the addresses 1 to kMaxAccounts are taken.
            Sql s(session_, kWork,
                  "select a.\"DOV_SEQ_NO\", b." + ofield::kDeviceAddress + " As \"SEQ_NO\", b." +
                      ofield::kLabelText +
                      " As \"LABEL_TEXT\" from \"MC_DOV_SEQ.DB\" a, \"OBJECT.DB\" b where (a.\"CABINET_NO\" "
                      "= b." +
                      ofield::kCabinetNumber + ") and (a.\"SLOT_NO\" = b." + ofield::kSlotPosition +
                      ") and (b." + ofield::kTavIndex + " = :TAV_INDEX ) and (b." + ofield::kDeviceAddress +
                      " Between :StartAddress And :EndAddress )");
            auto& q = s.Bind("TAV_INDEX", kAccountTavIndex)
                          .Bind("StartAddress", 1)
                          .Bind("EndAddress", kMaxAccounts)
                          .Open();
            // The select stays open while the accounts are updated. It reads MC_DOV_SEQ.DB and
            // OBJECT.DB, neither of which the loop changes. A point with no matching account
            // updates no row.
            InTransaction(session_, [&] {
                for (; !q.Eof(); q.Next())
                    Sql(session_, kWork,
                        "update \"MC_ACCOUNT.DB\" set \"ACCT_LABEL_STR\" = :L where \"DOV_SEQ_NO\" = :N and "
                        "\"MC_ACCT_SEQ_NO\" = :A")
                        .Bind("L", q.Fields(2).AsValue())
                        .Bind("N", q.Fields(0).AsInteger())
                        .Bind("A", q.Fields(1).AsInteger())
                        .Exec();
            });
        });
    });
}

// Ignores case and searches all modules, not just the current one. The row being saved is left out
// only when both its module and its number match: for receiver 2 of module 7, the same label on
// receiver 3 of module 7 or on receiver 2 of module 8 is a clash.
void TParlonData::DbCheckLabelIsUnique(std::string_view table, std::string_view labelField,
                                       std::string_view seqField, std::string_view label, int seqNo,
                                       bool alsoInObjects, std::string_view message) {
    // These names go into the SQL text, so only the two known combinations are let through.
    const bool known =
        (table == "MC_RECEIVER.DB" && labelField == "RECVR_LABEL_STR" && seqField == "MC_RECVR_SEQ_NO") ||
        (table == "MC_ACCOUNT.DB" && labelField == "ACCT_LABEL_STR" && seqField == "MC_ACCT_SEQ_NO");
    if (!known) throw EParlonError("Error In DbSetUniqueLabelQuery: unknown table " + std::string(table));
    Sql s(session_, kWork,
          "Select * from " + db::QuoteIdent(table) + " a where ( (Upper(a." + db::QuoteIdent(labelField) +
              ") = Upper(:LABEL_TEXT)) And ((a.\"DOV_SEQ_NO\" <> :DOV_SEQ_NO) OR (a." +
              db::QuoteIdent(seqField) + " <> :SEQ_NO)) )");
    if (!s.Bind("LABEL_TEXT", label).Bind("DOV_SEQ_NO", seq_).Bind("SEQ_NO", seqNo).Open().IsEmpty())
        throw EParlonError(std::string(message));
    if (!alsoInObjects) return;
    // Objects of every kind are compared. The account's own point is left out by cabinet, slot and
    // address together, so cabinet_ and slot_ must name the module that seq_ stands for.
    Sql o(session_, kWork,
          "Select * from \"OBJECT.DB\" a where ( ( UPPER(a." + ofield::kLabelText +
              ") =  UPPER(:Label_Text) ) and ( (a." + ofield::kCabinetNumber +
              " <> :Cabinet_Number)  Or (a." + ofield::kSlotPosition + " <> :Slot_Number ) Or (a." +
              ofield::kDeviceAddress + " <> :Device_Address)))");
    if (!o.Bind("Label_Text", label)
             .Bind("Cabinet_Number", cabinet_)
             .Bind("Slot_Number", slot_)
             .Bind("Device_Address", seqNo)
             .Open()
             .IsEmpty())
        throw EParlonError(std::string(message) + " (In Object Table.)");
}

// Returns when the length lies within both limits, which are inclusive, and throws otherwise. A
// minimum of 1 is what makes a label compulsory.
void TParlonData::DbCheckTextLength(std::string_view text, std::string_view name, int maxLen, int minLen) {
    const std::string n(name);
    // Counted as the module stores it: in the project code page's bytes, not in UTF-8's.
    int len = 0;
    try {
        len = static_cast<int>(core::ProjectTextLength(text));
    } catch (const helper::CodePageError&) {
        // Reached when the text has a character that the code page lacks. The text is converted
        // again, this time to learn which characters were refused, so that the message can name
        // them.
        const core::HeldText held = core::HoldInCodePage(text, core::ProjectCodePageName());
        throw EParlonError(n + ": " +
                           core::UnholdableCharacterMessage(held.refused, core::ProjectCodePageName()));
    }
    if (len >= minLen && len <= maxLen) return;
    // Equal limits get their own wording: 4 and 4 say "Must Be 4 Character(s)", while 1 and 40 say
    // "Must Be Between 1 And 40 Characters".
    if (maxLen == minLen) throw EParlonError(Fmt("%s Must Be %d Character(s) In Length.", n.c_str(), maxLen));
    throw EParlonError(Fmt("%s Must Be Between %d And %d Characters In Length.", n.c_str(), minLen, maxLen));
}

// Changes the key in place: typing "A B#1" gives "A_B@1". A bracket becomes '\0', which stands for
// a refused key. Everything else passes unchanged, including bytes of wider characters.
void TParlonData::LabelKeyPress(char& key) {
    switch (key) {
        case ' ':
            key = '_';
            break;
        case '#':
        case '%':
        case '*':
            key = '@';
            break;
        case '\'':
        case '`':
            key = '.';
            break;
        case '<':
        case '{':
            key = '(';
            break;
        case '>':
        case '}':
            key = ')';
            break;
        case '[':
        case ']':
            key = '\0';
            break;
        default:
            break;
    }
}

// Hours 0 and 12 both show as 12: 0:30 gives "12:30 AM", 12:30 gives "12:30 PM" and 13:05 gives
// "01:05 PM". ParseDialTestTime reads these texts back to the same hour and minute.
std::string DialTestTimeText(const db::Time& time) {
    const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
    return Fmt("%02d:%02d %s", hour12, time.minute, time.hour < 12 ? "AM" : "PM");
}

// Accepts a 12-hour time with AM or PM in either case, with or without a blank before it, or a
// 24-hour time. "9:05 pm" and "21:05" both give 21:05. Anything else gives nullopt instead of a
// guess.
std::optional<db::Time> ParseDialTestTime(std::string_view typed) {
    while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
    int half = 0;  // 0: a 24-hour time, 1: AM, 2: PM
    if (typed.size() >= 2) {
        const std::string_view tail = typed.substr(typed.size() - 2);
        if (helper::EqualsNoCase(tail, "AM")) half = 1;
        if (helper::EqualsNoCase(tail, "PM")) half = 2;
        if (half) {
            typed.remove_suffix(2);
            while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
        }
    }
    const std::size_t colon = typed.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view hours = typed.substr(0, colon), minutes = typed.substr(colon + 1);
    // Returns -1 for a wrong length or for anything but digits. Hours may have one or two digits
    // and minutes need two, so "9:5" is refused. So is "9:05:00", since all that follows the first
    // colon counts as minutes.
    const auto digits = [](std::string_view text, std::size_t fewest) {
        if (text.size() < fewest || text.size() > 2) return -1;
        int value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    int hour = digits(hours, 1);
    const int minute = digits(minutes, 2);
    if (hour < 0 || minute < 0 || minute > 59) return std::nullopt;
    if (half) {
        // With AM or PM the hour must be 1 to 12, so "0:30 AM" and "13:00 PM" are refused.
        if (hour < 1 || hour > 12) return std::nullopt;
        // The remainder turns 12 into 0 before the half day is added: 12 AM gives 0, 12 PM gives
        // 12 and 3 PM gives 15.
        hour = hour % 12 + (half == 2 ? 12 : 0);
    } else if (hour > 23) {
        return std::nullopt;
    }
    return db::Time{hour, minute, 0, 0};
}

// Leaves an accepted key as it is and sets a refused one to '\0'. DbApplyReceiverChanges puts each
// byte of a stored number through the same filter, so a change here also changes what can be
// saved.
void TParlonData::PhoneKeyPress(char& key) {
    const auto c = static_cast<unsigned char>(key);
    // Control keys pass; a phone number is dialled in plain ASCII, so no byte of a wider character does.
    if (c < 32 || c == 127) return;
    if (c > 127) {
        key = '\0';
        return;
    }
    // Upper case is used for the comparison only: "p" and "t" are accepted and stay in lower case.
    const char u = helper::UpperAscii(std::string(1, key))[0];
    if ((u >= '0' && u <= '9') || u == '#' || u == ',' || u == '-' || u == 'P' || u == 'T') return;
    key = '\0';
}

// Control keys below 32 pass under either rule, so editing keys such as Backspace keep working.
// From 127 up everything is refused. With hexCharsReqd only 0 to 9 and A to F remain, in either
// case.
void TParlonData::MessageKeyPress(char& key, bool hexCharsReqd) {
    const auto c = static_cast<unsigned char>(key);
    if (c < 32) return;
    if (c >= 127) {
        key = '\0';
        return;
    }
    if (!hexCharsReqd) return;
    const char u = helper::UpperAscii(std::string(1, key))[0];
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F')) return;
    key = '\0';
}

// Names only the brackets because they are the only keys that LabelKeyPress refuses; the other
// special characters are replaced.
std::string TParlonData::RefusedLabelKeysMessage(const std::string& refused) {
    return core::Quoted(refused) + " was not accepted: a label cannot hold \"[\" or \"]\".";
}

// The characters listed must agree with those that PhoneKeyPress lets through.
std::string TParlonData::RefusedPhoneKeysMessage(const std::string& refused) {
    return core::Quoted(refused) +
           " was not accepted: a phone number holds the digits 0 to 9, \"#\", \",\", \"-\", \"P\" and "
           "\"T\" only.";
}

// The wording follows the same flag as MessageKeyPress, so the caller must pass the value that was
// used for filtering.
std::string TParlonData::RefusedMessageKeysMessage(const std::string& refused, bool hexCharsReqd) {
    return core::Quoted(refused) + " was not accepted: " +
           (hexCharsReqd ? "the receiver's protocol takes the hex digits 0 to 9 and A to F only."
                         : "the receiver's protocol takes printable ASCII characters only.");
}

// Every record of the module but its MC_DOV_SEQ.DB row, for the current cabinet and slot.
void TParlonData::RemoveModuleRecords(std::int64_t seq) {
    // Set first, because Accounts, Receivers and the row-removing methods below all work on seq_.
    // It stays on this module afterwards.
    seq_ = seq;
    // The list is read in full before the first delete, so removing rows does not disturb the
    // loop. Accounts go before the receivers they refer to.
    for (const ParlonAccount& a : Accounts()) RemoveAccountRows(a.number);
    for (const ParlonReceiver& r : Receivers()) RemoveReceiverRows(r.number);
    // The loop above has removed the links of each existing account. This also takes links whose
    // account row is already gone.
    Sql(session_, kWork, "delete from \"MC_CO_ACCT.DB\" where \"DOV_SEQ_NO\" = :N").Bind("N", seq).Exec();
    Sql(session_, kWork, "delete from \"TAV_COMPANY_PARLON.DB\" where \"MC_DOV_SEQ_NO\" = :N")
        .Bind("N", seq)
        .Exec();
    Sql(session_, kWork, "delete from \"MC_OPTIONS.DB\" where \"DOV_SEQ_NO\" = :N").Bind("N", seq).Exec();
}

// Makes the given module the current one, because its pseudo points are found by cabinet_ and
// slot_. A caller that was working on another module has to select that one again. A place without
// a module is not an error.
void TParlonData::DbRemoveParlon(int cabinet, int slot) {
    Prefixed("Error In DbRemoveParlon: ", [&] {
        cabinet_ = cabinet;
        slot_ = slot;
        auto seq = FindSeqNo(cabinet, slot);
        if (!seq) return;
        InTransaction(session_, [&] {
            // The numbering row goes last, in the same transaction, since it is what connects the
            // place to all the other records.
            RemoveModuleRecords(*seq);
            Sql(session_, kWork,
                "delete from \"MC_DOV_SEQ.DB\" where \"CABINET_NO\" = :C and \"SLOT_NO\" = :S")
                .Bind("C", cabinet)
                .Bind("S", slot)
                .Exec();
        });
    });
}

// Removes only the receivers with the TAP protocol and the accounts assigned to them; the module,
// its options and its other receivers stay. Like DbRemoveParlon, it makes the given module the
// current one.
void TParlonData::DbRemoveTapReceivers(int cabinet, int slot) {
    Prefixed("Error In DbRemoveParlon: ", [&] {
        cabinet_ = cabinet;
        slot_ = slot;
        auto seq = FindSeqNo(cabinet, slot);
        if (!seq) return;
        seq_ = *seq;
        InTransaction(session_, [&] {
            // Read once before the loop. Each account has one receiver, so an account removed in
            // one round is not matched again in a later one.
            const auto accounts = Accounts();
            for (const ParlonReceiver& r : Receivers()) {
                if (r.protocol != kTapProtocol) continue;
                for (const ParlonAccount& a : accounts)
                    if (a.receiver == r.number) RemoveAccountRows(a.number);
                RemoveReceiverRows(r.number);
            }
        });
    });
}

// Goes through the modules of a cabinet in slot order within one transaction, so a failure at one
// module also undoes the removals before it.
void TParlonData::DbRemoveParlonForCab(int cabinet) {
    Prefixed("Error In DbRemoveParlonForCab: ", [&] {
        Sql s(session_, kWork,
              "select \"SLOT_NO\", \"DOV_SEQ_NO\" from \"MC_DOV_SEQ.DB\" where \"CABINET_NO\" = :C order by "
              "\"SLOT_NO\"");
        auto& q = s.Bind("C", cabinet).Open();
        InTransaction(session_, [&] {
            for (; !q.Eof(); q.Next()) {
                // Each module's points are found by its own cabinet and slot, whatever module was current.
                cabinet_ = cabinet;
                slot_ = static_cast<int>(q.Fields(0).AsInteger());
                // This leaves MC_DOV_SEQ.DB alone, so the select that is still open on that table
                // is not disturbed.
                RemoveModuleRecords(q.Fields(1).AsInteger());
            }
        });
    });
}

// Asks about any place without changing the current module. A place without a dialer module gives
// false.
bool TParlonData::IsParlonReceiverTAP(int cabinet, int slot) {
    return Prefixed("Error In IsParlonReceiverTAP: ", [&] {
        auto seq = FindSeqNo(cabinet, slot);
        if (!seq) return false;
        Sql s(session_, kWork,
              "select count(*) from \"MC_RECEIVER.DB\" where \"DOV_SEQ_NO\" = :N and \"MC_RECVR_PROTOCOL\" = "
              ":P");
        return s.Bind("N", *seq).Bind("P", kTapProtocol).Open().Fields(0).AsInteger() > 0;
    });
}

// Returns the text of a warning, or nullopt when there is nothing to report. Only the receiver
// with the lowest number and the accounts assigned to it are examined. Each of the three checks
// adds at most one line, so correcting one account may bring up the next.
std::optional<std::string> TParlonData::CheckNfpaCompliance() {
    if (ReadOptions().nfpaComplianceCd != 1) return std::nullopt;
    {
        // ReadOptions gives defaults when the row is missing, so the code alone does not prove
        // that the module has options. A module without the row is not reported.
        Sql s(session_, kWork, "select count(*) from \"MC_OPTIONS.DB\" where \"DOV_SEQ_NO\" = :N");
        if (s.Bind("N", seq_).Open().Fields(0).AsInteger() == 0) return std::nullopt;
    }
    auto receivers = Receivers();
    if (receivers.empty()) return std::nullopt;
    const ParlonReceiver& r = receivers.front();
    std::string lines;
    if (r.maxDialCount < 5 || r.maxDialCount > 10)
        lines = Fmt("%s* The Max Dial Attempts value for Receiver (%s) is not NFPA compliant.%s%s",
                    lines.c_str(), r.label.c_str(), kCrLf, kCrLf);
    for (const ParlonMessage& m : Messages(r.number))
        if (m.text.empty()) {
            lines = Fmt("%s* All event message text for Receiver (%s) must be defined.%s%s", lines.c_str(),
                        r.label.c_str(), kCrLf, kCrLf);
            break;
        }
    for (const ParlonAccount& a : Accounts()) {
        if (a.receiver != r.number) continue;
        // In minutes: 1 day, 0 hours and 0 minutes make 1440, which passes, and one minute more
        // makes 1441, which is reported. A timer that is switched off is reported whatever its
        // interval.
        const int interval = a.dialtestWaitDays * 1440 + a.dialtestWaitHrs * 60 + a.dialtestWaitMins;
        if (!a.dialtestTimerEnabled || interval > 1440) {
            lines =
                Fmt("%s* The Dial Test Interval for Account (%s) must be less than or equal to 1 day.%s%s",
                    lines.c_str(), a.label.c_str(), kCrLf, kCrLf);
            break;
        }
    }
    if (lines.empty()) return std::nullopt;
    return Fmt(
        "Parlon (%s) is configured for NFPA compliance.  The following Receiver and/or Account "
        "configurations "
        "violate NFPA compliance%s%s%s",
        ParlonLabel().c_str(), kCrLf, kCrLf, lines.c_str());
}

// Stops at the first account with a problem and returns its message, going through the receivers
// in number order. An account whose receiver does not exist is not looked at.
std::optional<std::string> TParlonData::CheckAccountSettings() {
    const auto accounts = Accounts();
    for (const ParlonReceiver& r : Receivers()) {
        auto protocol = Protocol(r.protocol);
        // An unknown protocol allows a length of 0, so any number on such an account is reported.
        const int maxLen = protocol ? protocol->maxAccountLen : 0;
        // Counts the receiver's messages of type 5 and 6 that have a text. Fewer than two is a
        // problem only for accounts that use a dial test time.
        int testMessages = 0;
        for (const ParlonMessage& m : Messages(r.number))
            if ((m.type == 5 || m.type == 6) && !m.text.empty()) ++testMessages;
        for (const ParlonAccount& a : accounts) {
            if (a.receiver != r.number) continue;
            if (static_cast<int>(a.cmsAcctNum.size()) > maxLen) {
                // On a paging receiver the number is the paging password: it is never shown.
                const std::string shown =
                    r.protocol == kTapProtocol ? std::string(a.cmsAcctNum.size(), '*') : a.cmsAcctNum;
                return Fmt(
                    "The CMS Account Number (%s) assigned to Account (%s) is not compatible with the "
                    "Protocol "
                    "selected for the associated Receiver (%s).  Max length is %d.  This may occur when a "
                    "Receiver's Protocol is changed after CMS Account Numbers have been assigned to "
                    "Accounts.\r\n\r\nPlease change the Protocol or the CMS Account Number.",
                    shown.c_str(), a.label.c_str(), r.label.c_str(), maxLen);
            }
            if (a.useDialtestTime && testMessages < 2)
                return Fmt(
                    "The Account (%s) has Dial Test Timers enabled but, the associated Receiver (%s) does "
                    "not "
                    "have a Normal or Abnormal Dialer Test message defined. \r\n\r\nPlease define these "
                    "messages for this Receiver or disable the Dial Test Timers for this Account.",
                    a.label.c_str(), r.label.c_str());
        }
    }
    return std::nullopt;
}

// Finds an account by its place, without touching the current module. The label is cleared first,
// so it is empty when the account is not found. The left join keeps an account whose receiver is
// missing: its label is still returned, with protocol 0. A result of 0 therefore does not prove
// that the account is missing.
int TParlonData::GetAccountProtocolAndLabel(int cabinet, int slot, int account, std::string& label) {
    label.clear();
    Sql s(session_, kWork,
          "select a.\"ACCT_LABEL_STR\", r.\"MC_RECVR_PROTOCOL\" from \"MC_DOV_SEQ.DB\" d join "
          "\"MC_ACCOUNT.DB\" a on "
          "a.\"DOV_SEQ_NO\" = d.\"DOV_SEQ_NO\" left join \"MC_RECEIVER.DB\" r on r.\"DOV_SEQ_NO\" = "
          "d.\"DOV_SEQ_NO\" and "
          "r.\"MC_RECVR_SEQ_NO\" = a.\"MC_RECVR_SEQ_NO\" where d.\"CABINET_NO\" = :C and d.\"SLOT_NO\" = :S "
          "and "
          "a.\"MC_ACCT_SEQ_NO\" = :A");
    auto& q = s.Bind("C", cabinet).Bind("S", slot).Bind("A", account).Open();
    if (q.IsEmpty()) return 0;
    label = q.Fields(0).AsString();
    return q.Fields(1).IsNull() ? 0 : static_cast<int>(q.Fields(1).AsInteger());
}

// For callers that need only the protocol. As above, 0 stands for a missing account as well as a
// missing receiver.
int TParlonData::GetAccountProtocol(int cabinet, int slot, int account) {
    std::string label;
    return GetAccountProtocolAndLabel(cabinet, slot, account, label);
}

}  // namespace qor::cabinet
