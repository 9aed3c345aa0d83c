// The utility's start-up with the language library "CfgUtilLang.dll" on the
// library path: dialogs and faces come from it, the window's shape from the
// program's own mask, and the library is let go at the end.
#include "cfgutil/app.h"
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/main_frame.h"
#include "cfgutil/skin/mask_region.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/resources.h"
#include "tools/device_install.h"

#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

class UtilityLanguageLibrary : public testing::Test {
protected:
    orv::test::TempRoot root;

    void SetUp() override {
        orv::res::setProgramTable(&CfgUtilResources());
        ASSERT_TRUE(orv::test::installOnLoopback());
    }
};

TEST_F(UtilityLanguageLibrary, FacesAndPagesComeFromItTheShapeFromTheProgram) {
    CAdvCfgApp app;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(AfxGetResourceHandle(), nullptr);
    CMainFrame* frame = app.Frame();
    ASSERT_NE(frame, nullptr);

    // The library's normal face is the program's hover face.
    const QImage programFocus = orv::pixmapFromBytes(
        orv::res::findBitmap(*orv::res::programTable(), "IDB_FACE_FOCUS")->image.bytes()).toImage();
    const QImage shown = frame->grab().toImage();
    for (const QPoint point : {QPoint(34, 156), QPoint(34, 276), QPoint(200, 420)})
        EXPECT_EQ(shown.pixel(point), programFocus.pixel(point)) << point.x() << "," << point.y();

    // It has no mask: the shape is the program's.
    const auto programShape = BuildMaskRegion(0x000000, MaskMode::AllBut);
    ASSERT_TRUE(programShape);
    EXPECT_EQ(frame->mask(), *programShape);
    EXPECT_EQ(frame->Skin().ButtonAt(34, 156), 104);

    QStringList texts;
    for (const QLabel* label : frame->AboutContainer()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Orventa WLAN utility (satellite)")) << texts.join("|").toStdString();

    app.ExitInstance();
    EXPECT_EQ(AfxGetResourceHandle(), nullptr);
}

} // namespace
