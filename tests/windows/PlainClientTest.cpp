// The modules as a client of another compiler meets them: no header of ours, only the
// system's, the published GUIDs and each interface's slots as a C struct of function
// pointers with the system's calling convention (__stdcall on x86), the object pointer
// passed first. On x86 every call goes through a thunk of the test's own, which pushes the
// arguments as a __stdcall caller does, leaves nothing in ECX (where a C++ method of the
// compiler's default convention would look for its object) and measures what the callee
// left on the stack: a method or entry point that is not __stdcall shows at once, instead of
// corrupting the caller's stack later.

#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__i386__)
#define PLAIN_CALL __stdcall
#else
#define PLAIN_CALL
#endif

namespace {

// An interface pointer: the address of its table of slots.
struct SObject {
    void* const* vtbl;
};

typedef HRESULT(PLAIN_CALL* QueryInterfaceSlot)(SObject*, const GUID*, SObject**);
typedef ULONG(PLAIN_CALL* RefSlot)(SObject*);

#if defined(__i386__)
// KestrivalPlainCall(fn, args, count, &result): pushes args[count-1] .. args[0], calls fn with
// ECX zero, stores EAX in *result and returns the bytes by which the callee left ESP short of
// where it was before the pushes (0 for __stdcall, 4 * count for a callee that removes none).
extern "C" int KestrivalPlainCall(const void* fn, const uintptr_t* args, int count, uintptr_t* result);
asm(R"(
    .text
    .globl _KestrivalPlainCall
_KestrivalPlainCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    movl %esp, %esi
    movl 12(%ebp), %edx
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  xorl %ecx, %ecx
    call *8(%ebp)
    movl 20(%ebp), %ecx
    movl %eax, (%ecx)
    movl %esi, %eax
    subl %esp, %eax
    movl %esi, %esp
    popl %esi
    popl %ebp
    ret
)");
#endif

// The stack slots of one argument: a pointer or integer of at most 4 bytes takes one on
// x86, a 64-bit integer two, low half first.
template <class T>
void AddSlots(std::vector<uintptr_t>& slots, T value) {
    static_assert(sizeof(T) <= 8);
    uintptr_t words[2] = {0, 0};
    std::memcpy(words, &value, sizeof value);
    slots.push_back(words[0]);
    if (sizeof(T) > sizeof(uintptr_t)) slots.push_back(words[1]);
}

// Calls slot (or function) fn with the arguments as its declaration P... has them, as a
// client of another compiler does; fails the test when the callee leaves the stack unbalanced.
template <class R, class... P, class... A>
R Call(R(PLAIN_CALL* fn)(P...), A... args) {
#if defined(__i386__)
    std::vector<uintptr_t> slots;
    (AddSlots<P>(slots, static_cast<P>(args)), ...);
    uintptr_t result = 0;
    const int left = KestrivalPlainCall(reinterpret_cast<const void*>(fn), slots.data(), static_cast<int>(slots.size()),
                                        &result);
    EXPECT_EQ(left, 0) << "the callee left " << left << " bytes of its " << slots.size() * 4
                       << " bytes of arguments on the stack: it is not __stdcall";
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        return static_cast<R>(result);
    }
#else
    return fn(static_cast<P>(args)...);
#endif
}

// Slot n of an object's table, of type F, called on the object with the arguments.
template <class F, class... A>
auto Method(SObject* object, int n, A... args) {
    return Call(reinterpret_cast<F>(object->vtbl[n]), object, args...);
}

constexpr GUID kClsidSectionFilter = {0x82801A43, 0xA5CA, 0x4EC6, {0x9C, 0xA5, 0x50, 0x0E, 0x33, 0x6E, 0xCC, 0xC9}};
constexpr GUID kIidPsiTableInfo = {0x23C27B03, 0x759E, 0x40E7, {0x82, 0x0C, 0xE1, 0x5B, 0x25, 0x19, 0xC0, 0x2A}};
constexpr GUID kIidAtscTableInfo = {0x7C7310DB, 0x0B4F, 0x431A, {0x98, 0xD8, 0xA4, 0x64, 0x10, 0xC3, 0xF4, 0x0F}};
constexpr GUID kIidDvbTableInfo = {0x1D9D284B, 0x7D7D, 0x47BA, {0xA4, 0xCA, 0x8C, 0xFA, 0x33, 0xEF, 0xFF, 0x9D}};
constexpr GUID kIidStoreInspection = {0xC3A9E1F4, 0x6B2D, 0x4E58, {0xA7, 0xC0, 0x1D, 0x9F, 0x3B, 0x5E, 0x8A, 0x26}};
constexpr GUID kIidStoreReadLock = {0x5E0C1B7A, 0x3D2F, 0x4A61, {0x9B, 0x8E, 0x7C, 0x4D, 0x2A, 0x1F, 0x0E, 0x93}};
constexpr GUID kIidDefaultCharacterTable = {0xE6099836, 0x859C, 0x4DEB, {0x99, 0x77, 0x54, 0x48, 0x04, 0xA3, 0x48, 0x88}};
constexpr GUID kIidServiceInfoSink = {0xEEF67B89, 0x64CA, 0x46B8, {0x83, 0xDC, 0x59, 0x30, 0x38, 0x3B, 0xA7, 0xBE}};
constexpr GUID kClsidFileSource = {0xD3275F14, 0xCEA6, 0x43E2, {0xA1, 0x5B, 0x0B, 0xD8, 0xE5, 0x89, 0xB2, 0xAE}};
constexpr GUID kIidFileSourceFilter = {0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID kIidFileSourceInfo = {0x87D4579B, 0x77AE, 0x4DA2, {0x82, 0x8F, 0xC8, 0xCD, 0x26, 0x2F, 0xBD, 0xA3}};
constexpr GUID kIidFileSourcePacing = {0x54FBEE21, 0x528D, 0x4A47, {0x85, 0x18, 0x6C, 0x8F, 0x24, 0x3D, 0xB8, 0x1A}};
constexpr GUID kIidSourcePacketLimit = {0xA41C7B90, 0x5E2D, 0x4F63, {0x8B, 0x17, 0x3D, 0x9E, 0x0C, 0x6F, 0x2A, 0x58}};
constexpr GUID kClsidDemultiplexer = {0xAFB6C280, 0x2C41, 0x11D3, {0x8A, 0x60, 0x00, 0x00, 0xF8, 0x1E, 0x0E, 0x4A}};
constexpr GUID kIidDemuxStatistics = {0x4DEB4AAD, 0xA2F8, 0x4114, {0x9A, 0x58, 0x6A, 0xDF, 0xCB, 0x62, 0x9A, 0xF1}};
constexpr GUID kClsidVbiDecoderStandIn = {0x3F7A2C61, 0x95D4, 0x4E08, {0xB1, 0xA7, 0x6C, 0x2E, 0x90, 0xD4, 0x5B, 0x13}};
constexpr GUID kIidForwardedRecord = {0x8C4E2A17, 0x3B95, 0x4D60, {0xA2, 0xF8, 0x5E, 0x1D, 0x7C, 0x93, 0xB0, 0x46}};
constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

typedef HRESULT(PLAIN_CALL* GetClassObjectEntry)(const GUID*, const GUID*, SObject**);
typedef HRESULT(PLAIN_CALL* NoArgumentEntry)();

// The slots that follow IUnknown's three.
typedef HRESULT(PLAIN_CALL* CreateInstanceSlot)(SObject*, SObject*, const GUID*, SObject**);
typedef HRESULT(PLAIN_CALL* LockServerSlot)(SObject*, BOOL);
typedef HRESULT(PLAIN_CALL* OutWordSlot)(SObject*, WORD*);
typedef HRESULT(PLAIN_CALL* OutByteSlot)(SObject*, BYTE*);
typedef HRESULT(PLAIN_CALL* OutDwordSlot)(SObject*, DWORD*);
typedef HRESULT(PLAIN_CALL* IndexOutWordSlot)(SObject*, DWORD, WORD*);
typedef HRESULT(PLAIN_CALL* WordOutWordSlot)(SObject*, WORD, WORD*);
typedef HRESULT(PLAIN_CALL* WordOutByteSlot)(SObject*, WORD, BYTE*);
typedef HRESULT(PLAIN_CALL* WordIndexOutByteSlot)(SObject*, WORD, DWORD, BYTE*);
typedef HRESULT(PLAIN_CALL* WordIndexOutWordSlot)(SObject*, WORD, DWORD, WORD*);
typedef HRESULT(PLAIN_CALL* WordIndexOutTextSlot)(SObject*, WORD, DWORD, char*);
typedef HRESULT(PLAIN_CALL* ThreeDwordSlot)(SObject*, DWORD, DWORD, DWORD);
typedef HRESULT(PLAIN_CALL* WordOutListSlot)(SObject*, WORD, void**);
typedef HRESULT(PLAIN_CALL* WordDwordOutListSlot)(SObject*, WORD, DWORD, void**);
typedef HRESULT(PLAIN_CALL* WordOutDwordSlot)(SObject*, WORD, DWORD*);
typedef HRESULT(PLAIN_CALL* DwordSlot)(SObject*, DWORD);
typedef HRESULT(PLAIN_CALL* MgtTableInfoSlot)(SObject*, DWORD, WORD*, WORD*, BYTE*, DWORD*);
typedef HRESULT(PLAIN_CALL* OutBlockSlot)(SObject*, void*);
typedef HRESULT(PLAIN_CALL* DwordOutListSlot)(SObject*, DWORD, void**);
typedef HRESULT(PLAIN_CALL* MappedPidsSlot)(SObject*, DWORD, WORD*, DWORD, DWORD*);
typedef void(PLAIN_CALL* VoidSlot)(SObject*);
typedef HRESULT(PLAIN_CALL* NoArgumentSlot)(SObject*);
typedef HRESULT(PLAIN_CALL* SetNameSlot)(SObject*, const wchar_t*);
typedef HRESULT(PLAIN_CALL* GetNameSlot)(SObject*, wchar_t*, DWORD);
typedef HRESULT(PLAIN_CALL* ReceiveSlot)(SObject*, DWORD, DWORD, void*);
typedef HRESULT(PLAIN_CALL* LoadSlot)(SObject*, const wchar_t*, const void*);
typedef HRESULT(PLAIN_CALL* GetCurFileSlot)(SObject*, wchar_t**, void*);
typedef HRESULT(PLAIN_CALL* ProgressSlot)(SObject*, uint64_t*, uint64_t*);
typedef HRESULT(PLAIN_CALL* ErrorTextSlot)(SObject*, char*, ULONG);
typedef HRESULT(PLAIN_CALL* CountSlot)(SObject*, uint64_t*);
typedef HRESULT(PLAIN_CALL* PacketLimitSlot)(SObject*, uint64_t);

// A module loaded as a host loads it, and the objects made through its class factory.
class CPlainModule {
public:
    explicit CPlainModule(const char* path) : m_module(LoadLibraryA(path)) {}
    ~CPlainModule() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    CPlainModule(const CPlainModule&) = delete;
    CPlainModule& operator=(const CPlainModule&) = delete;

    HMODULE Handle() const { return m_module; }

    template <class F>
    F Entry(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
    }

    // A new object of the class as riid, through DllGetClassObject and the factory's
    // CreateInstance and LockServer; null (the test failed) when any step fails.
    SObject* Create(const GUID& clsid, const GUID& riid) const {
        const auto getClassObject = Entry<GetClassObjectEntry>("DllGetClassObject");
        if (getClassObject == nullptr) {
            ADD_FAILURE() << "no DllGetClassObject";
            return nullptr;
        }
        SObject* factory = nullptr;
        EXPECT_EQ(Call(getClassObject, &clsid, &kIidClassFactory, &factory), S_OK);
        if (factory == nullptr) return nullptr;
        EXPECT_EQ(Method<LockServerSlot>(factory, 4, TRUE), S_OK);
        SObject* object = nullptr;
        EXPECT_EQ(Method<CreateInstanceSlot>(factory, 3, static_cast<SObject*>(nullptr), &riid, &object), S_OK);
        EXPECT_EQ(Method<LockServerSlot>(factory, 4, FALSE), S_OK);
        Release(factory);
        return object;
    }

    static SObject* Query(SObject* object, const GUID& riid) {
        SObject* result = nullptr;
        EXPECT_EQ(Method<QueryInterfaceSlot>(object, 0, &riid, &result), S_OK);
        return result;
    }
    static ULONG AddRef(SObject* object) { return Method<RefSlot>(object, 1); }
    static ULONG Release(SObject* object) { return Method<RefSlot>(object, 2); }

private:
    HMODULE m_module;
};

// A method of another convention called as __stdcall looks for its object in ECX and finds
// none: the fault ends the test program at once, saying so, rather than in a debugger.
LONG WINAPI OnFault(EXCEPTION_POINTERS* pException) {
    std::fprintf(stderr, "exception 0x%08lX in a plain call: a callee that is not __stdcall?\n",
                 static_cast<unsigned long>(pException->ExceptionRecord->ExceptionCode));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

class PlainClientTest : public testing::Test {
protected:
    void SetUp() override {
        SetUnhandledExceptionFilter(&OnFault);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};

#if defined(__i386__)
extern "C" HRESULT __cdecl LeavesItsArguments(uintptr_t, uintptr_t) { return S_FALSE; }

// The check itself: a callee of the C convention leaves its 8 bytes of arguments behind.
TEST_F(PlainClientTest, TheThunkSeesACalleeThatLeavesItsArguments) {
    const uintptr_t args[2] = {1, 2};
    uintptr_t result = 0;
    EXPECT_EQ(KestrivalPlainCall(reinterpret_cast<const void*>(&LeavesItsArguments), args, 2, &result), 8);
    EXPECT_EQ(static_cast<HRESULT>(result), S_FALSE);
}
#endif

TEST_F(PlainClientTest, TheModulesEntryPointsAndFactoryAreStdcall) {
    CPlainModule module(KESTRIVAL_MODULE_FILE);
    ASSERT_NE(module.Handle(), nullptr) << KESTRIVAL_MODULE_FILE << ": error " << GetLastError();
    const auto canUnloadNow = module.Entry<NoArgumentEntry>("DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(Call(canUnloadNow), S_OK);
    SObject* filter = module.Create(kClsidSectionFilter, kIidUnknown);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(Call(canUnloadNow), S_FALSE) << "an object is alive";
    EXPECT_EQ(CPlainModule::AddRef(filter), 2u);
    EXPECT_EQ(CPlainModule::Release(filter), 1u);
    EXPECT_EQ(CPlainModule::Release(filter), 0u);
    EXPECT_EQ(Call(canUnloadNow), S_OK);
    // Registration writes the prefix's registry, under the lock of the tests that register.
    const auto registerServer = module.Entry<NoArgumentEntry>("DllRegisterServer");
    const auto unregisterServer = module.Entry<NoArgumentEntry>("DllUnregisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    EXPECT_EQ(Call(registerServer), S_OK);
    EXPECT_EQ(Call(unregisterServer), S_OK);
}

// Every method of the filter's query, inspection, lock and text interfaces on a filter that has
// seen no section: each answers as it does for a C++ client of the 64-bit build, with the
// stack balanced.
TEST_F(PlainClientTest, TheFiltersInterfacesAnswerPlainVtableCalls) {
    CPlainModule module(KESTRIVAL_MODULE_FILE);
    ASSERT_NE(module.Handle(), nullptr) << KESTRIVAL_MODULE_FILE << ": error " << GetLastError();
    SObject* filter = module.Create(kClsidSectionFilter, kIidUnknown);
    ASSERT_NE(filter, nullptr);

    SObject* psi = CPlainModule::Query(filter, kIidPsiTableInfo);
    ASSERT_NE(psi, nullptr);
    WORD word = 0xFFFF;
    BYTE byte = 0xFF;
    DWORD dword = 0xFFFFFFFF;
    char language[4] = "xyz";
    void* list = reinterpret_cast<void*>(1);
    EXPECT_EQ(Method<OutWordSlot>(psi, 3, &word), S_OK);  // GetTransportStreamId
    EXPECT_EQ(Method<OutByteSlot>(psi, 4, &byte), S_OK);  // GetPatVersion
    EXPECT_EQ(Method<OutDwordSlot>(psi, 5, &dword), S_OK);  // GetProgramCount
    EXPECT_EQ(dword, 0u);
    EXPECT_EQ(Method<IndexOutWordSlot>(psi, 6, 0, &word), S_OK);  // GetProgramNumberAt
    EXPECT_EQ(Method<IndexOutWordSlot>(psi, 7, 0, &word), S_OK);  // GetPmtPidAt
    EXPECT_EQ(Method<WordOutWordSlot>(psi, 8, 1, &word), E_INVALIDARG);  // GetPmtPidOfProgram
    EXPECT_EQ(Method<WordOutByteSlot>(psi, 9, 1, &byte), E_INVALIDARG);  // GetPmtVersion
    EXPECT_EQ(Method<WordOutWordSlot>(psi, 10, 1, &word), E_INVALIDARG);  // GetPcrPid
    EXPECT_EQ(Method<WordOutWordSlot>(psi, 11, 1, &word), E_INVALIDARG);  // GetStreamCount
    EXPECT_EQ(Method<WordIndexOutByteSlot>(psi, 12, 1, 0, &byte), E_INVALIDARG);  // GetStreamTypeAt
    EXPECT_EQ(Method<WordIndexOutWordSlot>(psi, 13, 1, 0, &word), E_INVALIDARG);  // GetElementaryPidAt
    EXPECT_EQ(Method<WordIndexOutTextSlot>(psi, 14, 1, 0, language), E_INVALIDARG);  // GetStreamLanguageAt
    for (int slot = 15; slot <= 17; ++slot)  // Reserved1..3
        EXPECT_EQ(Method<ThreeDwordSlot>(psi, slot, 1, 2, 3), E_NOTIMPL) << "slot " << slot;
    EXPECT_EQ(Method<WordOutListSlot>(psi, 18, 0x00, &list), E_FAIL);  // GetTable: nothing stored
    CPlainModule::Release(psi);

    SObject* atsc = CPlainModule::Query(filter, kIidAtscTableInfo);
    ASSERT_NE(atsc, nullptr);
    EXPECT_EQ(Method<OutByteSlot>(atsc, 3, &byte), S_OK);  // GetMgtVersion
    EXPECT_EQ(Method<OutWordSlot>(atsc, 4, &word), S_OK);  // GetMgtTableCount
    WORD type = 0, pid = 0;
    EXPECT_EQ(Method<MgtTableInfoSlot>(atsc, 5, 0, &type, &pid, &byte, &dword), S_OK);  // GetMgtTableInfo
    EXPECT_EQ(Method<WordOutListSlot>(atsc, 6, 0xC8, &list), S_OK);  // GetVctList
    EXPECT_EQ(Method<DwordSlot>(atsc, 7, 0), S_OK);  // ResetAtsc
    EXPECT_EQ(Method<WordOutListSlot>(atsc, 8, 1, &list), E_FAIL);  // GetCurrentAtscEvent
    CPlainModule::Release(atsc);

    SObject* dvb = CPlainModule::Query(filter, kIidDvbTableInfo);
    ASSERT_NE(dvb, nullptr);
    EXPECT_EQ(Method<WordOutListSlot>(dvb, 3, 0x40, &list), E_NOTIMPL);  // GetNitList
    EXPECT_EQ(Method<WordDwordOutListSlot>(dvb, 4, 0x42, 0, &list), E_FAIL);  // GetSdtList
    EXPECT_EQ(Method<WordOutDwordSlot>(dvb, 5, 0x42, &dword), S_OK);  // GetSdtCount
    EXPECT_EQ(dword, 0u);
    EXPECT_EQ(Method<DwordSlot>(dvb, 6, 0), S_OK);  // ResetDvb
    EXPECT_EQ(Method<WordOutListSlot>(dvb, 7, 1, &list), E_FAIL);  // GetCurrentDvbEvent
    CPlainModule::Release(dvb);

    SObject* inspection = CPlainModule::Query(filter, kIidStoreInspection);
    ASSERT_NE(inspection, nullptr);
    alignas(8) unsigned char statistics[1024] = {};
    EXPECT_EQ(Method<OutBlockSlot>(inspection, 3, statistics), S_OK);  // GetIntakeStatistics
    EXPECT_EQ(Method<DwordOutListSlot>(inspection, 4, 0, &list), S_OK);  // GetStoreList
    WORD pids[8] = {};
    EXPECT_EQ(Method<MappedPidsSlot>(inspection, 5, 0, pids, 8, &dword), S_OK);  // GetMappedPids
    CPlainModule::Release(inspection);

    SObject* lock = CPlainModule::Query(filter, kIidStoreReadLock);
    ASSERT_NE(lock, nullptr);
    Method<VoidSlot>(lock, 3);  // LockStore
    Method<VoidSlot>(lock, 4);  // UnlockStore
    CPlainModule::Release(lock);

    SObject* texts = CPlainModule::Query(filter, kIidDefaultCharacterTable);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(Method<SetNameSlot>(texts, 3, L"iso8859-5"), S_OK);  // SetDefaultCharacterTable
    EXPECT_EQ(Method<SetNameSlot>(texts, 3, L"iso8859-12"), E_INVALIDARG);
    wchar_t name[16] = {};
    EXPECT_EQ(Method<GetNameSlot>(texts, 4, name, 9), E_INVALIDARG);  // GetDefaultCharacterTable
    EXPECT_EQ(Method<GetNameSlot>(texts, 4, name, 16), S_OK);
    EXPECT_EQ(std::wstring(name), L"iso8859-5");
    CPlainModule::Release(texts);

    EXPECT_EQ(CPlainModule::Release(filter), 0u);
}

// The host module's own interfaces: the file source on the demo input, the demultiplexer's
// statistics, and the sibling decoder's stand-in as the filter's sink and as its record.
TEST_F(PlainClientTest, TheHostModulesInterfacesAnswerPlainVtableCalls) {
    CPlainModule module(KESTRIVAL_HOST_MODULE_FILE);
    ASSERT_NE(module.Handle(), nullptr) << KESTRIVAL_HOST_MODULE_FILE << ": error " << GetLastError();

    SObject* source = module.Create(kClsidFileSource, kIidFileSourceFilter);
    ASSERT_NE(source, nullptr);
    const std::wstring input = KESTRIVAL_DEMO_INPUT;
    ASSERT_EQ(Method<LoadSlot>(source, 3, input.c_str(), nullptr), S_OK);  // Load
    wchar_t* name = nullptr;
    ASSERT_EQ(Method<GetCurFileSlot>(source, 4, &name, nullptr), S_OK);  // GetCurFile
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::wstring(name), input);
    CoTaskMemFree(name);

    SObject* info = CPlainModule::Query(source, kIidFileSourceInfo);
    ASSERT_NE(info, nullptr);
    uint64_t read = ~0ull, total = 0;
    EXPECT_EQ(Method<ProgressSlot>(info, 3, &read, &total), S_OK);  // GetProgress
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    ASSERT_TRUE(GetFileAttributesExW(input.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(total, (static_cast<uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow);
    EXPECT_EQ(read, 0u);
    char text[64] = "unchanged";
    EXPECT_EQ(Method<ErrorTextSlot>(info, 4, text, static_cast<ULONG>(sizeof text)), S_FALSE);  // GetErrorText
    CPlainModule::Release(info);

    SObject* pacing = CPlainModule::Query(source, kIidFileSourcePacing);
    ASSERT_NE(pacing, nullptr);
    // SFileSourcePacing: bool, then a 64-bit rate at offset 8 on both architectures, then bool.
    alignas(8) unsigned char settings[24] = {};
    EXPECT_EQ(Method<OutBlockSlot>(pacing, 3, settings), S_OK);  // SetPacing
    uint64_t loops = ~0ull;
    EXPECT_EQ(Method<CountSlot>(pacing, 4, &loops), S_OK);  // GetLoopCount
    EXPECT_EQ(loops, 0u);
    CPlainModule::Release(pacing);

    SObject* limit = CPlainModule::Query(source, kIidSourcePacketLimit);
    ASSERT_NE(limit, nullptr);
    // A 64-bit argument takes two stack slots on x86: the stack check shows the callee took both.
    EXPECT_EQ(Method<PacketLimitSlot>(limit, 3, 0x100000001ull), S_OK);  // SetPacketLimit
    CPlainModule::Release(limit);
    EXPECT_EQ(CPlainModule::Release(source), 0u);

    SObject* demux = module.Create(kClsidDemultiplexer, kIidDemuxStatistics);
    ASSERT_NE(demux, nullptr);
    alignas(8) unsigned char counters[1024] = {};
    EXPECT_EQ(Method<OutBlockSlot>(demux, 3, counters), S_OK);  // GetStatistics
    EXPECT_EQ(CPlainModule::Release(demux), 0u);

    SObject* decoder = module.Create(kClsidVbiDecoderStandIn, kIidServiceInfoSink);
    ASSERT_NE(decoder, nullptr);
    DWORD received = 0xFFFFFFFF;
    EXPECT_EQ(Method<OutDwordSlot>(decoder, 3, &received), S_OK);  // GetReceivedCount
    EXPECT_EQ(received, 0u);
    // ReceiveServiceInfo: an SDT message (0x101) without its block is refused as such (an
    // unknown code would be E_INVALIDARG), yet counted as received.
    EXPECT_EQ(Method<ReceiveSlot>(decoder, 5, 0, 0x101, static_cast<void*>(nullptr)), E_POINTER);
    EXPECT_EQ(Method<OutDwordSlot>(decoder, 3, &received), S_OK);
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(Method<NoArgumentSlot>(decoder, 4), S_OK);  // ClearReceived
    EXPECT_EQ(Method<OutDwordSlot>(decoder, 3, &received), S_OK);
    EXPECT_EQ(received, 0u);
    SObject* record = CPlainModule::Query(decoder, kIidForwardedRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Method<OutBlockSlot>(record, 3, static_cast<void*>(nullptr)), E_POINTER);  // GetMessages
    alignas(8) unsigned char forwarded[1024] = {};
    EXPECT_EQ(Method<OutBlockSlot>(record, 4, forwarded), S_OK);  // GetStatistics
    CPlainModule::Release(record);
    EXPECT_EQ(CPlainModule::Release(decoder), 0u);
}

}  // namespace
