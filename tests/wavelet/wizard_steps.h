#pragma once
// Drives the wizard that runs modally: at every turn of the event loop,
// while the watch runs, OnStep is called once for each step the active
// wizard moves to (its Step(), 0 .. 4).
#include <QApplication>
#include <QTimer>
#include <functional>

#include "wavelet/wzautotra.h"

class TWizardSteps {
public:
    explicit TWizardSteps(std::function<void(TfmAutoTrafoWizard&, int)> AOnStep) : FOnStep(std::move(AOnStep))
    {
        FPoll.setInterval(0);
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            auto* w = qobject_cast<TfmAutoTrafoWizard*>(QApplication::activeModalWidget());
            if (!w || w->Step() == FLastStep)
                return;
            FLastStep = w->Step();
            FOnStep(*w, FLastStep);
        });
    }
    void Start()
    {
        FLastStep = -1;
        FPoll.start();
    }
    void Stop() { FPoll.stop(); }
    // The last step seen (-1 before the first).
    int LastStep() const { return FLastStep; }

private:
    std::function<void(TfmAutoTrafoWizard&, int)> FOnStep;
    QTimer FPoll;
    int FLastStep = -1;
};
