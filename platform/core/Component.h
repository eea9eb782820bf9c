#pragma once
// TObject and TComponent: named components with an owner that destroys what it owns.

#include <functional>
#include <string>
#include <vector>

namespace platform {

class TObject {
public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const = 0;
};

// An event handler: takes the object that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const char* ClassName() const override { return "TComponent"; }

    std::string Name;
    TComponent* Owner() const { return owner_; }
    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;

protected:
    // Destroys the owned components now. A component whose own resources hold those of its
    // components (a window holding its controls) calls this first in its destructor.
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

}  // namespace platform
