// "Features not compatible with selected Q-CPU MicroCode": the findings and the proposed CPU upgrades,
// one grid row each with its tick and its version choice.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/FeatureRequirements.h"
#include "core/Subsystems.h"

namespace qor::core {

class TfmFeatures : public QDialog, public ui::IModalForm {
  public:
    explicit TfmFeatures(TFeaturesModel& model, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmFeatures"; }

    QPlainTextEdit* memoRecommendations;
    QTableWidget* clrgridConfirmUpdates;
    QPushButton* btbnOK;

    void btbnOKClick();

  private:
    TFeaturesModel& model_;
};

}  // namespace qor::core
