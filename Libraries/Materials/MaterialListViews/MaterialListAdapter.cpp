/*
 * Presents a material list to Qt's views as a one-column model and takes drags and drops on it.
 * Reads go straight to the list, so no copy of its entries can fall out of step. The list's
 * signals come in pairs, one before and one after each change, and the slots turn them into Qt's
 * begin and end calls; both must arrive synchronously, around the change itself. A drop goes out
 * as a signal, except that an adapter's own rows, when rearranging is on, are moved here directly
 * in the list's container with the row notifications given on the spot.
 */
#include "MaterialListAdapter.h"

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Materials/MaterialListViews/MaterialRepresentationTypeText.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace Libraries::Materials::MaterialListViews {

using MaterialLists::MaterialList;
using MaterialLists::MaterialListEntry;
using MaterialLists::MaterialListEntryPtr;

namespace {

QString boldRow(const QString& label, const QString& value)
{
    // The two-argument arg() fills both places in one pass, so a value that itself contains "%1"
    // is shown as it is. The label is inserted unescaped and must be plain text without markup.
    return QStringLiteral("<tr><td style='white-space:pre;'>%1:</td><td width='10'/><td style='white-space:pre;'><b>"
                          "<plaintext>%2</plaintext></b></td></tr>\n")
        .arg(label, value.toHtmlEscaped());
}

QString plainRow(const QString& label, const QString& value)
{
    return QStringLiteral("<tr><td style='white-space:pre;'>%1:</td><td width='10'/><td style='white-space:pre;'>"
                          "<plaintext>%2</plaintext></td></tr>\n")
        .arg(label, value.toHtmlEscaped());
}

QString singleCellRow(const QString& value)
{
    // No label and no colon, for descriptors that have nothing to say but their name.
    return QStringLiteral("<tr><td style='white-space:pre;'>%1</td></tr>\n").arg(value.toHtmlEscaped());
}

// A note on a line of its own above the table of label and value rows,
// indented by the table's cell spacing (2 pixels in Qt's rich text) so that
// it starts where the labels do. In the table, a sentence would widen the
// label column (spanning the columns too, as the layout shares its width out
// among them) and push every value of the tip as far from its label.
QString noteAboveRows(const QString& text)
{
    return QStringLiteral("<div style='white-space:pre; margin-left:2px;'>%1</div>\n").arg(text.toHtmlEscaped());
}

// The representation text; a kind this program cannot name shows "???"
// rather than letting an exception out of a model request.
QString representationText(int kind)
{
    // Kinds such as -1 or 7 become 6, so the lookup below gets only 0 to 6.
    if (kind < 0 || kind > 6)
        kind = 6;
    return Descriptor::MaterialRepresentationTypeText::text(kind);
}

} // namespace

// The list must not be null, as it is connected to here and read by nearly every request. The
// converter sits in a static because Qt accepts only one per pair of types; the first adapter
// registers it for the whole process. Each "about to" signal is connected along with its
// counterpart, since a begin call without its end leaves the attached views in an unfinished
// change.
MaterialListAdapter::MaterialListAdapter(MaterialList* materialList, QObject* parent)
    : QAbstractListModel(parent), m_materialList(materialList)
{
    // Queued and spied signals carry entries, drag data and row lists.
    Descriptor::registerMaterialMetaTypes();
    // The display role holds the raw entry for the delegate; as text it reads
    // as the material's name, which generic views and Qt's model checks ask.
    static const bool converter = QMetaType::registerConverter<MaterialListEntry*, QString>(
        [](MaterialListEntry* entry) {
            return entry && entry->descriptor() ? QString::fromStdWString(entry->descriptor()->displayName())
                                                : QString();
        });
    (void)converter;
    connect(materialList, &MaterialList::materialListAboutToBeChanged, this,
            &MaterialListAdapter::onMaterialListAboutToBeChanged);
    connect(materialList, &MaterialList::materialListChanged, this, &MaterialListAdapter::onMaterialListChanged);
    connect(materialList, &MaterialList::materialUpdated, this, &MaterialListAdapter::onMaterialUpdated);
    connect(materialList, &MaterialList::materialsAboutToBeAdded, this,
            &MaterialListAdapter::onMaterialsAboutToBeAdded);
    connect(materialList, &MaterialList::materialsAdded, this, &MaterialListAdapter::onMaterialsAdded);
    connect(materialList, &MaterialList::materialsAboutToBeMoved, this,
            &MaterialListAdapter::onMaterialsAboutToBeMoved);
    connect(materialList, &MaterialList::materialsMoved, this, &MaterialListAdapter::onMaterialsMoved);
    connect(materialList, &MaterialList::materialsAboutToBeRemoved, this,
            &MaterialListAdapter::onMaterialsAboutToBeRemoved);
    connect(materialList, &MaterialList::materialsRemoved, this, &MaterialListAdapter::onMaterialsRemoved);
}

MaterialListAdapter::~MaterialListAdapter() = default;

QModelIndex MaterialListAdapter::index(int row, int column, const QModelIndex& parent) const
{
    // Row and column are checked against the list as it is now; callers such as onMaterialUpdated
    // rely on an invalid index for a row out of range. The index carries no pointer, only the
    // position.
    if (parent.isValid() || column != 0 || row < 0 || row >= m_materialList->count())
        return QModelIndex();
    return createIndex(row, column);
}

int MaterialListAdapter::rowCount(const QModelIndex& parent) const
{
    // A list model: items have no children.
    return parent.isValid() ? 0 : m_materialList->count();
}

int MaterialListAdapter::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant MaterialListAdapter::data(const QModelIndex& index, int role) const
{
    // An index kept from before a change may point past the end, so the row is checked again
    // before the list is asked.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_materialList->count())
        return QVariant();
    const MaterialListEntryPtr& entry = m_materialList->at(index.row());
    // The variant holds a bare pointer and does not keep the entry alive: use it at once and do
    // not store it beyond the next change of the list.
    if (role == Qt::DisplayRole)
        return QVariant::fromValue(entry.get());
    if (role == Qt::ToolTipRole && entry->descriptor())
        return toolTip(*entry->descriptor());
    return QVariant();
}

QStringList MaterialListAdapter::mimeTypes() const
{
    // Qt's default check whether a drop is possible goes by this list, so the URL format is what
    // lets a view offer file drops; dropMimeData does not look at m_acceptFiles again.
    QStringList types{MaterialListMimeData::mimeFormat()};
    if (m_acceptFiles)
        types << QStringLiteral("text/uri-list");
    return types;
}

QMimeData* MaterialListAdapter::mimeData(const QModelIndexList& indexes) const
{
    // Null tells the view that there is nothing to drag. Otherwise the caller owns the returned
    // object.
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new MaterialListMimeData(this);
    for (const QModelIndex& index : indexes) {
        // The row travels with its entry, because rearrange needs to know where each one came
        // from. The order is that of the indexes, which need not be the order of the rows.
        if (index.isValid() && index.row() >= 0 && index.row() < m_materialList->count())
            data->append(*m_materialList->at(index.row()), index.row());
    }
    return data;
}

bool MaterialListAdapter::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                       const QModelIndex& parent)
{
    if (!data || action == Qt::IgnoreAction || column > 0)
        return false;
    const int count = m_materialList->count();
    // Qt passes row -1 for a drop onto an item, given by the parent, or onto the empty area. In a
    // list of 5, a drop between items 1 and 2 gives 2, one onto item 3 gives 3, and one onto the
    // empty area gives 5. Position 5 has no entry, so the target is then null.
    int position = row != -1 ? row : (parent.isValid() ? parent.row() : count);
    position = std::clamp(position, 0, count);
    const MaterialListEntry* target = position < count ? m_materialList->at(position).get() : nullptr;

    // The cast succeeds only for the very object a drag within this process carries. Anything else
    // must bring URLs or is refused.
    const auto* materials = qobject_cast<const MaterialListMimeData*>(data);
    if (!materials || !materials->hasMaterials()) {
        if (!data->hasUrls())
            return false;
        emit filesDropped(data, position);
    } else if (m_rearrangeEnabled && materials->sourceAdapter() == this) {
        rearrange(*materials, position, parent);
    } else {
        emit materialsDropped(materials, position, target);
    }
    return true;
}

// Takes the dragged entries out, corrects the drop position for the gaps, then puts them back one
// by one in their former order. Each row gets its own notification, as the dragged rows need not
// be adjacent. The pairs hold the entries while they are out of the list.
void MaterialListAdapter::rearrange(const MaterialListMimeData& data, int position, const QModelIndex& parent)
{
    auto& entries = m_materialList->entries();
    std::vector<std::pair<int, MaterialListEntryPtr>> pairs;
    for (std::size_t i = 0; i < data.entries().size(); ++i)
        pairs.emplace_back(data.rows()[i], data.entries()[i]);
    // The drag data follows the selection, so the entries are brought into list order first.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    int n = position;
    // Going from the highest row down keeps the lower row numbers valid while erasing. Each row
    // taken from before the drop position moves it up by one: dragging rows 1 and 3 to position 4
    // gives n = 3, then 2, so A B C D E becomes A C B D E.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        const int r = it->first;
        // Rows that are no longer in the list (a stale drag) are not removed.
        if (r < 0 || r >= static_cast<int>(entries.size()))
            continue;
        beginRemoveRows(parent, r, r);
        entries.erase(entries.begin() + r);
        endRemoveRows();
        if (r < n)
            --n;
    }

    const auto isKsr = [](const MaterialListEntryPtr& e) { return e->descriptor() && e->descriptor()->hasOriginType(8); };
    // b is the boundary between ordinary entries and those of origin type 8: one past the last
    // ordinary entry, or 0 without any. Entries without a descriptor do not count.
    int b = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]->descriptor() && !isKsr(entries[i]))
            b = static_cast<int>(i) + 1;
    }
    n = std::clamp(n, 0, static_cast<int>(entries.size()));

    std::vector<int> rows;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto& entry = pairs[k].second;
        const int i = n + static_cast<int>(k);
        // The wished row is bent to the right side of the boundary. With b = 2, an entry of origin
        // type 8 aimed at row 0 goes to 2, and an ordinary one aimed at row 4 also goes to 2. An
        // entry without a descriptor keeps its wished row.
        int g = i;
        if (isKsr(entry))
            g = std::max(i, b);
        else if (entry->descriptor())
            g = std::min(i, b);
        g = std::clamp(g, 0, static_cast<int>(entries.size()));
        beginInsertRows(parent, g, g);
        entries.insert(entries.begin() + g, entry);
        endInsertRows();
        // An insertion at or before the boundary pushes it down. Several entries of origin type 8
        // held back at the boundary therefore land one after the other instead of in reverse.
        if (g <= b)
            ++b;
        // Rows noted earlier shift when a later entry goes in at or above them: a noted 3 becomes
        // 4 after an insertion at 1. The new row is added afterwards so that it is not shifted by
        // itself.
        for (int& recorded : rows) {
            if (recorded >= g)
                ++recorded;
        }
        rows.push_back(g);
    }
    // The rows are final positions, listed in the order the entries had before the drag.
    emit materialsRearranged(rows);
}

Qt::DropActions MaterialListAdapter::supportedDropActions() const
{
    return m_supportedDropActions;
}

Qt::DropActions MaterialListAdapter::supportedDragActions() const
{
    return m_supportedDragActions;
}

Qt::ItemFlags MaterialListAdapter::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (index.isValid())
        return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The invalid index stands for the area outside the items; without this flag, drops there
    // would be refused.
    return base | Qt::ItemIsDropEnabled;
}

QString MaterialListAdapter::toolTip(const Descriptor::MaterialDescriptor& descriptor)
{
    // The note, when there is one, and the rows of the table below it.
    QString note;
    QString text;
    // Single materials are recognised by class, the other kinds by their type number.
    const auto* single = dynamic_cast<const Descriptor::SingleMaterialDescriptor*>(&descriptor);
    const QString name = QString::fromStdWString(descriptor.displayName());
    if (single) {
        text += boldRow(tr("Material"), name);
    } else {
        switch (descriptor.descriptorType()) {
        case 2: text += boldRow(tr("Type"), tr("Wvf Catalog")); break;
        case 7: text += boldRow(tr("Type"), tr("File System Folder")); break;
        case 1: {
            const auto* unsupported = dynamic_cast<const Descriptor::UnsupportedMaterialDescriptor*>(&descriptor);
            if (unsupported && unsupported->notChecked())
                note = noteAboveRows(
                    tr("This file could not be checked this time; it is listed again once the file checker works."));
            else
                text += boldRow(tr("Type"), tr("Not Supported"));
            break;
        }
        case 6: text += singleCellRow(name); break;
        default: break;
        }
    }

    // A null origin is allowed: the casts then give null and the origin type decides. An origin
    // that fits none of the branches adds no row.
    const auto* origin = descriptor.origin().get();
    if (const auto* folder = dynamic_cast<const Descriptor::FolderOrigin*>(origin)) {
        text += plainRow(tr("Folder"), QDir::toNativeSeparators(QString::fromStdWString(folder->path())));
    } else if (const auto* file = dynamic_cast<const Descriptor::FileOrigin*>(origin)) {
        const QFileInfo info(QString::fromStdWString(file->path()));
        text += plainRow(tr("File"), info.fileName());
        text += plainRow(tr("Folder"), QDir::toNativeSeparators(info.path()));
    } else if (descriptor.hasOriginType(7)) {
        text += plainRow(tr("Origin"), tr("Embedded in Scene"));
    } else if (descriptor.hasOriginType(8)) {
        text += plainRow(tr("Location"), tr("KSR"));
    }

    if (single) {
        const auto info = single->preferredRepresentationInfo();
        QString representation;
        // Type 1 is shown with the description the material brings along, only its spelling of
        // "Svbrdf" adjusted; the other types have fixed names. An empty text drops the whole row,
        // version included.
        if (info.type == 1)
            representation = QString::fromStdWString(info.description).replace(QStringLiteral("Svbrdf"), tr("SVBRDF"));
        else
            representation = representationText(info.type);
        if (!representation.isEmpty()) {
            text += plainRow(tr("Representation"),
                             tr("%1 (Version %2)").arg(representation, QString::fromStdWString(info.version.text)));
        }
    }

    // Tested apart from the chain above so that this row comes last.
    if (const auto* wvf = dynamic_cast<const Descriptor::WvfFileOrigin*>(origin))
        text += plainRow(tr("Wvf Version"), QString::fromStdWString(wvf->fileVersion().text));

    return QStringLiteral("<html>\n") + note + QStringLiteral("<table>\n") + text +
           QStringLiteral("</table>\n</html>\n");
}

void MaterialListAdapter::onMaterialListAboutToBeChanged()
{
    beginResetModel();
}

void MaterialListAdapter::onMaterialListChanged()
{
    endResetModel();
}

void MaterialListAdapter::onMaterialUpdated(MaterialListEntryPtr, int index)
{
    // The one-argument index() gives an invalid index for a row outside the list, and no signal is
    // sent then. Without a role list, dataChanged makes views ask for all roles again.
    const QModelIndex changed = this->index(index);
    if (changed.isValid())
        emit dataChanged(changed, changed);
}

void MaterialListAdapter::onMaterialsAboutToBeAdded(int firstIndex, int lastIndex)
{
    // Adding nothing can be announced as 0 to -1. No begin is given then, and m_inserting stays
    // false so that the end is left out too.
    if (firstIndex < 0 || lastIndex < firstIndex)
        return;
    beginInsertRows(QModelIndex(), firstIndex, lastIndex);
    m_inserting = true;
}

void MaterialListAdapter::onMaterialsAdded()
{
    if (std::exchange(m_inserting, false))
        endInsertRows();
}

void MaterialListAdapter::onMaterialsAboutToBeMoved(int firstSourceIndex, int lastSourceIndex, int destinationIndex)
{
    if (firstSourceIndex < 0 || lastSourceIndex < firstSourceIndex || destinationIndex < 0)
        return;
    // Qt counts the destination before the move and refuses one inside or right behind the moved
    // block: for rows 2 to 3, that is 2, 3 and 4. beginMoveRows then returns false and endMoveRows
    // must not follow.
    m_moving = beginMoveRows(QModelIndex(), firstSourceIndex, lastSourceIndex, QModelIndex(), destinationIndex);
}

void MaterialListAdapter::onMaterialsMoved()
{
    if (std::exchange(m_moving, false))
        endMoveRows();
}

void MaterialListAdapter::onMaterialsAboutToBeRemoved(int firstIndex, int lastIndex)
{
    if (firstIndex < 0 || lastIndex < firstIndex)
        return;
    beginRemoveRows(QModelIndex(), firstIndex, lastIndex);
    m_removing = true;
}

void MaterialListAdapter::onMaterialsRemoved()
{
    // exchange() clears the flag as it reads it, so a repeated announcement cannot end the same
    // removal twice.
    if (std::exchange(m_removing, false))
        endRemoveRows();
}

} // namespace Libraries::Materials::MaterialListViews
