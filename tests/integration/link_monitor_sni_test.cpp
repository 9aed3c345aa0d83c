// QZ-Wake in a StatusNotifierItem panel (KDE, LXQt, XFCE, swaybar, GNOME's
// AppIndicator): on a D-Bus session of the test's own, the test is the panel
// (the watcher and its host, speaking the protocol over Qt D-Bus). The item
// registers, its menu is exported over DBusMenu with the tray menu's items,
// an activation opens the configuration utility once however many the host
// sends for one double click, ContextMenu shows the menu, a DBusMenu click
// runs its command, and a tray whose state stands still sends no NewIcon.
#include "tests/support/desktop_session.h"
#include "tests/support/private_bus.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orv::test::Background;
using orv::test::shell;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kHostConnection = "sni-panel";

// Waits for the condition while the test's own D-Bus objects are served.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = 20s) {
    return orv::test::eventually(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        bound);
}

void serveFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace

// The panel's watcher, with its host registered: what Qt looks for before it
// serves a tray icon as a StatusNotifierItem.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }
    int newIcons = 0;
    int newToolTips = 0;

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // A bus name, or an object path on the caller's own name.
        const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        m_items << name;
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString&) {}
    void onNewIcon() { ++newIcons; }
    void onNewToolTip() { ++newToolTips; }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

namespace {

struct MenuEntry {
    int id;
    std::string label; // empty for a separator
    bool separator;
};

// The items of a DBusMenu layout as gdbus prints it:
// (uint32 N, (0, {...}, [<(1, {'label': <'Close'>, ...}, @av [])>, ...]))
std::vector<MenuEntry> menuEntries(const std::string& layout) {
    std::vector<MenuEntry> entries;
    static const std::regex item(R"re(<\((\d+), \{([^}]*)\})re");
    static const std::regex label(R"re('label': <'([^']*)'>)re");
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), item);
         it != std::sregex_iterator(); ++it) {
        const std::string properties = (*it)[2];
        std::smatch text;
        MenuEntry entry{std::stoi((*it)[1]), "", false};
        if (std::regex_search(properties, text, label))
            entry.label = text[1];
        entry.separator = properties.find("'type': <'separator'>") != std::string::npos;
        entries.push_back(entry);
    }
    return entries;
}

struct Picture {
    QImage image;
};

// IconPixmap: an array of (width, height, ARGB32 pixels in network order).
std::vector<Picture> iconPixmaps(const QVariant& property) {
    std::vector<Picture> pictures;
    if (!property.canConvert<QDBusArgument>())
        return pictures;
    const QDBusArgument argument = property.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) +
                                (qsizetype(y) * width + x) * 4;
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        pictures.push_back({image});
    }
    argument.endArray();
    return pictures;
}

std::string showIconData() {
    const auto run =
        orv::test::runProgram("orvreg", {"export", "HKLM\\Software\\OrvWake", "/dev/stdout", "/a"});
    std::smatch match;
    static const std::regex value(R"re("ShowIcon"=([^\r\n]*))re");
    return std::regex_search(run.out, match, value) ? match[1].str() : "";
}

class LinkMonitorStatusNotifier : public testing::Test {
protected:
    orv::test::TempRoot root;
    std::unique_ptr<orv::test::DesktopSession> desktop;
    std::unique_ptr<orv::test::PrivateBus> bus;
    StatusNotifierWatcher watcher;
    std::filesystem::path utilityDir;

    void SetUp() override {
        desktop = orv::test::startDesktopForTest(root.path() / "runtime");
        if (!desktop)
            return;
        std::string why;
        bus = orv::test::PrivateBus::start(root.path() / "dbus", why);
        ASSERT_TRUE(bus) << why;
        QDBusConnection panel =
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), kHostConnection);
        ASSERT_TRUE(panel.isConnected()) << panel.lastError().message().toStdString();
        ASSERT_TRUE(panel.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllContents));
        ASSERT_TRUE(panel.registerService(QString::fromLatin1(kWatcher)));

        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"install", "wlan0", "lo"},
              std::vector<std::string>{"settings"}}) {
            const auto run = orv::test::runProgram("orvdev", args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        // The utility a click opens records each start.
        utilityDir = root.path() / "utility";
        std::filesystem::create_directories(utilityDir);
        setenv("ORV_FAKE_UTILITY_DIR", utilityDir.c_str(), 1);
        const auto run = orv::test::runProgram(
            "orvreg", {"add", "HKLM\\Software\\OrvWake", "/v", "OrvWCfg", "/d",
                       std::string(ORV_BIN_DIR) + "/fake_utility", "/f"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    void TearDown() override {
        if (!utilityDir.empty())
            std::ofstream(utilityDir / "release");
        QDBusConnection::disconnectFromBus(kHostConnection);
    }

    QDBusConnection panel() const { return QDBusConnection(kHostConnection); }

    int utilityStarts() const {
        std::ifstream file(utilityDir / "started");
        int lines = 0;
        for (std::string line; std::getline(file, line);)
            ++lines;
        return lines;
    }

    // A gdbus call to the item on the private bus; its printed answer.
    std::string call(const std::string& item, const std::string& path, const std::string& method,
                     const std::string& args) const {
        return shell("gdbus call --address '" + bus->address() + "' --dest '" + item +
                     "' --object-path " + path + " --method " + method + " -- " + args + " 2>&1");
    }

    QVariant itemProperty(const QString& item, const char* name) const {
        QDBusMessage get = QDBusMessage::createMethodCall(
            item, QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QString::fromLatin1(kItemInterface) << QString::fromLatin1(name);
        const QDBusMessage reply = panel().call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
};

TEST_F(LinkMonitorStatusNotifier, RegistersExportsItsMenuOpensOnceAndStaysQuiet) {
    Background monitor({std::string(ORV_BIN_DIR) + "/QZ-Wake"});
    ASSERT_TRUE(eventually([&] { return !watcher.items().isEmpty(); }))
        << "QZ-Wake never registered an item with the watcher";
    const QString item = watcher.items().first();
    const std::string service = item.toStdString();

    // The menu is exported, not "/NO_DBUSMENU", with the tray menu's items.
    const QString menuPath = itemProperty(item, "Menu").value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty());
    ASSERT_NE(menuPath, QStringLiteral("/NO_DBUSMENU"));
    const std::string layout = call(service, menuPath.toStdString(),
                                    "com.canonical.dbusmenu.GetLayout", "0 -1 '[]'");
    const std::vector<MenuEntry> entries = menuEntries(layout);
    ASSERT_EQ(entries.size(), 4u) << layout;
    EXPECT_EQ(entries[0].label, "Close");
    EXPECT_EQ(entries[1].label, "About QZKT4-08 ...");
    EXPECT_TRUE(entries[2].separator);
    EXPECT_EQ(entries[3].label, "Config/Link Status");
    EXPECT_EQ(itemProperty(item, "Title").toString().toStdString(), "QZ-Wake");

    // What the panel draws from: every size a panel asks for, up to 64 px
    // for a tall panel or a 2x screen. The largest is kept to look at.
    std::set<int> sizes;
    QImage largest;
    for (const Picture& picture : iconPixmaps(itemProperty(item, "IconPixmap"))) {
        sizes.insert(picture.image.width());
        if (picture.image.width() > largest.width())
            largest = picture.image;
    }
    for (const int size : {16, 22, 24, 32, 48, 64})
        EXPECT_TRUE(sizes.count(size)) << "no " << size << " px picture";
    largest.save(QString::fromStdString(
        orv::test::artefactPath("link-monitor-sni-icon-largest.png").string()));

    // The state stands still (the adapter is not associated, the logo
    // steady): over three seconds, six ticks, no NewIcon and no NewToolTip.
    for (const char* signal : {"NewIcon", "NewToolTip"})
        ASSERT_TRUE(panel().connect(item, QStringLiteral("/StatusNotifierItem"),
                                    QString::fromLatin1(kItemInterface),
                                    QString::fromLatin1(signal), &watcher,
                                    std::string(signal) == "NewIcon" ? SLOT(onNewIcon())
                                                                     : SLOT(onNewToolTip())));
    serveFor(orv::test::scaled(3s));
    EXPECT_EQ(watcher.newIcons, 0) << "NewIcon while nothing changed";
    EXPECT_EQ(watcher.newToolTips, 0) << "NewToolTip while nothing changed";

    // A host that sends an activation for each click of a double click:
    // the utility opens once.
    call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10 10");
    call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "10 10");
    EXPECT_TRUE(eventually([&] { return utilityStarts() >= 1; })) << "Activate opened nothing";
    std::this_thread::sleep_for(orv::test::scaled(2s));
    EXPECT_EQ(utilityStarts(), 1) << "two activations of one double click opened it twice";

    // ContextMenu, from a host that shows no DBusMenu itself: the menu at the pointer.
    const std::set<std::string> before = desktop->visibleWindows("QZ-Wake");
    call(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", "700 10");
    const auto menuShown = [&] {
        const std::set<std::string> now = desktop->visibleWindows("QZ-Wake");
        return std::any_of(now.begin(), now.end(),
                           [&](const std::string& id) { return !before.count(id); });
    };
    EXPECT_TRUE(eventually(menuShown, 10s)) << "ContextMenu showed no menu:\n"
                                            << desktop->windowTree();
    std::this_thread::sleep_for(300ms);
    desktop->screenshot("link-monitor-sni-context-menu.png", {0, 0, 800, 600});
    shell("xdotool key Escape");
    EXPECT_TRUE(eventually([&] { return !menuShown(); }, 10s)) << "the menu stayed open";

    // A DBusMenu click runs the item's command: "Config/Link Status" opens
    // the utility, "Close" writes ShowIcon = "0" and takes the item away.
    call(service, menuPath.toStdString(), "com.canonical.dbusmenu.Event",
         std::to_string(entries[3].id) + " clicked '<0>' 0");
    EXPECT_TRUE(eventually([&] { return utilityStarts() == 2; }))
        << "the menu's Config/Link Status opened nothing";
    call(service, menuPath.toStdString(), "com.canonical.dbusmenu.Event",
         std::to_string(entries[0].id) + " clicked '<0>' 0");
    EXPECT_TRUE(eventually([] { return showIconData() == "hex(1):30"; }))
        << "Close writes ShowIcon as the single byte 0; it holds " << showIconData();
    EXPECT_TRUE(eventually([&] { return !itemProperty(item, "Menu").isValid(); }))
        << "the item stayed on the bus after Close";
    EXPECT_TRUE(monitor.running()) << "Close leaves the program running";
    const int status = monitor.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace

#include "link_monitor_sni_test.moc"
