#include "psi/MpegDescriptors.h"

#include <memory>

#include "sections/DescriptorRows.h"

CCaDescriptor::CCaDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    CA_system_ID = p.U16();
    CA_PID = p.U16() & 0x1FFF;
    m_privateData = p.Rest();
}

CCaDescriptor::~CCaDescriptor() = default;

CIso639LanguageEntry::CIso639LanguageEntry(CByteReader entry) {
    ISO_639_language_code = entry.Text(3);
    audio_type = entry.U8();
}

CIso639LanguageDescriptor::CIso639LanguageDescriptor(CByteReader descriptor) : CDescriptor(descriptor) {
    CByteReader p = Payload(descriptor);
    while (p.Has(4)) m_languages.Append(std::make_unique<CIso639LanguageEntry>(p.Sub(4)));
}

CIso639LanguageDescriptor::~CIso639LanguageDescriptor() = default;

namespace {
constexpr SDescriptorRow kMpegSystemsRows[] = {
    {0x09, &MakeDescriptor<CCaDescriptor>},
    {0x0A, &MakeDescriptor<CIso639LanguageDescriptor>},
};
constexpr SDescriptorRow kMpegDvbContextRows[] = {{0, nullptr}};
}  // namespace

const SDescriptorRows g_mpegSystemsRows = MakeRows(kMpegSystemsRows, kContext0 | kContext1);
const SDescriptorRows g_mpegDvbContextRows = {kMpegDvbContextRows, 0, kContext0};
