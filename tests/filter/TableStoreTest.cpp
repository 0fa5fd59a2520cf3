#include "filter/TableStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "psi/CatSection.h"
#include "psi/PatSection.h"
#include "psi/PmtSection.h"
#include "sections/SectionBuilder.h"

// Allocation failure on demand: while armed, the allocation after the given number
// of successful ones fails, and so does every one after it.
namespace {
// Counts down for the current thread alone, so allocations made by other threads are not touched.
// Minus one means disarmed, zero means fail now, and a positive value is the number of allocations
// that may still succeed.
thread_local long g_allocationsBeforeFailure = -1;
}

// Kept out of line, so that the compiler never pairs an inlined free with a new.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // Tested before the countdown, and zero is never counted below itself, so the failure lasts
    // until disarmed. Armed with 2, two allocations pass (2 to 1, 1 to 0), and the third and all
    // later ones throw.
    if (g_allocationsBeforeFailure == 0) throw std::bad_alloc();
    if (g_allocationsBeforeFailure > 0) --g_allocationsBeforeFailure;
    // malloc may return null for a size of zero, while operator new must give a usable pointer, so
    // one byte is asked for instead.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced as well, because the compiler may call either one, and both have
// to free what the malloc above handed out.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
// Arms the countdown for one scope. The destructor goes back to disarmed and not to an earlier
// value, so guards must not be nested. Keep the scope down to the call under test, since anything
// else that allocates in it uses up the count too.
class CFailAllocationsAfter {
public:
    explicit CFailAllocationsAfter(long successes) { g_allocationsBeforeFailure = successes; }
    ~CFailAllocationsAfter() { g_allocationsBeforeFailure = -1; }
};

struct SPidCall {
    char kind;  // 'M' mapped, 'U' unmapped
    WORD pid;
    // The defaulted comparison lets a whole vector of calls be compared with EXPECT_EQ, which
    // checks the order and the number of calls as well as their contents.
    bool operator==(const SPidCall&) const = default;
};

struct SEvent {
    LONG code;
    LONG_PTR param;
    bool operator==(const SEvent&) const = default;
};

// GoogleTest finds these overloads by argument-dependent lookup and uses them in failure messages.
// The call {'M', 0x100} prints as M0x100.
void PrintTo(const SPidCall& c, std::ostream* os) { *os << c.kind << std::hex << "0x" << c.pid; }
void PrintTo(const SEvent& e, std::ostream* os) { *os << std::hex << "{0x" << e.code << ", 0x" << e.param << "}"; }

// Records what the pin asks of the graph; can be told to fail the demultiplexer calls.
class CRecordingHost final : public ISectionPinHost {
public:
    CRecordingHost() {
        // Room enough that recording never allocates while a test makes allocations fail.
        calls.reserve(256);
        events.reserve(256);
        m_mapped.reserve(256);
    }

    // The call is recorded before the failure switch is looked at, so refused attempts show up in
    // TakeCalls too. m_mapped takes a PID once however often it is mapped, so a single unmap is
    // enough to remove it.
    HRESULT MapSectionPid(WORD pid) override {
        calls.push_back({'M', pid});
        if (failMap) return E_FAIL;
        if (std::find(m_mapped.begin(), m_mapped.end(), pid) == m_mapped.end()) m_mapped.push_back(pid);
        return S_OK;
    }
    // Unmapping a PID that is not mapped succeeds and changes nothing but the record. A failed
    // unmap leaves the PID in m_mapped, as if the demultiplexer went on delivering it.
    HRESULT UnmapSectionPid(WORD pid) override {
        calls.push_back({'U', pid});
        if (failUnmap) return E_FAIL;
        auto it = std::find(m_mapped.begin(), m_mapped.end(), pid);
        if (it != m_mapped.end()) m_mapped.erase(it);
        return S_OK;
    }
    ISectionForwarder* CreateForwarder() override { return nullptr; }
    void NotifyFilterEvent(LONG code, LONG_PTR param1) override { events.push_back({code, param1}); }

    // The calls made since the last time this was asked.
    std::vector<SPidCall> TakeCalls() {
        // Copies only the tail after m_taken; calls itself keeps the full history, which some
        // tests check directly. Because m_taken is an index into calls, calls must not be cleared
        // from outside, unlike events, which tests do clear.
        std::vector<SPidCall> taken(calls.begin() + static_cast<ptrdiff_t>(m_taken), calls.end());
        m_taken = calls.size();
        return taken;
    }
    // The PIDs that the demultiplexer delivers now, sorted.
    std::vector<WORD> NetMapped() const {
        std::vector<WORD> mapped = m_mapped;
        std::sort(mapped.begin(), mapped.end());
        return mapped;
    }

    std::vector<SPidCall> calls;
    std::vector<SEvent> events;
    bool failMap = false;
    bool failUnmap = false;

private:
    size_t m_taken = 0;
    std::vector<WORD> m_mapped;
};

using Entry = std::pair<uint16_t, uint16_t>;  // program_number, PMT PID

// Builds one PAT section with last_section_number fixed at 1, so sections 0 and 1 both fit. An
// entry with program_number 0 carries the network PID, which the store is expected not to map.
std::vector<uint8_t> Pat(uint8_t version, const std::vector<Entry>& entries, uint8_t sectionNumber = 0,
                         uint16_t tsid = 0x0101) {
    CSectionBuilder b = CSectionBuilder::Long(0x00, tsid, version, sectionNumber, 1);
    for (const Entry& e : entries) b.U16(e.first).Pid(e.second);
    return b.Build();
}

// pcrPid goes in twice, as the PCR PID and as the PID of the only stream. Changing it therefore
// changes the contents but neither the programme nor the version, which the repeat tests depend
// on. Each F0 00 pair is a length of zero below four reserved bits.
std::vector<uint8_t> Pmt(uint16_t program, uint8_t version, uint16_t pcrPid = 0x0100) {
    CSectionBuilder b = CSectionBuilder::Long(0x02, program, version);
    b.Pid(pcrPid).Bytes({0xF0, 0x00}).U8(0x02).Pid(pcrPid).Bytes({0xF0, 0x00});
    return b.Build();
}

// A CA_descriptor for each PID, in order; a PID of 0 stands for a descriptor of tag 0x65.
std::vector<uint8_t> Cat(uint8_t version, const std::vector<uint16_t>& caPids, uint8_t sectionNumber = 0) {
    CSectionBuilder b = CSectionBuilder::Long(0x01, 0xFFFF, version, sectionNumber, 1);
    // The descriptor length of 4 covers two bytes of CA system identifier and two bytes that hold
    // the PID.
    for (uint16_t pid : caPids) {
        if (pid == 0)
            b.Descriptor(0x65, {0x01});
        else
            b.U8(0x09).U8(4).U16(0x0602).Pid(pid);
    }
    return b.Build();
}

std::vector<uint8_t> WithCurrentNext0(const std::vector<uint8_t>& valid) {
    // Rebuilt, so that its CRC_32 is right and only current_next_indicator is wrong.
    const std::vector<uint8_t>& s = valid;
    // Takes the header apart to build it again: bytes 3 and 4 are the table_id_extension, and the
    // version is the five bits above the lowest one in byte 5. For 0xC5, the shift gives 0x62 and
    // the mask leaves version 2. The body runs from byte 8 up to the last four bytes, the old
    // CRC_32, which Build writes anew.
    return CSectionBuilder::Long(s[0], static_cast<uint16_t>(s[3] << 8 | s[4]), (s[5] >> 1) & 0x1F, s[6], s[7], false)
        .Bytes(std::vector<uint8_t>(s.begin() + 8, s.end() - 4))
        .Build();
}

// The section with the bits of mask flipped in byte `at` (counted from the end when negative).
std::vector<uint8_t> Flipped(std::vector<uint8_t> s, ptrdiff_t at, uint8_t mask) {
    // For a section of 20 bytes, -1 becomes index 19, the last byte of the CRC_32. The cast to a
    // signed type keeps the sum from being done unsigned, and at() throws when the place is
    // outside the section. The section is taken by value, so the caller's copy stays whole.
    s.at(static_cast<size_t>(at < 0 ? static_cast<ptrdiff_t>(s.size()) + at : at)) ^= mask;
    return s;
}

// The cast is to a reference, so a stored object that is not a long section throws std::bad_cast
// and fails the test instead of being read as the wrong type.
uint16_t TableIdExtensionOf(const CSection* s) { return dynamic_cast<const CLongSection&>(*s).GetTableIdExtension(); }
uint8_t VersionOf(const CSection* s) { return dynamic_cast<const CLongSection&>(*s).GetVersionNumber(); }

class TableStoreTest : public ::testing::Test {
protected:
    HRESULT Feed(const std::vector<uint8_t>& s) { return pin.ProcessSection(s.data(), static_cast<LONG>(s.size())); }
    const CSectionVector& List(ETableList list) const { return pin.GetList(list); }
    const std::vector<WORD>& Pids(EPidFamily family) const { return pin.GetPidList(family); }
    // Walks the list numbers from 0 up to kTableListCount, so the DVB and ATSC lists are covered
    // as well as the PSI ones.
    bool StoreIsEmpty() const {
        for (int l = 0; l < kTableListCount; ++l)
            if (!List(static_cast<ETableList>(l)).empty()) return false;
        return true;
    }
    std::vector<uint16_t> Programs() const {
        std::vector<uint16_t> programs;
        for (const CSection* s : List(kPmtList)) programs.push_back(TableIdExtensionOf(s));
        return programs;
    }
    // Stores a PAT (programmes 1 and 2 on 0x100 and 0x200, network PID 0x10), a CAT
    // (CA_PID 0x300), the PMT of programme 1 and an MGT PID 0x500 mapped by hand.
    void FillPsi() {
        ASSERT_EQ(Feed(Pat(0, {{0, 0x10}, {1, 0x100}, {2, 0x200}})), S_OK);
        ASSERT_EQ(Feed(Cat(0, {0x300})), S_OK);
        ASSERT_EQ(Feed(Pmt(1, 0)), S_OK);
        CAutoLock hold(pin.GetReceiveLock());
        ASSERT_TRUE(pin.MapMgtPid(0x500));
        // Drops the calls made while filling, so that a test using this helper sees only the calls
        // it causes itself.
        host.TakeCalls();
    }

    CCritSec lock;
    CRecordingHost host;
    // Declared after lock and host because it holds pointers to both: members are destroyed in
    // reverse order, so the store goes first, while the two still exist.
    CTableStore pin{&lock, &host};
};
}  // namespace

// ---- Dispatch

TEST_F(TableStoreTest, PatCatAndPmtAreStoredInTheirOwnLists) {
    EXPECT_FALSE(pin.IsDroppingNextPsiSection());
    EXPECT_EQ(Feed(Pat(0, {{1, 0x100}})), S_OK);
    EXPECT_EQ(Feed(Cat(0, {})), S_OK);
    EXPECT_EQ(Feed(Pmt(1, 0)), S_OK);

    ASSERT_EQ(List(kPatList).size(), 1u);
    ASSERT_EQ(List(kCatList).size(), 1u);
    ASSERT_EQ(List(kPmtList).size(), 1u);
    EXPECT_NE(dynamic_cast<const CPatSection*>(List(kPatList)[0]), nullptr);
    EXPECT_NE(dynamic_cast<const CCatSection*>(List(kCatList)[0]), nullptr);
    EXPECT_NE(dynamic_cast<const CPmtSection*>(List(kPmtList)[0]), nullptr);
    // Relies on the PAT, CAT and PMT lists being numbered before kMgtList; a list added to the
    // enumeration has to keep that order.
    for (int l = kMgtList; l < kTableListCount; ++l) EXPECT_TRUE(List(static_cast<ETableList>(l)).empty()) << l;
}

TEST_F(TableStoreTest, TablesWithoutAHandlerAreRefused) {
    for (int tid : {0x03, 0x3F, 0x43, 0x45, 0x47, 0x4B, 0x4D, 0x71, 0x74, 0x7E, 0x90, 0xC6, 0xCE, 0xFE, 0xFF}) {
        // Each section is well formed in length and CRC_32, so the table_id is what gets it
        // refused.
        EXPECT_EQ(Feed(CSectionBuilder::Long(static_cast<uint8_t>(tid), 1).U32(0).Build()), E_FAIL) << std::hex << tid;
    }
    EXPECT_TRUE(StoreIsEmpty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.events.empty());
}

TEST_F(TableStoreTest, StuffingSectionIsConsumedWithoutEffect) {
    std::vector<uint8_t> stuffing = CSectionBuilder::Short(0x72).Bytes({0xFF, 0xFF, 0xFF}).Build();
    EXPECT_EQ(Feed(stuffing), S_OK);
    EXPECT_TRUE(StoreIsEmpty());

    // Nor does it use up the drop-once flag.
    pin.ClearPsiTables();
    // Stuffing has to be consumed ahead of the check of the drop flag. Otherwise it would be taken
    // for the one section to drop, and the next real PSI section would be stored.
    EXPECT_EQ(Feed(stuffing), S_OK);
    EXPECT_TRUE(pin.IsDroppingNextPsiSection());
}

// ---- Refusals

TEST_F(TableStoreTest, MalformedPsiSectionsAreRefusedBeforeAnythingChanges) {
    struct SCase {
        const char* what;
        std::vector<uint8_t> bytes;  // the sample, exactly as long as the length passed
        bool nullPointer = false;
    };
    for (const std::vector<uint8_t>& valid : {Pat(0, {{1, 0x100}}), Cat(0, {0x300}), Pmt(1, 0)}) {
        std::vector<uint8_t> badCrc = Flipped(valid, -1, 0x01);
        // Byte 9 lies in the body, behind the 8 header bytes, so the header still reads as valid
        // and the mismatch with the CRC_32 is what gives the flip away.
        std::vector<uint8_t> flipped = Flipped(valid, 9, 0x10);
        std::vector<uint8_t> shortSample(valid.begin(), valid.end() - 1);
        std::vector<uint8_t> tooShort5 =
            CSectionBuilder::Long(valid[0], 1).ForceSectionLength(5).Build();  // the 8 header bytes alone
        tooShort5.resize(8);
        // A long section needs a section_length of at least 9: five header bytes after the length
        // field and four of CRC_32. Here 8 is one short, and the sample is cut to 3 + 8 = 11 bytes
        // so that the length passed agrees with the field.
        std::vector<uint8_t> tooShort8 = CSectionBuilder::Long(valid[0], 1).ForceSectionLength(8).Build();
        tooShort8.resize(11);
        const SCase cases[] = {
            {"null pointer", valid, true},
            {"empty sample", {}},
            {"two bytes", {valid[0], valid[1]}},
            {"section_length + 3 beyond the sample", shortSample},
            {"bad CRC_32", badCrc},
            {"one bit flipped", flipped},
            {"current_next_indicator 0", WithCurrentNext0(valid)},
            {"long section of section_length 5", tooShort5},
            {"long section without room for its CRC_32", tooShort8},
        };
        for (const SCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << "table_id " << int(valid[0]) << ": " << c.what);
            // Copied into a buffer of exactly the sample's size, so a read past it is caught.
            std::vector<uint8_t> sample(c.bytes);
            // data() of an empty vector may be null, so the empty sample borrows a good pointer.
            // That way it is refused for its length of zero, while the null pointer case passes a
            // full length and is refused for the pointer.
            const BYTE* p = c.nullPointer ? nullptr : (sample.empty() ? valid.data() : sample.data());
            EXPECT_EQ(pin.ProcessSection(p, static_cast<LONG>(sample.size())), E_FAIL);
        }
        EXPECT_EQ(pin.ProcessSection(valid.data(), -1), E_FAIL);
    }
    EXPECT_TRUE(StoreIsEmpty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.events.empty());
}

TEST_F(TableStoreTest, RefusedPatLeavesTheStoredOneUntouched) {
    ASSERT_EQ(Feed(Pat(0, {{1, 0x100}})), S_OK);
    const CSection* stored = List(kPatList)[0];
    host.TakeCalls();

    EXPECT_EQ(Feed(Flipped(Pat(1, {{2, 0x200}}), -2, 0x40)), E_FAIL);
    EXPECT_EQ(Feed(WithCurrentNext0(Pat(1, {{2, 0x200}}))), E_FAIL);
    ASSERT_EQ(List(kPatList).size(), 1u);
    // Comparing addresses shows that the very same object is still listed; an equal one built
    // again in its place would not pass.
    EXPECT_EQ(List(kPatList)[0], stored);
    EXPECT_TRUE(host.TakeCalls().empty());
    EXPECT_EQ(Pids(kPmtPids), std::vector<WORD>{0x100});
}

// A stored section's exact copy is a repeat before its CRC_32 is looked at; a copy that
// differs in any byte, its CRC_32 field included, is checked and refused.
TEST_F(TableStoreTest, OnlyAnExactCopyOfAStoredSectionSkipsItsCrcCheck) {
    const std::vector<uint8_t> pmt = Pmt(5, 2, 0x0100);
    ASSERT_EQ(Feed(pmt), S_OK);
    const SIntakeStatistics before = pin.GetIntakeCounts();
    EXPECT_EQ(Feed(pmt), S_OK);
    // Byte 8 is the first of the body, and -4 and -1 are the first and last of the CRC_32 field.
    // None of them touches the key or the version, so a match on those two alone must not be
    // enough to skip the check.
    for (const ptrdiff_t at : {ptrdiff_t{8}, ptrdiff_t{-1}, ptrdiff_t{-4}})
        EXPECT_EQ(Feed(Flipped(pmt, at, 0x01)), E_FAIL) << "byte " << at;
    const SIntakeStatistics after = pin.GetIntakeCounts();
    EXPECT_EQ(after.repeats - before.repeats, 1u);
    EXPECT_EQ(after.refused - before.refused, 3u);
    EXPECT_EQ(after.stored, before.stored);
}

// ---- Keyed replacement

TEST_F(TableStoreTest, NewVersionReplacesTheSameKeyAndMovesToTheEnd) {
    ASSERT_EQ(Feed(Pmt(5, 2)), S_OK);
    ASSERT_EQ(Feed(Pmt(6, 0)), S_OK);
    ASSERT_EQ(Feed(Pmt(7, 0)), S_OK);
    const CSection* six = List(kPmtList)[1];
    const CSection* seven = List(kPmtList)[2];

    ASSERT_EQ(Feed(Pmt(5, 3)), S_OK);
    EXPECT_EQ(Programs(), (std::vector<uint16_t>{6, 7, 5}));
    EXPECT_EQ(List(kPmtList)[0], six);
    EXPECT_EQ(List(kPmtList)[1], seven);
    EXPECT_EQ(VersionOf(List(kPmtList)[2]), 3);

    // Any other version replaces, an older one too.
    ASSERT_EQ(Feed(Pmt(6, 1)), S_OK);
    ASSERT_EQ(Feed(Pmt(5, 2)), S_OK);
    EXPECT_EQ(Programs(), (std::vector<uint16_t>{7, 6, 5}));
    EXPECT_EQ(VersionOf(List(kPmtList)[2]), 2);
    // The list went from 5, 6, 7 to 6, 7, 5, then to 7, 5, 6 and last to 7, 6, 5. All six sections
    // were stored, the older version included, and each raised one event.
    EXPECT_EQ(host.events.size(), 6u);
}

TEST_F(TableStoreTest, RepeatOfTheSameVersionChangesNothing) {
    ASSERT_EQ(Feed(Pat(4, {{1, 0x100}})), S_OK);
    ASSERT_EQ(Feed(Pmt(5, 2, 0x0100)), S_OK);
    ASSERT_EQ(Feed(Cat(9, {0x300})), S_OK);
    const CSection* pat = List(kPatList)[0];
    const CSection* pmt = List(kPmtList)[0];
    const CSection* cat = List(kCatList)[0];
    host.TakeCalls();
    host.events.clear();

    // Same key and version with other contents: still a repeat, the stored object stays.
    EXPECT_EQ(Feed(Pat(4, {{2, 0x200}})), S_OK);
    EXPECT_EQ(Feed(Pmt(5, 2, 0x0555)), S_OK);
    EXPECT_EQ(Feed(Cat(9, {0x301})), S_OK);
    ASSERT_EQ(List(kPatList).size(), 1u);
    ASSERT_EQ(List(kPmtList).size(), 1u);
    ASSERT_EQ(List(kCatList).size(), 1u);
    EXPECT_EQ(List(kPatList)[0], pat);
    EXPECT_EQ(List(kPmtList)[0], pmt);
    EXPECT_EQ(List(kCatList)[0], cat);
    // The first PCR PID is still there, not 0x0555. A test that wants new contents stored under
    // the same key has to change the version as well.
    EXPECT_EQ(static_cast<const CPmtSection*>(pmt)->GetPcrPid(), 0x0100);
    EXPECT_TRUE(host.TakeCalls().empty());
    EXPECT_TRUE(host.events.empty());
}

TEST_F(TableStoreTest, PatAndCatSectionsAreKeyedBySectionNumber) {
    // Section 1 is fed before section 0 to show that the list follows arrival and is not sorted by
    // section_number.
    ASSERT_EQ(Feed(Pat(0, {{2, 0x200}}, 1)), S_OK);
    ASSERT_EQ(Feed(Pat(0, {{1, 0x100}}, 0)), S_OK);
    ASSERT_EQ(List(kPatList).size(), 2u);
    EXPECT_EQ(static_cast<const CLongSection*>(List(kPatList)[0])->GetSectionNumber(), 1);
    EXPECT_EQ(static_cast<const CLongSection*>(List(kPatList)[1])->GetSectionNumber(), 0);
    // The transport_stream_id is not part of the key.
    ASSERT_EQ(Feed(Pat(1, {{2, 0x200}}, 1, 0x0999)), S_OK);
    ASSERT_EQ(List(kPatList).size(), 2u);
    EXPECT_EQ(static_cast<const CLongSection*>(List(kPatList)[0])->GetSectionNumber(), 0);
    EXPECT_EQ(TableIdExtensionOf(List(kPatList)[1]), 0x0999);

    ASSERT_EQ(Feed(Cat(0, {0x300}, 0)), S_OK);
    ASSERT_EQ(Feed(Cat(0, {0x301}, 1)), S_OK);
    ASSERT_EQ(Feed(Cat(1, {0x300}, 0)), S_OK);
    ASSERT_EQ(List(kCatList).size(), 2u);
    EXPECT_EQ(static_cast<const CLongSection*>(List(kCatList)[0])->GetSectionNumber(), 1);
    EXPECT_EQ(VersionOf(List(kCatList)[1]), 1);
}

// ---- Drop-once flag

TEST_F(TableStoreTest, AfterClearingPsiTheFirstPsiSectionIsDropped) {
    const std::vector<uint8_t> sections[] = {Pat(0, {{1, 0x100}}), Cat(0, {0x300}), Pmt(1, 0)};
    for (const std::vector<uint8_t>& s : sections) {
        SCOPED_TRACE(int(s[0]));
        // Sets the drop flag again for each table and also removes the section that the previous
        // round stored, without which the StoreIsEmpty check below would fail from the second
        // round on.
        pin.ClearPsiTables();
        host.TakeCalls();
        host.events.clear();
        ASSERT_TRUE(pin.IsDroppingNextPsiSection());
        EXPECT_EQ(Feed(s), S_OK);
        EXPECT_TRUE(StoreIsEmpty());
        EXPECT_TRUE(host.TakeCalls().empty());
        EXPECT_TRUE(host.events.empty());
        EXPECT_FALSE(pin.IsDroppingNextPsiSection());
        EXPECT_EQ(Feed(s), S_OK);
        EXPECT_FALSE(StoreIsEmpty());
    }
}

TEST_F(TableStoreTest, OnlyOnePsiSectionOfAnyTableIsDroppedAndRefusalsDoNotCount) {
    pin.ClearPsiTables();
    EXPECT_EQ(Feed(Flipped(Pmt(1, 0), -1, 0xFF)), E_FAIL);
    EXPECT_EQ(Feed(WithCurrentNext0(Pat(0, {{1, 0x100}}))), E_FAIL);
    EXPECT_EQ(Feed(CSectionBuilder::Long(0x42, 1).Build()), E_FAIL);
    EXPECT_TRUE(pin.IsDroppingNextPsiSection());

    EXPECT_EQ(Feed(Cat(0, {0x300})), S_OK);  // dropped
    EXPECT_EQ(Feed(Pmt(1, 0)), S_OK);
    EXPECT_EQ(Feed(Pat(0, {{1, 0x100}})), S_OK);
    EXPECT_TRUE(List(kCatList).empty());
    EXPECT_EQ(List(kPmtList).size(), 1u);
    EXPECT_EQ(List(kPatList).size(), 1u);
    EXPECT_EQ(host.events.size(), 1u);
    // Only the PAT's PID was mapped. The CAT used up the flag, so its CA PID 0x300 never reached
    // the host.
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'M', 0x100}}));
}

// ---- Clearing

TEST_F(TableStoreTest, ClearPsiTablesUnmapsPmtAndCaPidsAndEmptiesPsiLists) {
    FillPsi();
    EXPECT_EQ(pin.ClearPsiTables(), S_OK);
    EXPECT_TRUE(List(kPatList).empty());
    EXPECT_TRUE(List(kPmtList).empty());
    EXPECT_TRUE(List(kCatList).empty());
    // PMT PIDs are unmapped before CA PIDs, each family in the order it was mapped. The network
    // PID 0x10 is absent because it was never mapped, and the MGT PID belongs to the ATSC clear.
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x100}, {'U', 0x200}, {'U', 0x300}}));
    EXPECT_TRUE(Pids(kPmtPids).empty());
    EXPECT_TRUE(Pids(kCaPids).empty());
    EXPECT_EQ(Pids(kMgtPids), std::vector<WORD>{0x500});
    EXPECT_TRUE(pin.IsDroppingNextPsiSection());
}

TEST_F(TableStoreTest, DvbAndAtscClearsLeavePsiAlone) {
    FillPsi();
    // These are copies of the pointer lists, so the comparisons after the clears check that the
    // same objects are still there in the same order.
    const CSectionVector pats = List(kPatList), pmts = List(kPmtList), cats = List(kCatList);

    EXPECT_EQ(pin.ClearDvbTables(), S_OK);
    EXPECT_TRUE(host.TakeCalls().empty());
    EXPECT_EQ(pin.ClearAtscTables(), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x500}}));
    EXPECT_TRUE(Pids(kMgtPids).empty());

    EXPECT_EQ(List(kPatList), pats);
    EXPECT_EQ(List(kPmtList), pmts);
    EXPECT_EQ(List(kCatList), cats);
    EXPECT_EQ(Pids(kPmtPids), (std::vector<WORD>{0x100, 0x200}));
    EXPECT_EQ(Pids(kCaPids), std::vector<WORD>{0x300});
    EXPECT_FALSE(pin.IsDroppingNextPsiSection());
}

TEST_F(TableStoreTest, ClearAllTablesEmptiesEverything) {
    FillPsi();
    EXPECT_EQ(pin.ClearAllTables(), S_OK);
    EXPECT_TRUE(StoreIsEmpty());
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x100}, {'U', 0x200}, {'U', 0x300}, {'U', 0x500}}));
    EXPECT_TRUE(host.NetMapped().empty());
}

TEST_F(TableStoreTest, FailedUnmapKeepsThePidsForTheNextClear) {
    FillPsi();
    host.failUnmap = true;
    // A clear reports success and empties its lists even when the host refuses to unmap. The PIDs
    // must stay listed then, because the list is what the next clear works from.
    EXPECT_EQ(pin.ClearPsiTables(), S_OK);
    EXPECT_TRUE(List(kPatList).empty());
    EXPECT_TRUE(List(kCatList).empty());
    EXPECT_EQ(Pids(kPmtPids), (std::vector<WORD>{0x100, 0x200}));
    EXPECT_EQ(Pids(kCaPids), std::vector<WORD>{0x300});

    host.failUnmap = false;
    host.TakeCalls();
    EXPECT_EQ(pin.ClearPsiTables(), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x100}, {'U', 0x200}, {'U', 0x300}}));
    EXPECT_TRUE(Pids(kPmtPids).empty());
    EXPECT_TRUE(Pids(kCaPids).empty());
}

// ---- PID control

TEST_F(TableStoreTest, PatMapsItsProgrammePidsAndANewVersionRemapsThem) {
    ASSERT_EQ(Feed(Pat(0, {{0, 0x10}, {1, 0x100}, {2, 0x200}})), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'M', 0x100}, {'M', 0x200}}));
    EXPECT_EQ(Pids(kPmtPids), (std::vector<WORD>{0x100, 0x200}));

    ASSERT_EQ(Feed(Pat(0, {{0, 0x10}, {1, 0x100}, {2, 0x200}})), S_OK);
    EXPECT_TRUE(host.TakeCalls().empty());

    ASSERT_EQ(Feed(Pat(1, {{1, 0x100}})), S_OK);
    // All PIDs of the replaced PAT are unmapped before those of the new one are mapped, even
    // 0x100, which is in both.
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x100}, {'U', 0x200}, {'M', 0x100}}));
    EXPECT_EQ(Pids(kPmtPids), std::vector<WORD>{0x100});
}

TEST_F(TableStoreTest, ChainPidsAreMappedButNeverListedNorUnmapped) {
    ASSERT_EQ(Feed(Pat(0, {{1, 0x1FFB}, {2, 0x0000}, {3, 0x0300}})), S_OK);
    // PID 0x0000 carries the PAT and 0x1FFB the ATSC base tables. A PAT may name them, but they
    // stay out of the PID list, so replacing that PAT or asking for the unmap directly cannot cut
    // off the tables themselves.
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'M', 0x1FFB}, {'M', 0x0000}, {'M', 0x0300}}));
    EXPECT_EQ(Pids(kPmtPids), std::vector<WORD>{0x300});

    ASSERT_EQ(Feed(Pat(1, {{3, 0x0300}})), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x0300}, {'M', 0x0300}}));

    CAutoLock hold(pin.GetReceiveLock());
    EXPECT_FALSE(pin.UnmapPid(0x1FFB, kPmtPids));
    EXPECT_FALSE(pin.UnmapPid(0x0000, kPmtPids));
    EXPECT_TRUE(host.TakeCalls().empty());
}

TEST_F(TableStoreTest, ProgrammesOfEveryStoredPatSectionAreConsidered) {
    ASSERT_EQ(Feed(Pat(0, {{1, 0x100}}, 0)), S_OK);
    ASSERT_EQ(Feed(Pat(0, {{2, 0x200}}, 1)), S_OK);
    host.TakeCalls();

    ASSERT_EQ(Feed(Pat(1, {{1, 0x100}, {3, 0x300}}, 0)), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x100}, {'M', 0x100}, {'M', 0x300}}));
    // Only section 0 was replaced, so 0x200 from section 1 stays mapped and keeps its place. 0x100
    // was taken out and added again, which puts it behind 0x200.
    EXPECT_EQ(Pids(kPmtPids), (std::vector<WORD>{0x200, 0x100, 0x300}));
}

TEST_F(TableStoreTest, PatSectionsThatANewVersionNoLongerHasGoWithTheirPids) {
    auto pat = [](uint8_t version, uint8_t number, uint8_t last, const std::vector<Entry>& entries) {
        CSectionBuilder b = CSectionBuilder::Long(0x00, 0x0101, version, number, last);
        for (const Entry& e : entries) b.U16(e.first).Pid(e.second);
        return b.Build();
    };
    // Programme 4 of section 1 shares its PMT PID with programme 1 of section 0.
    ASSERT_EQ(Feed(pat(0, 0, 1, {{1, 0x100}, {2, 0x200}})), S_OK);
    ASSERT_EQ(Feed(pat(0, 1, 1, {{3, 0x300}, {4, 0x100}})), S_OK);
    host.TakeCalls();

    ASSERT_EQ(Feed(pat(1, 0, 0, {{1, 0x100}})), S_OK);
    ASSERT_EQ(List(kPatList).size(), 1u);
    EXPECT_EQ(VersionOf(List(kPatList)[0]), 1);
    EXPECT_EQ(Pids(kPmtPids), std::vector<WORD>{0x100});
    EXPECT_EQ(host.NetMapped(), std::vector<WORD>{0x100});
}

TEST_F(TableStoreTest, FailedMapIsNotListedAndIsTriedAgain) {
    host.failMap = true;
    ASSERT_EQ(Feed(Pat(0, {{1, 0x100}})), S_OK);
    EXPECT_EQ(List(kPatList).size(), 1u);
    EXPECT_TRUE(Pids(kPmtPids).empty());

    host.failMap = false;
    host.TakeCalls();
    ASSERT_EQ(Feed(Pat(1, {{1, 0x100}})), S_OK);
    // The unmap is asked for although 0x100 was never listed: it follows the programmes of the
    // replaced PAT, not the PID list.
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'U', 0x100}, {'M', 0x100}}));
    EXPECT_EQ(Pids(kPmtPids), std::vector<WORD>{0x100});
}

TEST_F(TableStoreTest, CatMapsTheCaPidOfItsFirstCaDescriptorOnly) {
    ASSERT_EQ(Feed(Cat(0, {0x300, 0x301})), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'M', 0x300}}));

    // Already mapped: not asked again; a replaced CAT's PID is not unmapped.
    ASSERT_EQ(Feed(Cat(1, {0x300})), S_OK);
    EXPECT_TRUE(host.TakeCalls().empty());
    ASSERT_EQ(Feed(Cat(0, {0, 0x302}, 1)), S_OK);  // another descriptor in front
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'M', 0x302}}));
    ASSERT_EQ(Feed(Cat(2, {0x304})), S_OK);
    EXPECT_EQ(host.TakeCalls(), (std::vector<SPidCall>{{'M', 0x304}}));
    ASSERT_EQ(Feed(Cat(3, {0})), S_OK);
    EXPECT_TRUE(host.TakeCalls().empty());
    // The PIDs pile up over the replaced CATs in the order they were mapped. 0x301 is missing
    // because it stood second in its CAT, and the last CAT, with no CA_descriptor, added nothing.
    EXPECT_EQ(Pids(kCaPids), (std::vector<WORD>{0x300, 0x302, 0x304}));
}

TEST(SectionInputPinWithoutHost, StoresSectionsAndMapsNothing) {
    CCritSec lock;
    CTableStore pin(&lock, nullptr);
    auto feed = [&](const std::vector<uint8_t>& s) { return pin.ProcessSection(s.data(), static_cast<LONG>(s.size())); };
    EXPECT_EQ(feed(Pat(0, {{1, 0x100}, {2, 0x200}})), S_OK);
    EXPECT_EQ(feed(Pat(1, {{1, 0x100}})), S_OK);
    EXPECT_EQ(feed(Cat(0, {0x300})), S_OK);
    EXPECT_EQ(feed(Pmt(1, 0)), S_OK);
    EXPECT_EQ(pin.GetList(kPatList).size(), 1u);
    EXPECT_EQ(pin.GetList(kCatList).size(), 1u);
    EXPECT_EQ(pin.GetList(kPmtList).size(), 1u);
    // With no host there is nobody to map a PID, so none may be listed as mapped, although the PAT
    // and the CAT that name them are stored.
    for (EPidFamily f : {kPmtPids, kMgtPids, kCaPids}) EXPECT_TRUE(pin.GetPidList(f).empty());
    CAutoLock hold(&lock);
    EXPECT_FALSE(pin.MapPmtPid(0x100));
    EXPECT_FALSE(pin.UnmapPmtPids());
    EXPECT_EQ(pin.ClearAllTables(), S_OK);
}

// ---- Graph event

TEST_F(TableStoreTest, EachNewPmtRaisesTableReceivedOnce) {
    ASSERT_EQ(Feed(Pmt(0x1234, 0)), S_OK);
    ASSERT_EQ(Feed(Pmt(0x1234, 0)), S_OK);
    ASSERT_EQ(Feed(Pmt(0x1234, 1)), S_OK);
    ASSERT_EQ(Feed(Pmt(0xFFFF, 0)), S_OK);
    EXPECT_EQ(Feed(WithCurrentNext0(Pmt(0x0042, 0))), E_FAIL);
    // PAT and CAT raise none.
    ASSERT_EQ(Feed(Pat(0, {})), S_OK);
    ASSERT_EQ(Feed(Cat(0, {})), S_OK);
    // The parameter holds the table_id above the 16 bits of the programme: 2 shifted left by 16,
    // plus 0x1234, gives 0x21234. Programme 0xFFFF still leaves the upper part at 2. The repeat
    // and the refused section raise nothing, so five PMTs make three events.
    EXPECT_EQ(host.events, (std::vector<SEvent>{{EC_TABLE_RECEIVED, 0x21234}, {EC_TABLE_RECEIVED, 0x21234},
                                                {EC_TABLE_RECEIVED, 0x2FFFF}}));
    EXPECT_EQ(EC_TABLE_RECEIVED, 0xC000);
}

// ---- Allocation failure

TEST(TableStoreAllocation, FailedAllocationReportsOutOfMemoryAndNeverListsNull) {
    const std::vector<uint8_t> oldPat = Pat(0, {{1, 0x100}, {2, 0x200}});
    const std::vector<uint8_t> newPat = Pat(1, {{2, 0x200}, {3, 0x300}, {4, 0x400}});
    const std::vector<uint8_t> oldPmt = Pmt(5, 1);
    const std::vector<uint8_t> newPmt = Pmt(5, 2);
    // Each round lets one more allocation succeed on a fresh store, so the failure moves through
    // the allocations of a replacement one at a time until both calls get through. The sections
    // are built before the loop, outside the armed scopes.
    for (long successes = 0;; ++successes) {
        SCOPED_TRACE(successes);
        // Ends the loop if the calls never succeed; raise the bound if a replacement comes to need
        // more allocations than this.
        ASSERT_LT(successes, 200);
        CCritSec lock;
        CRecordingHost host;
        CTableStore pin(&lock, &host);
        ASSERT_EQ(pin.ProcessSection(oldPat.data(), static_cast<LONG>(oldPat.size())), S_OK);
        ASSERT_EQ(pin.ProcessSection(oldPmt.data(), static_cast<LONG>(oldPmt.size())), S_OK);
        const CSection* storedPmt = pin.GetList(kPmtList)[0];

        // Declared outside the armed scopes so that the checks run after disarming, since an
        // assertion may allocate for its message.
        HRESULT patResult, pmtResult;
        {
            CFailAllocationsAfter arm(successes);
            patResult = pin.ProcessSection(newPat.data(), static_cast<LONG>(newPat.size()));
        }
        {
            CFailAllocationsAfter arm(successes);
            pmtResult = pin.ProcessSection(newPmt.data(), static_cast<LONG>(newPmt.size()));
        }

        for (ETableList l : {kPatList, kPmtList})
            for (const CSection* s : pin.GetList(l)) ASSERT_NE(s, nullptr);
        ASSERT_TRUE(patResult == S_OK || patResult == E_OUTOFMEMORY) << patResult;
        ASSERT_TRUE(pmtResult == S_OK || pmtResult == E_OUTOFMEMORY) << pmtResult;
        ASSERT_EQ(pin.GetList(kPatList).size(), 1u);
        ASSERT_EQ(pin.GetList(kPmtList).size(), 1u);
        // Every PID left mapped on the demultiplexer is one the pin remembers to unmap.
        std::vector<WORD> listed = pin.GetPidList(kPmtPids);
        std::sort(listed.begin(), listed.end());
        // A PID mapped on the host but missing from the list would never be unmapped by a clear.
        // The failure can fall between those two steps, so both sides must agree in every round.
        EXPECT_EQ(host.NetMapped(), listed);

        // Replacing a PMT is all or nothing: out of memory leaves the old object in place and only
        // the event from the set-up. For the PAT only the count is checked after a failure, not
        // which version is stored.
        if (pmtResult == E_OUTOFMEMORY) {
            EXPECT_EQ(pin.GetList(kPmtList)[0], storedPmt);
            EXPECT_EQ(host.events.size(), 1u);
        } else {
            EXPECT_EQ(VersionOf(pin.GetList(kPmtList)[0]), 2);
            EXPECT_EQ(host.events.size(), 2u);
        }
        if (patResult == S_OK && pmtResult == S_OK) {
            EXPECT_EQ(VersionOf(pin.GetList(kPatList)[0]), 1);
            EXPECT_EQ(pin.GetPidList(kPmtPids), (std::vector<WORD>{0x200, 0x300, 0x400}));
            break;
        }
    }
}

TEST(TableStoreAllocation, RepeatAndRefusalAllocateNothing) {
    CCritSec lock;
    CRecordingHost host;
    CTableStore pin(&lock, &host);
    const std::vector<uint8_t> pat = Pat(0, {{1, 0x100}});
    const std::vector<uint8_t> pmt = Pmt(5, 1);
    const std::vector<uint8_t> cat = Cat(0, {0x300});
    for (const auto* s : {&pat, &pmt, &cat}) ASSERT_EQ(pin.ProcessSection(s->data(), static_cast<LONG>(s->size())), S_OK);

    // With every allocation failing, a repeat still succeeds: it builds nothing.
    HRESULT results[4];
    {
        CFailAllocationsAfter arm(0);
        for (int i = 0; i < 3; ++i) {
            // All branches are vectors of the same type, so the reference binds to the chosen one
            // without a copy. A copy would allocate and throw while the guard is armed.
            const std::vector<uint8_t>& s = i == 0 ? pat : i == 1 ? pmt : cat;
            results[i] = pin.ProcessSection(s.data(), static_cast<LONG>(s.size()));
        }
        // One byte less than section_length + 3, so the section is refused, and it has to be
        // refused without allocating. The results are stored and checked only after the guard is
        // gone.
        results[3] = pin.ProcessSection(pat.data(), static_cast<LONG>(pat.size()) - 1);
    }
    EXPECT_EQ(results[0], S_OK);
    EXPECT_EQ(results[1], S_OK);
    EXPECT_EQ(results[2], S_OK);
    EXPECT_EQ(results[3], E_FAIL);
}
