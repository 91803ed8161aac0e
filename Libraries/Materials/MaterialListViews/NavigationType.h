#pragma once
// The navigation buttons of the material panes' tool bars.

namespace Libraries::Materials::MaterialListViews {

enum class NavigationType : int { Back = 0, Forward = 1, Up = 2 };

} // namespace Libraries::Materials::MaterialListViews
