// The small option records the compared objects decode from a packed field before comparing it: the
// queue flags of a group membership.
#pragma once

namespace qor::db {
class Field;
}

namespace qor::compare {

// The five queue flags of an instruction-text, matrix or AND group membership ("Queue Type").
class TQueueList {
  public:
    bool Queue1 = false;
    bool Queue2 = false;
    bool Queue3 = false;
    bool Queue4 = false;
    bool Queue5 = false;

    // Flag n of 1..5; false for any other n.
    bool Queue(int n) const;
    // A null field changes nothing; otherwise its first byte (0 when it has none) masked with 0x1F:
    // queue 1 bit value 8, 2 bit 4, 3 bit 2, 4 bit 1, 5 bit 16. A field that is not a bytes field, or
    // any other failure, is reported (shown) and gives false.
    bool FillQueueMask(const db::Field& field);
};

}  // namespace qor::compare
