// A dialog of the management windows: a tool form of its client size in the middle of the
// screen, freed when closed and closed by Escape, whose layout rows are placed from the corner
// of its client area; and what the dialogs' open routines share.
#pragma once

#include "UI/FontString.h"
#include "UI/LayoutTable.h"
#include "UI/SkinForms.h"

class TDialogToolForm : public TRyToolForm {
    Q_OBJECT

public:
    TDialogToolForm(QSize AClientSize, QWidget *AParent);

    // Restored when minimised, shown, repainted and brought to the front.
    static void BringForward(QWidget *AForm);
    // Placed in the middle of the primary screen's work area.
    static void CentreOnScreen(QWidget *AForm);
    // A label's font on a dialog's surface, in a colour that reads on it.
    static TUIFont LabelFont(const QWidget *AForm);

protected:
    // The client area's left and top edges in the window.
    TLayoutValue ClientLeft();
    TLayoutValue ClientTop();
    // The window goes once the click that closes it has been handled.
    void CloseLater();
    void keyPressEvent(QKeyEvent *AEvent) override;
};
