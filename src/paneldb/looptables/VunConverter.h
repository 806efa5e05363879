// The converter of the Vun loop controller: eleven fixed-size table images over the device entries
// (addresses 1001-1127 give entries 1-127, 2000-2127 entries 128-255), built from the loop-device model
// and the behaviour library, after the market tables and the brand table are copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loopdevices/CrvaConv.h"

namespace qor::paneldb {

// A fixed-size table image written as one file.
class TLoopConvObj {
  public:
    TLoopConvObj(std::string name, std::size_t size, std::uint8_t fill = 0)
        : name_(std::move(name)), bytes_(size, fill) {}
    virtual ~TLoopConvObj() = default;
    // The entry of a device address; -1 for an address below 1000, which has none. Loop 1 has entries
    // 1-127, loop 2 128-255; an address beyond them lands in entry 0. With two address banks, a
    // second-bank address (a key above n = 127, or its stored form above 3000) is the companion of the
    // first-bank device of its number and takes that device's entry on its own loop.
    static int EntryOf(int address, bool twoBanks = false);
    const std::string& Name() const { return name_; }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    std::string FileName;

  private:
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

class TVunConv : public loopdevices::TConversion {
  public:
    explicit TVunConv(loopdevices::TConversionContext context);
    void Convert() override;
    // The code level of the last run: the controller's code rank + 200.
    int CodeLevel() const { return codeLevel_; }

  private:
    void CopyMarketTables();
    void Write(TLoopConvObj& image) const;

    loopdevices::TConversionContext context_;
    int codeLevel_ = 200;
};

}  // namespace qor::paneldb
