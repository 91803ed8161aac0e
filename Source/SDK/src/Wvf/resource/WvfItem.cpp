// The item tree: properties, ownership, size queries and the data of
// resource items.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/resource/Resource.h>
#include <base/Logging.h>

#include <algorithm>
#include <limits>

namespace wvf::resource {

namespace {

// A missing key gives a value-initialised T, such as false, 0 or an empty string. A key stored
// with another type makes std::get throw std::bad_variant_access.
template <class T>
T propertyOr(const std::map<std::string, PropertyValue>& properties, const std::string& key)
{
    const auto it = properties.find(key);
    if (it == properties.end())
        return T();
    return std::get<T>(it->second);
}

// The rule of getWidthMM/getHeightMM over the parts of an item: positive
// values must agree, zeros do not count.
template <class Parts, class Ask>
bool agreeingExtent(const Parts& parts, double& out, Ask ask)
{
    // The values 0, 50, 0, 50 give 50. The values 50, 60 fail and leave 50 in out, so out is
    // meaningful only after a true return. The comparison is exact.
    out = 0.0;
    for (auto* part : parts) {
        double v = 0.0;
        if (!ask(*part, v))
            return false;
        if (v > 0.0 && out > 0.0 && v != out)
            return false;
        if (v > 0.0)
            out = v;
    }
    return true;
}

// Folds one part into the size gathered so far, so out must start at zero. A size counts only if
// both sides are positive: 50 x 0 neither conflicts nor is taken over.
bool agreeingSize(WvfItem& part, double out[2])
{
    double size[2] = {0.0, 0.0};
    if (!part.getSizeMM(size))
        return false;
    if (size[0] > 0.0 && size[1] > 0.0) {
        if (out[0] > 0.0 && out[1] > 0.0 && (out[0] != size[0] || out[1] != size[1]))
            return false;
        out[0] = size[0];
        out[1] = size[1];
    }
    return true;
}

// Takes the maximum per axis into out, which the caller must have initialised. The two axes may
// come from different parts.
void maxPixels(WvfItem& part, std::uint32_t out[2])
{
    std::uint32_t size[2] = {0, 0};
    part.getSizePixels(size);
    out[0] = std::max(out[0], size[0]);
    out[1] = std::max(out[1], size[1]);
}

void maxSize(WvfItem& part, double out[2])
{
    double size[2] = {0.0, 0.0};
    part.maxSizeMM(size);
    out[0] = std::max(out[0], size[0]);
    out[1] = std::max(out[1], size[1]);
}

// Here out has to start at a large value. A part that reports 0 pulls the minimum down to 0.
void minSize(WvfItem& part, double out[2])
{
    double size[2] = {0.0, 0.0};
    part.minSizeMM(size);
    out[0] = std::min(out[0], size[0]);
    out[1] = std::min(out[1], size[1]);
}

// Start value for the minimum searches; an item without parts returns it unchanged.
constexpr double kLargest = std::numeric_limits<double>::max();

// Every part of a representation item: its children, then its resource items.
std::vector<WvfItem*> partsOf(const WvfRepresentationItem& item)
{
    // The list holds plain pointers that stay owned by the item, so it must not be used after a
    // part has been removed.
    std::vector<WvfItem*> parts(item.children.begin(), item.children.end());
    for (const auto& [parameter, resource] : item.resources)
        parts.push_back(resource);
    return parts;
}

} // namespace

// ---- WvfItem -----------------------------------------------------------------

WvfItem::~WvfItem() = default;

bool WvfItem::getBoolProperty(const std::string& key) const { return propertyOr<bool>(properties, key); }
std::int32_t WvfItem::getIntProperty(const std::string& key) const { return propertyOr<std::int32_t>(properties, key); }
float WvfItem::getFloatProperty(const std::string& key) const { return propertyOr<float>(properties, key); }
std::wstring WvfItem::getStringProperty(const std::string& key) const
{
    return propertyOr<std::wstring>(properties, key);
}
std::vector<std::int32_t> WvfItem::getIntVectorProperty(const std::string& key) const
{
    return propertyOr<std::vector<std::int32_t>>(properties, key);
}
std::vector<float> WvfItem::getFloatVectorProperty(const std::string& key) const
{
    return propertyOr<std::vector<float>>(properties, key);
}
std::vector<std::wstring> WvfItem::getStringVectorProperty(const std::string& key) const
{
    return propertyOr<std::vector<std::wstring>>(properties, key);
}

// ---- WvfResourceItem ---------------------------------------------------------

WvfResourceItem::WvfResourceItem(int kind_) : kind(kind_) {}

// Child items are copied deeply, but the Resource itself is shared: setting a physical size
// through the copy also changes what the source item reports. resource(true) gives a separate one.
WvfResourceItem::WvfResourceItem(const WvfResourceItem& other)
    : WvfItem(), kind(other.kind), enabled(other.enabled), resourceLocations(other.resourceLocations),
      m_resource(other.m_resource)
{
    for (const WvfResourceItem* child : other.children)
        addChild(new WvfResourceItem(*child));
}

WvfResourceItem::~WvfResourceItem()
{
    // An item owns its children, so a child must not be deleted elsewhere while it is still in the
    // list.
    for (WvfResourceItem* child : children)
        delete child;
}

// Takes ownership and sets the back pointer on which parameter() and rootItem() rely. Null is
// passed through and not stored.
WvfResourceItem* WvfResourceItem::addChild(WvfResourceItem* child)
{
    if (child) {
        child->parent = this;
        children.push_back(child);
    }
    return child;
}

std::size_t WvfResourceItem::childCount(bool onlyWithData) const
{
    std::size_t n = 0;
    // Uses the same condition as firstChild(), so a count above 0 guarantees that firstChild()
    // with the same argument finds something.
    for (const WvfResourceItem* child : children)
        if (child->enabled && (!onlyWithData || child->hasData()))
            ++n;
    return n;
}

WvfResourceItem* WvfResourceItem::firstChild(bool onlyWithData) const
{
    for (WvfResourceItem* child : children)
        if (child->enabled && (!onlyWithData || child->hasData()))
            return child;
    return nullptr;
}

// Kind 0 holds the data itself; kinds 1 to 4 combine the children, with the kind naming the
// operation. With copy false the result may be the stored object, so changes to it would reach the
// tree.
std::shared_ptr<Resource> WvfResourceItem::resource(bool copy) const
{
    if (kind == 0) {
        if (!enabled || !m_resource)
            return nullptr;
        return copy ? std::make_shared<Resource>(*m_resource) : m_resource;
    }
    if (kind < 1 || kind > 4)
        return nullptr;
    const std::size_t n = childCount(true);
    if (n == 0)
        return nullptr;
    // A single operand needs no combining and is passed through, which is why copy has to be
    // handed on.
    if (n == 1)
        return firstChild(true)->resource(copy);
    std::shared_ptr<Resource> result;
    for (const WvfResourceItem* child : children) {
        if (!child->isActive() || !child->hasData())
            continue;
        // The operands are only read, so no copy is requested for them.
        const std::shared_ptr<Resource> operand = child->resource(false);
        if (!operand)
            continue;
        if (!result) {
            // The first operand is copied because combine() writes into it. The others follow in
            // child order, so A, B, C become (A op B) op C.
            result = std::make_shared<Resource>(*operand);
        } else if (!result->combine(*operand, kind)) {
            // A half-combined resource would look like valid data.
            BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning)
                << "Resource operands of incompatible shapes cannot be combined; the combination is left empty.";
            return nullptr;
        }
    }
    return result;
}

// A leaf is active when enabled. A combining item also needs at least one active child, so one
// without children is inactive.
bool WvfResourceItem::isActive() const
{
    if (kind == 0 || !enabled)
        return enabled;
    bool active = false;
    for (const WvfResourceItem* child : children)
        active = child->isActive() || active;
    return active;
}

bool WvfResourceItem::hasData() const
{
    if (kind == 0)
        return enabled && m_resource != nullptr;
    // The enabled flag of a combining item is not considered here, so callers check it, or
    // isActive(), alongside.
    for (const WvfResourceItem* child : children)
        if (child->isActive() && child->hasData())
            return true;
    return false;
}

bool WvfResourceItem::hasPhysicalSize() const
{
    // Looks at the stored resource regardless of the enabled flag.
    if (kind == 0)
        return m_resource && m_resource->isTextured();
    for (const WvfResourceItem* child : children)
        if (child->hasPhysicalSize())
            return true;
    return false;
}

// Climbs to the topmost resource item, because only that one sits in a slot of a representation. A
// nested operand therefore reports the parameter of its whole combination, and a detached item
// reports NoParameter.
ERepresentationParameter WvfResourceItem::parameter() const
{
    const WvfResourceItem* top = this;
    while (auto* up = dynamic_cast<const WvfResourceItem*>(top->parent))
        top = up;
    if (auto* representation = dynamic_cast<const WvfRepresentationItem*>(top->parent))
        return representation->parameterOf(top);
    return NoParameter;
}

WvfItem* WvfResourceItem::rootItem()
{
    WvfItem* item = this;
    while (item->parent)
        item = item->parent;
    return item;
}

void WvfResourceItem::setWidthMM(double widthMM)
{
    // The other dimension is read back and passed along, so only the width changes. Resources that
    // are not textured are left as they are.
    if (kind == 0 && m_resource && m_resource->isTextured())
        m_resource->setPhysicalSize(widthMM, m_resource->heightMM());
    for (WvfResourceItem* child : children)
        child->setWidthMM(widthMM);
}

void WvfResourceItem::setHeightMM(double heightMM)
{
    if (kind == 0 && m_resource && m_resource->isTextured())
        m_resource->setPhysicalSize(m_resource->widthMM(), heightMM);
    for (WvfResourceItem* child : children)
        child->setHeightMM(heightMM);
}

bool WvfResourceItem::getWidthMM(double& out)
{
    if (kind == 0) {
        // A leaf without data reports 0, which agreeingExtent() ignores, so it does not disturb
        // the agreement of its siblings.
        out = m_resource ? m_resource->widthMM() : 0.0;
        return true;
    }
    return agreeingExtent(children, out, [](WvfItem& part, double& v) { return part.getWidthMM(v); });
}

bool WvfResourceItem::getHeightMM(double& out)
{
    if (kind == 0) {
        out = m_resource ? m_resource->heightMM() : 0.0;
        return true;
    }
    return agreeingExtent(children, out, [](WvfItem& part, double& v) { return part.getHeightMM(v); });
}

bool WvfResourceItem::getSizeMM(double out[2])
{
    out[0] = out[1] = 0.0;
    if (kind == 0) {
        // Flakes patches have no place on the surface.
        if (m_resource && parameter() != FlakesBtfData)
            m_resource->physicalSize(out);
        // A leaf without a usable size succeeds with 0 x 0, which agreeingSize() skips.
        return true;
    }
    for (WvfResourceItem* child : children)
        if (!agreeingSize(*child, out))
            return false;
    return true;
}

void WvfResourceItem::getSizePixels(std::uint32_t out[2])
{
    out[0] = out[1] = 0;
    if (kind == 0) {
        if (m_resource)
            m_resource->levelSize(0, out);
        return;
    }
    for (WvfResourceItem* child : children)
        maxPixels(*child, out);
}

void WvfResourceItem::maxSizeMM(double out[2])
{
    // Unlike getSizeMM(), this neither excludes flakes data nor requires the parts to agree.
    out[0] = out[1] = 0.0;
    if (kind == 0) {
        if (m_resource)
            m_resource->physicalSize(out);
        return;
    }
    for (WvfResourceItem* child : children)
        maxSize(*child, out);
}

void WvfResourceItem::minSizeMM(double out[2])
{
    if (kind == 0) {
        out[0] = out[1] = 0.0;
        if (m_resource)
            m_resource->physicalSize(out);
        return;
    }
    // Starts high so that the first child always replaces it; a leaf reports its own size, or 0
    // without a resource.
    out[0] = out[1] = kLargest;
    for (WvfResourceItem* child : children)
        minSize(*child, out);
}

void WvfResourceItem::collectResourceNames(std::set<std::string>& names)
{
    for (WvfResourceItem* child : children)
        child->collectResourceNames(names);
    // Adds to the set without clearing it, so one set can gather the names of several items, with
    // duplicates merged.
    names.insert(resourceLocations.begin(), resourceLocations.end());
}

// ---- WvfRepresentationItem ---------------------------------------------------

WvfRepresentationItem::WvfRepresentationItem(int type_, const WvfVersion& version_)
    : type(type_), version(version_)
{
}

// Copies the whole subtree. Children and resource items go through the normal add functions, so
// their parent pointers lead to the new item and not to other.
WvfRepresentationItem::WvfRepresentationItem(const WvfRepresentationItem& other)
    : WvfItem(), type(other.type), version(other.version), representationClass(other.representationClass),
      description(other.description)
{
    properties = other.properties;
    for (const WvfRepresentationItem* child : other.children)
        addChildRepresentation(new WvfRepresentationItem(*child));
    for (const auto& [parameter, item] : other.resources)
        setResource(parameter, new WvfResourceItem(*item));
}

// Child representations and resource items are both owned here; takeResource() is the way to get a
// resource item out alive.
WvfRepresentationItem::~WvfRepresentationItem()
{
    for (WvfRepresentationItem* child : children)
        delete child;
    for (auto& [parameter, item] : resources)
        delete item;
}

WvfRepresentationItem* WvfRepresentationItem::addChildRepresentation(WvfRepresentationItem* child)
{
    if (child) {
        child->parent = this;
        children.push_back(child);
    }
    return child;
}

WvfResourceItem* WvfRepresentationItem::setResource(ERepresentationParameter parameter, WvfResourceItem* item)
{
    // Null is not a way to clear a slot: the stored item stays. removeResource() does that.
    if (!item)
        return nullptr;
    item->parent = this;
    // A reference into the map, so the assignment below updates the entry. For a new parameter
    // operator[] creates a null slot, and deleting null does nothing.
    WvfResourceItem*& slot = resources[parameter];
    // Storing the item already there must not delete it.
    if (slot != item) {
        delete slot;
        slot = item;
    }
    return item;
}

// The item's own slot comes first, then the children in order, each searched completely before the
// next.
WvfResourceItem* WvfRepresentationItem::findResource(ERepresentationParameter parameter, bool recursive) const
{
    const auto it = resources.find(parameter);
    if (it != resources.end())
        return it->second;
    if (recursive)
        for (const WvfRepresentationItem* child : children)
            if (WvfResourceItem* found = child->findResource(parameter, true))
                return found;
    return nullptr;
}

// Hands ownership to the caller. The parent is cleared so that the detached item no longer climbs
// into this tree.
WvfResourceItem* WvfRepresentationItem::takeResource(ERepresentationParameter parameter)
{
    const auto it = resources.find(parameter);
    if (it == resources.end())
        return nullptr;
    WvfResourceItem* item = it->second;
    resources.erase(it);
    item->parent = nullptr;
    return item;
}

void WvfRepresentationItem::removeResource(ERepresentationParameter parameter)
{
    // A parameter without an item yields null, and deleting that has no effect.
    delete takeResource(parameter);
}

WvfRepresentationItem* WvfRepresentationItem::findChildRepresentation(int childType) const
{
    for (WvfRepresentationItem* child : children)
        if (child->type == childType)
            return child;
    return nullptr;
}

bool WvfRepresentationItem::hasChildRepresentation(int childType, bool recursive) const
{
    for (const WvfRepresentationItem* child : children)
        if (child->type == childType || (recursive && child->hasChildRepresentation(childType, true)))
            return true;
    return false;
}

void WvfRepresentationItem::removeChildRepresentations(int childType)
{
    // Runs from the back, so erasing an entry does not shift those still to be visited. Only
    // direct children are considered.
    for (std::size_t i = children.size(); i-- > 0;) {
        if (children[i]->type == childType) {
            delete children[i];
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void WvfRepresentationItem::collectRepresentations(int wanted, std::vector<WvfRepresentationItem*>& out)
{
    // Previous contents of out are dropped. The search includes this item itself, and the pointers
    // found remain owned by the tree.
    out.clear();
    std::vector<WvfRepresentationItem*> stack{this};
    // Depth first, parents before children, children in order.
    while (!stack.empty()) {
        WvfRepresentationItem* item = stack.back();
        stack.pop_back();
        if (item->type == wanted)
            out.push_back(item);
        // Pushed in reverse because the stack returns the last entry first: for children A and B,
        // B goes in before A, and A is visited next.
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
            stack.push_back(*it);
    }
}

// Same walk as in collectRepresentations(), so for a parameter that occurs more than once the item
// nearest the start of that order is returned.
void WvfRepresentationItem::collectResources(std::map<ERepresentationParameter, WvfResourceItem*>& out) const
{
    out.clear();
    std::vector<const WvfRepresentationItem*> stack{this};
    while (!stack.empty()) {
        const WvfRepresentationItem* item = stack.back();
        stack.pop_back();
        for (const auto& [parameter, resource] : item->resources)
            out.emplace(parameter, resource); // the first item of a parameter stays
        for (auto it = item->children.rbegin(); it != item->children.rend(); ++it)
            stack.push_back(*it);
    }
}

std::size_t WvfRepresentationItem::validResourceCount() const
{
    std::size_t n = 0;
    // Counts this item's own slots only, not those of its children.
    for (const auto& [parameter, item] : resources)
        if (item->isActive())
            ++n;
    return n;
}

WvfVersion WvfRepresentationItem::effectiveVersion()
{
    // This is not a plain query: it raises the stored version to the greatest in the subtree. An
    // item at 1.0.0 with a child at 2.1.0 is itself at 2.1.0 afterwards, and the children are
    // raised the same way first.
    for (WvfRepresentationItem* child : children)
        version = WvfVersion::max(version, child->effectiveVersion());
    return version;
}

ERepresentationParameter WvfRepresentationItem::parameterOf(const WvfResourceItem* item) const
{
    // Compares pointers, so a copy of a stored item is not found.
    for (const auto& [parameter, stored] : resources)
        if (stored == item)
            return parameter;
    return NoParameter;
}

// Returns a new tree owned by the caller, or null if the content cannot be expressed in the target
// version. Every check comes before the allocation, so no partly converted result has to be
// released.
WvfRepresentationItem* WvfRepresentationItem::convertToVersion(const WvfVersion& target) const
{
    // A target that is not older needs no conversion; the copy keeps its current version.
    if (!(target < version))
        return new WvfRepresentationItem(*this);
    if (representationClass.isNone() || representationClass.index() != 0 || target.major != 1 || target.minor != 0)
        return nullptr;

    // collectRepresentations() is not const because it hands out mutable pointers; the tree is
    // only read through them here.
    auto* self = const_cast<WvfRepresentationItem*>(this);
    const auto collect = [self](ERepresentationType wanted) {
        std::vector<WvfRepresentationItem*> found;
        self->collectRepresentations(static_cast<int>(wanted), found);
        return found;
    };
    // The node that holds the models is an addition operator, or failing that an Svbrdf item. More
    // than one would leave open which to convert.
    std::vector<WvfRepresentationItem*> cores = collect(ERepresentationType::AdditionOperator);
    if (cores.empty())
        cores = collect(ERepresentationType::Svbrdf);
    if (cores.size() != 1)
        return nullptr;
    const WvfRepresentationItem& core = *cores.front();
    // One diffuse and one specular model; a subsurface model is dropped below.
    std::size_t modelCount = 0;
    for (const WvfRepresentationItem* child : core.children)
        if (child->type != static_cast<int>(ERepresentationType::SubsurfaceScatteringModel))
            ++modelCount;
    if (modelCount != 2)
        return nullptr;
    // Together with the count of 2, finding one of each type proves that there is exactly one
    // diffuse and one specular model.
    const WvfRepresentationItem* diffuse = core.findChildRepresentation(static_cast<int>(ERepresentationType::DiffuseModel));
    const WvfRepresentationItem* specular =
        core.findChildRepresentation(static_cast<int>(ERepresentationType::SpecularModel));
    if (!diffuse || !specular || specular->hasResource(SpecularFresnel))
        return nullptr;

    const std::vector<WvfRepresentationItem*> displacements = collect(ERepresentationType::DisplacementFilter);
    const std::vector<WvfRepresentationItem*> transparencies = collect(ERepresentationType::TransparencyFilter);
    if (displacements.size() > 1 || transparencies.size() > 1)
        return nullptr;
    // The flat form has no clear coat and keeps only a filter's alpha or height.
    if (!collect(ERepresentationType::ClearCoatFilter).empty())
        return nullptr;
    const auto carried = [](const std::vector<WvfRepresentationItem*>& filters,
                            ERepresentationParameter parameter) -> const WvfResourceItem* {
        if (filters.empty())
            return nullptr;
        return filters.front()->findResource(parameter, false);
    };
    // A filter passes if it is absent, has no resources, or has just the one that can be moved.
    // Any further resource would be lost, so the conversion is refused.
    const auto onlyCarried = [](const std::vector<WvfRepresentationItem*>& filters, ERepresentationParameter parameter) {
        return filters.empty() || filters.front()->resources.empty() ||
               (filters.front()->resources.size() == 1 && filters.front()->hasResource(parameter));
    };
    if (!onlyCarried(transparencies, TransparencyAlpha) || !onlyCarried(displacements, DisplacementHeight))
        return nullptr;

    // Only the core is copied, so filters above it do not come along; their alpha and height are
    // transferred separately below.
    auto* result = new WvfRepresentationItem(core);
    result->representationClass = representationClass;
    // The core keeps its own description when this item has none.
    if (!description.empty())
        result->description = description;
    result->version = WvfVersion(1, 0, 0);
    result->type = static_cast<int>(ERepresentationType::Svbrdf);
    // setResource() replaces an alpha that the core already had, so that of the filter wins. The
    // item is copied because the filter still owns its own.
    if (const WvfResourceItem* alpha = carried(transparencies, TransparencyAlpha))
        result->setResource(SvbrdfAlpha, new WvfResourceItem(*alpha));
    if (const WvfResourceItem* height = carried(displacements, DisplacementHeight))
        result->setResource(SvbrdfHeight, new WvfResourceItem(*height));
    for (WvfRepresentationItem* child : result->children)
        if (child->type == static_cast<int>(ERepresentationType::DiffuseModel) ||
            child->type == static_cast<int>(ERepresentationType::SpecularModel))
            child->version = WvfVersion(1, 0, 0);
    // The removal is done on the copy; the source tree keeps its subsurface model.
    result->removeChildRepresentations(static_cast<int>(ERepresentationType::SubsurfaceScatteringModel));
    return result;
}

void WvfRepresentationItem::setWidthMM(double widthMM)
{
    // Reaches child representations and resource items alike, down to the textured leaves.
    for (WvfItem* part : partsOf(*this))
        part->setWidthMM(widthMM);
}

void WvfRepresentationItem::setHeightMM(double heightMM)
{
    for (WvfItem* part : partsOf(*this))
        part->setHeightMM(heightMM);
}

bool WvfRepresentationItem::getWidthMM(double& out)
{
    // Children and resource items must agree on one positive width. An item without parts returns
    // true with 0.
    return agreeingExtent(partsOf(*this), out, [](WvfItem& part, double& v) { return part.getWidthMM(v); });
}

bool WvfRepresentationItem::getHeightMM(double& out)
{
    return agreeingExtent(partsOf(*this), out, [](WvfItem& part, double& v) { return part.getHeightMM(v); });
}

bool WvfRepresentationItem::getSizeMM(double out[2])
{
    out[0] = out[1] = 0.0;
    for (WvfItem* part : partsOf(*this))
        if (!agreeingSize(*part, out))
            return false;
    return true;
}

void WvfRepresentationItem::getSizePixels(std::uint32_t out[2])
{
    out[0] = out[1] = 0;
    for (WvfItem* part : partsOf(*this))
        maxPixels(*part, out);
}

void WvfRepresentationItem::maxSizeMM(double out[2])
{
    out[0] = out[1] = 0.0;
    for (WvfItem* part : partsOf(*this))
        maxSize(*part, out);
}

void WvfRepresentationItem::minSizeMM(double out[2])
{
    // If there are no parts, both values stay at kLargest.
    out[0] = out[1] = kLargest;
    for (WvfItem* part : partsOf(*this))
        minSize(*part, out);
}

void WvfRepresentationItem::collectResourceNames(std::set<std::string>& names)
{
    for (WvfItem* part : partsOf(*this))
        part->collectResourceNames(names);
}

// ---- WvfMaterialItem ---------------------------------------------------------

WvfMaterialItem::WvfMaterialItem(const std::string& name) : materialName(name) {}

// The representations are copied deeply and attached to the new material, so both can be destroyed
// independently.
WvfMaterialItem::WvfMaterialItem(const WvfMaterialItem& other)
    : WvfItem(), materialName(other.materialName), wideName(other.wideName)
{
    properties = other.properties;
    for (const WvfRepresentationItem* item : other.representations)
        addRepresentation(new WvfRepresentationItem(*item));
}

WvfMaterialItem::~WvfMaterialItem()
{
    for (WvfRepresentationItem* item : representations)
        delete item;
}

WvfRepresentationItem* WvfMaterialItem::addRepresentation(WvfRepresentationItem* item)
{
    // The material owns what is added here and deletes it in its destructor; null is ignored.
    if (item) {
        item->parent = this;
        representations.push_back(item);
    }
    return item;
}

WvfRepresentationItem* WvfMaterialItem::newestSupportedRepresentation() const
{
    const std::uint32_t index = indexOfNewestSupportedRepresentation();
    // The index is 0 both for a supported first entry and when nothing is supported or the list is
    // empty, so range and support have to be checked again.
    if (index < representations.size() && representations[index]->version.isSupported())
        return representations[index];
    return nullptr;
}

std::uint32_t WvfMaterialItem::indexOfNewestSupportedRepresentation() const
{
    // The first of the greatest supported versions; 0 when none is supported.
    WvfVersion best(-1, -1, -1);
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < representations.size(); ++i) {
        const WvfVersion& v = representations[i]->version;
        // The strict comparison keeps the first of equal versions: 1.0, 2.0, 2.0 gives index 1.
        if (v.isSupported() && v > best) {
            best = v;
            result = static_cast<std::uint32_t>(i);
        }
    }
    return result;
}

void WvfMaterialItem::setWidthMM(double widthMM)
{
    for (WvfRepresentationItem* item : representations)
        item->setWidthMM(widthMM);
}

void WvfMaterialItem::setHeightMM(double heightMM)
{
    for (WvfRepresentationItem* item : representations)
        item->setHeightMM(heightMM);
}

bool WvfMaterialItem::getWidthMM(double& out)
{
    // All representations have to agree on the width; those that report 0 are ignored.
    return agreeingExtent(representations, out, [](WvfItem& part, double& v) { return part.getWidthMM(v); });
}

bool WvfMaterialItem::getHeightMM(double& out)
{
    return agreeingExtent(representations, out, [](WvfItem& part, double& v) { return part.getHeightMM(v); });
}

bool WvfMaterialItem::getSizeMM(double out[2])
{
    out[0] = out[1] = 0.0;
    for (WvfRepresentationItem* item : representations)
        if (!agreeingSize(*item, out))
            return false;
    return true;
}

void WvfMaterialItem::getSizePixels(std::uint32_t out[2])
{
    out[0] = out[1] = 0;
    // Largest pixel count per axis over all representations, so no single one needs to have
    // exactly this size.
    for (WvfRepresentationItem* item : representations)
        maxPixels(*item, out);
}

void WvfMaterialItem::maxSizeMM(double out[2])
{
    out[0] = out[1] = 0.0;
    for (WvfRepresentationItem* item : representations)
        maxSize(*item, out);
}

void WvfMaterialItem::minSizeMM(double out[2])
{
    // Without representations the result stays at kLargest.
    out[0] = out[1] = kLargest;
    for (WvfRepresentationItem* item : representations)
        minSize(*item, out);
}

void WvfMaterialItem::collectResourceNames(std::set<std::string>& names)
{
    for (WvfRepresentationItem* item : representations)
        item->collectResourceNames(names);
}

} // namespace wvf::resource
