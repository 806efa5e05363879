// The pseudo points: the system-status points the main program makes for the project (the OBJECT.DB
// rows of cabinet 255) and for each rail module. One hashed collection keyed by device address holds
// the points of the project or of one module; it loads, pairs and compares them itself, and a point
// compares only the properties every object row has (with its responses). A module's collection leaves
// out the rows the module's own point collections hold: each object row is reported once.
#pragma once

#include <cstdint>
#include <string_view>

#include "compare/engine/Architecture.h"
#include "compare/objects/MekObject.h"

namespace qor::db {
class Table;
}

namespace qor::compare {

class TPseudoPointsColl;

inline constexpr std::uint8_t kModulePseudoPoints = 0;
inline constexpr std::uint8_t kProjectPseudoPoints = 1;

// What owns a collection of module pseudo points (a rail module): its pair's collection is found
// through it.
class IPseudoPointOwner {
  public:
    virtual TPseudoPointsColl* GetPseudoPoints() = 0;

  protected:
    ~IPseudoPointOwner() = default;
};

class TMekPseudoPoint final : public TMekObject {
  public:
    TMekPseudoPoint(TArchitectureObject* owner, std::uint8_t kind);
    std::string_view ClassName() const override { return "TMekPseudoPoint"; }

    std::uint8_t Kind = kModulePseudoPoints;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    bool InitDevRecHandler(TDataDeviceRec& rec) override;
};

class TPseudoPointsColl final : public TArchitectureColl {
  public:
    explicit TPseudoPointsColl(TArchitectureObject* owner);
    std::string_view ClassName() const override { return "TPseudoPointsColl"; }

    std::uint8_t Kind = kModulePseudoPoints;
    // The cursor the points are read from instead of the module pseudo points of the current module.
    db::Table* SourceOverride = nullptr;

    bool SetDataHandler();
    static std::int64_t GetHashIndex(TArchitectureObject& point);
    bool SyncopateHandler();
};

}  // namespace qor::compare
