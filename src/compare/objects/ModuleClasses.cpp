// The class of each rail module by device type: the one place a new module family is added.
#include <initializer_list>

#include "compare/objects/AccessControl.h"
#include "compare/objects/AnalogLoop.h"
#include "compare/objects/Annunciators.h"
#include "compare/objects/AudioUnit.h"
#include "compare/objects/CorvelLoop.h"
#include "compare/objects/CpuModule.h"
#include "compare/objects/Dialer.h"
#include "compare/objects/OrvaneLoop.h"
#include "compare/objects/PowerModules.h"
#include "compare/objects/RailModules.h"
#include "compare/objects/ZoneModules.h"

namespace qor::compare {

namespace {

using Factory = std::unique_ptr<TMekDOV> (*)(TArchitectureObject*);

// Each instantiation is an ordinary function with the Factory signature, so table rows for
// unrelated module classes can all store the same kind of pointer.
template <typename Module>
std::unique_ptr<TMekDOV> MakeModule(TArchitectureObject* cabinet) {
    return std::make_unique<Module>(cabinet);
}

// A row matches on walk and number together. The number alone is ambiguous: 64 stands in an 'L'
// row and in the 'A' row.
struct ModuleClass {
    char walk;
    // The list refers to its numbers without owning them. They last here because the table is a
    // namespace-scope constant.
    std::initializer_list<std::int32_t> tavIndexes;
    Factory make;
};

// Hardware modules ('L') and annunciator modules ('A'); a type not listed is not compared.
const ModuleClass kModuleClasses[] = {
    {'L', {64}, MakeModule<TMekMulq>},
    {'L', {68, 69, 89, 93}, MakeModule<TMekCorvelController>},
    {'L', {79, 91}, MakeModule<TMekAnalogController>},
    {'L', {80}, MakeModule<TMekZoneAmplifier>},
    {'L', {81}, MakeModule<TMekHeb>},
    {'L', {82, 92, 180, 181}, MakeModule<TMekCPU>},
    {'L', {83}, MakeModule<TMekModem>},
    {'L', {84}, MakeModule<TMekGrod>},
    {'L', {85}, MakeModule<TMekPowerSupply>},
    {'L', {86}, MakeModule<TMekOPS>},
    {'L', {88}, MakeModule<TMekIDC84>},
    {'L', {94}, MakeModule<TMekSecController>},
    {'L', {169, 170}, MakeModule<TMekOrvaneController>},
    {'A', {60, 61, 62, 63, 64, 65, 66, 67, 179, 186}, MakeModule<TMekAnnunciator>},
};

}  // namespace

// The search takes the first row with the right walk that lists the number: ('L', 64) makes a
// TMekMulq, while ('A', 64) passes over that row and makes a TMekAnnunciator.
std::unique_ptr<TMekDOV> MakeModuleObject(char walk, std::int32_t tavIndex, TArchitectureObject* cabinet) {
    for (const ModuleClass& c : kModuleClasses) {
        if (c.walk != walk) continue;
        for (std::int32_t t : c.tavIndexes)
            if (t == tavIndex) return c.make(cabinet);
    }
    // An unlisted type is an ordinary result, not an error, so the caller must test the pointer
    // before using it.
    return nullptr;
}

}  // namespace qor::compare
