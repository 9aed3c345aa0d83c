// The pictures, dialogs and menus the GUI builds come from the one current
// resource source: the satellite once it is set, the program's table otherwise.
#include "platform/gui/dialog_builder.h"
#include "platform/gui/icon_loader.h"
#include "platform/gui/menu_builder.h"
#include "platform/win32/modules.h"

#include "tests/gui/gui_test_helpers.h"
#include "tests/support/resource_tables/test_resources.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace orv::test;

struct Source {
    const char* name;
    const char* satellite; // null: none tried
    bool fromSatellite;
};

const Source kSources[] = {
    {"ProgramTable", nullptr, false},
    {"SatelliteMissing", "MissingLang.dll", false},
    {"SatelliteWithoutTable", kSatelliteWithoutTable, false},
    {"Satellite", kSatellite, true},
};

class ResourceSourceGuiTest : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        orv::res::setProgramTable(&programResources());
        if (GetParam().satellite && (m_module = LoadLibraryA(GetParam().satellite)))
            AfxSetResourceHandle(m_module);
    }
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        if (m_module)
            FreeLibrary(m_module);
    }

    HMODULE m_module = nullptr;
};

TEST_P(ResourceSourceGuiTest, EverythingComesFromTheCurrentSource) {
    const bool fromSatellite = GetParam().fromSatellite;
    const std::vector<int> expectedLogo =
        fromSatellite
            ? std::vector<int>(std::begin(kSatelliteLogoSizes), std::end(kSatelliteLogoSizes))
            : std::vector<int>(std::begin(kProgramLogoSizes), std::end(kProgramLogoSizes));
    EXPECT_EQ(widthsOf(orv::loadIcon(kLogoIcon)), expectedLogo);

    const auto about = orv::loadDialog(kAboutDialog);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), fromSatellite ? kSatelliteAboutCaption : kProgramAboutCaption);
    // The dialog's icon comes from the same source as the dialog.
    const QLabel* icon = about->findChildren<QLabel*>().value(0);
    ASSERT_NE(icon, nullptr);
    const QImage shown = icon->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    const QColor colour = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_EQ(colour.blue() > colour.red(), fromSatellite) << "satellite blue, program red";

    // What only the program has is missing once the satellite is the source.
    EXPECT_EQ(orv::loadSubMenu(kTrayMenu) != nullptr, !fromSatellite);
    EXPECT_EQ(orv::loadBitmap(kFaceBitmap).isNull(), fromSatellite);
}

INSTANTIATE_TEST_SUITE_P(Table, ResourceSourceGuiTest, testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
