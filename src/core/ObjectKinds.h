// The object-kind catalogue: the "Tav Index" codes by which OBJECT.DB, SENSOR.DB, MODULE.DB and the
// device-type library (DEV_TYPE.DB, whose "Device Type" names are given beside each) tell what an object
// is. One place for these codes, so a builder, a form, a report and the rule compiler that ask "is this
// a company?" compare and bind the same number; SQL text names a code through db::SqlNumber.
#pragma once

#include "platform/db/SqlText.h"

namespace qor::core::objectkind {

// No device type: an object that has not been given one.
inline constexpr int kNone = 0;  // "NONE"

// Loop devices.
inline constexpr int kPull = 1;             // "PULL"
inline constexpr int kHeat = 2;             // "HEAT"
inline constexpr int kSupervisoryDuct = 6;  // "SUPV DUCT"
inline constexpr int kVisible = 8;          // "VISIBLE"
// An output the library does not list; the two-loop card's tables give it the code of the outputs.
inline constexpr int kPlainOutput = 9;
inline constexpr int kPhoto = 10;        // "PHOTO"
inline constexpr int kIon = 11;          // "ION"
inline constexpr int kSmoke = 12;        // "SMOKE"
inline constexpr int kPhotoCo = 13;      // "PHOTO/CO"
inline constexpr int kSmokeVerify = 14;  // "SMOKEVFY"
inline constexpr int kMonitor = 17;      // "MONITOR"
inline constexpr int kInput = 19;        // "INPUT"
// The devices that check in on a check-in group's or a guard-patrol group's round.
inline constexpr int kCheckInDevice = 30;
inline constexpr int kGuardPatrolDevice = 31;
inline constexpr int kDuctSmoke = 32;  // "DUCT SMOKE"
// The card reader's relay outputs.
inline constexpr int kDamperControl = 33;   // "DAMPER CONTROL"
inline constexpr int kDoorControl = 34;     // "DOOR CONTROL"
inline constexpr int kFanControl = 35;      // "FAN CONTROL"
inline constexpr int kDoorMotor = 36;       // "DOOR MOTOR"
inline constexpr int kLed = 43;             // "LED"
inline constexpr int kIsolator = 44;        // "ISOLATOR"
inline constexpr int kIsolatorOutput = 45;  // "ISOLATOR OUTPUT"
// Two kinds of the analog loops that the library does not list: the gateway export reports the first as
// a CONTROL and the second as an ISOLATOR, and an analog card may move the first to class A wiring.
inline constexpr int kControlVariant = 46;
inline constexpr int kIsolatorVariant = 47;
// The loop outputs the library does not list, by what the panel makes them follow. The common outputs
// each follow one kind of event ("ALARM", "MONITOR", "TROUBLE", "SPRINKLERSUPERVISORY"); their kinds a
// hundred up are the same outputs that an alarm silence does not turn off.
inline constexpr int kStandaloneAlarmOutput = 50;  // sounds on an alarm of its own loop; never silenced
inline constexpr int kCommonAlarmOutput = 51;
inline constexpr int kCommonMonitorOutput = 52;
inline constexpr int kCommonTroubleOutput = 53;
inline constexpr int kCommonSprinklerSupervisoryOutput = 54;
inline constexpr int kNonSilenceableCommonAlarmOutput = 151;
inline constexpr int kNonSilenceableCommonMonitorOutput = 152;
inline constexpr int kNonSilenceableCommonTroubleOutput = 153;
inline constexpr int kNonSilenceableCommonSprinklerSupervisoryOutput = 154;
// Follows a drill when the project's "Drill Response" is 3, and an alarm silence when its "Alarm Silence
// Response" is 3.
inline constexpr int kDrillOutput = 57;
// A sounder: takes the sounding commands as a detector on a sounder base does.
inline constexpr int kSounder = 58;
// The audible and visible outputs of a Corvel loop's default groups: an alarm silence never turns off the
// audible ones, and the visible ones only when the project's "Alarm Silence Response" is 3.
inline constexpr int kGroupAudibleOutput = 135;
inline constexpr int kGroupVisibleOutput = 136;
inline constexpr int kRelay = 55;    // "RELAY"
inline constexpr int kControl = 56;  // "CONTROL"

// Module objects.
inline constexpr int kSwitchLedDisplay = 60;  // "12SW/24LED"
// A display module whose switches, when it has no settings of its own, are interlocked (not toggled); the
// library does not list it.
inline constexpr int kInterlockedSwitchDisplay = 63;
inline constexpr int kMulQ = 64;              // "Q-MULQ"
inline constexpr int kDisplay = 65;           // "Q-LCD", "Q-LCD-AU", "Q-LCD-AU2"
inline constexpr int kAmplifier = 80;         // "AMPLIFIER"
inline constexpr int kAudioSource = 81;       // "Q-HEB"
inline constexpr int kCpu = 82;               // "Q-CPU"
inline constexpr int kDialer = 83;            // "DIALER"
inline constexpr int kFirePhoneUnit = 84;     // "Q-GROD"
inline constexpr int kPowerSupply = 85;       // "Q-PS/M"
inline constexpr int kOutputModule = 86;      // "Q-OPS"
inline constexpr int kZoneCard = 88;          // "Q-IDC8/4"
inline constexpr int kCpu3 = 92;              // "Q-CPU3"
inline constexpr int kAccessController = 94;  // "Q-KEL"
inline constexpr int kLoopController = 93;    // "Q-QUIL"
inline constexpr int kLargeDisplay = 179;     // "Q-LCDXL"
inline constexpr int kAnnunciatorCpu = 180;   // "Q-ANNCPU"
inline constexpr int kCpu1 = 181;             // "Q-CPU1"
inline constexpr int kLargeDisplay2 = 186;    // "Q-LCDXL", the second generation

// The loop controllers' other kinds.
inline constexpr int kQuilLoopController1 = 68;  // "Q-QUIL1"
inline constexpr int kFrelLoopController1 = 69;  // "Q-FREL1"
inline constexpr int kTolkLoopController1 = 79;  // "Q-TOLK1"
inline constexpr int kFrelLoopController = 89;   // "Q-FREL"
inline constexpr int kTolkLoopController = 91;   // "Q-TOLK"
inline constexpr int kVundLoopController = 169;  // "Q-VUND"
inline constexpr int kVunsLoopController = 170;  // "Q-VUNS"

// The groups, each kind with its table of members.
inline constexpr int kAnd = 70;             // "AND"
inline constexpr int kCheckIn = 71;         // "CHECKIN"
inline constexpr int kGuardPatrol = 72;     // "GUARDPATROL"
inline constexpr int kMatrix = 73;          // "MATRIX"
inline constexpr int kService = 74;         // "SERVICEGROUP"
inline constexpr int kZone = 75;            // "ZONE"
inline constexpr int kTimeControl = 76;     // "TIME CONTROL"
inline constexpr int kText = 77;            // "TEXT"
inline constexpr int kPartition = 78;       // "PARTITION"
inline constexpr int kCommandList = 98;     // "COMMAND LIST"
inline constexpr int kLogicalOutput = 184;  // "LOGICAL OUTPUT"

// Access control and the dialer's accounts.
inline constexpr int kCardReader = 95;     // "CARD READER"
inline constexpr int kDialerAccount = 96;  // "DIALER ACCOUNT"
inline constexpr int kCompany = 97;        // "COMPANY"
inline constexpr int kKeypadDisplay = 99;  // "KEYPAD DISPLAY"
// The six inputs of an access device: "ACCESS INPUT 1" to "ACCESS INPUT 6".
inline constexpr int kFirstAccessInput = 200;
inline constexpr int kSecondAccessInput = 201;
inline constexpr int kThirdAccessInput = 202;
inline constexpr int kFourthAccessInput = 203;
inline constexpr int kFifthAccessInput = 204;
inline constexpr int kLastAccessInput = 205;
inline constexpr bool IsAccessInput(int kind) {
    return kind >= kFirstAccessInput && kind <= kLastAccessInput;
}

// Logical objects.
inline constexpr int kMessage = 113;            // "MSG": a voice message
inline constexpr int kKey = 115;                // "KEY"
inline constexpr int kPseudoPoint = 127;        // "PSEUDO POINT"
inline constexpr int kInterlock = 137;          // "INTERLOCK"
inline constexpr int kInterlockFeedback = 138;  // "INTERLOCKFEEDBACK"
inline constexpr int kAcPowerMonitor = 183;     // "AC POWER MONITOR"
inline constexpr int kMonitorZone = 206;        // "MONITOR ZONE"

// The codes of the device-type library: a kind above this has no row there.
inline constexpr int kLastLibraryKind = 255;

}  // namespace qor::core::objectkind
