// The module-type catalogue: the "DOV Type" texts of the rail modules ("Q-CPU", "Q-KEL", ...), the
// tests that group them into families, and the names under which the firmware tables and the
// pseudo-point library group them. One place for these names, so a builder, a form and a report
// that ask "is this a Vun loop controller?" all get the same answer.
//
// The single-loop Corvel controllers carry edition-dependent names: the installation's edition 2 calls
// its first and third generation "Q-BEMR" and "Q-BEMR1", every other edition "Q-QUIL" and "Q-QUIL1";
// the second and fourth are "Q-FREL" and "Q-FREL1" everywhere. Module types compare exactly, as the
// tables store them, except the card reader and the keypad display (see IsCardReader).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/ObjectKinds.h"
#include "platform/helper/AsciiText.h"

namespace qor::core::moduletype {

// Cabinet types.
inline constexpr std::string_view kCab5 = "Q-CAB5";
inline constexpr std::string_view kCab7 = "Q-CAB7";
inline constexpr std::string_view kCab14 = "Q-CAB14";
inline constexpr std::string_view kCab21 = "Q-CAB21";
inline constexpr std::string_view kRcc7 = "Q-RCC7";
inline constexpr std::string_view kRcc14 = "Q-RCC14";
inline constexpr std::string_view kRcc21 = "Q-RCC21";
inline constexpr std::string_view kAnnunciatorSeries = "Q-ANN Series";
// Rail types. The audio rails "Q-HEBFT" and "Q-FT" carry the names of the modules they hold.
inline constexpr std::string_view kChassis5 = "Q-CHAS5";
inline constexpr std::string_view kChassis7 = "Q-CHAS7";
inline constexpr std::string_view kAudioChassis = "Q-HEB/Q-CHAS4";
inline constexpr std::string_view kLcdAnnunciatorRail = "Q-LCDANN";
inline constexpr std::array<std::string_view, 4> kAnnunciatorDisplayRails = {"Q-LCDANN", "Q-4ANN", "Q-6ANN",
                                                                             "Q-10ANN"};

// CPU modules and cabinet hardware.
inline constexpr std::string_view kCpu = "Q-CPU";
inline constexpr std::string_view kCpu1 = "Q-CPU1";
inline constexpr std::string_view kCpu3 = "Q-CPU3";
inline constexpr std::string_view kAnnunciatorCpu = "Q-ANNCPU";
inline constexpr std::string_view kPowerSupply = "Q-PS/M";
inline constexpr std::string_view kMulQ = "Q-MULQ";
// The output module and the 8/4 zone card.
inline constexpr std::string_view kOutputModule = "Q-OPS";
inline constexpr std::string_view kZoneCard = "Q-IDC8/4";
// The annunciator cabinets' signal module and the voice-evacuation driver.
inline constexpr std::string_view kAnnSm = "Q-ANNSM";
inline constexpr std::string_view kEvDvr = "Q-EVDVR";
// The pseudo-point module types of the CPU's common control and its two ports.
inline constexpr std::string_view kCpuCommonControl = "Q-CPU_CC";
inline constexpr std::string_view kCpuCommonControlPort1 = "Q-CPU_CCP1";
inline constexpr std::string_view kCpuCommonControlPort2 = "Q-CPU_CCP2";
// Access control.
inline constexpr std::string_view kAccessController = "Q-KEL";
// The card reader and the keypad display as the task list and the cabinet window's version lists spell
// them.
inline constexpr std::string_view kVyro = "Vyro";
inline constexpr std::string_view kPlavexDevice = "Plavex";
// Dialers.
inline constexpr std::string_view kDialer = "Q-PARLON";
inline constexpr std::string_view kPagingDialer = "Q-PARLONP";
inline constexpr std::string_view kPagingVoiceDialer = "Q-PARLONPV";
// The access devices on an access controller's loop that the network road reaches as modules of their
// own: the card reader and the keypad display.
inline constexpr std::string_view kVyroDevice = "VYRO";
inline constexpr std::string_view kPlavex = "PLAVEX";
// Audio, telephone and display modules.
inline constexpr std::string_view kAudioSource = "Q-HEB";
inline constexpr std::string_view kAudioSourceFt = "Q-HEBFT";
inline constexpr std::string_view kFireTelephone = "Q-FT";
inline constexpr std::string_view kFirePhoneUnit = "Q-GROD";
inline constexpr std::string_view kDisplay = "Q-LCD";
inline constexpr std::string_view kDisplayXl = "Q-LCDXL";
inline constexpr std::string_view kDisplayAu = "Q-LCD-AU";
inline constexpr std::string_view kDisplayAu2 = "Q-LCD-AU2";
// Amplifiers: every type that contains "Q-ZA". The two-slot ones fill their second slot with a
// second-half type of their own.
inline constexpr std::string_view kAmplifierFamily = "Q-ZA";
// The first text after every type that begins with "Q-ZA", so that an index range finds the amplifiers.
inline constexpr std::string_view kAmplifierFamilyEnd = "Q-ZB";
inline constexpr std::string_view kAmplifier90 = "Q-ZA90";
inline constexpr std::string_view kAmplifier95 = "Q-ZA95";
inline constexpr std::string_view kAmplifier90x25 = "Q-ZA90/25";
inline constexpr std::string_view kAmplifier95x25 = "Q-ZA95/25";
inline constexpr std::string_view kAmplifierHalf90 = "XTR-QA90";
inline constexpr std::string_view kAmplifierHalf95 = "XTR-QA95";
inline constexpr std::string_view kAmplifierHalfU95 = "XTR-QAU95";
// The 90 series: every type that contains "Q-ZA9".
inline constexpr std::string_view kAmplifier9Series = "Q-ZA9";
// Loop controllers.
inline constexpr std::string_view kBemr = "Q-BEMR";
inline constexpr std::string_view kBemr1 = "Q-BEMR1";
inline constexpr std::string_view kQuil = "Q-QUIL";
inline constexpr std::string_view kQuil1 = "Q-QUIL1";
inline constexpr std::string_view kFrel = "Q-FREL";
inline constexpr std::string_view kFrel1 = "Q-FREL1";
inline constexpr std::string_view kTolk = "Q-TOLK";
inline constexpr std::string_view kTolk1 = "Q-TOLK1";
inline constexpr std::string_view kVunSingle = "Q-VUNS";
inline constexpr std::string_view kVunDual = "Q-VUND";

// Firmware families: the "Association" of the version tables (MVERSION.DB and the compatibility
// table) and the folder of a family's files under MICRO and GLOBAL/TEXT. A family covers every model
// of its kind: all CPU models are "Q-CPU", both Vun controllers "Q-VUNX", every dialer "Q-PARL", every
// Corvel generation "Q-BEMR" whatever the edition calls the modules, and the fire-fighter telephone's
// panel texts "Q-GROD". Several are spelt like one of their module types; code that asks the version
// tables or the folders names the family, not the module type.
inline constexpr std::string_view kCpuFamily = "Q-CPU";
inline constexpr std::string_view kAudioFamily = "Q-HEB";
inline constexpr std::string_view kCorvelFamily = "Q-BEMR";
inline constexpr std::string_view kTolkFamily = "Q-TOLK";
inline constexpr std::string_view kVunFamily = "Q-VUNX";
inline constexpr std::string_view kDialerFamily = "Q-PARL";
inline constexpr std::string_view kAccessFamily = "Q-KEL";
inline constexpr std::string_view kCardReaderFamily = "VYRO";
inline constexpr std::string_view kKeypadFamily = "PLAVEX";
inline constexpr std::string_view kFirePhoneFamily = "Q-GROD";

// Pseudo-point library groups (Pseudo.DB "DOV Type") that are no module type of their own: every
// amplifier's points are in "AMP", both Vun controllers' in "Q-VUN". The other module groups carry the
// name of a module type.
inline constexpr std::string_view kAmplifierPseudoGroup = "AMP";
inline constexpr std::string_view kVunPseudoGroup = "Q-VUN";

// The installation's edition whose single-loop Corvel controllers are called Q-BEMR.
inline constexpr int kBemrEdition = 2;

// The four names of the single-loop Corvel controller generations for an edition: first and second
// (older code), third and fourth (newer code).
struct CorvelModelNames {
    std::string_view first;
    std::string_view second;
    std::string_view third;
    std::string_view fourth;
};
constexpr CorvelModelNames CorvelModels(int editionNumber) {
    return editionNumber == kBemrEdition ? CorvelModelNames{kBemr, kFrel, kBemr1, kFrel1}
                                         : CorvelModelNames{kQuil, kFrel, kQuil1, kFrel1};
}

// A Corvel controller of the first or second generation under the edition's names.
constexpr bool IsOlderCorvel(std::string_view type, int editionNumber) {
    const CorvelModelNames n = CorvelModels(editionNumber);
    return type == n.first || type == n.second;
}
// A Corvel controller of the third or fourth generation under the edition's names.
constexpr bool IsNewerCorvel(std::string_view type, int editionNumber) {
    const CorvelModelNames n = CorvelModels(editionNumber);
    return type == n.third || type == n.fourth;
}
constexpr bool IsCorvel(std::string_view type, int editionNumber) {
    return IsOlderCorvel(type, editionNumber) || IsNewerCorvel(type, editionNumber);
}
constexpr bool Contains(std::string_view type, std::string_view part) {
    return type.find(part) != std::string_view::npos;
}
// The CPU modules, and the pseudo-point module types named after them.
constexpr bool IsCpu(std::string_view type) { return Contains(type, "CPU"); }
constexpr bool IsAmplifier(std::string_view type) { return Contains(type, kAmplifierFamily); }
constexpr bool IsTwoSlotAmplifier(std::string_view type) {
    return Contains(type, kAmplifier90) || Contains(type, kAmplifier95);
}
// A module changed from one 90-series amplifier to another keeps what the project knows of it.
constexpr bool IsNinetySeriesAmplifier(std::string_view type) { return Contains(type, kAmplifier9Series); }
// The dialer modules: the types the name "Q-PARLONPV" begins with or contains ("Q-PARLON",
// "Q-PARLONP", ...).
constexpr bool IsDialer(std::string_view type) { return !type.empty() && Contains(kPagingVoiceDialer, type); }
// A type that carries the dialer's name anywhere in it: every dialer model, and the types derived from
// them.
constexpr bool HasDialerName(std::string_view type) { return Contains(type, kDialer); }
// The four display modules.
constexpr bool IsDisplay(std::string_view type) {
    return type == kDisplay || type == kDisplayXl || type == kDisplayAu || type == kDisplayAu2;
}
// The LCD model a display module drives (the Tav Index of its display device type), which its slot row
// keeps as "Param 1": the XL display is the two-line model in the markets 6 and 7. 0 for any other type.
constexpr int DisplayModel(std::string_view type, int marketId) {
    if (type == kDisplay || type == kDisplayAu || type == kDisplayAu2) return objectkind::kDisplay;
    if (type == kDisplayXl)
        return marketId == 6 || marketId == 7 ? objectkind::kLargeDisplay2 : objectkind::kLargeDisplay;
    return 0;
}
// The switch and LED display cards of the operator layer.
constexpr bool IsDisplaySwitch(std::string_view type) {
    return type == "24LED" || type == "12SW/12LED" || type == "12SW/24LED" || type == "3SW/3LEDx6";
}
constexpr bool IsAnnunciatorDisplayRail(std::string_view railType) {
    for (std::string_view r : kAnnunciatorDisplayRails)
        if (r == railType) return true;
    return false;
}
// The dual-loop controllers: the second and fourth Corvel generations and the dual Vun.
constexpr bool IsDualLoop(std::string_view type) {
    return type == kFrel || type == kFrel1 || type == kVunDual;
}

// The analog addressable controllers: first and second generation.
constexpr bool IsTolk(std::string_view type) { return type == kTolk || type == kTolk1; }
constexpr bool IsVun(std::string_view type) { return type == kVunSingle || type == kVunDual; }
// The card reader and the keypad display of an access controller. Their task-list rows are written by
// the cabinet window as "Vyro" and "Plavex" and by the task list's repair as "VYRO" and "PLAVEX", and
// the pseudo-point library and the version tables use the upper-case names: one device kind under
// either spelling, so these two compare without regard to letter case.
constexpr bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (helper::AsciiUpper(a[i]) != helper::AsciiUpper(b[i])) return false;
    }
    return true;
}
constexpr bool IsCardReader(std::string_view type) { return SameLetters(type, kVyroDevice); }
constexpr bool IsKeypadDisplay(std::string_view type) { return SameLetters(type, kPlavex); }
// The network-only access devices.
constexpr bool IsAccessDevice(std::string_view type) { return IsCardReader(type) || IsKeypadDisplay(type); }

// At least `width` digits, zeros in front ("%0*d").
inline std::string ZeroPadded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

// The files the panel database builder writes for an access controller and the communications send:
// its folder "S<cc><ss>" under WORK (S0103 for cabinet 1, slot 3), and in it one file per card reader,
// "c<aaaa>.BIN", and per keypad display, "k<aaaa>.BIN", named after the device's address (c0300.BIN for
// the device at 300). Created in this spelling; every reader looks them up without regard to case.
inline std::string AccessModuleFolderName(int cabinet, int slot) {
    return "S" + ZeroPadded(cabinet, 2) + ZeroPadded(slot, 2);
}
inline std::string CardReaderFileName(int deviceAddress) {
    return "c" + ZeroPadded(deviceAddress, 4) + ".BIN";
}
inline std::string KeypadDisplayFileName(int deviceAddress) {
    return "k" + ZeroPadded(deviceAddress, 4) + ".BIN";
}

}  // namespace qor::core::moduletype
