// Small helpers the allocation windows share.
#pragma once

#include "core/forms/QtText.h"

namespace qor::resources {

using core::Q;

}  // namespace qor::resources
