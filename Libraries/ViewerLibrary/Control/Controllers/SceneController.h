#pragma once
// The frame every controller of the scenes control runs in, and the reporting
// of item errors of controllers that work through a list.
//
// run() emits the started status, calls work(), and emits the finished
// status; when work() throws, the finished status still goes out (after
// onFailure()) before the exception goes on to the control thread, which
// reports it on the scenes control's error signal.

#include <Libraries/Control/Base/Controller.h>
#include <Libraries/ViewerLibrary/Control/ScenesControlSignals.h>

#include <exception>
#include <string>

namespace Libraries::ViewerLibrary::Control::Controllers {

class SceneController : public Libraries::Control::Base::Controller {
public:
    ~SceneController() override;

    void run() final;

    int kind() const noexcept { return m_kind; }
    bool errorsSuppressed() const noexcept { return m_errorsSuppressed; }

protected:
    // `kind` is a SceneStatus kind; writes (scene files and screenshots)
    // report on the save status signal, everything else on the load status
    // signal. `startPath` is the path of the started status.
    SceneController(ScenesControlSignalsPtr reports, int kind, std::wstring startPath);

    // The work between the started and the finished status.
    virtual void work() = 0;
    // Called when work() failed, before the finished status.
    virtual void onFailure() {}

    // Emits the status of item `index` of `count`, whose file is `path`.
    void reportItem(int index, int count, const std::wstring& path);
    // Reports the failure of one item as an abortable, suppressible error
    // message and reads the answer: abort aborts this controller, suppress
    // silences further item errors of this run. Nothing when silenced.
    void reportItemError(const std::exception& caught);

    ScenesControlSignals& reports() noexcept { return *m_signals; }

private:
    void emitStatus(int state, const std::wstring& path, int index = 0, int count = 0);

    ScenesControlSignalsPtr m_signals;
    int m_kind;
    std::wstring m_startPath;
    bool m_errorsSuppressed = false;
};

} // namespace Libraries::ViewerLibrary::Control::Controllers
