// The About box's rules without the window: the shortened version text, the hidden click sequence that
// opens the credits, and how the credit lists fill their grids.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

// "03.83.00" shows as "3.83", "03.80.00" as "3.8"; "10.00.00" and "12.00.05" stay as they are.
std::string ShortenAboutVersion(std::string_view version);

// The four click areas: top-left, right, left, top-right, in this order, open the credits; any other
// click in between starts the sequence again.
class AboutTumblers {
  public:
    // `area` 1 to 4; true when this click opens the credits.
    bool Click(int area);
    int Counter() const { return counter_; }
    void Reset() { counter_ = 0; }

  private:
    int counter_ = 0;
};

struct CreditEntry {
    std::string first;
    std::string alternative;
};

// The cells of a grid filled from a list, row by row, left to right; nullopt where the chosen form is
// empty (the cell keeps what it had). The alternative form is shown between apostrophes.
std::vector<std::optional<std::string>> CreditCells(const std::vector<CreditEntry>& entries,
                                                    bool alternative);

// The credit cells' text colour: black for a text that begins with an apostrophe, else the grid's own.
bool CreditCellIsBlack(std::string_view text);

// The credits of this build.
const std::vector<CreditEntry>& ProgrammedByCredits();
const std::vector<CreditEntry>& SpecialThanksCredits();
const std::vector<CreditEntry>& WishListCredits();
// The caption of the hidden third page; double-clicking a cell that holds it shows the page.
inline constexpr const char* kWishListCaption = "Wish List";
// The entry of the special-thanks grid whose double-click switches the credits between their forms.
bool IsDesignatedCredit(std::string_view cellText);

}  // namespace qor::core
