#pragma once
// The format of an input, found from its head: what the file source and the stream source
// both decide before they offer their media type.
//
// A source reads kInputTransportHead bytes of its input (or what the input has), and when
// they show no transport stream and no subtype was given, up to kInputSectionHead bytes:
// the sections of a section file may be long. DetectInputFormat then answers from what
// was read:
// - a transport stream when a run of packets shows up (DetectTsFormat with the amounts of
//   kInputTsProbe), with its packet layout;
// - else a section file when the head splits into complete sections. A section cut by the
//   end of the head counts when the input went on beyond it; damage further on is taken
//   when the first section is a long one whose CRC_32 holds (that is no accident, and the
//   sections before the damage are worth reading; the demultiplexer ends its delivery at
//   the damage);
// - else unknown, with the text for the user.
// A subtype given (MEDIASUBTYPE_MPEG2_TRANSPORT or MEDIASUBTYPE_SectionFile) is taken as
// it is, without looking at the data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/Guid.h"
#include "platform/runtime/TsPackets.h"

// How much of the input a source reads to find its format: enough for a transport
// stream's packet run...
inline constexpr size_t kInputTransportHead = 256 * 1024;
// ...and, for what may be a section file, this much of its sections.
inline constexpr size_t kInputSectionHead = 4 * 1024 * 1024;

// How a source finds the packet layout in its head: the first packet unit within the
// first 64 KiB, five sync bytes in a row, decided on whatever the head holds.
inline constexpr STsProbe kInputTsProbe{};

enum class EInputFormat { Unknown, TransportStream, SectionFile };

struct SInputFormat {
    EInputFormat format = EInputFormat::Unknown;
    // The packet layout that the head shows; none for a section file that was found. With
    // a subtype given it is whatever the head shows, and may be none.
    STsFormat packets;
    // For Unknown: "NAME: unknown format: neither a transport stream nor a section file",
    // with " (as sections: WHAT IS WRONG)" after it when the head holds a damaged section.
    std::string error;

    // MEDIASUBTYPE_MPEG2_TRANSPORT, MEDIASUBTYPE_SectionFile, or GUID_NULL for Unknown.
    GUID Subtype() const;
};

// The packet layout that a source's head shows (kInputTsProbe).
STsFormat DetectInputPackets(const uint8_t* head, size_t size);

// Whether a head of kInputTransportHead bytes must grow to kInputSectionHead before
// DetectInputFormat: no subtype is given (GUID_NULL) and it shows no transport stream.
bool InputNeedsSectionHead(const std::vector<uint8_t>& head, const GUID& given);

// The format of the input whose head this is. `ended`: the input ended within the head.
// `name` names the input in the error text. `given`: the subtype given, or GUID_NULL.
SInputFormat DetectInputFormat(const std::vector<uint8_t>& head, bool ended, const std::string& name,
                               const GUID& given = GUID_NULL);
