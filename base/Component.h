// The root of the component classes and the plain notification event. Events
// are std::function members called with the Sender first.
#pragma once

#include <functional>
#include <initializer_list>

namespace qv {

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

} // namespace qv

namespace qv {

// A set of the values of a small enumeration (at most 32 values), like the
// class library's "set of".
template <typename E>
class TEnumSet {
public:
    TEnumSet() = default;
    TEnumSet(std::initializer_list<E> values) {
        for (auto v : values) Include(v);
    }
    bool Contains(E v) const { return (FBits >> static_cast<unsigned>(v)) & 1u; }
    void Include(E v) { FBits |= 1u << static_cast<unsigned>(v); }
    void Exclude(E v) { FBits &= ~(1u << static_cast<unsigned>(v)); }
    bool Empty() const { return FBits == 0; }
    bool operator==(const TEnumSet&) const = default;

private:
    unsigned FBits = 0;
};

} // namespace qv
