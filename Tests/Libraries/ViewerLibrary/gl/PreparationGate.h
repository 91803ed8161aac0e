#pragma once
// A gate that holds the scene view's preparations, for the tests that act
// while a preparation runs (on the preparation thread, in the view's
// context). Include after GLEW.

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <condition_variable>
#include <mutex>

namespace viewergl {

// Holds every preparation that reaches it until the test opens it, so that
// the test acts while the preparation runs.
class Gate {
public:
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
};

// A mesh whose preparation waits at the gate.
class GatedObject : public LUMERIX::mview::TriangleMeshObject {
public:
    explicit GatedObject(Gate& gate) : m_gate(gate) {}
    void prepare(const LUMERIX::mview::RenderSettings& settings, LUMERIX::mview::Scene& scene,
                 LUMERIX::utils::ProgressListener* progress) override
    {
        m_gate.pass();
        LUMERIX::mview::TriangleMeshObject::prepare(settings, scene, progress);
    }

private:
    Gate& m_gate;
};

} // namespace viewergl
