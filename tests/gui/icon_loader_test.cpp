/*
 * Loads icons and bitmaps out of test resource tables and compares the widths or sizes that come
 * back. The fixture installs the program table before each test, since loading by id or name takes
 * no table argument; one test builds its own resource by hand instead.
 */
#include "platform/gui/icon_loader.h"

#include "tests/gui/gui_test_helpers.h"
#include "tests/support/resource_tables/test_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace orv::res;

using orv::test::widthsOf;

class IconLoaderTest : public testing::Test {
protected:
    void SetUp() override { setProgramTable(&orv::test::programResources()); }
};

TEST_F(IconLoaderTest, EverySizeOfTheResourceIsAdded) {
    EXPECT_EQ(widthsOf(orv::loadIcon(orv::test::kLogoIcon)), (std::vector<int>{16, 32}));
}

TEST_F(IconLoaderTest, EveryImageOfAnIcoFileIsAdded) {
    EXPECT_EQ(widthsOf(orv::loadIcon(orv::test::kIcoIcon)), (std::vector<int>{16, 32}));
}

TEST_F(IconLoaderTest, UndecodablePicturesAreSkipped) {
    static const unsigned char kGarbage[] = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'};
    static const std::size_t kGarbageSize = sizeof kGarbage;
    const IconResource logo = *findIcon(orv::test::programResources(), orv::test::kLogoIcon);
    // The undecodable picture stands between two good ones, so the expected 16 and 32 show that
    // loading goes on after a failure and does not stop at it.
    const EmbeddedFile images[] = {logo.images[0], {kGarbage, &kGarbageSize}, logo.images[1]};
    const IconResource mixed{1, images};
    EXPECT_EQ(widthsOf(orv::iconFromResource(mixed)), (std::vector<int>{16, 32}));
}

TEST_F(IconLoaderTest, MissingIconIsNull) {
    EXPECT_TRUE(orv::loadIcon(4242).isNull());
}

TEST_F(IconLoaderTest, BitmapByName) {
    EXPECT_EQ(orv::loadBitmap(orv::test::kFaceBitmap).size(), QSize(12, 5));
    EXPECT_TRUE(orv::loadBitmap("IDB_NO_SUCH_FACE").isNull());
}

} // namespace
