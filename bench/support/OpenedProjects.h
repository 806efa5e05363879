// A bench's projects by size, each made once and kept while the bench runs. The program holds one
// project's data at a time, so the data of the one in use is open and the others' closed.
#pragma once

#include <map>
#include <memory>

#include "InstalledProject.h"
#include "InstalledProjectExtras.h"

namespace qor::bench {

// `Project` is made from the size, and has `inst` (its InstalledLargeProject) and `opened` (a
// std::unique_ptr<OpenProjectData>, which it may fill while it is made).
template <typename Project>
Project& OpenedProjectOf(int size) {
    static std::map<int, std::unique_ptr<Project>> projects;
    static Project* current = nullptr;
    auto& p = projects[size];
    if (!p || current != p.get()) {
        if (current) current->opened.reset();
        if (!p) p = std::make_unique<Project>(size);
        p->inst.Use();
        if (!p->opened) p->opened = std::make_unique<OpenProjectData>(p->inst);
        current = p.get();
    }
    p->inst.Use();
    return *p;
}

}  // namespace qor::bench
