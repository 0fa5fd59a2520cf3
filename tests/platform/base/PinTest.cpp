/*
 * Checks how a source and a sink filter connect, stream, flush, finish and disconnect, with a
 * recording object in place of the filter graph. The fixture joins both filters to that graph, and
 * its teardown stops them, breaks both ends of the connection and compares the count of live
 * objects with the one taken at the start, so an object kept alive by a leaked reference fails the
 * test that leaked it. The tests push data through the source pin or call the sink's pin directly.
 * They then judge the outcome by return codes, the sink's received count and the recorded events.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/GraphInterfaces.h"
#include "platform/base/MediaErrors.h"
#include "tests/platform/base/TestFilters.h"

using namespace media_test;

namespace {

// Stands in for the graph: records every event that the filters raise.
class CRecordingGraph final : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    CRecordingGraph() : CUnknown("recording graph", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The class has two interface bases, so the cast decides which vtable the caller gets. A
        // null ppv falls through to the base class.
        if (ppv != nullptr && riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
        if (ppv != nullptr && riid == IID_IMediaEventSink) {
            return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
        }
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // The graph-building methods only refuse, because the tests connect the pins themselves. They
    // leave their output parameters untouched, so a caller may use those only after a success
    // code.
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    struct SEvent {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    // The lock keeps the list whole if a filter notifies from one thread while a test reads on
    // another.
    STDMETHODIMP Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({code, param1, param2});
        return S_OK;
    }
    // Returns a copy made under the lock, so the caller can walk it while more events arrive.
    std::vector<SEvent> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Counts in the snapshot from Events and takes no lock itself: std::mutex is not recursive, so
    // holding it across that call would hang.
    size_t Count(LONG code) {
        size_t n = 0;
        for (const SEvent& e : Events()) n += e.code == code ? 1 : 0;
        return n;
    }
    LONG RefCount() const { return GetRefCount(); }

private:
    std::mutex m_mutex;
    std::vector<SEvent> m_events;
};

// The payload for Send. Its eight bytes fit easily in the 4096-byte buffers that the source pin
// asks for.
const BYTE kSection[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00};

class PinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything is created, so that TearDown can demand the same number back.
        m_objects = CBaseObject::ObjectsActive();
        m_pGraph = new CRecordingGraph();
        // A new object starts without references. This one belongs to the fixture and is given
        // back in TearDown.
        m_pGraph->AddRef();
        // Attach adopts the reference that Create has already taken, so no further AddRef is
        // needed.
        m_source.Attach(CTestSource::Create({MakeType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA)}));
        m_sink.Attach(CTestSink::Create());
        m_sink->JoinFilterGraph(m_pGraph, L"Sink");
        m_source->JoinFilterGraph(m_pGraph, L"Source");
    }
    void TearDown() override {
        // The order matters. Pins refuse to disconnect until their filter is stopped, and a
        // connected pin holds a reference that counts on its peer's filter, so both ends must let
        // go before the holders are reset or the two filters would keep each other alive.
        m_source->Stop();
        m_sink->Stop();
        m_source->OutPin()->Disconnect();
        m_sink->InPin()->Disconnect();
        m_source.Reset();
        m_sink.Reset();
        m_pGraph->Release();
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_objects);
    }

    // Returns void because ASSERT_EQ leaves its function with a plain return.
    void ConnectPins() { ASSERT_EQ(m_source->OutPin()->Connect(m_sink->InPin(), nullptr), S_OK); }
    void SetBoth(FILTER_STATE state) {
        // The sink changes state first, so it is ready to receive before the source starts. The
        // casts give both list elements the one type that the range needs.
        for (IBaseFilter* pFilter : {static_cast<IBaseFilter*>(m_sink.Get()), static_cast<IBaseFilter*>(m_source.Get())}) {
            if (state == State_Stopped) pFilter->Stop();
            if (state == State_Paused) pFilter->Pause();
            if (state == State_Running) pFilter->Run(0);
        }
    }
    // Returns the sink's answer to the sample, or the reason why no buffer could be had.
    HRESULT Send() { return m_source->Pin()->Send(kSection, sizeof(kSection)); }

    CRecordingGraph* m_pGraph = nullptr;
    TRef<CTestSource> m_source;
    TRef<CTestSink> m_sink;

private:
    LONG m_objects = 0;
};

TEST_F(PinTest, ConnectionAgreesOnATypeTheInputAccepts) {
    // The source proposes MEDIATYPE_Stream first: the input refuses it and takes the second.
    TRef<CTestSource> source(
        CTestSource::Create({MakeType(MEDIATYPE_Stream), MakeType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA)}));
    ASSERT_EQ(source->OutPin()->Connect(m_sink->InPin(), nullptr), S_OK);

    // The agreed type is read from the input's side, which shows that the sink was told the same
    // choice.
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(m_sink->InPin()->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_MPEG2_SECTIONS);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2DATA);
    FreeMediaType(mt);
    TRef<IPin> peer;
    ASSERT_EQ(m_sink->InPin()->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.Get(), source->OutPin());
    // First the connected output tries again, then a free output tries the input that is taken.
    // Either end being in use gives the same code.
    EXPECT_EQ(source->OutPin()->Connect(m_sink->InPin(), nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(m_source->OutPin()->Connect(m_sink->InPin(), nullptr), VFW_E_ALREADY_CONNECTED);

    // The connection agreed an allocator with the input pin.
    ASSERT_NE(m_sink->Pin()->Allocator(), nullptr);
    ALLOCATOR_PROPERTIES props{};
    m_sink->Pin()->Allocator()->GetProperties(&props);
    // 4096 is what CTestSourcePin::DecideBufferSize requests, so this shows that its request
    // reached the allocator the sink holds.
    EXPECT_EQ(props.cbBuffer, 4096);

    // The local source must be free of outside references before its holder goes out of scope,
    // because a reference to its pin keeps the whole filter alive.
    peer.Reset();
    EXPECT_EQ(source->OutPin()->Disconnect(), S_OK);
    EXPECT_EQ(m_sink->InPin()->Disconnect(), S_OK);
}

// The sink's own refusal code has to reach the caller, both when Connect tries the source's list
// and when it is given one type.
TEST_F(PinTest, WrongMajorTypeIsRefusedWithInvalidMediaType) {
    TRef<CTestSource> source(CTestSource::Create({MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT)}));
    EXPECT_EQ(source->OutPin()->Connect(m_sink->InPin(), nullptr), VFW_E_INVALIDMEDIATYPE);
    const CMediaType stream = MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(source->OutPin()->Connect(m_sink->InPin(), &stream), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(m_sink->InPin()->ReceiveConnection(source->OutPin(), &stream), VFW_E_INVALIDMEDIATYPE);
    EXPECT_FALSE(m_sink->Pin()->IsConnected());
    EXPECT_FALSE(source->Pin()->IsConnected());

    // Here a refusal is an answer and not an error, so the failure from CheckMediaType arrives as
    // S_FALSE.
    EXPECT_EQ(m_sink->InPin()->QueryAccept(&stream), S_FALSE);
    // The subtype differs from the one the fixture uses, yet the type is accepted, since the sink
    // compares major types only.
    const CMediaType sections = MakeType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2_TRANSPORT);
    EXPECT_EQ(m_sink->InPin()->QueryAccept(&sections), S_OK);

    // Pins of one direction never connect; nor does anything while the filters run.
    EXPECT_EQ(m_sink->InPin()->Connect(m_sink->InPin(), &sections), VFW_E_INVALID_DIRECTION);
    // The sink is still stopped; one running filter is enough to refuse the connection.
    m_source->Run(0);
    EXPECT_EQ(m_source->OutPin()->Connect(m_sink->InPin(), nullptr), VFW_E_NOT_STOPPED);
}

// Offers the same sample to the input over and over while connection, state and flushing change.
// Only answers of S_OK may add to what the sink has stored.
TEST_F(PinTest, ReceiveAdmissionFollowsConnectionStateAndFlushing) {
    IMediaSample* pSample = nullptr;
    {
        // A sample from an allocator of its own, as nothing is connected yet.
        IMemAllocator* pAllocator = nullptr;
        ASSERT_EQ(CreateMemoryAllocator(&pAllocator), S_OK);
        // One buffer of 16 bytes, with alignment 1 and no prefix.
        ALLOCATOR_PROPERTIES request{1, 16, 1, 0}, actual{};
        pAllocator->SetProperties(&request, &actual);
        // An allocator hands out buffers only once it is committed.
        pAllocator->Commit();
        ASSERT_EQ(pAllocator->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
        pSample->SetActualDataLength(8);
        // The sample is still used below, so from here on it has to keep its allocator alive by
        // itself.
        pAllocator->Release();
    }
    EXPECT_EQ(m_sink->MemInput()->Receive(pSample), VFW_E_NOT_CONNECTED);
    ConnectPins();

    struct SStep {
        const char* what;
        std::function<void()> apply;
        HRESULT expected;
    };
    // The steps run in order, each from the state that the one before it left. Four of the seven
    // expect S_OK, so a passing run ends with four stored samples; the refused call before the
    // connection adds none.
    const SStep steps[] = {
        {"stopped", [this] { SetBoth(State_Stopped); }, VFW_E_WRONG_STATE},
        {"paused", [this] { SetBoth(State_Paused); }, S_OK},
        {"running", [this] { SetBoth(State_Running); }, S_OK},
        {"flushing", [this] { m_sink->InPin()->BeginFlush(); }, S_FALSE},
        {"flush ended", [this] { m_sink->InPin()->EndFlush(); }, S_OK},
        {"flushing, then stopped", [this] {
             m_sink->InPin()->BeginFlush();
             SetBoth(State_Stopped);
         }, VFW_E_WRONG_STATE},
        {"paused again: stopping ended the flush", [this] { SetBoth(State_Paused); }, S_OK},
    };
    size_t accepted = 0;
    for (const SStep& step : steps) {
        step.apply();
        const HRESULT hr = m_sink->MemInput()->Receive(pSample);
        EXPECT_EQ(hr, step.expected) << step.what;
        // Counts the answers given, not those expected, so the check after the loop compares the
        // sink's store with what it claimed to accept.
        accepted += hr == S_OK ? 1 : 0;
    }
    EXPECT_EQ(m_sink->Pin()->ReceivedCount(), accepted);
    pSample->Release();

    // Delivered from the output pin through the agreed allocator.
    SetBoth(State_Running);
    EXPECT_EQ(Send(), S_OK);
    // S_OK means that Receive may block, which the sender has to allow for.
    EXPECT_EQ(m_sink->MemInput()->ReceiveCanBlock(), S_OK);
}

TEST_F(PinTest, SampleWithARefusedTypeChangeStopsTheStream) {
    ConnectPins();
    SetBoth(State_Running);
    const CMediaType stream = MakeType(MEDIATYPE_Stream);
    // The new type travels on the sample. The sink refuses its major type, the sender gets that
    // code, and the graph is told once. After that even a good sample fails with
    // VFW_E_RUNTIME_ERROR, and nothing is stored.
    EXPECT_EQ(m_source->Pin()->Send(kSection, sizeof(kSection), &stream), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(m_pGraph->Count(EC_ERRORABORT), 1u);
    EXPECT_EQ(Send(), VFW_E_RUNTIME_ERROR);
    EXPECT_EQ(m_sink->Pin()->ReceivedCount(), 0u);

    // Stopping clears the error.
    SetBoth(State_Stopped);
    SetBoth(State_Running);
    EXPECT_EQ(Send(), S_OK);
    // A change to a type with the accepted major type passes, even with a null subtype, so this
    // sample and the plain one before it make two.
    const CMediaType sections = MakeType(MEDIATYPE_MPEG2_SECTIONS);
    EXPECT_EQ(m_source->Pin()->Send(kSection, sizeof(kSection), &sections), S_OK);
    EXPECT_EQ(m_sink->Pin()->ReceivedCount(), 2u);
}

// Completion is reported once per stream, however often its end is delivered. A flush begins a new
// stream, so the count goes from 1 to 2 only after one.
TEST_F(PinTest, EndOfStreamWhileRunningSendsCompleteOnce) {
    ConnectPins();
    EXPECT_EQ(m_sink->InPin()->EndOfStream(), VFW_E_WRONG_STATE);  // stopped
    SetBoth(State_Running);
    EXPECT_EQ(m_source->Pin()->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(m_source->Pin()->DeliverEndOfStream(), S_OK);
    const auto events = m_pGraph->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, EC_COMPLETE);
    EXPECT_EQ(events[0].param1, S_OK);
    // The event names the filter that finished. The cast to IBaseFilter comes first because the
    // address of that base can differ from the address of the object.
    EXPECT_EQ(events[0].param2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_sink.Get())));

    // Pausing and running again does not repeat it; a flush starts the stream afresh.
    SetBoth(State_Paused);
    SetBoth(State_Running);
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 1u);
    m_sink->InPin()->BeginFlush();
    EXPECT_EQ(m_sink->InPin()->EndOfStream(), S_FALSE);  // refused while flushing
    m_sink->InPin()->EndFlush();
    EXPECT_EQ(m_sink->InPin()->EndOfStream(), S_OK);
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 2u);
}

TEST_F(PinTest, EndOfStreamWhilePausedIsReportedOnRun) {
    ConnectPins();
    SetBoth(State_Paused);
    // The paused sink accepts the end but holds the report back until Run, so the count stays 0
    // here and becomes 1 below.
    EXPECT_EQ(m_sink->InPin()->EndOfStream(), S_OK);
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 0u);
    SetBoth(State_Running);
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 1u);
    SetBoth(State_Paused);
    SetBoth(State_Running);
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 1u);

    // Stop and start again: Active clears the marks, so a new end is reported anew.
    SetBoth(State_Stopped);
    SetBoth(State_Running);
    // Restarting reports nothing by itself; the count stays at 1 until the next end of stream
    // arrives.
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 1u);
    EXPECT_EQ(m_sink->InPin()->EndOfStream(), S_OK);
    EXPECT_EQ(m_pGraph->Count(EC_COMPLETE), 2u);
}

TEST_F(PinTest, DisconnectBreaksTheConnectionOnlyWhenStopped) {
    ConnectPins();
    SetBoth(State_Running);
    EXPECT_EQ(m_sink->InPin()->Disconnect(), VFW_E_NOT_STOPPED);
    // A refused Disconnect must not reach BreakConnect, or the pin would be torn down in
    // mid-stream.
    EXPECT_EQ(m_sink->Pin()->m_breakConnects.load(), 0);
    SetBoth(State_Stopped);

    // The sink's pin holds one reference to its peer, and that counts on the source filter, so
    // disconnecting must lower this number by exactly one.
    const LONG before = m_source->RefCount();
    EXPECT_EQ(m_sink->InPin()->Disconnect(), S_OK);
    EXPECT_EQ(m_sink->Pin()->m_breakConnects.load(), 1);
    EXPECT_EQ(m_sink->Pin()->Allocator(), nullptr);
    EXPECT_EQ(m_source->RefCount(), before - 1);  // the pin let go of its peer
    // With nothing left to break, the answer is S_FALSE and BreakConnect does not run a second
    // time.
    EXPECT_EQ(m_sink->InPin()->Disconnect(), S_FALSE);
    EXPECT_EQ(m_sink->Pin()->m_breakConnects.load(), 1);
    // Each end is disconnected separately. The source's pin still counts as connected up to here,
    // hence S_OK and not S_FALSE.
    EXPECT_EQ(m_source->OutPin()->Disconnect(), S_OK);

    // Connected again from scratch.
    ConnectPins();
    SetBoth(State_Running);
    EXPECT_EQ(Send(), S_OK);
}

TEST_F(PinTest, FilterReportsNamePinsAndGraph) {
    FILTER_INFO info{};
    const LONG graphRefs = m_pGraph->RefCount();
    ASSERT_EQ(m_sink->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Sink");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(m_pGraph));
    EXPECT_EQ(m_pGraph->RefCount(), graphRefs + 1);
    // QueryFilterInfo hands out the graph with a reference added, which the caller has to give
    // back.
    info.pGraph->Release();

    CLSID clsid{};
    m_sink->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_TestSink);
    EXPECT_EQ(m_sink->GetFilterGraph(), static_cast<IFilterGraph*>(m_pGraph));

    TRef<IPin> pin;
    EXPECT_EQ(m_sink->FindPin(L"Input", &pin), S_OK);
    EXPECT_EQ(pin.Get(), m_sink->InPin());
    // Taking the address of the holder releases the pin found before, so a failed search leaves it
    // null and not pointing at the old result.
    EXPECT_EQ(m_sink->FindPin(L"Output", &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pin.Get(), nullptr);

    TRef<IEnumPins> pins;
    ASSERT_EQ(m_sink->EnumPins(&pins), S_OK);
    IPin* fetched[2] = {};
    ULONG count = 0;
    // Two pins are asked for and one exists, so the call returns S_FALSE and count says how many
    // entries are valid.
    EXPECT_EQ(pins->Next(2, fetched, &count), S_FALSE);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(fetched[0], m_sink->InPin());
    fetched[0]->Release();
    // A new pin version makes enumerators created earlier stale, so the next call reports that and
    // not a pin list that may have changed.
    m_sink->IncrementPinVersion();
    EXPECT_EQ(pins->Next(1, fetched, nullptr), VFW_E_ENUM_OUT_OF_SYNC);

    PIN_INFO pinInfo{};
    ASSERT_EQ(m_sink->InPin()->QueryPinInfo(&pinInfo), S_OK);
    EXPECT_EQ(pinInfo.pFilter, static_cast<IBaseFilter*>(m_sink.Get()));
    EXPECT_EQ(pinInfo.dir, PINDIR_INPUT);
    EXPECT_STREQ(pinInfo.achName, L"Input");
    // The filter comes with a reference too, as the graph did above.
    pinInfo.pFilter->Release();

    // Out of the graph, events have nowhere to go.
    m_sink->JoinFilterGraph(nullptr, nullptr);
    EXPECT_EQ(m_sink->NotifyEvent(EC_USER, 0, 0), E_NOTIMPL);
    // This time there is no graph in the result, so nothing has to be released.
    ASSERT_EQ(m_sink->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_STREQ(info.achName, L"");
}

TEST_F(PinTest, PinsCountOnTheirFilter) {
    const LONG before = m_sink->RefCount();
    // Query returns a counted pointer. The count goes up on the filter, not on the pin, since the
    // pin is a member of the filter and cannot outlive it.
    IMemInputPin* pMemInput = Query<IMemInputPin>(m_sink->InPin(), IID_IMemInputPin);
    ASSERT_NE(pMemInput, nullptr);
    EXPECT_EQ(m_sink->RefCount(), before + 1);
    IPin* pPin = Query<IPin>(pMemInput, IID_IPin);
    EXPECT_EQ(pPin, m_sink->InPin());
    // An output pin does not offer this interface. Query turns the failure into null, so there is
    // no reference to release.
    EXPECT_EQ(Query<IMemInputPin>(m_source->OutPin(), IID_IMemInputPin), nullptr);
    pPin->Release();
    pMemInput->Release();
    // Two references were taken through the pin's interfaces and two released, so the filter is
    // back where it began.
    EXPECT_EQ(m_sink->RefCount(), before);
}

}  // namespace
