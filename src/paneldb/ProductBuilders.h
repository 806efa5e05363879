// The builders of the program: the one place where each builder of panel databases joins the conversion
// run, and each section builder the CPU image. A new builder adds its line here; the run and the
// directory stay as they are.
#pragma once

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/run/ItemBuilders.h"

namespace qor::paneldb {

// The CPU image's section builders that are part of the program.
TCpuSectionSet MakeProductSections();
// Every builder of the program, the CPU images' with the sections above.
TBuilderSet MakeProductBuilders();

}  // namespace qor::paneldb
