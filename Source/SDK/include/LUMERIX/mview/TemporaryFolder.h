#pragma once
// The process's private folder that scene files restore their embedded
// files into (see the scene file's material blocks).

namespace LUMERIX::mview {

// Removes the folder with everything in it, now. For an exit that skips the
// static destructors (which remove it when it is empty): the restored files
// of materials that are never destroyed would otherwise stay behind. A later
// restore makes the folder anew.
void removeTemporaryFolder() noexcept;

} // namespace LUMERIX::mview
