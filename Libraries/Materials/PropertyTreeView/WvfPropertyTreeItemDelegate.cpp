/*
 * Turns property entries into painted rows and connects their per-type converters to the view's
 * editing cycle. Painting and sizing both take their text from itemText, so a row is measured by
 * the string it shows. An edit runs from createEditor through setEditorData and
 * updateEditorGeometry to setModelData, where the converter writes into the item before the model
 * is told. While an editor is laid out the value column is held at a fixed width, and
 * destroyEditor hands it back to automatic sizing.
 */
#include "WvfPropertyTreeItemDelegate.h"

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTreeView>

#include <algorithm>

namespace Libraries::Materials::PropertyTreeView {

using namespace Libraries::Materials::PropertyTree;

namespace {

// The cast from the untyped internal pointer holds only if the model stored a WvfPropertyEntry
// pointer there, not a pointer to a derived class.
WvfPropertyEntry* entryOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<WvfPropertyEntry*>(index.internalPointer()) : nullptr;
}

// Null for an invalid index and for plain groups, so callers can use one test for both.
WvfPropertyItem* itemOf(const QModelIndex& index)
{
    return dynamic_cast<WvfPropertyItem*>(entryOf(index));
}

// Relies on the delegate's parent being the view; with another parent the result is null and the
// column handling is skipped.
QTreeView* treeViewOf(const QObject* delegate)
{
    return qobject_cast<QTreeView*>(delegate->parent());
}

} // namespace

WvfPropertyTreeItemDelegate::WvfPropertyTreeItemDelegate(QObject* parent, bool editingEnabled)
    : QStyledItemDelegate(parent), m_editingEnabled(editingEnabled)
{
}

WvfPropertyTreeItemDelegate::~WvfPropertyTreeItemDelegate() = default;

QString WvfPropertyTreeItemDelegate::itemText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    WvfPropertyEntry* entry = entryOf(index);
    if (!entry)
        return QString();
    // An open group shows its children's values below it, so only a collapsed list item gets the
    // colon and, in column 1, the value of its default item as a summary.
    if (entry->isGroup()) {
        const auto* listItem = dynamic_cast<const WvfPropertyListItem*>(entry);
        const bool collapsed = !(option.state & QStyle::State_Open);
        if (index.column() == 0) {
            QString text = WvfPropertyConverter::toQString(entry->displayName());
            if (listItem && collapsed)
                text += QLatin1Char(':');
            return text;
        }
        if (listItem && collapsed && listItem->defaultItem()) {
            WvfPropertyItem* item = listItem->defaultItem().get();
            return WvfPropertyConverter::toQString(WvfPropertyConverter::converterFor(item)->valueText(item));
        }
        return QString();
    }
    auto* item = static_cast<WvfPropertyItem*>(entry);
    if (index.column() == 0) {
        QString text = WvfPropertyConverter::toQString(item->displayName()) + QLatin1Char(':');
        const auto& definition = item->definition();
        // An unset editable flag counts as editable and an unset required flag as not required, so
        // the star marks only values the user must and can fill in.
        if (m_editingEnabled && definition && definition->editable().value_or(true) &&
            definition->required().value_or(false))
            text += QLatin1String(" *");
        return text;
    }
    WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(item);
    return converter ? WvfPropertyConverter::toQString(converter->valueText(item)) : QString();
}

// Works on a copy of the option's font. List items match neither branch and keep the view's font,
// unlike other groups, which turn bold.
QFont WvfPropertyTreeItemDelegate::itemFont(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QFont font = option.font;
    WvfPropertyEntry* entry = entryOf(index);
    const auto* listItem = dynamic_cast<const WvfPropertyListItem*>(entry);
    if (auto* item = dynamic_cast<const WvfPropertyItem*>(entry)) {
        const auto& definition = item->definition();
        // Required values the user cannot change stand out.
        font.setItalic(definition && definition->editable() == std::optional<bool>(false) &&
                       definition->required() == std::optional<bool>(true));
    } else if (entry && !listItem) {
        font.setBold(true);
    }
    return font;
}

void WvfPropertyTreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    if (!option.widget)
        return;
    QStyleOptionViewItem copy(option);
    // The option is filled by hand because the model supplies no display text; without the
    // HasDisplay feature the style would draw no text.
    copy.text = itemText(option, index);
    if (!copy.text.isEmpty())
        copy.features |= QStyleOptionViewItem::HasDisplay;
    copy.font = itemFont(option, index);
    // The metrics must follow the changed font, or the style would lay out and elide bold or
    // italic text by the old measurements.
    copy.fontMetrics = QFontMetrics(copy.font);
    copy.state &= ~QStyle::State_HasFocus;
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &copy, painter, option.widget);
}

int WvfPropertyTreeItemDelegate::textWidth(const QStyleOptionViewItem& option, const QString& text) const
{
    // Bounded: a long session of different documents does not grow it without end.
    constexpr int kMaximumTexts = 20000;
    // The cache is keyed by text alone, so its widths are valid for one font at a time and a
    // different font empties it.
    if (!(option.font == m_textWidthsFont) || m_textWidths.size() > kMaximumTexts) {
        m_textWidths.clear();
        m_textWidthsFont = option.font;
    }
    auto found = m_textWidths.constFind(text);
    if (found != m_textWidths.constEnd())
        return found.value();
    const int width = option.fontMetrics.horizontalAdvance(text);
    m_textWidths.insert(text, width);
    return width;
}

QSize WvfPropertyTreeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The model has no display role, so the base measures no text: a row is
    // at least one line of the view's font high.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 2));
    // The 20 pixels are added on top of the measured text, also when the text is empty.
    size.rwidth() += textWidth(option, itemText(option, index)) + 20;
    if (index.column() == 1) {
        if (m_editingEnabled) {
            WvfPropertyItem* item = itemOf(index);
            const int editorWidth =
                item ? WvfPropertyConverter::converterFor(item)->editorWidth(option.fontMetrics, 0, item) : 0;
            // Reserves room for the editor in advance, so opening one seldom has to widen the
            // column.
            size.setWidth(std::max(size.width(), editorWidth + 2));
        }
        // Applies to the value column only: a computed width of 70 becomes 200, and one of 1500
        // becomes 1000.
        size.setWidth(std::clamp(size.width(), minimumValueColumnWidth, maximumValueColumnWidth));
    }
    if (WvfPropertyEntry* entry = entryOf(index)) {
        // Tested last, so that a hidden entry overrides every minimum applied above and its row
        // collapses completely.
        if (!entry->shown())
            return QSize(0, 0);
        if (entry->isGroup())
            size.rheight() += 6;
    }
    return size;
}

QWidget* WvfPropertyTreeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                   const QModelIndex& index) const
{
    if (WvfPropertyItem* item = itemOf(index)) {
        WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(item);
        // The converter connects the editor's signal to onInputCompleted and needs a non-const
        // receiver, while this override is const.
        auto* self = const_cast<WvfPropertyTreeItemDelegate*>(this);
        if (QWidget* editor = converter ? converter->createEditor(item, self, SLOT(onInputCompleted())) : nullptr) {
            editor->setParent(parent);
            return editor;
        }
    }
    return new QLineEdit(parent);
}

void WvfPropertyTreeItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    QStyledItemDelegate::destroyEditor(editor, index);
    // Undoes the Fixed mode set in updateEditorGeometry; without this the value column would stop
    // following its contents after the first edit.
    if (QTreeView* view = treeViewOf(this))
        view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

void WvfPropertyTreeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (WvfPropertyItem* item = itemOf(index))
        WvfPropertyConverter::converterFor(item)->setEditorData(editor, item);
}

void WvfPropertyTreeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                               const QModelIndex& index) const
{
    WvfPropertyItem* item = itemOf(index);
    // The converter has already stored the value in the item when it returns true, so the empty
    // QVariant is only a notice that lets the model mark the tree modified and apply dependencies.
    // A false result leaves the model untouched.
    if (item && WvfPropertyConverter::converterFor(item)->setModelData(editor, item))
        model->setData(index, QVariant(), Qt::EditRole);
}

void WvfPropertyTreeItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                       const QModelIndex& index) const
{
    QRect geometry = option.rect;
    WvfPropertyItem* item = itemOf(index);
    if (item && item->definition()) {
        // Two pixels less than the column's minimum, matching the 2 that sizeHint adds to the
        // editor's width.
        int width = minimumValueColumnWidth - 2;
        if (WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(item))
            width = std::max(width, converter->editorWidth(option.fontMetrics, option.rect.width(), item));
        geometry.setWidth(width);
    }
    editor->setGeometry(geometry);
    if (QTreeView* view = treeViewOf(this)) {
        QHeaderView* header = view->header();
        const int current = header->sectionSize(1);
        // In ResizeToContents mode the header would override resizeSection, so the mode changes
        // first. The column only grows here: at 250 with an editor of 320 it becomes 320, with one
        // of 198 it stays 250.
        header->setSectionResizeMode(1, QHeaderView::Fixed);
        header->resizeSection(1, std::max(current, editor->width()));
    }
}

void WvfPropertyTreeItemDelegate::onInputCompleted()
{
    auto* widget = qobject_cast<QWidget*>(sender());
    if (!widget)
        return;
    // The view recognises only the widget that createEditor returned, so a button inside a
    // composite editor must be replaced by its container before the commit.
    if (WvfPropertyConverter::isEditorContainer(widget->parentWidget()))
        widget = widget->parentWidget();
    emit commitData(widget);
}

} // namespace Libraries::Materials::PropertyTreeView
