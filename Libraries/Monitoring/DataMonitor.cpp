#include <Libraries/Monitoring/DataMonitor.h>

#include <Libraries/Scenes/Descriptor/SceneDescriptor.h>

namespace Libraries::Monitoring {

DataMonitor::DataMonitor() = default;

DataMonitor::~DataMonitor() = default;

DataMonitorPtr DataMonitor::instance()
{
    // A function-local static: made once, also when the first calls race.
    static const DataMonitorPtr monitor = std::make_shared<DataMonitor>();
    return monitor;
}

void DataMonitor::notifySceneSaved(const Scenes::Descriptor::SceneDescriptorPtr& scene)
{
    if (!scene)
        return;
    sceneSaved(scene->clone());
}

} // namespace Libraries::Monitoring
