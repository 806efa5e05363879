// The generated texts of a pseudo point (label, location text, abbreviation), computed as the pseudo-point
// builder names them, so the message editor can put back what the user changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::objects {

struct PseudoTextSettings {
    int textSetId = 0;           // the project's LOID
    int languageId = 0;          // the primary language's LGID
    bool prependAddress = true;  // the primary language puts the point text before the message
    bool isMarket12or13 = false;
};

struct PseudoDefaultTexts {
    std::string label;
    std::string location;
    std::string abbreviation;
};

// The module type that names a point's pseudo texts: none for the project cabinet, else the "DOV Type"
// of its module; on a "Q-KEL" module above address 100 the access device's kind ("PLAVEX" for a keypad
// display, else "VYRO"). `dovAddress` receives the module's "DOV Address" (-1 when it has none).
std::string PseudoModuleType(int cabinet, int slot, int address, std::string_view functionFlag,
                             int& dovAddress, std::string_view workDatabase = "TAV_WORK",
                             db::Session& session = db::Session::Default());

// The default texts of the point; nothing when the library has no text for it (the editor's fields then
// keep their values). Library texts are read from TAV_GLOBAL and TAV_MLS.
std::optional<PseudoDefaultTexts> ComputePseudoDefaultTexts(int cabinet, int slot, int address,
                                                            std::string_view moduleType, int dovAddress,
                                                            const PseudoTextSettings& settings,
                                                            db::Session& session = db::Session::Default());

}  // namespace qor::objects
