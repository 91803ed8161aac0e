#pragma once
// The progress of one load or save of the scenes control: started, one item,
// finished. A listener always gets the finished status, also after a
// failure (then before the error).

#include <memory>
#include <string>

namespace Libraries::ViewerLibrary::Control::Data {

struct SceneStatus {
    // What is being done.
    enum Kind : int {
        ReadScene = 0,
        WriteScene = 1,
        LoadEnvironmentMap = 2,
        LoadEnvironmentObjects = 3,
        LoadObjects = 4,
        CreateMaterialData = 5,
        CreateMaterialDataWithThumbnails = 6,
        WriteScreenshot = 7
    };
    enum State : int { Started = 0, Item = 1, Finished = 2 };

    SceneStatus(int kind, int state, std::wstring path) : kind(kind), state(state), path(std::move(path)) {}

    int kind;
    int state;
    // Started: the file being read or written, or empty; item: the item's
    // file; finished: empty.
    std::wstring path;
    // Item: the zero-based number of the item and the number of items of the
    // request (0 when it has no list).
    int index = 0;
    int count = 0;
};

using SceneStatusPtr = std::shared_ptr<SceneStatus>;

} // namespace Libraries::ViewerLibrary::Control::Data
