#include "core/ProjectTables.h"

#include <string>
#include <utility>
#include <vector>

#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"

namespace qor::core {

namespace {

using db::Alpha;
using db::FieldDef;
using db::FieldType;
using db::IndexDef;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Memo;
using db::Short;
using db::TableDef;
using db::TableHome;

// The four fields by which a point of a module or loop is addressed.
std::vector<FieldDef> DeviceKeyFields() {
    return {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"),
            Alpha("Function Flag", 1)};
}

std::vector<FieldDef> Concat(std::vector<FieldDef> a, const std::vector<FieldDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kDeviceKey = {"Cabinet Number", "Slot Position", "Device Address",
                                             "Function Flag"};

std::vector<std::string> KeyWith(std::vector<std::string> more) {
    std::vector<std::string> k = kDeviceKey;
    k.insert(k.end(), more.begin(), more.end());
    return k;
}

IndexDef CaseInsensitiveIndex(std::string name, std::vector<std::string> fields) {
    return IndexDef{std::move(name), std::move(fields), false, true, false};
}

void AddSkeleton(db::TableRegistry& r, TableDef def) { r.Add(TableHome::Skeleton, std::move(def)); }

}  // namespace

db::TableDef ObjectTableDef() {
    namespace f = objectfield;
    // Every point the panels know: loop devices, module points, pseudo points, groups and other logical
    // objects, with label, device type, message list and routing.
    return MakeTable(
        "OBJECT.DB",
        {Short(f::kCabinetNumber), Short(f::kSlotPosition), Short(f::kDeviceAddress),
         Alpha(f::kFunctionFlag, 1), Short(f::kDovAddress), Short(f::kCcuIndex), Short(f::kTavIndex),
         Alpha(f::kLabelText, 40), Logical(f::kLabelEdit), MakeField(f::kMessage, FieldType::Blob),
         Short(f::kRoutingIndex), Short(f::kAltRoutingIndex), Logical(f::kIsSelectedFlag),
         Short(f::kAnnunciationRouteId), Short(f::kAltAnnunciationRouteId), Short(f::kTextEdited)},
        {f::kCabinetNumber, f::kSlotPosition, f::kDeviceAddress, f::kFunctionFlag, f::kDovAddress},
        {CaseInsensitiveIndex("FixAnnoyance", {f::kCabinetNumber, f::kSlotPosition, f::kFunctionFlag,
                                               f::kDeviceAddress, f::kDovAddress}),
         // The objects of one device type (the groups of a kind, the pseudo objects) without a walk
         // through every object.
         IndexDef{"ByTavIndex", {f::kTavIndex}}});
}

namespace {

void RegisterObjectAndGroupTables(db::TableRegistry& r) {
    AddSkeleton(r, ObjectTableDef());
    // Members of the check-in groups.
    // The member tables are also read group by group (the comparison walks each group's members).
    const IndexDef byGroup{"ByGroup", {"Group Address"}};
    AddSkeleton(r, MakeTable("CHECKDEV.DB",
                             Concat(DeviceKeyFields(),
                                    {Short("DOV Address"), Short("Group Address"), Short("Index")}),
                             KeyWith({"Group Address"}), {byGroup}));
    // Members of the guard-patrol groups, one row per route, with the member's station on the route.
    AddSkeleton(r, MakeTable("GUARDDEV.DB",
                             Concat(DeviceKeyFields(),
                                    {Short("DOV Address"), Short("Group Address"), Short("Route ID"),
                                     Short("Station Number"), Short("Min Time"), Short("Max Time")}),
                             KeyWith({"Group Address", "Route ID"}), {byGroup}));
    // Members of the partition, instruction-text, zone, service and AND groups, told apart by the group
    // kind; the queue mask or partition class of each membership.
    {
        namespace f = logicdevfield;
        AddSkeleton(r, MakeTable("LOGICDEV.DB",
                                 {Short(f::kCabinetNumber), Short(f::kSlotPosition), Short(f::kDeviceAddress),
                                  Alpha(f::kFunctionFlag, 1), Short(f::kDovAddress), Short(f::kGroupAddress),
                                  Short(f::kGroupDov), MakeField(f::kQueueType, FieldType::Bytes, 1)},
                                 {f::kCabinetNumber, f::kSlotPosition, f::kDeviceAddress, f::kFunctionFlag,
                                  f::kGroupDov, f::kGroupAddress},
                                 {IndexDef{"ByGroup", {f::kGroupAddress, f::kGroupDov}}}));
    }
    // Members of the matrix groups with their place in the matrix grid.
    AddSkeleton(
        r, MakeTable("MATRXDEV.DB",
                     Concat(DeviceKeyFields(), {Short("DOV Address"), Short("Group Address"), Short("X"),
                                                Short("Y"), MakeField("Queue Type", FieldType::Bytes, 1)}),
                     KeyWith({"Group Address"}), {byGroup}));
}

void AddLoopProjectTables(db::TableRegistry& r) {
    const std::vector<std::string> expectedKey = {loopfield::kCabinetNumber, loopfield::kSlotPosition,
                                                  loopfield::kDeviceAddress, loopfield::kLoopNumber,
                                                  loopfield::kFunctionFlag};
    const IndexDef byCabSlotDevFunc = CaseInsensitiveIndex("ByCabSlotDevFunc", kDeviceKey);
    namespace mf = modulefield;
    namespace sf = sensorfield;
    // The expected modules of the Corvel loops.
    AddSkeleton(r, MakeTable("MODULE.DB",
                             {Short(mf::kCabinetNumber),
                              Short(mf::kSlotPosition),
                              Short(mf::kDeviceAddress),
                              Short(mf::kLoopNumber),
                              Alpha(mf::kFunctionFlag, 1),
                              Alpha(mf::kSerialNumber, 10),
                              Alpha(mf::kModel, 20),
                              Short(mf::kPersonalityCode),
                              Logical(mf::kAlarmVerification),
                              Logical(mf::kAltAlarmVerification),
                              Logical(mf::kStandaloneAlarm),
                              Short(mf::kTimer),
                              Short(mf::kDelays),
                              Short(mf::kMaxDeltaCount),
                              Logical(mf::kFastPolling),
                              Short(mf::kDualAddress),
                              Logical(mf::kDualPrimary),
                              Short(mf::kCcuIndex),
                              Short(mf::kTavIndex),
                              Logical(mf::kClassA),
                              Logical(mf::kSoftShort),
                              Long(mf::kDeviceLink)},
                             expectedKey, {byCabSlotDevFunc}));
    // The expected detectors of the Corvel loops.
    AddSkeleton(r, MakeTable("SENSOR.DB",
                             {Short(sf::kCabinetNumber),
                              Short(sf::kSlotPosition),
                              Short(sf::kDeviceAddress),
                              Short(sf::kLoopNumber),
                              Alpha(sf::kFunctionFlag, 1),
                              Alpha(sf::kSerialNumber, 10),
                              Alpha(sf::kModel, 20),
                              Short(sf::kBase),
                              Short(sf::kSensitivity),
                              Short(sf::kAltSensitivity),
                              Short(sf::kAlarmVerification),
                              Short(sf::kAltAlarmVerification),
                              Short(sf::kPreAlarm),
                              Short(sf::kAltPreAlarm),
                              Logical(sf::kSupervisoryDuctDetector),
                              Short(sf::kGroupNumber),
                              Logical(sf::kFollowLocalAlarm),
                              Logical(sf::kFollowAlarmVerification),
                              Logical(sf::kFollowLocalPrealarm),
                              Logical(sf::kDeviceAlarmOverrides),
                              Logical(sf::kSaAlarmVerification),
                              Logical(sf::kSaLocalAlarm),
                              Logical(sf::kSaLocalPrealarm),
                              Short(sf::kPersonalityCode),
                              Short(sf::kCcuIndex),
                              Short(sf::kTavIndex),
                              Logical(sf::kSoftShort),
                              Logical(sf::kEnhanced),
                              Long(sf::kDeviceLink),
                              Logical(sf::kFastPolling),
                              Short(sf::kWtmDelay)},
                             expectedKey, {byCabSlotDevFunc}));

    const std::vector<std::string> actualKey = {"Cabinet Number", "Slot Position", "Loop Number",
                                                "Device Address", "Short Address"};
    auto actualIndexes = [] {
        return std::vector<IndexDef>{
            IndexDef{"ForUploadEase", {"Cabinet Number", "Slot Position", "Loop Number", "Short Address"}},
            IndexDef{"BySerial", {"Serial Number"}}};
    };
    const std::vector<FieldDef> actualCommon = {Short("Cabinet Number"),
                                                Short("Slot Position"),
                                                Short("Loop Number"),
                                                Short("Device Address"),
                                                Short("Short Address"),
                                                Alpha("Function Flag", 1),
                                                Alpha("Serial Number", 10),
                                                Alpha("Model", 20),
                                                Short("Hardware Type"),
                                                Short("Personality Code"),
                                                Logical("Balance EOL"),
                                                Logical("Ready Com"),
                                                Short("Map"),
                                                Short("Chain Level"),
                                                Short("Chain Next Short Address"),
                                                Short("State"),
                                                Short("Device Trouble Bits")};
    // The detectors found installed on the loops by an upload.
    AddSkeleton(r, MakeTable("ACTSENS.DB",
                             Concat(actualCommon,
                                    {Short("Alarm Verification"), Short("Alt Alarm Verification"),
                                     Short("Base"), Short("Sensitivity"), Short("Alt Sensitivity"),
                                     Short("Pre Alarm"), Short("Alt Pre Alarm"), Short("Group_Number")}),
                             actualKey, actualIndexes()));
    // The modules found installed on the loops by an upload.
    AddSkeleton(r,
                MakeTable("ACTMOD.DB",
                          Concat(actualCommon,
                                 {Logical("Alarm Verification"), Logical("Alt Alarm Verification"),
                                  Logical("Standalone Alarm"), Logical("Dual Primary"), Short("Dual Address"),
                                  Short("Timer"), Short("Max Delta Count"), Logical("Fast Polling")}),
                          actualKey, actualIndexes()));
    // The feedback modules of the interlock groups and the interlock module each reports to.
    AddSkeleton(r, MakeTable("InterLockGps.DB",
                             {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"),
                              Short("Assigned Interlock Addr"), Short("RptFailure")},
                             {"Cabinet Number", "Slot Position", "Device Address"}));
    // The devices of the analog loop controllers with their property bags.
    AddSkeleton(r, MakeTable("LOOPDEVICE.DB",
                             {Short("CabinetNumber"), Short("SlotPosition"), Short("DeviceAddress"),
                              Short("LoopNumber"), Long("ModelID"), Short("TavIndex"), Short("CCUIndex"),
                              Short("PersonalityCode"), Memo("XMLProperty")},
                             {"CabinetNumber", "SlotPosition", "DeviceAddress"}));
    // The per-model device defaults of an analog loop controller.
    AddSkeleton(r, MakeTable("LoopDeviceDefault.DB",
                             {Short("CabinetNumber"), Short("SlotPosition"), Long("ModelID"),
                              Short("TavIndex"), Alpha("DeviceLabel", 40), Memo("XMLProperty")},
                             {"CabinetNumber", "SlotPosition", "ModelID"}));
    // The relay and sounder base defaults of a Corvel loop controller.
    AddSkeleton(r, MakeTable("BaseLoopDefs.DB",
                             {Short("Cabinet Number"), Short("Slot Position"), Logical("relay_local_alarm"),
                              Logical("relay_local_verify"), Logical("relay_local_prealarm"),
                              Logical("relay_device_override"), Logical("sounder_local_alarm"),
                              Logical("sounder_local_verify"), Logical("sounder_local_prealarm"),
                              Logical("sounder_device_override")},
                             {"Cabinet Number", "Slot Position"}));
    // The output groups of the Corvel loops.
    AddSkeleton(r, MakeTable("CorvelGroups.DB",
                             {MakeField("Cabinet Number", FieldType::Short, 0, true),
                              MakeField("Slot Position", FieldType::Short, 0, true),
                              MakeField("Loop", FieldType::Short, 0, true),
                              MakeField("Group_Index_no", FieldType::Short, 0, true), Alpha("Group_name", 40),
                              Short("Output_Type"), MakeField("UniqueIndex", FieldType::AutoInc),
                              Logical("Stand_alone")},
                             {"Cabinet Number", "Slot Position", "Loop", "Group_Index_no"}));
    // The zones of the zone cards.
    AddSkeleton(r, MakeTable("HARDZONE.DB",
                             {Short("Cabinet Number"), Short("Slot Position"), Short("Hard Zone Number"),
                              Alpha("Hard Zone Class", 1), Short("Tav Index"), Short("CCU Index"),
                              Logical("Soft Short")},
                             {"Cabinet Number", "Slot Position", "Hard Zone Number"}));

    // The loop controllers: protocol, loop classes and mapping, per-type detector defaults.
    std::vector<FieldDef> lpc = {
        Short("Cabinet Number"),     Short("Slot Position"),       Short("Protocol"),
        Logical("Dual Loop Flag"),   Logical("Hardwired Outputs"), Alpha("Loop1 Class", 1),
        Alpha("Loop2 Class", 1),     Logical("Loop1 Mapping"),     Logical("Loop2 Mapping"),
        Logical("Loop1Balanced"),    Logical("Loop2Balanced"),     Logical("Mod Alarm Vfy"),
        Logical("Mod Alt Alarm Vfy")};
    for (const char* prefix : {"IPHS", "IS", "PHS", "PS"})
        for (const char* suffix : {" Sensitivity", " Alt Sensitivity", " Alarm Vfy", " Alt Alarm Vfy"})
            lpc.push_back(Short(std::string(prefix) + suffix));
    lpc.push_back(Alpha("Version", 8));
    lpc.push_back(Memo("XMLProperty"));
    AddSkeleton(r, MakeTable("LPC.DB", std::move(lpc), {"Cabinet Number", "Slot Position"}));

    // The per-model defaults of the analog addressable device controllers.
    AddSkeleton(r,
                MakeTable("LOOPDEFS.DB",
                          {Short("Cabinet Number"),    Short("Slot Position"),      Long("ModelId"),
                           Alpha("ModelType", 1),      Short("DeviceNumber"),       Alpha("Label", 40),
                           Short("Default Tav Index"), Short("Personality Code"),   Short("Base"),
                           Short("Pre Alarm"),         Short("Alt Pre Alarm"),      Short("Sens"),
                           Short("Alt Sens"),          Short("Alarm Vfy"),          Short("Alt Alarm Vfy"),
                           Logical("Class A"),         Logical("Standalone Alarm"), Short("Delays"),
                           Short("Max Delta Count"),   Short("WTM Delay"),          Logical("Fast Polling"),
                           Logical("Soft Short")},
                          {"Cabinet Number", "Slot Position", "ModelId", "ModelType", "DeviceNumber"}));
    // The switch types of the display modules with mixed switches.
    AddSkeleton(r, MakeTable("DISPLAY.DB",
                             {Short("Cabinet Number"), Short("Slot Position"),
                              MakeField("Switches", FieldType::Blob)},
                             {"Cabinet Number", "Slot Position"}));
    // The current map a Corvel loop controller last reported, per loop and short address: the wiring
    // position and chain of each device found (the mapping compares it with the expected devices).
    AddSkeleton(r, MakeTable("CURMAP.DB",
                             {Short("Cabinet Number"), Short("Slot Position"), Short("Loop Number"),
                              Short("Short Address"), Logical("Balance EOL"), Long("Map"),
                              Short("Chain Level"), Short("Chain Next Short Address")},
                             {"Cabinet Number", "Slot Position", "Loop Number", "Short Address"}));
}

void RegisterAccessControlTables(db::TableRegistry& r) {
    const std::vector<std::string> deviceKey = {"DOV_SEQ_NO", "DEV_INDEX_NO"};
    // The access-control modules and their sequence numbers.
    AddSkeleton(r,
                MakeTable("KEL_3.DB",
                          {Short("CABINET_NO"), Short("SLOT_NO"), Long("DOV_SEQ_NO"), Long("COMM_CLASS_CD"),
                           Long("BAUD_RATE_CD"), Short("CARD_NO"), Alpha("VERSION", 8)},
                          {"CABINET_NO", "SLOT_NO"}));
    // The device positions on an access-control module's bus, with their keys.
    AddSkeleton(
        r, MakeTable("KEL_DEVICE.DB",
                     {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Long("DEV_TYPE_CD"),
                      Alpha("DEV_LABEL_STR", 40), Alpha("DEV_DESC_STR", 42), Alpha("DEV_SERIAL_NO", 10),
                      Alpha("DEV_FIRMWARE_VERS_STR", 8), Long("DEV_KEY_SIZE"), Long("DEV_PARTITION_INDEX_NO"),
                      Alpha("DEV_MASTER_KEY", 16), Alpha("DEV_WORKING_KEY", 16)},
                     deviceKey));
    // The door settings of the card-reader controllers.
    AddSkeleton(r, MakeTable("KEL_VYRO_DTL.DB",
                             {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Short("VYRO_LOCK_TYPE"),
                              Short("VYRO_OUTPUT_CIRCUIT"), Short("VYRO_ANTI_PASSBACK"),
                              Short("VYRO_ANTI_PASSBACK_TIME"), Logical("VYRO_MUSTER"),
                              Logical("VYRO_MUSTER_STATION"), Logical("VYRO_2_MAN_RULE"),
                              Short("VYRO_DELAYED_EGRESS_SECS"), Short("VYRO_KEYPAD_LINK_ADDR"),
                              Short("VYRO_RELAY_OPEN_SECS")},
                             deviceKey));
    // The two input circuits of the card-reader controllers.
    std::vector<FieldDef> loops = {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO")};
    for (const char* n : {"1", "2"}) {
        const std::string p = std::string("LOOP_") + n + "_";
        for (const char* f : {"TYPE", "APPLICATION_TYPE", "PERSONALITY_TYPE", "PARTITION_INDEX_NO",
                              "RESTORE_COUNT", "DELAYS_TYPE"})
            loops.push_back(Short(p + f));
        loops.push_back(Alpha(p + "LABEL_STR", 40));
        loops.push_back(Logical(p + "SEND_TO_PANEL"));
    }
    AddSkeleton(r, MakeTable("KEL_VYRO_LOOP_DTL.DB", std::move(loops), deviceKey));
    // The command lists a card-reader controller runs on its access events.
    std::vector<FieldDef> cmd = {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO")};
    for (const char* f : {"ACC_GRANT_CL_INDEX_NO", "ACC_GRANT_IRR_INDEX_NO", "ACC_GRANT_ANTI_INDEX_NO",
                          "ACC_GRANT_MUSTER_INDEX_NO", "ACC_DENY_CL_INDEX_NO", "ACC_DENY_DISABLE_INDEX_NO",
                          "ACC_DENY_NOT_ACT_INDEX_NO", "ACC_DENY_OUT2_INDEX_NO", "ACC_DENY_OUT1_INDEX_NO",
                          "ACC_DENY_ARMED_INDEX_NO", "ACC_DENY_PIN_ENT_INDEX_NO", "ACC_DENY_PIN_INV_INDEX_NO",
                          "ACC_DENY_2MAN_INDEX_NO", "ACC_DENY_ANTI_INDEX_NO", "ACC_DENY_ESCORT_INDEX_NO"})
        cmd.push_back(Long(f));
    AddSkeleton(r, MakeTable("KEL_VYRO_CMDLIST.DB", std::move(cmd), deviceKey));
    // The settings of the keypad displays.
    AddSkeleton(r, MakeTable("KEL_PLX_DTL.DB",
                             {Long("DOV_SEQ_NO"),
                              Short("DEV_INDEX_NO"),
                              Short("PLX_DEBOUNCE_TIME"),
                              Short("PLX_LOGIN_RETRIES"),
                              Long("PLX_USER_TIMEOUT_PERIOD"),
                              Long("PLX_USER_LOGIN_PERIOD"),
                              Long("PLX_USER_LOCKOUT_PERIOD"),
                              Alpha("PLX_KEYPAD_LBL1", 21),
                              Alpha("PLX_KEYPAD_LBL2", 21),
                              Long("PLX_ANNUN_REMINDER_TIME"),
                              Short("PLX_ROUTE_PRIORITY_MASK"),
                              Short("PLX_PROUTING"),
                              Short("PLX_PANEL_ROUTING"),
                              Short("PLX_RESET_ROUTING"),
                              Short("PLX_PANEL_SILENCE_ROUTING"),
                              Short("PLX_ALARM_SILENCE_ROUTING"),
                              Short("PLX_BELL_INSTRUCTION_NUM"),
                              Short("AnnunciationGroupID"),
                              Logical("AutoDisarmOnEntry"),
                              Logical("AlwaysDisplayStatus")},
                             deviceKey));
}

void AddCabinetProjectTables(db::TableRegistry& r) {
    // The rail modules of every cabinet: one row per slot and layer, "None" for an empty slot.
    {
        namespace f = dovfield;
        AddSkeleton(r, MakeTable("DOV.DB",
                                 {Short(f::kCabinetNumber), Short(f::kSlotPosition),
                                  Alpha(f::kFunctionFlag, 1), Short(f::kRailSegment), Alpha(f::kDovType, 15),
                                  Alpha(f::kDovLabel, 40), Logical(f::kLabelEdit), Long(f::kCcuDovValue),
                                  Short(f::kDovAddress), Short(f::kParam1), Short(f::kParam2)},
                                 {f::kCabinetNumber, f::kSlotPosition, f::kFunctionFlag, f::kRailSegment,
                                  f::kDovType}));
    }

    // The cabinets: type, rails, ports, filters, network routing and the firmware versions chosen for
    // their modules.
    {
        namespace f = cabinetfield;
        AddSkeleton(r, MakeTable("CABINET.DB",
                                 {Short(f::kCabinetNumber),
                                  Alpha(f::kCabinetLabel, 21),
                                  Alpha(f::kCabinetType, 13),
                                  Alpha(f::kRail1Type, 13),
                                  Alpha(f::kRail2Type, 13),
                                  Alpha(f::kRail3Type, 13),
                                  Short(f::kRailBaud),
                                  Short(f::kPort1Type),
                                  Short(f::kPort2Type),
                                  Short(f::kPort1Baud),
                                  Short(f::kPort2Baud),
                                  Short(f::kPort1Filter),
                                  Short(f::kPort2Filter),
                                  Short(f::kDisplayFilters),
                                  Short(f::kHistoryFilters),
                                  Logical(f::kNetworkCard),
                                  Alpha(f::kAudioGenVersion, 8),
                                  Alpha(f::kAsmCodeVersion, 8),
                                  Alpha(f::kCcuCodeVersion, 8),
                                  Alpha(f::kLpcCodeVersion, 8),
                                  Alpha(f::kZasCodeVersion, 8),
                                  Alpha(f::kKelCodeVersion, 8),
                                  Alpha(f::kVyroCodeVersion, 8),
                                  Alpha(f::kParlonCodeVersion, 8),
                                  Alpha(f::kPlavexCodeVersion, 8),
                                  Alpha(f::kTol1CodeVersion, 8),
                                  Alpha(f::kQui1CodeVersion, 8),
                                  Alpha(f::kVunxCodeVersion, 8),
                                  Alpha(f::kAsmBootVersion, 8),
                                  Alpha(f::kCcuBootVersion, 8),
                                  Alpha(f::kLpcBootVersion, 8),
                                  Alpha(f::kZasBootVersion, 8),
                                  Alpha(f::kParlonBootVersion, 8),
                                  Alpha(f::kTol1BootVersion, 8),
                                  Alpha(f::kQui1BootVersion, 8),
                                  Alpha(f::kVunxBootVersion, 8),
                                  Short(f::kNetStateIndex),
                                  Short(f::kNetResetIndex),
                                  Short(f::kNetAlarmSilenceIndex),
                                  Short(f::kNetTroubleSilenceIndex),
                                  Short(f::kNetDrillIndex),
                                  Short(f::kNetAckIndex),
                                  Short(f::kUiPartitionRouting),
                                  Short(f::kMemory),
                                  Logical(f::kAudioClassWiring),
                                  Logical(f::kSecurityCfg),
                                  Logical(f::kDovLevelVerify),
                                  Logical(f::kControlCenter),
                                  Logical(f::kAccessLevelOverride),
                                  Short(f::kCabinetOptions),
                                  Short(f::kLCDAnnunciationGroupID),
                                  Short(f::kPort1AnnunciationGroupID),
                                  Short(f::kPort2AnnunciationGroupID)},
                                 {f::kCabinetNumber}));
    }

    // The communication task list: one row per module (or access-control device) and data type, with
    // the task asked for and what the module reported.
    {
        namespace f = actversfield;
        AddSkeleton(r, MakeTable("ACTVERS.DB",
                                 {Short(f::kCabinetNumber),
                                  Short(f::kSlotPosition),
                                  Alpha(f::kDovType, 18),
                                  Alpha(f::kFunctionFlag, 1),
                                  Short(f::kDeviceAddress),
                                  Short(f::kDataType),
                                  Short(f::kAction),
                                  Short(f::kStatus),
                                  Alpha(f::kVersion, 8),
                                  MakeField(f::kDateOfDownload, FieldType::Date),
                                  Alpha(f::kDownloadPgmSerialNo, 8),
                                  Alpha(f::kDataCreateSerialNo, 8),
                                  Alpha(f::kDatabaseStatus, 1),
                                  Long(f::kDatabaseSize),
                                  Logical(f::kDownload),
                                  Logical(f::kVersionRequest),
                                  Logical(f::kUploadLoop1),
                                  Logical(f::kUploadLoop2),
                                  Logical(f::kDiagnosticsLoop1),
                                  Logical(f::kDiagnosticsLoop2),
                                  Logical(f::kLoop1Mapping),
                                  Logical(f::kLoop2Mapping)},
                                 {f::kCabinetNumber, f::kSlotPosition, f::kDovType, f::kFunctionFlag,
                                  f::kDataType, f::kDeviceAddress}));
    }
}

// Tables of the command lists, companies, keypad tones and the analog loop models that the project conversion
// adds to older projects; the layouts hold the fields the program reads so far.
void RegisterConversionAddedTables(db::TableRegistry& r) {
    AddSkeleton(r, MakeTable("CL_CMDLIST.DB",
                             {Long("CL_INDEX_NO"), Alpha("CL_LABEL_STR", 40), Alpha("CL_DESC_STR", 42)},
                             {"CL_INDEX_NO"}));
    // The people to call at a company, kept with the project for the resource-allocation library, which
    // reads them with the companies.
    AddSkeleton(r, MakeTable("TAV_CONTACT.DB",
                             {Long("CONTACT_INDEX_NO"), Alpha("CONTACT_NAME", 40),
                              Alpha("CONTACT_DESC_STR", 42), Alpha("PHONE_NO", 25), Alpha("PHONE_EXT", 5),
                              Alpha("FAX_NO", 25), Alpha("CONTACT_EMAIL", 80)},
                             {"CONTACT_INDEX_NO"}));
    AddSkeleton(r, MakeTable("TAV_COMPANY_CONTACT.DB", {Long("COMPANY_INDEX_NO"), Long("CONTACT_INDEX_NO")},
                             {"COMPANY_INDEX_NO", "CONTACT_INDEX_NO"}));
    // The steps of the keypad displays' tone definitions, in their order within a tone.
    AddSkeleton(r,
                MakeTable("KEL_PLX_TONES.DB", {Short("tone"), Short("step"), Long("timer"), Long("duration")},
                          {"tone", "step"}));
    // The addresses of the analog loop controllers' device models (library).
    r.Add(TableHome::Global,
          MakeTable("TOLKMODELDEFS.DB",
                    {Long("ModelID"), Alpha("ModelType", 1), Short("DeviceNumber"), Short("ModelClassID"),
                     Alpha("ShortDescriptor", 8), Short("DefaultTavIndex"), Short("PreAlarm"),
                     Short("AlarmVerify"), Short("Sensitivity"), Short("DefaultSensitivity"),
                     Alpha("ClassA", 1), Alpha("FourState", 1), Alpha("FastPoll", 1)},
                    {"ModelID", "ModelType", "DeviceNumber"}));
    // The device types each model class of those models allows, in the order offered (library).
    r.Add(TableHome::Global,
          MakeTable("TOLKMODELBEHAVIOR.DB", {Short("ModelClassID", true), Short("TavIndex", true)},
                    {"ModelClassID", "TavIndex"}));
}

void RegisterStoreTables(db::TableRegistry& r) {
    // The project versions of the installation, with password, save counter and project identifier.
    r.Add(TableHome::Global,
          MakeTable("PROJECT.DB",
                    {Alpha("Project Name", 8), Alpha("Version Number", 8), Alpha("Password", 128),
                     Long("Revision"), Logical("Compile Required"), Logical("Conversion Flag"),
                     MakeField("Conversion Date", FieldType::Date),
                     MakeField("Conversion Time", FieldType::Time), Alpha("UPID_SEQ_NUM_STR", 16)},
                    {"Project Name", "Version Number"}));
    // The history of every project version: open, save, save as, close, create, delete.
    r.Add(TableHome::Global,
          MakeTable("PREVENT.DB",
                    {MakeField("Date", FieldType::Date), MakeField("Time", FieldType::Time),
                     Alpha("Serial Number", 20), Alpha("Project Name", 8), Alpha("Version", 8),
                     Short("Priority"), Alpha("Type", 20), Memo("Description", 10)},
                    {"Date", "Time", "Serial Number", "Project Name", "Version"}));
}

void AddGlobal(db::TableRegistry& r, TableDef def) { r.Add(TableHome::Global, std::move(def)); }

// The library tables of the loop-device catalogues: models, behaviours, property sets, value lists and
// their defaults, the cross-check and personality tables of the Corvel modules and the output types of
// the Corvel groups.
void AddLoopLibraryTables(db::TableRegistry& r) {
    // The device models of the loop-controller families. A multi-address model has one row per address
    // (DeviceNumber 1, 2, ...); MarketKey holds the bits of the markets that offer it.
    AddGlobal(r, MakeTable("Model.DB",
                           {Long("ModelID", true), Alpha("Model", 20), Short("DeviceNumber"),
                            Alpha("ShortDescription", 40), Short("Protocol"), Short("ModelType"),
                            Alpha("Description", 80), Short("DefaultTavIndex"), Long("MarketKey")},
                           {"ModelID"}));
    // The device types a model allows, each with its property set.
    // The behaviour columns are what the Vun tables of a device of that model and type hold: its
    // type nibbles, supervision, polling, alarm, four-state, wiring class and latching.
    AddGlobal(r, MakeTable("VunBehavior.DB",
                           {Long("ModelID", true), Short("TavIndex", true), Long("PropertySetID"),
                            Short("PersonalityCode"), Short("Slot1"), Short("Slot2"), Short("Slot3"),
                            Short("OutputSupervision"), Short("FastPoll"), Short("AlarmType"),
                            Short("FourState"), Alpha("WiringClass", 1), Short("Latching")},
                           {"ModelID", "TavIndex"}));
    // The property values the loop controllers' settings choose from (PROPID 14, PROPTYPE 5: the CC2A
    // capacitance settings with the value the module timer table carries).
    AddGlobal(r, MakeTable("TOLKPROPERTIES.DB",
                           {Short("PROPID", true), Short("PROPTYPE", true), Short("PROPINDEX", true),
                            Alpha("Description", 40), Long("PropValue")},
                           {"PROPID", "PROPTYPE", "PROPINDEX"}));
    AddGlobal(r, MakeTable("PropertySet.DB", {Long("PropertySetID", true), Long("PropertyID", true)},
                           {"PropertySetID", "PropertyID"}));
    // PropertyType's first letter is the bag type: I, L or X integer, S text.
    AddGlobal(r, MakeTable("Property.DB",
                           {Long("PropertyID", true), Alpha("PropertyType", 10), Alpha("FieldName", 40),
                            Alpha("Description", 80)},
                           {"PropertyID"}));
    AddGlobal(r, MakeTable("PropertyList.DB", {Long("PropertyID", true), Long("PropertyListID", true)},
                           {"PropertyID", "PropertyListID"}));
    AddGlobal(r,
              MakeTable("PropertyListValue.DB", {Long("PropertyListID", true), Long("PropertyValueID", true)},
                        {"PropertyListID", "PropertyValueID"}));
    AddGlobal(r, MakeTable("PropertyValue.DB",
                           {Long("PropertyValueID", true), Long("PropertyValue"), Alpha("Description", 80)},
                           {"PropertyValueID"}));
    AddGlobal(r, MakeTable("PropertyListDefault.DB",
                           {Long("PropertyListID", true), Long("DefaultPropertyValue")}, {"PropertyListID"}));
    // The Corvel modules that occupy two addresses: (device type, model, personality) to the pair's key.
    AddGlobal(r, MakeTable("XCHECK.DB",
                           {Alpha("Device Type", 25, true), Alpha("Model", 20, true),
                            Alpha("Personality Code", 50, true), Alpha("Dual Device Key", 10),
                            MakeField("DefaultModel", FieldType::Logical)},
                           {"Device Type", "Model", "Personality Code"}));
    // The partner rows of each pair key; "Default Device Type" is the text TRUE on the preferred one.
    AddGlobal(r, MakeTable("XCHECK2.DB",
                           {Alpha("Dual Device Key", 10, true), Alpha("Device Type", 25, true),
                            Alpha("Personality Code", 50), Alpha("Default Device Type", 5)},
                           {"Dual Device Key", "Device Type"}));
    // The module personalities with their default timer.
    AddGlobal(
        r, MakeTable("Personal.DB",
                     {Alpha("Personality Code", 50, true), Alpha("Description", 80), Short("Default Timer")},
                     {"Personality Code"}));
    // The output device types a Corvel group may drive.
    AddGlobal(r, MakeTable("BaseOutputType.DB", {Short("Output_index_no", true), Alpha("Output_name", 40)},
                           {"Output_index_no"}));
    // The value lists of the Corvel detector and module grids: bases, sensitivities, verification
    // times (units of 4 seconds), pre-alarm levels and module delays, each with the text shown.
    AddGlobal(r, MakeTable("BASE.DB", {Short("Base", true), Alpha("Base Description", 40)}, {"Base"}));
    AddGlobal(r, MakeTable("SENSITIV.DB",
                           {Short("Sensitivity", true), Alpha("Sensitivity Description", 40),
                            Alpha("Sensitivity Description 2", 40)},
                           {"Sensitivity"}));
    AddGlobal(r, MakeTable("ALMVFY.DB", {Short("Vfy Time", true), Alpha("Description", 40)}, {"Vfy Time"}));
    AddGlobal(r,
              MakeTable("PREALARM.DB", {Short("Pre Alarm", true), Alpha("Description", 40)}, {"Pre Alarm"}));
    AddGlobal(r, MakeTable("Delays.DB", {Short("Delay", true), Alpha("Description", 40)}, {"Delay"}));
}

// The library's cabinet, rail and port types, and the audio unit, voice message and fire-fighter
// telephone tables of a project.
void AddCabinetModuleTables(db::TableRegistry& r) {
    // The cabinet types with their rail group, the rail type a new cabinet's rail 1 gets, and the type
    // number the comparison's result rows give a cabinet.
    AddGlobal(r, MakeTable("CABTYPE.DB",
                           {Alpha("Cabinet Type", 13), Short("Rail Group"), Alpha("Default Rail Type", 13),
                            Short("View Order"), Long("ID")},
                           {"Cabinet Type"}));
    // The rail types with their group and slot count.
    AddGlobal(
        r, MakeTable("RAILTYPE.DB", {Alpha("Rail Type", 13), Short("Rail Group"), Short("Number of Slots")},
                     {"Rail Type"}));
    // The port types with their description and the order of the list.
    AddGlobal(r, MakeTable("PTR_TYPE.DB",
                           {Short("Printer Type"), Alpha("Printer Type Description", 40), Short("ECPOrder")},
                           {"Printer Type"}, {IndexDef{"ECPOrder", {"ECPOrder"}}}));
    // The baud codes with the rail's text, the port's text and the access-control module's text (the
    // column's name is spelled as the library has always spelled it).
    AddGlobal(r, MakeTable("BAUD.DB",
                           {Short("Baud"), Alpha("Baud Description", 20), Alpha("Printer Description", 20),
                            Alpha("KEL Decription", 20)},
                           {"Baud"}));
    // The audio source units: eight channels, each with its type (0: unused) and label. The cabinet
    // window fills five of them; the compiler, the database builder and the comparison read all eight.
    {
        namespace f = asmfield;
        AddSkeleton(r,
                    MakeTable("ASM.DB", {Short(f::kCabinetNumber),         Short(f::kSlotPosition),
                                         Alpha(f::kAudioDBVersion, 8),     Short(f::kMemory),
                                         Logical(f::kRemoteMicFlag),       Logical(f::kRemoteMicAcSupv),
                                         Short(f::kChannel1Type),          Short(f::kChannel2Type),
                                         Short(f::kChannel3Type),          Short(f::kChannel4Type),
                                         Short(f::kChannel5Type),          Short(f::kChannel6Type),
                                         Short(f::kChannel7Type),          Short(f::kChannel8Type),
                                         Alpha(f::kChannel1Label, 40),     Alpha(f::kChannel2Label, 40),
                                         Alpha(f::kChannel3Label, 40),     Alpha(f::kChannel4Label, 40),
                                         Alpha(f::kChannel5Label, 40),     Alpha(f::kChannel6Label, 40),
                                         Alpha(f::kChannel7Label, 40),     Alpha(f::kChannel8Label, 40),
                                         Short(f::kPageDeactivationTimer), Short(f::kPageCancelTimer),
                                         Short(f::kPageTroubleTimer),      Short(f::kPreAnnounceToneType),
                                         Alpha(f::kAsmClass, 1),           Short(f::kAuxPageSourcePower),
                                         Short(f::kDefaultEvacMsg),        Short(f::kDefaultAlertMsg),
                                         Short(f::kDefaultQuiescentMsg),   Short(f::kDefaultPreAnnounceMsg)},
                              {f::kCabinetNumber, f::kSlotPosition}));
    }
    // The library's audio channel types, in menu order: the audio unit's window stores each channel's
    // code from here (CHANNEL.DB is the compiler's scratch table of the channels, hence a name of its own).
    AddGlobal(
        r, MakeTable("CHANNELTYPES.DB", {Short("Channel Type", true), Alpha("Channel Type Description", 40)},
                     {"Channel Type"}));
    // The library's catalogues of the access-control devices' circuits, applications, personalities and
    // outputs: the allocation copies and exports them whole, the comparison names the types through them.
    AddGlobal(r, MakeTable("Kel_Dev_Loop_Type.DB",
                           {Short("Dev_Loop_Type_Cd", true), Alpha("Dev_Loop_Type_Desc_Str", 40)},
                           {"Dev_Loop_Type_Cd"}));
    AddGlobal(r, MakeTable("Kel_Dev_App_Type.DB", {Short("App_Type", true), Alpha("App_Type_Desc_Str", 50)},
                           {"App_Type"}));
    AddGlobal(r, MakeTable("Kel_Dev_Pers_Type.DB",
                           {Short("Person_Type", true), Alpha("Person_Type_Desc_Str", 40)}, {"Person_Type"}));
    AddGlobal(r, MakeTable("Kel_Dev_Output_Type.DB",
                           {Short("Output_Type", true), Alpha("Output_Type_Desc_Str", 40)}, {"Output_Type"}));
    // The voice messages of the audio source units: the cabinet window names them, the audio message
    // editor records and resamples them, the download converts them ("Sound ADPCM").
    {
        namespace f = soundmsgfield;
        AddSkeleton(r, MakeTable("SOUNDMSG.DB",
                                 {Short(f::kCabinetNumber), Short(f::kSlotPosition), Short(f::kMsgNumber),
                                  Logical(f::kConvertWav), Long(f::kSizeWav), Long(f::kSizeAdpcm),
                                  Short(f::kPercent), Alpha(f::kFileName, 40),
                                  MakeField(f::kSoundAdpcm, FieldType::Blob), Logical(f::kResampled)},
                                 {f::kCabinetNumber, f::kSlotPosition, f::kMsgNumber}));
    }
    // The fire-fighter telephone units.
    AddSkeleton(r, MakeTable("FIREPHON.DB",
                             {Short("Cabinet Number"), Short("Slot Position"), Short("Firephone Class"),
                              Short("Off Hook Timer"), Short("Scroll Timer"), Short("Hang Up Timer"),
                              Short("Inactivity Timer"), Short("CallInRoute")},
                             {"Cabinet Number", "Slot Position"}));
}

}  // namespace

void RegisterLoopDeviceTables(db::TableRegistry& registry) {
    AddLoopProjectTables(registry);
    AddLoopLibraryTables(registry);
}

void RegisterCabinetTables(db::TableRegistry& registry) {
    AddCabinetProjectTables(registry);
    AddCabinetModuleTables(registry);
}

void RegisterProjectTables(db::TableRegistry& registry) {
    RegisterObjectAndGroupTables(registry);
    RegisterLoopDeviceTables(registry);
    RegisterAccessControlTables(registry);
    RegisterCabinetTables(registry);
    RegisterStoreTables(registry);
    RegisterRoutingTables(registry);
    RegisterConversionAddedTables(registry);
}

}  // namespace qor::core
