// A large project made the way the user's commands make one, for the benches and the whole-program tests
// that must meet a project of the size installers build: cabinets added through the cabinet list with
// their rails and default modules, Corvel loop controllers placed in their slots, their points written as
// objects through the object table's own routine (labels, generated location messages), and a rules file
// whose rules name those points with the words of the shipped command table.
#pragma once

#include <filesystem>
#include <string>

#include "platform/db/Session.h"

namespace qor::bench {

struct LargeProjectShape {
    int cabinets = 64;
    // Each rule names its own smoke detectors and visible signals, this many of each.
    int pointsPerRule = 5;
    int rules = 10000;  // objects: rules x pointsPerRule x 2 (100,000 for the defaults)
};

struct LargeProjectMade {
    int cabinets = 0;
    int loopControllers = 0;
    int points = 0;  // the objects of the rules' points
    int rules = 0;
};

// Fills the open project in TAV_WORK (a new project: its skeleton tables, at most its first cabinet) and
// writes PROJRULE.TXT into `workDirectory`. Every rule compiles against the shipped library:
//   [R<n>] ALARM 'SMK_<n>_*': ON 'VIS_<n>_*';
LargeProjectMade MakeLargeProject(const LargeProjectShape& shape, const std::filesystem::path& workDirectory,
                                  db::Session& session = db::Session::Default());

// The rules text of MakeLargeProject, for `rules` rules.
std::string LargeProjectRules(int rules);

}  // namespace qor::bench
