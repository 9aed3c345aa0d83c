// How a page tells a user outside the members' group why what it shows reads
// "Unknown": the reason, as the control's tool tip and as its description for
// a screen reader.
#pragma once

class QWidget;

// Gives `control` the reason while `withheld`, and takes it off again after.
void ShowWithheldNote(QWidget& control, bool withheld);
