#pragma once
// Decoder handles of the flat decoding interface, version 1.5: a CPU decoder
// handle (evaluation, preview images, sizes) and a texture decoder handle
// (GPU textures, a copy of the shader uniforms, shader text) around the
// decoders of LUMERIX::decode.
//
// Ownership: `create` and `wrap` return a new handle that owns its decoder;
// `destroy` (or a shared owner's Deleter) frees both. The texture handle keeps
// its own copy of the decoder's uniforms, taken once when it is made; the
// texts and values it hands out stay valid until the handle is destroyed.
//
// Errors: like the rest of the flat interface, no exception leaves these
// functions. An exception is logged at severity error on the channel "decode"
// as "wvf::decoding::v1_5::<Class>::<operation>(): <text>" (or "(): Unknown
// internal error") and the operation returns null, 0, false or nothing. An
// exception during a preview or an evaluation leaves the caller's buffers
// partly written.
//
// Threads: one handle does not serve concurrent calls; several handles may
// be used on several threads at once.

#include <Wvf/decoding/Decoders.h>

#include <LUMERIX/decode/core/DecodedTexture.h>

#include <cstdint>

namespace wvf::decoding::v1_5 {

namespace detail {
class CPUDecoderInterface;
class TextureDecoderInterface;
} // namespace detail

// The texture origin index of an outside value: 0 (top left) and 1 (bottom
// left) stay, every other value becomes -1, which decoders refuse.
int toTextureOrigin(int value);

class CPUDecoder {
public:
    // A CPU decoder for the representation in the target colour space ("sRGB,E")
    // with images in the texture origin (0 top left, 1 bottom left); null
    // when the handle is no representation or no decoder can be made for it.
    static CPUDecoder* create(RepresentationHandle representation, const char* targetColorSpace,
                              int textureOrigin);
    // A handle owning `decoder`; null for null.
    static CPUDecoder* wrap(detail::CPUDecoderInterface* decoder);
    // Frees the handle and its decoder; nothing for null.
    static void destroy(CPUDecoder* handle);

    struct Deleter {
        void operator()(CPUDecoder* handle) const { destroy(handle); }
    };

    // rgb: 3 floats; alpha: 1 float or null; unit directions in the surface
    // frame (z along the normal); uv in material repeats.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]);
    // A widthPixels x heightPixels preview of a widthMM x heightMM patch under
    // a point light above its centre, first row at the top: colour as 3
    // floats per pixel, alpha (optional, may be null) as 1 float per pixel.
    void computePreviewImage(float* colorImage, float* alphaImage, int widthPixels, int heightPixels,
                             float widthMM, float heightMM);
    // The same into one image of `channels` (3 or 4) interleaved floats per
    // pixel. With 4 channels the fourth is the alpha. With 3 channels a
    // material with transparency is composited over a checkerboard.
    void computePreviewImage(float* image, int widthPixels, int heightPixels, int channels, float widthMM,
                             float heightMM);
    float getWidthMM();
    float getHeightMM();
    bool hasTransparency();

    // The decoder the handle owns (never null).
    detail::CPUDecoderInterface* decoder() const noexcept { return m_decoder; }

    CPUDecoder(const CPUDecoder&) = delete;
    CPUDecoder& operator=(const CPUDecoder&) = delete;

private:
    explicit CPUDecoder(detail::CPUDecoderInterface* decoder) noexcept : m_decoder(decoder) {}
    ~CPUDecoder();

    detail::CPUDecoderInterface* m_decoder;
};

class TextureDecoder {
public:
    // A texture decoder for the representation built from what the CPU
    // decoder has loaded (else from the representation with the CPU
    // decoder's colour space and origin), for the target system (1 desktop
    // OpenGL); null for a null CPU handle, a handle that is no
    // representation, or when none can be made.
    static TextureDecoder* create(RepresentationHandle representation, CPUDecoder* source, int targetSystem);
    // A handle owning `decoder`; null for null.
    static TextureDecoder* wrap(detail::TextureDecoderInterface* decoder);
    static void destroy(TextureDecoder* handle);

    struct Deleter {
        void operator()(TextureDecoder* handle) const { destroy(handle); }
    };

    float getWidthMM();
    float getHeightMM();
    int getNumTextures();
    // The index-th texture; null outside 0 .. getNumTextures() - 1.
    const LUMERIX::decode::DecodedTexture* getTexture(int index);
    // The uniforms copied when the handle was made, in name order.
    int getNumProperties();
    // The index-th uniform name; null for an index outside the entries.
    const char* getPropertyName(int index);
    // The value under exactly that name; for an absent name a shared int 0.
    const LUMERIX::decode::ShaderParameter* findPropertyValue(const char* name);
    // The shader text's length plus one.
    int getShaderSourceLen();
    // Copies the shader text with its terminating zero when bufferLength is
    // greater than its length; otherwise copies nothing and answers false.
    bool getShaderSource(char* buffer, int bufferLength);

    detail::TextureDecoderInterface* decoder() const noexcept { return m_decoder; }

    TextureDecoder(const TextureDecoder&) = delete;
    TextureDecoder& operator=(const TextureDecoder&) = delete;

private:
    TextureDecoder(detail::TextureDecoderInterface* decoder, LUMERIX::decode::ShaderParameterMap* properties) noexcept
        : m_decoder(decoder), m_properties(properties)
    {
    }
    ~TextureDecoder();

    detail::TextureDecoderInterface* m_decoder;
    LUMERIX::decode::ShaderParameterMap* m_properties;
};

// Composites an RGBA image (C + 1 floats per pixel unless sourceStride is
// given) over a checkerboard into a C-channel image (C floats per pixel
// unless destinationStride is given; a stride of 0 means the default). The
// background is a grey lit like a plane under a point light above its
// centre, 0.75 / sqrt(u^2 + v^2 + 1) with u, v in [-1, 1], in cells of
// width / 4 pixels (at least 1) alternating with black; cell (0, 0) is black
// unless `firstCellGrey`. Each channel is a s + (1 - a)^2 b: the background
// fades faster than a plain "over".
void compositeOverCheckerboard(const float* source, std::uint64_t sourceStride, float* destination,
                               std::uint64_t destinationStride, int width, int height, int channels,
                               bool firstCellGrey);

} // namespace wvf::decoding::v1_5
