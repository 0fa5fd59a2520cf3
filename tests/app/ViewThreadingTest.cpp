// The viewer switches pages, selects rows and reads its status line on its own thread while
// the demo stream loops through the graph at full speed on the source's thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DemoInput.h"
#include "app/View.h"
#include "platform/base/WindowFunctions.h"
#include "platform/runtime/Controls.h"
#include "platform/runtime/PropertyFrame.h"

namespace {

namespace fs = std::filesystem;

TEST(ViewThreading, PagesAndSelectionsWhileTheDemoStreamLoopsAtFullSpeed) {
    const fs::path dir = fs::path(testing::TempDir()) / ("view-threading-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<uint8_t> demo = BuildDemoTransportStream();
    const fs::path input = dir / "demo.ts";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));

    CViewer viewer;
    SViewOptions options;
    options.fast = true;
    options.loop = true;
    options.viewDir = dir.string();
    std::string error;
    ASSERT_TRUE(viewer.Open(input.string(), options, error)) << error;
    ASSERT_TRUE(viewer.Start(error)) << error;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    size_t page = 0;
    bool sawRows = false, viewed = false;
    int rounds = 0;
    while (std::chrono::steady_clock::now() < end || rounds < 24) {
        ++rounds;
        viewer.Poll();
        viewer.ShowPage(page);
        const SScreen screen = viewer.Render(120, 50);
        // Keys and clicks on the rows of the page's first list.
        for (int key : {kKeyDown, kKeyDown, kKeyEnd, kKeyUp, kKeyHome}) viewer.HandleKey(key);
        for (int row = 4; row < 30; row += 3) viewer.HandleMouse(row, 8, EMouseAction::Click);
        HWND hList = viewer.Focus();
        if (hList != nullptr && GetControlKind(hList) == ControlKind::ListView && !GetListViewRows(hList).empty())
            sawRows = true;
        // Once, a viewing started and stopped while the stream loops.
        if (page == 0 && !viewed && sawRows) {
            HWND hDlg = viewer.Frame().ActivePageDialog();
            ReplaceText(GetDlgItem(hDlg, 1007), "257");
            ReplaceText(GetDlgItem(hDlg, 1006), "258");
            ClickButton(GetDlgItem(hDlg, 1008));
            viewed = GetControlText(GetDlgItem(hDlg, 1008)) == "Stop Viewing";
            viewer.Render(120, 50);
            ClickButton(GetDlgItem(hDlg, 1008));
        }
        page = (page + 1) % viewer.Frame().PageCount();
    }
    const SViewStatus status = viewer.Status();
    EXPECT_GT(status.loops, 0u);
    EXPECT_GT(status.sectionsStored, 0u);
    EXPECT_FALSE(status.ended);
    EXPECT_TRUE(sawRows);
    EXPECT_TRUE(viewed);
    viewer.Close();
    fs::remove_all(dir);
}

}  // namespace
