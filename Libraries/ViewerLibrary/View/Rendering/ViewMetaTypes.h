#pragma once
// The view's own types that travel in queued signals (the preparation
// thread's reports, the 3D view's modes, dropped materials and objects),
// registered once per process with the scene records below them
// (registerSceneMetaTypes). Every class of the view that queues them calls it;
// later calls do nothing. The types are declared as meta-types in their own
// headers.

namespace Libraries::ViewerLibrary::View::Rendering {

void registerViewMetaTypes();

} // namespace Libraries::ViewerLibrary::View::Rendering
