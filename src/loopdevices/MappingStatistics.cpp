// Loop statistics: counting, the dialog's lines and the balanced devices.
#include "loopdevices/MappingStatistics.h"

#include <algorithm>
#include <cstdio>

#include "loopdevices/DeviceObjects.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/TextFit.h"
#include "platform/helper/Utf8.h"

namespace qor::loopdevices {

namespace {

std::string Num3(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%3d", n);
    return b;
}

}  // namespace

TLoopStatistics::TLoopStatistics(std::string cabinetLabel, std::string dovLabel, int cabinet, int slot,
                                 int loop)
    : CabinetLabel(helper::FitText(cabinetLabel, 25)),
      DovLabel(helper::FitText(dovLabel, 25)),
      Cabinet(cabinet),
      Slot(slot),
      Loop(loop) {}

void TLoopStatistics::CountDevice(const std::string& model, bool isActual, bool dualPrimary) {
    (isActual ? ActualObjectCount : ExpectedObjectCount)++;
    if (dualPrimary) return;
    (isActual ? ActualModelTotal : ExpectedModelTotal)++;
    const std::string name = helper::FitText(model, 20);
    auto it = std::find(ModelNames.begin(), ModelNames.end(), name);
    std::size_t i = static_cast<std::size_t>(it - ModelNames.begin());
    if (it == ModelNames.end()) {
        ModelNames.push_back(name);
        ActualModelCounts.push_back(0);
        ExpectedModelCounts.push_back(0);
    }
    (isActual ? ActualModelCounts : ExpectedModelCounts)[i]++;
}

LoopStatisticsLines MakeStatisticsLines(const TLoopStatistics& s, const std::vector<std::string>& balanced) {
    LoopStatisticsLines l;
    l.actual.push_back("Object Count: " + Num3(s.ActualObjectCount));
    l.expected.push_back("Object Count: " + Num3(s.ExpectedObjectCount));
    l.actual.push_back("Model Counts");
    l.expected.push_back("Model Counts");
    for (std::size_t i = 0; i < s.ModelNames.size(); ++i) {
        // The count always goes in front of the 15th character, inside a long name if need be.
        std::string line = helper::PadToWidth(helper::FitText("  " + s.ModelNames[i], 22), 22);
        line += ":" + std::string(24, ' ');
        const std::size_t at = helper::Utf8Prefix(line, 14).size();
        l.actual.push_back(line.substr(0, at) + Num3(s.ActualModelCounts[i]) + line.substr(at));
        l.expected.push_back(line.substr(0, at) + Num3(s.ExpectedModelCounts[i]) + line.substr(at));
    }
    l.actual.push_back("Model Total:  " + Num3(s.ActualModelTotal));
    l.expected.push_back("Model Total:  " + Num3(s.ExpectedModelTotal));
    l.actual.push_back("T Tap Count: " + Num3(s.TTapCount));
    l.expected.push_back("Unmatched Serial: " + Num3(s.UnmatchedSerialCount));
    for (const auto& e : s.UnmatchedSerials) l.expected.push_back("     " + e);
    l.expected.push_back("Unmatched Address:" + Num3(s.UnmatchedAddressCount));
    for (const auto& e : s.UnmatchedAddresses) l.expected.push_back("     " + e);
    l.actual.push_back("Balanced Serial/Level: ");
    for (const auto& e : balanced)
        l.actual.push_back((e.size() > 4 ? e.substr(4, 10) : "") + "/" + e.substr(0, 4));
    return l;
}

std::vector<std::string> GetBalancedDevices(int cabinet, int slot, int loop) {
    std::vector<std::string> list;
    for (const char* table : {"ACTMOD.DB", "ACTSENS.DB"}) {
        db::Query q(kWorkDatabase, std::string("SELECT \"Chain Level\", \"Serial Number\" FROM \"") + table +
                                       "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                                       "\"Loop Number\" = ?3 AND \"Balance EOL\" = ?4");
        db::BindValues(q, {cabinet, slot, loop, true});
        q.OpenForEach([&] {
            char b[16];
            std::snprintf(b, sizeof b, "%4.4d", static_cast<int>(q.Fields(0).AsInteger()));
            list.push_back(b + q.Fields(1).AsString());
        });
    }
    std::sort(list.begin(), list.end());
    return list;
}

}  // namespace qor::loopdevices
