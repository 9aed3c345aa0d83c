#include "platform/gui/message_box.h"

#include "platform/gui/gui_thread.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <vector>

namespace orv {
namespace {

using Button = QMessageBox::StandardButton;

struct ButtonMapping {
    Button button;
    int result;
};

constexpr ButtonMapping kResults[] = {
    {QMessageBox::Ok, IDOK},       {QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Abort, IDABORT},
    {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
    {QMessageBox::No, IDNO},       {QMessageBox::Close, IDCLOSE},   {QMessageBox::Help, IDHELP},
};

// The buttons of each MB_ type, left to right as Windows shows them.
std::vector<Button> buttonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes, QMessageBox::No};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    case MB_CANCELTRYCONTINUE:
        // Qt has no "Try Again" and "Continue"; they map to Retry and Ignore below.
        return {QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Ignore};
    default:
        return {QMessageBox::Ok};
    }
}

QMessageBox::Icon iconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const char* text, const char* caption, UINT type) {
    auto box = std::make_unique<QMessageBox>();
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromUtf8(text ? text : ""));
    box->setWindowTitle(QString::fromUtf8(caption ? caption : "Error"));
    box->setIcon(iconOf(type));

    const std::vector<Button> buttons = buttonsOf(type);
    QMessageBox::StandardButtons all;
    for (Button button : buttons)
        all |= button;
    box->setStandardButtons(all);
    const std::size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    box->setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0]);
    if ((type & MB_TYPEMASK) == MB_OK)
        box->setEscapeButton(QMessageBox::Ok); // Escape answers a lone OK
    if ((type & MB_TYPEMASK) == MB_CANCELTRYCONTINUE) {
        box->button(QMessageBox::Retry)->setText(QStringLiteral("&Try Again"));
        box->button(QMessageBox::Ignore)->setText(QStringLiteral("&Continue"));
    }

    if (type & (MB_TOPMOST | MB_SYSTEMMODAL))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    if (type & MB_SETFOREGROUND) {
        QMessageBox* shown = box.get();
        QTimer::singleShot(0, shown, [shown] {
            shown->raise();
            shown->activateWindow();
        });
    }
    return box;
}

int messageBoxResult(int standardButton) {
    for (const ButtonMapping& mapping : kResults)
        if (mapping.button == standardButton)
            return mapping.result;
    return IDCANCEL; // closed without a button: as Escape with a Cancel button
}

} // namespace orv

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    int answer = 0; // no box could be shown
    orv::runModalOnGuiThread(
        [text, caption, type]() -> std::unique_ptr<QDialog> {
            return orv::makeMessageBox(text, caption, type);
        },
        orv::StopTest(), IDCANCEL,
        [&answer, type](QDialog& dialog, int) {
            auto& box = static_cast<QMessageBox&>(dialog);
            answer = orv::messageBoxResult(box.standardButton(box.clickedButton()));
            if ((type & MB_TYPEMASK) == MB_CANCELTRYCONTINUE && answer == IDRETRY)
                answer = IDTRYAGAIN;
            else if ((type & MB_TYPEMASK) == MB_CANCELTRYCONTINUE && answer == IDIGNORE)
                answer = IDCONTINUE;
        });
    return answer;
}
