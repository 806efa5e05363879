#include "InstalledProject.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "apps/tav/Startup.h"
#include "platform/db/Installation.h"
#include "platform/db/Session.h"

namespace qor::bench {

namespace fsys = std::filesystem;

InstalledLargeProject::InstalledLargeProject(const LargeProjectShape& shape) {
    std::string pattern = (fsys::temp_directory_path() / "qor-bench-project-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    base_ = pattern;
    root_ = base_ / "qor3";
    apps::EnsureInstallation(root_, apps::DataDirectory({}));
    Use();
    for (const auto& e : fsys::directory_iterator(root_ / "GLOBAL" / "SKELETON"))
        if (e.is_regular_file()) fsys::copy_file(e.path(), Work() / e.path().filename());
    made_ = MakeLargeProject(shape, Work());
    db::Session::Default().ReleaseIdleFiles();
}

InstalledLargeProject::~InstalledLargeProject() {
    db::Session::Default().ReleaseIdleFiles();
    std::error_code ec;
    fsys::remove_all(base_, ec);
}

void InstalledLargeProject::Use() const {
    db::SetInstallationAliases(db::Session::Default(), root_);
    db::Session::Default().SetAlias("TAV_WORK", Work());
}

LargeProjectShape ShapeOfObjects(int objects, int cabinets) {
    LargeProjectShape shape;
    shape.cabinets = cabinets;
    shape.rules = std::max(1, objects / (2 * shape.pointsPerRule));
    return shape;
}

}  // namespace qor::bench
