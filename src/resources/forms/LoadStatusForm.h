// The "Please wait..." window of the library's start: a caption, a main bar and a second bar that long
// steps show.
#pragma once

#include <QDialog>

#include "resources/UloContext.h"

class QLabel;
class QProgressBar;

namespace qor::resources {

class TfmULOLoadStatus : public QDialog, public ILoadStatus {
    Q_OBJECT
  public:
    explicit TfmULOLoadStatus(QWidget* parent = nullptr);

    void SetLoadStatus(int position, const std::string& text) override;
    void SetLoadSubStatus(int position, const std::string& text) override;
    void SetMax(int max) override;
    void SetSubMax(int max) override;
    void ShowSub(bool visible) override;
    void Show(bool visible) override;

    QLabel* Label1;
    QProgressBar* PB_LoadStatus;
    QProgressBar* PB_LoadStatusSub;
};

}  // namespace qor::resources
