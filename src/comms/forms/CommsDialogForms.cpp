// The communications' small dialogs over their logic.
#include "comms/forms/CommsDialogForms.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/Preferences.h"
#include "core/forms/QtText.h"
#include "platform/log/Log.h"

namespace qor::comms {

namespace {

using core::Q;

// Builds the small message and choice dialogs shown during a session, each a set of labels and
// radio buttons around a logic object. Where the logic takes part in the dialog's life,
// showEvent() starts it with FormShow() and done() collects the answer, since OK, Esc and the
// system menu all end in done(). Callers read the stored answer after the modal run. Dialogs that
// are given the session's loop also create a LoopPump, so the link is served while they wait. A
// plain progress window for a conversion stands at the end.
QPushButton* OkButton(QDialog* d, QVBoxLayout* layout) {
    auto* ok = new QPushButton("OK", d);
    ok->setObjectName("OKBtn");
    ok->setDefault(true);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    return ok;
}

// The order of texts is the option number that the logic gets, so texts must not be reordered
// alone. out must have room for one pointer per text, and at least one text is needed because the
// first is checked.
void AddOptions(QDialog* d, QVBoxLayout* layout, const char* groupName,
                std::initializer_list<const char*> texts, QRadioButton** out) {
    auto* group = new QGroupBox("Select Option", d);
    group->setObjectName(groupName);
    auto* gl = new QVBoxLayout(group);
    int i = 0;
    for (const char* t : texts) {
        out[i] = new QRadioButton(t, group);
        gl->addWidget(out[i++]);
    }
    out[0]->setChecked(true);
    layout->addWidget(group);
}

}  // namespace

// Turns the loop every 20 ms while a dialog is up. It does not look at the session window's
// turning_ flag, which holds that window's own pump back when the dialog was opened from inside a
// turn. The loop is borrowed and must outlive the pump; a null loop makes each tick do nothing.
LoopPump::LoopPump(rpc::EventLoop* loop, QObject* parent) : QObject(parent) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [loop] {
        if (loop) loop->RunOnce(rpc::Millis(0));
    });
    timer_.start();
}

TdlgCFStd::TdlgCFStd(rpc::EventLoop& loop, TfmCFXCP* link, const std::string& line1, const std::string& line2,
                     QWidget* parent)
    : QDialog(parent), logic_(loop, link, line1, line2) {
    setObjectName("TdlgCFStd");
    setWindowTitle("Communications Message");
    auto* layout = new QVBoxLayout(this);
    auto* l1 = new QLabel(Q(line1), this);
    l1->setObjectName("lbStdMsg1");
    auto* l2 = new QLabel(Q(line2), this);
    l2->setObjectName("lbStdMsg2");
    layout->addWidget(l1);
    layout->addWidget(l2);
    OkButton(this, layout);
    // Owned by the dialog through its parent, so the ticking ends with it.
    new LoopPump(&loop, this);
}

void TdlgCFStd::showEvent(QShowEvent* event) {
    logic_.FormShow();
    QDialog::showEvent(event);
}

void TdlgCFStd::done(int r) {
    logic_.Close();  // closing by the system menu works as OK
    QDialog::done(r);
}

TdlgCFHeb::TdlgCFHeb(rpc::EventLoop& loop, TfmCFXCP* link, int startMessage, QWidget* parent)
    : QDialog(parent), logic_(loop, link, startMessage) {
    setObjectName("TdlgCFHeb");
    setWindowTitle("HEB Communications Message");
    auto* layout = new QVBoxLayout(this);
    auto* msg = new QLabel(Q(logic_.Message()), this);
    msg->setObjectName("lbHEBmsg1");
    layout->addWidget(msg);
    AddOptions(this, layout, "rgXCPOption",
               {"Start download at beginning of database.", "Start download at message returned by Q-HEB."},
               options_);
    OkButton(this, layout);
    new LoopPump(&loop, this);
}

void TdlgCFHeb::showEvent(QShowEvent* event) {
    logic_.FormShow();
    options_[0]->setChecked(true);
    QDialog::showEvent(event);
}

// The selection must reach the logic before Close(), whose result is kept as the choice. With the
// second button checked, Select(1) comes first; otherwise Select(0).
void TdlgCFHeb::done(int r) {
    logic_.Select(options_[1]->isChecked() ? 1 : 0);
    choice_ = logic_.Close();
    QDialog::done(r);
}

TdlgCFXCP::TdlgCFXCP(rpc::EventLoop& loop, TfmCFXCP* link, const std::string& line1, const std::string& line2,
                     QWidget* parent)
    : QDialog(parent) {
    setObjectName("TdlgCFXCP");
    setWindowTitle("Communications Message");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // These defaults stand when the preferences cannot be read, so the question is still asked. If
    // only the second read fails, the first value is kept.
    int autoContinue = -1;
    bool aliveOff = false;
    try {
        core::TPreference prefs;
        autoContinue = prefs.GetIntPreference("AutoContinueNextModule");
        aliveOff = prefs.GetBoolPreference("ImAliveOff");
    } catch (const std::exception& e) {
        log::Warning(std::string("The communications preferences cannot be read: ") + e.what());
    }
    // The callback ends the dialog without the user: it checks the third option, "Continue with
    // next module", and accepts, so done() sees the same state as after a click. It uses options_,
    // filled further down, and so must not run before the constructor is through.
    logic_ = std::make_unique<TdlgCFXCPLogic>(loop, link, autoContinue, aliveOff, [this] {
        options_[2]->setChecked(true);
        accept();
    });
    auto* layout = new QVBoxLayout(this);
    auto* l1 = new QLabel(Q(line1), this);
    l1->setObjectName("lbXCPMsg1");
    auto* l2 = new QLabel(Q(line2), this);
    l2->setObjectName("lbXCPMsg2");
    layout->addWidget(l1);
    layout->addWidget(l2);
    AddOptions(this, layout, "rgCFStatOption",
               {"Retry last data transmission.", "Restart module data transmission.",
                "Continue with next module data transmission.", "Abort communications."},
               options_);
    OkButton(this, layout);
    new LoopPump(&loop, this);
}

// Each show starts again from the first option, "Retry".
void TdlgCFXCP::showEvent(QShowEvent* event) {
    logic_->FormShow();
    options_[0]->setChecked(true);
    QDialog::showEvent(event);
}

// A logic that is already closed keeps the option it has. Otherwise the checked button decides:
// with the fourth checked, only Select(3) is called, then Ok(). Option() is read after that, as
// the answer is settled only then.
void TdlgCFXCP::done(int r) {
    if (!logic_->Closed()) {
        for (int i = 0; i < 4; ++i)
            if (options_[i]->isChecked()) logic_->Select(i);
        logic_->Ok();
    }
    resultCode_ = logic_->Option();
    QDialog::done(r);
}

TdlgWhoRU::TdlgWhoRU(TdlgWhoRULogic logic, QWidget* parent) : QDialog(parent), logic_(std::move(logic)) {
    setObjectName("TdlgWhoRU");
    setWindowTitle("Selected and Actual DOV Mismatch");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* msg = new QLabel(Q(logic_.message), this);
    msg->setObjectName("lbMessage");
    layout->addWidget(msg);
    // v holds type, cabinet number and address, in that order. The group is built either way and
    // merely hidden when the logic wants no details.
    auto details = [&](const char* title, const std::array<std::string, 3>& v) {
        auto* g = new QGroupBox(title, this);
        auto* gl = new QVBoxLayout(g);
        gl->addWidget(new QLabel("Type: " + Q(v[0]), g));
        gl->addWidget(new QLabel("Cabinet No: " + Q(v[1]), g));
        gl->addWidget(new QLabel("Address: " + Q(v[2]), g));
        g->setVisible(logic_.showDetails);
        layout->addWidget(g);
    };
    details("Selected DOV", logic_.selected);
    details("Actual DOV", logic_.actual);
    AddOptions(this, layout, "gbOptions",
               {"Reconnect and Retry operation.", "Force operation.",
                "Continue with next module data transmission.", "Abort communications."},
               options_);
    // An option the logic rules out stays visible but greyed. toggled also fires for the button
    // being unchecked, so only the one switched on is passed to Choose().
    for (int i = 0; i < 4; ++i) {
        options_[i]->setEnabled(logic_.Enabled(i));
        connect(options_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) logic_.Choose(i);
        });
    }
    // AddOptions() checked the first button before toggled was connected, so Choose() was not
    // called for it; the starting result is therefore set by hand.
    logic_.result = 0;
    OkButton(this, layout);
}

TfmConvHebStatus::TfmConvHebStatus(QWidget* parent) : QDialog(parent) {
    setObjectName("TfmConvHebStatus");
    setWindowTitle(" WAV->ADPCM Status");
    auto* layout = new QVBoxLayout(this);
    gaPercent = new QProgressBar(this);
    gaPercent->setObjectName("gaPercent");
    gaPercent->setRange(0, 100);
    layout->addWidget(gaPercent);
}

// QProgressBar ignores a value outside its range, so anything beyond 0 to 100 leaves the bar as it
// was.
void TfmConvHebStatus::SetPercent(int percent) { gaPercent->setValue(percent); }

}  // namespace qor::comms
