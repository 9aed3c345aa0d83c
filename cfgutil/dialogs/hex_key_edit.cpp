#include "cfgutil/dialogs/hex_key_edit.h"

#include "cfgutil/profiles/wep_key.h"
#include "platform/gui/dialog_builder.h"

#include <openssl/crypto.h>

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace {

// The text a key press would type into a QLineEdit, judged as QLineEdit
// judges it: keys without text (arrows, Home), Delete (whose text is DEL) and
// Ctrl shortcuts are editing commands, never typed characters. Control
// characters such as backspace do count: the key rules give them their
// normal edit behaviour.
bool isTypedCharacter(const QKeyEvent& key) {
    const QString text = key.text();
    if (text.isEmpty() || text.front() == QChar(0x7F))
        return false;
    if (text.front().category() == QChar::Other_Format)
        return true; // QLineEdit inserts these even with Ctrl held
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    return modifiers != Qt::ControlModifier &&
           modifiers != (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

CHexKeyEdit::~CHexKeyEdit() {
    if (m_edit) {
        Wipe();
        m_edit->removeEventFilter(this);
    }
}

bool CHexKeyEdit::SubclassDlgItem(int id, QWidget* dialog) {
    auto* edit = orv::dialogItem<QLineEdit>(dialog, id);
    if (!edit)
        return false;
    if (m_edit)
        m_edit->removeEventFilter(this);
    m_edit = edit;
    m_watched = edit;
    edit->setMaxLength(static_cast<int>(kHexKeyTextLimit));
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhHiddenText | Qt::ImhSensitiveData |
                              Qt::ImhNoPredictiveText);
    // Neither a menu (with its Paste) nor a drop may bring in unfiltered text.
    edit->setContextMenuPolicy(Qt::PreventContextMenu);
    edit->setAcceptDrops(false);
    edit->setDragEnabled(false);
    edit->installEventFilter(this);
    return true;
}

QLineEdit* CHexKeyEdit::GetEdit() const {
    return m_edit;
}

std::string CHexKeyEdit::GetKeyText(std::size_t maxChars) const {
    std::string text;
    if (!m_edit)
        return text;
    const QString held = m_edit->text(); // shares the edit's buffer, copies nothing
    const std::size_t count = std::min(static_cast<std::size_t>(held.size()), maxChars);
    // One allocation of the final size: no abandoned partial copy of the key.
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = held[static_cast<qsizetype>(i)].unicode();
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

void CHexKeyEdit::Wipe() {
    if (!m_edit)
        return;
    QString held = m_edit->text();
    // setText() also clears the undo history, which holds the typed characters.
    m_edit->setText(QString());
    // The edit has let go of its buffer; when `held` is its only owner, it is
    // overwritten in place before it is freed.
    if (!held.isEmpty() && held.isDetached())
        OPENSSL_cleanse(held.data(), static_cast<std::size_t>(held.size()) * sizeof(QChar));
}

bool CHexKeyEdit::eventFilter(QObject* watched, QEvent* event) {
    if (!watched || watched != m_watched.data())
        return false;
    // A few of Qt's many event types matter here: tested one by one, not
    // switched over (the enumeration is open-ended).
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress)
        return FilterKey(static_cast<const QKeyEvent&>(*event));
    if (type == QEvent::InputMethod) {
        // Text an input method composes goes through the same filter.
        InsertFiltered(static_cast<const QInputMethodEvent&>(*event).commitString());
        return true;
    }
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick)
        return FilterMouse(static_cast<const QMouseEvent&>(*event));
    return type == QEvent::ContextMenu || type == QEvent::DragEnter ||
           type == QEvent::DragMove || type == QEvent::Drop;
}

bool CHexKeyEdit::FilterKey(const QKeyEvent& key) {
    if (key.matches(QKeySequence::Paste)) {
        PasteFiltered(QClipboard::Clipboard);
        return true;
    }
    if (!isTypedCharacter(key))
        return false;
    const QList<uint> typed = key.text().toUcs4();
    if (typed.isEmpty() ||
        HexKeyCharAction(typed.front(), static_cast<std::size_t>(m_edit->text().size()),
                         m_edit->hasSelectedText()) == KeyCharAction::Default)
        return false;
    InsertFiltered(key.text());
    return true;
}

bool CHexKeyEdit::FilterMouse(const QMouseEvent& mouse) {
    if (mouse.button() == Qt::RightButton)
        return true;
    if (mouse.button() != Qt::MiddleButton)
        return false;
    // The middle button pastes the selection where the system has one (X11):
    // filtered like any other paste.
    const QPoint at = mouse.position().toPoint();
    if (mouse.type() == QEvent::MouseButtonRelease && !m_edit->isReadOnly() &&
        m_edit->rect().contains(at) && QGuiApplication::clipboard()->supportsSelection()) {
        m_edit->deselect();
        m_edit->setCursorPosition(m_edit->cursorPositionAt(at));
        PasteFiltered(QClipboard::Selection);
    }
    return true;
}

void CHexKeyEdit::InsertFiltered(const QString& text) {
    if (m_edit->isReadOnly())
        return;
    for (const uint ch : text.toUcs4()) {
        const auto length = static_cast<std::size_t>(m_edit->text().size());
        if (HexKeyCharAction(ch, length, m_edit->hasSelectedText()) == KeyCharAction::Insert)
            m_edit->insert(QString(QChar(static_cast<char16_t>(ch)))); // a hexadecimal digit
    }
}

void CHexKeyEdit::PasteFiltered(QClipboard::Mode mode) {
    InsertFiltered(QGuiApplication::clipboard()->text(mode));
}
