#pragma once
// Reading an image file within the pixel budget of its use (see
// LUMERIX/utils/ImageFileScreen.h for the budgets), with a refusal the user
// reads as such: "The file "…" is too large to open."

#include <functional>
#include <string>

namespace Libraries::Basics::Images {

// Runs `read`, which reads the image file `path` with the pixel budget of its
// use. An image refused for that budget (LUMERIX::utils::ImageBeyondPixelBudget),
// or one that memory cannot hold (std::bad_alloc), leaves as
// FilesystemException FileTooLarge naming `path`; anything else `read` throws
// passes unchanged.
void readWithinPixelBudget(const std::wstring& path, const std::function<void()>& read);

} // namespace Libraries::Basics::Images
