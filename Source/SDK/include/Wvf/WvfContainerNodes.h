#pragma once
// The three node templates of the Wvf tree.
//
// - WvfCollectionNode<T, Base>: children of class T under names of the
//   writer's choice; key "com.orvex.Collection<" + key(T) + ">".
// - WvfEnumerationNode<T, Base>: children of class T named "0", "1", ... with
//   no gaps; key "com.orvex.Enumeration<" + key(T) + ">".
// - WvfLookupNode<T>: a T that stands for another T elsewhere in the file;
//   key "com.orvex.Lookup<" + key(T) + ">".
// With a Base other than WvfBaseNode the container keys name the base too
// ("com.orvex.Enumeration<com.orvex.Regular,com.orvex.Regular>").

#include <Wvf/WvfBaseNode.h>

#include <string>
#include <type_traits>

namespace wvf {

class WvfRepresentationNode;
class WvfClearCoatFilterNode;

namespace detail {
// Creates a representation of the key in the enumeration under the next
// index; a node that is not a representation is removed again (null).
WvfRepresentationNode* appendRepresentation(WvfBaseNode* enumeration, const std::string& typeKey);
// Creates a clear coat filter under the next index, once the registry has
// shown that it makes one for the key; null otherwise.
WvfClearCoatFilterNode* appendClearCoatFilter(WvfBaseNode* enumeration);

template <class T, class Base>
std::string containerTypeKey(const char* wrapper)
{
    if constexpr (std::is_same_v<Base, WvfBaseNode>)
        return wrappedTypeKey(wrapper, T::staticTypeKey());
    else
        return wrappedTypeKey(wrapper, T::staticTypeKey(), Base::staticTypeKey());
}
} // namespace detail

template <class T, class Base = WvfBaseNode>
class WvfCollectionNode : public Base {
public:
    using ElementType = T;

    static const std::string& staticTypeKey()
    {
        static const std::string key = detail::containerTypeKey<T, Base>("Collection");
        return key;
    }
    const std::string& typeKey() const override { return staticTypeKey(); }
    bool isCollection() const override { return true; }

    // The member of that name as T; null when missing or of another class.
    T* member(const std::string& name) { return this->template getChildAs<T>(name); }
};

template <class T, class Base = WvfBaseNode>
class WvfEnumerationNode : public Base {
public:
    using ElementType = T;

    static const std::string& staticTypeKey()
    {
        static const std::string key = detail::containerTypeKey<T, Base>("Enumeration");
        return key;
    }
    const std::string& typeKey() const override { return staticTypeKey(); }
    bool isEnumeration() const override { return true; }

    // The member at that index as T; null when missing or of another class.
    T* member(int index) { return this->template getChildAs<T>(intToText(index)); }

    // For enumerations of representations ("com.orvex.Representations",
    // "com.orvex.Operands"): a new member named by the current member count.
    WvfRepresentationNode* appendRepresentation(const std::string& typeKey)
    {
        return detail::appendRepresentation(this, typeKey);
    }
    WvfClearCoatFilterNode* appendClearCoatFilter() { return detail::appendClearCoatFilter(this); }
};

template <class T>
class WvfLookupNode : public T {
public:
    static const std::string& staticTypeKey()
    {
        static const std::string key = detail::wrappedTypeKey("Lookup", T::staticTypeKey());
        return key;
    }
    const std::string& typeKey() const override { return staticTypeKey(); }
};

} // namespace wvf
