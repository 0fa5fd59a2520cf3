/*
 * Feeds hand-built CAT sections, and one recorded section file, through a page harness and
 * compares the texts that the CAT page then displays. The sections normally go in first and Show()
 * follows, because the page reads what is stored at the moment it is shown and does not follow
 * later arrivals. Reshow() makes it read the store again.
 */
#include "pages/CatPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sections/SectionBuilder.h"
#include "sections/SectionFile.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/TestData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Control ids by which the harness reads the page's fields; they have to agree with the page's
// dialog.
constexpr int kTsid = 1003, kVersion = 1018, kCaSystem = 1019, kCaPid = 1020, kPrivateData = 1021;

Bytes Pat(uint16_t tsid) { return CSectionBuilder::Long(0x00, tsid, 1).U16(1).Pid(0x100).Build(); }

// A CAT section whose loop holds the given descriptors (tag, payload).
Bytes Cat(uint8_t version, const std::vector<std::pair<uint8_t, Bytes>>& descriptors, uint8_t sectionNumber = 0,
          uint8_t lastSectionNumber = 0) {
    // A CAT has no identifier of its own, so the 16-bit field where a PAT carries its tsid is
    // filled with ones.
    CSectionBuilder b = CSectionBuilder::Long(0x01, 0xFFFF, version, sectionNumber, lastSectionNumber);
    for (const auto& [tag, payload] : descriptors) b.Descriptor(tag, payload);
    return b.Build();
}

class CatPageTest : public ::testing::Test {
protected:
    void Show() { m_page.Show(CLSID_CatPage, &CCatPage::CreateInstance); }
    page_test::CPageHarness m_page;
};

TEST_F(CatPageTest, EmptyStoreShowsTheInitialValues) {
    Show();
    EXPECT_EQ(m_page.Text(kTsid), "0  [0x0000]");
    // A section's version has 5 bits, 0 to 31, so 255 can only mean that no CAT was read. In the
    // same way 0xFFFF lies outside the 13-bit PID range.
    EXPECT_EQ(m_page.Text(kVersion), "255");
    EXPECT_EQ(m_page.Text(kCaSystem), "0 [0x0000]");
    EXPECT_EQ(m_page.Text(kCaPid), "65535 [0xFFFF]");
    EXPECT_EQ(m_page.Text(kPrivateData), "");
}

TEST_F(CatPageTest, OneCaDescriptorWithPrivateData) {
    m_page.Feed(Pat(0x1001));
    // The bytes 0B 00 are the CA system. In E1 23 the top three bits are reserved: 0xE123 & 0x1FFF
    // = 0x0123 = 291. The rest, AA BB, is private data.
    ASSERT_EQ(m_page.Feed(Cat(7, {{0x09, {0x0B, 0x00, 0xE1, 0x23, 0xAA, 0xBB}}})), S_OK);
    Show();
    EXPECT_EQ(m_page.Text(kTsid), "4097  [0x1001]");
    EXPECT_EQ(m_page.Text(kVersion), "7");
    EXPECT_EQ(m_page.Text(kCaSystem), "2816 [0x0B00]");
    EXPECT_EQ(m_page.Text(kCaPid), "291 [0x0123]");
    EXPECT_EQ(m_page.Text(kPrivateData), "AA BB ");
}

TEST_F(CatPageTest, LastCaDescriptorDecidesAndOtherTagsArePassedOver) {
    // The second CA descriptor has no private bytes: the first one's are gone.
    m_page.Feed(Cat(3, {{0x09, {0x0B, 0x00, 0xE1, 0x23, 0xAA}}, {0x09, {0x01, 0x00, 0xE0, 0x40}}, {0x0A, {'e', 'n', 'g', 0}}}));
    Show();
    EXPECT_EQ(m_page.Text(kCaSystem), "256 [0x0100]");
    EXPECT_EQ(m_page.Text(kCaPid), "64 [0x0040]");
    EXPECT_EQ(m_page.Text(kPrivateData), "");
}

TEST_F(CatPageTest, CatWithoutCaDescriptorShowsOnlyItsVersion) {
    m_page.Feed(Cat(5, {}));
    Show();
    EXPECT_EQ(m_page.Text(kVersion), "5");
    EXPECT_EQ(m_page.Text(kCaSystem), "0 [0x0000]");
    EXPECT_EQ(m_page.Text(kCaPid), "65535 [0xFFFF]");
}

TEST_F(CatPageTest, OnlyTheFirstSectionIsRead) {
    m_page.Feed(Cat(2, {{0x09, {0x0B, 0x00, 0xE1, 0x23}}}, 0, 1));
    // Section 1 differs in every CA field (0x0C00, PID 0x0200, private byte 11), so any reading of
    // it would change one of the texts below.
    m_page.Feed(Cat(2, {{0x09, {0x0C, 0x00, 0xE2, 0x00, 0x11}}}, 1, 1));
    Show();
    EXPECT_EQ(m_page.Text(kCaSystem), "2816 [0x0B00]");
    EXPECT_EQ(m_page.Text(kCaPid), "291 [0x0123]");
    EXPECT_EQ(m_page.Text(kPrivateData), "");
}

TEST_F(CatPageTest, FullPrivateDataIsShownWhole) {
    Bytes payload = {0x0B, 0x00, 0xE1, 0x23};
    // The four fixed bytes and these 251 make 255, the most that an 8-bit descriptor length can
    // state.
    for (int i = 0; i < 251; ++i) payload.push_back(static_cast<uint8_t>(i));
    m_page.Feed(Cat(1, {{0x09, payload}}));
    Show();
    const std::string text = m_page.Text(kPrivateData);
    // Each byte is shown as two hex digits and a space, 753 characters in all. The assertion also
    // keeps the substr() calls below within the text.
    ASSERT_EQ(text.size(), 3u * 251);
    EXPECT_EQ(text.substr(0, 9), "00 01 02 ");
    // The loop ended at i = 250, so the last two bytes are F9 and FA.
    EXPECT_EQ(text.substr(text.size() - 6), "F9 FA ");
}

TEST_F(CatPageTest, NewSectionsShowAfterSwitchingBackOnly) {
    Show();
    m_page.Feed(Cat(4, {{0x09, {0x0B, 0x00, 0xE1, 0x23}}}));
    EXPECT_EQ(m_page.Text(kVersion), "255");
    m_page.Reshow();
    EXPECT_EQ(m_page.Text(kVersion), "4");
    EXPECT_EQ(m_page.Text(kCaSystem), "2816 [0x0B00]");
}

TEST(CatPageRealData, CatOfALiveCapture) {
    REQUIRE_TEST_DATA("sections/dvb-sdt-other-bat-eit.bin");
    CSectionFile file;
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath("sections/dvb-sdt-other-bat-eit.bin").string(), error)) << error;
    page_test::CPageHarness page;
    for (size_t i = 0; i < file.GetSections().size(); ++i)
        page.Feed(Bytes(file.SectionData(i), file.SectionData(i) + file.GetSections()[i].length));
    page.Show(CLSID_CatPage, &CCatPage::CreateInstance);
    // Three NDS CA descriptors, all with EMM PID 0x012D; the last one decides.
    EXPECT_EQ(page.Text(kVersion), "0");
    EXPECT_EQ(page.Text(kCaSystem), "2509 [0x09CD]");
    EXPECT_EQ(page.Text(kCaPid), "301 [0x012D]");
    EXPECT_EQ(page.Text(kPrivateData), "");
    EXPECT_EQ(page.Text(kTsid), "10100  [0x2774]");
}

}  // namespace
