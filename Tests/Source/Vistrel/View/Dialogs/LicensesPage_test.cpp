// The licences page names every Debian package that provides a library the
// program links directly, so that the page cannot fall behind the links.

#include <BuildPaths.h>
#include <TestPatience.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(lxtest::kPatienceMs);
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

// The Debian package of each library, through the loader's cache and one
// question to dpkg. Debian registers some libraries under /lib, some under
// /usr/lib, so both spellings are asked.
QMap<QString, QString> owningPackages(const QSet<QString>& libraries)
{
    QMap<QString, QStringList> candidates;
    const QRegularExpression entry(R"(^\s*(\S+) \(libc6,x86-64[^)]*\) => (\S+)$)");
    for (const QString& line : run("/sbin/ldconfig", {"-p"}).split('\n')) {
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch() || !libraries.contains(match.captured(1)))
            continue;
        QStringList& paths = candidates[match.captured(1)];
        for (const QString& path : {match.captured(2), QFileInfo(match.captured(2)).canonicalFilePath()})
            paths << path << (path.startsWith("/usr/") ? path.mid(4) : "/usr" + path);
    }
    QStringList all;
    for (const QStringList& paths : candidates)
        all << paths;
    QMap<QString, QString> packageOfPath;
    const QRegularExpression owner(R"(^([^:,\s]+)(?::[^:\s]+)?: (\S+)$)");
    for (const QString& line : run("dpkg", QStringList{"-S"} + all).split('\n')) {
        const QRegularExpressionMatch match = owner.match(line);
        if (match.hasMatch())
            packageOfPath[match.captured(2)] = match.captured(1);
    }
    QMap<QString, QString> packages;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it)
        for (const QString& path : it.value())
            if (packageOfPath.contains(path)) {
                packages[it.key()] = packageOfPath[path];
                break;
            }
    return packages;
}

TEST(LicensesPageTest, NamesThePackageOfEveryDirectlyLinkedLibrary)
{
    QFile page(QString::fromStdString(lxtest::binaryDir()) + "/Licenses/All-Licenses.htm");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString text = QString::fromUtf8(page.readAll());

    // The program's links: the program itself once it is built; until then,
    // and besides, the suites of the libraries it is made of, which link
    // what those libraries link (this one among them).
    QStringList programs{QFileInfo("/proc/self/exe").symLinkTarget()};
    if (QString(lxbuild::programFile()) != "")
        programs << QString::fromUtf8(lxbuild::programFile());
    const QDir suites = QFileInfo(programs.front()).dir();
    for (const QFileInfo& suite : suites.entryInfoList({"*_tests"}, QDir::Files | QDir::Executable))
        if (!programs.contains(suite.filePath()))
            programs << suite.filePath();
    // The C and C++ run times (named together on the page), and Qt Test and
    // XTest (the tests' pointer driver), which only the tests link.
    const QSet<QString> exempt{"libc6", "libstdc++6", "libgcc-s1", "libqt5test5", "libxtst6"};
    QSet<QString> libraries;
    for (const QString& program : programs) {
        const QStringList needed = neededLibraries(program);
        EXPECT_FALSE(needed.isEmpty()) << program.toStdString();
        for (const QString& library : needed)
            libraries << library;
    }
    ASSERT_GT(libraries.size(), 5);
    const QMap<QString, QString> owners = owningPackages(libraries);
    QSet<QString> packages;
    for (const QString& library : libraries) {
        EXPECT_TRUE(owners.contains(library)) << "no package owns " << library.toStdString();
        if (owners.contains(library) && !exempt.contains(owners[library]))
            packages << owners[library];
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
