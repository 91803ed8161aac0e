/*
 * Builds exceptions by hand and compares the sentence that the view's error handlers make of them,
 * character by character. Small factories produce the exceptions, tables pair them with the
 * expected text, and loops pass the raw pointer to a static message function. DefaultErrorHandler
 * is tested as the entry point that takes different kinds of exception, the three specialised
 * handlers as the source of the wording for their own kind. The expected texts are English, so a
 * translator must be installed just for the moment a translated text is fetched and removed again
 * before the next comparison.
 */
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/View/Exceptions/FileFormatErrorHandler.h>
#include <Libraries/View/Exceptions/FilesystemErrorHandler.h>
#include <Libraries/View/Exceptions/WvfErrorHandler.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>

#include <boost/filesystem/exception.hpp>
#include <boost/system/error_code.hpp>

#include "../ViewTestSupport.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

namespace BE = Libraries::Basics::Exceptions;
using Libraries::View::Exceptions::DefaultErrorHandler;
using Libraries::View::Exceptions::FileFormatErrorHandler;
using Libraries::View::Exceptions::FilesystemErrorHandler;
using Libraries::View::Exceptions::WvfErrorHandler;
using FsCode = BE::FilesystemExceptionCode;
using WvfCode = BE::WvfExceptionCode;

// The C library's own text for an errno value: what an unmapped code must show.
QString strerrorText(int value)
{
    // strerror words its answer in the language of the process locale, so the expectation is
    // computed at run time and decoded with the local 8-bit codec instead of being written out as
    // a literal.
    return QString::fromLocal8Bit(std::strerror(value));
}

// The number of non-empty paths decides the tail of the message: fsError(EACCES, "some/file")
// leads to one quoted name, fsError(EEXIST, "a", "b") to two, and fsError(ENOSPC) to a sentence
// without names.
boost::filesystem::filesystem_error fsError(int value, const char* path1 = "", const char* path2 = "")
{
    // The word "operation" appears in none of the expected texts, so a handler that passed on
    // what() would be noticed.
    return boost::filesystem::filesystem_error("operation", path1, path2,
                                               boost::system::error_code(value, boost::system::system_category()));
}

} // namespace

// An exception type of the application's family that no handler knows.
namespace Outer::Inner {
// The nested namespace is part of the test: the expected text is "Unhandled StrangeException.", so
// the qualifiers Outer::Inner must not reach the user.
class StrangeException : public BE::Exception {
public:
    std::shared_ptr<BE::Exception> clone() const override { return std::make_shared<StrangeException>(*this); }
};
} // namespace Outer::Inner

namespace {

// One table row. The exception is made by a function and not stored, so construction happens
// inside the loop, under the trace that names the row.
struct TextCase {
    const char* name;
    // An empty pointer is a permitted result and stands for the null exception. The lambdas return
    // pointers to derived types, which std::function converts to this base pointer.
    std::function<std::shared_ptr<std::exception>()> make;
    QString expected;
};

// A negative error means that no system error is attached; 0 would attach one that carries the
// success value. Passing a second path selects the constructor with two paths, as the copy case
// needs.
std::shared_ptr<std::exception> filesystem(FsCode code, const wchar_t* path, int error = -1,
                                           const wchar_t* second = nullptr)
{
    // The attached error names "q" while callers pass other paths, so the text reveals whose path
    // was used. This object ends with the function but the exception is read later, so the
    // exception must not depend on the pointer after its construction.
    const auto attached = fsError(error < 0 ? 0 : error, "q");
    const auto* pointer = error < 0 ? nullptr : &attached;
    // A null second path must not reach the two-path constructor, so the two forms are called
    // separately.
    if (second)
        return std::make_shared<BE::FilesystemException>(code, path, second, pointer);
    return std::make_shared<BE::FilesystemException>(code, path, pointer);
}

// Fills all text arguments whatever the code: file, material, new material name and version. A
// message picks those it needs, so "Blue" shows up in the renaming text and "0.9" in the version
// text.
std::shared_ptr<std::exception> wvf(WvfCode code)
{
    return std::make_shared<BE::WvfException>(code, L"dir/m.wvf", L"Red", L"Blue", L"0.9");
}

// Covers the choice of wording by dynamic type, including the fallbacks: a code without a text
// prints its number, an unknown application exception its class name, and a standard exception its
// what().
TEST(ErrorTexts, DefaultHandlerTextsByExceptionType)
{
    // An attached error is used in two ways. With FileNotFound the code's sentence about "p" comes
    // first and the system text follows without a path. With SystemError, whose number is 0, the
    // attached error supplies the whole sentence, including its own path "q"; without an attached
    // error just the number is left to show.
    const TextCase cases[] = {
        {"null", [] { return std::shared_ptr<std::exception>(); }, "Unhandled exception."},
        {"internal", [] { return std::make_shared<BE::InternalException>(L"Unknown error occurred"); },
         "Internal error: Unknown error occurred"},
        {"missing file, ENOENT attached", [] { return filesystem(FsCode::FileNotFound, L"p", ENOENT); },
         "The file \"p\" was not found. The system cannot find the file specified."},
        {"code 0 without error", [] { return filesystem(FsCode::SystemError, L"p"); }, "File system exception 0."},
        {"code 0 with error: the error's own text", [] { return filesystem(FsCode::SystemError, L"p", EACCES); },
         "Access is denied: \"q\"."},
        {"unknown code", [] { return filesystem(static_cast<FsCode>(42), L"p"); }, "File system exception 42."},
        {"copy names both paths", [] { return filesystem(FsCode::FileNotCopied, L"a/x", -1, L"b/y"); },
         "The file \"a/x\" could not be copied to \"b/y\"."},
        {"filesystem_error, one path", [] { return std::make_shared<boost::filesystem::filesystem_error>(
                                                fsError(EACCES, "some/file")); },
         "Access is denied: \"some/file\"."},
        {"filesystem_error, two paths", [] { return std::make_shared<boost::filesystem::filesystem_error>(
                                                 fsError(EEXIST, "a", "b")); },
         "The file exists: \"a\", \"b\"."},
        {"filesystem_error, no path", [] { return std::make_shared<boost::filesystem::filesystem_error>(
                                               fsError(ENOSPC)); },
         "The disk is full."},
        {"format, no path, no detail", [] { return std::make_shared<BE::FileFormatException>(L"", L""); },
         "The file has an invalid format."},
        {"format, path and detail", [] { return std::make_shared<BE::FileFormatException>(L"d/f.obj", L"line 3"); },
         "The file \"d/f.obj\" has an invalid format (line 3)."},
        {"format, detail only", [] { return std::make_shared<BE::FileFormatException>(L"", L"bad header"); },
         "The file has an invalid format (bad header)."},
        {"format, path only", [] { return std::make_shared<BE::FileFormatException>(L"f.obj", L""); },
         "The file \"f.obj\" has an invalid format."},
        {"wvf 42", [] { return wvf(static_cast<WvfCode>(42)); }, "Wvf exception 42."},
        {"wvf -1", [] { return wvf(static_cast<WvfCode>(-1)); }, "Wvf exception -1."},
        {"unknown application exception", [] { return std::make_shared<Outer::Inner::StrangeException>(); },
         "Unhandled StrangeException."},
        {"standard exception", [] { return std::make_shared<std::runtime_error>("Plain failure"); },
         "Plain failure"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This pointer has to outlive the call below, which receives a raw pointer. For the "null"
        // row get() yields nullptr, and the handler must answer with a general sentence.
        const auto exception = c.make();
        EXPECT_EQ(DefaultErrorHandler::message(exception.get()), c.expected);
    }
}

// Checks the wording for the listed codes twice, alone and with a system error, so that appending
// the system text cannot disturb the first sentence.
TEST(ErrorTexts, FilesystemCodeTexts)
{
    // The exceptions are made with a single path, which is why the copy text ends in an empty pair
    // of quotes: the target is missing but its place in the sentence stays.
    const std::pair<FsCode, const char*> cases[] = {
        {FsCode::FileNotFound, "The file \"d/p\" was not found."},
        {FsCode::FolderNotFound, "The folder \"d/p\" was not found."},
        {FsCode::FileOrFolderNotFound, "The file or folder \"d/p\" was not found."},
        {FsCode::FileWriteProtected, "The file \"d/p\" is write protected."},
        {FsCode::FileNotReadable, "The file \"d/p\" could not be read."},
        {FsCode::FileNotWritable, "The file \"d/p\" could not be written."},
        {FsCode::FileNotCopied, "The file \"d/p\" could not be copied to \"\"."},
        {FsCode::FileNotDeleted, "The file \"d/p\" could not be deleted."},
        {FsCode::FileOrFolderNotDeleted, "The file or folder \"d/p\" could not be deleted."},
        {FsCode::FolderNotCreated, "The folder \"d/p\" could not be created."},
        {FsCode::NoUniqueFileName, "No unique filename found for \"d/p\"."},
        {FsCode::FileTooLarge, "The file \"d/p\" is too large to open."},
        {FsCode::FileNotChecked, "The file \"d/p\" could not be checked this time and was not opened."},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        // The temporary shared pointer lives until the end of the full expression, so the raw
        // pointer is valid during the call.
        EXPECT_EQ(FilesystemErrorHandler::message(filesystem(code, L"d/p").get()), QString(text));
        // With an attached error: the code text, a blank, the system text.
        EXPECT_EQ(FilesystemErrorHandler::message(filesystem(code, L"d/p", EROFS).get()),
                  QString(text) + " The media is write protected.");
    }
}

// A file too large to open, or one that could not be checked this time, is
// named in the user's language: the German catalogue beside the programs is
// the oracle. The dialog's text is the exception's own English sentence when
// no catalogue is installed.
TEST(ErrorTexts, FilesRefusedBeforeReadingAreNamedInTheUsersLanguage)
{
    // Translators are installed in the application object, so it has to exist first.
    viewtest::ensureApplication();
    QTranslator german;
    // Without the catalogue there is nothing to compare with, hence a fatal assertion. The
    // catalogue is looked up beside the test binaries and not in the working directory.
    ASSERT_TRUE(german.load("Vistrel_de", QString::fromStdString(lxtest::binaryDir()) + "/Translations"));

    // These are the source texts with %1 still in place, because the catalogue is keyed by the
    // unfilled pattern.
    const std::pair<FsCode, const char*> cases[] = {
        {FsCode::FileTooLarge, "The file \"%1\" is too large to open."},
        {FsCode::FileNotChecked, "The file \"%1\" could not be checked this time and was not opened."},
    };
    for (const auto& [code, source] : cases) {
        SCOPED_TRACE(source);
        const auto refused = filesystem(code, L"data/file");
        // Taken while no translator is installed. The same exception object is asked again further
        // down, which shows that the language is chosen when the message is requested and not when
        // the exception is made.
        const QString english = DefaultErrorHandler::message(refused.get());
        EXPECT_EQ(english, QString(source).arg("data/file"));
        EXPECT_EQ(english.toStdString(), refused->what());

        // The context must equal the qualified class name under which the handler looks up its
        // texts. Renaming the class or moving it to another namespace makes this lookup come back
        // empty.
        const QString pattern = german.translate("Libraries::View::Exceptions::FilesystemErrorHandler", source);
        // An empty pattern has to stop the test here, since it would otherwise become the expected
        // text.
        ASSERT_FALSE(pattern.isEmpty()) << "the German catalogue has no text for it";
        // No statement that could leave the test early stands between installing and removing. If
        // the translator stayed installed, the English text of the next row would come out in
        // German.
        ASSERT_TRUE(QCoreApplication::installTranslator(&german));
        const QString translated = DefaultErrorHandler::message(refused.get());
        QCoreApplication::removeTranslator(&german);
        EXPECT_EQ(translated, pattern.arg("data/file"));
        // Guards against a catalogue entry that merely repeats the English source, which the
        // comparison above would accept.
        EXPECT_NE(translated, english);
    }
}

// The system texts follow what the error means, whichever category carries
// it; a number of no known meaning shows the system's own message. On Linux 5
// is EIO, an input/output failure: it must not read "Access is denied".
TEST(ErrorTexts, SystemTextsFollowTheErrorCondition)
{
    // The texts have no closing mark because the loop adds the path and the full stop. Several
    // values may share a sentence, such as EMFILE and ENFILE, and the last four rows expect the C
    // library's wording because they have no sentence of their own.
    const std::pair<int, QString> cases[] = {
        {ENOENT, "The system cannot find the file specified"},
        {ENOTDIR, "The system cannot find the path specified"},
        {EMFILE, "The system cannot open the file"},
        {ENFILE, "The system cannot open the file"},
        {EACCES, "Access is denied"},
        {EPERM, "Access is denied"},
        {ENODEV, "The system cannot find the drive specified"},
        {ENOTEMPTY, "The directory cannot be removed"},
        {EROFS, "The media is write protected"},
        {ENOSPC, "The disk is full"},
        {ENETUNREACH, "The network path was not found"},
        {EHOSTUNREACH, "The network path was not found"},
        {EEXIST, "The file exists"},
        {EMLINK, "The file or directory cannot be created"},
        {EIO, strerrorText(EIO)},
        {5, strerrorText(5)},
        {EINVAL, strerrorText(EINVAL)},
        {ELOOP, strerrorText(ELOOP)},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        // Both categories carry the same errno values on this platform. A handler that recognised
        // errors by category instead of by the condition they map to would fail one of the two
        // passes.
        for (const auto* category : {&boost::system::system_category(), &boost::system::generic_category()}) {
            const boost::filesystem::filesystem_error error("op", "f", boost::system::error_code(value, *category));
            // For ENOENT this expects: The system cannot find the file specified: "f". The path
            // follows a colon here because the error itself is the subject, with no code sentence
            // before it.
            EXPECT_EQ(FilesystemErrorHandler::message(&error), text + ": \"f\".");
        }
    }
    // Through the application's exception too: the code text, then the
    // system's own words for EIO.
    const QString unreadable = FilesystemErrorHandler::message(filesystem(FsCode::FileNotReadable, L"p", EIO).get());
    // The path is named once, in the first sentence, and the system text closes with its own full
    // stop.
    EXPECT_EQ(unreadable, "The file \"p\" could not be read. " + strerrorText(EIO) + ".");
    EXPECT_FALSE(unreadable.contains("Access is denied"));
}

// Asks the specialised handler and the default one for the same code, so the default handler must
// pass the wording on unchanged.
TEST(ErrorTexts, WvfTexts)
{
    // Every row uses the arguments fixed in wvf(), so the literals also show which argument lands
    // where: in the renaming text "Red" is the old name and "Blue" the new one.
    const std::pair<WvfCode, const char*> cases[] = {
        {WvfCode::InvalidFile, "The file \"dir/m.wvf\" is not a valid Wvf file."},
        {WvfCode::FileNotCreated, "The Wvf file \"dir/m.wvf\" could not be created."},
        {WvfCode::FormatNotSupported, "The Wvf format of the file \"dir/m.wvf\" is not supported any more."},
        {WvfCode::VersionNotEditable, "The Wvf file \"dir/m.wvf\" has version 0.9. Editing and other manipulations "
                                      "are only supported for Wvf file versions 1.0 and above."},
        {WvfCode::MaterialNotFound, "Material \"Red\" not found in file \"dir/m.wvf\"."},
        {WvfCode::NoRepresentation, "No representation found for material \"Red\" in file \"dir/m.wvf\"."},
        {WvfCode::MaterialNameExists, "The material name \"Red\" already exists in the file \"dir/m.wvf\"."},
        {WvfCode::MaterialNotAdded, "The material \"Red\" could not be added to the file \"dir/m.wvf\"."},
        {WvfCode::MaterialNotRenamed, "The material \"Red\" could not be renamed to \"Blue\" in the file \"dir/m.wvf\"."},
        {WvfCode::MaterialNotRemoved, "The material \"Red\" could not be removed from the file \"dir/m.wvf\"."},
        {WvfCode::PreviewNotCreated, "Preview image for \"dir/m.wvf\" could not be created."},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WvfErrorHandler::message(wvf(code).get()), QString(text));
        EXPECT_EQ(DefaultErrorHandler::message(wvf(code).get()), QString(text));
    }
}

// Names that hold a placeholder are filled in as they are, never read as
// another placeholder.
TEST(ErrorTexts, PlaceholdersInNamesStayText)
{
    // Filling the pattern by chained arg() calls would break here: once a name "%2" is in the
    // text, the next call would take it for a free place and put "%3" there. The values have to be
    // inserted in one step.
    const BE::WvfException renamed(WvfCode::MaterialNotRenamed, L"f%1.wvf", L"%2", L"%3", L"");
    EXPECT_EQ(WvfErrorHandler::message(&renamed),
              "The material \"%2\" could not be renamed to \"%3\" in the file \"f%1.wvf\".");
    // The two names are each other's placeholder, so replacing them one after the other goes wrong
    // here.
    const BE::FilesystemException copy(FsCode::FileNotCopied, L"%2", L"%1");
    EXPECT_EQ(FilesystemErrorHandler::message(&copy), "The file \"%2\" could not be copied to \"%1\".");
    // Kept in a named variable because the exception below is given its address.
    const auto attached = fsError(ENOENT, "x");
    const BE::FilesystemException missing(FsCode::FileNotFound, L"%2", &attached);
    // Appending the system sentence is a further step after the path was filled in, and that step
    // must not touch the "%2" either.
    EXPECT_EQ(FilesystemErrorHandler::message(&missing),
              "The file \"%2\" was not found. The system cannot find the file specified.");
    // Text from an internal error may hold several placeholders and has to come through untouched
    // as well.
    EXPECT_EQ(DefaultErrorHandler::message(std::make_shared<BE::InternalException>(L"%1 %2").get()),
              "Internal error: %1 %2");
}

// An empty string is how a specialised handler says that an exception is not its kind. It must not
// invent a general sentence, and null counts as a foreign kind too.
TEST(ErrorTexts, HandlersAnswerEmptyForOtherKinds)
{
    const std::runtime_error plain("x");
    const BE::InternalException internal(L"x");
    const BE::FileFormatException format(L"f", L"");
    const auto missing = filesystem(FsCode::FileNotFound, L"p");
    const auto wvfError = wvf(WvfCode::InvalidFile);
    // The casts give the list one element type; pointers to different classes would leave the type
    // of the braced list undeducible.
    for (const std::exception* other : {static_cast<const std::exception*>(nullptr),
                                        static_cast<const std::exception*>(&plain),
                                        static_cast<const std::exception*>(&internal)}) {
        EXPECT_TRUE(FilesystemErrorHandler::message(other).isEmpty());
        EXPECT_TRUE(FileFormatErrorHandler::message(other).isEmpty());
        EXPECT_TRUE(WvfErrorHandler::message(other).isEmpty());
    }
    // The six checks from here on cross the three families: each specialised handler gets the
    // exceptions of the other two, which share the application's exception types but not its own.
    EXPECT_TRUE(FilesystemErrorHandler::message(&format).isEmpty());
    EXPECT_TRUE(FilesystemErrorHandler::message(wvfError.get()).isEmpty());
    EXPECT_TRUE(FileFormatErrorHandler::message(missing.get()).isEmpty());
    EXPECT_TRUE(FileFormatErrorHandler::message(wvfError.get()).isEmpty());
    EXPECT_TRUE(WvfErrorHandler::message(missing.get()).isEmpty());
    EXPECT_TRUE(WvfErrorHandler::message(&format).isEmpty());
}

} // namespace
