// One session's undo of its starts of a board-wide object that any session may start (the
// sequence engine, the main measure unit).
//
// Such an object numbers the starts that succeed (NumberedStarts). Each session holds one
// SessionStartUndo per object; a start that succeeds makes it the owner of the run by giving it
// the start's number, and the session's list holds the undo. At the session's close (or its
// cleanup call) the undo ends the run only while no start came after the session's last one: the
// run may have ended since (on its own, by another session's reset, or by a cleanup that gave
// the channel back while the start was still under way), and a run another session started after
// that is not this session's to end.
#pragma once

#include <stdint.h>

#include <dravk_Utilities/cleanupOperation/CleanupOperationInterface.h>
#include <qvbral/quarks/status/status.h>

namespace qv5917_driver
{

class SessionStartUndo;

// A board-wide object whose starts are numbered under its own lock.
class NumberedStarts
{
protected:
   NumberedStarts() = default;
   ~NumberedStarts() = default;

   // Both under the object's lock. recordStart: the start that just succeeded is `undo`'s, and
   // the last. isLastStart: no start succeeded after `undo`'s last one.
   void recordStart(SessionStartUndo& undo);
   [[nodiscard]] bool isLastStart(const SessionStartUndo& undo) const;

private:
   friend class SessionStartUndo;
   // Ends the run, under the object's lock, when isLastStart(undo); nothing otherwise.
   virtual void undoIfLastStart(const SessionStartUndo& undo, nQVBRALS100::tStatus& status) = 0;

   uint64_t _starts = 0;  // the starts that succeeded, under the object's lock

   NumberedStarts(const NumberedStarts&) = delete;
   NumberedStarts& operator=(const NumberedStarts&) = delete;
};

class SessionStartUndo : public dravk::CleanupOperationInterface
{
public:
   SessionStartUndo() = default;
   // Nothing before the session's first start that succeeded.
   void cleanup(nQVBRALS100::tStatus& status) override
   {
      if (_object != nullptr)
      {
         _object->undoIfLastStart(*this, status);
      }
   }

private:
   friend class NumberedStarts;
   // Set by the session's first start that succeeds, before the session's list holds the undo,
   // and never changed after: the undo reads it without the object's lock.
   NumberedStarts* _object = nullptr;
   // The number of the session's last start; under the object's lock.
   uint64_t _start = 0;

   SessionStartUndo(const SessionStartUndo&) = delete;
   SessionStartUndo& operator=(const SessionStartUndo&) = delete;
};

inline void NumberedStarts::recordStart(SessionStartUndo& undo)
{
   if (undo._object != this)
   {
      undo._object = this;
   }
   undo._start = ++_starts;
}

inline bool NumberedStarts::isLastStart(const SessionStartUndo& undo) const
{
   return undo._start == _starts;
}

}  // namespace qv5917_driver
