// The scenes control's render of object thumbnails ends when the control
// stops: also while it waits for its turn at the engine's hidden context,
// which another thumbnail (the objects pane's, an environment's) may hold for
// seconds on a busy machine, and without rendering a further object.
#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"
#include "../../Control/ControlTestSupport.h"

#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/utils/core/Progress.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Libraries::ViewerLibrary::Control::ScenesControl;

// A cube whose clones (each thumbnail renders a clone) are logged, and whose
// clone can be held at a gate: a point inside the render of one object
// where the render asks nothing yet.
class LoggedCube : public LUMERIX::mview::TriangleMeshObject {
public:
    LoggedCube(std::string name, controltest::EventLog& log, controltest::Gate* hold)
        : m_name(std::move(name)), m_log(log), m_hold(hold)
    {
        mesh() = scenetest::boxMesh(base::Vector3f(-1.0f, -1.0f, -1.0f), base::Vector3f(1.0f, 1.0f, 1.0f));
        updateDerivedData();
    }
    LUMERIX::mview::SceneObject* clone() const override
    {
        m_log.add("clone " + m_name);
        if (m_hold)
            m_hold->wait();
        return TriangleMeshObject::clone();
    }

private:
    std::string m_name;
    controltest::EventLog& m_log;
    controltest::Gate* m_hold;
};

// Held at the first question of a thumbnail that has its turn: while it
// waits there, no other thumbnail can render.
class TurnHolder final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override
    {
        if (!m_asked.exchange(true)) {
            holding.open();
            release.wait();
        }
        return false;
    }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}

    controltest::Gate holding;
    controltest::Gate release;

private:
    std::atomic<bool> m_asked{false};
};

enum class HeldAt { TurnOfAnotherThumbnail, InsideTheFirstObject };

class RenderObjectThumbnailsStop : public ::testing::TestWithParam<HeldAt> {};

TEST_P(RenderObjectThumbnailsStop, EndsWithinTheStopAndRendersNoFurtherObject)
{
    const HeldAt held = GetParam();
    controltest::EventLog log;
    controltest::Gate cloneGate;
    TurnHolder other;
    std::thread otherThumbnail;
    if (held == HeldAt::TurnOfAnotherThumbnail) {
        otherThumbnail = std::thread([&other] {
            auto cube = LUMERIX::mview::createTriangleMeshObject();
            cube->mesh() = scenetest::boxMesh(base::Vector3f(0.0f, 0.0f, 0.0f), base::Vector3f(1.0f, 1.0f, 1.0f));
            cube->updateDerivedData();
            Libraries::Scenes::renderObjectThumbnail(cube, &other);
        });
        other.holding.wait();
    }

    auto objects = std::make_shared<SceneObjectDescriptorList>();
    for (const char* name : {"first", "second", "third"}) {
        auto descriptor = std::make_shared<SceneObjectDescriptor>();
        descriptor->name = std::wstring(name, name + std::char_traits<char>::length(name));
        descriptor->sceneObject = LUMERIX::mview::createTriangleMeshObject();
        descriptor->thumbnailSource = std::make_shared<LoggedCube>(
            name, log, held == HeldAt::InsideTheFirstObject ? &cloneGate : nullptr);
        objects->push_back(descriptor);
    }

    std::atomic<int> rendered{0};
    ScenesControl control;
    control.objectThumbnailsRendered().connect([&](const SceneObjectDescriptorListPtr& list) {
        rendered += int(list->size());
        log.add("rendered");
    });
    control.renderObjectThumbnails(objects);
    // The render is inside the first object: past its last question before
    // the turn (held by the other thumbnail), or held in the clone.
    log.waitFor("clone first");

    bool ended = false;
    if (held == HeldAt::TurnOfAnotherThumbnail) {
        ended = control.stop();
        other.release.open();
        otherThumbnail.join();
    } else {
        // Asked while the render is held; it goes on only after the request.
        control.controlThread().stopControllers();
        cloneGate.open();
        ended = control.stop();
    }

    EXPECT_TRUE(ended) << "the stop gave up waiting for the thumbnails' render";
    EXPECT_EQ(rendered.load(), 0);
    const auto events = log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "clone second"), 0) << "a further object after the stop";
    EXPECT_EQ(std::count(events.begin(), events.end(), "clone third"), 0) << "a further object after the stop";
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderObjectThumbnailsStop,
                         ::testing::Values(HeldAt::TurnOfAnotherThumbnail, HeldAt::InsideTheFirstObject),
                         [](const ::testing::TestParamInfo<HeldAt>& info) {
                             return std::string(info.param == HeldAt::TurnOfAnotherThumbnail
                                                    ? "WhileAnotherThumbnailHasTheTurn"
                                                    : "WhileInsideTheFirstObject");
                         });

} // namespace
