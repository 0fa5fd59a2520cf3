#pragma once
// ATSC virtual channel table sections: terrestrial (TVCT, table_id 0xC8) and cable
// (CVCT, table_id 0xC9). The table_id_extension is the transport_stream_id. The two
// differ only in their channel class: the cable channel has path_select and
// out_of_band, which the terrestrial one reserves.
//
// short_name: seven big-endian UTF-16 units up to the first 0x0000 unit, in UTF-8 (a
// lone surrogate is U+FFFD).

#include <cstdint>
#include <string>
#include <vector>

#include "sections/Descriptor.h"
#include "sections/OwnedList.h"
#include "sections/Section.h"

// What the terrestrial and the cable channel share: every field but path_select and
// out_of_band. The descriptor list base holds the channel's descriptors.
class CVctChannel : public CDescriptorList {
public:
    ~CVctChannel() override;

    const std::string& GetShortName() const { return short_name; }
    uint16_t GetMajorChannelNumber() const { return major_channel_number; }
    uint16_t GetMinorChannelNumber() const { return minor_channel_number; }
    uint8_t GetModulationMode() const { return modulation_mode; }
    uint32_t GetCarrierFrequency() const { return carrier_frequency; }
    uint16_t GetChannelTsid() const { return channel_TSID; }
    uint16_t GetProgramNumber() const { return program_number; }
    uint8_t GetEtmLocation() const { return ETM_location; }
    uint8_t GetAccessControlled() const { return access_controlled; }
    uint8_t GetHidden() const { return hidden; }
    uint8_t GetHideGuide() const { return hide_guide; }
    uint8_t GetServiceType() const { return service_type; }
    uint16_t GetSourceId() const { return source_id; }
    uint16_t GetDescriptorsLength() const { return descriptors_length; }

protected:
    // The reader holds the whole channel: 32 + descriptors_length bytes.
    explicit CVctChannel(CByteReader channel);

private:
    std::string short_name;
    uint32_t major_channel_number : 10;
    uint32_t minor_channel_number : 10;
    uint32_t modulation_mode : 8;
    uint32_t carrier_frequency;
    uint16_t channel_TSID;
    uint16_t program_number;
    uint32_t ETM_location : 2;
    uint32_t access_controlled : 1;
    uint32_t hidden : 1;
    uint32_t hide_guide : 1;
    uint32_t service_type : 6;
    uint32_t source_id : 16;
    uint16_t descriptors_length;
};

class CTvctChannel : public CVctChannel {
public:
    // The reader holds the whole channel: 32 + descriptors_length bytes.
    explicit CTvctChannel(CByteReader channel);
    ~CTvctChannel() override;
};

class CCvctChannel : public CVctChannel {
public:
    // The reader holds the whole channel: 32 + descriptors_length bytes.
    explicit CCvctChannel(CByteReader channel);
    ~CCvctChannel() override;

    uint8_t GetPathSelect() const { return path_select; }
    uint8_t GetOutOfBand() const { return out_of_band; }

private:
    uint8_t path_select : 1;
    uint8_t out_of_band : 1;
};

// The section of either table, with channels of the table's own class. The descriptor
// list base holds the additional descriptors. num_channels_in_section is trusted only
// while the channels fit before the CRC_32: a channel that runs past it is not read, nor
// is the additional loop behind it.
template <class TChannel>
class CVctSection : public CCrcSection, public CDescriptorList {
public:
    uint8_t GetProtocolVersion() const { return protocol_version; }
    uint8_t GetNumChannelsInSection() const { return num_channels_in_section; }
    const CPooledVector<TChannel*>& GetChannels() const { return m_channels.Items(); }
    uint16_t GetAdditionalDescriptorsLength() const { return additional_descriptors_length; }

protected:
    explicit CVctSection(const uint8_t* pSection);
    ~CVctSection() override;

private:
    uint8_t protocol_version;
    uint8_t num_channels_in_section;
    COwnedList<TChannel> m_channels;
    uint16_t additional_descriptors_length;
};

extern template class CVctSection<CTvctChannel>;
extern template class CVctSection<CCvctChannel>;

class CTvctSection : public CVctSection<CTvctChannel> {
public:
    explicit CTvctSection(const uint8_t* pSection);
    ~CTvctSection() override;
};

class CCvctSection : public CVctSection<CCvctChannel> {
public:
    explicit CCvctSection(const uint8_t* pSection);
    ~CCvctSection() override;
};
