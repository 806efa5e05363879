// The lookup catalogues of a comparison: codes of the library tables (baud rates, bases, personalities,
// device types ...) and the partition labels of each project, read once per comparison and answered by
// ID from memory. The comparison objects keep the entry ItemByID gives them, so a catalogue lives until
// they are gone.
//
// With several rows of one ID the first row read wins; the look-up goes through a map built when the
// catalogue is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compare/engine/ErrorHandler.h"
#include "compare/engine/StaticTypes.h"

namespace qor::compare {

class TMekProject;

// A catalogue of TMekStaticType entries read from one table of the library directory.
class TStaticCatalogue {
  public:
    virtual ~TStaticCatalogue() = default;
    TStaticCatalogue(const TStaticCatalogue&) = delete;
    TStaticCatalogue& operator=(const TStaticCatalogue&) = delete;

    bool SetData();
    const std::string& ClassName() const { return className_; }
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }

    std::filesystem::path DatabaseName;
    std::vector<std::unique_ptr<TMekStaticType>> Items;

  protected:
    struct Source {
        const char* className;
        const char* table;
        const char* idColumn;
        const char* textColumn;
        bool showErrors = false;  // other failures also shown, not only logged
    };
    explicit TStaticCatalogue(Source source)
        : source_(source),
          className_(source.className),
          lookupRoutine_(RoutineName(className_ + ".ItemByID")) {}
    std::string_view LookupRoutine() const { return lookupRoutine_; }

    // The first entry from `first` on with the ID; nullptr when none.
    TMekStaticType* FindFrom(std::int32_t id, std::size_t first) const;
    // An entry put in front of the table's rows (the device types' "Unknown"); none by default.
    virtual std::unique_ptr<TMekStaticType> FixedEntry() const { return nullptr; }

  private:
    Source source_;
    std::string className_;
    std::string_view lookupRoutine_;
    std::unordered_map<std::int32_t, std::size_t> firstByID_;
};

// The catalogues with a look-up by ID from the first entry.
class TLookupCatalogue : public TStaticCatalogue {
  public:
    TMekStaticType* ItemByID(std::int32_t id) const;

  protected:
    using TStaticCatalogue::TStaticCatalogue;
};

#define QOR_CATALOGUE(Name, Base, Table, IdColumn, TextColumn, Show)       \
    class Name final : public Base {                                       \
      public:                                                              \
        Name() : Base(Source{#Name, Table, IdColumn, TextColumn, Show}) {} \
    };

QOR_CATALOGUE(TRailBaudsColl, TLookupCatalogue, "BAUD", "BAUD", "BAUD DESCRIPTION", false)
QOR_CATALOGUE(TKELBaudsColl, TLookupCatalogue, "BAUD", "BAUD", "KEL DECRIPTION", false)
QOR_CATALOGUE(TPrinterBaudsColl, TLookupCatalogue, "BAUD", "BAUD", "PRINTER DESCRIPTION", true)
QOR_CATALOGUE(TBasesColl, TLookupCatalogue, "BASE", "Base", "Base Description", false)
QOR_CATALOGUE(TAlarmVerificationsColl, TLookupCatalogue, "ALMVFY", "Vfy Time", "Description", false)
// The library's channel types are CHANNELTYPES.DB (CHANNEL.DB is the rule compiler's scratch table).
QOR_CATALOGUE(TChannelTypesColl, TLookupCatalogue, "CHANNELTYPES", "Channel Type", "Channel Type Description",
              false)
QOR_CATALOGUE(TCircuitTypesColl, TStaticCatalogue, "Kel_Dev_Loop_Type", "Dev_Loop_Type_Cd",
              "Dev_Loop_Type_Desc_Str", false)
QOR_CATALOGUE(TApplicationTypesColl, TStaticCatalogue, "Kel_Dev_App_Type", "App_Type", "App_Type_Desc_Str",
              false)
// The installation's personality table calls its text column "Description".
QOR_CATALOGUE(TPersonalityTypesColl, TLookupCatalogue, "Personal", "Personality Code", "Description", false)
QOR_CATALOGUE(TKelDevPersTypesColl, TLookupCatalogue, "Kel_Dev_Pers_Type", "Person_Type",
              "Person_Type_Desc_Str", false)
QOR_CATALOGUE(TKelDevAppTypesColl, TLookupCatalogue, "Kel_Dev_App_Type", "App_Type", "App_Type_Desc_Str",
              false)
QOR_CATALOGUE(TDelayTypesColl, TLookupCatalogue, "Delays", "Delay", "Description", false)
QOR_CATALOGUE(TCircuitDeviceTypesColl, TLookupCatalogue, "Kel_Dev_Output_Type", "Output_Type",
              "Output_Type_Desc_Str", false)
QOR_CATALOGUE(TPreAlarmTypesColl, TLookupCatalogue, "PREALARM", "Pre Alarm", "Description", false)
QOR_CATALOGUE(TPortTypesColl, TLookupCatalogue, "PTR_TYPE", "Printer Type", "Printer Type Description", false)

#undef QOR_CATALOGUE

// The receiver protocols: a code the table does not list shows the first row read.
class TReceiverProtocolsColl final : public TStaticCatalogue {
  public:
    TReceiverProtocolsColl()
        : TStaticCatalogue(
              Source{"TReceiverProtocolsColl", "MC_RECVR_PROTOCOL", "Protocol_Type", "Protocol_Desc_Str"}) {}
    TMekStaticType* ItemByID(std::int32_t id) const;
    // The entry of exactly that code; nullptr for a code the table does not list.
    TMekStaticType* ListedItem(std::int32_t id) const { return FindFrom(id, 0); }
};

// The device-type names, with the entry (-1, "Unknown") for a type the table does not list.
class TDeviceTypesColl final : public TStaticCatalogue {
  public:
    TDeviceTypesColl()
        : TStaticCatalogue(Source{"TDeviceTypesColl", "DEV_TYPE", "Tav Index", "Device Type"}) {}
    TMekStaticType* ItemByID(std::int32_t id) const;

  protected:
    std::unique_ptr<TMekStaticType> FixedEntry() const override;
};

// The rail types with their number of slots (loaded only).
class TRailTypesColl {
  public:
    bool SetData();
    std::filesystem::path DatabaseName;
    std::vector<std::unique_ptr<TMekRailType>> Items;
};

// The partition labels of one project: its partition group objects (Tav Index 78), by partition number.
class TPartitionsColl {
  public:
    explicit TPartitionsColl(TMekProject* project) : Project(project) {}
    bool SetData(std::uint8_t syncMode);
    TMekStaticType* ItemByID(std::int32_t id) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }

    TMekProject* Project = nullptr;
    std::uint8_t SyncMode = 0;
    std::filesystem::path DatabaseName;
    std::vector<std::unique_ptr<TMekStaticType>> Items;

  private:
    std::unordered_map<std::int32_t, std::size_t> firstByID_;
};

}  // namespace qor::compare
