// A Corvel two-loop controller in cabinet 1, slot 4 of a generated project, with the device types the
// Corvel rules name added to the library (interlock 137, interlock feedback 138, SMOKEPRE).
#pragma once

#include <memory>
#include <tuple>

#include "LoopFixture.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/CorvelEditor.h"

namespace qor::loopdevices::test {

class CorvelFixture : public LoopFixture {
  protected:
    static constexpr int kCab = 1, kSlot = 4;

    CorvelFixture() {
        for (const auto& [tav, ccu, name, cls] :
             {std::tuple{137, 137, "ILOCK", "Output"}, std::tuple{138, 138, "ILOCKFB", "Monitor"},
              std::tuple{30, 30, "SMOKEPRE", "Alarm"}})
            Add("TAV_GLOBAL", "DEV_TYPE.DB",
                {{"Tav Index", tav},
                 {"CCU Index", ccu},
                 {"Device Type", name},
                 {"Device Class", cls},
                 {"Use As Module", true},
                 {"SI", tav}});
        AddWork("DOV.DB", {{"Cabinet Number", kCab},
                           {"Slot Position", kSlot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-QUIL1"},
                           {"DOV Label", "Loop card"},
                           {"DOV Address", 3}});
        AddWork("CABINET.DB", {{"Cabinet Number", kCab}, {"Cabinet Label", "Main"}});
        AddController(kCab, kSlot, true);
    }
    TCorvelEditor& Editor() {
        if (!editor_) {
            editor_ = std::make_unique<TCorvelEditor>(kCab, kSlot);
            editor_->Open();
        }
        return *editor_;
    }

    // A detector added the way the bulk add does; its key.
    int AddDetector(int loop, const std::string& model = "CRVA-PS", int base = 0, int group = -1) {
        SensorSettings s;
        s.model = model;
        s.base = base;
        s.tavIndex = 10;
        s.ccuIndex = 2;
        s.groupNumber = group;
        s.personality = 1;
        return Editor().Funcs().AddSensor(Editor().Maps(), kCab, kSlot, loop, s);
    }
    // A single module; its key.
    int AddModule(int loop, const std::string& type, const std::string& model = "CRVA-MM",
                  const std::string& p = "1") {
        Editor().Funcs().AddModule(Editor().Maps(), kCab, kSlot, loop, false, false, type, model, p, false,
                                   false);
        int key = -1;
        const KeyRange r = CorvelKeyRange(loop, kModuleKind);
        for (int k = r.lo; k <= r.hi; ++k)
            if (Editor().Maps().Address[static_cast<std::size_t>(k)]) key = k;
        return key;
    }
    std::string One(const std::string& sql, const std::vector<db::Value>& params = {}) {
        const auto rows = Rows(sql, params);
        return rows.empty() ? std::string("<none>") : rows.front();
    }

    std::unique_ptr<TCorvelEditor> editor_;
};

}  // namespace qor::loopdevices::test
