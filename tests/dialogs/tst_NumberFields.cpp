// Every number field of the dialogs, worked as a person works it, signed in as test01 to the
// stand-in server: the same cases for each (0, its limits, one past, too large for any field,
// not a number, nothing) are taken; or refused as they are typed, with a note under the field
// that names the range; or refused by the button that reads them, with a message that names
// the range. No number is ever replaced silently by another.
#include "DialogTestKit.h"
#include "SignedInDialogTest.h"

#include "../UI/WhileModal.h"

#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/NumberField.h"
#include "UI/RequestFailureBox.h"
#include "conversations/GotoPageFrm.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogs/AddNetworkFrm.h"
#include "dialogs/AddWebAppFrm.h"
#include "dialogs/ConfigFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/SearchFrm.h"
#include "dialogwizard/DialogWizard.h"

#include <QLineEdit>

#include <optional>
#include <variant>

namespace {

// Types the text key by key over what the field held, as a keyboard does.
void TypeOver(QLineEdit *AEdit, const QString &AText)
{
    AEdit->setFocus();
    QTest::keyClick(AEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(AEdit, Qt::Key_Backspace);
    QTest::keyClicks(AEdit, AText);
}

void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

// The sentence of a message box that shows while the act runs (answered with OK), or nothing.
QString ToldDuring(const std::function<void()> &AAct)
{
    TToldTexts boxes;
    AAct();
    return boxes.Texts.join(u'|');
}

// What a press does with an empty field: takes a number, or tells a sentence.
using TOnEmpty = std::variant<qint64, QString>;

// One number field: how it is reached, the button that reads it and what that button took.
struct TNumberRow {
    const char *Caption; // the value's name in the messages
    TNumberRange Range;
    TOnEmpty OnEmpty;
    std::function<QLineEdit *()> Open;
    // The number the press took; nothing when it took none.
    std::function<std::optional<qint64>()> Press;
    std::function<void()> Close;
};

class NumberFields : public SignedInDialogTest {
protected:
    void SetUp() override
    {
        SignedInDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        Hooks = std::make_unique<HookConnection>(Server.Port());
        ASSERT_TRUE(Hooks->RecordRequests(
            QStringLiteral("Search.SearchUsers|Search.SearchGroups|WebApps.AddWebApp")));
    }
    void TearDown() override
    {
        Wizard.CloseAllForms();
        SignedInDialogTest::TearDown();
    }

    // The last request of that name the server received since the last look.
    std::unique_ptr<TBitDocument> LastRequest(const QString &AName)
    {
        std::unique_ptr<TBitDocument> last;
        Until([&] {
            for (auto &doc : Hooks->Recorded())
                if (doc->Name() == AName)
                    last = std::move(doc);
            return last != nullptr;
        });
        return last;
    }

    // A search for the option's radio in the tab: the number it sent in ANode. (A telephone
    // number is no number field: it is a text, tst_SearchFrm.)
    TNumberRow SearchRow(const char *ACaption, TNumberRange ARange, TOnEmpty AOnEmpty, int ATab,
                         TRyRadioButton *TfrmSearch::*ARadio, TRyEdit *TfrmSearch::*AEdit,
                         const char *ARequest, const char16_t *ANode)
    {
        return {ACaption,
                ARange,
                AOnEmpty,
                [=, this] {
                    Wizard.OpenSearchForm(ATab, 0);
                    EXPECT_TRUE(QTest::qWaitForWindowExposed(frmSearch));
                    Click(frmSearch->*ARadio);
                    return frmSearch->*AEdit;
                },
                [=, this]() -> std::optional<qint64> {
                    Click(frmSearch->btnSearch);
                    if (frmSearch->btnSearch->Caption() != QStringLiteral("返回"))
                        return std::nullopt;
                    const auto sent = LastRequest(QString::fromLatin1(ARequest));
                    if (!sent)
                        return std::nullopt;
                    return sent->GetInt32(ANode);
                },
                [] { CloseSearchForm(); }};
    }

    std::vector<TNumberRow> Rows()
    {
        const TOnEmpty keeps = qint64(9);
        return {
            {"自动切换前的无动作分钟数", TLoginStatusOptions::NoneMouseTimeRange, keeps,
             [this] {
                 Client->Config()->LoginStatusOptions()->SetNoneMouseTime(9);
                 OpenConfigForm(QStringLiteral("loginstatus"));
                 EXPECT_TRUE(QTest::qWaitForWindowExposed(frmConfig));
                 if (!frmConfig->chkAutoLoginStatus->Checked())
                     Click(frmConfig->chkAutoLoginStatus);
                 return frmConfig->edtNoneMouseTime;
             },
             [this]() -> std::optional<qint64> {
                 Click(frmConfig->btnOK);
                 if (frmConfig && frmConfig->isVisible())
                     return std::nullopt;
                 return Client->Config()->LoginStatusOptions()->NoneMouseTime();
             },
             [] { CloseConfigForm(); }},
            {"端口", TNetworkItem::PortRange, qint64(6681),
             [this] {
                 Network = std::make_unique<TfrmAddNetwork>();
                 Network->show();
                 Network->edtNetworkName->setText(QStringLiteral("公司"));
                 Network->edtAddress->setText(QStringLiteral("10.0.0.1"));
                 return Network->edtPort;
             },
             [this]() -> std::optional<qint64> {
                 Click(Network->btnOK);
                 if (Network->ModalResult() != mrOK)
                     return std::nullopt;
                 return Network->GetPort();
             },
             [this] { Network.reset(); }},
            WebAppRow("浏览器宽度", &TfrmAddWebApp::edtWebBrowserWidth, u"webbrowserwidth"),
            WebAppRow("浏览器高度", &TfrmAddWebApp::edtWebBrowserHeight, u"webbrowserheight"),
            SearchRow("用户ID", {1, 2147483647}, QStringLiteral("请输入您要查找的用户账号！"), 0,
                      &TfrmSearch::rbUserId, &TfrmSearch::edtUserId, "Search.SearchUsers",
                      u"param_userid"),
            SearchRow("群组ID", {1, 2147483647}, QStringLiteral("请输入您要查找的群组ID！"), 1,
                      &TfrmSearch::rbGroupId, &TfrmSearch::edtGroupId, "Search.SearchGroups",
                      u"param_groupid"),
            {"页码", TfrmGotoPage::PageRange(12), qint64(3),
             [this] {
                 GotoPage = std::make_unique<TfrmGotoPage>();
                 GotoPage->SetCurPage(3);
                 GotoPage->SetMaxPage(12);
                 GotoPage->show();
                 return static_cast<QLineEdit *>(GotoPage->cbPage->Edit());
             },
             [this]() -> std::optional<qint64> {
                 Click(GotoPage->btnOK);
                 if (GotoPage->ModalResult() != mrOK)
                     return std::nullopt;
                 return GotoPage->CurPage();
             },
             [this] { GotoPage.reset(); }},
        };
    }

    TNumberRow WebAppRow(const char *ACaption, TRyEdit *TfrmWebAppEdit::*AEdit,
                         const char16_t *ANode)
    {
        return {ACaption,
                TWebAppValues::WebBrowserSizeRange,
                qint64(0),
                [=] {
                    OpenAddWebAppForm();
                    EXPECT_TRUE(QTest::qWaitForWindowExposed(frmAddWebApp));
                    frmAddWebApp->edtAppName->setText(QStringLiteral("工作台"));
                    frmAddWebApp->edtCategory->setText(QStringLiteral("办公"));
                    frmAddWebApp->mmAppUrl->setPlainText(QStringLiteral("http://127.0.0.1/"));
                    return frmAddWebApp->*AEdit;
                },
                [=, this]() -> std::optional<qint64> {
                    QPointer<TfrmAddWebApp> form = frmAddWebApp;
                    Click(form->btnOK);
                    // A number refused here keeps the dialog as it was; one taken is sent,
                    // the dialog held still from the click until the server's answer, and
                    // closed once the server has added the application. (Read before any
                    // event runs: a quick answer would let the dialog go again.)
                    if (form && form->isVisible() && !IsHeldWhileWaiting(form))
                        return std::nullopt;
                    const auto sent = LastRequest(QStringLiteral("WebApps.AddWebApp"));
                    EXPECT_TRUE(Until([&] { return !form || !form->isVisible(); }));
                    return sent ? std::optional<qint64>(sent->GetInt32(ANode)) : std::nullopt;
                },
                [] { CloseAddWebAppForm(); }};
    }

    std::unique_ptr<HookConnection> Hooks;
    std::unique_ptr<TfrmAddNetwork> Network;
    std::unique_ptr<TfrmGotoPage> GotoPage;
};

TEST_F(NumberFields, EachFieldTakesANumberOfItsRangeOrSaysItsRange)
{
    for (const TNumberRow &row : Rows()) {
        const TNumberRange range = row.Range;
        const QString told = QStringLiteral("%1必须是%2！")
                                 .arg(QString::fromUtf8(row.Caption), NumberRangeText(range));
        const QString tooLarge(25, u'9');
        for (const QString &typed :
             {QStringLiteral("0"), QString::number(range.Min), QString::number(range.Max),
              QString::number(range.Max + 1), tooLarge, QStringLiteral("abc"), QString()}) {
            SCOPED_TRACE(std::string(row.Caption) + " typed '" + typed.toStdString() + "'");
            QLineEdit *field = row.Open();
            ASSERT_TRUE(field && field->isVisible());
            TypeOver(field, typed);
            // Letters never go in; digits go in up to the largest number's length, and each
            // refused key is shown as refused.
            const bool digits = !typed.contains(u'a');
            const QString shown = digits ? typed.left(range.MaxDigits()) : QString();
            EXPECT_EQ(field->text(), shown);
            EXPECT_EQ(TNumberField::Of(field)->RefusalNote() != nullptr, shown != typed);
            if (typed == tooLarge)
                Shot(field->window(), QStringLiteral("number-%1").arg(row.Caption));
            std::optional<qint64> taken;
            const QString message = ToldDuring([&] { taken = row.Press(); });
            if (shown.isEmpty()) {
                if (const QString *sentence = std::get_if<QString>(&row.OnEmpty)) {
                    EXPECT_EQ(message, *sentence);
                    EXPECT_FALSE(taken);
                } else {
                    EXPECT_EQ(message, QString());
                    EXPECT_EQ(taken, std::get<qint64>(row.OnEmpty));
                }
            } else if (range.Contains(shown.toLongLong())) {
                EXPECT_EQ(message, QString());
                EXPECT_EQ(taken, shown.toLongLong());
            } else {
                EXPECT_EQ(message, told);
                EXPECT_FALSE(taken);
                // The field is where the keyboard is, its text chosen to be typed over.
                EXPECT_EQ(field->window()->focusWidget(), field);
                EXPECT_EQ(field->selectedText(), shown);
            }
            row.Close();
        }
    }
}

} // namespace
