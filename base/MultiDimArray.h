#pragma once
// A dense array of any rank: one owned buffer holding the elements in C order
// (last index fastest) and the list of extents. Used with float for typed
// values of any rank attached to colour metadata and documents.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace base {

template <class T>
class MultiDimArray {
public:
    MultiDimArray() = default;

    // An array of the given extents, every element zero (value-initialised).
    // The element count is the product of the extents; an empty list of
    // extents holds no element. Throws std::length_error when the product does
    // not fit std::size_t (extents may come from a file).
    explicit MultiDimArray(std::vector<std::size_t> extents)
        : m_extents(std::move(extents)), m_size(countOf(m_extents))
    {
        if (m_size > 0) {
            m_data = std::make_unique<T[]>(m_size);
        }
    }
    MultiDimArray(std::initializer_list<std::size_t> extents)
        : MultiDimArray(std::vector<std::size_t>(extents))
    {
    }

    MultiDimArray(const MultiDimArray& other) : m_extents(other.m_extents), m_size(other.m_size)
    {
        if (m_size > 0) {
            m_data = std::make_unique<T[]>(m_size);
            std::copy(other.m_data.get(), other.m_data.get() + m_size, m_data.get());
        }
    }
    MultiDimArray& operator=(const MultiDimArray& other)
    {
        if (this != &other) {
            MultiDimArray copy(other);
            swap(copy);
        }
        return *this;
    }
    // A moved-from array is empty: no extents and no elements.
    MultiDimArray(MultiDimArray&& other) noexcept
        : m_data(std::move(other.m_data)), m_extents(std::move(other.m_extents)),
          m_size(std::exchange(other.m_size, 0))
    {
        other.m_extents.clear();
    }
    MultiDimArray& operator=(MultiDimArray&& other) noexcept
    {
        MultiDimArray moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~MultiDimArray() = default;

    void swap(MultiDimArray& other) noexcept
    {
        m_data.swap(other.m_data);
        m_extents.swap(other.m_extents);
        std::swap(m_size, other.m_size);
    }

    const std::vector<std::size_t>& extents() const noexcept { return m_extents; }
    std::size_t rank() const noexcept { return m_extents.size(); }
    // The number of elements: the product of the extents, 0 without extents.
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    // The elements in C order; null when the array holds none.
    T* data() noexcept { return m_data.get(); }
    const T* data() const noexcept { return m_data.get(); }
    T* begin() noexcept { return m_data.get(); }
    T* end() noexcept { return m_data.get() + m_size; }
    const T* begin() const noexcept { return m_data.get(); }
    const T* end() const noexcept { return m_data.get() + m_size; }
    T& operator[](std::size_t i) noexcept { return m_data[i]; }
    const T& operator[](std::size_t i) const noexcept { return m_data[i]; }

    friend bool operator==(const MultiDimArray& a, const MultiDimArray& b)
    {
        return a.m_extents == b.m_extents && std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!=(const MultiDimArray& a, const MultiDimArray& b) { return !(a == b); }

    static std::size_t countOf(const std::vector<std::size_t>& extents)
    {
        if (extents.empty()) {
            return 0;
        }
        std::size_t count = 1;
        for (std::size_t e : extents) {
            if (e != 0 && count > static_cast<std::size_t>(-1) / sizeof(T) / e) {
                throw std::length_error("MultiDimArray: the extents hold more elements than memory can");
            }
            count *= e;
        }
        return count;
    }

private:
    std::unique_ptr<T[]> m_data;
    std::vector<std::size_t> m_extents;
    std::size_t m_size = 0;
};

template <class T>
void swap(MultiDimArray<T>& a, MultiDimArray<T>& b) noexcept
{
    a.swap(b);
}

} // namespace base
