/*
 * Picks a colour profile for a screen and derives from it a colour space and matching tone-mapping
 * settings, with sRGB as the last resort. Helpers are built on demand under one static mutex and
 * shared through a map keyed by screen address, and the screen's destroyed signal takes the entry
 * out again. Colour spaces have a second cache keyed by profile content, with its own mutex, which
 * is taken while the first may be held and so must not be locked in the reverse order. A separate
 * event filter waits for the main window's native handle and then relays its screen changes.
 */
#include <Libraries/View/Helpers/ScreenHelper.h>

#include <Libraries/View/Helpers/PathConversions.h>
#include <Libraries/View/Helpers/ToolkitMetaTypes.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/Basics/System/MonitorProfile.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <base/Logging.h>

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <lcms2.h>

#include <cstring>

namespace Libraries::View::Helpers {

namespace {

using base::logging::SeverityLevel;

std::string screenName(QScreen* screen)
{
    return screen ? screen->name().toStdString() : std::string("(null)");
}

// The input scale of the display colour space: the single-precision float
// nearest to e^0.6.
constexpr float kInputScale = 1.8221188f;
// The HSV tone-mapping curve of the display colour space (knee, white,
// desaturation).
constexpr double kHsvToneMap[3] = {0.3, 1.8, 0.4};

} // namespace

// Keyed by address, so an entry has to go when its screen is destroyed; otherwise a new screen at
// the same address would be given the old profile.
std::map<QScreen*, std::shared_ptr<ScreenHelper>> ScreenHelper::instances;
// Turns null by itself when the screen is destroyed, which makes applicationScreen() ask the main
// window again.
QPointer<QScreen> ScreenHelper::cachedApplicationScreen;
std::mutex ScreenHelper::instancesMutex;

// Runs with instancesMutex held when called from instance(), so nothing in here may call
// instance() or applicationScreen(): the mutex is not recursive.
ScreenHelper::ScreenHelper(QScreen* screen)
{
    auto& logger = base::logging::lumerixLogger();
    if (screen) {
        const QPoint corner = screen->geometry().topLeft();
        // The monitor is found by position: a screen whose geometry begins at (1920, 0) is looked
        // up with x = 1920 and y = 0.
        m_systemProfilePath = Basics::monitorProfilePath(corner.x(), corner.y());
    }
    ProfileData data;
    if (!m_systemProfilePath.empty())
        data = readProfileFile(m_systemProfilePath);
    // With no system path, or a file that could not be read, data is still empty here and counts
    // as unusable, so the fallback is chosen.
    if (isUsableProfile(data)) {
        BASE_LOG(logger, SeverityLevel::info) << "ScreenHelper: creating instance for screen " << screenName(screen)
                                              << " using system display profile '" << m_systemProfilePath << "'";
        m_displayProfilePath = m_systemProfilePath;
    } else {
        BASE_LOG(logger, SeverityLevel::info) << "ScreenHelper: creating instance for screen " << screenName(screen)
                                              << " using the default (fallback) display profile";
        m_displayProfilePath = defaultProfilePath();
        // The shipped profile is taken as it is.
        data = readProfileFile(m_displayProfilePath);
    }

    auto& settings = m_toneMappingSettings;
    // The same curve constants go into the ICC colour space; change them together, or swatches and
    // the 3D view will differ.
    settings.hsvToneMap = {float(kHsvToneMap[0]), float(kHsvToneMap[1]), float(kHsvToneMap[2])};
    const auto& white = LUMERIX::utils::ColorSpaceLinear::sRGB_D65().white;
    if (data.bytes) {
        m_displayColorSpace = displayColorSpaceOf(data.bytes.get(), data.size);
        if (!m_displayColorSpace) {
            BASE_LOG(logger, SeverityLevel::error)
                << "ScreenHelper: LUT object creation failed for the given display profile: " << m_displayProfilePath;
            // Emptied so that the settings below take mode 1, in step with the sRGB colour space.
            data = ProfileData();
        }
    } else {
        BASE_LOG(logger, SeverityLevel::error)
            << "ScreenHelper: error reading the default display profile: " << m_displayProfilePath;
    }
    if (!m_displayColorSpace) {
        m_displayColorSpace = std::make_shared<LUMERIX::utils::ColorSpaceNonlinear_sRGB>(
            false, LUMERIX::utils::AdaptationMethod::Bradford, white);
    }
    if (data.bytes) {
        settings.mode = 4;
        settings.profileBytes = data.bytes;
        settings.profileSize = data.size;
    } else {
        settings.mode = 1;
        settings.gamma = 2.2f;
    }
    if (screen)
        connect(screen, &QObject::destroyed, this, &ScreenHelper::onScreenRemoved);
}

ScreenHelper::~ScreenHelper() = default;

std::shared_ptr<ScreenHelper> ScreenHelper::instance(QScreen* screen)
{
    const std::lock_guard<std::mutex> lock(instancesMutex);
    if (!screen) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            BASE_LOG(base::logging::lumerixLogger(), SeverityLevel::warning)
                << "ScreenHelper: screen could not be determined; falling back to primary screen";
            screen = primary;
        }
    }
    // Without any screen the key stays null; such a helper has no destroyed signal to remove it
    // and remains in the map.
    std::shared_ptr<ScreenHelper>& entry = instances[screen];
    if (!entry)
        entry = std::make_shared<ScreenHelper>(screen);
    return entry;
}

QScreen* ScreenHelper::applicationScreen()
{
    const std::lock_guard<std::mutex> lock(instancesMutex);
    if (cachedApplicationScreen)
        return cachedApplicationScreen;
    QScreen* screen = screenOf(mainWindow());
    // A null result is stored too, which leaves the cache unset: the primary screen returned below
    // is not remembered, and the next call tries the main window again.
    cachedApplicationScreen = screen;
    if (!screen) {
        BASE_LOG(base::logging::lumerixLogger(), SeverityLevel::warning)
            << "ScreenHelper: initial application screen not yet established; falling back to primary screen";
        return QGuiApplication::primaryScreen();
    }
    return screen;
}

bool ScreenHelper::isUsableProfile(const ProfileData& data)
{
    if (!data.bytes || data.size == 0)
        return false;
    // A context of its own, without an error handler: the bytes may come from
    // any X client, and a bad profile is an answer here, not a report.
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context)
        return false;
    bool usable = false;
    if (cmsHPROFILE profile = cmsOpenProfileFromMemTHR(context, data.bytes.get(), data.size)) {
        usable = cmsIsTag(profile, cmsSigChromaticAdaptationTag) != 0;
        // The profile belongs to the context, so it is closed before the context is deleted.
        cmsCloseProfile(profile);
    }
    cmsDeleteContext(context);
    return usable;
}

ProfileData ScreenHelper::readProfileFile(const std::wstring& path)
{
    QFile file(toQString(Basics::toFileSystemPath(path)));
    if (!file.open(QIODevice::ReadOnly))
        return ProfileData();
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return ProfileData();
    ProfileData data;
    data.size = static_cast<std::uint32_t>(bytes.size());
    data.bytes.reset(new unsigned char[data.size]);
    std::memcpy(data.bytes.get(), bytes.constData(), data.size);
    return data;
}

std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> ScreenHelper::displayColorSpaceOf(const unsigned char* bytes,
                                                                                            std::uint32_t size)
{
    if (!bytes || size == 0)
        return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear>> made;
    // The whole content is the key, so equal profiles under different file names share one colour
    // space, and the caller's buffer is not needed for later lookups.
    std::string key(reinterpret_cast<const char*>(bytes), size);
    // Held while building, so that two threads asking for the same profile
    // build it once.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = made.find(key);
    if (found != made.end())
        return found->second;
    try {
        auto icc = std::make_shared<LUMERIX::utils::ColorSpaceNonlinear_IccProfile>(
            bytes, size, 1, true, LUMERIX::utils::AdaptationMethod::Bradford, kHsvToneMap[0], kHsvToneMap[1],
            kHsvToneMap[2], LUMERIX::utils::ColorSpaceLinear::sRGB_D65().white);
        // Set before the object is shared as const, since other threads may use it once it is in
        // the map.
        icc->inputScale = kInputScale;
        std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> space = std::move(icc);
        // Not reached when construction throws, so a rejected profile leaves no entry and is tried
        // again on the next request.
        made.emplace(std::move(key), space);
        return space;
    } catch (...) {
        // Bytes the colour library cannot use: the caller falls back.
        return nullptr;
    }
}

std::wstring ScreenHelper::defaultProfilePath()
{
    return Basics::joinPath(Basics::pathInExecutableDirectory(L"Data/Profiles"),
                            L"sRGB_v4_ICC_preference_displayclass.icc");
}

void ScreenHelper::onScreenRemoved(QObject* screen)
{
    const std::lock_guard<std::mutex> lock(instancesMutex);
    // The screen is being destroyed and is no QScreen any more: compare
    // addresses only (QScreen's QObject base is its first and only base).
    for (auto it = instances.begin(); it != instances.end(); ++it) {
        if (static_cast<const void*>(it->first) == static_cast<const void*>(screen)) {
            // This may delete the helper whose slot is running, if the map held the last
            // reference; nothing after it may touch a member. The lock is on a static mutex, which
            // outlives the helper.
            instances.erase(it);
            break;
        }
    }
}

ScreenObserver::ScreenObserver(QObject* watched) : m_watched(watched)
{
    // Spies keep the reported screen in a QVariant.
    registerToolkitMetaTypes();
    m_watched->installEventFilter(this);
}

bool ScreenObserver::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // If the main window has no native handle yet, the filter stays installed and the next
        // Show tries again.
        if (QWindow* window = windowHandle(mainWindow())) {
            connect(window, &QWindow::screenChanged, this, &ScreenObserver::screenChanged);
            // The window signals only later changes, so the present screen is reported by hand.
            emit screenChanged(window->screen());
            // Removed after the first success; otherwise each further Show would add another
            // connection and repeat the reports.
            m_watched->removeEventFilter(this);
        }
    }
    return QObject::eventFilter(object, event);
}

} // namespace Libraries::View::Helpers
