// The tree behind the program's outline control: nodes numbered depth first, expanded and collapsed,
// shown one visible node per row; the keyboard rules; the node texts as lines with their stored "Nodes"
// form (tabs, text, CR LF); and the pictures and sizes a row is drawn with. The widget
// (controls/QorOutline.h) draws rows and forwards keys and clicks; printing reads the same tree.
//
// Node indices run 1, 2, 3, ... in depth-first order (the hidden root is 0). Numbering is brought up to
// date lazily, so adding nodes at the end of the tree costs no renumbering at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

class OutlineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kOutlineIndexNotFound = "Outline index not found";
inline constexpr const char* kInvalidOutlineIndex = "Invalid outline index";
inline constexpr const char* kMaxOutlineDepth = "Maximum outline depth exceeded";
inline constexpr const char* kInvalidSelection = "Invalid selection";
inline constexpr const char* kInvalidCurrentItem = "Invalid value for current item";
inline constexpr const char* kParentMustBeExpanded = "Parent must be expanded";
inline constexpr const char* kLineTooLong = "Line too long";
inline constexpr const char* kFileLoadError = "File load error";

class OutlineTree;

class OutlineNode {
  public:
    OutlineNode(const OutlineNode&) = delete;
    OutlineNode& operator=(const OutlineNode&) = delete;
    ~OutlineNode();

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    std::int32_t Index() const;  // brings the numbering up to date first
    int Level() const;           // the number of ancestors; a top-level node has 1
    OutlineNode* Parent() const { return parent_; }
    bool HasItems() const { return !children_.empty(); }
    const std::vector<OutlineNode*>& Children() const { return children_; }
    bool IsVisible() const;  // every ancestor expanded
    bool IsLastChild() const;

    bool Expanded() const { return expanded_; }
    void SetExpanded(bool expanded);
    void Expand() { SetExpanded(true); }
    void Collapse() { SetExpanded(false); }
    void FullExpand();  // the node and every descendant that has children
    // The index of the sibling after or before the child with index `childIndex`; -1 when none.
    std::int32_t GetNextChild(std::int32_t childIndex) const;
    std::int32_t GetPrevChild(std::int32_t childIndex) const;

    std::int32_t ExpandCount() const { return expandCount_; }
    OutlineTree& Outline() const { return *outline_; }

    void* Data = nullptr;  // the caller's; not owned
    std::uint8_t ImageKind = 0;
    std::uint8_t CollapsedImageKind = 0;
    std::uint8_t LinkStyle = 0;
    std::int32_t Tag = 0;

  private:
    friend class OutlineTree;
    OutlineNode(OutlineTree& outline, std::string text);
    void CollapseSilently();
    void AddToCounts(std::int32_t delta);

    OutlineTree* outline_;
    OutlineNode* parent_ = nullptr;
    std::vector<OutlineNode*> children_;  // owned
    std::string text_;
    std::int32_t index_ = -1;
    std::int32_t expandCount_ = 0;
    bool expanded_ = false;
};

// What the view does when the tree changes; each is optional.
struct OutlineViewHooks {
    std::function<void(std::int32_t index)> expand;    // before a node is marked expanded
    std::function<void(std::int32_t index)> collapse;  // before a node is marked collapsed
    std::function<void()> rowsChanged;                 // the row count or the rows' content changed
    std::function<void()> widthChanged;                // the widest visible row may have changed
    std::function<void()> beep;
    // An add that failed in its attach step is reported here (the program's error box) and returns 0.
    std::function<void(const std::string& message)> showError;
};

enum class OutlineKey { Enter, End, Home, Left, Right, Up, Down, PageUp, PageDown, Multiply, Other };

class OutlineTree {
  public:
    static constexpr int kMaxLevel = 256;

    OutlineTree();
    ~OutlineTree();
    OutlineTree(const OutlineTree&) = delete;
    OutlineTree& operator=(const OutlineTree&) = delete;

    OutlineViewHooks Hooks;

    // Node `index` gets a new last sibling (0: a new top-level node). Returns the new index; 0 when the
    // attach failed (reported through Hooks.showError). A negative index, or one no node has, throws.
    std::int32_t Add(std::int32_t index, const std::string& text, std::uint8_t kind = 0,
                     std::uint8_t linkStyle = 0, void* data = nullptr);
    std::int32_t AddChild(std::int32_t index, const std::string& text, std::uint8_t kind = 0,
                          std::uint8_t linkStyle = 0, void* data = nullptr);
    // Before node `index`, under the same parent; 0 adds a top-level node at the end.
    std::int32_t Insert(std::int32_t index, const std::string& text, std::uint8_t kind = 0,
                        std::uint8_t linkStyle = 0, void* data = nullptr);
    void Delete(std::int32_t index);
    void Clear();

    OutlineNode& Items(std::int32_t index);
    std::int32_t ItemCount() const { return count_; }
    OutlineNode& Root() { return *root_; }
    const OutlineNode& Root() const { return *root_; }

    // 0 when nothing is selected and the tree is empty; otherwise see the control's rules.
    std::int32_t SelectedItem();
    void SetSelectedItem(std::int32_t index);
    bool HasSelection() const { return selected_ != root_.get(); }

    void FullExpand();
    void FullCollapse();
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateCount_ > 0; }

    // The grid's rows: one per visible node.
    std::int32_t RowCount() const { return root_->expandCount_; }
    // The node shown in row `row` (from 0); nullptr outside the rows.
    OutlineNode* NodeAtRow(std::int32_t row) const;
    // The row of a visible node; -1 for a hidden one.
    std::int32_t RowOf(const OutlineNode& node) const;
    std::int32_t CurrentRow() const { return currentRow_; }
    // The grid moving its current row (arrows, page keys, clicks); the selection follows on the next key.
    void SetCurrentRow(std::int32_t row);

    // A key after the grid moved its current row; ctrl for Ctrl+Up, Ctrl+Down and Ctrl+Multiply.
    void KeyDown(OutlineKey key, bool ctrl);
    // A typed character: "*" expands fully, "+" expands, "-" collapses the selected node.
    void KeyPress(char c);
    // A click on the current row; a mouse press clears the selection and takes it from the row.
    void Click();
    void MousePressed();
    void DoubleClick();

    // The visible nodes in depth-first order.
    std::vector<OutlineNode*> VisibleNodes() const;
    // The deepest level among the visible nodes (0 when there are none).
    int MaxVisibleLevel() const;

    // --- the node texts as lines ---
    // Line i: (level - 1) tabs and the text of node i + 1.
    std::string LineAt(std::int32_t i);
    // A line whose leading tabs and blanks give its depth; returns the new node's index - 1.
    std::int32_t LinesAdd(const std::string& line);
    void LinesInsert(std::int32_t i, const std::string& line);
    void LinesDelete(std::int32_t i) { Delete(i + 1); }
    // Assigning the lines: the tree is cleared and each line added as LinesAdd does.
    void AssignLines(const std::vector<std::string>& lines);
    // The stored "Nodes" form: one line per node, depth first, tabs + text + CR LF.
    std::string NodesText();
    // Replaces the tree by the stored form; every node read is collapsed. A Ctrl-Z ends the data.
    void LoadNodesText(std::string_view data);

    // Renumbers when an insert or delete left the numbering stale.
    void Renumber();

  private:
    friend class OutlineNode;
    OutlineNode* FindNode(std::int32_t index);
    OutlineNode* Attach(OutlineNode* target, std::unique_ptr<OutlineNode> node, OutlineNode* before);
    std::int32_t AddNode(int mode, std::int32_t index, const std::string& text, std::uint8_t kind,
                         std::uint8_t linkStyle, void* data);
    void AfterRowsChanged(std::int32_t oldRows);
    void SelectNode(OutlineNode* node);
    void SetCurrentItem(std::int32_t index);
    void Changed(bool width);
    OutlineNode* LastVisible() const;
    void Beep();

    std::unique_ptr<OutlineNode> root_;
    OutlineNode* selected_ = nullptr;
    OutlineNode* cache_ = nullptr;
    OutlineNode* anchor_ = nullptr;  // the current row's node while an update is in progress
    std::int32_t count_ = 0;
    std::int32_t currentRow_ = 0;
    int updateCount_ = 0;
    bool numberingValid_ = true;
    bool destroying_ = false;
};

// --- how rows are drawn -----------------------------------------------------------------------------

enum class OutlineSize { osLarge = 0, osSmall = 1 };

// The picture box of a row: the row height × 100 / 120, rounded (38 gives 32, 16 gives 13).
int OutlinePictSize(int rowHeight);
// The picture (0 to 47) of a node: CollapsedImageKind + 12 for a collapsed node with children, else
// ImageKind; 24 more for the small size.
int OutlinePictureIndex(const OutlineNode& node, OutlineSize size);
// The resource name of picture 0 to 47 ("GOODMOD", "SEMPLUS", ...).
std::string_view OutlinePictureName(int index);
// The published property name of picture 0 to 47 ("PictSnsGood", "PictSPSnsErro", ...).
std::string OutlinePicturePropertyName(int index);
// The width the node's row needs: level × row height - margin + row height + text width + 1.
int OutlineNodeDisplayWidth(int level, int rowHeight, int textWidth);

}  // namespace qor::core
