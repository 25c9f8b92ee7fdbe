// Saved window placements: the list, its settings-file sections and restoring.
#include "foundation/controls/FormSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace km;
using km::ini::MemIniFile;
using testing::ElementsAre;

namespace {

// Records what the placement code does to a window, in order.
class FakeWindow final : public PlacedWindow {
public:
    FakeWindow(std::string name, WindowBounds bounds, std::int32_t state = 0)
        : m_name(std::move(name)), m_bounds(bounds), m_state(state)
    {
        // A screen large enough to hold the placements restored in these tests, so their bounds
        // come back unmoved.
        m_screens.push_back(WindowBounds{0, 0, 1920, 1080});
    }
    std::string placementName() const override { return m_name; }
    WindowBounds bounds() const override { return m_bounds; }
    std::int32_t windowState() const override { return m_state; }
    void setWindowState(std::int32_t state) override
    {
        m_state = state;
        calls.push_back("state");
    }
    void setBounds(const WindowBounds& bounds) override
    {
        m_bounds = bounds;
        calls.push_back("bounds");
    }
    std::vector<WindowBounds> screens() const override { return m_screens; }

    std::vector<WindowBounds> m_screens;
    // Holds the setter calls in order; an empty list proves that a window was not touched.
    std::vector<std::string> calls;

private:
    std::string m_name;
    WindowBounds m_bounds;
    std::int32_t m_state;
};

} // namespace

TEST(FormSettings, RoundTripsThroughTheSettingsSections)
{
    TFormSettingsList list;
    // Section names the index of windows and also starts the name of each window's own section, so
    // it must be set before saving, and to the same value before loading.
    list.Section = "Form";
    list.StoreForm(FakeWindow("TfrmMain", {10, 20, 800, 600}, 2));
    list.StoreForm(FakeWindow("TfrmAbout", {5, 6, 100, 50}));
    // The name given here counts, not the window's own "x". It is matched without regard to case,
    // and the entry keeps its first spelling.
    list.StoreFormByName("TFRMMAIN", FakeWindow("x", {11, 21, 801, 601}, 2)); // same entry
    EXPECT_THAT(list.Names(), ElementsAre("TfrmAbout", "TfrmMain"));

    MemIniFile ini;
    list.SaveToIni(ini);
    // Bounds are held as left, top, width and height but written as edges: 11 + 801 gives
    // Right=812 and 21 + 601 gives Bottom=622.
    EXPECT_EQ(ini.text(), "[Form]\r\nTfrmAbout=\r\nTfrmMain=\r\n\r\n"
                          "[Form_TfrmAbout]\r\nLeft=5\r\nTop=6\r\nRight=105\r\nBottom=56\r\nWindowState=0\r\n\r\n"
                          "[Form_TfrmMain]\r\nLeft=11\r\nTop=21\r\nRight=812\r\nBottom=622\r\nWindowState=2\r\n");

    TFormSettingsList loaded;
    loaded.Section = "Form";
    loaded.LoadFromIni(ini);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(*loaded.Find("tfrmmain"), *list.Find("TfrmMain"));

    // The maximised window gets its state first, then its bounds.
    FakeWindow main("TfrmMain", {0, 0, 10, 10});
    EXPECT_TRUE(loaded.RestoreForm(main));
    EXPECT_THAT(main.calls, ElementsAre("state", "bounds"));
    EXPECT_EQ(main.windowState(), 2);
    EXPECT_EQ(main.bounds(), (WindowBounds{11, 21, 801, 601}));
}

TEST(FormSettings, UnknownOrSizelessPlacementsAreNotRestored)
{
    // TfrmGone is listed but has no section, TfrmCut lacks its right and bottom edges, and TfrmOk
    // is whole except for a window state, which it can do without.
    MemIniFile ini("[Form]\r\nTfrmGone=\r\nTfrmCut=\r\nTfrmOk=\r\n"
                   "[Form_TfrmCut]\r\nLeft=10\r\nTop=10\r\n"
                   "[Form_TfrmOk]\r\nLeft=1\r\nTop=2\r\nRight=301\r\nBottom=202\r\n");
    TFormSettingsList list;
    list.Section = "Form";
    list.LoadFromIni(ini);
    // TfrmNever is not even listed. In all three cases the window must keep its bounds and see no
    // setter call.
    for (const char* name : {"TfrmNever", "TfrmGone", "TfrmCut"}) {
        SCOPED_TRACE(name);
        FakeWindow window(name, {7, 8, 90, 60});
        EXPECT_FALSE(list.RestoreForm(window));
        EXPECT_TRUE(window.calls.empty());
        EXPECT_EQ(window.bounds(), (WindowBounds{7, 8, 90, 60}));
    }
    FakeWindow ok("TfrmOk", {});
    EXPECT_TRUE(list.RestoreForm(ok));
    EXPECT_EQ(ok.bounds(), (WindowBounds{1, 2, 300, 200}));
}

TEST(FormSettings, DeleteRemovesExactlyThatEntry)
{
    TFormSettingsList list;
    list.Section = "Form";
    list.StoreForm(FakeWindow("A", {1, 1, 10, 10}));
    list.StoreForm(FakeWindow("B", {2, 2, 20, 20}));
    list.Delete(0);
    // Only one entry is left by now, so index 5 is out of range and must change nothing.
    list.Delete(5);
    EXPECT_THAT(list.Names(), ElementsAre("B"));
    FakeWindow b("b", {});
    EXPECT_TRUE(list.RestoreForm(b));
    EXPECT_EQ(b.bounds(), (WindowBounds{2, 2, 20, 20}));
}

TEST(FormSettings, AWindowWhollyOffEveryScreenIsMovedOntoTheFirst)
{
    // The screens lie side by side and cover x from 0 to 3200. A window at 1900 with width 400
    // therefore straddles both, while one at 4000 touches neither.
    const std::vector<WindowBounds> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    // Partly visible, or on the second screen: left where it is.
    EXPECT_EQ(keepOnScreen({1900, 10, 400, 300}, screens), (WindowBounds{1900, 10, 400, 300}));
    EXPECT_EQ(keepOnScreen({2000, 10, 400, 300}, screens), (WindowBounds{2000, 10, 400, 300}));
    // Wholly off (a screen that is gone): centred on the first, no larger than it.
    EXPECT_EQ(keepOnScreen({4000, 10, 400, 300}, screens), (WindowBounds{760, 390, 400, 300}));
    // The size is cut to 1920 by 1080 first, and centring that leaves 0, 0. In the case above,
    // (1920 - 400) / 2 gives 760 and (1080 - 300) / 2 gives 390.
    EXPECT_EQ(keepOnScreen({-5000, -5000, 3000, 2000}, screens), (WindowBounds{0, 0, 1920, 1080}));
    // With no screens there is nothing to move onto, so the bounds come back unchanged.
    EXPECT_EQ(keepOnScreen({4000, 10, 400, 300}, {}), (WindowBounds{4000, 10, 400, 300}));
}
