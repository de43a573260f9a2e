// The image list keeps its own copy of what it is given and hands out its entries by index.
#include "UI/IconList.h"
#include "UI/Resource.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Counts the reports that reach the global UIExceptionHook and keeps the last module and unit. The
// hook captures this, so the destructor must clear it; it resets to null rather than to an earlier
// hook, so two counters must not overlap.
struct LogCounter {
    LogCounter()
    {
        UIExceptionHook = [this](const QString &, const QString &AModule, const QString &AUnit,
                                 const QString &, const QString &) {
            ++Count;
            LastModule = AModule;
            LastUnit = AUnit;
        };
    }
    ~LogCounter() { UIExceptionHook = nullptr; }
    int Count = 0;
    QString LastModule, LastUnit;
};

QImage Filled(QColor AColor)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(AColor);
    return image;
}

} // namespace

TEST(IconList, EntriesAreCopiesOfWhatWasAddedAndSharedWithGetImage)
{
    TRyImageList list;
    int changes = 0;
    list.SetOnChange([&](TRyImageList *Sender) {
        EXPECT_EQ(Sender, &list);
        ++changes;
    });
    QImage source = Filled(Qt::red);
    EXPECT_EQ(list.AddImage(source), 0);
    EXPECT_EQ(list.AddImage(Filled(Qt::blue)), 1);
    EXPECT_EQ(changes, 2);

    // Repainting the source after it was added must leave entry 0 red.
    source.fill(Qt::green);
    ASSERT_NE(list.GetImage(0), nullptr);
    EXPECT_EQ(list.GetImage(0)->pixelColor(3, 3), QColor(Qt::red));

    // GetImage points at the entry itself, so painting through it shows in the next call.
    list.GetImage(0)->fill(Qt::yellow);
    EXPECT_EQ(list.GetImage(0)->pixelColor(3, 3), QColor(Qt::yellow));
}

TEST(IconList, OutOfRangeAndMissingImagesAreQuietOrLogged)
{
    LogCounter log;
    TRyImageList list;
    list.AddImage(Filled(Qt::red));
    // Index 1 with one entry gives a silent null, while -1 below gives null and a report.
    EXPECT_EQ(list.GetImage(list.Count()), nullptr);
    EXPECT_EQ(log.Count, 0);

    EXPECT_EQ(list.GetImage(-1), nullptr);
    EXPECT_EQ(log.Count, 1);
    EXPECT_EQ(log.LastModule, QStringLiteral("UI.bpl"));
    EXPECT_EQ(log.LastUnit, QStringLiteral("RyUI_RyUI_IconList"));

    // The returned 0 is also a valid index, so the unchanged count and the second report show the
    // refusal.
    EXPECT_EQ(list.AddImage(QImage()), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(log.Count, 2);
}

TEST(IconList, ClearAlwaysNotifiesAndHandlerFailuresAreLogged)
{
    LogCounter log;
    TRyImageList list;
    int changes = 0;
    list.SetOnChange([&](TRyImageList *) { ++changes; });
    // Clearing notifies even though the list is already empty.
    list.Clear();
    EXPECT_EQ(changes, 1);

    // The throw ends up in the hook, not in the caller, and the image stays added.
    list.SetOnChange([](TRyImageList *) { throw std::runtime_error("handler failed"); });
    EXPECT_EQ(list.AddImage(Filled(Qt::red)), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(log.Count, 1);
}
