/*
 * Checks what an ErrorMessage keeps of the exception it is built from, and how its flags behave.
 * Plain standard exceptions come back as a std::runtime_error with the same text, while
 * InternalException and Boost's filesystem_error keep their own type and data. The constructor's
 * two bools, abortable and suppressible, are read back unchanged; the aborted and suppressed
 * answers are set afterwards through the message.
 */
#include <Libraries/Control/Messages/ErrorMessage.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>

#include <gtest/gtest.h>

#include <boost/filesystem/exception.hpp>

#include <new>
#include <stdexcept>
#include <typeinfo>

namespace {

using Libraries::Control::Messages::ErrorMessage;
namespace Ex = Libraries::Basics::Exceptions;

// A plain standard exception keeps its text; libstdc++'s std::exception
// would answer "std::exception".
TEST(ErrorMessage, PlainStandardExceptionsKeepTheirText)
{
    const std::runtime_error runtime("cannot read /tmp/a.obj");
    const std::invalid_argument argument("bad size 0");
    const std::bad_alloc noMemory;
    // The casts give the braced list a single element type; three different pointer types would
    // not deduce.
    for (const std::exception* caught : {static_cast<const std::exception*>(&runtime),
                                         static_cast<const std::exception*>(&argument),
                                         static_cast<const std::exception*>(&noMemory)}) {
        SCOPED_TRACE(caught->what());
        const ErrorMessage message(*caught, false, false);
        ASSERT_NE(message.exception(), nullptr);
        const std::exception& copy = *message.exception();
        // typeid on a reference yields the dynamic type, so this is an exact match. Neither
        // invalid_argument nor bad_alloc derives from runtime_error, so the copy changes type here
        // and only the text survives.
        EXPECT_EQ(typeid(copy), typeid(std::runtime_error));
        EXPECT_STREQ(message.exception()->what(), caught->what());
    }
}

TEST(ErrorMessage, ApplicationExceptionsKeepTheirTypeInAnIndependentCopy)
{
    const Ex::InternalException internal(L"Invalid material type");
    const ErrorMessage message(internal, true, false);
    const auto* copy = dynamic_cast<const Ex::InternalException*>(message.exception().get());
    ASSERT_NE(copy, nullptr);
    // A different address shows that the message holds its own object, not a pointer to the
    // caller's.
    EXPECT_NE(static_cast<const void*>(copy), static_cast<const void*>(&internal));
    EXPECT_EQ(copy->detail(), L"Invalid material type");
    // what() puts a prefix before the detail, while detail() returns the bare wide text.
    EXPECT_STREQ(copy->what(), "Internal error: Invalid material type");
    EXPECT_EQ(dynamic_cast<const Ex::FileFormatException*>(message.exception().get()), nullptr);
}

TEST(ErrorMessage, FileSystemLibraryErrorsKeepCodeAndPaths)
{
    const boost::filesystem::filesystem_error error(
        "rename", "/s/old.mvs", "/s/new.mvs",
        boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory));
    const ErrorMessage message(error, false, true);
    const auto* copy = dynamic_cast<const boost::filesystem::filesystem_error*>(message.exception().get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->code(), error.code());
    EXPECT_EQ(copy->path1(), error.path1());
    EXPECT_EQ(copy->path2(), error.path2());
    EXPECT_STREQ(copy->what(), error.what());
}

TEST(ErrorMessage, InputFlagsAsGivenAnswersStartFalse)
{
    const std::runtime_error e("x");
    // Two values for each flag make four combinations, each with a new message so that answers set
    // in one round cannot reach the next.
    for (bool abortable : {false, true}) {
        for (bool suppressible : {false, true}) {
            ErrorMessage message(e, abortable, suppressible);
            EXPECT_EQ(message.isAbortable(), abortable);
            EXPECT_EQ(message.isSuppressible(), suppressible);
            EXPECT_FALSE(message.isAborted());
            EXPECT_FALSE(message.isSuppressed());
            // The setters take effect even where abortable or suppressible is false.
            message.setAborted(true);
            message.setSuppressed(true);
            EXPECT_TRUE(message.isAborted());
            EXPECT_TRUE(message.isSuppressed());
        }
    }
}

} // namespace
