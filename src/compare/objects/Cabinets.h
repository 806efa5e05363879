// The cabinets of a compared project. Every cabinet is held for the whole comparison with its base row
// only; its rail modules and their points are loaded ("expanded") while it is compared and freed right
// after, so at any time at most one master cabinet and its compare counterpart carry their modules.
//
// TCabinetsColl drives that cycle, one project pass at a time: the master pass expands each master
// cabinet (and its counterpart), pairs, compares and clears them; the compare pass expands only the
// cabinets the master lacks and writes them as deletions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/Architecture.h"

namespace qor::compare {

class TMekProject;
class TMekStaticType;
class TDOVsColl;

class TMekCabinet final : public TArchitectureObject {
  public:
    explicit TMekCabinet(TArchitectureObject* passParent);
    std::string_view ClassName() const override { return "TMekCabinet"; }

    std::int32_t CabinetNumber = 0;
    std::string CabinetType;
    std::string CabinetLabel;
    std::int32_t CabinetTypeID = 0;
    std::int32_t RailBaud = 0;
    TMekStaticType* RailBaudEntry = nullptr;
    std::string Rail1Type;
    std::string Rail2Type;
    std::string Rail3Type;
    TMekStaticType* DeviceTypeEntry = nullptr;

    // The base fields of the current row of the project's cabinet table.
    bool SetBaseData();
    bool InitializeHandler();
    bool SetDataHandler();
    bool ComparePropsHandler();
    bool InitDevRecHandler(TDataDeviceRec& rec);
    // Frees the modules and everything under them; the base fields stay.
    bool ClearData();

    void SetCabType(const std::string& text);
    void SetDeviceType(std::int32_t id);
    // The "ID" of the type in the library's cabinet types; 0 when it has none.
    static std::int32_t GetDeviceID(const std::string& text);
    void SetRailBaud(std::int32_t value);

    // The cabinet's modules while it is expanded, else nullptr.
    TDOVsColl* DOVs() const;

  private:
    bool ReadRow(bool withTypeID);
};

class TCabinetsColl final : public TArchitectureColl {
  public:
    explicit TCabinetsColl(TMekProject* project);
    ~TCabinetsColl() override;
    std::string_view ClassName() const override { return "TCabinetsColl"; }

    static constexpr std::int32_t kCapacity = 65;

    std::filesystem::path ProjectDir;

    // The parent of every cabinet: it carries the project and the sync mode, and names the other
    // project's pass parent as its counterpart.
    TArchitectureObject* GetPassParent();
    bool InitializeHandler();
    bool FillBaseCabinets(const std::filesystem::path& projectDir);
    bool SyncopateBaseCabinets();
    bool CompareHandler();

    TMekCabinet* Cabinet(std::int32_t number);

  private:
    bool CompareMasterCabinet(TMekCabinet& cabinet);
    bool CompareDeletedCabinet(TMekCabinet& cabinet);

    std::unique_ptr<TArchitectureObject> passParent_;
};

}  // namespace qor::compare
