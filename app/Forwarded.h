#pragma once
// What the program prints of the messages that the sibling decoder stand-in received.

#include <cstdio>
#include <string>

#include "platform/runtime/VbiDecoderStandIn.h"

// One message decoded into readable lines, each ending in a newline: services with their
// names; an event's service, start, end, duration, name and text; the TDT's date and time.
// Texts from the stream come out as UTF-8 with control characters escaped, as in the other
// reports. A message that came more than once says how often.
std::string FormatForwardedMessage(const SForwardedMessage& message);

// Every message that the stand-in keeps, as FormatForwardedMessage gives them, after a line
// with their number. A filter that is not a stand-in prints one line that says so.
void PrintForwardedMessages(IBaseFilter* pStandIn, FILE* out);
