#pragma once
// Pieces shared by several harness bodies.

#include <cstddef>
#include <exception>

namespace LUMERIX::utils {
class ColorMetaData;
}

namespace lxfuzz::detail {

// Uses colour meta data as an image's colour conversion would (the matrices
// of both data types on the application's wavelength sampling); answers how
// many of them could be made.
std::size_t useColorMetaData(const LUMERIX::utils::ColorMetaData& meta);

// Runs `step`; a documented failure (any std::exception) only ends the step.
// Answers whether the step finished.
template <class F>
bool guarded(F&& step)
{
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace lxfuzz::detail
