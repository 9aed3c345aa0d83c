// Keyboard and screen-reader access to the face buttons. The face draws its
// buttons itself, so a window system sees none of them: each gets a button
// widget of its own over its area that draws nothing but takes the keyboard
// focus (Tab, the arrow keys, Alt with its mnemonic) and stands in the
// accessibility tree as a push button with the face's label. The mouse goes
// through it to the face as before. A focused button shows its hover image.
#pragma once

#include <QAbstractButton>

class CSkinButton;

class CFaceAccessButton : public QAbstractButton {
    Q_OBJECT

public:
    // `label` carries the mnemonic ("&Config"); empty for none.
    CFaceAccessButton(CSkinButton& button, const QString& label, QWidget* window);

    int CommandId() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The next (or previous) face button in the order of the face, wrapping.
    void FocusNeighbour(int step);

    CSkinButton& m_button;
};

// The label a screen reader says for a face command, with its mnemonic.
QString FaceButtonLabel(int commandId, bool exitButton);
