// The parts of a sample file description hold their images apart: copies own
// their texels and every other field, moves carry the texels over, and what
// was moved from still holds an image to fill.

#include <WvfSample/SampleFile.h>

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

using LUMERIX::utils::Texture;
using wvf::sample::EPreviewType;
using wvf::sample::SampleFileMaterial;
using wvf::sample::SamplePreview;

std::vector<float> valuesOf(const Texture<float>& texture)
{
    return std::vector<float>(texture.data(), texture.data() + texture.elementCount());
}

// Copies are checked by changing them and looking at the source, moves by following the address of
// the texels.
TEST(SampleFileParts, PreviewCopiesOwnTheirImageAndMovesCarryIt)
{
    // Normal and false differ from the defaults checked at the end (Color and true), so a copy
    // that dropped a field would show.
    SamplePreview preview{wvf::sample::rampImage(2, 1), EPreviewType::Normal, false};
    const std::vector<float> ramp = valuesOf(preview.image());
    ASSERT_EQ(ramp.size(), 4u);

    SamplePreview copy(preview);
    SamplePreview assigned;
    assigned = preview;
    for (SamplePreview* p : {&copy, &assigned}) {
        EXPECT_EQ(p->type, EPreviewType::Normal);
        EXPECT_FALSE(p->withColorSpec);
        EXPECT_EQ(valuesOf(p->image()), ramp);
        // Overwriting the first texel exposes shared storage: the change would show in the source
        // below, or in the second copy when its turn comes.
        p->image().data()[0] = -1.0f;
    }
    EXPECT_EQ(valuesOf(preview.image()), ramp);

    // The address is taken before the moves; finding it again after both shows that the texels
    // were handed on, not copied.
    const float* texels = preview.image().data();
    SamplePreview moved(std::move(preview));
    EXPECT_EQ(moved.image().data(), texels);
    SamplePreview movedAgain;
    movedAgain = std::move(moved);
    EXPECT_EQ(movedAgain.image().data(), texels);
    EXPECT_EQ(movedAgain.type, EPreviewType::Normal);
    // This object was moved from above. It must still own an image that can be resized, here to 1
    // x 1 x 1 x 1, one element.
    moved.image().resize(1, 1, 1, 1);
    EXPECT_EQ(moved.image().elementCount(), 1u);

    const SamplePreview empty;
    EXPECT_EQ(empty.image().elementCount(), 0u);
    EXPECT_EQ(empty.type, EPreviewType::Color);
    EXPECT_TRUE(empty.withColorSpec);
}

// The legacy preview is held by a unique_ptr, so a copy has to allocate a texture of its own,
// while a move passes the pointer on.
TEST(SampleFileParts, MaterialCopiesCarryEveryField)
{
    SampleFileMaterial m;
    EXPECT_EQ(m.legacyPreview, nullptr);
    m.options.materialName = "Copied";
    m.preview = SamplePreview{wvf::sample::rampImage(2, 3), EPreviewType::ColorAlpha, false};
    m.legacyPreview = std::make_unique<Texture<float>>(wvf::sample::rampImage(2, 3, 0.5f));
    m.metadata = false;
    m.approved = true;
    m.withoutRepresentations = true;

    SampleFileMaterial copy(m);
    SampleFileMaterial assigned;
    assigned = m;
    for (SampleFileMaterial* c : {&copy, &assigned}) {
        EXPECT_EQ(c->options.materialName, "Copied");
        ASSERT_TRUE(c->preview);
        EXPECT_EQ(c->preview->type, EPreviewType::ColorAlpha);
        EXPECT_FALSE(c->preview->withColorSpec);
        EXPECT_EQ(valuesOf(c->preview->image()), valuesOf(m.preview->image()));
        ASSERT_NE(c->legacyPreview, nullptr);
        // Different addresses with equal values mean a deep copy.
        EXPECT_NE(c->legacyPreview.get(), m.legacyPreview.get());
        EXPECT_EQ(valuesOf(*c->legacyPreview), valuesOf(*m.legacyPreview));
        EXPECT_FALSE(c->metadata);
        EXPECT_EQ(c->approved, std::optional<bool>(true));
        EXPECT_TRUE(c->withoutRepresentations);
    }
    // No legacy preview copies as none, also over a material that had one.
    m.legacyPreview.reset();
    // The target still holds the legacy preview from the first assignment, so this assignment has
    // to clear it and not merely skip a null source.
    assigned = m;
    EXPECT_EQ(assigned.legacyPreview, nullptr);
    EXPECT_EQ(SampleFileMaterial(m).legacyPreview, nullptr);

    // The reset above touched only m; this copy still owns its texture, whose address must survive
    // the move.
    const Texture<float>* legacy = copy.legacyPreview.get();
    SampleFileMaterial moved(std::move(copy));
    EXPECT_EQ(moved.legacyPreview.get(), legacy);
    EXPECT_EQ(moved.options.materialName, "Copied");
}

} // namespace
