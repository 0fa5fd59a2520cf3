/*
 * Tests media types, media samples and the memory allocator that lends the samples out. An
 * allocator is given its properties, committed, asked for buffers and decommitted; a sample's last
 * Release hands it back for reuse. The fixture compares the number of live objects before and
 * after each test, so a leaked reference fails the test that leaked it.
 */
#include "platform/base/MediaSample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/base/ComRuntime.h"
#include "platform/base/MediaErrors.h"
#include "platform/base/MediaType.h"

namespace {

class MediaSampleTest : public ::testing::Test {
protected:
    // Remembers the count instead of expecting zero, so objects that already existed do not
    // matter.
    void SetUp() override { m_objects = CBaseObject::ObjectsActive(); }
    void TearDown() override { EXPECT_EQ(CBaseObject::ObjectsActive(), m_objects); }

    // Returns an allocator that is not yet committed and whose reference the caller must release.
    // The requested buffer count and size must be granted exactly, because the tests rely on
    // running out of buffers at a known point.
    static IMemAllocator* NewAllocator(LONG buffers, LONG size) {
        IMemAllocator* pAllocator = nullptr;
        EXPECT_EQ(CreateMemoryAllocator(&pAllocator), S_OK);
        ALLOCATOR_PROPERTIES request{buffers, size, 16, 0};
        ALLOCATOR_PROPERTIES actual{};
        EXPECT_EQ(pAllocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(actual.cBuffers, buffers);
        EXPECT_EQ(actual.cbBuffer, size);
        return pAllocator;
    }

private:
    LONG m_objects = 0;
};

TEST_F(MediaSampleTest, MediaTypeCopiesOwnTheirFormatBlock) {
    const BYTE format[] = {1, 2, 3, 4};
    CMediaType original(&MEDIATYPE_Video);
    original.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    original.SetFormatType(&FORMAT_MPEG2Video);
    ASSERT_TRUE(original.SetFormat(format, sizeof(format)));

    CMediaType copy(original);
    EXPECT_TRUE(copy == original);
    // Equal contents in separate blocks: changing the copy's first byte from 1 to 9 must leave the
    // original at 1, which makes the two types unequal.
    EXPECT_NE(copy.Format(), original.Format());
    copy.Format()[0] = 9;
    EXPECT_TRUE(copy != original);

    AM_MEDIA_TYPE* pHanded = CreateMediaType(&original);
    ASSERT_NE(pHanded, nullptr);
    EXPECT_TRUE(CMediaType(*pHanded) == original);
    EXPECT_NE(pHanded->pbFormat, original.pbFormat);
    // Frees the format block together with the structure that CreateMediaType allocated.
    DeleteMediaType(pHanded);

    // Assignment has to replace a format block that the target already owns; the 9 shows that the
    // new bytes arrived.
    original = copy;
    EXPECT_EQ(original.Format()[0], 9);
    original.InitMediaType();
    EXPECT_EQ(original.FormatLength(), 0u);
    EXPECT_FALSE(original.IsValid());
}

TEST_F(MediaSampleTest, PartialTypesMatchOnTheGuidsTheySet) {
    const CMediaType full = [] {
        CMediaType t(&MEDIATYPE_MPEG2_SECTIONS);
        t.SetSubtype(&MEDIASUBTYPE_MPEG2DATA);
        t.SetFormatType(&FORMAT_None);
        return t;
    }();
    // A type that sets its major type, subtype and format type counts as full. A GUID left unset
    // matches any value, so the major type alone matches, whereas a different subtype fails even
    // under the same major type.
    EXPECT_FALSE(full.IsPartiallySpecified());

    CMediaType majorOnly(&MEDIATYPE_MPEG2_SECTIONS);
    EXPECT_TRUE(majorOnly.IsPartiallySpecified());
    EXPECT_TRUE(full.MatchesPartial(&majorOnly));

    CMediaType otherMajor(&MEDIATYPE_Stream);
    EXPECT_FALSE(full.MatchesPartial(&otherMajor));

    CMediaType otherSub(&MEDIATYPE_MPEG2_SECTIONS);
    otherSub.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_FALSE(full.MatchesPartial(&otherSub));
}

TEST_F(MediaSampleTest, SampleKeepsLengthFlagsAndTypeUntilItGoesBack) {
    // With a single buffer, the second GetBuffer below can only return the sample that was just
    // released.
    IMemAllocator* pAllocator = NewAllocator(1, 188);
    ASSERT_EQ(pAllocator->Commit(), S_OK);

    IMediaSample* pSample = nullptr;
    ASSERT_EQ(pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(pSample->GetSize(), 188);
    BYTE* pBuffer = nullptr;
    ASSERT_EQ(pSample->GetPointer(&pBuffer), S_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pBuffer) % 16, 0u);
    // The capacity is 188 bytes, so 189 is one too many; a negative length is refused with the
    // same code.
    EXPECT_EQ(pSample->SetActualDataLength(189), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(pSample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(pSample->SetActualDataLength(100), S_OK);
    EXPECT_EQ(pSample->GetActualDataLength(), 100);

    REFERENCE_TIME start = 0, end = 0;
    EXPECT_EQ(pSample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 10, t1 = 20;
    pSample->SetTime(&t0, &t1);
    EXPECT_EQ(pSample->GetTime(&start, &end), S_OK);
    EXPECT_EQ(end, 20);
    pSample->SetDiscontinuity(TRUE);
    EXPECT_EQ(pSample->IsDiscontinuity(), S_OK);

    AM_MEDIA_TYPE* pType = nullptr;
    // S_FALSE means that the sample carries no type change.
    EXPECT_EQ(pSample->GetMediaType(&pType), S_FALSE);
    CMediaType change(&MEDIATYPE_Stream);
    pSample->SetMediaType(&change);
    ASSERT_EQ(pSample->GetMediaType(&pType), S_OK);
    EXPECT_EQ(pType->majortype, MEDIATYPE_Stream);
    // GetMediaType hands out a copy that the caller has to delete.
    DeleteMediaType(pType);

    // Zero references here means that the sample returns to its allocator, not that it is
    // destroyed.
    EXPECT_EQ(pSample->Release(), 0u);
    // The same sample comes out again with nothing of its last use.
    ASSERT_EQ(pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(pSample->GetActualDataLength(), 0);
    EXPECT_EQ(pSample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(pSample->GetMediaType(&pType), S_FALSE);
    EXPECT_EQ(pSample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    pSample->Release();
    pAllocator->Release();
}

TEST_F(MediaSampleTest, AllocatorRefusesChangesWhileCommittedOrBuffersAreOut) {
    IMemAllocator* pAllocator = nullptr;
    ASSERT_EQ(CreateMemoryAllocator(&pAllocator), S_OK);
    // Commit needs a buffer count and size first.
    EXPECT_EQ(pAllocator->Commit(), VFW_E_SIZENOTSET);
    ALLOCATOR_PROPERTIES request{2, 64, 3, 0};
    ALLOCATOR_PROPERTIES actual{};
    // An alignment of 3 is refused, while 0 is accepted below and reported back as 1.
    EXPECT_EQ(pAllocator->SetProperties(&request, &actual), VFW_E_BADALIGN);
    request.cbAlign = 0;
    ASSERT_EQ(pAllocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cbAlign, 1);

    IMediaSample* pSample = nullptr;
    // Fails at once instead of waiting, although no flag asks for that.
    EXPECT_EQ(pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(pAllocator->Commit(), S_OK);
    EXPECT_EQ(pAllocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

    IMediaSample* pOther = nullptr;
    ASSERT_EQ(pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(pAllocator->GetBuffer(&pOther, nullptr, nullptr, 0), S_OK);
    IMediaSample* pThird = nullptr;
    // Both buffers are out, so without AM_GBF_NOWAIT this call would block the test for good.
    EXPECT_EQ(pAllocator->GetBuffer(&pThird, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    ASSERT_EQ(pAllocator->Decommit(), S_OK);
    // Decommitting alone does not permit new properties: two samples are still out, and the error
    // differs from the one given while committed.
    EXPECT_EQ(pAllocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    pOther->Release();

    // Samples out keep the allocator: the last one back frees it all.
    pAllocator->Release();
    BYTE* pBuffer = nullptr;
    ASSERT_EQ(pSample->GetPointer(&pBuffer), S_OK);
    // Writes the last of the 64 bytes after the test has given up its allocator reference, so the
    // memory has to outlive that release.
    pBuffer[63] = 0xFF;
    pSample->Release();
}

TEST_F(MediaSampleTest, DecommitWakesAWaitingGetBuffer) {
    IMemAllocator* pAllocator = NewAllocator(1, 32);
    ASSERT_EQ(pAllocator->Commit(), S_OK);
    IMediaSample* pHeld = nullptr;
    ASSERT_EQ(pAllocator->GetBuffer(&pHeld, nullptr, nullptr, 0), S_OK);

    // Written by the waiting thread and read only after join, so it needs no lock.
    HRESULT waited = S_OK;
    std::thread waiter([&] {
        IMediaSample* pSample = nullptr;
        waited = pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0);
        // Keeps an unexpected success from leaking a sample as well as failing the check below.
        if (pSample != nullptr) pSample->Release();
    });
    // Gives the thread time to block in GetBuffer. Should it start later, it finds the allocator
    // decommitted and gets the same error, so the result does not depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pAllocator->Decommit();
    waiter.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);

    // A commit with the sample still out uses the same samples again.
    ASSERT_EQ(pAllocator->Commit(), S_OK);
    pHeld->Release();
    // The only buffer is free again once pHeld is released; AM_GBF_NOWAIT turns a sample that
    // failed to come back into a test failure instead of a hang.
    ASSERT_EQ(pAllocator->GetBuffer(&pHeld, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    pHeld->Release();
    pAllocator->Release();
}

}  // namespace
