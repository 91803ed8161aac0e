/*
 * Turns the list's paired signals into Qt's begin and end calls, so that views follow the list
 * without the adapter holding entries of its own. Reads go straight to the list by row, and
 * dragging packs clones of entries together with their rows. A drop comes in through dropMimeData,
 * which either moves entries within the list through rearrange or only emits a signal, leaving the
 * change to the receiver. Each begin must run before the list changes and its end afterwards, so
 * the order of the list's signals matters.
 */
#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>

#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace Libraries::Scenes::ObjectListViews {

using ObjectLists::SceneObjectList;
using ObjectLists::SceneObjectListEntry;
using ObjectLists::SceneObjectListEntryPtr;

namespace {

// The two-argument arg fills both places in one pass, so a place marker inside the inserted label
// is not replaced by the value.
QString row(const QString& label, const QString& value, bool bold)
{
    const QString pattern =
        bold ? QStringLiteral("<tr><td style='white-space:pre;'>%1:</td><td width='10'/><td "
                              "style='white-space:pre;'><b>%2</b></td></tr>\n")
             : QStringLiteral("<tr><td style='white-space:pre;'>%1:</td><td width='10'/><td "
                              "style='white-space:pre;'>%2</td></tr>\n");
    return pattern.arg(label, value);
}

// Fixed notation with one decimal: 1234 mm becomes "123.4".
QString centimetres(double millimetres)
{
    return QString::number(millimetres / 10.0, 'f', 1);
}

} // namespace

SceneObjectListAdapter::SceneObjectListAdapter(SceneObjectList* list) : QAbstractListModel(nullptr), m_list(list)
{
    // Queued and spied signals carry entries, drag data and row lists; the
    // display role's value goes by the name "SceneObjectListEntry*".
    Descriptor::registerSceneDescriptionMetaTypes();
    // As text the display role reads as the object's name, which generic
    // views and Qt's model checks ask for.
    static const bool converter =
        QMetaType::registerConverter<SceneObjectListEntry*, QString>([](SceneObjectListEntry* entry) {
            // A null entry, or one without a descriptor, reads as an empty text.
            return entry && entry->descriptor() ? QString::fromStdWString(entry->descriptor()->name) : QString();
        });
    (void)converter;

    // With list and adapter in one thread these connections are direct calls. The "about to" slots
    // therefore run before the list changes; queued, they would reach the view too late.
    connect(list, &SceneObjectList::objectListAboutToBeChanged, this,
            &SceneObjectListAdapter::onObjectListAboutToBeChanged);
    connect(list, &SceneObjectList::objectListChanged, this, &SceneObjectListAdapter::onObjectListChanged);
    connect(list, &SceneObjectList::objectsAboutToBeAdded, this, &SceneObjectListAdapter::onObjectsAboutToBeAdded);
    connect(list, &SceneObjectList::objectsAdded, this, &SceneObjectListAdapter::onObjectsAdded);
    connect(list, &SceneObjectList::objectsAboutToBeRemoved, this,
            &SceneObjectListAdapter::onObjectsAboutToBeRemoved);
    connect(list, &SceneObjectList::objectsRemoved, this, &SceneObjectListAdapter::onObjectsRemoved);
    connect(list, &SceneObjectList::objectUpdated, this, &SceneObjectListAdapter::onObjectUpdated);
}

SceneObjectListAdapter::~SceneObjectListAdapter() = default;

QModelIndex SceneObjectListAdapter::index(int row, int column, const QModelIndex& parent) const
{
    // Qt may ask for positions outside the list, which must give an invalid index. The row alone
    // identifies an item, so no internal pointer is stored.
    if (parent.isValid() || column != 0 || row < 0 || row >= m_list->count())
        return QModelIndex();
    return createIndex(row, column);
}

int SceneObjectListAdapter::rowCount(const QModelIndex& parent) const
{
    // A list: items have no children.
    return parent.isValid() ? 0 : m_list->count();
}

int SceneObjectListAdapter::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SceneObjectListAdapter::data(const QModelIndex& index, int role) const
{
    // The range is checked again because an index may have been kept while the list became
    // shorter.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_list->count())
        return QVariant();
    const SceneObjectListEntryPtr& entry = m_list->entry(index.row());
    // The variant holds a plain pointer that does not keep the entry alive, so receivers must not
    // store it. Its type must stay the non-const SceneObjectListEntry*, because the delegate and
    // the view ask for exactly that type and would otherwise get null.
    if (role == Qt::DisplayRole)
        return QVariant::fromValue(entry.get());
    if (role == Qt::ToolTipRole && entry->descriptor())
        return toolTip(*entry->descriptor());
    return QVariant();
}

Qt::ItemFlags SceneObjectListAdapter::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (index.isValid())
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The invalid index stands for the free area around the items; without this flag nothing could
    // be dropped there.
    return base | Qt::ItemIsDropEnabled;
}

Qt::DropActions SceneObjectListAdapter::supportedDragActions() const
{
    return m_dragActions;
}

Qt::DropActions SceneObjectListAdapter::supportedDropActions() const
{
    return m_dropActions;
}

QStringList SceneObjectListAdapter::mimeTypes() const
{
    QStringList types{SceneObjectListMimeData::mimeFormat()};
    if (m_acceptFileDrops)
        types << QStringLiteral("text/uri-list");
    return types;
}

QMimeData* SceneObjectListAdapter::mimeData(const QModelIndexList& indexes) const
{
    // Qt's views start no drag when they get null.
    if (indexes.isEmpty())
        return nullptr;
    // The caller takes ownership of the returned object.
    auto* data = new SceneObjectListMimeData(this);
    // The content is empty, but the format has to be present: hasObjects tests for it and would
    // otherwise report no objects.
    data->setData(SceneObjectListMimeData::mimeFormat(), QByteArray());
    for (const QModelIndex& index : indexes) {
        // Clones keep the payload apart from the list's own entries, and the row is stored so that
        // rearrange can find the originals.
        if (index.isValid() && index.row() >= 0 && index.row() < m_list->count())
            data->addObject(m_list->entry(index.row())->clone(), index.row());
    }
    return data;
}

bool SceneObjectListAdapter::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                          const QModelIndex& parent)
{
    if (!data || action == Qt::IgnoreAction || column > 0)
        return false;
    const int count = m_list->count();
    // A row of 3 means a drop between items and is used as it is. Row -1 with a valid parent is a
    // drop on that item, giving the position before it; row -1 without a parent is the free area,
    // giving the end.
    int position = row != -1 ? row : (parent.isValid() ? parent.row() : count);
    position = std::clamp(position, 0, count);
    // Null when the position is the end of the list, so receivers must expect that.
    const SceneObjectListEntry* target = position < count ? m_list->entry(position).get() : nullptr;

    // The cast succeeds only for drag data created in this process; other data can still be taken
    // as files by its URLs.
    const auto* objects = qobject_cast<const SceneObjectListMimeData*>(data);
    if (!objects || !objects->hasObjects()) {
        if (!data->hasUrls())
            return false;
        emit filesDropped(data, position);
        return true;
    }
    // The source adapter is only compared by address here. Objects from another list, or any
    // objects when rearranging is off, are announced and not inserted.
    if (m_allowRearrange && objects->sourceAdapter() == this)
        rearrange(*objects, position);
    else
        emit objectsDropped(objects, position, target);
    return true;
}

// Takes the dragged entries out and puts them back as one block in their old order. With A B C D
// E, rows 1 and 3 dropped at position 4: D is taken and the position becomes 3, then B and it
// becomes 2. A C E is left, B and D go in at 2 and 3, and the result is A C B D E.
void SceneObjectListAdapter::rearrange(const SceneObjectListMimeData& data, int position)
{
    // The list's own entries move (the drag data holds clones); by source
    // row, highest first, so that the lower rows stay where they are.
    std::vector<int> sourceRows = data.rows();
    std::sort(sourceRows.begin(), sourceRows.end());
    // A row listed twice would, on the second pass, take the entry that had moved up into its
    // place.
    sourceRows.erase(std::unique(sourceRows.begin(), sourceRows.end()), sourceRows.end());
    std::vector<SceneObjectListEntryPtr> moved;
    for (auto it = sourceRows.rbegin(); it != sourceRows.rend(); ++it) {
        const int r = *it;
        // Rows no longer in the list (a stale drag) are not moved.
        if (r < 0 || r >= m_list->count())
            continue;
        beginRemoveRows(QModelIndex(), r, r);
        moved.push_back(m_list->takeEntrySilently(r));
        endRemoveRows();
        // Taking out a row in front of the target moves the target up by one.
        if (r < position)
            --position;
    }
    // The entries were collected from the highest row down; this restores their order in the list.
    std::reverse(moved.begin(), moved.end());
    position = std::clamp(position, 0, m_list->count());
    std::vector<int> indexes;
    for (const auto& entry : moved) {
        const int at = position + static_cast<int>(indexes.size());
        beginInsertRows(QModelIndex(), at, at);
        m_list->insertEntrySilently(at, entry);
        endInsertRows();
        indexes.push_back(at);
    }
    // Sent after all rows are in place, with the final rows in ascending order. It is sent even
    // when nothing was moved, and the list of rows is then empty.
    emit objectsRearranged(indexes);
}

QString SceneObjectListAdapter::toolTip(const Descriptor::SceneObjectDescriptor& descriptor)
{
    QString name = QString::fromStdWString(descriptor.name);
    // The name goes into HTML, where angle brackets would be read as tags.
    name.replace(QLatin1Char('<'), QStringLiteral("&lt;")).replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    QString text = QStringLiteral("<html>\n<table>\n");
    text += row(tr("Name"), name, true);
    if (!descriptor.filePath.empty()) {
        const QFileInfo info(QString::fromStdWString(descriptor.filePath));
        text += row(tr("File"), info.fileName(), false);
        text += row(tr("Folder"), QDir::toNativeSeparators(info.path()), false);
    }
    const auto& size = descriptor.size;
    // One non-zero extent is enough for the row to appear, so a flat object of 1234 x 500 x 0 mm
    // shows "123.4 x 50.0 x 0.0 cm".
    if (size[0] != 0.0 || size[1] != 0.0 || size[2] != 0.0) {
        text += row(tr("Size"),
                    tr("%1 x %2 x %3 cm").arg(centimetres(size[0]), centimetres(size[1]), centimetres(size[2])),
                    false);
    }
    text += QStringLiteral("</table>\n</html>\n");
    return text;
}

// Makes attached views lay out their items again and so ask the delegate for the new size. No rows
// move between the two signals, so persistent indexes need no update.
void SceneObjectListAdapter::announceLayoutChange()
{
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void SceneObjectListAdapter::onObjectListAboutToBeChanged()
{
    beginResetModel();
}

void SceneObjectListAdapter::onObjectListChanged()
{
    endResetModel();
}

void SceneObjectListAdapter::onObjectUpdated(SceneObjectListEntryPtr, int index)
{
    // An index outside the list comes back invalid and is not reported. The entry passed along is
    // not needed, as views read it again through data.
    const QModelIndex changed = this->index(index);
    if (changed.isValid())
        emit dataChanged(changed, changed);
}

void SceneObjectListAdapter::onObjectsAboutToBeAdded(int firstIndex, int lastIndex)
{
    // An empty range such as 0 to -1 must not reach beginInsertRows. The flag then stays false,
    // and onObjectsAdded sends no end either.
    if (firstIndex < 0 || lastIndex < firstIndex)
        return;
    beginInsertRows(QModelIndex(), firstIndex, lastIndex);
    m_inserting = true;
}

void SceneObjectListAdapter::onObjectsAdded()
{
    // Reads and clears the flag in one step, so a repeated signal cannot end the same insertion
    // twice.
    if (std::exchange(m_inserting, false))
        endInsertRows();
}

void SceneObjectListAdapter::onObjectsAboutToBeRemoved(int firstIndex, int lastIndex)
{
    // Skips empty ranges as for insertion, leaving m_removing false for onObjectsRemoved.
    if (firstIndex < 0 || lastIndex < firstIndex)
        return;
    beginRemoveRows(QModelIndex(), firstIndex, lastIndex);
    m_removing = true;
}

void SceneObjectListAdapter::onObjectsRemoved()
{
    if (std::exchange(m_removing, false))
        endRemoveRows();
}

} // namespace Libraries::Scenes::ObjectListViews
