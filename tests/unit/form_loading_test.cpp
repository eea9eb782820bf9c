// Building a form from its description resource through Application->CreateForm: what a broken
// description reports, what is left over when building fails, and when the form's reference is set.
//
// A good description opens the display for the window font once every component is built; with
// no display that ends in EDisplayError. So the descriptions here either break on a known line or
// are checked up to the display step, by a probe component that looks at the form mid-build.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/Button.h"
#include "forms/Application.h"
#include "core/ComponentClass.h"
#include "forms/Form.h"
#include "base/Resources.h"
#include "base/SysUtils.h"
#include "timers/Timer.h"
#include "timers/TimerFd.h"
#include "timers/TimerQueue.h"
#include "windowing/WindowSystem.h"

namespace {

using namespace platform;

// A component class that descriptions may list; it counts its live instances, and its Probe
// property runs the test's code at that point of the build.
class TTally : public TComponent {
public:
    // Construction and destruction move the count in pairs, so a zero after a failed build means
    // each tally that was made was also destroyed.
    explicit TTally(TComponent* owner) : TComponent(owner) { ++live; }
    ~TTally() override { --live; }
    const char* ClassName() const override { return "TTally"; }
    // The description of the class is built on the first call and shared from then on. Its factory
    // passes on the owner that the loader supplies.
    static const TComponentClass& Class() {
        static const TComponentClass cls = [] {
            TComponentClass c("TTally", nullptr, [](TComponent* owner) { return new TTally(owner); });
            c.Integer<TTally>("Tag", [](TTally& t, int v) { t.tag = v; })
                .Property("Probe", [](TComponent&, const TPropertyValue&, TLoadContext&) {
                    // The value given in the description is ignored, so "Probe = 1" serves just to
                    // mark a place. With no probe installed the property does nothing.
                    if (probe) probe();
                });
            return c;
        }();
        return cls;
    }

    int tag = 0;
    static inline int live = 0;
    // Static, because the loader creates the tallies itself and a test has no instance to hand its
    // code to before the build starts.
    static inline std::function<void()> probe;
};

// System timers for the main queue that count what the loaded timers start and stop.
class TCountingTimers : public TSystemTimers {
public:
    // Returns the count from before the increment: the first timer gets handle 0 and leaves
    // started at 1, the second gets 1.
    int Start(unsigned) override { return started++; }
    void Stop(int) override { ++stopped; }
    // No expiry is ever reported, so with these timers installed a test that wants a tick has to
    // call Tick itself.
    bool TakeExpiry(int) override { return false; }

    // The counters are static because the queue takes ownership of the instance; the tests can
    // read them without keeping a pointer to it.
    static inline int started = 0;
    static inline int stopped = 0;
};

class TLoadForm;
// Declared ahead of the class so that the constructor can compare it with this.
TLoadForm* LoadForm = nullptr;

class TLoadForm : public TForm {
public:  // published
    // Both fields are filled by the loader through the table in Published. A description that
    // lacks one of these components is refused, as the "published field missing" case shows.
    TButton* Button1 = nullptr;
    TTimer* Timer1 = nullptr;
    // Counts in a static member, since the form is already destroyed when the tests check that the
    // event did not fire.
    void FormCreate(TObject*) { ++createCalls; }
    void Button1Click(TObject*) { ++clicks; }
    void Timer1Timer(TObject*) { ++ticks; }

public:
    explicit TLoadForm(TComponent* owner) : TForm(owner) {
        ++live;
        // True only if the variable already holds the new object's address when this body runs,
        // that is, if the reference is assigned before construction and not from the finished
        // form.
        referenceSetInConstructor = LoadForm == this;
    }
    ~TLoadForm() override { --live; }

    const TPublishedTable& Published() const override {
        // The strings are what descriptions refer to: component names are matched with the fields
        // and handler names with the methods. Renaming a member means changing its string and the
        // descriptions too.
        static const TPublishedTable table{
            "TLoadForm",
            {
                PublishedField("Button1", &TLoadForm::Button1),
                PublishedField("Timer1", &TLoadForm::Timer1),
            },
            {
                PublishedMethod("FormCreate", &TLoadForm::FormCreate),
                PublishedMethod("Button1Click", &TLoadForm::Button1Click),
                PublishedMethod("Timer1Timer", &TLoadForm::Timer1Timer),
            },
        };
        return table;
    }

    // Per-instance counts, readable only while the form exists, so the probe checks them in the
    // middle of the build.
    int clicks = 0;
    int ticks = 0;
    static inline int live = 0;
    static inline int createCalls = 0;
    static inline bool referenceSetInConstructor = false;
};

constexpr const char* kResource = "TLOADFORM";

class FormLoading : public ::testing::Test {
protected:
    // Resets the state that outlives a single test. The two live counts are left alone on purpose
    // of the checks: an instance that survives one test still shows up in the next one's
    // ExpectNothingLeft.
    void SetUp() override {
        // The static initialiser runs once per process, so the class is registered a single time
        // however many tests use the fixture.
        static const bool registered = [] {
            TClassRegistry::Register(TTally::Class());
            return true;
        }();
        (void)registered;
        TCountingTimers::started = TCountingTimers::stopped = 0;
        TTimerQueue::Main().SetSystemTimers(std::make_unique<TCountingTimers>());
        TLoadForm::createCalls = 0;
        TLoadForm::referenceSetInConstructor = false;
        LoadForm = nullptr;
    }

    void TearDown() override {
        // The probes capture locals of the test body by reference. Those locals are gone by now,
        // so the probe must not outlive the test.
        TTally::probe = nullptr;
        TTimerQueue::Main().SetSystemTimers(std::make_unique<TTimerFdTimers>());
    }

    // The message of the EReadError that building the form from `description` raises.
    static std::string ReadErrorOf(const char* description) {
        // The same resource name is used for each description, so the table-driven test depends on
        // the latest text being the one that is loaded.
        TResources::Add(kResource, description);
        try {
            // Only EReadError is caught below. An exception of another type, such as the display
            // error, leaves this helper and fails the test.
            Application->CreateForm(LoadForm);
        } catch (const EReadError& error) {
            return error.what();
        }
        // Reached when the build succeeds. The empty string returned next also fails the callers'
        // comparisons with an expected message.
        ADD_FAILURE() << "no EReadError for:\n" << description;
        return {};
    }

    // After a failed build: no form, no component and no system timer left, no main form.
    static void ExpectNothingLeft() {
        EXPECT_EQ(LoadForm, nullptr);
        EXPECT_EQ(TLoadForm::live, 0);
        EXPECT_EQ(TTally::live, 0);
        // Compares the two counts instead of expecting zero, because a timer may have been started
        // before the error. Started 1 and stopped 1 passes; started 1 and stopped 0 is a leaked
        // timer.
        EXPECT_EQ(TCountingTimers::started, TCountingTimers::stopped);
        // OnCreate must not fire for a form whose build failed, even when the description had
        // already bound it.
        EXPECT_EQ(TLoadForm::createCalls, 0);
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
};

TEST_F(FormLoading, BrokenDescriptionsNameTheLineAndTheOffendingWord) {
    struct TCase {
        const char* what;
        const char* description;
        int line;
        std::vector<std::string> words;  // each must appear in the message
    };
    const TCase cases[] = {
        {"unknown class", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Timer1: TTimer
    OnTimer = Timer1Timer
  end
  object Tally1: TTally
  end
  object Panel1: TPanel
  end
end)",
         9, {"unknown class", "'TPanel'"}},
        {"unknown property of a component", R"(object LoadForm: TLoadForm
  object Button1: TButton
    Caption = 'Press'
    Colour = clRed
  end
  object Timer1: TTimer
  end
end)",
         4, {"unknown property", "'Colour'", "TButton"}},
        {"unknown property of the form", R"(object LoadForm: TLoadForm
  Caption = 'loader'
  Colour = clRed
  object Button1: TButton
  end
  object Timer1: TTimer
  end
end)",
         3, {"unknown property", "'Colour'"}},
        {"unknown handler of a component", R"(object LoadForm: TLoadForm
  object Button1: TButton
    OnClick = Button9Click
  end
  object Timer1: TTimer
  end
end)",
         3, {"'Button9Click'", "TLoadForm"}},
        {"unknown handler of the form", R"(object LoadForm: TLoadForm
  OnCreate = FormShow
  object Button1: TButton
  end
  object Timer1: TTimer
  end
end)",
         2, {"'FormShow'", "TLoadForm"}},
        {"boolean that is neither", R"(object LoadForm: TLoadForm
  object Button1: TButton
    Visible = Maybe
  end
  object Timer1: TTimer
  end
end)",
         3, {"'Maybe'", "'Visible'"}},
        {"string for an integer", R"(object LoadForm: TLoadForm
  object Button1: TButton
    Left = 'x'
  end
  object Timer1: TTimer
  end
end)",
         3, {"'x'", "'Left'"}},
        {"number for a boolean", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Timer1: TTimer
    Enabled = 1
  end
end)",
         5, {"'1'", "'Enabled'"}},
        {"negative interval", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Timer1: TTimer
    Interval = -5
  end
end)",
         5, {"'-5'", "'Interval'"}},
        {"handler given as a number", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Timer1: TTimer
    OnTimer = 5
  end
end)",
         5, {"'5'", "'OnTimer'"}},
        {"unknown colour name", R"(object LoadForm: TLoadForm
  Color = clNoSuch
  object Button1: TButton
  end
  object Timer1: TTimer
  end
end)",
         2, {"'clNoSuch'", "'Color'"}},
        {"unknown font style", R"(object LoadForm: TLoadForm
  Font.Style = [fsBold, fsHeavy]
  object Button1: TButton
  end
  object Timer1: TTimer
  end
end)",
         2, {"'fsHeavy'", "'Font.Style'"}},
        {"button field given a memo", R"(object LoadForm: TLoadForm
  object Button1: TMemo
  end
  object Timer1: TTimer
  end
end)",
         2, {"'Button1'", "TButton", "TMemo"}},
        {"timer field given a button", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Timer1: TButton
  end
end)",
         4, {"'Timer1'", "TTimer", "TButton"}},
        {"duplicate component name", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Tally1: TTally
  end
  object Timer1: TTimer
  end
  object Tally1: TTally
  end
end)",
         8, {"duplicate", "'Tally1'"}},
        {"component named like the form", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
  object Timer1: TTimer
  end
  object LoadForm: TTally
  end
end)",
         6, {"duplicate", "'LoadForm'"}},
        {"description of another class", R"(object Form1: TForm1
  object Button1: TButton
  end
  object Timer1: TTimer
  end
end)",
         1, {"'TForm1'", "TLoadForm"}},
        {"published field missing", R"(object LoadForm: TLoadForm
  object Button1: TButton
  end
end)",
         1, {"'Timer1'", "missing"}},
        {"component inside a control", R"(object LoadForm: TLoadForm
  object Button1: TButton
    object Inner: TTally
    end
  end
  object Timer1: TTimer
  end
end)",
         3, {"'Button1'"}},
        {"syntax error", R"(object LoadForm: TLoadForm
  Left 10
  object Button1: TButton
  end
  object Timer1: TTimer
  end
end)",
         2, {"'10'"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = ReadErrorOf(c.description);
        const std::string prefix = "Line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
        for (const std::string& word : c.words) EXPECT_NE(message.find(word), std::string::npos) << message;
        // Checked inside the loop, so that leftovers are blamed on the case that caused them.
        ExpectNothingLeft();
    }
}

TEST_F(FormLoading, ComponentsBuiltBeforeAnErrorAreDestroyed) {
    // Minus one stands for "the probe never ran", which a real count cannot be mistaken for.
    int componentsAtProbe = -1;
    int talliesAtProbe = -1;
    int timersRunningAtProbe = -1;
    TTally::probe = [&] {
        // A failed ASSERT here leaves just the lambda, not the test; the counts then stay at -1
        // and fail the checks further down.
        ASSERT_NE(LoadForm, nullptr);
        componentsAtProbe = static_cast<int>(LoadForm->Components().size());
        talliesAtProbe = TTally::live;
        timersRunningAtProbe = TCountingTimers::started - TCountingTimers::stopped;
    };
    const std::string message = ReadErrorOf(R"(object LoadForm: TLoadForm
  object Tally1: TTally
  end
  object Button1: TButton
    Caption = 'Press'
  end
  object Timer1: TTimer
    Interval = 100
    OnTimer = Timer1Timer
  end
  object Tally2: TTally
    Probe = 1
  end
  object Tally3: TTally
    Tag = 'three'
  end
end)");
    EXPECT_EQ(message, "Line 15: invalid value 'three' for property 'Tag'");
    // Tally1, Button1, Timer1 and Tally2. Tally2 already counts because it exists while its own
    // Probe property is being read; Tally3 has not been created yet.
    EXPECT_EQ(componentsAtProbe, 4);
    EXPECT_EQ(talliesAtProbe, 2);
    // The timer runs during the build, before the form is complete, so undoing the build has to
    // stop it. ExpectNothingLeft checks that the one start is matched by one stop.
    EXPECT_EQ(timersRunningAtProbe, 1);
    EXPECT_EQ(TCountingTimers::started, 1);
    ExpectNothingLeft();
}

TEST_F(FormLoading, BuildsComponentsFillsFieldsAndBindsHandlers) {
    bool probed = false;
    // The checks sit in the probe because the form no longer exists once ReadErrorOf returns. The
    // unknown class after Tally1 ends the build on a known line, ahead of the display step.
    TTally::probe = [&] {
        probed = true;
        TLoadForm* form = LoadForm;
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Name, "LoadForm");
        EXPECT_EQ(form->GetLeft(), 10);
        EXPECT_EQ(form->GetTop(), -20);
        EXPECT_EQ(form->GetCaption(), "loader");

        ASSERT_NE(form->Button1, nullptr);
        EXPECT_EQ(form->FindComponent("Button1"), form->Button1);
        EXPECT_EQ(form->Button1->Owner(), form);
        EXPECT_EQ(form->Button1->Parent(), form);
        EXPECT_EQ(form->Button1->GetCaption(), "Press");
        // The order is left, top, width, height, as the four properties in the description below.
        EXPECT_EQ(form->Button1->Bounds(), (TBounds{24, 224, 75, 25}));
        EXPECT_FALSE(form->Button1->GetVisible());
        // Goes through the button's own Click, so the count of 1 shows that OnClick was bound to
        // this form's method.
        form->Button1->Click();
        EXPECT_EQ(form->clicks, 1);

        ASSERT_NE(form->Timer1, nullptr);
        EXPECT_EQ(form->FindComponent("Timer1"), form->Timer1);
        EXPECT_FALSE(form->Timer1->GetEnabled());
        EXPECT_EQ(form->Timer1->GetInterval(), 250u);
        // Unlike the timer in the test above, this one has Enabled = False, so its interval and
        // handler must not start a system timer.
        EXPECT_EQ(TCountingTimers::started, 0);
        form->Timer1->Tick();
        EXPECT_EQ(form->ticks, 1);

        ASSERT_TRUE(static_cast<bool>(form->OnCreate));
        form->OnCreate(form);
        EXPECT_EQ(TLoadForm::createCalls, 1);
        // Takes back the call made by hand, so that the zero ExpectNothingLeft looks for still
        // tells whether the loader fired the event.
        TLoadForm::createCalls = 0;
    };
    const std::string message = ReadErrorOf(R"(object LoadForm: TLoadForm
  Left = 10
  Top = -20
  Caption = 'loader'
  OnCreate = FormCreate
  object Button1: TButton
    Left = 24
    Top = 224
    Width = 75
    Height = 25
    Caption = 'Press'
    Visible = False
    OnClick = Button1Click
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 250
    OnTimer = Timer1Timer
  end
  object Tally1: TTally
    Probe = 1
  end
  object Broken: TNoSuchClass
  end
end)");
    // Without this, a probe that never ran would skip all its checks and the test would still
    // pass.
    EXPECT_TRUE(probed);
    EXPECT_EQ(message, "Line 23: unknown class 'TNoSuchClass'");
    EXPECT_TRUE(TLoadForm::referenceSetInConstructor);
    ExpectNothingLeft();
}

// Everything is built; the window font then needs the display, and the form is undone.
TEST_F(FormLoading, CompleteDescriptionWithoutDisplayEndsInDisplayError) {
    unsetenv("DISPLAY");
    // Clearing the variable matters only to a connection opened later, so the test requires that
    // none is open yet.
    ASSERT_FALSE(windowing::DisplayIsOpen());
    int componentsAtProbe = -1;
    // Two different failures are kept apart: -1 means the probe never ran, -2 that it ran while
    // the reference was still null.
    TTally::probe = [&] { componentsAtProbe = LoadForm ? static_cast<int>(LoadForm->Components().size()) : -2; };
    TResources::Add(kResource, R"(object LoadForm: TLoadForm
  Caption = 'loader'
  OnCreate = FormCreate
  object Button1: TButton
    OnClick = Button1Click
  end
  object Timer1: TTimer
    Interval = 100
    OnTimer = Timer1Timer
  end
  object Tally1: TTally
    Probe = 1
  end
end)");
    try {
        Application->CreateForm(LoadForm);
        ADD_FAILURE() << "the form was built without a display";
    } catch (const EDisplayError& error) {
        EXPECT_STREQ(error.ClassName(), "EDisplayError");
    }
    // All three listed components existed, so the error came after the description's last
    // component was created and not from an earlier step.
    EXPECT_EQ(componentsAtProbe, 3);
    EXPECT_EQ(TCountingTimers::started, 1);
    ExpectNothingLeft();
}

// Has no published fields or methods, so a description without components would satisfy it and the
// resource name is all that can go wrong.
class TUnlistedForm : public TForm {
public:
    using TForm::TForm;
    const TPublishedTable& Published() const override {
        static const TPublishedTable table{"TUnlistedForm", {}, {}};
        return table;
    }
};

TEST_F(FormLoading, MissingResourceRaisesResNotFound) {
    // Registered under the class's own spelling: the loader must look for the upper-case name.
    TResources::Add("TUnlistedForm", "object Unlisted: TUnlistedForm\nend");
    TUnlistedForm* unlisted = nullptr;
    try {
        Application->CreateForm(unlisted);
        ADD_FAILURE() << "no EResNotFound";
    } catch (const EResNotFound& error) {
        EXPECT_STREQ(error.ClassName(), "EResNotFound");
        // The message has to carry the name that was looked up, in upper case, not the spelling
        // registered above.
        EXPECT_NE(std::string(error.what()).find("TUNLISTEDFORM"), std::string::npos) << error.what();
    }
    EXPECT_EQ(unlisted, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

class TRefusingForm;
TRefusingForm* RefusingForm = nullptr;
// Untyped, and kept outside the class, because it is compared with null after the object is gone
// and must never be dereferenced.
void* refusingFormSeen = nullptr;

class TRefusingForm : public TForm {
public:
    explicit TRefusingForm(TComponent* owner) : TForm(owner) {
        // Records the reference before throwing; this is the only moment at which the test can see
        // it set.
        refusingFormSeen = RefusingForm;
        // A constructor that throws never gets its own destructor run, so the reference cannot be
        // cleared from there; CreateForm has to do it.
        throw EInvalidOperation("refused");
    }
};

TEST_F(FormLoading, ConstructorThatThrowsLeavesTheReferenceEmpty) {
    try {
        Application->CreateForm(RefusingForm);
        ADD_FAILURE() << "the constructor's exception was lost";
    } catch (const EInvalidOperation& error) {
        EXPECT_STREQ(error.what(), "refused");
    }
    // Together with the next check this shows the reference was set during construction and
    // cleared afterwards. A null RefusingForm alone would also fit a reference that was never
    // assigned.
    EXPECT_NE(refusingFormSeen, nullptr);
    EXPECT_EQ(RefusingForm, nullptr);
    EXPECT_EQ(Application->MainForm(), nullptr);
}

}  // namespace
