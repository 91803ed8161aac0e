#include <Libraries/View/Styles/StyleResources.h>

#include <QtGlobal>

// Q_INIT_RESOURCE and Q_CLEANUP_RESOURCE declare their functions in the global
// namespace, so they are called from functions there.
static void initCommonStyleBundle() { Q_INIT_RESOURCE(CommonStyle); }
static void cleanupCommonStyleBundle() { Q_CLEANUP_RESOURCE(CommonStyle); }
static void initCursorBundle() { Q_INIT_RESOURCE(Cursors); }
static void initThumbnailListBundle() { Q_INIT_RESOURCE(ThumbnailListStyle); }
static void initNavigationButtonBundle() { Q_INIT_RESOURCE(NavigationButtonStyle); }

namespace Libraries::View {

void initCommonStyleResources() { initCommonStyleBundle(); }
void cleanupCommonStyleResources() { cleanupCommonStyleBundle(); }
void initCursorResources() { initCursorBundle(); }
void initThumbnailListStyleResources() { initThumbnailListBundle(); }
void initNavigationButtonStyleResources() { initNavigationButtonBundle(); }

} // namespace Libraries::View
