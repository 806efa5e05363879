// The card-reader and keypad pages of the access-control window.
#include "cabinet/forms/VrinConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "core/ObjectKinds.h"
#include "core/ProjectData.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/log/Log.h"

namespace qor::cabinet {

namespace {

using detail::Q;

// Builds the controls of the card-reader and keypad pages and keeps them in step with one device's
// settings. The constructors create and wire the widgets once; Show then picks the device and
// fills the controls from the settings object, so it has to run before edits count. Edits go back
// through that same object, and where one choice can affect others the handler calls Show again to
// redraw from what is stored. Handlers that write settings do nothing while filling_ is set, which
// marks values put in by the code, or while device_ is 0, which means no device.
QComboBox* Combo(QWidget* parent, const QString& name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    return c;
}

// Sets the range before the caller connects anything, so a value moved by the new range reaches no
// handler. Later narrowing of a range can move the value too, which is why the code that does it
// runs under filling_.
QSpinBox* NamedSpin(QWidget* parent, const QString& name, int low, int high) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(low, high);
    return s;
}

// Reads the number stored with the picked item, not its position: in cbLockType "Strike" stands
// second but yields 0. An empty selection, index -1, also reads as 0, so callers can't tell it
// from an item numbered 0.
int Number(const QComboBox* box) { return box->currentIndex() < 0 ? 0 : box->currentData().toInt(); }

// A number that no item carries makes findData return -1, which leaves the box blank instead of
// showing a wrong choice. Number then reads that box as 0.
void Select(QComboBox* box, int number) { box->setCurrentIndex(box->findData(number)); }

// Unlike FillNumbered it doesn't hold back the box's signals, so it relies on the caller having
// set filling_. The items have to be added before Select, which searches them for the code.
void FillCodes(QComboBox* box, const std::vector<CodeItem>& items, int select) {
    box->clear();
    for (const auto& i : items) box->addItem(Q(i.name), i.code);
    Select(box, select);
}

}  // namespace

// Clearing and refilling a box moves its current index several times. The blocker hides those
// steps from listeners, so the lists can also be refilled outside a filling_ section, as
// KeypadPages::Show does.
void FillNumbered(QComboBox* box, const std::vector<NumberedChoice>& choices, int select) {
    const QSignalBlocker block(box);
    box->clear();
    for (const auto& c : choices) box->addItem(Q(c.label), c.number);
    Select(box, select);
}

// --- card-reader controller ---

CardReaderPages::CardReaderPages(AccessControlModule& module, QGridLayout* g, int row, QWidget* cmdLists,
                                 QWidget* inputPage)
    : QObject(g), settings_(module), partitions_(settings_.PartitionChoices()) {
    // The partition choices are read once, from settings_, before this body runs. Members are
    // initialised in the order the class declares them, whatever the initialiser list says, so
    // settings_ has to stay declared ahead of partitions_.
    QWidget* page = g->parentWidget();
    CBCardReaderPartition = Combo(page, "CBCardReaderPartition");
    cbLockType = Combo(page, "cbLockType");
    // The item data are the stored lock types and run against the display order: Maglock is 1 at
    // index 0, Strike is 0 at index 1. Code that used the index instead of the data would swap the
    // two.
    cbLockType->addItem("Maglock", 1);
    cbLockType->addItem("Strike", 0);
    wwDBCBOutput = Combo(page, "wwDBCBOutput");
    // The position in this list becomes the stored output code, 0 to 5. "Non Supervised Output"
    // gets 3, the number UpdateSupervisedOffer tests for, so a new entry may only go at the end
    // unless that test and the stored values change with it.
    int code = 0;
    for (const char* t : {"Fan Control", "Damper Control", "Door Control", "Non Supervised Output",
                          "Access Door Motor Control", "Relay Follows Door Unlock"})
        wwDBCBOutput->addItem(t, code++);
    cbSupervisedOutput = new QCheckBox("Save as a Supervised Output", page);
    cbSupervisedOutput->setObjectName("cbSupervisedOutput");
    cbAntiPassback = Combo(page, "cbAntiPassback");
    // Here too the order is the stored code: None 0, Log Only 1, Timed 2, Strict 3. Reordering the
    // texts would give existing devices another rule.
    code = 0;
    for (const char* t : {"None", "Log Only", "Timed", "Strict"}) cbAntiPassback->addItem(t, code++);
    cbMuster = new QCheckBox(page);
    cbMuster->setObjectName("cbMuster");
    cbMusterStation = new QCheckBox(page);
    cbMusterStation->setObjectName("cbMusterStation");
    cb2ManRule = new QCheckBox(page);
    cb2ManRule->setObjectName("cb2ManRule");
    wwDBSpinEditEgress = NamedSpin(page, "wwDBSpinEditEgress", 0, kMaxEgressSeconds);
    lblEgress = new QLabel("Delayed Egress Time:", page);
    lblSeconds = new QLabel("Seconds", page);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Reader Partition:", CBCardReaderPartition}, {"Lock Type:", cbLockType},
        {"Relay Device Type:", wwDBCBOutput},         {"", cbSupervisedOutput},
        {"Anti Passback:", cbAntiPassback},           {"Presence tracking/ Muster Support:", cbMuster},
        {"Muster Station:", cbMusterStation},         {"2 Person Rule:", cb2ManRule}};
    // Only the second addWidget advances row, so caption and control land on the same line. The
    // rows continue from the caller's starting row, and whatever is added below has to use the row
    // left here.
    for (const auto& [caption, w] : rows) {
        g->addWidget(new QLabel(caption, page), row, 0);
        g->addWidget(w, row++, 1);
    }
    auto* egress = new QHBoxLayout;
    egress->addWidget(wwDBSpinEditEgress);
    egress->addWidget(lblSeconds);
    g->addWidget(lblEgress, row, 0);
    g->addLayout(egress, row++, 1);
    // The empty row below the last control takes the spare height, which keeps the rows above
    // packed at the top.
    g->setRowStretch(row, 1);

    auto* cg = new QGridLayout(cmdLists);
    const auto lists = settings_.CommandListChoices();
    // Fifteen lists in two blocks of up to eight rows: i % 8 is the row and i / 8 picks the block,
    // each block two columns wide. List 9 goes to row 1 with its caption in column 2 and its box
    // in column 3. The same i indexes kCommandListFields and is the list number given to
    // SetCommandList, so the three have to keep one order.
    for (int i = 0; i < 15; ++i) {
        const auto& f = kCommandListFields[static_cast<std::size_t>(i)];
        auto* box = Combo(cmdLists, QString("cbCmdList%1").arg(i));
        FillNumbered(box, lists, 0);
        cg->addWidget(new QLabel(f.caption, cmdLists), i % 8, (i / 8) * 2);
        cg->addWidget(box, i % 8, (i / 8) * 2 + 1);
        cbCmdLists[static_cast<std::size_t>(i)] = box;
        connect(box, &QComboBox::activated, this, [this, i, box](int) {
            if (filling_ || device_ == 0) return;
            settings_.SetCommandList(device_, i, Number(box));
            // The tooltip repeats the chosen name, and Show sets it as well. Picking an entry here
            // doesn't run Show, so without this line the old name would stay in the tooltip.
            box->setToolTip(box->currentText());
        });
    }

    // One circuit above the other: the page scrolls down rather than sideways beside the device list.
    auto* ig = new QVBoxLayout(inputPage);
    // Read once for both circuits. Unlike the application and personality lists, which ShowInputs
    // rebuilds for the chosen type, this list stays as filled here.
    const auto circuits = settings_.CircuitTypes();
    for (int n = 0; n < 2; ++n) {
        auto* box = new QGroupBox(QString("Input Circuit %1").arg(n + 1), inputPage);
        auto* l = new QGridLayout(box);
        // c refers to an element of the member inputs, and the handlers below capture it by
        // reference. That holds after the loop only while the elements stay where they are, so
        // inputs must not become a container that moves them.
        InputControls& c = inputs[static_cast<std::size_t>(n)];
        const QString p = QString("Input%1").arg(n + 1);
        c.circuit = Combo(box, "cbInputCircuit" + p);
        for (const auto& t : circuits) c.circuit->addItem(Q(t.name), t.code);
        c.application = Combo(box, "wwDBCBApplication" + p);
        c.personality = Combo(box, "cbPersonality" + p);
        c.partition = Combo(box, "CBInputLoopPartition" + p);
        c.restoreCount = NamedSpin(box, "seRestoreCount" + p, 0, 9);
        c.delays = Combo(box, "cbDelays" + p);
        c.delays->addItem("None", 0);
        c.delays->addItem("Delayed", 1);
        c.delays->addItem("Follower", 2);
        c.label = new QLineEdit(box);
        c.label->setObjectName("edLabel" + p);
        core::HoldInCodePage(*c.label, kKelLabelLength);
        c.sendToPanel = new QCheckBox(box);
        c.sendToPanel->setObjectName("cbSendToPanel" + p);
        int r = 0;
        for (const auto& [caption, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
                 {"Device Type:", c.circuit},
                 {"Application:", c.application},
                 {"Personality:", c.personality},
                 {"Input Circuit Partition:", c.partition},
                 {"Max Delta Count:", c.restoreCount},
                 {"Delays:", c.delays},
                 {"Label Text:", c.label},
                 {"", c.sendToPanel}}) {
            l->addWidget(new QLabel(caption, box), r, 0);
            l->addWidget(w, r++, 1);
        }
        l->setRowStretch(r, 1);
        ig->addWidget(box);
        // Settings calls count the input circuits from 1 while inputs is indexed from 0. The
        // number is copied into each handler because n is gone by the time one runs.
        const int input = n + 1;
        // The circuit type decides which applications and personalities can be offered, and
        // whether the timing fields are enabled. Show therefore rebuilds the page from the
        // settings after the change.
        connect(c.circuit, &QComboBox::activated, this, [this, input, &c](int) {
            if (filling_ || device_ == 0) return;
            settings_.ApplyCircuitType(device_, input, Number(c.circuit));
            Show(device_);
        });
        // The application has a say in the send-to-panel box, whose caption and visibility
        // SendToPanelFor works out from the type and the application's name. Redrawing with Show
        // keeps that box in line with the new choice.
        connect(c.application, &QComboBox::activated, this, [this, input, &c](int) {
            if (filling_ || device_ == 0) return;
            settings_.ApplyApplication(device_, input, Number(c.application));
            Show(device_);
        });
        connect(c.personality, &QComboBox::activated, this, [this, input, &c](int) {
            if (!filling_ && device_ != 0) settings_.SetPersonality(device_, input, Number(c.personality));
        });
        connect(c.partition, &QComboBox::activated, this, [this, input, &c](int) {
            if (filling_ || device_ == 0) return;
            settings_.SetInputPartition(device_, input, Number(c.partition));
            Show(device_);
        });
        // valueChanged also fires when code sets the value, unlike the activated signal of the
        // boxes. Without the filling_ test, showing a device would write its count back as if it
        // had been typed.
        connect(c.restoreCount, &QSpinBox::valueChanged, this, [this, input](int v) {
            if (!filling_ && device_ != 0) settings_.SetRestoreCount(device_, input, v);
        });
        connect(c.delays, &QComboBox::activated, this, [this, input, &c](int) {
            if (!filling_ && device_ != 0) settings_.SetDelays(device_, input, Number(c.delays));
        });
        // Filters while the user types, and stores nothing yet. setText raises no textEdited, so
        // the correction doesn't call this handler again.
        connect(c.label, &QLineEdit::textEdited, this, [&c](const QString& text) {
            const QString filtered = Q(KelFilterLabel(text.toStdString()));
            if (filtered != text) {
                // The cursor position has to be read first, because setText moves the cursor to
                // the end and typing in the middle of a label would jump there.
                const int at = c.label->cursorPosition();
                c.label->setText(filtered);
                c.label->setCursorPosition(at);
            }
        });
        // The label is stored when the field is left or Enter is pressed, not for each key. The
        // text has been through the filter above by then.
        connect(c.label, &QLineEdit::editingFinished, this, [this, input, &c] {
            if (!filling_ && device_ != 0)
                settings_.SetInputLabel(device_, input, c.label->text().toStdString());
        });
        // toggled fires on setChecked as well, so ShowInputs setting the tick reaches this handler
        // and is stopped by filling_.
        connect(c.sendToPanel, &QCheckBox::toggled, this, [this, input](bool on) {
            if (!filling_ && device_ != 0) settings_.SetInputSendToPanel(device_, input, on);
        });
    }

    // Two separate questions: whether any module has a supervised output decides if the box can
    // appear at all, and this module's own state gives the first tick. If nothing is offered, the
    // tick starts off and the second question isn't asked.
    offerSupervised_ = settings_.AnyModuleHasSupervisedOutput();
    supervisedOutput_ = offerSupervised_ && settings_.ModuleHasSupervisedOutput();

    connect(CBCardReaderPartition, &QComboBox::activated, this, [this](int) {
        if (filling_ || device_ == 0) return;
        settings_.SetReaderPartition(device_, Number(CBCardReaderPartition));
        Show(device_);
    });
    connect(cbLockType, &QComboBox::activated, this, [this](int) {
        if (!filling_ && device_ != 0) settings_.SetLockType(device_, Number(cbLockType));
    });
    // Only the supervised-output box depends on this choice, so it is updated alone and the rest
    // of the page isn't reread.
    connect(wwDBCBOutput, &QComboBox::activated, this, [this](int) {
        if (filling_ || device_ == 0) return;
        settings_.SetOutputCircuit(device_, Number(wwDBCBOutput));
        UpdateSupervisedOffer();
    });
    // The tick belongs to the module and not to a device, so device_ isn't tested and the value
    // goes to supervisedOutput_ instead of settings_. It therefore survives a change of device,
    // and UpdateSupervisedOffer shows it again from there.
    connect(cbSupervisedOutput, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) supervisedOutput_ = on;
    });
    connect(cbAntiPassback, &QComboBox::activated, this,
            [this](int) { AccessRulesChanged(AccessRuleSource::AntiPassback); });
    // clicked, unlike toggled, is raised by the user and not by setChecked. ShowRules can
    // therefore set these boxes without starting another round of AccessRulesChanged.
    connect(cbMuster, &QCheckBox::clicked, this, [this] { AccessRulesChanged(AccessRuleSource::Muster); });
    connect(cbMusterStation, &QCheckBox::clicked, this,
            [this] { AccessRulesChanged(AccessRuleSource::MusterStation); });
    connect(cb2ManRule, &QCheckBox::clicked, this,
            [this] { AccessRulesChanged(AccessRuleSource::TwoPerson); });
    // Stored when editing ends, not on each value. Show may raise the minimum and so move the
    // shown number, and that alone writes nothing.
    connect(wwDBSpinEditEgress, &QSpinBox::editingFinished, this, [this] {
        if (!filling_ && device_ != 0) settings_.SetEgressSeconds(device_, wwDBSpinEditEgress->value());
    });
}

// The box appears only with output code 3, "Non Supervised Output", and only when the constructor
// found something to offer. Signals are blocked because the output handler calls this with
// filling_ off; the tick is put back from supervisedOutput_ and isn't a new answer from the user.
void CardReaderPages::UpdateSupervisedOffer() {
    cbSupervisedOutput->setVisible(offerSupervised_ && Number(wwDBCBOutput) == 3);
    const QSignalBlocker block(cbSupervisedOutput);
    cbSupervisedOutput->setChecked(supervisedOutput_);
}

// Called from Show while filling_ is set. A muster station locks the partition, anti-passback and
// two-person controls, while the two muster boxes stay usable, so the user can always untick the
// station and get the others back.
void CardReaderPages::ShowRules(const ReaderDetail& d) {
    Select(cbAntiPassback, d.antiPassback);
    cbMuster->setChecked(d.muster);
    cbMusterStation->setChecked(d.musterStation);
    cb2ManRule->setChecked(d.twoPerson);
    for (QWidget* w : {static_cast<QWidget*>(CBCardReaderPartition), static_cast<QWidget*>(cbAntiPassback),
                       static_cast<QWidget*>(cb2ManRule)})
        w->setEnabled(!d.musterStation);
}

// Passes the state of all four controls together with the one that was touched, so the settings
// can resolve combinations knowing which choice came last. The controls may not match the outcome,
// hence the Show that follows.
void CardReaderPages::AccessRulesChanged(AccessRuleSource source) {
    if (filling_ || device_ == 0) return;
    settings_.ApplyAccessRules(device_, source, Number(cbAntiPassback), cbMuster->isChecked(),
                               cbMusterStation->isChecked(), cb2ManRule->isChecked());
    Show(device_);
}

// device_ is set first because ShowInputs and the handlers read it. A device without reader detail
// leaves the controls as they were; that return comes before filling_ is set, so the flag can't
// stay on and silence the handlers.
void CardReaderPages::Show(int device) {
    device_ = device;
    const auto d = settings_.Detail(device);
    if (!d) return;
    filling_ = true;
    const auto dev = settings_.Module().Device(device);
    // A partition whose object was deleted shows as "None".
    const auto& partitions = partitions_;
    // The index from IndexOfPartition is turned back into the number of that entry, because
    // FillNumbered selects by number. The lookup needs partitions_ to hold at least one entry.
    FillNumbered(CBCardReaderPartition, partitions,
                 partitions[static_cast<std::size_t>(
                                KeypadSettings::IndexOfPartition(partitions, dev ? dev->partition : 0))]
                     .number);
    ShowRules(*d);
    Select(cbLockType, d->lockType);
    Select(wwDBCBOutput, d->outputCircuit);
    UpdateSupervisedOffer();
    const bool egress = settings_.DelayedEgressWanted(device);
    // The minimum has to be set before the value, as the spin box pulls values into its range.
    // With delayed egress wanted, a stored 0 appears as 1; without it the minimum returns to 0, so
    // a 0 can be shown after a device that needed at least 1.
    wwDBSpinEditEgress->setMinimum(egress ? 1 : 0);
    wwDBSpinEditEgress->setValue(d->egressSeconds);
    for (QWidget* w : {static_cast<QWidget*>(wwDBSpinEditEgress), static_cast<QWidget*>(lblEgress),
                       static_cast<QWidget*>(lblSeconds)})
        w->setEnabled(egress);
    const auto lists = settings_.CommandLists(device);
    for (int i = 0; i < 15; ++i) {
        QComboBox* box = cbCmdLists[static_cast<std::size_t>(i)];
        Select(box, lists[static_cast<std::size_t>(i)]);
        box->setToolTip(box->currentText());
    }
    ShowInputs();
    filling_ = false;
}

// Works on device_ and raises signals while filling, so it may only run inside Show, between the
// two changes of filling_. A circuit the settings can't supply is skipped and its controls keep
// what they had.
void CardReaderPages::ShowInputs() {
    const auto& partitions = partitions_;
    for (int n = 0; n < 2; ++n) {
        InputControls& c = inputs[static_cast<std::size_t>(n)];
        const auto in = settings_.Input(device_, n + 1);
        if (!in) continue;
        // A partition whose object was deleted shows as "None".
        const int partition =
            partitions[static_cast<std::size_t>(KeypadSettings::IndexOfPartition(partitions, in->partition))]
                .number;
        // Type 0 stands for no circuit type and is handed on as an empty optional, so the two list
        // functions can tell "none" from a real type. The circuit box itself still looks up the
        // plain 0.
        const std::optional<int> type = in->type == 0 ? std::nullopt : std::optional<int>(in->type);
        Select(c.circuit, in->type);
        // These lists depend on the type and are rebuilt each time. A stored code the type doesn't
        // offer leaves the box blank and isn't replaced by another entry.
        FillCodes(c.application, ApplicationsFor(type), in->application);
        FillCodes(c.personality, PersonalitiesFor(type), in->personality);
        FillNumbered(c.partition, partitions, partition);
        c.restoreCount->setValue(in->restoreCount);
        Select(c.delays, in->delays);
        c.label->setText(Q(in->label));
        const bool timing = InputTimingEnabled(*in);
        c.restoreCount->setEnabled(timing);
        c.delays->setEnabled(timing);
        const SendToPanelBox box = SendToPanelFor(in->type, ApplicationName(in->application));
        c.sendToPanel->setText(Q(box.caption));
        c.sendToPanel->setVisible(box.visible);
        c.sendToPanel->setChecked(in->sendToPanel);
    }
}

// --- keypad display ---

KeypadPages::KeypadPages(AccessControlModule& module, QGridLayout* g, int row, QWidget* filtering,
                         Openers openers, bool annunciationMode, int marketId)
    : QObject(g),
      settings_(module),
      partitions_(settings_.PartitionChoices()),
      openers_(std::move(openers)),
      annunciationMode_(annunciationMode) {
    // As in the card-reader pages, partitions_ is read from settings_ once before this body runs,
    // so settings_ has to be declared first.
    QWidget* page = g->parentWidget();
    gbPartition = new QGroupBox("Partition Interaction", page);
    auto* pl = new QGridLayout(gbPartition);
    CBKeypadPartition = Combo(gbPartition, "CBKeypadPartition");
    dbcbAutoDisarmOnLogOn = new QCheckBox("Auto-Disarm on Log-On", gbPartition);
    dbcbAutoDisarmOnLogOn->setObjectName("dbcbAutoDisarmOnLogOn");
    dbcbDisplayStatusInIdleState = new QCheckBox("Display Status in Idle State", gbPartition);
    dbcbDisplayStatusInIdleState->setObjectName("dbcbDisplayStatusInIdleState");
    pl->addWidget(new QLabel("Partition:", gbPartition), 0, 0);
    pl->addWidget(CBKeypadPartition, 0, 1);
    pl->addWidget(dbcbAutoDisarmOnLogOn, 1, 0, 1, 2);
    pl->addWidget(dbcbDisplayStatusInIdleState, 2, 0, 1, 2);
    g->addWidget(gbPartition, row++, 0, 1, 2);

    // The lowest entry is 1, so a count of 0 can't be typed.
    seLoginRetries = NamedSpin(page, "seLoginRetries", 1, 255);
    g->addWidget(new QLabel("Login Retries:", page), row, 0);
    g->addWidget(seLoginRetries, row++, 1);
    const char* captions[] = {"User Timeout:", "User Lockout:", "Buzzer Resound Timer:"};
    const char* names[] = {"UTO", "ULO", "BRT"};
    // t is the index into times and also the number TimeChanged receives: 0 user timeout, 1 user
    // lockout, 2 buzzer timer. Only the buzzer timer allows up to 27 hours; the other two start at
    // 18 and are narrowed further as their value changes.
    for (int t = 0; t < 3; ++t) {
        auto* h = new QHBoxLayout;
        auto& spins = times[static_cast<std::size_t>(t)];
        spins[0] = NamedSpin(page, QString("%1Hour").arg(names[t]), 0, t == 2 ? 27 : 18);
        spins[1] = NamedSpin(page, QString("%1Minute").arg(names[t]), 0, 59);
        spins[2] = NamedSpin(page, QString("%1Seconds").arg(names[t]), 0, 59);
        // Three bare numbers side by side would not say which is which.
        spins[0]->setSuffix(" h");
        spins[1]->setSuffix(" min");
        spins[2]->setSuffix(" s");
        for (auto* s : spins) {
            h->addWidget(s);
            // All three spin boxes of a time report the same t, because one stored number is made
            // from hours, minutes and seconds together.
            connect(s, &QSpinBox::valueChanged, this, [this, t](int) { TimeChanged(t); });
        }
        g->addWidget(new QLabel(captions[t], page), row, 0);
        g->addLayout(h, row++, 1);
    }
    auto* fitCaption = new QLabel("% of used pixel width:", page);
    // Everything that belongs to the two labels is gathered in labelWidgets, so ShowControlStates
    // can show or hide it as one. A widget added to these rows has to be put there too, or it
    // would stay behind when the labels are hidden.
    labelWidgets.push_back(fitCaption);
    g->addWidget(fitCaption, row++, 1);
    for (int i = 0; i < 2; ++i) {
        auto* caption = new QLabel(QString("Label %1:").arg(i + 1), page);
        labels[static_cast<std::size_t>(i)] = new QLineEdit(page);
        labels[static_cast<std::size_t>(i)]->setObjectName(QString("DBedtLabel%1").arg(i + 1));
        core::HoldInCodePage(*labels[static_cast<std::size_t>(i)], kKeypadLabelLength);
        gauges[static_cast<std::size_t>(i)] = new QProgressBar(page);
        gauges[static_cast<std::size_t>(i)]->setTextVisible(false);
        fitLabels[static_cast<std::size_t>(i)] = new QLabel(page);
        auto* h = new QHBoxLayout;
        h->addWidget(labels[static_cast<std::size_t>(i)]);
        h->addWidget(gauges[static_cast<std::size_t>(i)]);
        h->addWidget(fitLabels[static_cast<std::size_t>(i)]);
        g->addWidget(caption, row, 0);
        g->addLayout(h, row++, 1);
        for (QWidget* w : std::initializer_list<QWidget*>{caption, labels[static_cast<std::size_t>(i)],
                                                          gauges[static_cast<std::size_t>(i)],
                                                          fitLabels[static_cast<std::size_t>(i)]})
            labelWidgets.push_back(w);
        // The text is stored with each key, as the gauge has to follow the typing. The settings
        // count the labels from 1 and the arrays from 0.
        connect(labels[static_cast<std::size_t>(i)], &QLineEdit::textEdited, this,
                [this, i](const QString& text) {
                    if (filling_ || device_ == 0) return;
                    settings_.SetLabel(device_, i + 1, text.toStdString());
                    ShowLabelFit(i);
                });
    }
    btbnTones = new QPushButton("Plavex Buzzer Tones", page);
    btbnTones->setObjectName("btbnTones");
    // Push buttons in a dialog are auto-default, so Enter in a field could otherwise press this
    // one.
    btbnTones->setAutoDefault(false);
    g->addWidget(btbnTones, row++, 1);
    g->setRowStretch(row, 1);

    auto* fg = new QGridLayout(filtering);
    cbRouteMessages = new QListWidget(filtering);
    cbRouteMessages->setObjectName("cbRouteMessages");
    // The position of a queue in this list is its position in the route mask, so the rows mustn't
    // be sorted or filtered. The ticks set here reach no handler because itemChanged is connected
    // further down.
    for (const auto& name : settings_.QueueNames(marketId)) {
        auto* item = new QListWidgetItem(Q(name), cbRouteMessages);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    fg->addWidget(new QLabel("Route Messages:", filtering), 0, 0);
    fg->addWidget(cbRouteMessages, 0, 1, 1, 2);
    cbPartitions = Combo(filtering, "cbPartitions");
    lblPanel = new QLabel("Panel:", filtering);
    cbPanel = Combo(filtering, "cbPanel");
    cbReset = Combo(filtering, "cbReset");
    cbPanelSilence = Combo(filtering, "cbPanelSilence");
    cbAlarmSilence = Combo(filtering, "cbAlarmSilence");
    cbBellInstruction = Combo(filtering, "cbBellInstruction");
    lblAnnunciationGroup = new QLabel("Msg Annunciation Group:", filtering);
    cbAnnunciationGroup = Combo(filtering, "cbAnnunciationGroup");
    btnPartitionRouting1 = new QPushButton("&Partition Routing", filtering);
    btnPanelRouting2 = new QPushButton("&Network Routing", filtering);
    btnMsgAnnunciationGroups = new QPushButton("Msg &Annunciation Groups", filtering);
    int r = 1;
    fg->addWidget(new QLabel("Partitions:", filtering), r, 0);
    fg->addWidget(cbPartitions, r, 1);
    fg->addWidget(btnPartitionRouting1, r++, 2);
    fg->addWidget(lblPanel, r, 0);
    fg->addWidget(cbPanel, r, 1);
    fg->addWidget(btnPanelRouting2, r++, 2);
    // In annunciation mode the group takes the panel routing's place.
    fg->addWidget(lblAnnunciationGroup, annunciationMode_ ? 2 : 7, 0);
    fg->addWidget(cbAnnunciationGroup, annunciationMode_ ? 2 : 7, 1);
    // The button joins the grid only in annunciation mode, in column 2 of row 3 beside "Reset".
    // Otherwise it has no place in the layout and is hidden below, or it would lie loose over the
    // page's corner.
    if (annunciationMode_) fg->addWidget(btnMsgAnnunciationGroups, 3, 2);
    // Rows 1 and 2 hold the partition and panel lines, so these four take 3 to 6. Row 7 is kept
    // for the annunciation group outside annunciation mode, and row 8 takes the spare height.
    r = 3;
    for (const auto& [caption, box] : std::initializer_list<std::pair<const char*, QComboBox*>>{
             {"Reset:", cbReset},
             {"Panel Silence:", cbPanelSilence},
             {"Alarm Silence:", cbAlarmSilence},
             {"Bell Test Instruction:", cbBellInstruction}}) {
        fg->addWidget(new QLabel(caption, filtering), r, 0);
        fg->addWidget(box, r++, 1);
    }
    fg->setRowStretch(8, 1);
    lblPanel->setVisible(!annunciationMode_);
    cbPanel->setVisible(!annunciationMode_);
    lblAnnunciationGroup->setVisible(annunciationMode_);
    cbAnnunciationGroup->setVisible(annunciationMode_);
    btnMsgAnnunciationGroups->setVisible(annunciationMode_);

    // --- wiring ---
    connect(CBKeypadPartition, &QComboBox::activated, this, [this](int) {
        if (filling_ || device_ == 0) return;
        settings_.SetPartition(device_, Number(CBKeypadPartition), annunciationMode_);
        Show(device_);
    });
    // A click on one option may change the stored state of more than that box, so both are shown
    // again from the settings. setChecked raises no clicked, which keeps the redraw from coming
    // back here.
    connect(dbcbAutoDisarmOnLogOn, &QCheckBox::clicked, this, [this](bool on) {
        if (filling_ || device_ == 0) return;
        settings_.ClickOption(device_, KeypadOption::AutoDisarm, on);
        Show(device_);
    });
    connect(dbcbDisplayStatusInIdleState, &QCheckBox::clicked, this, [this](bool on) {
        if (filling_ || device_ == 0) return;
        settings_.ClickOption(device_, KeypadOption::DisplayStatus, on);
        Show(device_);
    });
    connect(seLoginRetries, &QSpinBox::valueChanged, this, [this](int v) {
        if (!filling_ && device_ != 0) settings_.SetField(device_, KeypadField::LoginRetries, v);
    });
    connect(cbRouteMessages, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (filling_ || device_ == 0) return;
        // The mask is built anew from all rows, not by changing one bit, so it can't drift from
        // what is ticked. The loop stops at kRouteQueues or at the end of the list, whichever
        // comes first; queues without a row count as unticked.
        std::array<bool, kRouteQueues> ticked{};
        for (int i = 0; i < kRouteQueues && i < cbRouteMessages->count(); ++i)
            ticked[static_cast<std::size_t>(i)] = cbRouteMessages->item(i)->checkState() == Qt::Checked;
        settings_.SetField(device_, KeypadField::RouteMask, RouteMask(ticked));
    });
    // These boxes differ only in the field they write, so they share one handler. box = box and
    // field = field make real copies, since C++17 doesn't let a lambda capture structured bindings
    // directly.
    for (const auto& [box, field] : std::initializer_list<std::pair<QComboBox*, KeypadField>>{
             {cbPartitions, KeypadField::PartitionRouting},
             {cbPanel, KeypadField::PanelRouting},
             {cbReset, KeypadField::ResetRouting},
             {cbPanelSilence, KeypadField::PanelSilenceRouting},
             {cbAlarmSilence, KeypadField::AlarmSilenceRouting},
             {cbBellInstruction, KeypadField::BellInstruction},
             {cbAnnunciationGroup, KeypadField::AnnunciationGroup}})
        connect(box, &QComboBox::activated, this, [this, box = box, field = field](int) {
            if (!filling_ && device_ != 0) settings_.SetField(device_, field, Number(box));
        });
    // Each window may rename, add or delete what the lookups show: they are read again afterwards.
    auto after = [this](const std::function<void()>& open) {
        if (open) open();
        if (device_ != 0) Show(device_);
    };
    connect(btnPartitionRouting1, &QPushButton::clicked, this,
            [this, after] { after(openers_.partitionRouting); });
    connect(btnPanelRouting2, &QPushButton::clicked, this, [this, after] { after(openers_.networkRouting); });
    connect(btnMsgAnnunciationGroups, &QPushButton::clicked, this,
            [this, after] { after(openers_.annunciationGroups); });
    // Redraws nothing afterwards, unlike the routing and group buttons.
    connect(btbnTones, &QPushButton::clicked, this, [this] {
        if (openers_.tones) openers_.tones();
    });
}

// The partition box is filled with choice 0 only for the moment; ShowControlStates selects the
// device's own partition at the end of ShowLookups. A device without keypad detail leaves the
// controls as they were.
void KeypadPages::Show(int device) {
    device_ = device;
    const auto d = settings_.Detail(device);
    if (!d) return;
    FillNumbered(CBKeypadPartition, partitions_, 0);
    ShowLookups(*d);
}

void KeypadPages::ShowLookups(const KeypadDetail& d) {
    filling_ = true;
    seLoginRetries->setValue(d.loginRetries);
    const int stored[] = {d.userTimeout, d.userLockout, d.reminderTime};
    for (int t = 0; t < 3; ++t) {
        const Hms hms = SplitSeconds(stored[t]);
        auto& spins = times[static_cast<std::size_t>(t)];
        if (t < 2) {
            const HmsLimits l = UserTimeLimits(hms);
            // The limits still fit the time shown before, so they are opened wide first, then the
            // values are set and only then narrowed. If the last device had left the minutes at a
            // maximum of 10, a stored 45 would be cut to 10 without this.
            spins[0]->setMaximum(18);
            spins[1]->setMaximum(59);
            spins[2]->setRange(0, 59);
            spins[0]->setValue(hms.hours);
            spins[1]->setValue(hms.minutes);
            spins[2]->setValue(hms.seconds);
            spins[0]->setMaximum(l.maxHours);
            spins[1]->setMaximum(l.maxMinutes);
            spins[2]->setRange(l.minSeconds, l.maxSeconds);
        } else {
            // The buzzer timer needs no such steps, because its limits stay as the constructor set
            // them.
            spins[0]->setValue(hms.hours);
            spins[1]->setValue(hms.minutes);
            spins[2]->setValue(hms.seconds);
        }
    }
    labels[0]->setText(Q(d.label1));
    labels[1]->setText(Q(d.label2));
    const auto ticks = RouteTicks(d.routeMask);
    // The list may have more rows than the mask has queues, so i is tested before ticks is
    // indexed; such extra rows stay unticked. setCheckState raises itemChanged, and without
    // filling_ the mask would be rewritten from a half-filled list.
    for (int i = 0; i < cbRouteMessages->count(); ++i)
        cbRouteMessages->item(i)->setCheckState(
            i < kRouteQueues && ticks[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    FillNumbered(cbPartitions, settings_.PartitionRoutingChoices(), d.partitionRouting);
    // Read once and used for four boxes, so they all offer the same choices.
    const auto network = settings_.NetworkRoutingChoices();
    FillNumbered(cbPanel, network, d.panelRouting);
    FillNumbered(cbReset, network, d.resetRouting);
    FillNumbered(cbPanelSilence, network, d.panelSilenceRouting);
    FillNumbered(cbAlarmSilence, network, d.alarmSilenceRouting);
    // The bell instruction is one of the module's command lists, and the card-reader settings know
    // how to list those. The temporary object works on the same module.
    CardReaderSettings lists(settings_.Module());
    FillNumbered(cbBellInstruction, lists.CommandListChoices(), d.bellInstruction);
    FillNumbered(cbAnnunciationGroup, settings_.AnnunciationGroupChoices(), d.annunciationGroup);
    dbcbAutoDisarmOnLogOn->setChecked(d.autoDisarm);
    dbcbDisplayStatusInIdleState->setChecked(d.displayStatus);
    // Both check boxes have to be set by now, because ShowControlStates reads the display-status
    // tick. The gauges come last, as they measure the label texts filled in above.
    filling_ = false;
    ShowControlStates();
    ShowLabelFit(0);
    ShowLabelFit(1);
}

// Enables and shows controls from the state on screen, so the order counts: the partition is
// selected first and then read back with Number. A device that isn't found is treated as partition
// 0, which counts as having none.
void KeypadPages::ShowControlStates() {
    const auto dev = settings_.Module().Device(device_);
    const int group = dev ? dev->partition : 0;
    {
        const QSignalBlocker block(CBKeypadPartition);
        CBKeypadPartition->setCurrentIndex(KeypadSettings::IndexOfPartition(partitions_, group));
    }
    const KeypadControlState s = KeypadControls(Number(CBKeypadPartition) != 0, annunciationMode_,
                                                dbcbDisplayStatusInIdleState->isChecked());
    dbcbAutoDisarmOnLogOn->setEnabled(s.optionsEnabled);
    dbcbDisplayStatusInIdleState->setEnabled(s.optionsEnabled);
    for (QWidget* w : labelWidgets) w->setVisible(s.labelsVisible);
    btnPartitionRouting1->setEnabled(s.partitionRoutingEnabled);
}

// Rebuilds the whole time from its three spin boxes and stores it as one number. The buzzer timer
// is stored directly, while the two user times are first clamped and their limits refitted, since
// how far one part may go depends on the others.
void KeypadPages::TimeChanged(int which) {
    if (filling_ || device_ == 0) return;
    auto& spins = times[static_cast<std::size_t>(which)];
    Hms t{spins[0]->value(), spins[1]->value(), spins[2]->value()};
    if (which == 2) {
        settings_.SetField(device_, KeypadField::ReminderTime, ReminderTotal(t));
        return;
    }
    t = ClampUserTime(t);
    const HmsLimits l = UserTimeLimits(t);
    // Changing a range or value raises valueChanged, which would call this method again with the
    // parts half set. The new limits go in before the values, or a limit left from the previous
    // time could cut the new one.
    filling_ = true;
    spins[0]->setMaximum(l.maxHours);
    spins[1]->setMaximum(l.maxMinutes);
    spins[2]->setRange(l.minSeconds, l.maxSeconds);
    spins[0]->setValue(t.hours);
    spins[1]->setValue(t.minutes);
    spins[2]->setValue(std::max(t.seconds, l.minSeconds));
    filling_ = false;
    settings_.SetField(device_, which == 0 ? KeypadField::UserTimeout : KeypadField::UserLockout,
                       UserTimeTotal(t));
}

// Measures the text now in the field, so it has to run after the text is set. Without an open
// project there is no display data to measure against, and the gauge is left alone.
void KeypadPages::ShowLabelFit(int line) {
    if (!core::ProjectDataExists()) return;
    constexpr int kLcdTavIndex = core::objectkind::kDisplay, kLcdCcuIndex = 127;
    try {
        core::TProjectData& data = core::ProjectData();
        core::TFitDisplay fit;
        data.Marketplace().ShowLocationFit(labels[static_cast<std::size_t>(line)]->text().toStdString(), fit,
                                           data.LOID, kLcdTavIndex, kLcdCcuIndex, false);
        QProgressBar* gauge = gauges[static_cast<std::size_t>(line)];
        // The range comes first, and the position is clamped into it because a progress bar
        // ignores values outside its range. With a range of 0 to 100, a text reaching 120 shows a
        // full bar instead of leaving the old one. std::clamp needs fit.Min to be no greater than
        // fit.Max.
        gauge->setRange(fit.Min, fit.Max);
        gauge->setValue(std::clamp(fit.Position, fit.Min, fit.Max));
        QPalette palette = gauge->palette();
        // The highlight colour is the one many styles draw the bar with. The palette is copied
        // from the gauge and put back, so its other colours stay as they are.
        palette.setColor(QPalette::Highlight,
                         fit.Color == core::TFitColor::Red ? Qt::red : QColor(50, 205, 50));
        gauge->setPalette(palette);
        fitLabels[static_cast<std::size_t>(line)]->setText(Q(fit.Label));
    } catch (const std::exception& e) {
        // The gauge is a hint; a market without its display data leaves it as it was.
        log::Warning(std::string("Label fit not shown: ") + e.what());
    }
}

}  // namespace qor::cabinet
