// The module-type catalogue: the "DOV Type" texts of the rail modules ("Q-CPU", "Q-KEL", ...) and the
// tests that group them into families. One place for these names, so a builder, a form and a report
// that ask "is this a Vun loop controller?" all get the same answer.
//
// The single-loop Corvel controllers carry edition-dependent names: the installation's edition 2 calls
// its first and third generation "Q-BEMR" and "Q-BEMR1", every other edition "Q-QUIL" and "Q-QUIL1";
// the second and fourth are "Q-FREL" and "Q-FREL1" everywhere. Module types compare exactly, as the
// tables store them.
#pragma once

#include <array>
#include <string_view>

namespace qor::core::moduletype {

// CPU modules and cabinet hardware.
inline constexpr std::string_view kCpu = "Q-CPU";
inline constexpr std::string_view kCpu1 = "Q-CPU1";
inline constexpr std::string_view kCpu3 = "Q-CPU3";
inline constexpr std::string_view kAnnunciatorCpu = "Q-ANNCPU";
inline constexpr std::string_view kPowerSupply = "Q-PS/M";
// Access control and dialers.
inline constexpr std::string_view kAccessController = "Q-KEL";
inline constexpr std::string_view kDialer = "Q-PARLON";
// Audio, telephone and display modules.
inline constexpr std::string_view kAudioSource = "Q-HEB";
inline constexpr std::string_view kAudioSourceFt = "Q-HEBFT";
inline constexpr std::string_view kFireTelephone = "Q-FT";
inline constexpr std::string_view kDisplay = "Q-LCD";
inline constexpr std::string_view kDisplayXl = "Q-LCDXL";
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
// The firmware family name the Vun controllers share in the version tables.
inline constexpr std::string_view kVunFamily = "Q-VUNX";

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
// The analog addressable controllers: first and second generation.
constexpr bool IsTolk(std::string_view type) { return type == kTolk || type == kTolk1; }
constexpr bool IsVun(std::string_view type) { return type == kVunSingle || type == kVunDual; }

}  // namespace qor::core::moduletype
