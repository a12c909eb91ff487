#pragma once

#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"

// A holder that keeps its object alive.
// Thread rule: immutable; share it between threads freely.
class KTStrongObjectHolder : public KTObjectHolder {
    PF_DECLARE_CLASS(KTStrongObjectHolder)

public:
    pf::Ref<pf::Object> object() const override { return object_; }
    const pf::Object* identity() const override { return object_.get(); }

private:
    explicit KTStrongObjectHolder(pf::Ref<pf::Object> object) : object_(std::move(object)) {}

    const pf::Ref<pf::Object> object_;
};
