// Stand-in kernel layer: DPCs (one DPC thread, tasklet semantics) and named kernel threads.
// Fault points: "createDPC", "createNamedThread".
#include <qvoxm/dpc.h>
#include <qvsim/faults.h>
#include <qvsim/hop_probe.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common_internal.h"

// Runs DPC routines one at a time on a single thread, and starts and joins named threads.
// Scheduling puts a DPC in a queue; the DPC thread takes it out, runs its routine without the lock
// and then wakes those who wait for idleness. The flags here are guarded by the engine's mutex,
// and destroying a DPC depends on them: other threads wait until it is neither queued nor running,
// while its own routine leaves the freeing to the DPC thread. Named threads have their own
// registry and lock, and stay in it until joined.
struct nQVOXM_tDPCObject
{
   nQVOXM_tDPCRoutine routine = nullptr;
   void* context = nullptr;
   bool pending = false;
   bool running = false;
   bool destroyAfterRun = false;
};

namespace
{

using qvsim::detail::counters;
using qvsim::detail::reportMisuse;

class DpcEngine
{
public:
   nQVOXM_tDPC create(nQVOXM_tDPCRoutine routine)
   {
      std::unique_lock<std::mutex> lock(mutex_);
      auto* dpc = new nQVOXM_tDPCObject();
      dpc->routine = routine;
      live_.insert(dpc);
      ++counters().dpcs;
      // The new thread's first step in run() that needs the engine waits for the lock held here,
      // so it sees the DPC registered.
      if (!thread_.joinable())
      {
         // The DPC thread runs from the first DPC until the process ends.
         thread_ = std::thread([this] { run(); });
      }
      return dpc;
   }

   void schedule(nQVOXM_tDPC dpc, void* context)
   {
      {
         std::lock_guard<std::mutex> lock(mutex_);
         // The lookup compares pointers only, so a DPC already freed is reported without being
         // read.
         if (live_.count(dpc) == 0 || dpc->destroyAfterRun)
         {
            reportMisuse("nQVOXM100_scheduleDPC on an unknown or destroyed DPC %p", (void*)dpc);
            return;
         }
         dpc->context = context;
         // A DPC is queued at most once, and the latest context wins: scheduled with A and then B
         // before it runs, it runs once, with B.
         if (dpc->pending)
         {
            return;
         }
         dpc->pending = true;
         queue_.push_back(dpc);
      }
      QVSIM_HOP(kDpcQueued);
      // Woken after the lock is let go, so that the DPC thread does not wake only to wait for it.
      work_.notify_one();
   }

   void destroy(nQVOXM_tDPC dpc)
   {
      std::unique_lock<std::mutex> lock(mutex_);
      if (live_.count(dpc) == 0 || dpc->destroyAfterRun)
      {
         reportMisuse("nQVOXM100_destroyDPC on an unknown or destroyed DPC %p", (void*)dpc);
         return;
      }
      // Waiting here on the DPC thread would never end, since that is the thread that clears the
      // flags.
      if (std::this_thread::get_id() == threadId_)
      {
         // On the DPC thread only the running DPC can be busy: its own routine destroys it.
         if (dpc->pending)
         {
            std::erase(queue_, dpc);
            dpc->pending = false;
         }
         if (dpc->running)
         {
            // run() still uses the object after the routine returns, so it is freed there. Until
            // then the flag makes schedule() and destroy() refuse the DPC.
            dpc->destroyAfterRun = true;
            return;
         }
      }
      else
      {
         // Waits for a queued run as well as a current one, so the routine has finished when this
         // returns. The caller must not hold anything the routine waits for.
         idle_.wait(lock, [dpc] { return !dpc->pending && !dpc->running; });
      }
      release(dpc, lock);
   }

   bool waitIdle(int timeoutMs)
   {
      std::unique_lock<std::mutex> lock(mutex_);
      // Both tests are needed, because a running DPC has left the queue. Returns false when the
      // time runs out, as it does when called from a DPC routine.
      return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return queue_.empty() && !busy_; });
   }

   uint64_t runs() const { return runs_; }

private:
   // The lock parameter is there to show that the caller holds mutex_.
   void release(nQVOXM_tDPC dpc, std::unique_lock<std::mutex>&)
   {
      live_.erase(dpc);
      delete dpc;
      --counters().dpcs;
   }

   void run()
   {
      pthread_setname_np(pthread_self(), "qvsim-dpc");
      qvsim::detail::ContextScope context(qvsim::ExecutionContext::Dpc);
      std::unique_lock<std::mutex> lock(mutex_);
      threadId_ = std::this_thread::get_id();
      for (;;)
      {
         work_.wait(lock, [this] { return !queue_.empty(); });
         QVSIM_HOP(kDpcThreadWoke);
         nQVOXM_tDPC dpc = queue_.front();
         queue_.pop_front();
         // Cleared before the routine runs, so that scheduling the DPC from now on queues another
         // run.
         dpc->pending = false;
         dpc->running = true;
         busy_ = true;
         // Read under the lock, as a schedule() during the run may replace the context.
         void* argument = dpc->context;
         // The routine may itself schedule or destroy DPCs, which takes this lock.
         lock.unlock();
         dpc->routine(argument);
         QVSIM_HOP(kDpcDone);
         lock.lock();
         dpc->running = false;
         busy_ = false;
         ++runs_;
         if (dpc->destroyAfterRun)
         {
            live_.erase(dpc);
            delete dpc;
            --counters().dpcs;
         }
         // Wakes all, because destroy() and waitIdle() wait here for different conditions.
         idle_.notify_all();
      }
   }

   std::mutex mutex_;
   std::condition_variable work_;
   std::condition_variable idle_;
   std::deque<nQVOXM_tDPC> queue_;
   std::set<nQVOXM_tDPC> live_;
   std::thread thread_;
   std::thread::id threadId_;
   bool busy_ = false;
   std::atomic<uint64_t> runs_{0};
};

DpcEngine& engine()
{
   static DpcEngine* instance = new DpcEngine();  // lives until the process ends
   return *instance;
}

struct ThreadObject
{
   std::thread thread;
   std::string name;
};

std::mutex gThreadMutex;
std::set<ThreadObject*>& liveThreads()
{
   static auto* threads = new std::set<ThreadObject*>();
   return *threads;
}

}  // namespace

extern "C" nQVOXM_tDPC nQVOXM100_createDPC(nQVOXM_tDPCRoutine routine)
{
   if (qvsim::faults::shouldFail("createDPC"))
   {
      return nullptr;
   }
   if (routine == nullptr)
   {
      reportMisuse("nQVOXM100_createDPC without a routine");
      return nullptr;
   }
   return engine().create(routine);
}

extern "C" void nQVOXM100_scheduleDPC(nQVOXM_tDPC dpc, void* context)
{
   engine().schedule(dpc, context);
}

extern "C" void nQVOXM100_destroyDPC(nQVOXM_tDPC dpc)
{
   if (dpc != nullptr)
   {
      engine().destroy(dpc);
   }
}

extern "C" int32_t nQVOXM250_createNamedThread(nQVOXM_tThreadRecord* record, const char* name)
{
   qvsim::detail::requireThreadContext("named thread created");
   if (qvsim::faults::shouldFail("createNamedThread"))
   {
      return qvsim::kStatusFailure;
   }
   if (record == nullptr || record->routine == nullptr)
   {
      reportMisuse("nQVOXM250_createNamedThread without a record or routine");
      return qvsim::kStatusInvalidArgument;
   }
   auto* object = new ThreadObject();
   object->name = name != nullptr ? name : "";
   {
      std::lock_guard<std::mutex> lock(gThreadMutex);
      liveThreads().insert(object);
   }
   ++counters().threads;
   record->handle = object;
   // Copied, so that the new thread does not read the caller's record.
   nQVOXM_tThreadRoutine routine = record->routine;
   void* argument = record->argument;
   // Linux takes thread names of at most 15 characters and refuses longer ones. The full name
   // stays in the object for liveThreadNames().
   std::string shortName = object->name.substr(0, 15);
   object->thread = std::thread(
       [routine, argument, shortName]
       {
          if (!shortName.empty())
          {
             pthread_setname_np(pthread_self(), shortName.c_str());
          }
          routine(argument);
       });
   return 0;
}

extern "C" int32_t nQVOXM200_joinThread(nQVOXM_tThreadRecord* record)
{
   qvsim::detail::requireThreadContext("named thread joined");
   ThreadObject* object = record != nullptr ? static_cast<ThreadObject*>(record->handle) : nullptr;
   {
      std::lock_guard<std::mutex> lock(gThreadMutex);
      // Erasing claims the object: of two joins on one thread the second finds nothing and does
      // not touch it.
      if (object == nullptr || liveThreads().erase(object) == 0)
      {
         reportMisuse("nQVOXM200_joinThread on a record without a live thread");
         return qvsim::kStatusInvalidArgument;
      }
   }
   if (object->thread.get_id() == std::this_thread::get_id())
   {
      reportMisuse("nQVOXM200_joinThread by the thread itself (%s)", object->name.c_str());
      // A thread cannot join itself, and deleting a std::thread that is still joinable would end
      // the process.
      object->thread.detach();
   }
   else
   {
      object->thread.join();
   }
   delete object;
   --counters().threads;
   return 0;
}

namespace qvsim
{

uint64_t dpcRunCount()
{
   return engine().runs();
}

bool waitForDpcsIdle(int timeoutMs)
{
   return engine().waitIdle(timeoutMs);
}

// Includes threads whose routine has returned but which nobody has joined yet.
std::vector<std::string> liveThreadNames()
{
   std::lock_guard<std::mutex> lock(gThreadMutex);
   std::vector<std::string> names;
   for (const ThreadObject* object : liveThreads())
   {
      names.push_back(object->name);
   }
   return names;
}

}  // namespace qvsim
