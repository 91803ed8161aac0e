#pragma once
// A list entry's HTML tool tip laid out as the tip shows it, for the tests
// that check where its label and value rows stand: Qt's rich text layout
// (QTextDocument, which the tip's QLabel uses) in the tip's font, without a
// width, as a tip of unbreakable rows comes out.

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <string>
#include <vector>

namespace lxtest {

// One row of a tip's table: a label cell ("File:") and its value cell.
struct ToolTipRow {
    QString label;
    QString value;
    qreal labelRight = 0; // where the label's text ends
    qreal valueLeft = 0;  // where the value's text starts
};

// The text of a laid-out cell, and the left and right ends of its first
// line, in the document's coordinates.
struct LaidOutCell {
    QString text;
    qreal left = 0;
    qreal right = 0;
};

inline LaidOutCell laidOut(const QTextDocument& document, const QTextTableCell& cell)
{
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    LaidOutCell out;
    out.text = cursor.selectedText();
    const QTextBlock block = cell.firstCursorPosition().block();
    const QRectF bounds = document.documentLayout()->blockBoundingRect(block);
    if (block.layout() && block.layout()->lineCount() > 0) {
        const QTextLine line = block.layout()->lineAt(0);
        out.left = bounds.left() + line.x();
        out.right = out.left + line.naturalTextWidth();
    }
    return out;
}

// The label rows of the tip's first table, in their order: those whose first
// cell is a label ("File:"); the value is the row's last cell. A row of a note
// or a name is none.
inline std::vector<ToolTipRow> toolTipRows(const QString& html, const QFont& font)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(html);
    document.setTextWidth(-1);
    document.size(); // lays the document out
    std::vector<ToolTipRow> rows;
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        table = qobject_cast<QTextTable*>(frame);
        if (table)
            break;
    }
    if (!table)
        return rows;
    for (int r = 0; r < table->rows(); ++r) {
        const QTextTableCell first = table->cellAt(r, 0);
        const QTextTableCell last = table->cellAt(r, table->columns() - 1);
        if (first == last)
            continue;
        const LaidOutCell label = laidOut(document, first);
        if (!label.text.endsWith(QLatin1Char(':')))
            continue;
        const LaidOutCell value = laidOut(document, last);
        rows.push_back({label.text, value.text, label.right, value.left});
    }
    return rows;
}

// The room between the widest label and the column of values: where the
// label column ends, the spacer's and the cells' spacing (a few pixels when
// every row's label holds the label column to its width; the width of a long
// first cell when something else widens that column).
inline qreal gapBehindLabels(const std::vector<ToolTipRow>& rows)
{
    if (rows.empty())
        return 0;
    qreal widest = 0;
    qreal values = rows.front().valueLeft;
    for (const ToolTipRow& row : rows) {
        widest = std::max(widest, row.labelRight);
        values = std::min(values, row.valueLeft);
    }
    return values - widest;
}

// Where each row's label ends and its value starts, a line a row, for a
// failure's message.
inline std::string describedRows(const std::vector<ToolTipRow>& rows)
{
    QString where;
    for (const ToolTipRow& row : rows)
        where += QStringLiteral("%1 ends at %2, its value starts at %3\n")
                     .arg(row.label)
                     .arg(row.labelRight)
                     .arg(row.valueLeft);
    return where.toStdString();
}

} // namespace lxtest
