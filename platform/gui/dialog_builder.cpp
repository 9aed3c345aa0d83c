#include "platform/gui/dialog_builder.h"

#include "platform/gui/dialog_controls.h"
#include "platform/win32/win_ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

#include <utility>

namespace orv {
namespace {

constexpr const char* kItemIdProperty = "orvDialogItemId";

Qt::WindowFlags windowFlags(const res::DialogTemplate& dialog) {
    // A child dialog (a page inside another window) is a plain child widget.
    if (dialog.style & WS_CHILD)
        return Qt::Widget;
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((dialog.style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    if (dialog.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (dialog.exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// Windows dialog faces and the installed faces of about their metrics.
constexpr std::pair<const char*, const char*> kFontStandIns[] = {
    {"Tahoma", "DejaVu Sans Condensed"},
    {"MS Shell Dlg", "DejaVu Sans Condensed"},
    {"MS Sans Serif", "DejaVu Sans Condensed"},
};

QRect toRect(const PixelRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

} // namespace

ResourceDialog::ResourceDialog(QWidget* parent) : QDialog(parent) {}

void ResourceDialog::accept() {
    done(IDOK);
}

void ResourceDialog::reject() {
    done(IDCANCEL);
}

void ResourceDialog::done(int result) {
    QDialog::done(result);
    if (result == IDCANCEL)
        emit rejected();
}

void ResourceDialog::keyPressEvent(QKeyEvent* event) {
    if (isWindow())
        QDialog::keyPressEvent(event);
    else
        QWidget::keyPressEvent(event);
}

void ResourceDialog::buttonClicked(int id) {
    if (id == IDOK)
        accept();
    else if (id == IDCANCEL)
        reject();
    else
        emit command(id);
}

QFont windowsFont(const char* faceName, int pointSize) {
    QFont font = QApplication::font();
    if (faceName && *faceName) {
        QStringList families{QString::fromUtf8(faceName)};
        // Where the Windows face is missing, one of about its width, so that
        // a layout made for it fits the places it was drawn for.
        for (const auto& [windowsFace, standIn] : kFontStandIns)
            if (families.front().compare(QLatin1String(windowsFace), Qt::CaseInsensitive) == 0)
                families << QLatin1String(standIn);
        font.setFamilies(families);
    }
    if (pointSize > 0)
        font.setPointSize(pointSize);
    return font;
}

QFont dialogFont(const res::DialogTemplate& dialog) {
    // A template that names a font carries DS_SETFONT, as the resource compiler sets it.
    if (!dialog.fontName || !*dialog.fontName)
        return QApplication::font();
    return windowsFont(dialog.fontName, dialog.pointSize);
}

DialogBaseUnits baseUnitsOf(const QFont& font, const QWidget* widget) {
    const QFontMetrics metrics = widget ? QFontMetrics(font, widget) : QFontMetrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return baseUnitsFromFont(width, metrics.height());
}

namespace {

bool sameClass(const res::DialogItem& item, const char* name) {
    return item.windowClass && QString::fromLatin1(item.windowClass).compare(
                                   QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Names controls that carry no text of their own (lists, edit boxes), as
// Windows' accessibility does, by the label before them in the template. A
// control in a group box whose label is no caption beside it (a hint above
// a list, say) is named by the group's title and described by the label.
class AccessibleNamer {
public:
    void See(const res::DialogItem& item, QWidget& control) {
        const QString text = QString::fromUtf8(item.text ? item.text : "").remove(QLatin1Char('&'));
        const QRect place(item.x, item.y, item.cx, item.cy);
        if (sameClass(item, "BUTTON") && (item.style & BS_TYPEMASK) == BS_GROUPBOX) {
            m_group = {place, text};
            m_label = {};
            return;
        }
        if (sameClass(item, "STATIC")) {
            if ((item.style & SS_TYPEMASK) != SS_ICON && !text.isEmpty())
                m_label = {place, text, qobject_cast<QLabel*>(&control)};
            return;
        }
        if (!text.isEmpty() || !control.accessibleName().isEmpty())
            return;
        const bool beside = !m_label.title.isEmpty() && m_label.place.top() <= place.bottom() &&
                            place.top() <= m_label.place.bottom();
        const bool inGroup = !m_group.title.isEmpty() && m_group.place.contains(place);
        if (inGroup && !beside) {
            control.setAccessibleName(m_group.title);
            if (!m_label.title.isEmpty())
                control.setAccessibleDescription(m_label.title);
        } else if (!m_label.title.isEmpty()) {
            control.setAccessibleName(m_label.title);
            // On Linux a combo box says its value as its name; the label
            // reaches a screen reader as the control's "labelled by" relation.
            if (m_label.widget)
                m_label.widget->setBuddy(&control);
        }
        m_label = {}; // a label names the one control after it
    }

private:
    struct Text {
        QRect place;
        QString title;
        QLabel* widget = nullptr;
    };
    Text m_group;
    Text m_label;
};

} // namespace

std::unique_ptr<ResourceDialog> buildDialog(const res::DialogTemplate& dialog, QWidget* parent) {
    auto built = std::make_unique<ResourceDialog>(parent);
    built->setWindowFlags(windowFlags(dialog));
    built->setWindowTitle(QString::fromUtf8(dialog.caption ? dialog.caption : ""));
    built->setFont(dialogFont(dialog));
    const DialogBaseUnits units = baseUnitsOf(built->font(), built.get());
    built->setBaseUnits(units);

    const PixelRect client = dialogUnitsToPixels(0, 0, dialog.cx, dialog.cy, units);
    if (dialog.style & WS_THICKFRAME)
        built->resize(client.width, client.height);
    else
        built->setFixedSize(client.width, client.height);

    // Radio buttons from one WS_GROUP item up to the next exclude each other.
    QButtonGroup* radioGroup = nullptr;
    AccessibleNamer namer;
    for (const res::DialogItem& item : dialog.items) {
        if (item.style & WS_GROUP)
            radioGroup = nullptr;
        QWidget* control = createControl(item, *built);
        setDialogItemId(control, item.id);
        namer.See(item, *control);
        const QRect fromTemplate =
            toRect(dialogUnitsToPixels(item.x, item.y, item.cx, item.cy, units));
        control->setGeometry(controlGeometry(item, *control, fromTemplate));
        if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            if (!radioGroup)
                radioGroup = new QButtonGroup(built.get());
            radioGroup->addButton(radio);
        }
    }
    return built;
}

std::unique_ptr<ResourceDialog> loadDialog(UINT id, QWidget* parent) {
    const res::DialogTemplate* dialog = res::findDialog(id);
    return dialog ? buildDialog(*dialog, parent) : nullptr;
}

QWidget* dialogItemWidget(const QWidget* dialog, int id) {
    if (!dialog)
        return nullptr;
    for (QObject* child : dialog->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->property(kItemIdProperty).isValid() &&
            widget->property(kItemIdProperty).toInt() == id)
            return widget;
    }
    return nullptr;
}

void setDialogItemId(QWidget* widget, int id) {
    if (widget)
        widget->setProperty(kItemIdProperty, id);
}

int dialogItemId(const QWidget* item) {
    const QVariant id = item ? item->property(kItemIdProperty) : QVariant();
    return id.isValid() ? id.toInt() : IDC_STATIC;
}

} // namespace orv
