// The utility's face and the tray's pictures on a screen at twice the pixels
// (QT_SCALE_FACTOR=2, set before the application starts): the face is drawn
// from the faces made at 2x, with edges sharper than the 1x face pixel-doubled,
// and still the same face; a language library's faces, made at 1x, win.
#include "cfgutil/cfgutil_resources.h"
#include "cfgutil/main_frame.h"
#include "cfgutil/screen_scale.h"
#include "cfgutil/skin/face_bitmaps.h"
#include "monitor/tray_icons.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/resources.h"
#include "tests/support/desktop_session.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The share of aligned 2 x 2 blocks in an area that are not one flat colour:
// none in a 1x picture pixel-doubled, many where the edges are drawn at 2x.
double detailedBlocks(const QImage& image, const QRect& area) {
    int detailed = 0, blocks = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2)
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            detailed += image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p ||
                        image.pixel(x + 1, y + 1) != p;
            ++blocks;
        }
    return blocks ? double(detailed) / blocks : 0;
}

// The mean difference per channel of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

void keep(const QImage& image, const std::string& name) {
    const std::filesystem::path path = orv::test::artefactPath(name);
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << name;
}

class TwiceThePixels : public testing::Test {
protected:
    orv::test::TempRoot root;
    void SetUp() override {
        orv::res::setProgramTable(&CfgUtilResources());
        ASSERT_TRUE(orv::test::installOnLoopback());
    }
};

TEST_F(TwiceThePixels, TheFaceIsDrawnAt2xSharperThanThe1xFaceDoubled) {
    CMainFrame frame{ScreenScale{}};
    ASSERT_TRUE(frame.Create());
    ASSERT_TRUE(frame.AttachSkin());
    frame.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(frame.devicePixelRatio(), 2);
    EXPECT_EQ(frame.size(), QSize(346, 440)) << "the layout stays in face pixels";

    const QImage sharp = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(sharp.size(), QSize(692, 880));
    const QImage face1x = frame.Skin().FaceImage(CSkin::Face::Normal).toImage().convertToFormat(
        QImage::Format_RGB32);
    const QImage doubled = face1x.scaled(692, 880, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    keep(sharp, "utility-2x.png");
    keep(doubled, "utility-1x-doubled.png");

    // The face buttons' labels and the emblem: edges drawn at 2x.
    for (const QRect& area : {QRect(14, 116, 108, 76),   // "Config"
                              QRect(14, 356, 108, 76),   // "Status"
                              QRect(10, 10, 120, 100)}) { // the emblem
        const double drawn = detailedBlocks(sharp, area);
        EXPECT_EQ(detailedBlocks(doubled, area), 0);
        EXPECT_GT(drawn, 0.10) << "at " << area.x() << "," << area.y();
    }
    keep(sharp.copy(0, 0, 140, 600), "utility-2x-buttons.png");
    keep(doubled.copy(0, 0, 140, 600), "utility-1x-doubled-buttons.png");

    // Still the same face: brought down to 1x it is close to the 1x face.
    const QImage down = sharp.scaled(346, 440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(meanDifference(down.copy(0, 0, 70, 440), face1x.copy(0, 0, 70, 440)), 12.0);
}

TEST_F(TwiceThePixels, TheTrayHasPicturesForEverySizeAt2x) {
    // A 16, 22 or 32 px panel at 2x asks for 32, 44 and 64 px.
    ASSERT_FALSE(kTrayIconSet.empty());
    for (const orv::res::IconResource& resource : kTrayIconSet) {
        const UINT id = resource.id;
        const QIcon icon = orv::iconFromResource(resource);
        for (const int size : {16, 22, 24, 32}) {
            const QPixmap picture = icon.pixmap(QSize(size, size), 2.0);
            EXPECT_GE(picture.width(), std::min(2 * size, 64)) << id << " at " << size;
        }
        // A 32 px panel at 2x: the 64 px picture has edges drawn at that size,
        // where the 32 px picture doubled has none.
        const QImage sharp =
            icon.pixmap(QSize(32, 32), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage doubled = icon.pixmap(QSize(32, 32), 1.0)
                                   .toImage()
                                   .convertToFormat(QImage::Format_ARGB32)
                                   .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        ASSERT_EQ(sharp.size(), QSize(64, 64)) << id;
        EXPECT_EQ(detailedBlocks(doubled, doubled.rect()), 0) << id;
        // (The plainest picture, the antenna without waves, has 1.8 % of them.)
        EXPECT_GT(detailedBlocks(sharp, sharp.rect()), 0.01) << id;
        keep(sharp, "tray-" + std::to_string(id) + "-2x.png");
        keep(doubled, "tray-" + std::to_string(id) + "-1x-doubled.png");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Before the application: the offscreen screen at twice the pixels.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
