/*
 * Files filters, their pins and the pins' media types as keys and values under HKEY_CLASSES_ROOT,
 * and reads them back as plain structures. Two COM mappers write the entries, each in its own
 * layout, through shared helpers for pins, types and recursive deletion; GetRegisteredFilters
 * reads either layout. The mapper objects hold nothing but a reference count, so the registry is
 * the state that they and the reader share. Writes run as a chain that goes on only while the last
 * error is ERROR_SUCCESS, and the first failure comes back to the caller as an HRESULT.
 */
#include "platform/runtime/FilterMapper.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/base/ComRuntime.h"
#include "platform/base/SystemFunctions.h"

namespace {

// The UTF-8 form of a wide text.
std::string Narrow(LPCWSTR text) {
    // Each element is taken as one whole code point, so a surrogate half or a value above 0x10FFFF
    // becomes U+FFFD instead of ill-formed UTF-8. A null text gives an empty string, which lets
    // callers pass optional names straight through. Example: U+20AC takes the three-byte branch
    // and gives E2 82 AC.
    std::string out;
    if (text == nullptr) return out;
    for (; *text != 0; ++text) {
        auto code = static_cast<uint32_t>(*text);
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// A key opened for the length of a scope.
class CKey {
public:
    CKey() = default;
    ~CKey() {
        if (m_hKey != nullptr) RegCloseKey(m_hKey);
    }
    // Two copies would close the same handle twice.
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;
    // Makes the key when it is missing and opens it when it is there, so registering again over an
    // existing key keeps its other values and subkeys. Open, in contrast, fails on a missing key,
    // which is how callers test for one.
    LONG Create(HKEY parent, const std::string& path) { return RegCreateKeyA(parent, path.c_str(), Out()); }
    LONG Open(HKEY parent, const std::string& path) { return RegOpenKeyA(parent, path.c_str(), Out()); }
    HKEY Get() const { return m_hKey; }
    LONG SetText(const char* name, const std::string& text) {
        // The size counts the terminating zero, so the zero is stored with the text and Text can
        // return its buffer as a C string. A null name writes the key's default value.
        return RegSetValueExA(m_hKey, name, 0, REG_SZ, reinterpret_cast<LPCBYTE>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }
    LONG SetNumber(const char* name, DWORD number) {
        return RegSetValueExA(m_hKey, name, 0, REG_DWORD, reinterpret_cast<LPCBYTE>(&number), sizeof number);
    }
    // A missing value, one of another type and one that does not fit the buffer all read as an
    // empty text; the caller cannot tell them apart.
    std::string Text(const char* name) const {
        char buffer[1024];
        DWORD size = sizeof buffer, type = 0;
        if (RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        return buffer;
    }
    // Falls back to 0 in the same way, so a pin flag that was never written reads as false and a
    // missing merit as 0.
    DWORD Number(const char* name) const {
        DWORD number = 0, size = sizeof number, type = 0;
        if (RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return 0;
        return number;
    }
    std::vector<std::string> Subkeys() const {
        std::vector<std::string> names;
        char name[512];
        // The index walks the live list of subkeys, so nothing may be added or deleted during the
        // loop. Callers therefore work on the returned copy of the names.
        for (DWORD i = 0; RegEnumKeyA(m_hKey, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
        return names;
    }

private:
    // Closes the key held so far before its slot is handed out for writing; otherwise using one
    // object for a second Create or Open would leak the first handle. If that call fails, the
    // object is left empty.
    PHKEY Out() {
        if (m_hKey != nullptr) RegCloseKey(m_hKey);
        m_hKey = nullptr;
        return &m_hKey;
    }
    HKEY m_hKey = nullptr;
};

// Deletes a key and everything below it; ERROR_FILE_NOT_FOUND when it is not there.
LONG DeleteTree(HKEY parent, const std::string& path) {
    // The names are collected first because deleting a child during the enumeration would shift
    // the indexes of those after it. The inner scope closes the key again before anything below
    // it, or the key itself, is deleted.
    std::vector<std::string> children;
    {
        CKey key;
        if (const LONG error = key.Open(parent, path); error != ERROR_SUCCESS) return error;
        children = key.Subkeys();
    }
    // Children go first, since a key that still has subkeys may not be deletable. Each recursion
    // extends the path from the same parent: deleting "A" with a child "B" first deletes "A\B".
    // The first error stops the walk, and what was deleted by then stays deleted.
    for (const auto& child : children)
        if (const LONG error = DeleteTree(parent, path + "\\" + child); error != ERROR_SUCCESS) return error;
    return RegDeleteKeyA(parent, path.c_str());
}

// ERROR_SUCCESS becomes S_OK, so the end of a chain of writes can be returned without a separate
// success case.
HRESULT Result(LONG error) { return HRESULT_FROM_WIN32(error); }

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

std::string InstanceKey(const CLSID* pCategory, LPCOLESTR szInstance, REFCLSID filter) {
    // Without a category the filter goes under CLSID_LegacyAmFilterCategory. GetRegisteredFilters
    // reads a null category differently, as the older mapper's list, so entries written with null
    // here are found only by naming that category there.
    const CLSID& category = pCategory != nullptr ? *pCategory : CLSID_LegacyAmFilterCategory;
    // An empty instance name counts as none. RegisterFilter and UnregisterFilter both build their
    // path here, so a filter registered under an instance name is removed only when the same name
    // is given again.
    const std::string instance = szInstance != nullptr && szInstance[0] != 0 ? Narrow(szInstance) : GuidToString(filter);
    return ClassKey(category) + "\\Instance\\" + instance;
}

LONG WritePin(HKEY pins, const std::string& name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
              const CLSID* connectsToFilter, LPCWSTR connectsToPin) {
    // The name becomes a key name. A backslash in it would be read as a path separator and file
    // the pin as nested keys, and an empty name would address the "Pins" key itself.
    if (name.empty() || name.find('\\') != std::string::npos) return ERROR_INVALID_PARAMETER;
    CKey pin;
    LONG error = pin.Create(pins, name);
    if (error == ERROR_SUCCESS) error = pin.SetNumber("Rendered", bRendered ? 1 : 0);
    if (error == ERROR_SUCCESS) error = pin.SetNumber("Output", bOutput ? 1 : 0);
    if (error == ERROR_SUCCESS) error = pin.SetNumber("Zero", bZero ? 1 : 0);
    if (error == ERROR_SUCCESS) error = pin.SetNumber("Many", bMany ? 1 : 0);
    if (error == ERROR_SUCCESS)
        error = pin.SetText("ConnectsToFilter", GuidToString(connectsToFilter != nullptr ? *connectsToFilter : GUID_NULL));
    if (error == ERROR_SUCCESS) error = pin.SetText("ConnectsToPin", Narrow(connectsToPin));
    CKey types;
    // Created even for a pin without media types. When the pin is written a second time, the types
    // already filed below the key stay.
    if (error == ERROR_SUCCESS) error = types.Create(pin.Get(), "Types");
    return error;
}

LONG WritePinType(HKEY pins, const std::string& pinName, REFCLSID major, REFCLSID minor) {
    CKey type;
    // The types are stored in the key names alone, with no values. One call makes the major type's
    // key and the subtype's key below it, and filing the same pair twice leaves a single entry.
    return type.Create(pins, pinName + "\\Types\\" + GuidToString(major) + "\\" + GuidToString(minor));
}

// The reference count that both mappers share.
class CMapperObject {
protected:
    ULONG AddRefObject() { return m_cRef.fetch_add(1) + 1; }
    template <class T>
    ULONG ReleaseObject(T* self) {
        // The count is kept in a local because the object may be gone by the return. T is the
        // mapper's own class, so the delete needs no virtual destructor.
        const ULONG count = m_cRef.fetch_sub(1) - 1;
        if (count == 0) delete self;
        return count;
    }

private:
    // A new object starts with its creator's reference, which CreateFilterMapper gives up after
    // its QueryInterface.
    std::atomic<ULONG> m_cRef{1};
};

// Both interface IDs that a mapper answers get this same pointer, with a reference of its own for
// the caller.
HRESULT Hand(IUnknown* pUnknown, void** ppv) {
    *ppv = pUnknown;
    pUnknown->AddRef();
    return S_OK;
}

class CFilterMapper2 final : public IFilterMapper2, private CMapperObject {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IFilterMapper2) return Hand(static_cast<IFilterMapper2*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(this); }

    // Works on a category that exists already too: its description, CLSID and merit are
    // overwritten and the filters below "Instance" are kept. A null description is stored as an
    // empty text.
    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override {
        CKey category;
        LONG error = category.Create(HKEY_CLASSES_ROOT, ClassKey(clsidCategory));
        if (error == ERROR_SUCCESS) error = category.SetText(nullptr, Narrow(Description));
        if (error == ERROR_SUCCESS) error = category.SetText("CLSID", GuidToString(clsidCategory));
        if (error == ERROR_SUCCESS) error = category.SetNumber("Merit", dwCategoryMerit);
        CKey instances;
        if (error == ERROR_SUCCESS) error = instances.Create(category.Get(), "Instance");
        return Result(error);
    }

    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override {
        // An entry that is not there is reported to the caller as ERROR_FILE_NOT_FOUND in HRESULT
        // form, unlike in RegisterFilter, which accepts it.
        return Result(DeleteTree(HKEY_CLASSES_ROOT, InstanceKey(pclsidCategory, szInstance, Filter)));
    }

    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                                LPCOLESTR szInstance, const REGFILTER2* prf2) override {
        // Only version 1 of REGFILTER2 is taken, since the pins are read from the rgPins array of
        // that form. A null array is fine when cPins is 0.
        if (Name == nullptr || prf2 == nullptr || prf2->dwVersion != 1 || (prf2->cPins != 0 && prf2->rgPins == nullptr))
            return E_INVALIDARG;
        // No moniker is made for the new entry, so the caller gets null even when the registration
        // succeeds.
        if (ppMoniker != nullptr) *ppMoniker = nullptr;
        const std::string path = InstanceKey(pclsidCategory, szInstance, clsidFilter);
        // A new registration replaces the old one with its pins.
        LONG error = DeleteTree(HKEY_CLASSES_ROOT, path);
        // Having nothing to replace is the normal case of a first registration.
        if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
        CKey entry;
        if (error == ERROR_SUCCESS) error = entry.Create(HKEY_CLASSES_ROOT, path);
        if (error == ERROR_SUCCESS) error = entry.SetText("FriendlyName", Narrow(Name));
        if (error == ERROR_SUCCESS) error = entry.SetText("CLSID", GuidToString(clsidFilter));
        if (error == ERROR_SUCCESS) error = entry.SetNumber("Merit", prf2->dwMerit);
        CKey pins;
        if (error == ERROR_SUCCESS) error = pins.Create(entry.Get(), "Pins");
        // Each pin is written before its types, because WritePin checks the name that WritePinType
        // then uses as part of a path. Two pins of the same name share one key: the later flags
        // win and the types add up.
        for (ULONG i = 0; error == ERROR_SUCCESS && i < prf2->cPins; ++i) {
            const REGFILTERPINS& pin = prf2->rgPins[i];
            const std::string pinName = Narrow(pin.strName);
            error = WritePin(pins.Get(), pinName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                             pin.clsConnectsToFilter, pin.strConnectsToPin);
            for (ULONG t = 0; error == ERROR_SUCCESS && t < pin.nMediaTypes; ++t) {
                const REGPINTYPES& type = pin.lpMediaType[t];
                // A type given without a major type or subtype is filed under GUID_NULL, so it
                // still has a key at both levels and ReadPin can return the pair.
                error = WritePinType(pins.Get(), pinName, type.clsMajorType != nullptr ? *type.clsMajorType : GUID_NULL,
                                     type.clsMinorType != nullptr ? *type.clsMinorType : GUID_NULL);
            }
        }
        return Result(error);
    }
    // The graph stand-in finds its filters by class; there is no search by media type.
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                     const CLSID*, BOOL, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                     const CLSID*) override {
        return E_NOTIMPL;
    }
};

class CFilterMapper final : public IFilterMapper, private CMapperObject {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IFilterMapper) return Hand(static_cast<IFilterMapper*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(this); }

    // The entry is split: the name goes to the "Filter" list and the merit to the filter's class
    // key. Unlike the newer mapper, this does not clear an earlier registration, so pins filed
    // before stay.
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override {
        if (Name == nullptr) return E_INVALIDARG;
        CKey filter, classKey;
        LONG error = filter.Create(HKEY_CLASSES_ROOT, "Filter\\" + GuidToString(clsid));
        if (error == ERROR_SUCCESS) error = filter.SetText(nullptr, Narrow(Name));
        if (error == ERROR_SUCCESS) error = classKey.Create(HKEY_CLASSES_ROOT, ClassKey(clsid));
        if (error == ERROR_SUCCESS) error = classKey.SetNumber("Merit", dwMerit);
        return Result(error);
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany,
                             CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) override {
        if (Name == nullptr) return E_INVALIDARG;
        CKey pins;
        // Does not ask whether the filter itself is registered; the class key and "Pins" are made
        // as needed, so pins may be filed before or after RegisterFilter.
        LONG error = pins.Create(HKEY_CLASSES_ROOT, ClassKey(Filter) + "\\Pins");
        if (error == ERROR_SUCCESS)
            error = WritePin(pins.Get(), Narrow(Name), bRendered, bOutput, bZero, bMany, &ConnectsToFilter, ConnectsToPin);
        return Result(error);
    }
    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) override {
        if (strName == nullptr) return E_INVALIDARG;
        // The pin must be registered first.
        CKey pin, pins;
        // Opened only to see that the pin exists. WritePinType creates whatever part of its path
        // is missing, and would otherwise leave a pin key with types but no flags.
        LONG error = pin.Open(HKEY_CLASSES_ROOT, ClassKey(clsFilter) + "\\Pins\\" + Narrow(strName));
        if (error == ERROR_SUCCESS) error = pins.Open(HKEY_CLASSES_ROOT, ClassKey(clsFilter) + "\\Pins");
        if (error == ERROR_SUCCESS) error = WritePinType(pins.Get(), Narrow(strName), clsMajorType, clsSubType);
        return Result(error);
    }
    // The list entry decides: when it is missing, the call fails and the class key is not touched.
    // Otherwise only "Merit" and "Pins" are taken from the class key. The key itself stays, as the
    // class's COM registration lives there as well.
    STDMETHODIMP UnregisterFilter(CLSID Filter) override {
        const LONG error = DeleteTree(HKEY_CLASSES_ROOT, "Filter\\" + GuidToString(Filter));
        if (error != ERROR_SUCCESS) return Result(error);
        CKey classKey;
        if (classKey.Open(HKEY_CLASSES_ROOT, ClassKey(Filter)) == ERROR_SUCCESS) {
            RegDeleteValueA(classKey.Get(), "Merit");
            const LONG pinsError = DeleteTree(classKey.Get(), "Pins");
            // A filter that never registered pins has no "Pins" key, and that is no failure.
            if (pinsError != ERROR_SUCCESS && pinsError != ERROR_FILE_NOT_FOUND) return Result(pinsError);
        }
        return S_OK;
    }
    STDMETHODIMP UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterPin(CLSID Filter, LPCWSTR Name) override {
        if (Name == nullptr) return E_INVALIDARG;
        return Result(DeleteTree(HKEY_CLASSES_ROOT, ClassKey(Filter) + "\\Pins\\" + Narrow(Name)));
    }
    // The graph stand-in finds its filters by class; there is no search by media type.
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID, CLSID) override {
        return E_NOTIMPL;
    }
};

SRegisteredPin ReadPin(HKEY pins, const std::string& name) {
    SRegisteredPin pin;
    pin.name = name;
    CKey key;
    // A pin that cannot be opened is still returned, with its name, all flags false and no types.
    if (key.Open(pins, name) != ERROR_SUCCESS) return pin;
    pin.rendered = key.Number("Rendered") != 0;
    pin.output = key.Number("Output") != 0;
    pin.zero = key.Number("Zero") != 0;
    pin.many = key.Number("Many") != 0;
    CKey types;
    if (types.Open(key.Get(), "Types") != ERROR_SUCCESS) return pin;
    // Flattens the two key levels into pairs: a major type A with subtypes B and C gives (A, B)
    // and (A, C). Names that are no GUIDs are skipped, and a major type without subtypes adds
    // nothing.
    for (const auto& majorText : types.Subkeys()) {
        CKey major;
        CLSID majorType{}, subtype{};
        if (major.Open(types.Get(), majorText) != ERROR_SUCCESS || !ParseGuid(majorText, &majorType)) continue;
        for (const auto& minorText : major.Subkeys())
            if (ParseGuid(minorText, &subtype)) pin.mediaTypes.emplace_back(majorType, subtype);
    }
    return pin;
}

void ReadPins(HKEY parent, SRegisteredFilter& filter) {
    CKey pins;
    // No "Pins" key simply leaves the filter's pin list empty.
    if (pins.Open(parent, "Pins") != ERROR_SUCCESS) return;
    for (const auto& name : pins.Subkeys()) filter.pins.push_back(ReadPin(pins.Get(), name));
}

}  // namespace

bool IsFilterMapperClass(REFCLSID rclsid) { return rclsid == CLSID_FilterMapper2 || rclsid == CLSID_FilterMapper; }

HRESULT CreateFilterMapper(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
    // The result is cleared before the other checks, so the caller finds null after every later
    // failure.
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsFilterMapperClass(rclsid)) return REGDB_E_CLASSNOTREG;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* pMapper = nullptr;
    if (rclsid == CLSID_FilterMapper2)
        pMapper = new (std::nothrow) CFilterMapper2;
    else
        pMapper = new (std::nothrow) CFilterMapper;
    if (pMapper == nullptr) return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and Release drops the creator's. When the
    // interface is not supported, that Release destroys the object.
    const HRESULT hr = pMapper->QueryInterface(riid, ppv);
    pMapper->Release();
    return hr;
}

// Earlier contents of the vector are dropped even when the call then fails. An entry that cannot
// be opened is left out without failing the call.
HRESULT GetRegisteredFilters(const CLSID* pCategory, std::vector<SRegisteredFilter>& filters) {
    filters.clear();
    CKey list;
    const LONG error =
        list.Open(HKEY_CLASSES_ROOT, pCategory != nullptr ? ClassKey(*pCategory) + "\\Instance" : std::string("Filter"));
    // The list's key appears with the first registration, so a missing key means an empty list.
    if (error == ERROR_FILE_NOT_FOUND) return S_OK;
    if (error != ERROR_SUCCESS) return Result(error);
    for (const auto& instance : list.Subkeys()) {
        CKey entry;
        if (entry.Open(list.Get(), instance) != ERROR_SUCCESS) continue;
        SRegisteredFilter filter;
        filter.instance = instance;
        if (pCategory != nullptr) {
            filter.name = entry.Text("FriendlyName");
            ParseGuid(entry.Text("CLSID"), &filter.clsid);
            filter.merit = entry.Number("Merit");
            ReadPins(entry.Get(), filter);
        } else {
            filter.name = entry.Text(nullptr);
            // In the older layout the entry's key name is the CLSID itself, and it leads on to the
            // class key that holds the merit and the pins. Without that key the filter is still
            // listed, with merit 0 and no pins.
            ParseGuid(instance, &filter.clsid);
            CKey classKey;
            if (classKey.Open(HKEY_CLASSES_ROOT, ClassKey(filter.clsid)) == ERROR_SUCCESS) {
                filter.merit = classKey.Number("Merit");
                ReadPins(classKey.Get(), filter);
            }
        }
        filters.push_back(std::move(filter));
    }
    return S_OK;
}
