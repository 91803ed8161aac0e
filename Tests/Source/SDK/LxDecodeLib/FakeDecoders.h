/*
 * Supplies controllable decoder subclasses whose life cycle a test can follow from outside. Two
 * function-local statics hold the shared state: the construction counts and the mode that the
 * overridden wvf and representation-item initialisers consult. A test sets the mode first and then
 * lets the code under test create and initialise a decoder, which throws, returns false or passes
 * the call on to its real base class. Because that state outlives a single test, a test that
 * changes the mode has to put it back. ReusingTexture takes another route: it reads the state of a
 * finished CPU decoder and does not consult the mode.
 */
#pragma once
// Small decoders for the tests of the shared decoder code: they count their
// constructions and destructions, and can be told to fail or throw in their
// initialisation.

#include <LUMERIX/decode/CPUDecoding.h>
#include <LUMERIX/decode/TextureDecoding.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace decodetest {

struct Counters {
    int constructed = 0;
    int destroyed = 0;
    // Zero means that each counted decoder has been destroyed; a positive value after a test
    // points to a leak or to an owner that still holds one.
    int live() const { return constructed - destroyed; }
};

inline Counters& counters()
{
    // One instance serves every source file that includes this header, because the function is
    // inline. Nothing here resets it, so a test either compares differences or assigns a fresh
    // Counters through the returned reference.
    static Counters c;
    return c;
}

// What the next fake's initialisation does.
enum class InitMode { Base, Fail, Throw };
inline InitMode& initMode()
{
    // The mode stays set until someone assigns another one; it is not used up by one
    // initialisation.
    static InitMode mode = InitMode::Base;
    return mode;
}

// A CPU decoder of one constant colour; `tag` tells which creator made it.
class FakeCPU : public LUMERIX::decode::CPUDecoder {
public:
    explicit FakeCPU(std::string madeBy = "cpu") : tag(std::move(madeBy)) { ++counters().constructed; }
    ~FakeCPU() override { ++counters().destroyed; }
    void eval(float* rgb, float* alpha, const float* light, const float* view, const float* uv) override
    {
        // The inputs are copied so that a test can check which directions and uv reached the
        // decoder last.
        for (int k = 0; k < 3; ++k) {
            lastLight[k] = light[k];
            lastView[k] = view[k];
        }
        lastUv[0] = uv[0];
        lastUv[1] = uv[1];
        ++evaluations;
        rgb[0] = 0.25f;
        rgb[1] = 0.5f;
        rgb[2] = 0.75f;
        // Callers may pass a null alpha when they want the colour alone.
        if (alpha)
            *alpha = 1.0f;
    }
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin) override
    {
        // Fail and Throw leave before the base class runs, so the base part of the decoder stays
        // as it was constructed.
        switch (initMode()) {
        case InitMode::Fail:
            return false;
        case InitMode::Throw:
            throw std::runtime_error("fake initialisation failed");
        default:
            return CPUDecoder::initFromWvf(node, colorSpace, origin);
        }
    }
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item, const std::string& colorSpace,
                                    int origin) override
    {
        if (initMode() == InitMode::Throw)
            throw std::runtime_error("fake initialisation failed");
        // The && stops at a false left side, so in Fail mode the base class is not called at all.
        return initMode() != InitMode::Fail && CPUDecoder::initFromRepresentationItem(item, colorSpace, origin);
    }
    std::string tag;
    float lastLight[3] = {};
    float lastView[3] = {};
    float lastUv[2] = {};
    int evaluations = 0;
};

// A texture decoder with one texture and two uniforms.
class FakeTexture : public LUMERIX::decode::TextureDecoder {
public:
    FakeTexture() : textures(1)
    {
        ++counters().constructed;
        properties["flag"] = 1;
        properties["ids"] = std::vector<int>{4, 5};
    }
    ~FakeTexture() override { ++counters().destroyed; }
    void getProperties(LUMERIX::decode::ShaderParameterMap& out) override
    {
        // A caller may hand in this decoder's own map; there is nothing to copy then.
        if (&out != &properties)
            out = properties;
    }
    int getNumTextures() override { return static_cast<int>(textures.size()); }
    LUMERIX::decode::DecodedTexture& getTexture(int index) override { return textures.at(checked(index)); }
    const LUMERIX::decode::DecodedTexture& getTexture(int index) const override
    {
        return textures.at(checked(index));
    }
    std::string getShaderSource() override { return "void main() {}"; }
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                     int target) override
    {
        if (initMode() == InitMode::Throw)
            throw std::runtime_error("fake initialisation failed");
        return initMode() != InitMode::Fail && TextureDecoder::initFromWvf(node, colorSpace, origin, target);
    }

    std::vector<LUMERIX::decode::DecodedTexture> textures;
    LUMERIX::decode::ShaderParameterMap properties;

private:
    std::size_t checked(int index) const
    {
        // The sign is tested before the cast, since -1 would turn into a huge std::size_t.
        // Throwing here also means that callers see std::invalid_argument and not the
        // std::out_of_range of vector::at.
        if (index < 0 || index >= static_cast<int>(textures.size()))
            throw std::invalid_argument("index out of range");
        return static_cast<std::size_t>(index);
    }
};

// A texture decoder that takes its state over from any CPU decoder.
class ReusingTexture : public FakeTexture {
public:
    // The node is ignored, so it may be null, but source is dereferenced at once and must point to
    // an initialised decoder.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode*, wvf::decoding::v1_5::detail::CPUDecoderInterface* source,
                            int target) override
    {
        targetSystem = target;
        // The sizes are narrowed to int and put into arrays because checkTextureOrigin takes width
        // and height as pairs. Its result becomes the result of the initialisation.
        const int pixels[2] = {static_cast<int>(source->getWidthPixels()), static_cast<int>(source->getHeightPixels())};
        const float mm[2] = {source->getWidthMM(), source->getHeightMM()};
        return LUMERIX::decode::checkTextureOrigin(*this, pixels, mm, nullptr, source->getTargetColorSpaceString(),
                                                   source->getTextureOrigin());
    }
};

} // namespace decodetest
