#pragma once
// The display profile of each screen and what is prepared from it: the
// colour space that thumbnails and swatches are converted with, and the
// display part of the 3D view's tone mapping. One helper per screen, made on
// first request and dropped when the screen goes away; and an observer that
// tells a widget on which screen the main window is.

#include <Libraries/View/Helpers/ToneMappingSettings.h>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QScreen;

namespace LUMERIX::utils {
class ColorSpaceNonlinear;
}

namespace Libraries::View::Helpers {

// A profile file's bytes; null bytes and size 0 when there are none.
struct ProfileData {
    std::shared_ptr<unsigned char[]> bytes;
    std::uint32_t size = 0;
};

class ScreenHelper : public QObject {
    Q_OBJECT

public:
    // Decides the profile of the monitor at the screen's top-left corner (the
    // fallback file when that one is missing or unusable, plain sRGB with
    // gamma 2.2 when neither can be used) and prepares the colour space and
    // the tone-mapping settings from it. Never throws. Use instance() rather
    // than making helpers directly; a helper made here is not shared.
    explicit ScreenHelper(QScreen* screen);
    ~ScreenHelper() override;

    // The helper of the screen, made on first request and shared; null means
    // the primary screen when there is one. GUI thread; never throws.
    static std::shared_ptr<ScreenHelper> instance(QScreen* screen);
    // The screen the main window was on when first asked (kept while that
    // screen exists); the primary screen while the main window has none.
    static QScreen* applicationScreen();

    // True for bytes that parse as an ICC profile with a chromatic adaptation
    // ('chad') tag; false for no bytes and for anything else.
    static bool isUsableProfile(const ProfileData& data);
    // The file's bytes; empty data when it cannot be read or is empty.
    static ProfileData readProfileFile(const std::wstring& path);
    // The sRGB profile shipped in "Data/Profiles" beside the executable.
    static std::wstring defaultProfilePath();
    // The display colour space of a profile's bytes (the tone-mapping curve
    // of the helpers, D65 white, Bradford adaptation, the display input
    // scale); null when the colour library cannot use the bytes. Building one
    // costs tens of milliseconds, so one is made per distinct profile and
    // then shared (the helpers and the material lists ask for the same one
    // while the program starts). Any thread; never throws.
    static std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> displayColorSpaceOf(const unsigned char* bytes,
                                                                                         std::uint32_t size);

    // The profile file the desktop assigns to the screen's monitor; empty for
    // none or a null screen (kept also when that profile was set aside).
    const std::wstring& systemProfilePath() const noexcept { return m_systemProfilePath; }
    // The profile in use: systemProfilePath() or the fallback file.
    const std::wstring& displayProfilePath() const noexcept { return m_displayProfilePath; }
    // The ICC colour space of the profile in use, or sRGB; never null.
    const std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear>& displayColorSpace() const noexcept
    {
        return m_displayColorSpace;
    }
    // Default settings with the display part filled in: mode 4 with the
    // profile's bytes, or mode 1 with gamma 2.2.
    const ViewerLibrary::ViewModel::Basics::ToneMappingSettings& toneMappingSettings() const noexcept
    {
        return m_toneMappingSettings;
    }

public slots:
    // Forgets the helper of that screen (connected to the screen's destroyed
    // signal); holders keep theirs.
    void onScreenRemoved(QObject* screen);

private:
    std::wstring m_systemProfilePath;
    std::wstring m_displayProfilePath;
    std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> m_displayColorSpace;
    ViewerLibrary::ViewModel::Basics::ToneMappingSettings m_toneMappingSettings;

    static std::map<QScreen*, std::shared_ptr<ScreenHelper>> instances;
    static QPointer<QScreen> cachedApplicationScreen;
    static std::mutex instancesMutex;
};

// Tells the watched widget on which screen the main window is: once, when the
// widget is first shown after the main window has its native window, and again
// whenever that window moves to another screen.
class ScreenObserver : public QObject {
    Q_OBJECT

public:
    // Installs itself as the watched object's event filter; no parent.
    explicit ScreenObserver(QObject* watched);

    bool eventFilter(QObject* object, QEvent* event) override;

signals:
    void screenChanged(QScreen* screen);

private:
    QObject* m_watched;
};

} // namespace Libraries::View::Helpers
