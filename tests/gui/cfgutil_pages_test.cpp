// The utility's Status, Statistics and Advanced pages and its level graphs,
// as real widgets on the offscreen platform against a virtual adapter in the
// test's own machine root: the graphs as painted, the status rows and the
// statistics after real ticks, and every Advanced page control clicked, with
// the library calls watched on their way to OrvLib and their effect read back
// from the adapter and the registry. OrvLib keeps process-wide state: run the
// cases through ctest, one process each.
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/level_graph.h"
#include "cfgutil/main_frame.h"
#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/advanced_page.h"
#include "cfgutil/pages/advanced_page_template.h"
#include "cfgutil/pages/statistics_page.h"
#include "cfgutil/pages/status_page.h"
#include "cfgutil/profiles/refused_change.h"
#include "cfgutil/resource_ids.h"
#include "cfgutil/screen_scale.h"
#include "orvlib/OrvLib.h"
#include "orvlib/virtual_adapter.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/registry.h"
#include "platform/win32/resources.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 20000; // a bound for waits, never a measure of speed

// ---------------------------------------------------------------------------
// Level graphs, as painted.

constexpr QRgb kBlack = 0xFF000000;
// Both constants carry the alpha byte 0xFF because a Format_RGB32 picture reports its pixels as
// opaque. Without it no comparison with a painted pixel would match.
constexpr QRgb kGrid = 0xFF555555;

// grab paints the graph into a picture although it was never shown, so these tests need neither a
// window nor an event loop. The fixed format makes the pixel values comparable with the constants
// above.
QImage painted(CLevelGraph& graph) {
    return graph.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Grid pixels count as background: a column without a bar still crosses the three grid rows.
bool isBackground(QRgb pixel) {
    return pixel == kBlack || pixel == kGrid;
}

// Rows of column x, from the bottom up, painted in `colour` without a gap.
int barHeight(const QImage& image, int x, QRgb colour) {
    int height = 0;
    // The row is checked before the pixel is read, so a bar that fills the column stops at the top
    // edge and not outside the picture. A column whose lowest pixel has another colour gives 0.
    for (int y = image.height() - 1; y >= 0 && image.pixel(x, y) == colour; --y)
        ++height;
    return height;
}

bool columnIsBackground(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (!isBackground(image.pixel(x, y)))
            return false;
    return true;
}

// The level colours are written as 0xRRGGBB with no alpha. This adds the byte that pixels of an
// RGB32 picture carry.
QRgb opaque(unsigned colour) {
    return 0xFF000000u | colour;
}

TEST(LevelGraphPainting, GridRowsDivideTheHeightInFour) {
    struct Row {
        int height;
        // Rows are counted from the top. With 22 pixels the grid rows 4, 10 and 16 leave bands of
        // 4, 5, 5 and 5 pixels; with 20 pixels rows 4, 9 and 14 leave 4, 4, 4 and 5.
        std::set<int> gridRows;
    };
    const Row rows[] = {
        {22, {4, 10, 16}}, // the utility's graphs
        {23, {5, 11, 17}},
        {20, {4, 9, 14}},
        {40, {9, 19, 29}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        CLevelGraph graph;
        graph.resize(188, row.height);
        const QImage image = painted(graph);
        // Fatal, because the loop below reads pixels by row and would leave a shorter picture. The
        // three columns it looks at are both edges and one near the middle.
        ASSERT_EQ(image.height(), row.height);
        for (int y = 0; y < row.height; ++y)
            for (const int x : {0, 93, 187})
                EXPECT_EQ(image.pixel(x, y), row.gridRows.count(y) ? kGrid : kBlack)
                    << "x " << x << ", y " << y;
    }
}

TEST(LevelGraphPainting, ABarIsTheSampleShareOfTheHeightRoundedUpInItsLevelColour) {
    struct Row {
        int sample;
        int height; // on a graph 22 pixels high
        unsigned colour;
    };
    // The height is sample * 22 / 100 rounded up: 5 gives 1.1 and so 2 pixels, 55 gives 12.1 and
    // so 13, 85 gives 18.7 and so 19. Rounding up keeps a weak signal of 1 visible. The samples 39
    // and 40 have the same height and differ only in colour, as do 69 and 70, and 84 and 85.
    const Row rows[] = {
        {100, 22, 0x00EE00}, // fills the height
        {1, 1, 0xEE0000},    // 0.22 of a pixel: one pixel
        {5, 2, 0xEE0000},    {39, 9, 0xEE0000},  {40, 9, 0xEEBB00},
        {54, 12, 0xEEBB00},  {55, 13, 0xFFFF00}, {69, 16, 0xFFFF00},
        {70, 16, 0xBBEE00},  {84, 19, 0xBBEE00}, {85, 19, 0x00EE00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sample);
        CLevelGraph graph;
        graph.resize(188, 22);
        graph.AddSample(row.sample);
        const QImage image = painted(graph);
        const int w = image.width();
        // Two columns, W - 2 and W - 3, exactly `height` rows from the bottom.
        EXPECT_EQ(barHeight(image, w - 2, opaque(row.colour)), row.height);
        EXPECT_EQ(barHeight(image, w - 3, opaque(row.colour)), row.height);
        // A bar of 22 pixels has no pixel above it, and the row index would be 22 - 22 - 1 = -1,
        // so this check is left out for it.
        if (row.height < 22) {
            EXPECT_TRUE(isBackground(image.pixel(w - 2, 22 - row.height - 1)));
        }
        // The last column stays empty, and so does the one to the left of the bar. Each bar takes
        // four columns: two painted and two free.
        EXPECT_TRUE(columnIsBackground(image, w - 1));
        EXPECT_TRUE(columnIsBackground(image, w - 4));
    }
}

TEST(LevelGraphPainting, EachSampleScrollsTheBarsFourPixelsLeft) {
    CLevelGraph graph;
    graph.resize(188, 22);
    const int w = 188;
    graph.AddSample(100);
    QImage image = painted(graph);
    EXPECT_EQ(barHeight(image, w - 2, opaque(0x00EE00)), 22);

    graph.AddSample(50);
    graph.AddSample(20);
    image = painted(graph);
    // Newest at the right: 20, then 50, then 100, four pixels apart.
    const std::pair<int, std::pair<int, unsigned>> bars[] = {
        {w - 2, {5, 0xEE0000}}, {w - 6, {11, 0xEEBB00}}, {w - 10, {22, 0x00EE00}}};
    for (const auto& [right, bar] : bars) {
        EXPECT_EQ(barHeight(image, right, opaque(bar.second)), bar.first) << right;
        EXPECT_EQ(barHeight(image, right - 1, opaque(bar.second)), bar.first) << right;
        EXPECT_TRUE(columnIsBackground(image, right + 1)) << right;
        EXPECT_TRUE(columnIsBackground(image, right - 2)) << right;
    }
    // This is where a fourth bar would stand. The samples not yet filled are 0, and a 0 has no
    // height, so the column shows background.
    EXPECT_TRUE(columnIsBackground(image, w - 14));
}

TEST(LevelGraphPainting, AtMostAHundredBarsAndNoneBeyondTheLeftEdge) {
    CLevelGraph wide;
    wide.resize(500, 22);
    // Filled to its whole length with full bars, so a bar that is missing at the left cannot be
    // explained by an empty sample.
    for (int i = 0; i < CLevelGraph::kSamples; ++i)
        wide.AddSample(100);
    QImage image = painted(wide);
    // Sample 99 is the hundredth bar, at 500 - 398 = 102; sample 100 is kept but not drawn.
    EXPECT_EQ(barHeight(image, 102, opaque(0x00EE00)), 22);
    EXPECT_EQ(barHeight(image, 101, opaque(0x00EE00)), 22);
    // 98 and 97 are the columns the sample after the hundredth would take, 500 - 2 - 4 * 100 = 98.
    // They must stay empty although the graph has room there.
    EXPECT_TRUE(columnIsBackground(image, 98));
    EXPECT_TRUE(columnIsBackground(image, 97));

    CLevelGraph narrow;
    narrow.resize(10, 22);
    // Five samples are more than the 10 pixels can hold. The third bar would cover columns 0 and
    // -1, so one column of it remains, and the fourth and fifth fall outside altogether.
    for (int i = 0; i < 5; ++i)
        narrow.AddSample(100);
    image = painted(narrow);
    // Bars at 8/7, 4/3 and 0 (its other column is off the graph).
    for (const int x : {8, 7, 4, 3, 0})
        EXPECT_EQ(barHeight(image, x, opaque(0x00EE00)), 22) << x;
    for (const int x : {9, 6, 5, 2, 1})
        EXPECT_TRUE(columnIsBackground(image, x)) << x;
}

TEST(LevelGraphPainting, SamplesAreClampedAndClearEmptiesTheGraph) {
    CLevelGraph graph;
    graph.resize(188, 22);
    graph.AddSample(150);
    // The newest sample is at index 0 and pushes the older ones up by one. Values are held to 0 to
    // 100 when they are added: 150 is kept as 100 and -20 as 0.
    EXPECT_EQ(graph.Samples()[0], 100);
    graph.AddSample(-20);
    EXPECT_EQ(graph.Samples()[0], 0);
    EXPECT_EQ(graph.Samples()[1], 100);
    graph.Clear();
    for (const int sample : graph.Samples())
        EXPECT_EQ(sample, 0);
    const QImage image = painted(graph);
    // Fatal, so a graph that was not emptied reports its first bad column and not every one.
    for (int x = 0; x < image.width(); ++x)
        ASSERT_TRUE(columnIsBackground(image, x)) << x;
}

// ---------------------------------------------------------------------------
// A library that writes down each call on its way to OrvLib, and can answer a
// few questions itself with values the virtual adapter never gives.

class RecordingLibrary : public AdapterLibrary {
public:
    // One entry for each recorded call in the order made, setters with their argument, as in
    // "SetChannel(11)". Tests clear it after building a page or window, to see just what one
    // action causes.
    std::vector<std::string> calls;
    // The counters as the program last got them. A test compares the list's rows with these and
    // not with a new reading, because the adapter may have counted on since.
    StatisticsCounters lastStatistics{};
    // While one of these three is empty the adapter's own value goes through. A set one replaces
    // it on reading only; the adapter's setting does not change.
    std::optional<int> planAnswer;
    std::optional<int> powerModeAnswer;
    std::optional<int> algorithmAnswer;
    bool withheldAnswer = false; // the library says the settings are the members'

    bool GetStatusDriverInfo(char* version, std::uint32_t* upTime) override {
        // The library call is an argument of record, so it is made first and written down when it
        // has returned.
        return record("DriverInfo", AdapterLibrary::GetStatusDriverInfo(version, upTime));
    }
    bool GetStatusPerformanceInfo(int* preamble, std::uint8_t* rates) override {
        return record("PerformanceInfo", AdapterLibrary::GetStatusPerformanceInfo(preamble, rates));
    }
    bool GetStatusSecurityInfo(int* wep, int* auth) override {
        return record("SecurityInfo", AdapterLibrary::GetStatusSecurityInfo(wep, auth));
    }
    bool GetStatusChannelInfo(int* plan, int* channel) override {
        // The real call is made first and fills both results, then the plan alone is replaced. The
        // channel stays the adapter's.
        const bool result = AdapterLibrary::GetStatusChannelInfo(plan, channel);
        if (planAnswer)
            *plan = *planAnswer;
        return record("ChannelInfo", result);
    }
    bool GetMacAddressString(char* text) override {
        return record("MacAddressString", AdapterLibrary::GetMacAddressString(text));
    }
    bool GetStatusLinkInfo(int* state, int* type, char* ssid, std::uint8_t* bssid) override {
        return record("LinkInfo", AdapterLibrary::GetStatusLinkInfo(state, type, ssid, bssid));
    }
    bool GetStatusMediaStatus() override {
        return record("MediaStatus", AdapterLibrary::GetStatusMediaStatus());
    }
    bool GetStatusAPIP(std::uint8_t* ip) override {
        return record("APIP", AdapterLibrary::GetStatusAPIP(ip));
    }
    int GetStatusPowerMode() override {
        return record("PowerMode", AdapterLibrary::GetStatusPowerMode());
    }
    bool GetStatusSignalInfo(int* strength, int* quality) override {
        return record("SignalInfo", AdapterLibrary::GetStatusSignalInfo(strength, quality));
    }
    bool GetStatistics(std::uint32_t* counters) override {
        const bool result = AdapterLibrary::GetStatistics(counters);
        // Copied whether or not the call succeeded, so this holds what the buffer had when the
        // call returned.
        std::copy_n(counters, lastStatistics.size(), lastStatistics.begin());
        return record("Statistics", result);
    }
    bool GetShowIcon() override { return record("GetShowIcon", AdapterLibrary::GetShowIcon()); }
    bool SetShowIcon(bool show) override {
        return record(call("SetShowIcon", show), AdapterLibrary::SetShowIcon(show));
    }
    bool GetIsRadioOff() override {
        return record("GetIsRadioOff", AdapterLibrary::GetIsRadioOff());
    }
    bool SetRadioOff(bool off) override {
        return record(call("SetRadioOff", off), AdapterLibrary::SetRadioOff(off));
    }
    int GetPowerSaveMode() override {
        const int mode = AdapterLibrary::GetPowerSaveMode();
        // The real library is asked even when the answer is replaced, so the path down to the
        // adapter is the same in both cases.
        return record("GetPowerSaveMode", powerModeAnswer.value_or(mode));
    }
    bool SetPowerSaveMode(int mode) override {
        return record(call("SetPowerSaveMode", mode), AdapterLibrary::SetPowerSaveMode(mode));
    }
    int GetDefaultEncryptionAlgorithm() override {
        const int algorithm = AdapterLibrary::GetDefaultEncryptionAlgorithm();
        return record("GetDefaultEncryptionAlgorithm", algorithmAnswer.value_or(algorithm));
    }
    bool SetDefaultEncryptionAlgorithm(int algorithm) override {
        return record(call("SetDefaultEncryptionAlgorithm", algorithm),
                      AdapterLibrary::SetDefaultEncryptionAlgorithm(algorithm));
    }
    int GetChannel() override { return record("GetChannel", AdapterLibrary::GetChannel()); }
    bool SetChannel(int channel) override {
        return record(call("SetChannel", channel), AdapterLibrary::SetChannel(channel));
    }
    // This question is not written down, so the expected call lists need no entry for it, however
    // often a page asks.
    bool IsSettingsWithheld() override { return withheldAnswer; }
    void Rescan() override {
        // Rescan returns nothing to hand through record, so it is noted by hand, and before the
        // call instead of after it.
        calls.push_back("Rescan");
        AdapterLibrary::Rescan();
    }

private:
    // A bool argument becomes 0 or 1 here, so switching the radio off reads "SetRadioOff(1)".
    static std::string call(const char* name, int argument) {
        return std::string(name) + "(" + std::to_string(argument) + ")";
    }
    // Notes the call and hands the result back unchanged, which lets each override be a single
    // return statement.
    template <typename T> T record(const std::string& name, T result) {
        calls.push_back(name);
        return result;
    }
};

// The ShowIcon text the link monitor reads.
std::string registryShowIcon() {
    // The two failures come back as texts in brackets, which equal neither "0" nor "1", so a
    // failed comparison also tells whether the key or the value was missing.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(no key)";
    char text[16] = {};
    // One byte less than the buffer, which was filled with zeros, so the text ends in a NUL even
    // if the stored one has none. A value longer than 15 bytes makes the query fail and is
    // reported as no value.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG status =
        RegQueryValueExA(key, "ShowIcon", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    // Closed before the status is looked at, so both ways out leave no open key behind.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return "(no value)";
    return std::string(text, strnlen(text, size)); // the stored text may carry its NUL
}

// The common base of the page tests: an adapter on its own machine root with the office scenario
// loaded, whose networks give the adapter something to join. The adapter is reached through a new
// binding on every call, so a test reads the state as stored and not a copy held by the window.
class WithAdapter : public testing::Test {
protected:
    orv::test::TempRoot root;

    void SetUp() override {
        orv::res::setProgramTable(&CfgUtilResources());
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(orv::devinstall::loadScenarioFile(ORV_SOURCE_DIR "/scenarios/office.reg"));
    }

    // Null when no adapter is present, so callers that may meet that case assert on it first.
    static std::unique_ptr<orv::vadapter::VirtualAdapter> adapter() {
        return orv::vadapter::VirtualAdapter::firstPresent();
    }

    // The change is made straight on the adapter, past the recording library, so it leaves no
    // entry in a test's call list. A failed assertion leaves this helper only.
    static void changeSettings(const std::function<void(orv::vadapter::Settings&)>& change) {
        auto bound = adapter();
        ASSERT_TRUE(bound);
        ASSERT_EQ(bound->changeSettings(change), ERROR_SUCCESS);
    }
};

// ---------------------------------------------------------------------------
// Status and statistics on the utility's window.

class UtilityPages : public WithAdapter {
protected:
    // Handed to the window, which makes its calls through it, so it is declared first and outlives
    // the window. TearDown drops the window earlier still.
    RecordingLibrary library;
    std::unique_ptr<CMainFrame> frame;

    void TearDown() override { frame.reset(); }

    // Unlike the fixture for the window tests this runs no events, so the timer has not ticked
    // when it returns. A test gets its ticks by calling OnTimer or by waiting.
    void open() {
        frame = std::make_unique<CMainFrame>(ScreenScale{}, library);
        ASSERT_TRUE(frame->Create());
        ASSERT_TRUE(frame->AttachSkin());
        frame->show();
    }

    // Ticks until the status list shows the link as associated.
    bool tickUntilAssociated() {
        // qWaitFor asks again and again and runs events in between, which lets the adapter get on
        // with joining. Each question makes a tick of its own, so the wait does not depend on the
        // timer's period.
        return QTest::qWaitFor(
            [&] {
                frame->OnTimer();
                return frame->StatusList()->Value(kStatusLink) == "Associated";
            },
            kWaitMs);
    }

    // True as soon as one column holds a colour other than black or grid. Samples of 0 have no
    // height, so a graph with only zeros counts as empty.
    static bool hasBars(CLevelGraph& graph) {
        const QImage image = painted(graph);
        for (int x = 0; x < image.width(); ++x)
            if (!columnIsBackground(image, x))
                return true;
        return false;
    }
};

TEST_F(UtilityPages, TheStatusListHasItsRowsColumnsAndInitialValuesBeforeTheFirstTick) {
    // open() is not used: the window stays hidden and no events run, so the list is seen as Create
    // leaves it.
    frame = std::make_unique<CMainFrame>(ScreenScale{}, library);
    ASSERT_TRUE(frame->Create()); // no events yet: the timer has not ticked
    CStatusList* list = frame->StatusList();
    EXPECT_TRUE(list->isHeaderHidden());
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), "Counter Name");
    EXPECT_EQ(list->headerItem()->text(1), "Equal");
    EXPECT_EQ(list->headerItem()->text(2), "Value");
    // The three widths add up to 143 + 10 + 113 = 266, the width of the page, so the columns fill
    // it exactly.
    EXPECT_EQ(list->columnWidth(0), 143);
    EXPECT_EQ(list->columnWidth(1), 10);
    EXPECT_EQ(list->columnWidth(2), 113);
    ASSERT_EQ(list->topLevelItemCount(), kStatusRowCount);
    for (int row = 0; row < kStatusRowCount; ++row) {
        SCOPED_TRACE(row);
        const QTreeWidgetItem* item = list->topLevelItem(row);
        const StatusRow& expected = kStatusRows[static_cast<std::size_t>(row)];
        EXPECT_EQ(item->text(0), expected.name);
        // The spacer row separates two groups of values and shows no equals sign. It still takes a
        // row number, so the constants after it count it in.
        EXPECT_EQ(item->text(1), row == kStatusSpacer ? "" : "=");
        EXPECT_EQ(item->text(2), expected.initialValue);
        EXPECT_EQ(item->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    EXPECT_EQ(list->Value(kStatusManufacturer), "Orventa");
    EXPECT_EQ(list->topLevelItem(kStatusUpTime)->text(0), "Up Time (hh:mm:ss)");
    // The status reading starts with DriverInfo, so its absence from the list shows that Create
    // did not read the status.
    EXPECT_EQ(std::find(library.calls.begin(), library.calls.end(), "DriverInfo"),
              library.calls.end());
}

TEST_F(UtilityPages, AnAssociatedAdapterFillsEveryRowAndFeedsTheGraphs) {
    open();
    ASSERT_TRUE(tickUntilAssociated());
    // Within a tick the channel is read before the link. If the adapter joined between the two,
    // the channel row would be one tick behind the link row, so one more tick brings all rows up
    // to date.
    frame->OnTimer();
    const CStatusList* list = frame->StatusList();
    auto bound = adapter();
    ASSERT_TRUE(bound);
    // "ANY" joins the strongest open network: the lobby's access point on channel 1.
    const std::pair<int, QString> rows[] = {
        {kStatusManufacturer, "Orventa"},
        {kStatusDriverVersion, QString::fromStdString(bound->driverVersion())},
        {kStatusShortHeaders, "No"},
        {kStatusWep, "Disabled"},
        {kStatusAuthentication, "Open"},
        {kStatusChannelSet, "FCC"},
        {kStatusMacAddress,
         QString::fromStdString(orv::vadapter::formatMacAddress(bound->stationAddress()))},
        {kStatusRate1, "Basic"},
        {kStatusRate2, "Basic"},
        {kStatusRate5_5, "Used"},
        {kStatusRate11, "Used"},
        {kStatusChannel, "1 (2412 MHz)"},
        {kStatusSpacer, ""},
        {kStatusLink, "Associated"},
        {kStatusSsid, "OrvOffice"},
        {kStatusNetworkType, "Infrastructure"},
        {kStatusPowerSave, "CAM"},
        {kStatusApMac, "02:4F:56:00:01:01"},
        {kStatusApIp, "192.168.10.1"},
    };
    for (const auto& [row, value] : rows)
        EXPECT_EQ(list->Value(row), value) << kStatusRows[static_cast<std::size_t>(row)].name;
    // The up time moves on while the test runs, so only its form is checked. The hours may have
    // any number of digits, the minutes and seconds have two.
    EXPECT_TRUE(
        QRegularExpression("^\\d+:\\d\\d:\\d\\d$").match(list->Value(kStatusUpTime)).hasMatch())
        << list->Value(kStatusUpTime).toStdString();

    int strength = 0;
    int quality = 0;
    OV_GetStatusSignalInfo(&strength, &quality);
    EXPECT_GT(frame->SignalGraph()->Samples()[0], 0);
    EXPECT_GT(frame->QualityGraph()->Samples()[0], 0);
    // The graph's sample was taken a moment before this reading and the level varies, so they are
    // compared within 6 and not for equality. The checks above it rule out a 0 that would lie
    // within 6 of a very weak signal.
    EXPECT_NEAR(frame->SignalGraph()->Samples()[0], strength, 6);
    EXPECT_NEAR(frame->QualityGraph()->Samples()[0], quality, 6);
    EXPECT_TRUE(hasBars(*frame->SignalGraph()));
    EXPECT_TRUE(hasBars(*frame->QualityGraph()));
}

TEST_F(UtilityPages, EveryTickCallsTheLibraryInThePagesOrderStatusThenStatistics) {
    open();
    ASSERT_TRUE(tickUntilAssociated());
    // Cleared after joining, so the list holds the calls of exactly one tick.
    library.calls.clear();
    frame->OnTimer();
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"DriverInfo", "PerformanceInfo", "SecurityInfo",
                                        "ChannelInfo", "MacAddressString", "LinkInfo", "APIP",
                                        "PowerMode", "SignalInfo", "Statistics"}));

    // Without a link the signal is not asked for, and the tick goes from PowerMode straight to
    // Statistics. No events run between the disassociation and the tick, so no other tick can mix
    // its calls in.
    ASSERT_EQ(adapter()->disassociate(), ERROR_SUCCESS);
    library.calls.clear();
    frame->OnTimer();
    EXPECT_EQ(library.calls,
              (std::vector<std::string>{"DriverInfo", "PerformanceInfo", "SecurityInfo",
                                        "ChannelInfo", "MacAddressString", "LinkInfo", "APIP",
                                        "PowerMode", "Statistics"}));
}

TEST_F(UtilityPages, TheGraphsAreEmptyAtTheTickAfterTheLinkIsLost) {
    open();
    ASSERT_TRUE(tickUntilAssociated());
    frame->OnTimer();
    ASSERT_TRUE(hasBars(*frame->SignalGraph()));

    ASSERT_EQ(adapter()->disassociate(), ERROR_SUCCESS);
    // A single tick has to empty the graphs. Adding a 0 would merely push the old bars to the
    // left, so every kept sample is checked, not just the newest.
    frame->OnTimer();
    for (CLevelGraph* graph : {frame->SignalGraph(), frame->QualityGraph()}) {
        for (const int sample : graph->Samples())
            EXPECT_EQ(sample, 0);
        EXPECT_FALSE(hasBars(*graph));
    }
    const CStatusList* list = frame->StatusList();
    EXPECT_EQ(list->Value(kStatusLink), "Not Associated");
    EXPECT_EQ(list->Value(kStatusSsid), "");
    EXPECT_EQ(list->Value(kStatusApIp), "");
}

TEST_F(UtilityPages, TheStatisticsListShowsTheAdaptersTotalsFromTheStart) {
    open();
    CStatisticsList* list = frame->StatisticsList();
    EXPECT_FALSE(list->isHeaderHidden());
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Counter Name");
    EXPECT_EQ(list->headerItem()->text(1), "Value");
    // 143 + 123 = 266, the same page width the status list fills with three columns.
    EXPECT_EQ(list->columnWidth(0), 143);
    EXPECT_EQ(list->columnWidth(1), 123);
    EXPECT_EQ(list->headerItem()->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    ASSERT_EQ(list->topLevelItemCount(), 12);
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(list->topLevelItem(row)->text(0),
                  kStatisticsRowNames[static_cast<std::size_t>(row)]);
        EXPECT_EQ(list->topLevelItem(row)->textAlignment(1) & Qt::AlignHorizontal_Mask,
                  Qt::AlignRight);
    }

    ASSERT_TRUE(tickUntilAssociated());
    // Waits until the first counter is above 0. With all totals still at 0 the comparison below
    // could not tell the adapter's values from an empty list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            frame->OnTimer();
            return library.lastStatistics[0] > 0;
        },
        kWaitMs));
    // The baseline is still zero: every row is the adapter's own total.
    EXPECT_EQ(frame->StatisticsBaseline(), StatisticsCounters{});
    // Each row shows the counter minus the baseline. With a baseline of zeros that is the counter
    // itself, as the library gave it at the last tick.
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(list->Value(row),
                  QString::number(library.lastStatistics[static_cast<std::size_t>(row)]))
            << row;
}

TEST_F(UtilityPages, ResetStartsEveryRowFromZeroAndARestartOfTheAdaptersCountersToo) {
    open();
    ASSERT_TRUE(tickUntilAssociated());
    // A reset from counters that are still 0 would change nothing, so the test first waits for the
    // adapter to have counted something.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            frame->OnTimer();
            return library.lastStatistics[0] > 0;
        },
        kWaitMs));

    frame->ShowPage(ID_FACE_STATISTICS);
    QTest::mouseClick(frame->ResetButton(), Qt::LeftButton);
    // Taken after the click, so these are the counters Reset itself read. The rows show 0 because
    // each counter is subtracted from itself.
    const StatisticsCounters atReset = library.lastStatistics;
    EXPECT_EQ(frame->StatisticsBaseline(), atReset);
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(frame->StatisticsList()->Value(row), "0") << row;

    // Then the rows count up from the baseline.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            frame->OnTimer();
            return library.lastStatistics[0] > atReset[0];
        },
        kWaitMs));
    for (int row = 0; row < 12; ++row) {
        const auto i = static_cast<std::size_t>(row);
        EXPECT_EQ(frame->StatisticsList()->Value(row),
                  QString::number(library.lastStatistics[i] - atReset[i]))
            << row;
    }

    // The adapter restarts: its counters fall below the baseline, and every
    // row starts again from 0 at that tick.
    ASSERT_EQ(adapter()->start(), ERROR_SUCCESS);
    // The counters are unsigned 32-bit numbers, so a fall below the baseline cannot simply be
    // subtracted: with a baseline of 50 and a counter of 3 the row would show 4294967249. The
    // baseline takes the new totals instead, and the rows show 0.
    frame->OnTimer();
    // Fatal, since the rest has a meaning only if the restart really took the counter below the
    // old baseline.
    ASSERT_LT(library.lastStatistics[0], atReset[0]);
    EXPECT_EQ(frame->StatisticsBaseline(), library.lastStatistics);
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(frame->StatisticsList()->Value(row), "0") << row;
}

// A user outside the members' group: the library's answers are not the
// adapter's, so the lists say "Unknown" (the Reset too) and tell why, and the
// graphs take no sample even while the adapter is associated.
TEST_F(UtilityPages, SettingsWithheldFromTheUserShowAsUnknownAndSayWhy) {
    open();
    ASSERT_TRUE(tickUntilAssociated());
    // The adapter stays associated; only the library's answer to whether the settings are withheld
    // changes.
    library.withheldAnswer = true;
    frame->OnTimer();
    frame->OnTimer();
    const CStatusList* status = frame->StatusList();
    for (const int row : {kStatusLink, kStatusSsid, kStatusChannel, kStatusApMac, kStatusUpTime})
        EXPECT_EQ(status->Value(row), "Unknown") << row;
    // Two rows keep their text: the manufacturer, and the station's own MAC address, which is not
    // among the withheld settings.
    EXPECT_EQ(status->Value(kStatusManufacturer), "Orventa");
    EXPECT_NE(status->Value(kStatusMacAddress), "Unknown");
    EXPECT_TRUE(status->toolTip().contains(QString::fromLatin1(kSettingsGroup)))
        << status->toolTip().toStdString();
    // The reason is also given as the accessible description, so a user of a screen reader gets
    // the text others see as a tool tip.
    EXPECT_EQ(status->accessibleDescription(), status->toolTip());
    // At least one associated tick came before, so the graph has to be emptied here and not merely
    // left without new samples.
    EXPECT_FALSE(hasBars(*frame->SignalGraph()));

    frame->ShowPage(ID_FACE_STATISTICS);
    // Reset fills the rows too, so it must not write zeros over "Unknown".
    QTest::mouseClick(frame->ResetButton(), Qt::LeftButton);
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(frame->StatisticsList()->Value(row), "Unknown") << row;
    EXPECT_EQ(frame->StatisticsList()->toolTip(), status->toolTip());

    // Once the user may read them (made a member), the values come back.
    library.withheldAnswer = false;
    // One tick is enough to bring the values back and to take away both tool tips. Nothing has to
    // be opened again.
    frame->OnTimer();
    EXPECT_EQ(status->Value(kStatusLink), "Associated");
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_NE(frame->StatisticsList()->Value(0), "Unknown");
    EXPECT_TRUE(frame->StatisticsList()->toolTip().isEmpty());
}

// ---------------------------------------------------------------------------
// The Advanced page: dialog 141 with its controller, against the adapter.

using namespace advanced_page;

// The fixture for the Advanced page without the window around it. build() loads the dialog into a
// plain host widget and attaches the controller, which reads the adapter through the recording
// library. click and clickChannelLine act as a user does. The members are public because the
// actions in the tables get the fixture as an argument and call them from outside.
class AdvancedPage : public WithAdapter {
public:
    RecordingLibrary library;
    std::unique_ptr<QWidget> host;
    // Belongs to the host and dies with it, so after host.reset() it must not be used until
    // build() has set it again.
    orv::ResourceDialog* page = nullptr;

    void TearDown() override { host.reset(); }

    // Can be called more than once in a test, and each call makes a new host, dialog and
    // controller. Tests set the adapter and the replaced answers first, because the page reads
    // them while it is made.
    void build(ScreenScale scale = {}) {
        host = std::make_unique<QWidget>();
        host->resize(400, 400);
        page = orv::loadDialog(IDD_ADVANCED_PAGE, host.get()).release(); // the host owns it
        ASSERT_NE(page, nullptr);
        new CAdvancedPage(*page, library, scale); // the page owns it
        host->show();
        QCoreApplication::processEvents();
    }

    // A missing control is reported here and still returned as null, so a caller that goes on to
    // use the pointer has to check it.
    template <class Widget> Widget* item(int id) const {
        auto* widget = orv::dialogItem<Widget>(page, id);
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }

    bool checked(int id) const {
        auto* button = item<QAbstractButton>(id);
        return button && button->isChecked();
    }

    QStringList channelLines() const {
        QStringList lines;
        auto* list = item<QListWidget>(kChannelList);
        for (int row = 0; list && row < list->count(); ++row)
            lines << list->item(row)->text();
        return lines;
    }

    // A click where a person clicks: on the box of a check box or radio
    // button, in the middle of a push button.
    void click(int id) {
        auto* button = item<QAbstractButton>(id);
        ASSERT_NE(button, nullptr);
        // Only the style knows where it draws the box, so it is asked for the rectangle with an
        // option that describes this very button. The middle of a wide check box could lie right
        // of its text, where a click does nothing.
        QStyleOptionButton option;
        option.initFrom(button);
        QPoint at = button->rect().center();
        if (qobject_cast<QCheckBox*>(button))
            at = button->style()
                     ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button)
                     .center();
        else if (qobject_cast<QRadioButton*>(button))
            at = button->style()
                     ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button)
                     .center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }

    void clickChannelLine(int row) {
        auto* list = item<QListWidget>(kChannelList);
        ASSERT_NE(list, nullptr);
        ASSERT_LT(row, list->count());
        // The line is scrolled into view first, because a click reaches only what the viewport
        // shows, and visualItemRect gives its place in viewport coordinates. For the same reason
        // the click is sent to the viewport and not to the list.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
};

TEST_F(AdvancedPage, ItsTemplateHasEveryControlInPlace) {
    const orv::res::DialogTemplate* dialog = orv::res::findDialog(IDD_ADVANCED_PAGE);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->cx, 187);
    EXPECT_EQ(dialog->cy, 207);
    EXPECT_STREQ(dialog->fontName, "Tahoma");
    EXPECT_EQ(dialog->pointSize, 8);
    // The child style in the template is why the loaded page, checked below, is no window of its
    // own.
    EXPECT_TRUE(dialog->style & WS_CHILD);
    build();
    EXPECT_FALSE(page->isWindow());
    const std::pair<int, const char*> texts[] = {
        {kChannelLabel, "Ad Hoc default channel"},
        {kShowIconCheck, "Show icon in system tray"},
        {kRadioOffCheck, "Radio Off"},
        {kCamRadio, "CAM"},
        {kMaxRadio, "Max"},
        {kFastRadio, "Fast"},
        {kRescanButton, "Rescan"},
    };
    for (const auto& [id, text] : texts) {
        QWidget* widget = orv::dialogItemWidget(page, id);
        ASSERT_NE(widget, nullptr) << id;
        // Read as a Qt property, so that labels, check boxes, radio buttons and the push button go
        // through one loop without casts.
        const QVariant shown = widget->property("text");
        EXPECT_EQ(shown.toString(), text) << id;
    }
    EXPECT_NE(item<QListWidget>(kChannelList), nullptr);
    EXPECT_NE(item<QComboBox>(kAlgorithmList), nullptr);
    EXPECT_FALSE(item<QComboBox>(kAlgorithmList)->isEditable());
    QStringList labels;
    // The label of the algorithm list is searched for by its text, not by an id, because it has
    // the shared id IDC_STATIC.
    for (const QLabel* label : page->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Encryption Algorithm:"));
}

TEST_F(AdvancedPage, ItReadsTheAdapterOnceWhenMadeAndSetsNothing) {
    // This goes to OrvLib directly and so leaves no entry in the page's call list, which has to
    // match exactly below.
    ASSERT_TRUE(OV_SetShowIcon(1));
    changeSettings([](orv::vadapter::Settings& s) {
        s.powerSaveMode = 1;
        s.encryptionAlgorithm = 2;
        s.channelPlan = 0;
        s.channel = 6;
    });
    build();
    // Six reads in a fixed order and no setter. Filling the controls changes them in code, and a
    // handler that took this for a user's choice would write to the adapter, which would show
    // here.
    EXPECT_EQ(library.calls, (std::vector<std::string>{
                                 "GetShowIcon", "GetIsRadioOff", "GetPowerSaveMode",
                                 "GetDefaultEncryptionAlgorithm", "ChannelInfo", "GetChannel"}));
    EXPECT_TRUE(checked(kShowIconCheck));
    EXPECT_FALSE(checked(kRadioOffCheck));
    EXPECT_FALSE(checked(kCamRadio));
    EXPECT_TRUE(checked(kMaxRadio));
    EXPECT_FALSE(checked(kFastRadio));
    auto* algorithms = item<QComboBox>(kAlgorithmList);
    ASSERT_EQ(algorithms->count(), 3);
    EXPECT_EQ(algorithms->itemText(0), "WEP");
    EXPECT_EQ(algorithms->itemText(1), "TKIP");
    EXPECT_EQ(algorithms->itemText(2), "AES");
    EXPECT_EQ(algorithms->currentIndex(), 2);
    const QStringList lines = channelLines();
    // Plan 0 has channels 1 to 11, so channel 6 is row 5. Channels of one digit are padded with a
    // space so that the frequencies line up.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines.first(), "1  (2412MHz)");
    EXPECT_EQ(lines.last(), "11 (2462MHz)");
    EXPECT_EQ(item<QListWidget>(kChannelList)->currentRow(), 5);

    // Nothing it showed went back to the adapter.
    const std::size_t made = library.calls.size();
    // Runs events for a moment, so a setter started by a delayed signal would still be caught by
    // the count.
    QTest::qWait(50);
    EXPECT_EQ(library.calls.size(), made);
}

TEST_F(AdvancedPage, TheChannelListIsThePlansAndSelectsTheAdaptersChannelOrTheFirstLine) {
    struct Row {
        const char* name;
        int plan;                  // in the adapter
        // Used for plans the adapter is not given: it is set to 0 and the library reports 8 or -1
        // in its place.
        std::optional<int> answer; // what the library reports instead
        int channel;
        QStringList lines;
        int selected;
    };
    const QStringList israel = {"4  (2427MHz)", "5  (2432MHz)", "6  (2437MHz)", "7  (2442MHz)",
                                "8  (2447MHz)"};
    // The selected row is the channel's place in the plan: Israel starts at 4, so channel 6 is row
    // 2 and channel 8 row 4. A channel the plan lacks, such as 6 for Spain or 1 for Israel,
    // selects row 0.
    const Row rows[] = {
        {"Spain, channel 6 not in it", 3, {}, 6, {"10 (2457MHz)", "11 (2462MHz)"}, 0},
        {"Spain, channel 11", 3, {}, 11, {"10 (2457MHz)", "11 (2462MHz)"}, 1},
        {"MKK", 5, {}, 14, {"14 (2484MHz)"}, 0},
        {"Israel, channel 6", 7, {}, 6, israel, 2},
        {"plan 8 counts as Israel", 0, 8, 8, israel, 4},
        {"plan -1 counts as Israel", 0, -1, 1, israel, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        changeSettings([&](orv::vadapter::Settings& s) {
            s.channelPlan = row.plan;
            s.channel = row.channel;
        });
        library.planAnswer = row.answer;
        build();
        EXPECT_EQ(channelLines(), row.lines);
        EXPECT_EQ(item<QListWidget>(kChannelList)->currentRow(), row.selected);
        // The page reads the adapter when it is made, so each row needs a new one.
        host.reset();
    }
}

TEST_F(AdvancedPage, PowerModeAndAlgorithmOutsideTheirValues) {
    struct Row {
        const char* name;
        std::optional<int> mode;
        std::optional<int> algorithm;
        int checkedRadio;
        int selectedAlgorithm;
    };
    // Any mode other than 0 and 1 shows as Fast: 2, 7 and -1 all do. For the algorithm only 0 to 2
    // have a line, and 3 and -1 leave the list with nothing chosen instead of a wrong name.
    const Row rows[] = {
        {"CAM", 0, 0, kCamRadio, 0},
        {"fast", 2, 1, kFastRadio, 1},
        {"a mode beyond the list", 7, 3, kFastRadio, -1},
        {"a negative mode", -1, -1, kFastRadio, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        library.powerModeAnswer = row.mode;
        library.algorithmAnswer = row.algorithm;
        build();
        for (const int radio : {kCamRadio, kMaxRadio, kFastRadio})
            EXPECT_EQ(checked(radio), radio == row.checkedRadio) << radio;
        EXPECT_EQ(item<QComboBox>(kAlgorithmList)->currentIndex(), row.selectedAlgorithm);
        host.reset();
    }
}

// A user outside the members' group: no control shows the defaults the
// library answers with. The check boxes are partly checked, no power mode,
// algorithm or channel is chosen, the page says why, and a click on the mode
// the library answers with is still tried (so that a refusal is told).
TEST_F(AdvancedPage, SettingsWithheldFromTheUserShowAsUnknown) {
    // Stored as on, so that the page made at the end has a flag to show that differs from an empty
    // box.
    ASSERT_TRUE(OV_SetShowIcon(1));
    library.withheldAnswer = true;
    build();
    for (const int box : {kShowIconCheck, kRadioOffCheck})
        EXPECT_EQ(item<QCheckBox>(box)->checkState(), Qt::PartiallyChecked) << box;
    for (const int radio : {kCamRadio, kMaxRadio, kFastRadio})
        EXPECT_FALSE(checked(radio)) << radio;
    EXPECT_EQ(item<QComboBox>(kAlgorithmList)->currentIndex(), -1);
    EXPECT_TRUE(item<QListWidget>(kChannelList)->selectedItems().isEmpty());
    EXPECT_TRUE(page->toolTip().contains(QString::fromLatin1(kSettingsGroup)));
    // Nothing went to the adapter, not even when the list took the focus.
    item<QListWidget>(kChannelList)->setFocus();
    // A list that gets the focus may make a line current by itself. Running the events here shows
    // that this is not taken for a user's choice of a channel.
    QCoreApplication::processEvents();
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // "Set". "GetShowIcon" and the like pass.
    for (const std::string& call : library.calls)
        EXPECT_EQ(call.rfind("Set", 0), std::string::npos) << call;

    library.calls.clear();
    click(kCamRadio);
    // The usual reading of the mode in force is missing. Its answer of 0 would equal CAM, and the
    // click would then send nothing.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"SetPowerSaveMode(0)"}));
    library.calls.clear();
    // A three-state box goes from partly checked to checked, so the first click means on and sends
    // 1.
    click(kShowIconCheck); // partly checked, then checked
    EXPECT_EQ(library.calls, (std::vector<std::string>{"SetShowIcon(1)"}));
    host.reset();

    // Readable again: the stored flags, and plain two-state boxes.
    library.withheldAnswer = false;
    build();
    EXPECT_EQ(item<QCheckBox>(kShowIconCheck)->checkState(), Qt::Checked);
    // Back to two states, or a user's clicks would pass through the partly checked state again.
    EXPECT_FALSE(item<QCheckBox>(kShowIconCheck)->isTristate());
    EXPECT_TRUE(page->toolTip().isEmpty());
}

TEST_F(AdvancedPage, EachControlSendsItsSettingToTheAdapterAtOnce) {
    using Settings = orv::vadapter::Settings;
    struct Row {
        const char* name;
        // Applied on top of default settings, so a row names only what differs from them.
        std::function<void(Settings&)> before;
        bool showIconBefore;
        std::function<void(AdvancedPage&)> act;
        // The complete list the action may cause, in order. An extra call fails the row just as a
        // missing one does, and an empty list means the click must cause none.
        std::vector<std::string> calls;
        std::function<void(const Settings&)> check;
        // Null means the registry text is not looked at for this row.
        const char* showIconAfter;
    };
    const auto nothing = [](const Settings&) {};
    const auto keep = [](Settings&) {};
    const Row rows[] = {
        {"tray icon on",
         keep,
         false,
         [](AdvancedPage& t) { t.click(kShowIconCheck); },
         {"SetShowIcon(1)"},
         nothing,
         "1"},
        {"tray icon off",
         keep,
         true,
         [](AdvancedPage& t) { t.click(kShowIconCheck); },
         {"SetShowIcon(0)"},
         nothing,
         "0"},
        {"radio off does not rescan",
         keep,
         false,
         [](AdvancedPage& t) { t.click(kRadioOffCheck); },
         {"SetRadioOff(1)"},
         [](const Settings& s) { EXPECT_TRUE(s.radioOff); },
         nullptr},
        {"radio back on rescans",
         [](Settings& s) { s.radioOff = true; },
         false,
         [](AdvancedPage& t) { t.click(kRadioOffCheck); },
         {"SetRadioOff(0)", "Rescan"},
         [](const Settings& s) { EXPECT_FALSE(s.radioOff); },
         nullptr},
        {"CAM in force calls no setter",
         keep,
         false,
         [](AdvancedPage& t) { t.click(kCamRadio); },
         {"GetPowerSaveMode"},
         [](const Settings& s) { EXPECT_EQ(s.powerSaveMode, 0); },
         nullptr},
        {"Max from CAM",
         keep,
         false,
         [](AdvancedPage& t) { t.click(kMaxRadio); },
         {"GetPowerSaveMode", "SetPowerSaveMode(1)"},
         [](const Settings& s) { EXPECT_EQ(s.powerSaveMode, 1); },
         nullptr},
        {"Fast from CAM",
         keep,
         false,
         [](AdvancedPage& t) { t.click(kFastRadio); },
         {"GetPowerSaveMode", "SetPowerSaveMode(2)"},
         [](const Settings& s) { EXPECT_EQ(s.powerSaveMode, 2); },
         nullptr},
        {"Max in force calls no setter",
         [](Settings& s) { s.powerSaveMode = 1; },
         false,
         [](AdvancedPage& t) { t.click(kMaxRadio); },
         {"GetPowerSaveMode"},
         [](const Settings& s) { EXPECT_EQ(s.powerSaveMode, 1); },
         nullptr},
        {"CAM from Fast",
         [](Settings& s) { s.powerSaveMode = 2; },
         false,
         [](AdvancedPage& t) { t.click(kCamRadio); },
         {"GetPowerSaveMode", "SetPowerSaveMode(0)"},
         [](const Settings& s) { EXPECT_EQ(s.powerSaveMode, 0); },
         nullptr},
        {"a channel line",
         keep,
         false,
         [](AdvancedPage& t) { t.clickChannelLine(0); },
         {"SetChannel(1)", "Rescan"},
         [](const Settings& s) { EXPECT_EQ(s.channel, 1); },
         nullptr},
        {"a line from 10 on",
         keep,
         false,
         [](AdvancedPage& t) { t.clickChannelLine(10); },
         {"SetChannel(11)", "Rescan"},
         [](const Settings& s) { EXPECT_EQ(s.channel, 11); },
         nullptr},
        {"the line already selected",
         keep,
         false,
         [](AdvancedPage& t) { t.clickChannelLine(5); },
         {},
         [](const Settings& s) { EXPECT_EQ(s.channel, 6); },
         nullptr},
        {"Rescan",
         keep,
         false,
         [](AdvancedPage& t) { t.click(kRescanButton); },
         {"Rescan"},
         nothing,
         nullptr},
        {"an algorithm",
         keep,
         false,
         [](AdvancedPage& t) {
             auto* algorithms = t.item<QComboBox>(kAlgorithmList);
             algorithms->setFocus();
             // One step down from the first line picks index 1. The key works on the closed list,
             // so no popup has to be opened and found.
             QTest::keyClick(algorithms, Qt::Key_Down);
         },
         {"SetDefaultEncryptionAlgorithm(1)"},
         [](const Settings& s) { EXPECT_EQ(s.encryptionAlgorithm, 1); },
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from default settings each time, so a row does not inherit what the action before
        // it stored.
        changeSettings([&](Settings& s) {
            s = Settings{};
            row.before(s);
        });
        // The tray icon flag is not one of the adapter's settings and is not covered by the reset
        // above, so it is set separately for every row.
        ASSERT_TRUE(OV_SetShowIcon(row.showIconBefore ? 1 : 0));
        build();
        // Drops the reads made while the page was built, leaving those of the action.
        library.calls.clear();
        row.act(*this);
        QCoreApplication::processEvents();
        EXPECT_EQ(library.calls, row.calls);
        // Read through a new binding, so this checks what reached the adapter and not what the
        // page believes.
        row.check(adapter()->settings());
        if (row.showIconAfter) {
            EXPECT_EQ(registryShowIcon(), row.showIconAfter);
        }
        host.reset();
    }
}

TEST_F(AdvancedPage, TheWindowsPageDrivesTheTrayIconTheLinkMonitorReads) {
    ASSERT_TRUE(OV_SetShowIcon(0));
    // The window is made without the recording library here, so the click goes the way it does in
    // the program, and the result is read from the registry.
    CMainFrame frame(ScreenScale{});
    ASSERT_TRUE(frame.Create());
    frame.show();
    frame.ShowPage(ID_FACE_ADVANCED);
    ASSERT_NE(frame.AdvancedPage(), nullptr);
    // The helpers work on `page`, so it is pointed at the window's own Advanced page. `host` stays
    // empty, since the window owns this one.
    page = &frame.AdvancedPage()->Page();
    EXPECT_FALSE(checked(kShowIconCheck));
    click(kShowIconCheck);
    EXPECT_EQ(registryShowIcon(), "1");
    click(kShowIconCheck);
    EXPECT_EQ(registryShowIcon(), "0");
    // The local window is destroyed when the test ends, so the pointer is cleared before it would
    // point at nothing.
    page = nullptr;
}

TEST_F(AdvancedPage, At120DpiItsControlsMoveAndTakeTheSharedFont) {
    build();
    // First the page is built unscaled to learn the designed rectangles, then again at 1.25, where
    // each control must stand where RescaledRect puts its designed one.
    std::vector<std::pair<QWidget*, QRect>> designed;
    for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        designed.emplace_back(control, control->geometry());
    // One widget for each item of the template, so no control is missing from the comparison.
    ASSERT_EQ(designed.size(), std::size(kAdvancedPageItems));
    std::vector<std::pair<int, QRect>> byId;
    std::optional<QRect> label;
    for (const auto& [control, place] : designed) {
        // IDC_STATIC is shared by plain labels and cannot be used to find a control again, so that
        // label's rectangle is kept apart. The others are matched by id.
        if (orv::dialogItemId(control) == IDC_STATIC)
            label = place;
        else
            byId.emplace_back(orv::dialogItemId(control), place);
    }
    ASSERT_TRUE(label);
    const QFont designedFont = item<QWidget>(kChannelList)->font();
    // The widgets collected above are destroyed here. From now on only the ids and rectangles
    // copied from them are used.
    host.reset();

    const ScreenScale scale{1.25, 1.25};
    build(scale);
    for (const auto& [id, place] : byId) {
        QWidget* control = orv::dialogItemWidget(page, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->geometry(), RescaledRect(place, scale)) << id;
        EXPECT_EQ(control->font(), SharedControlFont()) << id;
    }
    // The label without an id of its own is found among the direct label children, and the labels
    // that have one were checked in the loop above.
    for (QLabel* shown : page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (orv::dialogItemId(shown) != IDC_STATIC)
            continue;
        EXPECT_EQ(shown->geometry(), RescaledRect(*label, scale));
        EXPECT_EQ(shown->font(), SharedControlFont());
    }
    host.reset();

    // The scaled page came just before, so this also shows that the shared font does not stay
    // behind for pages at 96 dpi.
    build(ScreenScale{});
    EXPECT_EQ(item<QWidget>(kChannelList)->font(), designedFont);
}

// ---------------------------------------------------------------------------
// The survey list's icons.

TEST(ListIcons, StationAndAccessPointAt16And32Pixels) {
    // There is no fixture here, so the table the icons are looked up in is set by the test itself.
    orv::res::setProgramTable(&CfgUtilResources());
    QImage pictures[2];
    int index = 0;
    for (const UINT id : {IDI_STATION, IDI_ACCESS_POINT}) {
        SCOPED_TRACE(id);
        const QIcon icon = orv::loadIcon(id);
        ASSERT_FALSE(icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        // Both sizes must be in the icon itself, because pixmap would shrink a larger picture to
        // 16 by 16 and the small one would not be missed.
        EXPECT_TRUE(sizes.contains(QSize(16, 16)));
        EXPECT_TRUE(sizes.contains(QSize(32, 32)));
        // Converted to plain ARGB, so that the alpha of each pixel can be read in a known format.
        const QImage small = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(small.size(), QSize(16, 16));
        // Drawn on whole pixels: at 16 every pixel is either clear or opaque.
        int opaquePixels = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int alpha = qAlpha(small.pixel(x, y));
                EXPECT_TRUE(alpha == 0 || alpha == 255) << x << "," << y;
                opaquePixels += alpha == 255;
            }
        // More than 60 of the 256 pixels have to be opaque. A picture that is wholly clear would
        // pass the check on each pixel but show nothing.
        EXPECT_GT(opaquePixels, 60);
        pictures[index++] = small;
    }
    // Compares the contents, so one picture loaded under both ids would be noticed.
    EXPECT_NE(pictures[0], pictures[1]);
}

} // namespace
