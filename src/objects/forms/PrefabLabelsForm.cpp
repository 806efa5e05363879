// The pre-fabricated text editor.
#include "objects/forms/PrefabLabelsForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "core/PrefabDeviceTypes.h"
#include "core/ProjectCodePage.h"
#include "core/forms/TypedTextGuard.h"
#include "core/market/Marketplace.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "platform/db/Query.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"
#include "platform/log/Log.h"

namespace qor::objects {

namespace {

using detail::Q;
using detail::S;

char LabelKey(char c) {
    switch (c) {
        case ' ':
            return '_';
        case '\'':
        case '`':
            return '.';
        case '{':
            return '(';
        case '}':
            return ')';
        default:
            return c;
    }
}

// Full scale of the bar on the label page. It matches the 40 that PageChanged sets as the limit of
// the first line, so change both together.
constexpr int kLabelGaugeMax = 40;

}  // namespace

// A spin box that shows its value with leading zeros to a number of digits.
class TZeroSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
    // Changes only how the number is shown, not the number, so no new value has to reach the
    // settings.
    void SetDigits(int digits) {
        digits_ = digits;
        setValue(value());
        // The value stays the same here, so the text is written directly to show the new padding
        // at once.
        lineEdit()->setText(textFromValue(value()));
    }

  protected:
    // Pads but does not cut: with four digits 7 shows as "0007", while with two digits 150 stays
    // "150".
    QString textFromValue(int value) const override {
        return QString("%1").arg(value, digits_, 10, QChar('0'));
    }

  private:
    int digits_ = 1;
};

// An empty deviceTypeKeys means that no device type is filtered out. The market may be null; the
// estimate for messages and abbreviations is then skipped. The controls must exist before the
// settings are put into them, and the lists must be loaded before PageChanged shows one.
TfmPreFabLabelEdit::TfmPreFabLabelEdit(std::vector<std::string> deviceTypeKeys, core::TMarketplace* market,
                                       std::int32_t loid, QWidget* parent)
    : QDialog(parent), deviceTypeKeys_(std::move(deviceTypeKeys)), market_(market), loid_(loid) {
    setObjectName("TfmPreFabLabelEdit");
    setWindowTitle("Prefabricated Text Editor");
    labels_ = std::make_unique<TPrefabList>(PrefabTarget::Label);
    messages_ = std::make_unique<TPrefabList>(PrefabTarget::Message);
    abbreviations_ = std::make_unique<TPrefabList>(PrefabTarget::Abbreviation);
    BuildControls();
    for (TPrefabList* l : {labels_.get(), messages_.get(), abbreviations_.get()}) l->Load();
    const PrefabSettings s = LoadPrefabSettings();
    // Setting the spin boxes fires their valueChanged handlers; the flag keeps UpdateEstimate
    // quiet until all the settings are in place.
    filling_ = true;
    seStart->setValue(s.start);
    seStarWidth->setValue(s.starWidth);
    seNumberWidth->setValue(s.numberWidth);
    sePercentWidth->setValue(s.percentWidth);
    seGreaterWidth->setValue(s.greaterWidth);
    (s.increment ? rbIncrement : rbDecrement)->setChecked(true);
    chkSubstituteNumber->setChecked(s.substituteNumber);
    // If the user cancels, the result still carries the settings as they were loaded.
    result_.settings = s;
    filling_ = false;
    pcPages->setCurrentIndex(LabelPage);
    // Called by hand because Qt sends no currentChanged when the label page is already the current
    // tab.
    PageChanged();
}

// PageChanged moves the global help context with each tab, so closing puts back the object page's
// number, the value of kObjectPageHelpContext.
TfmPreFabLabelEdit::~TfmPreFabLabelEdit() { core::CurrentHelpContext = 65; }

// The tabs only choose what is being edited. The list, grid, edit lines and buttons sit below them
// and are shared by the pages; PageChanged shows, hides and refills them.
void TfmPreFabLabelEdit::BuildControls() {
    auto* v = new QVBoxLayout(this);
    pcPages = new QTabWidget(this);
    // The order of the tabs must follow the page constants, because handlers compare
    // currentIndex() with LabelPage, MessagePage and the others.
    for (const char* caption : {"Label Text", "Message Text", "Abbreviation Text", "Device Types"})
        pcPages->addTab(new QWidget, caption);
    auto* legend = new QLabel(
        "*  Character is replaced with incrementing or decrementing Counter\n"
        "#  Character is replaced with the current object's Device Address\n"
        "%  Character is replaced with the current object's Cabinet Number\n"
        ">  Character is replaced with the current object's Slot Position\n"
        "<  Character is replaced with an abbreviation of the current object's Device Type");
    pcPages->addTab(legend, "Substitution Legend");
    v->addWidget(pcPages);

    // The list serves the text pages and the grid the device types; PageChanged keeps just one of
    // them visible.
    lbEntries = new QListWidget(this);
    grdDeviceTypes = new QTableWidget(0, 2, this);
    grdDeviceTypes->setHorizontalHeaderLabels({"Device Type", "Substitution"});
    grdDeviceTypes->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDeviceTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDeviceTypes->verticalHeader()->hide();
    v->addWidget(lbEntries, 1);
    v->addWidget(grdDeviceTypes, 1);

    auto* lines = new QGridLayout;
    lblLine1 = new QLabel("Line 1:", this);
    edLine1 = new QLineEdit(this);
    edLine2 = new QLineEdit(this);
    // The filter gives Return its own meaning in the first line. This line's length limit is not
    // set here, as it depends on the page and PageChanged sets it.
    edLine1->installEventFilter(this);
    core::HoldInCodePage(*edLine2, 40);
    gauge = new QProgressBar(this);
    gauge->setTextVisible(false);
    lblPercent = new QLabel("0%", this);
    lines->addWidget(lblLine1, 0, 0);
    lines->addWidget(edLine1, 0, 1);
    lblLine2 = new QLabel("Line 2:", this);
    lines->addWidget(lblLine2, 1, 0);
    lines->addWidget(edLine2, 1, 1);
    // The bar is no third field: it shows how much room the text, substitutions included, takes.
    lblGauge = new QLabel("Room used:", this);
    lines->addWidget(lblGauge, 2, 0);
    lines->addWidget(gauge, 2, 1);
    lines->addWidget(lblPercent, 2, 2);
    v->addLayout(lines);

    auto* settings = new QGridLayout;
    auto spin = [this](int lo, int hi) {
        auto* s = new QSpinBox(this);
        s->setRange(lo, hi);
        return s;
    };
    // Must stay a TZeroSpinBox: the handler of the counter width casts seStart to that type
    // without a check.
    seStart = new TZeroSpinBox(this);
    seStart->setRange(0, 9999);
    seStarWidth = spin(1, 6);
    seNumberWidth = spin(1, 4);
    sePercentWidth = spin(1, 2);
    seGreaterWidth = spin(1, 2);
    rbIncrement = new QRadioButton("Increment", this);
    rbDecrement = new QRadioButton("Decrement", this);
    chkSubstituteNumber = new QCheckBox("Use # substitution", this);
    // Captions go in row 0 and their spin boxes in row 1 of the same column; the two radio buttons
    // then share the next column.
    int column = 0;
    for (auto [caption, w] :
         std::initializer_list<std::pair<const char*, QWidget*>>{{"Start", seStart},
                                                                 {"* Width", seStarWidth},
                                                                 {"# Width", seNumberWidth},
                                                                 {"% Width", sePercentWidth},
                                                                 {"> Width", seGreaterWidth}}) {
        settings->addWidget(new QLabel(caption, this), 0, column);
        settings->addWidget(w, 1, column++);
    }
    settings->addWidget(rbIncrement, 0, column);
    settings->addWidget(rbDecrement, 1, column++);
    settings->addWidget(chkSubstituteNumber, 0, column);
    v->addLayout(settings);

    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton("&Add", this);
    btnChange = new QPushButton("C&hange", this);
    btnDelete = new QPushButton("&Delete", this);
    btnUp = new QPushButton("Up", this);
    btnUp->setToolTip("Move Prefab Text Up");
    btnDown = new QPushButton("Down", this);
    btnDown->setToolTip("Move Prefab Text Down");
    btnReplace = new QPushButton("Replace", this);
    btnBefore = new QPushButton("Before", this);
    btnAfter = new QPushButton("After", this);
    btnBlank = new QPushButton("Blank", this);
    btnCancel = new QPushButton("Cancel", this);
    btnAssignDefaults = new QPushButton("Assign Default Device &Type Abbreviations", this);
    for (QPushButton* b : {btnAdd, btnChange, btnDelete, btnUp, btnDown, btnReplace, btnBefore, btnAfter,
                           btnBlank, btnCancel, btnAssignDefaults})
        buttons->addWidget(b);
    // Return in the second line is not filtered, so it reaches the dialog and presses this default
    // button.
    btnAdd->setDefault(true);
    v->addLayout(buttons);

    // The signals are connected last, because the handlers touch controls from all over the dialog
    // and would otherwise run before these exist.
    connect(pcPages, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    connect(lbEntries, &QListWidget::currentRowChanged, this, [this](int row) { ChooseEntry(row); });
    connect(grdDeviceTypes, &QTableWidget::currentCellChanged, this, [this](int row) { ChooseEntry(row); });
    // textEdited comes only from the user's typing, not from setText. Stored entries are therefore
    // shown as they are, and the setText below doesn't start this handler again; it does send
    // textChanged, which renews the estimate.
    connect(edLine1, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int page = pcPages->currentIndex();
        if (page != LabelPage && page != DeviceTypesPage) return;
        std::string s = S(text);
        bool changed = false;
        for (char& c : s)
            if (const char k = LabelKey(c); k != c) {
                c = k;
                changed = true;
            }
        if (!changed) return;
        // setText moves the cursor to the end. The replacements keep the length, so the old
        // position is still the right one.
        const int cursor = edLine1->cursorPosition();
        edLine1->setText(Q(s));
        edLine1->setCursorPosition(cursor);
    });
    for (QLineEdit* e : {edLine1, edLine2})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateEstimate(); });
    for (QSpinBox* s : {seStart, seNumberWidth, sePercentWidth, seGreaterWidth})
        connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this] { UpdateEstimate(); });
    connect(seStarWidth, qOverload<int>(&QSpinBox::valueChanged), this, [this](int width) {
        // The start value shows as many digits as the counter will.
        static_cast<TZeroSpinBox*>(seStart)->SetDigits(width);
        UpdateEstimate();
    });
    connect(chkSubstituteNumber, &QCheckBox::toggled, this, [this] { UpdateEstimate(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(btnChange, &QPushButton::clicked, this, [this] { ChangeClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(btnUp, &QPushButton::clicked, this, [this] { MoveClick(true); });
    connect(btnDown, &QPushButton::clicked, this, [this] { MoveClick(false); });
    connect(btnReplace, &QPushButton::clicked, this, [this] { ActionClick(PrefabAction::Replace); });
    connect(btnBefore, &QPushButton::clicked, this, [this] { ActionClick(PrefabAction::Before); });
    connect(btnAfter, &QPushButton::clicked, this, [this] { ActionClick(PrefabAction::After); });
    connect(btnBlank, &QPushButton::clicked, this, [this] { BlankClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAssignDefaults, &QPushButton::clicked, this, [this] { AssignDefaultAbbreviations(); });
}

// Reads pageIndex_ and not the current tab. On the device type page it therefore still gives the
// target of the text page shown before.
PrefabTarget TfmPreFabLabelEdit::Target() const {
    switch (pageIndex_) {
        case LabelPage:
            return PrefabTarget::Label;
        case MessagePage:
            return PrefabTarget::Message;
        default:
            return PrefabTarget::Abbreviation;
    }
}

// Goes by the tab itself, unlike Target(). The legend page works on the abbreviations; the device
// type page has no list and gives null, which the callers must check.
TPrefabList* TfmPreFabLabelEdit::CurrentList() {
    switch (pcPages->currentIndex()) {
        case LabelPage:
            return labels_.get();
        case MessagePage:
            return messages_.get();
        case AbbreviationPage:
        case LegendPage:
            return abbreviations_.get();
        default:
            return nullptr;
    }
}

// The name put into the question of ConfirmBlank; like Target() it follows pageIndex_.
std::string TfmPreFabLabelEdit::FieldName() const {
    switch (Target()) {
        case PrefabTarget::Label:
            return "Label Text";
        case PrefabTarget::Message:
            return "Message";
        default:
            return "Abbreviation";
    }
}

// Runs on every tab change and once from the constructor. It sets the page and the limits first,
// then refills the list or grid, which loads the first entry into the edit lines, and last brings
// buttons and estimate up to date.
void TfmPreFabLabelEdit::PageChanged() {
    const int page = pcPages->currentIndex();
    // The device type page is no target for the objects' texts, so the last text page is kept; the
    // legend counts as abbreviations.
    if (page != DeviceTypesPage) pageIndex_ = page == LegendPage ? AbbreviationPage : page;
    core::CurrentHelpContext = page == LabelPage ? 77 : page == MessagePage ? 190 : 191;
    const bool types = page == DeviceTypesPage;
    // The second line and its caption belong to the messages alone.
    edLine2->setVisible(page == MessagePage);
    lblLine2->setVisible(page == MessagePage);
    // The device type page lets the user type 40 more than can be stored. ChangeClick then tells
    // the user and shortens the text.
    core::HoldInCodePage(*edLine1, types ? core::kPrefabDeviceLength + 40 : 40);
    // Labels have # substitution always on, so the box offers no choice there.
    chkSubstituteNumber->setEnabled(page != LabelPage);
    lbEntries->setVisible(!types);
    grdDeviceTypes->setVisible(types);
    for (QPushButton* b : {btnUp, btnDown}) b->setVisible(!types);
    // These would act on Target(), which on the device type page still names the previous text
    // page.
    for (QPushButton* b : {btnReplace, btnBefore, btnAfter, btnBlank}) b->setEnabled(!types);
    btnAssignDefaults->setVisible(types);
    gauge->setVisible(!types);
    lblPercent->setVisible(!types);
    lblGauge->setVisible(!types);
    const QString room =
        page == LabelPage
            ? "How much of the 40 characters of a label the text takes, its substitutions included"
            : "How much of the panel display's room the text takes, its substitutions included";
    for (QWidget* w : std::initializer_list<QWidget*>{lblGauge, gauge, lblPercent}) w->setToolTip(room);
    // Must come before the refill: on the device type page ChooseEntry replaces this caption with
    // the name of the chosen type.
    lblLine1->setText("Line 1:");
    if (types)
        FillDeviceTypes();
    else
        FillList();
    UpdateButtons();
    // Needed even after a refill, since an empty list or an identical text sends no textChanged
    // although the page's scale has changed.
    UpdateEstimate();
}

// Rebuilds the list from the current TPrefabList and selects its first entry. Callers that want
// another row must remember it beforehand and select it afterwards.
void TfmPreFabLabelEdit::FillList() {
    // Clearing and adding can move the current row; ChooseEntry ignores those signals while the
    // flag is set.
    filling_ = true;
    lbEntries->clear();
    if (TPrefabList* list = CurrentList())
        for (const PrefabEntry& e : list->Entries())
            lbEntries->addItem(
                Q(pcPages->currentIndex() == MessagePage ? e.line1 + " ** " + e.line2 : e.line1));
    filling_ = false;
    // The flag is off again, so this selection runs ChooseEntry and loads the entry. With an empty
    // list the edit lines keep their text.
    if (lbEntries->count() > 0) lbEntries->setCurrentRow(0);
}

// Shows the substitution text of each device type that deviceTypeKeys_ admits. A database error is
// only logged: the rows read so far stay and the dialog remains usable.
void TfmPreFabLabelEdit::FillDeviceTypes() {
    filling_ = true;
    grdDeviceTypes->setRowCount(0);
    try {
        // Fields are read by position below: 0 rowid, 1 and 2 the two indexes, 3 the substitution,
        // 4 the type's name. Keep the order of the columns when changing the query.
        db::Query q(
            "TAV_GLOBAL",
            "SELECT p.rowid, p.\"Tav_Index\", p.\"CCU_Index\", p.\"Prefab_Device\", "
            "(SELECT d.\"Device Type\" FROM \"DEV_TYPE.DB\" d WHERE d.\"Tav Index\" = p.\"Tav_Index\" AND "
            "d.\"CCU Index\" = p.\"CCU_Index\") FROM \"PREFABDEVICETYPES.DB\" p ORDER BY p.rowid");
        q.OpenForEach([&] {
            char key[16];
            // Builds the key in the form used by deviceTypeKeys_, three digits for each index: 5
            // and 12 give "005012".
            std::snprintf(key, sizeof key, "%03d%03d", static_cast<int>(q.Fields(1).AsInteger()),
                          static_cast<int>(q.Fields(2).AsInteger()));
            if (!deviceTypeKeys_.empty() &&
                std::find(deviceTypeKeys_.begin(), deviceTypeKeys_.end(), key) == deviceTypeKeys_.end())
                return;
            const int row = grdDeviceTypes->rowCount();
            grdDeviceTypes->insertRow(row);
            auto* name = new QTableWidgetItem(Q(q.Fields(4).AsString()));
            // The rowid travels with the name cell, because ChangeClick needs it to update the
            // right record; a filtered grid's row number would not do.
            name->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(q.Fields(0).AsInteger()));
            grdDeviceTypes->setItem(row, 0, name);
            grdDeviceTypes->setItem(row, 1, new QTableWidgetItem(Q(q.Fields(3).AsString())));
        });
    } catch (const std::exception& e) {
        log::Warning(std::string("Device types' substitution texts not shown: ") + e.what());
    }
    // Stands after the catch so that a failed query can't leave the flag set, which would silence
    // ChooseEntry and UpdateEstimate.
    filling_ = false;
    if (grdDeviceTypes->rowCount() > 0) grdDeviceTypes->setCurrentCell(0, 1);
}

// Loads the chosen entry into the edit lines; their textChanged then renews the estimate. A row of
// -1 means that nothing is selected and is ignored.
void TfmPreFabLabelEdit::ChooseEntry(int row) {
    if (filling_ || row < 0) return;
    if (pcPages->currentIndex() == DeviceTypesPage) {
        lblLine1->setText(grdDeviceTypes->item(row, 0)->text() + " Substitution Value:");
        edLine1->setText(grdDeviceTypes->item(row, 1)->text());
        return;
    }
    TPrefabList* list = CurrentList();
    // The widget and the list are kept in step by FillList; the check guards the index should they
    // differ.
    if (!list || static_cast<std::size_t>(row) >= list->Entries().size()) return;
    const PrefabEntry& e = list->Entries()[static_cast<std::size_t>(row)];
    edLine1->setText(Q(e.line1));
    edLine2->setText(Q(e.line2));
    UpdateButtons();
}

// Device types can only be changed, not added or deleted here. The other buttons need at least one
// entry to act on.
void TfmPreFabLabelEdit::UpdateButtons() {
    const bool types = pcPages->currentIndex() == DeviceTypesPage;
    const bool any = types ? grdDeviceTypes->rowCount() > 0 : lbEntries->count() > 0;
    btnChange->setEnabled(any);
    btnAdd->setEnabled(!types);
    btnDelete->setEnabled(!types && any);
    btnUp->setEnabled(any);
    btnDown->setEnabled(any);
}

// Collects the controls' state for saving, for the estimate and for the result. Decrement isn't
// stored separately, as it is the opposite of increment.
PrefabSettings TfmPreFabLabelEdit::Settings() const {
    PrefabSettings s;
    s.pageIndex = pageIndex_;
    s.start = seStart->value();
    s.starWidth = seStarWidth->value();
    s.numberWidth = seNumberWidth->value();
    s.percentWidth = sePercentWidth->value();
    s.greaterWidth = seGreaterWidth->value();
    s.increment = rbIncrement->isChecked();
    s.substituteNumber = chkSubstituteNumber->isChecked();
    return s;
}

// Only messages have two lines, joined by CR LF: "FIRE" and "ZONE 3" give "FIRE\r\nZONE 3".
std::string TfmPreFabLabelEdit::Pattern() const {
    if (Target() == PrefabTarget::Message) return S(edLine1->text()) + "\r\n" + S(edLine2->text());
    return S(edLine1->text());
}

// Labels are measured by length against 40, the other texts by the marketplace's display fit. The
// device type page has no bar, and nothing is computed while controls are being filled.
void TfmPreFabLabelEdit::UpdateEstimate() {
    if (filling_) return;
    const int page = pcPages->currentIndex();
    if (page == DeviceTypesPage) return;
    const bool substitute = page == LabelPage || chkSubstituteNumber->isChecked();
    const std::string line = S(edLine1->text());
    // The room the substitutions take beyond the characters typed, with the widths now set in the
    // spin boxes.
    const int extra = PrefabExtraLength(line, Settings(), substitute);
    if (page == LabelPage) {
        const int estimate = static_cast<int>(line.size()) + extra;
        gauge->setRange(0, kLabelGaugeMax);
        // QProgressBar ignores a value above its maximum, so the bar is capped, while the
        // percentage isn't: 30 characters and 4 extra give 34 and 85%; 50 in all give a full bar
        // and 125%.
        gauge->setValue(std::min(estimate, kLabelGaugeMax));
        lblPercent->setText(QString("%1%").arg(estimate * 100 / kLabelGaugeMax));
        return;
    }
    if (!market_) return;
    core::TFitDisplay d;
    // Spaces stand for the extra characters of the substitutions, whose real text depends on the
    // object. A negative extra adds none.
    market_->ShowLocationFit(line + std::string(static_cast<std::size_t>(std::max(extra, 0)), ' '), d, loid_,
                             65, 127, false);
    gauge->setRange(d.Min, d.Max);
    gauge->setValue(d.Position);
    gauge->setStyleSheet(d.Color == core::TFitColor::Red ? "QProgressBar::chunk { background: red; }"
                                                         : "QProgressBar::chunk { background: lime; }");
    lblPercent->setText(Q(d.Label.empty() ? "0%" : d.Label));
}

// Puts the new entry at the selected row, or at the end when none is selected. With row 2
// selected, the new entry becomes row 2.
void TfmPreFabLabelEdit::AddClick() {
    TPrefabList* list = CurrentList();
    if (!list || (edLine1->text().isEmpty() && edLine2->text().isEmpty())) return;
    const int row = lbEntries->currentRow();
    list->Insert(row < 0 ? list->Entries().size() : static_cast<std::size_t>(row),
                 {S(edLine1->text()), S(edLine2->text())});
    // Must follow the insertion: refilling loads the first entry into the edit lines and so
    // overwrites what the user typed.
    FillList();
    lbEntries->setCurrentRow(row < 0 ? lbEntries->count() - 1 : row);
    UpdateButtons();
}

// On the device type page this writes straight to the database; on the text pages it replaces the
// selected entry of the list.
void TfmPreFabLabelEdit::ChangeClick() {
    if (pcPages->currentIndex() == DeviceTypesPage) {
        const int row = grdDeviceTypes->currentRow();
        if (row < 0) return;
        std::string text = S(edLine1->text());
        const std::string codePage = core::ProjectCodePageName();
        // The length is counted in the project's code page, not in the UTF-8 bytes of the string.
        if (helper::CodePageLength(text, codePage) > static_cast<std::size_t>(core::kPrefabDeviceLength)) {
            ui::Prompt().MessageDlg("Your Device Type Label exceeds (" +
                                        std::to_string(core::kPrefabDeviceLength) +
                                        ") Characters.\rYour text will be truncated.",
                                    ui::MsgKind::Information, ui::MsgButton::OK);
            text = helper::FitText(text, core::kPrefabDeviceLength, codePage);
        }
        db::Query q("TAV_GLOBAL",
                    "UPDATE \"PREFABDEVICETYPES.DB\" SET \"Prefab_Device\" = ?1 WHERE rowid = ?2");
        q.SetParam(1, text);
        q.SetParam(2,
                   static_cast<std::int64_t>(grdDeviceTypes->item(row, 0)->data(Qt::UserRole).toLongLong()));
        q.ExecSQL();
        // Shows the text as stored, possibly shortened, without a refill, so the selection stays
        // where it is.
        grdDeviceTypes->item(row, 1)->setText(Q(text));
        return;
    }
    TPrefabList* list = CurrentList();
    const int row = lbEntries->currentRow();
    if (!list || row < 0) return;
    list->Change(static_cast<std::size_t>(row), {S(edLine1->text()), S(edLine2->text())});
    FillList();
    lbEntries->setCurrentRow(row);
}

// Asks first, with the entry's text in a question worded for the page, and deletes only on OK.
void TfmPreFabLabelEdit::DeleteClick() {
    TPrefabList* list = CurrentList();
    const int row = lbEntries->currentRow();
    if (!list || row < 0) return;
    // A reference into the list, so the question has to be built before Delete changes the
    // entries.
    const PrefabEntry& e = list->Entries()[static_cast<std::size_t>(row)];
    std::string question;
    switch (pcPages->currentIndex()) {
        case LabelPage:
            question = "Do you want to delete the Pre Fabricated Label\r'" + e.line1 + "'?";
            break;
        case MessagePage:
            question =
                "Do you want to delete the Pre Fabricated Message\r'" + e.line1 + "**" + e.line2 + "'?";
            break;
        default:
            question = "Do you want to delete the Pre Fabricated Abbreviation\r'" + e.line1 + "'?";
            break;
    }
    if (ui::Prompt().MessageDlg(question, ui::MsgKind::Warning, ui::MsgButton::OK | ui::MsgButton::Cancel) !=
        ui::ModalResult::OK)
        return;
    list->Delete(static_cast<std::size_t>(row));
    FillList();
    // Keeps the selection at the same place, or moves it to the new last row: deleting row 4 of
    // five entries selects row 3.
    if (lbEntries->count() > 0) lbEntries->setCurrentRow(std::min(row, lbEntries->count() - 1));
    // Deleting the last entry leaves nothing to select, so ChooseEntry doesn't run and the buttons
    // must be switched off here.
    UpdateButtons();
}

void TfmPreFabLabelEdit::MoveClick(bool up) {
    TPrefabList* list = CurrentList();
    const int row = lbEntries->currentRow();
    if (!list || row < 0) return;
    // When the list reports that nothing was moved, list and selection stay as they are.
    if (!list->Move(static_cast<std::size_t>(row), up)) return;
    FillList();
    // The selection follows the moved entry, so repeated clicks carry it further.
    lbEntries->setCurrentRow(up ? row - 1 : row + 1);
}

bool TfmPreFabLabelEdit::ConfirmBlank() {
    return ui::Prompt().MessageDlg("Do you want to blank the " + FieldName() + " field?", ui::MsgKind::Error,
                                   ui::MsgButton::Yes | ui::MsgButton::No) == ui::ModalResult::Yes;
}

// Closes the dialog with a result for the caller, which applies the text; nothing is changed in
// the objects here. Replacing with an empty first line needs the user's consent, and putting an
// empty text before or after is refused.
void TfmPreFabLabelEdit::ActionClick(PrefabAction action) {
    const bool empty = edLine1->text().isEmpty();
    bool close = true;
    if (action == PrefabAction::Replace) {
        if (empty) close = ConfirmBlank();
    } else if (empty) {
        ui::Prompt().MessageDlg(
            "No Pre Fabricated Text is specified!\rYou must select text to Append with it.",
            ui::MsgKind::Error, ui::MsgButton::OK);
        close = false;
    }
    // The settings are saved even when the dialog stays open, and a failure is only logged so that
    // it can't stop the action.
    const PrefabSettings settings = Settings();
    try {
        SavePrefabSettings(settings);
    } catch (const std::exception& e) {
        log::Warning(std::string("Prefab settings not saved: ") + e.what());
    }
    if (!close) return;
    result_.action = action;
    result_.target = Target();
    result_.pattern = Pattern();
    result_.settings = settings;
    // Labels always substitute #. This is set in the result only, after saving, so the user's
    // choice for the other pages isn't lost.
    result_.settings.substituteNumber = Target() == PrefabTarget::Label || settings.substituteNumber;
    result_.blank = false;
    // The action's number becomes the dialog's result code; the details are in result_.
    done(static_cast<int>(action));
}

// Empties the target field whatever the edit lines hold. The result is a Replace with an empty
// pattern, no # substitution and the blank flag set; the settings are saved even if the user says
// no.
void TfmPreFabLabelEdit::BlankClick() {
    const bool yes = ConfirmBlank();
    try {
        SavePrefabSettings(Settings());
    } catch (const std::exception& e) {
        log::Warning(std::string("Prefab settings not saved: ") + e.what());
    }
    if (!yes) return;
    result_.action = PrefabAction::Replace;
    result_.target = Target();
    result_.pattern.clear();
    result_.settings = Settings();
    // Changes the result alone; the start value saved above is the one from the spin box.
    result_.settings.start = 0;
    result_.settings.substituteNumber = false;
    result_.blank = true;
    done(static_cast<int>(PrefabAction::Replace));
}

// Takes the first 8 characters of the abbreviation from the first DEV_TYPE record with the same
// Tav index, whatever its CCU index: 5/1 and 5/2 get the same text. The update has no condition,
// so it replaces texts entered by hand and covers types the grid doesn't show.
void TfmPreFabLabelEdit::AssignDefaultAbbreviations() {
    db::Query("TAV_GLOBAL",
              "UPDATE \"PREFABDEVICETYPES.DB\" AS p SET \"Prefab_Device\" = substr((SELECT d.\"Abbr\" FROM "
              "\"DEV_TYPE.DB\" d WHERE d.\"Tav Index\" = p.\"Tav_Index\" ORDER BY d.rowid LIMIT 1), 1, 8)")
        .ExecSQL();
    FillDeviceTypes();
}

// Return in the first line goes on to the second where there is one; otherwise it adds the entry,
// or on the device type page, where Add is disabled, changes it.
bool TfmPreFabLabelEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edLine1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (edLine2->isVisible())
                edLine2->setFocus();
            else if (btnAdd->isEnabled())
                AddClick();
            else if (btnChange->isEnabled())
                ChangeClick();
            // The key is consumed here; passed on, it would also press the dialog's default button
            // and add the entry again.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qor::objects
