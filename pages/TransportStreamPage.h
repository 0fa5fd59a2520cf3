#pragma once
// What the NIT and BAT pages share: a header with the table's identifier, version and
// name, the list of transport streams with their delivery system, and for the selected
// transport stream its delivery parameters and the services of its service list.

#include <string>
#include <vector>

#include "pages/PageFramework.h"
#include "platform/base/Guid.h"
#include "sections/Descriptor.h"
#include "sections/Section.h"

// What tells the NIT and BAT pages apart.
struct STransportStreamPageLayout {
    WORD tableId;
    int identifierField;  // network_id or bouquet_id
    int versionField;
    int streamList;
    UINT selectCode;      // the list's notification that selects a transport stream
};

class CTransportStreamPage : public CTablePage {
public:
    // The PAT's transport stream ID, then the identifier and version of the last stored
    // section and the name of the last one that carries a name descriptor.
    HRESULT ReadTables() override;

protected:
    struct SEntry {
        WORD originalNetworkId;
        WORD transportStreamId;
        const CDescriptorList* descriptors;
    };

    CTransportStreamPage(LPUNKNOWN pUnk, int dialogId, int titleId, const STransportStreamPageLayout& layout);

    void InitDialog() override;
    void OnNotify(const NMHDR& header) override;

    // The section's own descriptors (network or bouquet descriptors).
    virtual const CDescriptorList& SectionDescriptors(const CSection& section) const = 0;
    // Its transport stream entries, in order.
    virtual std::vector<SEntry> Entries(const CSection& section) const = 0;
    // The name that the first name descriptor among the section's own descriptors
    // carries, or null when there is none.
    virtual const std::string* NameIn(const CDescriptorList& descriptors) const = 0;

    // The entries of a section class whose entries have the transport stream accessors.
    template <class Section>
    static std::vector<SEntry> EntriesOf(const CSection& section) {
        std::vector<SEntry> entries;
        for (const auto* entry : static_cast<const Section&>(section).GetTransportStreams())
            entries.push_back({entry->GetOriginalNetworkId(), entry->GetTransportStreamId(), entry});
        return entries;
    }

private:
    void ShowHeader() const;
    void FillList() const;
    // Empties the service list and sets the delivery fields to "----".
    void ResetTransportStream() const;
    void SelectTransportStream() const;
    void ShowTransportStream(WORD originalNetworkId, WORD transportStreamId) const;
    void ShowDeliverySystem(const CDescriptor& descriptor) const;

    const STransportStreamPageLayout m_layout;
    HWND m_hSecondList = nullptr;
    WORD m_networkId = 0;
    std::string m_name;  // at most 255 characters
};
