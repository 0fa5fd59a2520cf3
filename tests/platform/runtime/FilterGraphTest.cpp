/*
 * Drives a filter graph the way a host does: filters are added, found and removed, pins connected
 * or rendered, states switched and events collected. The fixture holds three interfaces of one
 * graph object, and its TearDown compares the number of live objects with the number before the
 * graph was made, so a reference leaked in a test makes that test fail. Samples and ends of stream
 * are sent by hand from the test's own thread, which fixes their order against the state changes.
 */
#include "platform/runtime/FilterGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/MediaErrors.h"
#include "tests/platform/base/TestFilters.h"

using namespace media_test;

namespace {

// Something for the sources to send. The tests count its arrivals and do not look at the bytes.
const BYTE kSection[] = {0x02, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00};

class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the graph exists, so that TearDown compares against a baseline instead of
        // assuming that no other object is alive.
        m_objects = CBaseObject::ObjectsActive();
        ASSERT_EQ(CreateFilterGraph(&m_graph), S_OK);
        m_control.Attach(Query<IMediaControl>(m_graph.Get(), IID_IMediaControl));
        m_events.Attach(Query<IMediaEvent>(m_graph.Get(), IID_IMediaEvent));
        ASSERT_TRUE(m_control);
        ASSERT_TRUE(m_events);
    }
    void TearDown() override {
        // Each of the three holds a reference to the graph, so it goes away only when all are
        // reset. The test body's own references are already gone, since its locals are destroyed
        // before TearDown runs.
        m_control.Reset();
        m_events.Reset();
        m_graph.Reset();
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_objects);
    }

    // A source feeding a sink through "Input", both in the graph.
    void BuildChain(TRef<CTestSource>& source, TRef<CTestSink>& sink) {
        source.Attach(CTestSource::Create({MakeType(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA)}));
        sink.Attach(CTestSink::Create());
        // Both filters have to be in the graph before Connect. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_EQ(m_graph->AddFilter(source.Get(), L"Source"), S_OK);
        ASSERT_EQ(m_graph->AddFilter(sink.Get(), L"Sink"), S_OK);
        ASSERT_EQ(m_graph->Connect(source->OutPin(), sink->InPin()), S_OK);
    }

    OAFilterState State() {
        // -1 is no filter state, so a call that leaves the value untouched cannot pass for
        // State_Stopped, which is 0.
        OAFilterState state = -1;
        EXPECT_EQ(m_control->GetState(static_cast<LONG>(INFINITE), &state), S_OK);
        return state;
    }

    // The events queued so far, without waiting.
    std::vector<LONG> DrainEvents() {
        std::vector<LONG> codes;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // A timeout of 0 ends the loop at the first moment the queue is empty. This suits events
        // that are already queued when the sending call returns.
        while (m_events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            m_events->FreeEventParams(code, p1, p2);
        }
        return codes;
    }

    TRef<IGraphBuilder> m_graph;
    TRef<IMediaControl> m_control;
    TRef<IMediaEvent> m_events;

private:
    LONG m_objects = 0;
};

// Next hands out a reference to the filter and QueryFilterInfo one to its graph. Both are released
// on every pass, or the object count in TearDown would not match.
std::vector<std::wstring> FilterNames(IFilterGraph* pGraph) {
    std::vector<std::wstring> names;
    TRef<IEnumFilters> filters;
    EXPECT_EQ(pGraph->EnumFilters(&filters), S_OK);
    IBaseFilter* pFilter = nullptr;
    ULONG fetched = 0;
    while (filters->Next(1, &pFilter, &fetched) == S_OK) {
        FILTER_INFO info{};
        pFilter->QueryFilterInfo(&info);
        names.emplace_back(info.achName);
        if (info.pGraph != nullptr) info.pGraph->Release();
        pFilter->Release();
    }
    return names;
}

TEST_F(FilterGraphTest, FiltersAreListedInAddOrderAndFoundByName) {
    TRef<CTestSink> a(CTestSink::Create()), b(CTestSink::Create()), c(CTestSink::Create()), d(CTestSink::Create());
    EXPECT_EQ(m_graph->AddFilter(c.Get(), L"Kestrival VBI Decoder"), S_OK);
    EXPECT_EQ(m_graph->AddFilter(a.Get(), L"Sink"), S_OK);
    // A name already in use is no failure: the filter is added as "Sink 0001" and the success code
    // tells the caller. A null name becomes "Filter".
    EXPECT_EQ(m_graph->AddFilter(b.Get(), L"Sink"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(m_graph->AddFilter(d.Get(), nullptr), S_OK);
    // The same filter is refused a second time, even under a free name.
    EXPECT_EQ(m_graph->AddFilter(a.Get(), L"Again"), E_INVALIDARG);
    EXPECT_EQ(FilterNames(m_graph.Get()),
              (std::vector<std::wstring>{L"Kestrival VBI Decoder", L"Sink", L"Sink 0001", L"Filter"}));

    const LONG refs = c->RefCount();
    TRef<IBaseFilter> found;
    ASSERT_EQ(m_graph->FindFilterByName(L"Kestrival VBI Decoder", &found), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(c.Get()));
    // Finding a filter adds exactly one reference, which the caller has to release.
    EXPECT_EQ(c->RefCount(), refs + 1);
    found.Reset();
    // The lookup minds upper and lower case. found was reset first, so the null check after this
    // shows that a failed search hands out nothing.
    EXPECT_EQ(m_graph->FindFilterByName(L"kestrival vbi decoder", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found.Get(), nullptr);

    // The filter knows its graph, and the graph answers for building and control.
    FILTER_INFO info{};
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    ASSERT_NE(info.pGraph, nullptr);
    TRef<IGraphBuilder> builder(Query<IGraphBuilder>(info.pGraph, IID_IGraphBuilder));
    // The builder holds its own reference by now, so the one from QueryFilterInfo can go.
    info.pGraph->Release();
    ASSERT_TRUE(builder);
    EXPECT_EQ(builder.Get(), m_graph.Get());
    TRef<IMediaControl> control(Query<IMediaControl>(builder.Get(), IID_IMediaControl));
    EXPECT_TRUE(control);

    EXPECT_EQ(m_graph->RemoveFilter(a.Get()), S_OK);
    EXPECT_EQ(m_graph->RemoveFilter(a.Get()), VFW_E_NOT_FOUND);
    EXPECT_EQ(a->GetFilterGraph(), nullptr);
    // The remaining filters keep their names: "Sink 0001" does not move up to the freed "Sink".
    EXPECT_EQ(FilterNames(m_graph.Get()),
              (std::vector<std::wstring>{L"Kestrival VBI Decoder", L"Sink 0001", L"Filter"}));
}

TEST_F(FilterGraphTest, ConnectChecksTypesAndMembership) {
    TRef<CTestSource> stream(CTestSource::Create({MakeType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT)}));
    TRef<CTestSink> sink(CTestSink::Create());
    EXPECT_EQ(m_graph->Connect(stream->OutPin(), sink->InPin()), VFW_E_NOT_IN_GRAPH);
    m_graph->AddFilter(stream.Get(), L"Stream");
    m_graph->AddFilter(sink.Get(), L"Sink");
    // Both filters are in the graph now, so the refusal comes from the sink, which does not take
    // this stream type.
    EXPECT_EQ(m_graph->Connect(stream->OutPin(), sink->InPin()), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(m_graph->Connect(sink->InPin(), stream->OutPin()), VFW_E_INVALID_DIRECTION);

    // Offers a major type without a subtype, which is enough for the sink. Its pin is still free
    // after the refused attempts above.
    TRef<CTestSource> sections(CTestSource::Create({MakeType(MEDIATYPE_MPEG2_SECTIONS)}));
    m_graph->AddFilter(sections.Get(), L"Sections");
    EXPECT_EQ(m_graph->Connect(sections->OutPin(), sink->InPin()), S_OK);
    // Noted as a baseline, because the failed connection attempts may have raised the count
    // already.
    const int breaks = sink->Pin()->m_breakConnects.load();
    EXPECT_EQ(m_graph->Disconnect(sink->InPin()), S_OK);
    EXPECT_EQ(sink->Pin()->m_breakConnects.load(), breaks + 1);
    EXPECT_EQ(sink->Pin()->Allocator(), nullptr);
    // Disconnect frees only the pin it is given, so the other end needs a call of its own.
    EXPECT_EQ(m_graph->Disconnect(sections->OutPin()), S_OK);
}

TEST_F(FilterGraphTest, RenderConnectsANullRenderer) {
    TRef<CTestSource> video(CTestSource::Create({MakeType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)}));
    ASSERT_EQ(m_graph->AddFilter(video.Get(), L"MPEG-2 Demultiplexer"), S_OK);
    // Render puts the renderer into the graph by itself; the test finds it below by its name.
    ASSERT_EQ(m_graph->Render(video->OutPin()), S_OK);
    EXPECT_EQ(m_graph->Render(video->OutPin()), VFW_E_ALREADY_CONNECTED);

    TRef<IBaseFilter> renderer;
    ASSERT_EQ(m_graph->FindFilterByName(L"Null Renderer", &renderer), S_OK);
    CLSID clsid{};
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_NullRenderer);
    TRef<IPin> peer;
    ASSERT_EQ(video->OutPin()->ConnectedTo(&peer), S_OK);
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    EXPECT_EQ(info.pFilter, renderer.Get());
    // QueryPinInfo adds a reference to the filter it names, and the caller gives it back.
    info.pFilter->Release();

    // Samples go in and are dropped; its end of stream completes the graph.
    ASSERT_EQ(m_control->Run(), S_OK);
    EXPECT_EQ(video->Pin()->Send(kSection, sizeof(kSection)), S_OK);
    EXPECT_EQ(video->Pin()->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(DrainEvents(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(FilterGraphTest, StatesFollowRunPauseAndStop) {
    TRef<CTestSource> source;
    TRef<CTestSink> sink;
    BuildChain(source, sink);
    EXPECT_EQ(State(), State_Stopped);
    ASSERT_EQ(m_control->Run(), S_OK);
    EXPECT_EQ(State(), State_Running);
    FILTER_STATE filterState = State_Stopped;
    // Asks the sink itself, to show that the graph passed its state on to the filter.
    sink->GetState(0, &filterState);
    EXPECT_EQ(filterState, State_Running);
    EXPECT_EQ(source->Pin()->Send(kSection, sizeof(kSection)), S_OK);

    EXPECT_EQ(m_control->Pause(), S_OK);
    EXPECT_EQ(State(), State_Paused);
    EXPECT_EQ(source->Pin()->Send(kSection, sizeof(kSection)), S_OK);
    EXPECT_EQ(m_control->Stop(), S_OK);
    EXPECT_EQ(State(), State_Stopped);
    // Stopping decommits the allocator, so the source gets no buffer and the sample does not leave
    // it. The count of 2 below is one sample sent while running and one while paused.
    EXPECT_EQ(source->Pin()->Send(kSection, sizeof(kSection)), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(sink->Pin()->ReceivedCount(), 2u);

    // Nothing is removed from a graph that runs.
    ASSERT_EQ(m_control->Run(), S_OK);
    EXPECT_EQ(m_graph->RemoveFilter(sink.Get()), VFW_E_NOT_STOPPED);
    m_control->Stop();
    // Removing a connected filter also breaks the connection, on both of its ends.
    EXPECT_EQ(m_graph->RemoveFilter(sink.Get()), S_OK);
    EXPECT_FALSE(source->Pin()->IsConnected());
    EXPECT_FALSE(sink->Pin()->IsConnected());
}

TEST_F(FilterGraphTest, EventsReachTheHostAndCompletionWaitsForEveryRenderer) {
    TRef<CTestSource> source;
    TRef<CTestSink> sink;
    BuildChain(source, sink);
    TRef<CTestSource> video(CTestSource::Create({MakeType(MEDIATYPE_Video)}));
    m_graph->AddFilter(video.Get(), L"Video");
    ASSERT_EQ(m_graph->Render(video->OutPin()), S_OK);

    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // With nothing queued and no time to wait, GetEvent answers E_ABORT.
    EXPECT_EQ(m_events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    ASSERT_EQ(m_control->Pause(), S_OK);
    EXPECT_EQ(sink->InPin()->EndOfStream(), S_OK);  // pending until the graph runs
    const LONG kTableReceived = 0xC000;
    // An event raised by a filter comes to the host with its code and both parameters unchanged.
    // The pointer is cast to IBaseFilter here and in the check below, since another base of the
    // same object may have another address.
    sink->NotifyEvent(kTableReceived, 0x20001, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink.Get())));
    ASSERT_EQ(m_control->Run(), S_OK);
    ASSERT_EQ(m_events->GetEvent(&code, &p1, &p2, 1000), S_OK);
    EXPECT_EQ(code, kTableReceived);
    EXPECT_EQ(p1, 0x20001);
    EXPECT_EQ(p2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink.Get())));
    EXPECT_TRUE(DrainEvents().empty());  // the null renderer has not finished yet

    // The sink's end of stream was counted when the graph began to run, so this second one is the
    // last that was awaited.
    EXPECT_EQ(video->Pin()->DeliverEndOfStream(), S_OK);
    ASSERT_EQ(m_events->GetEvent(&code, &p1, &p2, static_cast<LONG>(INFINITE)), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(p1, S_OK);

    // A new run collects afresh.
    m_control->Stop();
    m_control->Run();
    sink->InPin()->EndOfStream();
    // Had the null renderer's end of stream from the run before been kept, the sink's alone would
    // complete the graph here.
    EXPECT_TRUE(DrainEvents().empty());
    video->Pin()->DeliverEndOfStream();
    EXPECT_EQ(DrainEvents(), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(FilterGraphTest, ReleasingARunningGraphFreesEveryFilter) {
    TRef<CTestSource> source;
    TRef<CTestSink> sink;
    BuildChain(source, sink);
    m_graph->Render(source->OutPin());  // already connected: refused, nothing added
    TRef<CTestSource> video(CTestSource::Create({MakeType(MEDIATYPE_Video)}));
    m_graph->AddFilter(video.Get(), L"Video");
    m_graph->Render(video->OutPin());
    // The graph is left running on purpose: no Stop follows, so its release has to deal with
    // active filters.
    ASSERT_EQ(m_control->Run(), S_OK);
    source->Pin()->Send(kSection, sizeof(kSection));

    EXPECT_EQ(sink->Pin()->ReceivedCount(), 1u);
    // Only the graph and the connections keep the filters now; TearDown checks that every
    // object is gone once the graph is released.
    source.Reset();
    sink.Reset();
    video.Reset();
}

}  // namespace
