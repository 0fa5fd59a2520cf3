/*
 * Tests the reference counting, interface lookup and aggregation of CUnknown with small objects
 * that add one to a caller's integer when they are destroyed. Each test creates an object, takes
 * interfaces from it and compares the counts that AddRef and Release return with the references it
 * holds. Aggregation is tried first with an outer that merely records calls, which shows where a
 * call lands, and then with a real outer that owns an inner object. CBaseObject::ObjectsActive is
 * shared by the whole process, so tests compare it with a value read at their start.
 */
#include "platform/base/Unknown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr IID IID_ITestA = MakeGuid("{6A0C3F10-1D2E-4B5A-9C8D-0E1F2A3B4C5D}");
constexpr IID IID_ITestB = MakeGuid("{6A0C3F11-1D2E-4B5A-9C8D-0E1F2A3B4C5D}");
constexpr IID IID_ITestOuter = MakeGuid("{6A0C3F12-1D2E-4B5A-9C8D-0E1F2A3B4C5D}");

struct ITestA : public IUnknown {
    STDMETHOD_(int, A)() = 0;
};
struct ITestB : public IUnknown {
    STDMETHOD_(int, B)() = 0;
};
struct ITestOuter : public IUnknown {
    STDMETHOD_(int, Outer)() = 0;
};

// An object with two interfaces that reports its destruction.
class CTestObject : public CUnknown, public ITestA, public ITestB {
public:
    CTestObject(LPUNKNOWN pOuter, int* pDestroyed) : CUnknown("test object", pOuter), m_pDestroyed(pDestroyed) {}
    // The counter is optional: tests that do not look at destruction pass null.
    ~CTestObject() override {
        if (m_pDestroyed != nullptr) ++*m_pDestroyed;
    }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // A null ppv skips both comparisons and reaches the base class, which answers E_POINTER.
        // The cast picks the base whose pointer is handed out, because ITestA and ITestB lie at
        // different places in the object.
        if (ppv != nullptr && riid == IID_ITestA) return GetInterface(static_cast<ITestA*>(this), ppv);
        if (ppv != nullptr && riid == IID_ITestB) return GetInterface(static_cast<ITestB*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP_(int) A() override { return 1; }
    STDMETHODIMP_(int) B() override { return 2; }

private:
    int* m_pDestroyed;
};

// The caller owns the reference returned and must release it. T must be the interface that riid
// names, since the cast from void* adjusts nothing. A failed query is reported but does not end
// the test.
template <class T>
T* Query(IUnknown* pUnk, REFIID riid) {
    void* pv = nullptr;
    EXPECT_EQ(pUnk->QueryInterface(riid, &pv), S_OK);
    return static_cast<T*>(pv);
}

TEST(UnknownTest, CountsByComRulesAndDeletesItselfAtZero) {
    int destroyed = 0;
    // The count is process-wide, so the test checks the difference and not an absolute number.
    const LONG before = CBaseObject::ObjectsActive();
    auto* pObject = new CTestObject(nullptr, &destroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);

    void* pv = nullptr;
    // A new object has a count of zero, and this query takes the first reference. That is why the
    // AddRef below returns 2 and not 1.
    ASSERT_EQ(pObject->NonDelegatingQueryInterface(IID_ITestA, &pv), S_OK);
    auto* pA = static_cast<ITestA*>(pv);
    EXPECT_EQ(pA->A(), 1);
    EXPECT_EQ(pA->AddRef(), 2u);
    EXPECT_EQ(pA->Release(), 1u);

    // Every interface of the object leads to one identity.
    auto* pB = Query<ITestB>(pA, IID_ITestB);
    EXPECT_EQ(pB->B(), 2);
    IUnknown* pUnkFromA = Query<IUnknown>(pA, IID_IUnknown);
    IUnknown* pUnkFromB = Query<IUnknown>(pB, IID_IUnknown);
    EXPECT_EQ(pUnkFromA, pUnkFromB);
    EXPECT_EQ(pUnkFromA, pObject->GetOwner());
    // Four references are held here, through pA, pB and the two identity pointers, so the three
    // releases return 3, 2 and 1.
    EXPECT_EQ(pUnkFromA->Release(), 3u);
    EXPECT_EQ(pUnkFromB->Release(), 2u);
    EXPECT_EQ(pB->Release(), 1u);

    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(pA->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(UnknownTest, QueryFailures) {
    auto* pObject = new CTestObject(nullptr, nullptr);
    IUnknown* pUnk = Query<IUnknown>(pObject->GetOwner(), IID_IUnknown);

    EXPECT_EQ(pObject->NonDelegatingQueryInterface(IID_ITestA, nullptr), E_POINTER);
    EXPECT_EQ(pUnk->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    for (const IID& riid : {IID_ITestOuter, GUID_NULL}) {
        // The pointer starts non-null, so the null check below proves that the failed query
        // cleared it.
        void* pv = pObject;
        EXPECT_EQ(pUnk->QueryInterface(riid, &pv), E_NOINTERFACE);
        EXPECT_EQ(pv, nullptr);
    }

    EXPECT_EQ(GetInterface(pUnk, nullptr), E_POINTER);
    void* pv = pObject;
    EXPECT_EQ(GetInterface(nullptr, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);

    // None of the failures took a reference.
    EXPECT_EQ(pUnk->Release(), 0u);
}

// An outer object that only records what reaches it.
struct CRecordingOuter : public IUnknown {
    // Refuses each interface, so a query that succeeds on an aggregated object cannot have come
    // through here.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        lastIid = riid;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release return how often they were called and not a live count. Nothing is ever
    // deleted by them, so the object can live on the test's stack.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++addRefs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(++releases); }
    int queries = 0;
    int addRefs = 0;
    int releases = 0;
    IID lastIid = GUID_NULL;
};

TEST(UnknownTest, AggregatedObjectDelegatesToOuter) {
    CRecordingOuter outer;
    int destroyed = 0;
    auto* pInner = new CTestObject(&outer, &destroyed);
    EXPECT_EQ(pInner->GetOwner(), &outer);

    // The outer owns the inner through its non-delegating unknown, which never delegates.
    void* pv = nullptr;
    ASSERT_EQ(pInner->NonDelegatingQueryInterface(IID_IUnknown, &pv), S_OK);
    auto* pInnerUnk = static_cast<IUnknown*>(pv);
    EXPECT_NE(pInnerUnk, static_cast<IUnknown*>(&outer));
    // Creating the inner and asking for its own unknown leave the outer's count alone. An inner
    // that counted on its owner here would keep the outer alive in a cycle.
    EXPECT_EQ(outer.addRefs, 0);
    IUnknown* pAgain = Query<IUnknown>(pInnerUnk, IID_IUnknown);
    EXPECT_EQ(pAgain, pInnerUnk);
    EXPECT_EQ(pAgain->Release(), 1u);

    // The interfaces handed out delegate all three methods to the outer.
    ASSERT_EQ(pInnerUnk->QueryInterface(IID_ITestA, &pv), S_OK);
    auto* pA = static_cast<ITestA*>(pv);
    // The query went to the inner, but the reference it took is counted on the outer. The inner's
    // own count stays at 1.
    EXPECT_EQ(outer.addRefs, 1);
    pA->AddRef();
    EXPECT_EQ(outer.addRefs, 2);
    pA->Release();
    pA->Release();
    EXPECT_EQ(outer.releases, 2);
    // CTestObject does implement ITestB, yet the answer is the outer's refusal, because pA passes
    // the query on.
    EXPECT_EQ(pA->QueryInterface(IID_ITestB, &pv), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(outer.lastIid, IID_ITestB);

    EXPECT_EQ(destroyed, 0);
    // The inner's single own reference was untouched by the traffic through pA, so this release
    // brings it to zero and deletes it.
    EXPECT_EQ(pInnerUnk->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(outer.addRefs, 2);
    EXPECT_EQ(outer.releases, 2);
}

// A real outer object that aggregates a CTestObject and exposes its ITestA.
class COuterObject : public CUnknown, public ITestOuter {
public:
    COuterObject(int* pDestroyed, int* pInnerDestroyed) : CUnknown("outer", nullptr), m_pDestroyed(pDestroyed) {
        auto* pInner = new CTestObject(GetOwner(), pInnerDestroyed);
        void* pv = nullptr;
        // The inner must be asked for IID_IUnknown without delegation: the result is its private
        // unknown, and the reference counts on the inner. Any other interface would count on this
        // outer, which is still being built.
        pInner->NonDelegatingQueryInterface(IID_IUnknown, &pv);
        m_pInner = static_cast<IUnknown*>(pv);
    }
    ~COuterObject() override {
        // Drops the one reference the outer holds, which deletes the inner with it. Unlike in
        // CTestObject, the counter is used without a null check and must be given.
        m_pInner->Release();
        ++*m_pDestroyed;
    }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_ITestOuter) return GetInterface(static_cast<ITestOuter*>(this), ppv);
        // The inner answers with its ITestA, whose reference is counted on this outer. IID_ITestB
        // is not forwarded, so the aggregate denies an interface that its inner has.
        if (riid == IID_ITestA) return m_pInner->QueryInterface(riid, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP_(int) Outer() override { return 3; }

private:
    int* m_pDestroyed;
    // The inner's private unknown, with the owning reference taken in the constructor.
    IUnknown* m_pInner = nullptr;
};

TEST(UnknownTest, AggregateHasOneIdentityAndOneLifetime) {
    int destroyed = 0;
    int innerDestroyed = 0;
    const LONG before = CBaseObject::ObjectsActive();
    auto* pOuter = new COuterObject(&destroyed, &innerDestroyed);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 2);

    IUnknown* pUnk = Query<IUnknown>(pOuter->GetOwner(), IID_IUnknown);
    auto* pA = Query<ITestA>(pUnk, IID_ITestA);
    EXPECT_EQ(pA->A(), 1);
    // pUnk and pA hold one reference each on the outer, so this one makes three.
    EXPECT_EQ(pA->AddRef(), 3u);  // the outer's count
    EXPECT_EQ(pA->Release(), 2u);

    // From the inner's interface back to the outer and to the aggregate's identity.
    auto* pO = Query<ITestOuter>(pA, IID_ITestOuter);
    EXPECT_EQ(pO->Outer(), 3);
    IUnknown* pIdentity = Query<IUnknown>(pA, IID_IUnknown);
    EXPECT_EQ(pIdentity, pUnk);
    void* pv = nullptr;
    EXPECT_EQ(pA->QueryInterface(IID_ITestB, &pv), E_NOINTERFACE);  // the outer does not expose it
    EXPECT_EQ(pv, nullptr);

    pIdentity->Release();
    pO->Release();
    pUnk->Release();
    EXPECT_EQ(destroyed, 0);
    // The last of four references is released through the inner's interface, and still the outer
    // is deleted first and takes the inner with it.
    EXPECT_EQ(pA->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(innerDestroyed, 1);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// A destructor that takes and drops a reference on its own object must not delete it again.
class CSelfReferencingObject : public CUnknown, public ITestA {
public:
    explicit CSelfReferencingObject(int* pDestroyed) : CUnknown(nullptr, nullptr), m_pDestroyed(pDestroyed) {}
    ~CSelfReferencingObject() override {
        // The count is already zero here, so this pair moves it from 0 to 1 and back if nothing
        // guards it, and reaching zero a second time would start another delete.
        AddRef();
        Release();
        ++*m_pDestroyed;
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_ITestA) return GetInterface(static_cast<ITestA*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(int) A() override { return 1; }

private:
    int* m_pDestroyed;
};

TEST(UnknownTest, DestructorTouchingItsOwnCountDeletesOnce) {
    int destroyed = 0;
    auto* pObject = new CSelfReferencingObject(&destroyed);
    // The constructor passed a null name, and the object gives it back as null.
    EXPECT_EQ(pObject->GetName(), nullptr);
    auto* pA = Query<ITestA>(pObject->GetOwner(), IID_ITestA);
    EXPECT_EQ(pA->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(UnknownTest, ConcurrentReferencesAreCountedExactly) {
    int destroyed = 0;
    auto* pObject = new CTestObject(nullptr, &destroyed);
    auto* pA = Query<ITestA>(pObject->GetOwner(), IID_ITestA);

    std::vector<std::thread> threads;
    // Four threads make 20000 pairs each, 80000 in all. The reference held by pA keeps the count
    // at 1 or more, so no pair can delete the object, and a lost update would show in the final
    // count.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([pA] {
            for (int i = 0; i < 20000; ++i) {
                pA->AddRef();
                pA->Release();
            }
        });
    }
    // The threads must end before the last release, because they use pA without a reference of
    // their own between pairs.
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(pA->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(UnknownTest, ObjectCountFollowsLiveObjects) {
    const LONG before = CBaseObject::ObjectsActive();
    std::vector<ITestA*> objects;
    for (int i = 0; i < 3; ++i) {
        objects.push_back(Query<ITestA>((new CTestObject(nullptr, nullptr))->GetOwner(), IID_ITestA));
        EXPECT_EQ(CBaseObject::ObjectsActive(), before + i + 1);
    }
    for (ITestA* pA : objects) pA->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
