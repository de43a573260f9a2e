#include "dialogs/ConfigFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/ControlsCommon.h"
#include "UI/CustomControl.h"
#include "UI/DesktopBrowser.h"
#include "UI/Edit.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/NumberField.h"
#include "UI/PackImages.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/SystemTray.h"
#include "UI/VirtualKeys.h"
#include "UI/ZoneView.h"
#include "chatview/ChatLinkActions.h"
#include "core/Config.h"
#include "core/ConfigNotices.h"
#include "core/CurrentUser.h"
#include "core/DeviceChoice.h"
#include "core/FolderRule.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/ServerVersionRequest.h"
#include "dialogs/NetworkList.h"
#include "dialogwizard/DialogWizard.h"
#include "platform/Sound.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>

TfrmConfig *frmConfig = nullptr;

namespace {

const TLogScope kLog = DialogLog("ConfigFrm", "TfrmConfig");

constexpr int PageRowHeight = 26;
constexpr int QuickReplyRowHeight = 22;
// What the session's version request answers when the server could not be asked.
const char *const FailedVersionAnswer = "1.0.0.0";

// ---- The page list -------------------------------------------------------------------------

struct TPageEntry {
    const char *Caption;
    const char *Icon;
};

const TPageEntry kPageEntries[TfrmConfig::PageCount] = {
    {QT_TRANSLATE_NOOP("TfrmConfig", "常规选项"), "general"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "热键设置"), "hotkey"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "声音提示"), "sound"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "在线状态"), "loginstatus"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "聊天窗口"), "chatform"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "消息回复"), "msgrelay"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "文件传输"), "filetrans"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "语音视频"), "multimidea"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "网络连接"), "network"},
    {QT_TRANSLATE_NOOP("TfrmConfig", "软件更新"), "update"},
};

// ---- The table's building blocks ----------------------------------------------------------

// An option of the configuration, read and written as a value.
template <typename V> struct TSetting {
    QString Name;
    std::function<V(TConfigManager &)> Get;
    std::function<void(TConfigManager &, const V &)> Set;
};

template <typename O, typename G, typename S>
auto Opt(const char *AName, O *(TConfigManager::*AOf)() const, G (O::*AGet)() const,
         void (O::*ASet)(S))
{
    using V = std::decay_t<G>;
    return TSetting<V>{
        QString::fromLatin1(AName),
        [=](TConfigManager &AConfig) -> V { return ((AConfig.*AOf)()->*AGet)(); },
        [=](TConfigManager &AConfig, const V &AValue) { ((AConfig.*AOf)()->*ASet)(AValue); }};
}

template <typename C> using TControl = C *TfrmConfig::*;

// A check box or a radio button: checked is the value.
template <typename C>
TConfigField Checked(int APage, TControl<C> AControl, const TSetting<bool> &ASetting)
{
    return {APage,
            ASetting.Name,
            true,
            [=](TfrmConfig &AForm) { return QList<QWidget *>{AForm.*AControl}; },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                (AForm.*AControl)->SetChecked(ASetting.Get(AConfig));
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                ASetting.Set(AConfig, (AForm.*AControl)->Checked());
            }};
}

// A group of radio buttons, each standing for a value: loading checks the button of the
// stored value (none when no button has it); saving takes the first checked button's value
// and keeps the stored one when none is checked.
template <typename V>
TConfigField Choice(int APage, std::vector<std::pair<TControl<TRyRadioButton>, V>> AButtons,
                    const TSetting<V> &ASetting)
{
    return {APage,
            ASetting.Name,
            true,
            [=](TfrmConfig &AForm) {
                QList<QWidget *> controls;
                for (const auto &[button, value] : AButtons)
                    controls << AForm.*button;
                return controls;
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                const V stored = ASetting.Get(AConfig);
                for (const auto &[button, value] : AButtons)
                    (AForm.*button)->SetChecked(false);
                for (const auto &[button, value] : AButtons) {
                    if (value == stored)
                        (AForm.*button)->SetChecked(true);
                }
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                for (const auto &[button, value] : AButtons) {
                    if ((AForm.*button)->Checked()) {
                        ASetting.Set(AConfig, value);
                        return;
                    }
                }
            }};
}

// An edit's text, saved as it is shown.
TConfigField Text(int APage, std::function<TRyEdit *(TfrmConfig &)> AEdit,
                  const TSetting<QString> &ASetting, bool AReportsChange)
{
    return {APage,
            ASetting.Name,
            AReportsChange,
            [=](TfrmConfig &AForm) { return QList<QWidget *>{AEdit(AForm)}; },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                AEdit(AForm)->setText(ASetting.Get(AConfig));
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                ASetting.Set(AConfig, AEdit(AForm)->text());
            }};
}

// An editable drop-down box's text, saved without its outer blanks.
TConfigField ComboText(int APage, TControl<TRyComboBox> ACombo, const TSetting<QString> &ASetting)
{
    return {APage,
            ASetting.Name,
            true,
            [=](TfrmConfig &AForm) { return QList<QWidget *>{AForm.*ACombo}; },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                (AForm.*ACombo)->SetText(ASetting.Get(AConfig));
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                // As the settings file gives a text back at the next start: an automatic
                // reply of blanks alone is none, now as then.
                ASetting.Set(AConfig, (AForm.*ACombo)->Text().trimmed());
            }};
}

// A whole number in a number field (UI/NumberField.h); an empty field keeps the stored value.
// OK and Apply check the field first, so that a number outside its range is told, never
// dropped.
TConfigField Number(int APage, TControl<TRyEdit> AEdit, const TSetting<qint32> &ASetting)
{
    return {APage,
            ASetting.Name,
            true,
            [=](TfrmConfig &AForm) { return QList<QWidget *>{AForm.*AEdit}; },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                (AForm.*AEdit)->setText(QString::number(ASetting.Get(AConfig)));
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                const TNumberReading reading = TNumberField::Of(AForm.*AEdit)->Read();
                if (reading.Kind == TNumberText::ntNumber)
                    ASetting.Set(AConfig, qint32(reading.Value));
            }};
}

// A hot key: the low 16 bits of the stored value are a shortcut (key code and modifier
// flags). A shortcut whose key this keyboard cannot show is kept as stored until the user
// records another.
const char *const kLoadedShortCut = "loadedShortCut";

// The shortcut an edit holds as it will be saved.
quint16 ShortCutOf(const TRyHotKey *AEdit)
{
    const quint16 loaded = quint16(AEdit->property(kLoadedShortCut).toInt());
    return AEdit->HotKey() == ShortCutToKeyCombination(loaded)
               ? loaded
               : KeyCombinationToShortCut(AEdit->HotKey());
}

TConfigField HotKey(int APage, int ARow, const TSetting<qint32> &ASetting)
{
    const auto key = [ARow](TfrmConfig &AForm) { return AForm.HotKeys[size_t(ARow)].Key; };
    return {APage,
            ASetting.Name,
            true,
            [=](TfrmConfig &AForm) { return QList<QWidget *>{key(AForm)}; },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                const quint16 shortcut = quint16(ASetting.Get(AConfig) & 0xFFFF);
                key(AForm)->SetHotKey(ShortCutToKeyCombination(shortcut));
                key(AForm)->setProperty(kLoadedShortCut, int(shortcut));
            },
            [=](TfrmConfig &AForm, TConfigManager &AConfig) {
                ASetting.Set(AConfig, qint32(ShortCutOf(key(AForm))));
            }};
}

template <typename O, typename V>
TSetting<V> Setting(const char *AName, O *(TConfigManager::*AOf)() const,
                    std::function<V(O &)> AGet, std::function<void(O &, const V &)> ASet)
{
    return {QString::fromLatin1(AName),
            [=](TConfigManager &AConfig) { return AGet(*(AConfig.*AOf)()); },
            [=](TConfigManager &AConfig, const V &AValue) { ASet(*(AConfig.*AOf)(), AValue); }};
}

std::vector<TConfigField> MakeFields()
{
    using F = TfrmConfig;
    using C = TConfigManager;
    std::vector<TConfigField> fields = {
        // 常规选项
        Checked(F::pgGeneral, &F::chkAutoRun,
                Opt("General.AutoRun", &C::GeneralOptions, &TGeneralOptions::AutoRun,
                    &TGeneralOptions::SetAutoRun)),
        Checked(F::pgGeneral, &F::chkAutoLogin,
                Opt("General.AutoLogin", &C::GeneralOptions, &TGeneralOptions::AutoLogin,
                    &TGeneralOptions::SetAutoLogin)),
        Checked(F::pgGeneral, &F::chkShowLoginInfo,
                Opt("General.ShowLoginInfo", &C::GeneralOptions, &TGeneralOptions::ShowLoginInfo,
                    &TGeneralOptions::SetShowLoginInfo)),
        Checked(F::pgGeneral, &F::chkTopMost,
                Opt("General.TopMost", &C::GeneralOptions, &TGeneralOptions::TopMost,
                    &TGeneralOptions::SetTopMost)),
        Checked(F::pgGeneral, &F::chkAutoHideMainWnd,
                Opt("General.AutoHideMainWnd", &C::GeneralOptions,
                    &TGeneralOptions::AutoHideMainWnd, &TGeneralOptions::SetAutoHideMainWnd)),
        Choice<bool>(
            F::pgGeneral,
            {{&F::rbtnMinAppWhenCloseMainWnd, false}, {&F::rbtnExitAppWhenCloseMainWnd, true}},
            Opt("General.ExitAppWhenCloseMainWnd", &C::GeneralOptions,
                &TGeneralOptions::ExitAppWhenCloseMainWnd,
                &TGeneralOptions::SetExitAppWhenCloseMainWnd)),
        // One group, loaded close first: with both options on, the ignore button stays.
        Checked(F::pgGeneral, &F::rbtnCloseSysMsgFrm,
                Opt("General.AutoCloseSysMsgFrm", &C::GeneralOptions,
                    &TGeneralOptions::AutoCloseSysMsgFrm,
                    &TGeneralOptions::SetAutoCloseSysMsgFrm)),
        Checked(F::pgGeneral, &F::rbtnIgnoreSysMsgFrm,
                Opt("General.AutoIgnoreSysMsgFrm", &C::GeneralOptions,
                    &TGeneralOptions::AutoIgnoreSysMsgFrm,
                    &TGeneralOptions::SetAutoIgnoreSysMsgFrm)),
    };
    // 热键设置: a switch and a key each.
    const struct {
        const char *Switch, *Key;
        bool (THotkeyOptions::*Get)() const;
        void (THotkeyOptions::*Set)(bool);
        qint32 (THotkeyOptions::*GetKey)() const;
        void (THotkeyOptions::*SetKey)(qint32);
    } hotKeys[] = {
        {"Hotkey.ReadMsg", "Hotkey.ReadMsg_KeyValue", &THotkeyOptions::ReadMsg,
         &THotkeyOptions::SetReadMsg, &THotkeyOptions::ReadMsg_KeyValue,
         &THotkeyOptions::SetReadMsg_KeyValue},
        {"Hotkey.OpenMsgBox", "Hotkey.OpenMsgBox_KeyValue", &THotkeyOptions::OpenMsgBox,
         &THotkeyOptions::SetOpenMsgBox, &THotkeyOptions::OpenMsgBox_KeyValue,
         &THotkeyOptions::SetOpenMsgBox_KeyValue},
        {"Hotkey.ScreenCapture", "Hotkey.ScreenCapture_KeyValue", &THotkeyOptions::ScreenCapture,
         &THotkeyOptions::SetScreenCapture, &THotkeyOptions::ScreenCapture_KeyValue,
         &THotkeyOptions::SetScreenCapture_KeyValue},
    };
    for (int row = 0; row < 3; ++row) {
        const auto &hotKey = hotKeys[row];
        const TSetting<bool> on = Opt(hotKey.Switch, &C::HotkeyOptions, hotKey.Get, hotKey.Set);
        fields.push_back({F::pgHotKey, on.Name, true,
                          [row](F &AForm) {
                              return QList<QWidget *>{AForm.HotKeys[size_t(row)].Off,
                                                      AForm.HotKeys[size_t(row)].On};
                          },
                          [row, on](F &AForm, C &AConfig) {
                              const bool value = on.Get(AConfig);
                              AForm.HotKeys[size_t(row)].On->SetChecked(value);
                              AForm.HotKeys[size_t(row)].Off->SetChecked(!value);
                          },
                          [row, on](F &AForm, C &AConfig) {
                              on.Set(AConfig, AForm.HotKeys[size_t(row)].On->Checked());
                          }});
        fields.push_back(HotKey(F::pgHotKey, row,
                                Opt(hotKey.Key, &C::HotkeyOptions, hotKey.GetKey, hotKey.SetKey)));
    }
    // 声音提示: the master switch, then a switch and a file each (the room sound has no row).
    fields.push_back(Checked(
        F::pgSound, &F::chkSoundEnable,
        Opt("Sound.Enable", &C::SoundOptions, &TSoundOptions::Enable, &TSoundOptions::SetEnable)));
    const struct {
        const char *Switch, *File;
        bool (TSoundOptions::*Get)() const;
        void (TSoundOptions::*Set)(bool);
        const QString &(TSoundOptions::*GetFile)() const;
        void (TSoundOptions::*SetFile)(const QString &);
    } sounds[] = {
        {"Sound.Enable_Message", "Sound.Message", &TSoundOptions::Enable_Message,
         &TSoundOptions::SetEnable_Message, &TSoundOptions::Message, &TSoundOptions::SetMessage},
        {"Sound.Enable_GroupMessage", "Sound.GroupMessage", &TSoundOptions::Enable_GroupMessage,
         &TSoundOptions::SetEnable_GroupMessage, &TSoundOptions::GroupMessage,
         &TSoundOptions::SetGroupMessage},
        {"Sound.Enable_WebVisitorMessage", "Sound.WebVisitorMessage",
         &TSoundOptions::Enable_WebVisitorMessage, &TSoundOptions::SetEnable_WebVisitorMessage,
         &TSoundOptions::WebVisitorMessage, &TSoundOptions::SetWebVisitorMessage},
        {"Sound.Enable_OtherUserLogin", "Sound.OtherUserLogin",
         &TSoundOptions::Enable_OtherUserLogin, &TSoundOptions::SetEnable_OtherUserLogin,
         &TSoundOptions::OtherUserLogin, &TSoundOptions::SetOtherUserLogin},
        {"Sound.Enable_Multimedia", "Sound.Multimedia", &TSoundOptions::Enable_Multimedia,
         &TSoundOptions::SetEnable_Multimedia, &TSoundOptions::Multimedia,
         &TSoundOptions::SetMultimedia},
        {"Sound.Enable_ShakeWindow", "Sound.ShakeWindow", &TSoundOptions::Enable_ShakeWindow,
         &TSoundOptions::SetEnable_ShakeWindow, &TSoundOptions::ShakeWindow,
         &TSoundOptions::SetShakeWindow},
    };
    for (int row = 0; row < 6; ++row) {
        const auto &sound = sounds[row];
        const TSetting<bool> on = Opt(sound.Switch, &C::SoundOptions, sound.Get, sound.Set);
        fields.push_back(
            {F::pgSound, on.Name, true,
             [row](F &AForm) { return QList<QWidget *>{AForm.Sounds[size_t(row)].Check}; },
             [row, on](F &AForm, C &AConfig) {
                 AForm.Sounds[size_t(row)].Check->SetChecked(on.Get(AConfig));
             },
             [row, on](F &AForm, C &AConfig) {
                 on.Set(AConfig, AForm.Sounds[size_t(row)].Check->Checked());
             }});
        // The file changes through the browse button, which reports the change itself.
        fields.push_back(Text(
            F::pgSound, [row](F &AForm) { return AForm.Sounds[size_t(row)].Edit; },
            Opt(sound.File, &C::SoundOptions, sound.GetFile, sound.SetFile), false));
    }
    // 在线状态
    const std::vector<TConfigField> more = {
        Checked(F::pgLoginStatus, &F::chkAutoLoginStatus,
                Opt("LoginStatus.AutoLoginStatus", &C::LoginStatusOptions,
                    &TLoginStatusOptions::AutoLoginStatus,
                    &TLoginStatusOptions::SetAutoLoginStatus)),
        Number(F::pgLoginStatus, &F::edtNoneMouseTime,
               Opt("LoginStatus.NoneMouseTime", &C::LoginStatusOptions,
                   &TLoginStatusOptions::NoneMouseTime, &TLoginStatusOptions::SetNoneMouseTime)),
        {F::pgLoginStatus, QStringLiteral("LoginStatus.NoneMouseLoginStatus"), true,
         [](F &AForm) { return QList<QWidget *>{AForm.cbNoneMouseLoginStatus}; },
         [](F &AForm, C &AConfig) {
             // "离开" for every status but busy.
             const bool busy = AConfig.LoginStatusOptions()->NoneMouseLoginStatus() == lsBusy;
             AForm.cbNoneMouseLoginStatus->SetItemIndex(busy ? 1 : 0);
         },
         [](F &AForm, C &AConfig) {
             const int index = AForm.cbNoneMouseLoginStatus->ItemIndex();
             if (index >= 0)
                 AConfig.LoginStatusOptions()->SetNoneMouseLoginStatus(index == 1 ? lsBusy
                                                                                  : lsLeave);
         }},
        Checked(F::pgLoginStatus, &F::chkTurnToBusyWhenFullScreen,
                Opt("LoginStatus.TurnToBusyWhenFullScreen", &C::LoginStatusOptions,
                    &TLoginStatusOptions::TurnToBusyWhenFullScreen,
                    &TLoginStatusOptions::SetTurnToBusyWhenFullScreen)),
        // 聊天窗口
        Checked(F::pgChatForm, &F::chkShowWritingStatus,
                Opt("Chat.ShowWritingStatus", &C::ChatOptions, &TChatOptions::ShowWritingStatus,
                    &TChatOptions::SetShowWritingStatus)),
        Checked(F::pgChatForm, &F::chkEnableShakeWindow,
                Opt("Chat.EnableShakeWindow", &C::ChatOptions, &TChatOptions::EnableShakeWindow,
                    &TChatOptions::SetEnableShakeWindow)),
        Choice<TSendMsgKey>(F::pgChatForm,
                            {{&F::rbtnEnter, skEnter}, {&F::rbtnCtrlEnter, skCtrlEnter}},
                            Opt("Chat.SendMsgKey", &C::ChatOptions, &TChatOptions::SendMsgKey,
                                &TChatOptions::SetSendMsgKey)),
        Checked(F::pgChatForm, &F::chkShowCombineChatFrm,
                Opt("Chat.ShowCombineChatFrm", &C::ChatOptions, &TChatOptions::ShowCombineChatFrm,
                    &TChatOptions::SetShowCombineChatFrm)),
        // The size buttons are hidden: a stored style other than the three loads as small.
        // Their size follows the style only when the user could have chosen it; a hidden
        // choice leaves the stored custom size alone.
        Choice<TDisPlayFrm>(F::pgChatForm,
                            {{&F::rbtnSmallFrm, dpfSmall},
                             {&F::rbtnMiddleFrm, dpfMiddle},
                             {&F::rbtnLargeFrm, dpfLarge}},
                            Opt("Chat.DisplayFrmStyle", &C::ChatOptions,
                                &TChatOptions::DisplayFrmStyle,
                                &TChatOptions::SetDisplayFrmStyle)),
        {F::pgChatForm, QStringLiteral("Chat.DisplayFrmSize"), false,
         [](F &) { return QList<QWidget *>(); }, [](F &, C &) {},
         [](F &AForm, C &AConfig) {
             if (!AForm.rbtnSmallFrm->isVisibleTo(&AForm))
                 return;
             const QSize sizes[] = {{750, 550}, {875, 640}, {1000, 735}};
             const QSize size = sizes[AConfig.ChatOptions()->DisplayFrmStyle()];
             AConfig.ChatOptions()->SetDisplayFrmWidth(size.width());
             AConfig.ChatOptions()->SetDisplayFrmHeight(size.height());
         }},
        // 消息回复
        Checked(F::pgMsgRelay, &F::chkLeaveText,
                Opt("Chat.LeaveRelay", &C::ChatOptions, &TChatOptions::LeaveRelay,
                    &TChatOptions::SetLeaveRelay)),
        ComboText(F::pgMsgRelay, &F::cbLeaveText,
                  Opt("Chat.LeaveText", &C::ChatOptions, &TChatOptions::LeaveText,
                      &TChatOptions::SetLeaveText)),
        Checked(F::pgMsgRelay, &F::chkBusyText,
                Opt("Chat.BusyRelay", &C::ChatOptions, &TChatOptions::BusyRelay,
                    &TChatOptions::SetBusyRelay)),
        ComboText(F::pgMsgRelay, &F::cbBusyText,
                  Opt("Chat.BusyText", &C::ChatOptions, &TChatOptions::BusyText,
                      &TChatOptions::SetBusyText)),
        Checked(F::pgMsgRelay, &F::chkQuietText,
                Opt("Chat.QuietRelay", &C::ChatOptions, &TChatOptions::QuietRelay,
                    &TChatOptions::SetQuietRelay)),
        ComboText(F::pgMsgRelay, &F::cbQuietText,
                  Opt("Chat.QuietText", &C::ChatOptions, &TChatOptions::QuietText,
                      &TChatOptions::SetQuietText)),
        {F::pgMsgRelay, QStringLiteral("Chat.QuickReplyList"), false,
         [](F &) { return QList<QWidget *>(); },
         [](F &AForm, C &AConfig) {
             TZoneList *list = AForm.zvQuickRelayList->LockZoneList();
             list->Clear();
             AForm.zvQuickRelayList->UnLockZoneList();
             for (const QString &text : AConfig.ChatOptions()->QuickReplyList()) {
                 TZoneList *rows = AForm.zvQuickRelayList->LockZoneList();
                 TZone *zone = rows->Add();
                 zone->SetHeight(QuickReplyRowHeight);
                 zone->SetZoneName(text);
                 AForm.zvQuickRelayList->UnLockZoneList();
             }
         },
         [](F &AForm, C &AConfig) {
             AConfig.ChatOptions()->QuickReplyList() = AForm.QuickReplies();
         }},
        // 文件传输: the first checked of low, medium and high.
        Choice<TFileTransSafeLevel>(F::pgFileTrans,
                                    {{&F::rbtnFileSaveLevel_Low, slLow},
                                     {&F::rbtnFileSaveLevel_Medium, slMedium},
                                     {&F::rbtnFileSaveLevel_High, slHigh}},
                                    Opt("FileTrans.SafeLevel", &C::FileTransOptions,
                                        &TFileTransOptions::SafeLevel,
                                        &TFileTransOptions::SetSafeLevel)),
        Checked(F::pgFileTrans, &F::chkRenameExecuteFile,
                Opt("FileTrans.RenameExecuteFile", &C::FileTransOptions,
                    &TFileTransOptions::RenameExecuteFile,
                    &TFileTransOptions::SetRenameExecuteFile)),
        // Saved trimmed, ending in a separator; typing into it is no reported change.
        Text(
            F::pgFileTrans, [](F &AForm) { return AForm.edtSavePath; },
            Opt("FileTrans.SavePath", &C::FileTransOptions, &TFileTransOptions::SavePath,
                &TFileTransOptions::SetSavePath),
            false),
    };
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

} // namespace

// ---- The window ---------------------------------------------------------------------------

const std::vector<TConfigField> &TfrmConfig::Fields()
{
    static const std::vector<TConfigField> fields = MakeFields();
    return fields;
}

TfrmConfig::TPage TfrmConfig::PageOfKey(const QString &AKey)
{
    const struct {
        const char *Key;
        TPage Page;
    } keys[] = {
        {"general", pgGeneral},         {"hotkey", pgHotKey},       {"sound", pgSound},
        {"loginstatus", pgLoginStatus}, {"chatform", pgChatForm},   {"msgrelay", pgMsgRelay},
        {"quickreply", pgMsgRelay},     {"filetrans", pgFileTrans}, {"multimidea", pgMultimidea},
        {"video", pgMultimidea},        {"voice", pgMultimidea},    {"network", pgNetwork},
    };
    for (const auto &entry : keys) {
        if (AKey.compare(QLatin1String(entry.Key), Qt::CaseInsensitive) == 0)
            return entry.Page;
    }
    return pgGeneral;
}

TfrmConfig::TfrmConfig(QWidget *AParent) : TDialogForm(AParent)
{
    setWindowTitle(tr("系统设置"));
    ResetBorderIcons(biSystemMenu | biMinimize);
    InitControls();
    SetClientSize(585, 418);
    frmConfig = this;
    LoadData();
    // The device labels follow the device dialog while the window is open.
    FBindings.push_back(
        Notices::OnDeviceChanged.Subscribe([this] { OnDeviceForm_DeviceChangedExecute(); }));
}

TfrmConfig::~TfrmConfig()
{
    FBindings.clear();
    if (frmConfig == this)
        frmConfig = nullptr;
}

TRyGroupTitlePanel *TfrmConfig::Heading(TPage APage, int ATop, const QString &ACaption)
{
    auto *heading = new TRyGroupTitlePanel(Pages[APage]);
    heading->setGeometry(8, ATop, 411, 22);
    heading->SetFont({UIFontName, 12, 0, 0});
    heading->SetCaptionLeft(2);
    heading->SetLineGap(10);
    heading->SetCaption(ACaption);
    return heading;
}

TRyPanel *TfrmConfig::RadioGroup(TPage APage, const QRect &ABounds)
{
    auto *group = new TRyPanel(Pages[APage]);
    group->setGeometry(ABounds);
    return group;
}

void TfrmConfig::InitControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    pgctrlClient = new TRyPageControl(client);
    const QList<TRyTabSheet *> sheets = MakeWizardPages(pgctrlClient, PageCount);
    // The page list stands for the tabs: the pages take the whole control.
    pgctrlClient->SetShowCard(false);
    std::copy(sheets.begin(), sheets.end(), Pages.begin());
    NewLayout()->Build({
        Row(zvItems).In(client).At(8, 8, 140, 369).Accessible(tr("设置项目")),
        Row(pgctrlClient).In(client).At(152, 8, 427, 369),
        Row(btnOK).In(client).At(W - 253, H - 34, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 170, H - 34, 75, 26).Caption(tr("取消")),
        Row(btnApply).In(client).At(W - 87, H - 34, 75, 26).Caption(tr("应用")),
    });
    btnApply->setEnabled(false);
    FZoneSelected = SkinManager ? SkinManager->GetStyleImageByName(
                        QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneSelected.png"))
                                : QImage();
    BuildPageList();
    BuildGeneralPage();
    BuildHotKeyPage();
    BuildSoundPage();
    BuildLoginStatusPage();
    BuildChatFormPage();
    BuildMsgRelayPage();
    BuildFileTransPage();
    BuildMultimideaPage();
    BuildNetworkPage();
    BuildSoftUpdatePage();
    // Every field's control reports its edits; loading reports none.
    for (const TConfigField &field : Fields()) {
        if (!field.ReportsChange)
            continue;
        for (QWidget *control : field.Controls(*this))
            ReportChanges(control);
    }
    connect(btnOK, &TRyBaseButton::clicked, this, &TfrmConfig::btnOKClick);
    connect(btnApply, &TRyBaseButton::clicked, this, &TfrmConfig::btnApplyClick);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
    SelectActivePage(pgGeneral);
}

void TfrmConfig::ReportChanges(QWidget *AControl)
{
    const auto changed = [this] { SetDataChanged(true); };
    if (auto *mark = qobject_cast<TRyMarkControl *>(AControl))
        connect(mark, &TRyClickControl::Clicked, this, changed);
    else if (auto *combo = qobject_cast<TRyComboBox *>(AControl))
        connect(combo, &TRyComboBox::Change, this, changed);
    else if (auto *key = qobject_cast<TRyHotKey *>(AControl))
        connect(key, &QKeySequenceEdit::keySequenceChanged, this, changed);
    else if (auto *edit = qobject_cast<TRyEdit *>(AControl))
        connect(edit, &QLineEdit::textChanged, this, changed);
}

void TfrmConfig::BuildPageList()
{
    TZoneList *list = zvItems->LockZoneList();
    for (int page = 0; page < PageCount; ++page) {
        TZone *zone = list->Add();
        zone->SetHeight(PageRowHeight);
        zone->SetZoneName(tr(kPageEntries[page].Caption));
        zone->Tag = page;
        zone->Data = Pages[size_t(page)];
    }
    zvItems->UnLockZoneList();
    TZoneEvents &events = zvItems->Events();
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        SelectActivePage(TPage(AZone->Tag));
    };
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        APainter.setRenderHint(QPainter::Antialiasing);
        if (AZone->Selected()) {
            APainter.setPen(Qt::NoPen);
            APainter.setBrush(WithAlpha(ControlThemeColor(), 100));
            APainter.drawRoundedRect(QRectF(ARect.adjusted(1, 1, -1, -1)), 3, 3);
        }
        const QImage icon = PackImage(QStringLiteral("SmallIcons\\Config\\%1.png")
                                          .arg(QLatin1String(kPageEntries[AZone->Tag].Icon)));
        DrawReadableIcon(APainter, QRect(ARect.x() + 11, ARect.y() + 5, 16, 16), icon);
        APainter.setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
        const bool hover = AZone->MouseOver() && !AZone->Selected();
        APainter.setPen(hover ? CurrentPalette().Link : CurrentPalette().Text);
        APainter.drawText(QRect(ARect.x() + 30, ARect.y(), ARect.width() - 30, ARect.height()),
                          Qt::AlignVCenter, AZone->ZoneName());
    };
}

void TfrmConfig::BuildGeneralPage()
{
    using namespace Layout;
    TRyTabSheet *&page = Pages[pgGeneral];
    Heading(pgGeneral, 4, tr("启动和登录"));
    // Without a tray on this desktop the heading says so, and the choice is the task bar.
    Heading(pgGeneral, 104, tr("关闭主面板") + NoSystemTrayNote());
    Heading(pgGeneral, 232, tr("系统通知-点击超链接时"));
    TRyPanel *closeGroup = RadioGroup(pgGeneral, QRect(16, 184, 400, 44));
    TRyPanel *sysMsgGroup = RadioGroup(pgGeneral, QRect(16, 258, 400, 24));
    TRyLabel *lblClose = nullptr;
    NewLayout()->Build({
        // The option writes an autostart entry of the desktop session: its text says so.
        Row(chkAutoRun).In(page).At(16, 30, 380, 22).Caption(tr("登录桌面时自动运行")),
        Row(chkAutoLogin).In(page).At(16, 54, 380, 22).Caption(tr("下一次自动登录")),
        Row(chkShowLoginInfo)
            .In(page)
            .At(16, 78, 380, 22)
            .Caption(tr("登录后在桌面右下角显示本次登录信息")),
        Row(chkTopMost).In(page).At(16, 130, 380, 22).Caption(tr("主面板始终保持在最前端")),
        Row(chkAutoHideMainWnd)
            .In(page)
            .At(16, 154, 380, 22)
            .Caption(tr("鼠标拖动主面板靠近桌面边缘时自动隐藏")),
        Row(lblClose).In(page).At(16, 180).Caption(tr("关闭主面板时:")),
    });
    lblClose->move(16, 180);
    closeGroup->move(100, 178);
    rbtnMinAppWhenCloseMainWnd = new TRyRadioButton(closeGroup);
    rbtnMinAppWhenCloseMainWnd->SetCaption(KeepRunningChoice());
    rbtnMinAppWhenCloseMainWnd->setGeometry(0, 0, 300, 22);
    rbtnExitAppWhenCloseMainWnd = new TRyRadioButton(closeGroup);
    rbtnExitAppWhenCloseMainWnd->SetCaption(tr("退出程序"));
    rbtnExitAppWhenCloseMainWnd->setGeometry(0, 24, 300, 22);
    closeGroup->resize(310, 46);
    rbtnCloseSysMsgFrm = new TRyRadioButton(sysMsgGroup);
    rbtnCloseSysMsgFrm->SetCaption(tr("关闭窗口"));
    rbtnCloseSysMsgFrm->setGeometry(0, 0, 120, 22);
    rbtnIgnoreSysMsgFrm = new TRyRadioButton(sysMsgGroup);
    rbtnIgnoreSysMsgFrm->SetCaption(tr("不进行操作"));
    rbtnIgnoreSysMsgFrm->setGeometry(130, 0, 160, 22);
    connect(chkAutoLogin, &TRyClickControl::Clicked, this, [this] { chkAutoLoginClick(); });
}

TLocalUser *TfrmConfig::SignedInAccount() const
{
    if (!GlobalClient || !GlobalClient->CurrentUser() || !GlobalClient->LocalUserManager())
        return nullptr;
    return GlobalClient->LocalUserManager()->FindLocalUser(GlobalClient->CurrentUser()->UserId());
}

void TfrmConfig::chkAutoLoginClick()
{
    // A sign-in by itself needs the password: the choice holds only with it remembered, and
    // the person says here whether it may be, rather than finding the choice gone later.
    FRememberPassword = false;
    const TLocalUser *account = SignedInAccount();
    if (!chkAutoLogin->Checked() || !account || account->RememberPWD())
        return;
    if (RyMessageBox(tr("自动登录需要记住密码，是否记住本帐号的密码？"), mbtYesNo, mbiWarning)
        == mrYes)
        FRememberPassword = true;
    else
        chkAutoLogin->SetChecked(false);
}

namespace {

const char *const kHotKeyTitles[] = {QT_TRANSLATE_NOOP("TfrmConfig", "提取消息"),
                                     QT_TRANSLATE_NOOP("TfrmConfig", "打开消息盒子"),
                                     QT_TRANSLATE_NOOP("TfrmConfig", "屏幕截图")};

} // namespace

void TfrmConfig::BuildHotKeyPage()
{
    const auto &titles = kHotKeyTitles;
    for (int row = 0; row < 3; ++row) {
        const int top = 4 + row * 80;
        Heading(pgHotKey, top, tr(titles[row]));
        TRyPanel *group = RadioGroup(pgHotKey, QRect(16, top + 28, 400, 48));
        THotKeyRow &hotKey = HotKeys[size_t(row)];
        hotKey.Off = new TRyRadioButton(group);
        hotKey.Off->SetCaption(tr("关闭"));
        hotKey.Off->setGeometry(0, 0, 120, 22);
        hotKey.On = new TRyRadioButton(group);
        hotKey.On->SetCaption(tr(titles[row]));
        hotKey.On->setGeometry(0, 24, 120, 22);
        hotKey.Key = new TRyHotKey(group);
        hotKey.Key->setGeometry(130, 22, 160, 24);
        hotKey.Key->setAccessibleName(tr(titles[row]));
        // Switching on lets the key be recorded; switching off keeps it but greys it.
        for (TRyRadioButton *button : {hotKey.Off, hotKey.On})
            connect(button, &TRyClickControl::Clicked, this, [this] { UpdateEnables(); });
        connect(hotKey.Key, &QKeySequenceEdit::keySequenceChanged, this,
                [this] { UpdateHotKeyClash(); });
    }
    lblHotKeyClash = new TRyLabel(Pages[pgHotKey]);
    lblHotKeyClash->move(16, 4 + 3 * 80);
    lblHotKeyClash->hide();
}

void TfrmConfig::UpdateHotKeyClash()
{
    // The main window registers the actions in this order: of two on one key, the first
    // takes it and the second gets nothing.
    QString clash;
    for (size_t first = 0; first < HotKeys.size() && clash.isEmpty(); ++first) {
        for (size_t second = first + 1; second < HotKeys.size() && clash.isEmpty(); ++second) {
            const THotKeyRow &a = HotKeys[first], &b = HotKeys[second];
            const quint16 key = ShortCutOf(a.Key);
            const bool both = a.On->Checked() && b.On->Checked();
            if (both && (key & 0xFF) != 0 && key == ShortCutOf(b.Key))
                clash = tr("“%1”与“%2”的热键相同，只有“%1”能用。")
                            .arg(tr(kHotKeyTitles[first]), tr(kHotKeyTitles[second]));
        }
    }
    lblHotKeyClash->SetCaption(clash);
    lblHotKeyClash->adjustSize();
    lblHotKeyClash->setVisible(!clash.isEmpty());
}

void TfrmConfig::BuildSoundPage()
{
    Heading(pgSound, 4, tr("系统声音"));
    chkSoundEnable = new TRyCheckBox(Pages[pgSound]);
    chkSoundEnable->SetCaption(tr("开启声音"));
    chkSoundEnable->setGeometry(16, 30, 200, 22);
    const char *const captions[] = {QT_TR_NOOP("联系人消息:"), QT_TR_NOOP("群组消息:"),
                                    QT_TR_NOOP("访客消息:"),   QT_TR_NOOP("联系人上线:"),
                                    QT_TR_NOOP("语音视频:"),   QT_TR_NOOP("抖动窗口:")};
    for (int row = 0; row < 6; ++row) {
        const int top = 62 + row * 34;
        TSoundRow &sound = Sounds[size_t(row)];
        sound.Check = new TRyCheckBox(Pages[pgSound]);
        sound.Check->SetCaption(tr(captions[row]));
        sound.Check->setGeometry(16, top, 100, 24);
        sound.Edit = new TRyEdit(Pages[pgSound]);
        sound.Edit->setReadOnly(true);
        sound.Edit->setGeometry(118, top, 230, 24);
        sound.Edit->setAccessibleName(tr(captions[row]));
        sound.Edit->SetElidePath(true);
        sound.Browse = new TRySpeedButton(Pages[pgSound]);
        sound.Browse->setGeometry(354, top, 26, 24);
        sound.Browse->SetIcon(PackImage(QStringLiteral("Others\\FileOpen.ico")));
        sound.Browse->setToolTip(tr("浏览"));
        sound.Browse->setAccessibleName(tr("浏览"));
        sound.Play = new TRySpeedButton(Pages[pgSound]);
        sound.Play->setGeometry(384, top, 26, 24);
        sound.Play->SetIcon(PackImage(QStringLiteral("Others\\PlaySound.ico")));
        sound.Play->setToolTip(tr("播放"));
        sound.Play->setAccessibleName(tr("播放"));
        connect(sound.Browse, &TRyBaseButton::clicked, this, [this, row] {
            QFileDialog dialog(this, QString(), TGlobalClient::GetAppPath_Sound(),
                               tr("音乐文件(*.wav)"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::ExistingFile);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return;
            Sounds[size_t(row)].Edit->setText(
                QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
            SetDataChanged(true);
            UpdateSoundMissing();
        });
        connect(sound.Play, &TRyBaseButton::clicked, this, [this, row] {
            // An empty or missing file plays nothing; the page says which are missing. With
            // no sound output nothing would be heard, and the person is told so.
            const QString file = Sounds[size_t(row)].Edit->text().trimmed();
            UpdateSoundMissing();
            if (file.isEmpty() || !QFileInfo(file).isFile())
                return;
            if (AudioOutputPresent()())
                PlayWaveFileAsync(file);
            else
                RyMessageBox(tr("没有可用的声音输出设备，无法播放声音！"), mbtOK, mbiWarning);
        });
    }
    const TUIFont warning{UIFontName, 12, 0, TSkinHelper::FromQColor(CurrentPalette().Danger)};
    lblSoundMissing = new TRyLabel(Pages[pgSound]);
    lblSoundMissing->SetIcon(
        QIcon(QPixmap::fromImage(PackImage(QStringLiteral("Others\\warning.png")))));
    lblSoundMissing->SetFont(warning);
    lblSoundMissing->SetCaption(tr("以下声音的文件不存在，不会播放："));
    lblSoundMissing->move(16, 268);
    lblSoundMissingRows = new TRyLabel(Pages[pgSound]);
    lblSoundMissingRows->SetFont(warning);
    lblSoundMissingRows->move(16 + TRyLabel::IconSpace, 290);
    lblSoundMissing->hide();
    lblSoundMissingRows->hide();
}

void TfrmConfig::UpdateSoundMissing()
{
    const char *const captions[] = {QT_TR_NOOP("联系人消息"), QT_TR_NOOP("群组消息"),
                                    QT_TR_NOOP("访客消息"),   QT_TR_NOOP("联系人上线"),
                                    QT_TR_NOOP("语音视频"),   QT_TR_NOOP("抖动窗口")};
    QStringList missing;
    for (size_t row = 0; row < Sounds.size(); ++row) {
        const QString file = Sounds[row].Edit->text().trimmed();
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            missing << tr(captions[row]);
    }
    lblSoundMissingRows->SetCaption(missing.join(tr("、")));
    lblSoundMissing->setVisible(!missing.isEmpty());
    lblSoundMissingRows->setVisible(!missing.isEmpty());
}

void TfrmConfig::BuildLoginStatusPage()
{
    TRyTabSheet *page = Pages[pgLoginStatus];
    Heading(pgLoginStatus, 4, tr("在线状态"));
    chkAutoLoginStatus = new TRyCheckBox(page);
    chkAutoLoginStatus->SetCaption(tr("开启在线状态自动切换"));
    chkAutoLoginStatus->setGeometry(16, 30, 300, 22);
    auto *before = new TRyLabel(page);
    before->SetCaption(tr("当鼠标无动作"));
    before->move(36, 62);
    edtNoneMouseTime = new TRyEdit(page);
    edtNoneMouseTime->setGeometry(118, 58, 40, 24);
    edtNoneMouseTime->setAccessibleName(tr("分钟"));
    new TNumberField(edtNoneMouseTime, tr("自动切换前的无动作分钟数"),
                     TLoginStatusOptions::NoneMouseTimeRange);
    auto *after = new TRyLabel(page);
    after->SetCaption(tr("分钟，自动切换到"));
    after->move(164, 62);
    cbNoneMouseLoginStatus = new TRyComboBox(page);
    cbNoneMouseLoginStatus->SetEditMode(false);
    cbNoneMouseLoginStatus->SetItems({tr("离开"), tr("忙碌")});
    cbNoneMouseLoginStatus->setGeometry(270, 58, 70, 24);
    cbNoneMouseLoginStatus->setAccessibleName(tr("自动切换到"));
    auto *state = new TRyLabel(page);
    state->SetCaption(tr("状态"));
    state->move(346, 62);
    chkTurnToBusyWhenFullScreen = new TRyCheckBox(page);
    chkTurnToBusyWhenFullScreen->SetCaption(tr("当运行全屏程序时自动切换到\"忙碌\"状态"));
    chkTurnToBusyWhenFullScreen->setGeometry(36, 92, 360, 22);
    connect(chkAutoLoginStatus, &TRyClickControl::Clicked, this, [this] { UpdateEnables(); });
}

void TfrmConfig::BuildChatFormPage()
{
    TRyTabSheet *page = Pages[pgChatForm];
    Heading(pgChatForm, 4, tr("输入状态"));
    chkShowWritingStatus = new TRyCheckBox(page);
    chkShowWritingStatus->SetCaption(tr("显示我的输入状态"));
    chkShowWritingStatus->setGeometry(16, 30, 300, 22);
    Heading(pgChatForm, 60, tr("窗口抖动"));
    chkEnableShakeWindow = new TRyCheckBox(page);
    chkEnableShakeWindow->SetCaption(tr("允许抖动窗口"));
    chkEnableShakeWindow->setGeometry(16, 86, 300, 22);
    Heading(pgChatForm, 116, tr("发送消息按键"));
    TRyPanel *keys = RadioGroup(pgChatForm, QRect(16, 142, 400, 22));
    rbtnCtrlEnter = new TRyRadioButton(keys);
    rbtnCtrlEnter->SetCaption(tr("按Ctrl + Enter键"));
    rbtnCtrlEnter->setGeometry(0, 0, 150, 22);
    rbtnEnter = new TRyRadioButton(keys);
    rbtnEnter->SetCaption(tr("按Enter键"));
    rbtnEnter->setGeometry(160, 0, 150, 22);
    Heading(pgChatForm, 172, tr("窗口合并"));
    chkShowCombineChatFrm = new TRyCheckBox(page);
    chkShowCombineChatFrm->SetCaption(tr("显示合并窗口"));
    chkShowCombineChatFrm->setGeometry(16, 198, 300, 22);
    // The combined window's size is not offered: the heading and its buttons stay hidden.
    TRyGroupTitlePanel *sizeHeading = Heading(pgChatForm, 228, tr("合并窗口分辨率"));
    TRyPanel *sizes = RadioGroup(pgChatForm, QRect(16, 254, 400, 22));
    rbtnSmallFrm = new TRyRadioButton(sizes);
    rbtnSmallFrm->SetCaption(tr("750*550"));
    rbtnSmallFrm->setGeometry(0, 0, 100, 22);
    rbtnMiddleFrm = new TRyRadioButton(sizes);
    rbtnMiddleFrm->SetCaption(tr("875*640"));
    rbtnMiddleFrm->setGeometry(110, 0, 100, 22);
    rbtnLargeFrm = new TRyRadioButton(sizes);
    rbtnLargeFrm->SetCaption(tr("1000*735"));
    rbtnLargeFrm->setGeometry(220, 0, 100, 22);
    sizeHeading->hide();
    sizes->hide();
}

void TfrmConfig::BuildMsgRelayPage()
{
    TRyTabSheet *page = Pages[pgMsgRelay];
    Heading(pgMsgRelay, 4, tr("自动回复"));
    const struct {
        TRyCheckBox *TfrmConfig::*Check;
        TRyComboBox *TfrmConfig::*Combo;
        const char *Caption;
        QStringList Presets;
    } rows[] = {
        {&TfrmConfig::chkLeaveText,
         &TfrmConfig::cbLeaveText,
         QT_TR_NOOP("离开时回复"),
         {tr("您好，我现在不在，有事请留言。"), tr("我在开会，稍后再联系。"),
          tr("我去吃饭了，回来再联系。"), tr("我去一下洗手间，一会再聊。")}},
        {&TfrmConfig::chkBusyText,
         &TfrmConfig::cbBusyText,
         QT_TR_NOOP("忙碌时回复"),
         {tr("我正在忙，稍后再与您联系。"), tr("正在工作中，稍后再与您联系。")}},
        {&TfrmConfig::chkQuietText,
         &TfrmConfig::cbQuietText,
         QT_TR_NOOP("请勿打扰时回复"),
         {tr("正在工作中，请勿打扰"), tr("我现在有事，请勿打扰。")}},
    };
    for (int i = 0; i < 3; ++i) {
        const int top = 30 + i * 32;
        TRyCheckBox *&check = this->*rows[i].Check;
        TRyComboBox *&combo = this->*rows[i].Combo;
        check = new TRyCheckBox(page);
        check->SetCaption(tr(rows[i].Caption));
        check->setGeometry(16, top, 120, 24);
        combo = new TRyComboBox(page);
        combo->SetItems(rows[i].Presets);
        combo->SetText(rows[i].Presets.constFirst());
        combo->setGeometry(140, top, 270, 24);
        combo->setAccessibleName(tr(rows[i].Caption));
        connect(check, &TRyClickControl::Clicked, this, [this] { UpdateEnables(); });
    }
    Heading(pgMsgRelay, 128, tr("快捷回复"));
    zvQuickRelayList = new TRyZoneView(page);
    zvQuickRelayList->setGeometry(16, 154, 394, 170);
    zvQuickRelayList->setAccessibleName(tr("快捷回复"));
    btnAddQuickRelayText = new TRySpeedButton(page);
    btnAddQuickRelayText->setGeometry(16, 332, 26, 26);
    btnAddQuickRelayText->setToolTip(tr("添加快捷回复语"));
    btnAddQuickRelayText->SetIcon(PackImage(QStringLiteral("Others\\Add.ico")));
    btnAddQuickRelayText->SetDisabledIcon(PackImage(QStringLiteral("Others\\Add_Disabled.ico")));
    btnRemoveQuickRelayText = new TRySpeedButton(page);
    btnRemoveQuickRelayText->setGeometry(48, 332, 26, 26);
    btnRemoveQuickRelayText->setToolTip(tr("删除快捷回复语"));
    btnRemoveQuickRelayText->SetIcon(PackImage(QStringLiteral("Others\\Remove.ico")));
    btnRemoveQuickRelayText->SetDisabledIcon(
        PackImage(QStringLiteral("Others\\Remove_Disabled.ico")));
    btnRemoveQuickRelayText->setEnabled(false);
    TZoneEvents &events = zvQuickRelayList->Events();
    events.OnClickZone = [](QObject *, TZone *AZone, const QRect &, int) {
        AZone->SetSelected(true);
    };
    events.OnSelectZone = [this](QObject *, TZone *, const QRect &, bool AValue) {
        btnRemoveQuickRelayText->setEnabled(AValue);
    };
    // The list sits on the paper of the look it is drawn in (a change of theme while the
    // window shows included); its frame is drawn last, over the rows, so it fills nothing.
    zvQuickRelayList->SetTransparent(false);
    zvQuickRelayList->SetOnDrawBackground([](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect, CurrentPalette().Paper);
    });
    events.OnDrawClient = [](QObject *, QPainter &APainter, const QRect &ARect) {
        TSkinHelper::GradientFrameRect(APainter, ARect.adjusted(0, 0, -1, -1),
                                       WithAlpha(ControlThemeColor(), 80), 60, true);
    };
    events.OnDrawZone = [](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        if (AZone->Selected())
            APainter.fillRect(ARect, WithAlpha(ControlThemeColor(), 100));
        APainter.setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
        APainter.setPen(CurrentPalette().Text);
        APainter.drawText(ARect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::TextSingleLine,
                          AZone->ZoneName());
    };
    connect(btnAddQuickRelayText, &TRyBaseButton::clicked, this,
            &TfrmConfig::btnAddQuickRelayTextClick);
    connect(btnRemoveQuickRelayText, &TRyBaseButton::clicked, this,
            &TfrmConfig::btnRemoveQuickRelayTextClick);
}

void TfrmConfig::BuildFileTransPage()
{
    TRyTabSheet *page = Pages[pgFileTrans];
    Heading(pgFileTrans, 4, tr("文件安全等级"));
    TRyPanel *levels = RadioGroup(pgFileTrans, QRect(16, 30, 400, 80));
    const struct {
        TRyRadioButton *TfrmConfig::*Button;
        const char *Caption, *Explanation;
    } rows[] = {
        {&TfrmConfig::rbtnFileSaveLevel_High, QT_TR_NOOP("等级-高"),
         QT_TR_NOOP("阻止接收任何文件。")},
        {&TfrmConfig::rbtnFileSaveLevel_Medium, QT_TR_NOOP("等级-中"),
         QT_TR_NOOP("阻止接收高安全风险文件。")},
        {&TfrmConfig::rbtnFileSaveLevel_Low, QT_TR_NOOP("等级-低"),
         QT_TR_NOOP("允许接收任何文件。")},
    };
    for (int i = 0; i < 3; ++i) {
        TRyRadioButton *&button = this->*rows[i].Button;
        button = new TRyRadioButton(levels);
        button->SetCaption(tr(rows[i].Caption));
        button->setGeometry(0, i * 26, 90, 22);
        auto *explanation = new TRyLabel(levels);
        explanation->SetCaption(tr(rows[i].Explanation));
        explanation->move(96, i * 26 + 3);
    }
    chkRenameExecuteFile = new TRyCheckBox(page);
    chkRenameExecuteFile->SetCaption(tr("强制重命名接收到的可执行文件"));
    chkRenameExecuteFile->setGeometry(16, 112, 300, 22);
    // This heading is a plain caption, without the line.
    auto *folderHeading = new TRyLabel(page);
    folderHeading->SetCaption(tr("文件保存目录"));
    folderHeading->move(10, 150);
    auto *folderLabel = new TRyLabel(page);
    folderLabel->SetCaption(tr("默认把接收到的文件保存到此文件夹中:"));
    folderLabel->move(16, 176);
    edtSavePath = new TRyEdit(page);
    edtSavePath->setGeometry(16, 198, 394, 24);
    edtSavePath->setAccessibleName(tr("文件保存目录"));
    btnChangeSavePath = new TRyButton(page);
    btnChangeSavePath->SetCaption(tr("更改目录"));
    btnChangeSavePath->setGeometry(254, 230, 75, 26);
    btnOpenSavePath = new TRyButton(page);
    btnOpenSavePath->SetCaption(tr("打开文件夹"));
    btnOpenSavePath->setGeometry(335, 230, 75, 26);
    connect(btnChangeSavePath, &TRyBaseButton::clicked, this, [this] {
        QFileDialog dialog(this, tr("请选择一个文件夹:"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            edtSavePath->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
    });
    connect(btnOpenSavePath, &TRyBaseButton::clicked, this, [this] {
        const QString folder = AbsoluteFolder(edtSavePath->text());
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            OpenOnDesktop(folder);
    });
}

void TfrmConfig::BuildMultimideaPage()
{
    TRyTabSheet *page = Pages[pgMultimidea];
    Heading(pgMultimidea, 4, tr("语音设备"));
    const auto label = [page](const QString &ACaption, int ALeft, int ATop) {
        auto *text = new TRyLabel(page);
        text->SetCaption(ACaption);
        text->move(ALeft, ATop);
        return text;
    };
    label(tr("当前语音设置"), 16, 32);
    btnAudioDevice = new TRyButton(page);
    btnAudioDevice->SetCaption(tr("更改"));
    btnAudioDevice->setAccessibleName(tr("更改语音设备"));
    btnAudioDevice->setGeometry(335, 28, 75, 26);
    label(tr("音频输入设备:"), 16, 62);
    lblAudioCapture = label(QString(), 110, 62);
    label(tr("音频输出设备:"), 16, 88);
    lblAudioRender = label(QString(), 110, 88);
    // This heading is a plain caption, without the line.
    label(tr("视频设备"), 10, 130);
    label(tr("当前视频设置"), 16, 158);
    btnVideoDevice = new TRyButton(page);
    btnVideoDevice->SetCaption(tr("更改"));
    btnVideoDevice->setAccessibleName(tr("更改视频设备"));
    btnVideoDevice->setGeometry(335, 154, 75, 26);
    label(tr("视频采集设备:"), 16, 188);
    lblVideoCapture = label(QString(), 110, 188);
    connect(btnAudioDevice, &TRyBaseButton::clicked, this, [] {
        if (DialogWizard)
            DialogWizard->OpenDeviceForm(0);
    });
    connect(btnVideoDevice, &TRyBaseButton::clicked, this, [] {
        if (DialogWizard)
            DialogWizard->OpenDeviceForm(1);
    });
}

void TfrmConfig::BuildNetworkPage()
{
    TRyTabSheet *page = Pages[pgNetwork];
    Heading(pgNetwork, 4, tr("添加或修改网络连接"));
    zvNetworkItems = new TRyZoneView(page);
    zvNetworkItems->setGeometry(16, 32, 394, 290);
    zvNetworkItems->setAccessibleName(tr("网络连接"));
    btnAddNetwork = new TRySpeedButton(page);
    btnAddNetwork->setGeometry(16, 332, 26, 26);
    btnAddNetwork->setToolTip(tr("添加网络"));
    btnRemoveNetwork = new TRySpeedButton(page);
    btnRemoveNetwork->setGeometry(48, 332, 26, 26);
    btnRemoveNetwork->setToolTip(tr("删除网络"));
    // The same list as the network window's, entries saved at once: no change to report.
    NetworkList = new TNetworkList(zvNetworkItems, btnAddNetwork, btnRemoveNetwork);
}

void TfrmConfig::BuildSoftUpdatePage()
{
    TRyTabSheet *page = Pages[pgSoftUpdate];
    Heading(pgSoftUpdate, 4, tr("软件更新"));
    // The interface face, so that the version's digits match the texts around them.
    const TUIFont font{UIFontName, 13, 0, 0};
    const TColor link = TSkinHelper::FromQColor(CurrentPalette().Link);
    const auto text = [&](const QString &ACaption, int ALeft, int ATop) {
        auto *label = new TRyLabel(page);
        label->SetFont(font);
        label->SetCaption(ACaption);
        label->move(ALeft, ATop);
        return label;
    };
    const auto linkLabel = [&](const QString &ACaption) {
        auto *label = new TRyLinkLabel(page);
        TUIFont linkFont = font;
        linkFont.Color = link;
        label->SetFont(linkFont);
        label->SetCaption(ACaption);
        label->SetShowUnderLine(true);
        label->SetLinkColor(link);
        label->SetAutoOpen(false);
        label->setCursor(Qt::PointingHandCursor);
        return label;
    };
    lbl20 = text(QString(), 16, 34);
    lbl19 = linkLabel(tr("检查更新。"));
    TRyLabel *line2 = text(tr("若更新失败请从"), 16, 62);
    lbl8 = linkLabel(tr("官方网站"));
    TRyLabel *line2End = text(tr("下载最新版本。"), 0, 62);
    TRyLabel *line3 = text(tr("查看"), 16, 90);
    lbl3 = linkLabel(tr("更新日志"));
    // Each link follows the text before it on its line.
    const auto after = [](QWidget *ALink, QWidget *ABefore) {
        ALink->adjustSize();
        ALink->move(ABefore->geometry().right() + 1, ABefore->y());
    };
    lbl20->adjustSize();
    after(lbl19, lbl20);
    line2->adjustSize();
    after(lbl8, line2);
    after(line2End, lbl8);
    line3->adjustSize();
    after(lbl3, line3);
    connect(lbl19, &TRyClickControl::Clicked, this, &TfrmConfig::lbl19Click);
    connect(lbl8, &TRyClickControl::Clicked, this, [] {
        if (!ConfigFormLinks().WebSite.isEmpty())
            OpenInDesktopBrowser(QUrl(ConfigFormLinks().WebSite));
    });
    connect(lbl3, &TRyClickControl::Clicked, this, [] {
        if (!ConfigFormLinks().UpdateLog.isEmpty())
            OpenInDesktopBrowser(QUrl(ConfigFormLinks().UpdateLog));
    });
}

void TfrmConfig::SelectActivePage(TPage APage)
{
    pgctrlClient->SetActivePage(Pages[APage]);
    TZoneList *list = zvItems->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        list->Items(i)->SetSelected(list->Items(i)->Tag == APage);
    zvItems->UnLockZoneList();
    zvItems->update();
}

TfrmConfig::TPage TfrmConfig::ActivePage() const
{
    return TPage(std::max(0, int(std::find(Pages.begin(), Pages.end(), pgctrlClient->ActivePage())
                                 - Pages.begin())));
}

void TfrmConfig::LoadData()
{
    TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    if (!config)
        return;
    FIsLoadingData = true;
    for (const TConfigField &field : Fields())
        kLog.Guard("LoadData", [&] { field.Load(*this, *config); });
    UpdateEnables();
    UpdateSoundMissing();
    NetworkList->LoadNetworkItems();
    LoadDeviceLabels();
    FIsLoadingData = false;
    lbl20->SetCaption(tr("当前版本：") + TGlobalClient::GetCurrentVersion() + tr(" 您可以"));
    lbl20->adjustSize();
    lbl19->move(lbl20->geometry().right() + 1, lbl20->y());
}

void TfrmConfig::UpdateEnables()
{
    for (const THotKeyRow &row : HotKeys)
        row.Key->setEnabled(row.On->Checked());
    UpdateHotKeyClash();
    cbLeaveText->setEnabled(chkLeaveText->Checked());
    cbBusyText->setEnabled(chkBusyText->Checked());
    cbQuietText->setEnabled(chkQuietText->Checked());
    const bool idle = chkAutoLoginStatus->Checked();
    edtNoneMouseTime->setEnabled(idle);
    cbNoneMouseLoginStatus->setEnabled(idle);
    chkTurnToBusyWhenFullScreen->setEnabled(idle);
}

void TfrmConfig::LoadDeviceLabels()
{
    const TMultimediaOptions *options =
        GlobalClient ? GlobalClient->Config()->MultimediaOptions() : nullptr;
    if (!options)
        return;
    // As the device dialog and the calls find them: by name in the lists as they are now.
    const std::pair<TRyLabel *, TDeviceKind> labels[] = {
        {lblAudioCapture, TDeviceKind::Microphone},
        {lblAudioRender, TDeviceKind::Speaker},
        {lblVideoCapture, TDeviceKind::Camera}};
    for (const auto &[label, kind] : labels)
        label->SetCaption(DeviceChoiceText(PickDevice(DeviceNames(kind), *options, kind), kind));
    for (TRyLabel *label : {lblAudioCapture, lblAudioRender, lblVideoCapture})
        label->adjustSize();
}

void TfrmConfig::OnDeviceForm_DeviceChangedExecute()
{
    LoadDeviceLabels();
}

bool TfrmConfig::SaveData()
{
    TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    if (!config)
        return true;
    for (const TConfigField &field : Fields())
        field.Save(*this, *config);
    TFileWrite remembered = TFileWrite::Done();
    if (TLocalUser *account = SignedInAccount();
        account && FRememberPassword && chkAutoLogin->Checked()) {
        account->SetPassword(GlobalClient->LoginParams()->Password());
        account->SetRememberPWD(true);
        remembered = GlobalClient->LocalUserManager()->SaveLocalUsers();
    }
    FRememberPassword = false;
    const TFileWrite saved = config->SaveData();
    const TFileWrite written = !remembered ? remembered : saved;
    // The choices hold for this run either way; the person learns they will not outlive it.
    Notices::OnConfigChanged.Fire();
    return CheckSettingsWritten(written);
}

bool TfrmConfig::CheckData()
{
    // The folder is made when it is missing, where the folder rule puts it (never where the
    // program happened to start), and the box shows where that is; a folder that cannot be
    // made, or none at all, stops the save with nothing written.
    const QString folder = AbsoluteFolder(edtSavePath->text());
    QString reason;
    switch (MakeFolder(folder)) {
    case TFolderFault::ffNone:
        edtSavePath->setText(folder);
        return true;
    case TFolderFault::ffEmpty:
        reason = tr("文件保存目录不存在！");
        break;
    case TFolderFault::ffNotAFolder:
        reason = tr("“%1”不是文件夹，不能用作文件保存目录！").arg(folder);
        break;
    case TFolderFault::ffCannotMake:
        reason = tr("无法创建文件保存目录“%1”！").arg(folder);
        break;
    }
    RyMessageBox(reason, CurrentPalette().Text, mbtOK, mbiNone);
    edtSavePath->setFocus();
    return false;
}

void TfrmConfig::SetDataChanged(bool AChanged)
{
    if (AChanged && FIsLoadingData)
        return;
    FDataChanged = AChanged;
    btnApply->setEnabled(FDataChanged);
}

bool TfrmConfig::CheckNumbers()
{
    // Each number field on its page, so that the person sees the field the message names; an
    // empty field keeps its stored number.
    for (const TConfigField &field : Fields()) {
        for (QWidget *control : field.Controls(*this)) {
            const TNumberField *number = TNumberField::Of(qobject_cast<QLineEdit *>(control));
            const TNumberText kind = number ? number->Read().Kind : TNumberText::ntNumber;
            if (kind == TNumberText::ntNumber || kind == TNumberText::ntEmpty)
                continue;
            SelectActivePage(TPage(field.Page));
            return number->Check().has_value();
        }
    }
    return true;
}

void TfrmConfig::btnOKClick()
{
    if (!CheckNumbers() || !CheckData())
        return;
    if (SaveData())
        close();
}

void TfrmConfig::btnApplyClick()
{
    if (!CheckNumbers() || !CheckData())
        return;
    if (SaveData())
        SetDataChanged(false);
}

QStringList TfrmConfig::QuickReplies() const
{
    QStringList texts;
    TZoneList *list = zvQuickRelayList->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        texts << list->Items(i)->ZoneName();
    zvQuickRelayList->UnLockZoneList();
    return texts;
}

void TfrmConfig::AddQuickReply(const QString &AText)
{
    zvQuickRelayList->BeginUpdate();
    TZoneList *list = zvQuickRelayList->LockZoneList();
    TZone *zone = list->Add();
    zone->SetHeight(QuickReplyRowHeight);
    zone->SetZoneName(AText);
    zvQuickRelayList->UnLockZoneList();
    zvQuickRelayList->EndUpdate();
}

void TfrmConfig::btnAddQuickRelayTextClick()
{
    QString text;
    if (!RyInputBox(tr("添加快捷回复语"), tr("请输入常用的回复语"), QString(),
                    TTextField::QuickReply, text))
        return;
    text = text.trimmed();
    if (text.isEmpty())
        return;
    AddQuickReply(text);
    SetDataChanged(true);
}

void TfrmConfig::btnRemoveQuickRelayTextClick()
{
    zvQuickRelayList->BeginUpdate();
    TZoneList *list = zvQuickRelayList->LockZoneList();
    for (int i = list->Count() - 1; i >= 0; --i) {
        if (list->Items(i)->Selected()) {
            list->Delete(i);
            SetDataChanged(true);
        }
    }
    zvQuickRelayList->UnLockZoneList();
    zvQuickRelayList->EndUpdate();
    btnRemoveQuickRelayText->setEnabled(false);
}

void TfrmConfig::lbl19Click()
{
    if (FChecking)
        return;
    FChecking = true;
    // The question goes to the server without waiting (the request has its own time limit):
    // the window stays usable and hears the answer when it comes; closed before, it ends the
    // question with it, so nothing of it outlives the window.
    AskServerVersion(TGlobalClient::GetServerHost(), ConfigFormLinks().UpdatePort, this,
                     [this](const std::optional<QString> &AServer) {
                         ShowUpdateAnswer(
                             AServer.value_or(QLatin1String(FailedVersionAnswer)).trimmed(),
                             TGlobalClient::GetCurrentVersion());
                     });
}

void TfrmConfig::ShowUpdateAnswer(const QString &AServerVersion, const QString &AOwnVersion)
{
    FChecking = false;
    // The server's text is a version only when it reads as four numbers; anything else,
    // failures included, is said to be a failure, never "up to date". Nothing is downloaded
    // or started: the user is told where the new version is.
    static const QRegularExpression version(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"));
    const bool failed = AServerVersion == QLatin1String(FailedVersionAnswer)
                        || !version.match(AServerVersion).hasMatch();
    ShowUpdateCheckAnswer(failed,
                          !failed && TGlobalClient::IsNewerVersion(AServerVersion, AOwnVersion),
                          AServerVersion, AOwnVersion);
}

void ShowUpdateCheckAnswer(bool AFailed, bool ANewer, const QString &AServerVersion,
                           const QString &AOwnVersion)
{
    if (AFailed)
        RyMessageBox(TfrmConfig::tr("检查更新失败，请稍后再试！"), mbtOK, mbiWarning);
    else if (ANewer)
        RyMessageBox(TfrmConfig::tr("发现新版本 %1（当前版本 %2），请通过软件包管理器更新。")
                         .arg(AServerVersion, AOwnVersion),
                     mbtOK, mbiOK);
    else
        RyMessageBox(TfrmConfig::tr("当前软件已是最新版，无需更新！"), mbtOK, mbiOK);
}

TConfigFormLinks &ConfigFormLinks()
{
    static TConfigFormLinks links;
    return links;
}

void OpenConfigForm(const QString &AActivePageName)
{
    kLog.Guard("OpenConfigForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmConfig)
            new TfrmConfig();
        frmConfig->SelectActivePage(TfrmConfig::PageOfKey(AActivePageName));
        ShowAndRaise(frmConfig);
    });
}

void CloseConfigForm()
{
    kLog.Guard("CloseConfigForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmConfig *form = frmConfig) {
            frmConfig = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterConfigForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenConfigForm = OpenConfigForm;
    AWizard.Routines.CloseConfigForm = CloseConfigForm;
}
