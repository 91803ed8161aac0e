/*
 * Translates between the environment list and Qt's model interface without keeping rows of its
 * own: each query reads the list directly. The list's signals arrive in pairs around a change and
 * become the matching begin and end calls, which keeps views and persistent indexes in step. Drops
 * are only announced by signal; whoever receives it changes the list, and the change comes back
 * through those same signals.
 */
#include <Viewer/View/Environments/EnvironmentListAdapter.h>

#include <Viewer/View/Environments/EnvironmentListMimeData.h>
#include <Viewer/View/ViewerViewMetaTypes.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/View/Helpers/PathConversions.h>

#include <algorithm>

namespace Vistrel::Viewer::View::Environments {

using ViewModel::Environments::EnvironmentList;
using ViewModel::Environments::EnvironmentListEntry;
using ViewModel::Environments::EnvironmentListEntryPtr;

namespace {

// Names and paths are the user's file names: escaped, so that one holding
// "<" or "&" shows as written instead of as markup.
QString boldRow(const QString& label, const QString& value)
{
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a file name
    // stays as it is. The label is not escaped and must be plain text.
    return QStringLiteral("<tr><td style='white-space:pre;'>%1:</td><td width='10'/><td "
                          "style='white-space:pre;'><b>%2</b></td></tr>\n")
        .arg(label, value.toHtmlEscaped());
}

QString plainRow(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td style='white-space:pre;'>%1:</td><td width='10'/><td "
                          "style='white-space:pre;'>%2</td></tr>\n")
        .arg(label, value.toHtmlEscaped());
}

} // namespace

// The list must outlive the adapter's use, since queries go to it unchecked. The static converter
// is registered once per process, however many adapters are made.
EnvironmentListAdapter::EnvironmentListAdapter(EnvironmentList* environmentList, QObject* parent)
    : QAbstractListModel(parent), m_environmentList(environmentList)
{
    // Queued and spied signals carry entries, drag data and row lists.
    registerViewerViewMetaTypes();
    // As text the display data reads as the entry's name, which generic views
    // and Qt's model checks ask for.
    static const bool converter =
        QMetaType::registerConverter<EnvironmentListEntry*, QString>([](EnvironmentListEntry* entry) {
            // A null entry or one without a descriptor reads as an empty string.
            return entry && entry->descriptor() ? QString::fromStdWString(entry->descriptor()->name) : QString();
        });
    (void)converter;
    // The "about to" handlers must run before the list changes and their partners after it, as
    // Qt's begin and end calls require. These connections therefore have to stay direct.
    connect(environmentList, &EnvironmentList::environmentListAboutToBeChanged, this,
            &EnvironmentListAdapter::onEnvironmentListAboutToBeChanged);
    connect(environmentList, &EnvironmentList::environmentListChanged, this,
            &EnvironmentListAdapter::onEnvironmentListChanged);
    connect(environmentList, &EnvironmentList::environmentUpdated, this,
            &EnvironmentListAdapter::onEnvironmentUpdated);
    connect(environmentList, &EnvironmentList::environmentsAboutToBeAdded, this,
            &EnvironmentListAdapter::onEnvironmentsAboutToBeAdded);
    connect(environmentList, &EnvironmentList::environmentsAdded, this, &EnvironmentListAdapter::onEnvironmentsAdded);
    connect(environmentList, &EnvironmentList::environmentsAboutToBeRemoved, this,
            &EnvironmentListAdapter::onEnvironmentsAboutToBeRemoved);
    connect(environmentList, &EnvironmentList::environmentsRemoved, this,
            &EnvironmentListAdapter::onEnvironmentsRemoved);
}

EnvironmentListAdapter::~EnvironmentListAdapter() = default;

QModelIndex EnvironmentListAdapter::index(int row, int column, const QModelIndex& parent) const
{
    // The model is flat, so a valid parent has no children.
    if (parent.isValid() || column != 0 || row < 0 || row >= m_environmentList->count())
        return QModelIndex();
    return createIndex(row, column);
}

int EnvironmentListAdapter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_environmentList->count();
}

int EnvironmentListAdapter::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant EnvironmentListAdapter::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_environmentList->count())
        return QVariant();
    const EnvironmentListEntryPtr& entry = m_environmentList->entry(index.row());
    // The variant holds a bare pointer and does not keep the entry alive. The item delegate reads
    // it back as EnvironmentListEntry*, so the pointer type here has to match.
    if (role == Qt::DisplayRole)
        return QVariant::fromValue(entry.get());
    if (role == Qt::ToolTipRole)
        return toolTip(*entry);
    return QVariant();
}

QString EnvironmentListAdapter::toolTip(const EnvironmentListEntry& entry)
{
    QString html = QStringLiteral("<html>\n<table>\n");
    const auto& descriptor = entry.descriptor();
    // The point light shows a translated name in place of its descriptor's name.
    const bool pointLight = descriptor && descriptor->pointLight;
    html += boldRow(tr("Name"), pointLight ? tr("Point Light")
                                                    : descriptor ? QString::fromStdWString(descriptor->name)
                                                                 : QString());
    // An entry without a path gets the name row alone.
    if (descriptor && !descriptor->path.empty()) {
        const boost::filesystem::path path = Libraries::Basics::toFileSystemPath(descriptor->path);
        html += plainRow(tr("File"), Libraries::View::Helpers::toQString(path.filename()));
        html += plainRow(tr("Folder"), Libraries::View::Helpers::toQString(path.parent_path()));
    }
    html += QStringLiteral("</table>\n</html>\n");
    return html;
}

QStringList EnvironmentListAdapter::mimeTypes() const
{
    return {EnvironmentListMimeData::mimeFormat()};
}

QMimeData* EnvironmentListAdapter::mimeData(const QModelIndexList& indexes) const
{
    // With no data a view starts no drag.
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new EnvironmentListMimeData;
    // The payload is empty on purpose: it only makes hasFormat() true for dropMimeData. The
    // entries themselves travel in the object's own list.
    data->setData(EnvironmentListMimeData::mimeFormat(), QByteArray());
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() >= 0 && index.row() < m_environmentList->count())
            data->append(*m_environmentList->entry(index.row()));
    }
    return data;
}

bool EnvironmentListAdapter::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent)
{
    // Column -1, which Qt passes along with row -1 for a drop on an item, is let through.
    if (!data || action == Qt::IgnoreAction || column >= 1)
        return false;
    const int count = m_environmentList->count();
    // Row -1 means the drop was not between rows: on an item it takes that item's row, on free
    // space the end. With 5 entries, a drop on row 2 gives 2 and one on free space gives 5.
    int position = row;
    if (row == -1)
        position = parent.isValid() ? parent.row() : count;
    position = std::clamp(position, 0, count);
    // Null when the position is the end, so receivers of environmentsDropped must allow for that.
    const EnvironmentListEntry* entry = position < count ? m_environmentList->entry(position).get() : nullptr;
    // The cast succeeds only for the very object made by mimeData(); other data of the same format
    // falls through to the URL check.
    const auto* environments = qobject_cast<const EnvironmentListMimeData*>(data);
    if (environments && environments->hasFormat(EnvironmentListMimeData::mimeFormat()) &&
        !environments->entries().empty()) {
        emit environmentsDropped(environments, position, entry);
        return true;
    }
    if (data->hasUrls()) {
        emit filesDropped(data, position);
        return true;
    }
    return false;
}

Qt::DropActions EnvironmentListAdapter::supportedDropActions() const
{
    return m_dropActions;
}

Qt::DropActions EnvironmentListAdapter::supportedDragActions() const
{
    return m_dragActions;
}

Qt::ItemFlags EnvironmentListAdapter::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (index.isValid())
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The invalid index stands for the root; without the drop flag there, views would refuse drops
    // between items and on free space.
    return base | Qt::ItemIsDropEnabled;
}

void EnvironmentListAdapter::onEnvironmentListAboutToBeChanged()
{
    // A reset makes views drop their selection and persistent indexes; the finer signals below
    // avoid that for single changes.
    beginResetModel();
}

void EnvironmentListAdapter::onEnvironmentListChanged()
{
    endResetModel();
}

void EnvironmentListAdapter::onEnvironmentUpdated(EnvironmentListEntryPtr, int index)
{
    // The parameter hides the method index(), hence the "this->".
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed);
}

void EnvironmentListAdapter::onEnvironmentsAboutToBeAdded(int firstIndex, int lastIndex)
{
    // Both ends are included, and the numbers are those the new rows will have: three entries
    // appended to five are 5 to 7.
    if (firstIndex >= 0 && lastIndex >= firstIndex)
        beginInsertRows(QModelIndex(), firstIndex, lastIndex);
}

void EnvironmentListAdapter::onEnvironmentsAdded()
{
    endInsertRows();
}

void EnvironmentListAdapter::onEnvironmentsAboutToBeRemoved(int firstIndex, int lastIndex)
{
    // These are the numbers before the removal, both ends included: 2 to 4 takes away three rows.
    if (firstIndex >= 0 && lastIndex >= firstIndex)
        beginRemoveRows(QModelIndex(), firstIndex, lastIndex);
}

void EnvironmentListAdapter::onEnvironmentsRemoved()
{
    endRemoveRows();
}

} // namespace Vistrel::Viewer::View::Environments
