// The queued call that carries batches and statuses to the GUI thread: it
// arrives with its arguments, and a call Qt cannot queue is reported as an
// error instead of being lost.

#include <Libraries/View/Helpers/GuiCall.h>

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Viewer/Control/Data/LoadStatus.h>

#include <base/Logging.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>

#include <gtest/gtest.h>

using Libraries::Materials::Descriptor::MaterialDescriptorListPtr;
using Libraries::View::Helpers::queueCall;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;

// A view model's receiving end.
class PaneReceiver : public QObject {
    Q_OBJECT
public:
    MaterialDescriptorListPtr lastList;
    bool lastContinued = true;
    LoadStatusPtr lastStatus;

public slots:
    void onMaterialsLoadedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr list, bool continued)
    {
        lastList = list;
        lastContinued = continued;
    }
    void onLoadStatusChangedUI(Vistrel::Viewer::Control::Data::LoadStatusPtr status) { lastStatus = status; }
};

namespace {

std::size_t errorsIn(const base::logging::CaptureSink& sink)
{
    std::size_t errors = 0;
    for (const auto& record : sink.records())
        errors += record.severity == static_cast<int>(base::logging::SeverityLevel::error) ? 1 : 0;
    return errors;
}

TEST(GuiHop, QueuedCallsArriveAndCallsThatCannotBeQueuedAreReported)
{
    int argc = 1;
    char name[] = "ViewerControl_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    PaneReceiver receiver;
    base::logging::CaptureSink sink;

    auto status = std::make_shared<Vistrel::Viewer::Control::Data::LoadStatus>(1, L"/a/b");
    // The pointer types are not registered yet: Qt cannot queue them.
    EXPECT_FALSE(queueCall(&receiver, "onLoadStatusChangedUI",
                           Q_ARG(Vistrel::Viewer::Control::Data::LoadStatusPtr, status)));
    EXPECT_EQ(errorsIn(sink), 1u);
    EXPECT_FALSE(queueCall(&receiver, "onNoSuchSlotUI"));
    EXPECT_FALSE(queueCall(nullptr, "onLoadStatusChangedUI"));
    EXPECT_EQ(errorsIn(sink), 3u);

    qRegisterMetaType<LoadStatusPtr>("Vistrel::Viewer::Control::Data::LoadStatusPtr");
    qRegisterMetaType<MaterialDescriptorListPtr>("Libraries::Materials::Descriptor::MaterialDescriptorListPtr");
    auto list = std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>();
    EXPECT_TRUE(queueCall(&receiver, "onLoadStatusChangedUI",
                          Q_ARG(Vistrel::Viewer::Control::Data::LoadStatusPtr, status)));
    EXPECT_TRUE(queueCall(&receiver, "onMaterialsLoadedUI",
                          Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, list), Q_ARG(bool, false)));
    EXPECT_EQ(errorsIn(sink), 3u);
    EXPECT_FALSE(receiver.lastStatus) << "queued, not called at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.lastStatus, status);
    EXPECT_EQ(receiver.lastList, list);
    EXPECT_FALSE(receiver.lastContinued);
}

} // namespace

#include "GuiHop_test.moc"
