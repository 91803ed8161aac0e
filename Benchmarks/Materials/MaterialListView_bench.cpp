// 10,000 randomly named materials added, sorted, one by one into the list of
// a shown list view, until the view's next paint, against one model reset
// that brings the same rows, in the same order, into the same view.

#include <Libraries/Materials/MaterialListViews/MaterialListView.h>

#include <QApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::MaterialListViews::MaterialListView;
using Libraries::Materials::MaterialLists::MaterialList;
using Libraries::Materials::MaterialLists::MaterialListEntry;
using Libraries::Materials::MaterialLists::MaterialListEntryPtr;

constexpr int kCount = 10000;

const MaterialDescriptorListPtr& descriptors()
{
    static const MaterialDescriptorListPtr list = [] {
        auto out = std::make_shared<MaterialDescriptorList>();
        std::mt19937 random(7);
        std::uniform_int_distribution<int> length(4, 16);
        std::uniform_int_distribution<int> letter(0, 51);
        for (int i = 0; i < kCount; ++i) {
            std::wstring name;
            for (int n = length(random); n > 0; --n) {
                const int l = letter(random);
                name += wchar_t(l < 26 ? L'a' + l : L'A' + (l - 26));
            }
            auto d = std::make_shared<SingleMaterialDescriptor>();
            d->setDisplayName(name);
            d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/lib/" + name + L".wvf", "M"));
            out->push_back(d);
        }
        return out;
    }();
    return list;
}

// Notes each paint of the watched widget.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void waitForPaint(PaintWatch& watch)
{
    watch.painted = false;
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents);
}

// A shown, painted, empty view; `fill` adds the rows; the time runs from
// there to the view's next paint.
template <class Fill>
void measure(benchmark::State& state, Fill fill)
{
    descriptors();
    for (auto _ : state) {
        MaterialList list;
        MaterialListView view(&list);
        view.resize(1000, 800);
        PaintWatch watch;
        view.viewport()->installEventFilter(&watch);
        view.show();
        waitForPaint(watch);

        const auto start = std::chrono::steady_clock::now();
        fill(list);
        waitForPaint(watch);
        const auto end = std::chrono::steady_clock::now();
        if (list.count() != kCount)
            state.SkipWithError("rows missing");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void baselineModelReset(benchmark::State& state)
{
    measure(state, [](MaterialList& list) {
        // The rows in list order (sort group, then name without case), all
        // announced as one reset.
        emit list.materialListAboutToBeChanged();
        auto& entries = list.entries();
        for (const auto& d : *descriptors())
            entries.push_back(std::make_shared<MaterialListEntry>(d));
        std::stable_sort(entries.begin(), entries.end(), [](const MaterialListEntryPtr& a, const MaterialListEntryPtr& b) {
            const int ga = descriptorSortGroup(a->descriptor()->descriptorType());
            const int gb = descriptorSortGroup(b->descriptor()->descriptorType());
            if (ga != gb)
                return ga < gb;
            return wcscasecmp(a->descriptor()->displayName().c_str(), b->descriptor()->displayName().c_str()) < 0;
        });
        emit list.materialListChanged();
    });
}

void addMaterials(benchmark::State& state)
{
    measure(state, [](MaterialList& list) { list.addMaterials(descriptors(), true, false); });
}

} // namespace

BENCHMARK(baselineModelReset)->Name("AddMaterials10000/baseline_modelReset")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(addMaterials)->Name("AddMaterials10000/addMaterials")->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    // A shown widget without a display: the offscreen platform paints into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
