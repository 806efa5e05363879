// A Corvel two-loop controller in cabinet 1, slot 4 of a generated project, with the device types the
// Corvel rules name added to the library (interlock 137, interlock feedback 138, SMOKEPRE).
#pragma once

#include <memory>
#include <tuple>

#include "LoopFixture.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/CorvelEditor.h"

namespace qor::loopdevices::test {

// Seeds the rows in the constructor but leaves the editor closed until a test first needs it.
// AddDetector and AddModule go through Editor() too, so they also open it: rows meant to be seen
// by the opening have to be added before either of them.
class CorvelFixture : public LoopFixture {
  protected:
    static constexpr int kCab = 1, kSlot = 4;

    CorvelFixture() {
        // Device types belong to the global library, while the rows below belong to the project.
        // Each tuple gives type number, CCU number, name and class; the type number is used again
        // for the SI field.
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
        // DOV Type and the cabinet label below are what DovType() and CabinetLabel() return in the
        // editor tests, so changing either text here changes those expectations.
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
    // One editor is shared by all calls within a test, so its address maps stay in step with the
    // devices added. A new fixture object per test gives each test its own.
    TCorvelEditor& Editor() {
        if (!editor_) {
            editor_ = std::make_unique<TCorvelEditor>(kCab, kSlot);
            editor_->Open();
        }
        return *editor_;
    }

    // A detector added the way the bulk add does; its key.
    int AddDetector(int loop, const std::string& model = "CRVA-PS", int base = 0, int group = -1) {
        // Type 10 with CCU 2 is the same pair AddExpected uses for detectors. The caller names no
        // address: it is chosen from the maps, and the returned key tells which one was taken.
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
        // The key is looked up in the address map after the add: the highest taken address in the
        // loop's module range, or -1 when none is taken. It is the new module's key as long as
        // addresses fill upward without gaps.
        int key = -1;
        const KeyRange r = CorvelKeyRange(loop, kModuleKind);
        // The range includes both ends, hence the <= on hi.
        for (int k = r.lo; k <= r.hi; ++k)
            if (Editor().Maps().Address[static_cast<std::size_t>(k)]) key = k;
        return key;
    }
    // A row with some fields replaced or added.
    static Row With(Row base, const Row& more) {
        // The base row arrives by value, so the caller's row stays as it was. A field already
        // there is replaced in place and a new one is appended: {A 1} with {A 2, B 3} gives {A 2,
        // B 3}.
        for (const auto& [f, v] : more) {
            bool replaced = false;
            for (auto& [bf, bv] : base)
                if (bf == f) bv = v, replaced = true;
            if (!replaced) base.emplace_back(f, v);
        }
        return base;
    }
    // A device the loop reported on loop 1 of the controller.
    static void AddActual(bool module, int sa, int addr, const std::string& serial, const Row& more = {}) {
        // Model, loop and personality equal those of ExpectedDevice, so a pair with the same
        // address and serial agrees until a test changes something. The extra fields are applied
        // last and can override any default.
        AddWork(module ? "ACTMOD.DB" : "ACTSENS.DB", With({{"Cabinet Number", kCab},
                                                           {"Slot Position", kSlot},
                                                           {"Loop Number", 1},
                                                           {"Device Address", addr},
                                                           {"Short Address", sa},
                                                           {"Serial Number", serial},
                                                           {"Model", module ? "CRVA-MM" : "CRVA-PS"},
                                                           {"Ready Com", true},
                                                           {"Chain Level", 1},
                                                           {"State", 0},
                                                           {"Personality Code", 1}},
                                                          more));
    }
    // The row the project holds for an expected device of loop 1, without its object.
    static Row ExpectedDevice(bool module, int addr, const std::string& serial) {
        // Tav Index and CCU Index are left out, so a test that needs a device type has to add
        // them.
        return {{"Cabinet Number", kCab},
                {"Slot Position", kSlot},
                {"Device Address", addr},
                {"Loop Number", 1},
                {"Function Flag", "L"},
                {"Serial Number", serial},
                {"Model", module ? "CRVA-MM" : "CRVA-PS"},
                {"Personality Code", 1}};
    }
    // An expected device of loop 1 with its object.
    static void AddExpected(bool module, int addr, const std::string& serial, const std::string& label,
                            const Row& more = {}) {
        // The extra fields are merged after the type numbers and can therefore replace them. They
        // reach the device row alone; the point row below keeps type 5 or 10.
        AddWork(module ? "MODULE.DB" : "SENSOR.DB",
                With(With(ExpectedDevice(module, addr, serial),
                          {{"Tav Index", module ? 5 : 10}, {"CCU Index", module ? 6 : 2}}),
                     more));
        AddWork("OBJECT.DB", {{"Cabinet Number", kCab},
                              {"Slot Position", kSlot},
                              {"Device Address", addr},
                              {"Function Flag", "L"},
                              {"DOV Address", 0},
                              {"Tav Index", module ? 5 : 10},
                              {"Label Text", label}});
    }
    std::string One(const std::string& sql, const std::vector<db::Value>& params = {}) {
        const auto rows = Rows(sql, params);
        return rows.empty() ? std::string("<none>") : rows.front();
    }

    // Null until the first Editor() call, which is what delays the opening.
    std::unique_ptr<TCorvelEditor> editor_;
};

}  // namespace qor::loopdevices::test
