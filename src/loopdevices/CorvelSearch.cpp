// The diagram's search and unmatched list.
#include "loopdevices/CorvelSearch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "loopdevices/LoopDevicesInternal.h"

namespace qor::loopdevices {

// The position of a caption is the data type number that Candidates switches on, from 0 for the
// label text to 8 for the short address. Reordering the list means renumbering those cases.
const char* const kSearchDataTypes[kSearchDataTypeCount] = {
    "Label Text", "Device Address", "Serial Number",     "Model",         "Device Type",
    "Base",       "Personality",    "Sensitivity (Alt)", "Short Address", "All Data Types"};

namespace {

// The unsigned char parameter is needed because toupper is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

using detail::Digits;

// Empty text does not count as a number; all_of alone would accept it.
bool WholeNumber(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// An unknown base gives an empty name, which no non-empty search text can match.
std::string BaseName(int base) {
    switch (base) {
        case 0:
            return "Standard Base";
        case 1:
            return "Relay Base or remote LED";
        case 2:
            return "Isolator Base";
        default:
            return {};
    }
}

std::string SensitivityName(int s) {
    static const char* const names[] = {"Most Sensitive", "More Sensitive", "Normal Sensitivity",
                                        "Less Sensitive", "Least Sensitive"};
    return s >= 1 && s <= 5 ? names[s - 1] : std::string();
}

// The texts one data type compares, the reported device's first.
void Candidates(int type, const TADevice* a, const TEDevice* e, const std::string& text,
                std::vector<std::string>& out) {
    // The form of the search text decides how bases and sensitivities are compared: "1" is matched
    // against the stored number, "relay" against the name.
    const bool byName = !WholeNumber(text);
    switch (type) {
        case 0:
            if (e) out.push_back(e->labelText);
            break;
        case 1:
            if (a) out.push_back(Digits(a->deviceAddress, 3));
            if (e) out.push_back(Digits(e->deviceAddress, 3));
            break;
        case 2:
            if (a) out.push_back(a->serial);
            if (e) out.push_back(e->serial);
            break;
        case 3:
            if (a) out.push_back(a->model);
            if (e) out.push_back(e->model);
            break;
        case 4:
            if (e) out.push_back(e->deviceType);
            break;
        case 5:
            // Bases are offered for detectors alone, as personalities are for modules below, so a
            // module's base value cannot cause a false hit.
            if (a && a->kind == kMapDetector)
                out.push_back(byName ? BaseName(a->base) : std::to_string(a->base));
            if (e && e->kind == kMapDetector)
                out.push_back(byName ? BaseName(e->base) : std::to_string(e->base));
            break;
        case 6:
            if (a && a->kind == kMapModule) out.push_back(Digits(a->personality, 2));
            if (e && e->kind == kMapModule) out.push_back(Digits(e->personality, 2));
            break;
        case 7:
            // Runs over the reported device, then the configured one. The -1 marks a side that is
            // absent or not a detector, and the loop skips it. The normal and the alternate
            // sensitivity are both candidates.
            for (const auto& [s, alt] : {std::pair{a && a->kind == kMapDetector ? a->sensitivity : -1,
                                                   a && a->kind == kMapDetector ? a->altSensitivity : -1},
                                         std::pair{e && e->kind == kMapDetector ? e->sensitivity : -1,
                                                   e && e->kind == kMapDetector ? e->altSensitivity : -1}}) {
                if (s < 0) continue;
                out.push_back(byName ? SensitivityName(s) : std::to_string(s));
                out.push_back(byName ? SensitivityName(alt) : std::to_string(alt));
            }
            break;
        case 8:
            if (a) out.push_back(Digits(a->shortAddress, 3));
            break;
        default:
            break;
    }
}

}  // namespace

// Keeps the history newest first without duplicates, ignoring case. With "Relay" and "Zone"
// stored, adding "zone" leaves "zone" and "Relay", in the newly typed spelling.
bool TSearchParams::AddSearchText(const std::string& text) {
    if (text.empty()) return false;
    const std::string key = Upper(text);
    std::erase_if(history, [&](const std::string& h) { return Upper(h) == key; });
    history.insert(history.begin(), text);
    return true;
}

// Whole word means the entire field must equal the text, not that it occurs as a word inside.
// Otherwise "12" also matches "112", and an empty search text matches any field.
bool TextMatches(const std::string& searchText, const std::string& fieldText, bool caseSensitive,
                 bool wholeWord) {
    const std::string s = caseSensitive ? searchText : Upper(searchText);
    const std::string f = caseSensitive ? fieldText : Upper(fieldText);
    return wholeWord ? s == f : f.find(s) != std::string::npos;
}

// Line numbers count from 1, so 0 is free to mean not found or an empty diagram. The search stops
// at the last line without wrapping round.
int SearchNext(const TCorvelMapping& mapping, const std::vector<int>& lineTags, int selectedLine,
               bool byAddress, TSearchParams& params) {
    const int count = static_cast<int>(lineTags.size());
    if (count == 0) return 0;
    int from = 1;
    if (params.startMode == 0)
        params.startMode = 1;
    else
        from = selectedLine > 0 ? selectedLine + 1 : 2;
    const std::string text = params.GetSearchText();
    std::vector<std::string> fields;
    for (int line = from; line <= count; ++line) {
        const int sa = lineTags[static_cast<std::size_t>(line - 1)];
        // Group 0 searches reported data, group 1 configured data, and other values both. A side
        // left out is a null pointer, which Candidates tests for before each use.
        const TADevice* a = params.dataGroup == 1 ? nullptr : mapping.ActualAt(sa);
        const TEDevice* e = params.dataGroup == 0 ? nullptr : mapping.GetMatchedExpected(sa, byAddress);
        fields.clear();
        if (params.dataType == kSearchAllTypes)
            for (int t = 0; t < kSearchAllTypes; ++t) Candidates(t, a, e, text, fields);
        else
            Candidates(params.dataType, a, e, text, fields);
        for (const std::string& f : fields)
            if (TextMatches(text, f, params.caseSensitive, params.wholeWord)) return line;
    }
    return 0;
}

std::string SearchNotFoundText(const TSearchParams& params) {
    return "Search item \"" + params.GetSearchText() + "\" was not found in " + params.dataTypeCaption + "!";
}

// Lists configured devices of one kind that have no match in the chosen way. The model, dual flag
// and dual address come from the device the list is opened for, and the model restricts the rows
// just when onlyModel is set.
UnmatchedList BuildUnmatchedList(const TCorvelMapping& mapping, bool byAddress, const std::string& model,
                                 bool dualPrimary, bool isSensor, int dualAddress, bool onlyModel) {
    UnmatchedList l;
    l.filterText = "View only " + model + "s";
    if (dualAddress > 0)
        l.filterText += dualPrimary ? " (Dual Module 1st Address)" : " (Dual Module 2nd Address)";
    l.caption = std::string("Expected ") + (isSensor ? "Detector" : "Module") + " Data w/o Matching " +
                (byAddress ? "Device Addresses" : "Serial Numbers");
    l.column4 = isSensor ? "Base" : "Personality";
    const int kind = isSensor ? kMapDetector : kMapModule;
    for (std::size_t i = 0; i < mapping.Expected.size(); ++i) {
        const TEDevice& e = mapping.Expected[i];
        // The matched flags are indexed by position in Expected, so that vector must not be
        // reordered without matching again, nor grow beyond the kMapSlots entries of the arrays.
        if ((byAddress ? mapping.MatchedByAddress : mapping.MatchedBySerial)[i]) continue;
        if (onlyModel && e.model != model) continue;
        if (e.kind != kind) continue;
        // Modules must also agree on the dual role. With a dual address of 12 and dualPrimary
        // true, single modules and second addresses are left out; the address itself is not
        // compared.
        if (!isSensor && ((dualAddress > 0 && e.dualAddress == 0) || e.dualPrimary != dualPrimary)) continue;
        l.rows.push_back({e.deviceAddress, e.serial, e.labelText, e.model,
                          isSensor ? std::to_string(e.base) : std::to_string(e.personality), e.deviceType});
    }
    return l;
}

}  // namespace qor::loopdevices
