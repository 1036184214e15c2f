/*
 * Emulates a register window through which the driver reaches the isolated space one access at a
 * time. Writing the address register starts an access, using the data word latched at that moment.
 * The access completes at once, from a scheduled event, or on a later status read if the isolated
 * side was not answering when its time came. Accesses started while the window is not ready are
 * refused and reported. pending_, due_ and response_ carry the state between these paths, and
 * updateStatus() turns it into the status bits.
 */
#include <board/mailbox.h>

#include <cstdio>

#include <board/iso_channel_block.h>
#include <board/protocol_violations.h>

namespace qvsim::board
{

std::shared_ptr<RegisterFile> makeDefaultIsolatedSpace()
{
   return makeIsolatedFpgaSpace();
}

Mailbox::Mailbox(BoardLock& lock, EventScheduler& scheduler)
    : lock_(lock), scheduler_(scheduler), isolated_(makeDefaultIsolatedSpace())
{
}

void Mailbox::attach(RegisterFile& registers)
{
   RegisterDefinition status =
       RegisterDefinition::word("IsoRegAccessStatus", kStatus, Access::ReadOnly, kReadyBit);
   // Polling the status is what finishes an access that came due while nothing answered.
   status.onRead = [this](Register& reg) { statusRead(reg); };
   RegisterDefinition address =
       RegisterDefinition::word("IsoRegAccessAddr", kAddress, Access::WriteOnly);
   address.onWrite = [this](Register& reg, const WriteEvent&) { addressWritten(reg); };
   status_ = &registers.define(status);
   registers.define(address);
   // Has no hook: writing data starts nothing, so the driver must write it before the address.
   writeData_ = &registers.define(
       RegisterDefinition::word("IsoRegAccessWriteData", kWriteData, Access::WriteOnly));
   readData_ = &registers.define(
       RegisterDefinition::word("IsoRegAccessReadData", kReadData, Access::ReadOnly));
   updateStatus();
}

std::shared_ptr<RegisterFile> Mailbox::isolatedSpace() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return isolated_;
}

// A null space is allowed for accesses: writes are then dropped and reads return 0xFFFFFFFF.
void Mailbox::setIsolatedSpace(std::shared_ptr<RegisterFile> space)
{
   std::lock_guard<BoardLock> guard(lock_);
   isolated_ = std::move(space);
}

uint64_t Mailbox::isolatedValue(uint16_t address) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return isolated_->value(isolatedOffset(address));
}

uint64_t Mailbox::isolatedWritten(uint16_t address) const
{
   std::lock_guard<BoardLock> guard(lock_);
   return isolated_->written(isolatedOffset(address));
}

void Mailbox::setIsolatedValue(uint16_t address, uint32_t value)
{
   std::lock_guard<BoardLock> guard(lock_);
   isolated_->setValue(isolatedOffset(address), value);
}

void Mailbox::defineIsolatedWord(const std::string& name, uint16_t address, uint32_t reset)
{
   std::lock_guard<BoardLock> guard(lock_);
   isolated_->define(
       RegisterDefinition::word(name, isolatedOffset(address), Access::ReadWrite, reset));
}

// Setting this to true does not finish a waiting access by itself. The next status read does.
void Mailbox::setIsolatedConfigured(bool configured)
{
   std::lock_guard<BoardLock> guard(lock_);
   configured_ = configured;
}

// Refuses new accesses and hides the ready bit, but one already in flight still completes.
void Mailbox::setNeverReady(bool never)
{
   std::lock_guard<BoardLock> guard(lock_);
   neverReady_ = never;
   updateStatus();
}

void Mailbox::setNeverResponds(bool never)
{
   std::lock_guard<BoardLock> guard(lock_);
   neverResponds_ = never;
}

// The fault bit stays until it is cleared here or by reset(). Only faults triggered by an address
// are counted in faultsRaised().
void Mailbox::setFault(bool fault)
{
   std::lock_guard<BoardLock> guard(lock_);
   fault_ = fault;
   updateStatus();
}

uint64_t Mailbox::faultsRaised() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return faultsRaised_;
}

void Mailbox::setFaultOnAccessTo(std::optional<uint16_t> address)
{
   std::lock_guard<BoardLock> guard(lock_);
   faultOnAccessTo_ = address;
}

void Mailbox::setLatency(uint64_t microseconds)
{
   std::lock_guard<BoardLock> guard(lock_);
   latencyUs_ = microseconds;
}

std::vector<MailboxTransaction> Mailbox::transactions() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return transactions_;
}

void Mailbox::clearTransactions()
{
   std::lock_guard<BoardLock> guard(lock_);
   transactions_.clear();
   // An access still in flight has lost its log entry, so complete() must not write to the back of
   // the emptied list.
   currentLogged_ = false;
}

void Mailbox::setLogging(bool on)
{
   std::lock_guard<BoardLock> guard(lock_);
   logging_ = on;
}

// Clears the knobs, the access in flight and the log. The configured state, the logging switch and
// the two counters keep their values.
void Mailbox::reset()
{
   std::lock_guard<BoardLock> guard(lock_);
   neverReady_ = false;
   neverResponds_ = false;
   fault_ = false;
   faultOnAccessTo_.reset();
   latencyUs_ = 0;
   pending_ = false;
   due_ = false;
   response_ = false;
   if (completion_ != 0)
   {
      // Otherwise the old event could fire during a later access and complete it too early.
      scheduler_.cancel(completion_);
      completion_ = 0;
   }
   transactions_.clear();
   currentLogged_ = false;
   if (isolated_)
   {
      isolated_->reset();
   }
   updateStatus();
}

uint64_t Mailbox::refusals() const
{
   std::lock_guard<BoardLock> guard(lock_);
   return refusals_;
}

// updateStatus() tests the same condition for the ready bit, so the two must change together for
// the driver to see what is enforced here.
bool Mailbox::ready() const
{
   return !pending_ && !neverReady_;
}

void Mailbox::refuse(const std::string& what)
{
   ++refusals_;
   char inFlight[64];
   std::snprintf(inFlight, sizeof inFlight, " (the %s of 0x%04X %s)",
                 current_.write ? "write" : "read", static_cast<unsigned>(current_.address),
                 pending_ ? "in flight" : "done");
   reportProtocolViolation("mailbox", what + " while it was not ready" + inFlight);
}

// Detects data writes after the fact by comparing write counts. Several writes between two checks
// give one refusal that names the last value, and the new count is stored so they are not reported
// again.
void Mailbox::checkDataWhileInFlight()
{
   if (writeData_->writeCount() == dataWritesAtStart_)
   {
      return;
   }
   dataWritesAtStart_ = writeData_->writeCount();
   char what[64];
   std::snprintf(what, sizeof what, "data word 0x%08X written",
                 static_cast<unsigned>(writeData_->written()));
   refuse(what);
}

void Mailbox::addressWritten(Register& address)
{
   const uint64_t word = address.written();
   if (pending_)
   {
      // Done before the address is judged, so that an early data write is reported ahead of the
      // early start that follows it.
      checkDataWhileInFlight();
   }
   if (!ready())
   {
      char what[64];
      std::snprintf(what, sizeof what, "access to 0x%04X started",
                    static_cast<unsigned>(word & 0xFFFF));
      refuse(what);
      return;
   }
   MailboxTransaction t;
   t.write = (word & kReadDirection) == 0;
   t.address = static_cast<uint16_t>(word & 0xFFFF);
   // The data is latched here, so a later write to the data register cannot change this access. A
   // read holds 0 until it completes.
   t.value = t.write ? static_cast<uint32_t>(writeData_->written()) : 0;
   dataWritesAtStart_ = writeData_->writeCount();
   current_ = t;
   currentLogged_ = logging_;
   if (logging_)
   {
      transactions_.push_back(t);
   }
   if (faultOnAccessTo_ && *faultOnAccessTo_ == t.address)
   {
      // The fault is only flagged: the access itself goes on and completes as usual.
      fault_ = true;
      ++faultsRaised_;
   }
   pending_ = true;
   response_ = false;
   // With no latency the access can complete inside this write, and the driver's next status read
   // already shows ready. A latency of 5 us is scheduled as 5000 ns. If it is due but unanswered,
   // it stays pending for statusRead().
   due_ = latencyUs_ == 0;
   if (due_ && answers())
   {
      complete();
   }
   else if (!due_)
   {
      completion_ = scheduler_.after(latencyUs_ * 1000,
                                     [this]
                                     {
                                        completion_ = 0;
                                        due_ = true;
                                        if (pending_ && answers())
                                        {
                                           complete();
                                           updateStatus();
                                        }
                                     });
   }
   updateStatus();
}

void Mailbox::statusRead(Register&)
{
   // An access whose time came while the isolated FPGA did not answer.
   if (pending_ && due_ && answers())
   {
      complete();
   }
   updateStatus();
}

// An unconfigured isolated side answers nothing, while neverResponds_ holds back reads only, so
// writes still complete.
bool Mailbox::answers() const
{
   return configured_ && !(neverResponds_ && !current_.write);
}

// Leaves the status register alone, so each caller runs updateStatus() afterwards.
void Mailbox::complete()
{
   // Must come before pending_ is cleared, as the refusal text takes "in flight" or "done" from
   // it.
   checkDataWhileInFlight();
   pending_ = false;
   MailboxTransaction& t = current_;
   if (t.write)
   {
      if (isolated_)
      {
         // Goes through write() so that the hooks on the isolated register run, which a plain
         // setValue() is not meant to do.
         isolated_->write(isolatedOffset(t.address), 4, t.value);
      }
   }
   else
   {
      t.value =
          isolated_ ? static_cast<uint32_t>(isolated_->read(isolatedOffset(t.address), 4)) : ~0u;
      readData_->setValue(t.value);
      // Set for reads only and cleared when the next access starts, so it marks the read data as
      // belonging to the latest access.
      response_ = true;
   }
   t.completed = true;
   if (currentLogged_)
   {
      // The last log entry is this access, because no other can start while one is pending. The
      // copy adds the value read and the completed mark.
      transactions_.back() = t;
   }
}

void Mailbox::updateStatus()
{
   // The knobs can be set before attach(), when there is no status register yet.
   if (status_ == nullptr)
   {
      return;
   }
   // Keeps the low 16 bits as they are and rebuilds the flags from the current state, so stale
   // flags above them do not survive.
   uint64_t value = status_->value() & 0xFFFF;
   if (!pending_ && !neverReady_)
   {
      value |= kReadyBit;
   }
   if (response_)
   {
      value |= kResponseBit;
   }
   if (fault_)
   {
      value |= kFaultBit;
   }
   status_->setValue(value);
}

}  // namespace qvsim::board
