// The route allocation dialog: a record navigator over the company's communication routes, opened without
// waiting from the window's hidden Settings menu ("Route Allocation for:  ") and for the card readers of a
// stand-alone installation ("Vyros for:  "); the caption's first letter says which table OK and Cancel act
// on.
#pragma once

#include <memory>

#include "resources/RouteAllocation.h"
#include "resources/forms/UloDialog.h"

class QPushButton;
class QTableWidget;

namespace qor::resources {

class TfrmParlonAlloc : public TUloDialog {
    Q_OBJECT
  public:
    TfrmParlonAlloc(TdmULOTables& tables, std::int64_t company, const std::string& caption,
                    QWidget* parent = nullptr);
    TRouteAllocation& Routes() { return *routes_; }

    QTableWidget* DBGrid;
    QPushButton* BtBtnOK;
    QPushButton* BtBtnCancel;
    // The navigator's buttons in order: First, Prior Page, Prior, Next, Next Page, Last, Insert, Delete,
    // Post, Cancel.
    std::vector<QPushButton*> DBNavigator;

  public slots:
    void BtBtnOKClick();
    void BtBtnCancelClick();

  private:
    void Show();
    std::unique_ptr<TRouteAllocation> routes_;
};

}  // namespace qor::resources
