#pragma once
// What the preparation thread reports around each preparation, turned into
// the progress text by the scene window.

#include <QMetaType>

#include <cstdint>
#include <memory>
#include <string>

namespace Libraries::ViewerLibrary::View::Rendering {

// What a preparation request is about; the thread hands it back unread.
enum PreparationType : std::int32_t {
    SceneLoaded = 0,
    ObjectsAdded = 1,
    ObjectsRemoved = 2,
    MaterialsAdded = 3,
    MaterialsRemoved = 4,
    MaterialsUpdated = 5,
    LightingChanged = 6,
    TessellationChanged = 7,
};

struct PreparationStatus {
    enum State : std::int32_t { Preparing = 0, Prepared = 2 };
    std::int32_t state = Preparing;
    // Empty when a preparation starts or ends; while it runs, the engine's
    // status text of what it is doing now (state Preparing).
    std::wstring message;
};

using PreparationStatusPtr = std::shared_ptr<PreparationStatus>;

} // namespace Libraries::ViewerLibrary::View::Rendering

Q_DECLARE_METATYPE(Libraries::ViewerLibrary::View::Rendering::PreparationType)
Q_DECLARE_METATYPE(Libraries::ViewerLibrary::View::Rendering::PreparationStatusPtr)
