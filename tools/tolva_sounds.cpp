// tolva-sounds: synthesises the notification sounds the program ships, at build time.
//   tolva-sounds RECIPES OUTPUT_DIR
// RECIPES (resources/sounds/sounds.txt) names each file and its notes; each file is written
// as a wave file of 16-bit PCM, mono, 44100 samples a second.
#include "platform/UsageOnHelp.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Reads the recipe text line by line and turns each line into one wave file. Build parses the
// notes of a line, Mix sums them into floating-point samples, and WaveFile converts these to
// 16-bit data behind a header. SampleRate ties the stages together: it sets the sample positions
// in Mix and the rate stated in the header. The first bad line or failed write ends the run, and
// files committed before it stay.
constexpr int SampleRate = 44100;

// Frequency is in hertz, and StartMs counts from the beginning of the file, so notes may overlap
// or leave gaps. Loudness is a factor above 0 and up to 1.
struct TNote {
    double Frequency = 0;
    double StartMs = 0;
    double LengthMs = 0;
    double Loudness = 0;
};

// Returns false so that callers can report and leave in one statement.
bool Fail(const QString &AMessage)
{
    std::fprintf(stderr, "tolva-sounds: %s\n", qPrintable(AMessage));
    return false;
}

// "FREQUENCY:START:LENGTH:LOUDNESS"; false when a part is not a number in range.
bool ParseNote(const QString &AText, TNote &ANote)
{
    const QStringList parts = AText.split(u':');
    if (parts.size() != 4)
        return false;
    bool ok[4] = {};
    ANote = {parts[0].toDouble(&ok[0]), parts[1].toDouble(&ok[1]), parts[2].toDouble(&ok[2]),
             parts[3].toDouble(&ok[3])};
    // The frequency bounds are exclusive, so 20 itself is refused. A "nan" that parses as a number
    // fails these comparisons too.
    return ok[0] && ok[1] && ok[2] && ok[3] && ANote.Frequency > 20 && ANote.Frequency < 20000
           && ANote.StartMs >= 0 && ANote.LengthMs > 0 && ANote.LengthMs <= 5000
           && ANote.Loudness > 0 && ANote.Loudness <= 1;
}

// The notes mixed: each a soft bell (the tone with a little of its second and third
// harmonics), rising over 4 ms and decaying over its length, its last 10 ms faded out.
std::vector<double> Mix(const std::vector<TNote> &ANotes)
{
    double endMs = 0;
    for (const TNote &note : ANotes)
        endMs = std::max(endMs, note.StartMs + note.LengthMs);
    // The extra 50 ms leave silence after the last note: one note of 300 ms from 0 gives 350 *
    // 44100 / 1000 = 15435 samples.
    std::vector<double> samples(size_t((endMs + 50) * SampleRate / 1000), 0.0);
    for (const TNote &note : ANotes) {
        const size_t first = size_t(note.StartMs * SampleRate / 1000);
        const size_t count = size_t(note.LengthMs * SampleRate / 1000);
        const double attack = 0.004 * SampleRate, release = 0.010 * SampleRate;
        // With a third of the length as time constant, the envelope has fallen to exp(-3), about
        // 0.05, by the end; the release fade takes it on towards zero without a click.
        const double decay = count / 3.0;
        for (size_t i = 0; i < count && first + i < samples.size(); ++i) {
            const double t = double(i) / SampleRate;
            const double phase = 2 * std::numbers::pi * note.Frequency * t;
            const double tone =
                std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.10 * std::sin(3 * phase);
            double envelope = std::exp(-double(i) / decay);
            if (double(i) < attack)
                envelope *= double(i) / attack;
            if (double(count - i) < release)
                envelope *= double(count - i) / release;
            // 1.35 is 1 + 0.25 + 0.10, the most the three sines can add up to, so a single note
            // stays within its Loudness. Adding to the sample is what mixes overlapping notes.
            samples[first + i] += note.Loudness * envelope * tone / 1.35;
        }
    }
    // Notes that overlap never clip.
    double peak = 0;
    for (const double sample : samples)
        peak = std::max(peak, std::abs(sample));
    // One factor for the whole file keeps the notes' balance: a peak of 1.8 halves every sample.
    // Quieter mixes keep their level.
    if (peak > 0.9)
        for (double &sample : samples)
            sample *= 0.9 / peak;
    return samples;
}

// The RIFF wave file of the samples.
QByteArray WaveFile(const std::vector<double> &ASamples)
{
    QByteArray data;
    data.reserve(qsizetype(ASamples.size() * 2));
    for (const double sample : ASamples) {
        // Scaling by 32767 keeps both ends in range: -1.0 becomes -32767.
        const qint16 value = qint16(std::lround(std::clamp(sample, -1.0, 1.0) * 32767));
        char bytes[2];
        qToLittleEndian<qint16>(value, bytes);
        data.append(bytes, 2);
    }
    // Wave files are little-endian, so numbers are converted explicitly whatever the host's byte
    // order.
    const auto u32 = [](quint32 AValue) {
        char bytes[4];
        qToLittleEndian<quint32>(AValue, bytes);
        return QByteArray(bytes, 4);
    };
    const auto u16 = [](quint16 AValue) {
        char bytes[2];
        qToLittleEndian<quint16>(AValue, bytes);
        return QByteArray(bytes, 2);
    };
    QByteArray file;
    // The size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
    // data header make 36. With 100 samples it is 236, in a file of 244 bytes.
    file += "RIFF" + u32(quint32(36 + data.size())) + "WAVE";
    // In order: PCM, one channel, samples a second, bytes a second, bytes per sample frame, bits
    // per sample.
    file += "fmt " + u32(16) + u16(1) + u16(1) + u32(SampleRate) + u32(SampleRate * 2) + u16(2)
            + u16(16);
    file += "data" + u32(quint32(data.size())) + data;
    return file;
}

bool Build(const QString &ARecipes, const QString &AOutput)
{
    QFile recipes(ARecipes);
    if (!recipes.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(QStringLiteral("cannot read ") + ARecipes);
    if (!QDir().mkpath(AOutput))
        return Fail(QStringLiteral("cannot make ") + AOutput);
    int written = 0;
    for (const QByteArray &raw : recipes.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Skipping empty parts allows several spaces between notes; the line is not empty here, so
        // there is a first part.
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        const QString name = parts.first();
        // Refusing a slash keeps the file directly in the output folder.
        if (!name.endsWith(QLatin1String(".wav")) || name.contains(u'/') || parts.size() < 2)
            return Fail(QStringLiteral("not a recipe: ") + line);
        std::vector<TNote> notes;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            TNote note;
            if (!ParseNote(parts[i], note))
                return Fail(QStringLiteral("not a note in %1: %2").arg(name, parts[i]));
            notes.push_back(note);
        }
        QSaveFile file(QDir(AOutput).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(WaveFile(Mix(notes))) < 0
            || !file.commit())
            return Fail(QStringLiteral("cannot write ") + file.fileName());
        ++written;
    }
    // Recipes holding only comments or blank lines count as a failure.
    return written > 0 || Fail(QStringLiteral("no sound in ") + ARecipes);
}

} // namespace

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv, "usage: tolva-sounds RECIPES OUTPUT_DIR"))
        return 0;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The list includes the program's own name, hence three for two arguments.
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: tolva-sounds RECIPES OUTPUT_DIR\n");
        return 2;
    }
    return Build(arguments[1], arguments[2]) ? 0 : 1;
}
