/*
 * Turns a drag of materials into the list of descriptors to apply. canDrop checks the data against
 * the allow flags and gates materialsToDrop, which then either takes everything carried or, with
 * the right button held, asks the user through a modal choice in showMenu. Both ways replace a
 * multi-layered file by its combined material unless keepMultiLayered is set. The flags are read
 * on each call, so a view sets them before asking.
 */
#include <Libraries/Materials/DropHandling/MaterialDropHandler.h>

#include <Libraries/Materials/DropHandling/MaterialMenu.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <QGuiApplication>
#include <QLocale>

#include <algorithm>

namespace Libraries::Materials::DropHandling {

using Descriptor::MaterialDescriptor;
using Descriptor::MaterialDescriptorList;
using Descriptor::MaterialDescriptorListPtr;
using Descriptor::MaterialDescriptorPtr;
using Descriptor::MultiLayeredMaterialDescriptor;
using MaterialListViews::MaterialListMimeData;

namespace {

// Entries that are null or have no descriptor are skipped; order and duplicates are kept. The data
// itself must not be null, which the callers check first.
std::vector<MaterialDescriptorPtr> carried(const MaterialListMimeData* data)
{
    std::vector<MaterialDescriptorPtr> descriptors;
    for (const auto& entry : data->entries())
        if (entry && entry->descriptor())
            descriptors.push_back(entry->descriptor());
    return descriptors;
}

// The combined material of a multi-layered file; null for a type-3
// descriptor of another class.
MaterialDescriptorPtr combinedOf(const MaterialDescriptorPtr& descriptor)
{
    const auto* layered = dynamic_cast<const MultiLayeredMaterialDescriptor*>(descriptor.get());
    return layered ? layered->makeCombinedDescriptor() : MaterialDescriptorPtr();
}

// Display names compared character by character after upper-casing each with
// the default locale; a prefix sorts first.
bool nameLess(const std::wstring& a, const std::wstring& b)
{
    const QLocale locale;
    const QString left = QString::fromStdWString(a);
    const QString right = QString::fromStdWString(b);
    // Only the common length is compared here. For "Red" and "red2" the three pairs match once
    // upper-cased, and the lengths 3 and 4 then put "Red" first.
    const int n = std::min(left.size(), right.size());
    for (int i = 0; i < n; ++i) {
        // The results are strings, not characters, because one character can upper-case to
        // several, as ß does to SS.
        const QString l = locale.toUpper(QString(left[i]));
        const QString r = locale.toUpper(QString(right[i]));
        if (l != r)
            return l < r;
    }
    return left.size() < right.size();
}

} // namespace

MaterialDropHandler::MaterialDropHandler(QWidget* widget)
    : menuParent(widget ? Libraries::View::Helpers::topLevelWidget(widget) : nullptr)
{
}

bool MaterialDropHandler::isRightButtonPressed()
{
    return QGuiApplication::mouseButtons().testFlag(Qt::RightButton);
}

bool MaterialDropHandler::canDrop(const MaterialListMimeData* data) const
{
    return canDrop(data, isRightButtonPressed());
}

bool MaterialDropHandler::canDrop(const MaterialListMimeData* data, bool rightButtonHeld) const
{
    if (!data)
        return false;
    // No flag lifts these two refusals. Like the ones below, they turn down the whole drag instead
    // of filtering out the entries concerned.
    if (data->containsDescriptorType(1) || data->containsOriginType(8))
        return false;
    if (!allowFolders && data->containsDescriptorType(7))
        return false;
    if (!allowCatalogs && data->containsDescriptorType(2))
        return false;
    if (!allowSlots && data->containsDescriptorType(6))
        return false;
    // The right button lifts this limit because the menu narrows the drop to one material. With
    // three materials and allowMultiple off, a left drag is refused, while a right drag is
    // accepted and gets a menu without the All item.
    if (!allowMultiple && !data->hasSingleMaterial() && !rightButtonHeld)
        return false;
    return data->hasMaterials();
}

MaterialDescriptorListPtr MaterialDropHandler::materialsToDrop(const MaterialListMimeData* data)
{
    return materialsToDrop(data, isRightButtonPressed());
}

MaterialDescriptorListPtr MaterialDropHandler::materialsToDrop(const MaterialListMimeData* data, bool rightButtonHeld)
{
    if (!canDrop(data, rightButtonHeld))
        return nullptr;
    if (rightButtonHeld && data->hasMaterials())
        return chooseLayers(data);
    return takeAllMaterials(data);
}

// The allow flags are not consulted here; materialsToDrop has applied them through canDrop before
// it calls this. Null data gives an empty list, not null.
MaterialDescriptorListPtr MaterialDropHandler::takeAllMaterials(const MaterialListMimeData* data) const
{
    auto result = std::make_shared<MaterialDescriptorList>();
    if (!data)
        return result;
    for (const MaterialDescriptorPtr& descriptor : carried(data)) {
        if (descriptor->descriptorType() == 3 && !keepMultiLayered) {
            // A type-3 descriptor that yields no combined material is dropped from the result, so
            // the list can be shorter than what was carried.
            if (MaterialDescriptorPtr combined = combinedOf(descriptor))
                result->push_back(combined);
        } else {
            result->push_back(descriptor);
        }
    }
    return result;
}

MaterialDescriptorListPtr MaterialDropHandler::chooseLayers(const MaterialListMimeData* data)
{
    if (!data)
        return nullptr;
    std::vector<MaterialDescriptorPtr> offer;
    if (data->hasSingleMaterialOfType(3)) {
        // front() needs at least one carried descriptor and relies on the single-material check
        // above for it.
        const MaterialDescriptorPtr descriptor = carried(data).front();
        const auto* layered = dynamic_cast<const MultiLayeredMaterialDescriptor*>(descriptor.get());
        if (!layered || !layered->layers())
            return nullptr;
        // The combined material may be null; showMenu skips null entries. Its place at the front
        // does not last either, since showMenu sorts what it offers.
        offer.push_back(layered->makeCombinedDescriptor());
        offer.insert(offer.end(), layered->layers()->begin(), layered->layers()->end());
    } else {
        offer = carried(data);
    }
    return showMenu(offer);
}

MaterialDescriptorListPtr MaterialDropHandler::showMenu(const std::vector<MaterialDescriptorPtr>& offer)
{
    auto menu = std::make_unique<MaterialMenu>(menuParent);
    // All appears only where several materials may be applied. A file with two layers offers three
    // entries, the combined material and both layers, and so gets it when allowMultiple is set.
    if (allowMultiple && offer.size() >= 2) {
        menu->addItem(MaterialMenuItem::All, nullptr);
        menu->addItem(MaterialMenuItem::Separator, nullptr);
    }
    std::vector<MaterialDescriptorPtr> materials;
    for (const MaterialDescriptorPtr& descriptor : offer) {
        if (!descriptor)
            continue;
        // Carried multi-layered files reach this point unconverted when several materials were
        // dragged, so the same replacement as in takeAllMaterials happens here.
        if (descriptor->descriptorType() == 3 && !keepMultiLayered) {
            if (MaterialDescriptorPtr combined = combinedOf(descriptor))
                materials.push_back(combined);
        } else {
            materials.push_back(descriptor);
        }
    }
    // Sort group decides first, then the name. The sort is stable, so names that differ only in
    // case, such as "Red" and "RED", keep their offered order within a group.
    std::stable_sort(materials.begin(), materials.end(), [](const MaterialDescriptorPtr& a, const MaterialDescriptorPtr& b) {
        const int ga = Descriptor::descriptorSortGroup(a->descriptorType());
        const int gb = Descriptor::descriptorSortGroup(b->descriptorType());
        if (ga != gb)
            return ga < gb;
        return nameLess(a->displayName(), b->displayName());
    });
    for (const MaterialDescriptorPtr& descriptor : materials)
        menu->addItem(MaterialMenuItem::Material, descriptor);
    menu->addItem(MaterialMenuItem::Separator, nullptr);
    menu->addItem(MaterialMenuItem::Cancel, nullptr);

    const MaterialMenuItemPtr chosen = menu->chooseItem();
    MaterialDescriptorListPtr result;
    // Cancel, or no choice at all, matches neither branch and leaves the result null, which tells
    // the caller to apply nothing.
    if (chosen && chosen->kind == MaterialMenuItem::Material && chosen->descriptor)
        result = std::make_shared<MaterialDescriptorList>(1, chosen->descriptor);
    else if (chosen && chosen->kind == MaterialMenuItem::All)
        result = std::make_shared<MaterialDescriptorList>(menu->allDescriptors());
    menu.reset();
    return result;
}

} // namespace Libraries::Materials::DropHandling
