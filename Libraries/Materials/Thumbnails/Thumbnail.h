#pragma once
// The floating-point preview image a material descriptor carries. Pixels are
// stored row by row with `channelCount` interleaved floats each, alpha last
// when `hasAlpha`. The buffer is shared between copies and never changed
// after it is set.
//
// A thumbnail with a source may let its pixels go: a list of thousands of
// materials keeps each preview's size and colour facts, and reads the pixels
// again from the source only while it makes a pixmap of them.

#include <memory>

namespace wvf::resource {
class ColorSpec;
using ColorSpecPtr = std::shared_ptr<const ColorSpec>;
} // namespace wvf::resource

namespace Libraries::Materials::Thumbnails {

class Thumbnail;

// Reads a thumbnail's pixels again, as the thumbnail describes them.
class ThumbnailSource {
public:
    virtual ~ThumbnailSource() = default;
    // width × height × channelCount values, or null when they cannot be
    // read as the thumbnail describes them any more.
    virtual std::shared_ptr<const float[]> read(const Thumbnail& thumbnail) const = 0;
};
using ThumbnailSourcePtr = std::shared_ptr<const ThumbnailSource>;

class Thumbnail {
public:
    using Buffer = std::shared_ptr<const float[]>;

    Thumbnail() = default;

    // Interleaves colour and alpha; drops the alpha channel again when every
    // alpha value is 1, so opaque images keep the colour buffer unchanged.
    void setData(const Buffer& color, const Buffer& alpha, int width, int height, int colorChannels);
    // Takes the buffer as it is (shared) with `channelCount` floats a pixel.
    void assignData(const Buffer& data, int width, int height, int channelCount);
    // Copies width × height × colorChannels colour and width × height alpha
    // values, then as setData.
    void copyData(const float* color, const float* alpha, int width, int height, int colorChannels);
    // Copies width × height × channelCount values, then as assignData.
    void copyPackedData(const float* values, int width, int height, int channelCount);

    void setSizeMM(double widthMM, double heightMM)
    {
        m_widthMM = widthMM;
        m_heightMM = heightMM;
    }
    void setColorMetaData(const wvf::resource::ColorSpecPtr& colorMetaData);
    void setHasAlpha(bool hasAlpha) { m_hasAlpha = hasAlpha; }
    // -1 not given, 0 no, 1 the first stored row is the bottom row.
    void setRightHanded(int rightHanded) { m_rightHanded = rightHanded; }
    void setSource(const ThumbnailSourcePtr& source) { m_source = source; }
    // Lets the pixels go when a source can read them again; before the
    // thumbnail is shared, like every setter.
    void releaseData();
    // The pixels held, else those the source reads now (not kept here);
    // null when there are none.
    Buffer pixels() const;

    int type() const noexcept { return m_type; }
    const Buffer& data() const noexcept { return m_data; }
    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }
    double widthMM() const noexcept { return m_widthMM; }
    double heightMM() const noexcept { return m_heightMM; }
    int channelCount() const noexcept { return m_channelCount; }
    const wvf::resource::ColorSpecPtr& colorMetaData() const noexcept { return m_colorMetaData; }
    bool hasAlpha() const noexcept { return m_hasAlpha; }
    int rightHanded() const noexcept { return m_rightHanded; }
    const ThumbnailSourcePtr& source() const noexcept { return m_source; }

private:
    int m_type = 0;
    Buffer m_data;
    int m_width = 0;
    int m_height = 0;
    double m_widthMM = 0.0;
    double m_heightMM = 0.0;
    int m_channelCount = 0;
    wvf::resource::ColorSpecPtr m_colorMetaData;
    bool m_hasAlpha = false;
    int m_rightHanded = -1;
    ThumbnailSourcePtr m_source;
};

using ThumbnailPtr = std::shared_ptr<Thumbnail>;

} // namespace Libraries::Materials::Thumbnails
