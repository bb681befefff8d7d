#include "confignames.h"

#include "constants.h"
#include "savedfiles.h"

#include <QComboBox>
#include <QCompleter>
#include <QSettings>

bool IsValidConfigName(const QString &name)
{
    if (name.trimmed().isEmpty() || name.contains(QLatin1String("..")))
        return false;
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c))
            return false;
    }
    return true;
}

void SetUpConfigNameBox(QComboBox *box)
{
    box->setInsertPolicy(QComboBox::NoInsert);
    // The box takes a listed name in place of the typed one when they match
    // by the completer's rule: on losing focus it would load that file.
    if (QCompleter *completer = box->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
}

QString ConfigFilePath(const QString &name)
{
    return ConfigFolder + QLatin1Char('/') + name + QStringLiteral(".ini");
}

bool IsSequenceName(const QString &name)
{
    return name.startsWith(SequenceMarker, Qt::CaseSensitive);
}

bool RepeatFlagSet(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

namespace {

// Each list (a settings array) ends with its size, written after its entries.
bool ListsComplete(QSettings &settings)
{
    for (const QString &list : settings.childGroups()) {
        settings.beginGroup(list);
        int last = 0;
        for (const QString &entry : settings.childGroups()) {
            bool number = false;
            const int index = entry.toInt(&number);
            if (number)
                last = qMax(last, index);
        }
        bool number = false;
        const int size = settings.value(QStringLiteral("size")).toString().toInt(&number);
        settings.endGroup();
        if (last > 0 && (!number || size < last))
            return false;
    }
    return true;
}

} // namespace

QString ConfigFileProblem(const QString &path)
{
    QByteArray text;
    const QString problem = SettingsFileProblem(path, &text);
    if (!problem.isEmpty())
        return problem;
    if (text.isEmpty())
        return QStringLiteral("is empty");
    // Saved files end with a line end: a cut write leaves the last line open.
    if (!text.endsWith('\n'))
        return QStringLiteral("is incomplete (its last line is cut)");
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("is not a settings file");
    if (!ListsComplete(settings))
        return QStringLiteral("is incomplete (a list ends early)");
    return QString();
}
