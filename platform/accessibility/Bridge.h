#pragma once
// The forms and controls on the accessibility bus (AT-SPI 2), as toolkits put theirs there.
//
// Nothing happens before a form's first picture is on the screen. Then the bus is looked for:
// AT_SPI_BUS_ADDRESS (or AT_SPI_BUS) in the environment, else the root window's AT_SPI_BUS,
// else the session bus's org.a11y.Bus, asked whether accessibility is on (org.a11y.Status) and,
// while it is off, watched until it comes on. Without any of them nothing loads or connects. The
// program registers its root object with the registry (Socket.Embed) and answers for its forms
// and controls: the application, a frame per form, a push button or a text per control.
//
// Every bus waits in the loop's poll beside the display; nothing waits for a bus's answer. A
// call on an object that is gone, with offsets out of range or a text too large gets a D-Bus
// error; a bus that goes away is closed and forgotten, and the program goes on.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "accessibility/SdBus.h"
#include "accessibility/TextAccess.h"
#include "forms/Accessibility.h"
#include "forms/Application.h"
#include "windowing/RootProperty.h"

namespace platform {
class TMemo;
class TPushButton;
}  // namespace platform

namespace platform::accessibility {

// One connection in the loop: served when its descriptor is ready or its deadline passed.
class TBusConnection final : public TApplication::TLoopSource {
public:
    TBusConnection(sd_bus* bus, std::function<void()> lost);
    ~TBusConnection();
    sd_bus* Bus() const { return bus_; }

    int Descriptor() const override;
    short Events() const override;
    std::optional<TApplication::TClock::time_point> Deadline() const override;
    bool Serve() override;

private:
    sd_bus* bus_;
    std::function<void()> lost_;
};

class TBridge final : public TAccessibilityObserver {
public:
    TBridge() = default;
    ~TBridge();

    // TAccessibilityObserver
    void FormPainted(TForm& form) override;
    void FocusChanged(TForm& form) override;
    void ControlChanged(TControl& control) override;
    void VisibilityChanged(TComponent& component) override;
    void Destroyed(TComponent& component) override;

    // What a path names, found among the live forms and controls (never by a kept pointer alone).
    struct TNode {
        enum class Kind { Application, Form, Control } kind;
        TForm* form = nullptr;
        TControl* control = nullptr;
    };
    std::optional<TNode> Resolve(const char* path);
    std::string PathOf(const TNode& node);
    std::string PathOf(TComponent& component);

private:
    void Start();
    void AwaitRootProperty(TApplication::TClock::time_point asked);
    void AskSessionBus();
    void StatusKnown(bool enabled);
    void ConnectAccessibilityBus(const std::string& address);
    void Embed();
    void Lost(bool accessibilityBus);
    bool Live() const { return a11y_ != nullptr && embedded_; }

    // Method calls on the program's objects (AccessibleObjects.cpp).
    static int OnMethodCall(sd_bus_message* m, void* userdata, sd_bus_error* error);
    int HandleCall(sd_bus_message* m);

    // Signals.
    void Emit(const std::string& path, const char* interface, const char* member, const char* minor, int detail1,
              int detail2, char anyType, const void* any);
    void EmitState(TComponent& component, const char* state, bool on);
    void SnapshotMemos();

    const TSdBus* sd_ = nullptr;
    bool started_ = false;
    std::unique_ptr<windowing::TRootTextQuery> rootQuery_;
    std::unique_ptr<TBusConnection> session_;
    std::unique_ptr<TBusConnection> a11y_;
    bool embedded_ = false;
    bool statusWanted_ = false;  // the session bus's answer on the status is awaited or watched
    std::string uniqueName_;
    std::string desktopName_, desktopPath_;  // the registry's root, the application's parent
    int applicationId_ = 0;
    // Object paths: a number per form and control, given when first named.
    std::map<const TComponent*, unsigned> ids_;
    std::map<unsigned, const TComponent*> byId_;
    unsigned nextId_ = 1;
    // What was last told of each memo, so that a change is told as what it changed.
    struct TTextState {
        std::string text;
        std::size_t caret = 0, anchor = 0;
    };
    std::map<const TComponent*, TTextState> memos_;
    const TControl* focused_ = nullptr;       // the control last told focused
    std::map<const TComponent*, bool> activeForms_;  // whether each form was last told active
    std::map<const TComponent*, std::string> names_;

    friend class TCallHandler;
};

}  // namespace platform::accessibility
