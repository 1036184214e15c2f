// An input iterator that yields one value a given number of times.
//
// It holds a count and a pointer to the value: stepping raises the count, dereferencing reads
// the value, and two iterators compare by their counts. The range from {0, &v} to {n, &v}
// therefore holds n copies of v; inserting it inserts n copies.

#ifndef QVHTL_COUNTINGITERATOR_H
#define QVHTL_COUNTINGITERATOR_H

#include <stdint.h>
#include <type_traits>

namespace qvhtl
{

template <typename T>
class CountingIterator
{
public:
   typedef T value_type;

   CountingIterator(uint64_t count, const T* value) : count_(count), value_(value) {}

   const T& operator*() const { return *value_; }
   const T* operator->() const { return value_; }

   CountingIterator& operator++()
   {
      ++count_;
      return *this;
   }
   CountingIterator operator++(int)
   {
      CountingIterator before(*this);
      ++count_;
      return before;
   }

   uint64_t count() const { return count_; }

   bool operator==(const CountingIterator& other) const { return count_ == other.count_; }
   bool operator!=(const CountingIterator& other) const { return count_ != other.count_; }
   bool operator<(const CountingIterator& other) const { return count_ < other.count_; }
   bool operator<=(const CountingIterator& other) const { return count_ <= other.count_; }
   bool operator>(const CountingIterator& other) const { return count_ > other.count_; }
   bool operator>=(const CountingIterator& other) const { return count_ >= other.count_; }

private:
   uint64_t count_;
   const T* value_;
};

namespace internal
{

template <typename It>
struct IsCountingIterator : std::false_type
{
};
template <typename T>
struct IsCountingIterator<CountingIterator<T>> : std::true_type
{
};

// The iterators the containers take ranges of: pointers and counting iterators.
template <typename It>
concept RangeIterator = std::is_pointer<It>::value || IsCountingIterator<It>::value;

// Number of elements in [first, last).
template <typename P>
inline uint64_t rangeLength(P* first, P* last)
{
   return static_cast<uint64_t>(last - first);
}

template <typename T>
inline uint64_t rangeLength(const CountingIterator<T>& first, const CountingIterator<T>& last)
{
   return last.count() - first.count();
}

}  // namespace internal

}  // namespace qvhtl

#endif  // QVHTL_COUNTINGITERATOR_H
