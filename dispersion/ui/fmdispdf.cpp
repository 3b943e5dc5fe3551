/*
 * Reads plate materials from an INI file and offers them in a modal list. The constructor loads
 * the file once, keeping the accepted setups and the reasons for the refused ones; Execute then
 * preselects the entry nearest to the caller's setup and hands back the picked one. List rows and
 * the setup vector share one order, so a row number is also the vector index.
 */
#include "dispersion/ui/fmdispdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeWidget>
#include <cmath>

#include "base/inireader.h"
#include "base/ui/prompt.h"
#include "dispersion/core/dispdata.h"

std::vector<TPlateWaveSetup> ReadDefaultSetups(const QString& FileName, QStringList* Refused)
{
    std::vector<TPlateWaveSetup> list;
    TIniReader ini;
    if (!ini.Load(FileName))
        return list;
    // A missing count reads as 0 and a negative one fails the loop test at once, so both give an
    // empty list.
    const int count = std::min(ini.ReadInteger(QStringLiteral("Header"), QStringLiteral("MaterialCount"), 0),
                               MaxMaterials);
    for (int i = 1; i <= count; ++i) {
        const QString section = QStringLiteral("Material%1").arg(i);
        TPlateWaveSetup s;
        s.Name = ini.ReadString(section, QStringLiteral("Material"));
        s.CL = ini.ReadFloat(section, QStringLiteral("CL"), 0);
        s.CT = ini.ReadFloat(section, QStringLiteral("CT"), 0);
        // Velocities are in m/s and the thickness in metres, so this is 1 mm. The file supplies
        // only name and velocities; the rest is filled in before CheckPlateSetup sees the setup.
        s.Thickness = 0.001;
        s.Header = true;
        s.Modes = PWModeBit(pwModeA) | PWModeBit(pwModeS);
        s.Scale = 0;
        // A section without a name is skipped silently, not reported in Refused, so gaps in the
        // numbering do no harm.
        if (s.Name.isEmpty())
            continue;
        const QString why = CheckPlateSetup(s);
        if (why.isEmpty())
            list.push_back(s);
        else if (Refused)
            *Refused << QStringLiteral("%1 \"%2\": %3").arg(section, s.Name, why);
    }
    return list;
}

QString DefaultSetupFileName()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dispersion.ini"));
    if (QFileInfo::exists(beside))
        return beside;
    const QString data =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("torvik/dispersion.ini"));
    // With no file in either place the path beside the program is returned, which gives the error
    // box of Execute a concrete name to show.
    return data.isEmpty() ? beside : data;
}

TfmDispersionDefaults::TfmDispersionDefaults(QWidget* AOwner, const QString& FileName) : TScaledDialogForm(AOwner)
{
    setWindowTitle(QStringLiteral("Default Properties"));
    SetHelpJump(QStringLiteral("CurveSetupDefault"));
    BtnOK()->setText(QStringLiteral("&OK"));
    BtnCancel()->setText(QStringLiteral("&Cancel"));
    BtnHelp()->setText(QStringLiteral("&Help"));
    auto* group = new QGroupBox(QStringLiteral("Default material list, select any entry to use as default:"), this);
    group->setGeometry(S(8), S(8), S(400), S(320));
    FLvDefaults = new QTreeWidget(group);
    FLvDefaults->setGeometry(S(10), S(22), S(380), S(288));
    FLvDefaults->setRootIsDecorated(false);
    FLvDefaults->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLvDefaults->setSelectionMode(QAbstractItemView::SingleSelection);
    FLvDefaults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLvDefaults->setHeaderLabels({QStringLiteral("Material"), QStringLiteral("CL [m/s]"), QStringLiteral("CT [m/s]")});
    FLvDefaults->setColumnWidth(0, S(220));
    FLvDefaults->setColumnWidth(1, S(70));
    FLvDefaults->setColumnWidth(2, S(70));
    SetClientSize(S(416), S(372));

    FFileName = FileName.isEmpty() ? DefaultSetupFileName() : FileName;
    FDefaultSetups = ReadDefaultSetups(FFileName, &FRefused);
    // One row for each setup, in vector order; sorting the list or skipping a row here would make
    // the handler below pick the wrong setup.
    for (const TPlateWaveSetup& s : FDefaultSetups) {
        auto* item = new QTreeWidgetItem(
            {s.Name, QString::asprintf("%0.0f", s.CL), QString::asprintf("%0.0f", s.CT)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        FLvDefaults->addTopLevelItem(item);
    }
    // The index is -1 when there is no current item; FSetup then keeps its last value.
    connect(FLvDefaults, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const int i = FLvDefaults->indexOfTopLevelItem(item);
        if (i >= 0 && size_t(i) < FDefaultSetups.size())
            FSetup = FDefaultSetups[size_t(i)];
    });
    connect(FLvDefaults, &QTreeWidget::itemDoubleClicked, this, [this] { SetModalResult(mrOk); });
}

int TfmDispersionDefaults::FindDefaultIndex() const
{
    for (size_t i = 0; i < FDefaultSetups.size(); ++i)
        if (std::fabs(FDefaultSetups[i].CL - FSetup.CL) < 0.1 && std::fabs(FDefaultSetups[i].CT - FSetup.CT) < 0.1)
            return int(i);
    return -1;
}

QString TfmDispersionDefaults::RefusedMaterialsText() const
{
    // The first few, one a line, and how many more: a box of hundreds of
    // lines would be taller than the screen, its OK out of reach.
    const qsizetype shown = FRefused.size() > MaxRefusedShown ? MaxRefusedShown - 1 : FRefused.size();
    QString text = QStringLiteral("These materials of %1 were left out:\n").arg(QDir::toNativeSeparators(FFileName)) +
                   FRefused.mid(0, shown).join(QLatin1Char('\n'));
    // With a limit of 5, five refused materials are all listed, while seven give four lines and
    // "... and 3 more.", so the text never exceeds five entries.
    if (shown < FRefused.size())
        text += QStringLiteral("\n... and %1 more.").arg(FRefused.size() - shown);
    return text;
}

bool TfmDispersionDefaults::Execute(TPlateWaveSetup& ASetup)
{
    // The working setup must be the caller's before FindDefaultIndex runs, since that compares
    // against FSetup.
    FSetup = ASetup;
    if (FDefaultSetups.empty()) {
        MessageDlg(QStringLiteral("Invalid or missing default setup up file %1\nNo default settings available.")
                       .arg(QDir::toNativeSeparators(FFileName)),
                   TMsgDlgType::mtError, mbOK);
        return false;
    }
    if (!FRefused.isEmpty())
        MessageDlgOn(this, RefusedMaterialsText(), TMsgDlgType::mtWarning, mbOK);
    const int index = std::max(FindDefaultIndex(), 0);
    FLvDefaults->setCurrentItem(FLvDefaults->topLevelItem(index));
    // Set directly as well, because selecting a row that is already current, as on a second
    // Execute, emits no currentItemChanged.
    FSetup = FDefaultSetups[size_t(index)];
    if (ShowModal() != mrOk)
        return false;
    ASetup = FSetup;
    return true;
}
