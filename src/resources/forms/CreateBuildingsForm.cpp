// The building dialog.
#include "resources/forms/CreateBuildingsForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/forms/TypedTextGuard.h"
#include "resources/UloSql.h"
#include "resources/forms/FormsInternal.h"

namespace qor::resources {

// Edits a label and a description, either of a building or of a row in another table. Both
// constructors call Build for the same widgets, then one fills them from a TBuildingEditorLogic
// and the other from the row its Rebinding names. Just one of logic_ and binding_ is set for the
// life of the dialog, and BtBtnOkClick picks its path by testing binding_. In the re-bound case
// KeyCondition and KeyValues find the same row for reading and for writing.
TfrmCreateBuildings::TfrmCreateBuildings(TdmULOTables& tables, bool newBuildingMode, std::int64_t editIndex,
                                         QWidget* parent)
    : TUloDialog(parent),
      tables_(tables),
      logic_(std::make_unique<TBuildingEditorLogic>(tables, newBuildingMode, editIndex)) {
    Build();
    DBE_BuildingLabel->setText(Q(logic_->Label));
    DBE_BuildingDesc->setText(Q(logic_->Description));
}

// Build comes first because the next lines set up widgets it creates. The argument has been moved
// from by then, so everything reads binding_. If no row matches the key, both edits stay blank.
TfrmCreateBuildings::TfrmCreateBuildings(TdmULOTables& tables, Rebinding binding, QWidget* parent)
    : TUloDialog(parent), tables_(tables), binding_(std::move(binding)) {
    Build();
    Label1->setText(Q(binding_->labelCaption));
    DBE_BuildingLabel->setReadOnly(binding_->labelReadOnly);
    // Table and field names are joined into the statement because a placeholder can only stand for
    // a value; the key values themselves are bound.
    const auto rows = sql::Read(tables_.GetSession(), kUloFolder,
                                "SELECT " + binding_->labelField + ", " + binding_->descField + " FROM \"" +
                                    binding_->table + "\" WHERE " + KeyCondition(),
                                KeyValues());
    if (!rows.empty()) {
        DBE_BuildingLabel->setText(Q(sql::Text(rows[0][0])));
        DBE_BuildingDesc->setText(Q(sql::Text(rows[0][1])));
    }
}

// With one key field this gives "PARTITION_INDEX_NO = ?", with two "DOV_SEQ_NO = ? AND
// DEV_INDEX_NO = ?".
std::string TfrmCreateBuildings::KeyCondition() const {
    std::string where = binding_->keyField + " = ?";
    if (!binding_->keyField2.empty()) where += " AND " + binding_->keyField2 + " = ?";
    return where;
}

// The values follow the order of KeyCondition's placeholders and use the same test, so their
// number always matches. An empty keyField2, not a zero key2, means there is no second key.
std::vector<db::Value> TfrmCreateBuildings::KeyValues() const {
    std::vector<db::Value> values{binding_->key};
    if (!binding_->keyField2.empty()) values.push_back(binding_->key2);
    return values;
}

void TfrmCreateBuildings::Build() {
    setObjectName("TfrmCreateBuildings");
    setWindowTitle("Create Building");
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel("Building Name", this);
    Label2 = new QLabel("Description", this);
    DBE_BuildingLabel = new QLineEdit(this);
    DBE_BuildingLabel->setObjectName("DBE_BuildingLabel");
    core::HoldInCodePage(*DBE_BuildingLabel, 40);
    DBE_BuildingDesc = new QLineEdit(this);
    DBE_BuildingDesc->setObjectName("DBE_BuildingDesc");
    core::HoldInCodePage(*DBE_BuildingDesc, 42);
    CB_Question = new QCheckBox("Automatically assign everything to this building?", this);
    CB_Question->setObjectName("CB_Question");
    // The box is checked although hidden, so its state means something only to a caller that has
    // made it visible.
    CB_Question->setChecked(true);
    CB_Question->setVisible(false);
    BtBtnOk = new QPushButton("&OK", this);
    BtBtnOk->setObjectName("BtBtnOk");
    BtBtnOk->setToolTip("Click to save changes and return to the main screen.");
    BtnCancel = new QPushButton("&Cancel", this);
    BtnCancel->setObjectName("BtnCancel");
    BtnCancel->setToolTip("Click to cancel changes and return to main screen.");
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(DBE_BuildingLabel, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(DBE_BuildingDesc, 1, 1);
    grid->addWidget(CB_Question, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtBtnOk);
    buttons->addWidget(BtnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    DBE_BuildingLabel->installEventFilter(this);
    DBE_BuildingDesc->installEventFilter(this);
    connect(BtBtnOk, &QPushButton::clicked, this, &TfrmCreateBuildings::BtBtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TfrmCreateBuildings::BtnCancelClick);
    RestorePlacement();
}

bool TfrmCreateBuildings::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the name moves on to the description; in the description, the last field, it
            // presses OK as the user expects of a dialog.
            if (watched == DBE_BuildingDesc)
                BtBtnOk->click();
            else
                focusNextChild();
            // Returning true stops Enter here; passed on, it could also press the dialog's default
            // button.
            return true;
        }
    }
    return TUloDialog::eventFilter(watched, event);
}

// The parameters must follow the order of the placeholders: description, then the label if it may
// be edited, then the key values. For a device with a read-only label that is "SET DEV_DESC_STR =
// ? WHERE DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?" with description, dov and dev.
void TfrmCreateBuildings::BtBtnOkClick() {
    if (binding_) {
        std::string set = binding_->descField + " = ?";
        std::vector<db::Value> params{DBE_BuildingDesc->text().toStdString()};
        if (!binding_->labelReadOnly) {
            set += ", " + binding_->labelField + " = ?";
            params.push_back(DBE_BuildingLabel->text().toStdString());
        }
        for (const db::Value& v : KeyValues()) params.push_back(v);
        sql::Exec(tables_.GetSession(), kUloFolder,
                  "UPDATE \"" + binding_->table + "\" SET " + set + " WHERE " + KeyCondition(), params);
        Finish(ui::ModalResult::OK);
        return;
    }
    logic_->Label = DBE_BuildingLabel->text().toStdString();
    logic_->Description = DBE_BuildingDesc->text().toStdString();
    // The dialog ends with OK whatever the logic answers, so a caller that needs to know whether a
    // building was added has to read Outcome(). The callback runs before the dialog closes.
    outcome_ = logic_->Ok();
    if (outcome_ == BuildingOutcome::Added && OnBuildingAdded) OnBuildingAdded();
    Finish(ui::ModalResult::OK);
}

void TfrmCreateBuildings::BtnCancelClick() { Finish(ui::ModalResult::Cancel); }

}  // namespace qor::resources
