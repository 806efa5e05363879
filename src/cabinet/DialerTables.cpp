// The dialer module's table layouts.
#include "cabinet/DialerTables.h"

namespace qor::cabinet {

namespace {
using db::Alpha;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Short;
using db::TableHome;
}  // namespace

// Declares the dialer's tables in two homes: the library's protocol, message and choice lists, and
// the project's own records. The last list of a layout names its key columns. Most project tables
// carry the module's sequence number, which ties options, receivers, messages and accounts to one
// row of MC_DOV_SEQ.DB. Column names and lengths here must agree with the SQL and the records that
// use them.
void RegisterDialerTables(db::TableRegistry& r) {
    const TableHome lib = TableHome::Global;
    const TableHome prj = TableHome::Skeleton;
    // This table has no key columns. Its number is the installation's high-water mark, which a new
    // sequence number must pass.
    r.Add(lib, MakeTable("MC_KEY_SEQ.DB", {Long("DOV_SEQ_NO")}));
    r.Add(lib, MakeTable("MC_RECVR_PROTOCOL.DB",
                         {Short("PROTOCOL_TYPE"), Alpha("PROTOCOL_DESC_STR", 40), Short("MAX_MESSAGE_LEN"),
                          Logical("HEX_CHARS_REQD"), Short("MAX_ACCOUNT_LEN"), Short("MIN_ACCOUNT_LEN")},
                         {"PROTOCOL_TYPE"}));
    // Both columns form the key, so one protocol can be listed for several CCU_INDEX values, each
    // pair once.
    r.Add(lib, MakeTable("MC_PARLON_SUPPORT.DB", {Short("PROTOCOL_TYPE"), Long("CCU_INDEX")},
                         {"PROTOCOL_TYPE", "CCU_INDEX"}));
    r.Add(lib, MakeTable("MC_DEF_MSG_TYPE.DB",
                         {Short("PROTOCOL_TYPE"), Short("DEF_MSG_TYPE"), Alpha("DEF_MSG_DESC_STR", 40),
                          Short("DEF_MSG_PRIORITY")},
                         {"PROTOCOL_TYPE", "DEF_MSG_TYPE"}));
    // Kept apart from the type names, so a type can exist without a default text; WithLibraryTexts
    // then leaves the message as it was. The text length equals that of MC_DEF_MSG.DB, so a
    // default fits when copied into a project.
    r.Add(lib, MakeTable("MC_DEF_MSG_TEXT.DB",
                         {Short("PROTOCOL_TYPE"), Short("DEF_MSG_TYPE"), Alpha("DEF_MSG_TEXT", 48)},
                         {"PROTOCOL_TYPE", "DEF_MSG_TYPE"}));
    r.Add(lib, MakeTable("MC_RING_CYCLE_TYPE.DB",
                         {Short("RING_CYCLE_TYPE"), Alpha("RING_CYCLE_LABEL_STR", 20),
                          Alpha("RING_CYCLE_DESC_STR", 60)},
                         {"RING_CYCLE_TYPE"}));
    r.Add(lib, MakeTable("MC_DIALING_TYPE.DB", {Short("DIALING_TYPE"), Alpha("DIALING_DESC_STR", 40)},
                         {"DIALING_TYPE"}));
    r.Add(lib, MakeTable("MC_DIALTONE_TYPE.DB", {Short("DIALTONE_TYPE"), Alpha("DIALTONE_DESC_STR", 40)},
                         {"DIALTONE_TYPE"}));
    // Code 1 is the one the dialog rules treat as NFPA compliant, so renumbering these rows would
    // change which rules apply.
    r.Add(lib, MakeTable("MC_COMPLIANCE.DB", {Short("COMPLIANCE_TYPE_CD"), Alpha("COMPLIANCE_DESC_STR", 40)},
                         {"COMPLIANCE_TYPE_CD"}));
    // No key is given, so the layout itself does not keep a MACRO_STR from appearing twice.
    r.Add(lib, MakeTable("MC_SUBST_STR.DB",
                         {Alpha("MACRO_STR", 28), Alpha("SIA_STR", 25), Alpha("NON_SIA_STR", 25),
                          Alpha("USER_SUB_SIA", 28), Alpha("USER_SUB_31", 28), Alpha("USER_SUB_42", 28),
                          Alpha("USER_SUB_TAP", 28), Alpha("USER_SUB_CID", 28)}));

    // The key is the module's position, which allows one dialer per cabinet and slot. DOV_SEQ_NO
    // is outside the key although the other tables depend on it, so its uniqueness rests on how
    // FetchDovSequenceNo hands numbers out.
    r.Add(prj, MakeTable("MC_DOV_SEQ.DB",
                         {Short("CABINET_NO"), Short("SLOT_NO"), Long("DOV_SEQ_NO"), Alpha("Version", 20),
                          Alpha("PARLON_LABEL_STR", 40)},
                         {"CABINET_NO", "SLOT_NO"}));
    // Keyed by the sequence number alone, so a module has a single options row.
    r.Add(prj, MakeTable("MC_OPTIONS.DB",
                         {Long("DOV_SEQ_NO"),
                          Logical("PSTN_1_PRESENT"),
                          Logical("PSTN_1_CUT_MON"),
                          Logical("PSTN_1_FORCE_DIAL"),
                          Logical("PSTN_2_PRESENT"),
                          Logical("PSTN_2_CUT_MON"),
                          Logical("PSTN_2_FORCE_DIAL"),
                          Short("CUT_MON_WAIT_SECS"),
                          Short("DIALTONE_WAIT_SECS"),
                          Short("DISCONNECT_WAIT_SECS"),
                          Short("ANSW_RING_COUNT"),
                          Short("FORCE_DIAL_DELAY"),
                          Logical("ANSW_MC_OVERRIDE"),
                          Logical("IGNORE_MONITOR_EVENTS"),
                          Short("RING_CYCLE_TYPE"),
                          Short("DIALTONE_TYPE"),
                          Short("DIALING_TYPE"),
                          Short("NFPA_COMPLIANCE_CD"),
                          Alpha("DIALIN_PHONE_NO", 40),
                          Alpha("DIALIN_AREA_CODE", 10),
                          Alpha("DIALIN_COUNTRY_CODE", 10)},
                         {"DOV_SEQ_NO"}));
    // Receiver numbers count within a module: two modules may both have a receiver 1, and a
    // statement that leaves out DOV_SEQ_NO would reach both.
    r.Add(prj, MakeTable("MC_RECEIVER.DB",
                         {Long("DOV_SEQ_NO"), Long("MC_RECVR_SEQ_NO"), Alpha("RECVR_LABEL_STR", 40),
                          Alpha("RECVR_DESC_STR", 42), Alpha("PHONE_NUM_1_STR", 40),
                          Alpha("PHONE_NUM_2_STR", 40), Short("MC_RECVR_PROTOCOL"), Short("MAX_DIAL_COUNT"),
                          Short("MAX_DIAL_RETRY_MINS"), Short("SAME_NUM_RETRY_SECS")},
                         {"DOV_SEQ_NO", "MC_RECVR_SEQ_NO"}));
    // One text per message type and receiver. The protocol is not stored here, so a receiver that
    // changes protocol needs its rows replaced, or the type numbers would be read under the wrong
    // names.
    r.Add(prj, MakeTable("MC_DEF_MSG.DB",
                         {Long("DOV_SEQ_NO"), Long("MC_RECVR_SEQ_NO"), Short("DEF_MSG_TYPE"),
                          Alpha("DEF_MSG_TEXT", 48)},
                         {"DOV_SEQ_NO", "MC_RECVR_SEQ_NO", "DEF_MSG_TYPE"}));
    // The receiver is an ordinary column, not part of the key, so several accounts can share one.
    // That is why removing a receiver may first have to look for accounts that use it.
    r.Add(prj, MakeTable("MC_ACCOUNT.DB",
                         {Long("DOV_SEQ_NO"), Long("MC_ACCT_SEQ_NO"), Long("MC_RECVR_SEQ_NO"),
                          Alpha("CMS_ACCT_NUM_STR", 9), Short("DIALTEST_WAIT_DAYS"),
                          Short("DIALTEST_WAIT_HRS"), Short("DIALTEST_WAIT_MINS"), Short("COMFAIL_TEST_MINS"),
                          MakeField("DIALTEST_AT_TIME", FieldType::Time), Logical("USE_DIALTEST_TIME"),
                          Logical("DIALTEST_TIMER_ENABLED"), Alpha("ACCT_LABEL_STR", 40),
                          Alpha("ACCT_DESC_STR", 42)},
                         {"DOV_SEQ_NO", "MC_ACCT_SEQ_NO"}));
    // Shares the key of MC_ACCOUNT.DB, so an account has at most one paging row.
    r.Add(prj, MakeTable("MC_ACCT_TAP_DTL.DB",
                         {Long("DOV_SEQ_NO"), Long("MC_ACCT_SEQ_NO"), Alpha("TAP_ID_STR", 40)},
                         {"DOV_SEQ_NO", "MC_ACCT_SEQ_NO"}));
    // The whole row is the key: an account can belong to several companies, but to each only once.
    r.Add(prj,
          MakeTable("MC_CO_ACCT.DB", {Long("COMPANY_INDEX_NO"), Long("DOV_SEQ_NO"), Long("MC_ACCT_SEQ_NO")},
                    {"COMPANY_INDEX_NO", "DOV_SEQ_NO", "MC_ACCT_SEQ_NO"}));
    r.Add(prj,
          MakeTable("TAV_COMPANY.DB",
                    {Long("COMPANY_INDEX_NO"), Alpha("COMPANY_LABEL_STR", 40), Alpha("COMPANY_DESC_STR", 42)},
                    {"COMPANY_INDEX_NO"}));
    // The sequence number column is called MC_DOV_SEQ_NO here, not DOV_SEQ_NO, so a statement
    // written for the other tables cannot be reused unchanged.
    r.Add(prj, MakeTable("TAV_COMPANY_PARLON.DB", {Long("COMPANY_INDEX_NO"), Long("MC_DOV_SEQ_NO")},
                         {"COMPANY_INDEX_NO", "MC_DOV_SEQ_NO"}));
    // The company contacts (TAV_CONTACT, TAV_COMPANY_CONTACT) are core tables: older projects get them
    // from the conversion as well.
}

}  // namespace qor::cabinet
