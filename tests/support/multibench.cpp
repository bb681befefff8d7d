/*
 * Starts simulated chips, builds a window that offers their ports, and drives its port table as a
 * user would. Start has to succeed first, because the other methods use the window it creates. It
 * puts the port paths into TELVAROKIT_PORTS before it constructs that window.
 */
#include "multibench.h"

#include "multiport.h"

#include <QComboBox>

MultiBench::~MultiBench()
{
    window.reset();
    chips.clear();
}

bool MultiBench::Start(int count, bool pacing, const QStringList &extraPorts)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        auto chip = std::make_unique<SimChip>();
        chip->setPacing(pacing);
        if (!chip->start(dir.file(QStringLiteral("ttySIM%1").arg(i))))
            return false;
        paths << chip->portPath();
        chips.push_back(std::move(chip));
    }
    qputenv("TELVAROKIT_PORTS", (paths + extraPorts).join(QLatin1Char(':')).toLocal8Bit());
    window = std::make_unique<TelvaroKit>();
    window->tools.guiMode = false;
    return true;
}

bool MultiBench::Pick(int row, const QString &path)
{
    auto *box = qobject_cast<QComboBox *>(window->ui.multiRegTable->cellWidget(row, MultiPortColumn));
    // A row without a combo box and a port that is not offered both end as -1, so the caller gets
    // false for either.
    const int index = box ? box->findText(PortNameForPath(path)) : -1;
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    return true;
}

bool MultiBench::ConnectAll()
{
    for (size_t i = 0; i < chips.size(); ++i) {
        if (!PickChip(int(i) + 1, int(i)))
            return false;
    }
    window->MultiFwConnect();
    return window->MultiPorts.size() == int(chips.size());
}

int MultiBench::Reports() const
{
    return window->ThreadSuccessCount + window->ThreadFailCount;
}

int MultiBench::PortRows() const
{
    // Row 0 takes no board, which is why ConnectAll puts chip 0 in row 1.
    return window->ui.multiRegTable->rowCount() - 1;
}
