/*
 * Keeps an indented tree whose nodes are addressed by a depth-first index from 1 and shown as
 * rows, a node having a row only while all its ancestors are expanded. The hidden root has index 0
 * and, as the selected node, stands for no selection. Each node stores how many rows show beneath
 * it, which lets rows and nodes be converted without visiting every node. Attach and Delete keep
 * those counts in step and either extend the numbering or mark it stale for the next Renumber.
 * Between BeginUpdate and EndUpdate change notifications wait, and the current row follows its
 * node once at the end.
 */
#include "core/OutlineNodes.h"

#include <algorithm>
#include <cmath>

namespace qor::core {

// --- OutlineNode ----------------------------------------------------------------------------------

OutlineNode::OutlineNode(OutlineTree& outline, std::string text)
    : outline_(&outline), text_(std::move(text)) {}

// A node owns its children through raw pointers, so deleting one takes its whole subtree.
OutlineNode::~OutlineNode() {
    // Iteratively, so a deep tree cannot exhaust the stack.
    std::vector<OutlineNode*> pending(children_.begin(), children_.end());
    children_.clear();
    while (!pending.empty()) {
        OutlineNode* n = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), n->children_.begin(), n->children_.end());
        // Emptied before the delete: the destructor that runs for this node then finds no
        // children, and none is freed twice.
        n->children_.clear();
        delete n;
    }
}

// A hidden node's text cannot affect the displayed width, so only a visible one notifies.
void OutlineNode::SetText(std::string text) {
    text_ = std::move(text);
    if (IsVisible()) outline_->Changed(true);
}

// Numbering is lazy: an edit in the middle of the tree only marks it stale, and the first request
// afterwards pays for one pass over the tree.
std::int32_t OutlineNode::Index() const {
    if (!outline_->numberingValid_) outline_->Renumber();
    return index_;
}

// The root is level 0 and its children are level 1.
int OutlineNode::Level() const {
    int level = 0;
    for (const OutlineNode* p = parent_; p; p = p->parent_) ++level;
    return level;
}

// Looks at the ancestors only; the node's own expanded flag plays no part. The root, having no
// parent, counts as visible, which is what ends the loops that climb to the nearest visible
// ancestor.
bool OutlineNode::IsVisible() const {
    for (const OutlineNode* p = parent_; p; p = p->parent_)
        if (!p->expanded_) return false;
    return true;
}

// False for the root, which has no parent.
bool OutlineNode::IsLastChild() const { return parent_ && parent_->children_.back() == this; }

void OutlineNode::AddToCounts(std::int32_t delta) {
    // The node's own count and that of each ancestor that shows it.
    expandCount_ += delta;
    // The walk stops at the first collapsed ancestor: its count is 0 while collapsed, and nothing
    // above it includes rows from below it.
    for (OutlineNode* p = parent_; p && p->expanded_; p = p->parent_) p->expandCount_ += delta;
}

// Resets a whole subtree without hooks or count changes further up. The caller takes the vanished
// rows off the ancestors itself, using the count it still holds.
void OutlineNode::CollapseSilently() {
    for (OutlineNode* c : children_) c->CollapseSilently();
    expanded_ = false;
    expandCount_ = 0;
}

// Shows or hides the children, moving the row counts of this node and its ancestors by the same
// amount. Asking for the state the node already has does nothing and calls no hook. Collapsing
// also collapses every descendant, so a later expand shows one level only.
void OutlineNode::SetExpanded(bool expanded) {
    if (expanded == expanded_ || !parent_) return;  // the root stays expanded
    OutlineTree& tree = *outline_;
    // During an update the current row is put right once, at its end.
    const OutlineNode* before = tree.Updating() ? nullptr : tree.NodeAtRow(tree.currentRow_);
    if (expanded) {
        for (const OutlineNode* p = parent_; p; p = p->parent_)
            if (!p->expanded_) throw OutlineError(kParentMustBeExpanded);
        // Called while the node is still collapsed. Children a handler adds here do not touch the
        // counts in Attach, and the sum below picks them up once.
        if (tree.Hooks.expand) tree.Hooks.expand(Index());
        expanded_ = true;
        std::int32_t shown = 0;
        // Each child brings its own row and the rows showing under it: three children, one of them
        // with 2 rows beneath, give 5.
        for (const OutlineNode* c : children_) shown += 1 + c->expandCount_;
        expandCount_ = 0;
        AddToCounts(shown);
    } else {
        for (OutlineNode* c : children_) c->CollapseSilently();
        // Read after the descendants were reset, which leaves this node's own count alone, so it
        // still holds every row that disappears.
        const std::int32_t shown = expandCount_;
        // Must run before the count is lost: it brings this node to 0 and takes the same number
        // off each ancestor that shows it.
        AddToCounts(-shown);
        if (tree.Hooks.collapse) tree.Hooks.collapse(Index());
        expanded_ = false;
    }
    // The current row keeps its node, or moves to the node that now hides it.
    if (before) {
        while (!before->IsVisible()) before = before->parent_;
        tree.currentRow_ = tree.RowOf(*before);
    }
    tree.Changed(IsVisible());
}

// Parents are expanded before their children, as SetExpanded throws for a node with a collapsed
// ancestor. Leaves are skipped and stay as they are.
void OutlineNode::FullExpand() {
    if (!HasItems()) return;
    Expand();
    for (OutlineNode* c : children_) c->FullExpand();
}

// Takes and returns tree indices, not positions among the children; -1 when the index is no child
// of this node or is the last one.
std::int32_t OutlineNode::GetNextChild(std::int32_t childIndex) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->Index() == childIndex)
            return i + 1 < children_.size() ? children_[i + 1]->Index() : -1;
    return -1;
}

std::int32_t OutlineNode::GetPrevChild(std::int32_t childIndex) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->Index() == childIndex) return i > 0 ? children_[i - 1]->Index() : -1;
    return -1;
}

// --- OutlineTree ----------------------------------------------------------------------------------

OutlineTree::OutlineTree() { Clear(); }

// Set before the members are destroyed, so Changed calls no hook from here on.
OutlineTree::~OutlineTree() { destroying_ = true; }

// Replacing the root frees the old tree, so every pointer into it is reset as well. An update in
// progress stays open, but it loses its anchor.
void OutlineTree::Clear() {
    root_.reset(new OutlineNode(*this, ""));
    root_->expanded_ = true;
    root_->index_ = 0;
    selected_ = root_.get();
    cache_ = nullptr;
    anchor_ = nullptr;
    count_ = 0;
    currentRow_ = 0;
    numberingValid_ = true;
    if (!destroying_) Changed(true);
}

// Silent during an update; EndUpdate makes one call for all the changes. Pass true for `width`
// when the widest row may have changed.
void OutlineTree::Changed(bool width) {
    if (Updating() || destroying_) return;
    if (Hooks.rowsChanged) Hooks.rowsChanged();
    if (width && Hooks.widthChanged) Hooks.widthChanged();
}

void OutlineTree::Beep() {
    if (Hooks.beep) Hooks.beep();
}

// Numbers the nodes in depth-first order from 1. Children are pushed in reverse so that the first
// is popped first: A with child A1, followed by B, become 1, 2 and 3.
void OutlineTree::Renumber() {
    std::int32_t next = 1;
    std::vector<OutlineNode*> stack(root_->children_.rbegin(), root_->children_.rend());
    while (!stack.empty()) {
        OutlineNode* n = stack.back();
        stack.pop_back();
        n->index_ = next++;
        stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
    numberingValid_ = true;
}

// Index 0 gives the root; an index outside 0 to the node count throws. The result is never null.
OutlineNode* OutlineTree::FindNode(std::int32_t index) {
    if (index == 0) return root_.get();
    if (index < 0 || index > count_) throw OutlineError(kOutlineIndexNotFound);
    if (!numberingValid_) Renumber();
    // The cached node is compared by its current index, so a renumbering cannot make it answer for
    // the wrong one.
    if (cache_ && cache_->index_ == index) return cache_;
    // Children carry increasing indices: descend into the last child that starts at or before `index`.
    OutlineNode* n = root_.get();
    while (true) {
        auto& ch = n->children_;
        // With children numbered 1, 4 and 9, a search for 6 stops at 9 and steps back to 4, whose
        // subtree holds 4 to 8.
        auto it = std::upper_bound(ch.begin(), ch.end(), index,
                                   [](std::int32_t i, const OutlineNode* c) { return i < c->index_; });
        if (it == ch.begin()) throw OutlineError(kOutlineIndexNotFound);
        n = *(it - 1);
        if (n->index_ == index) return n;
    }
}

// The root is not an item, so 0 is refused here although FindNode accepts it.
OutlineNode& OutlineTree::Items(std::int32_t index) {
    if (index == 0) throw OutlineError(kInvalidOutlineIndex);
    if (index < 0) throw OutlineError(kOutlineIndexNotFound);
    return *FindNode(index);
}

// Links the node under `target`, before the sibling `before` or at the end when that is null, and
// takes ownership. It sends no notification and leaves the current row alone; that is the caller's
// part.
OutlineNode* OutlineTree::Attach(OutlineNode* target, std::unique_ptr<OutlineNode> node,
                                 OutlineNode* before) {
    // Checked before the pointer is released, so a refused node is still freed by its unique_ptr.
    // No node gets deeper than kMaxLevel.
    if (target->Level() >= kMaxLevel) throw OutlineError(kMaxOutlineDepth);
    OutlineNode* n = node.release();
    n->parent_ = target;
    auto& ch = target->children_;
    if (before)
        ch.insert(std::find(ch.begin(), ch.end(), before), n);
    else
        ch.push_back(n);
    // Under a collapsed target the new node has no row, so no count changes until the target is
    // expanded.
    if (target->expanded_) target->AddToCounts(1 + n->expandCount_);
    ++count_;
    // A node that lands last in depth-first order takes the next number; anywhere else the numbering
    // is redone when an index is next asked for.
    bool last = numberingValid_;
    // The node ends the order only if it and each ancestor below the root are last children; a
    // stale numbering cannot be extended either way.
    for (const OutlineNode* p = n; last && p != root_.get(); p = p->parent_) last = p->IsLastChild();
    if (last)
        n->index_ = count_;
    else
        numberingValid_ = false;
    return n;
}

// Mode 0 appends a sibling after the last child of the target's parent, 1 appends a child to the
// target, and any other value inserts before the target. Index 0 appends at the top level whatever
// the mode. A bad index throws, while a node that would be too deep is reported through the
// showError hook and gives 0.
std::int32_t OutlineTree::AddNode(int mode, std::int32_t index, const std::string& text, std::uint8_t kind,
                                  std::uint8_t linkStyle, void* data) {
    if (index < 0) throw OutlineError(kInvalidOutlineIndex);
    OutlineNode* target = FindNode(index);
    auto node = std::unique_ptr<OutlineNode>(new OutlineNode(*this, text));
    node->Data = data;
    node->ImageKind = node->CollapsedImageKind = kind;
    node->LinkStyle = linkStyle;
    const std::int32_t oldRows = RowCount();
    OutlineNode* added = nullptr;
    try {
        if (index == 0)
            added = Attach(root_.get(), std::move(node), nullptr);
        else if (mode == 0)
            added = Attach(target->parent_, std::move(node), nullptr);
        else if (mode == 1)
            added = Attach(target, std::move(node), nullptr);
        else
            added = Attach(target->parent_, std::move(node), target);
    } catch (const OutlineError& e) {
        if (Hooks.showError) Hooks.showError(e.what());
        cache_ = target;
        return 0;
    }
    // Remembers the target, so a run of additions at the same index skips the search.
    cache_ = target;
    AfterRowsChanged(oldRows);
    return added->Index();
}

std::int32_t OutlineTree::Add(std::int32_t index, const std::string& text, std::uint8_t kind,
                              std::uint8_t linkStyle, void* data) {
    return AddNode(0, index, text, kind, linkStyle, data);
}

std::int32_t OutlineTree::AddChild(std::int32_t index, const std::string& text, std::uint8_t kind,
                                   std::uint8_t linkStyle, void* data) {
    return AddNode(1, index, text, kind, linkStyle, data);
}

std::int32_t OutlineTree::Insert(std::int32_t index, const std::string& text, std::uint8_t kind,
                                 std::uint8_t linkStyle, void* data) {
    return AddNode(2, index, text, kind, linkStyle, data);
}

void OutlineTree::AfterRowsChanged(std::int32_t oldRows) {
    if (Updating()) return;
    // A node added above the selected one pushes it down a row; the current row follows.
    if (HasSelection() && selected_->IsVisible()) currentRow_ = RowOf(*selected_);
    (void)oldRows;
    Changed(true);
}

// Removes the node with its subtree. Whatever depends on the node's place is worked out before it
// is unlinked.
void OutlineTree::Delete(std::int32_t index) {
    if (index <= 0) throw OutlineError(kInvalidOutlineIndex);
    OutlineNode* n = FindNode(index);
    OutlineNode* parent = n->parent_;
    const bool wasLast = n->IsLastChild();
    // The selection and the look-up cache must not outlive the nodes they point to.
    std::int32_t removed = 0;
    // If the subtree closes the depth-first order, the remaining indices have no gap and the
    // numbering stays valid.
    bool endOfOrder = numberingValid_;
    for (const OutlineNode* p = n; endOfOrder && p != root_.get(); p = p->parent_)
        endOfOrder = p->IsLastChild();
    {
        std::vector<OutlineNode*> stack{n};
        while (!stack.empty()) {
            OutlineNode* d = stack.back();
            stack.pop_back();
            ++removed;
            if (d == selected_) selected_ = root_.get();
            if (d == cache_) cache_ = nullptr;
            if (d == anchor_) anchor_ = nullptr;
            stack.insert(stack.end(), d->children_.begin(), d->children_.end());
        }
    }
    // Takes off the node's row and those showing beneath it; a collapsed parent never counted
    // them.
    if (parent->expanded_) parent->AddToCounts(-(n->expandCount_ + 1));
    auto& ch = parent->children_;
    ch.erase(std::find(ch.begin(), ch.end(), n));
    delete n;
    count_ -= removed;
    if (!endOfOrder) numberingValid_ = false;
    // A parent left without children becomes collapsed and takes the current row. If the last of
    // several siblings went, the row moves to the new last one instead.
    if (parent != root_.get() && parent->children_.empty()) {
        parent->expanded_ = false;
        parent->expandCount_ = 0;
        if (parent->IsVisible()) currentRow_ = RowOf(*parent);
    } else if (wasLast && !ch.empty() && ch.back()->IsVisible()) {
        currentRow_ = RowOf(*ch.back());
    }
    if (currentRow_ >= RowCount()) currentRow_ = std::max(0, RowCount() - 1);
    Changed(true);
}

// More than a read: a hidden selection moves up to its nearest visible ancestor, and with nothing
// selected the node at the current row becomes selected. Returns 0 only if there is still none.
std::int32_t OutlineTree::SelectedItem() {
    if (HasSelection()) {
        while (!selected_->IsVisible()) selected_ = selected_->parent_;
    } else if (count_ > 0) {
        if (OutlineNode* n = NodeAtRow(currentRow_)) selected_ = n;
    }
    return selected_ == root_.get() ? 0 : selected_->Index();
}

// Ignored during an update. Index 0 selects the first node of a filled tree and throws on an empty
// one; a hidden node gives way to its nearest visible ancestor.
void OutlineTree::SetSelectedItem(std::int32_t index) {
    if (Updating()) return;
    if (index == 0 && count_ > 0) index = 1;
    if (index <= 0) throw OutlineError(kInvalidSelection);
    OutlineNode* n = FindNode(index);
    while (!n->IsVisible()) n = n->parent_;
    SelectNode(n);
}

// The node must be visible, since RowOf gives -1 for a hidden one and that would become the
// current row.
void OutlineTree::SelectNode(OutlineNode* node) {
    selected_ = node;
    currentRow_ = RowOf(*node);
    if (!Updating() && Hooks.rowsChanged) Hooks.rowsChanged();
}

// An out-of-range row is pulled to the nearest end, and an empty tree gives 0. The selection does
// not change.
void OutlineTree::SetCurrentRow(std::int32_t row) {
    currentRow_ = std::clamp(row, 0, std::max(0, RowCount() - 1));
}

void OutlineTree::FullExpand() {
    BeginUpdate();
    try {
        for (OutlineNode* c : root_->children_) c->FullExpand();
    } catch (...) {
        // The update must be closed on an exception too, or the tree would stay silent from then
        // on.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void OutlineTree::FullCollapse() {
    BeginUpdate();
    for (OutlineNode* c : root_->children_) c->Collapse();
    EndUpdate();
}

// Calls nest. Only the outermost one notes the node at the current row, as row numbers lose their
// meaning while nodes come and go.
void OutlineTree::BeginUpdate() {
    if (updateCount_++ == 0) anchor_ = NodeAtRow(currentRow_);
}

// Pairs with BeginUpdate; a surplus call is ignored, and only the outermost one acts. If Delete
// removed the anchor, the row number is kept and merely limited to the rows left.
void OutlineTree::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ > 0) return;
    if (anchor_) {
        const OutlineNode* n = anchor_;
        while (!n->IsVisible()) n = n->parent_;
        if (n != root_.get()) currentRow_ = RowOf(*n);
        anchor_ = nullptr;
    }
    if (currentRow_ >= RowCount()) currentRow_ = std::max(0, RowCount() - 1);
    Renumber();
    Changed(true);
}

// Steps over whole subtrees by their counts. With A showing 2 children and then B, row 3 passes A
// (3 - 1 - 2 = 0) and lands on B, while row 2 leaves 1 after A and descends to its second child.
OutlineNode* OutlineTree::NodeAtRow(std::int32_t row) const {
    if (row < 0 || row >= RowCount()) return nullptr;
    const OutlineNode* n = root_.get();
    std::int32_t rest = row;
    while (true) {
        bool descended = false;
        for (OutlineNode* c : n->children_) {
            if (rest == 0) return c;
            --rest;
            if (rest < c->expandCount_) {
                n = c;
                descended = true;
                break;
            }
            rest -= c->expandCount_;
        }
        if (!descended) return nullptr;
    }
}

// The inverse of NodeAtRow; -1 for the root or a hidden node. Each level adds the node itself and
// the rows of its earlier siblings: the second child of the first top-level node starts at -1,
// reaches 1 among its siblings, and its parent makes it 2.
std::int32_t OutlineTree::RowOf(const OutlineNode& node) const {
    if (&node == root_.get() || !node.IsVisible()) return -1;
    std::int32_t row = -1;
    for (const OutlineNode* n = &node; n != root_.get(); n = n->parent_) {
        row += 1;
        for (const OutlineNode* s : n->parent_->children_) {
            if (s == n) break;
            row += 1 + s->expandCount_;
        }
    }
    return row;
}

// Null for an empty tree. A node can be expanded without having children, so both are tested
// before descending.
OutlineNode* OutlineTree::LastVisible() const {
    if (root_->children_.empty()) return nullptr;
    OutlineNode* n = root_->children_.back();
    while (n->expanded_ && n->HasItems()) n = n->children_.back();
    return n;
}

// Acts on the node at the current row, not on the selected one. Keys that leave the switch, such
// as plain Up and Down, only select that node, so the row must have been moved beforehand.
void OutlineTree::KeyDown(OutlineKey key, bool ctrl) {
    if (count_ == 0) return;
    OutlineNode* node = NodeAtRow(currentRow_);
    if (!node) return;
    switch (key) {
        case OutlineKey::Enter:
            node->SetExpanded(!node->Expanded());
            return;
        case OutlineKey::End:
            SelectNode(LastVisible());
            return;
        case OutlineKey::Home:
            SelectNode(root_->children_.front());
            return;
        case OutlineKey::Left:
            if (node->parent_ == root_.get())
                Beep();
            else
                SelectNode(node->parent_);
            return;
        case OutlineKey::Right:
            if (node->HasItems() && node->Expanded())
                SelectNode(node->children_.front());
            else
                Beep();
            return;
        case OutlineKey::Multiply:
            if (ctrl) {
                FullExpand();
                return;
            }
            break;
        case OutlineKey::Up:
        case OutlineKey::Down:
            if (ctrl) {
                // With Ctrl the move goes between siblings, passing over any rows beneath them,
                // and beeps at either end.
                auto& sib = node->parent_->children_;
                const auto pos = std::find(sib.begin(), sib.end(), node) - sib.begin();
                if (key == OutlineKey::Up) {
                    if (pos == 0)
                        Beep();
                    else
                        SelectNode(sib[pos - 1]);
                } else {
                    if (pos + 1 == static_cast<std::ptrdiff_t>(sib.size()))
                        Beep();
                    else
                        SelectNode(sib[pos + 1]);
                }
                return;
            }
            break;
        default:
            break;
    }
    SelectNode(node);
}

// Works on the selection, first lifted to a visible node because expanding under a collapsed
// ancestor throws.
void OutlineTree::KeyPress(char c) {
    if (!HasSelection()) return;
    while (!selected_->IsVisible()) selected_ = selected_->parent_;
    if (c == '*')
        selected_->FullExpand();
    else if (c == '+')
        selected_->Expand();
    else if (c == '-')
        selected_->Collapse();
}

// Selects the node at the current row, which must be set first; without a node there the selection
// stays.
void OutlineTree::Click() {
    if (count_ == 0) return;
    if (OutlineNode* n = NodeAtRow(currentRow_)) selected_ = n;
}

// Drops the old selection first, so a press that meets no node leaves nothing selected.
void OutlineTree::MousePressed() {
    selected_ = root_.get();
    Click();
}

void OutlineTree::DoubleClick() {
    if (!HasSelection()) return;
    while (!selected_->IsVisible()) selected_ = selected_->parent_;
    selected_->SetExpanded(!selected_->Expanded());
}

// In row order: element i is the node NodeAtRow gives for row i.
std::vector<OutlineNode*> OutlineTree::VisibleNodes() const {
    std::vector<OutlineNode*> out;
    out.reserve(static_cast<std::size_t>(RowCount()));
    std::vector<OutlineNode*> stack(root_->children_.rbegin(), root_->children_.rend());
    while (!stack.empty()) {
        OutlineNode* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        if (n->expanded_) stack.insert(stack.end(), n->children_.rbegin(), n->children_.rend());
    }
    return out;
}

// 0 for an empty tree, 1 when only top-level nodes show; nodes under a collapsed one do not count.
int OutlineTree::MaxVisibleLevel() const {
    int deepest = 0;
    std::vector<std::pair<const OutlineNode*, int>> stack;
    for (const OutlineNode* c : root_->children_) stack.emplace_back(c, 1);
    while (!stack.empty()) {
        auto [n, level] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, level);
        if (n->expanded_)
            for (const OutlineNode* c : n->children_) stack.emplace_back(c, level + 1);
    }
    return deepest;
}

// --- lines -------------------------------------------------------------------------------------------

namespace {

// A tab and a space each count as one level.
std::size_t LeadingIndent(std::string_view line) {
    std::size_t d = 0;
    while (d < line.size() && (line[d] == '\t' || line[d] == ' ')) ++d;
    return d;
}

}  // namespace

// Lines count from 0 and nodes from 1; a top-level node, level 1, gets no tab.
std::string OutlineTree::LineAt(std::int32_t i) {
    OutlineNode& n = Items(i + 1);
    return std::string(static_cast<std::size_t>(n.Level() - 1), '\t') + n.Text();
}

// Places the line after the last node in depth-first order, its indent choosing the parent. After
// a node of level 2, indent 2 makes a child of it, while indent 0 climbs two parents to the root.
// Returns the line number, or -1 when AddNode refused the depth.
std::int32_t OutlineTree::LinesAdd(const std::string& line) {
    const std::size_t indent = LeadingIndent(line);
    // Capped so the conversion to int cannot overflow. The cap still exceeds any node's level by
    // 2, so an overlong indent is refused below.
    const int d = static_cast<int>(std::min<std::size_t>(indent, kMaxLevel + 2));
    const std::string text = line.substr(indent);
    OutlineNode* prev = count_ > 0 ? FindNode(count_) : nullptr;
    const int lp = prev ? prev->Level() : 0;
    if (d > lp + 1) throw OutlineError(kFileLoadError);
    OutlineNode* target;
    if (d == lp + 1) {
        target = prev ? prev : root_.get();
    } else {
        target = prev ? prev : root_.get();
        for (int level = lp; level > d; --level) target = target->parent_;
    }
    const std::int32_t added = AddChild(target == root_.get() ? 0 : target->Index(), text, 0, 1);
    return added - 1;
}

// Replaces the whole tree. If a line is refused, those before it stay and the exception goes on to
// the caller.
void OutlineTree::AssignLines(const std::vector<std::string>& lines) {
    Clear();
    BeginUpdate();
    try {
        for (const std::string& line : lines) LinesAdd(line);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// The new node takes the level of the node it goes before; tabs in the line remain part of its
// text.
void OutlineTree::LinesInsert(std::int32_t i, const std::string& line) { Insert(i + 1, line, 0, 1); }

// Writes the entire tree, collapsed parts included, one tab per level below the top, in the form
// LoadNodesText reads.
std::string OutlineTree::NodesText() {
    std::string out;
    std::vector<std::pair<const OutlineNode*, int>> stack;
    for (auto it = root_->children_.rbegin(); it != root_->children_.rend(); ++it) stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        out.append(static_cast<std::size_t>(depth), '\t');
        out += n->text_;
        out += "\r\n";
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
    return out;
}

// Replaces the tree with the text's lines, read up to a 0x1A byte if there is one. A line ends at
// CR, with a following LF skipped; a lone LF stays in the text. Empty lines become nodes with
// empty text, and text beyond 255 characters is cut. Attach is called directly, so a line that is
// too deep throws instead of going to the showError hook.
void OutlineTree::LoadNodesText(std::string_view data) {
    constexpr std::size_t kLineBuffer = 4096;
    Clear();
    if (const auto eof = data.find('\x1a'); eof != std::string_view::npos) data = data.substr(0, eof);
    BeginUpdate();
    try {
        OutlineNode* prev = nullptr;
        std::size_t p = 0;
        std::size_t pos = 0;
        while (pos < data.size()) {
            const std::size_t cr = data.find('\r', pos);
            const std::string_view line =
                data.substr(pos, cr == std::string_view::npos ? std::string_view::npos : cr - pos);
            pos = cr == std::string_view::npos ? data.size() : cr + 1;
            if (pos < data.size() && data[pos] == '\n') ++pos;
            // The line and its CR must fit the read buffer.
            if (line.size() >= kLineBuffer) throw OutlineError(kLineTooLong);
            const std::size_t d = LeadingIndent(line);
            std::string text(line.substr(d, 255));
            if (d > p + 1) throw OutlineError(kFileLoadError);
            OutlineNode* parent;
            if (d == p + 1) {
                parent = prev ? prev : root_.get();
            } else {
                OutlineNode* n = prev;
                // From indent 3 to indent 1 this climbs two parents, to the earlier node at indent
                // 1, whose parent takes the new line.
                for (std::size_t k = p; n && k > d; --k) n = n->parent_;
                // If the first line was itself indented, the climb can end on the root, which has
                // no parent; the line then goes to the top level.
                parent = (n && n->parent_) ? n->parent_ : root_.get();
            }
            prev = Attach(parent, std::unique_ptr<OutlineNode>(new OutlineNode(*this, std::move(text))),
                          nullptr);
            p = d;
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// --- drawing helpers ------------------------------------------------------------------------------------

int OutlinePictSize(int rowHeight) { return static_cast<int>(std::lround(rowHeight * 100.0 / 120.0)); }

// The first 12 of each 24 pictures are the plain ones, the next 12 those for collapsed nodes with
// children; small ones follow 24 later. Kind 2, collapsed and small, gives 2 + 12 + 24 = 38.
int OutlinePictureIndex(const OutlineNode& node, OutlineSize size) {
    int index = node.HasItems() && !node.Expanded() ? node.CollapsedImageKind + 12 : node.ImageKind;
    if (size == OutlineSize::osSmall) index += 24;
    return index;
}

std::string_view OutlinePictureName(int index) {
    static const char* const kNames[48] = {
        "GOODMOD",  "GOODSENS",  "CHNGMOD",  "CHNGSENS",  "WARNMOD",  "WARNSENS",  "PERSMOD",  "PERSSENS",
        "COMMOD",   "COMSENS",   "ERRMOD",   "ERRSENS",   "GMPLUS",   "GSPLUS",    "CMPLUS",   "CSPLUS",
        "WMPLUS",   "WSPLUS",    "PMPLUS",   "PSPLUS",    "MMPLUS",   "MSPLUS",    "EMPLUS",   "ESPLUS",
        "SGOODMOD", "SGOODSENS", "SCHNGMOD", "SCHNGSENS", "SWARNMOD", "SWARNSENS", "SPERSMOD", "SPERSSENS",
        "SCOMMOD",  "SCOMSENS",  "SERRMOD",  "SERRSENS",  "SGMPLUS",  "SGSPLUS",   "SCMPLUS",  "SCSPLUS",
        "SWMPLUS",  "SWSPLUS",   "SPMPLUS",  "SPSPLUS",   "SMMPLUS",  "SMSPLUS",   "SEMPLUS",  "SESPLUS",
    };
    return index >= 0 && index < 48 ? kNames[index] : std::string_view{};
}

// Splits the index into a group of 12, a state and an odd or even variant: 38 is group 3, state 1
// and even, giving PictSPModChng. Empty outside 0 to 47.
std::string OutlinePicturePropertyName(int index) {
    if (index < 0 || index >= 48) return {};
    static const char* const kGroup[4] = {"", "P", "S", "SP"};
    static const char* const kState[6] = {"Good", "Chng", "Warn", "Pers", "Comm", "Erro"};
    return std::string("Pict") + kGroup[index / 12] + (index % 2 == 0 ? "Mod" : "Sns") +
           kState[(index % 12) / 2];
}

// With row height 24 the picture is 20 and the margin 2, so level 2 with 50 of text gives 48 - 2 +
// 24 + 50 + 1 = 121.
int OutlineNodeDisplayWidth(int level, int rowHeight, int textWidth) {
    const int margin = (rowHeight - OutlinePictSize(rowHeight)) / 2;
    return std::max(0, level * rowHeight - margin + rowHeight + textWidth + 1);
}

}  // namespace qor::core
