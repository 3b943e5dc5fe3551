#pragma once
// A prompt for tests: records every box and answers from a queue (the
// default answer when the queue is empty). Installed for its lifetime.
#include <deque>
#include <vector>

#include "base/ui/prompt.h"

class TScriptedPrompt : public IPrompt {
public:
    explicit TScriptedPrompt(int defaultAnswer = mrOk) : FDefault(defaultAnswer) { FOld = SetPrompt(this); }
    ~TScriptedPrompt() override { SetPrompt(FOld); }
    int Show(const TPromptRequest& r) override
    {
        Requests.push_back(r);
        if (OnShow)
            OnShow(r);
        if (Answers.empty())
            return FDefault;
        const int a = Answers.front();
        Answers.pop_front();
        return a;
    }
    std::deque<int> Answers;
    std::vector<TPromptRequest> Requests;
    std::function<void(const TPromptRequest&)> OnShow;

private:
    int FDefault;
    IPrompt* FOld = nullptr;
};
