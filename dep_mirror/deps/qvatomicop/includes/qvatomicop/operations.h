// Atomic integers and the operations on them.
//
// Every operation is a locked read-modify-write (or an atomic load/store) on a 32-bit or
// 64-bit integer. A variable must lie on a boundary of its own size; a 32-bit variable off a
// 4-byte boundary (or a 64-bit one off an 8-byte boundary) fails an assertion, since the
// hardware would not update it atomically.
//
// The operations come in two forms: on qvatomicop::Integer<T>, the atomic integer type of the
// library, and on a plain volatile integer for code that keeps its flags in fixed layouts.

#ifndef QVATOMICOP_OPERATIONS_H
#define QVATOMICOP_OPERATIONS_H

#include <stdint.h>
#include <type_traits>

#include <qvsdbg/qvsdbg.h>

namespace qvatomicop
{

namespace internal
{

template <typename T>
struct IsAtomicInteger
{
   static constexpr bool value = std::is_integral<T>::value && (sizeof(T) == 4 || sizeof(T) == 8);
};

template <typename T>
inline void checkAlignment(const volatile T* atomicVarPtr)
{
   static_assert(IsAtomicInteger<T>::value, "atomic operations take 32-bit or 64-bit integers");
   if (sizeof(T) == 4)
   {
      // Reported with the library's own source name and line.
      if (__builtin_expect(!((uintptr_t)0x00 == ((uintptr_t)atomicVarPtr & (uintptr_t)0x3)), 0))
      {
         qvsdbg_assertFailedMessage(
             QVSDBG_COMPONENT_NAME, "dep_mirror/deps/qvatomicop/includes/qvatomicop/operations",
             334, "ASSERT((uintptr_t)0x00 == ((uintptr_t)atomicVarPtr & (uintptr_t)0x3))",
             "qvatomicop Atomic Variables must be 32-bit word aligned!\n");
      }
   }
   else
   {
      QVSDBG_ASSERT_MSG((uintptr_t)0x00 == ((uintptr_t)atomicVarPtr & (uintptr_t)0x7),
                        "qvatomicop Atomic Variables must be 64-bit word aligned!\n");
   }
}

}  // namespace internal

// A 32-bit or 64-bit integer changed only through the operations below.
template <typename T>
class Integer
{
   static_assert(internal::IsAtomicInteger<T>::value,
                 "qvatomicop::Integer holds a 32-bit or 64-bit integer");

public:
   Integer() : value_(0) {}
   explicit Integer(T value) : value_(value) {}

   // The current value, by an atomic load (an aligned load of its size): a reader polling the
   // value while other threads change it sees each value whole and in order.
   T getValue() const volatile { return __atomic_load_n(&value_, __ATOMIC_SEQ_CST); }

   volatile T value_;

private:
   Integer(const Integer&) = delete;
   Integer& operator=(const Integer&) = delete;
};

// ---- operations on a plain volatile integer --------------------------------------------

template <typename T>
inline T load(const volatile T* atomicVarPtr)
{
   internal::checkAlignment(atomicVarPtr);
   return __atomic_load_n(atomicVarPtr, __ATOMIC_SEQ_CST);
}

template <typename T>
inline void store(volatile T* atomicVarPtr, T value)
{
   internal::checkAlignment(atomicVarPtr);
   __atomic_store_n(atomicVarPtr, value, __ATOMIC_SEQ_CST);
}

// Adds delta and returns the new value.
template <typename T>
inline T add(volatile T* atomicVarPtr, T delta)
{
   internal::checkAlignment(atomicVarPtr);
   return __atomic_add_fetch(atomicVarPtr, delta, __ATOMIC_SEQ_CST);
}

// Adds 1 and returns the new value.
template <typename T>
inline T increment(volatile T* atomicVarPtr)
{
   return add(atomicVarPtr, T(1));
}

// Subtracts 1 and returns the new value.
template <typename T>
inline T decrement(volatile T* atomicVarPtr)
{
   internal::checkAlignment(atomicVarPtr);
   return __atomic_sub_fetch(atomicVarPtr, T(1), __ATOMIC_SEQ_CST);
}

// Stores newValue only when the variable holds expected. Returns true when it stored.
template <typename T>
inline bool compareAndSwap(volatile T* atomicVarPtr, T expected, T newValue)
{
   internal::checkAlignment(atomicVarPtr);
   return __atomic_compare_exchange_n(atomicVarPtr, &expected, newValue, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST);
}

// Stores value and returns the value it replaced.
template <typename T>
inline T exchange(volatile T* atomicVarPtr, T value)
{
   internal::checkAlignment(atomicVarPtr);
   return __atomic_exchange_n(atomicVarPtr, value, __ATOMIC_SEQ_CST);
}

// ---- the same on qvatomicop::Integer ----------------------------------------------------
// An Integer lies on a boundary of its own size by its type (checked below at compile time), so
// these make no alignment check at run time.

template <typename T>
inline T load(const volatile Integer<T>* atomicVarPtr)
{
   static_assert(alignof(Integer<T>) == sizeof(T), "an Integer lies on its own size's boundary");
   return __atomic_load_n(&atomicVarPtr->value_, __ATOMIC_SEQ_CST);
}

template <typename T>
inline void store(volatile Integer<T>* atomicVarPtr, T value)
{
   static_assert(alignof(Integer<T>) == sizeof(T), "an Integer lies on its own size's boundary");
   __atomic_store_n(&atomicVarPtr->value_, value, __ATOMIC_SEQ_CST);
}

template <typename T>
inline T add(volatile Integer<T>* atomicVarPtr, T delta)
{
   static_assert(alignof(Integer<T>) == sizeof(T), "an Integer lies on its own size's boundary");
   return __atomic_add_fetch(&atomicVarPtr->value_, delta, __ATOMIC_SEQ_CST);
}

template <typename T>
inline T increment(volatile Integer<T>* atomicVarPtr)
{
   return add(atomicVarPtr, T(1));
}

template <typename T>
inline T decrement(volatile Integer<T>* atomicVarPtr)
{
   static_assert(alignof(Integer<T>) == sizeof(T), "an Integer lies on its own size's boundary");
   return __atomic_sub_fetch(&atomicVarPtr->value_, T(1), __ATOMIC_SEQ_CST);
}

template <typename T>
inline bool compareAndSwap(volatile Integer<T>* atomicVarPtr, T expected, T newValue)
{
   static_assert(alignof(Integer<T>) == sizeof(T), "an Integer lies on its own size's boundary");
   return __atomic_compare_exchange_n(&atomicVarPtr->value_, &expected, newValue, false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

template <typename T>
inline T exchange(volatile Integer<T>* atomicVarPtr, T value)
{
   static_assert(alignof(Integer<T>) == sizeof(T), "an Integer lies on its own size's boundary");
   return __atomic_exchange_n(&atomicVarPtr->value_, value, __ATOMIC_SEQ_CST);
}

}  // namespace qvatomicop

#endif  // QVATOMICOP_OPERATIONS_H
