// The layouts of the resource-allocation tables of a project's ULO folder.
#include "resources/AllocationTables.h"

#include <string>
#include <vector>

namespace qor::resources {

namespace {

using db::Alpha;
using db::FieldDef;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Memo;
using db::Short;

// The address and contact fields companies and buildings share.
std::vector<FieldDef> AddressFields(bool withState) {
    std::vector<FieldDef> f = {Alpha("ADDRESS_LINE_1", 40), Memo("ADDRESS_LINE_2"),
                               Alpha("ADDRESS_COUNTRY", 40), Alpha("ADDRESS_CITY", 40)};
    if (withState) f.push_back(Alpha("ADDRESS_STATE_OR_PROVINCE", 40));
    f.push_back(Alpha("ADDRESS_POSTAL_CODE", 20));
    if (!withState) f.push_back(Alpha("ADDRESS_STATE_OR_PROVINCE", 40));
    for (auto field : {Alpha("PHONE_NO", 25), Alpha("PHONE_EXT", 5), Alpha("FAX_NO", 25),
                       Alpha("CONTACT_NAME", 40), Alpha("CONTACT_EMAIL", 80)})
        f.push_back(field);
    return f;
}

std::vector<FieldDef> Concat(std::vector<FieldDef> a, const std::vector<FieldDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

void RegisterAllocationTables(db::TableRegistry& r) {
    const auto ulo = db::TableHome::UloSkeleton;
    r.Add(ulo, MakeTable("ULO_INFO.DB",
                         Concat({Alpha("DATABASE_VERSION", 8), MakeField("DATE_CREATED", FieldType::Date),
                                 Alpha("INSTALLER_COMPANY", 40)},
                                Concat(AddressFields(true), {Alpha("SOURCE", 10), Long("CONTENT_VERSION"),
                                                             Logical("SINGLE_COMPANY")}))));
    r.Add(ulo, MakeTable("ULO_COMPANY.DB",
                         Concat({Long("COMPANY_INDEX_NO"), Alpha("COMPANY_LABEL_STR", 40),
                                 Alpha("COMPANY_DESC_STR", 42)},
                                Concat(AddressFields(true), {Logical("UPDATE_FLAG")})),
                         {"COMPANY_INDEX_NO"}));
    r.Add(ulo, MakeTable("ULO_BUILDING.DB",
                         Concat({Alpha("BUILDING_LABEL_STR", 40), Alpha("BUILDING_DESC_STR", 42)},
                                Concat(AddressFields(false), {Long("BUILDING_INDEX_NO")}))));
    r.Add(ulo, MakeTable("ULO_COMPANY_PARLON.DB", {Long("COMPANY_INDEX_NO"), Long("DOV_SEQ_NO")}));
    r.Add(ulo, MakeTable("ULO_CMDLIST.DB",
                         {Long("CL_INDEX_NO"), Alpha("CL_LABEL_STR", 40), Alpha("CL_DESC_STR", 42)},
                         {"CL_INDEX_NO"}));
    r.Add(ulo, MakeTable("ULO_MC_ACCOUNT.DB",
                         {Long("DOV_SEQ_NO"), Long("MC_ACCT_SEQ_NO"), Long("MC_RECVR_SEQ_NO"),
                          Alpha("CMS_ACCT_NUM_STR", 9), Short("DIALTEST_WAIT_DAYS"),
                          Short("DIALTEST_WAIT_HRS"), Short("DIALTEST_WAIT_MINS"), Short("COMFAIL_TEST_MINS"),
                          MakeField("DIALTEST_AT_TIME", FieldType::Time), Logical("USE_DIALTEST_TIME"),
                          Logical("DIALTEST_TIMER_ENABLED"), Alpha("ACCT_LABEL_STR", 40),
                          Alpha("ACCT_DESC_STR", 42)},
                         {"DOV_SEQ_NO", "MC_ACCT_SEQ_NO"}));
    r.Add(ulo, MakeTable("ULO_MC_RECEIVER.DB",
                         {Long("DOV_SEQ_NO"), Long("MC_RECVR_SEQ_NO"), Alpha("RECVR_LABEL_STR", 40),
                          Alpha("RECVR_DESC_STR", 42), Alpha("PHONE_NUM_1_STR", 40),
                          Alpha("PHONE_NUM_2_STR", 40), Short("MC_RECVR_PROTOCOL"), Short("MAX_DIAL_COUNT"),
                          Short("MAX_DIAL_RETRY_MINS"), Short("SAME_NUM_RETRY_SECS")},
                         {"DOV_SEQ_NO", "MC_RECVR_SEQ_NO"}));
    r.Add(ulo, MakeTable("ULO_KEL_DEVICE.DB",
                         {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Long("DEV_TYPE_CD"),
                          Alpha("DEV_LABEL_STR", 40), Alpha("DEV_DESC_STR", 42), Alpha("DEV_SERIAL_NO", 10),
                          Long("DEV_PARTITION_INDEX_NO"), Alpha("DEV_FIRMWARE_VERS_STR", 8),
                          Long("DEV_KEY_SIZE"), Alpha("DEV_MASTER_KEY", 16), Alpha("DEV_WORKING_KEY", 16)},
                         {"DOV_SEQ_NO", "DEV_INDEX_NO"}));
    // The device-type vocabularies, copies of the library's lists.
    for (const char* name : {"ULO_KEL_DEV_TYPE.DB", "ULO_KEL_DEV_OUTPUT_TYPE.DB", "ULO_KEL_DEV_LOOP_TYPE.DB"})
        r.Add(ulo, MakeTable(name, {Long("TYPE_CD"), Alpha("TYPE_DESC_STR", 40)}, {"TYPE_CD"}));
    r.Add(ulo, MakeTable("ULO_KEL_3.DB",
                         {Short("CABINET_NO"), Short("SLOT_NO"), Long("DOV_SEQ_NO"), Long("COMM_CLASS_CD"),
                          Long("BAUD_RATE_CD"), Short("CARD_NO")},
                         {"CABINET_NO", "SLOT_NO"}));
    r.Add(ulo,
          MakeTable(
              "ULO_OVER.DB",
              {Alpha("BUILDING_LABEL_STR", 40), Alpha("DEV_LABEL_STR", 40), Logical("PRIMARY_COMPANY"),
               Long("CARDHOLDER_QTY"),          Short("SCHEDULE_QTY"),      Short("HOLIDAY_QTY"),
               Short("ACCESS_LEVEL"),           Long("DEV_TYPE_CD"),        Alpha("DEV_DESC_STR", 42),
               Long("COMPANY_INDEX_NO"),        Logical("CARDHOLDER_OVER"), Logical("SCHEDULE_OVER"),
               Logical("ACCESS_OVER"),          Logical("HOLIDAY_OVER"),    Long("DOV_SEQ_NO"),
               Logical("NO_PRI_COMPANY"),       Long("PARTITION_INDEX_NO"), Short("DEV_INDEX_NO"),
               Long("BUILDING_INDEX_NO"),       Short("PLAVEX_PRIVILEGES"), Logical("MANUAL_UPDATE"),
               Logical("PRIMARY_PARTITION")},
              {"DOV_SEQ_NO", "DEV_INDEX_NO", "COMPANY_INDEX_NO", "BUILDING_INDEX_NO", "PARTITION_INDEX_NO"}));
}

}  // namespace qor::resources
