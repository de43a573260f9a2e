// The drop-shadow window a skinned form may have, and the factory the forms ask for it.
// Skinned forms show no drop shadow: the factory gives none, and every shadow step of a form
// is skipped.
#pragma once

#include <QWidget>

class TRyUI_ShadowForm : public QWidget {
    Q_OBJECT

public:
    // A shadow around ADestForm; a window of its own, never activated.
    explicit TRyUI_ShadowForm(QWidget *ADestForm);

    // Places the shadow around its form.
    void ResizeWindow();
    // Asks for attention; a shadow that is not shown does nothing.
    void FlashShadow();

private:
    QWidget *FDestForm;
};

// The shadow of a form, or none: this system creates none.
TRyUI_ShadowForm *CreateShadowForm(QWidget *AForm);
