// QZwAdvCfg on a Wayland compositor, which has no window shapes: sway, run
// headless as a user the test makes (sway refuses root), shows the utility
// natively (QT_QPA_PLATFORM=wayland) and grim takes the screen. Outside the
// face's mask the desktop shows through; inside, the face.
#include "cfgutil/skin/face_bitmaps.h"
#include "tests/support/desktop_session.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <pwd.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using orv::test::Background;
using orv::test::shell;

// Starts a real compositor and the real utility, then compares a screenshot pixel by pixel with
// the bitmaps the face is drawn from. A throwaway account runs both sway and the screenshot tool,
// while the utility runs as the test's own user, so the two sides have separate runtime folders
// and meet only at the compositor's socket. The order matters: the account comes before the folder
// it is to own, the config before sway, and the socket before the utility.
constexpr QRgb kDesktop = 0x336699; // sway's background in the test's config
constexpr int kLeft = 100, kTop = 80; // where the config puts the utility
// Colours in the mask bitmap, not on the screen: black marks pixels outside the shape, white the
// drag area.
constexpr QRgb kOutside = 0x000000;
constexpr QRgb kDrag = 0xFFFFFF;

// A user of the test's own, removed with the object.
class TestUser {
public:
    TestUser() : m_name("orvway" + std::to_string(::getpid())) {
        // The echo runs only if useradd succeeds; after a failure both ids stay 0 and made() is
        // false.
        const std::string made = shell("useradd --system --no-create-home --user-group --shell "
                                       "/usr/sbin/nologin " + m_name + " 2>&1 && echo made");
        if (made.find("made") == std::string::npos)
            return;
        // getpwnam returns static storage that a later lookup may overwrite, so the ids are copied
        // out at once.
        if (const passwd* entry = ::getpwnam(m_name.c_str())) {
            m_uid = entry->pw_uid;
            m_gid = entry->pw_gid;
        }
    }
    ~TestUser() {
        if (m_uid)
            shell("userdel " + m_name + " 2>/dev/null");
    }
    bool made() const { return m_uid != 0; }
    // The command line that runs argv as this user.
    std::vector<std::string> as(std::vector<std::string> argv) const {
        // setpriv changes the ids and then runs argv. Clearing the groups matters because the
        // process would otherwise keep root's supplementary groups.
        std::vector<std::string> line{"setpriv", "--reuid=" + std::to_string(m_uid),
                                      "--regid=" + std::to_string(m_gid), "--clear-groups"};
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }
    uid_t uid() const { return m_uid; }

private:
    std::string m_name;
    // 0 is root's id, so it can stand for "no account"; the destructor then deletes nothing.
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// Joins arguments into one shell line, each in single quotes, so spaces and dollar signs stay
// literal. An argument must not itself contain a single quote.
std::string quoted(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv)
        line += "'" + arg + "' ";
    return line;
}

QImage faceBitmap(int index) {
    const auto bytes = kFaceBitmaps[index].image.bytes();
    // One common format lets pixels of the face, the mask and the screenshot be compared directly;
    // callers mask off the top byte, which is not colour.
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()))
        .convertToFormat(QImage::Format_RGB32);
}

TEST(UtilityOnWayland, TheDesktopShowsOutsideTheMaskAndTheFaceInside) {
    for (const char* tool : {"sway", "grim", "setpriv", "useradd"})
        if (shell(std::string("command -v ") + tool).empty())
            return orv::test::skipOrFail(std::string(tool) + " is not installed");
    if (::geteuid() != 0)
        GTEST_SKIP() << "makes a user to run sway as (sway refuses root), which needs root";
    if (shell("ls /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/ 2>/dev/null").find("wayland") ==
        std::string::npos)
        return orv::test::skipOrFail("Qt's Wayland platform (qt6-wayland) is not installed");

    orv::test::TempRoot root;
    const auto install = orv::test::runProgram("orvdev", {"install", "wlan0", "lo"});
    ASSERT_EQ(install.exitCode, 0) << install.err;
    // Declared before the processes, so it is destroyed after them: the account outlives the
    // objects that run things under it.
    TestUser user;
    ASSERT_TRUE(user.made());

    // The compositor's folders: its runtime folder is the user's alone.
    const std::filesystem::path dir = root.path() / "wayland";
    const std::filesystem::path run = dir / "run";
    std::filesystem::create_directories(run);
    // Execute permission alone lets the new account pass through to the files below without
    // listing the folder.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all |
                                          std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec);
    // A group of -1 leaves the group unchanged; only the owner changes.
    ASSERT_EQ(::chown(run.c_str(), user.uid(), static_cast<gid_t>(-1)), 0);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    std::filesystem::permissions(root.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const std::filesystem::path config = dir / "sway.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before sway reads it. Without borders, the window's contents start exactly at kLeft, kTop.
    std::ofstream(config) << "output HEADLESS-1 resolution 800x600 bg #336699 solid_color\n"
                             "default_border none\n"
                             "default_floating_border none\n"
                             "for_window [title=\"OrwAdvCfg\"] floating enable, move position "
                          << kLeft << " " << kTop << "\n";
    std::filesystem::permissions(config, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    // env -i empties the environment, so no display settings of the test's own session reach sway.
    Background sway(user.as({"env", "-i", "HOME=/nonexistent", "XDG_RUNTIME_DIR=" + run.string(),
                             "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                             "WLR_RENDERER=pixman", "sway", "-c", config.string()}));
    std::filesystem::path socket;
    ASSERT_TRUE(orv::test::eventually([&] {
        std::error_code error;
        // A folder that can't be read gives an empty iteration, and the poll tries again. Of
        // "wayland-1" and "wayland-1.lock", only the first is taken.
        for (const auto& entry : std::filesystem::directory_iterator(run, error))
            if (entry.path().filename().string().starts_with("wayland-") &&
                entry.path().extension() != ".lock")
                socket = entry.path();
        return !socket.empty();
    })) << "sway did not come up";

    // The utility, natively on Wayland, as the test's own user.
    const std::filesystem::path ownRun = root.path() / "runtime";
    std::filesystem::create_directories(ownRun);
    std::filesystem::permissions(ownRun, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", ownRun.c_str(), 1);
    // An absolute path here is used as it stands, not looked up under XDG_RUNTIME_DIR, so the
    // utility can keep a runtime folder of its own.
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    unsetenv("DISPLAY");
    Background utility({std::string(ORV_BIN_DIR) + "/QZwAdvCfg"});

    const std::filesystem::path shotFile = dir / "shot.png";
    const auto grim = [&] {
        // grim writes to standard output and the test's own shell does the redirection, because
        // the account may not create files in this folder. A failed capture gives a null image.
        shell(quoted(user.as({"env", "XDG_RUNTIME_DIR=" + run.string(),
                              "WAYLAND_DISPLAY=" + socket.filename().string(), "grim", "-"})) +
              " > '" + shotFile.string() + "' 2>/dev/null");
        return QImage(QString::fromStdString(shotFile.string())).convertToFormat(QImage::Format_RGB32);
    };
    const QImage face = faceBitmap(0);
    const QImage mask = faceBitmap(3);
    ASSERT_EQ(face.size(), QSize(346, 440));
    // Shown once the drag area below the graphs is the face's.
    QImage shot;
    const QPoint drag(200, 425);
    ASSERT_TRUE(orv::test::eventually([&] {
        std::this_thread::sleep_for(300ms);
        shot = grim();
        // The null check comes first, as a null image has no pixels to read. Drag point (200, 425)
        // is screen pixel (300, 505).
        return !shot.isNull() &&
               (shot.pixel(kLeft + drag.x(), kTop + drag.y()) & 0xFFFFFF) ==
                   (face.pixel(drag) & 0xFFFFFF);
    })) << "the utility never showed at " << kLeft << "," << kTop;
    std::this_thread::sleep_for(500ms); // every part painted
    shot = grim();
    shot.save(QString::fromStdString(orv::test::artefactPath("utility-wayland.png").string()));

    // Every pixel outside the mask is the desktop's; inside, on the left
    // spine where no page lies, the face's own.
    int outside = 0, inside = 0;
    for (int y = 0; y < 440; ++y)
        for (int x = 0; x < 346; ++x) {
            const QRgb key = mask.pixel(x, y) & 0xFFFFFF;
            // Face coordinates are shifted by the window's position: the last pixel, (345, 439),
            // is read at (445, 519), inside the 800x600 output.
            const QRgb seen = shot.pixel(kLeft + x, kTop + y) & 0xFFFFFF;
            if (key == kOutside) {
                ++outside;
                EXPECT_EQ(seen, kDesktop) << "outside the mask at " << x << "," << y;
            } else if (key == kDrag && x < 66) {
                ++inside;
                EXPECT_EQ(seen, face.pixel(x, y) & 0xFFFFFF) << "inside the mask at " << x << "," << y;
            }
            // Stops at the first mismatch; a misplaced window could otherwise report thousands of
            // them.
            if (::testing::Test::HasFailure())
                return;
        }
    // Without these minimums, a mask lacking either colour would pass with nothing compared.
    EXPECT_GT(outside, 50);
    EXPECT_GT(inside, 1000);
    EXPECT_TRUE(utility.running());
}

} // namespace
