// The list adapter: row notifications under Qt's model tester, the display
// and tool-tip roles, drag data and drops.

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Materials/MaterialListViews/MaterialRepresentationTypeText.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::MaterialListViews::MaterialListAdapter;
using Libraries::Materials::MaterialListViews::MaterialListMimeData;
using Libraries::Materials::MaterialLists::MaterialList;
using Libraries::Materials::MaterialLists::MaterialListEntry;

// The result is declared as the base pointer, yet it is a SingleMaterialDescriptor, and two tests
// static_pointer_cast it back to that. Making another type here would turn those casts into
// undefined behaviour.
MaterialDescriptorPtr versionedFileMaterial(const std::wstring& name, const std::wstring& path)
{
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->setDisplayName(name);
    auto origin = std::make_shared<WvfFileMaterialOrigin>(path, "M");
    // The tool-tip test expects this version to appear as "1.5", so changing it here changes what
    // that test must look for.
    origin->setFileVersion(MaterialFileVersion(1, 5, 0));
    d->setOrigin(origin);
    return d;
}

MaterialDescriptorListPtr descriptorList(std::vector<MaterialDescriptorPtr> descriptors)
{
    return std::make_shared<MaterialDescriptorList>(std::move(descriptors));
}

// Copies the names in row order, so the result stays as it was when the list changes afterwards.
std::vector<std::wstring> entryNames(const MaterialList& list)
{
    std::vector<std::wstring> out;
    for (const auto& e : list.entries())
        out.push_back(e->descriptor()->displayName());
    return out;
}

TEST(MaterialListAdapter, EveryListChangeKeepsTheModelConsistent)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    // In Fatal mode an inconsistent notification ends the whole test program instead of failing
    // one expectation. The declaration order matters too: locals are destroyed in reverse, so the
    // tester and spies go before the adapter, and the adapter before the list it points to.
    QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&adapter, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&adapter, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&adapter, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&adapter, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&adapter, &QAbstractItemModel::dataChanged);

    auto a = versionedFileMaterial(L"a", L"/lib/a.wvf");
    auto b = versionedFileMaterial(L"b", L"/lib/b.wvf");
    auto c = versionedFileMaterial(L"c", L"/lib/c.wvf");
    // The materials go in as c, a, b, and one insertion is expected per material rather than one
    // for the whole batch.
    list.addMaterials(descriptorList({c, a, b}), true, false);
    EXPECT_EQ(inserted.count(), 3);
    EXPECT_EQ(adapter.rowCount(), 3);
    // The replacement keeps the path and changes just the name. The expected counts fit a list
    // sorted by name: a, b, c becomes b, c, z, so the renamed row has to move.
    list.updateMaterials(descriptorList({a}), descriptorList({versionedFileMaterial(L"z", L"/lib/a.wvf")}), true);
    EXPECT_EQ(moved.count(), 1);
    // Renaming b to ab leaves it first, before c and z, so the row changes in place.
    list.updateMaterials(descriptorList({b}), descriptorList({versionedFileMaterial(L"ab", L"/lib/b.wvf")}), true);
    // The spies count from their construction, so a total of 1 also requires that the earlier
    // update, which moved its row, sent no dataChanged.
    EXPECT_EQ(changed.count(), 1);
    list.removeMaterials(descriptorList({c}));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(adapter.rowCount(), 2);
    list.clear();
    // Clearing is reported as a single model reset, after which the row count must already be 0.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(adapter.rowCount(), 0);
}

TEST(MaterialListAdapter, InvalidRangesAreIgnoredInPairs)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    // The tester follows the begin and end signals, so an unpaired one would show up here even
    // though the final row count stays 0.
    QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A begin that is refused must not be followed by an end.
    adapter.onMaterialsAboutToBeAdded(-1, 0);
    adapter.onMaterialsAdded();
    // This range ends before it starts.
    adapter.onMaterialsAboutToBeRemoved(2, 1);
    adapter.onMaterialsRemoved();
    // The list is empty, so row 0 does not exist either.
    adapter.onMaterialsAboutToBeMoved(0, 0, -1);
    adapter.onMaterialsMoved();
    EXPECT_EQ(adapter.rowCount(), 0);
}

TEST(MaterialListAdapter, DisplayRoleHoldsTheEntry)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    list.addMaterial(versionedFileMaterial(L"a", L"/lib/a.wvf"), false, false);
    const QVariant v = adapter.data(adapter.index(0), Qt::DisplayRole);
    // The variant carries the list's own entry, not a copy, so the pointer is good only while that
    // entry lives.
    EXPECT_EQ(v.value<MaterialListEntry*>(), list.at(0).get());
    // The same variant also has to read as text: QVariant turns a custom type into a string only
    // through a converter registered for it.
    EXPECT_EQ(v.toString(), "a");
    // With one entry, row 1 is just past the end. It gives an invalid index, and data() must
    // answer that with an empty variant.
    EXPECT_FALSE(adapter.index(1).isValid());
    EXPECT_FALSE(adapter.data(adapter.index(1), Qt::DisplayRole).isValid());
    EXPECT_FALSE(adapter.data(adapter.index(0), Qt::DecorationRole).isValid());
    EXPECT_EQ(adapter.columnCount(), 1);
    EXPECT_TRUE(adapter.flags(adapter.index(0)).testFlag(Qt::ItemIsDragEnabled));
    // The invalid index stands for the list's empty area: there is nothing to drag there, but a
    // drop must still be accepted.
    EXPECT_FALSE(adapter.flags(QModelIndex()).testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(adapter.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled));
}

TEST(MaterialListAdapter, ToolTips)
{
    auto catalog = std::make_shared<MaterialCatalogDescriptor>();
    catalog->setDisplayName(L"cat");
    catalog->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/lib/cat.wvf"));
    // toolTip() is static and works from the descriptor alone, so these cases need neither a list
    // nor an adapter.
    const QString catalogTip = MaterialListAdapter::toolTip(*catalog);
    EXPECT_TRUE(catalogTip.contains("<b><plaintext>Wvf Catalog</plaintext></b>")) << catalogTip.toStdString();
    EXPECT_TRUE(catalogTip.contains("Type:"));
    EXPECT_FALSE(catalogTip.contains("Representation"));
    // No version was set on this origin, and the row is expected all the same.
    EXPECT_TRUE(catalogTip.contains("Wvf Version:"));

    // The name and the folder contain characters that are special in HTML, so the checks below can
    // tell escaped text from raw text.
    auto svbrdf = std::static_pointer_cast<SingleMaterialDescriptor>(versionedFileMaterial(L"A<B>&C", L"/lib/x&y/red.wvf"));
    svbrdf->setRepresentations({{1, MaterialFileVersion(2, 1, 0), L"Svbrdf Anisotropic"}});
    const QString tip = MaterialListAdapter::toolTip(*svbrdf);
    EXPECT_TRUE(tip.startsWith("<html>\n<table>\n"));
    EXPECT_TRUE(tip.endsWith("</table>\n</html>\n"));
    EXPECT_TRUE(tip.contains("Material:"));
    EXPECT_TRUE(tip.contains("<b><plaintext>A&lt;B&gt;&amp;C</plaintext></b>")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("A<B>"));
    // The path is shown in two parts: red.wvf as the file, and /lib/x&y, escaped, as the folder.
    EXPECT_TRUE(tip.contains("File:</td><td width='10'/><td style='white-space:pre;'><plaintext>red.wvf</plaintext>"));
    EXPECT_TRUE(tip.contains("<plaintext>/lib/x&amp;y</plaintext>")) << tip.toStdString();
    // The kind's own spelling, SVBRDF, replaces the first word of the representation's name, and
    // 2.1.0 is shown without its last number.
    EXPECT_TRUE(tip.contains("<plaintext>SVBRDF Anisotropic (Version 2.1)</plaintext>")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Wvf Version:"));
    EXPECT_TRUE(tip.contains("<plaintext>1.5</plaintext>"));

    auto slot = std::make_shared<MaterialSlotDescriptor>();
    slot->setDisplayName(L"<slot>");
    // A slot's name is escaped as well, but stands in its cell without the plaintext element used
    // for the other values.
    EXPECT_TRUE(MaterialListAdapter::toolTip(*slot).contains("<td style='white-space:pre;'>&lt;slot&gt;</td>"));

    auto folder = std::make_shared<FileSystemFolderDescriptor>();
    folder->setOrigin(std::make_shared<FolderOrigin>(L"/lib/sub"));
    const QString folderTip = MaterialListAdapter::toolTip(*folder);
    EXPECT_TRUE(folderTip.contains("File System Folder"));
    // A folder origin's path is shown whole instead of being split into file and folder, hence no
    // "File:" row.
    EXPECT_TRUE(folderTip.contains("<plaintext>/lib/sub</plaintext>"));
    EXPECT_FALSE(folderTip.contains("File:"));

    auto scene = std::make_shared<SingleMaterialDescriptor>();
    scene->setOrigin(std::make_shared<SceneFileOrigin>());
    // The representation has no name, so the tip must fall back on the text of kind 5, "Layered".
    scene->setRepresentations({{5, MaterialFileVersion(1, 0, 0), L""}});
    const QString sceneTip = MaterialListAdapter::toolTip(*scene);
    EXPECT_TRUE(sceneTip.contains("Embedded in Scene"));
    EXPECT_TRUE(sceneTip.contains("Layered (Version 1.0)"));
}

TEST(MaterialListAdapter, UnknownKindsShowQuestionMarksButTextThrows)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    auto d = std::static_pointer_cast<SingleMaterialDescriptor>(versionedFileMaterial(L"m", L"/lib/m.wvf"));
    // Kind 9 is beyond the kinds 0 to 6 that have a text.
    d->setRepresentations({{9, MaterialFileVersion(1, 0, 0), L""}});
    list.addMaterial(d, false, false);
    QString tip;
    // Views call data() from Qt's event handling, which exceptions must not pass through, so the
    // tip has to show a placeholder where text() would throw.
    EXPECT_NO_THROW(tip = adapter.data(adapter.index(0), Qt::ToolTipRole).toString());
    EXPECT_TRUE(tip.contains("??? (Version 1.0)")) << tip.toStdString();

    const std::vector<std::pair<int, QString>> texts = {{0, ""},     {1, "SVBRDF"},  {2, "CPA"}, {3, "CPA2"},
                                                        {4, "FBTF"}, {5, "Layered"}, {6, "???"}};
    for (const auto& [kind, text] : texts)
        EXPECT_EQ(MaterialRepresentationTypeText::text(kind), text) << kind;
    // A try block is used because the message is checked too: it must name the offending number.
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        MaterialRepresentationTypeText::text(7);
        ADD_FAILURE() << "no exception";
    } catch (const Libraries::Basics::Exceptions::InternalException& e) {
        EXPECT_NE(std::string(e.what()).find("Unknown representation type 7"), std::string::npos) << e.what();
    }
}

TEST(MaterialListAdapter, MimeDataCarriesClonesAndRows)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    list.addMaterials(descriptorList({versionedFileMaterial(L"a", L"/lib/a.wvf"), versionedFileMaterial(L"b", L"/lib/b.wvf"),
                              versionedFileMaterial(L"c", L"/lib/c.wvf")}),
                      true, false);
    EXPECT_EQ(adapter.mimeData({}), nullptr);
    // mimeData() hands its result to the caller, so the unique_ptr deletes it. The invalid index
    // must be skipped, leaving two entries for three indexes.
    std::unique_ptr<QMimeData> data(adapter.mimeData({adapter.index(2), adapter.index(0), QModelIndex()}));
    auto* materials = qobject_cast<MaterialListMimeData*>(data.get());
    ASSERT_NE(materials, nullptr);
    EXPECT_TRUE(materials->hasFormat("application/x-qt-windows-mime;value=\"MaterialListEntryPtr\""));
    // Rows keep the order in which the indexes were passed, not ascending order, and entries()
    // runs parallel to them: entry 0 belongs to row 2.
    EXPECT_EQ(materials->rows(), (std::vector<int>{2, 0}));
    ASSERT_EQ(materials->entries().size(), 2u);
    // A different pointer with equal content shows that the drag holds a clone, so later changes
    // to the list's descriptor do not reach it.
    EXPECT_NE(materials->entries()[0]->descriptor(), list.at(2)->descriptor());
    EXPECT_TRUE(materials->entries()[0]->descriptor()->isEqual(list.at(2)->descriptor()));
    EXPECT_EQ(materials->sourceAdapter(), &adapter);
    EXPECT_TRUE(materials->hasMaterials());
    EXPECT_FALSE(materials->hasSingleMaterial());
    EXPECT_TRUE(materials->containsDescriptorType(0));
    EXPECT_FALSE(materials->containsDescriptorType(2));
    EXPECT_TRUE(materials->containsOriginType(1));
    // Both entries have descriptor type 0, but the answer is still no, because there are two of
    // them.
    EXPECT_FALSE(materials->hasSingleMaterialOfType(0));
    EXPECT_EQ(adapter.mimeTypes(), QStringList{MaterialListMimeData::mimeFormat()});
    adapter.setAcceptFiles(true);
    // File URLs are offered as a drop format only after setAcceptFiles(true); the check before it
    // shows that this is off by default.
    EXPECT_EQ(adapter.mimeTypes(), (QStringList{MaterialListMimeData::mimeFormat(), "text/uri-list"}));
}

TEST(MaterialListAdapter, DropPositions)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    for (int i = 0; i < 5; ++i)
        list.addMaterial(versionedFileMaterial(std::wstring(1, wchar_t(L'a' + i)), L"/lib/" + std::to_wstring(i)), false, false);
    MaterialList other;
    MaterialListAdapter otherAdapter(&other);
    // The dragged entry comes from a second list, so these drops bring in foreign material and are
    // not a rearrangement.
    other.addMaterial(versionedFileMaterial(L"x", L"/lib/x.wvf"), false, false);
    std::unique_ptr<QMimeData> data(otherAdapter.mimeData({otherAdapter.index(0)}));
    QSignalSpy dropped(&adapter, &MaterialListAdapter::materialsDropped);

    struct Case {
        int row;
        int expected;
        bool target;
    };
    // Row -1 and rows past the end mean appending: position 5 and no target entry. Other negative
    // rows are clamped, so -7 gives position 0 with the entry there as target, and row 2 stays 2.
    for (const Case& c : {Case{-1, 5, false}, Case{99, 5, false}, Case{2, 2, true}, Case{-7, 0, true}}) {
        ASSERT_TRUE(adapter.dropMimeData(data.get(), Qt::CopyAction, c.row, 0, QModelIndex()));
        ASSERT_FALSE(dropped.isEmpty());
        // Taking the signal out of the spy empties it again, so the isEmpty() check of the next
        // round proves that its own drop was signalled.
        const auto args = dropped.takeLast();
        EXPECT_EQ(args.at(1).toInt(), c.expected) << c.row;
        EXPECT_EQ(args.at(2).value<const MaterialListEntry*>() != nullptr, c.target) << c.row;
    }
    // Four refusals follow: an ignored action, a column other than 0, no data, and data holding
    // neither materials nor URLs.
    EXPECT_FALSE(adapter.dropMimeData(data.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(adapter.dropMimeData(data.get(), Qt::CopyAction, 0, 1, QModelIndex()));
    EXPECT_FALSE(adapter.dropMimeData(nullptr, Qt::CopyAction, 0, 0, QModelIndex()));
    QMimeData plain;
    EXPECT_FALSE(adapter.dropMimeData(&plain, Qt::CopyAction, 0, 0, QModelIndex()));
    QSignalSpy files(&adapter, &MaterialListAdapter::filesDropped);
    plain.setUrls({QUrl::fromLocalFile("/lib/new.wvf")});
    // Qt passes row and column -1 with a valid parent when something is dropped right on an item,
    // so the position comes from the parent's row, 3. File acceptance is still at its default
    // here: it affects mimeTypes(), while dropMimeData() takes URLs regardless.
    EXPECT_TRUE(adapter.dropMimeData(&plain, Qt::CopyAction, -1, -1, adapter.index(3)));
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(1).toInt(), 3);
}

TEST(MaterialListAdapter, RearrangingDropMovesTheEntries)
{
    MaterialList list;
    MaterialListAdapter adapter(&list);
    QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    adapter.setRearrangeEnabled(true);
    for (const wchar_t* n : {L"a", L"b", L"c", L"d", L"e", L"f"})
        list.addMaterial(versionedFileMaterial(n, std::wstring(L"/lib/") + n), false, false);
    // The rows are dragged in the order d, b to show that the selection order does not decide the
    // result.
    std::unique_ptr<QMimeData> data(adapter.mimeData({adapter.index(3), adapter.index(1)}));
    QSignalSpy rearranged(&adapter, &MaterialListAdapter::materialsRearranged);
    // Dropping before row 4 (e): without b and d the list is a, c, e, f, and as both came from
    // above the drop point, the position becomes 4 - 2 = 2. They are put back in list order,
    // giving a, c, b, d, e, f.
    ASSERT_TRUE(adapter.dropMimeData(data.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    ASSERT_EQ(rearranged.count(), 1);
    // The signal reports the rows the entries hold after the move, not those they were dragged
    // from.
    EXPECT_EQ(rearranged.at(0).at(0).value<std::vector<int>>(), (std::vector<int>{2, 3}));
    EXPECT_EQ(entryNames(list), (std::vector<std::wstring>{L"a", L"c", L"b", L"d", L"e", L"f"}));
}

} // namespace
