// The order in which the application's loop serves what is waiting: input and other events
// first, then paints, then timer ticks. The three are made to wait together, while the loop is
// not running, and the real loop then serves them: a button press from a second X client, an
// expose of part of the window, and a timer that is already due.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Observer.h"
#include "XServer.h"
#include "controls/Button.h"
#include "forms/Application.h"
#include "timers/Timer.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

std::vector<std::string> served;

class TOrderForm : public TForm {
public:  // published
    TButton* Button1 = nullptr;
    TTimer* Timer1 = nullptr;
    void Button1Click(TObject*) { served.push_back("input"); }
    void FormPaint(TObject*) { served.push_back("paint"); }
    void Timer1Timer(TObject*) {
        served.push_back("tick");
        Timer1->Enabled = false;
    }

public:
    explicit TOrderForm(TComponent* owner) : TForm(owner) {}
    const TPublishedTable& Published() const override {
        static const TPublishedTable table{"TOrderForm",
                                           {PublishedField("Button1", &TOrderForm::Button1),
                                            PublishedField("Timer1", &TOrderForm::Timer1)},
                                           {PublishedMethod("Button1Click", &TOrderForm::Button1Click),
                                            PublishedMethod("FormPaint", &TOrderForm::FormPaint),
                                            PublishedMethod("Timer1Timer", &TOrderForm::Timer1Timer)}};
        return table;
    }
};

TOrderForm* OrderForm = nullptr;

// Runs the real loop until done() holds or ten seconds have passed; false on the timeout.
bool RunLoopUntil(const std::function<bool()>& done) {
    bool timedOut = false;
    const int timeout = Application->CallAt(TApplication::TClock::now() + 10s, [&] { timedOut = true; });
    Application->HandleMessages([&] { return done() || timedOut; });
    Application->Cancel(timeout);
    return !timedOut;
}

std::ptrdiff_t FirstIndexOf(const std::string& what) {
    const auto it = std::find(served.begin(), served.end(), what);
    return it == served.end() ? -1 : it - served.begin();
}

TEST(LoopOrder, InputThenPaintThenTick) {
    e2e::XServer server;
    setenv("DISPLAY", server.display().c_str(), 1);
    e2e::Observer observer(server);
    Application->CreateForm(OrderForm);
    OrderForm->Show();
    ASSERT_TRUE(RunLoopUntil([] { return FirstIndexOf("paint") >= 0; })) << "the form never painted";
    const auto window = observer.findWindow("order form", 5s);
    const e2e::Rect client = observer.clientRect(window);

    // All three wait while the loop does not run.
    served.clear();
    OrderForm->Timer1->Enabled = true;
    std::this_thread::sleep_for(60ms);  // three intervals: the timer is due
    observer.uncover(observer.cover(e2e::Rect{client.x, client.y + 100, client.width, 50}));
    observer.click(window, 57, 32);
    ASSERT_TRUE(served.empty());

    ASSERT_TRUE(RunLoopUntil([] { return FirstIndexOf("input") >= 0 && FirstIndexOf("paint") >= 0 && FirstIndexOf("tick") >= 0; }))
        << "not all three were served";
    EXPECT_LT(FirstIndexOf("input"), FirstIndexOf("paint"));
    EXPECT_LT(FirstIndexOf("paint"), FirstIndexOf("tick"));
    EXPECT_EQ(FirstIndexOf("input"), 0);

    delete OrderForm;
}

}  // namespace
