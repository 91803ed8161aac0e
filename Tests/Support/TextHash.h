#pragma once
// A fingerprint of a text's exact bytes, for tests that pin a generated text
// without copying it: 64-bit FNV-1a, which python3 reproduces in three lines
// (the expected values in the tests were computed that way from the texts).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ios>
#include <string>
#include <string_view>

namespace lxtest {

constexpr std::uint64_t fnv1a64(std::string_view text) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The published check values of the 64-bit FNV-1a function.
static_assert(fnv1a64("") == 0xcbf29ce484222325ull);
static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cull);
static_assert(fnv1a64("foobar") == 0x85944171f73967e8ull);

// A text pinned by its length and fingerprint.
struct PinnedText {
    const char* name;
    std::function<std::string()> text;
    std::size_t length;
    std::uint64_t fnv1a;
};

// Expects every text to have its pinned length and fingerprint; a failure
// names the text and prints the fingerprint it has now.
template <std::size_t N>
void expectPinnedTexts(const PinnedText (&texts)[N])
{
    for (const PinnedText& pinned : texts) {
        SCOPED_TRACE(pinned.name);
        const std::string text = pinned.text();
        EXPECT_EQ(text.size(), pinned.length);
        EXPECT_EQ(fnv1a64(text), pinned.fnv1a) << std::hex << "0x" << fnv1a64(text);
    }
}

} // namespace lxtest
