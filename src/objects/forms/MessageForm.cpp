// The object message editor.
#include "objects/forms/MessageForm.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cstdio>
#include <stdexcept>

#include "core/CommonRoutines.h"
#include "core/HelperLibraryBinding.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/TypedText.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/TypedTextGuard.h"
#include "core/market/LcdModels.h"
#include "objects/ObjectTables.h"
#include "objects/forms/ObjectCfgForm.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/TextFit.h"

namespace qor::objects {

namespace ofield = core::objectfield;

namespace okind = core::objectkind;

namespace {

// Texts are held as the characters typed (UTF-8), as every window stores them; the displays measure the
// code page's bytes of them.
using detail::Q;
using detail::S;

// What a display measures: the text's bytes in the project's code page. A character the code page cannot
// hold (an old row's) is left out of the measure; typing one is refused by the field itself.
std::string PanelBytes(const QString& text) {
    const std::string codePage = core::ProjectCodePageName();
    return helper::EncodeToCodePage(core::HoldInCodePage(S(text), codePage).kept, codePage);
}

// A display line measured in the code page's bytes, shown as characters again.
QString FromPanelBytes(const std::string& bytes) {
    return Q(helper::DecodeKeepingBytes(bytes, core::ProjectCodePageName()));
}

// The limits on the extended message are compared with this count, not with the UTF-16 units of
// the QString or its UTF-8 bytes, so a character counts as it does in the project's code page.
std::size_t PanelLength(const QString& text) {
    const std::string codePage = core::ProjectCodePageName();
    return core::HoldInCodePage(S(text), codePage).length;
}

// The extended message's edit, which says whether a change comes from the user (typing, pasting,
// dropping) or from the form.
class ExtendedMemo final : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    // A counter, not a flag, because one user action can nest: Ctrl+V enters keyPressEvent (1),
    // which pastes through insertFromMimeData (2), then both return (1, 0). A flag would already
    // be down when the inner call returned.
    bool UserEdit() const { return userEdit_ > 0; }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class emits textChanged before it returns, so the count must be raised around
        // the call for ExtendedChanged to see the user's edit.
        ++userEdit_;
        QPlainTextEdit::keyPressEvent(event);
        --userEdit_;
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        ++userEdit_;
        QPlainTextEdit::inputMethodEvent(event);
        --userEdit_;
    }
    // Needed beside the key handler: a drop or a paste from the context menu arrives here without
    // any key press.
    void insertFromMimeData(const QMimeData* source) override {
        ++userEdit_;
        QPlainTextEdit::insertFromMimeData(source);
        --userEdit_;
    }

  private:
    int userEdit_ = 0;
};

void ShowDisplay(QProgressBar* gauge, QLabel* label, const core::TFitDisplay& d) {
    // The range goes first, since QProgressBar ignores a value outside its current range. The
    // colour is also kept as a plain property, readable without parsing the style sheet.
    gauge->setRange(d.Min, d.Max);
    gauge->setValue(d.Position);
    gauge->setProperty("fitColor", d.Color == core::TFitColor::Red ? "red" : "lime");
    gauge->setStyleSheet(d.Color == core::TFitColor::Red ? "QProgressBar::chunk { background: red; }"
                                                         : "QProgressBar::chunk { background: lime; }");
    label->setText(Q(d.Label));
}

// The key's DOV address as the table holds it: NULL for an object that has none yet.
db::Value DovAddressValue(const ObjectKey& key) {
    return key.dovAddress ? db::Value(*key.dovAddress) : db::Value(nullptr);
}

// At least four digits, padded with zeros: 37 gives "(0037)" and 12345 gives "(12345)". The
// longest int takes 11 characters with its sign, so 16 bytes hold it with the brackets and the end
// mark.
std::string SizeText(int length) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%4.4d)", length);
    return buf;
}

}  // namespace

// The order matters: the fit and the controls come first because the later steps write into them,
// then the object row, whose kind sets the limit of the extended message, and then the texts. A
// missing object row throws out of the constructor, so no half-filled editor is ever shown.
TfmMessage::TfmMessage(const ObjectKey& key, std::string column, TfmObjectCfg* owner,
                       std::vector<std::string>* heldLines, core::TMarketplace& market, std::int32_t loid,
                       bool market6or7, QWidget* parent, std::string_view database, db::Session& session)
    : QDialog(parent),
      key_(key),
      column_(std::move(column)),
      owner_(owner),
      heldLines_(heldLines),
      market_(market),
      database_(database),
      session_(session) {
    setObjectName("TfmMessage");
    fit_ = std::make_unique<TMessageFit>(market, loid, market6or7);
    BuildControls();
    {
        db::Table objects(database_, "OBJECT.DB", session_);
        objects.Open();
        if (!objects.FindKey({key.cabinet, key.slot, key.address, key.functionFlag, DovAddressValue(key)}))
            throw std::runtime_error("The object " + std::to_string(key.cabinet) + "-" +
                                     std::to_string(key.slot) + "-" + std::to_string(key.address) +
                                     " is no longer in the object table.");
        // Read before any text is set: ExtendedChanged runs on each change of the memo and takes
        // its limit from this kind.
        tavIndex_ = static_cast<int>(objects.FieldByName(ofield::kTavIndex).AsInteger());
        // The extended message goes into the object's message, held to what the panel shows of it.
        core::MarkField(*memoExtended, "OBJECT.DB", ofield::kMessage,
                        static_cast<std::size_t>(ExtendedMessageLimit(tavIndex_)), false);
        ccuIndex_ = static_cast<int>(objects.FieldByName(ofield::kCcuIndex).AsInteger());
        label_ = objects.FieldByName(ofield::kLabelText).AsString();
        labelEdit_ = objects.FieldByName(ofield::kLabelEdit).AsBoolean();
        textEdited_ = static_cast<int>(objects.FieldByName(ofield::kTextEdited).AsInteger());
    }
    std::string deviceType;
    {
        db::Query q(
            "TAV_GLOBAL",
            "SELECT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 AND \"CCU Index\" = ?2",
            session_);
        db::BindValues(q, {tavIndex_, ccuIndex_});
        try {
            q.Open();
            // A device type without a row leaves the string empty, just as a failed query does,
            // and the window still opens.
            if (!q.IsEmpty()) deviceType = q.Fields(0).AsString();
        } catch (const std::exception&) {
            // The headline then shows the label alone.
        }
    }
    std::string languageName = "Primary";
    // Without an open project the controls keep the default font and direction, and the title says
    // "Primary".
    if (core::ProjectDataExists()) {
        const core::TProjectData& data = core::ProjectData();
        languageName = data.PrimaryLanguage.Name;
        const QFont font(Q(data.PrimaryLanguage.Font.Name), data.PrimaryLanguage.Font.Size);
        for (QWidget* w : {static_cast<QWidget*>(edLocationText), static_cast<QWidget*>(edAbbreviation),
                           static_cast<QWidget*>(memoExtended)})
            w->setFont(font);
        for (auto* e : edLine1) e->setFont(font);
        for (auto* e : edLine2)
            if (e) e->setFont(font);
        if (data.PrimaryLanguage.BiDi) {
            for (QWidget* w : {static_cast<QWidget*>(edAbbreviation), static_cast<QWidget*>(memoExtended)})
                w->setLayoutDirection(Qt::RightToLeft);
            for (auto* e : edLine1) e->setLayoutDirection(Qt::RightToLeft);
            for (auto* e : edLine2)
                if (e) e->setLayoutDirection(Qt::RightToLeft);
        }
    }
    setWindowTitle(Q(languageName + " Object Message (Editable)"));
    lblHeadline->setText(Q(deviceType + "  " + label_));

    // Pages of the models present, in their order.
    for (LcdPage p : {LcdPage::TwoLine, LcdPage::XLSingleLine, LcdPage::XLTwoLine}) {
        const PageFit& page = fit_->Page(p);
        // Models not present get no tab, so a tab's index can differ from its LcdPage value. Code
        // going from a tab to a page must compare the widgets, as ActivePage does.
        if (page.present) pcDisplays->addTab(tsPages[static_cast<std::size_t>(p)], Q(page.caption));
    }
    pcDisplays->setVisible(pcDisplays->count() > 0);
    edAbbreviation->setEnabled(true);
    // Gauges are set to zero by hand because LoadTexts can return early, before anything is
    // measured.
    for (std::size_t i = 0; i < 3; ++i)
        ShowDisplay(gauges[i], lblPercents[i], core::TFitDisplay{0, 100, 0, {}, "0%"});
    ShowDisplay(gaugeAbbreviation, lblAbbreviationPercent, core::TFitDisplay{0, 100, 0, {}, "0%"});

    // Must come before the folding test below, which looks at the loaded extended text. An object
    // of another kind that already has such text keeps the memo open.
    LoadTexts();
    if (tavIndex_ != okind::kMessage && tavIndex_ != kTextTav && memoExtended->toPlainText().isEmpty())
        FoldExtended();
    // For this kind the button works the other way round: it takes in lines held from another
    // object's message. With nothing held there is nothing to take, so it is hidden.
    if (tavIndex_ == kTextTav) {
        const auto* held = HeldLines();
        if (held && !held->empty())
            btnInstructionText->setText("Use Text from Message");
        else
            btnInstructionText->hide();
    }
    try {
        // Looked up after LoadTexts on purpose. Loading sets the location, which runs
        // LocationChanged, and that shows the defaults button as soon as hasDefaults_ is true. A
        // failed lookup counts as having no defaults.
        hasDefaults_ = HasDefaultPseudoTextFor();
    } catch (const std::exception&) {
        hasDefaults_ = false;
    }
    // On opening, the button appears just for an object whose texts were already marked as edited;
    // later, a change of the location brings it up.
    btnDefaults->setVisible(hasDefaults_ && textEdited_ > 0);
    // Connected after the tabs are added, since adding the first tab already emits currentChanged.
    // The first run is therefore made by hand on the next line.
    connect(pcDisplays, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    PageChanged();
}

TfmMessage::~TfmMessage() = default;

bool TfmMessage::HasDefaultPseudoTextFor() const {
    return core::HasDefaultPseudoText(key_.cabinet, key_.address, tavIndex_, labelEdit_);
}

// Creates the controls from top to bottom and makes most connections at the end, so that setting
// them up does not run handlers that read controls not yet built. The event filters installed here
// bring caption clicks, focus changes and Enter to eventFilter.
void TfmMessage::BuildControls() {
    auto* v = new QVBoxLayout(this);
    lblHeadline = new QLabel(this);
    v->addWidget(lblHeadline);

    auto* location = new QHBoxLayout;
    lblLocation = new QLabel("Location Text", this);
    lblLocation->installEventFilter(this);
    edLocationText = new QLineEdit(this);
    edLocationText->installEventFilter(this);
    // The location's room is the displays' width, which its gauge shows; only the code page limits it.
    core::HoldInCodePage(*edLocationText, 32767);
    btnSpacer = new QPushButton("Spacer", this);
    btnSpacer->setToolTip(
        "Move cursor (and everything to the right of it) to the beginning of the second line.");
    // Clicking must not take the focus from the location field: its FocusOut disables this button,
    // and the click would be lost.
    btnSpacer->setFocusPolicy(Qt::NoFocus);
    btnSpacer->setEnabled(false);
    location->addWidget(lblLocation);
    location->addWidget(edLocationText, 1);
    location->addWidget(btnSpacer);
    v->addLayout(location);

    pcDisplays = new QTabWidget(this);
    for (std::size_t i = 0; i < 3; ++i) {
        auto* page = new QWidget;
        tsPages[i] = page;
        auto* g = new QGridLayout(page);
        gauges[i] = new QProgressBar(page);
        gauges[i]->setTextVisible(false);
        lblPercents[i] = new QLabel("0%", page);
        edLine1[i] = new QLineEdit(page);
        edLine1[i]->setReadOnly(true);
        const bool single = i == static_cast<std::size_t>(LcdPage::XLSingleLine);
        // QLineEdit cuts longer text to this length: one line of 80 characters on the single-line
        // page, two lines of 40 on the others.
        edLine1[i]->setMaxLength(single ? 80 : 40);
        g->addWidget(edLine1[i], 0, 0);
        // Null marks a page without a second line, so loops over edLine2 have to test each entry.
        edLine2[i] = nullptr;
        if (!single) {
            edLine2[i] = new QLineEdit(page);
            edLine2[i]->setReadOnly(true);
            edLine2[i]->setMaxLength(40);
            g->addWidget(edLine2[i], 1, 0);
        }
        g->addWidget(gauges[i], 2, 0);
        g->addWidget(lblPercents[i], 2, 1);
    }
    v->addWidget(pcDisplays);

    auto* abbreviation = new QHBoxLayout;
    lblAbbreviation = new QLabel("Abbreviation", this);
    lblAbbreviation->installEventFilter(this);
    edAbbreviation = new QLineEdit(this);
    core::HoldInCodePage(*edAbbreviation, kAbbreviationLength);
    edAbbreviation->installEventFilter(this);
    gaugeAbbreviation = new QProgressBar(this);
    gaugeAbbreviation->setTextVisible(false);
    lblAbbreviationPercent = new QLabel("0%", this);
    abbreviation->addWidget(lblAbbreviation);
    abbreviation->addWidget(edAbbreviation, 1);
    abbreviation->addWidget(gaugeAbbreviation);
    abbreviation->addWidget(lblAbbreviationPercent);
    v->addLayout(abbreviation);

    auto* coder = new QHBoxLayout;
    cbCoder = new QCheckBox("Coder", this);
    coder->addWidget(cbCoder);
    for (std::size_t i = 0; i < 4; ++i) {
        auto* spin = new QSpinBox(this);
        // Coder digits are shown as the panel writes them: 0 to 9, A to Z; "!" below the range.
        spin->setDisplayIntegerBase(36);
        spin->setRange(-1, 35);
        spin->setSpecialValueText("!");
        spin->setEnabled(false);
        spin->installEventFilter(this);
        seCoder[i] = spin;
        coder->addWidget(spin);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
                [this, i] { CoderValueChanged(static_cast<int>(i)); });
    }
    btnClearCoder = new QPushButton("Clear Coder Command", this);
    btnClearCoder->setEnabled(false);
    coder->addWidget(btnClearCoder);
    v->addLayout(coder);

    pnlExtended = new QWidget(this);
    auto* ext = new QVBoxLayout(pnlExtended);
    ext->setContentsMargins(0, 0, 0, 0);
    // Has to stay an ExtendedMemo although the member is a plain QPlainTextEdit pointer, because
    // ExtendedChanged casts it back without a check.
    memoExtended = new ExtendedMemo(pnlExtended);
    core::HoldInCodePage(*memoExtended);
    lblSize = new QLabel("(0000)", pnlExtended);
    ext->addWidget(memoExtended);
    ext->addWidget(lblSize);
    v->addWidget(pnlExtended, 1);

    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton("&Save", this);
    btnCancel = new QPushButton("&Cancel", this);
    btnInstructionText = new QPushButton("Instruction Text", this);
    btnInstructionText->setToolTip("Create Instruction Text Group");
    btnDefaults = new QPushButton("Default Message and Label", this);
    btnDefaults->hide();
    for (QPushButton* b : {btnSave, btnCancel, btnInstructionText, btnDefaults}) buttons->addWidget(b);
    v->addLayout(buttons);
    lblStatus = new QLabel(this);
    v->addWidget(lblStatus);

    connect(edLocationText, &QLineEdit::textChanged, this, [this] { LocationChanged(); });
    connect(edAbbreviation, &QLineEdit::textChanged, this, [this] { AbbreviationChanged(); });
    connect(memoExtended, &QPlainTextEdit::textChanged, this, [this] { ExtendedChanged(); });
    connect(cbCoder, &QCheckBox::toggled, this, [this](bool on) {
        for (auto* s : seCoder) s->setEnabled(on);
        btnClearCoder->setEnabled(on);
        if (!on) {
            // The guard lets all four digits go to 0 as they are. Without it each setValue would
            // pass through CoderValueChanged, which could adjust the other digits halfway.
            settingCoder_ = true;
            for (auto* s : seCoder) s->setValue(0);
            settingCoder_ = false;
        }
    });
    // Goes through the check box so that the toggled handler alone does the zeroing and disabling.
    connect(btnClearCoder, &QPushButton::clicked, this, [this] { cbCoder->setChecked(false); });
    connect(btnSpacer, &QPushButton::clicked, this, [this] { SpacerClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // Lines handed over for an instruction text group are dropped with the edit they came
        // from, so a later editor does not offer them.
        if (handedOver_)
            if (auto* held = HeldLines()) held->clear();
        reject();
    });
    connect(btnInstructionText, &QPushButton::clicked, this, [this] { InstructionTextClick(); });
    connect(btnDefaults, &QPushButton::clicked, this, [this] { DefaultTextsClick(); });
}

std::vector<std::string>* TfmMessage::HeldLines() const { return heldLines_; }

// Fills the fields from the stored row, both on opening and again from CaptionClick. The fields
// are cleared first, so if the row or its message cannot be loaded they stay blank rather than
// keep old text.
void TfmMessage::LoadTexts() {
    for (auto* e : edLine1) e->clear();
    for (auto* e : edLine2)
        if (e) e->clear();
    edAbbreviation->clear();
    memoExtended->clear();
    helper::MsgStringList list;
    {
        db::Table objects(database_, "OBJECT.DB", session_);
        objects.Open();
        if (!objects.FindKey(
                {key_.cabinet, key_.slot, key_.address, key_.functionFlag, DovAddressValue(key_)}))
            return;
        if (!core::LoadQTavMsgStringList(list, objects, ofield::kMessage)) return;
    }
    // A stored list with fewer entries is padded with empty strings, so one of 2 entries becomes 4
    // and the reads below stay in range. A longer list is not cut.
    list.resize(std::max<std::size_t>(list.size(), 4));
    SetCoder(LoadCoder(list[kCoderEntry]));
    const bool market12or13 = core::ProjectDataExists() && core::ProjectData().IsMarket12or13();
    // Kept apart from the field as the starting point: SaveClick passes it with the final location
    // to TextEditedAfterSave.
    loadedLocation_ = core::JoinTwoLineText(list[kLocationEntry], market12or13);
    edLocationText->setText(Q(loadedLocation_));
    edAbbreviation->setText(Q(list[kAbbreviationEntry]));
    // A longer stored message is kept to what the panel holds (ExtendedChanged), between characters.
    memoExtended->setPlainText(Q(list[kExtendedEntry]));
    // Called outright because setText emits nothing when the text stays the same. An empty
    // location on a cleared field would otherwise leave the displays unmeasured.
    ShowFits();
}

void TfmMessage::SetCoder(const CoderCommand& coder) {
    settingCoder_ = true;
    // The box is set before the digits, because unticking it zeroes them. The enabled states are
    // set separately below, since toggled is not emitted when the box already has the wanted
    // state.
    cbCoder->setChecked(coder.on);
    for (std::size_t i = 0; i < 4; ++i) seCoder[i]->setValue(coder.values[i]);
    for (auto* s : seCoder) s->setEnabled(coder.on);
    btnClearCoder->setEnabled(coder.on);
    settingCoder_ = false;
}

CoderCommand TfmMessage::Coder() const {
    CoderCommand c;
    c.on = cbCoder->isChecked();
    for (std::size_t i = 0; i < 4; ++i) c.values[i] = seCoder[i]->value();
    return c;
}

// After a change to one digit, NormalizeCoder gets all four and the index of the changed one, and
// the result is written back. The guard stops these setValue calls from entering this method
// again.
void TfmMessage::CoderValueChanged(int index) {
    if (settingCoder_) return;
    CoderCommand c = Coder();
    NormalizeCoder(c.values, index);
    settingCoder_ = true;
    for (std::size_t i = 0; i < 4; ++i) seCoder[i]->setValue(c.values[i]);
    settingCoder_ = false;
}

// Hands the location to the fit once, then reads back every page, even those without a tab.
// Captions are rewritten too, for pages that have a tab; indexOf gives -1 for the rest.
void TfmMessage::ShowFits() {
    fit_->LocationChanged(PanelBytes(edLocationText->text()));
    for (LcdPage p : {LcdPage::TwoLine, LcdPage::XLSingleLine, LcdPage::XLTwoLine}) {
        const auto i = static_cast<std::size_t>(p);
        const PageFit& page = fit_->Page(p);
        ShowDisplay(gauges[i], lblPercents[i], page.display);
        edLine1[i]->setText(FromPanelBytes(page.line1));
        if (edLine2[i]) edLine2[i]->setText(FromPanelBytes(page.line2));
        if (const int tab = pcDisplays->indexOf(tsPages[i]); tab >= 0)
            pcDisplays->setTabText(tab, Q(page.caption));
    }
    lblStatus->setText(Q(fit_->StatusText()));
}

void TfmMessage::LocationChanged() {
    // Runs for the form's own changes as well as for typing, so code that sets the location and
    // wants this button hidden must hide it afterwards.
    if (hasDefaults_) btnDefaults->show();
    ShowFits();
}

void TfmMessage::AbbreviationChanged() {
    ShowDisplay(gaugeAbbreviation, lblAbbreviationPercent,
                fit_->AbbreviationFit(PanelBytes(edAbbreviation->text())));
}

// Keeps the memo within the limit of the object's kind. If the limit were 100 and the accepted
// text 98 long, pasting 5 more would give 103: the user gets the 98 back and none of the 5. The
// same 103 set by the form would be fitted to the limit instead.
void TfmMessage::ExtendedChanged() {
    const auto limit = static_cast<std::size_t>(ExtendedMessageLimit(tavIndex_));
    QString text = memoExtended->toPlainText();
    std::size_t length = PanelLength(text);
    if (length > limit) {
        // Setting the text below would emit textChanged and enter this handler again.
        const QSignalBlocker block(memoExtended);
        if (static_cast<ExtendedMemo*>(memoExtended)->UserEdit()) {
            // A change of the user's that makes the message too long is refused whole, with the limit named.
            text = acceptedExtended_;
            memoExtended->setPlainText(text);
            // setPlainText puts the cursor at the start, so typing would go on in front of the
            // message without this.
            memoExtended->moveCursor(QTextCursor::End);
            // Told beside the memo, which keeps the keyboard.
            ui::Prompt().Notice(core::TooLongTextMessage(limit), ui::MsgKind::Warning);
        } else {
            // A text the form was given is kept to what the panel holds.
            text = Q(helper::FitText(S(text), limit, core::ProjectCodePageName()));
            memoExtended->setPlainText(text);
            memoExtended->moveCursor(QTextCursor::End);
        }
        length = PanelLength(text);
    }
    // Updated after each change, including those made by the form, because the next refused edit
    // restores exactly this text.
    acceptedExtended_ = text;
    lblSize->setText(Q(SizeText(static_cast<int>(length))));
}

// The memo is only hidden: SaveClick still reads it. folded_ tells eventFilter not to send the
// focus to a hidden field.
void TfmMessage::FoldExtended() {
    folded_ = true;
    pnlExtended->hide();
    btnInstructionText->hide();
    adjustSize();
}

// Finds the page by its widget, not by the tab index. With no tabs there is no current widget, and
// the two-line page is the answer.
LcdPage TfmMessage::ActivePage() const {
    QWidget* current = pcDisplays->currentWidget();
    for (std::size_t i = 0; i < 3; ++i)
        if (tsPages[i] == current) return static_cast<LcdPage>(i);
    return LcdPage::TwoLine;
}

void TfmMessage::PageChanged() {
    widths_ = fit_->DisplayWidths(ActivePage());
    // Padding makes sense only with the cursor in the location, known line widths and a display
    // with a second line. Focus changes and showing the window therefore run this method too.
    btnSpacer->setEnabled(locationFocused_ && widths_ && ActivePage() != LcdPage::XLSingleLine);
}

void TfmMessage::SpacerClick() {
    if (!widths_ || ActivePage() == LcdPage::XLSingleLine) return;
    const QString text = edLocationText->text();
    const int p = edLocationText->cursorPosition();
    // Measures the text left of the cursor in the widths of the active page's display, not in
    // characters, since the blanks have to fill what remains of the first line.
    const int before = fit_->TextWidth(PanelBytes(text.left(p)), fit_->CurrentDisplay(ActivePage()));
    // A negative width means there is no measure to work from, so no blanks are added.
    const int n = before < 0 ? 0 : SpacerBlanks(before, *widths_);
    if (n > 0) {
        QString padded = text;
        padded.insert(p, QString(n, ' '));
        edLocationText->setText(padded);
        // setText moves the cursor to the end, so it is put back behind the blanks: at position 5
        // with 15 blanks inserted it goes to 20, still in front of the same character.
        edLocationText->setCursorPosition(p + n);
    }
    edLocationText->setFocus();
}

void TfmMessage::CaptionClick(THiddenSequence::Caption caption) {
    // Each click on a caption is passed to the sequence, and nothing changes until it returns
    // true.
    if (!sequence_.Click(caption)) return;
    fullForm_ = true;
    // Reads the stored texts again, so edits not yet saved are replaced.
    LoadTexts();
    cbCoder->setEnabled(true);
    edAbbreviation->setEnabled(true);
    memoExtended->setEnabled(true);
    btnSave->setEnabled(true);
    setWindowTitle("Object Message (Backdoor Editable)");
    folded_ = false;
    pnlExtended->show();
    lblSize->show();
    btnInstructionText->hide();
    resize(width(), 396);
}

// Works in two directions. An object of the text kind with held lines takes them into its memo;
// otherwise this message's lines are put into the held list, the memo is emptied and folded, and
// the user is told to go on in an instruction text group.
void TfmMessage::InstructionTextClick() {
    auto* held = HeldLines();
    if (tavIndex_ == kTextTav && held && !held->empty()) {
        QString text;
        for (std::size_t i = 0; i < held->size(); ++i) {
            if (i > 0) text += '\n';
            text += Q((*held)[i]);
        }
        // Counts as a change by the form, so text that is too long is cut to the limit instead of
        // refused.
        memoExtended->setPlainText(text);
        // The held lines are not cleared yet. SaveClick does that, so cancelling this editor
        // leaves them available.
        heldTakenIn_ = true;
        btnInstructionText->hide();
        return;
    }
    handedOver_ = true;
    if (held) {
        held->clear();
        // Blank lines are kept by the split, so joining the list with line breaks gives the same
        // text again.
        for (const QString& line : memoExtended->toPlainText().split('\n')) held->push_back(S(line));
    }
    memoExtended->clear();
    FoldExtended();
    ui::Prompt().MessageDlg(
        "Text has been saved. Please edit the Message for an Instruction Text Group and press "
        "the \"Use Text from Message\" button.",
        ui::MsgKind::Information, ui::MsgButton::OK);
    btnInstructionText->hide();
}

void TfmMessage::DefaultTextsClick() {
    defaultsRestored_ = true;
    if (owner_) {
        // The label travels with the two visible texts: it has no field here, but SaveClick writes
        // label_ to the row.
        TextFields fields{label_, S(edLocationText->text()), S(edAbbreviation->text())};
        owner_->RestorePseudoPointTexts(fields);
        label_ = fields.label;
        edLocationText->setText(Q(fields.location));
        edAbbreviation->setText(Q(fields.abbreviation));
        lblHeadline->setText(Q(label_));
    }
    // Has to come last, as setting the location above shows the button again through
    // LocationChanged.
    btnDefaults->hide();
}

void TfmMessage::SaveClick() {
    const std::string location = S(edLocationText->text());
    const helper::MsgStringList list =
        BuildMessageList(S(memoExtended->toPlainText()), location, S(edAbbreviation->text()), Coder());
    {
        // The row found as its key names it (IS: a DOV address not given yet is NULL), then changed by its
        // row id.
        auto stored = db::OpenBound(
            database_,
            "SELECT rowid, " + ofield::kMessage + ", " + ofield::kTextEdited + " FROM \"OBJECT.DB\" WHERE " +
                ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                ofield::kDeviceAddress + " = ?3 AND " + ofield::kFunctionFlag + " = ?4 AND " +
                ofield::kDovAddress + " IS ?5",
            {key_.cabinet, key_.slot, key_.address, key_.functionFlag, DovAddressValue(key_)}, session_);
        if (stored->Eof()) throw std::runtime_error("The object is no longer in the object table.");
        const core::ObjectSelection object{.rowid = stored->Fields(0).AsInteger()};
        // The stored bytes are handed to SaveQTavMsgStringList to write the list into, rather than
        // an empty buffer.
        db::Bytes message = stored->Fields(1).AsBytes();
        helper::SaveQTavMsgStringList(list, message);
        const int edited = static_cast<int>(stored->Fields(2).AsInteger());
        // Ends the read before the same row is changed. The row id, message and edited value must
        // be taken out before this.
        stored.reset();
        core::ChangeObjects(
            database_, object,
            {.label = GuardedObjectLabel(label_),
             .textEdited = TextEditedAfterSave(edited, defaultsRestored_, loadedLocation_, location),
             .message = db::Value(std::move(message))},
            session_);
    }
    // Reached only when the row has been written. If the change throws, the held lines stay, the
    // owner is not told anything and the dialog remains open.
    if (defaultsRestored_ && owner_) owner_->SuppressTextEditedMark();
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    if (heldTakenIn_)
        if (auto* held = HeldLines()) held->clear();
    if (handedOver_ && owner_) owner_->ShowInstructionTextPage();
    accept();
}

// Steers the keyboard between the fields. Returning true swallows a key; caption clicks and focus
// changes are noted and passed on.
bool TfmMessage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == lblLocation) CaptionClick(THiddenSequence::Caption::Location);
        if (watched == lblAbbreviation) CaptionClick(THiddenSequence::Caption::Abbreviation);
    }
    if (watched == edLocationText) {
        if (event->type() == QEvent::FocusIn) {
            locationFocused_ = true;
            PageChanged();
        } else if (event->type() == QEvent::FocusOut) {
            locationFocused_ = false;
            btnSpacer->setEnabled(false);
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        for (std::size_t i = 0; i < 4; ++i) {
            if (watched != seCoder[i]) continue;
            // Minus moves on like Enter; left to the spin box it could be typed as a sign, because
            // the range starts at -1. After the fourth digit the focus goes to the clear button.
            if (enter || key->text() == "-") {
                if (i < 3)
                    seCoder[i + 1]->setFocus();
                else
                    btnClearCoder->setFocus();
                return true;
            }
            if (key->text() == "+" || key->text() == ".") return true;
        }
        if (watched == edLocationText) {
            if (enter) {
                if (seCoder[0]->isEnabled()) seCoder[0]->setFocus();
                // Swallowed so that Enter does not reach the dialog, where it would press the
                // default button.
                return true;
            }
            // Any other key here ends the restored state, so SaveClick no longer treats the texts
            // as defaults put back and does not call SuppressTextEditedMark.
            defaultsRestored_ = false;
        }
        if (watched == edAbbreviation && enter) {
            // A folded memo is hidden and cannot take the focus, so Enter goes to Save, or to
            // Cancel while Save is disabled.
            if (!folded_)
                memoExtended->setFocus();
            else if (btnSave->isEnabled())
                btnSave->setFocus();
            else
                btnCancel->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmMessage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Starts in the field of the column the editor was opened from. Another column, or a disabled
    // field, falls back to the location.
    if (column_ == "Display Abbreviation" && edAbbreviation->isEnabled())
        edAbbreviation->setFocus();
    else if (column_ == "Display Coder" && cbCoder->isEnabled())
        cbCoder->setFocus();
    else
        edLocationText->setFocus();
    PageChanged();
}

void EditObjectMessage(const ObjectKey& key, const std::string& column, TfmObjectCfg* owner,
                       QWidget* parent) {
    if (!core::ProjectDataExists()) throw std::runtime_error("No project is open.");
    core::TProjectData& data = core::ProjectData();
    core::TMarketplace& market = data.Marketplace();
    // Done before the editor is built, because its constructor creates the fit from this market
    // and adds tabs by the models found present.
    if (market.LCDs()) market.LCDs()->MarkUsedLCDs("TAV_WORK");
    // Without an owner there is no held list, so the editor gets null and must test HeldLines()
    // before each use.
    TfmMessage editor(key, column, owner, owner ? &owner->HeldInstructionText() : nullptr, market, data.LOID,
                      data.IsMarket6or7(), parent);
    ui::Prompt().RunModal(editor);
}

}  // namespace qor::objects
