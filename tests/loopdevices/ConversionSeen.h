// The program's database conversion played by a test: while it lives, the work lists the loop editors
// hand to the conversion are kept instead of built.
#pragma once

#include <vector>

#include "core/Subsystems.h"

namespace qor::loopdevices::test {

struct ConversionSeen {
    ConversionSeen() {
        core::SubsystemRegistry::Program().SetDatabaseConversion([this](const auto& work) {
            items = work;
            ++runs;
        });
    }
    ~ConversionSeen() { core::SubsystemRegistry::Program().Clear(); }
    ConversionSeen(const ConversionSeen&) = delete;
    ConversionSeen& operator=(const ConversionSeen&) = delete;

    std::vector<core::SubsystemRegistry::ConversionWorkItem> items;
    int runs = 0;
};

}  // namespace qor::loopdevices::test
