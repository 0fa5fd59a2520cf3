// Descriptors of every context through CDescriptorList::Add and AddLoop, and the two text
// decoders, CMultipleString and CDvbString, directly; their texts then through the output
// escaping of the commands, which must never let a control character out.
//
// Input: a selector byte (fuzz/FuzzInputs.h), then the bytes, copied to a buffer of exactly
// their size so that any read past them is a read past the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/JsonWriter.h"
#include "app/TextOut.h"
#include "atsc/MultipleString.h"
#include "dvb/DvbString.h"
#include "fuzz/FuzzInputs.h"
#include "sections/ByteReader.h"
#include "sections/Descriptor.h"

namespace {

volatile uint64_t g_sink = 0;

// PrintableText gives UTF-8 without a C0 control, DEL or C1 control; JsonString gives a
// literal without a raw C0 control.
void CheckOutputs(const std::string& text) {
    const std::string printable = PrintableText(text);
    for (size_t i = 0; i < printable.size(); ++i) {
        const auto c = static_cast<uint8_t>(printable[i]);
        if (c < 0x20 || c == 0x7F) std::abort();
        if (c == 0xC2 && i + 1 < printable.size() && static_cast<uint8_t>(printable[i + 1]) >= 0x80 &&
            static_cast<uint8_t>(printable[i + 1]) <= 0x9F)
            std::abort();
    }
    const std::string json = JsonString(text);
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') std::abort();
    for (const char c : json)
        if (static_cast<uint8_t>(c) < 0x20) std::abort();
    g_sink = g_sink + printable.size() + json.size();
}

void Descriptors(const std::vector<uint8_t>& bytes, int context) {
    CDescriptorList single;
    single.Add(CByteReader(bytes.data(), bytes.size()), context);
    if (bytes.size() >= 2 && single.GetDescriptors().size() != 1) std::abort();
    CDescriptorList loop;
    loop.AddLoop(CByteReader(bytes.data(), bytes.size()), context);
    for (const CDescriptor* d : loop.GetDescriptors()) g_sink = g_sink + d->GetTag() + d->GetLength();
    // The same first descriptor cut to each length below its own, as a loop end would cut it.
    if (bytes.size() >= 2) {
        const size_t full = std::min<size_t>(bytes.size(), 2u + bytes[1]);
        for (size_t cut = 2; cut < full; cut += 1 + cut / 4) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            CDescriptorList shortList;
            shortList.Add(CByteReader(part.data(), part.size()), context);
        }
    }
}

void MultipleString(const std::vector<uint8_t>& bytes) {
    CMultipleString whole(CByteReader(bytes.data(), bytes.size()));
    CheckOutputs(whole.GetText());
    CheckOutputs(whole.GetUtf8());
    for (const CLanguageString* s : whole.GetStrings()) {
        g_sink = g_sink + s->GetLength() + s->GetIso639LanguageCode().size() + (s->IsComplete() ? 1 : 0);
        for (const CStringSegment* segment : s->GetSegments()) {
            CheckOutputs(segment->GetText());
            CheckOutputs(segment->GetUtf8());
        }
    }
    if (!bytes.empty()) {
        CByteReader from(bytes.data() + 1, bytes.size() - 1);
        std::unique_ptr<CMultipleString> placed = TakeMultipleString(from, bytes[0]);
        CheckOutputs(TextOf(placed.get()));
    }
}

void DvbString(const std::vector<uint8_t>& bytes) {
    CDvbString whole{CByteReader(bytes.data(), bytes.size())};
    CheckOutputs(whole.GetText());
    CheckOutputs(whole.GetUtf8());
    if (!bytes.empty()) {
        CByteReader from(bytes.data() + 1, bytes.size() - 1);
        CDvbString placed(from, static_cast<int8_t>(bytes[0]), "deu");
        CheckOutputs(placed.GetText());
        CheckOutputs(placed.GetUtf8());
        CDvbString rest(from, static_cast<int>(from.Remaining()) + 1);
        CheckOutputs(rest.GetText());
        CheckOutputs(rest.GetUtf8());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0]) {
    case fuzz_inputs::kMultipleStringSelector:
        MultipleString(bytes);
        break;
    case fuzz_inputs::kDvbStringSelector:
        DvbString(bytes);
        break;
    default:
        Descriptors(bytes, data[0] & 0x07);
        break;
    }
    return 0;
}
