/*
 * Checks the messages of WvfException and the survival of its fields in a clone. One fixed set of
 * arguments (file, material, new name, version) is used for each code in the table, so a sentence
 * that picks the wrong argument shows the wrong word. The clone test then reads each field back
 * through the derived type.
 */
#include <Libraries/Basics/Exceptions/WvfException.h>

#include <gtest/gtest.h>

using namespace Libraries::Basics::Exceptions;

namespace {

struct WvfCase {
    int code;
    const wchar_t* expected;
};

TEST(WvfException, EveryCodeTakesItsArgumentsInOrder)
{
    const WvfCase cases[] = {
        {0, L"The file \"C:/m/a.wvf\" is not a valid Wvf file."},
        {1, L"The Wvf file \"C:/m/a.wvf\" could not be created."},
        {2, L"The Wvf format of the file \"C:/m/a.wvf\" is not supported any more."},
        {3, L"The Wvf file \"C:/m/a.wvf\" has version 0.9. Editing and other manipulations are only supported for "
            L"Wvf file versions 1.0 and above."},
        {4, L"Material \"Oak\" not found in file \"C:/m/a.wvf\"."},
        {5, L"No representation found for material \"Oak\" in file \"C:/m/a.wvf\"."},
        {6, L"The material name \"Oak\" already exists in the file \"C:/m/a.wvf\"."},
        {7, L"The material \"Oak\" could not be added to the file \"C:/m/a.wvf\"."},
        {8, L"The material \"Oak\" could not be renamed to \"Ash\" in the file \"C:/m/a.wvf\"."},
        {9, L"The material \"Oak\" could not be removed from the file \"C:/m/a.wvf\"."},
        {10, L"Preview image for \"C:/m/a.wvf\" could not be created."},
        {11, L"Wvf exception 11."},
    };
    for (const WvfCase& c : cases) {
        SCOPED_TRACE(c.code);
        // All four texts are distinct, so a swap is visible: code 8 must give "Oak" before "Ash",
        // and only code 3 shows "0.9". Code 11 has no sentence and falls back to its number.
        const WvfException e(static_cast<WvfExceptionCode>(c.code), L"C:\\m\\a.wvf", L"Oak", L"Ash", L"0.9");
        EXPECT_EQ(e.message(), c.expected);
    }
}

TEST(WvfException, CloneKeepsAllFields)
{
    const WvfException e(WvfExceptionCode::MaterialNotRenamed, L"C:\\m\\a.wvf", L"Oak", L"Ash", L"1.5");
    const std::shared_ptr<Exception> clone = e.clone();
    const auto* typed = dynamic_cast<const WvfException*>(clone.get());
    // The field accessors are read through the derived pointer, so a failed cast must stop the
    // test before they are used.
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->code(), WvfExceptionCode::MaterialNotRenamed);
    EXPECT_EQ(typed->filePath(), L"C:\\m\\a.wvf");
    EXPECT_EQ(typed->materialName(), L"Oak");
    EXPECT_EQ(typed->newMaterialName(), L"Ash");
    // The rename message contains no version, so comparing messages alone would not notice a clone
    // that dropped it.
    EXPECT_EQ(typed->version(), L"1.5");
    EXPECT_EQ(typed->message(), e.message());
}

} // namespace
