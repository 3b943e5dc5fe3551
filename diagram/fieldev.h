#pragma once
// Text macros such as "=[Date]" in headers, legends and comments, replaced by
// their current value whenever the text is painted or printed. A
// TFieldEvaluator keeps the macros known to one owner (a diagram container or
// a page) and expands them in a string; TMacroField is one macro.
#include <QString>
#include <functional>

#include "base/genutils.h"

class QObject;

// Computes the value of AMacro for AObject (the evaluator's owner).
using TEvaluateEvent = std::function<QString(QObject* AObject, const QString& AMacro)>;
// The same with the arguments the other way round; used when no event is set.
using TEvaluateMethod = std::function<QString(const QString& AMacro, QObject* AObject)>;

// The lower-case form used to find macros: every UTF-16 unit is lower-cased
// on its own, so the result has the length of the source and positions found
// in it are positions in the source.
QString MacroLowerCase(const QString& S);

class TMacroField {
public:
    TMacroField(const QString& AMacro, const QString& AValue, const QString& AComment, bool AHotMacro,
                TEvaluateEvent AEvalEvent, TEvaluateMethod AEvalMethod);

    const QString& Macro() const { return FMacro; }
    const QString& Comment() const { return FComment; }
    const QString& MacroLow() const { return FMacroLow; }
    bool IsHot() const { return FIsHot; }
    // The fixed value, or the value last computed.
    const QString& Value() const { return FValue; }
    bool IsSeparator() const { return FMacro == QLatin1String("-"); }

    // The event's answer when an event is set, else the method's; either is
    // kept as the value. Without both the fixed value.
    QString GetValue(QObject* EvalObject);

private:
    QString FMacro;
    QString FMacroLow;
    QString FValue;
    QString FComment;
    bool FIsHot;
    TEvaluateEvent FEvalEvent;
    TEvaluateMethod FEvalMethod;
};

class TFieldEvaluator {
public:
    // Makes the list with the default macros. A descendant that overrides
    // AddDefaultFields calls it from its own constructor (a constructor does
    // not dispatch to a descendant's override).
    TFieldEvaluator();
    virtual ~TFieldEvaluator();
    TFieldEvaluator(const TFieldEvaluator&) = delete;
    TFieldEvaluator& operator=(const TFieldEvaluator&) = delete;

    int32_t FieldCount() const { return FFieldList.Count(); }
    const TXObjectList<TMacroField>& Fields() const { return FFieldList; }

    // Empties the list and adds "=[Date]", "=[LongDate]", "=[Time]",
    // "=[LongTime]", "=[AppTitle]" and "=[AppVersion]" in this order.
    virtual void AddDefaultFields();

    // A computed macro. Each adder replaces an entry with the same macro
    // (in any case), appends the new one and returns it; an empty macro adds
    // nothing and gives nullptr. An emptied list regains its defaults first.
    TMacroField* AddField(const QString& AMacro, const QString& AComment, TEvaluateEvent EvaluateEvent);
    // A macro with a fixed value.
    TMacroField* AddField(const QString& AMacro, const QString& AComment, const QString& AValue);
    // A computed macro whose value changes while the text is on screen.
    TMacroField* AddFieldHot(const QString& AMacro, const QString& AComment, TEvaluateEvent EvaluateEvent);
    // A separator entry "-" for the macro menus; never matched.
    TMacroField* AddFieldSeparator();
    // Frees every field (the defaults come back with the next add).
    void ClearFields() { FFieldList.Clear(); }

    // Source with every registered macro replaced by its value, matched
    // without regard to case; the text outside the macros keeps its case.
    // Fields are applied in list order. A value is never searched again for
    // its own macro, so a value containing its own macro text stays as it is;
    // it is expanded by macros later in the list.
    QString EvaluateString(QObject* AObject, const QString& Source);
    // True when S contains "=[" and at least one hot macro.
    bool CheckIfHot(const QString& S) const;

    // The value of a default macro; "[n/a]" for any other.
    QString DefaultEvaluate(QObject* AObject, const QString& AMacro) const;

private:
    TMacroField* InternalAdd(const QString& AMacro, const QString& AComment, const QString& AValue, bool AHot,
                             TEvaluateEvent AEvent, TEvaluateMethod AMethod);

    TXObjectList<TMacroField> FFieldList;
    bool FInAddDef = false;
};
