// The queued call that carries batches and statuses to the GUI thread: it
// arrives with its arguments, and a call Qt cannot queue is reported as an
// error instead of being lost.

#include <Libraries/View/Helpers/GuiCall.h>

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Viewer/Control/Data/LoadStatus.h>
#include <Viewer/Control/Data/ViewerControlMetaTypes.h>

#include <base/Logging.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>
#include <vector>

using Libraries::Materials::Descriptor::MaterialDescriptorListPtr;
using Libraries::View::Helpers::GuiReceiver;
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
    void onNumberUI(int number) { numbers.push_back(number); }

public:
    std::vector<int> numbers;
};

namespace {

std::size_t errorsIn(const base::logging::CaptureSink& sink)
{
    std::size_t errors = 0;
    for (const auto& record : sink.records())
        errors += record.severity == static_cast<int>(base::logging::SeverityLevel::error) ? 1 : 0;
    return errors;
}

// Each case runs under its own application.
class GuiHop : public ::testing::Test {
protected:
    int argc = 1;
    char name[20] = "ViewerControl_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
};

TEST_F(GuiHop, QueuedCallsArriveAndCallsThatCannotBeQueuedAreReported)
{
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

    Vistrel::Viewer::Control::Data::registerViewerControlMetaTypes();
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

TEST_F(GuiHop, CallsFromAWorkerArriveInOrderAndDieWithTheirReceiver)
{
    PaneReceiver receiver;

    // Named calls and functions, one after the other, from a thread that
    // Qt does not know.
    std::thread worker([&receiver] {
        for (int i = 0; i < 200; ++i) {
            if (i % 2)
                queueCall(&receiver, "onNumberUI", Q_ARG(int, i));
            else
                queueCall(&receiver, [&receiver, i] { receiver.numbers.push_back(i); });
        }
    });
    worker.join();
    EXPECT_TRUE(receiver.numbers.empty()) << "queued, not run on the worker";
    QCoreApplication::processEvents();
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(receiver.numbers, expected);

    // A call that opens a nested event loop (a modal dialog) sees the later
    // calls run inside it, in order.
    receiver.numbers.clear();
    queueCall(&receiver, [&receiver] {
        receiver.numbers.push_back(1);
        QEventLoop loop;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        loop.exec();
        receiver.numbers.push_back(4);
    });
    queueCall(&receiver, "onNumberUI", Q_ARG(int, 2));
    queueCall(&receiver, [&receiver] { receiver.numbers.push_back(3); });
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.numbers, (std::vector<int>{1, 2, 3, 4}));

    // Calls posted to a receiver that is destroyed before they run are
    // dropped, and what a dropped function holds is released.
    auto doomed = std::make_unique<PaneReceiver>();
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    EXPECT_TRUE(queueCall(doomed.get(), [held] { ADD_FAILURE() << "ran for a destroyed receiver"; }));
    EXPECT_TRUE(queueCall(doomed.get(), "onNumberUI", Q_ARG(int, 5)));
    held.reset();
    doomed.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(watch.expired());

    // A released receiving end posts nothing more.
    auto end = std::make_shared<GuiReceiver>(&receiver);
    receiver.numbers.clear();
    EXPECT_TRUE(end->post("onNumberUI", Q_ARG(int, 6)));
    end->release();
    EXPECT_FALSE(end->post("onNumberUI", Q_ARG(int, 7)));
    EXPECT_FALSE(end->post([&receiver] { receiver.numbers.push_back(8); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.numbers, (std::vector<int>{6}));
}

} // namespace

#include "GuiHop_test.moc"
