#pragma once
// What the reload and navigation controls report to the GUI thread: the
// progress of a job and the request a navigation works on (registered as
// meta-types by Descriptor/MaterialMetaTypes.h).

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

#include <QMetaType>

#include <memory>
#include <string>

namespace Libraries::Materials::Control {

// The progress of a reload or a navigation: state 0 started, 1 in progress
// (on the material at `index` of `count`), 2 finished. `path` is the file of
// the material being worked on; empty when it has no file origin.
struct MaterialJobStatus {
    enum State { Started = 0, InProgress = 1, Finished = 2 };

    MaterialJobStatus() = default;
    MaterialJobStatus(int state, std::wstring path, int index, int count)
        : state(state), path(std::move(path)), index(index), count(count)
    {
    }

    int state = Started;
    std::wstring path;
    int index = 0;
    int count = 0;
};

struct ReloadStatus : MaterialJobStatus {
    using MaterialJobStatus::MaterialJobStatus;
};
struct NavigationStatus : MaterialJobStatus {
    using MaterialJobStatus::MaterialJobStatus;
};

using ReloadStatusPtr = std::shared_ptr<ReloadStatus>;
using NavigationStatusPtr = std::shared_ptr<NavigationStatus>;

struct NavigationRequest {
    enum Type { OpenCatalog = 0, LoadMaterial = 1 };

    // OpenCatalog: read every material of `descriptor` (a catalog or a
    // multi-layered file); LoadMaterial: read only `material`, a material of
    // the open catalog `descriptor`.
    int navigationType = OpenCatalog;
    Descriptor::MaterialDescriptorPtr descriptor;
    Descriptor::MaterialDescriptorPtr material;
    // Failures of this request are not reported.
    bool silent = false;
};

using NavigationRequestPtr = std::shared_ptr<NavigationRequest>;

} // namespace Libraries::Materials::Control

Q_DECLARE_METATYPE(Libraries::Materials::Control::ReloadStatusPtr)
Q_DECLARE_METATYPE(Libraries::Materials::Control::NavigationStatusPtr)
Q_DECLARE_METATYPE(Libraries::Materials::Control::NavigationRequestPtr)
