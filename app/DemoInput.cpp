#include "app/DemoInput.h"

#include "sections/SectionBuilder.h"

namespace {

constexpr uint16_t kTransportStreamId = 0x0401;

std::vector<uint8_t> Pat(uint8_t version) {
    CSectionBuilder pat = CSectionBuilder::Long(0x00, kTransportStreamId, version);
    pat.U16(0x0000).Pid(0x0010);  // network_PID
    pat.U16(0x0101).Pid(0x0100);
    pat.U16(0x0102).Pid(0x0200);
    pat.U16(0x0103).Pid(0x0300);
    return pat.Build();
}

std::vector<uint8_t> Pmt(uint16_t programNumber, uint16_t base, bool scrambled) {
    CSectionBuilder pmt = CSectionBuilder::Long(0x02, programNumber, 0);
    pmt.Pid(base + 1);  // PCR_PID
    pmt.BeginLength(12, 0xF);
    if (scrambled)
        pmt.Descriptor(0x09, {0x0B, 0x00, 0xE0 | 0x07, 0x00});  // CA system 0x0B00, ECM PID 0x0700
    pmt.EndLength();
    // Video with its stream identifier and a maximum bit rate
    pmt.U8(0x02).Pid(base + 1).BeginLength(12, 0xF);
    pmt.Descriptor(0x02, {0x40});  // video_stream_descriptor
    pmt.Descriptor(0x0E, {0xC0, 0x3A, 0x98});  // maximum_bitrate 15000 x 50 bytes/s
    pmt.EndLength();
    // Audio in two languages
    pmt.U8(0x04).Pid(base + 2).BeginLength(12, 0xF);
    pmt.Descriptor(0x0A, {'e', 'n', 'g', 0x00, 'f', 'r', 'a', 0x03});
    pmt.EndLength();
    // Private data
    pmt.U8(0x06).Pid(base + 3).BeginLength(12, 0xF);
    pmt.Descriptor(0x52, {0x05});
    pmt.EndLength();
    return pmt.Build();
}

std::vector<uint8_t> Cat() {
    CSectionBuilder cat = CSectionBuilder::Long(0x01, 0xFFFF, 0);
    cat.Descriptor(0x09, {0x0B, 0x00, 0xE0 | 0x06, 0x00, 0x01, 0x02});  // EMM PID 0x0600
    cat.Descriptor(0x09, {0x01, 0x00, 0xE0 | 0x06, 0x10});              // EMM PID 0x0610
    return cat.Build();
}

}  // namespace

std::vector<uint8_t> BuildDemoSections() {
    // A repeat of the PAT and a new version of it show the version tracking at work.
    return Concatenate({Pat(0), Cat(), Pmt(0x0101, 0x0100, false), Pmt(0x0102, 0x0200, true),
                        Pat(0), Pmt(0x0103, 0x0300, false), Pat(1), Pmt(0x0101, 0x0100, false)});
}
