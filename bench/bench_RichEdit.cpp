// The message input box holding 200 inline pictures among 20,000 characters: one keystroke
// typed into it (with the repaint it causes) and reading it back as message text.
// Aim: a keystroke under 2 ms. Arguments: repaint after the key; one paragraph per picture
// (else the whole text is one paragraph).
#include "UI/RichEdit.h"
#include "WidgetBench.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Pictures = 200;
constexpr int Characters = 20000;

struct TFilledBox {
    QTemporaryDir Dir;
    std::unique_ptr<TRyRichEdit> Box = std::make_unique<TRyRichEdit>();

    // AParagraphs: each picture ends its own paragraph, else all is one paragraph.
    explicit TFilledBox(bool AParagraphs = false)
    {
        Box->resize(480, 160);
        Box->OnGetImageCode = [](TRyRichEdit *, quint32 AId, QString &ACode) {
            ACode = QStringLiteral("[Msg_Image]{%1}.png[/Msg_Image]").arg(AId);
        };
        // A few different files, as a conversation's pictures and emotions are.
        QStringList files;
        for (int i = 0; i < 8; ++i) {
            QImage image(32, 24, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 40, 160, 220));
            files << Dir.filePath(QStringLiteral("p%1.png").arg(i));
            image.save(files.back());
        }
        const QString run = QStringLiteral("会议纪要 \"draft\" \\ ok ")
                                .repeated(Characters / Pictures / 20 + 1)
                                .left(Characters / Pictures);
        for (int i = 0; i < Pictures; ++i) {
            Box->insertPlainText(run);
            Box->InsertImage(files.at(i % files.size()), quint32(i + 1));
            if (AParagraphs)
                Box->insertPlainText(QStringLiteral("\n"));
        }
        Box->setAttribute(Qt::WA_DontShowOnScreen);
        Box->show();
        QCoreApplication::processEvents();
    }
};

void BM_KeystrokeIntoAFullBox(benchmark::State &AState)
{
    TFilledBox filled(AState.range(1) != 0);
    QTextCursor middle = filled.Box->textCursor();
    middle.setPosition(filled.Box->document()->characterCount() / 2);
    filled.Box->setTextCursor(middle);
    for (auto _ : AState) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(filled.Box.get(), &press);
        if (AState.range(0))
            filled.Box->viewport()->repaint();
    }
}
BENCHMARK(BM_KeystrokeIntoAFullBox)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_GetCodeTextOfAFullBox(benchmark::State &AState)
{
    TFilledBox filled;
    for (auto _ : AState)
        benchmark::DoNotOptimize(filled.Box->GetCodeText());
}
BENCHMARK(BM_GetCodeTextOfAFullBox)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunWidgetBenchmarks(argc, argv);
}
