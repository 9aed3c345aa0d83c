// CHexKeyEdit: the WEP key box. It takes over an edit item of a dialog, as a
// subclassed edit control would, so that the item stays the one found by its
// id, and lets in only key text: hexadecimal digits up to 26 characters, typed
// or pasted. The right mouse button does nothing and there is no context menu.
// The key is never shown (password echo) and never traced; Wipe() empties the
// box and overwrites what it held.
#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <string>

class QKeyEvent;
class QLineEdit;
class QMouseEvent;
class QWidget;

class CHexKeyEdit : public QObject {
    Q_OBJECT
public:
    CHexKeyEdit() = default;
    ~CHexKeyEdit() override; // wipes the box if it still exists
    CHexKeyEdit(const CHexKeyEdit&) = delete;
    CHexKeyEdit& operator=(const CHexKeyEdit&) = delete;

    // Takes over the QLineEdit item `id` of `dialog`: length limit, password
    // echo, no context menu, no drops, and the key filter. False when the
    // dialog has no such edit; a box taken over before is released.
    bool SubclassDlgItem(int id, QWidget* dialog);

    // The edit taken over; null before SubclassDlgItem or once it is destroyed.
    QLineEdit* GetEdit() const;

    // At most `maxChars` characters of the text, one byte each; a character
    // outside ASCII (which the filter never lets in) becomes '?', which no
    // key rule accepts. The caller wipes the result with OPENSSL_cleanse.
    std::string GetKeyText(std::size_t maxChars) const;

    // Empties the box, drops its undo history and overwrites the text it held.
    void Wipe();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FilterKey(const QKeyEvent& key);
    bool FilterMouse(const QMouseEvent& mouse);
    // Inserts, in order, the characters of `text` that typing would let in.
    void InsertFiltered(const QString& text);
    void PasteFiltered(QClipboard::Mode mode);

    QPointer<QLineEdit> m_edit;
    // The same object, compared as a plain one: the filter also sees the
    // events of an edit being destroyed, which is no longer an edit then.
    QPointer<QObject> m_watched;
};
