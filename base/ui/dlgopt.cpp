/*
 * Runs save dialogs around one stored name: SetFileName seeds FFileName, Execute preselects it,
 * and an accepted choice is written back to it. The image dialog also ties the extension to the
 * selected filter, before the dialog opens, when the filter changes and again after acceptance.
 */
#include "base/ui/dlgopt.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>

#include "base/ui/langcnst.h"

// Replaces the last suffix of the file part only, so dots in folder names do not count:
// "a.b/c.tar.gz" with "png" becomes "a.b/c.tar.png". Pass ext without its dot; an empty name stays
// empty.
QString ChangeFileExt(const QString& name, const QString& ext)
{
    if (name.isEmpty())
        return name;
    const QFileInfo fi(name);
    const QString file = fi.fileName();
    const QString base = fi.suffix().isEmpty() ? file : file.left(file.size() - fi.suffix().size() - 1);
    const QString dir = name.left(name.size() - fi.fileName().size());
    return dir + base + QLatin1Char('.') + ext;
}

TSaveDialogOptions::TSaveDialogOptions(QWidget* parent) : QFileDialog(parent)
{
    // Our own dialog, so that the extra button can join its layout.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setSizeGripEnabled(false);
    FBtnOptions = new QPushButton(SOptionsMenu, this);
    FBtnOptions->setFixedSize(100, 25);
    connect(FBtnOptions, &QPushButton::clicked, this, [this] {
        if (OnOptions)
            OnOptions(FBtnOptions);
    });
    // The button goes into a new row below the existing ones, in the last column.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(FBtnOptions, grid->rowCount(), grid->columnCount() - 1, Qt::AlignRight);
}

// A filter that is not in the list gives indexOf -1 and so index 0, for which ExtensionOf returns
// an empty string.
int TSaveDialogOptions::FilterIndex() const
{
    return int(nameFilters().indexOf(selectedNameFilter())) + 1;
}

void TSaveDialogOptions::SetFilterIndex(int i)
{
    const QStringList f = nameFilters();
    if (i >= 1 && i <= f.size())
        selectNameFilter(f[i - 1]);
}

bool TSaveDialogOptions::Execute()
{
    if (!FFileName.isEmpty())
        selectFile(FFileName);
    // Cleared before the dialog runs, so a cancelled run leaves no confirmed name from an earlier
    // one; FFileName keeps its value then.
    FConfirmedName.clear();
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty())
        return false;
    FFileName = selectedFiles().first();
    FConfirmedName = FFileName;
    return true;
}

TSaveDialogImage::TSaveDialogImage(QWidget* parent) : TSaveDialogOptions(parent)
{
    setNameFilters({QStringLiteral("Bitmap (*.bmp)"), QStringLiteral("JPEG (*.jpg *.jpeg)"),
                    QStringLiteral("PNG (*.png)")});
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite, false);
    connect(this, &QFileDialog::filterSelected, this, [this] { FilterChanged(); });
    SetFilterIndex(1);
    setDefaultSuffix(QStringLiteral("bmp"));
}

QString TSaveDialogImage::ExtensionOf(int filterIndex)
{
    switch (filterIndex) {
    case 1: return QStringLiteral("bmp");
    case 2: return QStringLiteral("jpg");
    case 3: return QStringLiteral("png");
    default: return {};
    }
}

QString TSaveDialogImage::TypedName() const
{
    if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        return edit->text();
    return {};
}

void TSaveDialogImage::FilterChanged()
{
    const QString ext = ExtensionOf(FilterIndex());
    if (ext.isEmpty())
        return;
    setDefaultSuffix(ext);
    const QString typed = TypedName();
    if (!typed.isEmpty())
        selectFile(ChangeFileExt(typed, ext));
    BtnOptions()->setEnabled(true);
}

bool TSaveDialogImage::Execute()
{
    const QString ext = ExtensionOf(FilterIndex());
    if (!FFileName.isEmpty() && !ext.isEmpty())
        FFileName = ChangeFileExt(FFileName, ext);
    if (!TSaveDialogOptions::Execute())
        return false;
    const QString after = ExtensionOf(FilterIndex());
    if (after.isEmpty())
        return false;
    // FConfirmedName is not changed along with it: "a.jpeg" accepted under the JPEG filter stays
    // there as "a.jpeg" while FFileName becomes "a.jpg".
    FFileName = ChangeFileExt(FFileName, after);
    return true;
}
