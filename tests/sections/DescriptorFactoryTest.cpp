#include "sections/Descriptor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "atsc/Ac3AudioDescriptor.h"
#include "dvb/NameDescriptors.h"
#include "dvb/StreamDescriptors.h"
#include "psi/MpegDescriptors.h"
#include "sections/DescriptorRows.h"
#include "tests/support/DescriptorTestSupport.h"

namespace {
CByteReader Over(const std::vector<uint8_t>& bytes) { return CByteReader(bytes.data(), bytes.data() + bytes.size()); }

// The tags that each context may map to a class of its own; every other tag is generic.
std::set<int> MappableTags(int context) {
    std::set<int> tags;
    for (int t = 0x02; t <= 0x15; ++t) tags.insert(t);
    tags.insert(0x83);
    if (context == kDvbContext) {
        tags.insert(0x28);
        for (int t = 0x40; t <= 0x78; ++t)
            if (t != 0x65) tags.insert(t);
    } else if (context == kAtscContext) {
        for (int t : {0x80, 0x81, 0x86, 0x87, 0xA0, 0xA1, 0xA2, 0xA3, 0xA8, 0xA9, 0xAA}) tags.insert(t);
    }
    return tags;
}

// Two ISO 639 descriptors back to back: "eng" audio type 0 and "fra" audio type 3.
const std::vector<uint8_t> kTwoLanguages = {0x0A, 0x04, 'e', 'n', 'g', 0x00, 0x0A, 0x04, 'f', 'r', 'a', 0x03};
}  // namespace

TEST(DescriptorFactory, SharedMpegTagsBuildTheSameClassInBothContexts) {
    const std::vector<uint8_t> bytes(kTwoLanguages.begin(), kTwoLanguages.begin() + 6);
    for (int context : {kDvbContext, kAtscContext}) {
        SCOPED_TRACE(context);
        CDescriptorList list;
        list.Add(Over(bytes), context);
        ASSERT_EQ(list.GetDescriptors().size(), 1u);
        const auto* d = dynamic_cast<const CIso639LanguageDescriptor*>(list.GetDescriptors()[0]);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetTag(), 0x0A);
        EXPECT_EQ(d->GetLength(), 4);
        ASSERT_EQ(d->GetLanguages().size(), 1u);
        EXPECT_STREQ(d->GetLanguages()[0]->GetLanguageCode(), "eng");
    }
}

// Tags outside a context's map, and every tag of a context that no table uses, become
// generic descriptors that keep the tag and the length.
TEST(DescriptorFactory, UnmappedTagsGiveGenericDescriptors) {
    struct SCase {
        int context;
        uint8_t tag;
    };
    const SCase cases[] = {
        {kDvbContext, 0x65},  {kDvbContext, 0x01},  {kDvbContext, 0x00},  {kDvbContext, 0x81},
        {kDvbContext, 0x86},  {kDvbContext, 0xA0},  {kDvbContext, 0xFF},  {kAtscContext, 0x48},
        {kAtscContext, 0x40}, {kAtscContext, 0x78}, {kAtscContext, 0x28}, {kAtscContext, 0xFF},
        {7, 0x02},            {7, 0x0A},            {2, 0x09},            {-1, 0x0A},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "context " << c.context << " tag 0x" << std::hex << int(c.tag));
        const std::vector<uint8_t> bytes = {c.tag, 0x03, 'e', 'n', 'g'};
        CDescriptorList list;
        list.Add(Over(bytes), c.context);
        ASSERT_EQ(list.GetDescriptors().size(), 1u);
        const CDescriptor* d = list.GetDescriptors()[0];
        EXPECT_TRUE(IsGeneric(d)) << typeid(*d).name();
        EXPECT_EQ(d->GetTag(), c.tag);
        EXPECT_EQ(d->GetLength(), 3);
    }
}

// Each context has its own map: a class is found only for the tags that its context
// names, shared tags give the same class in both, and other contexts have no map.
TEST(DescriptorFactory, EachContextMapsOnlyItsOwnTags) {
    for (int context : {kDvbContext, kAtscContext}) {
        const std::set<int> mappable = MappableTags(context);
        for (int tag = 0; tag < 0x100; ++tag) {
            if (!mappable.count(tag)) {
                EXPECT_EQ(FindDescriptorMaker(context, static_cast<uint8_t>(tag)), nullptr)
                    << "context " << context << " maps tag 0x" << std::hex << tag;
            }
        }
    }
    for (int tag = 0; tag < 0x100; ++tag) {
        const auto t = static_cast<uint8_t>(tag);
        if (MappableTags(kDvbContext).count(tag) && MappableTags(kAtscContext).count(tag)) {
            EXPECT_EQ(FindDescriptorMaker(kDvbContext, t), FindDescriptorMaker(kAtscContext, t))
                << "shared tag 0x" << std::hex << tag;
        }
        for (int context : {-1, 2, 3, 7, 255}) EXPECT_EQ(FindDescriptorMaker(context, t), nullptr);
    }
    EXPECT_NE(FindDescriptorMaker(kDvbContext, 0x0A), nullptr);
    EXPECT_NE(FindDescriptorMaker(kDvbContext, 0x09), nullptr);
}

TEST(DescriptorList, LoopKeepsDescriptorsInOrder) {
    const std::vector<uint8_t> loop = {0x0A, 0x04, 'e', 'n', 'g', 0x00,  // ISO 639
                                       0x65, 0x00,                       // generic, empty
                                       0x09, 0x04, 0x0B, 0x00, 0xE1, 0x00,  // CA, PID 0x0100
                                       0xF0, 0x01, 0x55};                   // generic
    CDescriptorList list;
    list.AddLoop(Over(loop), kDvbContext);
    const auto& d = list.GetDescriptors();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_NE(dynamic_cast<const CIso639LanguageDescriptor*>(d[0]), nullptr);
    EXPECT_TRUE(IsGeneric(d[1]));
    EXPECT_EQ(d[1]->GetTag(), 0x65);
    EXPECT_EQ(d[1]->GetLength(), 0);
    const auto* ca = dynamic_cast<const CCaDescriptor*>(d[2]);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->GetCaSystemId(), 0x0B00);
    EXPECT_EQ(ca->GetCaPid(), 0x0100);
    EXPECT_TRUE(IsGeneric(d[3]));
    EXPECT_EQ(d[3]->GetTag(), 0xF0);
    EXPECT_EQ(d[3]->GetLength(), 1);
}

TEST(DescriptorList, EmptyLoopsAndStrayBytesAddNothing) {
    CDescriptorList list;
    list.AddLoop(CByteReader(), kDvbContext);
    const std::vector<uint8_t> one = {0x0A};
    list.AddLoop(Over(one), kDvbContext);
    list.Add(Over(one), kDvbContext);
    list.Add(CByteReader(), kAtscContext);
    EXPECT_TRUE(list.GetDescriptors().empty());

    // A trailing byte after the last descriptor is not a descriptor.
    const std::vector<uint8_t> trailing = {0x0A, 0x04, 'e', 'n', 'g', 0x00, 0x52};
    list.AddLoop(Over(trailing), kDvbContext);
    ASSERT_EQ(list.GetDescriptors().size(), 1u);
    EXPECT_EQ(list.GetDescriptors()[0]->GetTag(), 0x0A);
}

// The loop's end bounds its descriptors, even where the buffer goes on: a descriptor
// that runs past it sees only the bytes inside.
TEST(DescriptorList, LoopIsCutAtItsEnd) {
    CByteReader section = Over(kTwoLanguages);
    CByteReader loop = section.Sub(9);  // the second descriptor keeps 1 of its 4 payload bytes
    CDescriptorList list;
    list.AddLoop(loop, kAtscContext);
    const auto& d = list.GetDescriptors();
    ASSERT_EQ(d.size(), 2u);
    const auto* cut = dynamic_cast<const CIso639LanguageDescriptor*>(d[1]);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->GetLength(), 4);  // the length as it stands
    EXPECT_TRUE(cut->GetLanguages().empty());
    EXPECT_EQ(section.Remaining(), 3u);
}

// A descriptor_length that overruns the loop (here the end of the buffer, so the address
// sanitizer sees any read past it) truncates that descriptor and ends the loop.
TEST(DescriptorList, LengthOverrunningTheLoopStaysInside) {
    const std::vector<uint8_t> loop = {0x65, 0x01, 0x00,                            // generic
                                       0x0A, 0xFF, 'e', 'n', 'g', 0x01, 'f', 'r'};  // 255 claimed, 6 there
    CDescriptorList list;
    list.AddLoop(Over(loop), kDvbContext);
    const auto& d = list.GetDescriptors();
    ASSERT_EQ(d.size(), 2u);
    const auto* iso = dynamic_cast<const CIso639LanguageDescriptor*>(d[1]);
    ASSERT_NE(iso, nullptr);
    EXPECT_EQ(iso->GetLength(), 0xFF);
    ASSERT_EQ(iso->GetLanguages().size(), 1u);
    EXPECT_STREQ(iso->GetLanguages()[0]->GetLanguageCode(), "eng");
    EXPECT_EQ(iso->GetLanguages()[0]->GetAudioType(), 1);
}

TEST(DescriptorList, AddTakesOneDescriptor) {
    CDescriptorList list;
    list.Add(Over(kTwoLanguages), kDvbContext);
    ASSERT_EQ(list.GetDescriptors().size(), 1u);
    const auto* iso = dynamic_cast<const CIso639LanguageDescriptor*>(list.GetDescriptors()[0]);
    ASSERT_NE(iso, nullptr);
    ASSERT_EQ(iso->GetLanguages().size(), 1u);  // "fra" belongs to the next descriptor
    EXPECT_STREQ(iso->GetLanguages()[0]->GetLanguageCode(), "eng");
}

// A list owns its descriptors and frees them through their own destructors (the leak
// checker of the sanitizer build sees the ISO 639 entries if it does not).
TEST(DescriptorList, OwnerDestroysEveryDescriptor) {
    auto* list = new CDescriptorList;
    list->AddLoop(Over(kTwoLanguages), kDvbContext);
    list->AddLoop(Over(kTwoLanguages), kAtscContext);
    EXPECT_EQ(list->GetDescriptors().size(), 4u);
    for (const CDescriptor* d : list->GetDescriptors()) EXPECT_NE(d, nullptr);
    delete list;
}

// Each row's tag is its class's own, and no tag stands in two sets of the same context,
// where the later set would silently take the earlier one's place.
TEST(DescriptorRows, EachTagOnceInEachContext) {
    for (int context : {kDvbContext, kAtscContext}) {
        std::set<int> seen;
        for (const SDescriptorRows* set : AllDescriptorRows()) {
            if (!(set->contexts & (1u << context))) continue;
            for (const SDescriptorRow& row : *set) {
                EXPECT_TRUE(seen.insert(row.tag).second) << "context " << context << " tag 0x" << std::hex << int(row.tag);
                EXPECT_EQ(FindDescriptorMaker(context, row.tag), row.make);
            }
        }
        EXPECT_EQ(seen, MappableTags(context));
    }
}

// FindFirst, ForEach and DescriptorAs take a descriptor as a T only when it carries T's
// tag and was built as a T: not the generic descriptor of T's tag from a context that
// does not map it, nor a T-derived class of another tag (teletext 0x56 derives from VBI
// teletext 0x46).
TEST(DescriptorFind, ByTagAndClass) {
    const Bytes service1 = DescriptorOf(0x48, Bytes{0x01, 0x01, 'P', 0x01, 'A'});
    const Bytes service2 = DescriptorOf(0x48, Bytes{0x02, 0x00, 0x01, 'B'});
    const Bytes teletext = DescriptorOf(0x56, Bytes{'e', 'n', 'g', 0x09, 0x00});
    const Bytes ac3 = DescriptorOf(0x81, Bytes{0x00, 0x00, 0x00});
    CDescriptorLoop dvb(Join({teletext, service1, ac3, service2}), kDvbContext);
    ASSERT_EQ(dvb.Descriptors().size(), 4u);

    const auto* first = FindFirst<CServiceDescriptor>(dvb.List());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, dvb.Descriptors()[1]);
    std::vector<const CDescriptor*> all;
    ForEach<CServiceDescriptor>(dvb.List(), [&](const CServiceDescriptor& d) { all.push_back(&d); });
    EXPECT_EQ(all, (std::vector<const CDescriptor*>{dvb.Descriptors()[1], dvb.Descriptors()[3]}));

    EXPECT_NE(FindFirst<CTeletextDescriptor>(dvb.List()), nullptr);
    EXPECT_EQ(FindFirst<CVbiTeletextDescriptor>(dvb.List()), nullptr);
    EXPECT_EQ(FindFirst<CAc3AudioDescriptor>(dvb.List()), nullptr);  // generic in this context
    EXPECT_EQ(FindFirst<CNetworkNameDescriptor>(dvb.List()), nullptr);
    EXPECT_EQ(DescriptorAs<CServiceDescriptor>(dvb.Descriptors()[0]), nullptr);
    EXPECT_EQ(DescriptorAs<CServiceDescriptor>(nullptr), nullptr);

    CDescriptorLoop atsc(Join({service1, ac3}), kAtscContext);
    EXPECT_EQ(FindFirst<CServiceDescriptor>(atsc.List()), nullptr);  // generic in this context
    EXPECT_EQ(FindFirst<CAc3AudioDescriptor>(atsc.List()), atsc.Descriptors()[1]);
    int count = 0;
    ForEach<CServiceDescriptor>(atsc.List(), [&](const CServiceDescriptor&) { ++count; });
    EXPECT_EQ(count, 0);
}
