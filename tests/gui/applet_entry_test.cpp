// The applet module OrwXPCfg.cpl as a control panel meets it, loaded by file
// name into the test: what it exports, what CPlApplet answers to each
// message, the strings and icons in its image, and the double click: no
// adapter, "Windows Config" mode starting the configuration utility (a test
// program named by "AdvCfgPath") and waiting for it, the launch request
// surviving into a later double click, and "AdvCfgPath" values that name
// nothing to start. Each case runs in a process of its own: the module keeps
// its launch request, and the library its adapter, for the process's life.
#include "applet/cpl.h"
#include "applet/resource_note.h"
#include "orvlib/virtual_adapter.h"
#include "platform/gui/foreground_request.h"
#include "platform/win32/modules.h"
#include "platform/win32/registry.h"
#include "platform/win32/window_registry.h"
#include "tests/gui/gui_test_helpers.h"
#include "tools/device_install.h"

#include "tests/support/desktop_session.h"
#include "tests/support/loopback_adapter.h"
#include "tests/support/temp_root.h"

#include <QAbstractButton>
#include <QTest>
#include <QMessageBox>
#include <QPixmap>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orv::test::OnModal;

// Loads the built applet module as a control panel would and talks to it through its one entry
// point, with a temporary root holding the registry and adapter state. A double click blocks
// inside the module, so ModalLog answers the windows from a timer while the call is still running.
// The utility that may be started is a stand-alone test program: it leaves a line in "started" and
// runs until "release" exists, both in a directory named by an environment variable. Tests compare
// the logged windows with those lines.
const std::string kModule = std::string(ORV_BIN_DIR) + "/OrwXPCfg.cpl";
const std::string kFakeUtility = std::string(ORV_BIN_DIR) + "/fake_utility";

// The modal windows that came up, by class, with their texts.
class ModalLog {
public:
    ModalLog() {
        // The modal windows run their own event loop, which keeps this timer ticking while
        // DoubleClick() has not yet returned. A log must therefore exist before the double click.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // With a tick every 10 ms the same window is seen many times; it is logged and
            // answered once.
            if (!modal || modal == m_last)
                return;
            // Set before the callback runs, because enabledButton turns the event loop while it
            // waits, and a check made meanwhile must find this window already taken.
            m_last = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back({box->text(), box->windowTitle(), box->icon()});
                // The click closes the box and lets the blocked double click go on.
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            } else {
                dialogs.push_back(modal->windowTitle());
                if (onDialog)
                    onDialog(*modal);
            }
        });
        m_timer.start(10);
    }

    struct Box {
        QString text;
        QString caption;
        QMessageBox::Icon icon;
    };
    std::vector<Box> boxes;
    QStringList dialogs;
    std::function<void(QWidget&)> onDialog;

private:
    QTimer m_timer;
    // A QPointer turns null when its window is destroyed, so a later dialog counts as new even if
    // it is allocated at the same address.
    QPointer<QWidget> m_last;
};

// A button of the dialog by its text, once the survey has enabled it.
QAbstractButton* enabledButton(QWidget& dialog, const QString& text) {
    // Stays null when no enabled button with this text appears within kWaitMs; callers check for
    // that before they click.
    QAbstractButton* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (auto* button : dialog.findChildren<QAbstractButton*>())
                if (button->text() == text && button->isEnabled())
                    found = button;
            return found != nullptr;
        },
        orv::test::kWaitMs);
    return found;
}

class AppletModule : public testing::Test {
protected:
    orv::test::TempRoot root;
    // Initialised from root, so it must stay declared after it.
    fs::path fake = root.path() / "fake";
    HMODULE module = nullptr;
    APPLET_PROC entry = nullptr;

    void SetUp() override {
        fs::create_directories(fake);
        // A started program inherits the environment, which is how the test utility learns its
        // directory. It has to be set before a double click.
        setenv("ORV_FAKE_UTILITY_DIR", fake.c_str(), 1);
        module = LoadLibraryA(kModule.c_str());
        ASSERT_NE(module, nullptr) << orv::lastModuleError();
        entry = reinterpret_cast<APPLET_PROC>(GetProcAddress(module, "CPlApplet"));
        ASSERT_NE(entry, nullptr);
        // The host's first message, sent here for each case; 1 means the applet agreed to load.
        ASSERT_EQ(entry(nullptr, CPL_INIT, 0, 0), 1);
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, so both pointers may still be
        // null. CPL_EXIT goes first, since entry points into the module that FreeLibrary may
        // unmap.
        if (entry)
            entry(nullptr, CPL_EXIT, 0, 0);
        if (module)
            FreeLibrary(module);
    }

    // A failed ASSERT in here leaves this helper, not the test that called it. windowsConfig
    // chooses what a double click does: true gives the message box and then the utility, false
    // gives the connect dialog.
    static void InstallAdapter(bool windowsConfig) {
        ASSERT_TRUE(orv::test::installOnLoopback());
        ASSERT_TRUE(orv::devinstall::loadScenarioFile(std::string(ORV_SOURCE_DIR) +
                                                      "/scenarios/office.reg"));
        auto adapter = orv::vadapter::VirtualAdapter::firstPresent();
        ASSERT_TRUE(adapter);
        adapter->changeSettings([windowsConfig](orv::vadapter::Settings& s) {
            s.windowsConfig = windowsConfig;
            s.scanDwellMs = 10;
        });
    }

    static void SetUtilityPath(const std::string& path, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key), ERROR_SUCCESS);
        // The size counts the terminator, so an empty path is stored as one NUL byte. That differs
        // from a value that was never set, and kBadPaths covers both.
        ASSERT_EQ(RegSetValueExA(key, "AdvCfgPath", 0, type,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>(path.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // What the test utility wrote as it started, one line per start.
    std::vector<std::string> Starts() const {
        std::vector<std::string> lines;
        // If the utility never ran there is no file; the stream fails to open and the result is
        // empty.
        std::ifstream in(fake / "started");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The file stays, so calling this before a double click makes every later start end at once.
    // The temporary stream closes at the end of the statement, which puts the file's content in
    // place.
    void ReleaseUtility() const { std::ofstream(fake / "release") << "go\n"; }

    // Returns only when the module is done with its windows and with any utility it waits for.
    LONG DoubleClick() { return entry(nullptr, CPL_DBLCLK, 0, 0); }
};

// ---- The module -----------------------------------------------------------------------

TEST_F(AppletModule, ExportsOnlyItsEntryPoint) {
    std::istringstream symbols(orv::test::shell("nm -D --defined-only '" + kModule + "'"));
    std::vector<std::string> exported;
    // nm prints address, type and name; cutting after the first space turns "<address> T
    // CPlApplet" into "T CPlApplet". The T marks a global symbol in the code section, and any
    // further export would add an element and fail the comparison.
    for (std::string line; std::getline(symbols, line);)
        exported.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(exported, std::vector<std::string>{"T CPlApplet"});
}

TEST_F(AppletModule, ItsImageCarriesItsStringsAndIcons) {
    // An address inside the module is enough to tell which loaded image to look in.
    const auto directory = FindResourceNote(reinterpret_cast<const void*>(entry));
    ASSERT_TRUE(directory);
    const auto resources = DecodeResourceDirectory(*directory);
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->strings.at(1), "QZKT408  Utility");
    EXPECT_EQ(resources->strings.at(2), "Palimera 802.11b Wireless Adapter");
    const std::pair<UINT, std::vector<int>> icons[] = {
        {9002, {16, 32}}, {9003, {16, 32}}, {9004, {32, 48}}};
    for (const auto& [id, sizes] : icons) {
        std::vector<int> found;
        for (const auto& picture : resources->icons.at(id)) {
            QPixmap pixmap;
            ASSERT_TRUE(pixmap.loadFromData(picture.data(), static_cast<uint>(picture.size())));
            // Pictures must be square, so the width alone can stand for the size. The sizes are
            // compared in stored order.
            EXPECT_EQ(pixmap.width(), pixmap.height());
            found.push_back(pixmap.width());
        }
        EXPECT_EQ(found, sizes) << id;
    }
}

// One message and what must come back: first is passed as the message's first parameter, and
// fillsInfo tells whether the record may be written at all.
struct Answer {
    const char* name;
    UINT msg;
    LPARAM first;
    LONG result;
    bool fillsInfo;
};

// SetUp has already sent CPL_INIT and TearDown sends CPL_EXIT afterwards, so the Init and Exit
// rows also check that a repeated message gets the same answer. Applet 1 does not exist: the
// inquiry returns 1 and leaves the record alone.
const Answer kAnswers[] = {
    {"Init", CPL_INIT, 0, 1, false},
    {"GetCount", CPL_GETCOUNT, 0, 1, false},
    {"InquireApplet0", CPL_INQUIRE, 0, 0, true},
    {"InquireAppletThatIsNot", CPL_INQUIRE, 1, 1, false},
    {"NewInquireLeavesItsRecord", CPL_NEWINQUIRE, 0, 0, false},
    {"Select", CPL_SELECT, 0, 0, false},
    {"Stop", CPL_STOP, 0, 0, false},
    {"Exit", CPL_EXIT, 0, 0, false},
    {"Setup", CPL_SETUP, 0, 0, false},
    {"Unknown", 99, 0, 0, false},
};

class AnswerTest : public AppletModule, public testing::WithParamInterface<Answer> {};

TEST_P(AnswerTest, AnswersAsAControlPanelExpects) {
    const Answer& a = GetParam();
    // Both records as the host hands them: full of a pattern the answer would overwrite.
    union {
        CPLINFO info;
        NEWCPLINFOA newInfo;
        unsigned char bytes[sizeof(NEWCPLINFOA)];
    } record;
    std::memset(record.bytes, 0xA5, sizeof record.bytes);
    EXPECT_EQ(entry(nullptr, a.msg, a.first, reinterpret_cast<LPARAM>(&record)), a.result);
    if (a.fillsInfo) {
        // These are identifiers, not the resources themselves; the image test above finds strings
        // 1 and 2 and icon 9004 in the module.
        EXPECT_EQ(record.info.idIcon, 9004);
        EXPECT_EQ(record.info.idName, 1);
        EXPECT_EQ(record.info.idInfo, 2);
        EXPECT_EQ(record.info.lData, 0);
        // A host may pass a bare CPLINFO for this message, so a write past its end would damage
        // the host's memory. The larger union member supplies the bytes to watch.
        for (std::size_t i = sizeof(CPLINFO); i < sizeof record.bytes; ++i)
            EXPECT_EQ(record.bytes[i], 0xA5) << "byte " << i;
    } else {
        for (std::size_t i = 0; i < sizeof record.bytes; ++i)
            EXPECT_EQ(record.bytes[i], 0xA5) << "byte " << i;
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AnswerTest, testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The double click -----------------------------------------------------------------

TEST_F(AppletModule, WithoutAnAdapterOnlyTheNoAdapterBoxShows) {
    // A path that could be started is set on purpose: the empty Starts() then shows that the
    // missing adapter stopped the launch, not a missing path.
    SetUtilityPath(kFakeUtility);
    ModalLog log;
    EXPECT_EQ(DoubleClick(), 0);
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "No wireless adapter found !!");
    EXPECT_EQ(log.boxes[0].caption, "Orventa");
    EXPECT_EQ(log.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(log.dialogs.isEmpty());
    EXPECT_TRUE(Starts().empty());
}

TEST_F(AppletModule, WindowsConfigModeStartsTheUtilityAndWaitsForIt) {
    InstallAdapter(true);
    SetUtilityPath(kFakeUtility);
    // Atomic because the helper thread and this one both touch them.
    std::atomic<bool> returned{false};
    std::atomic<bool> blockedWhileRunning{false};
    // The utility runs until this thread, having seen it start, lets it go.
    std::thread user([&] {
        const bool started = orv::test::eventually([&] { return !Starts().empty(); });
        // The utility has not been released yet, so a double click that waits for it cannot have
        // returned at this point. If it had not waited, returned could already be true.
        blockedWhileRunning = started && !returned.load();
        // Done even when no start was seen, so that a utility starting late does not block the
        // double click for good.
        ReleaseUtility();
    });
    ModalLog log;
    EXPECT_EQ(DoubleClick(), 0);
    returned = true;
    // Joined before blockedWhileRunning is read, so the helper's verdict is final.
    user.join();
    ASSERT_EQ(log.boxes.size(), 1u);
    EXPECT_EQ(log.boxes[0].text, "You are in \"Windows Config\" mode !!");
    EXPECT_EQ(log.boxes[0].caption, "Orventa");
    EXPECT_EQ(log.boxes[0].icon, QMessageBox::Information);
    EXPECT_TRUE(log.dialogs.isEmpty()) << "the connect dialog is not shown";
    // Started once, with no command line, and waited for.
    EXPECT_EQ(Starts(), std::vector<std::string>{"started 1"});
    EXPECT_TRUE(blockedWhileRunning);
}

TEST_F(AppletModule, CancelStartsNothing) {
    InstallAdapter(false);
    SetUtilityPath(kFakeUtility);
    // The path is good and the release is already given, so a utility started by mistake would
    // leave its line and end instead of hanging the test.
    ReleaseUtility();
    ModalLog log;
    log.onDialog = [](QWidget& dialog) {
        if (QAbstractButton* cancel = enabledButton(dialog, "Cancel"))
            cancel->click();
    };
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(log.dialogs, QStringList{"Connect to Wireless Network"});
    EXPECT_TRUE(Starts().empty());
}

TEST_F(AppletModule, AdvancedStartsTheUtilityOnceAndALaterCancelStartsNothing) {
    InstallAdapter(false);
    SetUtilityPath(kFakeUtility);
    ReleaseUtility(); // each start ends at once
    ModalLog log;
    // Replaces the answer for the next dialog. The inner lambda copies the button pointer because
    // it runs after press has returned.
    const auto press = [&](const char* button) {
        log.onDialog = [button](QWidget& dialog) {
            if (QAbstractButton* chosen = enabledButton(dialog, button))
                chosen->click();
        };
    };
    press("Advanced");
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(Starts().size(), 1u);

    // The start took the request: Cancel now starts nothing, Advanced again does.
    press("Cancel");
    EXPECT_EQ(DoubleClick(), 0);
    // Still 1: a launch request left over from the first double click would make this 2.
    EXPECT_EQ(Starts().size(), 1u);
    press("Advanced");
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(Starts().size(), 2u);
    EXPECT_EQ(log.dialogs.size(), 3);
    EXPECT_TRUE(log.boxes.empty());
}

TEST_F(AppletModule, AdvancedBringsAnOpenUtilityForwardInsteadOfStartingAnother) {
    InstallAdapter(false);
    SetUtilityPath(kFakeUtility);
    ReleaseUtility();
    // The utility's window, open in this session (here: in this process).
    QWidget utility;
    utility.setWindowTitle("OrwAdvCfg");
    const orv::RegisteredWindow registration("OrwAdvCfg");
    ASSERT_TRUE(registration.registered());
    // Set up before the double click, while the window is hidden, so that its becoming visible can
    // be put down to the applet's request.
    orv::bringForwardOnRequest(&utility);
    ASSERT_FALSE(utility.isVisible());

    ModalLog log;
    log.onDialog = [](QWidget& dialog) {
        if (QAbstractButton* advanced = enabledButton(dialog, "Advanced"))
            advanced->click();
    };
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_TRUE(Starts().empty()) << "a second utility was started";
    // The request may be handled only after the double click returns, so the event loop is turned
    // for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return utility.isVisible(); }, 5000))
        << "the open utility was not brought forward";
}

// A path of exactly `length` characters that leads to `target`, through
// directories with long names.
std::string pathOfLength(const fs::path& base, std::size_t length, const fs::path& target) {
    fs::path dir = base;
    // Adds 201 characters at a time while at least 9 remain for the link's name. For length 300
    // and a 30-character base: 30 + 210 < 300, so one directory is added, giving 231, and the loop
    // ends.
    while (dir.string().size() + 1 + 200 + 1 + 8 < length)
        dir /= std::string(200, 'd');
    // In that example 300 - 231 - 1 = 68 characters, the 1 being the separator. The rest lies
    // between 9 and 209, below the usual 255-byte limit on a name. The base must be shorter than
    // length - 1, or this unsigned subtraction wraps.
    const std::size_t rest = length - dir.string().size() - 1;
    fs::path link = dir / std::string(rest, 'u');
    fs::create_directories(dir);
    // A link gives the program a path of any length without moving it; its directory has to exist
    // first.
    fs::create_symlink(target, link);
    return link.string();
}

// An empty make means the value is not written at all, unlike a make that returns an empty string.
struct BadPath {
    const char* name;
    std::function<std::string(const fs::path& root)> make;
};

const BadPath kBadPaths[] = {
    {"Missing", nullptr},
    {"Empty", [](const fs::path&) { return std::string(); }},
    {"NoSuchFile", [](const fs::path& root) { return (root / "nothing-here").string(); }},
    {"ADirectory", [](const fs::path& root) { return root.string(); }},
    {"NotAProgram",
     [](const fs::path& root) {
         const fs::path text = root / "readme.txt";
         std::ofstream(text) << "not a program\n";
         // Gives the text file execute permission, so its content, not its mode, is what keeps it
         // from starting.
         fs::permissions(text, fs::perms::owner_all);
         return text.string();
     }},
    // 300 characters and the terminator do not fit the 300-byte buffer.
    {"ThreeHundredCharacters",
     [](const fs::path& root) { return pathOfLength(root / "long", 300, kFakeUtility); }},
};

class BadPathTest : public AppletModule, public testing::WithParamInterface<BadPath> {};

TEST_P(BadPathTest, StartsNothingAndSaysNothing) {
    InstallAdapter(true);
    if (GetParam().make)
        SetUtilityPath(GetParam().make(root.path()));
    // As in the cancel test, a wrong start would end at once and show in Starts().
    ReleaseUtility();
    ModalLog log;
    EXPECT_EQ(DoubleClick(), 0);
    // Windows Config mode shows this box before any launch, so a count of one also proves that no
    // error box followed.
    ASSERT_EQ(log.boxes.size(), 1u) << "only the Windows Config box";
    EXPECT_TRUE(Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadPathTest, testing::ValuesIn(kBadPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppletModule, ALongestPathThatFitsIsStarted) {
    InstallAdapter(true);
    // 299 characters and the terminator fill the 300 bytes exactly, one character less than the
    // failing row above.
    SetUtilityPath(pathOfLength(root.path() / "long", 299, kFakeUtility));
    ReleaseUtility();
    ModalLog log;
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(Starts().size(), 1u);
}

#ifdef ORV_WITH_SATELLITE
// With "CplLang.dll" on the library path, the dialog comes from it; the
// control panel still reads the module's own strings.
TEST_F(AppletModule, TheLanguageLibraryGivesTheDialog) {
    InstallAdapter(false);
    ModalLog log;
    // The button is looked up by its German text, so a dialog from the module's own resources
    // would not be answered here.
    log.onDialog = [](QWidget& dialog) {
        if (QAbstractButton* cancel = enabledButton(dialog, "Abbrechen"))
            cancel->click();
    };
    EXPECT_EQ(DoubleClick(), 0);
    EXPECT_EQ(log.dialogs, QStringList{"Mit einem Drahtlosnetzwerk verbinden"});
    const auto directory = FindResourceNote(reinterpret_cast<const void*>(entry));
    ASSERT_TRUE(directory);
    // The library has its own string for this id, ending in "Dienstprogramm"; the module's image
    // must still hold the English one.
    EXPECT_EQ(DecodeResourceDirectory(*directory)->strings.at(1), "QZKT408  Utility");
}
#endif

} // namespace
