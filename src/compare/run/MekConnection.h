// TMekConnection: one comparison of the open project with its converted earlier version, from a fresh
// result file through the library catalogues and both projects' loading and pairing to the two compare
// passes; ClearData frees everything a run made, whether it completed or not. CancelCompare is what the
// status window's Cancel does: it only sets the flag every long loop of the engine honours.
//
// Everything runs on the caller's thread; progress goes to the library's status reporter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compare/engine/Catalogues.h"
#include "compare/objects/CompareServices.h"

namespace qor::compare {

class TMekProject;

// The eighteen library catalogues of a run. The compared modules read theirs from `Modules`, which the
// run's services answer with, so each catalogue is read once a run.
struct TMekCatalogues {
    TDeviceTypesColl DeviceTypes;
    TCircuitTypesColl CircuitTypes;
    TApplicationTypesColl ApplicationTypes;
    TRailTypesColl RailTypes;
    TModuleCatalogues Modules;
};

class TMekConnection {
  public:
    TMekConnection();
    // ClearData; a failure there is reported "Could not clear connection data." (shown).
    ~TMekConnection();
    TMekConnection(const TMekConnection&) = delete;
    TMekConnection& operator=(const TMekConnection&) = delete;

    // A fresh result file with its lookup tables, the catalogues, both projects loaded and paired.
    bool SetData();
    bool FillStaticCollections();
    bool Syncopate();
    // The master pass, then the compare pass.
    bool Compare();
    // Frees the rule decompiler, both projects and the catalogues, and closes the result file.
    bool ClearData();

    TMekProject* MasterProject() const { return master_.get(); }
    TMekProject* CompareProject() const { return compare_.get(); }
    TMekCatalogues* Catalogues() const { return catalogues_.get(); }

  private:
    std::unique_ptr<TMekCatalogues> catalogues_;
    std::unique_ptr<TMekProject> master_;
    std::unique_ptr<TMekProject> compare_;
};

// Sets CompareCancelled and notes the cancel in the event log.
void CancelCompare();

// An elapsed time as minutes, two-digit seconds and three-digit milliseconds: 5 007 ms is "0:05.007".
std::string ElapsedTimeText(std::int64_t milliseconds);

}  // namespace qor::compare
