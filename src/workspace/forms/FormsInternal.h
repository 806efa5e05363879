// Small helpers the workspace windows share.
#pragma once

#include "core/forms/QtText.h"

namespace qor::workspace {

using core::Q;

}  // namespace qor::workspace
