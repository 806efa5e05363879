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
inline constexpr int kPhoto = 10;        // "PHOTO"
inline constexpr int kIon = 11;          // "ION"
inline constexpr int kSmoke = 12;        // "SMOKE"
inline constexpr int kPhotoCo = 13;      // "PHOTO/CO"
inline constexpr int kSmokeVerify = 14;  // "SMOKEVFY"
inline constexpr int kMonitor = 17;      // "MONITOR"
// The devices that check in on a check-in group's or a guard-patrol group's round.
inline constexpr int kCheckInDevice = 30;
inline constexpr int kGuardPatrolDevice = 31;
inline constexpr int kDuctSmoke = 32;       // "DUCT SMOKE"
inline constexpr int kLed = 43;             // "LED"
inline constexpr int kIsolator = 44;        // "ISOLATOR"
inline constexpr int kIsolatorOutput = 45;  // "ISOLATOR OUTPUT"
// The common alarm output, and its non-silenceable kind.
inline constexpr int kCommonAlarmOutput = 51;
inline constexpr int kNonSilenceableCommonAlarmOutput = 151;
inline constexpr int kRelay = 55;    // "RELAY"
inline constexpr int kControl = 56;  // "CONTROL"

// Module objects.
inline constexpr int kMulQ = 64;            // "Q-MULQ"
inline constexpr int kDisplay = 65;         // "Q-LCD", "Q-LCD-AU", "Q-LCD-AU2"
inline constexpr int kAmplifier = 80;       // "AMPLIFIER"
inline constexpr int kAudioSource = 81;     // "Q-HEB"
inline constexpr int kDialer = 83;          // "DIALER"
inline constexpr int kLoopController = 93;  // "Q-QUIL"
inline constexpr int kLargeDisplay = 179;   // "Q-LCDXL"
inline constexpr int kLargeDisplay2 = 186;  // "Q-LCDXL", the second generation

// The loop controllers' other kinds.
inline constexpr int kQuilLoopController1 = 68;  // "Q-QUIL1"
inline constexpr int kFrelLoopController1 = 69;  // "Q-FREL1"
inline constexpr int kTolkLoopController1 = 79;  // "Q-TOLK1"
inline constexpr int kTolkLoopController = 91;   // "Q-TOLK"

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
