// The allocation's about box: the picture of the project kind, the library's version, the installation's
// text, the allocation database's version and the operator's contact; a right click on OK opens the
// operator's address and contact for editing.
#pragma once

#include "resources/UloTables.h"
#include "resources/forms/UloDialog.h"

class QLabel;
class QPushButton;

namespace qor::resources {

class TfrmAboutBox : public TUloDialog {
    Q_OBJECT
  public:
    // Reads the picture and the texts at once.
    TfrmAboutBox(TdmULOTables& tables, QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Comments;
    QPushButton* BitBtn1;

  public slots:
    // Right button: the operator's dialog, the box staying open; left button: the box closes with OK.
    void BitBtn1MouseDown(Qt::MouseButton button);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TdmULOTables& tables_;
};

}  // namespace qor::resources
