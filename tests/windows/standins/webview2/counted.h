#pragma once
// A COM object of the stand-in's, counted per kind. One that reaches no
// references is never freed but marked ended, so that a reference the
// program gives back once too often is recorded instead of corrupting memory.
#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "record.h"

namespace standin {

template <class Interface>
class Counted : public Interface {
public:
    Counted(const char* kind, std::initializer_list<const IID*> interfaces) : kind_(kind), interfaces_(interfaces) {
        born(kind_);
    }
    virtual ~Counted() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        bool known = IsEqualIID(asked, IID_IUnknown);
        for (const IID* each : interfaces_) known = known || IsEqualIID(asked, *each);
        if (!known) return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        if (references_ == 0) fault(std::string("a reference taken to an ended ") + kind_);
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        if (references_ == 0) {
            fault(std::string("a reference given back once too often to an ") + kind_);
            return 0;
        }
        ULONG left = --references_;
        if (left == 0) {
            ended(kind_);
            finished();
        }
        return left;
    }

protected:
    // Lets go of what this object holds, once it has no references.
    virtual void finished() {}

private:
    const char* kind_;
    std::vector<const IID*> interfaces_;
    std::atomic<ULONG> references_{1};
};

// A new object with its first reference, which the caller hands on or releases.
template <class Object, class... Args>
Object* make(Args&&... args) {
    return new Object(std::forward<Args>(args)...);  // NOLINT(cppcoreguidelines-owning-memory): counted references
}

// Gives back a reference to one of the program's objects, recording one that
// stays held once the runtime lets go of it: whatever holds it is not ours.
inline void letGo(IUnknown* object, const char* what, bool shouldEnd) {
    if (!object) return;
    ULONG left = object->Release();
    if (shouldEnd && left != 0) record({{"heldAfterRelease", what}, {"references", left}});
}

}  // namespace standin
