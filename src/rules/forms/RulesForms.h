// The rule compiler's compile command as the program runs it.
#pragma once

namespace qor::rules {

// The compile command: the pre-compile preparation, then the compiler window; its modal result.
int RunCompileCommand(bool offerBuild = true);

}  // namespace qor::rules
