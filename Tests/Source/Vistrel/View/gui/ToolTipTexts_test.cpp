// The tool tips of the three lists (materials, objects, environments) and the
// names of the representation kinds in German: every row of every kind of
// entry (also a material file the checker could not check this time) asks
// the catalogue only for texts it translates, and the rows read as the
// catalogue has them. Laid out as the tip shows them, in English and German,
// every tip's values stand right beside its labels.

#include "ProgramGuiSupport.h"

#include <ToolTipLayout.h>

#include <Viewer/View/Environments/EnvironmentListAdapter.h>
#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/MaterialRepresentationTypeText.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>

#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QToolTip>

#include <algorithm>
#include <memory>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::MaterialListViews::MaterialListAdapter;

// A material kept at the KSR location (no class of its own in the program).
class KsrOrigin : public MaterialOrigin {
public:
    KsrOrigin() : MaterialOrigin(8) {}
    MaterialOriginPtr clone() const override { return std::make_shared<KsrOrigin>(); }
    bool isEqual(const MaterialOrigin* other) const override { return other && other->originType() == 8; }
    using MaterialOrigin::isEqual;
};

// Every kind of row the three lists' tool tips have.
QStringList everyToolTip()
{
    QStringList tips;
    auto catalog = std::make_shared<MaterialCatalogDescriptor>();
    catalog->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/lib/catalog.wvf"));
    tips << MaterialListAdapter::toolTip(*catalog);
    auto folder = std::make_shared<FileSystemFolderDescriptor>();
    folder->setOrigin(std::make_shared<FolderOrigin>(L"/lib/sub"));
    tips << MaterialListAdapter::toolTip(*folder);
    tips << MaterialListAdapter::toolTip(UnsupportedMaterialDescriptor(L"/lib/old.btf"));
    UnsupportedMaterialDescriptor notChecked(L"/lib/sample.wvf");
    notChecked.setNotChecked(true);
    tips << MaterialListAdapter::toolTip(notChecked);
    // Each representation kind, from files, scenes and the KSR location.
    for (int kind = 1; kind <= 6; ++kind) {
        auto material = std::make_shared<SingleMaterialDescriptor>();
        material->setDisplayName(L"Red");
        auto origin = std::make_shared<WvfFileMaterialOrigin>(L"/lib/red.wvf", "Red");
        origin->setFileVersion(MaterialFileVersion(1, 5, 0));
        material->setOrigin(origin);
        material->setRepresentations({{kind, MaterialFileVersion(2, 1, 0), L"Svbrdf Anisotropic"}});
        tips << MaterialListAdapter::toolTip(*material);
        material->setOrigin(kind % 2 ? MaterialOriginPtr(std::make_shared<SceneFileOrigin>())
                                     : MaterialOriginPtr(std::make_shared<KsrOrigin>()));
        tips << MaterialListAdapter::toolTip(*material);
    }

    Libraries::Scenes::Descriptor::SceneObjectDescriptor object;
    object.name = L"Mug";
    object.filePath = L"/objects/Mug.obj";
    object.size = {{120.0, 95.0, 80.0}};
    tips << Libraries::Scenes::ObjectListViews::SceneObjectListAdapter::toolTip(object);

    using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
    using Vistrel::Viewer::View::Environments::EnvironmentListAdapter;
    using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry;
    auto map = std::make_shared<EnvironmentDescriptor>();
    map->name = L"Courtyard";
    map->path = L"/maps/Courtyard.exr";
    tips << EnvironmentListAdapter::toolTip(EnvironmentListEntry(map));
    auto light = std::make_shared<EnvironmentDescriptor>();
    light->pointLight = true;
    tips << EnvironmentListAdapter::toolTip(EnvironmentListEntry(light));
    // The representation kinds' names, as thumbnails show them too.
    for (int kind = 1; kind <= 6; ++kind)
        tips << MaterialRepresentationTypeText::text(kind);
    return tips;
}

TEST(ToolTipTexts, EveryTextOfTheListsToolTipsIsInTheGermanCatalogue)
{
    programtest::CatalogueMisses german;
    ASSERT_TRUE(german.loadGerman());
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    const QStringList tips = everyToolTip();
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(german.misses(), QStringList()) << german.misses().join('\n').toStdString();

    // The rows as the catalogue translates them (the oracle), in one tip each.
    const auto shows = [&tips](const QString& text) {
        return std::any_of(tips.begin(), tips.end(), [&text](const QString& tip) { return tip.contains(text); });
    };
    const char* const materials = "Libraries::Materials::MaterialListViews::MaterialListAdapter";
    for (const char* label : {"Type", "Folder", "File", "Material", "Representation", "Wvf Version", "Origin",
                              "Location"}) {
        const QString translated = german.translate(materials, label);
        EXPECT_FALSE(translated.isEmpty()) << label;
        EXPECT_TRUE(shows(translated + ":</td>")) << label;
    }
    for (const char* value : {"Wvf Catalog", "File System Folder", "Not Supported", "Embedded in Scene",
                              "This file could not be checked this time; it is listed again once the file checker "
                              "works."})
        EXPECT_TRUE(shows(german.translate(materials, value))) << value;
    const QString layered =
        german.translate("Libraries::Materials::Descriptor::MaterialRepresentationTypeText", "Layered");
    EXPECT_TRUE(shows(german.translate(materials, "%1 (Version %2)").arg(layered, "2.1"))) << layered.toStdString();
    const char* const objects = "Libraries::Scenes::ObjectListViews::SceneObjectListAdapter";
    EXPECT_TRUE(shows(german.translate(objects, "%1 x %2 x %3 cm").arg("12.0", "9.5", "8.0")));
    EXPECT_TRUE(shows(german.translate("Vistrel::Viewer::View::Environments::EnvironmentListAdapter", "Point Light")));
}

// Each tip is a table of label and value rows: the values' column starts
// right behind the widest label (its spacer of 10 pixels and the cells'
// spacing between them), in every tip and language. A note or a name on a
// row of its own (the sentence of a file the checker could not check this
// time, a slot's name) spans the whole table and widens no label column: it
// must not push the "File" and "Folder" values hundreds of pixels away from
// their labels.
TEST(ToolTipTexts, EveryTipsValuesStandRightBesideItsLabelsInBothLanguages)
{
    // The spacer and a few pixels of cell spacing; a sentence in the label
    // column would make it hundreds.
    constexpr qreal kMostGap = 24;
    programtest::CatalogueMisses german;
    ASSERT_TRUE(german.loadGerman());
    const char* const materials = "Libraries::Materials::MaterialListViews::MaterialListAdapter";
    const char* const sentence =
        "This file could not be checked this time; it is listed again once the file checker works.";
    for (const bool inGerman : {false, true}) {
        SCOPED_TRACE(inGerman ? "German" : "English");
        if (inGerman) {
            ASSERT_TRUE(QCoreApplication::installTranslator(&german));
        }
        const QStringList tips = everyToolTip();
        const QString note = inGerman ? german.translate(materials, sentence) : QString::fromLatin1(sentence);
        const QString file = inGerman ? german.translate(materials, "File") : QStringLiteral("File");
        if (inGerman)
            QCoreApplication::removeTranslator(&german);

        int withRows = 0;
        int notChecked = 0;
        for (const QString& tip : tips) {
            const std::vector<lxtest::ToolTipRow> rows = lxtest::toolTipRows(tip, QToolTip::font());
            if (rows.empty())
                continue;
            SCOPED_TRACE(tip.toStdString());
            ++withRows;
            EXPECT_LE(lxtest::gapBehindLabels(rows), kMostGap) << lxtest::describedRows(rows);
            if (tip.contains(note)) {
                ++notChecked;
                const auto fileRow = std::find_if(rows.begin(), rows.end(),
                                                  [&file](const auto& row) { return row.label == file + ':'; });
                ASSERT_NE(fileRow, rows.end()) << "no file row";
                EXPECT_EQ(fileRow->value, QStringLiteral("sample.wvf"));
            }
        }
        EXPECT_GT(withRows, 10);
        EXPECT_EQ(notChecked, 1);
    }
}

} // namespace
