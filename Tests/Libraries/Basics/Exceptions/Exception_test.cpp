/*
 * Checks the behaviour that the exception classes share through their base: the wide message, the
 * detail, the narrow what() text and polymorphic cloning. The tests build concrete exceptions and
 * read them back through their own type, through Exception pointers or as std::exception. The
 * clone test makes each copy on another thread and compares it with its original there and then,
 * so both are alive during the comparison.
 */
#include <Libraries/Basics/Exceptions/Exception.h>
#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>

#include <gtest/gtest.h>

#include <future>
#include <typeinfo>

using namespace Libraries::Basics::Exceptions;

namespace {

TEST(Exception, WhatIsTheLatin1NarrowingOfTheMessage)
{
    // U+00E4 fits a byte; U+20AC does not; U+1F600 counts as two UTF-16 units.
    std::wstring detail = L"\u00E4 \u20AC ";
    // The character is appended as a single wchar_t, which works because wchar_t has 32 bits here;
    // a 16-bit one would cut the value to 0xF600.
    detail.push_back(static_cast<wchar_t>(0x1F600));
    const InternalException e(detail);
    EXPECT_EQ(e.message(), L"Internal error: " + detail);
    // Five wide characters after the prefix become six bytes, so the narrow text can be longer
    // than the message.
    EXPECT_STREQ(e.what(), "Internal error: \xE4 ? ??");
}

TEST(Exception, InternalExceptionKeepsItsCauseAsDetail)
{
    const InternalException e(L"Error while allocating 3 x 4 bitmap");
    EXPECT_EQ(e.message(), L"Internal error: Error while allocating 3 x 4 bitmap");
    EXPECT_EQ(e.detail(), L"Error while allocating 3 x 4 bitmap");
}

TEST(Exception, ClonesKeepTheDynamicTypeAcrossThreads)
{
    const FilesystemException fs(FilesystemExceptionCode::FileNotFound, L"/a");
    const FileFormatException ff(L"/b", L"bad");
    const InternalException in(L"x");
    const WvfException wvf(WvfExceptionCode::MaterialNotFound, L"/c.wvf", L"M", L"", L"");
    const Exception* originals[] = {&fs, &ff, &in, &wvf};
    for (const Exception* original : originals) {
        SCOPED_TRACE(typeid(*original).name());
        // Errors are cloned on a worker thread and read on another one.
        std::shared_ptr<Exception> clone = std::async(std::launch::async, [original] { return original->clone(); }).get();
        // The checks below dereference the clone, so a null result has to end the test here.
        ASSERT_TRUE(clone);
        EXPECT_NE(clone.get(), original);
        const Exception& cloned = *clone;
        // Applied to a reference to a polymorphic object, typeid yields the dynamic type; a clone
        // sliced to the base class would fail here.
        EXPECT_EQ(typeid(cloned), typeid(*original));
        EXPECT_EQ(clone->message(), original->message());
        EXPECT_EQ(clone->detail(), original->detail());
        EXPECT_STREQ(clone->what(), original->what());
    }
}

TEST(Exception, CaughtAsStandardException)
{
    try {
        throw FileFormatException(L"", L"");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The file has an invalid format.");
    }
}

} // namespace
