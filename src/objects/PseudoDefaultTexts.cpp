// The default texts of a pseudo point, named the way the pseudo-point builder names them.
#include "objects/PseudoDefaultTexts.h"

#include <cstdio>
#include <string_view>

#include "core/CommonRoutines.h"
#include "core/HelperLibraryBinding.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/PseudoPoints.h"
#include "core/SharedTableFields.h"
#include "platform/db/Filter.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/TextRoutines.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;

namespace {

namespace mt = core::moduletype;

constexpr int kProjectCabinet = core::kProjectCabinet;

// The library groups of the module points (the groups core::PseudoGroupOfModuleType answers for a
// module family); every other group holds project-wide points.
constexpr std::string_view kModulePseudoGroups[] = {
    mt::kDisplay, mt::kCpu,           mt::kMulQ,
    mt::kBemr,    mt::kDialer,        mt::kAccessController,
    mt::kPlavex,  mt::kVyroDevice,    mt::kAmplifierPseudoGroup,
    mt::kTolk,    mt::kVunPseudoGroup};

// Formats up to three numbers; a format that uses fewer ignores the rest. "%2.2d_%2.2d" with 1 and
// 4 gives "01_04". The digits are a minimum, so 319 under "%2.2d" stays "319".
std::string Digits(const char* format, int a, int b = 0, int c = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

// Sets `dovAddress` to -1 first, so the early returns also leave it defined. The type and address
// can then be passed on to ComputePseudoDefaultTexts.
std::string PseudoModuleType(int cabinet, int slot, int address, std::string_view functionFlag,
                             int& dovAddress, std::string_view workDatabase, db::Session& session) {
    dovAddress = -1;
    if (cabinet == kProjectCabinet) return "";
    db::Table dov(workDatabase, "DOV.DB", session);
    dov.SetReadOnly(true);
    dov.Open();
    if (!dov.FindKey({cabinet, slot, std::string(functionFlag)})) return "";
    std::string type = dov.FieldByName(dovfield::kDovType).AsString();
    if (!dov.FieldByName(dovfield::kDovAddress).IsNull())
        dovAddress = static_cast<int>(dov.FieldByName(dovfield::kDovAddress).AsInteger());
    // Addresses above 100 belong to a device on the module, whose own object sits at the full
    // hundred: point 205 looks up address 200 with flag "L". If that object is missing, the point
    // counts as kVyroDevice.
    if (type == mt::kAccessController && address > 100) {
        db::Table o(workDatabase, "OBJECT.DB", session);
        o.SetReadOnly(true);
        o.Open();
        const bool keypad = o.FindKey({cabinet, slot, address - address % 100, "L"}) &&
                            o.FieldByName(ofield::kTavIndex).AsInteger() == core::kKeypadDisplayTavIndex;
        type = keypad ? mt::kPlavex : mt::kVyroDevice;
    }
    return type;
}

// Picks the library row in Pseudo.DB by a filter, builds label and abbreviation from it, then
// fetches the message in the wanted language. If either lookup fails the whole result is empty,
// even when the label was already built.
std::optional<PseudoDefaultTexts> ComputePseudoDefaultTexts(int c, int s, int a, std::string_view t, int d,
                                                            const PseudoTextSettings& settings,
                                                            db::Session& session) {
    // The audio source unit's first four points are its default messages.
    if (Contains(t, mt::kAudioSource) && a >= 1 && a <= 4) {
        // These names need no library row. Address 3 in cabinet 1, slot 4 gives
        // "Default_Evac_01_04" as both label and location, and the abbreviation stays empty.
        static const char* const kDefaults[] = {"Default_Normal_", "Default_Alert_", "Default_Evac_",
                                                "Default_Pre_"};
        PseudoDefaultTexts texts;
        texts.label = kDefaults[a - 1] + Digits("%2.2d_%2.2d", c, s);
        texts.location = texts.label;
        return texts;
    }
    const std::string g = core::PseudoGroupOfModuleType(t);
    const bool accessDevice = mt::IsAccessDevice(g);
    const bool kelModule = g == mt::kAccessController;
    int h = 0;
    std::string filter;
    if (accessDevice || kelModule) {
        // The hundreds only tell the device, so 312 uses point ID 12. On the access controller
        // itself, address 75 becomes ID 205.
        int id = a % 100;
        // The builder puts the module's points of ids 200 and above at addresses from 70 on.
        if (kelModule && id >= 70) id += 130;
        filter = "[DOV Type] = " + db::QuoteFilterText(g) + " and [Pseudo Point ID] = " + std::to_string(id);
    } else if (c != kProjectCabinet) {
        filter = "[DOV Type] = " + db::QuoteFilterText(g) + " and [Pseudo Point ID] = " + std::to_string(a);
    } else if (a >= 100 && a <= 199) {
        // Each of these three project ranges shares one library row, and h keeps the offset within
        // the range: address 137 uses row 100 with h 37.
        filter = "[Pseudo Point ID] = 100";
        h = a - 100;
    } else if (a >= 260 && a <= 279) {
        filter = "[Pseudo Point ID] = 260";
        h = a - 260;
    } else if (a >= 280 && a <= 599) {
        filter = "[Pseudo Point ID] = 280";
        h = a - 280;
    } else {
        // A project point has no module type to match, so all module groups are excluded.
        // Otherwise a module's row with the same point ID could be picked.
        for (std::string_view group : kModulePseudoGroups)
            filter += "[DOV Type] <> " + db::QuoteFilterText(group) + " AND ";
        filter += "[Pseudo Point ID] = " + std::to_string(a);
    }
    db::Table pseudo("TAV_GLOBAL", "Pseudo.DB", session);
    pseudo.SetReadOnly(true);
    pseudo.Open();
    pseudo.SetFilter(filter);
    pseudo.SetFiltered(true);
    pseudo.First();
    // The first matching row is used; without one there is no default text.
    if (pseudo.Eof()) return std::nullopt;
    const std::string labelTemplate = pseudo.FieldByName("Label").AsString();
    const std::int64_t msgId = pseudo.FieldByName("Msg ID").AsInteger();

    PseudoDefaultTexts texts;
    // Cabinet, DOV address and point address in eight digits: 1, 5 and 12 give "01050012". A point
    // without a DOV address gets zeros.
    std::string pointText = d == -1 || c == kProjectCabinet ? "00000000" : Digits("%2.2d%2.2d%4.4d", c, d, a);
    texts.abbreviation = pointText;
    if (c == kProjectCabinet) {
        // Address 265 has h 5 and so ends in "05"; with h 0 the label ends in "_00_00".
        texts.label = h != 0 ? labelTemplate + Digits("%2.2d", h) : labelTemplate + "_00_00";
        pointText.clear();
        // Project points carry offset and address instead, "00050265" for address 265. Clearing
        // pointText keeps the number out of their location text.
        texts.abbreviation = Digits("%4.4d%4.4d", h, a);
    } else if (accessDevice) {
        // The last number is the device's hundreds: address 312 gives 3.
        texts.label = core::AccessDevicePseudoLabel(labelTemplate, c, s, (a - a % 100) / 100);
    } else {
        texts.label = core::ModulePseudoLabel(labelTemplate, c, s, t);
    }
    // The abbreviation was copied earlier, so this setting affects only the location text.
    if (!settings.prependAddress) pointText.clear();

    db::Table translat("TAV_MLS", "TRANSLAT.DB", session);
    translat.SetReadOnly(true);
    translat.Open();
    if (!translat.FindKey({0, msgId, settings.textSetId, settings.languageId})) return std::nullopt;
    helper::MsgStringList lines;
    core::LoadMsgStringList(lines, translat, "Message");
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    // The loop ends every line with CR LF, so the last break is removed before the text is joined
    // into two lines. The point text goes directly before the first line, without a blank.
    text = helper::TrimTrailer("\r\n", text);
    texts.location = core::JoinTwoLineText(pointText + text, settings.isMarket12or13);
    return texts;
}

}  // namespace qor::objects
