#pragma once
// The application object: start-up, the message loop, exceptions, the title.
//
// The loop handles input and other events first, then paints, and serves timer ticks only when
// nothing else is waiting. Modal boxes run the same loop.

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/Component.h"
#include "forms/Form.h"
#include "timers/TimerQueue.h"

namespace platform {

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    const char* ClassName() const override { return "TApplication"; }

    // Runs the start-up hook, if one is installed.
    void Initialize();
    std::function<void()> InitProc;

    // Creates a form. Reference is set before the form's constructor runs, so the form's own
    // handlers can use it while it is built; when construction fails it is reset to empty and
    // the exception goes on. The first form created becomes the main form.
    template <class T>
    void CreateForm(T*& Reference) {
        void* memory = ::operator new(sizeof(T));
        Reference = static_cast<T*>(memory);
        T* form = nullptr;
        try {
            form = new (memory) T(this);
        } catch (...) {
            Reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        try {
            form->AfterConstruction();
        } catch (...) {
            Reference = nullptr;
            delete form;
            throw;
        }
        if (mainForm_ == nullptr) mainForm_ = form;
    }

    // Shows the main form and runs the loop until the main form closes; then destroys the forms.
    void Run();

    // Runs the loop until done() holds.
    void HandleMessages(const std::function<bool()>& done);

    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    TForm* MainForm() const { return mainForm_; }

    // Labels the main window's icon and caption every error box; by default the module's name.
    std::string Title;

    // Shows an exception in the standard error box.
    void ShowException(const std::exception& error);

    // Runs a piece of the loop's work (an event's handler, a paint, a tick). Whatever it raises,
    // of any type, is kept and shown in the standard error box by the loop once the piece is done.
    void Dispatch(const std::function<void()>& code) noexcept;

    // The timers of this application's loop; installed as TTimerQueue::Main() while it lives.
    TTimerQueue& Timers() { return timers_; }

    // The class library's own deadlines (not the program's timers): `call` runs from the loop once
    // the moment has passed, unless cancelled first. Returns an id for Cancel.
    using TClock = std::chrono::steady_clock;
    int CallAt(TClock::time_point when, std::function<void()> call);
    void Cancel(int id);

    // Forms register themselves so that the loop paints them.
    void AddForm(TForm& form);
    void RemoveForm(TForm& form);
    const std::vector<TForm*>& Forms() const { return forms_; }

    // A descriptor of the library's own (a message bus) that the loop watches beside the
    // display's and the timers': asked before each wait what to wait for, served whenever it is
    // ready or due, between the events and the ticks.
    class TLoopSource {
    public:
        virtual int Descriptor() const = 0;
        virtual short Events() const = 0;  // for poll()
        virtual std::optional<TClock::time_point> Deadline() const = 0;
        // True when it did some work.
        virtual bool Serve() = 0;

    protected:
        ~TLoopSource() = default;
    };
    void AddSource(TLoopSource& source);
    void RemoveSource(TLoopSource& source);

private:
    void ShowPendingExceptions();
    bool HandleEvents();
    bool PaintForms();
    bool RunDueCalls();
    bool ServeSources();
    // Blocks until an event, a deadline, a timer or a give-back of memory is due.
    void Wait();
    void GiveBackMemoryWhenDue();

    // Owned here rather than kept in a static, so that it lives exactly as long as the
    // application: the destructor destroys the owned forms, and their timers, while it stands.
    TTimerQueue timers_;
    std::vector<int> timerDescriptors_;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    std::vector<TLoopSource*> sources_;
    bool terminated_ = false;
    std::deque<std::exception_ptr> pending_;
    struct TCall {
        TClock::time_point when;
        std::function<void()> call;
    };
    std::map<int, TCall> calls_;
    int nextCall_ = 1;
    TClock::time_point gaveBackMemory_{};
    bool memoryToGiveBack_ = true;  // work was done since the last give-back
};

extern TApplication* const Application;

// Runs the program's main block: an exception escaping it is shown in the start-up error box
// (or on standard error where no display can be opened) and makes the exit code 1.
int RunProgram(const std::function<void()>& main);

}  // namespace platform
