// The built program's first start with empty caches: the thumbnails of the
// objects pane are not rendered before the 3-D view's first frame (none is in
// the thumbnail cache when the first frame is traced, and the pane's load
// ends after it), they are rendered afterwards, and a TERM while the
// environments' thumbnails are still being made ends the program within the
// shutdown's limits.

#include "ProgramGuiSupport.h"

#include <BuildPaths.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

#include <signal.h>

namespace {

// The object thumbnails in the per-user cache under `dataFolder`, sorted and
// joined by spaces.
std::string cachedObjectThumbnails(const QString& dataFolder)
{
    QStringList found;
    QDirIterator files(dataFolder, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file.contains("/Cache/Thumbnails/Objects/"))
            found.append(QFileInfo(file).fileName());
    }
    found.sort();
    return found.join(' ').toStdString();
}

TEST(StartThumbnails, ObjectThumbnailsAreRenderedOnlyAfterTheFirstFrame)
{
    const QString programFile = QString::fromUtf8(lxbuild::unsanitizedProgramFile());
    if (programFile.isEmpty())
        GTEST_SKIP() << "no program to start in this build (none, or a sanitizer build)";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcess program;
    ASSERT_TRUE(programtest::startIsolated(program, programFile, scratch));

    QByteArray output;
    auto waitFor = [&](const char* line) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            output += program.readAll();
            if (output.contains(line))
                return true;
            if (program.state() != QProcess::Running || clock.elapsed() > 300000)
                return false;
            program.waitForReadyRead(50);
        }
    };
    const QString dataFolder = scratch.filePath("data");

    ASSERT_TRUE(waitFor("] first frame ")) << output.toStdString();
    // Looked at as soon as the first frame was traced: whatever was rendered
    // before it is on disk by now.
    EXPECT_EQ(cachedObjectThumbnails(dataFolder), "") << output.toStdString();
    EXPECT_FALSE(output.contains("] objects status 2")) << "the objects pane finished before the first frame:\n"
                                                        << output.toStdString();

    // Afterwards every object of the pane's folder gets its thumbnail.
    ASSERT_TRUE(waitFor("] objects status 2")) << output.toStdString();
    const QStringList objects =
        QDir(QFileInfo(programFile).dir().filePath("Data/Objects")).entryList({"*.obj"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(objects.isEmpty());
    QStringList expected;
    for (const QString& object : objects)
        expected.append(object + ".png");
    expected.sort();
    EXPECT_EQ(cachedObjectThumbnails(dataFolder), expected.join(' ').toStdString());

    // The environments' thumbnails of a first start take long: they do not
    // hold the shutdown beyond its limits.
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    const bool ended = program.waitForFinished(120000);
    output += program.readAll();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
}

} // namespace
