#pragma once
// The host's filter mapper, kept in the registry (platform/runtime/Registry.h).
//
// IFilterMapper2 files a filter at HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{instance},
// the instance being the filter's CLSID unless a name is given, with the values
// "FriendlyName", "CLSID" and "Merit" and a subkey "Pins". The older IFilterMapper files it at
// HKEY_CLASSES_ROOT\Filter\{clsid} (its name as the default value) and puts "Merit" and
// "Pins" at the filter's own class key. A pin's key under "Pins" is its name, with the
// values "Rendered", "Output", "Zero", "Many", "ConnectsToFilter" and "ConnectsToPin" and a
// subkey "Types" holding {major type}\{subtype} keys.

#include <string>
#include <vector>

#include "platform/base/FilterMapperInterfaces.h"
#include "platform/base/Guid.h"
#include "platform/base/Types.h"

// Creates a mapper for CoCreateInstance: CLSID_FilterMapper2 answers IFilterMapper2,
// CLSID_FilterMapper IFilterMapper (both IUnknown). REGDB_E_CLASSNOTREG for other classes,
// CLASS_E_NOAGGREGATION with an outer object.
HRESULT CreateFilterMapper(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);
bool IsFilterMapperClass(REFCLSID rclsid);

struct SRegisteredPin {
    std::string name;
    bool rendered = false, output = false, zero = false, many = false;
    std::vector<std::pair<CLSID, CLSID>> mediaTypes;  // major type, subtype
};

struct SRegisteredFilter {
    std::string instance;  // the entry's key name
    CLSID clsid{};
    std::string name;
    DWORD merit = 0;
    std::vector<SRegisteredPin> pins;
};

// The filters filed under a category (null: the older mapper's list), in the order of their
// entries. The registry's error as an HRESULT when it cannot be read.
HRESULT GetRegisteredFilters(const CLSID* pCategory, std::vector<SRegisteredFilter>& filters);
