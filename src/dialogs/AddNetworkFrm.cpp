#include "dialogs/AddNetworkFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/NumberField.h"
#include "UI/TextField.h"
#include "core/Config.h"
#include "core/ExceptionLogger.h"

#include <QKeyEvent>

namespace {

const TLogScope kLog("AddNetworkFrm", "TfrmAddNetwork");

} // namespace

TfrmAddNetwork::TfrmAddNetwork(QWidget *AParent) : TDialogToolForm(QSize(300, 150), AParent)
{
    using namespace Layout;
    // A modal dialog the caller frees; it stays above the window that opened it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    const TLayoutValue L = ClientLeft();
    const TLayoutValue T = ClientTop();
    const TUIFont font = TDialogToolForm::LabelFont(this);
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(lblNetworkName).At(L + 16, T + 15).Font(font).Caption(tr("网络名称:")),
        Row(edtNetworkName).At(L + 84, T + 12, 200, 24).Accessible(tr("网络名称")),
        Row(lblAddress).At(L + 16, T + 47).Font(font).Caption(tr("服务器:")),
        Row(edtAddress).At(L + 84, T + 44, 200, 24).Accessible(tr("服务器")),
        Row(lblPort).At(L + 16, T + 79).Font(font).Caption(tr("端口:")),
        Row(edtPort).At(L + 84, T + 76, 80, 24).Accessible(tr("端口")),
        Row(btnOK).At(L + 124, T + 114, 75, 26).Caption(tr("确定")),
        Row(btnCancel).At(L + 209, T + 114, 75, 26).Caption(tr("取消")),
    });
    LimitToField(edtNetworkName, TTextField::NetworkName);
    LimitToField(edtAddress, TTextField::ServerAddress);
    new TNumberField(edtPort, tr("端口"), TNetworkItem::PortRange);
    SetPort(TDefaultNetwork().Port);
    connect(btnOK, &TRyBaseButton::clicked, this, &TfrmAddNetwork::btnOKClick);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

QString TfrmAddNetwork::GetNetworkName() const
{
    return edtNetworkName->text().trimmed();
}

QString TfrmAddNetwork::GetAddress() const
{
    return edtAddress->text().trimmed();
}

qint32 TfrmAddNetwork::GetPort() const
{
    const TNumberReading port = TNumberField::Of(edtPort)->Read();
    return port.Kind == TNumberText::ntNumber ? qint32(port.Value) : TDefaultNetwork().Port;
}

void TfrmAddNetwork::SetNetworkName(const QString &AValue)
{
    edtNetworkName->setText(AValue);
}

void TfrmAddNetwork::SetAddress(const QString &AValue)
{
    edtAddress->setText(AValue);
}

void TfrmAddNetwork::SetPort(qint32 AValue)
{
    edtPort->setText(QString::number(AValue));
}

void TfrmAddNetwork::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        if (GetNetworkName().isEmpty()) {
            RyMessageBox(tr("网络名称不能为空！"), mbtOK, mbiWarning);
            edtNetworkName->setFocus();
            return;
        }
        if (GetAddress().isEmpty()) {
            RyMessageBox(tr("服务器不能为空！"), mbtOK, mbiWarning);
            edtAddress->setFocus();
            return;
        }
        // Each box by its field's rule: the address a host name or an IPv4 address in ASCII.
        if (!CheckFieldBox(edtNetworkName) || !CheckFieldBox(edtAddress))
            return;
        // A port that no connection can use is refused rather than saved; an empty one is the
        // default port.
        if (!TNumberField::Of(edtPort)->Check(TDefaultNetwork().Port))
            return;
        SetModalResult(mrOK);
    });
}

void TfrmAddNetwork::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        btnOKClick();
        return;
    }
    TDialogToolForm::keyPressEvent(AEvent);
}
