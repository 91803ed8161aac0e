// Compiled against the scene viewer library's control layer only, which sits
// below its view: the scene page's header must not be found. Never part of a
// normal build.
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingMainView.h>
