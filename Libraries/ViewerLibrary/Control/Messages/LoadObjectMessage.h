#pragma once
// The question whether an object of unusual size shall be added, and the
// user's answer. The controller fills the first three fields and waits while
// the listener writes the answer.

#include <array>
#include <memory>
#include <string>

namespace Libraries::ViewerLibrary::Control::Messages {

struct LoadObjectMessage {
    enum Kind : int { TooSmall = 0, TooLarge = 1 };

    LoadObjectMessage(int kind, std::wstring filePath) : kind(kind), filePath(std::move(filePath)) {}

    int kind;
    std::wstring filePath;
    // Extents along x, y and z, as in the object's descriptor.
    std::array<double, 3> size{{0.0, 0.0, 0.0}};
    // Add the object.
    bool answer = true;
    // Use the answer for every further object of the request that fails the
    // size test.
    bool applyToAll = false;
    // Stop loading the request.
    bool abort = false;
};

using LoadObjectMessagePtr = std::shared_ptr<LoadObjectMessage>;

} // namespace Libraries::ViewerLibrary::Control::Messages
