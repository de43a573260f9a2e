#include "UI/CaptionEdit.h"

#include "UI/Edit.h"

TRyEdit *NewCaptionEdit(QWidget *AParent, const QString &AText)
{
    auto *edit = new TRyEdit(AParent);
    edit->setReadOnly(true);
    edit->SetTransparent(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setText(AText);
    edit->setAccessibleName(AText);
    return edit;
}
