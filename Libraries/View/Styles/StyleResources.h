#pragma once
// The toolkit's embedded resource bundles. Each registers itself during static
// initialisation; these calls register a bundle again (a bundle registered
// twice is present once) and, being referenced, keep it in the program.

namespace Libraries::View {

// ":/Libraries/View/Styles/Common/CommonStylesheet.qss" and its images.
void initCommonStyleResources();
void cleanupCommonStyleResources();

// ":/Libraries/View/Images/Cursors/": the 3D view's navigation cursors.
void initCursorResources();

// ":/Libraries/View/Styles/ThumbnailLists/": the thumbnail lists' sheet and images.
void initThumbnailListStyleResources();

// ":/Libraries/View/Styles/NavigationButtons/": the navigation bar's sheet and images.
void initNavigationButtonStyleResources();

} // namespace Libraries::View
