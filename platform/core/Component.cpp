/*
 * Keeps the ownership tree: a component enters its owner's list when it is constructed and leaves
 * it when it is destroyed, so deleting an owner deletes everything below it.
 */
#include "core/Component.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    // Without this removal the loop in the owner's DestroyComponents would never end.
    if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
    // Last created first; each leaves the list as it goes.
    while (!components_.empty()) delete components_.back();
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    auto it = std::find_if(components_.begin(), components_.end(),
                           [&](const TComponent* c) { return c->Name == name; });
    return it == components_.end() ? nullptr : *it;
}

}  // namespace platform
