// The allocation's about box.
#include "resources/forms/AboutBoxForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/AboutInfo.h"
#include "resources/ContactEdit.h"
#include "resources/forms/CompanyContactForm.h"

namespace qor::resources {

// Builds the about box as a fixed-size dialog and fills it once, in the constructor, with the
// picture and texts read through the shared table module. Mouse presses on the OK button do not
// reach the button itself: an event filter takes them and hands on which mouse button was used, so
// one control can close the box or open the operator's contact. The table module is held by
// reference, so it must outlive the box.
TfrmAboutBox::TfrmAboutBox(TdmULOTables& tables, QWidget* parent) : TUloDialog(parent), tables_(tables) {
    setObjectName("TfrmAboutBox");
    setWindowTitle("About ULO");
    QFont arial("Arial");
    setFont(arial);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QWidget(this);
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    auto* inner = new QVBoxLayout(panel);
    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setFixedSize(265, 65);
    ProgramIcon->setScaledContents(true);
    ProductName = new QLabel("Ulodesk  - Version:", panel);
    ProductName->setObjectName("ProductName");
    Version = new QLabel("DB Version: 1.0", panel);
    Version->setObjectName("Version");
    Comments = new QLabel(panel);
    Comments->setObjectName("Comments");
    for (QWidget* w : {static_cast<QWidget*>(ProgramIcon), static_cast<QWidget*>(ProductName),
                       static_cast<QWidget*>(Version), static_cast<QWidget*>(Comments)})
        inner->addWidget(w);
    layout->addWidget(panel);
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    // A push button's own clicked signal answers to the left button only, so the raw presses are
    // watched to see a right click as well.
    BitBtn1->installEventFilter(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    layout->addLayout(buttons);

    QPixmap picture;
    // No picture returned and bytes that Qt cannot load both leave the pixmap null, which clears
    // the label below instead of raising an error.
    if (const auto glyph = ReadAboutPicture(tables, tables.Context().projectKind))
        if (!picture.loadFromData(glyph->data(), static_cast<uint>(glyph->size()))) picture = QPixmap();
    if (picture.isNull())
        ProgramIcon->clear();
    else
        ProgramIcon->setPixmap(picture);
    // The texts must be in place before the size is fixed below, because the layout's size hint
    // depends on them.
    const AboutTexts texts = ReadAboutTexts(tables);
    ProductName->setText(QString::fromStdString(texts.productName));
    Comments->setText(QString::fromStdString(texts.installation));
    Version->setText(QString::fromStdString(texts.version));
    setWindowTitle(QString::fromStdString(texts.caption));
    // As large as its texts ask at the desktop's font size, and never smaller than the box was drawn.
    setFixedSize(layout->sizeHint().expandedTo(QSize(304, 205)));
    RestorePlacement();
}

bool TfrmAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == BitBtn1 && event->type() == QEvent::MouseButtonPress) {
        BitBtn1MouseDown(static_cast<QMouseEvent*>(event)->button());
        return true;
    }
    return TUloDialog::eventFilter(watched, event);
}

void TfrmAboutBox::BitBtn1MouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton) {
        // Declared before the dialog that works on it, so the record is destroyed after the
        // dialog.
        TContactRecord record(tables_, ContactKind::Operator);
        TfrmCompanyContact dialog(record, kOperatorContactCaption, this);
        ui::Prompt().RunModal(dialog);
        return;
    }
    // A middle click falls through both tests and does nothing, although eventFilter has already
    // consumed it.
    if (button == Qt::LeftButton) Finish(ui::ModalResult::OK);
}

}  // namespace qor::resources
