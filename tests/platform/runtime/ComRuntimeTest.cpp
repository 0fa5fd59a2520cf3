/*
 * Checks the runtime's task memory functions and the text form of a GUID, with buffers around the
 * smallest size that fits.
 */
#include "platform/base/ComRuntime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

namespace {

TEST(ComRuntimeTest, TaskMemory) {
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(12 * sizeof(CLSID)));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 12 * sizeof(CLSID));
    CoTaskMemFree(p);

    // An allocation of zero bytes still yields a pointer that has to be freed, and freeing null is
    // allowed.
    void* pEmpty = CoTaskMemAlloc(0);
    EXPECT_NE(pEmpty, nullptr);
    CoTaskMemFree(pEmpty);
    CoTaskMemFree(nullptr);
}

TEST(ComRuntimeTest, StringFromGuid2BufferSizes) {
    const GUID guid = MakeGuid("{82801a43-a5ca-4ec6-9ca5-500e336eccc9}");
    const wchar_t* const expected = L"{82801A43-A5CA-4EC6-9CA5-500E336ECCC9}";
    struct Case {
        int cchMax;
        int result;
    };
    // The text has 38 characters, so 39 is the smallest buffer that also holds the terminator, and
    // the result counts that terminator. A negative size fails like one that is too small.
    const Case cases[] = {{0, 0}, {1, 0}, {38, 0}, {39, 39}, {40, 39}, {64, 39}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cchMax);
        OLECHAR buffer[64];
        std::wmemset(buffer, L'x', 64);
        EXPECT_EQ(StringFromGUID2(guid, buffer, c.cchMax), c.result);
        if (c.result != 0) {
            EXPECT_STREQ(buffer, expected);
            EXPECT_EQ(buffer[39], L'x');  // nothing written past the terminator
        } else {
            EXPECT_EQ(buffer[0], L'x');  // untouched on failure
        }
    }
    EXPECT_EQ(StringFromGUID2(guid, nullptr, 39), 0);

    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, buffer, 39), 39);
    EXPECT_STREQ(buffer, L"{00000000-0000-0000-C000-000000000046}");
}

}  // namespace
