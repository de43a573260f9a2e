#include "UI/ShadowForm.h"

namespace {

// How far the shadow reaches beyond its form on each side.
constexpr int ShadowSize = 8;

} // namespace

TRyUI_ShadowForm::TRyUI_ShadowForm(QWidget *ADestForm)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput),
      FDestForm(ADestForm)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TRyUI_ShadowForm::ResizeWindow()
{
    if (FDestForm)
        setGeometry(
            FDestForm->frameGeometry().adjusted(-ShadowSize, -ShadowSize, ShadowSize, ShadowSize));
}

void TRyUI_ShadowForm::FlashShadow()
{
    if (isVisible())
        update();
}

TRyUI_ShadowForm *CreateShadowForm(QWidget *)
{
    return nullptr;
}
