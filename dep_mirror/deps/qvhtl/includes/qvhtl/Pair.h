// A pair whose first member is copied with a status record and whose second member is a plain
// value; the element of the name-keyed registration lists (a name and a pointer).

#ifndef QVHTL_PAIR_H
#define QVHTL_PAIR_H

namespace qvhtl
{

// T1 needs a default constructor, T1(const T1&, S&) and a member swap(T1&). T2 is a plain
// value (in practice a pointer).
template <typename T1, typename T2, typename S>
class Pair_sct_pod
{
public:
   typedef T1 first_type;
   typedef T2 second_type;

   // An empty first; second holds a zero value until it is filled.
   Pair_sct_pod() : first(), second() {}

   // Copies first with the status (which reports a failed copy) and second by value.
   Pair_sct_pod(const Pair_sct_pod& other, S& status)
       : first(other.first, status), second(other.second)
   {
   }

   void swap(Pair_sct_pod& other)
   {
      first.swap(other.first);
      const T2 secondBefore = second;
      second = other.second;
      other.second = secondBefore;
   }

   T1 first;
   T2 second;

private:
   Pair_sct_pod(const Pair_sct_pod&) = delete;
   Pair_sct_pod& operator=(const Pair_sct_pod&) = delete;
};

}  // namespace qvhtl

#endif  // QVHTL_PAIR_H
