/*
 * Holds a preview's float pixels in a shared buffer together with the size and channel count
 * needed to read them. Separate colour and alpha end up interleaved if some pixel is translucent,
 * and otherwise the colour buffer is kept alone. Once a source is set the buffer can be released,
 * and pixels() then reads through that source.
 */
#include "Thumbnail.h"

#include <algorithm>
#include <cstddef>

namespace Libraries::Materials::Thumbnails {

void Thumbnail::setData(const Buffer& color, const Buffer& alpha, int width, int height, int colorChannels)
{
    const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    // Counts the alpha channel too; negative sizes count as zero, so no huge allocation results.
    const std::size_t channels = static_cast<std::size_t>(std::max(colorChannels, 0)) + 1;
    m_width = width;
    m_height = height;
    m_channelCount = static_cast<int>(channels);
    if (!alpha) {
        // Without alpha values the image is opaque.
        assignData(color, width, height, colorChannels);
        m_hasAlpha = false;
        return;
    }

    std::shared_ptr<float[]> interleaved(new float[pixels * channels]);
    bool translucent = false;
    // With 3 colour channels, pixel 1 takes colour values 3 to 5 into slots 4 to 6 and its alpha
    // into slot 7.
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c + 1 < channels; ++c)
            interleaved[p * channels + c] = color[p * (channels - 1) + c];
        const float a = alpha[p];
        interleaved[p * channels + channels - 1] = a;
        translucent = translucent || a < 1.0f;
    }
    if (translucent) {
        m_data = std::move(interleaved);
        m_hasAlpha = true;
    } else {
        assignData(color, width, height, colorChannels);
        m_hasAlpha = false;
    }
}

// Leaves m_hasAlpha as it was, which is why setData sets the flag itself after calling this.
void Thumbnail::assignData(const Buffer& data, int width, int height, int channelCount)
{
    m_data = data;
    m_width = width;
    m_height = height;
    m_channelCount = channelCount;
}

// Both pointers must cover the full image, since alpha is copied before setData decides whether it
// is needed.
void Thumbnail::copyData(const float* color, const float* alpha, int width, int height, int colorChannels)
{
    const std::size_t pixels = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    const std::size_t colorCount = pixels * static_cast<std::size_t>(std::max(colorChannels, 0));
    std::shared_ptr<float[]> colorCopy(new float[colorCount]);
    std::shared_ptr<float[]> alphaCopy(new float[pixels]);
    std::copy(color, color + colorCount, colorCopy.get());
    std::copy(alpha, alpha + pixels, alphaCopy.get());
    setData(colorCopy, alphaCopy, width, height, colorChannels);
}

void Thumbnail::copyPackedData(const float* values, int width, int height, int channelCount)
{
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0)) *
                              static_cast<std::size_t>(std::max(height, 0)) *
                              static_cast<std::size_t>(std::max(channelCount, 0));
    std::shared_ptr<float[]> copy(new float[count]);
    std::copy(values, values + count, copy.get());
    assignData(copy, width, height, channelCount);
}

// Does nothing without a source, because the pixels could not be recovered. Afterwards data() is
// null and pixels() is the way to reach them.
void Thumbnail::releaseData()
{
    if (m_source)
        m_data.reset();
}

Thumbnail::Buffer Thumbnail::pixels() const
{
    if (m_data || !m_source)
        return m_data;
    // Nothing is cached, so each call after a release reads again.
    return m_source->read(*this);
}

void Thumbnail::setColorMetaData(const wvf::resource::ColorSpecPtr& colorMetaData)
{
    m_colorMetaData = colorMetaData;
}

} // namespace Libraries::Materials::Thumbnails
