/*
 * Looks up the default extension and dialog filter for a file kind in a fixed table, and turns
 * such a "description|masks" filter text into the name filters a Qt file dialog takes.
 */
#include "base/filedef.h"

namespace {

struct TFileKindEntry {
    int Kind;
    const char* DefaultExt;
    const char* Filter;
};

const TFileKindEntry FileKinds[] = {
    {3, "log", "LOG - Text log files|*.log;*.log"},
    {4, "pri", "Torvik Primary Data|*.pri;*.pridb"},
    {5, "qhw", "Torvik Hardware Configuration|*.qhw"},
    {6, "tdc", "Torvik Dispersion Curve|*.tdc"},
    {7, "tra", "Torvik Transient Data|*.tra;*.tradb"},
    {8, "xml", "XML - Extensible Markup Language|*.xml"},
};

}  // namespace

bool GetFileKind(int Kind, QString& DefaultExt, QString& Filter)
{
    // The second modulo keeps negative kinds in 0..127, since C++ % keeps the sign: 132 gives 4,
    // and -124 gives -124 + 128 = 4.
    const int code = ((Kind % 128) + 128) % 128;
    for (const TFileKindEntry& e : FileKinds)
        if (e.Kind == code) {
            DefaultExt = QString::fromLatin1(e.DefaultExt);
            Filter = QString::fromLatin1(e.Filter);
            return true;
        }
    return false;
}

QStringList DialogNameFilters(const QString& Filter)
{
    QStringList result;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    // Texts are taken in pairs, so a last description without masks is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& m : masks)
            m = m.trimmed();
        result << parts[i].trimmed() + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}
