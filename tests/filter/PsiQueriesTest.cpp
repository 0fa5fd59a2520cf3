/*
 * Checks the query functions of psi_queries against a table store filled with PAT and PMT
 * sections. Each test feeds the sections it needs and then looks at the return code and the output
 * together, because the two vary separately: a getter may return S_OK and still leave its output
 * alone. Outputs are often preset to odd values so that a write, or the lack of one, can be seen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "filter/PsiQueries.h"
#include "platform/base/CritSec.h"
#include "sections/SectionBuilder.h"

namespace q = psi_queries;

namespace {

std::vector<uint8_t> Pat(std::initializer_list<std::pair<uint16_t, uint16_t>> programs, uint8_t sectionNumber = 0,
                         uint8_t lastSectionNumber = 0, uint16_t tsid = 0x0401, uint8_t version = 4) {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, tsid, version, sectionNumber, lastSectionNumber);
    // Each PAT opens with an entry for programme 0, which holds the network PID and is no real
    // programme. The counts and indexes expected below leave it out.
    pat.U16(0).Pid(0x0010);
    for (const auto& [number, pid] : programs)
        pat.U16(number).Pid(pid);
    return pat.Build();
}

// A PMT whose streams carry the given language codes, one ISO 639 descriptor each.
std::vector<uint8_t> Pmt(uint16_t program, uint8_t version, std::initializer_list<const char*> languages = {}) {
    // The first stream, type 0x02, never has descriptors. All languages go to the second one, type
    // 0x04, so stream 0 serves as the case without a language.
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, program, version);
    pmt.Pid(0x0101).BeginLength().EndLength();
    pmt.U8(0x02).Pid(0x0101).BeginLength().EndLength();
    // The descriptor loop stays open while the languages are added. Its length is known only at
    // EndLength.
    pmt.U8(0x04).Pid(0x0102).BeginLength();
    for (const char* code : languages)
        pmt.Descriptor(0x0A, {uint8_t(code[0]), uint8_t(code[1]), uint8_t(code[2]), 0x01});
    pmt.EndLength();
    return pmt.Build();
}

class PsiQueriesTest : public ::testing::Test {
protected:
    void Feed(const std::vector<uint8_t>& section) {
        // Sections fed here must be accepted. A failed ASSERT leaves only this helper, so the test
        // itself goes on after it.
        ASSERT_EQ(m_pin.ProcessSection(section.data(), static_cast<LONG>(section.size())), S_OK);
    }

    CCritSec m_lock;
    // With a null host there are no PIDs to map and no events to send; the store is used purely as
    // a container. It takes the address of m_lock, which is therefore declared first.
    CTableStore m_pin{&m_lock, nullptr};
};

TEST_F(PsiQueriesTest, PatGettersLeaveOutputsAloneWithoutAPat) {
    WORD word = 0xABCD;
    BYTE byte = 0xEE;
    DWORD count = 7;
    EXPECT_EQ(q::GetTransportStreamId(m_pin, &word), S_OK);
    EXPECT_EQ(q::GetPatVersion(m_pin, &byte), S_OK);
    EXPECT_EQ(q::GetProgramNumberAt(m_pin, 0, &word), S_OK);
    EXPECT_EQ(word, 0xABCD);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(q::GetProgramCount(m_pin, &count), S_OK);
    // The count is the exception: without a PAT it is set to 0, while the other outputs keep their
    // preset values.
    EXPECT_EQ(count, 0u);
    // Lookups by programme number fail instead, since no such programme is known.
    EXPECT_EQ(q::GetPmtPidOfProgram(m_pin, 1, &word), E_INVALIDARG);
    EXPECT_EQ(q::GetPmtVersion(m_pin, 1, &byte), E_INVALIDARG);
}

TEST_F(PsiQueriesTest, NullOutputsAreInvalidArguments) {
    // PAT and PMT are loaded first because an unknown programme gives E_INVALIDARG too. With
    // programme 1 present, the null pointer is the only possible cause.
    Feed(Pat({{1, 0x100}}));
    Feed(Pmt(1, 0));
    EXPECT_EQ(q::GetTransportStreamId(m_pin, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetPatVersion(m_pin, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetProgramCount(m_pin, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetProgramNumberAt(m_pin, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetPmtPidAt(m_pin, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetPmtPidOfProgram(m_pin, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetPmtVersion(m_pin, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetPcrPid(m_pin, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetStreamCount(m_pin, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetStreamTypeAt(m_pin, 1, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetElementaryPidAt(m_pin, 1, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetStreamLanguageAt(m_pin, 1, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(q::GetTable(m_pin, 0x00, nullptr), E_INVALIDARG);
}

TEST_F(PsiQueriesTest, ProgrammesCountOverAllPatSectionsButIndexOnlyTheFirst) {
    Feed(Pat({{1, 0x100}, {2, 0x200}}, 0, 1));
    Feed(Pat({{3, 0x300}, {4, 0x400}, {5, 0x500}}, 1, 1));
    DWORD count = 0;
    EXPECT_EQ(q::GetProgramCount(m_pin, &count), S_OK);
    // Two programmes in section 0 and three in section 1; the programme 0 entry of each section is
    // not counted.
    EXPECT_EQ(count, 5u);

    WORD value = 0;
    // Index 1 is programme 2, as the entry for programme 0 is skipped: index 0 is programme 1.
    EXPECT_EQ(q::GetProgramNumberAt(m_pin, 1, &value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(q::GetPmtPidAt(m_pin, 1, &value), S_OK);
    EXPECT_EQ(value, 0x200);
    value = 0x7777;
    // Index 2 is within the total of five but beyond the two programmes of the first section, so
    // it is refused and value keeps 0x7777.
    EXPECT_EQ(q::GetProgramNumberAt(m_pin, 2, &value), E_INVALIDARG);
    EXPECT_EQ(q::GetPmtPidAt(m_pin, 2, &value), E_INVALIDARG);
    EXPECT_EQ(value, 0x7777);
    EXPECT_EQ(q::GetPmtPidOfProgram(m_pin, 2, &value), S_OK);
    EXPECT_EQ(value, 0x200);
    EXPECT_EQ(q::GetPmtPidOfProgram(m_pin, 3, &value), E_INVALIDARG);  // second section's programme

    EXPECT_EQ(q::GetTransportStreamId(m_pin, &value), S_OK);
    EXPECT_EQ(value, 0x0401);
    BYTE version = 0;
    EXPECT_EQ(q::GetPatVersion(m_pin, &version), S_OK);
    EXPECT_EQ(version, 4);
}

TEST_F(PsiQueriesTest, PmtGettersAnswerPerProgramme) {
    Feed(Pat({{1, 0x100}}));
    Feed(Pmt(1, 9, {"deu", "eng"}));
    BYTE byte = 0;
    WORD word = 0;
    EXPECT_EQ(q::GetPmtVersion(m_pin, 1, &byte), S_OK);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(q::GetPcrPid(m_pin, 1, &word), S_OK);
    EXPECT_EQ(word, 0x0101);
    EXPECT_EQ(q::GetStreamCount(m_pin, 1, &word), S_OK);
    EXPECT_EQ(word, 2);
    EXPECT_EQ(q::GetStreamTypeAt(m_pin, 1, 1, &byte), S_OK);
    EXPECT_EQ(byte, 0x04);
    EXPECT_EQ(q::GetElementaryPidAt(m_pin, 1, 1, &word), S_OK);
    EXPECT_EQ(word, 0x0102);

    // Three letters and the terminating zero, the size that the getter is given here for its
    // result.
    char language[4] = "xyz";
    EXPECT_EQ(q::GetStreamLanguageAt(m_pin, 1, 0, language), S_OK);  // no descriptor: untouched
    EXPECT_STREQ(language, "xyz");
    EXPECT_EQ(q::GetStreamLanguageAt(m_pin, 1, 1, language), S_OK);  // the last descriptor decides
    EXPECT_STREQ(language, "eng");

    byte = 0x55;
    // The PMT has streams 0 and 1, so index 2 is out of range.
    EXPECT_EQ(q::GetStreamTypeAt(m_pin, 1, 2, &byte), E_INVALIDARG);
    EXPECT_EQ(q::GetStreamLanguageAt(m_pin, 1, 2, language), E_INVALIDARG);
    // Programme 2 has no PMT, and this gives the same code as a bad index.
    EXPECT_EQ(q::GetStreamTypeAt(m_pin, 2, 0, &byte), E_INVALIDARG);
    EXPECT_EQ(byte, 0x55);
}

TEST_F(PsiQueriesTest, PmtTableIsServedOnceEveryProgrammeHasItsSection) {
    Feed(Pat({{1, 0x100}, {2, 0x200}, {3, 0x300}}));
    Feed(Pmt(1, 0));
    Feed(Pmt(2, 0));
    // Starts as a non-null pointer so that the null written on failure is noticed.
    void* list = &m_pin;
    // Two of the three programmes listed in the PAT have a PMT, which is not enough.
    EXPECT_EQ(q::GetTable(m_pin, 0x02, &list), E_FAIL);
    EXPECT_EQ(list, nullptr);
    Feed(Pmt(3, 0));
    EXPECT_EQ(q::GetTable(m_pin, 0x02, &list), S_OK);
    // The result is the address of the store's own list and not a copy, so it changes with later
    // sections.
    EXPECT_EQ(list, m_pin.GetListVector(kPmtList));
    EXPECT_EQ(q::GetTable(m_pin, 0x00, &list), S_OK);
    EXPECT_EQ(list, m_pin.GetListVector(kPatList));
}

TEST_F(PsiQueriesTest, PmtTableOfAPatWithoutProgrammesIsTheEmptyList) {
    void* list = nullptr;
    EXPECT_EQ(q::GetTable(m_pin, 0x02, &list), E_FAIL);  // no PAT yet
    Feed(Pat({}));
    // The PAT holds only the entry for programme 0, so no PMT is awaited and the empty list counts
    // as complete.
    EXPECT_EQ(q::GetTable(m_pin, 0x02, &list), S_OK);
    EXPECT_EQ(list, m_pin.GetListVector(kPmtList));
}

TEST_F(PsiQueriesTest, TablesThatAreNotServedOrNotStored) {
    // E_NOTIMPL marks ids that the query does not serve at all, E_FAIL those it serves but for
    // which nothing is stored. The id is a WORD, so a value above 0xFF such as 0x1234 has to be
    // turned down too.
    const struct {
        WORD tableId;
        HRESULT expected;
    } kCases[] = {{0x72, E_NOTIMPL}, {0x80, E_NOTIMPL}, {0x8F, E_NOTIMPL}, {0x03, E_NOTIMPL},
                  {0xCE, E_NOTIMPL}, {0xFF, E_NOTIMPL}, {0x1234, E_NOTIMPL}, {0x41, E_FAIL},
                  {0x01, E_FAIL},    {0x42, E_FAIL},    {0x50, E_FAIL},    {0x6F, E_FAIL},
                  {0xC8, E_FAIL},    {0xC9, E_FAIL},    {0xCD, E_FAIL}};
    for (const auto& c : kCases) {
        void* list = &m_pin;
        EXPECT_EQ(q::GetTable(m_pin, c.tableId, &list), c.expected) << std::hex << c.tableId;
        EXPECT_EQ(list, nullptr);
    }
}

}  // namespace
