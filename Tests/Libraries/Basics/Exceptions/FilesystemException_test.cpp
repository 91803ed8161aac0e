/*
 * Checks the sentences of FilesystemException and how it carries an underlying Boost error. A
 * table runs through the numeric codes with a path alone, then separate tests add a second path, a
 * system error, or both a code and an error. System texts are taken from strerror at run time, so
 * the expectations follow the platform's wording. The last test follows the attached error object
 * through copying and cloning.
 */
#include <Libraries/Basics/Exceptions/FilesystemException.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>
#include <boost/system/error_code.hpp>

#include <cerrno>
#include <cstring>

using namespace Libraries::Basics::Exceptions;

namespace {

struct FilesystemCase {
    int code;
    const wchar_t* expected;
};

TEST(FilesystemException, EveryCodeHasItsSentence)
{
    // Codes are plain integers so that values without a sentence can be tested too: 0, 14 and -3
    // fall back to a text with the bare number. Code 7 expects empty quotes at its end because
    // this table passes no second path.
    const FilesystemCase cases[] = {
        {0, L"File system exception 0."},
        {1, L"The file \"C:/Data/a.wvf\" was not found."},
        {2, L"The folder \"C:/Data/a.wvf\" was not found."},
        {3, L"The file or folder \"C:/Data/a.wvf\" was not found."},
        {4, L"The file \"C:/Data/a.wvf\" is write protected."},
        {5, L"The file \"C:/Data/a.wvf\" could not be read."},
        {6, L"The file \"C:/Data/a.wvf\" could not be written."},
        {7, L"The file \"C:/Data/a.wvf\" could not be copied to \"\"."},
        {8, L"The file \"C:/Data/a.wvf\" could not be deleted."},
        {9, L"The file or folder \"C:/Data/a.wvf\" could not be deleted."},
        {10, L"The folder \"C:/Data/a.wvf\" could not be created."},
        {11, L"No unique filename found for \"C:/Data/a.wvf\"."},
        {12, L"The file \"C:/Data/a.wvf\" is too large to open."},
        {13, L"The file \"C:/Data/a.wvf\" could not be checked this time and was not opened."},
        {14, L"File system exception 14."},
        {-3, L"File system exception -3."},
    };
    for (const FilesystemCase& c : cases) {
        SCOPED_TRACE(c.code);
        const FilesystemException e(static_cast<FilesystemExceptionCode>(c.code), L"C:\\Data\\a.wvf");
        EXPECT_EQ(e.message(), c.expected);
        EXPECT_EQ(static_cast<int>(e.code()), c.code);
        // The stored path keeps its backslashes; only the message shows slashes.
        EXPECT_EQ(e.path(), L"C:\\Data\\a.wvf");
        EXPECT_EQ(e.detail(), L"");
        // Without an error passed to the constructor, the error pointer stays null, so callers
        // must test it before use.
        EXPECT_FALSE(e.error());
    }
}

TEST(FilesystemException, CopyNamesBothPaths)
{
    const FilesystemException e(FilesystemExceptionCode::FileNotCopied, L"/a/x.wvf", L"/b\\y.wvf");
    EXPECT_EQ(e.message(), L"The file \"/a/x.wvf\" could not be copied to \"/b/y.wvf\".");
    EXPECT_EQ(e.secondPath(), L"/b\\y.wvf");
}

TEST(FilesystemException, SystemErrorGivesTheSystemTextAndBothPaths)
{
    const boost::system::error_code ec(ENOENT, boost::system::system_category());
    // The backslash in the first path shows that paths taken from the error object are also
    // displayed with slashes.
    const boost::filesystem::filesystem_error fe("boost::filesystem::copy_file", "/src\\a b.wvf", "/dst/c.wvf", ec);
    const FilesystemException e(FilesystemExceptionCode::SystemError, &fe);
    const std::string sys = std::strerror(ENOENT);
    // Widening byte by byte is enough for plain ASCII system texts. The expected form is the text,
    // a colon, then both paths quoted and separated by a comma.
    const std::wstring expected = std::wstring(sys.begin(), sys.end()) + L": \"/src/a b.wvf\", \"/dst/c.wvf\"";
    EXPECT_EQ(e.message(), expected);
    ASSERT_TRUE(e.error());
    EXPECT_EQ(e.error()->code(), ec);
    // The paths shown in the message come from the error object; the exception's own path stays
    // empty because none was passed.
    EXPECT_EQ(e.path(), L"");
}

TEST(FilesystemException, SystemErrorWithoutPathsIsTheSystemTextAlone)
{
    const boost::system::error_code ec(EACCES, boost::system::system_category());
    const boost::filesystem::filesystem_error fe("op", ec);
    const FilesystemException e(FilesystemExceptionCode::SystemError, &fe);
    const std::string sys = std::strerror(EACCES);
    // With no paths in the error, the colon and the quotes disappear as well.
    EXPECT_EQ(e.message(), std::wstring(sys.begin(), sys.end()));
}

TEST(FilesystemException, CodeWithErrorAppendsTheSystemText)
{
    const boost::system::error_code ec(EACCES, boost::system::system_category());
    const boost::filesystem::filesystem_error fe("op", "/x", ec);
    const FilesystemException e(FilesystemExceptionCode::FileNotReadable, L"/data/f.xml", &fe);
    const std::string sys = std::strerror(EACCES);
    // The sentence names the path given to the exception, not the "/x" held by the error, and the
    // system text follows as a second sentence with its own full stop.
    EXPECT_EQ(e.message(), L"The file \"/data/f.xml\" could not be read. " + std::wstring(sys.begin(), sys.end()) + L".");
}

TEST(FilesystemException, CopiesAndClonesShareTheSameErrorObject)
{
    const boost::system::error_code ec(ENOENT, boost::system::system_category());
    const boost::filesystem::filesystem_error fe("op", "/x", ec);
    const FilesystemException e(FilesystemExceptionCode::SystemError, &fe);
    const FilesystemException copy(e);
    // Comparing addresses proves sharing: equal error codes alone would also pass if each copy
    // duplicated the object.
    EXPECT_EQ(copy.error().get(), e.error().get());
    EXPECT_NE(e.error().get(), &fe); // a private copy, not the caller's object

    const std::shared_ptr<Exception> clone = e.clone();
    // The clone comes back as a base pointer, and error() is read through the derived type; the
    // cast also fails if the clone lost that type.
    const auto* typed = dynamic_cast<const FilesystemException*>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->error().get(), e.error().get());
    EXPECT_EQ(typed->message(), e.message());
    EXPECT_STREQ(typed->what(), e.what());
}

} // namespace
