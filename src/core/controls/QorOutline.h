// The program's outline control: a tree shown as a one-column grid, one visible node per row with its
// tree lines, its state picture and its text; expanded and collapsed with the keyboard and the mouse,
// and printed as a wiring diagram over as many sheets as it needs. The tree and its rules live in
// OutlineTree (core/OutlineNodes.h); this widget paints rows and forwards keys and clicks.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "core/OutlineNodes.h"

class QPrinter;

namespace qor::core {

enum class QorOutlineType { otStandard = 0, otOwnerDraw = 1 };

struct OutlineDrawState {
    bool selected = false;
    bool focused = false;
};

class TQorOutline : public QAbstractScrollArea {
    Q_OBJECT
  public:
    explicit TQorOutline(QWidget* parent = nullptr);
    ~TQorOutline() override;

    OutlineTree& Tree() { return tree_; }

    // The node operations, as the forms call them on the control.
    std::int32_t Add(std::int32_t index, const std::string& text, std::uint8_t kind = 0,
                     std::uint8_t link = 0) {
        return tree_.Add(index, text, kind, link);
    }
    std::int32_t AddChild(std::int32_t index, const std::string& text, std::uint8_t kind = 0,
                          std::uint8_t link = 0) {
        return tree_.AddChild(index, text, kind, link);
    }
    std::int32_t Insert(std::int32_t index, const std::string& text, std::uint8_t kind = 0,
                        std::uint8_t link = 0) {
        return tree_.Insert(index, text, kind, link);
    }
    void Delete(std::int32_t index) { tree_.Delete(index); }
    void Clear() { tree_.Clear(); }
    OutlineNode& Items(std::int32_t index) { return tree_.Items(index); }
    std::int32_t ItemCount() const { return tree_.ItemCount(); }
    std::int32_t SelectedItem() { return tree_.SelectedItem(); }
    void SetSelectedItem(std::int32_t index);
    // The node shown in row `row` (from 0).
    OutlineNode* GetVisibleNode(std::int32_t row) const { return tree_.NodeAtRow(row); }

    // The stored "Nodes" form of the lines.
    std::string NodesText() { return tree_.NodesText(); }
    void SetNodesText(std::string_view text) { tree_.LoadNodesText(text); }

    QorOutlineType Style = QorOutlineType::otStandard;
    // Paints a row in the owner-draw style.
    std::function<void(QPainter& painter, int row, const QRect& rect, OutlineDrawState state)> OnDrawItem;
    std::string ItemSeparator = "\\";

    int ItemHeightLarge() const { return heightLarge_; }
    int ItemHeightSmall() const { return heightSmall_; }
    void SetItemHeightLarge(int h);
    void SetItemHeightSmall(int h);
    OutlineSize ItemDisplaySize() const { return size_; }
    void SetItemDisplaySize(OutlineSize size);
    int RowHeight() const { return rowHeight_; }
    int PictSize() const { return pictSize_; }

    // Picture 0 to 47; setting a null image clears it.
    const QImage& Picture(int index) const { return pictures_.at(static_cast<std::size_t>(index)); }
    void SetPicture(int index, const QImage& image);

    int GetNodeDisplayWidth(const OutlineNode& node) const;
    int ColumnWidth();

    // Paints row `row` with its top-left at rect's; the paint event and tests call it.
    void DrawRow(QPainter& painter, const QRect& rect, int row, bool hasFocus);

    // Prints the visible tree on `printer` as its own print job. Errors reach the caller after the job
    // has ended and the cursor is restored.
    void QorPrint(QPrinter& printer);
    // Prints on the default printer; with none installed, into a PDF file the user names.
    void QorPrint();
    // The print preview of the wiring diagram.
    void QorPrintPreview();
    // Prints into a PDF file, written aside and put in place whole.
    void QorPrintToPdf(const std::filesystem::path& file);

  signals:
    void expanded(int index);
    void collapsed(int index);
    void outlineClicked();
    void outlineDoubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void UpdateRowHeight();
    void UpdateColumnWidth();
    void UpdateScrollBars();
    void EnsureCurrentVisible();
    int RowAt(int y) const;

    OutlineTree tree_;
    std::array<QImage, 48> pictures_;
    int heightLarge_ = 0;
    int heightSmall_ = 0;
    OutlineSize size_ = OutlineSize::osLarge;
    int rowHeight_ = 24;
    int pictSize_ = 20;
    int columnWidth_ = 0;
    // The widest row is measured once before the next paint, not after every single change.
    bool widthDirty_ = true;
};

}  // namespace qor::core
