// The ATSC descriptors of real sections, against what an independent decoder printed
// for the same files (../shared/data/reference).

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "atsc/Ac3AudioDescriptor.h"
#include "atsc/AtscDescriptors.h"
#include "atsc/AtscEitSection.h"
#include "atsc/MultipleString.h"
#include "atsc/VctSections.h"
#include "sections/SectionFile.h"
#include "tests/support/TestData.h"

namespace {
// Returns void because the ASSERT macros leave the function with a plain return. The result goes
// to the caller's object for the same reason.
void LoadSections(const char* relative, CSectionFile& file) {
    std::string error;
    ASSERT_TRUE(file.Load(TestDataPath(relative).string(), error)) << error;
    // A file can load and still report damage; the totals below hold just for a file read whole.
    ASSERT_EQ(file.GetDamage(), "");
}

// The tags for which the event test demands a dedicated class. A tag mapped later has to be added
// here to come under that check.
bool IsAtscTag(uint8_t tag) {
    for (int t : {0x80, 0x81, 0x86, 0x87, 0xA0, 0xA1, 0xA2, 0xA3, 0xA8, 0xA9, 0xAA})
        if (tag == t) return true;
    return false;
}
}  // namespace

TEST(AtscDescriptorRealData, EitEventDescriptorsAgreeWithTheReference) {
    REQUIRE_TEST_DATA("sections/atsc-eit.bin");
    CSectionFile file;
    LoadSections("sections/atsc-eit.bin", file);

    // Descriptors are tallied over the whole file and compared at the end, so a wrong decode shows
    // as a shifted count or an unexpected key.
    std::map<std::string, int> summaries;
    std::map<std::string, int> ratingDescriptions;
    int captionDescriptors = 0;
    int advisories = 0;
    for (size_t i = 0; i < file.GetSections().size(); ++i) {
        // The first byte of a section is its table id, and 0xCB marks an ATSC EIT. Sections of
        // other tables must be skipped before the bytes are parsed as events.
        if (file.SectionData(i)[0] != 0xCB) continue;
        CAtscEitSection section(file.SectionData(i));
        for (const CAtscEitEvent* event : section.GetEvents()) {
            for (const CDescriptor* d : event->GetDescriptors()) {
                // Reads as an implication: an ATSC tag must not end up as a plain CDescriptor,
                // while other tags pass either way. The int cast makes the tag print as a number,
                // not a character.
                EXPECT_TRUE(!IsAtscTag(d->GetTag()) || typeid(*d) != typeid(CDescriptor)) << int(d->GetTag());
                if (auto* ac3 = dynamic_cast<const CAc3AudioDescriptor*>(d)) {
                    ++summaries[ac3->GetSummary()];
                    EXPECT_EQ(ac3->GetFullSvc(), 1);
                    EXPECT_EQ(ac3->GetBsid(), 8);
                } else if (auto* caption = dynamic_cast<const CCaptionServiceDescriptor*>(d)) {
                    ++captionDescriptors;
                    ASSERT_EQ(caption->GetServices().size(), 2u);
                    const CCaptionService* line21 = caption->GetServices()[0];
                    const CCaptionService* digital = caption->GetServices()[1];
                    EXPECT_STREQ(line21->GetLanguageCode(), "eng");
                    EXPECT_EQ(line21->GetDigitalCc(), 0);
                    EXPECT_EQ(line21->GetLine21Field(), 0);
                    EXPECT_STREQ(digital->GetLanguageCode(), "eng");
                    EXPECT_EQ(digital->GetDigitalCc(), 1);
                    EXPECT_EQ(digital->GetCaptionServiceNumber(), 1);
                    EXPECT_EQ(digital->GetEasyReader(), 0);
                    EXPECT_EQ(digital->GetWideAspectRatio(), 0);
                } else if (auto* advisory = dynamic_cast<const CContentAdvisoryDescriptor*>(d)) {
                    ++advisories;
                    EXPECT_EQ(advisory->GetRatingRegions().size(), advisory->GetRatingRegionCount());
                    for (const CRatingRegion* region : advisory->GetRatingRegions()) {
                        EXPECT_EQ(region->GetDimensions().size(), region->GetRatedDimensions());
                        // Counted per region, not per descriptor: the expected descriptions add up
                        // to 45 over 32 advisories, so some advisories hold more than one region.
                        ++ratingDescriptions[TextOf(region->GetRatingDescriptionText())];
                    }
                }
            }
        }
    }
    const std::map<std::string, int> expectedSummaries = {
        {"48kHz, Exact 192kbps, Complete Main, 2/0", 52},
        {"48kHz, Exact 384kbps, Complete Main, 2/0", 38},
    };
    // Comparing whole maps also rejects summaries that are not listed. The two counts make 90 AC-3
    // descriptors in all.
    EXPECT_EQ(summaries, expectedSummaries);
    EXPECT_EQ(captionDescriptors, 19);
    EXPECT_EQ(advisories, 32);
    const std::map<std::string, int> expectedDescriptions = {
        {"Children (Enfants)", 2}, {"MPAA-R", 3}, {"PG (Surv. parentale)", 8}, {"TV-14", 5},
        {"TV-G", 5},               {"TV-PG", 3},  {"TV-PG-L", 4},              {"TV-PG-V", 1},
        {"TV-Y", 6},               {"TV-Y7", 4},  {"Pour tous (For all)", 4},
    };
    EXPECT_EQ(ratingDescriptions, expectedDescriptions);
}

TEST(AtscDescriptorRealData, TvctServiceLocationsAgreeWithTheReference) {
    REQUIRE_TEST_DATA("sections/atsc-mgt-tvct-stt.bin");
    CSectionFile file;
    LoadSections("sections/atsc-mgt-tvct-stt.bin", file);

    // PCR_PID, then each element's PID, stream type and language.
    std::vector<std::string> locations;
    for (size_t i = 0; i < file.GetSections().size(); ++i) {
        // Table id 0xC8 is the terrestrial virtual channel table; the file also holds sections of
        // other tables, which this parser must not be given.
        if (file.SectionData(i)[0] != 0xC8) continue;
        CTvctSection section(file.SectionData(i));
        for (const CTvctChannel* channel : section.GetChannels()) {
            for (const CDescriptor* d : channel->GetDescriptors()) {
                // A channel can carry other descriptors too, so a failed cast means skip, not
                // failure.
                auto* location = dynamic_cast<const CServiceLocationDescriptor*>(d);
                if (!location) continue;
                EXPECT_EQ(location->GetElements().size(), location->GetNumberElements());
                std::ostringstream s;
                s << location->GetPcrPid() << ":";
                // The language code keeps its three raw bytes, which may be zeros; c_str stops at
                // the first zero, so such an element prints an empty language, as in "49/2/". The
                // stream type is cast to int to print 129 instead of a character.
                for (const CServiceLocationElement* e : location->GetElements())
                    s << " " << e->GetElementaryPid() << "/" << int(e->GetStreamType()) << "/"
                      << e->GetLanguageCode().c_str();
                locations.push_back(s.str());
            }
        }
    }
    const std::vector<std::string> expected = {
        "49: 49/2/ 52/129/eng 53/129/eng",
        "65: 65/2/ 68/129/eng",
        "81: 81/2/ 84/129/eng",
        "97: 97/2/ 100/129/eng",
    };
    // The vector compares order as well, so channels and their elements must come out in the
    // sequence in which they were sent.
    EXPECT_EQ(locations, expected);
}
