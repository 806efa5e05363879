// Which firmware and data versions go together, and which loop-device models suit a loop controller's
// hardware.
//
// The library tables (alias TAV_GLOBAL): MVERSION.DB lists the released versions; COMPAT.DB holds the
// limits a code version sets on other data ('-' excludes a version, '<' allows those below it, '>'
// those from it on, '=' that one) and, in its rows of data type 19, the code version's hardware
// compatibility code; DOVTYPE.DB, MODTYPE.DB and SENSTYPE.DB give the hardware code of module types and
// models. A hardware compatibility code is six hexadecimal digits read as two 12-bit masks; "000000" is
// no code. Versions are texts of form 1 ("01.02.03") in MVERSION.DB and of form 3 ("010203") in
// COMPAT.DB.
//
// The project's market key mask and the installation's edition number are passed in by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Table.h"

namespace qor::core {

// The compatibility code of the loop controller that the loop-device forms are working on; they set
// it, IsModelCompatible reads it.
extern std::string CurrentLoopCardCompat;

// "No version" of the version look-ups.
inline constexpr const char* kNoVersion = "00.00.00";
// "No code": also the answer of a market version look-up that found nothing.
inline constexpr const char* kNoCompatCode = "000000";

// Raised for a compatibility code that is not six hexadecimal digits.
class ECompatCodeError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

class TVersionControl {
  public:
    // Limits MVERSION.DB to the application code versions of the module type's firmware family whose
    // hardware code overlaps the type's "HS Compat", and goes to its first row. The three tables are
    // opened on first use (when null) and left open for further calls.
    void SetCompatibilityFilter(std::unique_ptr<db::Table>& mversionTable, std::string_view dovType,
                                std::unique_ptr<db::Table>& dovTypeTable,
                                std::unique_ptr<db::Table>& compatTable) const;
    // "Recommended" of the newest version the filter allows; 0 when it allows none.
    std::int64_t GetRecommended(std::string_view dovType) const;
    // Of the versions the filter allows, the newest whose "Market Key" shares a bit with the mask;
    // "000000" when there is none.
    std::string GetNewestMarketVersion(std::int64_t marketKeyMask, std::string_view dovType,
                                       std::unique_ptr<db::Table>& mversionTable,
                                       std::unique_ptr<db::Table>& dovTypeTable,
                                       std::unique_ptr<db::Table>& compatTable) const;

    // True when the first three and the last three hex digits of both codes have a bit in common each.
    static bool CompatCodesOverlap(std::string_view codeA, std::string_view codeB);

    // The limits that code version mcVersion (form 1) of mcAssociation sets on association's data of
    // dataType: each entry the version in form 1 followed by its limiter, sorted.
    std::vector<std::string> GetCompatLimits(std::string_view mcAssociation, int mcDataType, int dataType,
                                             std::string_view association, std::string_view mcVersion) const;
    // The MVERSION.DB filter text that admits exactly the versions the limits allow.
    std::string BuildVersionFilter(const std::vector<std::string>& limits, std::string_view association,
                                   int dataType) const;
    // The newest allowed version; "00.00.00" when none is.
    std::string GetCompatibleVersion(std::string_view mcAssociation, int mcDataType, int dataType,
                                     std::string_view association, std::string_view mcVersion) const;
    // True when `version` (letter case ignored) is one of the allowed versions.
    bool IsVersionCompatible(std::string_view mcAssociation, int mcDataType, int dataType,
                             std::string_view association, std::string_view mcVersion,
                             std::string_view version) const;
};

// The codes overlap and the row's market key shares a bit with the project's market key mask.
bool IsHSCompatible(std::int64_t projectMarketKeyMask, std::int64_t rowMarketKey, std::string_view compatA,
                    std::string_view compatB);
// The hardware compatibility code of the code version installed for the loop controller in that slot;
// "000000" when the controller, its kind or its version is unknown.
std::string GetLoopCardHSCompat(int cabinet, int slot);
// The models of the type table (MODTYPE.DB or SENSTYPE.DB) that do not suit the code: of the Velsor
// models when velsorOnly, of the others otherwise.
std::vector<std::string> GetIncompatibleModels(std::string_view typeTable, std::string_view compat,
                                               bool velsorOnly, std::int64_t marketKeyMask,
                                               int editionNumber);
// Deletes the loop devices of the slot whose models do not suit the loop controller; True.
bool DeleteIncompatibleLoopDevices(int cabinet, int slot, std::string_view dovType,
                                   std::int64_t marketKeyMask, int editionNumber);
// The same for the loop controller in the slot (its type from DOV.DB).
void DeleteIncompatibleDevicesInSlot(int cabinet, int slot, std::int64_t marketKeyMask, int editionNumber);
// The same for every loop controller of the module type; True.
bool DeleteIncompatibleDevicesOfType(std::string_view dovType, std::int64_t marketKeyMask, int editionNumber);
// Whether the model (MODTYPE.DB, else SENSTYPE.DB) suits the code and the market; False when unknown.
bool IsModelCompatibleWith(std::string_view model, std::string_view compat, std::int64_t marketKeyMask);
bool IsModelCompatible(std::string_view model, std::int64_t marketKeyMask);

}  // namespace qor::core
