/*
 * Tracks which level is shown and turns the controls' answers into list contents and signals.
 * Opening a material records the old level in the history, makes the new one current and sends a
 * request; the lower list is refilled only when the first batch comes back through
 * onNavigationMaterialsLoadedUI(). Back and Forward pick a level with takeFrom() and then use the
 * same navigateTo(). The current level is set before the request goes out, because incoming
 * batches are matched against it. Signals of the controls pass through a receiver object that is
 * given the slots by name.
 */
#include <Libraries/Materials/Navigation/NavigationViewModel.h>

#include <Libraries/View/Helpers/GuiCall.h>
#include <Libraries/Materials/Control/NavigationControl.h>
#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/Control/ReloadControl.h>
#include <Libraries/Monitoring/DataMonitor.h>

#include <boost/signals2/connection.hpp>

namespace Libraries::Materials::Navigation {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Control::NavigationRequest;
using Libraries::Materials::Control::NavigationRequestPtr;
using Libraries::Materials::Control::NavigationStatusPtr;
using Libraries::Materials::Control::ReloadStatusPtr;

namespace {

// Two nulls are the same level; otherwise descriptor equality.
bool sameLevel(const MaterialDescriptorPtr& a, const MaterialDescriptorPtr& b)
{
    if (!a || !b)
        return !a && !b;
    return a->isEqual(b);
}

// Null for a null descriptor, for one without an origin and for one whose origin is of another
// kind, so callers need a single check.
const FileOrigin* fileOriginOf(const MaterialDescriptorPtr& descriptor)
{
    return descriptor ? dynamic_cast<const FileOrigin*>(descriptor->origin().get()) : nullptr;
}

} // namespace

// Defined here so that the header can do with a forward declaration and needs no Boost. The scoped
// connections disconnect when this object is destroyed, which happens before the lists go, as
// m_connections is the last member.
struct NavigationViewModel::Connections {
    Libraries::View::Helpers::GuiReceiverPtr receiver;
    boost::signals2::scoped_connection loaded;
    boost::signals2::scoped_connection navigationStatus;
    boost::signals2::scoped_connection reloadStatus;
};

NavigationViewModel::NavigationViewModel(Control::NavigationControl* navigationControl,
                                         Control::ReloadControl* reloadControl,
                                         std::shared_ptr<Monitoring::DataMonitor> monitor, QObject* parent)
    : QObject(parent), m_navigationControl(navigationControl),
      m_lowerLevelList(reloadControl, std::move(monitor), true), m_connections(std::make_unique<Connections>())
{
    // Qt can queue arguments only of types its meta-type system knows, so registration comes
    // before the connections that pass them.
    registerMaterialMetaTypes();
    const auto receiver = std::make_shared<Libraries::View::Helpers::GuiReceiver>(this);
    m_connections->receiver = receiver;
    if (m_navigationControl) {
        m_connections->loaded = m_navigationControl->materialsLoaded().connect(
            [receiver](const NavigationRequestPtr& request, const MaterialDescriptorListPtr& loaded, bool continued) {
                // The slot is named by text, so renaming it in the header still compiles here but
                // breaks the call. The lambda holds the receiver, not the model.
                receiver->post("onNavigationMaterialsLoadedUI",
                               Q_ARG(Libraries::Materials::Control::NavigationRequestPtr, request),
                               Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, loaded),
                               Q_ARG(bool, continued));
            });
        m_connections->navigationStatus =
            m_navigationControl->statusChanged().connect([receiver](const NavigationStatusPtr& status) {
                receiver->post("onNavigationStatusChangedUI",
                               Q_ARG(Libraries::Materials::Control::NavigationStatusPtr, status));
            });
    }
    if (reloadControl) {
        m_connections->reloadStatus = reloadControl->statusChanged().connect([receiver](const ReloadStatusPtr& status) {
            receiver->post("onReloadStatusChangedUI", Q_ARG(Libraries::Materials::Control::ReloadStatusPtr, status));
        });
    }

    MaterialLists::MaterialList* lower = &m_lowerLevelList.list();
    connect(&m_topLevelList, &MaterialLists::MaterialList::materialCountChanged, this,
            &NavigationViewModel::materialCountChanged);
    connect(lower, &MaterialLists::MaterialList::materialCountChanged, this,
            &NavigationViewModel::materialCountChanged);
    connect(&m_topLevelList, &MaterialLists::MaterialList::selectedMaterialsChanged, this,
            &NavigationViewModel::selectedMaterialsChanged);
    connect(lower, &MaterialLists::MaterialList::selectedMaterialsChanged, this,
            &NavigationViewModel::selectedMaterialsChanged);
    connect(&m_lowerLevelList, &MaterialLists::MonitoredMaterialList::materialsReloaded, this,
            &NavigationViewModel::materialsReloaded);
    connect(&m_lowerLevelList, &MaterialLists::MonitoredMaterialList::materialsRemoved, this,
            &NavigationViewModel::materialsRemoved);
    connect(&m_lowerLevelList, &MaterialLists::MonitoredMaterialList::materialsRenamed, this,
            &NavigationViewModel::onMaterialsRenamed);
}

NavigationViewModel::~NavigationViewModel()
{
    // Done before the members are destroyed: the lambdas share ownership of the receiver, so it
    // can outlive the model.
    m_connections->receiver->release();
}

// The history is left alone here; callers update it first, so the options announced below already
// reflect the new stacks.
void NavigationViewModel::navigateTo(const MaterialDescriptorPtr& descriptor)
{
    if (descriptor) {
        m_currentLevel = descriptor;
        updateNavigationOptions();
        const int type = descriptor->descriptorType();
        // The lists keep their contents until the first batch arrives; a descriptor of another
        // type only becomes the current level.
        if ((type == 2 || type == 3) && m_navigationControl) {
            auto request = std::make_shared<NavigationRequest>();
            request->navigationType = NavigationRequest::OpenCatalog;
            request->descriptor = descriptor;
            m_navigationControl->navigate(request);
        }
        return;
    }
    if (m_navigationControl)
        m_navigationControl->stop();
    m_topLevelList.selectMaterials({}, true);
    m_lowerLevelList.clearMaterials();
    m_currentLevel.reset();
    emit levelChanged(true);
    updateNavigationOptions();
}

void NavigationViewModel::goBack()
{
    // With back stack [null, A] and B shown, A is taken if it is still at the top level and B goes
    // onto the forward stack, leaving [null]. If A is gone, null is taken and the top level
    // appears.
    navigateTo(takeFrom(m_backStack, m_forwardStack));
}

void NavigationViewModel::goForward()
{
    navigateTo(takeFrom(m_forwardStack, m_backStack));
}

void NavigationViewModel::goUp()
{
    if (!m_currentLevel)
        return;
    pushHistory(m_currentLevel);
    navigateTo(nullptr);
}

void NavigationViewModel::openMaterial(const MaterialDescriptorPtr& descriptor)
{
    if (!descriptor || (descriptor->descriptorType() != 2 && descriptor->descriptorType() != 3))
        return;
    // The level already open is pushed as well if it is opened again; takeFrom() later skips that
    // entry.
    pushHistory(m_currentLevel);
    navigateTo(descriptor);
}

MaterialDescriptorPtr NavigationViewModel::takeFrom(MaterialDescriptorList& stack, MaterialDescriptorList& other)
{
    while (!stack.empty()) {
        MaterialDescriptorPtr candidate = stack.back();
        stack.pop_back();
        // A catalog that left the top level, or the level already shown, is
        // passed over and forgotten.
        if ((!candidate || isListedAtTopLevel(candidate)) && !sameLevel(candidate, m_currentLevel)) {
            other.push_back(m_currentLevel);
            return candidate;
        }
    }
    return nullptr;
}

void NavigationViewModel::pushHistory(const MaterialDescriptorPtr& level)
{
    m_backStack.push_back(level);
    // At 51 entries the oldest one is erased, which keeps the limit of 50. A new step also starts
    // a new branch of the history, so the forward levels are dropped below.
    if (static_cast<int>(m_backStack.size()) > m_maximumHistorySize)
        m_backStack.erase(m_backStack.begin(),
                          m_backStack.begin() + (static_cast<int>(m_backStack.size()) - m_maximumHistorySize));
    m_forwardStack.clear();
}

// Works while the lower level is shown, because opening a level clears only the top list's
// selection, not its entries.
bool NavigationViewModel::isListedAtTopLevel(const MaterialDescriptorPtr& descriptor) const
{
    for (const auto& entry : m_topLevelList.entries()) {
        if (entry->descriptor() && entry->descriptor()->isEqual(descriptor))
            return true;
    }
    return false;
}

void NavigationViewModel::updateNavigationOptions()
{
    emit navigationOptionsChanged(!m_backStack.empty(), !m_forwardStack.empty(), m_currentLevel != nullptr);
}

void NavigationViewModel::onNavigationMaterialsLoadedUI(NavigationRequestPtr navigationRequest,
                                                        MaterialDescriptorListPtr loadedMaterials, bool continued)
{
    // A batch of a catalog that is no longer shown comes too late.
    if (!navigationRequest || !m_currentLevel || navigationRequest->descriptor != m_currentLevel)
        return;
    // Only the first batch of an opened catalog empties the lower list; later batches and single
    // materials requested by onMaterialAddedToCatalogUI() are added to what is there.
    if (navigationRequest->navigationType == NavigationRequest::OpenCatalog && !continued) {
        m_topLevelList.selectMaterials({}, true);
        m_lowerLevelList.clearMaterials();
        emit levelChanged(false);
    }
    m_lowerLevelList.addLoadedMaterials(loadedMaterials, false, false);
}

void NavigationViewModel::onNavigationStatusChangedUI(NavigationStatusPtr status)
{
    emit navigationStatusChanged(status);
}

void NavigationViewModel::onReloadStatusChangedUI(ReloadStatusPtr status)
{
    emit reloadStatusChanged(status);
}

void NavigationViewModel::onMaterialAddedToCatalogUI(MaterialDescriptorPtr material)
{
    const FileOrigin* level = fileOriginOf(m_currentLevel);
    const FileOrigin* added = fileOriginOf(material);
    if (!level || !added || level->path() != added->path() || !m_navigationControl)
        return;
    auto request = std::make_shared<NavigationRequest>();
    request->navigationType = NavigationRequest::LoadMaterial;
    // Carrying the current level lets the answer pass the check in
    // onNavigationMaterialsLoadedUI(), which compares pointers.
    request->descriptor = m_currentLevel;
    request->material = material;
    request->silent = true;
    m_navigationControl->navigate(request);
}

void NavigationViewModel::onMaterialsRenamed(MaterialDescriptorListPtr previousMaterials,
                                             MaterialDescriptorListPtr renamedMaterials)
{
    if (!m_currentLevel || !previousMaterials || !renamedMaterials)
        return;
    // Entries pair up by index; with three previous materials and two renamed ones, the third is
    // ignored.
    const std::size_t n = std::min(previousMaterials->size(), renamedMaterials->size());
    for (std::size_t i = 0; i < n; ++i) {
        const MaterialDescriptorPtr& previous = (*previousMaterials)[i];
        const MaterialDescriptorPtr& renamed = (*renamedMaterials)[i];
        if (previous && renamed && m_currentLevel->isEqual(previous)) {
            m_currentLevel = renamed;
            // The lower level remains visible; the signal is repeated so that listeners can pick
            // up the new descriptor.
            emit levelChanged(false);
        }
    }
}

} // namespace Libraries::Materials::Navigation
