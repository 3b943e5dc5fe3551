#include "dispersion/ui/fmdispdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "base/ui/prompt.h"
#include "dispersion/ui/dispini.h"

QString SInvalidDefaultsFile =
    QStringLiteral("Invalid or missing default setup up file %1\nNo default settings available.");

namespace {

QString Fixed0(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.0f", v);
    return QString::fromLatin1(buf);
}

}  // namespace

QString TfmDispersionDefaults::DispersionIniFileName()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dispersion.ini"));
    if (QFileInfo(beside).isFile())
        return beside;
    const QString installed =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("torvik/dispersion.ini"));
    return installed.isEmpty() ? beside : installed;
}

TfmDispersionDefaults::TfmDispersionDefaults(QWidget* AOwner, const QString& AFileName)
    : TScaledDialogForm(AOwner), FFileName(AFileName.isEmpty() ? DispersionIniFileName() : AFileName)
{
    setWindowTitle(QStringLiteral("Default Properties"));
    SetHelpJump(QStringLiteral("CurveSetupDefault"));
    auto* group = new QGroupBox(QStringLiteral("Default material list, select any entry to use as default:"));
    FLvDefaults = new QTreeWidget;
    FLvDefaults->setRootIsDecorated(false);
    FLvDefaults->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLvDefaults->setSelectionMode(QAbstractItemView::SingleSelection);
    FLvDefaults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLvDefaults->setHeaderLabels(
        {QStringLiteral("Material"), QStringLiteral("CL [m/s]"), QStringLiteral("CT [m/s]")});
    FLvDefaults->setColumnWidth(0, S(220));
    FLvDefaults->setColumnWidth(1, S(70));
    FLvDefaults->setColumnWidth(2, S(70));
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(FLvDefaults);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(S(8), S(8), S(8), S(41));
    layout->addWidget(group);
    SetClientSize(S(416), S(372));

    const TDispIniFile ini(FFileName);
    const int32_t count = std::min(ini.ReadInteger(QStringLiteral("Header"), QStringLiteral("MaterialCount"), 0),
                                   MaxMaterialCount);
    for (int32_t i = 1; i <= count; ++i) {
        const QString section = QStringLiteral("Material%1").arg(i);
        TPlateWaveSetup s;
        s.Name = ini.ReadString(section, QStringLiteral("Material"), QString());
        s.CL = ini.ReadFloat(section, QStringLiteral("CL"), 0);
        s.CT = ini.ReadFloat(section, QStringLiteral("CT"), 0);
        s.Thickness = 0.001;
        s.Header = true;
        s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
        s.Scale = 0;
        if (s.Name.isEmpty() || !(s.CL > 0) || !(s.CT > 0) || !(s.CL > s.CT))
            continue;
        FDefaultSetups.push_back(s);
        auto* item = new QTreeWidgetItem({s.Name, Fixed0(s.CL), Fixed0(s.CT)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        FLvDefaults->addTopLevelItem(item);
    }
    connect(FLvDefaults, &QTreeWidget::itemClicked, this, [this] { ItemClicked(); });
    connect(FLvDefaults, &QTreeWidget::currentItemChanged, this, [this] { ItemClicked(); });
    connect(FLvDefaults, &QTreeWidget::itemDoubleClicked, this, [this] { BtnOK()->click(); });
}

int TfmDispersionDefaults::FindDefaultIndex() const
{
    for (size_t i = 0; i < FDefaultSetups.size(); ++i)
        if (std::fabs(FDefaultSetups[i].CL - FSetup.CL) < 0.1 && std::fabs(FDefaultSetups[i].CT - FSetup.CT) < 0.1)
            return int(i);
    return -1;
}

void TfmDispersionDefaults::ItemClicked()
{
    const int i = FLvDefaults->indexOfTopLevelItem(FLvDefaults->currentItem());
    if (i >= 0 && size_t(i) < FDefaultSetups.size())
        FSetup = FDefaultSetups[size_t(i)];
}

bool TfmDispersionDefaults::Execute(TPlateWaveSetup& ASetup)
{
    FSetup = ASetup;
    if (FDefaultSetups.empty()) {
        MessageDlg(SInvalidDefaultsFile.arg(FFileName), TMsgDlgType::mtError, mbOK);
        return false;
    }
    const int found = FindDefaultIndex();
    // The first selection copies nothing: OK at once keeps the setup. A
    // click, or a selection moved by the keys, copies the entry.
    {
        const QSignalBlocker block(FLvDefaults);
        FLvDefaults->setCurrentItem(FLvDefaults->topLevelItem(found < 0 ? 0 : found));
    }
    if (ShowModal() != mrOk)
        return false;
    ASetup = FSetup;
    return true;
}
