// The report's markup made into a text document, a table shape read as markup once.
#include "compare/report/forms/ReportDocument.h"

#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <span>
#include <utility>
#include <vector>

#include "compare/report/forms/ReportPreview.h"

namespace qor::compare::report {

namespace {

// A character no report text holds: the stand-in for a cell's text in a shape's markup.
constexpr char16_t kStandIn = u'\uE000';
constexpr QStringView kStandInEntity = u"&#57344;";
constexpr QStringView kTextStart = u"<P ALIGN=\"left\">";
constexpr QStringView kTextEnd = u"</Font></P>";

struct BlockShape {
    QTextBlockFormat format;
    QTextCharFormat charFormat;
    std::vector<std::pair<QString, QTextCharFormat>> fragments;
};

struct CellShape {
    QTextCharFormat format;
    std::vector<BlockShape> blocks;
};

struct TableShape {
    QTextTableFormat format;
    int rows = 0;
    int columns = 0;
    std::vector<CellShape> cells;  // row by row
};

// The blanks the markup reader folds into one; it folds other spaces too, which cells keep to it.
bool IsBlank(QChar c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; }

// The text a cell's markup `text` shows, when it is plain enough to be sure how the markup reader takes
// it: the report's entities, printable characters, and runs of blanks between words, which the reader
// folds into one. Blanks at either end, other spaces, markup and anything unprintable are left to the
// reader, as is a text that is empty.
bool PlainCellText(QStringView text, QString& shown) {
    shown.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (IsBlank(c)) {
            qsizetype end = i + 1;
            while (end < text.size() && IsBlank(text[end])) ++end;
            if (shown.isEmpty() || end >= text.size()) return false;
            shown += u' ';
            i = end - 1;
        } else if (c == u'&') {
            static const std::pair<QStringView, QChar> kEntities[] = {{u"&nbsp;", QChar(0xA0)},
                                                                      {u"&amp;", u'&'},
                                                                      {u"&lt;", u'<'},
                                                                      {u"&gt;", u'>'},
                                                                      {u"&quot;", u'"'}};
            bool known = false;
            for (const auto& [entity, ch] : kEntities)
                if (text.mid(i).startsWith(entity)) {
                    shown += ch;
                    i += entity.size() - 1;
                    known = true;
                    break;
                }
            if (!known) return false;
        } else if (c == u'<' || c == u'>' || c == kStandIn || c.isSpace() || !c.isPrint()) {
            return false;
        } else {
            shown += c;
        }
    }
    return !shown.isEmpty();
}

// The table's markup with every plain cell text made a stand-in; the texts added to `texts` in their order.
QString ShapeOf(QStringView table, std::vector<QString>& texts) {
    QString shape;
    shape.reserve(table.size());
    QString shown;
    qsizetype from = 0;
    for (qsizetype at; (at = table.indexOf(kTextStart, from)) >= 0;) {
        const qsizetype start = at + kTextStart.size();
        const qsizetype end = table.indexOf(kTextEnd, start);
        if (end < 0) break;
        shape += table.mid(from, start - from);
        if (PlainCellText(table.mid(start, end - start), shown)) {
            shape += kStandInEntity;
            texts.push_back(shown);
        } else {
            shape += table.mid(start, end - start);
        }
        from = end;
    }
    shape += table.mid(from);
    return shape;
}

// `table` as its formats and texts; false when it is not a table of single cells.
bool ReadShape(const QTextTable* table, TableShape& shape) {
    if (!table) return false;
    shape.format = table->format();
    shape.rows = table->rows();
    shape.columns = table->columns();
    shape.cells.clear();
    shape.cells.reserve(static_cast<std::size_t>(shape.rows * shape.columns));
    for (int row = 0; row < shape.rows; ++row)
        for (int column = 0; column < shape.columns; ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            if (cell.rowSpan() != 1 || cell.columnSpan() != 1) return false;
            CellShape& made = shape.cells.emplace_back();
            made.format = cell.format();
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                if (it.currentFrame()) return false;
                const QTextBlock block = it.currentBlock();
                BlockShape& b = made.blocks.emplace_back();
                b.format = block.blockFormat();
                b.charFormat = block.charFormat();
                b.charFormat.clearProperty(QTextFormat::ObjectIndex);
                for (auto f = block.begin(); !f.atEnd(); ++f)
                    b.fragments.emplace_back(f.fragment().text(), f.fragment().charFormat());
            }
        }
    return true;
}

// Makes a table of `shape` at `cursor` with `texts` for its stand-ins; false when they do not match.
bool MakeTable(QTextCursor& cursor, const TableShape& shape, std::span<const QString> texts) {
    QTextTable* table = cursor.insertTable(shape.rows, shape.columns, shape.format);
    std::size_t next = 0;
    for (int row = 0; row < shape.rows; ++row)
        for (int column = 0; column < shape.columns; ++column) {
            const CellShape& cellShape = shape.cells[static_cast<std::size_t>(row * shape.columns + column)];
            QTextTableCell cell = table->cellAt(row, column);
            cell.setFormat(cellShape.format);
            QTextCursor at = cell.firstCursorPosition();
            bool first = true;
            for (const BlockShape& block : cellShape.blocks) {
                if (first)
                    at.setBlockFormat(block.format);
                else
                    at.insertBlock(block.format, block.charFormat);
                first = false;
                for (const auto& [text, format] : block.fragments) {
                    const qsizetype standIn = text.indexOf(kStandIn);
                    if (standIn < 0) {
                        at.insertText(text, format);
                        continue;
                    }
                    if (next >= texts.size() || text.indexOf(kStandIn, standIn + 1) >= 0) return false;
                    at.insertText(QString(text).replace(standIn, 1, texts[next++]), format);
                }
            }
        }
    cursor.movePosition(QTextCursor::End);
    return next == texts.size();
}

bool StartsWith(QStringView text, qsizetype at, QStringView what) {
    return text.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool BuildReportDocument(QTextDocument& document, const QString& html) {
    const QStringView text(html);
    const qsizetype body = text.indexOf(u"<BODY>", 0, Qt::CaseInsensitive);
    if (body < 0) return false;
    const qsizetype firstTable = text.indexOf(u"<TABLE", body, Qt::CaseInsensitive);
    if (firstTable < 0) return false;
    // A stand-in among the report's own texts would be taken for one.
    if (text.contains(QChar(kStandIn)) || text.contains(kStandInEntity)) return false;
    const QString kEnd = QStringLiteral("</BODY>\r\n</HTML>\r\n");

    // The tables in their order, each as its shape and its texts; the body holds tables and blanks only.
    struct Table {
        int shape;
        std::size_t firstText, texts;
    };
    std::vector<Table> tables;
    std::vector<QString> texts;
    QHash<QString, int> shapeIndex;
    QString shapes;  // each shape once, in the order first met
    QString lastShape;
    for (qsizetype at = firstTable;;) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (StartsWith(text, at, u"</BODY>")) {
            if (text.mid(at).compare(kEnd, Qt::CaseInsensitive) != 0) return false;
            break;
        }
        if (!StartsWith(text, at, u"<TABLE")) return false;
        const qsizetype end = text.indexOf(u"</TABLE>", at, Qt::CaseInsensitive);
        const qsizetype nested = text.indexOf(u"<TABLE", at + 1, Qt::CaseInsensitive);
        if (end < 0 || (nested >= 0 && nested < end)) return false;
        const std::size_t firstText = texts.size();
        const QString shape = ShapeOf(text.mid(at, end + 8 - at), texts);
        at = end + 8;
        auto known = shapeIndex.constFind(shape);
        if (known == shapeIndex.constEnd()) {
            known = shapeIndex.insert(shape, static_cast<int>(shapeIndex.size()));
            shapes += shape;
        }
        tables.push_back({*known, firstText, texts.size() - firstText});
        lastShape = shape;
    }

    // The shapes read as markup together, as the whole report would be read but each shape once; and the
    // last table alone, for the paragraph that the end of the markup leaves after it.
    const QString styles = WithOneStyleSheet(html.left(body)) + QStringLiteral("<BODY>");
    QTextDocument read, last;
    read.setHtml(styles + WithoutBlanksBetweenTags(shapes) + kEnd);
    last.setHtml(styles + WithoutBlanksBetweenTags(lastShape) + kEnd);
    std::vector<TableShape> shapeTables(static_cast<std::size_t>(shapeIndex.size()));
    const QList<QTextFrame*> readTables = read.rootFrame()->childFrames();
    if (readTables.size() != shapeIndex.size()) return false;
    for (qsizetype i = 0; i < readTables.size(); ++i)
        if (!ReadShape(qobject_cast<QTextTable*>(readTables[i]), shapeTables[static_cast<std::size_t>(i)]))
            return false;

    // What comes ahead of the first table, read as markup: the document's own formats and opening lines.
    document.setHtml(WithoutBlanksBetweenTags(WithOneStyleSheet(html.left(firstTable) + kEnd)));
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool made = true;
    for (const Table& table : tables) {
        made = MakeTable(cursor, shapeTables[static_cast<std::size_t>(table.shape)],
                         std::span<const QString>(texts).subspan(table.firstText, table.texts));
        if (!made) break;
    }
    // The paragraph the markup's end leaves after the last table.
    if (made) cursor.setBlockFormat(last.lastBlock().blockFormat());
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
    if (!made) document.clear();
    return made;
}

}  // namespace qor::compare::report
