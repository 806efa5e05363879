// Assigning the interlock feedback modules of one Corvel loop to its interlock modules. Each feedback
// module has an InterLockGps.DB row holding the address of the interlock it reports for (0: none);
// every row is found by (cabinet, slot, address), so a feedback without its row, or a row without its
// module, never shifts another feedback's assignment. No Qt.
#pragma once

#include <string>
#include <vector>

namespace qor::loopdevices {

struct InterlockDevice {
    int address = 0;
    std::string label;
};

struct FeedbackLine {
    int address = 0;
    std::string label;
    bool assigned = false;      // to the selected interlock
    int assignedInterlock = 0;  // the interlock it reports for, 0 none
    bool hasRow = false;        // it has its InterLockGps.DB row
    // Shown green: it reports for another interlock.
    bool OtherInterlock() const { return !assigned && assignedInterlock != 0; }
};

class TInterlockAssignment {
  public:
    TInterlockAssignment(int cabinet, int slot, int loop);

    const std::vector<InterlockDevice>& Interlocks() const { return interlocks_; }
    // "130 - label", as the list shows it.
    static std::string ItemText(const InterlockDevice& d);
    const std::vector<FeedbackLine>& Feedbacks() const { return feedbacks_; }
    // The loop has feedback rows at all (the grid is enabled).
    bool HasRows() const { return hasRows_; }

    int Selected() const { return selected_; }
    void Select(int interlockAddress);

    // A box checked or unchecked by the user. A feedback module without its row gets one.
    void SetAssigned(int feedbackAddress, bool assigned);
    // Check or uncheck all; unchecking releases every feedback of the loop.
    void SetAll(bool assigned);

    void Reload();

  private:
    void Write(int feedbackAddress, int interlock);
    int cabinet_, slot_, loop_;
    int selected_ = 0;
    bool hasRows_ = false;
    std::vector<InterlockDevice> interlocks_;
    std::vector<FeedbackLine> feedbacks_;
};

}  // namespace qor::loopdevices
