/*
 * Shortens a version text, follows a four-step click sequence and turns lists of paired texts into
 * grid cells. CreditCells picks one form of each pair, and the apostrophes it puts around the
 * alternative form are what CreditCellIsBlack and IsDesignatedCredit look for in the cell text.
 * The lists are built on first use and then shared by reference.
 */
#include "core/AboutLogic.h"

namespace qor::core {

std::string ShortenAboutVersion(std::string_view version) {
    std::string s(version);
    // find gives the first match, so its position matters: "03.80.00" matches at 4 and becomes
    // "03.8", while "10.00.00" matches at 1 here and at 2 below, and is not cut.
    if (s.find("0.00") == 4) s.resize(4);
    if (s.find(".00") == 5) s.resize(5);
    if (!s.empty() && s.front() == '0') s.erase(0, 1);
    return s;
}

// The counter holds how many areas were clicked in order. A second click on area 1 sets it back to
// 0, not to 1.
bool AboutTumblers::Click(int area) {
    switch (area) {
        case 1:
            counter_ = counter_ == 0 ? 1 : 0;
            return false;
        case 2:
            counter_ = counter_ == 1 ? 2 : 0;
            return false;
        case 3:
            counter_ = counter_ == 2 ? 3 : 0;
            return false;
        case 4: {
            const bool open = counter_ == 3;
            // Cleared whether or not the credits open, so the next opening needs all four clicks
            // again.
            counter_ = 0;
            return open;
        }
        default:
            counter_ = 0;
            return false;
    }
}

std::vector<std::optional<std::string>> CreditCells(const std::vector<CreditEntry>& entries,
                                                    bool alternative) {
    std::vector<std::optional<std::string>> cells;
    cells.reserve(entries.size());
    for (const CreditEntry& e : entries) {
        const std::string& chosen = alternative ? e.alternative : e.first;
        // An empty form still takes a place, so cell i belongs to entry i.
        if (chosen.empty())
            cells.emplace_back(std::nullopt);
        else
            cells.emplace_back(alternative ? "'" + chosen + "'" : chosen);
    }
    return cells;
}

bool CreditCellIsBlack(std::string_view text) { return !text.empty() && text.front() == '\''; }

namespace {

std::vector<CreditEntry> Numbered(const char* first, const char* alternative, int count) {
    std::vector<CreditEntry> out;
    for (int i = 1; i <= count; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        out.push_back({std::string(first) + " " + n, std::string(alternative) + " " + n});
    }
    return out;
}

}  // namespace

const std::vector<CreditEntry>& ProgrammedByCredits() {
    static const std::vector<CreditEntry> kList = {
        {"Project core", "Collections"},
        {"Workspace", "Project store"},
        {"Loop devices", "Wiring view"},
        {"Cabinets", "Module dialogs"},
        {"Objects", "Groups"},
        {"Rule compiler", "Rule language"},
        {"Database builder", "Panel images"},
        {"Communications", "Serial link"},
        {"Network protocol", "Transfers"},
        {"Reports", "Printing"},
        {"Compare engine", "Differences"},
        {"Access control", "Allocation"},
        {"Audio messages", "Clips"},
        {"Conversion", "Upgrades"},
        {"Installation", "Set-up"},
        {"Testing", "Commissioning"},
        {"Documentation", "Help"},
    };
    return kList;
}

const std::vector<CreditEntry>& SpecialThanksCredits() {
    static const std::vector<CreditEntry> kList = [] {
        auto list = Numbered("Field engineer", "Site crew", 120);
        // The caption has no alternative form, so CreditCells gives nullopt for it there.
        list.insert(list.begin(), {kWishListCaption, ""});
        list.push_back({"Switch forms", "Switch back"});
        return list;
    }();
    return kList;
}

const std::vector<CreditEntry>& WishListCredits() {
    static const std::vector<CreditEntry> kList = Numbered("Request", "Idea", 38);
    return kList;
}

bool IsDesignatedCredit(std::string_view cellText) {
    // The second text carries the apostrophes CreditCells adds; both must match the last entry of
    // SpecialThanksCredits.
    return cellText == "Switch forms" || cellText == "'Switch back'";
}

}  // namespace qor::core
