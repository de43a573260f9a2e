// What the request-outcome rows share with the programs that run them: the registry the
// areas' rows enter themselves in, and the person's ways of reading what they are told.
#include "RequestRows.h"

#include "shell/HintFrm.h"
#include "UI/MessageBox.h"
#include "UI/PopupForms.h"
#include "UI/ZoneView.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

std::vector<TRequestRow> &Registry()
{
    static std::vector<TRequestRow> rows;
    return rows;
}

} // namespace

TRequestRowsRegistration::TRequestRowsRegistration(std::vector<TRequestRow> ARows)
{
    for (TRequestRow &row : ARows)
        Registry().push_back(std::move(row));
}

const std::vector<TRequestRow> &RequestRows()
{
    return Registry();
}

void RightClick(TZone *AZone)
{
    ASSERT_NE(AZone, nullptr);
    TRyZoneView *view = AZone->ZoneView();
    view->repaint();
    QTest::mouseClick(view, Qt::RightButton, {}, view->ActivePage()->ClientRect(AZone).center());
    PopupFormManager()->ClosePopupForms();
}

namespace {

// The text of the message box on top that tells something, which is then closed as the
// person would. A question (是/否) is the row's to answer: taken here, it would be answered no.
QString TakeMessageBox()
{
    auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->IsModalShowing() || box->Type() != mbtOK)
        return QString();
    const QString text = box->Text();
    box->SetModalResult(mrOK);
    return text;
}

} // namespace

TBoxWatch::TBoxWatch()
{
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
        const QString text = TakeMessageBox();
        if (!text.isEmpty())
            FTexts << text;
    });
    FTimer.start();
}

QString ToastText()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *hint = qobject_cast<TfrmHint *>(widget);
        if (hint && hint->isVisible() && hint->Key().startsWith(QStringLiteral("request-")))
            return hint->Html();
    }
    return QString();
}

