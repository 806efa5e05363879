// The converter of the analog addressable device controller (first generation kind 2, second kind 6):
// one-byte tables over the device addresses 0-255 shared by sensors and modules, six more tables from
// level 103, the two-byte behaviour table from level 104, and two tables of the market library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loopdevices/CrvaConv.h"

namespace qor::paneldb {

struct TModelTypes;

class TSysSensConv : public loopdevices::TConversion {
  public:
    TSysSensConv(int level, int kind, loopdevices::TConversionContext context);
    void Convert() override;

    // The level text of the card information ("01.00.00" for level 100, ...).
    static std::string LevelText(int level);

  private:
    struct Device {
        bool module = false;
        std::int32_t address = 0, loop = 0, tav = 0, ccu = 0, personality = 0;
        std::string model, functionFlag;
        std::int32_t sens = 0, altSens = 0, pre = 0, altPre = 0, vfy = 0, altVfy = 0, maxDelta = 0;
        bool boolVfy = false, boolAltVfy = false, wtm = false, softShort = false, classA = false,
             fastPolling = false;
        bool standalone = false;
    };
    void Read();
    // The devices a table reads: all the controller's, or the narrowed selection of the level-103 tables.
    std::vector<const Device*> Sensors() const;
    std::vector<const Device*> Modules() const;
    // Writes one table file; `endsStep` false for the first file of a step that writes two, which the
    // run counts as one step.
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes, bool endsStep = true) const;
    void CopyMarketFiles() const;
    std::int32_t FamilyType(const Device& d) const;

    bool secondGeneration_;
    loopdevices::TConversionContext context_;
    std::vector<Device> devices_;
    bool narrowed_ = false;      // the level-103 tables limit the rows to addresses below 1000
    bool modulesFlagL_ = false;  // the new-status tables limit the modules to function flag L
    std::vector<std::pair<std::int32_t, std::int32_t>> partitions_;  // (Device Address, Group Address)
    struct Lpc {
        std::string loop1Class, loop2Class;
        bool loop2Balanced = false, loop2Mapping = false;
    } lpc_;
    std::int32_t dovAddress_ = -1;
    std::int32_t silence_ = 0, drill_ = 0;
    std::shared_ptr<const TModelTypes> types_;
    std::map<std::int32_t, std::int32_t> outputUsage_;  // DEV_TYPE.DB by Tav Index
};

}  // namespace qor::paneldb
