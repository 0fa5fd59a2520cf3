// Windows: the runtime's functions that make the host's filters, over the host module's
// class factory (CreateHostModuleFilter), for tests that were written against the runtime.
#include "platform/runtime/VbiDecoderStandIn.h"
#include "tests/support/GraphSupport.h"

HRESULT CreateVbiDecoderStandIn(IBaseFilter** ppFilter) { return CreateHostModuleFilter(CLSID_VbiDecoderStandIn, ppFilter); }
