#pragma once
// What is drawn behind the thumbnails of the material list views.

namespace Libraries::Materials::MaterialListViews {

// The list's background colour.
enum BackgroundColorType { DarkBackgroundColor = 0, LightBackgroundColor = 1 };

// What is drawn behind thumbnails: 1 a checkerboard, anything else nothing.
enum BackgroundImageType { NoBackgroundImage = 0, CheckerboardBackgroundImage = 1 };

} // namespace Libraries::Materials::MaterialListViews
