/*
 * Sends a byte string to one of nine block readers, and writes matching seeds with the
 * corresponding writers. The first byte picks the reader and the rest is the stream it reads. The
 * seed function puts the same selector in front of each block it writes, so the numbers used there
 * and the case labels must change together.
 */
#include "EngineFuzz.h"

#include <LUMERIX/mview/materials/Material.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/Texture.h>

#include <Imath/half.h>

#include <sstream>
#include <stdexcept>

namespace lxfuzz {

using namespace LUMERIX::mview;

namespace {
// The smallest concrete material, for its base block.
class BlockMaterial : public Material {
public:
    Material* clone() const override { return new BlockMaterial(*this); }
    // The overrides do nothing, because only the reading and writing of the block inherited from
    // the base class is used here.
    void prepareGL(const RenderSettings&, Scene&, LUMERIX::utils::ProgressListener*) override {}
    void unprepareGL() override {}
    void evaluate(float*, float*, const float*, const float*, const float*, int, std::size_t) override {}
};
} // namespace

std::size_t runStreamBlocks(const std::uint8_t* data, std::size_t size)
{
    // Without this test the selector byte would not exist and size - 1 would wrap round to a huge
    // length.
    if (size == 0)
        return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        // A selector byte of 10 gives 10 % 9 = 1 and so the float texture reader. Changing the
        // divisor changes the meaning of existing inputs.
        switch (data[0] % 9) {
        case 0: {
            // The reader is given a fixed destination size, and the seed's payload has the same
            // 4096 bytes.
            std::string dest(4096, '\0');
            readCompressedBlock(in, dest.data(), dest.size());
            return dest.size();
        }
        case 1: {
            LUMERIX::utils::Texture<float> t;
            readTextureBlock(in, t);
            return t.elementCount();
        }
        case 2: {
            LUMERIX::utils::Texture<half> t;
            readTextureBlock(in, t);
            return t.elementCount();
        }
        // Nothing is kept when a block is skipped, so a fixed 1 stands for success.
        case 3:
            skipTextureBlock(in);
            return 1;
        case 4: {
            std::string s;
            readString(in, s);
            // The added 1 keeps an empty string apart from a refused one, which answers 0.
            return s.size() + 1;
        }
        case 5: {
            std::wstring s;
            readWideString(in, s);
            return s.size() + 1;
        }
        case 6: {
            wvf::resource::ReflectanceSpectra table;
            readSpectralTable(in, table);
            return 1;
        }
        case 7: {
            LUMERIX::utils::ColorMetaData meta;
            readColorMetaDataBlock(in, meta);
            return 1;
        }
        // Only remainder 8 arrives here, since the others have their own case.
        default: {
            BlockMaterial material;
            material.readBlock(in, nullptr);
            return 1;
        }
        }
    } catch (const std::runtime_error&) {
    }
    // Reached only after a reader has thrown a runtime_error.
    return 0;
}

std::vector<std::string> streamBlockSeeds()
{
    std::vector<std::string> seeds;
    // Building the prefix by count and character makes selector 0 a real zero byte in the seed.
    auto add = [&](char selector, const std::string& bytes) { seeds.push_back(std::string(1, selector) + bytes); };
    std::string payload(4096, 'a');
    std::ostringstream block;
    writeCompressedBlock(block, payload.data(), payload.size());
    add(0, block.str());
    LUMERIX::utils::Texture<float> small, large;
    small.resize(3, 2, 1, 4);
    large.resize(32, 16, 1, 3);
    for (auto* t : {&small, &large}) {
        for (std::size_t i = 0; i < t->elementCount(); ++i)
            t->data()[i] = float(i % 13);
        std::ostringstream out;
        writeTextureBlock(out, *t);
        // The same bytes serve both selectors, as reading and skipping work on the same block
        // format.
        add(1, out.str());
        add(3, out.str());
    }
    LUMERIX::utils::Texture<half> h;
    h.resize(600, 1, 1, 1);
    std::ostringstream hout;
    writeTextureBlock(hout, h);
    add(2, hout.str());
    std::ostringstream s, w;
    writeString(s, "a string");
    add(4, s.str());
    // The accented letter lies outside ASCII, so the string needs more than a plain byte per
    // character.
    writeWideString(w, L"a/b.\u00e9$(");
    add(5, w.str());
    LUMERIX::utils::ColorMetaData meta;
    meta.hasColorSpace = true;
    meta.spectra.resize(5, 2);
    std::ostringstream table, metaOut, material;
    // The table is written alone for selector 6 and again as part of the metadata for selector 7.
    writeSpectralTable(table, meta.spectra);
    add(6, table.str());
    writeColorMetaDataBlock(metaOut, meta);
    add(7, metaOut.str());
    BlockMaterial m;
    m.setName(L"seed");
    m.writeBlock(material, nullptr);
    add(8, material.str());
    return seeds;
}

} // namespace lxfuzz
