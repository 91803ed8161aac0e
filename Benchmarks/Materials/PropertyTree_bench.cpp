// From a material document handed to the property tree to its painted view,
// against a QTreeWidget filled with the same name and value texts and painted
// the same way. The definition set is generated: 1,000 properties in 50
// groups, two lists of 100 items each and 30 Boolean dependencies.
//
// And the refresh of a definition set whose dependencies meet again (A<k>
// sets B<k> and C<k>, which both set A<k+1>), per property, from 10 to
// 10,000 properties: the ratio against 10 properties stays near 1 when each
// refresh applies each dependency once; beside it the exponent of the
// refresh's time in the count of properties.

#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeAdapter.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeItemDelegate.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeView.h>

#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/document/WvfDocument.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;

constexpr int kGroups = 50;
constexpr int kPropertiesPerGroup = 20;
constexpr int kListItems = 100;
constexpr int kDependencies = 30;
const char* const kTypes[] = {"String", "Integer", "Decimal", "Boolean", "Enumeration"};

std::string propertyXml(int group, int index)
{
    const std::string id = "P" + std::to_string(group) + "_" + std::to_string(index);
    // The first property of each group is a Boolean: the dependencies' sources.
    const std::string type = index == 0 ? "Boolean" : kTypes[index % 5];
    std::string xml = "<Property ID=\"" + id + "\" DisplayName=\"Property " + id + "\" DataType=\"" + type +
                      "\" WvfProperty=\"" + id + "\"";
    if (type == "Boolean")
        return xml + " TrueText=\"Yes\" FalseText=\"No\"/>";
    if (type == "Decimal")
        return xml + " Decimals=\"2\"/>";
    if (type == "Enumeration")
        return xml + "><Value DisplayName=\"First choice\" WvfValue=\"A\"/><Value DisplayName=\"Second choice\" "
                     "WvfValue=\"B\"/></Property>";
    return xml + "/>";
}

std::string definitionsXml()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Definitions><Properties>";
    for (int g = 0; g < kGroups; ++g) {
        const std::string id = "G" + std::to_string(g);
        xml += "<Group ID=\"" + id + "\" DisplayName=\"Group " + id + "\" WvfNode=\"" + id + "\">";
        for (int p = 0; p < kPropertiesPerGroup; ++p)
            xml += propertyXml(g, p);
        if (g < 2) {
            const std::string list = "L" + std::to_string(g);
            xml += "<List ID=\"" + list + "\" WvfNode=\"" + id + "/Items\"><ListItem DefaultProperty=\"" + list +
                   "Name\"><Property ID=\"" + list + "Name\" DisplayName=\"Name\" DataType=\"String\" "
                   "WvfProperty=\"Name\"/><Property ID=\"" + list + "Weight\" DisplayName=\"Weight\" "
                   "DataType=\"Decimal\" WvfProperty=\"Weight\"/></ListItem></List>";
        }
        xml += "</Group>";
    }
    xml += "</Properties><Dependencies>";
    for (int d = 0; d < kDependencies; ++d) {
        const std::string target = std::to_string(d + 1);
        xml += "<Dependency SourceID=\"P" + std::to_string(d) + "_0\"><SourceValue WvfValue=\"true\"><Property ID=\"P" +
               target + "_1\" Visible=\"false\"/><Group ID=\"G" + std::to_string(kGroups - 1 - d % 10) +
               "\" Visible=\"false\"/></SourceValue></Dependency>";
    }
    return xml + "</Dependencies></Definitions>\n";
}

// Levels of diamonds, 3 * levels + 1 Boolean properties in one group; every
// source's true value hides or fixes its targets.
std::string diamondsXml(int levels)
{
    const auto property = [](const std::string& id) {
        return "<Property ID=\"" + id + "\" DisplayName=\"" + id + "\" DataType=\"Boolean\" WvfProperty=\"" + id +
               "\" TrueText=\"Yes\" FalseText=\"No\"/>";
    };
    const auto dependency = [](const std::string& source, const std::string& targets) {
        return "<Dependency SourceID=\"" + source + "\"><SourceValue WvfValue=\"true\">" + targets +
               "</SourceValue></Dependency>";
    };
    std::string properties = "<Group ID=\"G\" DisplayName=\"General\" WvfNode=\"General\">";
    std::string dependencies;
    for (int k = 0; k <= levels; ++k) {
        const std::string a = "A" + std::to_string(k);
        properties += property(a);
        if (k == levels)
            break;
        const std::string b = "B" + std::to_string(k), c = "C" + std::to_string(k);
        const std::string next = "A" + std::to_string(k + 1);
        properties += property(b) + property(c);
        dependencies += dependency(a, "<Property ID=\"" + b + "\" Editable=\"false\"/><Property ID=\"" + c +
                                          "\" Editable=\"false\"/>") +
                        dependency(b, "<Property ID=\"" + next + "\" Visible=\"false\"/>") +
                        dependency(c, "<Property ID=\"" + next + "\" Editable=\"false\"/>");
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Definitions><Properties>" + properties +
           "</Group></Properties><Dependencies>" + dependencies + "</Dependencies></Definitions>\n";
}

WvfMetaDataDefinitionsPtr definitionsFrom(const std::string& xml)
{
    char path[] = "/tmp/lx_property_tree_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    std::ofstream(path) << xml;
    WvfMetaDataDefinitionsPtr definitions = WvfMetaDataDefinitionsReader().readFile(
        WvfMetaDataDefinitionSets::widenPath(path));
    std::remove(path);
    return definitions;
}

WvfMetaDataDefinitionsPtr generatedDefinitions()
{
    return definitionsFrom(definitionsXml());
}

std::shared_ptr<wvf::WvfDocument> generatedDocument()
{
    auto document = std::make_shared<wvf::WvfDocument>("Material", "com.orvex.Material");
    const std::string key = wvf::WvfMetaDataNode::staticTypeKey();
    for (int g = 0; g < kGroups; ++g) {
        wvf::WvfDocEntry* node = document->rootEntry()->addChildEntry("G" + std::to_string(g), key, false);
        for (int p = 0; p < kPropertiesPerGroup; ++p) {
            const std::string name = "P" + std::to_string(g) + "_" + std::to_string(p);
            const std::string type = p == 0 ? "Boolean" : kTypes[p % 5];
            wvf::WvfVariantType value;
            if (type == "Boolean")
                value = (g % 3) == 0;
            else if (type == "Integer")
                value = g * 100 + p;
            else if (type == "Decimal")
                value = 0.5f * static_cast<float>(g + p);
            else if (type == "Enumeration")
                value = base::UString(p % 2 ? L"A" : L"B");
            else
                value = base::UString(std::wstring(L"Value of ") + std::wstring(name.begin(), name.end()));
            node->setProperty(name, value, 0, false);
        }
        if (g < 2) {
            wvf::WvfDocEntry* items = node->addChildEntry("Items", key, false);
            for (int i = 0; i < kListItems; ++i) {
                wvf::WvfDocEntry* item = items->addChildEntry("Item " + std::to_string(i), key, false);
                item->setProperty("Name", base::UString(L"Item " + std::to_wstring(i)), 0, false);
                item->setProperty("Weight", 0.01f * static_cast<float>(i), 0, false);
            }
        }
    }
    return document;
}

struct Fixture {
    WvfMetaDataDefinitionsPtr definitions = generatedDefinitions();
    std::shared_ptr<wvf::WvfDocument> document = generatedDocument();
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void prepare(QTreeView& view)
{
    view.resize(800, 1000);
    view.show();
    QApplication::processEvents();
}

// The same rows as texts: what the property tree view paints, row by row.
void fillLike(QTreeWidgetItem* parent, const QAbstractItemModel& model, const QModelIndex& index,
              const WvfPropertyTreeItemDelegate& delegate, const QStyleOptionViewItem& option)
{
    for (int row = 0; row < model.rowCount(index); ++row) {
        const QModelIndex child = model.index(row, 0, index);
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, delegate.itemText(option, child));
        item->setText(1, delegate.itemText(option, child.siblingAtColumn(1)));
        fillLike(item, model, child, delegate, option);
    }
}

void baselineQTreeWidget(benchmark::State& state)
{
    Fixture& f = fixture();
    // The texts come from a property tree built once, outside the timing.
    WvfPropertyTree tree;
    tree.setMetaDataDefinitions(f.definitions);
    WvfPropertyTreeView source(&tree, false);
    tree.setDocument(f.document);
    QStyleOptionViewItem option;
    option.initFrom(&source);
    QTreeWidget prototype;
    fillLike(prototype.invisibleRootItem(), *source.model(), QModelIndex(),
             *qobject_cast<WvfPropertyTreeItemDelegate*>(source.itemDelegate()), option);

    QTreeWidget widget;
    widget.setColumnCount(2);
    widget.setHeaderHidden(true);
    widget.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    widget.header()->setStretchLastSection(false);
    prepare(widget);
    for (auto _ : state) {
        widget.clear();
        QList<QTreeWidgetItem*> top;
        for (int i = 0; i < prototype.topLevelItemCount(); ++i)
            top.append(prototype.topLevelItem(i)->clone());
        widget.addTopLevelItems(top);
        widget.expandToDepth(0);
        QImage painted = widget.grab().toImage();
        benchmark::DoNotOptimize(painted.bits());
    }
}

void setDocumentToPainted(benchmark::State& state)
{
    Fixture& f = fixture();
    WvfPropertyTree tree;
    tree.setMetaDataDefinitions(f.definitions);
    WvfPropertyTreeView view(&tree, false);
    prepare(view);
    for (auto _ : state) {
        tree.setDocument(f.document);
        QImage painted = view.grab().toImage();
        benchmark::DoNotOptimize(painted.bits());
    }
}

// The figures per property of the smallest set (the first case of the
// group): the exponents of the larger sets are measured against them.
struct PerProperty {
    int properties = 0;
    double seconds = 0.0;
};

PerProperty& smallestSet()
{
    static PerProperty figures;
    return figures;
}

// A new document for the panel (the tree rebuilt, the values loaded, the
// dependencies applied, visibility recomputed), timed per property.
// Printed beside the ratio: the exponent k of the refresh's time against the
// 10-property set's (time ~ properties^k; 1 for a flat time per property).
void diamondRefreshPerProperty(benchmark::State& state, int levels)
{
    const WvfMetaDataDefinitionsPtr definitions = definitionsFrom(diamondsXml(levels));
    auto document = std::make_shared<wvf::WvfDocument>("Material", "com.orvex.Material");
    wvf::WvfDocEntry* general =
        document->rootEntry()->addChildEntry("General", wvf::WvfMetaDataNode::staticTypeKey(), false);
    for (int k = 0; k <= levels; ++k) {
        for (const char* side : {"A", "B", "C"}) {
            if (k < levels || side[0] == 'A')
                general->setProperty(side + std::to_string(k), wvf::WvfVariantType(true), 0, false);
        }
    }
    const int properties = 3 * levels + 1;
    WvfPropertyTree tree;
    tree.setMetaDataDefinitions(definitions);
    WvfPropertyTreeAdapter adapter(&tree, false);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tree.setDocument(document);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        seconds += elapsed.count();
        state.SetIterationTime(elapsed.count() / properties);
    }
    state.counters["properties"] = properties;
    const double refreshes = static_cast<double>(state.iterations());
    const PerProperty mine{properties, seconds / refreshes / properties};
    PerProperty& smallest = smallestSet();
    if (smallest.properties == 0 || smallest.properties == properties) {
        smallest = mine;
        return;
    }
    state.counters["exponent_time"] =
        1.0 + std::log(mine.seconds / smallest.seconds) / std::log(static_cast<double>(properties) / smallest.properties);
}

} // namespace

BENCHMARK(baselineQTreeWidget)->Name("PropertyTree/baseline_QTreeWidget")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(setDocumentToPainted)->Name("PropertyTree/setDocumentToPainted")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // 10, 100, 1,000 and 10,000 properties; the ratios are the times per
    // property against 10 properties.
    for (const auto& [name, levels] : {std::pair<const char*, int>{"PropertyTreeDiamonds/baseline_10_properties", 3},
                                       std::pair<const char*, int>{"PropertyTreeDiamonds/100_properties", 33},
                                       std::pair<const char*, int>{"PropertyTreeDiamonds/1000_properties", 333},
                                       std::pair<const char*, int>{"PropertyTreeDiamonds/10000_properties", 3333}}) {
        // A fixed count of refreshes: the time per property would otherwise
        // make the benchmark run until the properties' sum reached its minimum.
        benchmark::RegisterBenchmark(name, diamondRefreshPerProperty, levels)
            ->UseManualTime()
            ->Iterations(50)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
