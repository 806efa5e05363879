// The code page of the open project's panel texts and 8-bit files: its primary language's.
#pragma once

#include <string>

namespace qor::core {

// The converter's name of the code page ("CP1252" when no project is open or its language names none).
std::string ProjectCodePageName();

}  // namespace qor::core
