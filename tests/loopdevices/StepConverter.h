// A stand-in for the panel database builder's upload converter: it replaces the card's reported
// detectors with `steps` new ones, one per step, asking for cancellation before each and failing at
// `failAt`; `onStep` lets a test act in the middle of a run.
#pragma once

#include <functional>
#include <string>

#include "loopdevices/CrvaConv.h"
#include "platform/db/BoundStatements.h"

namespace qor::loopdevices::test {

class StepConverter : public TCrvaConv {
  public:
    StepConverter(int level, int steps, int failAt, std::function<void(int)> onStep = {})
        : TCrvaConv(level, {}), steps_(steps), failAt_(failAt), onStep_(std::move(onStep)) {}
    void Convert() override {}
    bool MatchActualDevices() override { return false; }
    void ConvertSettings(int, int, bool, bool, bool) override {}
    void ConvertUploadedTables() override {
        db::ExecBound("TAV_WORK",
                      "DELETE FROM \"ACTSENS.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                      {Cabinet, Slot});
        for (int i = 1; i <= steps_; ++i) {
            if (onStep_) onStep_(i);
            if (CancelRequested()) return;
            if (i == failAt_) throw ELoopTableError("The uploaded table ACTSENS.RCV is not there.");
            db::ExecBound(
                "TAV_WORK",
                "INSERT INTO \"ACTSENS.DB\" (\"Cabinet Number\", \"Slot Position\", \"Loop Number\", "
                "\"Device Address\", \"Short Address\", \"Serial Number\") VALUES (?1, ?2, 1, ?3, ?3, ?4)",
                {Cabinet, Slot, i, std::to_string(5000000000LL + i)});
        }
    }

  private:
    int steps_, failAt_;
    std::function<void(int)> onStep_;
};

}  // namespace qor::loopdevices::test
