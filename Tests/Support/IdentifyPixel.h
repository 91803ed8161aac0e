#pragma once
// ImageMagick's reading of one pixel of an image file, for the tests that
// check a grab of a thumbnail list by its pixels.

#include <TestSupport.h>

#include <string>
#include <vector>

namespace lxtest {

// Red, green and blue of the pixel at (x, y), 0 to 255.
inline std::vector<int> identifyRgb(const std::string& file, int x, int y)
{
    std::vector<int> rgb;
    for (const char* channel : {"r", "g", "b"}) {
        const std::string expression =
            "%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}." + channel + "+0.5)]";
        rgb.push_back(std::stoi(identify(expression, file)));
    }
    return rgb;
}

} // namespace lxtest
