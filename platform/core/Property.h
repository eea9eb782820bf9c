#pragma once
// Properties: members that read and write through the owning object's getter and setter, so
// that `Form1->Top = 0;` applies the new bounds at once.

namespace platform {

template <class C, class T, T (C::*Get)() const, void (C::*Set)(T)>
class TProperty {
public:
    explicit TProperty(C* self) : self_(self) {}
    TProperty(const TProperty&) = delete;

    operator T() const { return (self_->*Get)(); }
    TProperty& operator=(T value) {
        (self_->*Set)(value);
        return *this;
    }
    TProperty& operator=(const TProperty& other) { return *this = static_cast<T>(other); }

private:
    C* self_;
};

template <class C, class T, T (C::*Get)() const>
class TReadOnlyProperty {
public:
    explicit TReadOnlyProperty(const C* self) : self_(self) {}
    TReadOnlyProperty(const TReadOnlyProperty&) = delete;
    TReadOnlyProperty& operator=(const TReadOnlyProperty&) = delete;

    operator T() const { return (self_->*Get)(); }

private:
    const C* self_;
};

}  // namespace platform
