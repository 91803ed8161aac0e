#pragma once
// The process-wide monitor: one instance, made on first use and kept until
// the process ends. It carries the announcement of a saved scene from the
// scene save controller to whoever listens.

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Libraries::Scenes::Descriptor {
class SceneDescriptor;
using SceneDescriptorPtr = std::shared_ptr<SceneDescriptor>;
} // namespace Libraries::Scenes::Descriptor

namespace Libraries::Monitoring {

class DataMonitor;
using DataMonitorPtr = std::shared_ptr<DataMonitor>;

class DataMonitor {
public:
    DataMonitor();
    ~DataMonitor();
    DataMonitor(const DataMonitor&) = delete;
    DataMonitor& operator=(const DataMonitor&) = delete;

    // The one monitor, made by the first call.
    static DataMonitorPtr instance();

    // Emits sceneSaved on the calling thread with a copy of `scene` (its
    // scene description only), so that listeners keep nothing of the saved
    // scene's data. Nothing for null.
    void notifySceneSaved(const Scenes::Descriptor::SceneDescriptorPtr& scene);

    boost::signals2::signal<void(Scenes::Descriptor::SceneDescriptorPtr)> sceneSaved;
};

} // namespace Libraries::Monitoring
