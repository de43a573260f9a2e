// Zone view costs beside QListView in the same run: the layout of 10,000 rows in 200 groups,
// one status change that re-sorts a 1,000-row group, and one paint of a visible page (rows
// of text only, as QListView's trivial delegate draws them, and the roster's real rows).
// Aims: layout and paint within 2x of QListView, a page paint under 4 ms.
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "WidgetBench.h"
#include "ZoneSampleRows.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Groups = 200;
constexpr int PerGroup = 50;
const QSize ViewSize(280, 600);

// The same rows as a flat list: a group header, then its people, two heights.
class TRowModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex &AParent) const override
    {
        return AParent.isValid() ? 0 : Groups * (PerGroup + 1);
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (ARole == Qt::DisplayRole)
            return QStringLiteral("联系人 %1").arg(AIndex.row());
        return QVariant();
    }
};

class TTrivialDelegate : public QStyledItemDelegate {
public:
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override
    {
        APainter->drawText(AOption.rect.adjusted(28, 0, 0, 0), Qt::AlignVCenter,
                           AIndex.data().toString());
    }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &AIndex) const override
    {
        const int inGroup = AIndex.row() % (PerGroup + 1);
        const int group = AIndex.row() / (PerGroup + 1);
        return QSize(200, inGroup == 0 ? 28 : group % 2 ? 52 : 32);
    }
};

std::unique_ptr<QListView> MakeListView(TRowModel &AModel, TTrivialDelegate &ADelegate)
{
    auto view = std::make_unique<QListView>();
    view->setModel(&AModel);
    view->setItemDelegate(&ADelegate);
    view->resize(ViewSize);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

std::unique_ptr<TRyZoneView> MakeZoneView(bool ARosterRows)
{
    auto view = std::make_unique<TRyZoneView>();
    view->resize(ViewSize);
    if (ARosterRows) {
        InstallSampleHandlers(view.get(), ZoneSamplePalette(Qt::white));
    } else {
        view->Events().OnDrawZone = [](QObject *, QPainter &APainter, TZone *AZone,
                                       const QRect &ARect) {
            APainter.drawText(ARect.adjusted(28, 0, 0, 0), Qt::AlignVCenter, AZone->ZoneName());
        };
    }
    FillSampleRoster(view.get(), Groups, PerGroup);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

void BM_ZoneViewLayout(benchmark::State &state)
{
    auto view = MakeZoneView(false);
    TRyZonePage *page = view->ActivePage();
    for (auto _ : state)
        page->RebuildDisplay();
    state.counters["rows"] = page->VisibleZoneCount();
}
BENCHMARK(BM_ZoneViewLayout)->Unit(benchmark::kMicrosecond);

void BM_QListViewLayout(benchmark::State &state)
{
    TRowModel model;
    TTrivialDelegate delegate;
    auto view = MakeListView(model, delegate);
    for (auto _ : state)
        view->doItemsLayout();
    state.counters["rows"] = model.rowCount(QModelIndex());
}
BENCHMARK(BM_QListViewLayout)->Unit(benchmark::kMicrosecond);

// A person of a 1,000-row group changes status: the group re-sorts by status, then name, and
// the page is laid out again for the next paint.
void BM_ZoneViewStatusResort(benchmark::State &state)
{
    auto view = std::make_unique<TRyZoneView>();
    view->resize(ViewSize);
    FillSampleRoster(view.get(), Groups - 20, PerGroup);
    view->BeginUpdate();
    TZoneList *list = view->LockZoneList();
    TZone *group = list->Insert(0);
    group->SetExpanded(true);
    for (int i = 0; i < 1000; ++i) {
        TZone *person = group->ChildZones().Add();
        person->Tag = i % 5;
        person->SetZoneName(QStringLiteral("联系人 %1").arg(i, 4, 10, QLatin1Char('0')));
    }
    view->UnLockZoneList();
    view->EndUpdate();
    view->show();
    QCoreApplication::processEvents();
    const auto byStatusThenName = [](TZone *A, TZone *B) {
        return A->Tag != B->Tag ? A->Tag - B->Tag : A->ZoneName().compare(B->ZoneName());
    };
    int round = 0;
    for (auto _ : state) {
        TZoneList *zones = view->LockZoneList();
        TZone *person = group->ChildZones().Items(round++ % 1000);
        person->Tag = (person->Tag + 1) % 5;
        group->ChildZones().SortList(byStatusThenName);
        view->ActivePage()->RebuildDisplay();
        Q_UNUSED(zones);
        view->UnLockZoneList();
    }
}
BENCHMARK(BM_ZoneViewStatusResort)->Unit(benchmark::kMicrosecond);

template <typename Widget> void PaintPage(benchmark::State &state, Widget &AWidget)
{
    QImage target(ViewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        AWidget.render(&painter);
    }
}

void BM_ZoneViewPaintPage(benchmark::State &state)
{
    auto view = MakeZoneView(false);
    PaintPage(state, *view);
    state.counters["rows"] = view->ActivePage()->DisplayZoneList().size();
}
BENCHMARK(BM_ZoneViewPaintPage)->Unit(benchmark::kMicrosecond);

void BM_QListViewPaintPage(benchmark::State &state)
{
    TRowModel model;
    TTrivialDelegate delegate;
    auto view = MakeListView(model, delegate);
    PaintPage(state, *view);
}
BENCHMARK(BM_QListViewPaintPage)->Unit(benchmark::kMicrosecond);

// The roster as users see it: faces, status marks, names, signatures, hover and selection.
void BM_ZoneViewPaintRosterPage(benchmark::State &state)
{
    auto view = MakeZoneView(true);
    PaintPage(state, *view);
    state.counters["rows"] = view->ActivePage()->DisplayZoneList().size();
}
BENCHMARK(BM_ZoneViewPaintRosterPage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWidgetBenchmarks(argc, argv, [](const QTemporaryDir &) {
        // The shipped skins choose the interface font the rows are drawn in.
        return InitShippedSkins();
    });
}
