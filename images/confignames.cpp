#include "confignames.h"

#include "constants.h"

bool IsValidConfigName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || refused.contains(c))
            return false;
    }
    return true;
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
