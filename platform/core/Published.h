#pragma once
// The published part of a form class: its component fields and its handlers, by name. A form
// description fills the fields by component name and binds events to handlers by name.

#include <functional>
#include <string>
#include <vector>

#include "core/Component.h"

namespace platform {

class TPublishedTable {
public:
    struct Field {
        std::string name;
        const char* typeName;
        // Stores the component in the field; false when it is not of the field's type.
        std::function<bool(TComponent& form, TComponent* component)> assign;
    };
    struct Method {
        std::string name;
        std::function<TNotifyEvent(TComponent& form)> bind;
    };

    std::string className;
    std::vector<Field> fields;
    std::vector<Method> methods;

    const Field* FindField(const std::string& name) const;
    const Method* FindMethod(const std::string& name) const;
};

template <class Form, class C>
TPublishedTable::Field PublishedField(std::string name, C* Form::*member) {
    return {std::move(name), C::StaticClassName(), [member](TComponent& form, TComponent* component) {
                auto* typed = dynamic_cast<C*>(component);
                if (typed == nullptr) return false;
                static_cast<Form&>(form).*member = typed;
                return true;
            }};
}

template <class Form>
TPublishedTable::Method PublishedMethod(std::string name, void (Form::*method)(TObject* Sender)) {
    return {std::move(name), [method](TComponent& form) -> TNotifyEvent {
                Form* self = &static_cast<Form&>(form);
                return [self, method](TObject* Sender) { (self->*method)(Sender); };
            }};
}

}  // namespace platform
