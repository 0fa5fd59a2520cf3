// A streaming thread delivers while the host stops, runs and reads events: no deadlock,
// no race (run under ThreadSanitizer), and nothing is received while stopped.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/MediaErrors.h"
#include "platform/runtime/FilterGraph.h"
#include "tests/platform/base/TestFilters.h"

using namespace media_test;

namespace {

const BYTE kSection[] = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00};

TEST(FilterGraphThreadingTest, StreamingThreadDeliversWhileTheHostStopsTheGraph) {
    const LONG objects = CBaseObject::ObjectsActive();
    {
        TRef<IGraphBuilder> graph;
        ASSERT_EQ(CreateFilterGraph(&graph), S_OK);
        TRef<IMediaControl> control(Query<IMediaControl>(graph.Get(), IID_IMediaControl));
        TRef<IMediaEvent> events(Query<IMediaEvent>(graph.Get(), IID_IMediaEvent));
        TRef<CTestSource> source(CTestSource::Create({MakeType(MEDIATYPE_MPEG2_SECTIONS)}));
        TRef<CTestSink> sink(CTestSink::Create());
        sink->Pin()->m_bLookUpInReceive = true;  // graph calls from inside Receive
        graph->AddFilter(source.Get(), L"Source");
        graph->AddFilter(sink.Get(), L"Sink");
        ASSERT_EQ(graph->Connect(source->OutPin(), sink->InPin()), S_OK);

        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(control->Run(), S_OK);
            std::atomic<int> sent{0};
            std::atomic<HRESULT> last{S_OK};
            std::thread streaming([&] {
                // Deliver until the graph stops: the sink refuses, or the allocator is
                // decommitted and no sample is to be had.
                for (;;) {
                    const HRESULT hr = source->Pin()->Send(kSection, sizeof(kSection));
                    if (hr != S_OK) {
                        last = hr;
                        break;
                    }
                    if (++sent % 50 == 0) {
                        source->Pin()->DeliverEndOfStream();
                        sink->NotifyEvent(EC_USER, sent.load(), 0);
                    }
                }
            });
            while (sent.load() < 100) std::this_thread::yield();
            OAFilterState state = -1;
            control->GetState(0, &state);
            EXPECT_EQ(state, State_Running);

            // Events are read while the thread still raises them.
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);

            ASSERT_EQ(control->Stop(), S_OK);
            streaming.join();
            EXPECT_TRUE(last.load() == VFW_E_WRONG_STATE || last.load() == VFW_E_NOT_COMMITTED) << last.load();

            // Stopped: nothing more gets in.
            const size_t received = sink->Pin()->ReceivedCount();
            EXPECT_NE(source->Pin()->Send(kSection, sizeof(kSection)), S_OK);
            EXPECT_EQ(sink->Pin()->ReceivedCount(), received);
        }
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects);
}

}  // namespace
