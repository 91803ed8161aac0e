// Object loading through the scenes control: the size question and its
// remembered answer, the checks before a file is read, files that yield no
// object, Debian's OBJ files against an independent reader, and the batches.
#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadObjectsController.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include "../../Control/ControlTestSupport.h"
#include "../ViewerLibraryTestSupport.h"

#include <LUMERIX/mview/SceneObject.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <QCoreApplication>
#include <QTranslator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>

namespace {

using namespace Libraries::ViewerLibrary::Control;
using Controllers::LoadObjectsController;
using Data::SceneRequest;
using Data::SceneRequestPtr;
using Data::SceneStatusPtr;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Messages::LoadObjectMessagePtr;
using viewerlibtest::fromUtf8;
using viewerlibtest::writeBox;
namespace Ex = Libraries::Basics::Exceptions;

// Without files the request holds an empty list, not a null one, which is enough for tests that
// call the controller's size check directly. Thumbnails are skipped by default, so the descriptors
// come back without one.
SceneRequestPtr objectRequest(const std::vector<std::string>& files, bool skipThumbnails = true)
{
    auto list = std::make_shared<SceneRequest::PathList>();
    for (const auto& f : files)
        list->push_back(std::make_shared<boost::filesystem::path>(f));
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles, list);
    request->skipThumbnails = skipThumbnails;
    return request;
}

// Everything one request reports, collected on the worker thread.
struct Collected {
    // The first batch of a request has continued unset and later ones have it set. Only the last
    // has completed set, so a request that fits in one batch shows false and true.
    struct Batch {
        SceneObjectDescriptorListPtr objects;
        bool continued;
        bool completed;
        SceneRequestPtr request;
    };
    std::mutex mutex;
    std::vector<Batch> batches;
    std::vector<LoadObjectMessagePtr> questions;
    std::vector<ErrorMessagePtr> errors;
    // Statuses, errors and object batches in order of arrival. Size questions are not entered here
    // but kept in questions.
    std::vector<std::string> order;

    // Joins the objects of the batches collected so far, in order. The descriptors are copied
    // under the lock, so the caller can look at them without it. Batches are not cleared between
    // runs: after two requests with one object each, this returns two.
    std::vector<SceneObjectDescriptor> objects()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<SceneObjectDescriptor> out;
        for (const auto& b : batches)
            for (const auto& d : *b.objects)
                out.push_back(*d);
        return out;
    }
};

// Runs requests on a scenes control and answers every size question with
// `answer`. Waits for the finished status of each request.
class LoadObjectsTest : public ::testing::Test {
protected:
    // Call this once in a test. The listeners stay connected, so a second call would count each
    // finished status twice and run() would return too early. They keep a reference to c, which
    // therefore has to outlive the requests that are run with it.
    void connect(Collected& c, std::function<void(Messages::LoadObjectMessage&)> answer = {})
    {
        control.objectsLoaded().connect(
            [&c](SceneObjectDescriptorListPtr objects, bool continued, bool completed, SceneRequestPtr request) {
                std::lock_guard<std::mutex> lock(c.mutex);
                c.batches.push_back({objects, continued, completed, request});
                c.order.push_back("objects");
            });
        control.objectQuestionOccurred().connect([&c, answer](LoadObjectMessagePtr m) {
            // The question is answered in place, inside the signal call, because the controller
            // reads the answer from the shared message. This happens before the lock is taken, so
            // the callback may itself use the collection. Without a callback the message keeps its
            // initial values.
            if (answer)
                answer(*m);
            std::lock_guard<std::mutex> lock(c.mutex);
            c.questions.push_back(m);
        });
        control.errorOccurred().connect([&c](ErrorMessagePtr m) {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.errors.push_back(m);
            c.order.push_back("error");
        });
        control.loadStatusChanged().connect([this, &c](SceneStatusPtr s) {
            {
                // Recorded before the finished entry below wakes run(), so the order is complete
                // when a test compares it.
                std::lock_guard<std::mutex> lock(c.mutex);
                c.order.push_back("status " + std::to_string(s->state));
            }
            if (s->state == Data::SceneStatus::Finished)
                log.add("finished " + std::to_string(++finished));
        });
    }

    // Blocks until the request just posted has finished. The numbered entries keep a second run
    // from being satisfied by the end of the first. What the request reports before its finished
    // status can then be examined.
    void run(const SceneRequestPtr& request)
    {
        control.loadObjects(request);
        log.waitFor("finished " + std::to_string(++posted));
    }

    controltest::EventLog log;
    int finished = 0;   // worker thread only
    int posted = 0;
    ScenesControl control;
    lxtest::TempDir dir;
};

// Size test alone: a controller whose question listener records the kind.
struct SizeCase {
    // Extents of the object along the three axes, as they go into the descriptor's size.
    double x, y, z;
    int askedKind;   // -1: accepted without a question
};

TEST(LoadObjectsSize, ExtentsAreJudgedByCountsOfSmallAndLargeAxes)
{
    // One unusual axis is accepted, two are not: 10, 50, 100 passes, while 10, 10, 100 asks as too
    // small (kind 0) and 500, 500, 10 as too large (kind 1). The limits 20 and 400 themselves
    // still pass, as 20, 20, 400 shows, and 19.99 or 400.01 on two axes does not. With 10, 10, 500
    // the two small axes decide.
    const SizeCase cases[] = {
        {10, 50, 100, -1}, {10, 10, 100, 0}, {500, 500, 10, 1}, {10, 10, 500, 0},
        {20, 20, 400, -1}, {400, 400, 20, -1}, {19.99, 19.99, 100, 0}, {400.01, 400.01, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
        auto reports = std::make_shared<ScenesControlSignals>();
        std::vector<LoadObjectMessagePtr> asked;
        // The signal is raised on the thread of this test, within checkObjectSize, so the vector
        // needs no lock. Refusing each question makes the return value tell an asked object from
        // one that passed by itself.
        reports->objectQuestionOccurred.connect([&](LoadObjectMessagePtr m) {
            asked.push_back(m);
            m->answer = false;
        });
        LoadObjectsController controller(reports, objectRequest({}));
        SceneObjectDescriptor d;
        d.size = {{c.x, c.y, c.z}};
        const bool accepted = controller.checkObjectSize(d, L"/x/a.obj");
        if (c.askedKind < 0) {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(asked.empty());
        } else {
            EXPECT_FALSE(accepted);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0]->kind, c.askedKind);
            EXPECT_EQ(asked[0]->filePath, L"/x/a.obj");
            EXPECT_EQ(asked[0]->size, d.size);
        }
    }
}

TEST(LoadObjectsSize, NoListenerAcceptsTheObject)
{
    auto reports = std::make_shared<ScenesControlSignals>();
    LoadObjectsController controller(reports, objectRequest({}));
    SceneObjectDescriptor d;
    // All three axes are below the lower limit, so with a listener this size would raise a
    // question. With nobody to answer, the object is accepted and the request goes on.
    d.size = {{1.0, 1.0, 1.0}};
    EXPECT_TRUE(controller.checkObjectSize(d, L"a.obj"));
    EXPECT_FALSE(controller.isAborted());
}

TEST_F(LoadObjectsTest, AnswerForAllSkipsLaterQuestionsOfTheRequestOnly)
{
    writeBox(dir.file("tiny1.obj"), 1, 1, 1);
    writeBox(dir.file("large.obj"), 1000, 1000, 50);
    writeBox(dir.file("fine.obj"), 10, 50, 100);
    Collected c;
    // The first answer refuses and is applied to the rest of the request.
    connect(c, [](Messages::LoadObjectMessage& m) {
        m.answer = false;
        m.applyToAll = true;
    });
    const std::vector<std::string> files = {dir.file("tiny1.obj"), dir.file("large.obj"), dir.file("fine.obj")};
    run(objectRequest(files));
    // The large box would raise a question of the other kind, so one single question shows that
    // the remembered refusal covers both kinds. The box of 10, 50, 100 needs no question and is
    // delivered in spite of the refusal.
    ASSERT_EQ(c.questions.size(), 1u);
    EXPECT_EQ(c.questions[0]->kind, 0);
    auto objects = c.objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].name, L"fine");
    // A new request starts without a remembered answer.
    run(objectRequest(files));
    // The counts run over both requests: one question and one object from each. A remembered
    // answer that leaked into the second request would leave the question count at 1.
    ASSERT_EQ(c.questions.size(), 2u);
    EXPECT_EQ(c.objects().size(), 2u);
}

TEST_F(LoadObjectsTest, AbortThroughTheQuestionStillDeliversWhatWasAccepted)
{
    writeBox(dir.file("fine.obj"), 10, 50, 100);
    writeBox(dir.file("tiny.obj"), 1, 1, 1);
    writeBox(dir.file("later.obj"), 10, 50, 100);
    Collected c;
    // Only the abort flag is set. The question comes from the second file, when the first has
    // already been accepted and the third has not been looked at.
    connect(c, [](Messages::LoadObjectMessage& m) { m.abort = true; });
    run(objectRequest({dir.file("fine.obj"), dir.file("tiny.obj"), dir.file("later.obj")}));
    const auto objects = c.objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].name, L"fine");
    // An aborted request must still close with a completed batch, so that a receiver waiting for
    // the end is released. The third file would have passed the size check, so its absence shows
    // that the loop stopped.
    EXPECT_TRUE(c.batches.back().completed);
}

TEST_F(LoadObjectsTest, FilesAreCheckedBeforeTheyAreRead)
{
    writeBox(dir.file("CAPS.OBJ"), 10, 50, 100);
    writeBox(dir.file("box.txt"), 10, 50, 100);
    writeBox(dir.file("after.obj"), 10, 50, 100);
    writeBox(dir.file("Kühe mit Blank.obj"), 30, 40, 50);
    Collected c;
    connect(c);
    // The text file holds a valid box, so it is its extension that gets it refused, and the
    // upper-case extension must be accepted. The good files after the two failing ones show that
    // an item error does not end the request. The last name covers blanks and a letter outside
    // ASCII.
    run(objectRequest({dir.file("CAPS.OBJ"), dir.file("box.txt"), dir.file("missing.obj"), dir.file("after.obj"),
                       dir.file("Kühe mit Blank.obj")}));
    const auto objects = c.objects();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].name, L"CAPS");
    EXPECT_EQ(objects[0].filePath, fromUtf8(dir.file("CAPS.OBJ")));
    EXPECT_EQ(objects[1].name, L"after");
    EXPECT_EQ(objects[2].name, fromUtf8("Kühe mit Blank"));
    // The extents equal the dimensions given to writeBox, with no scaling or swapping of axes on
    // the way.
    EXPECT_EQ(objects[2].size, (std::array<double, 3>{{30.0, 40.0, 50.0}}));
    EXPECT_TRUE(objects[2].sceneObject->isDoubleSided());
    EXPECT_EQ(objects[0].thumbnail, nullptr);

    ASSERT_EQ(c.errors.size(), 2u);
    // Errors come in the order of the files, so the first belongs to the refused extension and the
    // second to the missing file.
    const auto* format = dynamic_cast<const Ex::FileFormatException*>(c.errors[0]->exception().get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->filePath(), fromUtf8(dir.file("box.txt")));
    EXPECT_TRUE(c.errors[0]->isAbortable());
    EXPECT_TRUE(c.errors[0]->isSuppressible());
    const auto* missing = dynamic_cast<const Ex::FilesystemException*>(c.errors[1]->exception().get());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->code(), Ex::FilesystemExceptionCode::FileNotFound);
    EXPECT_EQ(missing->path(), fromUtf8(dir.file("missing.obj")));
}

TEST_F(LoadObjectsTest, OneQuickFileGivesOneBatchThatEndsTheRequest)
{
    writeBox(dir.file("a.obj"), 10, 50, 100);
    Collected c;
    connect(c);
    const auto request = objectRequest({dir.file("a.obj")});
    // A value set by the caller has to survive, and the batch must carry the very same request
    // object, so that a receiver can match results to what it asked for.
    request->index = 7;
    run(request);
    ASSERT_EQ(c.batches.size(), 1u);
    EXPECT_FALSE(c.batches[0].continued);
    EXPECT_TRUE(c.batches[0].completed);
    EXPECT_EQ(c.batches[0].request, request);
    EXPECT_EQ(request->index, 7);
    // Opening status, one status for the file, the batch, closing status. The objects have to
    // arrive before the request is reported as finished.
    EXPECT_EQ((std::vector<std::string>{"status 0", "status 1", "objects", "status 2"}), c.order);
}

// The batch timer as the controller reads it: the construction, then one
// reading after each file. The first file goes out on the timer, the second
// comes before the next interval has passed.
struct BatchEndCase {
    const char* name;
    bool secondIsGood;
    const char* secondFile;   // written as a box when good, as text when it exists
    // Consulted only when the second file is not good: it chooses between writing a file without
    // objects and writing none.
    bool secondExists;
    // The number of objects expected from both files together, however they are split into
    // batches.
    std::size_t objects;
};

// The test framework finds this overload by argument lookup and prints the readable case name in
// its messages instead of the bytes of the struct.
void PrintTo(const BatchEndCase& c, std::ostream* out)
{
    *out << c.name;
}

class RequestEnd : public ::testing::TestWithParam<BatchEndCase> {};

TEST_P(RequestEnd, EveryRequestEndsWithExactlyOneCompletedBatch)
{
    const auto& c = GetParam();
    lxtest::TempDir dir;
    writeBox(dir.file("good.obj"), 10, 50, 100);
    if (c.secondIsGood)
        writeBox(dir.file(c.secondFile), 10, 50, 100);
    else if (c.secondExists)
        std::ofstream(dir.file(c.secondFile)) << "not an object\n";

    // The gap of 600 ms before the first file is judged is long enough for its object to leave at
    // once. Just 100 ms follow until the second reading, so what the second file brings has to
    // wait for the end of the request.
    const std::vector<int> readingsMs = {0, 600, 700};
    std::size_t next = 0;
    auto clock = [&] {
        // Readings past the last one repeat 700. The index stays in range however often the clock
        // is asked, and no further interval seems to pass.
        const int ms = readingsMs[std::min(next++, readingsMs.size() - 1)];
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
    };
    auto reports = std::make_shared<ScenesControlSignals>();
    std::vector<std::pair<std::size_t, bool>> batches;   // objects, completed
    std::vector<bool> continued;
    reports->objectsLoaded.connect(
        [&](SceneObjectDescriptorListPtr objects, bool isContinued, bool completed, SceneRequestPtr) {
            // A missing list counts as no objects, so the test leaves open whether an empty
            // closing batch carries a null or an empty list.
            batches.emplace_back(objects ? objects->size() : 0, completed);
            continued.push_back(isContinued);
        });
    // The controller is run directly on this thread, which makes the sequence of clock readings
    // predictable and lets the listener fill the vectors without a lock.
    LoadObjectsController controller(reports, objectRequest({dir.file("good.obj"), dir.file(c.secondFile)}), clock);
    controller.run();

    // Guards the calls to back() and front() below, which must not be made on empty vectors.
    ASSERT_FALSE(batches.empty());
    EXPECT_TRUE(batches.back().second) << "the last batch ends the request";
    std::size_t completed = 0, objects = 0;
    for (const auto& [count, isCompleted] : batches) {
        completed += isCompleted ? 1 : 0;
        objects += count;
    }
    // The difficult case is a second file that brings nothing. The good object has already left in
    // a batch that could not yet be called the last, so a further batch, empty but completed, has
    // to follow. A second completed one would end the request twice.
    EXPECT_EQ(completed, 1u);
    EXPECT_EQ(objects, c.objects);
    EXPECT_FALSE(continued.front());
    // Continued must be unset on the first batch and set on each later one, so a receiver knows
    // when to start a new collection and when to append.
    for (std::size_t i = 1; i < continued.size(); ++i)
        EXPECT_TRUE(continued[i]);
}

// The lambda turns the case name into part of the test name. The framework accepts letters, digits
// and underscores there and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(Cases, RequestEnd,
                         ::testing::Values(BatchEndCase{"GoodAndMissing", false, "missing.obj", false, 1},
                                           BatchEndCase{"GoodAndNotAnObj", false, "notes.txt", true, 1},
                                           BatchEndCase{"GoodAndBroken", false, "broken.obj", true, 1},
                                           BatchEndCase{"GoodAndGood", true, "second.obj", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadObjectsTest, AFileWithoutObjectsIsAnItemErrorAndTheRequestDeliversNothing)
{
    // The file can be read and has a vertex, but without a face there is nothing to build an
    // object from.
    std::ofstream(dir.file("empty.obj")) << "# nothing but a comment\nv 0 0 0\n";
    Collected c;
    connect(c);
    run(objectRequest({dir.file("empty.obj")}));
    // The request still ends with its one batch, which brings nothing.
    ASSERT_EQ(c.batches.size(), 1u);
    EXPECT_TRUE(c.batches[0].objects->empty());
    EXPECT_FALSE(c.batches[0].continued);
    EXPECT_TRUE(c.batches[0].completed);
    EXPECT_TRUE(c.objects().empty());
    ASSERT_EQ(c.errors.size(), 1u);
    const auto* format = dynamic_cast<const Ex::FileFormatException*>(c.errors[0]->exception().get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->filePath(), fromUtf8(dir.file("empty.obj")));
}

TEST_F(LoadObjectsTest, TheDetailOfAFileWithoutObjectsIsInTheUsersLanguage)
{
    // Installing a translator needs an application object, and a process may have just one, so an
    // existing one is used. The arguments are static because the application keeps referring to
    // them for as long as it lives.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ViewerLibrary_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    // The oracle: the German catalogue beside the programs.
    QTranslator german;
    ASSERT_TRUE(german.load("Vistrel_de", QString::fromStdString(lxtest::binaryDir()) + "/Translations"));
    // The expected text is looked up directly in the catalogue, under the controller's context and
    // with the English text as key. The test thus follows changes in the translation. An empty
    // result means that the catalogue has no entry.
    const QString expected =
        german.translate("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController", "no object");
    EXPECT_FALSE(expected.isEmpty()) << "the German catalogue has no text for a file without objects";
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    std::ofstream(dir.file("empty.obj")) << "v 0 0 0\n";
    Collected c;
    connect(c);
    run(objectRequest({dir.file("empty.obj")}));
    // Taken out directly after the run, before an assertion can leave the test, so the language
    // does not carry over into other tests.
    QCoreApplication::removeTranslator(&german);
    ASSERT_EQ(c.errors.size(), 1u);
    const auto* format = dynamic_cast<const Ex::FileFormatException*>(c.errors[0]->exception().get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(QString::fromStdWString(format->detail()).toStdString(), expected.toStdString());
    // Catches a catalogue that merely repeats the English text, which the comparison above would
    // let pass.
    EXPECT_NE(format->detail(), L"no object");
}

// What the reader finds wrong with a dropped OBJ file reaches the dialog in
// the user's words, without the reader's source location, in English (no
// catalogue) and in German (the catalogue beside the programs is the oracle).
TEST_F(LoadObjectsTest, TheReadersFindingsAreToldInTheUsersLanguage)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ViewerLibrary_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    const char* const context = "Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController";
    // The four corners of a unit square, numbered 1 to 4. Each case adds its own lines, so a
    // vertex added there becomes number 5, which is why some faces use 1 2 5.
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // The English text has two uses: it is the expected detail without a translator and the key
    // for the German lookup.
    struct Case {
        const char* name;
        std::string text;
        const char* english;
    } cases[] = {
        {"a vertex index past the vertices", square + "f 1 2 9\n", "an index points past the vertices"},
        {"a vertex index 0", square + "f 0 2 3\n", "an index points past the vertices"},
        {"a texture coordinate index past them", square + "vt 0 0\nf 1/1 2/1 3/7\n",
         "an index points past the texture coordinates"},
        {"a vertex beyond a double", square + "v 1e309 0 0\nf 1 2 5\n", "a vertex is not a finite number"},
        {"a vertex that is no number", square + "v nan 0 0\nf 1 2 5\n", "a vertex is not a finite number"},
        {"a normal that is no number", square + "vn nan 0 1\nf 1//1 2//1 3//1\n", "a normal is not a finite number"},
        {"a texture coordinate beyond a float", square + "vt 1e39 0\nf 1/1 2/1 3/1\n",
         "a texture coordinate is not a finite number"},
    };
    QTranslator german;
    ASSERT_TRUE(german.load("Vistrel_de", QString::fromStdString(lxtest::binaryDir()) + "/Translations"));
    // The control's listeners stay connected: one collection for every run.
    Collected collected;
    connect(collected);
    for (const Case& c : cases) {
        for (const bool inGerman : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (inGerman ? " (German)" : " (English)"));
            const std::string file = dir.file("broken.obj");
            ASSERT_TRUE(lxtest::writeFileBytes(file, c.text));
            // The collection grows over the whole double loop, so each run is judged by what it
            // adds: exactly one error.
            const std::size_t before = collected.errors.size();
            // The translator is installed just around the run. The English pass of the next case
            // therefore starts without a catalogue again.
            if (inGerman) {
                ASSERT_TRUE(QCoreApplication::installTranslator(&german));
            }
            run(objectRequest({file}));
            if (inGerman)
                QCoreApplication::removeTranslator(&german);
            ASSERT_EQ(collected.errors.size(), before + 1);
            const auto* format =
                dynamic_cast<const Ex::FileFormatException*>(collected.errors.back()->exception().get());
            ASSERT_NE(format, nullptr);
            EXPECT_EQ(format->filePath(), fromUtf8(file));
            const QString expected = inGerman ? german.translate(context, c.english) : QString(c.english);
            EXPECT_FALSE(expected.isEmpty()) << "the German catalogue has no text for it";
            EXPECT_EQ(QString::fromStdWString(format->detail()).toStdString(), expected.toStdString());
            // The reader's own message would carry these marks of a source location. Neither may
            // reach the text shown to the user, in either language.
            EXPECT_EQ(format->detail().find(L"EXCEPTION"), std::wstring::npos);
            EXPECT_EQ(format->detail().find(L".cpp"), std::wstring::npos);
        }
    }
}

TEST_F(LoadObjectsTest, ARequestOfAnotherTypeOnlyReportsItsFrame)
{
    Collected c;
    connect(c);
    // The type is the one for object files, but no path list is passed. In this case the request
    // is opened and closed without any batch, unlike a request whose files yield nothing, which
    // still gets an empty completed batch.
    auto request = std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles);
    run(request);
    EXPECT_EQ((std::vector<std::string>{"status 0", "status 2"}), c.order);
}

// An independent reader of the groups' boxes: for each group with faces, the
// box of the positions its faces use.
const char* const kPythonBoxes = R"PY(
import sys
pos = []
groups = []
cur = None
def close():
    global cur
    if cur is not None and cur[1] is not None: groups.append(cur)
    cur = None
for raw in open(sys.argv[1], 'rb').read().split(b'\n'):
    line = raw.decode('latin-1').rstrip('\r')
    if line.startswith('v '):
        pos.append([float(t) for t in line[2:].split()[:3]])
    elif line.startswith('g '):
        close()
    elif line.startswith('f '):
        if cur is None: cur = [None, None]
        for tok in line[2:].split():
            i = int(tok.split('/')[0])
            p = pos[i - 1] if i > 0 else pos[len(pos) + i]
            if cur[1] is None: cur[0], cur[1] = list(p), list(p)
            for k in range(3):
                cur[0][k] = min(cur[0][k], p[k]); cur[1][k] = max(cur[1][k], p[k])
close()
for lo, hi in groups:
    print(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2])
)PY";

TEST_F(LoadObjectsTest, DebianFilesGiveOneDescriptorPerGroupWithTheIndependentBoxes)
{
    const std::string spider = "/usr/share/assimp/models/OBJ/spider.obj";
    const std::string bunny = "/usr/share/glmark2/models/bunny.obj";
    const std::string empty = "/usr/share/assimp/models/invalid/empty.obj";
    if (!lxtest::oracleAvailable(!lxtest::readFileBytes(spider).empty() && !lxtest::readFileBytes(bunny).empty(),
                                 "packages assimp-testmodels and glmark2-data"))
        GTEST_SKIP() << "Debian's OBJ files are not installed";
    LXTEST_REQUIRE_ORACLE(lxtest::haveOracleProgram("python3"), "python3");
    const std::string script = dir.file("boxes.py");
    ASSERT_TRUE(lxtest::writeFileBytes(script, kPythonBoxes));
    Collected c;
    // Every size question is answered with yes, because the units of these models are arbitrary
    // and the test is about groups and extents, not about the limits.
    connect(c, [](Messages::LoadObjectMessage& m) { m.answer = true; });
    run(objectRequest({spider, bunny, empty}));
    const auto objects = c.objects();
    // 19 groups of the spider and one of the bunny. The third file adds no object but the single
    // error checked next.
    ASSERT_EQ(objects.size(), 20u);
    ASSERT_EQ(c.errors.size(), 1u);
    EXPECT_NE(dynamic_cast<const Ex::FileFormatException*>(c.errors[0]->exception().get()), nullptr);

    // Runs on across both files, since the objects of the request lie in one list: 0 to 18 belong
    // to the spider and 19 to the bunny.
    std::size_t next = 0;
    for (const auto& [file, groups] : {std::pair<std::string, std::size_t>{spider, 19}, {bunny, 1}}) {
        SCOPED_TRACE(file);
        const auto r = lxtest::runCommand(lxtest::python3() + " '" + script + "' '" + file + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream lines(r.output);
        // The script prints one line of three extents per group with faces, in file order, so line
        // g is compared with the g-th descriptor of that file.
        for (std::size_t g = 0; g < groups; ++g, ++next) {
            std::array<double, 3> expected{};
            ASSERT_TRUE(bool(lines >> expected[0] >> expected[1] >> expected[2]));
            EXPECT_EQ(objects[next].filePath, fromUtf8(file));
            // The tolerance is relative for extents above 1 and absolute below: 0.0005 for an
            // extent of 50, 0.00001 for one of 0.2. Near zero a purely relative bound would demand
            // an exact match.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(objects[next].size[std::size_t(k)], expected[std::size_t(k)],
                            1e-5 * std::max(1.0, std::abs(expected[std::size_t(k)])));
        }
        // One more number in the output would mean that the script found a group that was not
        // loaded as an object, so reading on has to fail here.
        double more = 0;
        EXPECT_FALSE(bool(lines >> more));
    }
}

} // namespace
