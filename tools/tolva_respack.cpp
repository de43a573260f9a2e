// tolva-respack: builds Resource.dat from resources/ at build time.
//   tolva-respack SOURCE_DIR OUTPUT_FILE [--key KEY] [--plain] [--depfile FILE]
// Without --key the pack is enciphered with the program's default key; --plain writes it
// as a bare document.
#include "PackBuilder.h"

#include "UI/Resource.h"
#include "core/BitDocument.h"
#include "platform/UsageOnHelp.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

namespace {

// Turns the command line into one packed output file. TPackBuilder fills a TBitDocument from the
// source directory, the document is serialised to bytes, and a non-empty key sends those bytes
// through EncipherResourcePack before they are written. The dependency file comes last, since it
// lists what the builder read. A wrong argument count exits with 2, a failed build or write with
// 1.
const char usage[] = "usage: tolva-respack SOURCE_DIR OUTPUT_FILE [--key KEY] [--plain] "
                     "[--depfile FILE]";

} // namespace

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv, usage))
        return 0;
    // Rendering needs fonts but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen during construction, so the variable has to be set before
    // this.
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString key = DefaultResourcePackKey();
    QString depfile;
    // Options are cut out of the list, leaving the two paths in order wherever the options stood.
    // The i-- offsets the loop's ++i: in "src --key K out", K and then --key go at index 1, and
    // index 1 is read again, now "out".
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == u"--key" && i + 1 < arguments.size()) {
            key = arguments.takeAt(i + 1);
            arguments.removeAt(i--);
        } else if (arguments.at(i) == u"--plain") {
            // An empty key means no enciphering; of --key and --plain, the later one wins.
            key.clear();
            arguments.removeAt(i--);
        } else if (arguments.at(i) == u"--depfile" && i + 1 < arguments.size()) {
            depfile = arguments.takeAt(i + 1);
            arguments.removeAt(i--);
        }
    }
    if (arguments.size() != 2) {
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }

    TPackBuilder builder(arguments.at(0));
    TBitDocument document;
    if (!builder.Build(document)) {
        for (const QString &error : builder.Errors())
            std::fprintf(stderr, "tolva-respack: %s\n", qPrintable(error));
        return 1;
    }
    QByteArray bytes = document.SaveToBytes();
    if (!key.isEmpty())
        bytes = EncipherResourcePack(bytes, key);
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier pack
    // intact.
    QSaveFile out(arguments.at(1));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        std::fprintf(stderr, "tolva-respack: cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    if (!depfile.isEmpty()) {
        QFile deps(depfile);
        if (deps.open(QIODevice::WriteOnly)) {
            QByteArray text = arguments.at(1).toUtf8() + ':';
            for (const QString &file : builder.SourceFiles())
                text += " \\\n  " + QString(file).replace(u' ', QStringLiteral("\\ ")).toUtf8();
            deps.write(text + '\n');
        }
    }
    std::printf("tolva-respack: %s, %lld bytes\n", qPrintable(arguments.at(1)),
                static_cast<long long>(bytes.size()));
    return 0;
}
