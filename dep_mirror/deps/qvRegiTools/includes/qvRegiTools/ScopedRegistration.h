// Registrations as handles: a name in a dispatcher for as long as the handle holds it.
//
// ScopedRegistration<D> registers one object under one name in a dispatcher D (a
// WrapperDispatcher of D::ObjectType, or a class derived from one) and removes that name again
// when it goes, or earlier on remove(). A handle that registered nothing (the status already
// held an error, or the registration failed) removes nothing.
//
// RegistrationSet<Owner, D, kCount> registers the members of an owner object from one constant
// table of rows {name, member, lock}, in table order while the status stays clean, and removes
// them in the reverse order. The member of a row is a function that reaches the object within
// the owner (Row::memberAt<&Owner::_x> for a direct member); the lock is the owner's mutex that
// every use by name holds (Row::mutexAt<&Owner::_m>), or null for a mutex of the registration's
// own.
//
// The names are not copied by the handles (the dispatcher keeps its own copy): they must stay
// valid while registered, as literals do.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>
#include <qvbral/quarks/synchronization/synchronization.h>
#include <qvsdbg/qvsdbg.h>

namespace qvregitools
{

template <typename D>
class ScopedRegistration
{
public:
   typedef typename D::ObjectType ObjectType;

   ScopedRegistration() : _dispatcher(nullptr), _name(nullptr) {}
   ~ScopedRegistration() { remove(); }

   // Registers object under name, with lock as its registration lock when not null. Does
   // nothing when the status already holds an error; on failure (the dispatcher's codes) the
   // handle holds nothing.
   void add(D& dispatcher, const char* name, ObjectType& object, nQVBRAL000::tMutex* lock,
            nQVBRALS100::tStatus& status)
   {
      QV_RETURN_IF_FATAL(status);
      QVSDBG_ASSERT(_dispatcher == nullptr);
      if (lock != nullptr)
      {
         dispatcher.add(name, object, *lock, status);
      }
      else
      {
         dispatcher.add(name, object, status);
      }
      QV_RETURN_IF_FATAL(status);
      _dispatcher = &dispatcher;
      _name = name;
   }

   // Removes the name (with a status of its own, dropped); nothing when none is held.
   void remove()
   {
      if (_dispatcher == nullptr)
      {
         return;
      }
      nQVBRALS100::tStatus dropped;
      _dispatcher->remove(_name, dropped);
      _dispatcher = nullptr;
      _name = nullptr;
   }

   [[nodiscard]] bool isRegistered() const { return _dispatcher != nullptr; }
   // The name held, or null.
   [[nodiscard]] const char* getName() const { return _name; }

private:
   ScopedRegistration(const ScopedRegistration&) = delete;
   ScopedRegistration& operator=(const ScopedRegistration&) = delete;

   D* _dispatcher;
   const char* _name;
};

// One row of a registration table.
template <typename Owner, typename D>
struct RegistrationRow
{
   typedef typename D::ObjectType ObjectType;
   typedef ObjectType& (*Member)(Owner&);
   typedef nQVBRAL000::tMutex* (*Lock)(Owner&);

   const char* name;
   Member member;
   Lock lock;  // null: the registration's own mutex

   // The row's member for a direct data member of the owner.
   template <auto kMember>
   static ObjectType& memberAt(Owner& owner)
   {
      return owner.*kMember;
   }
   // The row's lock for a mutex that is a data member of the owner.
   template <auto kMutex>
   static nQVBRAL000::tMutex* mutexAt(Owner& owner)
   {
      return &(owner.*kMutex);
   }
};

template <typename Owner, typename D, uint32_t kCount>
class RegistrationSet
{
public:
   typedef RegistrationRow<Owner, D> Row;
   typedef Row Table[kCount];
   static constexpr uint32_t kSize = kCount;

   RegistrationSet() {}
   // The handles go in the reverse order of the table.
   ~RegistrationSet() {}

   // Registers the rows of the table in its order, each only while the status stays clean.
   void add(D& dispatcher, Owner& owner, const Table& table, nQVBRALS100::tStatus& status)
   {
      for (uint32_t i = 0; i < kCount && status.isNotFatal(); ++i)
      {
         const Row& row = table[i];
         _handles[i].add(dispatcher, row.name, row.member(owner),
                         row.lock != nullptr ? row.lock(owner) : nullptr, status);
      }
   }

   // Removes every name held, in the reverse order of the table.
   void remove()
   {
      for (uint32_t i = kCount; i-- > 0;)
      {
         _handles[i].remove();
      }
   }

   [[nodiscard]] const ScopedRegistration<D>& operator[](uint32_t i) const
   {
      QVSDBG_ASSERT(i < kCount);
      return _handles[i];
   }

private:
   RegistrationSet(const RegistrationSet&) = delete;
   RegistrationSet& operator=(const RegistrationSet&) = delete;

   ScopedRegistration<D> _handles[kCount];
};

}  // namespace qvregitools
