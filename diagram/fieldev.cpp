/*
 * Replaces macros such as "=[Date]" in a text by fixed or computed values. The adders share one
 * routine, which restores the default macros when the list is empty, drops older entries of the
 * same macro and appends the new one. Expansion walks the fields in list order and searches a
 * lower-cased copy of the text, replacing at the same position in the copy and in the text. This
 * works because the lower-case form has the length of its source, so whoever changes the case
 * mapping must keep that property.
 */
#include "diagram/fieldev.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include "base/ui/vvinfo.h"

namespace {

const QString kMacroStart = QStringLiteral("=[");
const QString kSeparator = QStringLiteral("-");

}  // namespace

QString MacroLowerCase(const QString& S)
{
    // QString::toLower applies the full case mapping, which may change the
    // length (U+0130 becomes "i" and a combining dot); the simple mapping of
    // one unit at a time keeps every position.
    QString r = S;
    for (QChar& c : r)
        c = c.toLower();
    return r;
}

// --- TMacroField -------------------------------------------------------------

TMacroField::TMacroField(const QString& AMacro, const QString& AValue, const QString& AComment, bool AHotMacro,
                         TEvaluateEvent AEvalEvent, TEvaluateMethod AEvalMethod)
    : FMacro(AMacro),
      FMacroLow(MacroLowerCase(AMacro)),
      FValue(AValue),
      FComment(AComment),
      FIsHot(AHotMacro),
      FEvalEvent(std::move(AEvalEvent)),
      FEvalMethod(std::move(AEvalMethod))
{
}

QString TMacroField::GetValue(QObject* EvalObject)
{
    if (FEvalEvent)
        FValue = FEvalEvent(EvalObject, FMacro);
    else if (FEvalMethod)
        FValue = FEvalMethod(FMacro, EvalObject);
    return FValue;
}

// --- TFieldEvaluator ---------------------------------------------------------

TFieldEvaluator::TFieldEvaluator()
{
    TFieldEvaluator::AddDefaultFields();
}

TFieldEvaluator::~TFieldEvaluator() = default;

void TFieldEvaluator::AddDefaultFields()
{
    // The lambda holds a pointer to this evaluator. Copying is deleted in the class, so the fields
    // cannot end up in another evaluator with a pointer back to this one.
    const TEvaluateEvent def = [this](QObject* AObject, const QString& AMacro) {
        return DefaultEvaluate(AObject, AMacro);
    };
    // InternalAdd calls AddDefaultFields when the list is empty, so without the flag the first add
    // would recurse without end. From the second add on the list is no longer empty and the flag
    // can be down.
    FInAddDef = true;
    FFieldList.Clear();
    AddField(QStringLiteral("=[Date]"), QStringLiteral("Short date"), def);
    FInAddDef = false;
    AddField(QStringLiteral("=[LongDate]"), QStringLiteral("Long date"), def);
    AddField(QStringLiteral("=[Time]"), QStringLiteral("Short time"), def);
    AddField(QStringLiteral("=[LongTime]"), QStringLiteral("Long time"), def);
    AddField(QStringLiteral("=[AppTitle]"), QStringLiteral("Application title"), def);
    AddField(QStringLiteral("=[AppVersion]"), QStringLiteral("Application version"), def);
}

QString TFieldEvaluator::DefaultEvaluate(QObject*, const QString& AMacro) const
{
    // The comparisons below use lower-case literals, so "=[DATE]" and "=[Date]" both give the
    // short date.
    const QString m = MacroLowerCase(AMacro);
    const QLocale loc = QLocale::system();
    if (m == QLatin1String("=[date]"))
        return loc.toString(QDate::currentDate(), QLocale::ShortFormat);
    if (m == QLatin1String("=[longdate]"))
        return loc.toString(QDate::currentDate(), QLocale::LongFormat);
    if (m == QLatin1String("=[time]"))
        return loc.toString(QTime::currentTime(), QLocale::ShortFormat);
    if (m == QLatin1String("=[longtime]"))
        return loc.toString(QTime::currentTime(), QLocale::LongFormat);
    if (m == QLatin1String("=[apptitle]"))
        return GetProductName();
    if (m == QLatin1String("=[appversion]"))
        return GetReleaseText();  // "R" and the build date text
    return QStringLiteral("[n/a]");
}

TMacroField* TFieldEvaluator::InternalAdd(const QString& AMacro, const QString& AComment, const QString& AValue,
                                          bool AHot, TEvaluateEvent AEvent, TEvaluateMethod AMethod)
{
    // This runs before the test for an empty macro: adding an empty macro to a cleared list
    // returns nullptr but leaves the defaults in it. The call is virtual, so a descendant's own
    // set comes back.
    if (!FInAddDef && FFieldList.Count() == 0)
        AddDefaultFields();
    // An empty key would be found at every position, and the search loop in EvaluateString would
    // not end.
    if (AMacro.isEmpty())
        return nullptr;
    auto* field = new TMacroField(AMacro, AValue, AComment, AHot, std::move(AEvent), std::move(AMethod));
    // Separators are exempt, so several can stand in the list. Running backwards keeps the
    // remaining indexes valid after a deletion. A replaced macro moves to the end and is therefore
    // applied later in EvaluateString.
    if (!field->IsSeparator())
        for (int32_t i = FFieldList.Count() - 1; i >= 0; --i)
            if (FFieldList[i]->MacroLow() == field->MacroLow())
                FFieldList.Delete(i);
    FFieldList.Add(field);
    return field;
}

TMacroField* TFieldEvaluator::AddField(const QString& AMacro, const QString& AComment, TEvaluateEvent EvaluateEvent)
{
    return InternalAdd(AMacro, AComment, QString(), false, std::move(EvaluateEvent), nullptr);
}

TMacroField* TFieldEvaluator::AddField(const QString& AMacro, const QString& AComment, const QString& AValue)
{
    return InternalAdd(AMacro, AComment, AValue, false, nullptr, nullptr);
}

TMacroField* TFieldEvaluator::AddFieldHot(const QString& AMacro, const QString& AComment,
                                          TEvaluateEvent EvaluateEvent)
{
    return InternalAdd(AMacro, AComment, QString(), true, std::move(EvaluateEvent), nullptr);
}

TMacroField* TFieldEvaluator::AddFieldSeparator()
{
    return InternalAdd(kSeparator, QString(), QString(), false, nullptr, nullptr);
}

QString TFieldEvaluator::EvaluateString(QObject* AObject, const QString& Source)
{
    QString result = Source;
    if (!result.contains(kMacroStart))
        return result;
    QString low = MacroLowerCase(result);
    for (TMacroField* field : FFieldList) {
        if (field->IsSeparator())
            continue;
        const QString& key = field->MacroLow();
        qsizetype from = 0;
        qsizetype p;
        // With "a =[Date] b" and the value "1.2.24" the key is found at p = 2, its 7 units are
        // replaced in both strings, and the search goes on at 2 + 6 = 8, the blank before "b".
        while ((p = low.indexOf(key, from)) >= 0) {
            const QString value = field->GetValue(AObject);
            result.replace(p, key.size(), value);
            low.replace(p, key.size(), MacroLowerCase(value));
            // go on behind the value: a value holding its own macro would
            // otherwise be expanded for ever
            from = p + value.size();
        }
    }
    return result;
}

bool TFieldEvaluator::CheckIfHot(const QString& S) const
{
    if (!S.contains(kMacroStart))
        return false;
    const QString low = MacroLowerCase(S);
    for (const TMacroField* field : FFieldList)
        if (field->IsHot() && !field->IsSeparator() && low.contains(field->MacroLow()))
            return true;
    return false;
}
