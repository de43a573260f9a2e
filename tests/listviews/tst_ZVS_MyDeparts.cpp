// test01's own departments against tolva-server: the own and the linked department each
// once and open, the departments above the own row open, a new linked department from the
// server's answer, the own row's file button sending to the own devices, and the page's look.
#include "SignedInListTest.h"

#include "core/CurrentUser.h"
#include "directory/Departments.h"
#include "listviews/ZVS_MyDeparts.h"

namespace {

constexpr qint32 Me = 10001; // in department 2, under 1

class MyDepartments : public SignedInListTest {
protected:
    void SetUp() override
    {
        SignedInListTest::SetUp();
        if (HasFatalFailure())
            return;
        ShowMine();
    }
    void ShowMine(QSize ASize = QSize(300, 460))
    {
        Panel.reset();
        MakeView(ASize);
        InitZVS_MyDeparts(View->ActivePage());
        Mine = gZVS_MyDeparts;
        Mine->InitWhenLoginSuccess();
        ShowPanel();
    }

    TZoneList &Rows() { return View->ActivePage()->Zones(); }
    static qint64 IdOf(const TZone *AZone)
    {
        return static_cast<TDepartNode *>(AZone->Data)->NodeId();
    }
    QList<qint64> TopRows()
    {
        QList<qint64> ids;
        for (int i = 0; i < Rows().Count(); ++i)
            ids << IdOf(Rows().Items(i));
        return ids;
    }
    TZone *Depart(qint64 AId) { return TZVS_MyDeparts::FindDepartZone(Rows(), AId); }

    TZVS_MyDeparts *Mine = nullptr;
};

} // namespace

// Each known department once, the own first; unknown or absent ids add no row.
TEST_F(MyDepartments, TheOwnAndTheLinkedDepartmentShowOnceEach)
{
    const struct {
        qint32 own, linked;
        QList<qint64> rows;
    } cases[] = {
        {2, 0, {2}},    {2, 2, {2}},  {0, 5, {5}},  {2, 5, {2, 5}},
        {2, 3, {2, 3}}, {-1, 99, {}}, {99, 6, {6}}, {1, 2, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.own).arg(c.linked).toStdString());
        Mine->LoadMyDeparts(c.own, c.linked);
        EXPECT_EQ(TopRows(), c.rows);
        EXPECT_EQ(Mine->HasNoData(), c.rows.isEmpty());
        for (int i = 0; i < Rows().Count(); ++i)
            EXPECT_TRUE(Rows().Items(i)->Expanded());
    }
    // Below an open top row, the departments above the own row open and the others not.
    Mine->LoadMyDeparts(1, 0);
    EXPECT_TRUE(Depart(2)->Expanded());
    EXPECT_FALSE(Depart(3)->Expanded());
    EXPECT_FALSE(Depart(5)->Expanded());
}

TEST_F(MyDepartments, ANewLinkedDepartmentFromTheServerRebuildsThePage)
{
    EXPECT_EQ(TopRows(), (QList<qint64>{2}));
    Client->CurrentUser()->ChangeLinkDepart(5).Background();
    ASSERT_TRUE(WaitUntil([&] { return TopRows() == QList<qint64>{2, 5}; }));
    EXPECT_TRUE(Depart(5)->Expanded());
    EXPECT_EQ(Depart(5)->ChildZones().Count(), 6);
    Client->CurrentUser()->ChangeLinkDepart(2).Background();
    ASSERT_TRUE(WaitUntil([&] { return TopRows() == QList<qint64>{2}; }));
}

// With SMS off, the spot of the file button on the own row (none is drawn there) sends the
// chosen files to the own id through the own devices' conversation.
TEST_F(MyDepartments, TheOwnRowsFileSpotSendsToTheOwnDevices)
{
    const QString file = QStringLiteral(TOLVA_BIN_DIR "/tolva-server");
    ListCommands().ChooseFilesToSend = [file] { return QStringList{file}; };
    TZone *me = nullptr;
    for (int i = 0; i < Depart(2)->ChildZones().Count(); ++i)
        if (static_cast<TDepartNode *>(Depart(2)->ChildZones().Items(i)->Data)->UserId() == Me)
            me = Depart(2)->ChildZones().Items(i);
    ASSERT_TRUE(me);
    const QPoint button = FindRowButton(me);
    ASSERT_FALSE(button.isNull());
    QTest::mouseMove(View, button);
    QTest::mouseClick(View, Qt::LeftButton, {}, button);
    EXPECT_EQ(Opened, (QStringList{"devices", QStringLiteral("file %1 %2").arg(file).arg(Me)}));
}

TEST_F(MyDepartments, Shots)
{
    for (const char *theme : {"浅色", "深色"}) {
        const QString name = QString::fromUtf8(theme);
        SkinManager->ChangeSkinTheme(name);
        ShowMine(QSize(300, 360));
        Mine->LoadMyDeparts(2, 5);
        QTest::mouseMove(View, Centre(Depart(5)->ChildZones().Items(0)));
        SaveShot(QStringLiteral("mydepartments"), name);
        const QRect row = View->ActivePage()->ClientRect(Depart(2));
        EXPECT_GT(Contrast(QRect(row.x() + 20, row.y() + 6, 30, 14)), 120) << theme;
    }
    SkinManager->ChangeToDefaultTheme();
}
