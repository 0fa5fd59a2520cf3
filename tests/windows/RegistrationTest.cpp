// The module registered as a Windows user registers it (regsvr32, in a process of its own)
// and read back from the system's registry; then created by CLSID through the system's COM.

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "include/kestrival/Classes.h"
#include "tests/windows/WindowsModule.h"

namespace {

constexpr char kFilterName[] = "Kestrival PSIP/SI Filter";
constexpr char kPageName[] = "Kestrival PSIP/SI Filter Property Page";
constexpr DWORD kFilterMerit = 0x200000;  // MERIT_DO_NOT_USE

std::string GuidText(REFGUID guid) {
    wchar_t wide[40];
    StringFromGUID2(guid, wide, 40);
    return std::string(wide, wide + 38);
}

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + GuidText(clsid); }

// The filter mapper's entry of the filter in the legacy filter category.
std::string MapperKey() {
    return ClassKey(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + GuidText(CLSID_SectionFilter);
}

bool KeyExists(const std::string& key) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

// A value below HKEY_CLASSES_ROOT with its type; nothing when the key or value is absent.
struct SValue {
    DWORD type;
    std::vector<BYTE> bytes;
    std::string Text() const {
        std::string text(bytes.begin(), bytes.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
};

std::optional<SValue> ReadValue(const std::string& key, const char* name) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::nullopt;
    SValue value{};
    DWORD size = 0;
    LONG error = RegQueryValueExA(hKey, name, nullptr, &value.type, nullptr, &size);
    if (error == ERROR_SUCCESS) {
        value.bytes.resize(size);
        error = RegQueryValueExA(hKey, name, nullptr, &value.type, value.bytes.data(), &size);
        value.bytes.resize(size);
    }
    RegCloseKey(hKey);
    if (error != ERROR_SUCCESS) return std::nullopt;
    return value;
}

std::vector<CLSID> ModuleClasses() {
    std::vector<CLSID> classes{CLSID_SectionFilter};
    classes.insert(classes.end(), std::begin(kPropertyPageClsids), std::end(kPropertyPageClsids));
    return classes;
}

void ExpectTextValue(const std::string& key, const char* name, const std::string& expected) {
    const std::optional<SValue> value = ReadValue(key, name);
    ASSERT_TRUE(value.has_value()) << "HKCR\\" << key << " has no value " << (name ? name : "(default)");
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << key;
    EXPECT_EQ(value->Text(), expected) << key;
}

void ExpectEveryEntry() {
    const std::string path = ModulePath();
    const std::vector<CLSID> classes = ModuleClasses();
    for (size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE("class " + GuidText(classes[i]));
        const std::string key = ClassKey(classes[i]);
        ExpectTextValue(key, nullptr, i == 0 ? kFilterName : kPageName);
        const std::optional<SValue> server = ReadValue(key + "\\InprocServer32", nullptr);
        ASSERT_TRUE(server.has_value()) << key << "\\InprocServer32";
        EXPECT_EQ(lstrcmpiA(server->Text().c_str(), path.c_str()), 0) << server->Text() << " is not " << path;
        ExpectTextValue(key + "\\InprocServer32", "ThreadingModel", "Both");
    }

    // The mapper's entry: the filter's name, its CLSID and its description, whose second
    // double word is the merit.
    ExpectTextValue(MapperKey(), "FriendlyName", kFilterName);
    ExpectTextValue(MapperKey(), "CLSID", GuidText(CLSID_SectionFilter));
    const std::optional<SValue> data = ReadValue(MapperKey(), "FilterData");
    ASSERT_TRUE(data.has_value()) << MapperKey() << " has no FilterData";
    ASSERT_GE(data->bytes.size(), 16u);
    DWORD merit = 0;
    std::memcpy(&merit, data->bytes.data() + 4, sizeof merit);
    EXPECT_EQ(merit, kFilterMerit);
    DWORD pins = 0;
    std::memcpy(&pins, data->bytes.data() + 8, sizeof pins);
    EXPECT_EQ(pins, 0u) << "the filter registers no pins";

    // Only the filter goes to the mapper.
    for (const CLSID& page : kPropertyPageClsids)
        EXPECT_FALSE(KeyExists(ClassKey(CLSID_LegacyAmFilterCategory) + "\\Instance\\" + GuidText(page)));
}

void ExpectNoEntry() {
    for (const CLSID& clsid : ModuleClasses()) EXPECT_FALSE(KeyExists(ClassKey(clsid))) << ClassKey(clsid);
    EXPECT_FALSE(KeyExists(MapperKey())) << MapperKey();
}

struct SComScope {
    SComScope() { hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~SComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    HRESULT hr;
};

TEST(ModuleRegistrationTest, Regsvr32WritesEveryEntryAndTheUninstallRemovesThemAll) {
    ASSERT_EQ(RunRegsvr32(false), 0) << "regsvr32 " << ModulePath();
    ExpectEveryEntry();
    // Registering again over the entries changes nothing.
    ASSERT_EQ(RunRegsvr32(false), 0);
    ExpectEveryEntry();

    ASSERT_EQ(RunRegsvr32(true), 0) << "regsvr32 /u " << ModulePath();
    ExpectNoEntry();
    // Nothing left to remove is no failure.
    EXPECT_EQ(RunRegsvr32(true), 0);
    ExpectNoEntry();
}

TEST(ModuleRegistrationTest, RegisteredClassesAreCreatedByClsidThroughCom) {
    CRegisteredModule module;
    ASSERT_TRUE(module.IsRegistered()) << "regsvr32 " << ModulePath();
    SComScope com;
    ASSERT_TRUE(SUCCEEDED(com.hr));

    IBaseFilter* pFilter = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SectionFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&pFilter)),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_SectionFilter));
    ISpecifyPropertyPages* pSpecify = nullptr;
    ASSERT_EQ(pFilter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pSpecify)), S_OK);
    CAUUID pages{};
    ASSERT_EQ(pSpecify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 12u);
    for (ULONG i = 0; i < pages.cElems; ++i) EXPECT_TRUE(IsEqualCLSID(pages.pElems[i], kPropertyPageClsids[i])) << i;
    CoTaskMemFree(pages.pElems);
    pSpecify->Release();

    // Every page, made by the system's COM from the registered module, finds its title in
    // the module's string table and measures its dialog from the module's templates.
    for (const CLSID& page : kPropertyPageClsids) {
        SCOPED_TRACE("page " + GuidText(page));
        IPropertyPage* pPage = nullptr;
        ASSERT_EQ(CoCreateInstance(page, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&pPage)),
                  S_OK);
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        ASSERT_EQ(pPage->GetPageInfo(&info), S_OK);
        ASSERT_NE(info.pszTitle, nullptr);
        EXPECT_GT(lstrlenW(info.pszTitle), 0);
        // Not the 340 x 150 that the page base falls back to when it cannot make the dialog.
        EXPECT_FALSE(info.size.cx == 340 && info.size.cy == 150) << "the page's dialog was not made";
        EXPECT_GT(info.size.cx, 0);
        EXPECT_GT(info.size.cy, 0);
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
        pPage->Release();
    }
    pFilter->Release();
    CoFreeUnusedLibraries();
}

}  // namespace
