#pragma once
// What the input pin asks of the graph around it: the PID map of the demultiplexer pin
// that feeds it, and the owning filter's event notification.

#include "forwarding/SectionForwarder.h"
#include "platform/base/Types.h"

class ISectionPinHost {
public:
    // Asks the upstream demultiplexer to deliver (or to stop delivering) the sections of
    // a PID on the pin that feeds this one. A failure, or no demultiplexer upstream,
    // is reported as a failed HRESULT.
    virtual HRESULT MapSectionPid(WORD pid) = 0;
    virtual HRESULT UnmapSectionPid(WORD pid) = 0;

    // Raises a graph event from the filter; its second parameter is the filter itself.
    virtual void NotifyFilterEvent(LONG code, LONG_PTR param1) = 0;

    // A new service-information forwarder, owned by the caller from then on; null when
    // none can be made (then nothing is forwarded, and the next section tries again).
    virtual ISectionForwarder* CreateForwarder() = 0;

protected:
    ~ISectionPinHost() = default;
};
