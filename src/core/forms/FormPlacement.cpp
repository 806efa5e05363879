#include "core/forms/FormPlacement.h"

#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTableView>
#include <QTableWidget>
#include <QWidget>
#include <exception>
#include <optional>
#include <utility>

#include "platform/fs/FileOps.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

constexpr int kStateNormal = 0;
constexpr int kStateMinimized = 1;
constexpr int kStateMaximized = 2;

// The settings file, or nothing when it cannot be read (the window then stays as designed).
std::optional<ini::IniFile> OpenIni(const std::filesystem::path& iniFile) {
    try {
        return ini::IniFile(iniFile);
    } catch (const std::exception& e) {
        log::Warning(std::string("FORMS.INI: ") + e.what());
        return std::nullopt;
    }
}

// Written aside and swapped in, and only when a value changed: closing a window that was neither moved
// nor sized costs no disk write (and no sync) at all.
void Store(ini::IniFile& file, const std::string& textBefore) {
    if (file.ToText() == textBefore) return;
    try {
        fs::EnsureDirectory(file.FileName().parent_path());
        file.UpdateFile();
    } catch (const std::exception& e) {
        log::Warning(std::string("FORMS.INI: ") + e.what());
    }
}

// What the user moves and sizes: the frame of an MDI child, the form itself otherwise.
const QWidget& PlacedWindow(const QWidget& form) {
    if (auto* frame = qobject_cast<const QMdiSubWindow*>(form.parentWidget())) return *frame;
    return form;
}
QWidget& PlacedWindow(QWidget& form) { return const_cast<QWidget&>(PlacedWindow(std::as_const(form))); }

}  // namespace

std::string FormSectionName(const QWidget& form) {
    std::string name = form.metaObject()->className();
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

void SaveFormPlacement(const QWidget& placed, const std::filesystem::path& iniFile) {
    auto file = OpenIni(iniFile);
    if (!file) return;
    const std::string before = file->ToText();
    const std::string section = FormSectionName(placed);
    const QWidget& form = PlacedWindow(placed);
    const int state = form.isMinimized()   ? kStateMinimized
                      : form.isMaximized() ? kStateMaximized
                                           : kStateNormal;
    file->WriteInteger(section, "State", state);
    // A window that never came on the screen (a session window whose port was refused) has no place of
    // its own: the one it was made with, the screen's corner, would be given back at its next opening.
    if (state == kStateNormal && form.testAttribute(Qt::WA_WState_Created)) {
        // The window's own area, without the frame the desktop adds: a position with the frame is placed
        // by the desktop only once the window is framed, and a window given it before then opened one
        // title bar higher each time.
        const QRect area = form.geometry();
        file->WriteInteger(section, "Top", area.y());
        file->WriteInteger(section, "Left", area.x());
        file->WriteInteger(section, "Height", area.height());
        file->WriteInteger(section, "Width", area.width());
    }
    Store(*file, before);
}

void RestoreFormPlacement(QWidget& placed, const std::filesystem::path& iniFile) {
    auto file = OpenIni(iniFile);
    if (!file) return;
    const std::string section = FormSectionName(placed);
    QWidget& form = PlacedWindow(placed);
    const int state = file->ReadInteger(section, "State", -1);
    const Qt::WindowStates current = form.windowState();
    if (state == kStateMinimized) {
        if (!form.isMinimized()) form.setWindowState((current & ~Qt::WindowMaximized) | Qt::WindowMinimized);
        return;
    }
    if (state == kStateMaximized) {
        if (!form.isMaximized()) form.setWindowState((current & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    if (state != kStateNormal) return;
    if (current & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        form.setWindowState(current & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    }
    if (!file->ValueExists(section, "Height")) return;
    const int height = file->ReadInteger(section, "Height", form.height());
    const int width = file->ReadInteger(section, "Width", form.width());
    const int top = file->ReadInteger(section, "Top", form.geometry().y());
    const int left = file->ReadInteger(section, "Left", form.geometry().x());
    // A size of nothing (a hand-edited file) would leave a window nobody can find or grab.
    const QRect saved(left, top, width > 0 ? width : form.width(), height > 0 ? height : form.height());
    if (saved != form.geometry()) form.setGeometry(saved);
    form.setAttribute(Qt::WA_Moved);
    placed.setProperty(kPlacementRestoredProperty, true);
}

void SaveSheetPosition(const QWidget& sheet, const std::filesystem::path& iniFile) {
    auto file = OpenIni(iniFile);
    if (!file) return;
    const std::string before = file->ToText();
    const std::string section = FormSectionName(sheet);
    file->WriteInteger(section, "Top", sheet.geometry().y());
    file->WriteInteger(section, "Left", sheet.geometry().x());
    Store(*file, before);
}

void RestoreSheetPosition(QWidget& sheet, const std::filesystem::path& iniFile) {
    auto file = OpenIni(iniFile);
    if (!file) return;
    const std::string section = FormSectionName(sheet);
    if (!file->ValueExists(section, "Top") && !file->ValueExists(section, "Left")) return;
    const QRect area = sheet.geometry();
    sheet.setGeometry(file->ReadInteger(section, "Left", area.x()),
                      file->ReadInteger(section, "Top", area.y()), area.width(), area.height());
    sheet.setAttribute(Qt::WA_Moved);
}

void WriteFormSetting(const QWidget& form, std::string_view name, std::string_view value,
                      const std::filesystem::path& iniFile) {
    WriteFormSetting(FormSectionName(form), name, value, iniFile);
}

std::string ReadFormSetting(const QWidget& form, std::string_view name,
                            const std::filesystem::path& iniFile) {
    return ReadFormSetting(FormSectionName(form), name, iniFile);
}

void ApplyGridTitleColors(QWidget& form) {
    const QPalette& source = form.palette();
    const QColor caption = source.color(QPalette::Active, QPalette::Highlight);
    const QColor captionText = source.color(QPalette::Active, QPalette::HighlightedText);
    const bool dark =
        IsDarkCaption(static_cast<std::uint8_t>(caption.red()), static_cast<std::uint8_t>(caption.green()),
                      static_cast<std::uint8_t>(caption.blue()));
    const QColor indicator = dark ? QColor(Qt::yellow) : QColor(Qt::black);
    for (QTableView* grid : form.findChildren<QTableView*>()) {
        for (QHeaderView* header : {grid->horizontalHeader(), grid->verticalHeader()}) {
            QPalette palette = header->palette();
            for (auto role : {QPalette::Button, QPalette::Window}) palette.setColor(role, caption);
            for (auto role : {QPalette::ButtonText, QPalette::WindowText})
                palette.setColor(role, captionText);
            header->setPalette(palette);
        }
        grid->setProperty(kRowIndicatorColorProperty, indicator);
    }
}

void MaximizeReportPreview(QWidget* form) {
    if (form == nullptr) return;
    for (QWidget* child : form->findChildren<QWidget*>()) {
        if (!child->inherits("QPrintPreviewDialog")) continue;
        if (child->isMinimized())
            child->setWindowState((child->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
}

void MoveCursorToControl(const QWidget* control) {
    if (control == nullptr) return;
    const QPoint local(control->width() - 10, control->height() - control->height() / 2);
    QCursor::setPos(control->mapToGlobal(local));
}

void LoadPictureGlyph(QLabel& image, int pictureId, db::Session& session) {
    QPixmap picture;
    try {
        if (auto glyph = ReadPictureGlyph(pictureId, session)) {
            if (!picture.loadFromData(glyph->data(), static_cast<uint>(glyph->size()))) picture = QPixmap();
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("LoadPictureGlyph: ") + e.what());
        picture = QPixmap();
    }
    if (picture.isNull()) {
        image.clear();
    } else {
        image.setPixmap(picture);
    }
}

void SetGridCheckCell(QTableWidget& grid, bool flag, int col, int row) {
    const QString text = flag ? QStringLiteral("X") : QStringLiteral(" ");
    if (QTableWidgetItem* item = grid.item(row, col)) {
        item->setText(text);
    } else {
        grid.setItem(row, col, new QTableWidgetItem(text));
    }
}

}  // namespace qor::core
