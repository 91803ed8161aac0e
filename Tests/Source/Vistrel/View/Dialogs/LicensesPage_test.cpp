// The licences page names every Debian package that provides a library the
// program links directly, so that the page cannot fall behind the links.

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The NEEDED entries of an ELF file: exactly its direct links, since the
// build links with --as-needed.
QStringList neededLibraries(const QString& file)
{
    QStringList libraries;
    const QRegularExpression needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (const QString& line : run("readelf", {"-d", file}).split('\n')) {
        const QRegularExpressionMatch match = needed.match(line);
        if (match.hasMatch())
            libraries << match.captured(1);
    }
    return libraries;
}

// The Debian package that owns a library, through the loader's cache.
QString owningPackage(const QString& library)
{
    QStringList paths;
    const QRegularExpression entry(R"(^\s*(\S+) \(libc6,x86-64[^)]*\) => (\S+)$)");
    for (const QString& line : run("/sbin/ldconfig", {"-p"}).split('\n')) {
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch() && match.captured(1) == library)
            paths << match.captured(2);
    }
    for (const QString& path : paths) {
        // Debian registers some libraries under /lib, some under /usr/lib.
        QStringList candidates{path, QFileInfo(path).canonicalFilePath()};
        for (const QString& candidate : QStringList(candidates))
            candidates << (candidate.startsWith("/usr/") ? candidate.mid(4) : "/usr" + candidate);
        for (const QString& candidate : candidates) {
            int exitCode = -1;
            const QString owner = run("dpkg", {"-S", candidate}, &exitCode);
            if (exitCode == 0 && owner.contains(':'))
                return owner.left(owner.indexOf(':')).trimmed();
        }
    }
    return QString();
}

TEST(LicensesPageTest, NamesThePackageOfEveryDirectlyLinkedLibrary)
{
    QFile page(QString::fromStdString(lxtest::binaryDir()) + "/Licenses/All-Licenses.htm");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString text = QString::fromUtf8(page.readAll());

    // The program's links: this suite links the program's libraries; the
    // program itself once it is built.
    QStringList programs{QFileInfo("/proc/self/exe").symLinkTarget()};
    if (QString(LX_PROGRAM_FILE) != "")
        programs << LX_PROGRAM_FILE;
    // The C and C++ run times (named together on the page), and Qt Test,
    // which only the tests link.
    const QSet<QString> exempt{"libc6", "libstdc++6", "libgcc-s1", "libqt5test5"};
    QSet<QString> packages;
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        const QStringList libraries = neededLibraries(program);
        ASSERT_GT(libraries.size(), 5);
        for (const QString& library : libraries) {
            const QString package = owningPackage(library);
            EXPECT_FALSE(package.isEmpty()) << "no package owns " << library.toStdString();
            if (!package.isEmpty() && !exempt.contains(package))
                packages << package;
        }
    }
    EXPECT_TRUE(packages.contains("libqt5core5a"));
    for (const QString& package : packages)
        EXPECT_TRUE(text.contains(QRegularExpression("[\\s,>]" + QRegularExpression::escape(package) + "[\\s,.<]")))
            << "the licences page does not name " << package.toStdString();
}

TEST(LicensesPageTest, IsUtf8AndItsImagesLieBesideIt)
{
    const QString folder = QString::fromStdString(lxtest::binaryDir()) + "/Licenses";
    QFile page(folder + "/All-Licenses.htm");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    EXPECT_TRUE(bytes.contains("<meta charset=\"utf-8\">"));
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
    const QRegularExpression image("<img src=\"([^\"]+)\"");
    int images = 0;
    for (auto it = image.globalMatch(QString::fromUtf8(bytes)); it.hasNext(); ++images)
        EXPECT_TRUE(QFile::exists(folder + "/" + it.next().captured(1)));
    EXPECT_GE(images, 1);
}

} // namespace
