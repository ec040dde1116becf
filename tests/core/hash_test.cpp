#include "core/hash.h"

#include <gtest/gtest.h>

TEST(Hash, Fnv1aGivesThePublishedValuesAndContinues)
{
    EXPECT_EQ(System::fnv1a(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(System::fnv1a("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(System::fnv1a("foobar"), 0x85944171f73967e8ull);
    EXPECT_EQ(System::fnv1a("bar", System::fnv1a("foo")), System::fnv1a("foobar"));
    // Bytes above 127 and zero bytes count as bytes.
    EXPECT_EQ(System::fnv1a(std::string_view("\xff\0", 2)),
              System::fnv1a(std::string_view("\0", 1), System::fnv1a("\xff")));
    EXPECT_NE(System::fnv1a(std::string_view("\0", 1)), System::fnv1a(""));
    // The memory form (the graphics layer's keys) is the same hash.
    EXPECT_EQ(System::fnv1aBytes("foobar", 6), 0x85944171f73967e8ull);
    EXPECT_EQ(System::fnv1aBytes("bar", 3, System::fnv1aBytes("foo", 3)), System::fnv1a("foobar"));
}

TEST(Hash, NamesHashTheirUtf16BytesLowByteFirst)
{
    using std::string_view;
    EXPECT_EQ(System::fnv1aUtf16(L""), System::Fnv1aBasis);
    EXPECT_EQ(System::fnv1aUtf16(L"a"), System::fnv1a(string_view("a\0", 2)));
    // U+8272, and U+1F600 as the pair D83D DE00.
    EXPECT_EQ(System::fnv1aUtf16(L"色"), System::fnv1a(string_view("\x72\x82", 2)));
    EXPECT_EQ(System::fnv1aUtf16(L"x\U0001F600"), System::fnv1a(string_view("x\0\x3d\xd8\x00\xde", 6)));
    EXPECT_EQ(System::Utf16NameHash()(L"色"), size_t(System::fnv1aUtf16(L"色")));
}
