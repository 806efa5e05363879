#include "loopdevices/forms/VunEditorForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/HelpContext.h"
#include "core/LoopCardRoutines.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectQueries.h"
#include "core/TypedText.h"
#include "core/controls/NumberBox.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/GridKeyGuard.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"
#include "loopdevices/forms/LoopPickerForms.h"
#include "platform/log/Log.h"

namespace qor::loopdevices {

namespace {

using detail::Q;
const char* const kCrLf = "\r\n";
constexpr int kVunCardHelp = 116;
constexpr int kPropertyRows = 50;
// The loop grids' label column, which the window types into itself.
constexpr int kVunLabelColumn = 2;

// Sets a cell only when its text changes; an empty cell with no item stays without one. A page shown
// again mostly finds its cells as they were. True when the cell changed.
bool SetCellIfChanged(core::TQorColorStringGrid* grid, int col, int row, const std::string& text) {
    const QTableWidgetItem* it = grid->item(row, col);
    if (it == nullptr ? text.empty() : it->text() == QString::fromStdString(text)) return false;
    grid->SetCell(col, row, text);
    return true;
}

// A cell set while the grid's model is silent (QuietFill): a new item is given its text before it goes
// into the grid, which then takes it in once instead of taking in an empty item and then its text, for
// each of hundreds of cells a page fills. What the grid holds after is what SetCell leaves.
void SetQuietCell(core::TQorColorStringGrid* grid, int col, int row, const std::string& text) {
    if (QTableWidgetItem* it = grid->item(row, col)) {
        it->setText(QString::fromStdString(text));
        return;
    }
    grid->setItem(row, col, new QTableWidgetItem(QString::fromStdString(text)));
}

// Fills a grid's cells without a model signal and a repaint per cell: hundreds of rows are set at
// each page change, and nothing listens to single cell changes of these grids. The grid is repainted
// once at the end.
class QuietFill {
  public:
    explicit QuietFill(core::TQorColorStringGrid* grid)
        : grid_(grid), updates_(grid->updatesEnabled()), signals_(grid->model()->blockSignals(true)) {
        grid_->setUpdatesEnabled(false);
    }
    ~QuietFill() {
        QAbstractItemModel* model = grid_->model();
        model->blockSignals(signals_);
        grid_->setUpdatesEnabled(updates_);
        // Told once of the cells that changed, as the grid's columns follow the texts they hold: a page
        // shown again, whose cells mostly stay as they were, is not measured again.
        if (!signals_ && !changed_.isNull())
            emit model->dataChanged(model->index(changed_.top(), changed_.left()),
                                    model->index(changed_.bottom(), changed_.right()));
        grid_->viewport()->update();
    }
    QuietFill(const QuietFill&) = delete;
    QuietFill& operator=(const QuietFill&) = delete;

    // SetCellIfChanged, with the cell kept among those the grid is told of.
    void Set(int col, int row, const std::string& text) {
        const QTableWidgetItem* it = grid_->item(row, col);
        if (it == nullptr ? text.empty() : it->text() == QString::fromStdString(text)) return;
        SetQuietCell(grid_, col, row, text);
        changed_ |= QRect(col, row, 1, 1);
    }
    // A cell of a grid made a moment ago, which holds nothing yet.
    void Put(int col, int row, const std::string& text) {
        SetQuietCell(grid_, col, row, text);
        changed_ |= QRect(col, row, 1, 1);
    }

  private:
    core::TQorColorStringGrid* grid_;
    bool updates_;
    bool signals_;
    QRect changed_;
};

// The length of the UTF-8 sequence a lead byte opens.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

// What became of one typed key.
enum class Typed { Applied, Refused, TooLong };

// What a burst of keys (a key, or a paste) left out of a label, told once when the keys have been
// handled (they come from inside the label edit's or the grid's own key handling).
struct LabelRefusals {
    std::string lineEnds;    // the tab and line ends of a paste, which no key types into a label
    std::string unholdable;  // characters the code page cannot hold
    bool full = false;       // keys that found the label full

    void Tell() const {
        std::string told = core::OneLineRefusalMessage(lineEnds);
        const auto add = [&told](const std::string& message) {
            if (!told.empty()) told += "\n";
            told += message;
        };
        if (!unholdable.empty())
            add(core::UnholdableCharacterMessage(unholdable, core::ProjectCodePageName()));
        if (full) add(core::TooLongTextMessage(core::kMaxLabelLength));
        if (!told.empty()) core::ShowWhenHandled(told, ui::MsgKind::Warning);
    }
};

// One typed character (UTF-8) applied to a label, with the labels' length counted in the code page's
// bytes as the panel stores them. ASCII keys follow the editors' key rule; another character is kept
// when the code page holds it. A character the code page cannot hold, a tab or line end, and a key that
// finds the label full are refused and noted in `refusals`, which the caller tells once for the burst.
// Backspace takes the last whole character.
Typed TypeLabelCharacter(std::string& label, std::string_view ch, LabelField field, bool hasSelection,
                         LabelRefusals& refusals) {
    if (ch == "\b") {
        std::size_t at = label.size();
        while (at > 0 && (static_cast<unsigned char>(label[at - 1]) & 0xC0) == 0x80) --at;
        label.erase(at > 0 ? at - 1 : 0);
        return Typed::Applied;
    }
    if (core::IsOneLineRefused(ch)) {
        refusals.lineEnds += ch;
        return Typed::Refused;
    }
    const std::string codePage = core::ProjectCodePageName();
    const core::HeldText held = core::HoldInCodePage(ch, codePage);
    if (!held.refused.empty()) {
        refusals.unholdable += held.refused;
        return Typed::Refused;
    }
    const std::size_t length = core::HoldInCodePage(label, codePage).length;
    if (length + held.length > core::kMaxLabelLength && !hasSelection) {
        refusals.full = true;
        return Typed::TooLong;
    }
    if (ch.size() == 1)
        label.push_back(TranslateLabelKey(ch[0], field));
    else
        label.append(ch);
    return Typed::Applied;
}

// Each character of typed keys (UTF-8) in turn.
template <typename F>
void ForEachCharacter(std::string_view keys, F&& apply) {
    for (std::size_t i = 0; i < keys.size();) {
        const std::size_t n = std::min(SequenceLength(static_cast<unsigned char>(keys[i])), keys.size() - i);
        apply(keys.substr(i, n));
        i += n;
    }
}

using detail::Button;

// The drop-downs of the card page in the order they are built: name, label, property ID, market-10 ID.
struct ComboDef {
    const char* label;
    int id, id10;
};
const ComboDef kComboDefs[] = {
    {"Sensitivity", 1201, 3201},
    {"Alternate Sensitivity", 1202, 3202},
    {"Heat", 1207, 3207},
    {"Alternate Heat", 1208, 3208},
    {"Alarm Verification", 1205, 3205},
    {"Alternate Alarm Verification", 1206, 3206},
    {"Pre Alarm", 1203, 3203},
    {"Alternate Pre Alarm", 1204, 3204},
    {"Base Type", 1209, 3289},
    {"Stand Alone", 1251, 3251},
    {"Personality Code", 3240, 3240},
    {"Personality Code", 3241, 3241},
    {"Personality Code", 3242, 3242},
    {"Personality Code", 3245, 3245},
    {"Personality Code", 3246, 3246},
    {"Personality Code", 3249, 3249},
    {"Short Circuit Monitoring", 3250, 3250},
    {"Personality Code", 3252, 3252},
    {"Sensitivity", 3209, 3209},
    {"Alternate Sensitivity", 3210, 3210},
    {"Heat", 3220, 3220},
    {"Alternate Heat", 3221, 3221},
    {"Heat", 3222, 3222},
    {"Alternate Heat", 3223, 3223},
    {"Heat", 3224, 3224},
    {"Alternate Heat", 3225, 3225},
    {"Heat", 3230, 3230},
    {"Alternate Heat", 3231, 3231},
};

}  // namespace

// Four pictures per set: first, middle and last address of a model, single device. The sets differ
// in colour and stroke. They are drawn once: every opening of a loop editor shows the same ones.
core::QorImageList* MakeLinkImages(QObject* owner) {
    static const std::vector<QImage> images = [] {
        std::vector<QImage> drawn;
        const QColor colours[] = {Qt::darkBlue, Qt::darkGreen, Qt::darkRed,  Qt::black, Qt::darkMagenta,
                                  Qt::darkCyan, Qt::blue,      Qt::darkGray, Qt::red};
        for (int set = 0; set < 9; ++set)
            for (int code = 1; code <= 4; ++code) {
                QImage img(16, 16, QImage::Format_ARGB32);
                img.fill(Qt::transparent);
                QPainter p(&img);
                p.setPen(QPen(colours[set], 1 + set % 3));
                const int top = code == 1 || code == 4 ? 8 : 0;
                const int bottom = code == 3 || code == 4 ? 8 : 15;
                if (code != 4) p.drawLine(8, top, 8, bottom);
                if (code != 2) p.drawEllipse(QPoint(8, 8), 3, 3);
                drawn.push_back(img);
            }
        return drawn;
    }();
    auto* list = new core::QorImageList(owner);
    list->Images = images;
    return list;
}

void OpenVunEditor(int cabinet, int slot) {
    std::unique_ptr<TfmVunSensor> form;
    try {
        form = std::make_unique<TfmVunSensor>(cabinet, slot, MarketSettings::FromProject());
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    ui::Prompt().RunModal(*form);
}

TfmVunSensor::TfmVunSensor(int cabinet, int slot, MarketSettings market, QWidget* parent)
    : QDialog(parent),
      placementFile(core::FormsIniPath()),
      lblCabinet(new QLabel(this)),
      lblSlot(new QLabel(this)),
      lblCabinetNumber(new QLabel(this)),
      lblController(new QLabel(this)),
      pnlTotals(new QLabel(this)),
      lblConfiguration(new QLabel(this)),
      cbLinkGraphicStyle(new QComboBox(this)),
      egridSample(new TLinkSample(2, this)),
      pcOrvaneAnalogPages(new QTabWidget(this)),
      btbnOK(Button(this, "btbnOK", "OK")),
      btbnCancel(Button(this, "btbnCancel", "Cancel")),
      btbnChangeDevAddr(Button(this, "btbnChangeDevAddr", "Change Address")),
      btbnDeleteOneDevice(Button(this, "btbnDeleteOneDevice", "Delete Selected")),
      btbnDeleteAllDevices(Button(this, "btbnDeleteAllDevices", "Delete All")),
      btbnCopyOtherDefault(Button(this, "btbnCopyOtherDefault", "Copy Defaults")),
      market_(market),
      linkImages_(MakeLinkImages(this)) {
    setObjectName("TfmVunSensor");
    setWindowTitle("VUNX Configuration");
    core::CurrentHelpContext = kVunCardHelp;
    editor_ = std::make_unique<TVunEditor>(cabinet, slot, market);
    btbnCopyOtherDefault->setToolTip("Copy default device data from another Q-TOLK");

    for (int i = 1; i <= 9; ++i) cbLinkGraphicStyle->addItem(QString("Graphic Set %1").arg(i));
    egridSample->SetImages(linkImages_);
    egridSample->OnGetImageIndex = [this](int row, int col, int& index) {
        if (col == 1) index = std::max(0, cbLinkGraphicStyle->currentIndex()) * 4 + row;
    };
    connect(cbLinkGraphicStyle, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        for (auto* grid : gridLoop)
            if (grid) grid->viewport()->update();
        egridSample->update();
    });

    auto* top = new QGridLayout;
    auto* linkBox = new QGroupBox("Device Link Graphics", this);
    auto* linkLayout = new QHBoxLayout(linkBox);
    linkLayout->addWidget(cbLinkGraphicStyle);
    linkLayout->addWidget(egridSample);
    egridSample->setMaximumHeight(110);
    top->addWidget(linkBox, 0, 0, 3, 1);
    top->addWidget(lblCabinet, 0, 1);
    top->addWidget(lblSlot, 0, 2);
    top->addWidget(lblCabinetNumber, 1, 1);
    top->addWidget(lblController, 1, 2);
    top->addWidget(pnlTotals, 2, 1, 1, 2);

    pcOrvaneAnalogPages->addTab(BuildCardPage(), "Card Parameters");
    // A loop page is built when it is first shown (the second loop's is never shown on a single-loop
    // card); the first loop's grid is built with the form, as it is the page a user goes to first.
    for (int loop = 1; loop <= 2; ++loop) {
        loopPage_[loop - 1] = new QWidget;
        auto* holder = new QVBoxLayout(loopPage_[loop - 1]);
        holder->setContentsMargins(0, 0, 0, 0);
        pcOrvaneAnalogPages->addTab(loopPage_[loop - 1], loop == 1 ? "Loop1" : "Loop2");
    }
    EnsureLoopPage(1);
    connect(pcOrvaneAnalogPages, &QTabWidget::currentChanged, this, [this](int page) { ShowPage(page); });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btbnOK, btbnCancel, btbnChangeDevAddr, btbnDeleteOneDevice, btbnDeleteAllDevices,
                           btbnCopyOtherDefault})
        buttons->addWidget(b);
    connect(btbnOK, &QPushButton::clicked, this, [this] {
        try {
            SaveChanges();
        } catch (const std::exception& e) {
            log::Error(std::string("Saving the loop card: ") + e.what());
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
            return;
        }
        editor_->Controller().Modified = false;
        editor_->Controller().DeviceDefaults().Modified = false;
        cardParametersModified_ = false;
        done(QDialog::Accepted);
    });
    connect(btbnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(btbnCopyOtherDefault, &QPushButton::clicked, this, [this] { CopyDefaults(); });
    connect(btbnDeleteOneDevice, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(btbnDeleteAllDevices, &QPushButton::clicked, this, [this] { DeleteAll(); });
    connect(btbnChangeDevAddr, &QPushButton::clicked, this, [this] { ChangeAddress(); });
    btbnDeleteOneDevice->setToolTip("Delete Selected Device");
    btbnDeleteAllDevices->setToolTip("Delete All Devices");
    btbnChangeDevAddr->setToolTip("Change Device Address");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblConfiguration);
    layout->addWidget(pcOrvaneAnalogPages, 1);
    layout->addLayout(buttons);
    lblConfiguration->hide();
    FitLabelColumnsToScreen();
    core::RestoreFormPlacement(*this, placementFile);
}

void TfmVunSensor::FitLabelColumnsToScreen() {
    // Beside the two grids of a loop page: the window's, the page's and the tabs' margins, the gap between
    // the grids, and the desktop's frame.
    constexpr int kAroundGrids = 80;
    const int room = core::ScreenRoom(*this).width() - kAroundGrids;
    // Measured with every other column as wide as the texts the library can put in it.
    core::ShowHeadingsWhole(*this);
    if (gridProperty[0]) core::WidenToColumns(*gridProperty[0]);
    const int properties = gridProperty[0] ? gridProperty[0]->minimumWidth() : 0;
    for (core::TQorColorStringGrid* grid : gridLoop) {
        if (!grid) continue;
        // The label column opens narrower where the screen lacks room (a label cut there shows whole in its
        // tip), while the address, the link and the library's texts beside it stay whole.
        core::WidenToColumns(*grid);
        const int over = grid->minimumWidth() + properties - room;
        if (over <= 0) continue;
        const int least = core::HeadingWidthFor(*grid, kVunLabelColumn);
        grid->setColumnWidth(kVunLabelColumn, std::max(least, grid->columnWidth(kVunLabelColumn) - over));
        core::WidenToColumns(*grid);
    }
}

TfmVunSensor::~TfmVunSensor() { core::CurrentHelpContext = core::kNoHelpContext; }

QWidget* TfmVunSensor::BuildCardPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto radioBox = [page](const char* title, const char* a, const char* b, QRadioButton*& ra,
                           QRadioButton*& rb) {
        auto* box = new QGroupBox(title, page);
        auto* v = new QVBoxLayout(box);
        ra = new QRadioButton(a, box);
        rb = new QRadioButton(b, box);
        v->addWidget(ra);
        v->addWidget(rb);
        return box;
    };
    grid->addWidget(radioBox("Supervisory", "Latching", "Non Latching", rbSupLatching, rbSupNonLatching), 0,
                    0);
    grid->addWidget(radioBox("Polling LED Action", "Blink", "No Blink", rbBlink, rbNoBlink), 1, 0);
    grid->addWidget(radioBox("Wiring Class", "Class A", "Class B", rbClassA, rbClassB), 2, 0);
    rbSupLatching->setChecked(true);
    rbNoBlink->setChecked(true);
    rbClassA->setChecked(true);
    auto changed = [this] {
        if (filling_) return;
        auto& c = editor_->Controller();
        c.Class = rbClassA->isChecked() ? LoopClass::A : LoopClass::B;
        c.Loop2Mapping = rbSupLatching->isChecked();
        c.Loop2Balanced = rbBlink->isChecked();
        cardParametersModified_ = true;
    };
    for (QRadioButton* r : {rbSupLatching, rbSupNonLatching, rbBlink, rbNoBlink, rbClassA, rbClassB})
        connect(r, &QRadioButton::toggled, this, changed);

    auto* models = new QGroupBox("Models", page);
    auto* mg = new QGridLayout(models);
    lblModelDefaults = new QLabel("Model Default Settings", models);
    mg->addWidget(lblModelDefaults, 0, 0, 1, 4);
    pcDefaults = new QTabWidget(models);
    pcDefaults->setTabPosition(QTabWidget::South);
    fctvDefModules = new QTreeWidget(pcDefaults);
    WatchDefaultsTree(fctvDefModules);
    sensorsTab_ = new QWidget(pcDefaults);
    (new QVBoxLayout(sensorsTab_))->setContentsMargins(0, 0, 0, 0);
    pcDefaults->addTab(fctvDefModules, "Modules");
    pcDefaults->addTab(sensorsTab_, "Sensors");
    connect(pcDefaults, &QTabWidget::currentChanged, this, [this](int tab) {
        QTreeWidget* t = DefaultsTree(tab);
        auto it = treeModels_.find(t->currentItem());
        if (filling_) return;
        // A tab whose tree has no model chosen shows no model's defaults, not those of the other tab's.
        if (it != treeModels_.end())
            SelectDefaultModel(it->second);
        else
            ShowNoDefaultModel();
    });
    mg->addWidget(pcDefaults, 1, 0, 12, 1);
    mg->addWidget(new QLabel("Object Label", models), 1, 1);
    edDefLabel = new QLineEdit(models);
    // Typing and pasting past the label's length is refused with the limit named, not cut short.
    core::HoldInCodePage(*edDefLabel, core::kMaxLabelLength);
    connect(edDefLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Typed keys reach the default through the same translation as TypeDefaultLabel.
        std::string label;
        // The line's own guard has told what it refused already.
        LabelRefusals told;
        ForEachCharacter(text.toStdString(), [&](std::string_view ch) {
            TypeLabelCharacter(label, ch, LabelField::ObjectLabel, false, told);
        });
        if (Q(label) != text) edDefLabel->setText(Q(label));
        if (modelID_ != 0) editor_->Controller().DeviceDefaults().SetDefaultLabel(modelID_, label);
    });
    mg->addWidget(edDefLabel, 1, 2, 1, 2);
    lblDefDeviceType = new QLabel("Device Type", models);
    cbDefDeviceType = new QComboBox(models);
    mg->addWidget(lblDefDeviceType, 2, 1);
    mg->addWidget(cbDefDeviceType, 2, 2, 1, 2);
    connect(cbDefDeviceType, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        ApplyChoice(defTypeChoices_, index);
        ShowDefaultProperties();
    });
    lblDefBaseOperation = new QLabel("Base Operation", models);
    lblDefBaseOperation->hide();
    mg->addWidget(lblDefBaseOperation, 3, 1);
    grid->addWidget(models, 0, 1, 4, 1);
    return page;
}

QTreeWidget* TfmVunSensor::DefaultsTree(int tab) {
    if (tab == 0) return fctvDefModules;
    if (fctvDefSensors == nullptr) {
        fctvDefSensors = new QTreeWidget(sensorsTab_);
        sensorsTab_->layout()->addWidget(fctvDefSensors);
        // Shown now, not at the layout's next turn of the event loop: the tab is on screen already.
        fctvDefSensors->show();
        WatchDefaultsTree(fctvDefSensors);
        const bool wasFilling = filling_;
        filling_ = true;
        FillDefaultsTree(fctvDefSensors, sensorNodes_);
        filling_ = wasFilling;
    }
    return fctvDefSensors;
}

void TfmVunSensor::WatchDefaultsTree(QTreeWidget* t) {
    t->setHeaderHidden(true);
    connect(t, &QTreeWidget::currentItemChanged, this, [this, t](QTreeWidgetItem* item) {
        if (filling_ || item == nullptr) return;
        auto it = treeModels_.find(item);
        if (it == treeModels_.end()) return;
        if (t == fctvDefModules)
            cbDefDeviceType->setEnabled(it->second != kPersonalityModel &&
                                        it->second != kPersonalitySecondModel);
        SelectDefaultModel(it->second);
    });
}

void TfmVunSensor::FillDefaultsTree(QTreeWidget* tree, const std::vector<ModelTreeNode>& nodes) {
    tree->clear();
    for (const auto& node : nodes) {
        auto* item = new QTreeWidgetItem(tree, {Q(node.caption)});
        treeModels_[item] = std::stoi(node.modelID);
        for (const auto& child : node.children) {
            auto* sub = new QTreeWidgetItem(item, {Q(child.caption)});
            treeModels_[sub] = std::stoi(child.modelID);
        }
    }
}

void TfmVunSensor::BuildDefaultCombos() {
    // Built when a model's defaults are first shown: until then none is visible, and many openings of
    // the form never show one.
    if (!combos_.empty()) return;
    auto* models = lblModelDefaults->parentWidget();
    auto* mg = static_cast<QGridLayout*>(models->layout());
    int n = 0;
    for (const ComboDef& d : kComboDefs) {
        auto c = std::make_unique<TCompObj>();
        c->propertyID = market_.market10 ? d.id10 : d.id;
        c->label = new QLabel(d.label, models);
        c->combo = new QComboBox(models);
        c->combo->setObjectName(QString("cbDef%1").arg(c->propertyID));
        c->combo->setProperty("tag", c->propertyID);
        const int row = 4 + n / 2;
        const int col = 1 + (n % 2) * 2;
        mg->addWidget(c->label, row, col);
        mg->addWidget(c->combo, row, col + 1);
        c->label->hide();
        c->combo->hide();
        TCompObj* raw = c.get();
        connect(c->combo, qOverload<int>(&QComboBox::activated), this, [this, raw](int index) {
            if (!ApplyChoice(raw->choices, index))
                ShowDefaultProperties();
            else if (raw->propertyID == SensorFlagPropertyID())
                ShowDefaultBaseOperation();
        });
        combos_.push_back(std::move(c));
        ++n;
    }
}

void TfmVunSensor::EnsureLoopPage(int loop) {
    const int l = loop - 1;
    if (gridLoop[l] != nullptr) return;
    QWidget* page = BuildLoopPage(loop);
    loopPage_[l]->layout()->addWidget(page);
    // Built after the form was opened: the title colours the form gave its grids then.
    if (opened_) core::ApplyGridTitleColors(*page);
    // Every model and device type of the library shows whole in the grid, whatever is placed. The texts
    // are gathered once for both loops' grids.
    if (libraryModelTexts_.isEmpty()) {
        auto& models = editor_->Controller().ModelMgr();
        for (const TModelObj& m : models.Models()) {
            libraryModelTexts_ << Q(m.ShortDescription.empty() ? m.Model
                                                               : m.Model + " - " + m.ShortDescription);
            if (const auto* offered = models.DeviceTypeMgr().TypesOf(m.ModelID))
                for (const TDeviceTypeObj& t : *offered) libraryTypeTexts_ << Q(t.DeviceType);
        }
    }
    core::HoldColumnTexts(*gridLoop[l], 3, libraryModelTexts_);
    core::HoldColumnTexts(*gridLoop[l], 4, libraryTypeTexts_);
    FitLabelColumnsToScreen();
}

QWidget* TfmVunSensor::BuildLoopPage(int loop) {
    const int l = loop - 1;
    auto* page = new QWidget;
    auto* layout = new QGridLayout(page);
    auto* grid = new core::TQorColorStringGrid(page);
    grid->setObjectName(loop == 1 ? "GridLoop1" : "gridLoop2");
    grid->setColumnCount(5);
    grid->setRowCount(editor_->RowCount() + 1);
    grid->SetFixedRows(1);
    grid->SetFixedCols(2);
    grid->SetImages(linkImages_);
    {
        QuietFill quiet(grid);
        const char* titles[] = {"Address", "Link", "Label Text", "Model", "Device Type"};
        for (int c = 0; c < 5; ++c) quiet.Put(c, 0, titles[c]);
        for (int r = 1; r <= editor_->RowCount(); ++r) quiet.Put(0, r, TVunEditor::AddressText(loop, r));
    }
    grid->setColumnWidth(2, 40 * grid->fontMetrics().averageCharWidth());
    // As wide as its columns: the address and the link stay in view beside the label.
    core::WidenToColumns(*grid);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->OnGetImageIndex = [this, loop](int row, int col, core::CellState, int& index, core::QorAlign&) {
        if (col != 1 || row < 1) return;
        const int code = static_cast<int>(editor_->Link(TVunEditor::KeyOfRow(loop, row)));
        if (code > 0) index = std::max(0, cbLinkGraphicStyle->currentIndex()) * 4 + code - 1;
    };
    connect(grid, &QTableWidget::currentCellChanged, this, [this, loop](int row, int col) {
        if (!filling_ && row >= 1) SelectCell(loop, row, col);
    });
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, l] { cbLoopList[l]->hide(); });
    gridLoop[l] = grid;
    grid->installEventFilter(this);
    // The labels are typed by the window's own filter, key by key.
    core::TypedByTheWindow(*grid, {kVunLabelColumn});
    // A label as long as labels may be keeps the column at its width: the window opens at one size
    // whatever labels the loop holds, and nothing beside the label moves as it is typed.
    core::KeepUsersTexts(*grid, kVunLabelColumn);
    layout->addWidget(grid, 0, 0, 3, 1);

    loopLayout_[l] = layout;
    if (gridProperty[0] == nullptr) BuildPropertyPanel(loop);
    cbMultiple[l] = new QCheckBox("Add Multiple", page);
    layout->addWidget(cbMultiple[l], 2, 1);

    cbLoopList[l] = new QComboBox(grid->viewport());
    cbLoopList[l]->hide();
    connect(cbLoopList[l], qOverload<int>(&QComboBox::activated), this,
            [this, loop](int) { LoopListChange(loop); });
    return page;
}

// The properties of the selected device, with the drop-down over a value and the DIP switches of a
// six-input module, are one panel that goes with the loop page whose device it shows: only one loop's
// page is ever in view, and each grid more is a large part of the window's opening.
void TfmVunSensor::BuildPropertyPanel(int loop) {
    QWidget* page = loopLayout_[loop - 1]->parentWidget();
    auto* props = new core::TQorColorStringGrid(page);
    props->setColumnCount(2);
    props->setRowCount(kPropertyRows);
    props->SetFixedRows(1);
    props->SetCell(0, 0, "Property");
    props->SetCell(1, 0, "Value");
    props->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every property and value the library can show in the pane shows whole: the window opens wide
    // enough for both columns, whatever device is chosen later.
    QStringList descriptions, values;
    for (const std::string& text : editor_->Controller().PropertyDescriptions()) descriptions << Q(text);
    for (const std::string& text : editor_->Controller().PropertyValueTexts()) values << Q(text);
    core::HoldColumnTexts(*props, 0, descriptions);
    core::HoldColumnTexts(*props, 1, values);
    core::WidenToColumns(*props);
    auto* dip = new QWidget(page);
    auto* dl = new QHBoxLayout(dip);
    for (int i = 0; i < 4; ++i) {
        dipOn[0][i] = dipOn[1][i] = new QLabel("ON", dip);
        dl->addWidget(dipOn[0][i]);
    }
    dip->hide();
    auto* choice = new QComboBox(props->viewport());
    choice->hide();
    for (int l = 0; l < 2; ++l) {
        gridProperty[l] = props;
        pnDipSwitches[l] = dip;
        cbLoopProperty[l] = choice;
    }
    propertyLoop_ = loop;
    loopLayout_[loop - 1]->addWidget(props, 0, 1);
    loopLayout_[loop - 1]->addWidget(dip, 1, 1);
    connect(choice, qOverload<int>(&QComboBox::activated), this,
            [this](int) { PropertyChange(propertyLoop_); });
    connect(props, &QTableWidget::currentCellChanged, this, [this](int row, int col) {
        const int loop = propertyLoop_;
        const int l = loop - 1;
        cbLoopProperty[l]->hide();
        if (filling_ || col != 1 || row < 1) return;
        const int key = key_;
        auto& c = editor_->Controller();
        if (!c.DeviceExists(loop, key) || row > c.GetPropertyCount(loop, key)) return;
        if (c.GetPropertyID(loop, key, row - 1) == SensorFlagCompanionPropertyID()) return;
        propertyChoices_[l].Clear();
        int index = 0;
        c.GetPropertyValueChoices(loop, key, row - 1, propertyChoices_[l], index);
        propertyIndex_[l] = row - 1;
        cbLoopProperty[l]->clear();
        for (int i = 0; i < propertyChoices_[l].Count(); ++i)
            cbLoopProperty[l]->addItem(Q(propertyChoices_[l].Text(i)));
        cbLoopProperty[l]->setCurrentIndex(index);
        PlaceOverCell(cbLoopProperty[l], gridProperty[l], row, 1);
        cbLoopProperty[l]->show();
    });
}

void TfmVunSensor::PlacePropertyPanel(int loop) {
    if (propertyLoop_ == loop) return;
    EnsureLoopPage(loop);
    propertyLoop_ = loop;
    QWidget* props = gridProperty[0];
    QWidget* dip = pnDipSwitches[0];
    // A widget given another parent is hidden until shown again; the DIP switches keep what they were.
    const bool dipShown = !dip->isHidden();
    loopLayout_[loop - 1]->addWidget(props, 0, 1);
    loopLayout_[loop - 1]->addWidget(dip, 1, 1);
    props->show();
    dip->setVisible(dipShown);
}

bool TfmVunSensor::eventFilter(QObject* watched, QEvent* event) {
    // Labels are typed straight into the label column, key by key, as the rules translate them.
    for (int l = 0; l < 2; ++l) {
        if (watched != gridLoop[l] || event->type() != QEvent::KeyPress) continue;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter moves on to the next address, as in the other device grids; it never reaches the dialog,
        // whose OK it would press with the labels half typed.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            const int row = gridLoop[l]->currentRow();
            if (row >= 0 && row + 1 < gridLoop[l]->rowCount())
                gridLoop[l]->setCurrentCell(row + 1, gridLoop[l]->currentColumn());
            return true;
        }
        if (gridLoop[l]->currentColumn() != kVunLabelColumn) continue;
        if (key->matches(QKeySequence::Paste)) {
            // A paste goes in as its characters typed one by one: what fits is taken, the rest told (its
            // tab and line ends too, which no key types into a label).
            const QString pasted = QGuiApplication::clipboard()->text();
            if (!pasted.isEmpty()) TypeLabel(l + 1, pasted.toStdString());
            return true;
        }
        if (key->key() == Qt::Key_Backspace) {
            TypeLabel(l + 1, "\b");
            return true;
        }
        const QString text = key->text();
        if (!text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7F) {
            TypeLabel(l + 1, text.toStdString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

const std::vector<std::unique_ptr<TCompObj>>& TfmVunSensor::Combos() {
    BuildDefaultCombos();
    return combos_;
}

TCompObj* TfmVunSensor::Combo(int propertyID) {
    BuildDefaultCombos();
    for (auto& c : combos_)
        if (c->propertyID == propertyID) return c.get();
    return nullptr;
}

void TfmVunSensor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (opened_) return;
    opened_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        core::CurrentHelpContext = kVunCardHelp;
        lblCabinetNumber->setText(QString("Cabinet Number: %1").arg(editor_->Cabinet()));
        lblSlot->setText(QString("Slot: %1").arg(editor_->Slot()));
        lblCabinet->setText(Q("Cabinet: " + core::GetCabinetLabel(editor_->Cabinet())));
        core::ApplyGridTitleColors(*this);
        LoadController();
        // Each loop's page made with its devices in it, and the window opened large enough for the
        // largest of its pages: it keeps its size as the user goes from page to page.
        for (int loop = 1; loop <= editor_->LoopCount(); ++loop) EnsureLoopPage(loop);
        core::ShowHeadingsWhole(*this);
        core::OpenToContent(*this);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        log::Error(std::string("Opening the loop card: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    QApplication::restoreOverrideCursor();
}

void TfmVunSensor::LoadController() {
    filling_ = true;
    editor_->Load();
    auto& c = editor_->Controller();
    const std::string label = core::GetSlotModuleInfo(editor_->Cabinet(), editor_->Slot()).label;
    if (editor_->LoopCount() == 1) {
        setWindowTitle("Orvane Analog Single Loop Controller Configuration");
        lblController->setText(Q("VUNS: " + label));
        pcOrvaneAnalogPages->setTabVisible(2, false);
    } else {
        setWindowTitle("Orvane Analog Dual Loop Controller Configuration");
        lblController->setText(Q("VUND: " + label));
    }
    ModelTrees trees = c.FillModelTrees();
    FillDefaultsTree(fctvDefModules, trees.modules);
    sensorNodes_ = std::move(trees.sensors);
    if (fctvDefSensors != nullptr) FillDefaultsTree(fctvDefSensors, sensorNodes_);
    rbClassA->setChecked(c.Class == LoopClass::A);
    rbClassB->setChecked(c.Class != LoopClass::A);
    rbSupLatching->setChecked(c.Loop2Mapping);
    rbSupNonLatching->setChecked(!c.Loop2Mapping);
    rbBlink->setChecked(c.Loop2Balanced);
    rbNoBlink->setChecked(!c.Loop2Balanced);
    cbLinkGraphicStyle->setCurrentIndex(c.Style >= 0 && c.Style <= 8 ? c.Style : 0);
    btbnCopyOtherDefault->setEnabled(editor_->HasOtherFamilyCards());
    filling_ = false;
    cardParametersModified_ = false;
    ShowPage(0);
}

void TfmVunSensor::ShowPage(int page) {
    if (pcOrvaneAnalogPages->currentIndex() != page) {
        pcOrvaneAnalogPages->setCurrentIndex(page);
        return;  // the page change comes back here
    }
    lblConfiguration->hide();
    const bool card = page == 0;
    btbnCopyOtherDefault->setVisible(card);
    for (QPushButton* b : {btbnDeleteOneDevice, btbnDeleteAllDevices, btbnChangeDevAddr})
        b->setVisible(!card);
    if (card) {
        core::CurrentHelpContext = kVunCardHelp;
        ShowAddressTotals();
        return;
    }
    loop_ = page;
    EnsureLoopPage(page);
    if (pnDipSwitches[2 - page]) pnDipSwitches[2 - page]->hide();
    core::CurrentHelpContext = page == 1 ? 117 : 118;
    ShowAddressTotals();
    key_ = TVunEditor::KeyOfRow(loop_, 1);
    ShowLoopDevices(loop_);
}

void TfmVunSensor::ShowAddressTotals() {
    auto& c = editor_->Controller();
    if (pcOrvaneAnalogPages->currentIndex() == 0) {
        const int total = c.GetDeviceCount(1) + (editor_->LoopCount() > 1 ? c.GetDeviceCount(2) : 0);
        pnlTotals->setText(QString(" Device Addresses Used: %1").arg(total));
    } else {
        pnlTotals->setText(
            QString(" Loop %1 Device Addresses used: %2").arg(loop_).arg(c.GetDeviceCount(loop_)));
    }
}

// --- model defaults ---

void TfmVunSensor::SelectDefaultModel(std::int32_t modelID) {
    modelID_ = modelID;
    auto& models = editor_->Controller().ModelMgr();
    lblModelDefaults->setText(
        Q("(" + models.GetModelName(modelID) + ")   " + models.GetModelDescription(modelID)));
    ShowDefaultProperties();
}

void TfmVunSensor::ShowNoDefaultModel() {
    modelID_ = 0;
    lblModelDefaults->setText("Model Default Settings");
    cbDefDeviceType->clear();
    cbDefDeviceType->hide();
    lblDefDeviceType->hide();
    for (auto& combo : combos_) {
        combo->combo->hide();
        combo->label->hide();
    }
    lblDefBaseOperation->hide();
    if (sgDefBaseOperation) sgDefBaseOperation->hide();
    const QSignalBlocker block(edDefLabel);
    edDefLabel->clear();
    edDefLabel->setEnabled(false);
}

void TfmVunSensor::ShowDefaultProperties() {
    if (pcOrvaneAnalogPages->currentIndex() != 0 || modelID_ == 0) return;
    auto& c = editor_->Controller();
    auto& models = c.ModelMgr();
    TDeviceDefaultMgr& defaults = c.DeviceDefaults();
    TPropertyMgr& props = models.PropertyMgr();
    props.CurrentModelID = modelID_;
    props.CurrentTavIndex = defaults.GetDefaultTavIndex(modelID_);
    BuildDefaultCombos();
    for (auto& combo : combos_) {
        props.CurrentModelID = modelID_;
        props.CurrentTavIndex = defaults.GetDefaultTavIndex(modelID_);
        const bool shown = props.ContainsProperty(combo->propertyID);
        combo->combo->setVisible(shown);
        combo->label->setVisible(shown);
        if (!shown) continue;
        int index = 0;
        combo->choices.Clear();
        props.GetDefaultValueChoices(combo->propertyID, combo->choices, index);
        combo->combo->clear();
        for (int i = 0; i < combo->choices.Count(); ++i) combo->combo->addItem(Q(combo->choices.Text(i)));
        combo->combo->setCurrentIndex(index);
    }
    const bool sixInputAddress = modelID_ > kSixInputModel && modelID_ <= kSixInputLastModel;
    const bool typeShown = !sixInputAddress && (market_.market10 || !models.HasHeatSensor(modelID_) ||
                                                models.IsModelType1Or4Or6(modelID_));
    cbDefDeviceType->setVisible(typeShown);
    lblDefDeviceType->setVisible(typeShown);
    if (typeShown) {
        int index = 0;
        defTypeChoices_.Clear();
        c.GetDefaultDeviceTypeChoices(modelID_, defTypeChoices_, index);
        cbDefDeviceType->clear();
        for (int i = 0; i < defTypeChoices_.Count(); ++i)
            cbDefDeviceType->addItem(Q(defTypeChoices_.Text(i)));
        cbDefDeviceType->setCurrentIndex(index);
    }
    if (modelID_ == kSixInputModel)
        for (std::int32_t m = kSixInputModel + 1; m <= kSixInputLastModel; ++m)
            defaults.SetDefaultTavIndex(m, defaults.GetDefaultTavIndex(kSixInputModel));
    ShowDefaultBaseOperation();
    const QSignalBlocker block(edDefLabel);
    edDefLabel->setEnabled(true);
    edDefLabel->setText(Q(defaults.GetDefaultLabel(modelID_)));
}

void TfmVunSensor::EnsureBaseOperationGrid() {
    // Built when a model's base operation is first shown: most openings of the form never show one.
    if (sgDefBaseOperation != nullptr) return;
    auto* models = lblModelDefaults->parentWidget();
    sgDefBaseOperation = new core::TQorColorStringGrid(models);
    sgDefBaseOperation->setObjectName("sgDefBaseOperation");
    sgDefBaseOperation->setColumnCount(2);
    sgDefBaseOperation->setRowCount(3);
    sgDefBaseOperation->SetCheckBoxColumns("1");
    connect(sgDefBaseOperation, &QTableWidget::cellClicked, this, [this](int, int) {
        // The grid toggled the mark; the marks of all rows make one bit set.
        std::int32_t value = 0;
        for (int r = 0; r < 3 && r < workList_.Count(); ++r) {
            auto* rec = dynamic_cast<TUpdateObj*>(workList_.Object(r));
            value =
                sgDefBaseOperation->Cell(1, r) == "X" ? (value | rec->NewValue) : (value & ~rec->NewValue);
        }
        if (workList_.Count() > 0) {
            auto* first = dynamic_cast<TUpdateObj*>(workList_.Object(0));
            first->NewValue = value;
            ApplyChoice(workList_, 0);
        }
    });
    static_cast<QGridLayout*>(models->layout())->addWidget(sgDefBaseOperation, 3, 2, 1, 2);
    if (opened_) core::ApplyGridTitleColors(*models);
}

void TfmVunSensor::ShowDefaultBaseOperation() {
    TCompObj* base = Combo(SensorFlagPropertyID());
    const bool shown = base && base->combo->isVisibleTo(this) && base->combo->currentIndex() == 1;
    lblDefBaseOperation->setVisible(shown);
    if (!shown) {
        if (sgDefBaseOperation) sgDefBaseOperation->hide();
        return;
    }
    EnsureBaseOperationGrid();
    sgDefBaseOperation->show();
    for (int r = 0; r < 3; ++r) {
        sgDefBaseOperation->SetCell(0, r, "");
        sgDefBaseOperation->SetCell(1, r, "");
    }
    workList_.Clear();
    auto& c = editor_->Controller();
    TPropertyMgr& props = c.ModelMgr().PropertyMgr();
    props.CurrentModelID = modelID_;
    props.CurrentTavIndex = c.DeviceDefaults().GetDefaultTavIndex(modelID_);
    if (!props.ContainsProperty(SensorFlagCompanionPropertyID())) return;
    int index = 0;
    props.GetDefaultValueChoices(SensorFlagCompanionPropertyID(), workList_, index);
    for (int r = 0; r < 3 && r < workList_.Count(); ++r) {
        auto* rec = dynamic_cast<TUpdateObj*>(workList_.Object(r));
        sgDefBaseOperation->SetCell(0, r, workList_.Text(r));
        sgDefBaseOperation->SetCell(1, r, (rec->OldValue & rec->NewValue) != 0 ? "X" : "");
    }
}

bool TfmVunSensor::ApplyChoice(TChoiceList& list, int index) {
    if (index < 0 || index >= list.Count()) return false;
    try {
        if (auto* rec = dynamic_cast<TUpdateObj*>(list.Object(index))) rec->Apply();
        return true;
    } catch (const std::exception& e) {
        // The user learns the choice did not take; the caller shows what the model holds again.
        log::Error(std::string("Applying a choice: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
}

void TfmVunSensor::TypeDefaultLabel(const std::string& keys) {
    if (modelID_ == 0) return;
    std::string label = edDefLabel->text().toStdString();
    LabelRefusals refusals;
    ForEachCharacter(keys, [&](std::string_view ch) {
        if (TypeLabelCharacter(label, ch, LabelField::ObjectLabel, edDefLabel->hasSelectedText(), refusals) ==
            Typed::Applied)
            editor_->Controller().DeviceDefaults().Modified = true;
    });
    refusals.Tell();
    const QSignalBlocker block(edDefLabel);
    edDefLabel->setText(Q(label));
    editor_->Controller().DeviceDefaults().SetDefaultLabel(modelID_, label);
}

void TfmVunSensor::CopyDefaults() {
    TfmPickLoop pick(kPickAnalogLoopFamily, editor_->LoopCount(), editor_->Cabinet(), editor_->Slot(), this);
    if (ui::Prompt().RunModal(pick) != ui::ModalResult::OK) return;
    if (pick.CabinetNumber == 0 || pick.SlotPosition == 0) return;
    try {
        editor_->CopyDefaultsFrom(pick.CabinetNumber, pick.SlotPosition);
    } catch (const std::exception& e) {
        log::Error(std::string("Copying model defaults: ") + e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    ShowDefaultProperties();
}

// --- saving and closing ---

bool TfmVunSensor::DefaultsModified() const { return editor_->Modified() || cardParametersModified_; }

void TfmVunSensor::SaveGridLabels() {
    for (int loop = 1; loop <= editor_->LoopCount(); ++loop)
        for (int row = 1; gridLoop[loop - 1] && row <= editor_->RowCount(); ++row) {
            const std::string text = gridLoop[loop - 1]->Cell(2, row);
            const int key = TVunEditor::KeyOfRow(loop, row);
            if (!text.empty() && editor_->Controller().DeviceExists(loop, key) &&
                editor_->Controller().GetDeviceLabel(loop, key) != text)
                editor_->Controller().SetDeviceLabel(loop, key, text);
        }
}

void TfmVunSensor::SaveChanges() {
    SaveGridLabels();
    editor_->Save(cbLinkGraphicStyle->currentIndex());
}

void TfmVunSensor::done(int result) {
    if (!closeAsked_ && opened_ && DefaultsModified()) {
        closeAsked_ = true;
        if (ui::Prompt().MessageDlg(
                std::string("Changes have been made!") + kCrLf + "Do you want to save changes?",
                ui::MsgKind::Warning, ui::MsgButton::YesNo) == ui::ModalResult::Yes) {
            try {
                SaveChanges();
            } catch (const std::exception& e) {
                // Closing is always allowed; the failure is not passed over.
                log::Error(std::string("Saving the loop card: ") + e.what());
                ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
            }
        }
    }
    core::SaveFormPlacement(*this, placementFile);
    core::CurrentHelpContext = core::kNoHelpContext;
    QDialog::done(result);
}

// --- loop pages ---

std::string TfmVunSensor::DisplayLabel(int loop, int key) {
    auto& c = editor_->Controller();
    const std::string label = c.GetDeviceLabel(loop, key);
    if (addressChangeMode_ || label.find_first_of("%>#<") == std::string::npos) return label;
    std::string prefab;
    if (label.find('<') != std::string::npos) {
        if (!prefab_) prefab_ = std::make_unique<db::Table>(kGlobalDatabase, "PREFABDEVICETYPES.DB");
        prefab = core::GetPrefabDeviceName(c.GetTavIndex(loop, key), c.GetCCUIndex(loop, key), *prefab_);
    }
    return core::ExpandLabelWildcards(editor_->Cabinet(), label, key, editor_->Slot(), prefab);
}

void TfmVunSensor::ShowLoopDevices(int loop) {
    auto* grid = gridLoop[loop - 1];
    filling_ = true;
    editor_->RefreshLoopLinks(loop);
    auto& c = editor_->Controller();
    // Every row's texts are worked out first and each cell is set once: a cell emptied and then filled
    // again is two changes for the grid to handle, for hundreds of rows at each page change.
    std::vector<std::array<std::string, 3>> rows(static_cast<std::size_t>(editor_->RowCount()) + 1);
    const auto& devices = c.Devices(loop);
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        const int row = TVunEditor::RowOfKey(loop, it->first);
        if (row <= 0 || row > editor_->RowCount()) continue;
        DeviceRowTexts(loop, it->first, c.ModelMgr().GetShortDescription(it->second->ModelID),
                       rows[static_cast<std::size_t>(row)]);
    }
    {
        QuietFill quiet(grid);
        for (int r = 1; r <= editor_->RowCount(); ++r)
            for (int col = 2; col <= 4; ++col) quiet.Set(col, r, rows[static_cast<std::size_t>(r)][col - 2]);
    }
    filling_ = false;
    SelectCell(loop, TVunEditor::RowOfKey(loop, key_ ? key_ : TVunEditor::KeyOfRow(loop, 1)), 2);
}

void TfmVunSensor::DeviceRowTexts(int loop, int key, const std::string& shortDescription,
                                  std::array<std::string, 3>& texts) {
    auto& c = editor_->Controller();
    if (texts[0].empty() || addressChangeMode_) texts[0] = DisplayLabel(loop, key);
    texts[2] = c.GetDeviceTypeName(loop, key);
    std::string model = c.GetModelName(loop, key);
    if (!model.empty() && !shortDescription.empty()) model += " - " + shortDescription;
    texts[1] = model;
    if (model.empty()) texts[0].clear();
}

void TfmVunSensor::ShowDeviceRow(int loop, int key, const std::string& shortDescription) {
    const int row = TVunEditor::RowOfKey(loop, key);
    if (row <= 0 || row > editor_->RowCount()) return;
    auto* grid = gridLoop[loop - 1];
    const bool wasFilling = filling_;
    filling_ = true;
    std::array<std::string, 3> texts{grid->Cell(2, row), "", ""};
    DeviceRowTexts(loop, key, shortDescription, texts);
    grid->SetCell(2, row, texts[0]);
    grid->SetCell(4, row, texts[2]);
    grid->SetCell(3, row, texts[1]);
    filling_ = wasFilling;
    grid->viewport()->update();
}

void TfmVunSensor::SelectCell(int loop, int row, int col) {
    EnsureLoopPage(loop);
    const int l = loop - 1;
    auto* grid = gridLoop[l];
    if (grid->currentRow() != row || grid->currentColumn() != col) {
        const bool wasFilling = filling_;
        filling_ = true;
        grid->setCurrentCell(row, col);
        filling_ = wasFilling;
    }
    loop_ = loop;
    key_ = TVunEditor::KeyOfRow(loop, row);
    ShowDeviceProperties(loop);
    cbLoopProperty[l]->hide();
    cbLoopList[l]->hide();
    auto& c = editor_->Controller();
    const TDeviceObj* d = c.FindDevice(loop, key_);
    if (d && d->ModelID == kPersonalityModel && key_ <= DeviceKey(loop, kAddressesPerBank))
        ShowConfigurationText(d->PersonalityCode);
    else
        lblConfiguration->hide();
    const bool canAct = editor_->CanDeleteOrMove(loop, row);
    btbnDeleteOneDevice->setEnabled(canAct);
    btbnChangeDevAddr->setEnabled(canAct);
    loopChoices_[l].Clear();
    loopChoiceMap_[l].clear();
    cbLoopList[l]->clear();
    if (col == 2) {
        companionLabelFollows_ =
            row <= kAddressesPerBank - 1 && grid->Cell(2, row + kCompanionOffset).empty();
    } else if (col == 3 && editor_->ModelChoiceAllowed(loop, row)) {
        loopListIsModel_[l] = true;
        TChoiceList list(true);
        int index = -1;
        c.GetModelChoices(loop, key_, list, index);
        for (int i = 0; i < list.Count(); ++i) {
            loopChoiceMap_[l].push_back(i);
            cbLoopList[l]->addItem(Q(list.Text(i)));
        }
        loopChoices_[l] = std::move(list);
        cbLoopList[l]->setCurrentIndex(index);
        PlaceOverCell(cbLoopList[l], grid, row, col);
        cbLoopList[l]->show();
    } else if (col == 4 && d) {
        loopListIsModel_[l] = false;
        TChoiceList list(true);
        int index = -1;
        c.GetDeviceTypeChoices(loop, key_, list, index);
        loopChoiceMap_[l] = TVunEditor::VisibleTypeChoices(d->ModelID, list.Count(), index);
        for (int i : loopChoiceMap_[l]) cbLoopList[l]->addItem(Q(list.Text(i)));
        loopChoices_[l] = std::move(list);
        cbLoopList[l]->setCurrentIndex(index);
        PlaceOverCell(cbLoopList[l], grid, row, col);
        cbLoopList[l]->setVisible(editor_->DeviceTypeChoiceAllowed(loop, row));
    }
    if (d && !d->Properties.GetValue("DipType").empty())
        ShowDipSwitches(loop, d->IntProperty("DipType"));
    else
        ShowDipSwitches(loop, 0);
}

void TfmVunSensor::PlaceOverCell(QComboBox* combo, core::TQorColorStringGrid* grid, int row, int col) {
    const QRect r = grid->visualRect(grid->model()->index(row, col));
    combo->setGeometry(r.left() + 1, r.top(), r.width() + 2, r.height() + 2);
}

void TfmVunSensor::ShowDeviceProperties(int loop) {
    PlacePropertyPanel(loop);
    const int l = loop - 1;
    auto* props = gridProperty[l];
    if (gridSounder[l]) gridSounder[l]->hide();
    auto& c = editor_->Controller();
    if (!c.DeviceExists(loop, key_)) {
        props->setRowCount(2);
        SetCellIfChanged(props, 0, 1, "");
        SetCellIfChanged(props, 1, 1, "");
        props->setRowHidden(1, true);
        return;
    }
    props->setRowHidden(1, false);
    // The rows are sized before they are filled: a cell set beyond the grid's rows would be dropped,
    // and a device shown after an empty address would show its first property only.
    std::vector<std::pair<std::string, std::string>> texts;
    const int n = c.GetPropertyCount(loop, key_);
    int shown = n;
    int sounderRow = 0;
    for (int i = 0; i < n; ++i) {
        texts.emplace_back(c.GetPropertyDescription(loop, key_, i), c.GetPropertyValueText(loop, key_, i));
        if (c.GetPropertyID(loop, key_, i) == SensorFlagPropertyID()) {
            shown = i + 1;
            if (c.IsSensorFlagPropertyOn(loop, key_)) sounderRow = shown = i + 2;
            break;
        }
    }
    props->setRowCount(std::max(shown + 1, 2));
    {
        QuietFill quiet(props);
        for (int r = 1; r < props->rowCount(); ++r) {
            const auto i = static_cast<std::size_t>(r - 1);
            quiet.Set(0, r, i < texts.size() ? texts[i].first : std::string());
            quiet.Set(1, r, i < texts.size() ? texts[i].second : std::string());
        }
    }
    if (sounderRow != 0) ShowSounderGrid(loop, sounderRow);
}

void TfmVunSensor::ShowSounderGrid(int loop, int row) {
    const int l = loop - 1;
    auto* s = gridSounder[l];
    if (s == nullptr) {
        // Few devices have a sounder base: the grid is made the first time one is shown.
        s = new core::TQorColorStringGrid(gridProperty[l]);
        s->setColumnCount(2);
        s->setRowCount(4);
        s->SetCheckBoxColumns("1");
        // Over the property panel, which both loops share: the loop it acts on is the panel's.
        connect(s, &QTableWidget::cellClicked, this, [this](int, int) { SounderMouseUp(propertyLoop_); });
        if (opened_) core::ApplyGridTitleColors(*s);
        gridSounder[0] = gridSounder[1] = s;
    }
    s->SetCell(1, 0, "              Base Operation");
    for (int r = 1; r < 4; ++r) {
        s->SetCell(0, r, "");
        s->SetCell(1, r, "");
    }
    sounderChoices_[l].Clear();
    int index = 0;
    editor_->Controller().ModelMgr().PropertyMgr().GetValueChoices(loop, key_, index, sounderChoices_[l],
                                                                   SensorFlagCompanionPropertyID());
    for (int i = 0; i < 3 && i < sounderChoices_[l].Count(); ++i) {
        auto* rec = dynamic_cast<TUpdateObj*>(sounderChoices_[l].Object(i));
        s->SetCell(0, i + 1, sounderChoices_[l].Text(i));
        s->SetCell(1, i + 1, (rec->OldValue & rec->NewValue) != 0 ? "X" : "");
    }
    const QRect r = gridProperty[l]->visualRect(gridProperty[l]->model()->index(row, 0));
    s->move(r.topLeft());
    s->show();
}

void TfmVunSensor::SounderMouseUp(int loop) {
    const int l = loop - 1;
    std::int32_t value = 0;
    for (int r = 1; r <= 3 && r <= sounderChoices_[l].Count(); ++r) {
        auto* rec = dynamic_cast<TUpdateObj*>(sounderChoices_[l].Object(r - 1));
        value = gridSounder[l]->Cell(1, r) == "X" ? (value | rec->NewValue) : (value & ~rec->NewValue);
    }
    if (sounderChoices_[l].Count() == 0) return;
    dynamic_cast<TUpdateObj*>(sounderChoices_[l].Object(0))->NewValue = value;
    ApplyChoice(sounderChoices_[l], 0);
}

void TfmVunSensor::ShowDipSwitches(int loop, int value) {
    const int l = loop - 1;
    const auto on = DipSwitches(value);
    for (int i = 0; i < 4; ++i) dipOn[l][i]->setVisible(on[static_cast<std::size_t>(i)]);
    pnDipSwitches[l]->setVisible(editor_->Controller().GetModelID(loop, key_) == kSixInputModel);
}

void TfmVunSensor::ShowConfigurationText(int personality) {
    if (auto caption = PersonalityCaption(personality)) lblConfiguration->setText(Q(*caption));
    lblConfiguration->show();
}

void TfmVunSensor::TypeLabel(int loop, const std::string& keys) {
    EnsureLoopPage(loop);
    const int l = loop - 1;
    auto& c = editor_->Controller();
    if (!c.DeviceExists(loop, key_)) return;
    const int row = TVunEditor::RowOfKey(loop, key_);
    std::string text = gridLoop[l]->Cell(kVunLabelColumn, row);
    LabelRefusals refusals;
    ForEachCharacter(keys, [&](std::string_view ch) {
        if (TypeLabelCharacter(text, ch, LabelField::DeviceGrid, false, refusals) != Typed::Applied) return;
        gridLoop[l]->SetCell(2, row, text);
        editor_->SetDeviceLabel(loop, key_, text, companionLabelFollows_);
        if (companionLabelFollows_ && c.DeviceExists(loop, key_ + kCompanionOffset))
            gridLoop[l]->SetCell(2, row + kCompanionOffset, c.GetDeviceLabel(loop, key_ + kCompanionOffset));
    });
    refusals.Tell();
}

int TfmVunSensor::AskNumber(int loop, const std::string& caption, int minValue, int maxValue, int value) {
    auto* grid = gridLoop[loop - 1];
    core::TNumberBox box(grid->viewport());
    const QRect r = grid->visualRect(grid->model()->index(grid->currentRow(), 3));
    box.Setup(r.top(), r.left(), maxValue, minValue, value, caption);
    return box.Execute();
}

void TfmVunSensor::ChooseInLoopList(int loop, const std::string& text) {
    EnsureLoopPage(loop);
    const int index = cbLoopList[loop - 1]->findText(Q(text));
    if (index < 0) return;
    cbLoopList[loop - 1]->setCurrentIndex(index);
    LoopListChange(loop);
}

void TfmVunSensor::LoopListChange(int loop) {
    const int l = loop - 1;
    const int item = cbLoopList[l]->currentIndex();
    if (item < 0 || item >= static_cast<int>(loopChoiceMap_[l].size())) return;
    const int row = TVunEditor::RowOfKey(loop, key_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (loopListIsModel_[l]) {
        int count = 1;
        if (cbMultiple[l]->isChecked()) {
            count = AskNumber(loop, "Number To Add:", 1, kAddressesPerBank, 1);
            if (count < 1) {
                QApplication::restoreOverrideCursor();
                return;
            }
        }
        const auto placed = editor_->AddModel(loop, key_, cbLoopList[l]->currentText().toStdString(), count);
        if (placed.firstKey != 0) {
            auto& c = editor_->Controller();
            for (int k = placed.firstKey; k <= placed.lastKey; ++k) {
                ShowDeviceRow(loop, k, c.ModelMgr().GetShortDescription(c.GetModelID(loop, k)));
                if (c.DeviceExists(loop, k + kCompanionOffset)) ShowDeviceRow(loop, k + kCompanionOffset);
            }
            // The first address of the last copy stays selected.
            key_ = placed.lastKey - placed.addressesInLastCopy + 1;
            modelID_ = c.GetModelID(loop, placed.lastKey);
        }
        // The room check may have removed devices anywhere in the range.
        ShowLoopDevices(loop);
        btbnDeleteOneDevice->setEnabled(placed.addressesInLastCopy < 2);
        btbnChangeDevAddr->setEnabled(placed.addressesInLastCopy < 2);
    } else {
        ApplyChoice(loopChoices_[l], loopChoiceMap_[l][static_cast<std::size_t>(item)]);
        ShowDeviceRow(loop, key_);
        ShowDeviceProperties(loop);
    }
    (void)row;
    QApplication::restoreOverrideCursor();
    ShowAddressTotals();
    cbLoopList[l]->hide();
}

void TfmVunSensor::ChooseProperty(int loop, int index) {
    EnsureLoopPage(loop);
    cbLoopProperty[loop - 1]->setCurrentIndex(index);
    PropertyChange(loop);
}

void TfmVunSensor::PropertyChange(int loop) {
    const int l = loop - 1;
    const int item = cbLoopProperty[l]->currentIndex();
    auto& c = editor_->Controller();
    ApplyChoice(propertyChoices_[l], item);
    const std::int32_t propertyID = c.GetPropertyID(loop, key_, propertyIndex_[l]);
    if (propertyID == SensorFlagPropertyID() && propertyID != 0) {
        const std::string companion = c.GetPropertyFieldName(loop, key_, SensorFlagCompanionPropertyID());
        if (c.IsSensorFlagPropertyOn(loop, key_)) {
            const TDeviceObj* d = c.FindDevice(loop, key_);
            auto fresh = c.DeviceDefaults().NewSensorDefault(d->ModelID, d->TavIndex);
            c.SetDeviceProperty(loop, key_, companion, fresh->Properties.GetValue(companion));
        } else {
            c.SetDeviceProperty(loop, key_, companion, "0");
        }
    }
    const std::int32_t model = c.GetModelID(loop, key_);
    if (model == kSixInputModel) {
        editor_->ApplySixInputConfiguration(loop, key_, item);
        for (int k = key_; k < key_ + 6; ++k) ShowDeviceRow(loop, k);
        ShowDipSwitches(loop, item);
    } else {
        pnDipSwitches[l]->hide();
    }
    if (model == kPersonalityModel) {
        editor_->ApplyPersonalityChoice(loop, key_, item);
        ShowConfigurationText(c.FindDevice(loop, key_)->PersonalityCode);
    }
    ShowDeviceProperties(loop);
}

void TfmVunSensor::DeleteSelected() {
    const auto question = editor_->DeleteSelectedQuestion(loop_, key_);
    if (!question) return;
    if (ui::Prompt().MessageDlg(question->first, ui::MsgKind::Warning, ui::MsgButton::OKCancel) !=
        ui::ModalResult::OK)
        return;
    editor_->DeleteDeviceRange(loop_, key_, question->second);
    ShowLoopDevices(loop_);
    ShowAddressTotals();
}

void TfmVunSensor::DeleteAll() {
    if (ui::Prompt().MessageDlg("Are you sure that you want to delete all devices from this Loop?",
                                ui::MsgKind::Warning, ui::MsgButton::OKCancel) != ui::ModalResult::OK)
        return;
    editor_->DeleteAll(loop_);
    key_ = TVunEditor::KeyOfRow(loop_, 1);
    ShowLoopDevices(loop_);
    ShowAddressTotals();
}

void TfmVunSensor::ChangeAddress() {
    if (!editor_->Controller().DeviceExists(loop_, key_)) return;
    addressChangeMode_ = true;
    const int first = TVunEditor::KeyOfRow(loop_, 1);
    const int chosen = AskNumber(loop_, "New Address:", first, first + kAddressesPerBank - 1, key_);
    if (chosen > 0 && chosen != key_) {
        if (auto moved = editor_->ChangeDeviceAddress(loop_, key_, chosen)) key_ = *moved;
        ShowLoopDevices(loop_);
    }
    addressChangeMode_ = false;
}

}  // namespace qor::loopdevices
