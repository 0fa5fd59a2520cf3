// The section-file reader on any bytes: the sections it finds lie inside the file, back to
// back from its start, each as long as its own header says; whatever it cannot place is
// reported as damage, never read past.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sections/Section.h"
#include "sections/SectionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSectionFile file;
    file.Parse(std::vector<uint8_t>(data, data + size), "fuzz input");
    const std::vector<uint8_t>& bytes = file.GetBytes();
    if (bytes.size() != size) std::abort();
    size_t end = 0;
    for (size_t i = 0; i < file.GetSections().size(); ++i) {
        const SSectionSpan& span = file.GetSections()[i];
        if (span.offset != end || span.length < 3 || span.offset + span.length > bytes.size()) std::abort();
        if (CSection::ExtentOf(file.SectionData(i)) != span.length) std::abort();
        end = span.offset + span.length;
    }
    // Every byte is in a section, or the damage says where the first bad one starts.
    if (end != size && file.GetDamage().empty()) std::abort();
    if (end == size && !file.GetDamage().empty()) std::abort();
    return 0;
}
