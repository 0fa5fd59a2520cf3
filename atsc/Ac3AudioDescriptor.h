#pragma once
// The AC-3 audio stream descriptor, tag 0x81 of the ATSC context: the fixed fields of an
// AC-3 audio service and a one-line summary of them for display.
//
// A descriptor shorter than its three fixed bytes keeps its tag and length; every field
// that its bytes do not hold reads as 0, and it has no summary (an empty text), since a
// summary built from absent fields would describe a service that nobody signalled.

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"

class CAc3AudioDescriptor : public CDescriptor {
public:
    static constexpr uint8_t kTag = 0x81;
    explicit CAc3AudioDescriptor(CByteReader descriptor);
    ~CAc3AudioDescriptor() override;

    uint8_t GetSampleRateCode() const { return sample_rate_code; }
    uint8_t GetBsid() const { return bsid; }
    uint8_t GetBitRateCode() const { return bit_rate_code; }
    uint8_t GetSurroundMode() const { return surround_mode; }
    uint8_t GetBsmod() const { return bsmod; }
    uint8_t GetNumChannels() const { return num_channels; }
    uint8_t GetFullSvc() const { return full_svc; }
    // The main service id when bsmod is below 2, else 0.
    uint8_t GetMainid() const { return mainid; }
    // The associated service flags when bsmod is 2 or more, else 0.
    uint8_t GetAsvcflags() const { return asvcflags; }
    // The bytes after the three fixed ones, the language code byte first.
    const std::vector<uint8_t>& GetRemainingBytes() const { return m_remainingBytes; }

    // Sample rate, bit rate, surround remark, service type and channel configuration,
    // joined by ", ", for example "48kHz, Exact 384kbps, Dolby surround, Complete Main, 3/2".
    const std::string& GetSummary() const { return summary; }

private:
    void BuildSummary();

    uint32_t sample_rate_code : 3;
    uint32_t bsid : 5;
    uint32_t bit_rate_code : 6;
    uint32_t surround_mode : 2;
    uint32_t bsmod : 3;
    uint32_t num_channels : 4;
    uint32_t full_svc : 1;
    uint32_t mainid : 3;
    uint8_t asvcflags;
    std::vector<uint8_t> m_remainingBytes;
    std::string summary;
};
