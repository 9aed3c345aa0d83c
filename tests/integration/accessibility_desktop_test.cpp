// The utility and the applet as a screen reader sees them and as a keyboard
// user drives them: on an X display and a D-Bus session of the test's own,
// with Qt's accessibility always on, the test reads the AT-SPI tree over the
// accessibility bus. Every face button is a named push button; Ctrl+PgDn
// switches the page; a WEP network is configured with keys alone in the
// utility and in the applet, the tree telling where the focus is.
#include "tests/support/desktop_session.h"
#include "tests/support/private_bus.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::Background;
using orv::test::eventually;
using orv::test::shell;

// Qt looks connections up by name, so the constructor and destructor of AtSpi must use the same
// one. It also means one AtSpi at a time: a second would be handed the first one's connection,
// whatever its address.
constexpr const char* kA11yConnection = "a11y";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// AT-SPI states (AtspiStateType), bits of GetState's two words.
constexpr int kStateEnabled = 8;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;

// The address of one accessible object. The path alone is not enough, since each application
// exports its objects on its own bus connection. It is a plain copy of two strings and keeps
// nothing alive, so what it points to can vanish between two calls.
struct Node {
    QString service;
    QString path;
};

// A reader of the accessibility tree, as a screen reader walks it.
class AtSpi {
public:
    explicit AtSpi(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, kA11yConnection)) {}
    // Frees the name, so that the next test can connect under it to the bus of its own session.
    ~AtSpi() { QDBusConnection::disconnectFromBus(kA11yConnection); }
    bool connected() const { return m_bus.isConnected(); }

    // One blocking round trip, given up after 5 seconds. The readers below are built on it, so a
    // walk costs several bus calls per node, and the tree may change while it runs.
    QDBusMessage call(const Node& node, const char* interface, const char* method,
                      const QVariantList& args = {}) const {
        QDBusMessage message = QDBusMessage::createMethodCall(
            node.service, node.path, QString::fromLatin1(interface), QString::fromLatin1(method));
        message.setArguments(args);
        return m_bus.call(message, QDBus::Block, 5000);
    }

    QString name(const Node& node) const {
        const QDBusMessage reply =
            call(node, "org.freedesktop.DBus.Properties", "Get",
                 {QString::fromLatin1(kAccessible), QStringLiteral("Name")});
        // Properties.Get wraps its result in a D-Bus variant, hence the two steps: first out of
        // the QDBusVariant, then out of the QVariant inside. A reply without arguments reads as an
        // empty name.
        return reply.arguments().isEmpty()
                   ? QString()
                   : reply.arguments().first().value<QDBusVariant>().variant().toString();
    }
    QString role(const Node& node) const {
        const QDBusMessage reply = call(node, kAccessible, "GetRoleName");
        return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
    }
    bool state(const Node& node, int bit) const {
        const QDBusMessage reply = call(node, kAccessible, "GetState");
        if (reply.arguments().isEmpty())
            return false;
        const QDBusArgument words = reply.arguments().first().value<QDBusArgument>();
        QList<uint> bits;
        words >> bits;
        // State 25 is bit 25 of word 0; a state 40 would be bit 8 of word 1. A word the reply does
        // not have counts as a state that is not set.
        const int word = bit / 32;
        return word < bits.size() && (bits[word] >> (bit % 32)) & 1u;
    }
    std::vector<Node> children(const Node& node) const {
        std::vector<Node> nodes;
        const QDBusMessage reply = call(node, kAccessible, "GetChildren");
        if (reply.arguments().isEmpty())
            return nodes;
        // The reply is an array of (service, path) structures. The begin and end calls must mirror
        // that nesting exactly, or the values are read from the wrong place.
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            nodes.push_back({service, path.path()});
        }
        list.endArray();
        return nodes;
    }

    // The application registered under this name.
    std::optional<Node> application(const QString& appName) const {
        // The children of the registry's root are the running applications, each under its own bus
        // name.
        const Node root{QStringLiteral("org.a11y.atspi.Registry"),
                        QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Node& app : children(root))
            if (name(app) == appName)
                return app;
        return std::nullopt;
    }

    // Every node below `from` (depth-first, bounded) that the test accepts;
    // only subtrees that are showing when `showingOnly`.
    void walk(const Node& from, const std::function<void(const Node&)>& visit,
              bool showingOnly = false, int depth = 0) const {
        // The depth starts at 0, so nodes down to 25 levels below the start are visited. The limit
        // ends the recursion even if the tree leads back to itself.
        if (depth > 24)
            return;
        for (const Node& child : children(from)) {
            // Skips the whole subtree and not just this node: nothing below a hidden page is
            // visited or asked for its state.
            if (showingOnly && !state(child, kStateShowing))
                continue;
            // A parent comes before its children; the starting node itself is never passed to the
            // visitor.
            visit(child);
            walk(child, visit, showingOnly, depth + 1);
        }
    }

    // Gives the first match in depth-first order. The walk cannot be stopped early, but once
    // something is found the remaining nodes are no longer asked for role and name.
    std::optional<Node> find(const Node& from, const QString& role, const QString& nodeName) const {
        std::optional<Node> found;
        walk(from, [&](const Node& node) {
            if (!found && this->role(node) == role && this->name(node) == nodeName)
                found = node;
        });
        return found;
    }

    // Every node as "role: name", for a failure message.
    std::string dump(const Node& app) const {
        std::string text;
        walk(app, [&](const Node& node) {
            text += role(node).toStdString() + ": " + name(node).toStdString() + "\n";
        });
        return text;
    }

    // The names of what has the keyboard focus (a list and its current row
    // both say so), joined by "|".
    QString focused(const Node& app) const {
        QStringList names;
        walk(app, [&](const Node& node) {
            if (state(node, kStateFocused))
                names << name(node);
        }, true);
        return names.join(QLatin1Char('|'));
    }

private:
    QDBusConnection m_bus;
};

// Each test gets its own display, session bus and registry root. The members are destroyed in
// reverse order, so the reader goes first and the root folder, which holds the bus's and the
// desktop's files, last.
class KeyboardAndScreenReader : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::unique_ptr<orv::test::DesktopSession> desktop;
    std::unique_ptr<orv::test::PrivateBus> bus;
    std::unique_ptr<AtSpi> atspi;

    void SetUp() override {
        desktop = orv::test::startDesktopForTest(root.path() / "runtime");
        if (!desktop)
            return;
        std::string why;
        bus = orv::test::PrivateBus::start(root.path() / "dbus", why);
        ASSERT_TRUE(bus) << why;
        // The accessibility bus, started on demand by the session bus.
        QDBusConnection session =
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "session");
        // The 20 seconds cover the start of the accessibility bus as well as the call itself.
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                           "GetAddress"),
            QDBus::Block, 20000);
        // Only the address in the reply is still needed. Without this, the next test's
        // connectToBus would get this connection back under the name "session" instead of one to
        // its new bus.
        QDBusConnection::disconnectFromBus("session");
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        atspi = std::make_unique<AtSpi>(reply.arguments().first().toString());
        ASSERT_TRUE(atspi->connected());
        // Set in the test's own process, because the programs it starts later inherit them. They
        // have to be set before the utility or the host is launched.
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        setenv("QT_ACCESSIBILITY", "1", 1);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", "wlan0", "lo"},
              std::vector<std::string>{"scenario",
                                       std::string(ORV_SOURCE_DIR) + "/scenarios/office.reg"},
              std::vector<std::string>{"settings"}}) {
            const auto run = orv::test::runProgram("orvdev", args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
    }
    // Closes the reader's connection while the bus and the desktop still exist.
    void TearDown() override { atspi.reset(); }

    // A window can be on the screen before its application is in the tree, so this polls. The
    // result is empty when the wait runs out.
    std::optional<Node> waitForApplication(const QString& name) const {
        std::optional<Node> app;
        eventually([&] { return (app = atspi->application(name)).has_value(); });
        return app;
    }

    // Presses keys (xdotool names) in the window with the keyboard focus.
    static void keys(const std::string& names) { shell("xdotool key --delay 80 " + names); }
    // The text is put in single quotes for the shell, so it must not contain an apostrophe.
    static void type(const std::string& text) { shell("xdotool type --delay 40 '" + text + "'"); }

    // Tab until the control with this name has the focus (at most `bound` presses).
    bool tabTo(const Node& app, const QString& name, int bound = 30) const {
        // The focus is read before the first Tab, so a control that already has it costs no key
        // press. With a bound of 3 it is read at four positions at most.
        for (int press = 0; press <= bound; ++press) {
            // Compares whole names after the split: a focus of "Available Wireless
            // Network(s)|OrvSecure" matches either name, but not a part of one. The wait of up to
            // a second lets the tree catch up with the last key press.
            if (eventually([&] { return atspi->focused(app).split(QLatin1Char('|')).contains(name); }, 1s))
                return true;
            keys("Tab");
        }
        return false;
    }

    // Returns what orvreg prints. The tests search it for upper-case hex digits without
    // separators, so they depend on that format.
    std::string storedProfile() const {
        return orv::test::runProgram("orvreg",
                                     {"query",
                                      "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                      "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000",
                                      "/v", "Profile0"})
            .out;
    }
};

// "OrvSecure" and its 40-bit key 01:02:03:04:05 in all four slots.
constexpr const char* kSecureProfile = "4F7276536563757265";
// Serves twice: as the ten hex digits typed into the key boxes, and as the five bytes in the
// printed profile, which read the same.
constexpr const char* kSecureKey = "0102030405";

TEST_F(KeyboardAndScreenReader, TheUtilityIsReadAndDrivenWithoutAMouse) {
    Background utility({std::string(ORV_BIN_DIR) + "/QZwAdvCfg"});
    const auto window = orv::test::settledWindow("OrwAdvCfg");
    ASSERT_TRUE(window) << desktop->windowTree();
    const orv::test::Geometry area{window->x, window->y, window->width, window->height};
    const auto app = waitForApplication("QZwAdvCfg");
    ASSERT_TRUE(app) << "the utility never appeared in the accessibility tree";

    // Every face button is a push button named as the face labels it.
    std::set<std::string> buttons;
    // Hidden pages are walked too, so this does not depend on which page is showing.
    atspi->walk(*app, [&](const Node& node) {
        if (atspi->role(node) == "push button")
            buttons.insert(atspi->name(node).toStdString());
    });
    for (const char* face :
         {"Config", "Advanced Config", "Status", "Statistics", "About", "Exit", "Minimize", "Close"})
        EXPECT_TRUE(buttons.count(face)) << "no push button named " << face;
    // The controls that had no name have one.
    EXPECT_TRUE(atspi->find(*app, "combo box", "Profile"));
    std::set<std::string> named;
    atspi->walk(*app, [&](const Node& node) { named.insert(atspi->name(node).toStdString()); });
    for (const char* control : {"Signal Strength", "Signal Quality", "Available Wireless Network(s)",
                                "Available Profile(s)", "Status", "Statistics"})
        EXPECT_TRUE(named.count(control)) << "nothing named " << control;

    // The window has the keyboard; Ctrl+PgDn shows the Advanced page, Ctrl+PgUp Config again.
    shell("xdotool windowfocus --sync " + orv::test::windowTitled("OrwAdvCfg"));
    // The role matters here: a face button has the same name as its page, and only "filler" picks
    // the page. Both nodes are kept, and their state is asked for afresh at each check below.
    const auto advanced = atspi->find(*app, "filler", "Advanced Config");
    const auto config = atspi->find(*app, "filler", "Config");
    ASSERT_TRUE(advanced && config) << "the pages are not in the tree";
    keys("ctrl+Next");
    EXPECT_TRUE(eventually([&] { return atspi->state(*advanced, kStateShowing); }, 5s))
        << "Ctrl+PgDn did not show the Advanced page";
    // Read once, without waiting: Config must be hidden by the time Advanced is reported as
    // showing.
    EXPECT_FALSE(atspi->state(*config, kStateShowing));
    desktop->screenshot("a11y-utility-advanced-by-keyboard.png", area);
    keys("ctrl+Prior");
    EXPECT_TRUE(eventually([&] { return atspi->state(*config, kStateShowing); }, 5s));

    // The WEP network from the survey: to the list, its name typed, Configure with Space.
    std::this_thread::sleep_for(orv::test::scaled(5s)); // the survey
    ASSERT_TRUE(tabTo(*app, "Available Wireless Network(s)")) << atspi->focused(*app).toStdString();
    type("OrvSecure");
    ASSERT_TRUE(tabTo(*app, "Configure", 3)) << atspi->focused(*app).toStdString();
    keys("space");
    std::string dialog;
    // The lambda keeps the window's id as it tests it, so the id used below comes from the poll
    // that succeeded.
    ASSERT_TRUE(eventually(
        [&] { return !(dialog = orv::test::windowTitled("Wireless network properties")).empty(); }))
        << desktop->windowTree();
    // Keys go to the window with the keyboard focus, so the dialog must have it before the first
    // Tab.
    shell("xdotool windowfocus --sync " + dialog);
    // The dialog belongs to the same application, so its controls are found under the same node.
    ASSERT_TRUE(tabTo(*app, "Network key:")) << atspi->focused(*app).toStdString() << "\n"
                                             << atspi->dump(*app) << desktop->windowTree();
    type(kSecureKey);
    ASSERT_TRUE(tabTo(*app, "Confirm network key:", 3));
    type(kSecureKey);
    if (const auto properties = orv::test::windowGeometry(dialog))
        desktop->screenshot("a11y-utility-properties-by-keyboard.png", *properties);
    keys("Return");
    ASSERT_TRUE(eventually([] { return orv::test::windowTitled("Wireless network properties").empty(); }));
    EXPECT_TRUE(eventually([&] {
        // A key slot is 16 bytes, or 32 digits: the key's 10 and 22 zeros. The pattern runs on
        // into the next slot, so it proves the key in two neighbouring slots. It is polled, as the
        // profile may be written after the dialog has closed.
        const std::string stored = storedProfile();
        return stored.find(kSecureProfile) != std::string::npos &&
               stored.find(std::string(kSecureKey) + std::string(22, '0') + kSecureKey) !=
                   std::string::npos;
    })) << storedProfile();
    desktop->screenshot("a11y-utility-configured.png", area);
}

TEST_F(KeyboardAndScreenReader, TheAppletConnectsToAWepNetworkWithoutAMouse) {
    // Given the applet's file, the host brings up the connect dialog without a double click. In
    // the tree the application carries the host's name, orvcpl, not the applet's.
    Background host({std::string(ORV_BIN_DIR) + "/orvcpl",
                     std::string(ORV_BIN_DIR) + "/OrwXPCfg.cpl"});
    const auto window = orv::test::settledWindow("Connect to Wireless Network");
    ASSERT_TRUE(window) << desktop->windowTree();
    const auto app = waitForApplication("orvcpl");
    ASSERT_TRUE(app) << "the applet never appeared in the accessibility tree";
    const auto connect = atspi->find(*app, "push button", "Connect");
    ASSERT_TRUE(connect);
    // Connect becoming enabled is the sign that the survey is over; choosing a network before that
    // could find the list still empty.
    EXPECT_TRUE(eventually([&] { return atspi->state(*connect, kStateEnabled); }, 30s))
        << "the survey never ended";
    const auto key = atspi->find(*app, "text", "Network key:");
    ASSERT_TRUE(key) << "the key box has no name:\n" << atspi->dump(*app);
    EXPECT_TRUE(atspi->find(*app, "text", "Confirm network key:"));
    // Makes the later check count: the box must be disabled now for its opening to be the result
    // of choosing the network.
    EXPECT_FALSE(atspi->state(*key, kStateEnabled));

    // To the list, OrvSecure chosen by typing its name: the key boxes open.
    shell("xdotool windowfocus --sync " + orv::test::windowTitled("Connect to Wireless Network"));
    ASSERT_TRUE(tabTo(*app, "Available wireless Networks:")) << atspi->focused(*app).toStdString();
    type("OrvSecure");
    EXPECT_TRUE(eventually([&] { return atspi->state(*key, kStateEnabled); }, 5s))
        << "the key boxes stayed disabled for a network chosen by keyboard";
    ASSERT_TRUE(tabTo(*app, "Network key:", 3));
    type(kSecureKey);
    ASSERT_TRUE(tabTo(*app, "Confirm network key:", 3));
    type(kSecureKey);
    desktop->screenshot("a11y-applet-by-keyboard.png",
                        {window->x, window->y, window->width, window->height});
    keys("Return"); // Connect is the default button
    ASSERT_TRUE(eventually(
        [] { return orv::test::windowTitled("Connect to Wireless Network").empty(); }))
        << "the dialog stayed open";
    // Read once, not polled as in the utility's test: the profile must already be stored when the
    // dialog closes.
    const std::string stored = storedProfile();
    EXPECT_NE(stored.find(kSecureProfile), std::string::npos) << stored;
    EXPECT_NE(stored.find(std::string(kSecureKey) + std::string(22, '0') + kSecureKey),
              std::string::npos)
        << stored;
}

} // namespace
