#include "platform/gui/dialog_controls.h"

#include "platform/foundation/ascii_case.h"
#include "platform/gui/dialog_builder.h"
#include "platform/gui/icon_loader.h"
#include "platform/win32/win_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace orv {
namespace {

using res::DialogItem;

// The low two bits of a combo box's style are its kind (simple, drop-down, list).
constexpr DWORD kComboKindMask = 0x3;

QString textOf(const DialogItem& item) {
    return QString::fromUtf8(item.text ? item.text : "");
}

bool isClass(const DialogItem& item, const char* name) {
    // Windows compares class names without regard to case.
    return item.windowClass && equalsIgnoringCase(item.windowClass, name);
}

bool hasBorder(const DialogItem& item) {
    return (item.style & WS_BORDER) || (item.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
}

Qt::ScrollBarPolicy scrollPolicy(const DialogItem& item, DWORD scrollStyle) {
    return (item.style & scrollStyle) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
}

void connectButton(QAbstractButton* button, const DialogItem& item, ResourceDialog& dialog) {
    const int id = item.id;
    QObject::connect(button, &QAbstractButton::clicked, &dialog,
                     [&dialog, id] { dialog.buttonClicked(id); });
}

QWidget* createButton(const DialogItem& item, ResourceDialog& dialog) {
    const QString text = textOf(item);
    switch (item.style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
        auto* box = new QCheckBox(text, &dialog);
        const DWORD kind = item.style & BS_TYPEMASK;
        box->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
        if (item.style & BS_LEFTTEXT)
            box->setLayoutDirection(Qt::RightToLeft);
        connectButton(box, item, dialog);
        return box;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        auto* radio = new QRadioButton(text, &dialog);
        if (item.style & BS_LEFTTEXT)
            radio->setLayoutDirection(Qt::RightToLeft);
        connectButton(radio, item, dialog);
        return radio;
    }
    case BS_GROUPBOX: {
        // A Windows group box lets clicks through to the controls it frames,
        // whichever comes first in the template.
        auto* group = new QGroupBox(text, &dialog);
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        group->lower();
        return group;
    }
    default: {
        auto* button = new QPushButton(text, &dialog);
        button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        connectButton(button, item, dialog);
        return button;
    }
    }
}

QWidget* createEdit(const DialogItem& item, ResourceDialog& dialog) {
    if (item.style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(textOf(item), &dialog);
        edit->setReadOnly(item.style & ES_READONLY);
        // A multi-line edit wraps its lines unless it scrolls sideways.
        const bool wraps = !(item.style & (ES_AUTOHSCROLL | WS_HSCROLL));
        edit->setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        edit->setVerticalScrollBarPolicy(scrollPolicy(item, WS_VSCROLL));
        edit->setHorizontalScrollBarPolicy(scrollPolicy(item, WS_HSCROLL));
        if (!hasBorder(item))
            edit->setFrameShape(QFrame::NoFrame);
        return edit;
    }
    auto* edit = new QLineEdit(textOf(item), &dialog);
    edit->setFrame(hasBorder(item));
    edit->setReadOnly(item.style & ES_READONLY);
    if (item.style & ES_PASSWORD)
        edit->setEchoMode(QLineEdit::Password);
    if (item.style & ES_NUMBER)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (item.style & ES_CENTER)
        edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else if (item.style & ES_RIGHT)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

// Static text shows '&' as the mark of a mnemonic unless SS_NOPREFIX; a label
// without a buddy has no mnemonic to give, so the marks are dropped.
QString staticText(const DialogItem& item) {
    const QString text = textOf(item);
    if (item.style & SS_NOPREFIX)
        return text;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == u'&')
            continue;
        shown += text[i];
    }
    return shown;
}

// "#128" or "128": the number of the icon resource an SS_ICON static shows.
UINT pictureNumber(const DialogItem& item) {
    const char* text = item.text ? item.text : "";
    if (*text == '#')
        ++text;
    return static_cast<UINT>(std::strtoul(text, nullptr, 10));
}

QWidget* createStatic(const DialogItem& item, ResourceDialog& dialog) {
    const DWORD kind = item.style & SS_TYPEMASK;
    switch (kind) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDFRAME: {
        auto* frame = new QFrame(&dialog);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(kind == SS_ETCHEDFRAME ? QFrame::Sunken : QFrame::Plain);
        return frame;
    }
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT: {
        auto* line = new QFrame(&dialog);
        line->setFrameShape(kind == SS_ETCHEDHORZ ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    default:
        break;
    }

    auto* label = new QLabel(&dialog);
    label->setTextFormat(Qt::PlainText);
    const Qt::Alignment vertical = (item.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    if (kind == SS_ICON) {
        const QIcon icon = loadIcon(pictureNumber(item));
        label->setPixmap(icon.pixmap(QSize(kStandardIconSize, kStandardIconSize)));
        label->setAlignment(Qt::AlignCenter);
    } else if (kind == SS_BITMAP) {
        label->setPixmap(loadBitmap(item.text ? item.text : ""));
        label->setAlignment(Qt::AlignCenter);
    } else {
        label->setText(staticText(item));
        // Windows wraps these at word breaks; a label drawn one line high was
        // meant to fit its line, so it stays on it (and may widen, below).
        const bool oneLine = item.cy * dialog.baseUnits().y / 8 <
                             2 * QFontMetrics(dialog.font()).lineSpacing();
        label->setWordWrap((kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT) && !oneLine);
        const Qt::Alignment horizontal = kind == SS_CENTER  ? Qt::AlignHCenter
                                         : kind == SS_RIGHT ? Qt::AlignRight
                                                            : Qt::AlignLeft;
        label->setAlignment(horizontal | vertical);
    }
    if (item.style & SS_SUNKEN)
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    else if (item.style & WS_BORDER)
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
    return label;
}

QWidget* createComboBox(const DialogItem& item, ResourceDialog& dialog) {
    auto* combo = new QComboBox(&dialog);
    const DWORD kind = item.style & kComboKindMask;
    combo->setEditable(kind == CBS_SIMPLE || kind == CBS_DROPDOWN);
    if (item.style & CBS_SORT) {
        // Qt's combo box keeps the order of insertion; keep the list sorted instead.
        QObject::connect(combo->model(), &QAbstractItemModel::rowsInserted, combo,
                         [combo] { combo->model()->sort(0); });
    }
    return combo;
}

QWidget* createListBox(const DialogItem& item, ResourceDialog& dialog) {
    auto* list = new QListWidget(&dialog);
    list->setSortingEnabled(item.style & LBS_SORT);
    if (item.style & LBS_NOSEL)
        list->setSelectionMode(QAbstractItemView::NoSelection);
    else if (item.style & LBS_EXTENDEDSEL)
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else if (item.style & LBS_MULTIPLESEL)
        list->setSelectionMode(QAbstractItemView::MultiSelection);
    else
        list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(scrollPolicy(item, WS_VSCROLL));
    list->setHorizontalScrollBarPolicy(scrollPolicy(item, WS_HSCROLL));
    if (!hasBorder(item))
        list->setFrameShape(QFrame::NoFrame);
    return list;
}

QAbstractItemView::SelectionMode listViewSelection(const DialogItem& item) {
    return (item.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                        : QAbstractItemView::ExtendedSelection;
}

QWidget* createListView(const DialogItem& item, ResourceDialog& dialog) {
    if ((item.style & LVS_TYPEMASK) != LVS_REPORT) {
        auto* list = new QListWidget(&dialog);
        list->setViewMode((item.style & LVS_TYPEMASK) == LVS_ICON ? QListView::IconMode
                                                                  : QListView::ListMode);
        list->setSelectionMode(listViewSelection(item));
        return list;
    }
    // Report view: rows of columns, no tree; the code adds the columns.
    auto* view = new QTreeWidget(&dialog);
    view->setColumnCount(0);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setHeaderHidden(item.style & LVS_NOCOLUMNHEADER);
    view->header()->setSectionsClickable(!(item.style & LVS_NOSORTHEADER));
    view->setSelectionMode(listViewSelection(item));
    if (item.style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        view->setSortingEnabled(true);
        view->sortByColumn(0, (item.style & LVS_SORTDESCENDING) ? Qt::DescendingOrder
                                                                : Qt::AscendingOrder);
    }
    if (item.style & LVS_NOSCROLL) {
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return view;
}

QWidget* createProgressBar(const DialogItem& item, ResourceDialog& dialog) {
    auto* bar = new QProgressBar(&dialog);
    bar->setRange(0, 100); // a Windows progress bar's default range
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setOrientation((item.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    return bar;
}

QWidget* createTrackBar(const DialogItem& item, ResourceDialog& dialog) {
    auto* slider = new QSlider((item.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, &dialog);
    slider->setRange(0, 100); // a Windows track bar's default range
    if (item.style & TBS_NOTICKS)
        slider->setTickPosition(QSlider::NoTicks);
    else if (item.style & TBS_BOTH)
        slider->setTickPosition(QSlider::TicksBothSides);
    else if (item.style & TBS_TOP)
        slider->setTickPosition(QSlider::TicksAbove);
    else
        slider->setTickPosition(QSlider::TicksBelow);
    if (item.style & TBS_AUTOTICKS)
        slider->setTickInterval(1);
    return slider;
}

using ControlFactory = QWidget* (*)(const DialogItem&, ResourceDialog&);

struct ControlClass {
    const char* name;
    ControlFactory create;
};

constexpr ControlClass kControlClasses[] = {
    {"BUTTON", createButton},
    {"EDIT", createEdit},
    {"STATIC", createStatic},
    {"COMBOBOX", createComboBox},
    {"LISTBOX", createListBox},
    {"SysListView32", createListView},
    {"msctls_progress32", createProgressBar},
    {"msctls_trackbar32", createTrackBar},
};

void applyWindowStyles(const DialogItem& item, QWidget& control) {
    control.setEnabled(!(item.style & WS_DISABLED));
    if (!(item.style & WS_VISIBLE))
        control.setVisible(false);
    if (!(item.style & WS_TABSTOP) && (control.focusPolicy() & Qt::TabFocus))
        control.setFocusPolicy(Qt::ClickFocus);
}

bool widensToItsText(const DialogItem& item, const QWidget& control) {
    if (isClass(item, "STATIC")) {
        const auto* label = qobject_cast<const QLabel*>(&control);
        return label && !label->wordWrap() && label->pixmap().isNull() &&
               (item.style & SS_TYPEMASK) == SS_LEFT;
    }
    return qobject_cast<const QCheckBox*>(&control) || qobject_cast<const QRadioButton*>(&control);
}

} // namespace

QWidget* createControl(const DialogItem& item, ResourceDialog& dialog) {
    QWidget* control = nullptr;
    for (const ControlClass& known : kControlClasses) {
        if (isClass(item, known.name)) {
            control = known.create(item, dialog);
            break;
        }
    }
    if (!control)
        control = new QWidget(&dialog);
    applyWindowStyles(item, *control);
    return control;
}

QRect controlGeometry(const DialogItem& item, const QWidget& control, QRect fromTemplate) {
    if (isClass(item, "COMBOBOX") && (item.style & kComboKindMask) != CBS_SIMPLE)
        fromTemplate.setHeight(control.sizeHint().height());
    // Texts laid out for the Windows face may run a little wider in the face
    // that stands in for it: a left-aligned one-line label, check box or radio
    // button widens to its text rather than cut it off.
    if (widensToItsText(item, control))
        fromTemplate.setWidth(std::max(fromTemplate.width(), control.sizeHint().width()));
    if (isClass(item, "STATIC") && !(item.style & SS_CENTERIMAGE)) {
        const DWORD kind = item.style & SS_TYPEMASK;
        const auto* label = qobject_cast<const QLabel*>(&control);
        if ((kind == SS_ICON || kind == SS_BITMAP) && label) {
            const QPixmap picture = label->pixmap();
            if (!picture.isNull())
                fromTemplate.setSize(picture.deviceIndependentSize().toSize());
        }
    }
    return fromTemplate;
}

} // namespace orv
