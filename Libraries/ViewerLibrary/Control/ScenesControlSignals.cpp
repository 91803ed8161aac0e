#include <Libraries/ViewerLibrary/Control/ScenesControlSignals.h>

namespace Libraries::ViewerLibrary::Control {

void ScenesControlSignals::disconnectAll()
{
    sceneDataLoaded.disconnect_all_slots();
    sceneDataSaved.disconnect_all_slots();
    objectsLoaded.disconnect_all_slots();
    materialDataLoaded.disconnect_all_slots();
    objectThumbnailsRendered.disconnect_all_slots();
    loadStatusChanged.disconnect_all_slots();
    saveStatusChanged.disconnect_all_slots();
    errorOccurred.disconnect_all_slots();
    // Not one is kept: a listener left connected could make the worker wait
    // for the GUI thread, which itself waits in the stop.
    environmentMapLoaded.disconnect_all_slots();
    environmentObjectsLoaded.disconnect_all_slots();
    objectQuestionOccurred.disconnect_all_slots();
}

} // namespace Libraries::ViewerLibrary::Control
