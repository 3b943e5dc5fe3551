/*
 * Lets the user pick a window arrangement from a list of thumbnails. The overload of Execute that
 * takes a code string builds the list from the default arrangement and the layout file, looks for
 * the row matching the current arrangement and calls the index overload, which fills the view and
 * runs the dialog. FillLayoutView keeps FList in step with the rows, so that the chosen row number
 * can be turned back into codes.
 */
#include "diagram/fmlayout.h"

#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "base/delaydll.h"
#include "base/inireader.h"
#include "base/regedit.h"
#include "base/ui/nyimagelist.h"
#include "base/ui/prompt.h"

QString SLayoutCaption = QStringLiteral("Page Layouts");
QString SLayoutAvailable = QStringLiteral("&Available Layouts:");
QString SLayoutDefault = QStringLiteral("Default Layout");
QString SLayoutItem = QStringLiteral("Layout %1");
QString SLayoutFileError =
    QStringLiteral("Screen Layout File \"%1\" not found or version conflict.\nOnly a default layout is available.");

namespace {

constexpr int kThumbW = 100, kThumbH = 75;
constexpr int kMaxLayouts = 100;

// The text parsed and written again; empty when it does not parse.
QString Normalised(const QString& text)
{
    // Gives two spellings of the same arrangement one common text, so that they can be compared as
    // strings.
    TArrangeCodeRawArray codes;
    return StrToArrangeCodes(text, codes) ? ArrangeCodesToStr(codes) : QString();
}

}  // namespace

QString ScreenLayoutFileName()
{
    QString name;
    try {
        const auto reg = TUserRegistry::CreateGeneral(QString(), false);
        if (reg && reg->OpenApplicationKey(false))
            name = reg->DefReadString(QStringLiteral("ScreenLayoutFile"), QString());
    } catch (const Exception&) {
        name.clear();  // a value of another type counts as unset
    }
    // A configured name is returned without a look at the disk; a file that cannot be loaded is
    // reported later by LoadLayoutList.
    if (!name.isEmpty())
        return name;
    return QDir::cleanPath(SuiteBinFolder() + QStringLiteral("../Opalix/layout.ini"));
}

TfmPageLayout::TfmPageLayout(QWidget* AOwner) : TScaledDialogForm(AOwner), FLayoutFileName(ScreenLayoutFileName())
{
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, false);
    setSizeGripEnabled(true);
    setWindowTitle(SLayoutCaption);
    SetHelpJump(QStringLiteral("Opalix_PageLayout"));
    FImages = new TNyImageList(this);
    FImages->SetSize(kThumbW, kThumbH);
    FGroup = new QGroupBox(SLayoutAvailable, this);
    FLvLayouts = new QListWidget(FGroup);
    FLvLayouts->setViewMode(QListView::IconMode);
    FLvLayouts->setIconSize(QSize(kThumbW, kThumbH));
    FLvLayouts->setResizeMode(QListView::Adjust);
    FLvLayouts->setMovement(QListView::Static);
    FLvLayouts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLvLayouts->setSelectionMode(QAbstractItemView::SingleSelection);
    FLvLayouts->setWordWrap(true);
    const int gridW = kThumbW + S(24), gridH = kThumbH + fontMetrics().height() + S(16);
    FLvLayouts->setGridSize(QSize(gridW, gridH));
    QPalette pal = FLvLayouts->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    FLvLayouts->setPalette(pal);
    connect(FLvLayouts, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // click() does nothing on a disabled button, so a double click obeys the same rule as OK
    // itself.
    connect(FLvLayouts, &QListWidget::itemDoubleClicked, this, [this] { BtnOK()->click(); });
    // Two columns and three rows of thumbnails, with the group's margins.
    const int scroll = FLvLayouts->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Without scaling a grid cell is 100 + 24 = 124 wide, so with a scroll bar of 17 the width is
    // 248 + 17 + 4 + 32 = 301, just above the minimum of 294. The height below adds half a row to
    // the three full ones, which leaves the top of a fourth row in view.
    const int w = 2 * gridW + scroll + 4 + 2 * S(8) + 2 * S(8);
    const int h = 3 * gridH + gridH / 2 + fontMetrics().height() + S(16) + S(8) + S(41);
    setMinimumSize(S(294), S(320));
    SetClientSize(std::max(w, S(294)), std::max(h, S(320)));
}

void TfmPageLayout::LoadLayoutList(int NumWindows, QStringList& CodeList)
{
    CodeList.clear();
    TArrangeCodeRawArray codes;
    DefaultArrangeCodes(NumWindows, codes);
    // The default goes in before the file is opened, so the list has an entry even when the file
    // fails.
    CodeList << ArrangeCodesToStr(codes);
    TIniReader ini;
    if (!ini.Load(FLayoutFileName) ||
        ini.ReadString(QStringLiteral("ScreenLayoutsHeader"), QStringLiteral("Version")) != QLatin1String("0100")) {
        ShowError(SLayoutFileError.arg(FLayoutFileName));
        return;
    }
    const QString section = QStringLiteral("ScreenLayouts%1").arg(NumWindows);
    for (int i = 1; i <= kMaxLayouts; ++i) {
        // The number is padded to two digits: Layout01, Layout02, up to Layout100. The first value
        // that does not parse ends the list, so entries after a gap in the numbering are not
        // reached.
        const QString value = ini.ReadString(section, QStringLiteral("Layout%1").arg(i, 2, 10, QLatin1Char('0')));
        if (!StrToArrangeCodes(value, codes))
            break;
        CodeList << value;
    }
}

void TfmPageLayout::FillLayoutView(const QStringList& CodeList)
{
    FLvLayouts->clear();
    FList.clear();
    for (const QString& entry : CodeList) {
        TArrangeCodeRawArray codes;
        // Stopping here instead of skipping the entry keeps row i equal to CodeList[i], which the
        // index passed in and out of Execute relies on.
        if (!StrToArrangeCodes(entry, codes))
            break;
        FList << ArrangeCodesToStr(codes);
        const int image = DrawArrangeThumbnail(FImages, codes, true);
        // FList already holds the current entry, so the first one has size 1 and is the default,
        // and the third has size 3 and becomes "Layout 2".
        const QString caption = FList.size() == 1 ? SLayoutDefault : SLayoutItem.arg(FList.size() - 1);
        auto* item = new QListWidgetItem(FImages->Icon(image), caption, FLvLayouts);
        item->setData(Qt::UserRole, image);
    }
    if (FLvLayouts->count() > 0)
        FLvLayouts->setCurrentRow(0);
    UpdateButtons();
}

bool TfmPageLayout::Execute(int NumWindows, int& CodeIdx, const QStringList& CodeList)
{
    (void)NumWindows;
    FillLayoutView(CodeList);
    // FillLayoutView has selected row 0. That is undone first, so that an index out of range, such
    // as -1 for an unknown arrangement, opens the dialog with nothing selected and OK disabled.
    FLvLayouts->clearSelection();
    FLvLayouts->setCurrentItem(nullptr);
    if (CodeIdx >= 0 && CodeIdx < FLvLayouts->count())
        FLvLayouts->setCurrentRow(CodeIdx);
    UpdateButtons();
    if (ShowModal() != mrOk)
        return false;
    const QList<QListWidgetItem*> sel = FLvLayouts->selectedItems();
    if (sel.isEmpty())
        return false;
    CodeIdx = FLvLayouts->row(sel.front());
    return true;
}

bool TfmPageLayout::Execute(int NumWindows, const QString& CodeString, TArrangeCodeRawArray& Codes)
{
    QStringList list;
    LoadLayoutList(NumWindows, list);
    const QString wanted = Normalised(CodeString);
    int idx = -1;
    for (int i = 0; i < list.size() && idx < 0; ++i)
        if (!wanted.isEmpty() && Normalised(list[i]) == wanted)
            idx = i;
    if (!Execute(NumWindows, idx, list) || idx >= FList.size())
        return false;
    return StrToArrangeCodes(FList[idx], Codes);
}

void TfmPageLayout::UpdateButtons()
{
    BtnOK()->setEnabled(!FLvLayouts->selectedItems().isEmpty());
    BtnHelp()->setEnabled(!HelpJump().isEmpty());
}

void TfmPageLayout::resizeEvent(QResizeEvent* e)
{
    TScaledDialogForm::resizeEvent(e);
    const int m = S(8);
    FGroup->setGeometry(m, m, width() - 2 * m, BtnOK()->y() - 2 * m);
    const int top = FGroup->fontMetrics().height() + S(8);
    FLvLayouts->setGeometry(m, top, FGroup->width() - 2 * m, std::max(FGroup->height() - top - m, 0));
}

void TfmPageLayout::showEvent(QShowEvent* e)
{
    TScaledDialogForm::showEvent(e);
    // Deferred until the event loop runs again, when the list has its final geometry and centring
    // can work. With this as the context object the call is dropped if the dialog is destroyed
    // before.
    QTimer::singleShot(0, this, [this] {
        if (QListWidgetItem* item = FLvLayouts->currentItem(); item && item->isSelected())
            FLvLayouts->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    });
}
