// The fields of the shared tables core lays out beside OBJECT.DB (core/ObjectRows.h) and the loop
// devices' tables (core/LoopDeviceFields.h): the task list, the group memberships, the voice messages, the
// rail modules, the cabinets and the audio source units. Core lays each table out from these
// (core/ProjectTables.cpp), and every statement and reader in any folder names their fields through them
// (see platform/db/SqlText.h), so a field renamed or removed here stops every build that still spells it.
#pragma once

#include <string_view>

#include "platform/db/SqlText.h"

namespace qor::core {

// ACTVERS.DB: The communication task list: one row per module (or access-control device) and data type, with
// the task asked for and what the module reported. Keyed by cabinet, slot, DOV type, function flag, data type
// and device address.
namespace actversfield {
// These constants stand in the same order as kActversFieldOrder lists them, so a field added here
// needs its entry at the same place there. The quoted text is the field's name and the constant
// only how code spells it: editing the text alone still compiles everywhere, and renames the field
// in the layout made from it.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
// dovfield::kDovType has the same text but is a separate constant for DOV.DB, so renaming one
// leaves the other as it was.
inline constexpr db::FieldName kDovType{"DOV Type"};
inline constexpr db::FieldName kFunctionFlag{"Function Flag"};
// The layout puts this field before Data Type, while the key named above puts it last. The order
// array follows the layout: Device Address is at index 4 and Data Type at index 5.
inline constexpr db::FieldName kDeviceAddress{"Device Address"};
// A module with three data types has three rows with the same cabinet and slot, so a statement
// that means one of them must name this field too.
inline constexpr db::FieldName kDataType{"Data Type"};
inline constexpr db::FieldName kAction{"Action"};
inline constexpr db::FieldName kStatus{"Status"};
inline constexpr db::FieldName kVersion{"Version"};
inline constexpr db::FieldName kDateOfDownload{"Date Of Download"};
// The full stop at the end is part of the name, here and in the next field.
inline constexpr db::FieldName kDownloadPgmSerialNo{"Download Pgm Serial No."};
inline constexpr db::FieldName kDataCreateSerialNo{"Data Create Serial No."};
inline constexpr db::FieldName kDatabaseStatus{"Database Status"};
inline constexpr db::FieldName kDatabaseSize{"Database Size"};
// This is a whole name, although "Download Pgm Serial No." begins with the same word; compare
// names in full, not by how they start.
inline constexpr db::FieldName kDownload{"Download"};
inline constexpr db::FieldName kVersionRequest{"Version Request"};
// The two loops of a module share a row, each with fields of its own, because the key holds no
// loop number.
inline constexpr db::FieldName kUploadLoop1{"Upload Loop 1"};
inline constexpr db::FieldName kUploadLoop2{"Upload Loop 2"};
inline constexpr db::FieldName kDiagnosticsLoop1{"Diagnostics Loop 1"};
inline constexpr db::FieldName kDiagnosticsLoop2{"Diagnostics Loop 2"};
// No blank stands before the digit here, unlike "Upload Loop 1" and "Diagnostics Loop 1", so one
// pattern with a loop number put in cannot make all six names.
inline constexpr db::FieldName kLoop1Mapping{"Loop1 Mapping"};
inline constexpr db::FieldName kLoop2Mapping{"Loop2 Mapping"};
}  // namespace actversfield

// LOGICDEV.DB: The members of the partition, instruction-text, zone, service and AND groups, told apart by
// the group's kind ("Group DOV"), with the queue mask or partition class of each membership.
namespace logicdevfield {
// Several constants have the same name in each table's namespace. Code that opens two of these
// namespaces with using-directives finds kCabinetNumber ambiguous; the qualified name also shows
// which table is meant.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
// Device Address comes before Function Flag here and after it in ACTVERS.DB, so a field position
// learned from one table does not hold for another.
inline constexpr db::FieldName kDeviceAddress{"Device Address"};
inline constexpr db::FieldName kFunctionFlag{"Function Flag"};
inline constexpr db::FieldName kDovAddress{"DOV Address"};
inline constexpr db::FieldName kGroupAddress{"Group Address"};
// The table mixes kinds of group, so a group address alone does not say which group is meant. If a
// zone and a service group both had address 5, this field would tell their rows apart.
inline constexpr db::FieldName kGroupDov{"Group DOV"};
// A membership carries a queue mask or a partition class, so look at the group's kind before
// giving this value a meaning.
inline constexpr db::FieldName kQueueType{"Queue Type"};
}  // namespace logicdevfield

// SOUNDMSG.DB: The voice messages of the audio source units, keyed by cabinet, slot and message number.
namespace soundmsgfield {
// The key is the first three fields, so a message number is unique only within its slot: message 7
// of slot 2 and message 7 of slot 3 are two rows.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
// The text keeps MSG, WAV and ADPCM in capitals where the constants have Msg, Wav and Adpcm, so
// the text cannot be worked out from the constant's name.
inline constexpr db::FieldName kMsgNumber{"MSG Number"};
inline constexpr db::FieldName kConvertWav{"Convert WAV"};
inline constexpr db::FieldName kSizeWav{"Size WAV"};
// This is easily taken for kSoundAdpcm. Both are of type FieldName, so the compiler accepts one in
// place of the other.
inline constexpr db::FieldName kSizeAdpcm{"Size ADPCM"};
inline constexpr db::FieldName kPercent{"Percent"};
// This is one word, unlike "MSG Number". A recording name read from a table has to pass
// IsSafeSoundName (core/SoundNames.h) before it is used as a file of the SOUND folder.
inline constexpr db::FieldName kFileName{"FileName"};
inline constexpr db::FieldName kSoundAdpcm{"Sound ADPCM"};
inline constexpr db::FieldName kResampled{"Resampled"};
}  // namespace soundmsgfield

// DOV.DB: The rail modules of every cabinet: one row per slot and layer, "None" for an empty slot.
namespace dovfield {
// An empty slot keeps its row, so the number of rows for a cabinet tells how many slots and layers
// it has, not how many modules are fitted.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
inline constexpr db::FieldName kFunctionFlag{"Function Flag"};
inline constexpr db::FieldName kRailSegment{"Rail Segment"};
// This is index 4 of its table, but index 2 in ACTVERS.DB.
inline constexpr db::FieldName kDovType{"DOV Type"};
inline constexpr db::FieldName kDovLabel{"DOV Label"};
inline constexpr db::FieldName kLabelEdit{"Label Edit"};
inline constexpr db::FieldName kCcuDovValue{"CCU DOV Value"};
// LOGICDEV.DB has a field with this same text, so a statement that joins the two tables must say
// whose "DOV Address" it means.
inline constexpr db::FieldName kDovAddress{"DOV Address"};
inline constexpr db::FieldName kParam1{"Param 1"};
inline constexpr db::FieldName kParam2{"Param 2"};
}  // namespace dovfield

// CABINET.DB: The cabinets: type, rails, ports, filters, network routing and the firmware versions chosen for
// their modules.
namespace cabinetfield {
// With 53 fields this is the longest of the six tables. Keep the list here and kCabinetFieldOrder
// in step, one line for one line, so that they can be compared by eye.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kCabinetLabel{"Cabinet Label"};
inline constexpr db::FieldName kCabinetType{"Cabinet Type"};
// The rail names have no blank before the digit ("Rail1 Type"), while the port names below do
// ("Port 1 Type").
inline constexpr db::FieldName kRail1Type{"Rail1 Type"};
inline constexpr db::FieldName kRail2Type{"Rail2 Type"};
inline constexpr db::FieldName kRail3Type{"Rail3 Type"};
// One baud field serves the cabinet's three rail types, whereas each port has a baud of its own.
inline constexpr db::FieldName kRailBaud{"Rail Baud"};
// The port fields are grouped by subject and not by port: both types, both bauds, then both
// filters. The baud of a port therefore lies two places after its type.
inline constexpr db::FieldName kPort1Type{"Port 1 Type"};
inline constexpr db::FieldName kPort2Type{"Port 2 Type"};
inline constexpr db::FieldName kPort1Baud{"Port 1 Baud"};
inline constexpr db::FieldName kPort2Baud{"Port 2 Baud"};
inline constexpr db::FieldName kPort1Filter{"Port 1 Filter"};
inline constexpr db::FieldName kPort2Filter{"Port 2 Filter"};
inline constexpr db::FieldName kDisplayFilters{"Display Filters"};
inline constexpr db::FieldName kHistoryFilters{"History Filters"};
inline constexpr db::FieldName kNetworkCard{"Network Card"};
inline constexpr db::FieldName kAudioGenVersion{"Audio Gen Version"};
// There are eleven code versions but eight boot versions: KEL, Vyro and Plavex have no boot field.
// Do not pair them by a fixed distance, since the ASM boot version lies 11 places after its code
// version and the TOL1 one only 8.
inline constexpr db::FieldName kAsmCodeVersion{"ASM Code Version"};
inline constexpr db::FieldName kCcuCodeVersion{"CCU Code Version"};
inline constexpr db::FieldName kLpcCodeVersion{"LPC Code Version"};
inline constexpr db::FieldName kZasCodeVersion{"ZAS Code Version"};
inline constexpr db::FieldName kKelCodeVersion{"KEL Code Version"};
// Vyro and Plavex are in mixed case while the other module names here are in capitals.
inline constexpr db::FieldName kVyroCodeVersion{"Vyro Code Version"};
inline constexpr db::FieldName kParlonCodeVersion{"PARLON Code Version"};
inline constexpr db::FieldName kPlavexCodeVersion{"Plavex Code Version"};
inline constexpr db::FieldName kTol1CodeVersion{"TOL1 Code Version"};
inline constexpr db::FieldName kQui1CodeVersion{"QUI1 Code Version"};
inline constexpr db::FieldName kVunxCodeVersion{"VUNX Code Version"};
inline constexpr db::FieldName kAsmBootVersion{"ASM Boot Version"};
inline constexpr db::FieldName kCcuBootVersion{"CCU Boot Version"};
inline constexpr db::FieldName kLpcBootVersion{"LPC Boot Version"};
inline constexpr db::FieldName kZasBootVersion{"ZAS Boot Version"};
inline constexpr db::FieldName kParlonBootVersion{"PARLON Boot Version"};
inline constexpr db::FieldName kTol1BootVersion{"TOL1 Boot Version"};
inline constexpr db::FieldName kQui1BootVersion{"QUI1 Boot Version"};
inline constexpr db::FieldName kVunxBootVersion{"VUNX Boot Version"};
inline constexpr db::FieldName kNetStateIndex{"Net State Index"};
inline constexpr db::FieldName kNetResetIndex{"Net Reset Index"};
inline constexpr db::FieldName kNetAlarmSilenceIndex{"Net Alarm Silence Index"};
inline constexpr db::FieldName kNetTroubleSilenceIndex{"Net Trouble Silence Index"};
inline constexpr db::FieldName kNetDrillIndex{"Net Drill Index"};
inline constexpr db::FieldName kNetAckIndex{"Net Ack Index"};
inline constexpr db::FieldName kUiPartitionRouting{"UI Partition Routing"};
// asmfield::kMemory has the same text for another table. This one is at index 43 of its layout,
// that one at index 3.
inline constexpr db::FieldName kMemory{"Memory"};
inline constexpr db::FieldName kAudioClassWiring{"Audio Class Wiring"};
inline constexpr db::FieldName kSecurityCfg{"SecurityCfg"};
inline constexpr db::FieldName kDovLevelVerify{"DOV Level Verify"};
inline constexpr db::FieldName kControlCenter{"Control Center"};
inline constexpr db::FieldName kAccessLevelOverride{"Access Level Override"};
inline constexpr db::FieldName kCabinetOptions{"Cabinet Options"};
// This name and the next two are written without blanks, so "Port1" here stands against "Port 1"
// in the port fields above, and a prefix made for those does not fit.
inline constexpr db::FieldName kLCDAnnunciationGroupID{"LCDAnnunciationGroupID"};
inline constexpr db::FieldName kPort1AnnunciationGroupID{"Port1AnnunciationGroupID"};
inline constexpr db::FieldName kPort2AnnunciationGroupID{"Port2AnnunciationGroupID"};
}  // namespace cabinetfield

// ASM.DB: The audio source units: memory, remote microphone, eight channels (type and label), the paging
// timers and the default messages.
namespace asmfield {
// A unit is found by the same two fields that begin the key of SOUNDMSG.DB, so its messages are
// the rows there with equal cabinet and slot.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
inline constexpr db::FieldName kAudioDBVersion{"AudioDBVersion"};
inline constexpr db::FieldName kMemory{"Memory"};
inline constexpr db::FieldName kRemoteMicFlag{"Remote Mic Flag"};
inline constexpr db::FieldName kRemoteMicAcSupv{"Remote Mic AC Supv"};
// All eight types come first and then all eight labels, so a channel's label lies eight places
// after its type: Channel3 Type is index 8 and Channel3 Label index 16.
inline constexpr db::FieldName kChannel1Type{"Channel1 Type"};
inline constexpr db::FieldName kChannel2Type{"Channel2 Type"};
inline constexpr db::FieldName kChannel3Type{"Channel3 Type"};
inline constexpr db::FieldName kChannel4Type{"Channel4 Type"};
inline constexpr db::FieldName kChannel5Type{"Channel5 Type"};
inline constexpr db::FieldName kChannel6Type{"Channel6 Type"};
inline constexpr db::FieldName kChannel7Type{"Channel7 Type"};
inline constexpr db::FieldName kChannel8Type{"Channel8 Type"};
inline constexpr db::FieldName kChannel1Label{"Channel1 Label"};
inline constexpr db::FieldName kChannel2Label{"Channel2 Label"};
inline constexpr db::FieldName kChannel3Label{"Channel3 Label"};
inline constexpr db::FieldName kChannel4Label{"Channel4 Label"};
inline constexpr db::FieldName kChannel5Label{"Channel5 Label"};
inline constexpr db::FieldName kChannel6Label{"Channel6 Label"};
inline constexpr db::FieldName kChannel7Label{"Channel7 Label"};
inline constexpr db::FieldName kChannel8Label{"Channel8 Label"};
inline constexpr db::FieldName kPageDeactivationTimer{"Page Deactivation Timer"};
inline constexpr db::FieldName kPageCancelTimer{"Page Cancel Timer"};
inline constexpr db::FieldName kPageTroubleTimer{"Page Trouble Timer"};
// "PreAnnounce" is a single word with two capitals, here and in "Default PreAnnounce Msg".
inline constexpr db::FieldName kPreAnnounceToneType{"PreAnnounce Tone Type"};
inline constexpr db::FieldName kAsmClass{"ASM Class"};
inline constexpr db::FieldName kAuxPageSourcePower{"Aux Page Source Power"};
inline constexpr db::FieldName kDefaultEvacMsg{"Default Evac Msg"};
inline constexpr db::FieldName kDefaultAlertMsg{"Default Alert Msg"};
inline constexpr db::FieldName kDefaultQuiescentMsg{"Default Quiescent Msg"};
inline constexpr db::FieldName kDefaultPreAnnounceMsg{"Default PreAnnounce Msg"};
}  // namespace asmfield

// Every field of each table in its layout's order, for the test that holds them against the registered
// layouts.
inline constexpr std::string_view kActversFieldOrder[] = {
    actversfield::kCabinetNumber,
    actversfield::kSlotPosition,
    actversfield::kDovType,
    actversfield::kFunctionFlag,
    actversfield::kDeviceAddress,
    actversfield::kDataType,
    actversfield::kAction,
    actversfield::kStatus,
    actversfield::kVersion,
    actversfield::kDateOfDownload,
    actversfield::kDownloadPgmSerialNo,
    actversfield::kDataCreateSerialNo,
    actversfield::kDatabaseStatus,
    actversfield::kDatabaseSize,
    actversfield::kDownload,
    actversfield::kVersionRequest,
    actversfield::kUploadLoop1,
    actversfield::kUploadLoop2,
    actversfield::kDiagnosticsLoop1,
    actversfield::kDiagnosticsLoop2,
    actversfield::kLoop1Mapping,
    actversfield::kLoop2Mapping,
};
// Read the entries left to right, then down: Function Flag, which begins the second line, is index
// 3. Each element is a string_view that owns no text, converted from its FieldName at compile
// time.
inline constexpr std::string_view kLogicdevFieldOrder[] = {
    logicdevfield::kCabinetNumber, logicdevfield::kSlotPosition, logicdevfield::kDeviceAddress,
    logicdevfield::kFunctionFlag,  logicdevfield::kDovAddress,   logicdevfield::kGroupAddress,
    logicdevfield::kGroupDov,      logicdevfield::kQueueType,
};
// The array takes its length from its entries, so a constant added above without an entry here
// still compiles. Only a comparison with the registered layout shows the gap.
inline constexpr std::string_view kSoundmsgFieldOrder[] = {
    soundmsgfield::kCabinetNumber, soundmsgfield::kSlotPosition, soundmsgfield::kMsgNumber,
    soundmsgfield::kConvertWav,    soundmsgfield::kSizeWav,      soundmsgfield::kSizeAdpcm,
    soundmsgfield::kPercent,       soundmsgfield::kFileName,     soundmsgfield::kSoundAdpcm,
    soundmsgfield::kResampled,
};
// A field entered twice compiles as well; after an edit there should be as many entries as
// constants in dovfield, now 11 of each.
inline constexpr std::string_view kDovFieldOrder[] = {
    dovfield::kCabinetNumber, dovfield::kSlotPosition, dovfield::kFunctionFlag, dovfield::kRailSegment,
    dovfield::kDovType,       dovfield::kDovLabel,     dovfield::kLabelEdit,    dovfield::kCcuDovValue,
    dovfield::kDovAddress,    dovfield::kParam1,       dovfield::kParam2,
};
// Removing a constant stops the build here, but moving an entry does not. With kRail1Type and
// kRail2Type exchanged, the length and the set of names stay the same, so a check has to compare
// place by place.
inline constexpr std::string_view kCabinetFieldOrder[] = {
    cabinetfield::kCabinetNumber,
    cabinetfield::kCabinetLabel,
    cabinetfield::kCabinetType,
    cabinetfield::kRail1Type,
    cabinetfield::kRail2Type,
    cabinetfield::kRail3Type,
    cabinetfield::kRailBaud,
    cabinetfield::kPort1Type,
    cabinetfield::kPort2Type,
    cabinetfield::kPort1Baud,
    cabinetfield::kPort2Baud,
    cabinetfield::kPort1Filter,
    cabinetfield::kPort2Filter,
    cabinetfield::kDisplayFilters,
    cabinetfield::kHistoryFilters,
    cabinetfield::kNetworkCard,
    cabinetfield::kAudioGenVersion,
    cabinetfield::kAsmCodeVersion,
    cabinetfield::kCcuCodeVersion,
    cabinetfield::kLpcCodeVersion,
    cabinetfield::kZasCodeVersion,
    cabinetfield::kKelCodeVersion,
    cabinetfield::kVyroCodeVersion,
    cabinetfield::kParlonCodeVersion,
    cabinetfield::kPlavexCodeVersion,
    cabinetfield::kTol1CodeVersion,
    cabinetfield::kQui1CodeVersion,
    cabinetfield::kVunxCodeVersion,
    cabinetfield::kAsmBootVersion,
    cabinetfield::kCcuBootVersion,
    cabinetfield::kLpcBootVersion,
    cabinetfield::kZasBootVersion,
    cabinetfield::kParlonBootVersion,
    cabinetfield::kTol1BootVersion,
    cabinetfield::kQui1BootVersion,
    cabinetfield::kVunxBootVersion,
    cabinetfield::kNetStateIndex,
    cabinetfield::kNetResetIndex,
    cabinetfield::kNetAlarmSilenceIndex,
    cabinetfield::kNetTroubleSilenceIndex,
    cabinetfield::kNetDrillIndex,
    cabinetfield::kNetAckIndex,
    cabinetfield::kUiPartitionRouting,
    cabinetfield::kMemory,
    cabinetfield::kAudioClassWiring,
    cabinetfield::kSecurityCfg,
    cabinetfield::kDovLevelVerify,
    cabinetfield::kControlCenter,
    cabinetfield::kAccessLevelOverride,
    cabinetfield::kCabinetOptions,
    cabinetfield::kLCDAnnunciationGroupID,
    cabinetfield::kPort1AnnunciationGroupID,
    cabinetfield::kPort2AnnunciationGroupID,
};
// Like the other arrays except kCabinetFieldOrder, this one begins with cabinet and slot; a row of
// CABINET.DB describes a whole cabinet and has no slot.
inline constexpr std::string_view kAsmFieldOrder[] = {
    asmfield::kCabinetNumber,
    asmfield::kSlotPosition,
    asmfield::kAudioDBVersion,
    asmfield::kMemory,
    asmfield::kRemoteMicFlag,
    asmfield::kRemoteMicAcSupv,
    asmfield::kChannel1Type,
    asmfield::kChannel2Type,
    asmfield::kChannel3Type,
    asmfield::kChannel4Type,
    asmfield::kChannel5Type,
    asmfield::kChannel6Type,
    asmfield::kChannel7Type,
    asmfield::kChannel8Type,
    asmfield::kChannel1Label,
    asmfield::kChannel2Label,
    asmfield::kChannel3Label,
    asmfield::kChannel4Label,
    asmfield::kChannel5Label,
    asmfield::kChannel6Label,
    asmfield::kChannel7Label,
    asmfield::kChannel8Label,
    asmfield::kPageDeactivationTimer,
    asmfield::kPageCancelTimer,
    asmfield::kPageTroubleTimer,
    asmfield::kPreAnnounceToneType,
    asmfield::kAsmClass,
    asmfield::kAuxPageSourcePower,
    asmfield::kDefaultEvacMsg,
    asmfield::kDefaultAlertMsg,
    asmfield::kDefaultQuiescentMsg,
    asmfield::kDefaultPreAnnounceMsg,
};

}  // namespace qor::core
